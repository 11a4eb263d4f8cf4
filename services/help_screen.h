// Help screens: a boxed page built from a readable source under data/
// (NAME.screen, turned into the memory image NAME by make-screen-image and
// shipped with every installation), shown over the top rows of the screen
// until a key is pressed.  The key that closes the help is returned, so
// that a screen may act on it; the screen under the help comes back as it
// was.
#pragma once

#include <string>

namespace cashbook {

// Shows the help screen file `name` (for example "MENU.HLP") over rows 1 to
// `rows` and waits for a key.  When the file cannot be shown, the reason
// goes on row 25 and the key that ends that message is returned.
std::string ShowHelpScreen(const std::string& name, int rows = 20);

// GetAnswer (answers as there) with F1 showing the help screen `helpName`;
// the answer is awaited again afterwards, or the key that closed the help
// is taken when it is one of the answers.
std::string GetAnswerOrHelp(const std::string& answers, const std::string& helpName);

}  // namespace cashbook
