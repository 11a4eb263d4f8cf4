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

// Well-formed UTF-8 and the forms that are not: where the first bad byte
// is, after two plain ones.
TEST(Utf8Text, OnlyWellFormedUtf8IsUtf8) {
  struct Case {
    const char* name;
    std::string bytes;
    bool valid;
  };
  const Case cases[] = {
      {"ASCII", "plain", true},
      {"two bytes", "\xC3\xA9", true},
      {"three bytes", "\xE2\x82\xAC", true},
      {"four bytes", "\xF0\x9D\x84\x9E", true},
      {"last before the surrogates", "\xED\x9F\xBF", true},
      {"first after the surrogates", "\xEE\x80\x80", true},
      {"highest code point", "\xF4\x8F\xBF\xBF", true},
      {"overlong slash C0", "\xC0\xAF", false},
      {"overlong C1", "\xC1\xBF", false},
      {"overlong three bytes", "\xE0\x80\xAF", false},
      {"overlong four bytes", "\xF0\x80\x80\xAF", false},
      {"high surrogate", "\xED\xA0\x80", false},
      {"low surrogate", "\xED\xBF\xBF", false},
      {"above U+10FFFF", "\xF4\x90\x80\x80", false},
      {"byte F5", "\xF5\x80\x80\x80", false},
      {"byte FF", "\xFF", false},
      {"continuation first", "\x80", false},
      {"cut short at the end", "\xE2\x82", false},
      {"cut short by ASCII", "\xC3x", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = "ab" + c.bytes;
    EXPECT_EQ(platform::InvalidUtf8At(text), c.valid ? std::string::npos : 2u);
    // Eight plain bytes before it: the fast path hands over at the right byte.
    EXPECT_EQ(platform::InvalidUtf8At("12345678" + text), c.valid ? std::string::npos : 10u);
    std::string converted;
    EXPECT_EQ(platform::Utf8FieldToCp437(text, converted) == "is not valid UTF-8", !c.valid);
  }
}

// A text from outside as a data file's text field: converted, or refused
// with what a message names.
TEST(Utf8Text, FieldsConvertOrSayWhyNot) {
  struct Case {
    const char* name;
    std::string utf8;
    std::string cp437;   // when converted
    std::string reason;  // "" when converted
  };
  const Case cases[] = {
      {"plain", "J. Smith & Co", "J. Smith & Co", ""},
      {"accents and pound", "Caf\xC3\xA9 \xC2\xA3", "Caf\x82 \x9C", ""},
      {"no code", "5 \xE2\x82\xAC", "", "has \"\xE2\x82\xAC\" (U+20AC), a character the cashbook cannot hold"},
      {"invisible, by number only", "a\xE2\x80\xAE" "b", "", "has U+202E, a character the cashbook cannot hold"},
      {"a control code's symbol", "\xE2\x98\xBA", "", "has \"\xE2\x98\xBA\" (U+263A), a character the cashbook cannot hold"},
      {"tab", "a\tb", "", "holds a control character"},
      {"overlong", "\xC0\xA2", "", "is not valid UTF-8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string converted;
    EXPECT_EQ(platform::Utf8FieldToCp437(c.utf8, converted), c.reason);
    if (c.reason.empty()) {
      EXPECT_EQ(converted, c.cp437);
    }
  }
}

}  // namespace
}  // namespace cashbook
