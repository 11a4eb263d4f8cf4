/*
 * Checks which diskette label belongs to which program name and how ChainTo hands over to another
 * program. ChainTo does not come back to its caller: it stores the label in the shared Chain()
 * state and throws a ChainRequest naming the program. The fixture starts on a fresh console and
 * its sink keeps a copy of the screen for each snapshot.
 */
#include "services/chain.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/control.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "tests/support/screen_golden.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

// The screen's characters in code page 437, 80 per row.
std::string ScreenCells() {
  std::string cells;
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) cells += static_cast<char>(platform::CellCharacter(row, col));
  }
  return cells;
}

class ChainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &testing::FreshScreen();
    console_->SetScreenSink([this] { screens_.push_back(ScreenCells()); });
  }

  platform::HeadlessConsole* console_ = nullptr;
  std::vector<std::string> screens_;
};

TEST(DisketteLabelTest, NamesTheDiskOfEachProgram) {
  EXPECT_EQ(DisketteLabel("CASHBOOK"), "PROGRAM DISK 1");
  EXPECT_EQ(DisketteLabel("AUXPGM"), "PROGRAM DISK 1");
  EXPECT_EQ(DisketteLabel("NOMHIST"), "PROGRAM DISK 2");
  EXPECT_EQ(DisketteLabel("YEAREND"), "PROGRAM DISK 2");
  EXPECT_EQ(DisketteLabel("nomhist"), "") << "names are exact and upper case";
}

TEST_F(ChainTest, RaisesTheRequestAndRemembersTheDiskette) {
  // Installed or not, the request goes to the program runner, which
  // starts the program or asks for its diskette.
  for (const auto& [program, label] : {std::pair{"CASHBOOK", "PROGRAM DISK 1"}, std::pair{"NOMHIST", "PROGRAM DISK 2"},
                                       std::pair{"AUXPGM", "PROGRAM DISK 1"}}) {
    try {
      ChainTo(program);
      // Reached only if ChainTo comes back. FAIL then leaves the whole test, so the remaining
      // pairs are not tried.
      FAIL() << "ChainTo returned";
    } catch (const platform::ChainRequest& chain) {
      EXPECT_EQ(chain.program, program);
    }
    // Read after the throw, so ChainTo has to set the label before it raises the request.
    EXPECT_EQ(Chain().DiskLabel, label) << program;
  }
  EXPECT_TRUE(screens_.empty()) << "no prompt: the runner shows it";
}

}  // namespace
}  // namespace cashbook
