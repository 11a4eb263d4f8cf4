/*
 * Shows a text and waits for one key, either on the message line or in a framed box. ShowNotice
 * takes the box when the text is too wide or holds a tilde, which ShowMessage would read as
 * mark-up while WriteText writes it as it stands. WrapText cuts the lines for the box. The screen
 * under the box is saved before drawing and put back after the key.
 */
#include "toolkit/notice.h"

#include <algorithm>

#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

constexpr int kMessageWidth = 74;
// The box stands between the frame's title box and the message line.
constexpr int kFirstBoxRow = 5;
constexpr int kLastBoxRow = 23;
constexpr int kBoxLeft = 7;
constexpr int kBoxInnerWidth = 66;
constexpr int kTextColumn = 10;
// A blank row above and below the text inside the frame.
constexpr int kMostLines = kLastBoxRow - kFirstBoxRow + 1 - 4;

// The ending shown on its own: without the separating " - ".
std::string EndingAlone(const std::string& ending) {
  const std::size_t start = ending.find_first_not_of(" -");
  return start == std::string::npos ? ending : ending.substr(start);
}

}  // namespace

std::vector<std::string> WrapText(const std::string& text, int width) {
  std::vector<std::string> lines;
  // A width below 1 counts as 1: with a limit of 0 the long-word branch would remove nothing and
  // never end.
  const auto limit = static_cast<std::size_t>(std::max(1, width));
  std::string line;
  std::size_t position = 0;
  while (position < text.size()) {
    if (text[position] == ' ') {
      ++position;
      continue;
    }
    std::size_t end = text.find(' ', position);
    if (end == std::string::npos) end = text.size();
    std::string word = text.substr(position, end - position);
    position = end;
    while (!word.empty()) {
      // The added 1 is the blank before the word. The min keeps the unsigned subtraction from
      // wrapping round: limit 5 and a full line of 5 leave room 0.
      const std::size_t room = line.empty() ? limit : limit - std::min(limit, line.size() + 1);
      if (word.size() <= room) {
        line += (line.empty() ? "" : " ") + word;
        word.clear();
      } else if (line.empty()) {
        // A word longer than a line is broken where the line ends.
        lines.push_back(word.substr(0, limit));
        word.erase(0, limit);
      } else {
        // The word is tried again on an empty line: at width 5, "ab cdefghi" gives "ab", "cdefg",
        // "hi".
        lines.push_back(line);
        line.clear();
      }
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void ShowNotice(const std::string& text, const std::string& ending) {
  const bool fits = text.find('~') == std::string::npos &&
                    static_cast<int>(text.size()) + VisibleLength(ending) <= kMessageWidth;
  if (fits) {
    ShowMessage(text + ending);
    GetKey();
    return;
  }
  std::vector<std::string> lines = WrapText(text, kNoticeLineWidth);
  if (static_cast<int>(lines.size()) > kMostLines) lines.resize(static_cast<std::size_t>(kMostLines));
  const int innerHeight = static_cast<int>(lines.size()) + 2;
  // Centres the box in rows 5 to 23: three lines make it 7 rows high, so top is 5 + 12 / 2 = 11.
  const int top = kFirstBoxRow + (kLastBoxRow - kFirstBoxRow + 1 - (innerHeight + 2)) / 2;

  int height = innerHeight + 2;
  int width = kBoxInnerWidth + 2;
  const std::string saved = SaveRegion(top, kBoxLeft, height, width, 0);
  int left = kBoxLeft;
  int style = -2;
  DrawBox(top, left, innerHeight, kBoxInnerWidth, style, 0, 0);
  for (std::size_t index = 0; index < lines.size(); ++index) {
    MoveCursor(top + 2 + static_cast<int>(index), kTextColumn);
    WriteText(lines[index]);
  }
  ShowMessage(EndingAlone(ending));
  GetKey();
  int row = 0;
  int col = 0;
  RestoreRegion("-" + saved, row, col);
}

}  // namespace cashbook
