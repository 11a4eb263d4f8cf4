#include "platform/printer.h"

#include <gtest/gtest.h>

#include <stdlib.h>

#include <algorithm>
#include <vector>

#include <filesystem>
#include <string>

#include "platform/files.h"
#include "tests/support/program_harness.h"

namespace cashbook::platform {
namespace {

namespace fs = std::filesystem;

struct ParseCase {
  const char* name;
  const char* text;
  bool accepted;
  PrinterSetting::Kind kind;
  const char* target;
};

class ParsePrinterSettingTest : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParsePrinterSettingTest, ReadsKindAndTarget) {
  const ParseCase& c = GetParam();
  PrinterSetting setting{PrinterSetting::File, "unchanged"};
  EXPECT_EQ(ParsePrinterSetting(c.text, setting), c.accepted);
  EXPECT_EQ(setting.kind, c.kind);
  EXPECT_EQ(setting.target, c.target);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ParsePrinterSettingTest,
    ::testing::Values(ParseCase{"File", "file:OUT.PRN", true, PrinterSetting::File, "OUT.PRN"},
                      ParseCase{"FolderWithBlanks", " Folder : PRINTOUT ", true, PrinterSetting::Folder, "PRINTOUT"},
                      ParseCase{"CommandKeepsItsColons", "command:lp -d a:b -o raw", true, PrinterSetting::Command,
                                "lp -d a:b -o raw"},
                      ParseCase{"UnknownKind", "socket:9100", false, PrinterSetting::File, "unchanged"},
                      ParseCase{"NoKind", "OUT.PRN", false, PrinterSetting::File, "unchanged"},
                      ParseCase{"EmptyTarget", "file:  ", false, PrinterSetting::File, "unchanged"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test sets the device and puts the previous setting back.
class PrinterDeviceTest : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetPrinterSetting(); }
  void TearDown() override {
    CloseAllFiles();
    WaitForPrintCommands();
    SetPrinterSetting(saved_);
  }

  // One print run through the device as the file layer opens it.
  void PrintRun(const std::string& bytes) {
    const int number = FreeFileNumber();
    ASSERT_EQ(OpenFile(number, "LPT1:BIN", FileMode::Output, 0), 0);
    ASSERT_EQ(WriteBytes(number, bytes), 0);
    ASSERT_EQ(CloseFile(number), 0);
  }

  testing::TempInstallation home_;
  PrinterSetting saved_;
};

TEST_F(PrinterDeviceTest, FileCollectsEveryRun) {
  SetPrinterSetting({PrinterSetting::File, "PRINTER.OUT"});
  EXPECT_TRUE(PrinterDeviceReady());
  PrintRun("first\r\n");
  PrintRun("\fsecond\r\n");
  EXPECT_EQ(testing::ReadFileBytes("PRINTER.OUT"), "first\r\n\fsecond\r\n");
}

TEST_F(PrinterDeviceTest, FolderIsMadeAndGetsANewFilePerRunNamedByTheProgram) {
  // No PRINTOUT yet: the first run makes it.
  SetPrinterSetting({PrinterSetting::Folder, "PRINTOUT"});
  SetPrintRunName("VATWORK");
  EXPECT_TRUE(PrinterDeviceReady());
  PrintRun("one");
  const std::string first = LastPrintFile();
  PrintRun("two");
  SetPrintRunName("");
  std::string contents;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator("PRINTOUT")) {
    const std::string name = entry.path().filename().string();
    names.push_back("PRINTOUT/" + name);
    EXPECT_EQ(name.rfind("VATWORK-", 0), 0u) << name;
    EXPECT_EQ(name.substr(name.size() - 4), ".txt") << name;
    contents += testing::ReadFileBytes(entry.path().string());
  }
  EXPECT_EQ(names.size(), 2u);
  EXPECT_EQ(contents.size(), 6u);
  EXPECT_NE(std::find(names.begin(), names.end(), first), names.end()) << first;
  EXPECT_NE(LastPrintFile(), first);
  EXPECT_NE(PrinterDestinationText().find("the folder PRINTOUT ("), std::string::npos)
      << PrinterDestinationText();
}

TEST_F(PrinterDeviceTest, CommandReadsTheRunThroughAPipe) {
  SetPrinterSetting({PrinterSetting::Command, "cat > RECEIVED.TXT"});
  EXPECT_TRUE(PrinterDeviceReady());
  PrintRun("codes \x1BW\x01 pass\r\n");
  WaitForPrintCommands();
  EXPECT_EQ(testing::ReadFileBytes("RECEIVED.TXT"), "codes \x1BW\x01 pass\r\n");
}

TEST_F(PrinterDeviceTest, CommandThatEndedMakesWritesFail) {
  SetPrinterSetting({PrinterSetting::Command, "exit 0"});
  const int number = FreeFileNumber();
  ASSERT_EQ(OpenFile(number, "LPT1:BIN", FileMode::Output, 0), 0);
  WaitForPrintCommands();  // the command is gone; nobody reads the pipe
  EXPECT_NE(WriteBytes(number, "lost\r\n"), 0) << "a closed pipe is an error, not the end of the program";
}

// The stall time and the grace at the end come from the environment when
// it gives a number of milliseconds in range, from the constants otherwise.
TEST(PrinterTimes, FromTheEnvironmentOrTheDefaults) {
  struct Case {
    const char* value;  // nullptr: not set
    long long stall;
  };
  const Case cases[] = {
      {nullptr, kPrinterStallSeconds * 1000LL}, {"250", 250},  {"1", 1},
      {"600000", 600000},                       {"", 5000},    {"0", 5000},
      {"600001", 5000},                         {"-5", 5000},  {"12ms", 5000},
      {"99999999999999999999", 5000},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.value == nullptr ? "not set" : test.value);
    if (test.value == nullptr) {
      unsetenv("CASHBOOK_PRINT_STALL_MS");
      unsetenv("CASHBOOK_PRINT_GRACE_MS");
    } else {
      setenv("CASHBOOK_PRINT_STALL_MS", test.value, 1);
      setenv("CASHBOOK_PRINT_GRACE_MS", test.value, 1);
    }
    EXPECT_EQ(PrinterStallMilliseconds(), test.stall);
    EXPECT_EQ(PrintCommandGraceMilliseconds(),
              test.stall == 5000 ? kPrintCommandGraceSeconds * 1000LL : test.stall);
  }
  unsetenv("CASHBOOK_PRINT_STALL_MS");
  unsetenv("CASHBOOK_PRINT_GRACE_MS");
}

// A command that reads nothing: once the pipe is full the run stops with
// a time-out after the stall time, the bytes not taken kept; leaving ends
// the command after the grace.
TEST_F(PrinterDeviceTest, CommandThatTakesNothingTimesOutAndIsEnded) {
  setenv("CASHBOOK_PRINT_STALL_MS", "100", 1);
  setenv("CASHBOOK_PRINT_GRACE_MS", "100", 1);
  SetPrinterSetting({PrinterSetting::Command, "sleep 60 </dev/null"});
  const int number = FreeFileNumber();
  ASSERT_EQ(OpenFile(number, "LPT1:BIN", FileMode::Output, 0), 0);
  EXPECT_EQ(WriteBytes(number, std::string(1 << 20, 'x')), error::kDeviceTimeout);
  EXPECT_EQ(PrinterFailureText(), "The print command takes nothing more");
  CloseFile(number);
  WaitForPrintCommands();
  unsetenv("CASHBOOK_PRINT_STALL_MS");
  unsetenv("CASHBOOK_PRINT_GRACE_MS");
}

TEST_F(PrinterDeviceTest, ReadinessFollowsTheTarget) {
  SetPrinterSetting({PrinterSetting::File, "NO-SUCH-FOLDER/PRINTER.OUT"});
  EXPECT_FALSE(PrinterDeviceReady());
  SetPrinterSetting({PrinterSetting::File, "DATA"});  // a folder, not a file
  EXPECT_FALSE(PrinterDeviceReady());
  SetPrinterSetting({PrinterSetting::Folder, "NO-SUCH-FOLDER"});
  EXPECT_TRUE(PrinterDeviceReady()) << "a missing folder is made when the run opens";
  SetPrinterSetting({PrinterSetting::Folder, "NO-SUCH-FOLDER/DEEPER"});
  EXPECT_FALSE(PrinterDeviceReady());
  SetPrinterSetting({PrinterSetting::Folder, "DATA"});
  EXPECT_TRUE(PrinterDeviceReady());
  SetPrinterSetting({PrinterSetting::Command, "no-such-print-program-here -o raw"});
  EXPECT_FALSE(PrinterDeviceReady());
  SetPrinterSetting({PrinterSetting::Command, "LC_ALL=C cat -u"});
  EXPECT_TRUE(PrinterDeviceReady());
  SetPrinterSetting({PrinterSetting::Command, "/bin/sh -c true"});
  EXPECT_TRUE(PrinterDeviceReady());
}

TEST_F(PrinterDeviceTest, FailedOpenLeavesNoDescriptor) {
  SetPrinterSetting({PrinterSetting::File, "NO-SUCH-FOLDER/PRINTER.OUT"});
  int fd = 99;
  EXPECT_NE(OpenPrinterDevice(fd), 0);
  EXPECT_EQ(fd, -1);
}

}  // namespace
}  // namespace cashbook::platform
