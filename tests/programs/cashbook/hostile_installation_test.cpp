// The cashbook binary on installations, settings and command lines that
// others may have tampered with or that are simply wrong: each case ends
// with a clear message, promptly, and changes no file it should not.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/company_lock.h"
#include "common/demo_installation.h"
#include "common/records.h"
#include "common/year_end_guard.h"
#include "platform/control.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::Changed;
using testing::FilesOf;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;


struct BinaryRun {
  int status = -1;
  std::string err;
  std::string out;
  std::string screens;
};

class HostileInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Keys and screens live outside the installation, so that a snapshot
    // of the installation sees only what the package did to it.
    char pattern[] = "/tmp/cashbook-io-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    io_ = pattern;
    chmod(io_.c_str(), 0777);
  }
  void TearDown() override {
    std::error_code code;
    fs::remove_all(io_, code);
  }

  std::string Io(const std::string& name) const { return io_ + "/" + name; }

  // Runs the binary on the installation `home` (with a time limit: a run
  // that hangs fails instead of stopping the suite).  `prefix` goes before
  // the binary (e.g. to run it as another user).
  BinaryRun Run(const std::string& home, const std::string& keys, const std::string& arguments,
                const std::string& prefix = "") {
    testing::CashbookCommand command;
    command.prefix = "timeout 60 " + prefix;
    command.home = home;
    command.arguments = testing::HeadlessArguments(Io("keys.txt"), keys, Io("screens.txt")) + " " + arguments;
    command.out = Io("out.txt");
    command.err = Io("err.txt");
    chmod(Io("keys.txt").c_str(), 0644);
    BinaryRun run;
    run.status = testing::RunCashbook(command);
    run.err = ReadFileBytes(Io("err.txt"));
    run.out = ReadFileBytes(Io("out.txt"));
    run.screens = fs::exists(Io("screens.txt")) ? ReadFileBytes(Io("screens.txt")) : "";
    return run;
  }

  std::string io_;
};

// A demo installation of its own for each case.
class DemoHome {
 public:
  DemoHome() {
    const Status built = BuildDemoInstallation(home_.path(), 300, 7);
    EXPECT_TRUE(built.ok()) << built.text();
  }
  const std::string& path() const { return home_.path(); }
  std::string File(const std::string& name) const { return home_.File(name); }

 private:
  TempInstallation home_;
};

struct Case {
  const char* name;
  std::function<void(const std::string& home)> setUp;
  const char* keys;
  std::string arguments;
  int status;
  const char* message;  // in standard error or on a recorded screen
};

void MakeFifo(const std::string& name) {
  fs::remove(name);
  ASSERT_EQ(mkfifo(name.c_str(), 0644), 0) << name;
}

// Files in the place of installation files that are not files, bad
// command lines, companies that must not be used and values that must
// not be stored: each is refused with its message, and nothing changes.
TEST_F(HostileInstallationTest, RefusedWithAClearMessageAndNoFileChanged) {
  const std::vector<Case> cases = {
      {"a FIFO as the control file", [](const std::string& h) { MakeFifo(h + "/CONTROL"); }, "{Esc}",
       "--run NOMHIST --company 1", platform::kExitUsage, "The control file CONTROL is not a regular file"},
      {"a FIFO as the control file, from the menu", [](const std::string& h) { MakeFifo(h + "/CONTROL"); },
       "{Screen}x", "", platform::kExitNormal, "The control file CONTROL is not a regular file - Press any key"},
      {"a FIFO as a data file", [](const std::string& h) { MakeFifo(h + "/DATA/TRANDEMO"); }, "{Screen}A",
       "--run NOMHIST --company 1", platform::kExitAborted, "while opening 'DATA/TRANDEMO' for RANDOM"},
      {"a FIFO as the settings file", [](const std::string& h) { MakeFifo(h + "/CASHBOOK.INI"); },
       "{Screen}{Esc}Y", "", platform::kExitNormal, "SELECT COMPANY"},
      {"a folder as the key script", [](const std::string& h) { fs::create_directory(h + "/KEYS"); }, "",
       "--keys KEYS", platform::kExitUsage, "it is a folder"},
      {"a screen file that cannot be written", [](const std::string&) {}, "{Esc}Y",
       "--screen-out /nonexistent-folder/screens.txt", platform::kExitUsage,
       "cannot write the screen file /nonexistent-folder/screens.txt"},
      // Without waiting for a reader that never comes.
      {"a FIFO as the screen file", [](const std::string& h) { MakeFifo(h + "/SCREENS"); }, "{Esc}Y",
       "--screen-out SCREENS", platform::kExitUsage, "SCREENS: Device unavailable"},
      {"an empty home", [](const std::string&) {}, "{Esc}Y", "--home ''", platform::kExitUsage,
       "--home needs a folder"},
      {"a listing that would also restore", [](const std::string&) {}, "", "--list-backups --restore DEMO-1",
       platform::kExitUsage, "--list-backups and --restore cannot be given together"},
      {"two companies with one code, batch",
       [](const std::string& h) {
         std::string control = ReadFileBytes(h + "/CONTROL");
         control.replace(2 * 512 + 345, 4, "DEMO");  // company 2 takes company 1's code
         WriteFileBytes(h + "/CONTROL", control);
       },
       "Y", "--run BKVERIFY:1 --company 2", platform::kExitUsage, "Companies 1 and 2 have the same code DEMO"},
      {"two companies with one code, menu",
       [](const std::string& h) {
         std::string control = ReadFileBytes(h + "/CONTROL");
         control.replace(2 * 512 + 345, 4, "DEMO");
         WriteFileBytes(h + "/CONTROL", control);
       },
       "1{Enter}{Screen}", "", platform::kExitScriptExhausted,
       "Companies 1 and 2 have the same code DEMO - Press any key"},
      {"the printer file is a data file",
       [](const std::string& h) { WriteFileBytes(h + "/CASHBOOK.INI", "print_to_port=1\nprinter_output=file:DATA/TRANDEMO\n"); },
       "F???{Enter}{Enter}{Screen}", "--run NOMHIST --company 1", platform::kExitScriptExhausted,
       "Not printed: DATA/TRANDEMO is in the installation's data"},
      {"the printer file is the control file",
       [](const std::string& h) { WriteFileBytes(h + "/CASHBOOK.INI", "print_to_port=1\nprinter_output=file:./CONTROL\n"); },
       "F???{Enter}{Enter}{Screen}", "--run NOMHIST --company 1", platform::kExitScriptExhausted,
       "Not printed: ./CONTROL is the installation's control file"},
      {"the printer folder is the data folder",
       [](const std::string& h) { WriteFileBytes(h + "/CASHBOOK.INI", "print_to_port=1\nprinter_output=folder:DATA\n"); },
       "F???{Enter}{Enter}{Screen}", "--run NOMHIST --company 1", platform::kExitScriptExhausted,
       "Not printed: DATA is in the installation's data folder"},
      {"the printer file is a link to nothing",
       [](const std::string& h) {
         WriteFileBytes(h + "/CASHBOOK.INI", "print_to_port=1\nprinter_output=file:OUT.PRN\n");
         fs::create_symlink("/nonexistent-folder/made-through-a-link", h + "/OUT.PRN");
       },
       "F???{Enter}{Enter}{Screen}", "--run NOMHIST --company 1", platform::kExitScriptExhausted,
       "Not printed: OUT.PRN is a symbolic link to nothing"},
      {"a negative VAT rate", [](const std::string&) {}, "R5.50-{Enter}{Screen}{Esc}{Esc}", "--run VATWORK:2 --company 1",
       platform::kExitScriptExhausted, "Rate is out of range : 0.00 to 99.99 only"},
  };
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    DemoHome home;
    row.setUp(home.path());
    const auto before = FilesOf(home.path());
    const BinaryRun run = Run(home.path(), row.keys, row.arguments);
    EXPECT_EQ(run.status, row.status) << run.err << run.screens;
    EXPECT_TRUE(run.err.find(row.message) != std::string::npos || run.screens.find(row.message) != std::string::npos)
        << "stderr: " << run.err << "\nscreens:\n" << run.screens;
    EXPECT_EQ(Changed(before, FilesOf(home.path())), "");
  }
}

// A home that cannot be made (a file where a folder above it should be):
// refused naming it and why, and nothing in the installation changes.
TEST_F(HostileInstallationTest, AHomeThatCannotBeMadeIsRefusedNamingIt) {
  DemoHome home;
  const auto before = FilesOf(home.path());
  const std::string books = home.File("CONTROL/books");
  const BinaryRun run = Run(books, "{Esc}Y", "");
  EXPECT_EQ(run.status, platform::kExitRuntimeError) << run.err;
  EXPECT_NE(run.err.find("cashbook: cannot create " + books + ": Path not found"), std::string::npos) << run.err;
  EXPECT_EQ(Changed(before, FilesOf(home.path())), "");
}

// Text from outside reaches standard error escaped: a lock holder's name
// and a bad key script's bytes cannot drive the terminal.
TEST_F(HostileInstallationTest, OutsideTextIsEscapedOnStandardError) {
  DemoHome home;
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  ASSERT_EQ(lock.Take(home.File("DATA/LOCKDEMO"), "YEAREND", holder, error), LockResult::Taken) << error;
  // The holder's names as someone who may write the lock file put them.
  WriteFileBytes(home.File("DATA/LOCKDEMO"), "user=\x1b[2J\x1b]0;owned\x07\nhost=pc\x1b[31m\npid=1\n");
  struct Row {
    const char* name;
    const char* keys;
    std::string arguments;
    int status;
    const char* shown;
  };
  const Row rows[] = {
      {"the lock holder's name", "Y", "--run BKVERIFY:1 --company 1", platform::kExitCompanyInUse,
       "In use by \\x1B[2J\\x1B on pc\\x1B[31m"},
      {"a key script's bytes", "{\x1b[2J}", "--run NOMHIST --company 1", platform::kExitUsage,
       "unknown key name {\\x1B[2J} at offset 0"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BinaryRun run = Run(home.path(), row.keys, row.arguments);
    EXPECT_EQ(run.status, row.status) << run.err;
    EXPECT_NE(run.err.find(row.shown), std::string::npos) << run.err;
    for (const char c : run.err) {
      EXPECT_FALSE(static_cast<unsigned char>(c) < 32 && c != '\n') << "a raw control character " << int(c);
    }
  }
}

// A user who may only read the installation: the nominal history runs
// and reports to the screen; programs that write are refused with the
// reason, from the command line and from the menu; nothing changes.
TEST_F(HostileInstallationTest, ReadOnlyInstallationReadsAndRefusesWrites) {
  DemoHome home;
  WriteFileBytes(home.File("CASHBOOK.INI"), "print_to_port=0\n");
  // Readable by all, writable by none but root: the runs below are made
  // as the user nobody when the tests run as root.
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    chmod(entry.path().c_str(), entry.is_directory() ? 0755 : 0644);
  }
  chmod(home.path().c_str(), 0755);
  std::string prefix;
  if (geteuid() == 0) {
    prefix = "setpriv --reuid=65534 --regid=65534 --clear-groups ";
  } else {
    for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
      chmod(entry.path().c_str(), entry.is_directory() ? 0555 : 0444);
    }
    chmod(home.path().c_str(), 0555);
  }
  const auto before = FilesOf(home.path());
  struct Row {
    const char* name;
    const char* keys;
    std::string arguments;
    int status;
    const char* shown;  // on standard error or a screen
    const char* notShown;
  };
  const Row rows[] = {
      {"the history reads", "{Screen}F???{Enter}{Enter}{Screen}{Esc}", "--run NOMHIST --company 1",
       platform::kExitScriptExhausted, "HISTORY OF", "Error 70"},
      {"VAT rates from the command line", "{Esc}", "--run VATWORK:2 --company 1", platform::kExitRuntimeError,
       "VATWORK cannot run: The installation is read-only for this user", "Error 70"},
      {"the year end from the menu", "1{Enter}6{Screen}", "", platform::kExitScriptExhausted,
       "The installation is read-only for this user - Press any key", "Error 70"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const BinaryRun run = Run(home.path(), row.keys, row.arguments, prefix);
    EXPECT_EQ(run.status, row.status) << run.err << run.screens;
    EXPECT_TRUE(run.err.find(row.shown) != std::string::npos || run.screens.find(row.shown) != std::string::npos)
        << run.err << run.screens;
    EXPECT_EQ(run.screens.find(row.notShown), std::string::npos) << run.screens;
  }
  EXPECT_EQ(Changed(before, FilesOf(home.path())), "");
}

// More than 998 companies: the menu chooses any of them, as --run can.
TEST_F(HostileInstallationTest, MenuChoosesACompanyNumberedAbove999) {
  DemoHome home;
  std::string control = ReadFileBytes(home.File("CONTROL"));
  const std::string first = control.substr(512, 512);
  control.resize(512);
  constexpr int kCompanies = 1200;
  for (int company = 1; company <= kCompanies; ++company) {
    std::string record = first;
    const std::string number = std::to_string(company);
    const std::string name = "Company number " + number;
    record.replace(0, 30, name + std::string(30 - name.size(), ' '));
    const std::string code = std::string(4 - number.size(), 'C') + number;
    record.replace(345, 4, code);
    control += record;
  }
  const int nextFree = kCompanies + 2;
  control[0] = static_cast<char>(nextFree & 0xFF);
  control[1] = static_cast<char>(nextFree >> 8);
  WriteFileBytes(home.File("CONTROL"), control);
  const BinaryRun run = Run(home.path(), "1100{Enter}{Screen}", "");
  EXPECT_EQ(run.status, platform::kExitScriptExhausted) << run.err;
  EXPECT_NE(run.screens.find("Company : Company number 1100"), std::string::npos) << run.screens;
}

// While a year end runs in another copy, its backup is listed as in
// progress; once that copy has gone, the same backup is the one to
// restore.
TEST_F(HostileInstallationTest, BackupOfARunningYearEndIsListedAsInProgress) {
  DemoHome home;
  testing::PrepareCompany(1, "6");
  std::string folder;
  std::string error;
  const Status backedUp = BackUpCompany(SharedCompanyFiles(), folder);
  ASSERT_TRUE(backedUp) << backedUp.text();
  WriteFileBytes(home.File("YEAREND-DEMO.MARK"), "stage year-end\nbackup " + folder + "\nstarted 2024-04-12 09:30:00\n");
  {
    CompanyLockFile lock;
    CompanyLockHolder holder;
    ASSERT_EQ(lock.Take(home.File("DATA/LOCKDEMO"), "YEAREND", holder, error), LockResult::Taken) << error;
    const BinaryRun run = Run(home.path(), "", "--list-backups");
    EXPECT_EQ(run.status, platform::kExitNormal) << run.err;
    EXPECT_NE(run.out.find(folder + "  company DEMO"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("(its year end or restore is in progress)"), std::string::npos) << run.out;
    EXPECT_EQ(run.out.find("restore this one"), std::string::npos) << run.out;
  }
  const BinaryRun run = Run(home.path(), "", "--list-backups");
  EXPECT_NE(run.out.find("(its year end or restore was interrupted: restore this one)"), std::string::npos) << run.out;
}

}  // namespace
}  // namespace cashbook
