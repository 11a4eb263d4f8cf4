// Eight bytes tested at once: the word loaded from any position is the
// eight bytes there, and each test answers exactly what a byte-by-byte
// look would (a wrong "yes" in a byte after a real one never changes the
// answer for the word).  Named rows for the edges, then every byte value
// at every position, alone and beside the values whose borrows could leak
// into the next byte.
#include "platform/byte_words.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace cashbook::platform {
namespace {

std::string Hex(const std::string& bytes) {
  std::string text;
  char digits[4];
  for (const unsigned char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", c);
    text += digits;
  }
  return text;
}

// The eight bytes as a word, first byte lowest, as LoadWord gives them on
// a little-endian machine.
std::uint64_t Composed(const std::string& bytes) {
  std::uint64_t word = 0;
  for (int i = 0; i < 8; ++i) {
    const int at = std::endian::native == std::endian::little ? 7 - i : i;
    word = word << 8 | static_cast<unsigned char>(bytes[static_cast<std::size_t>(at)]);
  }
  return word;
}

bool AnyHighByByte(const std::string& bytes) {
  for (const unsigned char c : bytes) {
    if (c >= 128) return true;
  }
  return false;
}

bool AnyBelowByByte(const std::string& bytes, unsigned char limit) {
  for (const unsigned char c : bytes) {
    if (c < 128 && c < limit) return true;
  }
  return false;
}

bool AnyEqualByByte(const std::string& bytes, unsigned char value) {
  return std::memchr(bytes.data(), value, bytes.size()) != nullptr;
}

// Every test on one word, against the byte-by-byte answers.
void ExpectSameAsByteByByte(const std::string& bytes) {
  ASSERT_EQ(bytes.size(), 8u);
  const std::uint64_t word = LoadWord(bytes.data());
  SCOPED_TRACE(Hex(bytes));
  EXPECT_EQ(AnyHighByte(word), AnyHighByByte(bytes));
  for (const unsigned char limit : {0, 1, 9, 10, 32, 33, 127, 128}) {
    EXPECT_EQ(AnyByteBelow(word, limit), AnyBelowByByte(bytes, limit)) << "below " << int(limit);
  }
  for (const unsigned char value : {0x00, 0x01, 0x0A, 0x20, 0x28, 0x29, 0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x9C, 0xFE, 0xFF}) {
    EXPECT_EQ(AnyByteEqual(word, value), AnyEqualByByte(bytes, value)) << "equal to " << int(value);
  }
}

TEST(ByteWords, LoadsTheEightBytesAtAnyPosition) {
  std::string text;
  for (int i = 0; i < 24; ++i) text += static_cast<char>(0xF0 - 7 * i);  // high and low bytes
  for (std::size_t offset = 0; offset + 8 <= text.size(); ++offset) {
    SCOPED_TRACE(offset);
    EXPECT_EQ(LoadWord(text.data() + offset), Composed(text.substr(offset, 8)));
  }
}

TEST(ByteWords, NamedEdges) {
  struct Case {
    const char* name;
    std::string bytes;
    bool high;
    unsigned char limit;
    bool below;
    unsigned char value;
    bool equal;
  };
  const Case cases[] = {
      {"plain letters", "ABCDEFGH", false, ' ', false, '(', false},
      {"a high byte last", "ABCDEFG\x9C", true, ' ', false, 0x9C, true},
      {"127 is not high", std::string(8, '\x7F'), false, 128, true, 0x7F, true},
      {"128 is high, and never below", std::string(8, '\x80'), true, 128, false, 0x7F, false},
      {"a tab in the middle", "ABC\tEFGH", false, ' ', true, '\t', true},
      {"a blank is not below a blank", "A B C D ", false, ' ', false, ' ', true},
      {"nothing is below 0", std::string(8, '\0'), false, 0, false, 0, true},
      {"NUL first", std::string("\0BCDEFGH", 8), false, 1, true, 0, true},
      {"NUL last", std::string("ABCDEFG\0", 8), false, 1, true, 0, true},
      {"ones are not NULs", std::string(8, '\x01'), false, 1, false, 0, false},
      {"( is not )", "((((((((", false, '(', false, ')', false},
      {") is not (", "))))))))", false, '(', false, '(', false},
      {"a byte one above the value after one equal to it", std::string("\x28\x29\x29\x29\x29\x29\x29\x29", 8), false,
       0x29, true, 0x28, true},
      {"255 among 254s", std::string("\xFE\xFE\xFE\xFF\xFE\xFE\xFE\xFE", 8), true, 128, false, 0xFF, true},
      {"254s hold no 255", std::string(8, '\xFE'), true, 128, false, 0xFF, false},
      {"a character with its sign bit (the pound sign)", "COST \x9C" "12", true, ' ', false, 0x9C, true},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    ASSERT_EQ(test.bytes.size(), 8u);
    const std::uint64_t word = LoadWord(test.bytes.data());
    EXPECT_EQ(AnyHighByte(word), test.high);
    EXPECT_EQ(AnyByteBelow(word, test.limit), test.below);
    EXPECT_EQ(AnyByteEqual(word, test.value), test.equal);
    ExpectSameAsByteByByte(test.bytes);
  }
}

TEST(ByteWords, EveryValueAtEveryPosition) {
  for (const char background : {'A', ' ', '\x7F', '\x80', '\xFF'}) {
    for (std::size_t position = 0; position < 8; ++position) {
      for (int value = 0; value < 256; ++value) {
        std::string bytes(8, background);
        bytes[position] = static_cast<char>(value);
        ExpectSameAsByteByByte(bytes);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// A byte that borrows (below the limit, or equal to the value) makes the
// next byte's test wrong when looked at alone; the answer for the word
// stays right.  Every pair of the values at the edges, side by side.
TEST(ByteWords, PairsOfEdgeValuesSideBySide) {
  const std::vector<unsigned char> edges = {0x00, 0x01, 0x02, 0x09, 0x0A, 0x1F, 0x20, 0x21, 0x27, 0x28, 0x29, 0x2A,
                                            0x5C, 0x7E, 0x7F, 0x80, 0x81, 0x9C, 0xFE, 0xFF};
  for (std::size_t position = 0; position + 1 < 8; ++position) {
    for (const unsigned char first : edges) {
      for (const unsigned char second : edges) {
        std::string bytes = "QRSTUVWX";
        bytes[position] = static_cast<char>(first);
        bytes[position + 1] = static_cast<char>(second);
        ExpectSameAsByteByByte(bytes);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// The way the callers use it: a long text passed over eight bytes at a
// time from an odd start, the rest byte by byte, finds what a plain scan
// finds.
TEST(ByteWords, ScanningFromOddOffsetsFindsWhatAPlainScanFinds) {
  const std::string text = "Refund 1234567 (VAT) \x9C" "5.00\tC:\\PRINT\\OUT  end";
  for (const unsigned char value : std::vector<unsigned char>{'(', ')', '\\', '\t', 0x9C, 'Z'}) {
    for (std::size_t start = 0; start < text.size(); ++start) {
      SCOPED_TRACE(std::string("value ") + std::to_string(value) + " from " + std::to_string(start));
      bool found = false;
      std::size_t i = start;
      for (; i + 8 <= text.size() && !found; i += 8) found = AnyByteEqual(LoadWord(text.data() + i), value);
      for (; i < text.size() && !found; ++i) found = static_cast<unsigned char>(text[i]) == value;
      EXPECT_EQ(found, text.find(static_cast<char>(value), start) != std::string::npos);
    }
  }
}

}  // namespace
}  // namespace cashbook::platform
