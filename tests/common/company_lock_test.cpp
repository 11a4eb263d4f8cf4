// Company locks between two copies of the package: in one process through
// two lock files, between processes with fork, and end to end with the
// cashbook binary turned away from a company another process holds.
#include "common/company_lock.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "programs/cashbook/runner.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

// The demo company's lock file.
const std::string kDemoLock = "DATA/LOCKDEMO";

std::string ThisHost() {
  char name[256] = {};
  gethostname(name, sizeof name - 1);
  return name;
}

TEST(CompanyLockTest, SecondHolderIsTurnedAwayAndToldWhoHoldsIt) {
  TempInstallation home;
  CompanyLockFile first;
  CompanyLockFile second;
  CompanyLockHolder holder;
  std::string error;
  ASSERT_EQ(first.Take(kDemoLock, "YEAREND", holder, error), LockResult::Taken) << error;
  EXPECT_EQ(second.Take(kDemoLock, "NOMEDIT", holder, error), LockResult::Held);
  EXPECT_FALSE(second.held());
  EXPECT_EQ(holder.pid, getpid());
  EXPECT_EQ(holder.host, ThisHost());
  EXPECT_FALSE(holder.user.empty());
  EXPECT_EQ(holder.program, "YEAREND");
  // Another company is free.
  CompanyLockFile other;
  EXPECT_EQ(other.Take("DATA/LOCKABCD", "NOMEDIT", holder, error), LockResult::Taken);

  first.Release();
  EXPECT_EQ(second.Take(kDemoLock, "NOMEDIT", holder, error), LockResult::Taken) << error;
  // A released lock file names nobody.
  second.Release();
  EXPECT_EQ(ReadFileBytes(home.File(kDemoLock)), "");
}

// A step that locks several companies never turns itself away: a lock
// file named twice (two records of one code, a relative and an absolute
// name) is taken once, and the lock this process holds for its program
// counts as taken.  Another holder still keeps the step out.
TEST(CompanyLockTest, ALockSetNeverLocksItselfOut) {
  TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 20, 1);
  ASSERT_TRUE(built.ok()) << built.text();
  std::string error;
  {
    CompanyLockSet locks;
    EXPECT_TRUE(locks.Take(kDemoLock, "SETUPPGM").ok());
    EXPECT_TRUE(locks.Take(kDemoLock, "SETUPPGM").ok());
    EXPECT_TRUE(locks.Take(home.File(kDemoLock), "SETUPPGM").ok());
    // Held all the same, for everybody else.
    CompanyLockFile other;
    CompanyLockHolder holder;
    EXPECT_EQ(other.Take(kDemoLock, "NOMEDIT", holder, error), LockResult::Held);
    EXPECT_EQ(holder.program, "SETUPPGM");
  }
  {
    // The main menu's lock for a writing program.
    testing::PrepareCompany(1, "5");
    ASSERT_TRUE(LockCompanyForProgram("NOMEDIT").ok());
    CompanyLockSet locks;
    EXPECT_TRUE(locks.Take(home.File(kDemoLock), "SETUPPGM").ok());
    locks.Release();
    EXPECT_EQ(HeldCompanyLock(), kDemoLock);
    ReleaseCompanyLock();
  }
  CompanyLockFile other;
  CompanyLockHolder holder;
  ASSERT_EQ(other.Take(kDemoLock, "YEAREND", holder, error), LockResult::Taken);
  CompanyLockSet locks;
  const Status refused = locks.Take(kDemoLock, "SETUPPGM");
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find("YEAREND in use by"), std::string::npos) << refused.text();
}

TEST(CompanyLockTest, NewLockFileIsWritableOnlyByItsOwnerOrASharedGroup) {
  // Readable by all (a second copy names the holder), writable only by the
  // owner, or also by the group when the data folder is group-writable;
  // the creator's umask does not decide.
  struct Row {
    const char* name;
    mode_t folderMode;
    mode_t umaskValue;
    mode_t expected;
  };
  const Row rows[] = {
      {"private folder", 0755, 077, 0644},
      {"private folder, open umask", 0755, 0, 0644},
      {"group-shared folder", 0775, 077, 0664},
  };
  for (const Row& row : rows) {
    TempInstallation home;
    ASSERT_EQ(chmod("DATA", row.folderMode), 0);
    const mode_t previous = umask(row.umaskValue);
    CompanyLockFile lock;
    CompanyLockHolder holder;
    std::string error;
    const LockResult result = lock.Take(kDemoLock, "VATWORK", holder, error);
    umask(previous);
    ASSERT_EQ(result, LockResult::Taken) << row.name << ": " << error;
    struct stat info {};
    ASSERT_EQ(stat(kDemoLock.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, row.expected) << row.name;
  }
}

TEST(CompanyLockTest, MissingDataFolderFailsWithTheReason) {
  TempInstallation home;
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  EXPECT_EQ(lock.Take("NOSUCHDIR/LOCKDEMO", "BKVERIFY", holder, error), LockResult::Failed);
  EXPECT_FALSE(error.empty());
  EXPECT_FALSE(lock.held());
}

TEST(CompanyLockTest, AFifoInPlaceOfTheLockFileIsRefusedWithoutWaiting) {
  TempInstallation home;
  fs::create_directories("DATA");
  ASSERT_EQ(::mkfifo(kDemoLock.c_str(), 0644), 0);
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  EXPECT_EQ(lock.Take(kDemoLock, "BKVERIFY", holder, error), LockResult::Failed);
  EXPECT_EQ(error, "not a regular file");
  EXPECT_FALSE(lock.held());
  CompanyLockSet set;
  const Status taken = set.Take(kDemoLock, "SETUPPGM");
  EXPECT_FALSE(taken.ok());
  EXPECT_EQ(taken.text(), "Cannot lock the company: not a regular file");
}

TEST(CompanyLockTest, MessageNamesTheHolderTheProgramAndSinceWhen) {
  const std::string now = "2026-12-20 15:00:00";
  struct Row {
    const char* name;
    CompanyLockHolder holder;
    std::string message;
  };
  const std::vector<Row> rows = {
      {"taken today", {"fred", "office-pc", 4711, "YEAREND", "2026-12-20 14:32:05"},
       "YEAREND in use by fred on office-pc since 14:32"},
      {"taken on an earlier day", {"fred", "office-pc", 4711, "NOMEDIT", "2026-12-19 09:05:00"},
       "NOMEDIT in use by fred on office-pc since 19.12"},
      {"an older lock file without a time", {"fred", "office-pc", 4711, "BKVERIFY", ""},
       "BKVERIFY in use by fred on office-pc"},
      {"file gave nothing", {}, "In use by another program"},
      {"long names are cut",
       {"a-very-long-user-name", "a-very-long-host-name", 4194304, "BKVERIFY", "2026-12-20 14:32:05"},
       "BKVERIFY in use by a-very-long on a-very-long since 14:32"},
  };
  for (const Row& row : rows) {
    const std::string message = CompanyInUseMessage(row.holder, now);
    EXPECT_EQ(message, row.message) << row.name;
    EXPECT_LE((message + " - Press any key").size(), 74u) << row.name;
  }
}

TEST(CompanyLockTest, TheLockFileSaysWhatHoldsItAndSinceWhen) {
  testing::TempInstallation home;
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  std::filesystem::create_directories(home.File("DATA"));
  platform::HeadlessConsole* console = platform::CurrentHeadless();
  ASSERT_NE(console, nullptr);
  console->SetToday({2026, 12, 20});
  console->SetTimeOfDay(14 * 3600 + 32 * 60 + 5.5);
  ASSERT_EQ(lock.Take("DATA/LOCKDEMO", "VATWORK", holder, error), LockResult::Taken) << error;
  const std::string text = testing::ReadFileBytes(home.File("DATA/LOCKDEMO"));
  EXPECT_NE(text.find("program=VATWORK\n"), std::string::npos) << text;
  // The time is the console's: a headless run's date and fake clock.
  EXPECT_NE(text.find("since=2026-12-20 14:32:05\n"), std::string::npos) << text;
  CompanyLockHolder other;
  other.program = "VATWORK";
  other.since = "2026-12-20 14:32:05";
  EXPECT_EQ(CompanyInUseMessage(other), "VATWORK in use since 14:32");
}

// A child process that takes a lock and keeps it until it is killed.
class LockingChild {
 public:
  explicit LockingChild(const std::string& fileName) {
    int ready[2];
    if (pipe(ready) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      close(ready[0]);
      CompanyLockFile lock;
      CompanyLockHolder holder;
      std::string error;
      const char answer = lock.Take(fileName, "YEAREND", holder, error) == LockResult::Taken ? 'y' : 'n';
      if (write(ready[1], &answer, 1) != 1) _exit(1);
      for (;;) pause();
    }
    close(ready[1]);
    char answer = 0;
    taken_ = pid_ > 0 && read(ready[0], &answer, 1) == 1 && answer == 'y';
    close(ready[0]);
  }
  ~LockingChild() { Kill(); }

  bool taken() const { return taken_; }
  pid_t pid() const { return pid_; }
  // Ends the child as a crash would, without any clean-up of its own.
  void Kill() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  bool taken_ = false;
};

TEST(CompanyLockTest, LockOfAnotherProcessGoesWhenItDies) {
  TempInstallation home;
  LockingChild child(kDemoLock);
  ASSERT_TRUE(child.taken());
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  EXPECT_EQ(lock.Take(kDemoLock, "BKVERIFY", holder, error), LockResult::Held);
  EXPECT_EQ(holder.pid, child.pid());
  EXPECT_EQ(holder.program, "YEAREND");
  child.Kill();
  // The killed holder left its lock file behind, but not its lock.
  ASSERT_EQ(lock.Take(kDemoLock, "BKVERIFY", holder, error), LockResult::Taken) << error;
  EXPECT_NE(ReadFileBytes(home.File(kDemoLock)).find("pid=" + std::to_string(getpid()) + "\n"),
            std::string::npos);
}

TEST(CompanyLockTest, RemovingTheLockFileOfAHeldLockKeepsOthersOut) {
  TempInstallation home;
  WriteFileBytes("CONTROL", std::string(512, '\0'));
  LockingChild child(kDemoLock);
  ASSERT_TRUE(child.taken());
  ASSERT_EQ(unlink(kDemoLock.c_str()), 0);
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  EXPECT_EQ(lock.Take(kDemoLock, "NOMEDIT", holder, error), LockResult::Held);
  // Another company of the installation is not affected.
  CompanyLockFile other;
  EXPECT_EQ(other.Take("DATA/LOCKDEMP", "NOMEDIT", holder, error), LockResult::Taken) << error;
  child.Kill();
  EXPECT_EQ(lock.Take(kDemoLock, "NOMEDIT", holder, error), LockResult::Taken) << error;
}

class MenuLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status built = BuildDemoInstallation(home_.path(), 300, 7);
    ASSERT_TRUE(built.ok()) << built.text();
  }

  // Runs the cashbook binary headless with `keys`; returns its exit status.
  int Run(const std::string& keys) {
    testing::CashbookCommand command;
    command.home = home_.path();
    command.arguments = testing::HeadlessArguments(home_.File("keys.txt"), keys, home_.File("screens.txt"));
    command.err = home_.File("stderr.txt");
    return testing::RunCashbook(command);
  }

  std::string Screens() { return ReadFileBytes(home_.File("screens.txt")); }

  TempInstallation home_;
};

TEST_F(MenuLockTest, WritingProgramOfAHeldCompanyGoesBackToTheMenu) {
  LockingChild child(home_.File(kDemoLock));
  ASSERT_TRUE(child.taken());
  // The integrity check and the reconciliation write the company; the
  // history only reads it and starts.
  EXPECT_EQ(Run("1{Enter}1{Screen}x7{Screen}x4{Screen}"), platform::kExitScriptExhausted);
  const std::string screens = Screens();
  // The child holds the lock as the year end would.
  const std::string message = "YEAREND in use by ";
  const std::string holder = " since ";
  ASSERT_NE(screens.find(holder), std::string::npos) << screens;
  const std::size_t first = screens.find(message);
  EXPECT_NE(screens.find(message, screens.find(holder) + 1), std::string::npos)
      << "the reconciliation was not refused too";
  EXPECT_NE(screens.find(" on " + ThisHost().substr(0, 12)), std::string::npos);
  EXPECT_NE(first, std::string::npos);
  // Refused, the menu is still there; the history started.
  EXPECT_NE(screens.find("MAIN MENU"), std::string::npos);
  EXPECT_EQ(screens.find("Starting Data integrity check"), std::string::npos);
  EXPECT_NE(screens.find("NOMINAL"), std::string::npos) << screens;

  child.Kill();
  EXPECT_EQ(Run("1{Enter}1{Screen}"), platform::kExitScriptExhausted);
  EXPECT_EQ(Screens().find("in use by"), std::string::npos) << Screens();
}

// The lock of one process's run: taken when the menu chains to the
// integrity check, held while it runs, dropped when the menu is back.
TEST_F(MenuLockTest, LockIsHeldWhileTheProgramRunsAndDroppedAtTheMenu) {
  struct Seen {
    std::string held;
    LockResult other;
    std::string screen;
  };
  std::vector<Seen> seen;
  auto console = std::make_unique<platform::HeadlessConsole>();
  ASSERT_TRUE(console->AppendScript("1{Enter}1{Screen}Y{Wait 1}x{Screen}{Esc}Y"));
  console->SetScreenSink([&seen] {
    CompanyLockFile other;
    CompanyLockHolder holder;
    std::string error;
    seen.push_back({HeldCompanyLock(), other.Take(kDemoLock, "NOMEDIT", holder, error),
                    platform::RenderScreenText(platform::Video())});
  });
  platform::InstallConsole(std::move(console));
  Shared() = SharedState{};
  EXPECT_EQ(RunPackage("CASHBOOK"), platform::kExitNormal);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].held, kDemoLock) << seen[0].screen;
  EXPECT_EQ(seen[0].other, LockResult::Held);
  EXPECT_NE(seen[1].screen.find("MAIN MENU"), std::string::npos) << seen[1].screen;
  EXPECT_EQ(seen[1].held, "");
  EXPECT_EQ(seen[1].other, LockResult::Taken);
  EXPECT_EQ(HeldCompanyLock(), "");
}

}  // namespace
}  // namespace cashbook
