#include "platform/cp437.h"

#include <iconv.h>

#include <array>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <map>

#include "platform/byte_words.h"

namespace cashbook::platform {
namespace {

// The glyphs of codes 0-31 and 127; iconv maps these to control characters.
constexpr char32_t kLowGlyphs[32] = {
    U' ',      U'\u263A', U'\u263B', U'\u2665', U'\u2666', U'\u2663', U'\u2660', U'\u2022',
    U'\u25D8', U'\u25CB', U'\u25D9', U'\u2642', U'\u2640', U'\u266A', U'\u266B', U'\u263C',
    U'\u25BA', U'\u25C4', U'\u2195', U'\u203C', U'\u00B6', U'\u00A7', U'\u25AC', U'\u21A8',
    U'\u2191', U'\u2193', U'\u2192', U'\u2190', U'\u221F', U'\u2194', U'\u25B2', U'\u25BC'};
constexpr char32_t kHouse = U'\u2302';

// The upper half as a fallback when iconv lacks the code page.
constexpr char32_t kHighGlyphs[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
    0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
    0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
    0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
    0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
    0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
    0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
    0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
    0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
    0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
    0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
    0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0};

// Decodes one well-formed UTF-8 sequence (RFC 3629); returns the number of
// bytes used, 0 for bytes that are none: a continuation byte or C0, C1,
// F5 to FF first, a sequence cut short, an overlong form, a surrogate or a
// code point above U+10FFFF.  An overlong or surrogate form decoded anyway
// could smuggle a quote, a slash or a control character past a check.
std::size_t DecodeUtf8(std::string_view text, std::size_t at, char32_t& codePoint) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char first = byte(at);
  if (first < 0x80) {
    codePoint = first;
    return 1;
  }
  std::size_t length = 0;
  // The range of the second byte, narrower than 80 to BF after the lead
  // bytes whose other seconds would make an overlong form, a surrogate or
  // a code point beyond U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xBF;
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
    codePoint = first & 0x1F;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    codePoint = first & 0x0F;
    if (first == 0xE0) low = 0xA0;
    if (first == 0xED) high = 0x9F;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    codePoint = first & 0x07;
    if (first == 0xF0) low = 0x90;
    if (first == 0xF4) high = 0x8F;
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    if ((byte(at + i) & 0xC0) != 0x80) return 0;
    codePoint = (codePoint << 6) | (byte(at + i) & 0x3F);
  }
  return length;
}

struct Tables {
  std::array<char32_t, 256> toUnicode{};
  std::map<char32_t, std::uint8_t> fromUnicode;
  // Each code's UTF-8 bytes, made once: converting a report character by
  // character was a quarter of a long print run's work.
  std::array<std::string, 256> utf8;

  Tables() {
    for (int c = 0; c < 32; ++c) toUnicode[c] = kLowGlyphs[c];
    for (int c = 32; c < 127; ++c) toUnicode[c] = static_cast<char32_t>(c);
    toUnicode[127] = kHouse;
    for (int c = 128; c < 256; ++c) toUnicode[c] = kHighGlyphs[c - 128];
    // The printable upper half comes from glibc's converter where present.
    iconv_t cd = iconv_open("UTF-32LE", "CP437");
    // iconv_open reports failure as -1, not null; the fallback glyphs set above then stay.
    if (cd != reinterpret_cast<iconv_t>(-1)) {
      for (int c = 128; c < 256; ++c) {
        char in = static_cast<char>(c);
        unsigned char out[8] = {};
        char* inPtr = &in;
        char* outPtr = reinterpret_cast<char*>(out);
        std::size_t inLeft = 1, outLeft = sizeof out;
        // Only a conversion to exactly one four-byte code point replaces the fallback glyph.
        if (iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1) &&
            outLeft == sizeof out - 4) {
          toUnicode[c] = static_cast<char32_t>(out[0] | (out[1] << 8) | (out[2] << 16) |
                                               (static_cast<unsigned>(out[3]) << 24));
        }
      }
      iconv_close(cd);
    }
    // Runs downwards so that the lowest code wins when two share a glyph. Codes 0 and 32 are both
    // blanks, so 0 would win there; the next line gives the blank back to 32.
    for (int c = 255; c >= 0; --c) fromUnicode[toUnicode[c]] = static_cast<std::uint8_t>(c);
    fromUnicode[U' '] = ' ';
    // Must follow the iconv step, since it encodes the final glyphs.
    for (int c = 0; c < 256; ++c) AppendUtf8(utf8[c], toUnicode[c]);
  }
};

const Tables& GetTables() {
  static const Tables tables;
  return tables;
}

}  // namespace

char32_t Cp437ToUnicode(std::uint8_t code) { return GetTables().toUnicode[code]; }

void AppendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+2588 takes this branch and becomes E2 96 88: its top 4 bits, then 6, then 6.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

namespace {

// Whether eight bytes are all printable ASCII (32 to 126).
bool AllPrintableAscii(std::uint64_t word) {
  // The high-byte test has to be there: the other two ignore bytes of 128 and above.
  return !AnyHighByte(word) && !AnyByteBelow(word, 32) && !AnyByteEqual(word, 127);
}

}  // namespace

void AppendCp437AsUtf8(std::string& out, std::string_view text, bool keepControls) {
  const auto& tables = GetTables();
  std::size_t i = 0;
  while (i < text.size()) {
    // Printable ASCII is the same in both, and is copied in runs, looked
    // at eight bytes at a time.
    std::size_t run = i;
    // The bound keeps the eight-byte load inside the text. A word that fails is left to the byte
    // loop below, which finds the exact end of the run; so are the last 4 bytes of a plain 20-byte
    // text.
    while (run + 8 <= text.size()) {
      if (!AllPrintableAscii(LoadWord(text.data() + run))) break;
      run += 8;
    }
    while (run < text.size() && text[run] >= 32 && text[run] < 127) ++run;
    out.append(text.data() + i, run - i);
    if (run == text.size()) break;
    const auto code = static_cast<unsigned char>(text[run]);
    // With `keepControls` a line feed stays byte 10; without it, it becomes the three bytes of
    // U+25D9.
    if (keepControls && (code < 32 || code == 127)) {
      out += text[run];
    } else {
      out += tables.utf8[code];
    }
    i = run + 1;
  }
}

LocaleCharset UserLocaleCharset() {
  std::string name;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  // The character set follows the '.', up to a modifier after '@'.
  const std::size_t dot = name.find('.');
  std::string charset = dot == std::string::npos ? "" : name.substr(dot + 1, name.find('@', dot) - dot - 1);
  std::string plain;
  for (char c : charset) {
    if (std::isalnum(static_cast<unsigned char>(c))) plain += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (plain == "ISO88591" || plain == "ISO885915" || plain == "LATIN1" || plain == "LATIN9") return LocaleCharset::kLatin1;
  if (plain == "CP437" || plain == "IBM437") return LocaleCharset::kCp437;
  return LocaleCharset::kUtf8;
}

std::string Cp437ForLocale(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  switch (UserLocaleCharset()) {
    case LocaleCharset::kCp437: return std::string(text);
    case LocaleCharset::kUtf8: AppendCp437AsUtf8(out, text, true); return out;
    case LocaleCharset::kLatin1:
      for (unsigned char c : text) {
        if (c < 0x80) {
          out += static_cast<char>(c);
          continue;
        }
        const char32_t code = Cp437ToUnicode(c);
        out += code <= 0xFF ? static_cast<char>(code) : '?';
      }
      return out;
  }
  return out;
}

std::string Cp437ToUtf8(std::string_view text) {
  std::string out;
  // A lower bound, as each code yields at least one byte; line-drawing codes yield three.
  out.reserve(text.size());
  AppendCp437AsUtf8(out, text, false);
  return out;
}

bool Utf8ToCp437(std::string_view utf8, std::string& out) {
  const auto& tables = GetTables();
  bool allMapped = true;
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    std::size_t used = DecodeUtf8(utf8, i, cp);
    if (used == 0) {
      // Skips a single byte and tries again at the next, so a stray E2 99 at the end of the text
      // gives two question marks.
      out += '?';
      allMapped = false;
      ++i;
      continue;
    }
    i += used;
    // Control characters and 127 pass through as the same byte. Zero goes on to the map, where it
    // is not found because code 0 is listed as a blank, and so becomes '?'.
    if (cp < 0x80 && cp != 0) {
      out += static_cast<char>(cp);
      continue;
    }
    auto found = tables.fromUnicode.find(cp);
    if (found == tables.fromUnicode.end()) {
      out += '?';
      allMapped = false;
    } else {
      // Graphic symbols come back as their low codes: U+2665 gives byte 3.
      out += static_cast<char>(found->second);
    }
  }
  return allMapped;
}

std::size_t InvalidUtf8At(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Plain ASCII eight bytes at a time.
    if (i + 8 <= bytes.size() && !AnyHighByte(LoadWord(bytes.data() + i))) {
      i += 8;
      continue;
    }
    char32_t ignored = 0;
    const std::size_t used = DecodeUtf8(bytes, i, ignored);
    if (used == 0) return i;
    i += used;
  }
  return std::string_view::npos;
}

namespace {

// Whether a character may be shown in a message as it is: not a control
// character, nor one of the invisible marks that change how text around
// them is shown (spaces, joiners, direction marks, variation selectors).
bool Showable(char32_t cp) {
  if (cp < 0x20 || (cp >= 0x7F && cp < 0xA0) || cp == 0xAD) return false;
  if ((cp >= 0x2000 && cp <= 0x206F) || (cp >= 0xFE00 && cp <= 0xFE0F) || cp == 0xFEFF) return false;
  return !(cp >= 0xFFF0 && cp <= 0xFFFF) && cp < 0xE0000;
}

}  // namespace

std::string Utf8FieldToCp437(std::string_view utf8, std::string& cp437) {
  cp437.clear();
  const auto& tables = GetTables();
  for (std::size_t i = 0; i < utf8.size();) {
    char32_t cp = 0;
    const std::size_t used = DecodeUtf8(utf8, i, cp);
    if (used == 0) return "is not valid UTF-8";
    i += used;
    if (cp < 0x20 || cp == 0x7F) return "holds a control character";
    if (cp < 0x80) {
      cp437 += static_cast<char>(cp);
      continue;
    }
    const auto found = tables.fromUnicode.find(cp);
    // The symbols of codes 1 to 31 and 127 stand for control characters
    // in the data files and are no text either.
    if (found == tables.fromUnicode.end() || found->second < 0x20 || found->second == 0x7F) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(cp));
      std::string shown;
      if (Showable(cp)) AppendUtf8(shown, cp);
      return "has " + (shown.empty() ? std::string(name) : "\"" + shown + "\" (" + name + ")") +
             ", a character the cashbook cannot hold";
    }
    cp437 += static_cast<char>(found->second);
  }
  return "";
}

}  // namespace cashbook::platform
