// Finding the page reconciled to, presenting the matched items up to it
// and the sums behind the unpresented items list and the report, called
// directly on a small company.
#include "common/unpresented_items.h"

#include <gtest/gtest.h>

#include "platform/headless.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/reconciliation_search.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "tests/programs/bkverify/reconciliation_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook::reconcile {
namespace {

using reconcile_fixture::BuildBook;
using reconcile_fixture::InstallBook;
using reconcile_fixture::Lines;
using reconcile_fixture::PrinterText;
using reconcile_fixture::Records;
using reconcile_fixture::Statuses;
using reconcile_fixture::StatusOf;

using Damage = std::function<void(CompanyBook&, const Records&)>;

struct OpenFixture {
  testing::TempInstallation home;
  CompanyBook book;
  Records records;

  explicit OpenFixture(const Damage& change = nullptr) {
    testing::FreshScreen();
    records = BuildBook(book);
    if (change) change(book, records);
    InstallBook(home, book);
    OpenDataFiles();
  }
};

void ClearEveryStatus(CompanyBook& book, const Records&) {
  for (std::size_t record = 1; record < book.trans.size(); ++record) book.trans[record].presentation = ' ';
}

struct PeriodCase {
  const char* name;
  int account;
  int period;
  Damage change;
  int expected;
};

const PeriodCase kPeriodCases[] = {
    {"PeriodGiven", 1, 2, nullptr, 11},
    {"PeriodEqualsLastPage", 1, 3, nullptr, 21},
    {"LastPageWithAMark", 1, 0, nullptr, 11},
    {"PeriodNotAPageFallsBackToMarks", 1, 7, nullptr, 11},
    {"MatchedItemOnLastPage", 1, 0,
     [](CompanyBook& book, const Records& records) { book.trans[records.pageThreeReceipt].presentation = 'X'; }, 21},
    {"PostingMarkOnLastPage", 1, 0,
     [](CompanyBook& book, const Records& records) { book.trans[records.pageThreeCheque].presentation = 'M'; }, 21},
    {"NoMarkAnywhere", 1, 0, ClearEveryStatus, 1},
    {"SecondAccountWithoutMarks", 2, 0, nullptr, 2},
    {"SecondAccountPeriodThree", 2, 3, nullptr, 22},
};

TEST(UnpresentedItems, FindPeriodPage) {
  for (const PeriodCase& test : kPeriodCases) {
    SCOPED_TRACE(test.name);
    OpenFixture fixture(test.change);
    EXPECT_EQ(FindPeriodPage(test.account, test.period), test.expected);
  }
}

TEST(UnpresentedItems, FindPeriodPageEndsOnDamagedLinks) {
  const Damage damages[] = {
      [](CompanyBook& book, const Records& records) {
        ClearEveryStatus(book, records);
        book.pages[11].previousPage = 21;  // 21 -> 11 -> 21 ...
      },
      [](CompanyBook& book, const Records&) { book.pages[21].nextPage = 1; },  // 1 -> 11 -> 21 -> 1 ...
      [](CompanyBook& book, const Records& records) {
        ClearEveryStatus(book, records);
        book.trans[records.pageThreeCheque].next = records.pageThreeCheque;  // a payment chain in a loop
      },
  };
  for (const Damage& damage : damages) {
    OpenFixture fixture(damage);
    const int record = FindPeriodPage(1, 0);
    EXPECT_TRUE(record == 1 || record == 11 || record == 21) << record;
  }
}

// Presents and lists account 1 up to `periodPageRecord` into PRINTER.PRN.
UnpresentedTotals PresentToPrinter(int periodPageRecord) {
  auto& print = Print();
  print.OutputChannel = static_cast<std::int16_t>(OpenOutput("LPT1:BIN"));
  EXPECT_GT(print.OutputChannel, 0);
  SetPrintHeadings(UnpresentedHeadings(1));
  BeginPrintRun();
  UnpresentedTotals totals;
  PresentAndListItems(1, periodPageRecord, totals);
  // The key that answers "Printed to ... - Press any key".
  EXPECT_TRUE(platform::CurrentHeadless()->AppendScript("x"));
  EndPrintRun();
  return totals;
}

void MarkMatches(CompanyBook& book, const Records& records) {
  book.trans[records.cheque].presentation = 'X';
  book.trans[records.group].presentation = 'X';  // the group's "B" member only
  book.trans[records.carriedCheque].presentation = 'X';
  book.trans[records.pageThreeCheque].presentation = 'X';
}

TEST(UnpresentedItems, MatchedItemsBecomePresentedUpToThePeriodPage) {
  OpenFixture fixture(MarkMatches);
  const Records& records = fixture.records;
  const std::string before = Statuses(fixture.home);
  PresentToPrinter(11);

  std::string expected = before;
  for (int record : {records.cheque, records.group, records.group + 1, records.group + 2, records.carriedCheque}) {
    expected[static_cast<std::size_t>(record - 1)] = 'Y';
  }
  const std::string after = Statuses(fixture.home);
  EXPECT_EQ(after, expected);
  EXPECT_EQ(StatusOf(after, records.pageThreeCheque), 'X');  // beyond the period page
  EXPECT_EQ(StatusOf(after, records.unmatchedGroup), ' ');
}

TEST(UnpresentedItems, TotalsOfTheWalk) {
  OpenFixture fixture(MarkMatches);
  const UnpresentedTotals totals = PresentToPrinter(11);
  // Carried: 47.00 (now presented), 25.00, 10.00 (presented); receipt 30.00.
  EXPECT_EQ(totals.carriedPayments, 8200);
  EXPECT_EQ(totals.carriedUnpresentedPayments, 2500);
  EXPECT_EQ(totals.carriedReceipts, 3000);
  EXPECT_EQ(totals.carriedUnpresentedReceipts, 3000);
  EXPECT_EQ(totals.carriedUnpresentedCount, 2);
  // Pages 1 and 2.
  EXPECT_EQ(totals.currentPresentedPayments, 5875 + 1175 + 2000 + 999);
  EXPECT_EQ(totals.currentUnpresentedPayments, 3000 + 700 + 500 + 3000 + 800);
  EXPECT_EQ(totals.currentPresentedReceipts, 6000);
  EXPECT_EQ(totals.currentUnpresentedReceipts, 11750 + 1000 + 300);
  EXPECT_EQ(totals.currentUnpresentedCount, 8);

  // Each unmatched banking group is one line with the group's total and
  // the reference of its last member.
  const auto lines = Lines(PrinterText(fixture.home));
  int groupLines = 0;
  for (const std::string& line : lines) {
    if (line.rfind("R 0001 PI0004", 0) == 0) {
      ++groupLines;
      EXPECT_EQ(line.substr(39), "      3.00");
    }
    if (line.rfind("R 0001 ", 0) == 0 && line.find("PI0003") == std::string::npos &&
        line.find("5.00") != std::string::npos) {
      ADD_FAILURE() << "a member of a group listed on its own: " << line;
    }
  }
  EXPECT_EQ(groupLines, 1);
}

TEST(UnpresentedItems, DamagedChainsEndTheWalk) {
  const Damage damages[] = {
      [](CompanyBook& book, const Records&) {
        book.pages[1].nextPage = 1;  // page 1 links to itself
      },
      [](CompanyBook& book, const Records& records) {
        book.trans[records.unmatchedGroup + 1].bankingGroup = ' ';  // a group without its "E" member
        book.trans[records.unmatchedGroup + 1].next = records.group;
        book.pages[1].receiptTally = 30000;
      },
      [](CompanyBook& book, const Records& records) {
        book.trans[records.differsThenPresented].next = 31000;  // outside the transaction file
        book.pages[1].paymentTally = 30000;
      },
  };
  for (const Damage& damage : damages) {
    OpenFixture fixture(damage);
    const UnpresentedTotals totals = PresentToPrinter(21);
    EXPECT_GT(totals.currentUnpresentedCount, 0);
  }
}

// A record that reads back blank (never written, or its read failed) ends
// its chain: it is neither listed nor counted.
TEST(UnpresentedItems, BlankEntryEndsItsChain) {
  OpenFixture fixture([](CompanyBook& book, const Records& records) { book.trans[records.carriedChequeTwo] = {}; });
  const UnpresentedTotals totals = PresentToPrinter(11);
  EXPECT_EQ(totals.carriedUnpresentedCount, 2);  // the first cheque and the receipt
  EXPECT_EQ(totals.carriedPayments, 4700);
  EXPECT_EQ(reconcile_fixture::Statuses(fixture.home)[static_cast<std::size_t>(fixture.records.carriedChequeTwo - 1)],
            '\0');
}

TEST(UnpresentedItems, ItemLineColumns) {
  // Payments in columns 29-38, receipts in 40-49.
  EXPECT_EQ(UnpresentedItemLine('P', false, 22, "000123", 940405, 4700), "P 0003 000123     05.04.94       47.00");
  EXPECT_EQ(UnpresentedItemLine('R', false, 1, "PI0001", 940411, 11750),
            "R 0001 PI0001     11.04.94                 117.50");
  EXPECT_EQ(UnpresentedItemLine('P', true, -1, std::string("12\0", 3), 0, -5),
            "P UP/I 12" + std::string(24, ' ') + "-0.05");
}

TEST(UnpresentedItems, ReportEndLineNamesThePeriodPage) {
  UnpresentedTotals totals;
  // Sums beyond 32 bits: the lodgements do not fit the column, the
  // balance after the payments does.
  totals.currentPresentedReceipts = 2000000000;
  totals.currentUnpresentedReceipts = 2000000000;
  totals.currentPresentedPayments = 1950000000;
  totals.currentUnpresentedPayments = 1950000000;
  const auto lines = ReconciliationReportLines(0, totals, 22);
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[9], "          CASHBOOK BALANCE AT END (PAGE 3)                  1000000.00");
  EXPECT_EQ(lines[6].substr(60), " <TOO BIG>");
}

}  // namespace
}  // namespace cashbook::reconcile
