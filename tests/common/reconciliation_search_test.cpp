// The forward and reverse statement searches on a small company: every
// search state, duplicates, banking groups, carried items and the period
// limit, the "X" mark written for a match and nothing else changed, and
// damaged links that must neither hang a search nor stop the program.
#include "common/reconciliation_search.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>

#include "common/data_files.h"
#include "common/posting.h"
#include "tests/programs/bkverify/reconciliation_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook::reconcile {
namespace {

using reconcile_fixture::BuildBook;
using reconcile_fixture::InstallBook;
using reconcile_fixture::Records;
using reconcile_fixture::Statuses;
using reconcile_fixture::StatusOf;

// A fresh installation of the fixture (damaged first when asked) with the
// data files open, ready for direct calls of the searches.
struct OpenFixture {
  testing::TempInstallation home;
  CompanyBook book;
  // Entry numbers as BuildBook handed them out. The tests name entries through these fields, so
  // they do not depend on the order in which the fixture posts.
  Records records;

  // The order matters: BuildBook yields the record numbers that the damage needs, the damage edits
  // the book in memory, and InstallBook then writes it out for OpenDataFiles. Damage made after
  // InstallBook would change the memory copy alone and the searches would run on sound links.
  explicit OpenFixture(const std::function<void(CompanyBook&, const Records&)>& damage = nullptr) {
    testing::FreshScreen();
    records = BuildBook(book);
    // The default nullptr gives an empty std::function, which tests false here; calling it would
    // throw std::bad_function_call.
    if (damage) damage(book, records);
    InstallBook(home, book);
    OpenDataFiles();
  }
};

// The amount is in pence, so 5875 stands for 58.75.
StatementLine Line(char type, const std::string& reference, std::int32_t amount) {
  return StatementLine{type, reference, amount};
}

// Expected values for one search on a fresh fixture. A cashbookAmount is compared for
// kAmountDiffers alone; the 0 in the other rows is a filler and asserts nothing.
struct SearchCase {
  const char* name;
  char direction;  // 'F' or 'R'
  int account;
  int period;
  StatementLine line;
  int state;
  // A pointer to member, because the record number exists only once BuildBook has run for the
  // case, while this table is built before any test starts.
  int Records::*marked;  // the record that must become "X", or nullptr
  std::int32_t cashbookAmount;
  int endPageRecord;
};

// Rows in pairs show that direction decides the outcome. Reference 000104 is in the book twice at
// 30.00: forward marks the one on page record 1, reverse the one on 11. With no match the entry
// met last sets the state: 000106 is differing then presented going forward, so kAlreadyPresented,
// and the other way round in reverse, so kAmountDiffers with 500. A match further on still wins
// over an earlier difference, as 000105 for 800 shows. Carried items report -1 as their page
// record.
const SearchCase kSearchCases[] = {
    {"ForwardMatch", 'F', 1, 0, Line('P', "000101", 5875), kMatched, &Records::cheque, 0, 1},
    {"ReverseMatch", 'R', 1, 0, Line('P', "000101", 5875), kMatched, &Records::cheque, 0, 1},
    {"TrailingBlanksIgnored", 'F', 1, 0, Line('P', "000101   ", 5875), kMatched, &Records::cheque, 0, 1},
    {"LeadingBlankNeverMatches", 'F', 1, 0, Line('P', " 000101", 5875), kNotFound, nullptr, 0, 0},
    {"TypeChoosesTheChain", 'F', 1, 0, Line('R', "000101", 5875), kNotFound, nullptr, 0, 0},
    {"NotFound", 'R', 1, 0, Line('P', "999999", 100), kNotFound, nullptr, 0, 0},
    {"AlreadyPresented", 'F', 1, 0, Line('P', "000102", 1175), kAlreadyPresented, nullptr, 0, 0},
    {"PresentedByPostingProgram", 'R', 1, 0, Line('P', "000103", 2000), kAlreadyPresented, nullptr, 0, 0},
    {"AmountDiffers", 'F', 1, 0, Line('P', "000101", 5000), kAmountDiffers, nullptr, 5875, 0},
    {"AmountDiffersAtPeriodPage", 'F', 1, 1, Line('P', "000101", 1), kAmountDiffers, nullptr, 5875, 1},
    {"DuplicateForwardMarksFirst", 'F', 1, 0, Line('P', "000104", 3000), kMatched, &Records::duplicateOne, 0, 1},
    {"DuplicateReverseMarksLast", 'R', 1, 0, Line('P', "000104", 3000), kMatched, &Records::duplicateTwo, 0, 11},
    {"DiffersThenMatchesForward", 'F', 1, 0, Line('P', "000105", 800), kMatched, &Records::differsSecond, 0, 11},
    {"DiffersThenMatchesReverse", 'R', 1, 0, Line('P', "000105", 700), kMatched, &Records::differsFirst, 0, 1},
    {"DiffersThenPresented", 'F', 1, 0, Line('P', "000106", 999), kAlreadyPresented, nullptr, 0, 0},
    {"PresentedThenDiffers", 'R', 1, 0, Line('P', "000106", 999), kAmountDiffers, nullptr, 500, 0},
    {"GroupForward", 'F', 1, 0, Line('R', "PI0002", 6000), kMatched, &Records::group, 0, 1},
    {"GroupReverse", 'R', 1, 0, Line('R', "PI0002", 6000), kMatched, &Records::group, 0, 1},
    {"GroupMemberAloneDiffers", 'F', 1, 0, Line('R', "PI0002", 1000), kAmountDiffers, nullptr, 6000, 0},
    {"GroupBlankEndForward", 'F', 1, 0, Line('R', "PI0003", 1000), kMatched, &Records::groupBlankEnd, 0, 1},
    {"GroupBlankEndReverse", 'R', 1, 0, Line('R', "PI0003", 1000), kMatched, &Records::groupBlankEnd, 0, 1},
    {"CarriedItemForward", 'F', 1, 0, Line('P', "000090", 4700), kMatched, &Records::carriedCheque, 0, -1},
    {"CarriedItemReverse", 'R', 1, 0, Line('P', "000091", 2500), kMatched, &Records::carriedChequeTwo, 0, -1},
    {"PeriodStopsForward", 'F', 1, 2, Line('P', "000107", 1234), kNotFound, nullptr, 0, 11},
    {"PeriodStartsReverse", 'R', 1, 2, Line('P', "000107", 1234), kNotFound, nullptr, 0, 0},
    {"PeriodBeyondLastPageForward", 'F', 1, 9, Line('P', "000107", 1234), kMatched, &Records::pageThreeCheque, 0, 21},
    {"PeriodBeyondLastPageReverse", 'R', 1, 9, Line('P', "000107", 1234), kMatched, &Records::pageThreeCheque, 0, 21},
    {"PeriodBeyondPageFileReverse", 'R', 1, 9998, Line('R', "PI0005", 4000), kMatched, &Records::pageThreeReceipt, 0,
     21},
    {"SecondBankAccount", 'F', 2, 0, Line('R', "DEP1", 1500), kMatched, &Records::depositReceipt, 0, 22},
    {"OtherAccountNotSearched", 'F', 1, 0, Line('R', "DEP1", 1500), kNotFound, nullptr, 0, 0},
};

TEST(StatementMatching, SearchStatesAndMarks) {
  for (const SearchCase& test : kSearchCases) {
    SCOPED_TRACE(test.name);
    // Built anew for each case, since a match is written to the data files. ForwardMatch and
    // ReverseMatch mark the same cheque; on shared files the second would find the X already there
    // and pass even if it wrote nothing.
    OpenFixture fixture;
    const std::string before = Statuses(fixture.home);
    const SearchResult result = test.direction == 'F' ? SearchForward(test.account, test.period, test.line)
                                                      : SearchReverse(test.account, test.period, test.line);
    EXPECT_EQ(result.state, test.state);
    EXPECT_EQ(result.endPageRecord, test.endPageRecord);
    // The other states leave this field unchecked, so a caller should read cashbookAmount for
    // kAmountDiffers only.
    if (test.state == kAmountDiffers) {
      EXPECT_EQ(result.cashbookAmount, test.cashbookAmount);
    }

    // The expected string starts as a copy of the statuses before the search, so comparing it
    // whole catches a mark on a wrong record as well as a missing one. With no marked record it
    // stays equal to the copy.
    std::string expected = before;
    if (test.marked != nullptr) {
      const int marked = fixture.records.*test.marked;
      EXPECT_EQ(result.markedRecord, marked);
      // Record numbers start at 1 and string positions at 0, so record 7 has its status at
      // position 6.
      expected[static_cast<std::size_t>(marked - 1)] = 'X';
    }
    EXPECT_EQ(Statuses(fixture.home), expected);
  }
}

TEST(StatementMatching, MatchedGroupIsMarkedOnItsFirstMemberOnly) {
  OpenFixture fixture;
  // The statement shows the banking as one sum, 60.00, and the search compares that with the
  // group's total; a single member's 10.00 comes out as kAmountDiffers in the table above.
  ASSERT_EQ(SearchReverse(1, 0, Line('R', "PI0002", 6000)).state, kMatched);
  const std::string statuses = Statuses(fixture.home);
  EXPECT_EQ(StatusOf(statuses, fixture.records.group), 'X');
  // Members of a group lie in consecutive records, so the second and third are group + 1 and group
  // + 2.
  EXPECT_EQ(StatusOf(statuses, fixture.records.group + 1), ' ');
  EXPECT_EQ(StatusOf(statuses, fixture.records.group + 2), ' ');
}

TEST(StatementMatching, LineMatchedInAnEarlierBatchIsMatchedAgain) {
  // The X is set before the installation is written, as if an earlier batch had left it. Unlike
  // the presented entries 000102 and 000103, an entry marked X can still be matched, so running a
  // batch again gives kMatched and not kAlreadyPresented.
  OpenFixture fixture([](CompanyBook& book, const Records& records) { SetPresentation(book, records.cheque, 'X'); });
  EXPECT_EQ(SearchForward(1, 0, Line('P', "000101", 5875)).state, kMatched);
  EXPECT_EQ(StatusOf(Statuses(fixture.home), fixture.records.cheque), 'X');
}

// A page record is (page - 1) * 10 + account: account 2 in period 2 gives 10 + 2 = 12. Period 0
// sets no limit and starts at the last page, here the third, record 21 for account 1. Periods past
// that page, such as 4 or 9998, fall back to the same record.
TEST(StatementMatching, ReverseStartPage) {
  OpenFixture fixture;
  EXPECT_EQ(ReverseStartPage(1, 0), 21);
  EXPECT_EQ(ReverseStartPage(1, 1), 1);
  EXPECT_EQ(ReverseStartPage(2, 2), 12);
  EXPECT_EQ(ReverseStartPage(1, 4), 21);
  EXPECT_EQ(ReverseStartPage(1, 9998), 21);
}

// Damaged links: every search must end (and not with run-time error 250).
struct DamageCase {
  const char* name;
  char direction;
  // Receives the record numbers too, so a case can bend the link of a named entry.
  std::function<void(CompanyBook&, const Records&)> damage;
};

const DamageCase kDamageCases[] = {
    {"PageCycleForward", 'F', [](CompanyBook& book, const Records&) { book.pages[11].nextPage = 1; }},
    {"PageCycleReverse", 'R', [](CompanyBook& book, const Records&) { book.pages[1].previousPage = 21; }},
    {"LastPageLinksToFirstReverse", 'R', [](CompanyBook& book, const Records&) { book.pages[21].nextPage = 1; }},
    {"NextPageOutsideFile", 'F', [](CompanyBook& book, const Records&) { book.pages[11].nextPage = 30000; }},
    {"PreviousPageOutsideFile", 'R', [](CompanyBook& book, const Records&) { book.pages[21].previousPage = -7; }},
    {"PaymentChainCycleForward", 'F',
     [](CompanyBook& book, const Records& records) {
       // Points a payment back to an earlier one in the same chain, so following next never comes
       // to an end marker.
       book.trans[records.presentedLater].next = records.duplicateTwo;
       // Raised far above the payments really posted, so that a count taken from the page cannot
       // end the walk before the bad link is reached. The other chain cases do the same.
       book.pages[11].paymentTally = 30000;
     }},
    {"PaymentChainCycleReverse", 'R',
     [](CompanyBook& book, const Records& records) {
       // The mirror image of the forward cycle: reverse searches follow previous, so that is the
       // link to bend.
       book.trans[records.duplicateTwo].previous = records.presentedLater;
       book.pages[11].paymentTally = 30000;
     }},
    {"EntryLinkOutsideFile", 'F',
     [](CompanyBook& book, const Records& records) {
       // Here the walk leaves the records of the small book instead of going round in them; the
       // search has to give up on the link and still return kNotFound.
       book.trans[records.duplicateTwo].next = 32000;
       book.pages[11].paymentTally = 30000;
     }},
    {"UnpresentedRecordCycle", 'R',
     [](CompanyBook& book, const Records& records) {
       // Carried items hang on the unpresented record and not on a page, so their chain needs a
       // cycle of its own.
       book.trans[records.carriedCheque].previous = records.carriedPresented;
       book.unpresented[1].paymentTally = 20000;
     }},
};

TEST(StatementMatching, DamagedLinksEndTheSearch) {
  for (const DamageCase& test : kDamageCases) {
    SCOPED_TRACE(test.name);
    OpenFixture fixture(test.damage);
    const std::string before = Statuses(fixture.home);
    // A reference that no entry has: a match would end the search early and the damaged link might
    // never be followed. Period 0 likewise keeps the period limit from cutting the walk short.
    const StatementLine line = Line('P', "NOSUCH", 100);
    const SearchResult result = test.direction == 'F' ? SearchForward(1, 0, line) : SearchReverse(1, 0, line);
    EXPECT_EQ(result.state, kNotFound);
    // The statuses were read after the damage was installed, so a difference here can come only
    // from the search, for instance a mark written through a stray link.
    EXPECT_EQ(Statuses(fixture.home), before);
  }
}

// The schedule lines, column for column: type at 1, page at 3-6,
// reference from 8, cashbook payments 18-27, cashbook receipts 29-38,
// statement payments 40-49, statement receipts 51-60, the anomaly at
// 67-80.
struct AnomalyLineCase {
  const char* name;
  StatementLine line;
  // Filled in the order state, cashbookAmount, endPageRecord, markedRecord, as in {kMatched, 0, 1,
  // 7}.
  SearchResult result;
  const char* expected;
};

// A reference not found leaves the page and cashbook columns blank. For a difference the page
// comes from endPageRecord: 22 prints as 0003, and 0 prints as 0001. The amount 999999999 is
// 9999999.99, which exactly fills a ten-character column. States that are no anomaly give an empty
// string.
const AnomalyLineCase kAnomalyLineCases[] = {
    {"PaymentNotFound",
     Line('P', "000123", 4700),
     {kNotFound, 0, 0, 0},
     "P      000123                               47.00                 REF. NOT FOUND"},
    {"ReceiptNotFound",
     Line('R', "PI77  ", 123456),
     {kNotFound, 0, 0, 0},
     "R      PI77                                          1234.56      REF. NOT FOUND"},
    {"PaymentDiffers",
     Line('P', "000123", 4700),
     {kAmountDiffers, 4750, 0, 0},
     "P 0001 000123         47.50                 47.00                 AMOUNT DIFFERS"},
    {"ReceiptDiffersAtPeriodPage",
     Line('R', "123456789", -5),
     {kAmountDiffers, 999999999, 22, 0},
     "R 0003 123456789            9999999.99                 -0.05      AMOUNT DIFFERS"},
    {"MatchedHasNoLine", Line('P', "000123", 4700), {kMatched, 0, 1, 7}, ""},
    {"PresentedHasNoLine", Line('P', "000123", 4700), {kAlreadyPresented, 0, 0, 0}, ""},
};

TEST(StatementMatching, AnomalyLines) {
  for (const AnomalyLineCase& test : kAnomalyLineCases) {
    SCOPED_TRACE(test.name);
    EXPECT_EQ(AnomalyLineText(test.line, test.result), test.expected);
  }
}

// Cashbook sums take in only the differing lines: payments 3.50, receipts 2.50. Statement sums
// take in the lines not found as well: payments 1.00 + 3.00 = 4.00, receipts 2.00. The matched
// 4.00 and the presented 5.00 are left out everywhere.
TEST(StatementMatching, AnomalyTotalsCountOnlyAnomalies) {
  AnomalyTotals totals;
  CountAnomaly(Line('P', "1", 100), {kNotFound, 0, 0, 0}, totals);
  CountAnomaly(Line('R', "2", 200), {kAmountDiffers, 250, 0, 0}, totals);
  CountAnomaly(Line('P', "3", 300), {kAmountDiffers, 350, 0, 0}, totals);
  CountAnomaly(Line('P', "4", 400), {kMatched, 0, 1, 9}, totals);
  CountAnomaly(Line('R', "5", 500), {kAlreadyPresented, 0, 0, 0}, totals);
  EXPECT_EQ(totals.count, 3);
  const auto lines = AnomalyTotalLines(totals);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "                 ---------- ---------- ---------- ----------");
  EXPECT_EQ(lines[1], "                       3.50       2.50       4.00       2.00");
  EXPECT_EQ(lines[2], "                 ========== ========== ========== ==========");
}

TEST(StatementMatching, TotalsBeyondThirtyTwoBits) {
  AnomalyTotals totals;
  // The running sum passes the 32-bit limit of 2147483647 at the third line, 2999999997, so the
  // totals must be held in 64 bits.
  for (int line = 0; line < kStatementSlots; ++line) {
    CountAnomaly(Line('R', "1", 999999999), {kNotFound, 0, 0, 0}, totals);
  }
  EXPECT_EQ(totals.statementReceipts, 28LL * 999999999);
  // The sum is 279999999.72, twelve characters for a ten-character column, so a notice replaces
  // it; cutting off digits would print a believable but false total.
  EXPECT_EQ(AnomalyTotalLines(totals)[1].substr(50), " <TOO BIG>");
  // The lowest 32-bit value has no positive counterpart in 32 bits, so negating it to print the
  // digits would overflow there. The next line is the first value above the range.
  EXPECT_EQ(TotalText(-2147483648LL, 12), "-21474836.48");
  EXPECT_EQ(TotalText(2147483648LL, 12), " 21474836.48");
}

}  // namespace
}  // namespace cashbook::reconcile
