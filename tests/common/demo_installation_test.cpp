#include "common/company_details.h"
#include "common/demo_installation.h"
#include "platform/control.h"
#include "common/installation.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "tests/support/status_check.h"
#include "tests/support/file_snapshot.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

// Every file of an installation folder, by relative name.
testing::FileSnapshot Files(const std::string& dir) { return testing::FilesUnder(dir); }

// What the walk through the record routines found.
struct WalkResult {
  std::vector<std::string> faults;
  std::array<std::int64_t, kNominalCount + 1> nominalTotals{};
  std::array<std::int64_t, kNominalCount + 1> nominalVat{};
  std::set<char> statuses;
  int splits = 0;
  int groups = 0;
  int carried = 0;
  int entries = 0;  // on page chains
  std::int32_t earliest = 99999999, latest = 0;
};

// Walks every chain of every page of the open company exactly as the
// function programs do, through GetPageOrUp and GetTran, checking the
// invariants that the posting program keeps.
class ChainWalker {
 public:
  explicit ChainWalker(WalkResult& result) : result_(result) {}

  void Walk() {
    const SharedState& state = Shared();
    for (int account = 1; account <= kAccountCount; ++account) {
      if (account <= kBankAccountCount) WalkPage(-account, -1, account);
      std::int32_t balance = state.accounts[account].openingBalance;
      int record = account;
      int previous = 0;
      for (int page = 1; record != 0; ++page) {
        PageRecord buffer;
        GetPageOrUp(record, buffer);
        Check(record == 10 * (page - 1) + account, record, "page record number");
        Check(buffer.pageNumber == page, record, "page number");
        Check(buffer.previousPage == previous, record, "previous page link");
        Check(buffer.openingBalance == balance, record, "opening balance = previous closing");
        WalkPage(record, page, account);
        balance = buffer.closingBalance;
        previous = record;
        record = buffer.nextPage;
        if (page > kDemoPages) {
          Check(false, record, "too many pages");
          break;
        }
      }
    }
  }

 private:
  void Check(bool holds, int where, const std::string& what) {
    if (!holds) result_.faults.push_back("record " + std::to_string(where) + ": " + what);
  }

  void WalkPage(int pageRecord, int page, int account) {
    PageRecord buffer;
    GetPageOrUp(pageRecord, buffer);
    // A company without carried items has no UP file; its records read as
    // NUL bytes, an empty page.
    const bool missing = page < 0 && EncodeRecord(buffer) == RecordBytes<PageRecord>{};
    Check(missing || (buffer.accountKind == AccountKind(account) && buffer.accountDigit == AccountDigit(account)), pageRecord,
          "page account");
    std::int32_t earliest = 0, latest = 0;
    bool any = false;
    std::int64_t receipts = 0, payments = 0;
    WalkChain(buffer, pageRecord, page, 'R', earliest, latest, any, receipts);
    WalkChain(buffer, pageRecord, page, 'P', earliest, latest, any, payments);
    Check(buffer.earliestDate == earliest && buffer.latestDate == latest, pageRecord, "dates");
    Check(buffer.closingBalance == buffer.openingBalance + receipts - payments, pageRecord, "closing balance");
    if (page < 0) Check(buffer.openingBalance == 0 && buffer.nextPage == 0, pageRecord, "carried page");
  }

  void WalkChain(const PageRecord& page, int pageRecord, int pageNumber, char chain, std::int32_t& earliest,
                 std::int32_t& latest, bool& any, std::int64_t& total) {
    const bool receipts = chain == 'R';
    const int tally = receipts ? page.receiptTally : page.paymentTally;
    int current = receipts ? page.firstReceipt : page.firstPayment;
    int previous = 0, found = 0;
    std::int64_t vat = 0;
    bool inGroup = false;
    while (current != 0 && found <= Shared().tranRecordCount) {
      TranRecord entry;
      GetTran(current, entry);
      ++found;
      Check(entry.pageNumber == pageNumber && entry.chain == chain && entry.accountKind == page.accountKind &&
                entry.accountDigit == page.accountDigit,
            current, "identity");
      Check(entry.previous == previous, current, "previous link");
      total += entry.gross;
      vat += entry.vat;
      if (!any) earliest = latest = entry.date;
      earliest = std::min(earliest, entry.date);
      latest = std::max(latest, entry.date);
      result_.statuses.insert(entry.presentation);
      if (pageNumber < 0) {
        ++result_.carried;
      } else {
        ++result_.entries;
        result_.earliest = std::min(result_.earliest, entry.date);
        result_.latest = std::max(result_.latest, entry.date);
      }
      any = true;
      if (entry.bankingGroup == 'B') {
        Check(!inGroup && receipts, current, "group start");
        inGroup = true;
        ++result_.groups;
      } else if (entry.bankingGroup == 'E') {
        Check(inGroup, current, "group end without start");
        inGroup = false;
      }
      if (entry.analysisLink > 0) {
        WalkSplit(entry, current, pageNumber > 0);
      } else if (pageNumber > 0 && entry.nominalAccount >= 1 && entry.nominalAccount <= kNominalCount) {
        result_.nominalTotals[entry.nominalAccount] += entry.gross;
        result_.nominalVat[entry.nominalAccount] += entry.vat;
      } else if (pageNumber > 0) {
        Check(false, current, "nominal account out of range");
      }
      previous = current;
      current = entry.next;
    }
    Check(!inGroup, pageRecord, "group left open");
    Check(found == tally, pageRecord, "tally");
    Check(previous == (receipts ? page.lastReceipt : page.lastPayment), pageRecord, "last marker");
    Check(vat == (receipts ? page.receiptsVat : page.paymentsVat), pageRecord, "VAT total");
    Check(total == (receipts ? page.receiptsTotal : page.paymentsTotal), pageRecord, "total");
  }

  void WalkSplit(const TranRecord& head, int headRecord, bool countNominals) {
    ++result_.splits;
    Check(head.nominalAccount == -1, headRecord, "split head nominal");
    Check(head.analysisLink == headRecord + 1, headRecord, "analysis block follows the head");
    std::int64_t gross = 0, vat = 0;
    int line = head.analysisLink;
    int steps = 0;
    while (line != 0 && steps < 6) {
      Check(line >= head.analysisLink && line < head.analysisLink + 6, headRecord, "analysis line in its block");
      TranRecord analysis;
      GetTran(line, analysis);
      gross += analysis.gross;
      vat += analysis.vat;
      if (countNominals) {
        result_.nominalTotals[analysis.nominalAccount] += analysis.gross;
        result_.nominalVat[analysis.nominalAccount] += analysis.vat;
      }
      ++steps;
      line = analysis.next;
    }
    Check(line == 0, headRecord, "analysis lines end");
    Check(gross == head.gross && vat == head.vat, headRecord, "split head = sum of lines");
    // The unused rest of the block is blank.
    for (int rest = head.analysisLink + steps; rest < head.analysisLink + 6; ++rest) {
      TranRecord unused;
      GetTran(rest, unused);
      Check(unused.gross == 0 && unused.vat == 0 && unused.nominalAccount == 0, rest, "unused analysis line");
    }
  }

  WalkResult& result_;
};

class DemoInstallationTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::FreshScreen(); }
  void TearDown() override { platform::CloseAllFiles(); }

  // Builds the demo into the test's installation, dated from 21 December
  // 2026 (the year April 2025 to March 2026), and opens company `index`.
  void BuildAndOpen(int entries, int company) {
    const Status built = BuildDemoInstallation(home_.path(), entries, 7, CASHBOOK_SHARE_DIR, 20261221);
    ASSERT_TRUE(built.ok()) << built.text();
    testing::PrepareCompany(company, "1");
    OpenDataFiles();
  }

  testing::TempInstallation home_;
};

TEST_F(DemoInstallationTest, EveryChainOfTheDemoCompanyHoldsTogether) {
  BuildAndOpen(kDemoDefaultEntries, 1);
  const SharedState& state = Shared();
  EXPECT_EQ(state.companyCode, "DEMO");
  EXPECT_EQ(state.tranRecordCount, kDemoDefaultEntries);
  EXPECT_EQ(state.pageRecordLimit, 10 * kDemoPages + 1);

  WalkResult result;
  ChainWalker(result).Walk();
  EXPECT_EQ(result.faults, std::vector<std::string>{});

  // Nominal totals are the sums over the entries and analysis lines.
  LoadNominalTable();
  for (int n = 1; n <= kNominalCount; ++n) {
    EXPECT_EQ(state.nominalTable[n].total, result.nominalTotals[n]) << n;
    EXPECT_EQ(state.nominalTable[n].vatTotal, result.nominalVat[n]) << n;
  }
  EXPECT_EQ(result.nominalTotals[0], 0);
  // A year of entries with all the kinds the programs meet.
  EXPECT_GE(result.earliest, 250401);
  EXPECT_LE(result.latest, 260331);
  EXPECT_GE(result.splits, kDemoPages);
  EXPECT_GE(result.groups, kDemoPages);
  EXPECT_GT(result.carried, 0);
  EXPECT_EQ(result.statuses, (std::set<char>{' ', 'Y', 'M'}));
  // Every record is on a chain or in an analysis block.
  EXPECT_EQ(result.entries + result.carried + 6 * result.splits, kDemoDefaultEntries);
}

TEST_F(DemoInstallationTest, ChartAccountsAndRatesFollowTheRules) {
  BuildAndOpen(kDemoDefaultEntries, 1);
  SharedState& state = Shared();
  for (int account = 1; account <= kAccountCount; ++account) {
    EXPECT_NE(TrimRight(TextOf(state.accounts[account].name)), "") << account;
  }
  LoadNominalTable();
  LoadVatTable();
  std::set<std::string> groups, codes;
  int inUse = 0;
  for (int n = 1; n <= kNominalCount; ++n) {
    const NominalRecord& record = state.nominalTable[n];
    if (!InUse(record)) continue;
    ++inUse;
    const std::string group = TextOf(record.group);
    groups.insert(group);
    EXPECT_TRUE(codes.insert(TextOf(record.code)).second) << "code used twice: " << TextOf(record.code);
    const bool trading = group == "TI" || group == "TP";
    EXPECT_TRUE(trading ? (record.vatCode >= 1 && record.vatCode <= 4) || record.vatCode == 10
                        : record.vatCode >= 5 && record.vatCode <= 10)
        << n << " " << group << " " << record.vatCode;
  }
  EXPECT_GE(inUse, 60);
  EXPECT_EQ(groups, (std::set<std::string>{"TI", "OI", "OR", "TP", "EX", "OP", "  "}));
  EXPECT_EQ(TextOf(state.nominalTable[498].code), "BIT");
  EXPECT_EQ(TextOf(state.nominalTable[499].code), "UNP");
  // Today's UK rates.
  EXPECT_EQ(state.vatTable[1].rate, 2000);
  EXPECT_EQ(state.vatTable[2].rate, 0);
  EXPECT_EQ(state.vatTable[3].rate, 500);
  EXPECT_EQ(TrimRight(TextOf(state.vatTable[9].name)), "Exempt");
  EXPECT_EQ(TrimRight(TextOf(state.vatTable[10].name)), "Outside");
  EXPECT_EQ(state.company.vatReportSelection, 1);
  EXPECT_EQ(TextOf(state.company.companyCode), "DEMO");

  const std::string selections = testing::ReadFileBytes(home_.File("DATA/VATCONTDEMO"));
  ASSERT_EQ(selections.size(), 13u * 16);
  VatControlRecord first, fifth;
  Decode(reinterpret_cast<const std::uint8_t*>(selections.data()), first);
  Decode(reinterpret_cast<const std::uint8_t*>(selections.data()) + 4 * 16, fifth);
  EXPECT_EQ(first.startPage, 1);
  EXPECT_EQ(first.finishPage, 3);
  EXPECT_EQ(fifth.finishPage, 12);
}

TEST(DemoYear, TheLastCompleteFinancialYearBeforeTheReferenceDate) {
  struct Row {
    int referenceDate;
    int yearStart;
  };
  const std::vector<Row> rows = {
      {20261221, 2025},  // April 2025 to March 2026
      {20260401, 2025},  // the new year has only begun
      {20260331, 2024},  // the year 2025/26 ends today: not complete
      {20260115, 2024},
      {20000101, 1998},
  };
  for (const Row& row : rows) EXPECT_EQ(DemoYearStart(row.referenceDate), row.yearStart) << row.referenceDate;
  EXPECT_EQ(DemoYearStart(0), DemoYearStart(TodayAsReferenceDate()));
}

TEST_F(DemoInstallationTest, BothCompaniesRecordTheirYearAndVatRegistration) {
  BuildAndOpen(100, 1);
  const CompanyDetails demo = GetCompanyDetails(Shared().company);
  EXPECT_EQ(demo.yearStartYear, 2025);
  EXPECT_EQ(demo.yearStartMonth, 4);
  EXPECT_TRUE(demo.vatRegistered);
  EXPECT_EQ(demo.vatNumber.size(), 9u);
  // Page 1 is April 2025, page 12 March 2026.
  EXPECT_EQ(PageOfDate(demo, 250415), 1);
  EXPECT_EQ(PageOfDate(demo, 260315), 12);
  platform::CloseAllFiles();
  testing::PrepareCompany(2, "1");
  const CompanyDetails shop = GetCompanyDetails(Shared().company);
  EXPECT_EQ(shop.yearStartYear, 2025);
  EXPECT_TRUE(shop.vatRegisteredRecorded);
  EXPECT_FALSE(shop.vatRegistered);
}

TEST_F(DemoInstallationTest, SmallCompanyHoldsTogetherWithBlankAccounts) {
  BuildAndOpen(50, 2);
  const SharedState& state = Shared();
  EXPECT_EQ(state.companyCode, "SHOP");
  EXPECT_EQ(TrimRight(TextOf(state.accounts[3].name)), "");
  EXPECT_FALSE(fs::exists(home_.File("DATA/UPSHOP")));
  WalkResult result;
  ChainWalker(result).Walk();
  EXPECT_EQ(result.faults, std::vector<std::string>{});
  EXPECT_EQ(result.entries, state.tranRecordCount);
}

TEST_F(DemoInstallationTest, SameSeedGivesTheSameBytes) {
  const std::string first = home_.File("first"), again = home_.File("again"), other = home_.File("other");
  Status built = BuildDemoInstallation(first, 900, 42);
  ASSERT_TRUE(built.ok()) << built.text();
  built = BuildDemoInstallation(again, 900, 42);
  ASSERT_TRUE(built.ok()) << built.text();
  built = BuildDemoInstallation(other, 900, 43);
  ASSERT_TRUE(built.ok()) << built.text();
  EXPECT_EQ(Files(first), Files(again));
  EXPECT_NE(Files(first)["DATA/TRANDEMO"], Files(other)["DATA/TRANDEMO"]);
  // Building again over an existing installation gives the same files.
  built = BuildDemoInstallation(again, 900, 42);
  ASSERT_TRUE(built.ok()) << built.text();
  EXPECT_EQ(Files(first), Files(again));
}

TEST_F(DemoInstallationTest, ShippedFilesAreCopied) {
  const std::string share = home_.File("share");
  fs::create_directories(share);
  testing::WriteFileBytes(share + "/PRINTERS.DRV", "driver\r\n");
  testing::WriteFileBytes(share + "/NOM.SCC", std::string("\xFD\0\0", 3));
  const std::string dir = home_.File("installed");
  const Status built = BuildDemoInstallation(dir, 10, 1, share);
  ASSERT_TRUE(built.ok()) << built.text();
  EXPECT_EQ(testing::ReadFileBytes(dir + "/PRINTERS.DRV"), "driver\r\n");
  EXPECT_EQ(testing::ReadFileBytes(dir + "/NOM.SCC"), std::string("\xFD\0\0", 3));
  EXPECT_FALSE(fs::exists(dir + "/IOERROR.HLP"));
  // The folder the default settings print to.
  EXPECT_TRUE(fs::is_directory(dir + "/PRINTOUT"));
}

TEST_F(DemoInstallationTest, AnEmptyInstallationHasItsPrintFolder) {
  const std::string dir = home_.File("empty");
  const Status made = CreateInstallation(dir);
  ASSERT_TRUE(made) << made.text();
  EXPECT_TRUE(fs::is_directory(dir + "/PRINTOUT"));
  EXPECT_TRUE(fs::is_regular_file(dir + "/CONTROL"));
  // Its reports go to files in PRINTOUT as UTF-8 text.
  const std::string settings = testing::ReadFileBytes(dir + "/CASHBOOK.INI");
  EXPECT_NE(settings.find("printer_name=TEXT-UTF8\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("printer_output=folder:PRINTOUT\n"), std::string::npos) << settings;
  // An installation that has its settings keeps them.
  testing::WriteFileBytes(dir + "/CASHBOOK.INI", "printer_name=LASER\n");
  fs::remove(dir + "/CONTROL");
  const Status again = CreateInstallation(dir);
  ASSERT_TRUE(again) << again.text();
  EXPECT_EQ(testing::ReadFileBytes(dir + "/CASHBOOK.INI"), "printer_name=LASER\n");
}

TEST_F(DemoInstallationTest, EntryCountsFromNoneToAFullFile) {
  for (int entries : {0, 1, 9, 19, 20, 137, kMaxTransactionRecords}) {
    CompanyBook book;
    BuildDemoCompany(book, entries, 3);
    EXPECT_EQ(TransactionCount(book), entries);
    EXPECT_EQ(VerifyCompanyBook(book), std::vector<std::string>{}) << entries;
    EXPECT_EQ(book.pageCount, kDemoPages);
  }
  const std::string outOfRange =
      "the number of entries must lie between 0 and " + std::to_string(kMaxTransactionRecords);
  const Status tooMany = BuildDemoInstallation(home_.File("x"), kMaxTransactionRecords + 1, 1);
  EXPECT_FALSE(tooMany.ok());
  EXPECT_EQ(tooMany.text(), outOfRange);
  const Status negative = BuildDemoInstallation(home_.File("x"), -1, 1);
  EXPECT_FALSE(negative.ok());
  EXPECT_EQ(negative.text(), outOfRange);
}

TEST_F(DemoInstallationTest, CommandLineToolShowsItsUsage) {
  const std::string tool = std::string(CASHBOOK_BINARY_DIR) + "/cashbook-demo";
  const std::string out = home_.File("usage.txt");
  const int status = std::system((tool + " --help >" + out).c_str());
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(testing::ReadFileBytes(out).rfind("usage: cashbook-demo DIR", 0), 0u) << testing::ReadFileBytes(out);
  // A wrong argument is still a usage error.
  const int wrong = std::system((tool + " --no-such-option 2>/dev/null").c_str());
  ASSERT_TRUE(WIFEXITED(wrong));
  EXPECT_EQ(WEXITSTATUS(wrong), platform::kExitUsage);
}

TEST_F(DemoInstallationTest, CommandLineToolDatesTheBooksFromItsDate) {
  const std::string tool = std::string(CASHBOOK_BINARY_DIR) + "/cashbook-demo";
  const std::string dir = home_.File("dated");
  ASSERT_EQ(std::system((tool + " " + dir + " --entries 50 --date 20240601").c_str()), 0);
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(dir, "DEMO", book, record)));
  EXPECT_EQ(GetCompanyDetails(book.company).yearStartYear, 2023);
}

TEST_F(DemoInstallationTest, CommandLineToolBuildsAFullInstallation) {
  const std::string tool = std::string(CASHBOOK_BINARY_DIR) + "/cashbook-demo";
  const std::string dir = home_.File("full");
  ASSERT_EQ(std::system((tool + " " + dir + " --entries 32767 --seed 5").c_str()), 0);
  EXPECT_EQ(testing::ReadFileBytes(dir + "/DATA/TRANDEMO").size(), 128u * 32767);
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(dir, "DEMO", book, record)));
  EXPECT_EQ(VerifyCompanyBook(book), std::vector<std::string>{});
  EXPECT_EQ(static_cast<std::uint16_t>(book.company.nextFreeTransaction), 32768);

  for (const std::string& arguments : {dir + " --entries 32768", std::string("--entries 5"), dir + " --seed x"}) {
    const int status = std::system((tool + " " + arguments + " 2>/dev/null").c_str());
    EXPECT_NE(status, 0) << arguments;
  }
}

}  // namespace
}  // namespace cashbook
