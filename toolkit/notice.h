// Notices the bookkeeper must read whole: a reason from the system (a file
// that cannot be replaced, a company that cannot be used) is often longer
// than the message line, and a cut message loses the very words that say
// why.  A notice that fits is shown on the message line; a longer one is
// shown in a box, wrapped at blanks, with its ending on the message line.
#pragma once

#include <string>
#include <vector>

namespace cashbook {

// The widest line of a notice box.
constexpr int kNoticeLineWidth = 62;

// Shows `text` followed by `ending` and waits for a key.  `text` is plain
// text (a "~" in it is a character, never mark-up); `ending` is mark-up
// for the message line, e.g. " - Press any key~B~".  When the text has no
// tilde and fits on the message line with its ending it is shown there;
// otherwise it goes whole into a box in the middle of the screen, drawn in
// the colour in effect, and the message line shows the ending alone.  The
// screen under the box is put back after the key.
void ShowNotice(const std::string& text, const std::string& ending);

// The lines of a notice box: `text` broken at blanks into lines of at most
// `width` characters (a longer word is broken where the line ends).
std::vector<std::string> WrapText(const std::string& text, int width);

}  // namespace cashbook
