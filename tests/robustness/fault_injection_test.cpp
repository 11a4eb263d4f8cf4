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
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "programs/cashbook/runner.h"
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

}  // namespace
}  // namespace cashbook
