#include "programs/cashbook/runner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "common/shared_state.h"
#include "services/chain.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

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

std::string RowOf(const std::string& screen, int row) { return screen.substr((row - 1) * 80, 80); }

// A package of one program that writes a line and chains to AUXPGM, which
// is not installed.
void AskingProgram() {
  PrintAt(12, 30, "text under the prompt");
  ChainTo("AUXPGM");
}
ProgramMain OnlyTheAskingProgram(const std::string& name) { return name == "ASKER" ? &AskingProgram : nullptr; }

// AUXPGM is installed once the user has put its diskette in while the
// prompt waits; it records the screen it starts on.
bool diskInserted = false;
std::string rowSeenByAuxpgm;
void Auxpgm() { rowSeenByAuxpgm = ScreenCells().substr(11 * 80, 80); }
ProgramMain AuxpgmOnceInserted(const std::string& name) {
  if (name == "ASKER") return &AskingProgram;
  if (name == "AUXPGM" && diskInserted) return &Auxpgm;
  return nullptr;
}

// A unit's state that is entered in no list: the first program leaves
// marks in it and in the toolkit's and services' state, the second looks.
struct ProbeState {
  int marks = 0;
};
struct SeenBySecond {
  int probeMarks = -1;
  int decimalPlaces = -1;
  std::string operation = "unset";
  int printLines = -1;
  std::string companyCode;
} seen;
void FirstProgram() {
  CurrentRun().Part<ProbeState>().marks = 3;
  Editor().DecimalPlaces = 2;
  FileLayer().CurrentOperation = "OPENING";
  Print().LinesLeft = 7;
  Shared().companyCode = "Q";
  ChainTo("SECOND");
}
void SecondProgram() {
  seen.probeMarks = CurrentRun().Part<ProbeState>().marks;
  seen.decimalPlaces = Editor().DecimalPlaces;
  seen.operation = FileLayer().CurrentOperation;
  seen.printLines = Print().LinesLeft;
  seen.companyCode = Shared().companyCode;
}
ProgramMain TwoPrograms(const std::string& name) {
  if (name == "FIRST") return &FirstProgram;
  if (name == "SECOND") return &SecondProgram;
  return nullptr;
}

class RunnerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &testing::FreshScreen();
    console_->SetScreenSink([this] { screens_.push_back(ScreenCells()); });
  }

  platform::HeadlessConsole* console_ = nullptr;
  std::vector<std::string> screens_;
};

TEST_F(RunnerTest, EveryProgramStartsWithFreshStateAndTheSharedStateCrosses) {
  const std::string companyCode = Shared().companyCode;
  EXPECT_EQ(RunPrograms("FIRST", &TwoPrograms), platform::kExitNormal);
  EXPECT_EQ(seen.probeMarks, 0) << "a unit's state needs no entry in a list to be fresh";
  EXPECT_EQ(seen.decimalPlaces, 0);
  EXPECT_EQ(seen.operation, "");
  EXPECT_EQ(seen.printLines, PrintState{}.LinesLeft);
  EXPECT_EQ(seen.companyCode, "Q");
  Shared().companyCode = companyCode;
}

TEST_F(RunnerTest, MissingProgramAsksForItsDisketteUntilEscape) {
  ASSERT_EQ(FindProgram("AUXPGM"), nullptr) << "the test needs a program that is not installed";
  ASSERT_TRUE(console_->AppendScript("{Screen}x{Screen}{Esc}"));
  EXPECT_EQ(RunPrograms("ASKER", &OnlyTheAskingProgram), platform::kExitNormal);
  ASSERT_EQ(screens_.size(), 2u);
  for (const std::string& screen : screens_) {
    EXPECT_EQ(RowOf(screen, 12).substr(25, 33), "Please insert PROGRAM DISK 1 into");
    EXPECT_EQ(RowOf(screen, 13).substr(25, 33), "diskette drive then press any key");
  }
  EXPECT_EQ(console_->Beeps(), 2) << "every prompt beeps";
  EXPECT_EQ(Chain().DiskLabel, "PROGRAM DISK 1");
  // The screen is left cleared in light grey on black.
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) {
      ASSERT_EQ(platform::CellCharacter(row, col), ' ') << row << "," << col;
      ASSERT_EQ(platform::CellAttribute(row, col), 0x07) << row << "," << col;
    }
  }
}

TEST_F(RunnerTest, PromptRestoresTheScreenBeforeTryingAgain) {
  // While each prompt waits: one region saved, holding the original row 12
  // (a second prompt drawn over an unrestored first one would save the box).
  std::vector<std::string> savedRow12;
  std::vector<int> savedCount;
  console_->SetScreenSink([&] {
    const auto& areas = Areas();
    savedCount.push_back(areas.RegionTable[0].size);
    const RegionRecord& region = areas.RegionTable[9];
    const int start = kRegionAreaStart + region.offset - 1 + 1 * region.width * 2;
    std::string text;
    for (int col = 0; col < region.width; ++col) text += static_cast<char>(areas.ScreenStore[start + col * 2]);
    savedRow12.push_back(text);
  });
  ASSERT_TRUE(console_->AppendScript("{Screen}x{Screen}y{Screen}{Esc}"));
  EXPECT_EQ(RunPrograms("ASKER", &OnlyTheAskingProgram), platform::kExitNormal);
  ASSERT_EQ(savedRow12.size(), 3u);
  const std::string original = std::string(7, ' ') + "text under the prompt" + std::string(12, ' ');
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(savedCount[i], 1) << "prompt " << i + 1;
    EXPECT_EQ(savedRow12[i], original) << "prompt " << i + 1;
  }
  EXPECT_EQ(Areas().RegionTable[0].size, 0) << "the region is released";
}

TEST_F(RunnerTest, KeyAfterTheDisketteStartsTheProgramOnTheRestoredScreen) {
  diskInserted = false;
  rowSeenByAuxpgm.clear();
  console_->SetScreenSink([] { diskInserted = true; });
  ASSERT_TRUE(console_->AppendScript("{Screen}x"));
  EXPECT_EQ(RunPrograms("ASKER", &AuxpgmOnceInserted), platform::kExitNormal);
  EXPECT_TRUE(console_->ScriptDone());
  EXPECT_EQ(console_->Beeps(), 1);
  EXPECT_EQ(RowOf(rowSeenByAuxpgm, 1).substr(29, 21), "text under the prompt");
  EXPECT_EQ(Areas().RegionTable[0].size, 0) << "AUXPGM starts with fresh areas";
}

}  // namespace
}  // namespace cashbook
