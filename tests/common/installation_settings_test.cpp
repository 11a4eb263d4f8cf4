// Which settings files may decide print commands and file outputs: only
// one that nobody but the user running the package (or root) can change.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "common/demo_installation.h"
#include "common/installation.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using platform::FileOwner;

constexpr unsigned kUser = 1000;
constexpr unsigned kOther = 1001;

FileOwner Owned(unsigned uid, unsigned mode, bool link = false) { return {true, link, uid, mode}; }

TEST(SettingsDistrust, OnlyTheUserOrRootMayChangeTheFile) {
  struct Row {
    const char* name;
    FileOwner file;
    FileOwner folder;
    unsigned user;
    const char* reason;  // "" = the file decides
  };
  const Row rows[] = {
      {"no settings file", FileOwner{}, Owned(kUser, 0755), kUser, ""},
      {"the user's own", Owned(kUser, 0644), Owned(kUser, 0755), kUser, ""},
      {"root's, in root's folder", Owned(0, 0644), Owned(0, 0755), kUser, ""},
      {"the user's own, read-only", Owned(kUser, 0444), Owned(kUser, 0700), kUser, ""},
      {"another user's", Owned(kOther, 0644), Owned(kUser, 0755), kUser, "another user owns the file"},
      {"another user's, run by root", Owned(kOther, 0644), Owned(0, 0755), 0, "another user owns the file"},
      {"writable by its group", Owned(kUser, 0664), Owned(kUser, 0755), kUser, "its group may change the file"},
      {"writable by its group, group-shared folder", Owned(kUser, 0664), Owned(kUser, 02775), kUser,
       "its group may change the file"},
      {"writable by every user", Owned(kUser, 0666), Owned(kUser, 0755), kUser, "every user may change the file"},
      {"a symbolic link", Owned(kUser, 0777, true), Owned(kUser, 0755), kUser, "the file is a symbolic link"},
      {"in a folder every user may write", Owned(kUser, 0644), Owned(kUser, 0777), kUser,
       "every user may replace it in its folder"},
      {"in a folder its group may write", Owned(kUser, 0644), Owned(kUser, 0775), kUser,
       "its group may replace it in its folder"},
      {"in another user's folder", Owned(kUser, 0644), Owned(kOther, 0755), kUser, "another user owns its folder"},
      {"the user's own in a sticky folder every user may write", Owned(kUser, 0644), Owned(0, 01777), kUser, ""},
      {"another user's in a sticky folder every user may write", Owned(kOther, 0644), Owned(0, 01777), kUser,
       "another user owns the file"},
      {"writable by every user in a sticky folder", Owned(kUser, 0666), Owned(0, 01777), kUser,
       "every user may change the file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(SettingsDistrust(row.file, row.folder, row.user), row.reason);
  }
}

// The package run on settings that name a print command: from a file
// nobody else can change the command runs; otherwise the report goes to
// the folder PRINTOUT and the run says why, once on standard error and
// on the screen.  Files owned by another user are made by giving them to
// the user nobody, which needs root.
TEST(SettingsDistrust, DecidesWhetherThePackageRunsThePrintCommand) {
  struct Row {
    const char* name;
    bool needsRoot;
    unsigned fileMode;
    bool fileToNobody;
    unsigned folderMode;
    const char* reason;  // "" = the command runs
  };
  const Row rows[] = {
      {"the user's own", false, 0644, false, 0700, ""},
      {"the user's own in a sticky folder every user may write", false, 0644, false, 01777, ""},
      {"another user's", true, 0644, true, 0700, "another user owns the file"},
      {"another user's in a sticky folder every user may write", true, 0644, true, 01777,
       "another user owns the file"},
      {"writable by every user", false, 0666, false, 0700, "every user may change the file"},
      {"writable by its group in a group-shared folder", false, 0664, false, 02775, "its group may change the file"},
      {"in a folder every user may write", false, 0644, false, 0777, "every user may replace it in its folder"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    if (row.needsRoot && geteuid() != 0) continue;
    testing::TempInstallation home;
    const Status built = BuildDemoInstallation(home.path(), 200, 3);
    ASSERT_TRUE(built.ok()) << built.text();
    const std::string settings = home.File("CASHBOOK.INI");
    testing::WriteFileBytes(settings, "print_to_port=1\nprinter_name=TEXT-UTF8\nprinter_output=command:cat >" +
                                          home.File("RECEIVED.TXT") + "\n");
    chmod(settings.c_str(), row.fileMode);
    if (row.fileToNobody) {
      ASSERT_EQ(chown(settings.c_str(), 65534, 65534), 0);
    }
    chmod(home.path().c_str(), row.folderMode);
    char io[] = "/tmp/cashbook-owner-XXXXXX";
    ASSERT_NE(mkdtemp(io), nullptr);
    testing::CashbookCommand command;
    command.home = home.path();
    command.arguments = testing::HeadlessArguments(std::string(io) + "/keys.txt", "F???{Enter}{Enter}{Screen}x{Screen}",
                                                   std::string(io) + "/screens.txt") +
                        " --run NOMHIST --company 1";
    command.in = "/dev/null";
    command.err = std::string(io) + "/err.txt";
    const int status = testing::RunCashbook(command);
    const std::string err = testing::ReadFileBytes(std::string(io) + "/err.txt");
    const std::string screens = testing::ReadFileBytes(std::string(io) + "/screens.txt");
    fs::remove_all(io);
    EXPECT_NE(status, -1) << err;
    std::string printed;
    for (const auto& entry : fs::directory_iterator(home.File("PRINTOUT"))) {
      printed += testing::ReadFileBytes(entry.path().string());
    }
    const std::string notice = "The printer output in CASHBOOK.INI is ignored because ";
    if (*row.reason == '\0') {
      EXPECT_NE(testing::ReadFileBytes(home.File("RECEIVED.TXT")).find("HISTORY OF"), std::string::npos) << err;
      EXPECT_EQ(printed, "");
      EXPECT_EQ(err.find(notice), std::string::npos) << err;
      continue;
    }
    EXPECT_FALSE(fs::exists(home.File("RECEIVED.TXT")));
    EXPECT_NE(printed.find("HISTORY OF"), std::string::npos);
    const std::string sentence = notice + row.reason + "; reports go to the folder PRINTOUT.";
    EXPECT_NE(err.find("cashbook: " + sentence + "\n"), std::string::npos) << err;
    EXPECT_EQ(err.find(notice), err.rfind(notice)) << "said more than once: " << err;
    EXPECT_NE(screens.find(notice.substr(0, 40)), std::string::npos) << screens;
  }
}

}  // namespace
}  // namespace cashbook
