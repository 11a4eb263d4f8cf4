/*
 * Checks the layer through which programs open, check and close their files. An open returns a
 * file number from 1 up, or the negated error number once the user has chosen Ignore in the error
 * dialog; CheckGet and CheckPut return 0 or the negated error. Along the way the layer keeps a
 * table entry per file, the last error with its flag, and the current operation, and it writes
 * trace lines to TraceChannel. The fixture points that channel at TRACE.TXT, so most tests compare
 * both the returned values and the trace. Scripts answer the dialog and must be queued before the
 * failing call.
 */
#include "services/file_layer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/printer.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook {
namespace {

// The trace file takes the platform's highest number to stay clear of the layer, which hands out 1
// to kHighestLayerFile and must get each of them in the test that fills the table.
constexpr int kTraceNumber = platform::kMaxFileNumber;

// The table stores names blank-filled to 64. A name passed here must not be longer, since the
// unsigned difference would wrap to a huge count.
std::string Padded(const std::string& name) { return name + std::string(64 - name.size(), ' '); }

class FileLayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    console_ = &testing::FreshScreen();
    // Opened directly on the platform, so it takes no table entry, and before TraceChannel is set,
    // so its own opening is not traced. If this fails, the test body is not run.
    ASSERT_EQ(platform::OpenFile(kTraceNumber, "TRACE.TXT", platform::FileMode::Output, 0), 0);
    FileLayer().TraceChannel = kTraceNumber;
  }

  void TearDown() override {
    // Clears a fault that a test armed but did not use up, so it cannot strike the closing below
    // or the next test.
    platform::InjectFault(0, 0);
    platform::CloseAllFiles();
  }

  void Keys(const std::string& script) { ASSERT_TRUE(console_->AppendScript(script)); }

  // Splits the trace at CR LF and drops the ends. It reads the file while the layer still has it
  // open, so it sees the lines that have already reached the disk; an empty file gives an empty
  // list.
  std::vector<std::string> TraceLines() {
    std::vector<std::string> lines;
    const std::string text = testing::ReadFileBytes("TRACE.TXT");
    std::size_t start = 0;
    while (start < text.size()) {
      const auto end = text.find("\r\n", start);
      if (end == std::string::npos) {
        // A last line without CR LF is marked, so that a missing line end fails the comparison
        // instead of passing unseen.
        lines.push_back(text.substr(start) + "<no line end>");
        break;
      }
      lines.push_back(text.substr(start, end - start));
      start = end + 2;
    }
    return lines;
  }

  testing::TempInstallation home_;
  platform::HeadlessConsole* console_ = nullptr;
};

TEST_F(FileLayerTest, OpensChecksAndClosesAreTraced) {
  testing::WriteFileBytes("PRINTERS.DRV", "1\r\n");
  int control = OpenRandom("CONTROL", 512);
  const int driver = OpenInput("PRINTERS.DRV");
  const int report = OpenOutput("REPORT");
  EXPECT_EQ(control, 1);
  EXPECT_EQ(driver, 2);
  EXPECT_EQ(report, 3);
  EXPECT_EQ(CheckGet(control, 7), 0);
  EXPECT_EQ(CheckPut(control, 2), 0);
  CloseFile(control);
  // CloseFile changes the caller's variable to 0. The second close therefore asks for file #0,
  // which is traced and otherwise ignored.
  EXPECT_EQ(control, 0);
  CloseFile(control);

  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              "Opened 'CONTROL' for RANDOM as #1",
                              "Opened 'PRINTERS.DRV' for INPUT as #2",
                              "Opened 'REPORT' for OUTPUT as #3",
                              "GOT record #7 from file '" + Padded("CONTROL"),
                              "PUT record #2 into file '" + Padded("CONTROL") + "'",
                              "CLOSED file #1",
                              "Asked to CLOSE file #0 which was not open : REQUEST IGNORED",
                          }));
  // Closing does not count as an operation here: the text still names the put, by file number,
  // where the trace names the file.
  EXPECT_EQ(FileLayer().CurrentOperation, "putting record #2 into file #1");
  EXPECT_EQ(FileLayer().ErrorFlag, "N");
  EXPECT_FALSE(platform::IsOpen(1));
}

TEST_F(FileLayerTest, TheTableHoldsNameModeHandleAndRecordLength) {
  testing::WriteFileBytes("PRINTERS.DRV", "1\r\n");
  const int control = OpenRandom("CONTROL", 512);
  const int driver = OpenInput("PRINTERS.DRV");
  const FileTableEntry& random = FileLayer().table[static_cast<std::size_t>(control)];
  EXPECT_EQ(random.name, Padded("CONTROL"));
  EXPECT_EQ(random.mode, 'R');
  EXPECT_EQ(random.handle, platform::FileHandle(control));
  EXPECT_EQ(random.recordLength, 512);
  const FileTableEntry& input = FileLayer().table[static_cast<std::size_t>(driver)];
  EXPECT_EQ(input.mode, 'I');
  // Files opened for sequential input have no record length and keep 0 in the table.
  EXPECT_EQ(input.recordLength, 0);

  // CloseFile sets its argument to 0, so a copy is closed and the number stays usable as an index
  // below.
  int closing = control;
  CloseFile(closing);
  const FileTableEntry& cleared = FileLayer().table[static_cast<std::size_t>(control)];
  EXPECT_EQ(cleared.name, std::string(64, ' '));
  EXPECT_EQ(cleared.mode, ' ');
  EXPECT_EQ(cleared.recordLength, 0);
}

// The full 70 characters go to the disk and into the "Opened" line. The table keeps 64, and the
// "GOT" line shows those 64 because it takes the name from the table.
TEST_F(FileLayerTest, ALongNameIsStoredCutAt64) {
  const std::string name(70, 'N');
  const int number = OpenRandom(name, 16);
  ASSERT_EQ(number, 1);
  EXPECT_EQ(FileLayer().table[1].name, name.substr(0, 64));
  EXPECT_TRUE(platform::FileExists(name));
  EXPECT_EQ(CheckGet(1, 1), 0);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              "Opened '" + name + "' for RANDOM as #1",
                              "GOT record #1 from file '" + name.substr(0, 64),
                          }));
}

// Numbers 1 to kHighestLayerFile are used up first. The next open fails before it touches the
// disk: no file is made and no trace line is added, and Ignore turns error 67 into the result -67.
TEST_F(FileLayerTest, TheEleventhOpenIsError67AndOpensNothing) {
  for (int n = 1; n <= kHighestLayerFile; ++n) {
    ASSERT_EQ(OpenRandom("F" + std::to_string(n), 1), n);
  }
  Keys("i");
  EXPECT_EQ(OpenRandom("ELEVEN", 1), -67);
  EXPECT_EQ(FileLayer().LastError, 67);
  EXPECT_EQ(FileLayer().ErrorFlag, "Y");
  EXPECT_EQ(FileLayer().CurrentOperation, "opening 'ELEVEN' for RANDOM");
  EXPECT_FALSE(platform::FileExists("ELEVEN"));
  EXPECT_EQ(TraceLines().size(), static_cast<std::size_t>(kHighestLayerFile));
}

TEST_F(FileLayerTest, AFailedOpenLeavesTheEntryBlankSoItsCloseIsIgnored) {
  Keys("i");
  int result = OpenInput("CONTROL");
  EXPECT_EQ(result, -53);
  EXPECT_EQ(FileLayer().table[1].mode, ' ');
  int number = 1;
  CloseFile(number);
  // An ignored close leaves the variable as it was, unlike a real close, which sets it to 0.
  EXPECT_EQ(number, 1);
  // The result of a failed open may be passed straight to CloseFile: -53 matches no open file, is
  // traced as #53 and stays -53.
  CloseFile(result);
  EXPECT_EQ(result, -53);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              "Asked to CLOSE file #1 which was not open : REQUEST IGNORED",
                              "Asked to CLOSE file #53 which was not open : REQUEST IGNORED",
                          }));
}

// The armed fault hits the first attempt only, so the retry succeeds. LastError keeps 57 as a
// record of what happened, while ErrorFlag returns to "N"; callers must judge by the flag or the
// result.
TEST_F(FileLayerTest, ARetryThatSucceedsReportsSuccessAndEntersTheFile) {
  platform::InjectFault(1, platform::error::kDeviceIo);
  Keys("r");
  const int number = OpenRandom("TRAN", 128);
  EXPECT_EQ(number, 1);
  EXPECT_EQ(FileLayer().LastError, 57);
  EXPECT_EQ(FileLayer().ErrorFlag, "N");
  EXPECT_EQ(FileLayer().table[1].mode, 'R');
  EXPECT_EQ(FileLayer().table[1].recordLength, 128);
  EXPECT_TRUE(platform::IsOpen(1));

  platform::InjectFault(1, platform::error::kDeviceIo);
  Keys("r");
  EXPECT_EQ(CheckGet(number, 3), 0);
  EXPECT_EQ(TraceLines(), (std::vector<std::string>{
                              "Opened 'TRAN' for RANDOM as #1",
                              "GOT record #3 from file '" + Padded("TRAN"),
                          }));
}

// Two retries and one Ignore make three failed attempts, each with its own dialog and beep.
// CONTROL does not exist, so repeating the open cannot succeed.
TEST_F(FileLayerTest, RetryRepeatsTheFailingStatementUntilIgnore) {
  Keys("rri");
  EXPECT_EQ(OpenInput("CONTROL"), -53);
  EXPECT_EQ(console_->Beeps(), 3);  // the dialog came three times
  EXPECT_TRUE(console_->ScriptDone());
}

TEST_F(FileLayerTest, AbortClosesEveryFileAndEndsThePackage) {
  ASSERT_EQ(OpenRandom("CONTROL", 512), 1);
  Keys("a");
  try {
    OpenInput("MISSING");
    ADD_FAILURE() << "the program went on after Abort";
  } catch (const platform::PackageEnd& end) {
    EXPECT_EQ(end.status, platform::kExitAborted);
  }
  EXPECT_FALSE(platform::IsOpen(1));
  // The trace file was not opened by the layer, yet Abort closes it too.
  EXPECT_FALSE(platform::IsOpen(kTraceNumber));
}

TEST_F(FileLayerTest, ARecordBeyondTheEndIsNoError) {
  const int nominal = OpenRandom("NOMINAL", 64);
  // No keys: a dialog would find the script empty and stop the test.
  EXPECT_EQ(CheckGet(nominal, 500), 0);
  // CheckPut only tries the access: the length is still 0 after record 32767, so nothing has been
  // written.
  EXPECT_EQ(CheckPut(nominal, 32767), 0);
  EXPECT_EQ(platform::FileLength(nominal), 0);
}

struct CheckFailureCase {
  const char* name;
  bool get;
  // May be negative, like the result of a failed open; messages then show it without the minus.
  int file;
  int record;
  int fault;  // injected into the trial access, 0 for none
  int expected;
  const char* operation;
  const char* trace;
};

class FileLayerCheckFailure : public FileLayerTest,
                              public ::testing::WithParamInterface<CheckFailureCase> {};

// TRAN is open as file 1 in each case, so 5, 9 and -53 are files that are not open. The fault is
// armed after the open, so that it strikes the checked access and not the opening.
TEST_P(FileLayerCheckFailure, IgnoreGivesTheNegatedErrorAndAnAttemptedLine) {
  const CheckFailureCase& c = GetParam();
  ASSERT_EQ(OpenRandom("TRAN", 128), 1);
  if (c.fault) platform::InjectFault(1, c.fault);
  Keys("i");
  EXPECT_EQ(c.get ? CheckGet(c.file, c.record) : CheckPut(c.file, c.record), c.expected);
  EXPECT_EQ(FileLayer().CurrentOperation, c.operation);
  EXPECT_EQ(TraceLines().back(), c.trace);
}

// Each expected result is the negated error: a file that is not open gives -52, record 0 of an
// open file gives -63, and an injected 57 or 61 comes back as -57 or -61.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileLayerCheckFailure,
    ::testing::Values(
        CheckFailureCase{"GetFromAFileNotOpen", true, 5, 1, 0, -52, "getting record #1 from file #5",
                         "Attempted to GET record #1 from file #5"},
        CheckFailureCase{"GetFromANegativeNumber", true, -53, 1, 0, -52,
                         "getting record #1 from file #53", "Attempted to GET record #1 from file #53"},
        CheckFailureCase{"GetRecordZero", true, 1, 0, 0, -63, "getting record #0 from file #1",
                         "Attempted to GET record #0 from file #1"},
        CheckFailureCase{"GetDeviceError", true, 1, 4, 57, -57, "getting record #4 from file #1",
                         "Attempted to GET record #4 from file #1"},
        CheckFailureCase{"PutDiskFull", false, 1, 3, 61, -61, "putting record #3 into file #1",
                         "Attempted to PUT record #3 into file #1"},
        CheckFailureCase{"PutToAFileNotOpen", false, 9, 2, 0, -52, "putting record #2 into file #9",
                         "Attempted to PUT record #2 into file #9"}),
    [](const auto& info) { return std::string(info.param.name); });

// Row `row` of the screen as code page 437 text placed at columns.
class ExpectedRow {
 public:
  ExpectedRow& At(int col, const std::string& text) {
    // Columns count from 1. As many characters are replaced as are put in, so the row stays 80
    // wide as long as the text ends by column 80.
    row_.replace(static_cast<std::size_t>(col - 1), text.size(), text);
    return *this;
  }
  // Converted only at the end, because a character beyond ASCII takes several bytes in UTF-8 and
  // would shift the columns that At counts.
  std::string Utf8() const { return platform::Cp437ToUtf8(row_); }

 private:
  std::string row_ = std::string(80, ' ');
};

// Five entries with a gap at 5 give five rows without a blank one. Names lose their drive or
// folder, a record length of 0 shows as stars, and the printer device and the file that is not
// open show no length.
TEST_F(FileLayerTest, ListOpenFilesDrawsTheTable) {
  std::filesystem::create_directories("DATA");
  testing::WriteFileBytes("CONTROL", std::string(1024, 'c'));
  testing::WriteFileBytes("A:\\B.DRV", "1\r\n");
  platform::SetPrinterSetting({platform::PrinterSetting::File, home_.File("printed.prn")});
  ASSERT_EQ(OpenRandom("CONTROL", 512), 1);
  ASSERT_EQ(OpenInput("A:\\B.DRV"), 2);
  ASSERT_EQ(OpenRandom("DATA/TRANDEMO", 128), 3);
  ASSERT_EQ(OpenOutput("LPT1:BIN"), 4);
  // The setting is put back after the printer has been opened. The note below the table therefore
  // describes the default setting, not the one used for the opening.
  platform::SetPrinterSetting(platform::PrinterSetting{});
  // An entry the layer's opens never make, and whose file is not open.
  FileLayer().table[6].name = Padded("KEYS.REC");
  FileLayer().table[6].mode = 'A';
  // Handles are whatever the system gives; fix them for the layout.
  for (int n : {1, 2, 3, 4, 6}) FileLayer().table[static_cast<std::size_t>(n)].handle = static_cast<std::int16_t>(n + 4);

  ListOpenFiles();
  const auto& video = platform::Video();
  const std::vector<std::string> expected = {
      ExpectedRow().At(1, "Number  Mode    FileName   Handle  RecLen  FileLength").Utf8(),
      ExpectedRow().At(1, std::string(53, '-')).Utf8(),
      ExpectedRow().At(3, " 1").At(11, "R").At(15, "CONTROL").At(30, " 5").At(37, "  512").At(46, "   1024").Utf8(),
      ExpectedRow().At(3, " 2").At(11, "I").At(15, "B.DRV").At(30, " 6").At(37, "*****").At(46, "      3").Utf8(),
      ExpectedRow().At(3, " 3").At(11, "R").At(15, "TRANDEMO").At(30, " 7").At(37, "  128").At(46, "      0").Utf8(),
      ExpectedRow().At(3, " 4").At(11, "O").At(15, "\xAE SPOOLER \xAF").At(30, " 8").At(37, "*****").Utf8(),
      ExpectedRow().At(3, " 6").At(11, "A").At(15, "KEYS.REC").At(30, "10").At(37, "*****").Utf8(),
      ExpectedRow().At(1, std::string(53, '=')).Utf8(),
      ExpectedRow().Utf8(),
  };
  for (int row = 1; row <= static_cast<int>(expected.size()); ++row) {
    // The two heading rows, five entries, the rule and a blank row fill rows 1 to 9, which puts
    // the printer note on row 10.
    EXPECT_EQ(platform::ScreenRowText(video, row), expected[static_cast<std::size_t>(row - 1)]) << "row " << row;
  }
  EXPECT_EQ(platform::CellAttribute(1, 1), 0x02);   // the table: foreground 2 on 0
  EXPECT_EQ(platform::CellAttribute(25, 80), 0x01);  // cleared in foreground 1 on 0
  // The printer device is open: what it stands for is said below the table.
  EXPECT_EQ(platform::ScreenRowText(video, 10).rfind("LPT1:BIN is the file PRINTER.PRN (/", 0), 0u)
      << platform::ScreenRowText(video, 10);
}

// With an empty table the closing rule is on row 3, so the note comes on row 5. No printer is open
// here; the name LPT1:BIN in the current operation is enough to bring the note up.
TEST_F(FileLayerTest, ListOpenFilesSaysWhereThePrinterDeviceGoesWhenItFailsToOpen) {
  const platform::PrinterSetting saved = platform::GetPrinterSetting();
  platform::SetPrinterSetting({platform::PrinterSetting::Command, "lp -o raw"});
  FileLayer().CurrentOperation = "opening 'LPT1:BIN' for OUTPUT";
  ListOpenFiles();
  EXPECT_EQ(platform::ScreenRowText(platform::Video(), 5).substr(0, 36),
            "LPT1:BIN is the command lp -o raw   ");
  // Any other failure leaves the printer out of it.
  FileLayer().CurrentOperation = "opening 'CONTROL' for INPUT";
  ListOpenFiles();
  EXPECT_EQ(platform::ScreenRowText(platform::Video(), 5), std::string(80, ' '));
  // The printer setting outlives the test, so the saved one must go back.
  platform::SetPrinterSetting(saved);
}

TEST(FileLayerDisplay, NumbersInMessagesHaveNoBlankAndNoMinus) {
  EXPECT_EQ(LayerNumber(0), "0");
  EXPECT_EQ(LayerNumber(53), "53");
  EXPECT_EQ(LayerNumber(-67), "67");
  EXPECT_EQ(LayerNumber(32767), "32767");
}

}  // namespace
}  // namespace cashbook
