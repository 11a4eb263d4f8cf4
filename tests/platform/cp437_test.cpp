// Code page 437 text as UTF-8: the run conversion, which copies printable
// ASCII eight bytes at a time, against the character-by-character mapping,
// for every byte at every place of an eight-byte block.
#include <gtest/gtest.h>

#include <string>

#include "platform/cp437.h"

namespace cashbook {
namespace {

std::string OneByOne(const std::string& text, bool keepControls) {
  std::string out;
  for (const char c : text) {
    const auto code = static_cast<unsigned char>(c);
    if (keepControls && (code < 32 || code == 127)) {
      out += c;
    } else {
      platform::AppendUtf8(out, platform::Cp437ToUnicode(code));
    }
  }
  return out;
}

TEST(Cp437Text, RunsConvertAsEachCharacterDoes) {
  for (const bool keepControls : {false, true}) {
    for (int code = 0; code < 256; ++code) {
      for (std::size_t at = 0; at < 19; ++at) {
        std::string text = "Plain ASCII text, long enough";
        text[at] = static_cast<char>(code);
        std::string out = "kept ";
        platform::AppendCp437AsUtf8(out, text, keepControls);
        ASSERT_EQ(out, "kept " + OneByOne(text, keepControls))
            << "byte " << code << " at " << at << (keepControls ? " keeping controls" : "");
      }
    }
  }
  EXPECT_EQ(platform::Cp437ToUtf8("\x9C" "5 \xC9\xCD\xBB"), "£5 ╔═╗");
  EXPECT_EQ(platform::Cp437ToUtf8(""), "");
}

}  // namespace
}  // namespace cashbook
