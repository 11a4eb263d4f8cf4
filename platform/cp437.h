// Code page 437, the character set of the PC text screen and of every text
// field in the data files, mapped to Unicode for the terminal and for
// readable screen snapshots.  All 256 codes have a glyph: 1-31 and 127 are
// the PC's graphic symbols (4 is the diamond print runs draw), 0 a blank.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace cashbook::platform {

char32_t Cp437ToUnicode(std::uint8_t code);

// UTF-8 text of a code page 437 byte string.
std::string Cp437ToUtf8(std::string_view text);
// Appends the same to `out`; with `keepControls` the control codes (below
// 32, and 127) stay the bytes they are instead of becoming their symbols.
void AppendCp437AsUtf8(std::string& out, std::string_view text, bool keepControls);

// The character set the user's locale names for a text written to the
// terminal or a pipe: LC_ALL, then LC_CTYPE, then LANG, the first one set
// ("en_GB.UTF-8", "en_GB.ISO-8859-1", "C").  UTF-8 unless the locale names
// Latin-1 (ISO-8859-1 or -15) or code page 437 itself; a locale without a
// character set ("C", nothing set) also gets UTF-8, as every other text the
// package writes.
enum class LocaleCharset { kUtf8, kLatin1, kCp437 };
LocaleCharset UserLocaleCharset();
// A code page 437 text in that character set; control codes (a line end)
// stay as they are, and a character Latin-1 lacks becomes '?'.
std::string Cp437ForLocale(std::string_view text);

// Appends the UTF-8 form of one code point.
void AppendUtf8(std::string& out, char32_t codePoint);

// Code page 437 bytes of a UTF-8 text.  Characters with no code page 437
// form, and bytes that are not well-formed UTF-8, become '?'.  Returns
// false if any such character was met.
bool Utf8ToCp437(std::string_view utf8, std::string& out);

// Where the first byte is that does not begin a well-formed UTF-8 sequence
// (RFC 3629: no overlong form, no surrogate, nothing above U+10FFFF, no
// byte C0, C1 or F5 to FF, no sequence cut short), or npos when all of
// `bytes` is UTF-8.
std::size_t InvalidUtf8At(std::string_view bytes);

// A text from outside the package (a posting file's cell, a chart file's
// name, a command-line value) as a text field of the data files: `cp437`
// receives it in code page 437.  Returns "" when it converts, otherwise
// why not, to follow the field's name in a message: "is not valid UTF-8",
// "holds a control character", or "has \"€\" (U+20AC), a character the
// cashbook cannot hold" (an invisible character only by its number).
std::string Utf8FieldToCp437(std::string_view utf8, std::string& cp437);

}  // namespace cashbook::platform
