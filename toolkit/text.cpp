/*
 * Filters strings by a character set, cuts them into delimited pieces and compares two ints;
 * nothing is kept between calls except the position held by the caller of NextToken.
 */
#include "toolkit/text.h"

namespace cashbook {

std::string KeepChars(const std::string& text, const std::string& set) {
  std::string kept;
  for (const char character : text) {
    if (set.find(character) != std::string::npos) kept += character;
  }
  return kept;
}

std::string DropChars(const std::string& text, const std::string& set) {
  std::string kept;
  for (const char character : text) {
    if (set.find(character) == std::string::npos) kept += character;
  }
  return kept;
}

// The caller stops once position is 0 again, because a further call would start over. With "," the
// text "a,b" gives "a" and position 3, then "b" and 0; "a," gives "a", then an empty last piece.
std::string NextToken(const std::string& text, const std::string& delimiters, int& position) {
  const int start = position > 0 ? position : 1;
  if (start > static_cast<int>(text.size())) {
    position = 0;
    return "";
  }
  const std::size_t found = delimiters.empty() ? std::string::npos
                                               : text.find_first_of(delimiters, start - 1);
  if (found == std::string::npos) {
    position = 0;
    return text.substr(start - 1);
  }
  const int delimiter = static_cast<int>(found) + 1;
  position = delimiter + 1;
  return text.substr(start - 1, delimiter - start);
}

int MaxInt(int a, int b) { return a > b ? a : b; }

int MinInt(int a, int b) { return a < b ? a : b; }

}  // namespace cashbook
