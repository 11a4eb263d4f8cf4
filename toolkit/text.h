// Text and number helpers (units STR10, STR15, STR05, NUM10, NUM15).
#pragma once

#include <string>

namespace cashbook {

std::string KeepChars(const std::string& text, const std::string& set);
std::string DropChars(const std::string& text, const std::string& set);
// Returns the next piece and advances position (1-based; 0 = start, and
// 0 again when the text is used up).
std::string NextToken(const std::string& text, const std::string& delimiters, int& position);
int MaxInt(int a, int b);
int MinInt(int a, int b);

}  // namespace cashbook
