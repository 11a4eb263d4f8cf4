/*
 * Checks ShowHelpScreen, which lays a help image over the top 20 rows, waits for a key, puts the
 * program's screen back and returns that key. SetUp draws text on row 5, which the help must
 * cover, and on row 22, which must stay visible. The snapshots show the screen during the wait.
 */
#include "services/help_screen.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/screen_image.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

class HelpScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &testing::FreshScreen();
    console_->SetScreenSink([this] { shots_.push_back(platform::RenderScreenText(platform::Video())); });
    PrintAt(5, 5, "the program's own screen");
    PrintAt(22, 1, "row 22 stays in sight");
    MoveCursor(7, 9);
    before_ = platform::RenderScreenText(platform::Video());
  }

  testing::TempInstallation home_;
  platform::HeadlessConsole* console_ = nullptr;
  std::vector<std::string> shots_;
  std::string before_;
};

TEST_F(HelpScreenTest, ShowsTheHelpOverItsRowsAndPutsTheScreenAndTheSlotBack) {
  std::string cells;
  // Each row starts with its own letter, 'A' for row 1 up to 'T' for row 20, followed by 79 times
  // 'H'.
  for (int row = 1; row <= 20; ++row) cells += std::string(80, 'H').replace(0, 1, 1, static_cast<char>('A' + row - 1));
  std::string image;
  for (char c : cells) image += std::string{c, '\x1F'};
  testing::WriteFileBytes("TEST.HLP", MemoryImageBytes(image));
  // Slot 7 holds another help screen (the error dialog's) that must survive.
  SaveScreen(7);
  SlotFlag(7) = 'H';

  ASSERT_TRUE(console_->AppendScript("{Screen}x"));
  EXPECT_EQ(ShowHelpScreen("TEST.HLP"), "x");

  ASSERT_EQ(shots_.size(), 1u);
  const std::string& shown = shots_[0];
  EXPECT_EQ(shown.substr(0, 3), "AHH");
  EXPECT_NE(shown.find("THHH"), std::string::npos);  // row 20
  EXPECT_NE(shown.find("row 22 stays in sight"), std::string::npos);
  EXPECT_EQ(shown.find("the program's own screen"), std::string::npos);

  EXPECT_EQ(platform::RenderScreenText(platform::Video()), before_);
  EXPECT_EQ(CursorRow(), 7);
  EXPECT_EQ(CursorCol(), 9);
  EXPECT_EQ(SlotFlag(7), 'H');
  RestoreScreen(7);
  EXPECT_EQ(platform::RenderScreenText(platform::Video()), before_);
}

TEST_F(HelpScreenTest, AMissingHelpFileIsSaidOnTheMessageLine) {
  ASSERT_TRUE(console_->AppendScript("{Screen}{Enter}"));
  // The message waits for a key just as a help image would, and that key is returned in the same
  // way.
  EXPECT_EQ(ShowHelpScreen("NOSUCH.HLP"), key::kEnter);
  ASSERT_EQ(shots_.size(), 1u);
  EXPECT_NE(shots_[0].find("The help screen NOSUCH.HLP cannot be shown: "), std::string::npos);
  EXPECT_EQ(console_->Beeps(), 1);
  EXPECT_EQ(platform::RenderScreenText(platform::Video()), before_);
}

}  // namespace
}  // namespace cashbook
