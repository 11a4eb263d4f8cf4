/*
 * Cuts a text into numbered records of trimmed fields and words the refusals that name a file and
 * a line.
 */
#include "common/bar_fields.h"

#include <algorithm>
#include <sstream>

#include "platform/cp437.h"
#include "toolkit/text.h"

namespace cashbook {

Status BarFieldError(const std::string& name, int line, const std::string& why) {
  return Status::Error(name + ":" + std::to_string(line) + ": " + why);
}

Status SplitBarFieldLines(const std::string& text, const std::string& name, std::vector<BarFieldsLine>& lines) {
  lines.clear();
  // The whole text is tested before it is cut, so a refusal leaves `lines` empty; the line number
  // is one more than the line feeds before the bad byte.
  if (const std::size_t bad = platform::InvalidUtf8At(text); bad != std::string::npos) {
    const long line = 1 + std::count(text.begin(), text.begin() + static_cast<long>(bad), '\n');
    return BarFieldError(name, static_cast<int>(line), "the file is not UTF-8 text");
  }
  std::istringstream in(text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The trimmed copy serves this test only; the fields are cut from the line itself.
    const std::string trimmed = Trim(line, kBlanksAndTabs);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    BarFieldsLine record;
    record.number = number;
    std::size_t start = 0;
    for (;;) {
      // Empty fields are kept: "a||b" gives three, and a bar at the end gives an empty last one.
      const std::size_t bar = line.find('|', start);
      record.fields.push_back(
          Trim(line.substr(start, bar == std::string::npos ? std::string::npos : bar - start), kBlanksAndTabs));
      if (bar == std::string::npos) break;
      start = bar + 1;
    }
    lines.push_back(std::move(record));
  }
  return Status::Ok();
}

}  // namespace cashbook
