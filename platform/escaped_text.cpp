/*
 * Rewrites text byte by byte as printable ASCII, so one UTF-8 letter becomes several escapes.
 */
#include "platform/escaped_text.h"

namespace cashbook::platform {

std::string EscapedForMessage(std::string_view text) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string shown;
  shown.reserve(text.size());
  for (const char c : text) {
    // Where char is signed, 0xE9 would turn negative and index before kHex; unsigned, it gives
    // \xE9.
    const auto byte = static_cast<unsigned char>(c);
    if (byte == '\\') {
      shown += "\\\\";
    } else if (byte < 32 || byte > 126) {
      shown += "\\x";
      shown += kHex[byte >> 4];
      shown += kHex[byte & 15];
    } else {
      shown += c;
    }
  }
  return shown;
}

}  // namespace cashbook::platform
