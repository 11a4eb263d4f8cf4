// The pieces of text handling that every reader of bank statement files
// shares: trimming and case, the line named in a message, the checks that
// a file is text and which code it is written in, and the cashbook's own
// code page for what is kept.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace cashbook::statement_text {

std::string Trim(const std::string& text);
std::string Upper(std::string text);
std::string Lower(std::string text);
// True for one or more decimal digits and nothing else.
bool AllDigits(const std::string& text);

// "line 12: ", the start of a message about a line of the file.
std::string LinePrefix(int line);
// A text as the file gave it, shown in a message: cut, and with control
// characters made visible.
std::string Shown(const std::string& text);

// Whether the file's text is UTF-8 (or else Latin-1, as older bank
// exports are); an error for a file that mixes the two.
Status TextIsUtf8(std::string_view bytes, bool& utf8);
// Refuses bytes that are no text file: NUL bytes (a spreadsheet, a UTF-16
// export) or other control characters.
Status CheckText(std::string_view bytes);
// Text of the file in code page 437: from UTF-8 when the whole file is
// UTF-8, from Latin-1 otherwise.
std::string ToCashbookText(const std::string& text, bool utf8);
// The bytes without a UTF-8 byte order mark at their start.
std::string_view WithoutBom(std::string_view bytes);

// A cashbook date (YYMMDD) of that day; false when it is no day or lies
// outside 1950 to 2049.
bool MakeDate(int day, int month, int year, std::int32_t& date);

// The words of a list "CR, Credit", upper case.
std::vector<std::string> WordList(const std::string& text);
// Whether the text, upper case, is one of the words.
bool IsWordOf(const std::string& text, const std::vector<std::string>& words);

}  // namespace cashbook::statement_text
