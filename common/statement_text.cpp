#include "common/statement_text.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/cp437.h"
#include "services/dates.h"
#include "toolkit/text.h"

namespace cashbook::statement_text {
// The statement readers' trims take any white space off (a bank's file
// may pad with tabs or form feeds); case is changed for ASCII letters only.
std::string Trim(const std::string& text) { return cashbook::Trim(text, kWhiteSpace); }

std::string Upper(std::string text) { return ToUpper(std::move(text)); }

std::string Lower(std::string text) { return ToLower(std::move(text)); }

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 30)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (text.size() > 30) out += "...";
  return "\"" + out + "\"";
}


Status TextIsUtf8(std::string_view bytes, bool& utf8) {
  const std::size_t bad = platform::InvalidUtf8At(bytes);
  utf8 = bad == std::string_view::npos;
  if (utf8) return Status::Ok();
  // The part before the first bad byte is UTF-8: it holds a sequence of
  // UTF-8 when it holds any byte above 127; after it, a lead byte with
  // the continuation bytes it needs counts too.
  bool sawUtf8 = std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  for (std::size_t i = bad; !sawUtf8 && i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0xC2) continue;
    sawUtf8 = platform::InvalidUtf8At(bytes.substr(i, 4)) != 0;
  }
  if (!sawUtf8) return Status::Ok();
  const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
  return Status::Error(LinePrefix(line) + "the text is not valid UTF-8 (the rest of the file is UTF-8)");
}


Status CheckText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
      (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
    return Status::Error("the file is not a text file (it may be UTF-16: save it as UTF-8 CSV)");
  }
  int line = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') ++line;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') {
      return Status::Error(LinePrefix(line) + "the file is not a text file (control character " + std::to_string(c) +
                           ")");
    }
    if (c == 0x7F) return Status::Error(LinePrefix(line) + "the file is not a text file (control character 127)");
  }
  return Status::Ok();
}


std::string ToCashbookText(const std::string& text, bool utf8) {
  std::string out;
  if (utf8) {
    platform::Utf8ToCp437(text, out);
    return out;
  }
  std::string asUtf8;
  for (char c : text) platform::AppendUtf8(asUtf8, static_cast<unsigned char>(c));
  platform::Utf8ToCp437(asUtf8, out);
  return out;
}

std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

bool MakeDate(int day, int month, int year, std::int32_t& date) {
  if (year < 1950 || year > 2049 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = (year % 100) * 10000 + month * 100 + day;
  return true;
}

std::vector<std::string> WordList(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string word = Trim(text.substr(start, comma - start));
    if (!word.empty()) words.push_back(Upper(word));
    start = comma + 1;
  }
  return words;
}

bool IsWordOf(const std::string& text, const std::vector<std::string>& words) {
  const std::string upper = Upper(text);
  return std::find(words.begin(), words.end(), upper) != words.end();
}

}  // namespace cashbook::statement_text
