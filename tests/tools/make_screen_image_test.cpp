// The memory-image builder, run as the build runs it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/files.h"
#include "services/screen_image.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

// Returns the status from std::system, 0 when the tool succeeded. The names go into the command
// unquoted, so they must not contain blanks. Messages land in tool-errors.txt, which each run
// overwrites.
int RunTool(const std::string& source, const std::string& output) {
  const std::string command = std::string("'") + CASHBOOK_BINARY_DIR + "/make-screen-image' " + source +
                              " " + output + " 2>tool-errors.txt";
  return std::system(command.c_str());
}

// gtest builds a new fixture object for each test, so every case has its own TempInstallation.
class MakeScreenImage : public ::testing::Test {
 protected:
  testing::TempInstallation home_;
};

TEST_F(MakeScreenImage, BuildsCellsFromTextKeysAndFreePositions) {
  // A # line is a comment among the directives and the masks but ordinary text under @text. The
  // mask comment takes up no row, so the lone v belongs to row 2.
  testing::WriteFileBytes("FORM.screen",
                          "# a small form\n"
                          "default 1F   # white on blue\n"
                          "key v 4E\n"
                          "free _\n"
                          "rows 3\n"
                          "@text\n"
                          "\u2554\u2550 Name: ____\n"
                          "# not a comment here\n"
                          "@attributes\n"
                          "        vvvv\n"
                          "# a comment in the masks\n"
                          "v\n");
  ASSERT_EQ(RunTool("FORM.screen", "FORM"), 0) << testing::ReadFileBytes("tool-errors.txt");
  const std::string bytes = testing::ReadFileBytes("FORM");
  ASSERT_EQ(bytes.size(), 7u + 3 * 160);
  // The explicit length 7 is needed because the literal contains zero bytes. The last two bytes,
  // low byte first, are 01E0 hex = 480 = 3 x 160, the size of the cells.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\xFD\0\xB8\0\0\xE0\x01", 7));
  const std::string cells = bytes.substr(7);
  // Rows and columns count from 1, with two bytes a cell, character then attribute. The attribute
  // of row 2, column 1 is thus at 160 + 0 + 1 = 161.
  auto character = [&](int row, int col) { return cells[(row - 1) * 160 + (col - 1) * 2]; };
  auto attribute = [&](int row, int col) {
    return static_cast<unsigned char>(cells[(row - 1) * 160 + (col - 1) * 2 + 1]);
  };
  EXPECT_EQ(character(1, 1), '\xC9');
  EXPECT_EQ(character(1, 2), '\xCD');
  EXPECT_EQ(character(1, 4), 'N');
  EXPECT_EQ(character(1, 9), ' ');  // a free value position
  EXPECT_EQ(character(1, 80), ' ');
  EXPECT_EQ(character(2, 1), '#');
  EXPECT_EQ(character(3, 1), ' ');  // rows beyond the text are blank
  EXPECT_EQ(attribute(1, 1), 0x1F);
  // The first mask row has eight blanks and then four v, so key v colours columns 9 to 12 and
  // column 13 is back to the default.
  EXPECT_EQ(attribute(1, 9), 0x4E);
  EXPECT_EQ(attribute(1, 12), 0x4E);
  EXPECT_EQ(attribute(1, 13), 0x1F);
  EXPECT_EQ(attribute(2, 1), 0x4E);
  EXPECT_EQ(attribute(3, 80), 0x1F);
}

// The name becomes part of the test's name, so it may hold only letters and digits.
struct BadSourceCase {
  const char* name;
  std::string source;
};

class MakeScreenImageRefuses : public MakeScreenImage,
                               public ::testing::WithParamInterface<BadSourceCase> {};

TEST_P(MakeScreenImageRefuses, ASourceItCannotBuildExactly) {
  testing::WriteFileBytes("BAD.screen", GetParam().source);
  EXPECT_NE(RunTool("BAD.screen", "BAD"), 0);
  EXPECT_FALSE(platform::FileExists("BAD"));
  EXPECT_NE(testing::ReadFileBytes("tool-errors.txt"), "");
}

// The size cases sit one past the limits: 81 characters in a row of 80, and 26 rows on a screen of
// 25.
INSTANTIATE_TEST_SUITE_P(
    Cases, MakeScreenImageRefuses,
    ::testing::Values(BadSourceCase{"NoTextSection", "default 1F\n"},
                      BadSourceCase{"UnknownDirective", "colour 1F\n@text\nx\n"},
                      BadSourceCase{"BadAttribute", "default 1G\n@text\nx\n"},
                      BadSourceCase{"NotInCodePage437", "@text\n\u20ac\n"},
                      BadSourceCase{"RowTooLong", "@text\n" + std::string(81, 'x') + "\n"},
                      BadSourceCase{"TooManyRows", "@text\n" + std::string(26, '\n')},
                      BadSourceCase{"MaskWithoutKey", "@text\nx\n@attributes\nq\n"},
                      BadSourceCase{"TooManyRowsWanted", "rows 26\n@text\nx\n"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
