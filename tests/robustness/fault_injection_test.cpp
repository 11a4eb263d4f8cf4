// Failing disks: a file operation made to fail (platform::InjectFault) at
// the moment a program writes a record, in three places where a lost or
// damaged record costs the books: a repair of the integrity check, the
// final write of the nominal table by nominal account maintenance, and the
// write of the VAT control file by the VAT report.
//
// Each case runs the program once without a fault for the expected files,
// then again on the same starting files with the fault armed just before
// the key that starts the writes.  The fault hits either the write check
// (the trial access before the transfer) or the transfer itself.  What the
// file layer promises, and the cases show:
//   - the error dialog appears, naming the operation: "putting record #N
//     into file #F", with the error number;
//   - R writes the same record again, which now succeeds: every file is
//     byte for byte what the run without a fault left;
//   - I skips that one record: every file is what the run without a fault
//     left, except the failing record, which keeps its old bytes.
//
// Then the removal of a company, failed and killed at each of its file
// operations in turn: the installation is each time the one before (the
// company intact) or the one after (its removal complete), never in
// between, and the removal's backup puts the company back in its place.
//
// Then a posting from a file (--post) killed, or torn in the middle of a
// write, at file operations spread over the whole run, in a child process.
// After each interruption every writer refuses the company and names the
// rows of the file that will be in the books; the integrity check settles
// the write-out, and then the books hold exactly those first rows of the
// file and the audit log one line for each of their entries and analysis
// lines, no more and no less.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <memory>
#include <ostream>
#include <string>
#include <set>
#include <vector>

#include "common/books.h"
#include "common/company_files.h"
#include "common/company_removal.h"
#include "common/data_files.h"
#include "common/statement_import.h"
#include "common/unfinished_write.h"
#include "common/year_end_guard.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "programs/bkverify/integrity_check.h"
#include "programs/cashbook/runner.h"
#include "programs/txentry/post_file.h"
#include "tests/common/books_fixture.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"
#include "tests/support/file_snapshot.h"

namespace cashbook {
namespace {

constexpr const char* kCode = "FALT";
constexpr int kDiskFull = platform::error::kDiskFull;

// The company: three accounts on one page, five nominal accounts (4 and 5
// without entries), VAT codes and two stored VAT report selections.  The
// second receipt of account 1 (transaction record 2) carries the identity
// of a cash account, which the integrity check repairs.
struct Fixture {
  CompanyBook book;
  int middleReceipt = 0;
};

Posting Entry(char chain, const std::string& payee, std::int32_t gross, int nominal, const std::string& reference) {
  Posting posting;
  posting.account = 1;
  posting.chain = chain;
  posting.date = 940412;
  posting.payee = payee;
  posting.gross = gross;
  posting.vat = 0;
  posting.vatCode = 2;
  posting.nominalAccount = nominal;
  posting.reference = reference;
  return posting;
}

Fixture BuildFixture() {
  Fixture fixture;
  CompanyBook& book = fixture.book;
  testing::StartTestCompany(book, kCode, "Fault Test Ltd",
                            {testing::kCurrentAccount, {2, "Deposit Account", 5000}, {6, "Petty Cash", 1000}});
  SetNominal(book, 1, "SAL", "TI", "Sales", 2);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 2);
  SetNominal(book, 3, "RNT", "EX", "Rent", 9);
  SetNominal(book, 4, "SUN", "OI", "Sundry Income", 9);
  SetNominal(book, 5, "MIS", "EX", "Miscellaneous", 9);
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 2, "Z", 0, "Zero");
  SetVatRate(book, 9, "E", 0, "Exempt");
  SetVatSelection(book, 1, 1, 1);
  SetVatSelection(book, 2, 1, 2);
  const int page = OpenNewPage(book);
  PostEntry(book, page, Entry('R', "J. Smith", 11750, 1, "P001"));
  fixture.middleReceipt = PostEntry(book, page, Entry('R', "A. Jones", 2350, 1, "P002"));
  PostEntry(book, page, Entry('R', "B. Brown", 4700, 1, "P003"));
  PostEntry(book, page, Entry('P', "Landlord", 30000, 3, "100001"));
  PostEntry(book, page, Entry('P', "Wholesale", 5875, 2, "100002"));
  book.trans[static_cast<std::size_t>(fixture.middleReceipt)].accountKind = 'C';
  return fixture;
}

// Every file of the installation that a program may write.
using Files = std::map<std::string, std::string>;

Files ReadFiles(const testing::TempInstallation& home) {
  Files files;
  files["CONTROL"] = testing::ReadFileBytes(home.File("CONTROL"));
  for (const char* stem : {kTranStem, kPageStem, kUnpresentedStem, kNominalStem, kVatRateStem, kVatControlStem}) {
    const std::string name = std::string("DATA/") + stem + kCode;
    files[name] = testing::ReadFileBytes(home.File(name));
  }
  return files;
}

void WriteFiles(const testing::TempInstallation& home, const Files& files) {
  for (const auto& [name, bytes] : files) testing::WriteFileBytes(home.File(name), bytes);
}

// The bytes of record `record` (1 up) of a file of `length`-byte records.
std::string RecordOf(const std::string& file, int record, int length) {
  const std::size_t at = static_cast<std::size_t>(record - 1) * static_cast<std::size_t>(length);
  return at < file.size() ? file.substr(at, static_cast<std::size_t>(length)) : std::string();
}

std::string WithRecord(std::string file, int record, int length, const std::string& bytes) {
  file.replace(static_cast<std::size_t>(record - 1) * static_cast<std::size_t>(length), bytes.size(), bytes);
  return file;
}

struct FaultRun {
  int status = 0;
  int runtimeError = 0;
  std::string runtimeMessage;
  std::string dialogLine;    // row 23 at the second {Screen}
  std::string dialogChoices; // row 25 at the second {Screen}
};

// Runs `program` with `script`.  The first {Screen} of the script arms the
// fault (the `operation`th file operation from there fails with `error`);
// the second records the screen, where the error dialog should stand.
FaultRun RunWithFault(const std::string& program, const std::string& functionCode, const std::string& script,
                      int operation, int error) {
  FaultRun run;
  testing::PrepareCompany(1, functionCode);
  auto console = std::make_unique<platform::HeadlessConsole>();
  EXPECT_TRUE(console->AppendScript(script)) << script;
  int screens = 0;
  console->SetScreenSink([&] {
    if (++screens == 1) {
      platform::InjectFault(operation, error);
    } else {
      run.dialogLine = platform::ScreenRowText(platform::Video(), 23);
      run.dialogChoices = platform::ScreenRowText(platform::Video(), 25);
    }
  });
  platform::InstallConsole(std::move(console));
  try {
    run.status = RunPackage(program);
  } catch (const platform::PackageEnd& end) {
    run.status = end.status;
  } catch (const platform::RuntimeError& failure) {
    run.status = platform::kExitRuntimeError;
    run.runtimeError = failure.number;
    run.runtimeMessage = failure.message;
  } catch (const platform::ScriptExhausted&) {
    run.status = platform::kExitScriptExhausted;
  }
  platform::InjectFault(0, 0);
  platform::CloseAllFiles();
  return run;
}

// Where the fault hits: the write check before the transfer, or the
// transfer itself.
enum class Hit { Check, Transfer };

// One program's writes.  The script is `keysToWrites`, then `startKey`
// (the key after which the program writes), then `keysAfter`; the fault
// run arms the fault just before `startKey` and answers the dialog after
// it.  `operationsToCheck` counts the file operations from `startKey` to
// the write check of the failing record; its transfer is the next one.
struct WritePlan {
  const char* name;
  const char* program;
  const char* functionCode;
  const char* keysToWrites;
  const char* startKey;
  const char* keysAfter;
  const char* file;
  int recordLength;
  int record;
  int operationsToCheck;
  int (*fileNumber)();  // the failing file's number, read after the run
};

const WritePlan kPlans[] = {
    // The middle receipt carries the identity of a cash account: one
    // report; F repairs it with PutTran, the first operation after F.
    {"IntegrityRepair", "BKVERIFY", "1", "Y{Enter}", "F", "{Enter}", "DATA/TRANFALT", 128, 2, 1,
     [] { return static_cast<int>(Shared().tranFile); }},
    // Account 5 deleted; Escape writes nominal records 1 to 500, a write
    // check and a transfer each, so record 5's check is operation 9.
    {"NominalTable", "NOMEDIT", "5", "{Down}{Down}{Down}{Down}DY", "{Esc}", "", "DATA/NOMINALFALT", 64, 5, 9,
     [] { return static_cast<int>(Shared().nominalFile); }},
    // Selection 1 amended and chosen; Escape opens VATCONT (operation 1)
    // and writes records 1 to 13, so record 1's check is operation 2.
    {"VatControl", "VATWORK", "3", "A3{Enter}7{Enter}{Esc}1{Enter}", "{Esc}", "", "DATA/VATCONTFALT", 16, 1, 2,
     [] { return 6; }},
};

struct FaultCase {
  const WritePlan* plan;
  Hit hit;
  char answer;  // 'R' retry or 'I' ignore
};

void PrintTo(const FaultCase& fault, std::ostream* out) {
  *out << fault.plan->name << (fault.hit == Hit::Check ? ", check fails, " : ", write fails, ") << fault.answer;
}

std::vector<FaultCase> AllCases() {
  std::vector<FaultCase> cases;
  for (const WritePlan& plan : kPlans) {
    for (const Hit hit : {Hit::Check, Hit::Transfer}) {
      for (const char answer : {'R', 'I'}) cases.push_back({&plan, hit, answer});
    }
  }
  return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info) {
  return std::string(info.param.plan->name) + (info.param.hit == Hit::Check ? "CheckFails" : "WriteFails") +
         (info.param.answer == 'R' ? "Retry" : "Ignore");
}

class FaultInjection : public ::testing::TestWithParam<FaultCase> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::IsOk(WriteInstallation(home_.path(), {BuildFixture().book})));
    original_ = ReadFiles(home_);
  }
  void TearDown() override { platform::InjectFault(0, 0); }

  testing::TempInstallation home_;
  Files original_;
};

TEST_P(FaultInjection, DialogNamesTheWriteAndOnlyTheFailingRecordIsAffected) {
  const FaultCase& fault = GetParam();
  const WritePlan& plan = *fault.plan;

  // Without a fault: the files the program should leave.
  const std::string cleanScript = std::string(plan.keysToWrites) + plan.startKey + plan.keysAfter;
  const FaultRun clean = RunWithFault(plan.program, plan.functionCode, cleanScript, 0, 0);
  ASSERT_EQ(clean.runtimeError, 0) << clean.runtimeMessage;
  ASSERT_EQ(clean.status, platform::kExitScriptExhausted);
  const Files expected = ReadFiles(home_);
  ASSERT_NE(RecordOf(expected.at(plan.file), plan.record, plan.recordLength),
            RecordOf(original_.at(plan.file), plan.record, plan.recordLength))
      << "the run without a fault does not change the record the test makes fail";

  // The same from the same files, with the fault.
  WriteFiles(home_, original_);
  const int operation = plan.operationsToCheck + (fault.hit == Hit::Transfer ? 1 : 0);
  const std::string script = std::string(plan.keysToWrites) + "{Screen}" + plan.startKey + "{Screen}" +
                             std::string(1, fault.answer) + plan.keysAfter;
  const FaultRun run = RunWithFault(plan.program, plan.functionCode, script, operation, kDiskFull);
  ASSERT_EQ(run.runtimeError, 0) << run.runtimeMessage;
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  const std::string operationText = "putting record #" + std::to_string(plan.record) + " into file #" +
                                    std::to_string(plan.fileNumber()) + " in ";
  EXPECT_NE(run.dialogLine.find("Error " + std::to_string(kDiskFull) + " occured while " + operationText),
            std::string::npos)
      << run.dialogLine;
  EXPECT_NE(run.dialogChoices.find("(A)bort, (R)etry, (I)gnore or (D)os Shell"), std::string::npos)
      << run.dialogChoices;

  Files wanted = expected;
  if (fault.answer == 'I') {
    // Only the failing record keeps its old bytes.
    wanted[plan.file] = WithRecord(wanted[plan.file], plan.record, plan.recordLength,
                                   RecordOf(original_.at(plan.file), plan.record, plan.recordLength));
  }
  const Files after = ReadFiles(home_);
  for (const auto& [name, bytes] : wanted) {
    EXPECT_EQ(after.at(name).size(), bytes.size()) << name;
    EXPECT_TRUE(after.at(name) == bytes) << name << " differs from the expected bytes";
  }
}

INSTANTIATE_TEST_SUITE_P(Writes, FaultInjection, ::testing::ValuesIn(AllCases()), CaseName);


// ---------------------------------------------------------------------------
// Removing a company.

namespace fs = std::filesystem;

// What an installation holds, apart from the backups and the lock files:
// every file's bytes by name.
Files InstallationFiles() {
  return testing::FilesUnder(".", [](const std::string& name) {
    return name.rfind("BACKUP/", 0) == 0 || name.rfind("DATA/LOCK", 0) == 0;
  });
}

std::string Listing(const Files& files) {
  std::string text;
  for (const auto& [name, bytes] : files) text += name + " (" + std::to_string(bytes.size()) + ")\n";
  return text;
}

// The company codes CONTROL lists; fails the test when the count and the
// records disagree.
std::vector<std::string> ListedCodes() {
  const std::string control = testing::ReadFileBytes("CONTROL");
  std::vector<std::string> codes;
  EXPECT_GE(control.size(), 512u);
  if (control.size() < 512) return codes;
  const int count = static_cast<unsigned char>(control[0]) + 256 * static_cast<unsigned char>(control[1]) - 2;
  EXPECT_EQ(control.size(), static_cast<std::size_t>(count + 1) * 512) << "the header's count disagrees";
  for (int record = 2; record < 2 + count && static_cast<std::size_t>(record) * 512 <= control.size(); ++record) {
    codes.push_back(control.substr(static_cast<std::size_t>(record - 1) * 512 + 345, 4));
  }
  return codes;
}

const char* const kRemovalCodes[] = {"AAAA", "BBBB", "CCCC"};

// Three companies; the one removed is first, in the middle or last.
void WriteThreeCompanies(const testing::TempInstallation& home) {
  std::vector<CompanyBook> books;
  for (const char* code : kRemovalCodes) {
    CompanyBook book;
    testing::StartTestCompany(book, code, std::string("Company ") + code, {testing::kCurrentAccount});
    SetNominal(book, 1, "SAL", "TI", "Sales", 2);
    const int page = OpenNewPage(book);
    PostEntry(book, page, Entry('R', "J. Smith", 11750, 1, "P001"));
    books.push_back(book);
  }
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), books)));
  // Every other file of a company's own, so that a removal is seen to take
  // them all or none.
  for (const char* code : kRemovalCodes) {
    for (const CompanyFile& file : CompanyOwnFiles()) {
      const std::string name = home.File("DATA/" + std::string(file.stem) + code);
      if (!fs::exists(name)) testing::WriteFileBytes(name, std::string("# ") + file.stem + " of " + code + "\n");
    }
  }
}

// The files a removal's backup of company `code` puts back: all but its
// secret ones (the other companies keep theirs).
Files WithoutSecrets(Files files, const std::string& code) {
  for (const CompanyFile& file : CompanyOwnFiles()) {
    if (file.kind == CompanyFileKind::Secret) files.erase("DATA/" + std::string(file.stem) + code);
  }
  return files;
}

// The platform file operations of `work`, counted down by a fault armed
// far ahead; cheap probes count the rest until it fires.
int CountFileOperations(const std::function<void()>& work) {
  constexpr int kFar = 1 << 20;
  platform::InjectFault(kFar, kDiskFull);
  work();
  int probes = 0;
  while (platform::SeekRecord(0, 1) != kDiskFull) ++probes;
  return kFar - probes - 1;
}

// The one backup of a company in BACKUP/, or "".
std::string BackupOf(const std::string& code) {
  std::string found;
  std::error_code failure;
  for (const auto& entry : fs::directory_iterator("BACKUP", failure)) {
    const std::string name = entry.path().filename().string();
    if (name.rfind(code + "-", 0) == 0 && fs::exists(entry.path() / "BACKUP.TXT")) {
      EXPECT_EQ(found, "") << "two backups of " << code;
      found = "BACKUP/" + name;
    }
  }
  return found;
}

enum class Stop { Fails, Killed };

struct RemovalOutcomes {
  int points = 0;
  int intact = 0;
  int removed = 0;
  int removedWithWorkLeft = 0;  // files or marks left for the next change
};

// Removes `code` with the file operation `operation` failing, or the
// process killed there (in a child, as a second copy of the package).
// True when RemoveCompany reported success.
bool RemoveStopped(const std::string& code, int operation, Stop stop) {
  if (stop == Stop::Fails) {
    std::string folder;
    platform::InjectFault(operation, kDiskFull);
    const Status removed = RemoveCompany(".", code, folder);
    platform::InjectFault(0, 0);
    return removed.ok();
  }
  const pid_t child = fork();
  if (child == 0) {
    platform::InjectFault(operation, platform::kFaultKillsProcess);
    std::string folder;
    const Status removed = RemoveCompany(".", code, folder);
    _exit(removed.ok() ? 0 : 1);
  }
  int status = 0;
  EXPECT_EQ(waitpid(child, &status, 0), child);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

void SweepRemoval(const std::string& code, Stop stop, RemovalOutcomes& outcomes) {
  Files before;
  Files after;
  int operations = 0;
  {
    testing::TempInstallation home;
    WriteThreeCompanies(home);
    before = InstallationFiles();
    operations = CountFileOperations([&] {
      std::string folder;
      EXPECT_TRUE(testing::IsOk(RemoveCompany(".", code, folder)));
    });
    after = InstallationFiles();
  }
  EXPECT_GT(operations, 20);
  for (const CompanyFile& file : CompanyOwnFiles()) {
    EXPECT_EQ(before.count("DATA/" + std::string(file.stem) + code), 1u) << Listing(before);
    EXPECT_EQ(after.count("DATA/" + std::string(file.stem) + code), 0u) << Listing(after);
  }

  for (int operation = 1; operation <= operations + 1; ++operation) {
    SCOPED_TRACE("removing " + code + ", file operation " + std::to_string(operation) + " of " +
                 std::to_string(operations) + (stop == Stop::Fails ? " failed" : ": killed"));
    testing::TempInstallation home;
    WriteThreeCompanies(home);
    ++outcomes.points;
    const bool reported = RemoveStopped(code, operation, stop);
    // Whatever happened, the list of companies is whole: each code once.
    const std::vector<std::string> listed = ListedCodes();
    const bool stillListed = std::find(listed.begin(), listed.end(), code) != listed.end();
    EXPECT_EQ(listed.size(), stillListed ? 3u : 2u);
    EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
    const Files stopped = InstallationFiles();
    // The next change of the companies finishes or undoes what was left.
    ASSERT_TRUE(testing::IsOk(FinishInterruptedRemovals(".")));
    const Files settled = InstallationFiles();
    if (stillListed) {
      EXPECT_FALSE(reported);
      EXPECT_TRUE(settled == before) << Listing(settled);
      ++outcomes.intact;
      continue;
    }
    EXPECT_TRUE(settled == after) << Listing(settled);
    ++outcomes.removed;
    if (stopped != after) {
      ++outcomes.removedWithWorkLeft;
      EXPECT_FALSE(reported) << "success reported with work left";
    }
    // The backup puts the company back, in its place, byte for byte.
    const std::string backup = BackupOf(code);
    ASSERT_NE(backup, "");
    ASSERT_TRUE(testing::IsOk(RestoreBackup(backup)));
    const Files restored = InstallationFiles();
    EXPECT_TRUE(restored == WithoutSecrets(before, code)) << Listing(restored);
  }
}

TEST(RemovalInterrupted, AtEveryFileOperationTheCompanyIsIntactOrItsRemovalComplete) {
  testing::InMemoryTemporaryFolders inMemory;
  for (const char* code : kRemovalCodes) {
    for (const Stop stop : {Stop::Fails, Stop::Killed}) {
      RemovalOutcomes outcomes;
      SweepRemoval(code, stop, outcomes);
      std::printf("removal of %s, %s: %d interruption points, %d intact, %d removed (%d finished later)\n", code,
                  stop == Stop::Fails ? "failing" : "killed", outcomes.points, outcomes.intact, outcomes.removed,
                  outcomes.removedWithWorkLeft);
      // Both endings were met, and stops after the list changed too.
      EXPECT_GT(outcomes.intact, 0) << code;
      EXPECT_GT(outcomes.removed, 0) << code;
      EXPECT_GT(outcomes.removedWithWorkLeft, 0) << code;
    }
  }
}

// Putting a removed company back (the middle one, which goes back between
// the other two) failed or killed at each file operation: the list of
// companies is each time whole, and the restore, run again, puts back
// every byte.
TEST(RemovalInterrupted, TheRestoreOfARemovedCompanyStoppedAnywhereIsRepeatable) {
  testing::InMemoryTemporaryFolders inMemory;
  const std::string code = "BBBB";
  Files before;
  int operations = 0;
  {
    testing::TempInstallation home;
    WriteThreeCompanies(home);
    before = WithoutSecrets(InstallationFiles(), code);
    std::string folder;
    ASSERT_TRUE(testing::IsOk(RemoveCompany(".", code, folder)));
    operations = CountFileOperations([&] { EXPECT_TRUE(testing::IsOk(RestoreBackup(folder))); });
    ASSERT_TRUE(InstallationFiles() == before);
  }
  for (const Stop stop : {Stop::Fails, Stop::Killed}) {
    int listedAgain = 0;
    for (int operation = 1; operation <= operations + 1; ++operation) {
      SCOPED_TRACE("restoring " + code + ", file operation " + std::to_string(operation) + " of " +
                   std::to_string(operations) + (stop == Stop::Fails ? " failed" : ": killed"));
      testing::TempInstallation home;
      WriteThreeCompanies(home);
      std::string folder;
      ASSERT_TRUE(testing::IsOk(RemoveCompany(".", code, folder)));
      if (stop == Stop::Fails) {
        platform::InjectFault(operation, kDiskFull);
        (void)RestoreBackup(folder);
        platform::InjectFault(0, 0);
      } else {
        const pid_t child = fork();
        if (child == 0) {
          platform::InjectFault(operation, platform::kFaultKillsProcess);
          _exit(RestoreBackup(folder).ok() ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
      }
      const std::vector<std::string> listed = ListedCodes();
      EXPECT_EQ(std::set<std::string>(listed.begin(), listed.end()).size(), listed.size());
      if (std::find(listed.begin(), listed.end(), code) != listed.end()) ++listedAgain;
      if (InstallationFiles() != before) {
        ASSERT_TRUE(testing::IsOk(RestoreBackup(folder)));
      }
      EXPECT_TRUE(InstallationFiles() == before) << Listing(InstallationFiles());
    }
    std::printf("restore of %s, %s: %d interruption points, listed again at %d\n", code.c_str(),
                stop == Stop::Fails ? "failing" : "killed", operations + 1, listedAgain);
    EXPECT_GT(listedAgain, 0);
  }
}


// ---------------------------------------------------------------------------
// Interrupted postings from a file.

const std::string kPostHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

// An entry of the posting file, by the payee of its first row: the payees
// are all different, so an entry in the books names its row.
struct FileRowEntry {
  std::string payee;
  int rowsAfter = 0;  // data rows of the file up to and including this entry
  int splitLines = 0;
};

// A file of singles on three accounts, split entries and paying-in slips,
// dated through six months (pages are opened on the way), long enough for
// two write-outs.
std::string InterruptedPostingFile(std::vector<FileRowEntry>& entries) {
  std::string csv = kPostHeader;
  int rows = 0;
  for (int entry = 1; rows < 3600; ++entry) {
    const int month = 4 + rows * 6 / 3600;
    const std::string date = "2025-0" + std::to_string(month) + "-1" + std::to_string(entry % 9);
    const std::string payee = "R" + std::to_string(entry);
    if (entry % 9 == 0) {
      for (int line = 0; line < 3; ++line) {
        csv += date + ",B1,P," + payee + ",,,1" + std::to_string(line) + ".00,9,,MOT,s" + std::to_string(entry) + ",\n";
      }
      rows += 3;
      entries.push_back({payee, rows, 3});
    } else if (entry % 13 == 0) {
      for (int member = 0; member < 2; ++member) {
        const std::string name = payee + (member == 0 ? "a" : "b");
        csv += date + ",B2,R," + name + ",,,5.00,9,,SUN,,g" + std::to_string(entry) + "\n";
        ++rows;
        entries.push_back({name, rows, 0});
      }
    } else {
      static const char* const kAccounts[] = {"B1", "B2", "C1"};
      // Receipts to sundry income, payments to rent: each on its own side.
      csv += date + "," + kAccounts[entry % 3] + "," + (entry % 2 ? "R" : "P") + "," + payee + ",,,2.50,9,," +
             (entry % 2 ? "SUN" : "RNT") + ",,\n";
      entries.push_back({payee, ++rows, 0});
    }
  }
  return csv;
}

// The payees of the entries on the chains after the library's three, in
// the order they were posted (their records' order), and how many analysis
// lines their splits use; `records` the records of their heads.
std::vector<std::string> PostedPayees(int& splitLines, std::set<int>& records) {
  CompanyBook book;
  int recordNumber = 0;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(".", testing::kBooksCode, book, recordNumber)));
  std::vector<std::pair<int, std::string>> heads;
  splitLines = 0;
  records.clear();
  for (std::size_t pageRecord = 1; pageRecord < book.pages.size(); ++pageRecord) {
    const PageRecord& page = book.pages[pageRecord];
    for (int first : {page.firstReceipt, page.firstPayment}) {
      for (int record = first, count = 0; record > 3 || (record > 0 && count == 0); ++count) {
        if (record > 3) {
          const TranRecord& tran = book.trans[static_cast<std::size_t>(record)];
          heads.push_back({record, TrimRight(TextOf(tran.payee))});
          records.insert(record);
          for (int line = tran.analysisLink; line > 0; line = book.trans[static_cast<std::size_t>(line)].next) {
            splitLines += book.trans[static_cast<std::size_t>(line)].gross != 0 ? 1 : 0;
          }
        }
        record = book.trans[static_cast<std::size_t>(record)].next;
        if (count > 2000) break;
      }
    }
  }
  std::sort(heads.begin(), heads.end());
  std::vector<std::string> payees;
  for (const auto& head : heads) payees.push_back(head.second);
  return payees;
}

// The audit log's lines: each must end with CR LF; the transaction
// numbers of the POST lines and the number of analysis lines.
struct LogContents {
  bool whole = true;
  std::set<int> posted;
  int postLines = 0;
  int analysisLines = 0;
};

LogContents ReadLog() {
  LogContents log;
  const std::string name = std::string("DATA/LOG") + testing::kBooksCode;
  if (!platform::FileExists(name)) return log;
  const std::string bytes = testing::ReadFileBytes(name);
  std::size_t at = 0;
  while (at < bytes.size()) {
    const auto end = bytes.find("\r\n", at);
    if (end == std::string::npos) {
      log.whole = false;
      break;
    }
    const std::string line = bytes.substr(at, end - at);
    at = end + 2;
    if (const auto post = line.find(" POST "); post != std::string::npos) {
      ++log.postLines;
      const auto number = line.find(" #", post);
      if (number != std::string::npos) log.posted.insert(std::stoi(line.substr(number + 2, 5)));
    } else if (line.find("   LINE ") != std::string::npos) {
      ++log.analysisLines;
    }
  }
  return log;
}

struct CommandResult {
  int status = 0;
  std::string err;
};

CommandResult PostInProcess() {
  platform::CloseAllFiles();
  testing::PrepareCompany(1, "8");
  std::vector<platform::ScriptItem> abort;
  EXPECT_TRUE(platform::ParseKeyScript("A", abort).ok());
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(abort)));
  std::ostringstream out, err;
  CommandResult result;
  result.status = txentry::PostFileCommand("entries.csv", out, err);
  result.err = err.str();
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
  return result;
}

// --post in a child process that is killed (or its write torn) at file
// operation `nth` from the start of the command; the child's exit status
// (137 when the interruption was met).
int PostKilledAt(int nth, int how, platform::FaultKind kind = platform::FaultKind::Any) {
  std::fflush(nullptr);
  const pid_t child = ::fork();
  if (child == 0) {
    testing::PrepareCompany(1, "8");
    std::vector<platform::ScriptItem> abort;
    EXPECT_TRUE(platform::ParseKeyScript("A", abort).ok());
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(abort)));
    std::ostringstream out, err;
    platform::InjectFault(nth, how, kind);
    const int status = txentry::PostFileCommand("entries.csv", out, err);
    ::_exit(status);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  // The company's file names, as the child had them.
  testing::PrepareCompany(1, "8");
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);  // 137: killed
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The integrity check, making every repair it offers, or only showing
// what it finds.
std::string RunCheck(bool repair) {
  platform::CloseAllFiles();
  testing::PrepareCompany(1, "1");
  std::string repairs;
  for (int i = 0; repair && i < 40; ++i) repairs += "xF";
  const testing::ProgramRun run = testing::RunProgram("BKVERIFY", "Y" + repairs + "{Screen}");
  platform::CloseAllFiles();
  return run.screens.empty() ? run.finalScreen : run.screens.back();
}

// "rows 1 to N of FILE", "row 1 of" or "no row of": N.
int ReportedRows(const std::string& text) {
  if (text.find("no row of entries.csv") != std::string::npos) return 0;
  if (text.find("row 1 of entries.csv") != std::string::npos) return 1;
  const auto at = text.find("rows 1 to ");
  return at == std::string::npos ? -1 : std::atoi(text.c_str() + at + 10);
}

TEST(InterruptedPosting, WritersRefuseUntilTheCheckLeavesTheFirstRowsAndTheirLogLines) {
  testing::InMemoryTemporaryFolders inMemory;
  std::vector<FileRowEntry> entries;
  const std::string csv = InterruptedPostingFile(entries);
  const int allRows = entries.back().rowsAfter;

  // The run's file operations: the last nth that is met.
  auto fresh = [&] {
    testing::WriteBooksInstallation(testing::BooksCompany(true));
    testing::WriteFileBytes("entries.csv", csv);
  };
  int met = 1, beyond = 1 << 15;
  {
    testing::TempInstallation home;
    fresh();
    ASSERT_EQ(PostKilledAt(beyond, platform::kFaultKillsProcess), 0) << "the posting runs to its end without a fault";
  }
  while (beyond - met > 1) {
    testing::TempInstallation home;
    fresh();
    const int middle = (met + beyond) / 2;
    (PostKilledAt(middle, platform::kFaultKillsProcess) == 137 ? met : beyond) = middle;
  }
  ASSERT_GT(met, 100);

  int interrupted = 0, refused = 0, partial = 0;
  // One interruption and everything after it; false when the run was not
  // interrupted (the fault lay beyond its operations).
  auto interruptAndCheck = [&](int nth, int how, platform::FaultKind kind) {
    testing::TempInstallation home;
    fresh();
    const auto original = testing::CompanyFiles();
    if (PostKilledAt(nth, how, kind) != 137) return false;
    ++interrupted;
    const auto killed = testing::CompanyFiles();

    // A second run changes nothing while the posting is unsettled, and
    // says which rows the check will leave in the books.
    int rows = -1;
    if (platform::FileExists(UnfinishedWriteName())) {
      ++refused;
      const CommandResult again = PostInProcess();
      EXPECT_EQ(again.status, platform::kExitYearEndInterrupted);
      EXPECT_NE(again.err.find("run the integrity check first"), std::string::npos) << again.err;
      EXPECT_TRUE(testing::CompanyFiles() == killed) << "the refused run changed a file";
      rows = ReportedRows(again.err);
      EXPECT_GE(rows, 0) << again.err;
      RunCheck(true);
      EXPECT_FALSE(platform::FileExists(UnfinishedWriteName()));
    }
    const std::string checked = RunCheck(false);
    EXPECT_NE(checked.find("No errors were found"), std::string::npos) << checked;

    // The books: the first entries of the file, in order.
    int splitLines = 0;
    std::set<int> records;
    const std::vector<std::string> payees = PostedPayees(splitLines, records);
    EXPECT_LE(payees.size(), entries.size());
    int expectedSplitLines = 0;
    for (std::size_t index = 0; index < payees.size() && index < entries.size(); ++index) {
      EXPECT_EQ(payees[index], entries[index].payee) << "entry " << index + 1 << " is not the file's";
      if (payees[index] != entries[index].payee) break;
      expectedSplitLines += entries[index].splitLines;
    }
    EXPECT_EQ(splitLines, expectedSplitLines);
    const int inBooks = payees.empty() ? 0 : entries[std::min(payees.size(), entries.size()) - 1].rowsAfter;
    if (rows >= 0) {
      EXPECT_EQ(inBooks, rows) << "the rows reported are not the rows in the books";
    } else {
      // No mark: the posting had not begun to write, or it had ended.
      EXPECT_TRUE(inBooks == 0 || inBooks == allRows) << inBooks;
      if (inBooks == 0) {
        EXPECT_TRUE(killed == original) << "a file changed without a mark";
      }
    }
    partial += inBooks > 0 && inBooks < allRows ? 1 : 0;

    // The log: a line for every entry in the books and each of its
    // analysis lines, none for an entry that is not, none torn.
    const LogContents log = ReadLog();
    EXPECT_TRUE(log.whole) << "a torn line";
    EXPECT_EQ(log.posted, records);
    EXPECT_EQ(log.postLines, static_cast<int>(records.size()));
    EXPECT_EQ(log.analysisLines, expectedSplitLines);
    return true;
  };
  // Operations spread over the whole run.
  for (int step = 0; step <= 60; ++step) {
    const int nth = std::max(1, met * step / 60);
    for (const int how : {platform::kFaultKillsProcess, platform::kFaultTornWrite}) {
      if (how == platform::kFaultTornWrite && step % 3 != 0) continue;
      SCOPED_TRACE(std::string(how == platform::kFaultKillsProcess ? "killed" : "torn") + " at operation " +
                   std::to_string(nth));
      EXPECT_TRUE(interruptAndCheck(nth, how, platform::FaultKind::Any));
    }
  }
  // And each write-out's audit log append: killed before it, torn in it.
  int appends = 0;
  for (int nth = 1; nth <= 5; ++nth) {
    for (const int how : {platform::kFaultKillsProcess, platform::kFaultTornWrite}) {
      SCOPED_TRACE(std::string(how == platform::kFaultKillsProcess ? "killed at" : "torn in") + " append " +
                   std::to_string(nth));
      appends += interruptAndCheck(nth, how, platform::FaultKind::Append) ? 1 : 0;
    }
  }
  EXPECT_GE(appends, 4) << "two write-outs at least";
  // The sweep met every stage: refused runs, and rows only partly posted.
  EXPECT_GT(refused, 20);
  EXPECT_GT(partial, 10);
  EXPECT_GT(interrupted, 70);
}

// Every writer refuses a company whose posting was stopped, with a message
// that sends the bookkeeper to the check, and changes nothing; after the
// check they run again.
TEST(InterruptedPosting, EveryWriterRefusesUntilTheCheckHasRun) {
  testing::InMemoryTemporaryFolders inMemory;
  testing::TempInstallation home;
  std::vector<FileRowEntry> entries;
  testing::WriteBooksInstallation(testing::BooksCompany(true));
  testing::WriteFileBytes("entries.csv", InterruptedPostingFile(entries));
  // Killed before the second write-out's log append (the first append is
  // the memory of the rows about to be posted): the first write-out is in.
  ASSERT_EQ(PostKilledAt(3, platform::kFaultKillsProcess, platform::FaultKind::Append), 137);
  ASSERT_TRUE(platform::FileExists(UnfinishedWriteName()));
  const auto interrupted = testing::CompanyFiles();

  struct Writer {
    const char* program;
    const char* functionCode;
  };
  // The entry form and its corrections, the year end, the statement import
  // and its postings, and the two that write records a write-out's mark
  // holds (the reconciliation's marks, nominal maintenance).
  for (const Writer writer : {Writer{"TXENTRY", "8"}, Writer{"YEAREND", "6"}, Writer{"BKVERIFY", "9"},
                              Writer{"BKVERIFY", "7"}, Writer{"NOMEDIT", "5"}}) {
    SCOPED_TRACE(std::string(writer.program) + ":" + writer.functionCode);
    platform::CloseAllFiles();
    testing::PrepareCompany(1, writer.functionCode);
    // Year end asks nothing before it refuses; the import refuses after
    // its frame.
    const testing::ProgramRun run = testing::RunProgram(writer.program, "{Screen}");
    ASSERT_FALSE(run.screens.empty());
    EXPECT_NE(run.screens[0].find("A posting was interrupted - run the integrity check first"), std::string::npos)
        << run.screens[0];
    platform::CloseAllFiles();
    EXPECT_TRUE(testing::CompanyFiles() == interrupted);
  }
  {
    platform::CloseAllFiles();
    testing::PrepareCompany(1, "9");
    std::ostringstream out, err;
    EXPECT_EQ(ImportStatementCommand("statement.csv", 1, "generic", out, err), platform::kExitYearEndInterrupted);
    EXPECT_NE(err.str().find("run the integrity check first"), std::string::npos) << err.str();
  }
  const CommandResult post = PostInProcess();
  EXPECT_EQ(post.status, platform::kExitYearEndInterrupted);
  EXPECT_NE(post.err.find("rows 1 to "), std::string::npos) << post.err;
  platform::CloseAllFiles();
  EXPECT_TRUE(testing::CompanyFiles() == interrupted);

  // The check that only reports says what it would do, and does nothing.
  {
    platform::CloseAllFiles();
    testing::PrepareCompany(1, "1");
    std::vector<std::string> findings;
    EXPECT_GT(bkverify::CheckWithoutRepairs(findings), 0);
    ASSERT_GE(findings.size(), 2u);
    EXPECT_EQ(findings[0].rfind("INTERRUPTED POSTING TO TAKE BACK: ", 0), 0u) << findings[0];
    EXPECT_EQ(findings[1].rfind("ROWS 1 TO ", 0), 0u) << findings[1];
    platform::CloseAllFiles();
    EXPECT_TRUE(testing::CompanyFiles() == interrupted);
    EXPECT_TRUE(platform::FileExists(UnfinishedWriteName()));
  }

  // The check settles it, and says what the books hold.
  platform::CloseAllFiles();
  testing::PrepareCompany(1, "1");
  const testing::ProgramRun check = testing::RunProgram("BKVERIFY", "Y{Screen}");
  ASSERT_FALSE(check.screens.empty());
  EXPECT_NE(check.screens[0].find("INTERRUPTED POSTING TAKEN BACK"), std::string::npos) << check.screens[0];
  platform::CloseAllFiles();
  EXPECT_FALSE(platform::FileExists(UnfinishedWriteName()));
  platform::CloseAllFiles();
  testing::PrepareCompany(1, "8");
  const testing::ProgramRun entryForm = testing::RunProgram("TXENTRY", "{Screen}");
  ASSERT_FALSE(entryForm.screens.empty());
  EXPECT_EQ(entryForm.screens[0].find("run the integrity check first"), std::string::npos);
}

// An audit log that cannot be written (a full disk, a folder in its
// place) refuses the posting with the reason, leaves every file as it was
// and the posting library as it was: once the log can be written, the
// same posting goes in, once.
TEST(InterruptedPosting, AFailedLogAppendLeavesTheBooksUnchanged) {
  const std::string log = std::string("DATA/LOG") + testing::kBooksCode;
  struct Case {
    const char* name;
    bool folder;
    const char* message;
  };
  for (const Case& c : {Case{"disk full", false, "The disk is full writing DATA/LOGPOST - nothing was posted"},
                        Case{"a folder in its place", true, "DATA/LOGPOST is a folder, not a file and cannot be written"}}) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    testing::WriteBooksInstallation(testing::BooksCompany(true));
    if (c.folder) {
      ASSERT_EQ(platform::MakeFolder(log), 0);
    }
    const auto before = testing::CompanyFiles();
    Books books;
    testing::OpenBooks(books);
    if (!c.folder) platform::InjectFault(1, platform::error::kDiskFull, platform::FaultKind::Append);
    int record = 0;
    const Posting posting = testing::Payment(1, 250601, "Garage", 6000, 0, 9, testing::kMotor);
    const Status refused = books.Post(posting, {{testing::kMotor, 4000, 0, 9, ""}, {testing::kPurchases, 2000, 0, 10, ""}},
                                      record);
    platform::InjectFault(0, 0);
    EXPECT_FALSE(refused);
    EXPECT_EQ(refused.code(), books_error::kLogError);
    EXPECT_NE(refused.text().find(c.message), std::string::npos) << refused.text();
    EXPECT_TRUE(testing::CompanyFiles() == before);
    EXPECT_FALSE(platform::FileExists(UnfinishedWriteName()));

    // The same library, without opening the books again.
    if (c.folder) {
      ASSERT_EQ(platform::RemoveTree(log), 0);
    }
    ASSERT_TRUE(books.Post(posting, {}, record));
    platform::CloseAllFiles();
    CompanyBook book;
    int companyRecord = 0;
    ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", testing::kBooksCode, book, companyRecord)));
    EXPECT_EQ(VerifyCompanyBook(book), std::vector<std::string>{});
    EXPECT_EQ(record, 4);
    EXPECT_EQ(ReadLog().postLines, 1);
  }
}

// A backup put back holds the books as they were before the posting that
// was stopped: the posting's mark goes with the rest, so that the check
// never finishes it on books it was not made on.
TEST(InterruptedPosting, ARestoredBackupDropsTheMark) {
  testing::InMemoryTemporaryFolders inMemory;
  testing::TempInstallation home;
  std::vector<FileRowEntry> entries;
  testing::WriteBooksInstallation(testing::BooksCompany(true));
  testing::WriteFileBytes("entries.csv", InterruptedPostingFile(entries));
  const auto before = testing::CompanyFiles();
  testing::PrepareCompany(1, "8");
  std::string folder;
  ASSERT_TRUE(testing::IsOk(BackUpCompany(SharedCompanyFiles(), folder)));
  ASSERT_EQ(PostKilledAt(2, platform::kFaultKillsProcess, platform::FaultKind::Append), 137);
  ASSERT_TRUE(platform::FileExists(UnfinishedWriteName()));
  ASSERT_TRUE(testing::IsOk(RestoreBackup(folder)));
  EXPECT_FALSE(platform::FileExists(UnfinishedWriteName()));
  auto after = testing::CompanyFiles();
  after.erase("LOG");  // the log is no part of a backup
  auto expected = before;
  expected.erase("LOG");
  EXPECT_TRUE(after == expected);
}

}  // namespace
}  // namespace cashbook
