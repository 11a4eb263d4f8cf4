// The data integrity check run as a whole program: a small company built
// with the posting library is damaged on purpose by small byte edits, and
// the check must report each fault on the message line, repair it in the
// file and count it in its closing message.
#include "programs/bkverify/integrity_check.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/demo_installation.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

namespace cashbook::bkverify {
namespace {

namespace fs = std::filesystem;
using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::RunProgram;
using testing::TempInstallation;
using testing::WriteFileBytes;

const std::string kRepairQuestion = "This error MAY be fixable : Press [F] to fix or [A] to abort";
const std::string kNoErrors = "No errors were found - Press any key";

// The transaction records of the fixture that the damage cases aim at.
struct FixtureRecords {
  int carriedCheque = 0;   // UP record 1, payment chain
  int firstReceipt = 0;    // account 1, page 1
  int secondReceipt = 0;
  int firstPayment = 0;    // account 1, page 1
  int splitPayment = 0;    // head; its analysis lines follow it
  int cashPayment = 0;     // account 6 (cash 1), page 1
  int pageTwoReceipt = 0;  // account 1, page 2
};

// A company with a bank account and a cash account over two pages, a split
// payment over two nominal accounts and an item carried from last year.
FixtureRecords WriteFixture(const TempInstallation& home) {
  CompanyBook book;
  testing::StartTestCompany(book, "DEMO", "Verify Test Ltd", {testing::kCurrentAccount, {6, "Petty Cash", 5000}});
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "RNT", "EX", "Rent", 5);
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 5, "Z", 0, "Zero rated");

  FixtureRecords records;
  Posting cheque{.account = 1, .chain = 'P', .date = 940320, .payee = "Old Supplier", .gross = 4700,
                 .vat = 700, .reference = "000101", .nominalAccount = 2};
  records.carriedCheque = AddUnpresentedItem(book, 1, cheque);

  const int page = OpenNewPage(book);
  Posting sale{.account = 1, .chain = 'R', .date = 940406, .payee = "J. Smith", .gross = 11750, .vat = 1750,
               .reference = "PI001", .nominalAccount = 1};
  records.firstReceipt = PostEntry(book, page, sale);
  sale.date = 940412;
  sale.gross = 2350;
  sale.vat = 350;
  records.secondReceipt = PostEntry(book, page, sale);
  Posting purchase{.account = 1, .chain = 'P', .date = 940408, .payee = "Wholesale Ltd", .gross = 5875,
                   .vat = 875, .reference = "000102", .nominalAccount = 2};
  records.firstPayment = PostEntry(book, page, purchase);
  Posting split{.account = 1, .chain = 'P', .date = 940415, .payee = "Landlord", .reference = "000103"};
  records.splitPayment = PostSplit(book, page, split, {{2, 1175, 175, 1}, {3, 40000, 0, 5}});
  Posting petty{.account = 6, .chain = 'P', .date = 940409, .payee = "Post Office", .gross = 250,
                .vat = 0, .reference = "C1", .vatCode = 5, .nominalAccount = 3};
  records.cashPayment = PostEntry(book, page, petty);

  const int pageTwo = OpenNewPage(book);
  sale.date = 940503;
  sale.gross = 470;
  sale.vat = 70;
  records.pageTwoReceipt = PostEntry(book, pageTwo, sale);

  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  EXPECT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  return records;
}

// ---------------------------------------------------------------------------
// Byte edits and file comparisons.

std::string DataFile(const std::string& stem) { return "DATA/" + stem + "DEMO"; }

// The data files the check may change, as bytes.
struct DataSnapshot {
  std::string tran, page, nominal, unpresented;
  bool operator==(const DataSnapshot&) const = default;
};

DataSnapshot TakeSnapshot() {
  return {ReadFileBytes(DataFile("TRAN")), ReadFileBytes(DataFile("PAGE")), ReadFileBytes(DataFile("NOMINAL")),
          ReadFileBytes(DataFile("UP"))};
}

int RecordSize(const std::string& stem) {
  if (stem == "TRAN") return TranRecord::kSize;
  return stem == "PAGE" || stem == "UP" ? PageRecord::kSize : NominalRecord::kSize;
}

std::size_t FieldPosition(const std::string& stem, int record, int offset) {
  return static_cast<std::size_t>((record - 1) * RecordSize(stem) + offset);
}

std::int32_t ReadField(const std::string& stem, int record, int offset, int width) {
  const std::string bytes = ReadFileBytes(DataFile(stem));
  const std::size_t at = FieldPosition(stem, record, offset);
  if (at + static_cast<std::size_t>(width) > bytes.size()) {
    ADD_FAILURE() << stem << " record " << record << " is beyond the file";
    return 0;
  }
  const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
  if (width == 1) return static_cast<unsigned char>(bytes[at]);
  return width == 2 ? DecodeFixed16(data) : DecodeFixed32(data);
}

// The transaction number of an entry as the file holds it (5 characters).
std::string TransactionNumberOf(int record) {
  return ReadFileBytes(DataFile("TRAN")).substr(FieldPosition("TRAN", record, 5), 5);
}

void WriteField(const std::string& stem, int record, int offset, int width, std::int32_t value) {
  std::string bytes = ReadFileBytes(DataFile(stem));
  const std::size_t at = FieldPosition(stem, record, offset);
  ASSERT_LE(at + static_cast<std::size_t>(width), bytes.size()) << stem << " record " << record;
  auto* data = reinterpret_cast<std::uint8_t*>(bytes.data()) + at;
  if (width == 1) {
    data[0] = static_cast<std::uint8_t>(value);
  } else if (width == 2) {
    EncodeFixed16(data, static_cast<std::int16_t>(value));
  } else {
    EncodeFixed32(data, value);
  }
  WriteFileBytes(DataFile(stem), bytes);
}

// ---------------------------------------------------------------------------
// Screens.

std::string ScreenRow(const std::string& screen, int row) {
  std::istringstream lines(screen);
  std::string line;
  for (int index = 1; index <= row && std::getline(lines, line); ++index) {
  }
  return line;
}

std::string Trimmed(std::string text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  text = text.substr(first);
  return text.substr(0, text.find_last_not_of(' ') + 1);
}

// The message line: row 25 without the INS/OVR indicator.
std::string MessageLine(const std::string& screen) {
  std::string row = Trimmed(ScreenRow(screen, 25));
  if (row.size() >= 3 && (row.ends_with("OVR") || row.ends_with("INS"))) row.erase(row.size() - 3);
  return Trimmed(row);
}

std::string EndingLine(int corrected) {
  return corrected == 0 ? kNoErrors : std::to_string(corrected) + " error(s) corrected - Press any key";
}

bool IsEndingLine(const std::string& line) {
  return line == kNoErrors || line.ends_with(" error(s) corrected - Press any key");
}

// Answers every report with a key and F: "Y", then for each report a
// screen of the message, a key, a screen of the question and F; the last
// screen shows the closing message.
std::string FixEverything(int reports) {
  std::string script = "Y";
  for (int index = 0; index < reports; ++index) script += "{Screen}x{Screen}F";
  return script + "{Screen}x";
}

// A run prepared the way the main menu starts the check.
ProgramRun RunCheck(const std::string& script, int company = 1) {
  testing::PrepareCompany(company, "1");
  return RunProgram("BKVERIFY", script);
}

// ---------------------------------------------------------------------------
// One damaged field per case: every report, its repair and its count.

struct FieldDamage {
  const char* stem;            // "TRAN", "PAGE", "UP", "NOMINAL"
  int FixtureRecords::*entry;  // the transaction record, or nullptr
  int record;                  // the page, UP or nominal record otherwise
  int offset;
  int width;
  std::int32_t value;          // stored, or added to the field when relative
  bool relative;
};

struct ReportCase {
  const char* name;
  FieldDamage damage;
  std::vector<std::string> messages;  // as shown, "£" in UTF-8
};

constexpr int kPageOne = 1;   // account 1, page 1
constexpr int kPageTwo = 11;  // account 1, page 2

const ReportCase kReportCases[] = {
    {"FirstReceiptMarker", {"TRAN", &FixtureRecords::firstReceipt, 0, 85, 2, 7, false},
     {"ERROR: FIRST RECEIPT MARKER NOT FLAGGED"}},
    {"LastReceiptMarker", {"PAGE", nullptr, kPageOne, 6, 2, 0, false}, {"ERROR: LAST RECEIPT MARKER NOT FLAGGED"}},
    {"ReceiptTally", {"PAGE", nullptr, kPageOne, 8, 2, 5, false}, {"ERROR: INCORRECT RECEIPT TALLY"}},
    {"ReceiptsTotal", {"PAGE", nullptr, kPageOne, 32, 4, 12345, true},
     {"ERROR: RECEIPTS TOTAL HAS ERROR OF £ 123.45"}},
    {"ReceiptsVat", {"PAGE", nullptr, kPageOne, 36, 4, -50, true}, {"ERROR: RECEIPTS VAT HAS ERROR OF £ 0.50"}},
    {"FirstPaymentMarker", {"TRAN", &FixtureRecords::firstPayment, 0, 85, 2, 3, false},
     {"ERROR: FIRST PAYMENT MARKER NOT FLAGGED"}},
    {"LastPaymentMarker", {"PAGE", nullptr, kPageOne, 12, 2, 0, false}, {"ERROR: LAST PAYMENT MARKER NOT FLAGGED"}},
    {"PaymentTally", {"PAGE", nullptr, kPageOne, 14, 2, 0, false}, {"ERROR: INCORRECT PAYMENT TALLY"}},
    {"PaymentsTotal", {"PAGE", nullptr, kPageOne, 40, 4, 1, true}, {"ERROR: PAYMENTS TOTAL HAS ERROR OF £ 0.01"}},
    {"PaymentsVat", {"PAGE", nullptr, kPageOne, 44, 4, 100000, true},
     {"ERROR: PAYMENTS VAT HAS ERROR OF £ 1000.00"}},
    {"PageTwoReceiptsTotal", {"PAGE", nullptr, kPageTwo, 32, 4, -470, true},
     {"ERROR: RECEIPTS TOTAL HAS ERROR OF £ 4.70"}},
    {"UnpresentedPaymentTally", {"UP", nullptr, 1, 14, 2, 2, false}, {"ERROR: INCORRECT PAYMENT TALLY"}},
    {"IdentityPageNumber", {"TRAN", &FixtureRecords::secondReceipt, 0, 0, 2, 2, false},
     {"ERROR: INVALID I.D. ON TRANSACTION"}},
    {"IdentityChainLetter", {"TRAN", &FixtureRecords::firstPayment, 0, 2, 1, 'R', false},
     {"ERROR: INVALID I.D. ON TRANSACTION"}},
    {"IdentityAccountKind", {"TRAN", &FixtureRecords::cashPayment, 0, 3, 1, 'B', false},
     {"ERROR: INVALID I.D. ON TRANSACTION"}},
    {"IdentityAccountDigit", {"TRAN", &FixtureRecords::pageTwoReceipt, 0, 4, 1, '2', false},
     {"ERROR: INVALID I.D. ON TRANSACTION"}},
    {"NominalTotal", {"NOMINAL", nullptr, 1, 32, 4, 99, true}, {"ERROR: NOMINAL TOTAL HAS ERROR OF £ 0.99"}},
    {"NominalVat", {"NOMINAL", nullptr, 2, 36, 4, 0, false}, {"ERROR: NOMINAL VAT HAS ERROR OF £ 10.50"}},
    {"NominalTotalOfSplitAndCash", {"NOMINAL", nullptr, 3, 32, 4, 0, false},
     {"ERROR: NOMINAL TOTAL HAS ERROR OF £ 402.50"}},
    // Dates and the closing balance are repaired without a report.
    {"ClosingBalanceQuietly", {"PAGE", nullptr, kPageTwo, 28, 4, 1, true}, {}},
    {"EarliestDateQuietly", {"PAGE", nullptr, kPageOne, 16, 4, 0, false}, {}},
    {"LatestDateQuietly", {"PAGE", nullptr, kPageOne, 20, 4, 991231, false}, {}},
    {"UnpresentedClosingQuietly", {"UP", nullptr, 1, 28, 4, 0, false}, {}},
};

void PrintTo(const ReportCase& row, std::ostream* out) { *out << row.name; }

class IntegrityCheckReports : public ::testing::TestWithParam<ReportCase> {};

TEST_P(IntegrityCheckReports, ReportsRepairsAndCounts) {
  const ReportCase& row = GetParam();
  TempInstallation home;
  const FixtureRecords records = WriteFixture(home);
  const DataSnapshot sound = TakeSnapshot();

  const FieldDamage& damage = row.damage;
  const int record = damage.entry != nullptr ? records.*damage.entry : damage.record;
  const std::int32_t original = ReadField(damage.stem, record, damage.offset, damage.width);
  WriteField(damage.stem, record, damage.offset, damage.width,
             damage.relative ? original + damage.value : damage.value);
  ASSERT_NE(TakeSnapshot(), sound) << "the damage changed nothing";

  const int reports = static_cast<int>(row.messages.size());
  const ProgramRun run = RunCheck(FixEverything(reports));
  ASSERT_EQ(run.runtimeError, 0) << run.runtimeMessage;
  ASSERT_EQ(run.screens.size(), static_cast<std::size_t>(2 * reports + 1));
  for (int index = 0; index < reports; ++index) {
    EXPECT_EQ(MessageLine(run.screens[2 * index]), row.messages[index] + " - Press any key");
    EXPECT_EQ(MessageLine(run.screens[2 * index + 1]), kRepairQuestion);
  }
  EXPECT_EQ(MessageLine(run.screens.back()), EndingLine(reports));
  // Every repair restores the sound bytes, and nothing else is touched.
  EXPECT_EQ(ReadField(damage.stem, record, damage.offset, damage.width), original);
  EXPECT_TRUE(TakeSnapshot() == sound);
  // Back at the main menu, waiting for the next choice.
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
}

INSTANTIATE_TEST_SUITE_P(Damage, IntegrityCheckReports, ::testing::ValuesIn(kReportCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The opening balance of page 1 comes from the account table and that of a
// later page from the closing balance of the page before.  A page whose
// opening balance differs is reported and put right, whether or not its
// dates or closing balance (repaired quietly) differ too: a posting on a
// later page would otherwise carry the wrong balance on.
struct OpeningBalanceCase {
  const char* name;
  int pageRecord;
  int dateOffset;  // a date field damaged too, or 0
};

const OpeningBalanceCase kOpeningBalanceCases[] = {
    {"PageOneWithItsDates", kPageOne, 16},
    {"PageTwoWithItsDates", kPageTwo, 20},
    {"PageTwoAlone", kPageTwo, 0},
};

TEST(IntegrityCheck, OpeningBalanceThatDiffersIsReportedAndRepaired) {
  for (const OpeningBalanceCase& row : kOpeningBalanceCases) {
    SCOPED_TRACE(row.name);
    TempInstallation home;
    WriteFixture(home);
    const DataSnapshot sound = TakeSnapshot();
    const std::int32_t opening = ReadField("PAGE", row.pageRecord, 24, 4);
    WriteField("PAGE", row.pageRecord, 24, 4, opening + 777);
    if (row.dateOffset != 0) WriteField("PAGE", row.pageRecord, row.dateOffset, 4, 0);

    const ProgramRun run = RunCheck(FixEverything(1));
    ASSERT_EQ(run.screens.size(), 3u);
    EXPECT_EQ(MessageLine(run.screens[0]), "ERROR: OPENING BALANCE HAS ERROR OF £ 7.77 - Press any key");
    EXPECT_EQ(MessageLine(run.screens[2]), EndingLine(1));
    EXPECT_EQ(ReadField("PAGE", row.pageRecord, 24, 4), opening);
    EXPECT_TRUE(TakeSnapshot() == sound);
  }
}

// Two faults on one nominal account are two reports; the VAT repair keeps
// the total just repaired.
TEST(IntegrityCheck, RepairsNominalTotalAndVatOfOneAccount) {
  TempInstallation home;
  WriteFixture(home);
  const DataSnapshot sound = TakeSnapshot();
  WriteField("NOMINAL", 2, 32, 4, 0);
  WriteField("NOMINAL", 2, 36, 4, 0);

  const ProgramRun run = RunCheck(FixEverything(2));
  ASSERT_EQ(run.screens.size(), 5u);
  EXPECT_EQ(MessageLine(run.screens[0]), "ERROR: NOMINAL TOTAL HAS ERROR OF £ 70.50 - Press any key");
  EXPECT_EQ(MessageLine(run.screens[2]), "ERROR: NOMINAL VAT HAS ERROR OF £ 10.50 - Press any key");
  EXPECT_EQ(MessageLine(run.screens[4]), EndingLine(2));
  EXPECT_TRUE(TakeSnapshot() == sound);
}

// An entry analysed to a nominal account that cannot exist is reported and
// left out of the totals, so its own account's total is then reported too.
// The entry itself can only be put right where it was posted: the closing
// message counts it apart from the errors corrected.
TEST(IntegrityCheck, LeavesOutNominalAccountsBeyondTheTable) {
  TempInstallation home;
  const FixtureRecords records = WriteFixture(home);
  WriteField("TRAN", records.secondReceipt, 53, 2, 777);
  const std::int32_t salesTotal = ReadField("NOMINAL", 1, 32, 4);
  const std::int32_t salesVat = ReadField("NOMINAL", 1, 36, 4);

  const ProgramRun run = RunCheck("Y{Screen}x{Screen}C{Screen}x{Screen}F{Screen}x{Screen}F{Screen}x");
  ASSERT_EQ(run.runtimeError, 0) << run.runtimeMessage;
  ASSERT_EQ(run.screens.size(), 7u);
  EXPECT_EQ(MessageLine(run.screens[0]), "ERROR: INVALID NOMINAL ACCOUNT ON TRANSACTION - Press any key");
  EXPECT_EQ(MessageLine(run.screens[1]), "Correct entry " + TransactionNumberOf(records.secondReceipt) +
                                             " where it was posted : [C] to continue or [A] to abort");
  EXPECT_EQ(MessageLine(run.screens[2]), "ERROR: NOMINAL TOTAL HAS ERROR OF £ 23.50 - Press any key");
  EXPECT_EQ(MessageLine(run.screens[4]), "ERROR: NOMINAL VAT HAS ERROR OF £ 3.50 - Press any key");
  EXPECT_EQ(MessageLine(run.screens[6]), "2 error(s) corrected, 1 to correct where posted - Press any key");
  EXPECT_EQ(ReadField("NOMINAL", 1, 32, 4), salesTotal - 2350);
  EXPECT_EQ(ReadField("NOMINAL", 1, 36, 4), salesVat - 350);
  EXPECT_EQ(ReadField("TRAN", records.secondReceipt, 53, 2), 777);
}

TEST(IntegrityCheck, SoundCompanyShowsTheWholeCheck) {
  TempInstallation home;
  WriteFixture(home);
  const DataSnapshot sound = TakeSnapshot();
  testing::PrepareCompany(1, "1", {1994, 4, 1});  // a fixed day for the golden screen
  const ProgramRun run = RunProgram("BKVERIFY", "Y{Screen}x");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/sound_company.screen", run.screens[0]));
  EXPECT_EQ(MessageLine(run.screens[0]), kNoErrors);
  EXPECT_TRUE(TakeSnapshot() == sound);
}

// A blank page record whose entries are still in the transaction file:
// the check says it cannot rebuild it, goes on to the page after it where
// the page stands, leaves the nominal totals uncompared and writes
// nothing; the ending counts it as not corrected.
TEST(IntegrityCheck, BlankPageRecordIsReportedNotRebuilt) {
  TempInstallation home;
  WriteFixture(home);
  std::string pages = ReadFileBytes(DataFile("PAGE"));
  std::fill_n(pages.begin() + (kPageTwo - 1) * RecordSize("PAGE"), RecordSize("PAGE"), '\0');
  testing::WriteFileBytes(DataFile("PAGE"), pages);
  const DataSnapshot damaged = TakeSnapshot();
  testing::PrepareCompany(1, "1", {1994, 4, 1});  // a fixed day for the golden screen
  const ProgramRun run = RunProgram("BKVERIFY", "Y{Screen}x{Screen}C{Screen}x{Screen}x");
  ASSERT_EQ(run.screens.size(), 4u);
  EXPECT_EQ(MessageLine(run.screens[0]),
            "ERROR: PAGE RECORD IS BLANK AND CANNOT BE REBUILT - Press any key");
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/blank_page_record.screen", run.screens[1]));
  EXPECT_EQ(MessageLine(run.screens[2]), "Nominal totals NOT checked: a record could not be read - Press any key");
  EXPECT_EQ(MessageLine(run.screens[3]), "0 error(s) corrected, 1 to correct where posted - Press any key");
  EXPECT_TRUE(TakeSnapshot() == damaged);
}

// Both companies of the demo installation, as shipped, are sound.
TEST(IntegrityCheck, DemoInstallationHasNoErrors) {
  TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), kDemoDefaultEntries, 1);
  ASSERT_TRUE(built.ok()) << built.text();
  for (int company : {1, 2}) {
    const ProgramRun run = RunCheck("Y{Screen}x", company);
    ASSERT_EQ(run.screens.size(), 1u) << "company " << company;
    EXPECT_EQ(MessageLine(run.screens[0]), kNoErrors) << "company " << company;
  }
}

// Abort ends the program at once; the repairs made before it stay.
TEST(IntegrityCheck, AbortKeepsEarlierRepairs) {
  TempInstallation home;
  WriteFixture(home);
  const std::int32_t receiptTally = ReadField("PAGE", kPageOne, 8, 2);
  WriteField("PAGE", kPageOne, 8, 2, 9);
  WriteField("PAGE", kPageOne, 14, 2, 9);
  WriteField("NOMINAL", 1, 32, 4, 0);

  const ProgramRun run = RunCheck("Y{Screen}xF{Screen}xA{Screen}");
  EXPECT_EQ(run.status, platform::kExitAborted);
  ASSERT_EQ(run.screens.size(), 2u) << "nothing may wait for a key after Abort";
  EXPECT_EQ(MessageLine(run.screens[1]), "ERROR: INCORRECT PAYMENT TALLY - Press any key");
  EXPECT_EQ(ReadField("PAGE", kPageOne, 8, 2), receiptTally);
  EXPECT_EQ(ReadField("PAGE", kPageOne, 14, 2), 9);
  EXPECT_EQ(ReadField("NOMINAL", 1, 32, 4), 0);
}

// Anything but Y at the opening question goes back to the menu before any
// file is opened: files that a run would create stay missing.
struct OpeningCase {
  const char* name;
  const char* script;
  bool checks;
};

const OpeningCase kOpeningCases[] = {
    {"No", "N", false},
    {"Escape", "{Esc}", false},
    {"Yes", "Y{Screen}x", true},
};

void PrintTo(const OpeningCase& row, std::ostream* out) { *out << row.name; }

class IntegrityCheckOpening : public ::testing::TestWithParam<OpeningCase> {};

TEST_P(IntegrityCheckOpening, OnlyYesOpensTheFiles) {
  const OpeningCase& row = GetParam();
  TempInstallation home;
  WriteFixture(home);
  fs::remove(DataFile("UP"));
  const DataSnapshot before = TakeSnapshot();

  const ProgramRun run = RunCheck(row.script);
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  EXPECT_EQ(fs::exists(DataFile("UP")), row.checks);
  if (row.checks) {
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(MessageLine(run.screens[0]), kNoErrors);
  } else {
    EXPECT_TRUE(TakeSnapshot() == before);
  }
}

// A file every company has that is missing is reported, and the check goes
// no further: opening it would make an empty one, and the check would then
// "repair" the books to what an empty file says.
TEST(IntegrityCheck, MissingFileIsReportedNotMade) {
  for (const char* stem : {"VATRATE", "NOMINAL", "PAGE", "TRAN"}) {
    SCOPED_TRACE(stem);
    TempInstallation home;
    WriteFixture(home);
    fs::remove(DataFile(stem));
    const DataSnapshot before = TakeSnapshot();

    const ProgramRun run = RunCheck("Y{Screen}x{Screen}C{Screen}x");
    ASSERT_EQ(run.screens.size(), 3u);
    EXPECT_EQ(MessageLine(run.screens[0]), std::string("ERROR: ") + (std::string(stem) == "VATRATE" ? "VAT RATE"
                                                                     : std::string(stem) == "TRAN" ? "TRANSACTION"
                                                                                                   : stem) +
                                               " FILE DATA/" + stem + "DEMO IS MISSING - Press any key");
    EXPECT_EQ(MessageLine(run.screens[1]), "The check cannot rebuild this : [C] to continue or [A] to abort");
    EXPECT_EQ(MessageLine(run.screens[2]), "0 error(s) corrected, 1 to correct where posted - Press any key");
    EXPECT_FALSE(fs::exists(DataFile(stem)));
    EXPECT_TRUE(TakeSnapshot() == before);
  }
}

INSTANTIATE_TEST_SUITE_P(Answers, IntegrityCheckOpening, ::testing::ValuesIn(kOpeningCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Damaged links: the check always comes to its end, without a run-time
// error and without writing beyond the files.

struct LinkCase {
  const char* name;
  void (*damage)(const FixtureRecords& records);
  // The first report, or empty when the check finds nothing to report.
  std::string firstMessage;
};

const LinkCase kLinkCases[] = {
    {"ReceiptChainCycle",
     [](const FixtureRecords& records) { WriteField("TRAN", records.secondReceipt, 87, 2, records.firstReceipt); },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED"},
    // The second analysis line of the split payment back to its first: the
    // walk of the lines ends there, each line counted once, and the link is
    // put right.
    {"AnalysisLineCycle",
     [](const FixtureRecords& records) {
       WriteField("TRAN", records.splitPayment + 2, 87, 2, records.splitPayment + 1);
     },
     "ERROR: SPLIT ENTRY ANALYSIS LINES BROKEN"},
    // A link to no record of the file: the rest of the chain is joined on
    // again from its last entry.
    {"EntryLinkBeyondFile",
     [](const FixtureRecords& records) { WriteField("TRAN", records.firstReceipt, 87, 2, 30000); },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"PageChainCycle", [](const FixtureRecords&) { WriteField("PAGE", kPageTwo, 50, 2, kPageOne); },
     "ERROR: NEXT PAGE LINK LEADS BACK"},
    // Page 2 stands where it must: the link is put back to it.
    {"PageLinkNegative", [](const FixtureRecords&) { WriteField("PAGE", kPageOne, 50, 2, -3); },
     "ERROR: NEXT PAGE LINK OUT OF RANGE"},
    {"PageLinkBeyondFile", [](const FixtureRecords&) { WriteField("PAGE", kPageOne, 50, 2, 30000); },
     "ERROR: NEXT PAGE LINK OUT OF RANGE"},
};

void PrintTo(const LinkCase& row, std::ostream* out) { *out << row.name; }

class IntegrityCheckLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(IntegrityCheckLinks, ComesToItsEnd) {
  const LinkCase& row = GetParam();
  TempInstallation home;
  const FixtureRecords records = WriteFixture(home);
  row.damage(records);
  const DataSnapshot damaged = TakeSnapshot();

  const ProgramRun run = RunCheck(FixEverything(40));
  EXPECT_EQ(run.runtimeError, 0) << run.runtimeMessage;
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  std::size_t ending = 0;
  while (ending < run.screens.size() && !IsEndingLine(MessageLine(run.screens[ending]))) ++ending;
  ASSERT_LT(ending, run.screens.size()) << "the check never came to its closing message";
  if (row.firstMessage.empty()) {
    EXPECT_EQ(MessageLine(run.screens[ending]), kNoErrors);
    EXPECT_TRUE(TakeSnapshot() == damaged);
  } else {
    ASSERT_GT(ending, 0u);
    EXPECT_TRUE(MessageLine(run.screens[0]).starts_with(row.firstMessage)) << MessageLine(run.screens[0]);
    EXPECT_EQ(MessageLine(run.screens[ending]), EndingLine(static_cast<int>(ending / 2)));
  }
  // Repairs stay inside the records of the files.
  const DataSnapshot after = TakeSnapshot();
  EXPECT_EQ(after.tran.size(), damaged.tran.size());
  EXPECT_EQ(after.page.size(), damaged.page.size());
  EXPECT_EQ(after.nominal.size(), damaged.nominal.size());
}

INSTANTIATE_TEST_SUITE_P(Damage, IntegrityCheckLinks, ::testing::ValuesIn(kLinkCases),
                         [](const auto& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// The texts.

TEST(IntegrityCheckTexts, ProgressLine) {
  struct Row {
    int account, page, receipts, receiptTally, payments, paymentTally;
    const char* expected;
  };
  const Row rows[] = {
      {1, -1, 0, 0, 1, 1, "~q~BANK ACCOUNT 1 Page ~r~UPI~q~: Receipts ~r~000~q~ of ~r~000~q~; Payments ~r~001~q~ of ~r~001"},
      {5, 12, 3, 4, 25, 250,
       "~q~BANK ACCOUNT 5 Page ~r~012~q~: Receipts ~r~003~q~ of ~r~004~q~; Payments ~r~025~q~ of ~r~250"},
      {7, 1, 1234, 1234, 0, 0,
       "~q~CASH ACCOUNT 2 Page ~r~001~q~: Receipts ~r~234~q~ of ~r~234~q~; Payments ~r~000~q~ of ~r~000"},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(ProgressLineText(row.account, row.page, row.receipts, row.receiptTally, row.payments,
                               row.paymentTally),
              row.expected);
  }
}

// The line drawn after every entry is made once per account and only its
// numbers are written again: it must read as the full text would.
TEST(IntegrityCheckTexts, ProgressNumbersWrittenIntoTheLine) {
  struct Row {
    int account, page, receipts, receiptTally, payments, paymentTally;
  };
  const Row rows[] = {{1, -1, 0, 0, 1, 1}, {5, 12, 3, 4, 25, 250}, {7, 1, 1234, 1234, 0, 0},
                      {10, 999, 998, -7, 100, 32767}, {2, 1, 1, 1, 1, 1}};
  for (const Row& row : rows) {
    ColouredLine line(ProgressLineText(row.account, 0, 0, 0, 0, 0));
    // Numbers of another page first, so that each field is written over.
    SetProgressNumbers(line, 77, 555, 666, 777, 888);
    SetProgressNumbers(line, row.page, row.receipts, row.receiptTally, row.payments, row.paymentTally);
    EXPECT_EQ(line.MarkedUp(), ProgressLineText(row.account, row.page, row.receipts, row.receiptTally, row.payments,
                                                row.paymentTally));
  }
}

TEST(IntegrityCheckTexts, MoneyErrorAndEnding) {
  EXPECT_EQ(MoneyErrorText("X \x9C ", 100, 12445), "X \x9C 123.45");
  EXPECT_EQ(MoneyErrorText("X \x9C ", -5, 0), "X \x9C 0.05");
  EXPECT_EQ(MoneyErrorText("X \x9C ", INT32_MIN, INT32_MAX), "X \x9C <TOO BIG>");
  EXPECT_EQ(EndingText(0), "No errors were found - Press any key~B~");
  EXPECT_EQ(EndingText(12), " 12 error(s) corrected - Press any key~B~");
  EXPECT_EQ(SignedNumberText(0), " 0");
  EXPECT_EQ(SignedNumberText(-2), "-2");
}

}  // namespace
}  // namespace cashbook::bkverify
