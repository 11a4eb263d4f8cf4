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
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <set>
#include <vector>

#include "common/company_removal.h"
#include "common/data_files.h"
#include "common/year_end_guard.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "programs/cashbook/runner.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"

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
  StartCompanyBook(book, kCode, "Fault Test Ltd");
  SetAccount(book, 1, "Current Account", 100000);
  SetAccount(book, 2, "Deposit Account", 5000);
  SetAccount(book, 6, "Petty Cash", 1000);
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
  Files files;
  for (const auto& entry : fs::recursive_directory_iterator(".")) {
    const std::string name = entry.path().lexically_relative(".").string();
    if (!entry.is_regular_file() || name.rfind("BACKUP/", 0) == 0 || name.rfind("DATA/LOCK", 0) == 0) continue;
    files[name] = testing::ReadFileBytes(name);
  }
  return files;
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
    StartCompanyBook(book, code, std::string("Company ") + code);
    SetAccount(book, 1, "Current Account", 100000);
    SetNominal(book, 1, "SAL", "TI", "Sales", 2);
    const int page = OpenNewPage(book);
    PostEntry(book, page, Entry('R', "J. Smith", 11750, 1, "P001"));
    books.push_back(book);
  }
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), books)));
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
  EXPECT_EQ(after.count("DATA/TRAN" + code), 0u) << Listing(after);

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
    EXPECT_TRUE(restored == before) << Listing(restored);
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
    before = InstallationFiles();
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

}  // namespace
}  // namespace cashbook
