// An interrupted year end loses nothing: the year end is stopped at many
// points (the Nth file operation fails with a full disk and the
// bookkeeper chooses Abort, or the process is killed), and each time the
// company is either untouched, completely through its year end, or marked
// as interrupted with a backup that puts back every byte.  The main menu
// and YEAREND offer that restore; the command line lists and restores
// backups; a damaged backup is refused without touching anything.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "common/company_files.h"
#include "common/company_lock.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/year_end_guard.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "programs/cashbook/runner.h"
#include "tests/fuzz/responding_console.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/binary_run.h"

namespace cashbook::yearend {
namespace {

namespace fs = std::filesystem;
using testing::FileSetSnapshot;
using testing::ProgramRun;
using testing::RunProgram;
using testing::TakeFileSet;
using testing::TempInstallation;


// Abort at an error dialog; otherwise the keys of a whole year end with
// carry forward, then leaving the package from the main menu.
const std::string kAbortingYearEnd = "YYYA{Enter}{Esc}Y";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The gold company in a fresh installation, and what its year end leaves.
struct GoldCompany {
  testing::InMemoryTemporaryFolders inMemory;
  TempInstallation home;
  CompanyBook book;
  testing::GoldRecords records;
  FileSetSnapshot before;
  FileSetSnapshot completed;

  GoldCompany() {
    records = testing::BuildGoldBook(book);
    testing::WriteBook(home, book);
    before = TakeFileSet();
    completed = testing::ExpectedFileSet(before, testing::GoldResultWithCarry(book, records), true);
  }
};

ProgramRun RunYearEnd(const std::string& script) {
  testing::PrepareCompany(1, "6");
  return RunProgram("YEAREND", script);
}

// Runs a year end with the file operation `failing` (1 = the first)
// failing with a full disk.
ProgramRun RunYearEndFailingAt(int failing, const std::string& script = kAbortingYearEnd) {
  testing::PrepareCompany(1, "6");
  platform::InjectFault(failing, platform::error::kDiskFull);
  ProgramRun run = RunProgram("YEAREND", script);
  platform::InjectFault(0, 0);
  return run;
}

// The number of platform file operations `work` makes: a fault armed far
// ahead is counted down by each of them, and cheap probes count down the
// rest until it fires.
int CountFileOperations(const std::function<void()>& work) {
  constexpr int kFar = 1 << 20;
  platform::InjectFault(kFar, platform::error::kDiskFull);
  work();
  int probes = 0;
  // Probing file number 0 does nothing but count.
  while (platform::SeekRecord(0, 1) != platform::error::kDiskFull) ++probes;
  return kFar - probes - 1;
}

// The interruption points: each of the first operations (start, backup,
// mark), a spread over the nominal records, and each of the last ones
// (carry forward, deleting and rebuilding, the company record, the mark).
std::vector<int> InterruptionPoints(int operations) {
  std::set<int> points;
  for (int n = 1; n <= 60 && n <= operations; ++n) points.insert(n);
  for (int n = 61; n < operations - 300; n += 211) points.insert(n);
  for (int n = std::max(1, operations - 300); n <= operations + 1; ++n) points.insert(n);
  return {points.begin(), points.end()};
}

TEST(YearEndInterrupted, AtEveryStageTheCompanyIsUntouchedCompleteOrRestorable) {
  int operations = 0;
  {
    GoldCompany company;
    operations = CountFileOperations([] { RunYearEnd(kAbortingYearEnd); });
    ASSERT_EQ(TakeFileSet(), company.completed) << testing::Differences(TakeFileSet(), company.completed);
  }
  ASSERT_GT(operations, 500);  // at least the 500 nominal records

  int untouched = 0;
  int complete = 0;
  int restored = 0;
  int restoredAfterRebuilding = 0;  // TRAN or PAGE already replaced
  for (int failing : InterruptionPoints(operations)) {
    SCOPED_TRACE("file operation " + std::to_string(failing) + " of " + std::to_string(operations) + " failed");
    GoldCompany company;
    const ProgramRun run = RunYearEndFailingAt(failing);
    const FileSetSnapshot now = TakeFileSet();
    YearEndMark mark;
    if (!FindYearEndMark(testing::kGoldCode, mark)) {
      // The year start always goes with the books: the old year's, or
      // the new year's once its pages are there.
      if (now == company.before) {
        ++untouched;
        EXPECT_EQ(testing::YearStartInControl(now), "1994-04");
      } else {
        EXPECT_EQ(now, company.completed) << testing::Differences(now, company.completed);
        EXPECT_EQ(testing::YearStartInControl(now), "1995-04");
        ++complete;
      }
      continue;
    }
    const bool rebuilding =
        now.files.count(kTranStem) == 0 || now.files.at(kTranStem) != company.before.files.at(kTranStem) ||
        now.files.count(kPageStem) == 0 || now.files.at(kPageStem) != company.before.files.at(kPageStem);
    ASSERT_TRUE(testing::IsOk(RestoreBackup(mark.backupFolder)));
    const FileSetSnapshot back = TakeFileSet();
    EXPECT_EQ(back, company.before) << testing::Differences(back, company.before);
    EXPECT_EQ(testing::YearStartInControl(back), "1994-04");
    EXPECT_FALSE(platform::FileExists(YearEndMarkName(testing::kGoldCode)));
    ++restored;
    if (rebuilding) ++restoredAfterRebuilding;
  }
  // Every kind of ending was met, late ones included.
  EXPECT_GT(untouched, 0);
  EXPECT_GT(complete, 0);
  EXPECT_GT(restored, 0);
  EXPECT_GT(restoredAfterRebuilding, 0);
}

// The renames (the mark written beside itself and renamed over it) and the
// folder syncs fail in turn, each of them once: the company is each time
// untouched, complete, or restorable to its exact bytes.
TEST(YearEndInterrupted, EveryRenameAndFolderSyncFailsInTurn) {
  for (const auto& [kind, name] : {std::pair{platform::FaultKind::Rename, "rename"},
                                   std::pair{platform::FaultKind::SyncFolder, "folder sync"}}) {
    int failed = 0;
    for (int nth = 1; nth < 100; ++nth) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(nth) + " failed");
      GoldCompany company;
      testing::PrepareCompany(1, "6");
      platform::InjectFault(nth, platform::error::kDiskFull, kind);
      RunProgram("YEAREND", kAbortingYearEnd);
      const bool met = !platform::FaultPending();
      platform::InjectFault(0, 0);
      if (!met) break;  // the year end makes fewer than nth of them
      ++failed;
      const FileSetSnapshot now = TakeFileSet();
      YearEndMark mark;
      if (!FindYearEndMark(testing::kGoldCode, mark)) {
        if (now != company.before) {
          EXPECT_EQ(now, company.completed) << testing::Differences(now, company.completed);
        }
        continue;
      }
      ASSERT_TRUE(testing::IsOk(RestoreBackup(mark.backupFolder)));
      EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
    }
    EXPECT_GT(failed, 0) << name;
  }
}

// The restore replaces each file by renaming its new copy over it: a
// failing rename or folder sync stops the restore with its reason, the
// restore's mark stays, and the next restore puts back the exact bytes.
TEST(YearEndInterrupted, RestoreWithAFailingRenameOrSyncCanBeRepeated) {
  for (const auto& [kind, name] : {std::pair{platform::FaultKind::Rename, "rename"},
                                   std::pair{platform::FaultKind::SyncFolder, "folder sync"}}) {
    int failed = 0;
    for (int nth = 1; nth < 100; ++nth) {
      SCOPED_TRACE(std::string(name) + " " + std::to_string(nth) + " of the restore failed");
      GoldCompany company;
      ASSERT_EQ(RunYearEnd(testing::YearEndKeys("Y")).status, platform::kExitNormal);
      const std::string folder = testing::BackupFolders().at(0);
      const FileSetSnapshot yearEnded = TakeFileSet();
      platform::InjectFault(nth, platform::error::kDiskFull, kind);
      const Status restored = RestoreBackup(folder);
      const bool met = !platform::FaultPending();
      platform::InjectFault(0, 0);
      if (!met) {
        EXPECT_TRUE(testing::IsOk(restored));
        break;
      }
      ++failed;
      EXPECT_FALSE(restored);
      EXPECT_TRUE(Contains(restored.text(), "Disk full")) << restored.text();
      // Stopped half way, the restore leaves its mark; without one, it
      // stopped before its first change (writing the mark) or after its
      // last (flushing the folder).
      YearEndMark mark;
      if (!FindYearEndMark(testing::kGoldCode, mark)) {
        const FileSetSnapshot now = TakeFileSet();
        EXPECT_TRUE(now == yearEnded || now == company.before) << testing::Differences(now, company.before);
      }
      ASSERT_TRUE(testing::IsOk(RestoreBackup(folder)));
      EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
    }
    EXPECT_GT(failed, 1) << name;
  }
}

// The bookkeeper chooses Ignore where the year end fails: a record skipped
// that way would be missing from the new year, so the year end puts the
// company back from its backup.  Whatever single operation fails, the
// company ends up exactly as before or exactly through its year end.
TEST(YearEndInterrupted, IgnoredFailureGivesTheCompanyBackAsItWas) {
  int operations = 0;
  {
    GoldCompany company;
    operations = CountFileOperations([] { RunYearEnd(kAbortingYearEnd); });
  }
  int putBack = 0;
  for (int failing : InterruptionPoints(operations)) {
    SCOPED_TRACE("file operation " + std::to_string(failing) + " of " + std::to_string(operations) + " failed");
    GoldCompany company;
    testing::PrepareCompany(1, "6");
    bool ignored = false;
    platform::InstallConsole(std::make_unique<fuzz::RespondingConsole>([&](const fuzz::ScreenView& screen) {
      if (screen.Shows("(A)bort, (R)etry, (I)gnore")) {
        ignored = true;
        return std::string("I");
      }
      if (fuzz::AtMainMenu(screen)) return std::string();
      return std::string("Y");  // the questions, and every "Press any key"
    }));
    platform::InjectFault(failing, platform::error::kDiskFull);
    try {
      RunPackage("YEAREND");
    } catch (const platform::ScriptExhausted&) {
    } catch (const platform::RuntimeError&) {
      // A transfer failing after its check stops the program; the mark
      // then offers the restore (the test above covers that ending).
    }
    platform::InjectFault(0, 0);
    platform::CloseAllFiles();
    YearEndMark mark;
    if (FindYearEndMark(testing::kGoldCode, mark)) {
      // Stopped with its mark (a transfer failing after its check): the
      // backup puts the company back to its exact bytes.
      ASSERT_TRUE(testing::IsOk(RestoreBackup(mark.backupFolder)));
      EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
      continue;
    }
    const FileSetSnapshot now = TakeFileSet();
    if (now == company.before) {
      if (ignored) ++putBack;
      continue;
    }
    EXPECT_EQ(now, company.completed) << testing::Differences(now, company.completed);
  }
  EXPECT_GT(putBack, 0);
}

// A backup that cannot be made stops the year end before its first change.
TEST(YearEndInterrupted, NoBackupNoYearEnd) {
  bool met = false;
  for (int failing = 1; failing < 4000 && !met; ++failing) {
    GoldCompany company;
    const ProgramRun run = RunYearEndFailingAt(failing, "YYY{Screen}A{Enter}{Esc}Y");
    if (run.screens.empty() || !Contains(run.screens[0], "No backup of the company's files could be made:")) continue;
    met = true;
    EXPECT_TRUE(Contains(run.screens[0], "Disk full")) << run.screens[0];
    EXPECT_TRUE(Contains(run.screens[0], "The year end did not run - Press any key")) << run.screens[0];
    EXPECT_EQ(run.status, platform::kExitNormal);
    EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
    EXPECT_TRUE(testing::BackupFolders().empty());
    EXPECT_FALSE(platform::FileExists(YearEndMarkName(testing::kGoldCode)));
  }
  EXPECT_TRUE(met);
}

// The process dies in the middle (SIGKILL, no clean-up of any kind): the
// child fails a late file operation and is killed while the error dialog
// waits for the bookkeeper, or where the failure ended the program.
TEST(YearEndInterrupted, KilledProcessLeavesARestorableCompany) {
  int operations = 0;
  {
    GoldCompany company;
    operations = CountFileOperations([] { RunYearEnd(kAbortingYearEnd); });
  }
  int killedMarked = 0;
  for (int fromEnd : {30, 70, 110, 150}) {
    SCOPED_TRACE("killed " + std::to_string(fromEnd) + " file operations before the end");
    GoldCompany company;
    testing::PrepareCompany(1, "6");
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      platform::InjectFault(operations - fromEnd, platform::error::kDiskFull);
      auto console = std::make_unique<platform::HeadlessConsole>();
      console->AppendScript("YYY{Screen}");
      console->SetScreenSink([] { ::kill(::getpid(), SIGKILL); });
      platform::InstallConsole(std::move(console));
      try {
        RunPackage("YEAREND");
      } catch (...) {
        // A failed record transfer ends the program at once: it is
        // killed right there.
      }
      ::kill(::getpid(), SIGKILL);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "the child was not killed: " << status;

    YearEndMark mark;
    if (!FindYearEndMark(testing::kGoldCode, mark)) {
      // Killed after the end (the failed operation was one without a dialog).
      EXPECT_EQ(TakeFileSet(), company.completed) << testing::Differences(TakeFileSet(), company.completed);
      continue;
    }
    ++killedMarked;
    EXPECT_NE(TakeFileSet(), company.before);
    ASSERT_TRUE(testing::IsOk(RestoreBackup(mark.backupFolder)));
    EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
  }
  EXPECT_GT(killedMarked, 0);
}

// ---------------------------------------------------------------------------
// Finding the mark.

int OperationsOfAYearEnd() {
  GoldCompany company;
  return CountFileOperations([] { RunYearEnd(kAbortingYearEnd); });
}

// Leaves the company of the current installation interrupted late in its
// year end (Abort at a full disk, or a stop at a failed transfer).  A
// failing operation that does not stop the year end (a close) is passed
// over: the completed year end is undone and an earlier one tried.
void InterruptLate(int operations) {
  YearEndMark mark;
  for (int failing = operations - 60; failing > operations - 120; --failing) {
    const ProgramRun run = RunYearEndFailingAt(failing);
    if (FindYearEndMark(testing::kGoldCode, mark)) {
      EXPECT_NE(run.status, platform::kExitNormal) << run.finalScreen;
      return;
    }
    ASSERT_TRUE(testing::IsOk(RestoreBackup(testing::BackupFolders().back())));
  }
  FAIL() << "no late interruption left a mark";
}

TEST(YearEndInterrupted, MainMenuOffersTheRestoreWhenTheCompanyIsChosen) {
  const int operations = OperationsOfAYearEnd();
  {
    GoldCompany company;
    InterruptLate(operations);
    YearEndMark mark;
    ASSERT_TRUE(FindYearEndMark(testing::kGoldCode, mark));
    Shared().startedFromMenu = "";
    const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}{Screen}Y{Screen}{Enter}{Screen}{Esc}Y");
    EXPECT_EQ(run.status, platform::kExitNormal) << run.finalScreen;
    ASSERT_EQ(run.screens.size(), 3u);
    EXPECT_TRUE(Contains(run.screens[0], "The year end of this company was interrupted.")) << run.screens[0];
    EXPECT_TRUE(Contains(run.screens[0], mark.backupFolder)) << run.screens[0];
    EXPECT_TRUE(Contains(run.screens[0], "Restore the backup now [Y/N]? Y")) << run.screens[0];
    EXPECT_TRUE(Contains(run.screens[1], "The backup has been restored - Press any key")) << run.screens[1];
    EXPECT_TRUE(Contains(run.screens[2], "MAIN MENU")) << run.screens[2];
    EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
    EXPECT_FALSE(platform::FileExists(YearEndMarkName(testing::kGoldCode)));
  }
  {
    GoldCompany company;
    InterruptLate(operations);
    const FileSetSnapshot interrupted = TakeFileSet();
    Shared().startedFromMenu = "";
    const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}N{Screen}{Esc}Y");
    EXPECT_EQ(run.status, platform::kExitNormal) << run.finalScreen;
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_TRUE(Contains(run.screens[0], "MAIN MENU")) << run.screens[0];
    EXPECT_EQ(TakeFileSet(), interrupted);
    EXPECT_TRUE(platform::FileExists(YearEndMarkName(testing::kGoldCode)));
  }
}

TEST(YearEndInterrupted, YearEndRefusesToRunUntilTheBackupIsRestored) {
  const int operations = OperationsOfAYearEnd();
  GoldCompany company;
  InterruptLate(operations);
  const FileSetSnapshot interrupted = TakeFileSet();

  const ProgramRun refused = RunYearEnd("{Screen}N{Screen}{Enter}{Esc}Y");
  EXPECT_EQ(refused.status, platform::kExitNormal) << refused.finalScreen;
  ASSERT_EQ(refused.screens.size(), 2u);
  EXPECT_TRUE(Contains(refused.screens[0], "The year end of this company was interrupted.")) << refused.screens[0];
  EXPECT_TRUE(Contains(refused.screens[1], "No year end can run until the backup is restored")) << refused.screens[1];
  EXPECT_EQ(TakeFileSet(), interrupted);

  const ProgramRun restore = RunYearEnd("Y{Enter}{Esc}Y");
  EXPECT_EQ(restore.status, platform::kExitNormal) << restore.finalScreen;
  EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);

  // Restored, the company goes through its year end as if nothing had been.
  const ProgramRun again = RunYearEnd(testing::YearEndKeys("Y"));
  EXPECT_EQ(again.status, platform::kExitNormal) << again.finalScreen;
  EXPECT_EQ(TakeFileSet(), company.completed) << testing::Differences(TakeFileSet(), company.completed);
}

// The cashbook binary run in an installation with `arguments`.
struct CommandResult {
  int status = -1;
  std::string output;
  std::string errors;
};

CommandResult RunCashbook(const TempInstallation& home, const std::string& arguments) {
  const std::string out = home.File("out.txt");
  const std::string err = home.File("err.txt");
  const int status = testing::RunCashbook(home.path(), arguments, out, err);
  return {status, testing::ReadFileBytes(out), testing::ReadFileBytes(err)};
}

// Until an interrupted year end is undone, the main menu starts no program
// that writes the company's files: it says why and how to restore.  The
// nominal history, which only reads, starts after a warning.  The mark and
// its backup are made as a year end makes them before its first change.
// A screen's text with box lines and line breaks made blanks and runs of
// blanks made one: a notice wrapped in a box reads as one paragraph.
std::string Flattened(const std::string& screen) {
  std::string text;
  for (std::size_t at = 0; at < screen.size(); ++at) {
    char c = screen[at];
    if (screen.compare(at, 3, "\u2551") == 0) {
      at += 2;
      c = ' ';
    }
    if (c == '\n') c = ' ';
    if (c == ' ' && !text.empty() && text.back() == ' ') continue;
    text += c;
  }
  return text;
}

struct RefusedProgramCase {
  const char* name;
  const char* key;  // the main menu's entry
};

TEST(YearEndInterrupted, WritingProgramsWaitForTheRestore) {
  GoldCompany company;
  testing::PrepareCompany(1, "");
  std::string folder;
  ASSERT_TRUE(testing::IsOk(BeginYearEnd(SharedCompanyFiles(), folder)));
  const FileSetSnapshot marked = TakeFileSet();
  const RefusedProgramCase cases[] = {
      {"integrity check", "1"}, {"VAT rates", "2"}, {"VAT report", "3"},
      {"nominal maintenance", "5"}, {"reconciliation", "7"}, {"receipts and payments", "8"},
  };
  for (const RefusedProgramCase& row : cases) {
    SCOPED_TRACE(row.name);
    Shared().startedFromMenu = "";
    // N at the offer to restore, then the program's key.
    const ProgramRun run = RunProgram("CASHBOOK", std::string("1{Enter}N") + row.key + "{Screen}{Enter}{Screen}");
    ASSERT_EQ(run.screens.size(), 2u) << run.finalScreen;
    const std::string notice = Flattened(run.screens[0]);
    EXPECT_TRUE(Contains(notice, "No program that changes them can run until the backup is restored")) << notice;
    EXPECT_TRUE(Contains(notice, "cashbook --restore " + folder)) << notice;
    EXPECT_TRUE(Contains(run.screens[1], "Press the key of the function")) << run.screens[1];
    EXPECT_EQ(TakeFileSet(), marked) << testing::Differences(TakeFileSet(), marked);
    // The lock taken for the program is given back.
    EXPECT_EQ(HeldCompanyLock(), "");
  }
  Shared().startedFromMenu = "";
  const ProgramRun reading = RunProgram("CASHBOOK", "1{Enter}N4{Screen}{Enter}{Screen}");
  ASSERT_EQ(reading.screens.size(), 2u) << reading.finalScreen;
  EXPECT_TRUE(Contains(Flattened(reading.screens[0]), "What this program shows may be wrong")) << reading.screens[0];
  EXPECT_TRUE(Contains(reading.screens[0], "Press any key to go on")) << reading.screens[0];
  EXPECT_TRUE(Contains(reading.screens[1], "FIND OCCURENCE")) << reading.screens[1];
}

// A batch run does the same: a writing program is refused with exit status
// 5 and the reason on standard error, a reading one warned.
TEST(YearEndInterrupted, BatchRunsWaitForTheRestoreToo) {
  GoldCompany company;
  testing::PrepareCompany(1, "");
  std::string folder;
  ASSERT_TRUE(testing::IsOk(BeginYearEnd(SharedCompanyFiles(), folder)));
  const FileSetSnapshot marked = TakeFileSet();
  testing::WriteFileBytes(company.home.File("keys.txt"), "Y{Enter}{Enter}{Enter}");
  const std::string keys = " --headless --keys " + company.home.File("keys.txt");
  for (const char* program : {"BKVERIFY:1", "BKVERIFY:7", "VATWORK:2", "VATWORK:3", "NOMEDIT", "TXENTRY"}) {
    SCOPED_TRACE(program);
    const CommandResult refused = RunCashbook(company.home, std::string("--run ") + program + " --company 1" + keys);
    EXPECT_EQ(refused.status, platform::kExitYearEndInterrupted) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "The year end of this company was interrupted")) << refused.errors;
    EXPECT_TRUE(Contains(refused.errors, "cashbook --restore " + folder)) << refused.errors;
    EXPECT_EQ(TakeFileSet(), marked) << testing::Differences(TakeFileSet(), marked);
  }
  // Posting from a file is refused in the same way.
  testing::WriteFileBytes(company.home.File("entries.csv"),
                          "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n");
  const CommandResult posting = RunCashbook(company.home, "--company 1 --post " + company.home.File("entries.csv"));
  EXPECT_EQ(posting.status, platform::kExitYearEndInterrupted) << posting.errors;
  EXPECT_TRUE(Contains(posting.errors, "The year end of this company was interrupted")) << posting.errors;
  EXPECT_EQ(TakeFileSet(), marked) << testing::Differences(TakeFileSet(), marked);
  const CommandResult reading = RunCashbook(company.home, "--run NOMHIST --company 1" + keys);
  EXPECT_EQ(reading.status, platform::kExitScriptExhausted) << reading.errors;
  EXPECT_TRUE(Contains(reading.errors, "cashbook: warning: The year end of this company was interrupted"))
      << reading.errors;

  ASSERT_EQ(RunCashbook(company.home, "--restore " + folder).status, platform::kExitNormal);
  const CommandResult restored = RunCashbook(company.home, "--run BKVERIFY:1 --company 1" + keys);
  EXPECT_EQ(restored.status, platform::kExitScriptExhausted) << restored.errors;
  EXPECT_EQ(restored.errors.find("interrupted"), std::string::npos) << restored.errors;
}

// While another copy of the package holds the company, its mark is that of
// a year end still running: no restore is offered or made.
TEST(YearEndInterrupted, NoRestoreWhileAnotherCopyHoldsTheCompany) {
  const int operations = OperationsOfAYearEnd();
  GoldCompany company;
  InterruptLate(operations);
  const FileSetSnapshot interrupted = TakeFileSet();
  YearEndMark mark;
  ASSERT_TRUE(FindYearEndMark(testing::kGoldCode, mark));

  CompanyLockFile other;
  CompanyLockHolder holder;
  std::string error;
  ASSERT_EQ(other.Take(CompanyLockFileName("DATA/", testing::kGoldCode), "YEAREND", holder, error), LockResult::Taken)
      << error;
  const Status refused = RestoreBackup(mark.backupFolder);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(Contains(refused.text(), "the company is in use")) << refused.text();
  Shared().startedFromMenu = "";
  const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}{Screen}{Enter}{Screen}{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal) << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(Contains(run.screens[0], "A year end of this company is running in another copy")) << run.screens[0];
  EXPECT_FALSE(Contains(run.screens[0], "Restore the backup now")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "MAIN MENU")) << run.screens[1];
  EXPECT_EQ(TakeFileSet(), interrupted);

  other.Release();
  EXPECT_TRUE(testing::IsOk(RestoreBackup(mark.backupFolder)));
  EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
}

TEST(YearEndInterrupted, InterruptedRestoreIsOfferedAgain) {
  GoldCompany company;
  ASSERT_EQ(RunYearEnd(testing::YearEndKeys("Y")).status, platform::kExitNormal);
  const std::string folder = testing::BackupFolders().at(0);
  // Restores failing ever later, until one stops after it has begun.
  YearEndMark mark;
  for (int failing = 1; failing < 100 && !FindYearEndMark(testing::kGoldCode, mark); ++failing) {
    platform::InjectFault(failing, platform::error::kDiskFull);
    EXPECT_FALSE(RestoreBackup(folder));
    platform::InjectFault(0, 0);
  }
  ASSERT_TRUE(FindYearEndMark(testing::kGoldCode, mark));
  EXPECT_EQ(mark.stage, MarkStage::Restore);
  EXPECT_EQ(mark.backupFolder, folder);

  const ProgramRun run = RunYearEnd("{Screen}Y{Enter}{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal) << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(Contains(run.screens[0], "Putting back a backup of this company was interrupted.")) << run.screens[0];
  EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
  EXPECT_FALSE(platform::FileExists(YearEndMarkName(testing::kGoldCode)));
}

// ---------------------------------------------------------------------------
// Damaged backups are refused before anything changes.

struct DamagedBackupCase {
  const char* name;
  std::function<void(const std::string& folder)> damage;
  const char* reason;
};

void Rewrite(const std::string& name, const std::function<void(std::string&)>& change) {
  std::string bytes = testing::ReadFileBytes(name);
  change(bytes);
  testing::WriteFileBytes(name, bytes);
}

void ReplaceText(std::string& text, const std::string& from, const std::string& to) {
  const auto at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
}

class DamagedBackups : public ::testing::TestWithParam<DamagedBackupCase> {};

TEST_P(DamagedBackups, AreRefusedAndChangeNothing) {
  GoldCompany company;
  ASSERT_EQ(RunYearEnd(testing::YearEndKeys("Y")).status, platform::kExitNormal);
  const std::string folder = testing::BackupFolders().at(0);
  GetParam().damage(folder);
  const FileSetSnapshot after = TakeFileSet();
  const Status refused = RestoreBackup(folder);
  EXPECT_FALSE(refused);
  EXPECT_TRUE(Contains(refused.text(), GetParam().reason)) << refused.text();
  EXPECT_EQ(TakeFileSet(), after);
  EXPECT_FALSE(platform::FileExists(YearEndMarkName(testing::kGoldCode)));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedBackups,
    ::testing::Values(
        DamagedBackupCase{"CopyOfTranChanged",
                          [](const std::string& f) { Rewrite(f + "/TRANGOLD", [](std::string& b) { b[130] ^= 1; }); },
                          "its copy of TRANGOLD is damaged"},
        DamagedBackupCase{"CopyOfPageCut",
                          [](const std::string& f) { Rewrite(f + "/PAGEGOLD", [](std::string& b) { b.resize(64); }); },
                          "its copy of PAGEGOLD is damaged"},
        DamagedBackupCase{
            "ControlRecordCut",
            [](const std::string& f) { Rewrite(f + "/CONTROL.REC", [](std::string& b) { b.resize(500); }); },
            "its copy of the control record is damaged"},
        DamagedBackupCase{"ManifestMissing", [](const std::string& f) { fs::remove(f + "/BACKUP.TXT"); },
                          "it has no manifest"},
        DamagedBackupCase{"ManifestCutShort",
                          [](const std::string& f) {
                            Rewrite(f + "/BACKUP.TXT", [](std::string& b) { b.resize(b.find("control-record")); });
                          },
                          "incomplete"},
        DamagedBackupCase{"ManifestNamesAFileOutside",
                          [](const std::string& f) {
                            Rewrite(f + "/BACKUP.TXT",
                                    [](std::string& b) { ReplaceText(b, "file TRANGOLD", "file ../TRANGOLD"); });
                          },
                          "does not list TRANGOLD exactly once"},
        DamagedBackupCase{"ManifestLeavesTheFolder",
                          [](const std::string& f) {
                            Rewrite(f + "/BACKUP.TXT",
                                    [](std::string& b) { ReplaceText(b, "data DATA/", "data ../DATA/"); });
                          },
                          "unusable company"},
        // Which of two listings would be the company's is not known.
        DamagedBackupCase{"ControlFileListsTheCompanyTwice",
                          [](const std::string&) {
                            Rewrite("CONTROL", [](std::string& b) {
                              b += b.substr(512, 512);
                              b[0] = static_cast<char>(b[0] + 1);
                            });
                          },
                          "listed more than once"},
        DamagedBackupCase{"NoSuchBackup", [](const std::string& f) { fs::remove_all(f); }, "there is no such backup"}),
    [](const ::testing::TestParamInfo<DamagedBackupCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The command line.

TEST(YearEndBackupCommands, ListAndRestoreFromTheCommandLine) {
  GoldCompany company;
  const CommandResult none = RunCashbook(company.home, "--list-backups");
  EXPECT_EQ(none.status, 0);
  EXPECT_TRUE(Contains(none.output, "There are no backups")) << none.output;

  ASSERT_EQ(RunYearEnd(testing::YearEndKeys("Y")).status, platform::kExitNormal);
  const std::string folder = testing::BackupFolders().at(0);
  fs::create_directory("BACKUP/GOLD-unfinished");
  const CommandResult list = RunCashbook(company.home, "--list-backups");
  EXPECT_EQ(list.status, 0);
  EXPECT_TRUE(Contains(list.output, folder + "  company GOLD Year End Test Ltd  made ")) << list.output;
  EXPECT_TRUE(Contains(list.output, "BACKUP/GOLD-unfinished  (incomplete: not usable)")) << list.output;

  const CommandResult missing = RunCashbook(company.home, "--restore GOLD-19990101-000000");
  EXPECT_EQ(missing.status, platform::kExitRuntimeError);
  EXPECT_TRUE(Contains(missing.errors, "there is no such backup")) << missing.errors;
  EXPECT_EQ(TakeFileSet(), company.completed);

  const CommandResult restore = RunCashbook(company.home, "--restore " + fs::path(folder).filename().string());
  EXPECT_EQ(restore.status, 0) << restore.errors;
  EXPECT_TRUE(Contains(restore.output, "Restored " + folder)) << restore.output;
  EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
}

// The text files beside the books go into the year end's backup; a restore
// puts back those of the books as they were and deletes those the backup
// did not have, while the records of what HMRC received never go
// backwards: kept when the company has them, brought back when it has
// none.  A backup from before the text files were backed up leaves them.
TEST(YearEndBackupCommands, TheCompanysTextFilesGoIntoTheBackupAndBackByTheirKind) {
  GoldCompany company;
  std::vector<CompanyFile> texts;
  for (const CompanyFile& file : CompanyOwnFiles()) {
    if (file.kind != CompanyFileKind::Secret && !file.inEveryBackup && file.stem != std::string(kUnfinishedWriteStem)) {
      texts.push_back(file);
    }
  }
  ASSERT_GE(texts.size(), 7u);
  // What HMRC has received is such a record.
  for (const std::string stem : {"VATFILED", "ITSASENT"}) {
    const auto file = std::find_if(texts.begin(), texts.end(), [&](const CompanyFile& f) { return f.stem == stem; });
    ASSERT_NE(file, texts.end()) << stem;
    EXPECT_EQ(file->kind, CompanyFileKind::Record) << stem;
  }
  auto name = [](const CompanyFile& file) { return testing::DataFileName(file.stem); };
  auto original = [](const CompanyFile& file) { return std::string("# ") + file.stem + " at the year end\n"; };
  for (const CompanyFile& file : texts) testing::WriteFileBytes(name(file), original(file));
  ASSERT_EQ(RunYearEnd(testing::YearEndKeys("Y")).status, platform::kExitNormal);
  const std::string folder = testing::BackupFolders().at(0);
  const std::string restore = "--restore " + fs::path(folder).filename().string();
  for (const CompanyFile& file : texts) {
    EXPECT_EQ(testing::ReadFileBytes(folder + "/" + file.stem + testing::kGoldCode), original(file)) << file.stem;
  }

  // Changed after the year end: rules edited, a VAT return sent, a
  // posting stopped halfway.
  auto later = [](const CompanyFile& file) { return std::string("# ") + file.stem + " later\n"; };
  for (const CompanyFile& file : texts) {
    testing::WriteFileBytes(name(file), original(file) + later(file));
  }
  const std::string writing = testing::DataFileName(kUnfinishedWriteStem);
  testing::WriteFileBytes(writing, "cashbook unfinished write 1\n");
  ASSERT_EQ(RunCashbook(company.home, restore).status, 0);
  EXPECT_EQ(TakeFileSet(), company.before) << testing::Differences(TakeFileSet(), company.before);
  EXPECT_FALSE(fs::exists(writing));
  for (const CompanyFile& file : texts) {
    const bool record = file.kind == CompanyFileKind::Record;
    EXPECT_EQ(testing::ReadFileBytes(name(file)), record ? original(file) + later(file) : original(file))
        << file.stem;
  }

  // A company without its records gets them back from the backup.
  for (const CompanyFile& file : texts) {
    if (file.kind == CompanyFileKind::Record) fs::remove(name(file));
  }
  ASSERT_EQ(RunCashbook(company.home, restore).status, 0);
  for (const CompanyFile& file : texts) EXPECT_EQ(testing::ReadFileBytes(name(file)), original(file)) << file.stem;

  // An older backup lists the seven record files only: a restore of it
  // leaves the text files as they are, and the mark of a write goes.
  std::string manifest;
  std::istringstream lines(testing::ReadFileBytes(folder + "/BACKUP.TXT"));
  for (std::string line; std::getline(lines, line);) {
    bool text = false;
    for (const CompanyFile& file : texts) {
      text = text || line.find(std::string(" ") + file.stem + testing::kGoldCode) != std::string::npos;
    }
    if (!text && line.find(" " + std::string(kUnfinishedWriteStem)) == std::string::npos) manifest += line + "\n";
  }
  testing::WriteFileBytes(folder + "/BACKUP.TXT", manifest);
  for (const CompanyFile& file : texts) testing::WriteFileBytes(name(file), later(file));
  testing::WriteFileBytes(writing, "cashbook unfinished write 1\n");
  ASSERT_EQ(RunCashbook(company.home, restore).status, 0);
  EXPECT_EQ(TakeFileSet(), company.before);
  EXPECT_FALSE(fs::exists(writing));
  for (const CompanyFile& file : texts) EXPECT_EQ(testing::ReadFileBytes(name(file)), later(file)) << file.stem;
}

}  // namespace
}  // namespace cashbook::yearend
