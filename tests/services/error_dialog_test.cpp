/*
 * Drives the file error dialog with scripted keys and checks its drawing, its answers and what it
 * leaves behind. SetUp draws a program screen and stores it as text; a {Screen} step in a script
 * makes the sink store a Shot while the dialog waits, and ExpectScreenRestored then compares the
 * end state with the start. F1 exchanges the top 20 rows with the help image kept in screen slot
 * 7, whose flag 'H' marks the help as loaded. Keys must be queued before the call that opens the
 * dialog, since that call reads them before it returns.
 */
#include "services/error_dialog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/file_layer.h"
#include "services/screen_image.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

// A help image of 20 rows: row r is filled with the letter `first` + r - 1.
std::string HelpCells(char first) {
  std::string cells;
  for (int row = 1; row <= 20; ++row) {
    for (int col = 1; col <= 80; ++col) {
      // With first 'A', row 1 is filled with 'A' and row 20 with 'A' + 19 = 'T'.
      cells += static_cast<char>(first + row - 1);
      // A cell is two bytes, character then attribute, so the whole image is 20 * 80 * 2 = 3200
      // bytes.
      cells += '\x1F';
    }
  }
  return cells;
}

std::string Row(int row) { return platform::ScreenRowText(platform::Video(), row); }

// The text may have at most 80 characters: the difference is unsigned, so a longer one would ask
// for a huge number of blanks.
std::string Pad(const std::string& text) { return text + std::string(80 - text.size(), ' '); }

struct Shot {
  std::string text;
  std::string attributes;
  int cursorRow = 0;
  int cursorCol = 0;
  // Indexed by screen row 1 to 25; element 0 stays empty.
  std::string rows[26];
};

class ErrorDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &testing::FreshScreen();
    // Letter m differs from l here so that the colours can be told apart.
    DefineColour("m", 14, 0, 10, 0);
    console_->SetScreenSink([this] {
      Shot shot;
      shot.text = platform::RenderScreenText(platform::Video());
      shot.attributes = platform::RenderScreenAttributes(platform::Video());
      shot.cursorRow = CursorRow();
      shot.cursorCol = CursorCol();
      for (int row = 1; row <= 25; ++row) shot.rows[row] = Row(row);
      shots_.push_back(shot);
      // The count includes the shot just stored, so the first call gets 1. The hook lets a test
      // change a file or a flag between two scripted keys.
      if (onShot_) onShot_(static_cast<int>(shots_.size()));
    });
    PrintAt(5, 5, "the program's own screen");
    MoveCursor(7, 9);
    // Taken after the program's text is drawn and before a dialog can open; otherwise the restored
    // screen would be compared with the wrong picture.
    before_ = platform::RenderScreenText(platform::Video());
    // Tests that call ErrorDialog directly have no file operation behind them, so the one named in
    // the error line is supplied here.
    FileLayer().CurrentOperation = "opening 'CONTROL' for INPUT";
  }

  // Runs before the members are destroyed, so the files are closed while the temporary
  // installation still exists.
  void TearDown() override { platform::CloseAllFiles(); }

  // ASSERT_TRUE returns from this helper only: a refused script is recorded as a failure, but the
  // calling test goes on.
  void Keys(const std::string& script) { ASSERT_TRUE(console_->AppendScript(script)); }

  void WriteHelp(char first) {
    testing::WriteFileBytes(kErrorHelpFile, MemoryImageBytes(HelpCells(first)));
  }

  void ExpectScreenRestored() {
    EXPECT_EQ(platform::RenderScreenText(platform::Video()), before_);
    EXPECT_EQ(CursorRow(), 7);
    EXPECT_EQ(CursorCol(), 9);
  }

  testing::TempInstallation home_;
  platform::HeadlessConsole* console_ = nullptr;
  std::vector<Shot> shots_;
  std::function<void(int)> onShot_;
  std::string before_;
};

TEST_F(ErrorDialogTest, Error53WhileOpeningControlShowsTheErrorLineAndTheChoices) {
  Keys("{Screen}i");
  EXPECT_EQ(OpenInput("CONTROL"), -53);
  ASSERT_EQ(shots_.size(), 1u);
  const Shot& shot = shots_[0];
  // No file is open, so the table has no entry rows and its closing rule comes directly on row 3.
  EXPECT_EQ(shot.rows[1], Pad("Number  Mode    FileName   Handle  RecLen  FileLength"));
  EXPECT_EQ(shot.rows[3], Pad(std::string(53, '=')));
  EXPECT_EQ(shot.rows[23], Pad("Error 53 occured while opening 'CONTROL' for INPUT in  module."));
  EXPECT_EQ(shot.rows[25], Pad("(A)bort, (R)etry, (I)gnore or (D)os Shell").substr(0, 71) + "<F1> Help");
  EXPECT_EQ(shot.cursorRow, 25);
  // The prompt is 41 characters long, so the cursor waits in column 43 after one blank.
  EXPECT_EQ(shot.cursorCol, 43);

  // Foreground digits of rows 23 and 25: l is 2 on 0, m 14 (E) on 0.
  const std::size_t rowStart23 = 22 * 162 + 81;  // after "bg|" of row 23
  // The message has 5 + 4 + 14 + 27 + 12 = 62 characters, the same five runs that are compared
  // below.
  const std::string row23 = shot.attributes.substr(rowStart23, 62);
  // "Error" l, " 53 " m, "occured while " l, the operation m, " in  module." l.
  EXPECT_EQ(row23, std::string(5, '2') + std::string(4, 'E') + std::string(14, '2') +
                       std::string(27, 'E') + std::string(12, '2'));
  const std::size_t rowStart25 = 24 * 162 + 81;
  // Only the letter between the brackets of "(A)bort" has the second colour; in "<F1>" below, both
  // characters between the brackets have it.
  EXPECT_EQ(shot.attributes.substr(rowStart25, 10), "2E22222222");
  EXPECT_EQ(shot.attributes.substr(rowStart25 + 71, 9), "2EE222222");

  EXPECT_EQ(FileLayer().LastError, 53);
  EXPECT_EQ(FileLayer().ErrorFlag, "Y");
  EXPECT_EQ(console_->Beeps(), 1);
  ExpectScreenRestored();
}

struct AnswerCase {
  const char* name;
  const char* keys;
  const char* answer;
  int shellRuns;
};

class ErrorDialogAnswer : public ErrorDialogTest, public ::testing::WithParamInterface<AnswerCase> {};

TEST_P(ErrorDialogAnswer, ReturnsTheAnswerAndRestoresTheScreen) {
  WriteHelp('A');
  console_->SetShellCommand("true");
  Keys(GetParam().keys);
  EXPECT_EQ(ErrorDialog(61), GetParam().answer);
  // An emptied script proves that the keys passed over were really read and that the dialog did
  // not stop before the answer.
  EXPECT_TRUE(console_->ScriptDone());
  EXPECT_EQ(console_->ShellRuns(), GetParam().shellRuns);
  EXPECT_EQ(FileLayer().LastError, 61);
  ExpectScreenRestored();
}

// A command letter also counts while the help is open: in HelpThenShell the d runs the shell once,
// {Esc} is passed over and i ends the dialog. {Ins} only closes the help, so r must still follow
// it.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorDialogAnswer,
    ::testing::Values(AnswerCase{"Retry", "r", "R", 0}, AnswerCase{"RetryCapital", "R", "R", 0},
                      AnswerCase{"Ignore", "i", "I", 0},
                      AnswerCase{"OtherKeysArePassedOver", "{Esc}{Enter}{Ins}{F10}{Del}x%i", "I", 0},
                      AnswerCase{"HelpThenIgnore", "{F1}i", "I", 0},
                      AnswerCase{"HelpOpenedAndClosed", "{F1}{F1}r", "R", 0},
                      AnswerCase{"HelpClosedByInsIsNoAnswer", "{F1}{Ins}r", "R", 0},
                      AnswerCase{"HelpThenShell", "{F1}d{Esc}i", "I", 1},
                      AnswerCase{"ShellThenRetry", "dr", "R", 1},
                      AnswerCase{"ShellTwice", "DDi", "I", 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorDialogTest, HelpCoversRowsOneToTwentyAndLeavesTheErrorLinesVisible) {
  WriteHelp('A');
  Keys("{Screen}{F1}{Screen}{F1}{Screen}i");
  EXPECT_EQ(ErrorDialog(53), "I");
  ASSERT_EQ(shots_.size(), 3u);
  const Shot& dialog = shots_[0];
  const Shot& help = shots_[1];
  EXPECT_EQ(help.rows[1], std::string(80, 'A'));
  EXPECT_EQ(help.rows[20], std::string(80, 'T'));
  for (int row = 21; row <= 25; ++row) EXPECT_EQ(help.rows[row], dialog.rows[row]) << row;
  EXPECT_EQ(shots_[2].text, dialog.text);  // the help closed again
  EXPECT_EQ(SlotFlag(7), 'H');
  // Slot 7 holds the help again after the second exchange.
  const auto& store = Areas().ScreenStore;
  EXPECT_EQ(store[7 * kSlotBytes], 'A');
  // A row of 80 cells takes 160 bytes, so row 20 of the image starts 19 * 160 = 3040 bytes into
  // the slot.
  EXPECT_EQ(store[7 * kSlotBytes + 19 * 160], 'T');
}

// Each shot is taken with the help open, between the F1 that opens it and the F1 that closes it.
// The file changes at shot 1, yet shot 2 still shows 'A' from the slot; the flag changes at shot
// 2, so the third opening reads the file and shows 'a'.
TEST_F(ErrorDialogTest, TheHelpFileIsReadAgainOnlyAfterTheScreenSaverRan) {
  WriteHelp('A');
  onShot_ = [this](int count) {
    if (count == 1) WriteHelp('a');      // a changed file must not be read again ...
    if (count == 2) SlotFlag(7) = 'B';  // ... until the screen saver has run
  };
  Keys("{F1}{Screen}{F1}{F1}{Screen}{F1}{F1}{Screen}{F1}i");
  EXPECT_EQ(ErrorDialog(53), "I");
  ASSERT_EQ(shots_.size(), 3u);
  EXPECT_EQ(shots_[0].rows[1], std::string(80, 'A'));
  EXPECT_EQ(shots_[1].rows[1], std::string(80, 'A'));
  EXPECT_EQ(shots_[2].rows[1], std::string(80, 'a'));
  EXPECT_EQ(SlotFlag(7), 'H');
}

struct BrokenHelpCase {
  const char* name;
  enum { None, Bytes, Folder } kind;
  std::string bytes;
  const char* reason;
};

class ErrorDialogBrokenHelp : public ErrorDialogTest,
                              public ::testing::WithParamInterface<BrokenHelpCase> {};

TEST_P(ErrorDialogBrokenHelp, SaysWhyAndKeepsWaiting) {
  const BrokenHelpCase& c = GetParam();
  // Removing the file is the whole preparation for the missing case, and it clears the name for
  // the folder, which create_directory could not make while a file has it.
  std::filesystem::remove(kErrorHelpFile);  // the installation's own
  if (c.kind == BrokenHelpCase::Bytes) testing::WriteFileBytes(kErrorHelpFile, c.bytes);
  if (c.kind == BrokenHelpCase::Folder) {
    ASSERT_TRUE(std::filesystem::create_directory(kErrorHelpFile));
  }
  Keys("{Screen}{F1}{Screen}{F1}r");
  EXPECT_EQ(ErrorDialog(53), "R");
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_EQ(shots_[1].rows[22],
            Pad(std::string("The help screen IOERROR.HLP cannot be shown: ") + c.reason));
  for (int row = 1; row <= 21; ++row) EXPECT_EQ(shots_[1].rows[row], shots_[0].rows[row]) << row;
  EXPECT_EQ(shots_[1].cursorRow, 25);
  EXPECT_EQ(shots_[1].cursorCol, 43);
  // With 'H' set, the next F1 would take slot 7 for a loaded help screen instead of trying the
  // file again.
  EXPECT_NE(SlotFlag(7), 'H');
  EXPECT_EQ(console_->Beeps(), 3);  // the dialog's own and one per refused F1
  ExpectScreenRestored();
}

// CutShort gives its first part an explicit length of 7, because a plain literal would end at the
// first zero byte; only two bytes of image data follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ErrorDialogBrokenHelp,
    ::testing::Values(
        BrokenHelpCase{"Missing", BrokenHelpCase::None, "", "File not found"},
        BrokenHelpCase{"NotAnImage", BrokenHelpCase::Bytes, "plain text help", "Not a screen image"},
        BrokenHelpCase{"CutShort", BrokenHelpCase::Bytes, std::string("\xFD\0\xB8\0\0\x80\x0C", 7) + "xx",
                       "Screen image cut short"},
        BrokenHelpCase{"Folder", BrokenHelpCase::Folder, "", "Path/File access error"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ErrorDialogTest, DosShellRunsTheShellAndComesBackToTheDialog) {
  console_->SetShellCommand("echo ran > shell.txt");
  Keys("{Screen}d{Screen}i");
  EXPECT_EQ(ErrorDialog(61), "I");
  EXPECT_EQ(console_->ShellRuns(), 1);
  // The file proves that the given command ran, and not merely that the shell counter moved.
  EXPECT_EQ(testing::ReadFileBytes("shell.txt"), "ran\n");
  ASSERT_EQ(shots_.size(), 2u);
  EXPECT_EQ(shots_[1].text, shots_[0].text);
  EXPECT_EQ(shots_[1].attributes, shots_[0].attributes);
  EXPECT_EQ(shots_[1].cursorRow, 25);
  EXPECT_EQ(shots_[1].cursorCol, 43);
  ExpectScreenRestored();
}

class ErrorDialogAbort : public ErrorDialogTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(ErrorDialogAbort, ClosesEveryFileAndEndsThePackage) {
  WriteHelp('A');
  // Opened through the platform and not through the file layer, so Abort must close more than the
  // files the layer opened itself.
  ASSERT_EQ(platform::OpenFile(3, "CONTROL", platform::FileMode::Random, 512), 0);
  Keys(GetParam());
  try {
    ErrorDialog(70);
    ADD_FAILURE() << "the dialog returned after Abort";
  } catch (const platform::PackageEnd& end) {
    EXPECT_EQ(end.status, platform::kExitAborted);
  }
  EXPECT_FALSE(platform::IsOpen(3));
  // Abort leaves by an exception, so the screen has to be put back before the throw.
  ExpectScreenRestored();
}

INSTANTIATE_TEST_SUITE_P(Keys, ErrorDialogAbort, ::testing::Values("a", "{Esc}A", "{F1}a"));

}  // namespace
}  // namespace cashbook
