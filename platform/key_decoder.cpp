#include "platform/key_decoder.h"

#include <array>
#include <cstdint>

#include "platform/cp437.h"
#include "platform/key_script.h"

namespace cashbook::platform {
namespace {

constexpr char kEscape = '\x1b';
// A sequence with no final byte among its first this many bytes is noise:
// those bytes are dropped.  The decision looks at no byte beyond them, so
// the keys do not depend on how the input was split into reads.
constexpr std::size_t kLongestSequence = 32;

std::string Extended(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// Modifier bits of xterm's parameter (parameter - 1).
constexpr int kShift = 1, kAlt = 2, kCtrl = 4;

// The terminal keys that have a PC scan code.
enum class TermKey { None, Up, Down, Right, Left, Home, End, Ins, Del, PgUp, PgDn, Begin, F1 };

struct ScanCodes {
  int plain, shift, ctrl, alt;  // 0 = the PC keyboard has no such key
};

// Scan codes of the cursor and editing keys; shifted they are the same.
ScanCodes CursorScanCodes(TermKey key) {
  switch (key) {
    case TermKey::Home: return {scan::kHome, scan::kHome, scan::kCtrlHome, 151};
    case TermKey::Up: return {scan::kUp, scan::kUp, 141, 152};
    case TermKey::PgUp: return {scan::kPgUp, scan::kPgUp, 132, 153};
    case TermKey::Left: return {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 155};
    case TermKey::Right: return {scan::kRight, scan::kRight, scan::kCtrlRight, 157};
    case TermKey::End: return {scan::kEnd, scan::kEnd, scan::kCtrlEnd, 159};
    case TermKey::Down: return {scan::kDown, scan::kDown, 145, 160};
    case TermKey::PgDn: return {scan::kPgDn, scan::kPgDn, 118, 161};
    case TermKey::Ins: return {scan::kIns, scan::kIns, 146, 162};
    case TermKey::Del: return {scan::kDel, scan::kDel, 147, 163};
    default: return {0, 0, 0, 0};
  }
}

// Scan codes of function key n (1-12): F1-F10 59-68, Shift 84-93, Ctrl
// 94-103, Alt 104-113; F11 and F12 133/134, 135/136, 137/138, 139/140.
ScanCodes FunctionScanCodes(int n) {
  if (n >= 1 && n <= 10) return {scan::kF1 + n - 1, 83 + n, 93 + n, 103 + n};
  if (n == 11 || n == 12) return {122 + n, 124 + n, 126 + n, 128 + n};
  return {0, 0, 0, 0};
}

std::string PcKey(const ScanCodes& codes, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  int code = codes.plain;
  if (bits & kCtrl) {
    code = codes.ctrl;
  } else if (bits & kAlt) {
    code = codes.alt;
  } else if (bits & kShift) {
    code = codes.shift;
  }
  return code == 0 ? std::string() : Extended(code);
}

std::string CursorKey(TermKey key, int modifier) { return PcKey(CursorScanCodes(key), modifier); }
std::string FunctionKey(int n, int modifier) { return PcKey(FunctionScanCodes(n), modifier); }

// A code page 437 character typed as a Unicode code point; only the upper
// half, since the lower codes are control keys on the PC.
std::string CharacterOfCodePoint(char32_t codePoint) {
  if (codePoint < 0x80) return std::string();
  std::string utf8;
  AppendUtf8(utf8, codePoint);
  std::string cp437;
  if (!Utf8ToCp437(utf8, cp437) || cp437.size() != 1) return std::string();
  if (static_cast<unsigned char>(cp437[0]) < 0x80) return std::string();
  return cp437;
}

// A key reported by its character code and modifiers (xterm's
// modifyOtherKeys "CSI 27;m;k~" and the "CSI k;m u" form).
std::string OtherKey(long code, int modifier) {
  const int bits = modifier > 1 ? modifier - 1 : 0;
  const bool ctrl = (bits & kCtrl) != 0, alt = (bits & kAlt) != 0, shift = (bits & kShift) != 0;
  switch (code) {
    case 13: return ctrl ? "\n" : "\r";
    case 8:
    case 127: return ctrl ? "\x7f" : "\b";
    case 9:
      if (ctrl) return Extended(148);
      if (alt) return Extended(165);
      return shift ? Extended(15) : "\t";
    case 27: return "\x1b";
    default: break;
  }
  if (alt || code < 32) return std::string();
  if (ctrl) {
    // Ctrl with a letter or one of @ [ \ ] ^ _ gives the control character.
    if ((code >= 0x41 && code <= 0x5F) || (code >= 0x61 && code <= 0x7A)) {
      return std::string(1, static_cast<char>(code & 0x1F));
    }
    return std::string();
  }
  if (code < 127) return std::string(1, static_cast<char>(code));
  if (code > 0x10FFFF) return std::string();
  return CharacterOfCodePoint(static_cast<char32_t>(code));
}

bool IsParameterByte(unsigned char c) { return c >= 0x30 && c <= 0x3F; }
bool IsIntermediateByte(unsigned char c) { return c >= 0x20 && c <= 0x2F; }
bool IsFinalByte(unsigned char c) { return c >= 0x40 && c <= 0x7E; }

struct Parameters {
  std::array<long, 4> values{};  // a missing value is 0
  int count = 0;
  bool privateMarker = false;  // starts with < = > ? (reports, mouse)

  long At(int i, long fallback) const { return i < count && values[i] != 0 ? values[i] : fallback; }
};

// Reads "1;5" or "27;5;13" (a ':' starts sub-parameters, which are
// ignored).
Parameters ParseParameters(std::string_view text) {
  Parameters p;
  if (!text.empty() && text[0] >= 0x3C) p.privateMarker = true;
  if (text.empty()) return p;
  p.count = 1;
  bool inSub = false;
  for (unsigned char c : text) {
    if (c == ';') {
      inSub = false;
      if (p.count < static_cast<int>(p.values.size())) ++p.count;
    } else if (c == ':') {
      inSub = true;
    } else if (c >= '0' && c <= '9') {
      long& v = p.values[p.count - 1];
      if (!inSub && v < 100000000) v = v * 10 + (c - '0');
    }
  }
  return p;
}

// The modifier of a letter-final sequence: "CSI 1;5D", or the older
// "CSI 5D" and "SS3 5D".
int LetterModifier(const Parameters& p) {
  if (p.count >= 2) return static_cast<int>(p.At(1, 1));
  if (p.count == 1) return static_cast<int>(p.At(0, 1));
  return 1;
}

// Keys of the "CSI n ~" family (VT220, xterm, rxvt, Linux console, screen).
std::string TildeKey(long number, int modifier) {
  switch (number) {
    case 1: return CursorKey(TermKey::Home, modifier);  // Find on the VT220
    case 2: return CursorKey(TermKey::Ins, modifier);
    case 3: return CursorKey(TermKey::Del, modifier);
    case 4: return CursorKey(TermKey::End, modifier);  // Select on the VT220
    case 5: return CursorKey(TermKey::PgUp, modifier);
    case 6: return CursorKey(TermKey::PgDn, modifier);
    case 7: return CursorKey(TermKey::Home, modifier);  // rxvt
    case 8: return CursorKey(TermKey::End, modifier);   // rxvt
    case 11: case 12: case 13: case 14: case 15:
      return FunctionKey(static_cast<int>(number - 10), modifier);
    case 17: case 18: case 19: case 20: case 21:
      return FunctionKey(static_cast<int>(number - 11), modifier);
    case 23: case 24:
      return FunctionKey(static_cast<int>(number - 12), modifier);
    default: return std::string();
  }
}

// Keys named by the final letter of a CSI or SS3 sequence.
std::string LetterKey(char final, int modifier, bool ss3) {
  switch (final) {
    case 'A': return CursorKey(TermKey::Up, modifier);
    case 'B': return CursorKey(TermKey::Down, modifier);
    case 'C': return CursorKey(TermKey::Right, modifier);
    case 'D': return CursorKey(TermKey::Left, modifier);
    case 'H': return CursorKey(TermKey::Home, modifier);
    case 'F': return CursorKey(TermKey::End, modifier);
    case 'P': return FunctionKey(1, modifier);
    case 'Q': return FunctionKey(2, modifier);
    case 'R': return FunctionKey(3, modifier);
    case 'S': return FunctionKey(4, modifier);
    default: break;
  }
  if (ss3) {
    // rxvt's Ctrl+cursor keys.
    switch (final) {
      case 'a': return CursorKey(TermKey::Up, 5);
      case 'b': return CursorKey(TermKey::Down, 5);
      case 'c': return CursorKey(TermKey::Right, 5);
      case 'd': return CursorKey(TermKey::Left, 5);
      default: break;
    }
    // The application keypad: Enter, then * + , - . / 0-9 and =.
    if (final == 'M') return (modifier > 1 && ((modifier - 1) & kCtrl)) ? "\n" : "\r";
    if (final >= 'j' && final <= 'y') return std::string(1, static_cast<char>(final - 'j' + '*'));
    if (final == 'X') return "=";
    return std::string();
  }
  switch (final) {
    // rxvt's Shift+cursor keys.
    case 'a': return CursorKey(TermKey::Up, 1);
    case 'b': return CursorKey(TermKey::Down, 1);
    case 'c': return CursorKey(TermKey::Right, 1);
    case 'd': return CursorKey(TermKey::Left, 1);
    case 'Z': return Extended(15);  // Shift+Tab
    default: return std::string();
  }
}

DecodedKey Incomplete(std::string_view input, bool timedOut) {
  if (!timedOut) return {0, {}};
  // Nothing more came: the Escape key, and the fragment is dropped.
  return {input.size(), std::string(1, kEscape)};
}

// ESC [ ... : parameters, intermediates and a final byte.
DecodedKey DecodeCsi(std::string_view input, bool timedOut) {
  // The Linux console's F1-F5: ESC [ [ A to ESC [ [ E.
  if (input.size() >= 3 && input[2] == '[') {
    if (input.size() < 4) return Incomplete(input, timedOut);
    const char c = input[3];
    if (c >= 'A' && c <= 'E') return {4, FunctionKey(c - 'A' + 1, 1)};
    return {4, {}};
  }
  // A mouse report in the X10 form carries three raw bytes.
  if (input.size() >= 3 && input[2] == 'M') {
    if (input.size() < 6) return Incomplete(input, timedOut);
    return {6, {}};
  }
  std::size_t i = 2;
  while (i < input.size() && IsParameterByte(static_cast<unsigned char>(input[i]))) ++i;
  if (i >= kLongestSequence) return {kLongestSequence, {}};
  const std::string_view parameterText = input.substr(2, i - 2);
  // rxvt ends Shift+key sequences with '$', which is otherwise an
  // intermediate byte.
  if (i < input.size() && input[i] == '$' && !parameterText.empty()) {
    const Parameters p = ParseParameters(parameterText);
    if (p.privateMarker) return {i + 1, {}};
    return {i + 1, TildeKey(p.At(0, 0), 2)};
  }
  const std::size_t intermediates = i;
  while (i < input.size() && IsIntermediateByte(static_cast<unsigned char>(input[i]))) ++i;
  if (i >= kLongestSequence) return {kLongestSequence, {}};
  if (i >= input.size()) return Incomplete(input, timedOut);
  const unsigned char final = static_cast<unsigned char>(input[i]);
  if (!IsFinalByte(final)) return {i, {}};  // broken off: drop what came
  const std::size_t used = i + 1;
  const Parameters p = ParseParameters(parameterText);
  if (p.privateMarker || intermediates != i) return {used, {}};
  switch (final) {
    case '~':
      if (p.At(0, 0) == 27) {
        return {used, OtherKey(p.At(2, 0), static_cast<int>(p.At(1, 1)))};
      }
      return {used, TildeKey(p.At(0, 0), static_cast<int>(p.At(1, 1)))};
    case '^': return {used, TildeKey(p.At(0, 0), 5)};  // rxvt Ctrl
    case '@':
      if (p.count == 0) return {used, {}};
      return {used, TildeKey(p.At(0, 0), 6)};  // rxvt Ctrl+Shift
    case 'u': return {used, OtherKey(p.At(0, 0), static_cast<int>(p.At(1, 1)))};
    default: return {used, LetterKey(static_cast<char>(final), LetterModifier(p), false)};
  }
}

// ESC O ... : the VT100 application cursor keys, PF1-PF4 and keypad, with
// an optional modifier ("ESC O 5 D", "ESC O 1;2P").
DecodedKey DecodeSs3(std::string_view input, bool timedOut) {
  std::size_t i = 2;
  while (i < input.size() && IsParameterByte(static_cast<unsigned char>(input[i]))) ++i;
  if (i >= kLongestSequence) return {kLongestSequence, {}};
  if (i >= input.size()) return Incomplete(input, timedOut);
  const unsigned char final = static_cast<unsigned char>(input[i]);
  if (!IsFinalByte(final)) return {i, {}};
  const Parameters p = ParseParameters(input.substr(2, i - 2));
  if (p.privateMarker) return {i + 1, {}};
  return {i + 1, LetterKey(static_cast<char>(final), LetterModifier(p), true)};
}

DecodedKey DecodeEscape(std::string_view input, bool timedOut) {
  if (input.size() < 2) return Incomplete(input, timedOut);
  if (input[1] == '[') return DecodeCsi(input, timedOut);
  if (input[1] == 'O') return DecodeSs3(input, timedOut);
  // Escape followed by anything else is the Escape key, and the next byte
  // is a key of its own (Escape typed quickly before another key).
  return {1, std::string(1, kEscape)};
}

DecodedKey DecodeUtf8(std::string_view input, bool timedOut) {
  const unsigned char lead = static_cast<unsigned char>(input[0]);
  std::size_t length = 0;
  char32_t codePoint = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    codePoint = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    codePoint = lead & 0x0F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    codePoint = lead & 0x07;
  } else {
    return {1, {}};  // not the start of a character
  }
  const std::size_t have = input.size() < length ? input.size() : length;
  for (std::size_t i = 1; i < have; ++i) {
    const unsigned char c = static_cast<unsigned char>(input[i]);
    if ((c & 0xC0) != 0x80) return {i, {}};  // broken character
    codePoint = (codePoint << 6) | (c & 0x3F);
  }
  if (have < length) return timedOut ? DecodedKey{have, {}} : DecodedKey{0, {}};
  return {length, CharacterOfCodePoint(codePoint)};
}

}  // namespace

DecodedKey DecodeKey(std::string_view input, bool timedOut, const KeyDecoderOptions& options) {
  if (input.empty()) return {0, {}};
  const unsigned char first = static_cast<unsigned char>(input[0]);
  if (first == 0x1B) return DecodeEscape(input, timedOut);
  if (first >= 0x80) return DecodeUtf8(input, timedOut);
  switch (first) {
    case 0:  // Ctrl+Space: the PC has no such key, and 0 alone is no key
      return {1, {}};
    case 8: return {1, options.backspaceSendsCtrlH ? "\b" : "\x7f"};
    case 127: return {1, options.backspaceSendsCtrlH ? "\x7f" : "\b"};
    default: return {1, std::string(1, static_cast<char>(first))};
  }
}

std::vector<std::string> DecodeKeys(std::string_view input, const KeyDecoderOptions& options) {
  std::vector<std::string> keys;
  while (!input.empty()) {
    DecodedKey decoded = DecodeKey(input, false, options);
    if (decoded.used == 0) decoded = DecodeKey(input, true, options);
    if (!decoded.raw.empty()) keys.push_back(decoded.raw);
    input.remove_prefix(decoded.used);
  }
  return keys;
}

std::string HexBytes(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string text;
  for (const unsigned char c : bytes) {
    if (!text.empty()) text += ' ';
    text += kDigits[c >> 4];
    text += kDigits[c & 0x0F];
  }
  return text;
}

}  // namespace cashbook::platform
