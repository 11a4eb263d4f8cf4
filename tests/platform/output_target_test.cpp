#include "platform/output_target.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "tests/support/program_harness.h"

namespace cashbook::platform {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// A small installation of the rule's own: a protected folder, a file, a
// pattern; the test runs inside it.
class OutputTarget : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directory(home_.File("DATA"));
    fs::create_directory(home_.File("PRINTOUT"));
    WriteFileBytes(home_.File("CONTROL"), "control bytes");
    WriteFileBytes(home_.File("DATA/TRANDEMO"), "entries");
    ProtectedInstallation installation;
    installation.home = home_.path();
    installation.folders = {{"DATA", "the data folder"}};
    installation.files = {{"CONTROL", "the control file"}, {"*.MARK", "a mark"}};
    SetProtectedInstallation(installation);
  }
  void TearDown() override { SetProtectedInstallation({}); }

  testing::TempInstallation home_;
};

TEST_F(OutputTarget, TheRuleTakesThePathAsTheSystemWouldOpenIt) {
  fs::create_directory_symlink(home_.File("DATA"), home_.File("PRINTOUT/data-link"));
  fs::create_symlink(home_.File("NOWHERE/FILE"), home_.File("dangling"));
  struct Row {
    const char* name;
    std::string path;
    OutputKind kind;
    const char* refusal;  // "" = allowed
  };
  const Row rows[] = {
      {"a new file beside the protected ones", "REPORT.TXT", OutputKind::File, ""},
      {"a new file in folders still to be made", "NEW/SUB/REPORT.TXT", OutputKind::File, ""},
      {"a folder still to be made", "NEW/RUNS", OutputKind::Folder, ""},
      {"the installation folder for new files", ".", OutputKind::Folder, ""},
      {"a device", "/dev/null", OutputKind::File, ""},
      {"a protected file", "CONTROL", OutputKind::File, "is the control file"},
      {"a protected file in another case", "control", OutputKind::File, "is the control file"},
      {"a protected pattern", "YEAREND-DEMO.MARK", OutputKind::File, "is a mark"},
      {"a new file in a protected folder", "DATA/NEW.TXT", OutputKind::File, "is in the data folder"},
      {"a protected folder", "DATA", OutputKind::Folder, "is in the data folder"},
      {"a protected file through ..", "PRINTOUT/../CONTROL", OutputKind::File, "is the control file"},
      {"through .. of folders still to be made", "NEW/../DATA/X", OutputKind::File, "is in the data folder"},
      {"through a linked folder", "PRINTOUT/data-link/TRANDEMO", OutputKind::File, "leads into the data folder"},
      {"a link to nothing", "dangling", OutputKind::File, "is a symbolic link to nothing"},
      {"a file as a folder", "CONTROL2", OutputKind::Folder, "is not a folder"},
  };
  WriteFileBytes(home_.File("CONTROL2"), "");
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(CheckOutputTarget(row.path, row.kind).refusal, row.refusal);
  }
  const OutputCheck made = CheckOutputTarget("NEW/SUB/REPORT.TXT", OutputKind::File);
  EXPECT_EQ(made.resolved, fs::canonical(home_.path()).string() + "/NEW/SUB/REPORT.TXT");
  EXPECT_FALSE(made.linked);
}

TEST_F(OutputTarget, AHardLinkIsRefusedWhereverItIs) {
  fs::create_hard_link(home_.File("CONTROL"), home_.File("PRINTOUT/copy"));
  EXPECT_EQ(CheckOutputTarget("PRINTOUT/copy", OutputKind::File).refusal, "is a file with more than one hard link");
}

// Opening replaces or appends only after every check; a refused file keeps
// its bytes and a refused new name is never made.
TEST_F(OutputTarget, OpensOnlyWhatTheRuleAllows) {
  struct Row {
    const char* name;
    std::string path;
    OutputMode mode;
    std::string before;  // "" = no file there
    int result;
    std::string after;
  };
  const Row rows[] = {
      {"a new file", "PRINTOUT/new.txt", OutputMode::Replace, "", 0, "out"},
      {"an old file replaced", "PRINTOUT/old.txt", OutputMode::Replace, "old bytes", 0, "out"},
      {"an old file appended to", "PRINTOUT/log.txt", OutputMode::Append, "old ", 0, "old out"},
      {"the control file", "CONTROL", OutputMode::Replace, "control bytes", kOutputRefused, "control bytes"},
      {"a new name in the data folder", "DATA/NEW", OutputMode::Replace, "", kOutputRefused, ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (!row.before.empty()) WriteFileBytes(home_.File(row.path), row.before);
    int fd = -1;
    OutputCheck check;
    EXPECT_EQ(OpenOutputFile(row.path, row.mode, fd, check), row.result);
    if (fd >= 0) {
      EXPECT_EQ(WriteAll(fd, "out"), 0);
      EXPECT_EQ(CloseOutputFile(fd), 0);
    } else {
      EXPECT_TRUE(check.Refused());
    }
    if (row.after.empty()) {
      EXPECT_FALSE(fs::exists(home_.File(row.path)));
    } else {
      EXPECT_EQ(ReadFileBytes(home_.File(row.path)), row.after);
    }
  }
}

// A link the system opens to something without a path, as /dev/stdout
// is to a pipe: written through.
TEST_F(OutputTarget, ALinkToAPipeIsWrittenThrough) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string path = "/proc/self/fd/" + std::to_string(ends[1]);
  int fd = -1;
  OutputCheck check;
  ASSERT_EQ(OpenOutputFile(path, OutputMode::Replace, fd, check), 0) << check.Text();
  EXPECT_EQ(WriteAll(fd, "report"), 0);
  EXPECT_EQ(CloseOutputFile(fd), 0);
  close(ends[1]);
  char bytes[16] = {};
  EXPECT_EQ(read(ends[0], bytes, sizeof bytes), 6);
  EXPECT_EQ(std::string(bytes), "report");
  close(ends[0]);
}

}  // namespace
}  // namespace cashbook::platform
