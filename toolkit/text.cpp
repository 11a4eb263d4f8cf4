/*
 * ASCII case changes, trimming, character filtering and splitting of strings, plus integer minimum
 * and maximum. The string functions return new text and leave the caller's string alone; only the
 * tokenizer carries progress between calls, in a position the caller holds.
 */
#include "toolkit/text.h"

namespace cashbook {

// Only a-z changes; every other byte, accented letters included, passes through.
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string ToUpper(std::string text) {
  for (char& c : text) c = ToUpper(c);
  return text;
}

std::string ToLower(std::string text) {
  for (char& c : text) c = ToLower(c);
  return text;
}

std::string TrimLeft(const std::string& text, std::string_view chars) {
  // The size goes along because a string_view need not end in a null.
  const std::size_t first = text.find_first_not_of(chars.data(), 0, chars.size());
  return first == std::string::npos ? "" : text.substr(first);
}

std::string TrimRight(const std::string& text, std::string_view chars) {
  const std::size_t last = text.find_last_not_of(chars.data(), std::string::npos, chars.size());
  return last == std::string::npos ? "" : text.substr(0, last + 1);
}

std::string Trim(const std::string& text, std::string_view chars) {
  const std::size_t first = text.find_first_not_of(chars.data(), 0, chars.size());
  if (first == std::string::npos) return "";
  // Cannot fail: the search above has already found a character to keep.
  const std::size_t last = text.find_last_not_of(chars.data(), std::string::npos, chars.size());
  return text.substr(first, last - first + 1);
}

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

// `position` is 1-based, and 0 both starts a scan and reports its end, so a loop must test it
// after the call. With "a,b" and ",", 0 gives "a" and sets 3; 3 gives "b" and sets 0.
std::string NextToken(const std::string& text, const std::string& delimiters, int& position) {
  const int start = position > 0 ? position : 1;
  // Reached after a trailing delimiter: "a," yields "a", then a last empty token.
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
