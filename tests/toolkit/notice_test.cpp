#include "toolkit/notice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "tests/support/screen_golden.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

struct WrapCase {
  const char* name;
  std::string text;
  int width;
  std::vector<std::string> lines;
};

const WrapCase kWrapCases[] = {
    {"FitsOnOneLine", "Not restored: disk full", 30, {"Not restored: disk full"}},
    {"BreaksAtBlanks", "cannot replace DATA/UPDEMO: Operation not permitted", 20,
     {"cannot replace", "DATA/UPDEMO:", "Operation not", "permitted"}},
    {"RunsOfBlanksAreOne", "a   b    c", 3, {"a b", "c"}},
    {"LongWordIsBrokenAtTheLineEnd", "BACKUP/DEMO-20240412-093000 x", 10, {"BACKUP/DEM", "O-20240412", "-093000 x"}},
    {"Empty", "", 10, {""}},
};

TEST(WrapText, BreaksAtBlanksAndKeepsEveryCharacter) {
  for (const WrapCase& row : kWrapCases) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(WrapText(row.text, row.width), row.lines);
  }
}

std::string ScreenText() { return platform::RenderScreenText(platform::Video()); }

std::string Row(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int index = 1; index < row; ++index) start = screen.find('\n', start) + 1;
  return screen.substr(start, screen.find('\n', start) - start);
}

// A notice that fits stays on the message line; a longer one, or one with
// a tilde (which the message line would take for mark-up), is shown whole
// in a box, and the screen under the box comes back after the key.
TEST(ShowNotice, ShortOnTheMessageLineLongWholeInABox) {
  platform::HeadlessConsole& console = testing::FreshScreen();
  ScreenInit();
  PrintAt(13, 10, "Underneath");
  const std::string before = ScreenText();
  std::string shown;
  console.SetScreenSink([&] { shown = ScreenText(); });

  ASSERT_TRUE(console.AppendScript("{Screen}x"));
  ShowNotice("Not restored: disk full", " - Press any key~B~");
  EXPECT_NE(Row(shown, 25).find("Not restored: disk full - Press any key"), std::string::npos) << shown;
  EXPECT_EQ(Row(shown, 13), Row(before, 13));

  const std::string reason =
      "Not restored: cannot replace DATA/UPDEMO: Operation not permitted, and the backup stays as it was";
  ASSERT_TRUE(console.AppendScript("{Screen}x"));
  ShowNotice(reason, " - Press any key~B~");
  std::string boxed;
  for (int row = 5; row <= 23; ++row) boxed += Row(shown, row) + "\n";
  for (const std::string& line : WrapText(reason, kNoticeLineWidth)) {
    EXPECT_NE(boxed.find(line), std::string::npos) << line << "\n" << shown;
  }
  EXPECT_NE(Row(shown, 25).find("Press any key"), std::string::npos) << shown;
  EXPECT_NE(Row(shown, 13), Row(before, 13)) << "the box covers the middle of the screen";
  EXPECT_EQ(Row(ScreenText(), 13), Row(before, 13)) << "the box is taken away after the key";

  ASSERT_TRUE(console.AppendScript("{Screen}x"));
  ShowNotice("Folder a~Z~b", " - Press any key");
  EXPECT_NE(shown.find("Folder a~Z~b"), std::string::npos) << shown;
}

}  // namespace
}  // namespace cashbook
