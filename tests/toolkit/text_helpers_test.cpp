#include <gtest/gtest.h>

#include <string>

#include "toolkit/text.h"

namespace cashbook {
namespace {

TEST(TextHelpers, CaseTurnsOnlyAsciiLetters) {
  struct Row {
    std::string text;
    std::string upper;
    std::string lower;
  } rows[] = {
      {"", "", ""},
      {"abc XYZ 09", "ABC XYZ 09", "abc xyz 09"},
      {"a-z[`{@", "A-Z[`{@", "a-z[`{@"},
      // Code page 437 letters (e-acute, a-umlaut, E-acute) and a NUL stay.
      {std::string("caf\x82 \x84\x90", 7) + std::string(1, '\0'), std::string("CAF\x82 \x84\x90", 7) + std::string(1, '\0'),
       std::string("caf\x82 \x84\x90", 7) + std::string(1, '\0')},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(ToUpper(row.text), row.upper);
    EXPECT_EQ(ToLower(row.text), row.lower);
  }
  EXPECT_EQ(ToUpper('q'), 'Q');
  EXPECT_EQ(ToLower('Q'), 'q');
  EXPECT_EQ(ToUpper('\xE9'), '\xE9');
}

TEST(TextHelpers, TrimsTheCharactersNamed) {
  const std::string padded = std::string("  Smith ", 8) + std::string(2, '\0') + " ";
  struct Row {
    const char* name;
    std::string text;
    std::string_view chars;
    std::string left;
    std::string right;
    std::string both;
  } rows[] = {
      {"field padding", padded, kPadding, std::string("Smith ", 6) + std::string(2, '\0') + " ", "  Smith", "Smith"},
      {"NULs inside stay", std::string("a\0b", 3), kPadding, std::string("a\0b", 3), std::string("a\0b", 3),
       std::string("a\0b", 3)},
      {"blanks only keep NULs", padded, kBlanks, std::string("Smith ", 6) + std::string(2, '\0') + " ",
       std::string("  Smith ", 8) + std::string(2, '\0'), std::string("Smith ", 6) + std::string(2, '\0')},
      {"tabs", "\t a b\t ", kBlanksAndTabs, "a b\t ", "\t a b", "a b"},
      {"tabs are not blanks", "\ta\t", kBlanks, "\ta\t", "\ta\t", "\ta\t"},
      {"white space", "\r\n\v\f a \t\r\n", kWhiteSpace, "a \t\r\n", "\r\n\v\f a", "a"},
      {"all trimmed", "   ", kBlanks, "", "", ""},
      {"empty", "", kPadding, "", "", ""},
      {"nothing to trim", "a", kWhiteSpace, "a", "a", "a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(TrimLeft(row.text, row.chars), row.left);
    EXPECT_EQ(TrimRight(row.text, row.chars), row.right);
    EXPECT_EQ(Trim(row.text, row.chars), row.both);
  }
  // A text field of a record loses its padding by default.
  EXPECT_EQ(TrimRight(padded), "  Smith");
  EXPECT_EQ(Trim(padded), "Smith");
}

}  // namespace
}  // namespace cashbook
