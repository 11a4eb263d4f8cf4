// Fixtures of the year-end tests: a small company built with the posting
// library, the files a completed year end must leave for it (built here
// from the book and explicit records, not by running the year end), and
// byte snapshots of a company's whole file set.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/data_files.h"
#include "common/posting.h"
#include "common/records.h"
#include "platform/files.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

namespace cashbook::testing {

inline constexpr const char* kGoldCode = "GOLD";

// Tests that run a year end many times keep their installations in memory
// (/dev/shm) when the system has it: flushing to the disk would cost most
// of their time, and the calls made are the same either way.
class InMemoryTemporaryFolders {
 public:
  InMemoryTemporaryFolders() {
    if (const char* previous = std::getenv("TMPDIR")) {
      hadPrevious_ = true;
      previous_ = previous;
    }
    if (std::filesystem::is_directory("/dev/shm")) setenv("TMPDIR", "/dev/shm", 1);
  }
  ~InMemoryTemporaryFolders() {
    if (hadPrevious_) {
      setenv("TMPDIR", previous_.c_str(), 1);
    } else {
      unsetenv("TMPDIR");
    }
  }
  InMemoryTemporaryFolders(const InMemoryTemporaryFolders&) = delete;
  InMemoryTemporaryFolders& operator=(const InMemoryTemporaryFolders&) = delete;

 private:
  bool hadPrevious_ = false;
  std::string previous_;
};

// Record numbers of the entries the expectations name.
struct GoldRecords {
  int lastYearsCheque = 0;   // UP record 1, still unpresented: carried again
  int lastYearsReceipt = 0;  // UP record 1, presented "Y" since: dropped
  int presentedSale = 0;     // account 1 page 1, "Y": dropped
  int groupFirst = 0;        // account 1 page 1: 100.00 + 50.00 + 25.00
  int markedCheque = 0;      // account 1 page 1, "M": dropped
  int splitHead = 0;         // account 1 page 1, split payment, 2 lines
  int cashPayment = 0;       // account 6: never carried
  int pageTwoReceipt = 0;    // account 1 page 2
  int depositReceipt = 0;    // account 2 page 2, status blank: carried
  int depositPayment = 0;    // account 2 page 2
};

// Two pages in all ten accounts: bank accounts 1 and 2 with carried,
// presented, grouped and split items, a cash account, last year's
// brought-forward page of account 1, nominal 498 coded "BIT" (receipts are
// carried to it) and 499 coded "XXX" (payments go to 99), an unused
// nominal record with totals, VAT report selection 5, and the unused bytes
// of the last page of account 10 filled in.
inline GoldRecords BuildGoldBook(CompanyBook& book) {
  testing::StartTestCompany(book, kGoldCode, "Year End Test Ltd");
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "RNT", "EX", "Rent", 5);
  SetNominal(book, 498, "BIT", "  ", "Bank in transit", 10);
  SetNominal(book, 499, "XXX", "  ", "Suspense", 10);
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 5, "Z", 0, "Zero rated");
  book.company.vatReportSelection = 5;
  // The year from April 1994: the year end opens April 1995.
  SetYearStart(book.company, 1994, 4);

  GoldRecords records;
  const int page = OpenNewPage(book);
  records.presentedSale = PostEntry(book, page,
                                    {.account = 1,
                                     .chain = 'R',
                                     .date = 940406,
                                     .payee = "J. Smith",
                                     .gross = 11750,
                                     .vat = 1750,
                                     .reference = "PI001",
                                     .nominalAccount = 1,
                                     .presentation = 'Y'});
  Posting member{.account = 1,
                 .chain = 'R',
                 .date = 940410,
                 .payee = "Counter takings",
                 .gross = 10000,
                 .vat = 0,
                 .reference = "PI002",
                 .vatCode = 5,
                 .nominalAccount = 1,
                 .comment = "Group"};
  std::vector<Posting> group(3, member);
  group[1].gross = 5000;
  group[1].date = 940411;
  group[2].gross = 2500;
  group[2].date = 940412;
  group[2].reference = "PI004";
  records.groupFirst = PostBankingGroup(book, page, group);
  records.markedCheque = PostEntry(book, page,
                                   {.account = 1,
                                    .chain = 'P',
                                    .date = 940408,
                                    .payee = "Wholesale Ltd",
                                    .gross = 5875,
                                    .vat = 875,
                                    .reference = "000102",
                                    .nominalAccount = 2,
                                    .presentation = 'M'});
  records.splitHead =
      PostSplit(book, page, {.account = 1, .chain = 'P', .date = 940415, .payee = "Landlord", .reference = "000103"},
                {{2, 1175, 175, 1, "Repairs"}, {3, 40000, 0, 5, "Rent"}});
  records.cashPayment = PostEntry(book, page,
                                  {.account = 6,
                                   .chain = 'P',
                                   .date = 940409,
                                   .payee = "Post Office",
                                   .gross = 250,
                                   .vat = 0,
                                   .reference = "C1",
                                   .vatCode = 5,
                                   .nominalAccount = 3});

  const int pageTwo = OpenNewPage(book);
  records.pageTwoReceipt = PostEntry(book, pageTwo,
                                     {.account = 1,
                                      .chain = 'R',
                                      .date = 940503,
                                      .payee = "J. Smith",
                                      .gross = 470,
                                      .vat = 70,
                                      .reference = "PI005",
                                      .nominalAccount = 1});
  records.depositReceipt = PostEntry(book, pageTwo,
                                     {.account = 2,
                                      .chain = 'R',
                                      .date = 940505,
                                      .payee = "Interest",
                                      .gross = 2000,
                                      .vat = 0,
                                      .reference = "INT",
                                      .vatCode = 5,
                                      .nominalAccount = 1});
  records.depositPayment = PostEntry(book, pageTwo,
                                     {.account = 2,
                                      .chain = 'P',
                                      .date = 940420,
                                      .payee = "Bank charges",
                                      .gross = 1500,
                                      .vat = 0,
                                      .reference = "CHG",
                                      .vatCode = 5,
                                      .nominalAccount = 3});

  // Last year's items stand in records after this year's, so that
  // carrying them again gives them new numbers.
  records.lastYearsCheque = AddUnpresentedItem(book, 1,
                                               {.account = 1,
                                                .chain = 'P',
                                                .date = 940320,
                                                .payee = "Old Supplier",
                                                .gross = 4700,
                                                .vat = 700,
                                                .reference = "000101",
                                                .nominalAccount = 2});
  records.lastYearsReceipt = AddUnpresentedItem(book, 1,
                                                {.account = 1,
                                                 .chain = 'R',
                                                 .date = 940325,
                                                 .payee = "Old Customer",
                                                 .gross = 3000,
                                                 .vat = 0,
                                                 .reference = "PI000",
                                                 .vatCode = 5,
                                                 .nominalAccount = 1});
  SetPresentation(book, records.lastYearsReceipt, 'Y');

  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  // Nominal 300 is not in use, yet holds totals.
  book.nominals[300].total = 1234;
  book.nominals[300].vatTotal = 56;
  const char unused[] = "ABCDEFGHIJKL";
  for (int i = 0; i < 12; ++i) book.pages[PageRecordNumber(2, 10)].unused[i] = unused[i];
  return records;
}

inline void WriteBook(const TempInstallation& home, const CompanyBook& book) {
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
}

// ---------------------------------------------------------------------------
// What a completed year end leaves.

struct YearEndResult {
  std::vector<TranRecord> trans;                                   // TRAN records 1 to k
  std::array<PageRecord, kBankAccountCount + 1> broughtForward{};  // UP records [1..5]
  std::array<PageRecord, kAccountCount + 1> pages{};               // PAGE records [1..10]
  std::array<NominalRecord, kNominalCount + 1> nominals{};
  CompanyRecord company{};
};

template <typename Record>
std::string Bytes(const Record* first, std::size_t count) {
  std::string bytes;
  for (std::size_t index = 0; index < count; ++index) {
    const auto image = EncodeRecord(first[index]);
    bytes.append(reinterpret_cast<const char*>(image.data()), image.size());
  }
  return bytes;
}

// The closing balance of the last page of an account in the book.
inline std::int32_t BookClosingBalance(const CompanyBook& book, int account) {
  int record = account;
  while (book.pages[record].nextPage != 0) record = book.pages[record].nextPage;
  return book.pages[record].closingBalance;
}

// The parts of the result that do not depend on the carried items: the
// cleared nominal file, the rebuilt page file and the company record.
inline YearEndResult BalancesResult(const CompanyBook& book, int carried) {
  YearEndResult result;
  const PageRecord& lastRead = book.pages[PageRecordNumber(book.pageCount, 10)];
  for (int account = 1; account <= kAccountCount; ++account) {
    PageRecord page;
    page.pageNumber = 1;
    page.accountKind = AccountKind(account);
    page.accountDigit = AccountDigit(account);
    page.openingBalance = BookClosingBalance(book, account);
    page.closingBalance = page.openingBalance;
    page.unused = lastRead.unused;  // not set by the year end
    result.pages[account] = page;
  }
  result.nominals = book.nominals;
  for (NominalRecord& nominal : result.nominals) {
    nominal.total = 0;
    nominal.vatTotal = 0;
  }
  result.company = book.company;
  for (int account = 1; account <= kAccountCount; ++account) {
    result.company.accounts[account - 1].openingBalance = result.pages[account].openingBalance;
  }
  result.company.nextFreePage = 11;
  result.company.nextFreeTransaction = static_cast<std::int16_t>(carried + 1);
  result.company.vatReportSelection = 1;
  // The next year starts a year after the closed one: the recorded start,
  // or else the month of the earliest entry of the first pages.
  CompanyDetails year = GetCompanyDetails(book.company);
  if (!year.HasYearStart()) {
    std::int32_t earliest = 0;
    for (int account = 1; account <= kAccountCount; ++account) {
      const PageRecord& first = book.pages[account];
      if ((first.receiptTally > 0 || first.paymentTally > 0) && (earliest == 0 || first.earliestDate < earliest)) {
        earliest = first.earliestDate;
      }
    }
    if (earliest != 0) {
      const int twoDigits = static_cast<int>(earliest / 10000);
      year.yearStartYear = twoDigits < 50 ? 2000 + twoDigits : 1900 + twoDigits;
      year.yearStartMonth = static_cast<int>(earliest / 100 % 100);
    }
  }
  if (year.HasYearStart()) SetYearStart(result.company, year.yearStartYear + 1, year.yearStartMonth);
  for (int account = 1; account <= kBankAccountCount; ++account) {
    PageRecord& up = result.broughtForward[account];
    up.pageNumber = -1;
    up.accountKind = 'B';
    up.accountDigit = AccountDigit(account);
  }
  return result;
}

// An entry as it is carried: the year end's page number, links and
// nominal account, everything else as it was.
inline TranRecord Carried(const TranRecord& original, int previous, int next, int nominal) {
  TranRecord record = original;
  record.pageNumber = -1;
  record.previous = static_cast<std::int16_t>(previous);
  record.next = static_cast<std::int16_t>(next);
  record.nominalAccount = static_cast<std::int16_t>(nominal);
  return record;
}

// The year end of the gold book with carry forward, worked out by hand:
//   1  last year's cheque 47.00            (payments of account 1: 1, 3)
//   2  the banking group as one 175.00     (receipts of account 1: 2, 10)
//   3  the split payment, analysis 4 to 9
//  10  page 2's receipt 4.70
//  11  account 2's receipt 20.00, 12 its payment 15.00
inline YearEndResult GoldResultWithCarry(const CompanyBook& book, const GoldRecords& r) {
  const auto& t = book.trans;
  YearEndResult result = BalancesResult(book, 12);
  result.trans.push_back(Carried(t[r.lastYearsCheque], 0, 3, 99));
  TranRecord group = Carried(t[r.groupFirst], 0, 10, 498);
  group.gross = 17500;
  group.vat = 0;
  group.vatCode = -1;
  group.bankingGroup = ' ';
  result.trans.push_back(group);
  TranRecord head = Carried(t[r.splitHead], 1, 0, 99);
  head.analysisLink = 4;
  result.trans.push_back(head);
  for (int line = 0; line < kAnalysisBlock; ++line) {
    TranRecord analysis = t[r.splitHead + 1 + line];
    analysis.next = static_cast<std::int16_t>(line < kAnalysisBlock - 1 ? 5 + line : 0);
    result.trans.push_back(analysis);
  }
  result.trans.push_back(Carried(t[r.pageTwoReceipt], 2, 0, 498));
  result.trans.push_back(Carried(t[r.depositReceipt], 0, 0, 498));
  result.trans.push_back(Carried(t[r.depositPayment], 0, 0, 99));

  PageRecord& one = result.broughtForward[1];
  one.firstReceipt = 2;
  one.lastReceipt = 10;
  one.receiptTally = 2;
  one.firstPayment = 1;
  one.lastPayment = 3;
  one.paymentTally = 2;
  one.earliestDate = 940320;
  one.latestDate = 940503;
  one.receiptsTotal = 17500 + 470;
  one.receiptsVat = 70;
  one.paymentsTotal = 4700 + 41175;
  one.paymentsVat = 700 + 175;
  one.closingBalance = one.receiptsTotal - one.paymentsTotal;
  PageRecord& two = result.broughtForward[2];
  two.firstReceipt = 11;
  two.lastReceipt = 11;
  two.receiptTally = 1;
  two.firstPayment = 12;
  two.lastPayment = 12;
  two.paymentTally = 1;
  two.earliestDate = 940420;
  two.latestDate = 940505;
  two.receiptsTotal = 2000;
  two.paymentsTotal = 1500;
  two.closingBalance = 500;
  return result;
}

// ---------------------------------------------------------------------------
// Byte snapshots.

inline std::string DataFileName(const std::string& stem, const std::string& code = kGoldCode) {
  return "DATA/" + stem + code;
}

// Every data file of the company (absent files are absent from the map)
// and the whole control file.
struct FileSetSnapshot {
  std::map<std::string, std::string> files;
  std::string control;
  bool operator==(const FileSetSnapshot&) const = default;
};

inline FileSetSnapshot TakeFileSet(const std::string& code = kGoldCode) {
  FileSetSnapshot snapshot;
  for (const char* stem :
       {kTranStem, kPageStem, kNominalStem, kVatRateStem, kUnpresentedStem, kVatControlStem, kYearEndWorkStem}) {
    const std::string name = DataFileName(stem, code);
    if (platform::FileExists(name)) snapshot.files[stem] = ReadFileBytes(name);
  }
  snapshot.control = ReadFileBytes("CONTROL");
  return snapshot;
}

// The file set a completed year end leaves, as bytes.
inline FileSetSnapshot ExpectedFileSet(const FileSetSnapshot& before, const YearEndResult& result, bool carry) {
  FileSetSnapshot expected = before;
  expected.files.erase(kUnpresentedStem);
  expected.files.erase(kTranStem);
  expected.files.erase(kYearEndWorkStem);
  if (carry) {
    expected.files[kTranStem] = Bytes(result.trans.data(), result.trans.size());
    // Records 1 to 5 are rewritten, later ones kept.
    std::string up = before.files.count(kUnpresentedStem) ? before.files.at(kUnpresentedStem) : "";
    const std::string rewritten = Bytes(result.broughtForward.data() + 1, kBankAccountCount);
    if (up.size() < rewritten.size()) up.resize(rewritten.size(), '\0');
    up.replace(0, rewritten.size(), rewritten);
    expected.files[kUnpresentedStem] = up;
  }
  expected.files[kPageStem] = Bytes(result.pages.data() + 1, kAccountCount);
  expected.files[kNominalStem] = Bytes(result.nominals.data() + 1, kNominalCount);
  expected.control.replace(CompanyRecord::kSize, CompanyRecord::kSize, Bytes(&result.company, 1));
  return expected;
}

// The start of the year as the gold company's control record holds it:
// "1994-04" (or "0-0" when not recorded).
inline std::string YearStartInControl(const FileSetSnapshot& snapshot) {
  RecordBytes<CompanyRecord> image{};
  if (snapshot.control.size() < 2 * CompanyRecord::kSize) return "no company record";
  std::copy_n(snapshot.control.begin() + CompanyRecord::kSize, CompanyRecord::kSize,
              reinterpret_cast<char*>(image.data()));
  const CompanyDetails details = GetCompanyDetails(DecodeRecord<CompanyRecord>(image));
  return std::to_string(details.yearStartYear) + "-" + (details.yearStartMonth < 10 ? "0" : "") +
         std::to_string(details.yearStartMonth);
}

// Names what differs between two snapshots, for failure messages.
inline std::string Differences(const FileSetSnapshot& actual, const FileSetSnapshot& expected) {
  std::string text;
  std::map<std::string, bool> names;
  for (const auto& [name, bytes] : actual.files) names[name] = true;
  for (const auto& [name, bytes] : expected.files) names[name] = true;
  for (const auto& [name, ignored] : names) {
    const bool inActual = actual.files.count(name) != 0;
    const bool inExpected = expected.files.count(name) != 0;
    if (inActual != inExpected) {
      text += name + (inActual ? " should not exist; " : " is missing; ");
      continue;
    }
    const std::string& a = actual.files.at(name);
    const std::string& e = expected.files.at(name);
    if (a == e) continue;
    std::size_t at = 0;
    while (at < a.size() && at < e.size() && a[at] == e[at]) ++at;
    text += name + " differs at byte " + std::to_string(at) + " (sizes " + std::to_string(a.size()) + ", " +
            std::to_string(e.size()) + "); ";
  }
  if (actual.control != expected.control) text += "CONTROL differs; ";
  return text.empty() ? "none" : text;
}

// Whether the installation holds any backup folder or mark.
inline bool HasBackupFolder() { return std::filesystem::exists("BACKUP") && !std::filesystem::is_empty("BACKUP"); }

// The backup folders of the installation.
inline std::vector<std::string> BackupFolders() {
  std::vector<std::string> folders;
  if (!std::filesystem::is_directory("BACKUP")) return folders;
  for (const auto& entry : std::filesystem::directory_iterator("BACKUP")) {
    folders.push_back("BACKUP/" + entry.path().filename().string());
  }
  std::sort(folders.begin(), folders.end());
  return folders;
}

// Keys that answer Y twice and then `carryAnswer`, acknowledge the
// completion and leave the package from the main menu.
inline std::string YearEndKeys(const std::string& carryAnswers = "Y") { return "YY" + carryAnswers + "{Enter}{Esc}Y"; }

}  // namespace cashbook::testing
