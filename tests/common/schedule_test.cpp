// Standing orders and direct debits: the schedule file, the dates an order
// falls due, and posting what is due once however often it is run.
#include "common/schedule.h"

#include <gtest/gtest.h>


#include <cstdlib>

#include "common/books.h"
#include "tests/common/books_fixture.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

using namespace testing;

// Does no checking. An empty CalendarDate, with year 0, stands for "no date" in these tests.
CalendarDate D(int y, int m, int d) { return {y, m, d}; }

// Joins the dates with single blanks, so a whole run of due dates compares as one string; an empty
// list gives "".
std::string Dates(const std::vector<CalendarDate>& dates) {
  std::string text;
  for (const CalendarDate& date : dates) text += (text.empty() ? "" : " ") + IsoDateText(date);
  return text;
}

// The meaning of interval depends on every: a number of weeks or months, or for kDayOfMonth the
// day itself, 1 to 31. Account and side are left at their defaults, and the posting tests find
// these orders among the payments of bank account 1. An empty last means the order has no end.
StandingOrder Order(StandingOrder::Every every, int interval, CalendarDate first, CalendarDate last = {}) {
  StandingOrder order;
  order.payee = "Window Cleaning";
  order.nominal = "MOT";
  order.amount = 3500;
  order.every = every;
  order.interval = interval;
  order.first = first;
  order.last = last;
  return order;
}

TEST(Schedule, DueDatesTable) {
  using E = StandingOrder::Every;
  struct Case {
    const char* name;
    StandingOrder order;
    // The range leaves out after and takes in until: after 21 April up to 5 May gives 28 April and
    // 5 May. An empty after means nothing has been posted yet.
    CalendarDate after, until;
    const char* dates;
  };
  // Monthly dates are counted from the first date, not from the one before: 31 January gives 28
  // February and then 31 March again. Stepping from the shortened date would stay on the 28th. For
  // kDayOfMonth the first date is only a lower bound, so day 1 from 2 April starts on 1 May.
  const Case cases[] = {
      {"Weekly", Order(E::kWeeks, 1, D(2025, 4, 7)), {}, D(2025, 5, 1),
       "2025-04-07 2025-04-14 2025-04-21 2025-04-28"},
      {"WeeklyAfterPosted", Order(E::kWeeks, 1, D(2025, 4, 7)), D(2025, 4, 21), D(2025, 5, 5),
       "2025-04-28 2025-05-05"},
      {"EveryTwoWeeksOverTheYearEnd", Order(E::kWeeks, 2, D(2025, 12, 22)), {}, D(2026, 1, 20),
       "2025-12-22 2026-01-05 2026-01-19"},
      {"MonthlyFrom31stCutsShortMonths", Order(E::kMonths, 1, D(2026, 1, 31)), {}, D(2026, 5, 31),
       "2026-01-31 2026-02-28 2026-03-31 2026-04-30 2026-05-31"},
      {"LeapFebruary", Order(E::kMonths, 1, D(2028, 1, 30)), {}, D(2028, 3, 1), "2028-01-30 2028-02-29"},
      {"EveryThreeMonths", Order(E::kMonths, 3, D(2025, 11, 15)), {}, D(2026, 12, 31),
       "2025-11-15 2026-02-15 2026-05-15 2026-08-15 2026-11-15"},
      {"DayOfMonthFromALaterFirstDate", Order(E::kDayOfMonth, 1, D(2025, 4, 2)), {}, D(2025, 6, 30),
       "2025-05-01 2025-06-01"},
      {"Day31InShortMonths", Order(E::kDayOfMonth, 31, D(2025, 1, 1)), {}, D(2025, 4, 30),
       "2025-01-31 2025-02-28 2025-03-31 2025-04-30"},
      {"LastDateEnds", Order(E::kWeeks, 1, D(2025, 4, 7), D(2025, 4, 20)), {}, D(2025, 12, 31),
       "2025-04-07 2025-04-14"},
      {"LastDateIsADueDate", Order(E::kMonths, 1, D(2025, 4, 5), D(2025, 6, 5)), {}, D(2025, 12, 31),
       "2025-04-05 2025-05-05 2025-06-05"},
      {"NothingBeforeTheFirstDate", Order(E::kMonths, 1, D(2025, 4, 5)), {}, D(2025, 4, 4), ""},
      {"PostedToTheEnd", Order(E::kMonths, 1, D(2025, 4, 5)), D(2025, 6, 5), D(2025, 6, 30), ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Dates(DueDates(c.order, c.after, c.until)), c.dates) << c.name;
  }
}

TEST(Schedule, ParseTableAndFormatReadsBack) {
  struct Case {
    const char* name;
    const char* line;
    // Only the start of the message, so the wording after it may change without breaking the
    // table.
    const char* error;  // "" = read
  };
  // Fields are counted by their separators, so empty ones at the end must still be written:
  // TenFields differs from a good line by one missing bar. Amounts may have two decimals, one or
  // none (500.00, 12.5, 35), but a third is refused.
  const Case cases[] = {
      {"Full", "B1 | P | Landlord | SO | RNT | 9 | 500.00 | 2025-04-01 | 1 month | 2026-03-01 | 2025-05-01", ""},
      {"Minimal", "C1 | R | Rent in |  | SUN |  | 12.5 | 2025-04-01 | day 31 |  | ", ""},
      {"Weeks", "2 | P | Cleaner |  | MOT |  | 35 | 2025-04-07 | 2 weeks |  | ", ""},
      {"TenFields", "B1 | P | X |  | RNT |  | 1.00 | 2025-04-01 | 1 month | ", "SCHEDULE:2: 10 fields"},
      {"BadAccount", "B6 | P | X |  | RNT |  | 1.00 | 2025-04-01 | 1 month |  | ", "SCHEDULE:2: the account \"B6\""},
      {"BadSide", "B1 | X | X |  | RNT |  | 1.00 | 2025-04-01 | 1 month |  | ", "SCHEDULE:2: the side \"X\""},
      {"NoPayee", "B1 | P |  |  | RNT |  | 1.00 | 2025-04-01 | 1 month |  | ", "SCHEDULE:2: the payee is missing"},
      {"BadAmount", "B1 | P | X |  | RNT |  | 1.001 | 2025-04-01 | 1 month |  | ", "SCHEDULE:2: the amount"},
      {"ZeroAmount", "B1 | P | X |  | RNT |  | 0.00 | 2025-04-01 | 1 month |  | ", "SCHEDULE:2: the amount must be"},
      {"BadDate", "B1 | P | X |  | RNT |  | 1.00 | 2025-02-30 | 1 month |  | ", "SCHEDULE:2: the first date"},
      {"BadEvery", "B1 | P | X |  | RNT |  | 1.00 | 2025-04-01 | fortnightly |  | ", "SCHEDULE:2: every"},
      {"Day32", "B1 | P | X |  | RNT |  | 1.00 | 2025-04-01 | day 32 |  | ", "SCHEDULE:2: every"},
      {"LastBeforeFirst", "B1 | P | X |  | RNT |  | 1.00 | 2025-04-01 | 1 month | 2025-03-01 | ",
       "SCHEDULE:2: the last date is before"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Schedule schedule;
    const Status status = ParseSchedule(std::string("# comment\n") + c.line + "\n", "SCHEDULE", schedule);
    if (*c.error == '\0') {
      ASSERT_TRUE(status.ok()) << status.text();
      ASSERT_EQ(schedule.orders.size(), 1u);
      Schedule again;
      // The formatted text is read again and compared with itself, not with the input, because the
      // same order can be typed in several ways, such as 12.5 for an amount.
      ASSERT_TRUE(ParseSchedule(FormatSchedule(schedule), "SCHEDULE", again).ok()) << FormatSchedule(schedule);
      EXPECT_EQ(FormatSchedule(again), FormatSchedule(schedule));
    } else {
      EXPECT_FALSE(status.ok());
      // Searching backwards from position 0 can match only at the start, so this tests for a
      // prefix.
      EXPECT_EQ(status.text().rfind(c.error, 0), 0u)
          << status.text();
    }
  }
}

// Each test gets fresh books, so entries posted by one cannot be counted by another.
class PostDue : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBooksInstallation(BooksCompany(true));
    OpenBooks(books_);
    // A fatal failure in SetUp makes GoogleTest skip the test body, so no test posts into books
    // that did not pass this check.
    ASSERT_TRUE(books_.CheckBeforeWriting().ok());
  }
  // Reads the entries back from the data files instead of trusting the report. It looks only at
  // the payments of bank account 1, on the pages opened so far; a receipt or an entry of another
  // account would not be counted.
  int EntriesOf(const std::string& payee) {
    int count = 0;
    for (int page = 1; page <= books_.OpenPages(); ++page) {
      for (int record : books_.ChainRecords(PageRecordNumber(page, 1), 'P')) {
        TranRecord tran;
        GetTran(record, tran);
        // The payee is cleared of the blanks at its end before the comparison.
        count += TrimRight(TextOf(tran.payee)) == payee ? 1 : 0;
      }
    }
    return count;
  }
  // Declared before books_, so it is made first and destroyed last: the installation outlasts the
  // books that use it.
  TempInstallation home_;
  Books books_;
};

TEST_F(PostDue, TwiceUpToTheSameDatePostsOnce) {
  Schedule schedule;
  schedule.orders.push_back(Order(StandingOrder::Every::kWeeks, 1, D(2025, 4, 7)));
  StandingOrder rent = Order(StandingOrder::Every::kDayOfMonth, 1, D(2025, 4, 1));
  rent.payee = "Landlord SO";
  rent.nominal = "RNT";
  rent.amount = 50000;
  schedule.orders.push_back(rent);
  // Saved before posting so that the load further down has a file to read; what that load must
  // show is the change made by PostDueEntries.
  ASSERT_TRUE(SaveSchedule(schedule).ok());

  DueReport report;
  ASSERT_TRUE(PostDueEntries(books_, schedule, D(2025, 5, 10), report).ok());
  EXPECT_EQ(report.posted, 5 + 2);  // 7, 14, 21, 28 April, 5 May; 1 April, 1 May
  EXPECT_EQ(EntriesOf("Window Cleaning"), 5);
  EXPECT_EQ(EntriesOf("Landlord SO"), 2);
  // The schedule on the disk remembers what was posted.
  Schedule read;
  ASSERT_TRUE(LoadSchedule(read).ok());
  // The last due date that was posted, not the date the run went up to (10 May). The next run goes
  // on from here.
  EXPECT_EQ(IsoDateText(read.orders[0].postedTo), "2025-05-05");
  EXPECT_EQ(IsoDateText(read.orders[1].postedTo), "2025-05-01");

  // Uses the copy loaded from the disk, so posting nothing proves that the saved postedTo is
  // enough. The report is used again as well: each call must start its counts afresh, or posted
  // would still be 7.
  ASSERT_TRUE(PostDueEntries(books_, read, D(2025, 5, 10), report).ok());
  EXPECT_EQ(report.posted, 0);
  EXPECT_EQ(EntriesOf("Window Cleaning"), 5);

  // A later date posts only what fell due since.
  ASSERT_TRUE(PostDueEntries(books_, read, D(2025, 5, 19), report).ok());
  // 12 and 19 May. The rent is next due on 1 June and adds nothing.
  EXPECT_EQ(report.posted, 2);
  EXPECT_EQ(EntriesOf("Window Cleaning"), 7);

  // The VAT follows the nominal account's code: MOT is code 5 (20 %).
  BookEntry entry;
  // Page 2 is May, and the last payment in its chain is the window cleaning just posted.
  const std::vector<int> chain = books_.ChainRecords(PageRecordNumber(2, 1), 'P');
  ASSERT_TRUE(books_.Read(chain.back(), entry).ok());
  EXPECT_EQ(entry.tran.vatCode, 5);
  // The amount includes the VAT: 3500 * 20 / 120 = 583.33, cut to 583 pence.
  EXPECT_EQ(entry.tran.vat, 583);
}

TEST_F(PostDue, AScheduleNotWrittenIsMadeGoodFromTheBooks) {
  Schedule schedule;
  schedule.orders.push_back(Order(StandingOrder::Every::kMonths, 1, D(2025, 4, 20)));
  DueReport report;
  ASSERT_TRUE(PostDueEntries(books_, schedule, D(2025, 5, 31), report).ok());
  EXPECT_EQ(report.posted, 2);
  // The schedule as it was before that run (as if it was never written).
  schedule.orders[0].postedTo = {};
  ASSERT_TRUE(PostDueEntries(books_, schedule, D(2025, 6, 30), report).ok());
  EXPECT_EQ(report.posted, 1);
  // All three dates are due again, but 20 April and 20 May are recognised in the books and only
  // counted; 20 June alone is posted. Without that look into the books the payee would have five
  // entries.
  EXPECT_EQ(report.foundInBooks, 2);
  EXPECT_EQ(EntriesOf("Window Cleaning"), 3);
  // Moves past the dates found as well as the one posted, so the schedule agrees with the books
  // again.
  EXPECT_EQ(IsoDateText(schedule.orders[0].postedTo), "2025-06-20");
}

TEST_F(PostDue, DatesOutsideTheYearAreReportedNotPosted) {
  Schedule schedule;
  // From before the financial year (April 2025 to March 2026) to after it.
  schedule.orders.push_back(Order(StandingOrder::Every::kMonths, 3, D(2025, 1, 15)));
  DueReport report;
  ASSERT_TRUE(PostDueEntries(books_, schedule, D(2026, 7, 31), report).ok());
  EXPECT_EQ(report.posted, 4);  // April, July, October 2025, January 2026
  // The run stops this order at the first date after the year, so 15 April 2026 is reported and 15
  // July 2026 gets no line of its own.
  ASSERT_EQ(report.notPosted.size(), 2u);
  EXPECT_NE(report.notPosted[0].find("2025-01-15"), std::string::npos) << report.notPosted[0];
  EXPECT_NE(report.notPosted[1].find("2026-04-15"), std::string::npos) << report.notPosted[1];
  // The date after the year waits for the next year; the one before is
  // passed for good.
  EXPECT_EQ(IsoDateText(schedule.orders[0].postedTo), "2026-01-15");
  ASSERT_TRUE(PostDueEntries(books_, schedule, D(2026, 7, 31), report).ok());
  EXPECT_EQ(report.posted, 0);
  // Only 15 April 2026 comes up again. 15 January 2025 lies before postedTo and is not looked at
  // any more.
  EXPECT_EQ(report.notPosted.size(), 1u);
}

TEST_F(PostDue, ANominalNotInUseStopsThatOrderOnly) {
  Schedule schedule;
  StandingOrder bad = Order(StandingOrder::Every::kMonths, 1, D(2025, 4, 1));
  bad.nominal = "NOSUCH";
  schedule.orders.push_back(bad);
  schedule.orders.push_back(Order(StandingOrder::Every::kMonths, 1, D(2025, 4, 2)));
  DueReport report;
  // A refused order does not make the call fail. Callers must look at notPosted as well as the
  // status.
  ASSERT_TRUE(PostDueEntries(books_, schedule, D(2025, 5, 31), report).ok());
  EXPECT_EQ(report.posted, 2);
  // Two dates were due, 1 April and 1 May, but the order stops at the first refusal, so one line
  // tells of it.
  ASSERT_EQ(report.notPosted.size(), 1u);
  EXPECT_NE(report.notPosted[0].find("NOSUCH has not been created"), std::string::npos);
  // Still empty, so both dates remain due and can be posted once the nominal account exists.
  EXPECT_EQ(schedule.orders[0].postedTo.year, 0);
}

TEST(PostDueCommand, TwicePostsOnceAndUntilChoosesTheLastDate) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  WriteFileBytes("DATA/SCHEDULEPOST",
                 "# schedule\n"
                 "B1 | P | Window Cleaning | SO | MOT |  | 35.00 | 2025-04-07 | 1 week |  | \n"
                 "B1 | P | Landlord SO |  | RNT |  | 500.00 | 2025-04-01 | day 1 | 2025-06-01 | \n");
  // Runs the real program on the installation and returns its exit status. Errors go to the same
  // file as the normal output, so out() shows both.
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, home.File("out.txt"), "&1");
  };
  auto out = [&] { return ReadFileBytes(home.File("out.txt")); };
  // 64 refuses the command line itself: there is no month 13, and in the next call --until is
  // given without --post-due.
  EXPECT_EQ(run("--company 1 --post-due --until 2025-13-01"), 64) << out();
  EXPECT_EQ(run("--company 1 --until 2025-05-01"), 64) << out();
  ASSERT_EQ(run("--company 1 --post-due --until 2025-04-30"), 0) << out();
  // Four weeks, 7 to 28 April, and the rent of 1 April.
  EXPECT_NE(out().find("Posted 5 entries due up to 2025-04-30"), std::string::npos) << out();
  const std::string books = ReadFileBytes("DATA/TRANPOST");
  ASSERT_EQ(run("--company 1 --post-due --until 2025-04-30"), 0) << out();
  EXPECT_NE(out().find("Posted 0 entries"), std::string::npos) << out();
  // Compared byte for byte, so a run with nothing due may not even rewrite a record differently.
  EXPECT_EQ(ReadFileBytes("DATA/TRANPOST"), books);
  // Up to a year later: the rent stops at its last date; the weekly
  // dates after the financial year are reported and wait.
  ASSERT_EQ(run("--company 1 --post-due --until 2026-04-30"), 0) << out();
  // 48 more weeks up to 30 March 2026, and the rents of May and June.
  EXPECT_NE(out().find("Posted 50 entries"), std::string::npos) << out();
  EXPECT_NE(out().find("Not posted: Window Cleaning 35.00 on 2026-04-06: "), std::string::npos) << out();
  // The last two fields are the last date and postedTo. They are equal here: the rent has been
  // posted to its end and has nothing more to come.
  EXPECT_NE(ReadFileBytes("DATA/SCHEDULEPOST").find("| 2025-06-01 | 2025-06-01\n"), std::string::npos)
      << ReadFileBytes("DATA/SCHEDULEPOST");
  // A bad schedule posts nothing.
  WriteFileBytes("DATA/SCHEDULEPOST", "B1 | P | X\n");
  // 65 tells a fault in the schedule's contents from the 64 of a wrong command line. The file is
  // read whole before posting starts, so one bad line holds back the good orders too.
  EXPECT_EQ(run("--company 1 --post-due"), 65) << out();
  EXPECT_NE(out().find("DATA/SCHEDULEPOST:1: 3 fields where an order has 11; nothing was posted"), std::string::npos)
      << out();
}

}  // namespace
}  // namespace cashbook
