// Text and number helpers (units STR10, STR15, STR05, NUM10, NUM15).
#pragma once

#include <string>
#include <string_view>

namespace cashbook {

// Case of the ASCII letters a-z and A-Z; every other byte (the letters of
// code page 437 above 127 included) stays as it is, whatever the locale.
char ToUpper(char c);
char ToLower(char c);
std::string ToUpper(std::string text);
std::string ToLower(std::string text);

// The characters a trim takes off.  The text fields of the data files are
// padded with blanks and NUL bytes; typed fields with blanks; lines of the
// text files the package reads carry tabs and line ends as well.
inline constexpr std::string_view kPadding{" \0", 2};
inline constexpr std::string_view kBlanks{" "};
inline constexpr std::string_view kBlanksAndTabs{" \t"};
inline constexpr std::string_view kWhiteSpace{" \t\n\v\f\r"};

// The text without the characters of `chars` at its start, its end or
// both.
std::string TrimLeft(const std::string& text, std::string_view chars = kPadding);
std::string TrimRight(const std::string& text, std::string_view chars = kPadding);
std::string Trim(const std::string& text, std::string_view chars = kPadding);

std::string KeepChars(const std::string& text, const std::string& set);
std::string DropChars(const std::string& text, const std::string& set);
// Returns the next piece and advances position (1-based; 0 = start, and
// 0 again when the text is used up).
std::string NextToken(const std::string& text, const std::string& delimiters, int& position);
int MaxInt(int a, int b);
int MinInt(int a, int b);

}  // namespace cashbook
