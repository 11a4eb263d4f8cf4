// Statement matching on a small company: each rule, what is never decided
// silently, the rounds, and the import that marks only certain matches and
// remembers them, so that the same or an overlapping file marks nothing
// twice.
#include "common/statement_match.h"

#include <gtest/gtest.h>


#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/statement_import.h"
#include "common/year_end_guard.h"
#include "platform/control.h"
#include "platform/files.h"
#include "tests/common/statement_import_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

using statement_fixture::BuildBook;
using statement_fixture::InstallBook;
using statement_fixture::kAprilCsv;
using statement_fixture::Records;
using statement_fixture::Statuses;
using statement_fixture::StatusOf;

struct OpenFixture {
  testing::TempInstallation home;
  CompanyBook book;
  Records records;
  explicit OpenFixture(bool open = true) {
    records = BuildBook(book);
    InstallBook(home, book);
    if (open) OpenDataFiles();
  }
  ~OpenFixture() { platform::CloseAllFiles(); }
  std::string Write(const std::string& name, const std::string& text) const {
    testing::WriteFileBytes(home.File(name), text);
    return home.File(name);
  }
};

const char* KindName(MatchKind kind) {
  switch (kind) {
    case MatchKind::kMatched: return "matched";
    case MatchKind::kAmountDiffers: return "amount differs";
    case MatchKind::kNotCertain: return "not certain";
    case MatchKind::kNotFound: return "not found";
    case MatchKind::kPresentedBefore: return "presented before";
    case MatchKind::kAlreadyImported: return "already imported";
    case MatchKind::kPossibleMatch: return "possible match";
  }
  return "?";
}

TEST(StatementMatch, EachLineOfTheAprilStatement) {
  OpenFixture fixture;
  StatementImport import;
  const Status status = PrepareStatementImport(fixture.Write("april.csv", kAprilCsv), "", 1, import);
  ASSERT_TRUE(status.ok()) << status.text();
  ASSERT_EQ(import.matches.size(), 12u);

  struct Expected {
    MatchKind kind;
    int Records::*record;  // the item's record, or nullptr
    const char* rule;
  };
  const Expected expected[] = {
      {MatchKind::kMatched, &Records::carriedCheque, "cheque"},
      {MatchKind::kMatched, &Records::cheque, "cheque"},
      {MatchKind::kPresentedBefore, nullptr, ""},
      {MatchKind::kMatched, &Records::lodgement, "amount and date"},
      {MatchKind::kMatched, &Records::group, "amount and date"},
      {MatchKind::kAmountDiffers, &Records::differs, "cheque"},
      {MatchKind::kNotCertain, nullptr, ""},
      {MatchKind::kNotCertain, nullptr, ""},
      {MatchKind::kMatched, &Records::gas, "amount, date and payee"},
      {MatchKind::kMatched, &Records::water, "amount, date and payee"},
      {MatchKind::kNotFound, nullptr, ""},
      {MatchKind::kNotFound, nullptr, ""},
  };
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    const LineMatch& match = import.matches[i];
    SCOPED_TRACE("statement line " + std::to_string(i + 1));
    EXPECT_STREQ(KindName(match.kind), KindName(expected[i].kind));
    EXPECT_STREQ(match.rule, expected[i].rule);
    if (expected[i].record != nullptr) {
      ASSERT_GE(match.item, 0);
      EXPECT_EQ(import.items[static_cast<std::size_t>(match.item)].record, fixture.records.*expected[i].record);
    }
  }
  // The two card payments could each be either entry: both are offered.
  ASSERT_EQ(import.matches[6].candidates.size(), 2u);
  EXPECT_EQ(import.items[static_cast<std::size_t>(import.matches[6].candidates[0])].record, fixture.records.cardOne);
  EXPECT_EQ(import.items[static_cast<std::size_t>(import.matches[7].candidates[1])].record, fixture.records.cardTwo);
  // The banking group is one item with its members' sum.
  const BookItem& group = import.items[static_cast<std::size_t>(import.matches[4].item)];
  EXPECT_TRUE(group.group);
  EXPECT_EQ(group.amount, 6000);

  // Unshown: the entry the statement does not show and the two card
  // payments nobody took.
  std::vector<int> unshownRecords;
  for (int item : UnshownItems(import, CertainPairs(import))) {
    unshownRecords.push_back(import.items[static_cast<std::size_t>(item)].record);
  }
  EXPECT_EQ(unshownRecords, (std::vector<int>{fixture.records.differs, fixture.records.cardOne,
                                              fixture.records.cardTwo, fixture.records.unshown}));
}

// Items of the books built by hand, for the rules alone.
BookItem Item(char chain, std::int32_t amount, std::int32_t date, const std::string& reference,
              const std::string& payee = "", char presentation = ' ') {
  BookItem item;
  item.chain = chain;
  item.amount = amount;
  item.date = date;
  item.reference = reference;
  item.payee = payee;
  item.presentation = presentation;
  return item;
}

BankStatementLine Line(std::int32_t amount, std::int32_t date, const std::string& reference = "",
                       const std::string& description = "", const std::string& cheque = "") {
  BankStatementLine line;
  line.amount = amount;
  line.date = date;
  line.reference = reference;
  line.description = description;
  line.chequeNumber = cheque;
  return line;
}

BookItem Group(char chain, std::int32_t amount, std::int32_t date, const std::string& reference) {
  BookItem item = Item(chain, amount, date, reference, "A Customer");
  item.group = true;
  return item;
}

struct RuleCase {
  const char* name;
  std::vector<BookItem> items;
  std::vector<BankStatementLine> lines;
  std::vector<MatchKind> kinds;
  std::vector<int> itemOfLine;  // -1 where none
};

TEST(StatementMatch, Rules) {
  const std::vector<RuleCase> cases = {
      {"window is seven days either side",
       {Item('R', 100, 240401, "")},
       {Line(100, 240408), Line(100, 240409)},
       {MatchKind::kMatched, MatchKind::kNotFound},
       {0, -1}},
      {"window is seven days either side: an entry dated a week after the line is in it",
       {Item('R', 100, 240408, "")},
       {Line(100, 240401), Line(100, 240331)},
       {MatchKind::kMatched, MatchKind::kNotFound},
       {0, -1}},
      {"window across a year end",
       {Item('P', 100, 241230, "")},
       {Line(-100, 250104)},
       {MatchKind::kMatched},
       {0}},
      {"side decides the chain",
       {Item('P', 100, 240401, "")},
       {Line(100, 240401)},
       {MatchKind::kNotFound},
       {-1}},
      {"cheque number with other zeros; date does not matter",
       {Item('P', 100, 240101, "00042")},
       {Line(-100, 240401, "", "", "42")},
       {MatchKind::kMatched},
       {0}},
      {"cheque number known, amount not: amount differs, nothing else tried",
       {Item('P', 100, 240401, "000042"), Item('P', 200, 240401, "")},
       {Line(-200, 240401, "", "", "42")},
       {MatchKind::kAmountDiffers},
       {0}},
      {"cheque number unknown: amount and date",
       {Item('P', 200, 240401, "")},
       {Line(-200, 240402, "", "", "77")},
       {MatchKind::kMatched},
       {0}},
      {"two cheques of one number and amount",
       {Item('P', 100, 240401, "42"), Item('P', 100, 240501, "42")},
       {Line(-100, 240401, "", "", "42")},
       {MatchKind::kNotCertain},
       {-1}},
      {"reference chooses between equal amounts",
       {Item('R', 100, 240401, "A1"), Item('R', 100, 240401, "B2")},
       {Line(100, 240401, "b2")},
       {MatchKind::kMatched},
       {1}},
      {"reference at any date when no amount in the window",
       {Item('R', 100, 240101, "PI9")},
       {Line(100, 240401, "PI9")},
       {MatchKind::kMatched},
       {0}},
      {"reference with another amount",
       {Item('R', 100, 240101, "PI9")},
       {Line(150, 240401, "PI9")},
       {MatchKind::kAmountDiffers},
       {0}},
      {"short payee never decides",
       {Item('P', 100, 240401, "", "BT"), Item('P', 100, 240401, "", "Gas")},
       {Line(-100, 240401, "", "DD BT GROUP")},
       {MatchKind::kNotCertain},
       {-1}},
      {"two lines want the only item: neither is certain",
       {Item('P', 100, 240401, "42")},
       {Line(-100, 240402, "", "", "42"), Line(-100, 240403)},
       {MatchKind::kNotCertain, MatchKind::kNotCertain},
       {-1, -1}},
      {"two lines want the only item: the one on its date takes it, the other is new",
       {Item('P', 3500, 240406, "", "Window Cleaning")},
       {Line(-3500, 240413, "", "WINDOW CLEANING"), Line(-3500, 240406, "", "WINDOW CLEANING")},
       {MatchKind::kNotFound, MatchKind::kMatched},
       {-1, 0}},
      {"rounds: a line is certain once the other takes its item",
       {Item('R', 100, 240401, "R1"), Item('R', 100, 240401, "")},
       {Line(100, 240401), Line(100, 240401, "R1")},
       {MatchKind::kMatched, MatchKind::kMatched},
       {1, 0}},
      {"presented items are no candidates but say the line is known",
       {Item('P', 100, 240401, "", "", 'Y'), Item('P', 300, 240401, "", "", 'X'),
        Item('P', 200, 240401, "", "", 'M')},
       {Line(-100, 240403), Line(-300, 240403), Line(-200, 240501)},
       {MatchKind::kPresentedBefore, MatchKind::kPresentedBefore, MatchKind::kNotFound},
       {-1, -1, -1}},
      // Lines that were posted a second time, from a file of the lines not
      // found, when the entry was outside the window or a penny apart.
      {"amount and payee 8 days after: a possible match, not a new entry",
       {Item('P', 840, 240401, "", "Royal Mail")},
       {Line(-840, 240409, "", "CARD ROYAL MAIL")},
       {MatchKind::kPossibleMatch},
       {0}},
      {"amount and payee 10 days after",
       {Item('P', 11235, 240402, "", "Viking Direct")},
       {Line(-11235, 240412, "", "VIKING DIRECT LTD")},
       {MatchKind::kPossibleMatch},
       {0}},
      {"amount at another date with another payee is not found",
       {Item('P', 840, 240401, "", "Royal Mail")},
       {Line(-840, 240420, "", "TESCO STORES")},
       {MatchKind::kNotFound},
       {-1}},
      {"a penny apart within the window",
       {Item('P', 1537, 240403, "", "Adobe Systems")},
       {Line(-1538, 240404, "", "ADOBE *CREATIVE CLOUD")},
       {MatchKind::kPossibleMatch},
       {0}},
      {"a few pence apart with a payee that disagrees is not found",
       {Item('P', 1537, 240403, "", "Adobe Systems")},
       {Line(-1538, 240404, "", "TESCO STORES")},
       {MatchKind::kNotFound},
       {-1}},
      {"a paying-in slip shown by the bank as three counter credits",
       {Group('R', 60000, 240405, "PI0007"), Item('R', 20000, 240301, "")},
       {Line(25000, 240406, "", "COUNTER CREDIT"), Line(20000, 240406, "", "COUNTER CREDIT"),
        Line(15000, 240406, "", "COUNTER CREDIT"), Line(999, 240406, "", "INTEREST")},
       {MatchKind::kPossibleMatch, MatchKind::kPossibleMatch, MatchKind::kPossibleMatch, MatchKind::kNotFound},
       {0, 0, 0, -1}},
      {"counter credits that carry the slip's paying-in reference sum to it",
       {Group('R', 60000, 240405, "PI0007")},
       {Line(25000, 240406, "PI0007", "COUNTER CREDIT"), Line(20000, 240406, "PI0007", "COUNTER CREDIT"),
        Line(15000, 240406, "PI0007", "COUNTER CREDIT")},
       {MatchKind::kPossibleMatch, MatchKind::kPossibleMatch, MatchKind::kPossibleMatch},
       {0, 0, 0}},
      {"a line of a slip's reference that sums to nothing still differs",
       {Group('R', 60000, 240405, "PI0007")},
       {Line(25000, 240406, "PI0007", "COUNTER CREDIT"), Line(20000, 240406, "PI0007", "COUNTER CREDIT")},
       {MatchKind::kAmountDiffers, MatchKind::kAmountDiffers},
       {0, 0}},
      // Wrong entries marked, and lines stuck as not certain.
      {"bank-only interest is not marked on the Post Office entry of the day before",
       {Item('P', 320, 240409, "", "Post Office")},
       {Line(-320, 240410, "", "OVERDRAFT INTEREST")},
       {MatchKind::kNotCertain},
       {-1}},
      {"one candidate and no text to compare: matched",
       {Item('P', 320, 240409, "", "")},
       {Line(-320, 240410, "", "OVERDRAFT INTEREST")},
       {MatchKind::kMatched},
       {0}},
      {"weekly wages of one amount: the same date is preferred",
       {Item('P', 25000, 240405, "", "Wages"), Item('P', 25000, 240412, "", "Wages"),
        Item('P', 25000, 240419, "", "Wages")},
       {Line(-25000, 240412, "", "WAGES"), Line(-25000, 240405, "", "WAGES"), Line(-25000, 240419, "", "WAGES")},
       {MatchKind::kMatched, MatchKind::kMatched, MatchKind::kMatched},
       {1, 0, 2}},
      {"two wages of one amount on one date: the payee's word chooses",
       {Item('P', 25000, 240405, "", "J Smith"), Item('P', 25000, 240405, "", "A Jones")},
       {Line(-25000, 240405, "", "FPO JONES WAGES"), Line(-25000, 240405, "", "FPO SMITH WAGES")},
       {MatchKind::kMatched, MatchKind::kMatched},
       {1, 0}},
      {"a same-date entry that disagrees gives way to the payee",
       {Item('P', 2500, 240416, "", "Gas Board"), Item('P', 2500, 240417, "", "Water Co")},
       {Line(-2500, 240417, "", "DD GAS BOARD")},
       {MatchKind::kMatched},
       {0}},
  };
  for (const RuleCase& rule : cases) {
    SCOPED_TRACE(rule.name);
    const std::vector<LineMatch> matches =
        MatchStatement(rule.lines, rule.items, std::vector<bool>(rule.lines.size(), false), kDefaultDateWindowDays);
    ASSERT_EQ(matches.size(), rule.kinds.size());
    for (std::size_t i = 0; i < matches.size(); ++i) {
      EXPECT_STREQ(KindName(matches[i].kind), KindName(rule.kinds[i])) << "line " << i + 1;
      if (rule.itemOfLine[i] >= 0) {
        EXPECT_EQ(matches[i].item, rule.itemOfLine[i]) << "line " << i + 1;
      }
    }
  }
}

// Ten months of a small business, drawn from a fixed seed: weekly wages of
// one amount for two people, a weekly window cleaner the bank takes up to
// two days late, card payments of a few amounts at a few merchants shown
// up to three days late, entries the statement does not show, and bank
// charges and interest of the same amounts that are not in the books.  No
// line is marked on an entry that is not its own (two payments of one
// amount to one merchant may change places: either is right), and no bank
// charge is marked at all.
TEST(StatementMatch, RandomisedMonthsMarkNoEntryWrongly) {
  std::mt19937 random(20240501);
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  // Day 1 is 1 May 2024.
  const auto date = [](int day) {
    static const int lengths[] = {31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31, 30, 31, 30};
    int month = 0;
    while (day > lengths[month]) day -= lengths[month++];
    return (24 + (4 + month) / 12) * 10000 + ((4 + month) % 12 + 1) * 100 + day;
  };
  const char* const merchants[] = {"Tesco Stores", "Royal Mail", "Viking Direct", "Screwfix", "Amazon",
                                   "Shell Garage", "Costa Coffee", "Staples", "Post Office", "Wickes",
                                   "Argos", "Boots", "Currys", "Halfords", "Ryman"};
  const std::int32_t amounts[] = {320, 840, 999, 1250, 1537, 2500, 3500, 4999, 7500, 11235};
  const char* const bankOnly[] = {"OVERDRAFT INTEREST", "BANK CHARGES", "INTEREST PAID", "ACCOUNT FEE", "CARD FEE"};
  int marks = 0;
  for (int month = 0; month < 10; ++month) {
    std::vector<BookItem> items;
    std::vector<BankStatementLine> lines;
    std::vector<int> source;  // per line: its entry, -1 for the bank's own
    const int first = month * 30 + 1;
    const auto entry = [&](std::int32_t amount, int day, const std::string& payee) {
      items.push_back(Item('P', amount, date(day), "", payee));
      return static_cast<int>(items.size()) - 1;
    };
    const auto line = [&](std::int32_t amount, int day, const std::string& text, int from) {
      lines.push_back(Line(-amount, date(day), "", text));
      source.push_back(from);
    };
    for (int week = 0; week < 4; ++week) {
      const int day = first + week * 7 + 2;
      line(25000, day, "FPO J SMITH WAGES", entry(25000, day, "J Smith"));
      line(25000, day, "FPO A JONES WAGES", entry(25000, day, "A Jones"));
      line(3500, day + pick(3), "WINDOW CLEANING", entry(3500, day, "Window Cleaning"));
    }
    for (int n = 0; n < 30; ++n) {
      const int day = first + pick(27);
      const std::string payee = merchants[pick(15)];
      const std::int32_t amount = amounts[pick(10)];
      std::string upper = payee;
      for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      line(amount, day + pick(4), "CARD " + upper, entry(amount, day, payee));
    }
    for (int n = 0; n < 5; ++n) entry(amounts[pick(10)], first + pick(27), merchants[pick(15)]);
    for (int n = 0; n < 5; ++n) line(amounts[pick(10)], first + pick(28), bankOnly[pick(5)], -1);

    const std::vector<LineMatch> matches =
        MatchStatement(lines, items, std::vector<bool>(lines.size(), false), kDefaultDateWindowDays);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (matches[i].kind != MatchKind::kMatched) continue;
      ++marks;
      SCOPED_TRACE("month " + std::to_string(month + 1) + ": " + lines[i].description + " of " +
                   std::to_string(lines[i].date));
      ASSERT_GE(source[i], 0) << "a line of the bank's own was marked";
      const BookItem& taken = items[static_cast<std::size_t>(matches[i].item)];
      const BookItem& own = items[static_cast<std::size_t>(source[i])];
      EXPECT_TRUE(matches[i].item == source[i] || (taken.payee == own.payee && taken.amount == own.amount))
          << "marked on " << taken.payee << " of " << taken.date;
    }
  }
  // Most lines of the books are still marked: 420 lines came from them.
  EXPECT_GE(marks, 400);
}

// What the statement log tells the matching: an entry another line
// presented, and an entry the bookkeeper rejected for this line.
TEST(StatementMatch, HistoryOfEarlierImports) {
  const std::vector<BookItem> items = {Item('P', 3500, 240401, "", "Window Cleaning", 'Y'),
                                       Item('P', 4000, 240401, "", "Stationery World")};
  const std::vector<BankStatementLine> lines = {Line(-3500, 240408, "", "WINDOW CLEANING"),
                                                Line(-4000, 240402, "", "STATIONERY WORLD")};
  struct Case {
    const char* name;
    std::vector<bool> presentedByOtherLine;
    std::vector<std::vector<int>> rejected;
    MatchKind week2;
    MatchKind stationery;
  };
  const Case cases[] = {
      {"nothing known: last week's entry stands for the line", {}, {}, MatchKind::kPresentedBefore,
       MatchKind::kMatched},
      {"last week's line presented it: this week's is new", {true, false}, {}, MatchKind::kNotFound,
       MatchKind::kMatched},
      {"a rejected entry is not proposed again, by any rule", {true, false}, {{}, {1}}, MatchKind::kNotFound,
       MatchKind::kNotFound},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    MatchHistory history;
    history.presentedByOtherLine = test.presentedByOtherLine;
    history.rejected = test.rejected;
    const std::vector<LineMatch> matches = MatchStatement(lines, items, history, kDefaultDateWindowDays);
    EXPECT_STREQ(KindName(matches[0].kind), KindName(test.week2));
    EXPECT_STREQ(KindName(matches[1].kind), KindName(test.stationery));
  }
}

TEST(StatementMatch, DateWindowFromTheProfilesFile) {
  OpenFixture fixture;
  testing::WriteFileBytes(fixture.home.File("STATEMENT.PRF"),
                          "date_window = 0\n[generic]\ndate=Date\ndescription=Description\nreference=Reference\n"
                          "amount=Amount\nsign=paid_in_positive\n");
  StatementImport import;
  // The lodgement of 10.04 shown on 11.04 is a day outside a window of 0,
  // and its reference still finds it.
  const Status status = PrepareStatementImport(
      fixture.Write("one.csv", "Date,Description,Reference,Amount\n11/04/2024,CREDIT,,117.50\n"
                               "11/04/2024,CREDIT,PI0001,117.50\n"),
      "", 1, import);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(import.dateWindowDays, 0);
  EXPECT_EQ(import.matches[0].kind, MatchKind::kNotFound);
  EXPECT_EQ(import.matches[1].kind, MatchKind::kMatched);
}

std::string RunImport(const OpenFixture& fixture, const std::string& file, int& status,
                      const std::string& profile = "") {
  std::ostringstream out;
  std::ostringstream err;
  status = ImportStatementCommand(file, 1, profile, out, err);
  platform::CloseAllFiles();
  return out.str() + err.str();
}

// The memory of imported lines is written before the marks it stands
// for: a memory that cannot be written (here the disk full at its append)
// marks nothing, and the import says why.
TEST(StatementImport, AMemoryThatCannotBeWrittenMarksNothing) {
  OpenFixture fixture(false);
  const std::string april = fixture.Write("april.csv", kAprilCsv);
  const std::string before = Statuses(fixture.home);
  int status = -1;
  platform::InjectFault(1, platform::error::kDiskFull, platform::FaultKind::Append);
  const std::string summary = RunImport(fixture, april, status);
  EXPECT_FALSE(platform::FaultPending());
  platform::InjectFault(0, 0);
  EXPECT_EQ(status, kExitCannotWrite);
  EXPECT_NE(summary.find("the disk is full writing DATA/STMTLOGSTMT"), std::string::npos) << summary;
  EXPECT_NE(summary.find("nothing was marked"), std::string::npos) << summary;
  EXPECT_EQ(Statuses(fixture.home), before);
}

TEST(StatementImport, MarksCertainMatchesOnceAcrossRepeatedAndOverlappingFiles) {
  OpenFixture fixture(false);
  const Records& r = fixture.records;
  const std::string april = fixture.Write("april.csv", kAprilCsv);
  int status = -1;
  const std::string summary = RunImport(fixture, april, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(summary.find("Matched: 6\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Amount differs: 1\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Not certain (not marked): 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Not found in the books: 2\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Presented before: 1\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Already imported: 0\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("Marked presented (X): 6\n"), std::string::npos) << summary;
  EXPECT_NE(summary.find("  line 13   30.04.24                  0.12            INTEREST"), std::string::npos)
      << summary;

  std::string statuses = Statuses(fixture.home);
  for (int record : {r.carriedCheque, r.cheque, r.lodgement, r.group, r.gas, r.water}) {
    EXPECT_EQ(StatusOf(statuses, record), 'X') << "record " << record;
  }
  // The group is marked on its "B" member only, as reconciliation marks it.
  EXPECT_EQ(StatusOf(statuses, r.group + 1), ' ');
  for (int record : {r.differs, r.cardOne, r.cardTwo, r.unshown}) {
    EXPECT_EQ(StatusOf(statuses, record), ' ') << "record " << record;
  }
  EXPECT_EQ(StatusOf(statuses, r.presented), 'Y');

  // The same file again: the six marked lines and the six left unmatched
  // are all remembered, nothing changes, and the summary says what the
  // lines left unmatched still are.
  const std::string again = RunImport(fixture, april, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(again.find("Matched: 0\nAmount differs: 0\nNot certain (not marked): 0\nPossible match (not marked): 0\n"
                       "Not found in the books: 0\nPresented before: 0\nAlready imported: 12\n"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("  line 12   30.04.24       5.00                       BANK CHARGES\n"
                       "        seen before, still not found in the books\n"),
            std::string::npos)
      << again;
  EXPECT_NE(again.find("seen before, still an amount that differs"), std::string::npos) << again;
  EXPECT_NE(again.find("Marked presented (X): 0\n"), std::string::npos) << again;
  EXPECT_EQ(Statuses(fixture.home), statuses);
  // Each line is remembered once, however often it is imported.
  const std::string memory = testing::ReadFileBytes(fixture.home.File("DATA/STMTLOGSTMT"));
  EXPECT_EQ(std::count(memory.begin(), memory.end(), '\n'), 12) << memory;
  std::size_t seen = 0;
  for (std::size_t at = memory.find(" seen\n"); at != std::string::npos; at = memory.find(" seen\n", at + 1)) ++seen;
  EXPECT_EQ(seen, 6u) << memory;

  // A May statement that repeats the last days of April: a line of the
  // same amount and payee as an April one (the water bill again) must not
  // take another entry.  The book gets a May water bill first, posted
  // before the import.
  CompanyBook book;
  int companyRecord = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(fixture.home.path(), "STMT", book, companyRecord)));
  const int mayWater = PostEntry(book, 1, statement_fixture::Entry('P', "", 2500, 240418, "Water Co"));
  ASSERT_GT(mayWater, 0);
  // The bank charge the April import did not find is posted since: the
  // overlapping file finds and marks it.
  const int charge = PostEntry(book, 1, statement_fixture::Entry('P', "", 500, 240430, "Bank Charges"));
  ASSERT_GT(charge, 0);
  ASSERT_TRUE(testing::IsOk(WriteInstallation(fixture.home.path(), {book})));
  testing::PrepareCompany(1, "9");
  const std::string overlap = fixture.Write(
      "overlap.csv",
      "Date,Description,Reference,Amount\n"
      "17/04/2024,DD GAS BOARD,,-25.00\n"
      "17/04/2024,DD WATER CO,,-25.00\n"
      "30/04/2024,BANK CHARGES,,-5.00\n"
      "02/05/2024,CHEQUE,000105,-7.00\n");
  const std::string may = RunImport(fixture, overlap, status);
  EXPECT_EQ(status, 0);
  EXPECT_NE(may.find("Already imported: 2\n"), std::string::npos) << may;
  EXPECT_NE(may.find("Marked presented (X): 2\n"), std::string::npos) << may;
  statuses = Statuses(fixture.home);
  EXPECT_EQ(StatusOf(statuses, mayWater), ' ');
  EXPECT_EQ(StatusOf(statuses, r.differs), 'X');
  EXPECT_EQ(StatusOf(statuses, charge), 'X');

  // And once more: every line of it is marked now, none again.
  const std::string third = RunImport(fixture, overlap, status);
  EXPECT_NE(third.find("Already imported: 4\n"), std::string::npos) << third;
  EXPECT_NE(third.find("Marked presented (X): 0\n"), std::string::npos) << third;
  EXPECT_EQ(Statuses(fixture.home), statuses);
}

TEST(StatementImport, OfxLinesAreRememberedByIdDateAndAmount) {
  OpenFixture fixture(false);
  auto ofx = [](const std::string& transactions) {
    return "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n" + transactions +
           "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
  };
  int status = -1;
  const std::string first = RunImport(
      fixture, fixture.Write("a.ofx", ofx("<STMTTRN><DTPOSTED>20240405<TRNAMT>-58.75<FITID>7<CHECKNUM>101</STMTTRN>\n")),
      status);
  EXPECT_NE(first.find("Marked presented (X): 1\n"), std::string::npos) << first;
  // The bank uses id 7 again for another transaction: not taken for the
  // one imported before.
  const std::string second = RunImport(
      fixture,
      fixture.Write("b.ofx", ofx("<STMTTRN><DTPOSTED>20240405<TRNAMT>-58.75<FITID>7<CHECKNUM>101</STMTTRN>\n"
                                 "<STMTTRN><DTPOSTED>20240411<TRNAMT>117.50<FITID>7</STMTTRN>\n")),
      status);
  EXPECT_NE(second.find("Already imported: 1\n"), std::string::npos) << second;
  EXPECT_NE(second.find("Marked presented (X): 1\n"), std::string::npos) << second;
  EXPECT_EQ(StatusOf(Statuses(fixture.home), fixture.records.lodgement), 'X');
}

TEST(StatementImport, BadFileMarksNothing) {
  OpenFixture fixture(false);
  const std::string before = Statuses(fixture.home);
  int status = -1;
  const std::string file = fixture.Write(
      "bad.csv", std::string("Date,Description,Reference,Amount\n05/04/2024,CHEQUE,000101,-58.75\n") +
                     "06/04/2024,CHEQUE,000102,-20.005\n");
  const std::string message = RunImport(fixture, file, status);
  EXPECT_EQ(status, kExitBadStatement);
  EXPECT_EQ(message, "cashbook: " + file + ": line 3: the amount \"-20.005\" has more than two decimals\n");
  EXPECT_EQ(Statuses(fixture.home), before);

  const std::string wrongProfile = RunImport(fixture, fixture.Write("april.csv", kAprilCsv), status, "title-line");
  EXPECT_EQ(status, kExitBadStatement);
  EXPECT_EQ(Statuses(fixture.home), before);
  EXPECT_TRUE(testing::ReadFileBytes(fixture.home.File("DATA/STMTLOGSTMT")).empty());
}

// The command line as a bookkeeper types it, through the binary.
TEST(StatementImport, CommandLineExitStatus) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  testing::WriteFileBytes(home.File("bad.csv"), "not,a,statement\n");
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, home.File("out.txt"), home.File("err.txt"));
  };
  EXPECT_EQ(run("--company 1 --import-statement april.csv --account 1"), 0) << testing::ReadFileBytes(home.File("err.txt"));
  EXPECT_NE(testing::ReadFileBytes(home.File("out.txt")).find("Matched: 6\n"), std::string::npos);
  EXPECT_EQ(run("--company 1 --import-statement bad.csv --account 1"), 65);
  EXPECT_NE(testing::ReadFileBytes(home.File("err.txt")).find("bad.csv: line 1: no column headed \"Date\""),
            std::string::npos)
      << testing::ReadFileBytes(home.File("err.txt"));
  EXPECT_EQ(run("--company 1 --import-statement april.csv --account 3"), 64);
  EXPECT_EQ(run("--company 1 --import-statement april.csv"), 64);

  // A year end that was interrupted: nothing is marked until its backup is
  // restored.
  const std::string before = Statuses(home);
  std::string folder;
  std::string error;
  ASSERT_TRUE(testing::IsOk(BeginYearEnd(SharedCompanyFiles(), folder)));
  // A line that would be marked: the cheque of 7.00.
  testing::WriteFileBytes(home.File("may.csv"), "Date,Description,Reference,Amount\n02/05/2024,CHEQUE,000105,-7.00\n");
  EXPECT_EQ(run("--company 1 --import-statement may.csv --account 1"), 5);
  EXPECT_NE(testing::ReadFileBytes(home.File("err.txt")).find("cashbook --restore"), std::string::npos)
      << testing::ReadFileBytes(home.File("err.txt"));
  EXPECT_EQ(Statuses(home), before);
}

// The marks are flushed to the disk before the summary reports them.
TEST(StatementImport, AFlushThatFailsIsNotReportedAsSuccess) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  platform::InjectFault(1, platform::error::kDeviceIo, platform::FaultKind::SyncFile);
  std::ostringstream out;
  std::ostringstream err;
  const int status = ImportStatementCommand(home.File("april.csv"), 1, "", out, err);
  const bool met = !platform::FaultPending();
  platform::InjectFault(0, 0);
  platform::CloseAllFiles();
  EXPECT_TRUE(met);
  EXPECT_EQ(status, platform::kExitAborted);
  EXPECT_NE(err.str().find("the marks are not safely on the disk (cannot flush DATA/"), std::string::npos) << err.str();
  EXPECT_EQ(out.str().find("Matched:"), std::string::npos) << out.str();
}

// The lines not found, written for --post: the charge takes the nominal
// account of the last charge posted, the interest (a payee not known) an
// empty one that --post refuses until the bookkeeper fills it in; once
// posted the books are sound and a new import of the statement marks both.
TEST(StatementImport, UnmatchedLinesGoToAFileThatPostTakes) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  SetNominal(book, 3, "BNK", "EX", "Bank charges", 9);
  Posting earlier = statement_fixture::Entry('P', "", 400, 240402, "Bank Charges");
  earlier.nominalAccount = 3;
  earlier.vatCode = 9;
  PostEntry(book, 1, earlier);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, home.File("out.txt"), home.File("err.txt"));
  };
  auto out = [&] { return testing::ReadFileBytes(home.File("out.txt")) + testing::ReadFileBytes(home.File("err.txt")); };

  // A file that cannot be written: nothing is marked or remembered.
  const std::string unmarked = Statuses(home);
  EXPECT_EQ(run("--company 1 --import-statement april.csv --account 1 --unmatched-out no/such/folder.csv"),
            kExitCannotWrite)
      << out();
  EXPECT_EQ(Statuses(home), unmarked);
  EXPECT_TRUE(testing::ReadFileBytes(home.File("DATA/STMTLOGSTMT")).empty());

  ASSERT_EQ(run("--company 1 --import-statement april.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Lines not found written for --post to " + home.File("unmatched.csv") + ": 2\n"),
            std::string::npos)
      << out();
  EXPECT_NE(out().find("Lines not certain written there as comments: 2\n"), std::string::npos) << out();
  // The two card payments, each of which could be either entry, follow as
  // comment rows that --post passes over.
  const std::string uncertain =
      "# Not certain: each may be an entry of the books named under it.  Take the \"# \" off a row\n"
      "# that is not in the books to post it; the others are paired in the review.\n"
      "# 15/04/2024,B1,P,CARD STATIONERY WORL,,,9.99,,,,,,,CARD STATIONERY WORLD,nothing: choose the nominal account\n"
      "#   could be: page 0001 15.04.24 Stationery World 9.99; page 0001 15.04.24 Stationery World 9.99\n"
      "# 15/04/2024,B1,P,CARD STATIONERY WORL,,,9.99,,,,,,,CARD STATIONERY WORLD,nothing: choose the nominal account\n"
      "#   could be: page 0001 15.04.24 Stationery World 9.99; page 0001 15.04.24 Stationery World 9.99\n";
  const std::string unmatched = testing::ReadFileBytes(home.File("unmatched.csv"));
  EXPECT_EQ(unmatched,
            "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,"
            "filled_from\n"
            "30/04/2024,B1,P,BANK CHARGES,,,5.00,9,,BNK,,,,BANK CHARGES,last posting with the payee\n"
            "30/04/2024,B1,R,INTEREST,,,0.12,,,,,,,INTEREST,nothing: choose the nominal account\n" +
                uncertain);

  const std::string before = Statuses(home);
  EXPECT_EQ(run("--company 1 --post unmatched.csv"), 65);
  EXPECT_NE(out().find("unmatched.csv:3: "), std::string::npos) << out();
  EXPECT_EQ(Statuses(home), before);

  std::string filled = unmatched;
  // The nominal filled in, and Y in the rule column keeps a rule for it.
  filled.replace(filled.rfind("0.12,,,,,,,"), 11, "0.12,,,SAL,,,Y,");
  testing::WriteFileBytes(home.File("unmatched.csv"), filled);
  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Statement rules kept: 1"), std::string::npos) << out();
  EXPECT_NE(testing::ReadFileBytes(home.File("DATA/RULESSTMT")).find("\nR | INTEREST* |  | SAL | "), std::string::npos)
      << testing::ReadFileBytes(home.File("DATA/RULESSTMT"));

  testing::WriteFileBytes(home.File("keys.txt"), "1{Enter}1Y{Screen}x{Esc}Y");
  EXPECT_EQ(run("--headless --keys keys.txt --screen-out screens.txt"), 0) << out();
  EXPECT_NE(testing::ReadFileBytes(home.File("screens.txt")).find("No errors were found - Press any key"),
            std::string::npos)
      << testing::ReadFileBytes(home.File("screens.txt"));

  ASSERT_EQ(run("--company 1 --import-statement april.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Matched: 2\n"), std::string::npos) << out();
  // Six marked before; four seen before (amount differs, not certain, presented).
  EXPECT_NE(out().find("Already imported: 10\n"), std::string::npos) << out();
  EXPECT_NE(out().find("Not found in the books: 0\n"), std::string::npos) << out();
  EXPECT_EQ(testing::ReadFileBytes(home.File("unmatched.csv")),
            "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,"
            "filled_from\n" +
                uncertain);
}

// Descriptions and references that a spreadsheet would run as formulas:
// --unmatched-out writes them guarded, and --post takes them back as the
// bank wrote them (the payee its first 20 characters).
TEST(StatementImport, FormulaTextsGoThroughUnmatchedOutAndPostAsTheBankWroteThem) {
  struct Line {
    std::string description;
    std::string reference;
    const char* amount;
  };
  const Line lines[] = {
      {"=HYPERLINK(\"x\",\"y\")", "+1+1", "-3.00"},
      {"=cmd|' /C calc'!A0", "@SUM(A1)", "-4.00"},
      {"+1+1", "-2", "5.00"},
      {"-2", "=2", "-6.00"},
      {"@SUM(A1) and more than twenty", "'=3", "7.00"},
      {"'Allo 'Allo", "'x", "8.00"},
      {"TWO\nLINES", "R\t1", "9.00"},
      {"SMITH \"JR\" LTD", "A\"1", "-10.00"},  // quotes that start no formula
  };
  std::string statement = "Date,Description,Reference,Amount\n";
  const auto quoted = [](const std::string& text) {
    std::string field = "\"";
    for (char c : text) field += c == '"' ? std::string("\"\"") : std::string(1, c);
    return field + "\"";
  };
  for (const Line& line : lines) {
    statement += "21/04/2024," + quoted(line.description) + "," + quoted(line.reference) + "," + line.amount + "\n";
  }
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("formulas.csv"), statement);
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, home.File("out.txt"), "&1");
  };
  auto out = [&] { return testing::ReadFileBytes(home.File("out.txt")); };
  ASSERT_EQ(run("--company 1 --import-statement formulas.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  std::string unmatched = testing::ReadFileBytes(home.File("unmatched.csv"));
  for (const char* guarded : {"\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\",'+1+1,", "'=cmd|' /C calc'!A0,'@SUM(A1),", "'+1+1,'-2,",
                              "'-2,'=2,", "'@SUM(A1) and more th,''=3,", "'Allo 'Allo,'x,",
                              ",\"SMITH \"\"JR\"\" LTD\",\"A\"\"1\","}) {
    EXPECT_NE(unmatched.find(guarded), std::string::npos) << guarded << "\n" << unmatched;
  }
  // Every payment takes the purchases account, every receipt the sales
  // account (the side is the third field), and is posted.
  for (std::size_t at = unmatched.find(".00,,,,,,,"); at != std::string::npos; at = unmatched.find(".00,,,,,,,", at)) {
    const std::size_t start = unmatched.rfind('\n', at) + 1;
    const std::size_t side = unmatched.find(',', unmatched.find(',', start) + 1) + 1;
    unmatched.replace(at, 10, unmatched[side] == 'R' ? ".00,,,SAL,,,," : ".00,,,PUR,,,,");
  }
  testing::WriteFileBytes(home.File("unmatched.csv"), unmatched);
  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out() << unmatched;

  CompanyBook after;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "STMT", after, record)));
  for (const Line& line : lines) {
    SCOPED_TRACE(line.description);
    // A line break or tab of the bank's text, which no text field holds,
    // is a blank.
    const auto blanked = [](std::string text) {
      std::replace_if(text.begin(), text.end(), [](char c) { return c == '\n' || c == '\t'; }, ' ');
      return text;
    };
    bool found = false;
    for (const TranRecord& entry : after.trans) {
      if (TrimRight(TextOf(entry.payee)) != TrimRight(blanked(line.description.substr(0, 20)))) continue;
      found = true;
      EXPECT_EQ(TrimRight(TextOf(entry.reference)), blanked(line.reference));
    }
    EXPECT_TRUE(found);
  }
}

TEST(StatementImport, StatementLogLines) {
  struct Case {
    const char* text;
    bool read;
    LogOutcome outcome;
    int record;
  };
  const Case cases[] = {
      {"1 C:240506:-3500:816bb6bcf9f1d3dc:1 marked 9", true, LogOutcome::kMarked, 9},
      {"1 C:240506:-3500:816bb6bcf9f1d3dc:1", true, LogOutcome::kMarked, 0},  // written before entries were named
      {"1 C:240506:-3500:816bb6bcf9f1d3dc:1 seen", true, LogOutcome::kSeen, 0},
      {"1 O:240405:-5875:00000000000000a1 rejected 12", true, LogOutcome::kRejected, 12},
      {"2 C:240506:-3500:816bb6bcf9f1d3dc:1 marked 9", false, LogOutcome::kMarked, 0},  // another account
      {"1 C:240506:-3500:816bb6bcf9f1d3dc:1 marked", false, LogOutcome::kMarked, 0},
      {"1 C:240506:-3500:816bb6bcf9f1d3dc:1 rejected x", false, LogOutcome::kRejected, 0},
      {"1 C:240506:-3500:816bb6bcf9f1d3dc:1 lost 3", false, LogOutcome::kMarked, 0},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    std::string key;
    LogOutcome outcome = LogOutcome::kSeen;
    int record = -1;
    ASSERT_EQ(ParseStatementLogLine(test.text, 1, key, outcome, record), test.read);
    if (!test.read) continue;
    EXPECT_EQ(outcome, test.outcome);
    EXPECT_EQ(record, test.record);
    // Written back as it was read.
    EXPECT_EQ(StatementLogLine(1, key, outcome, record), test.text);
  }
}

// The key that remembers a CSV statement line: its date, amount and
// description, and its place among the equal lines of the statement, so
// that two card payments of one amount at one shop on one day are two
// lines; an OFX line is known by the bank's id and has no place.
TEST(StatementImport, EqualLinesOfAStatementHaveKeysOfTheirOwn) {
  auto line = [](std::int32_t date, std::int32_t amount, const char* description, const char* fitid = "") {
    BankStatementLine made = Line(amount, date, "", description);
    made.fitid = fitid;
    return made;
  };
  struct Case {
    const char* name;
    bool ofx;
    std::vector<BankStatementLine> lines;
    std::vector<int> positions;
  };
  const Case cases[] = {
      {"two equal card payments of a day", false,
       {line(240415, -999, "CARD STATIONERY WORLD"), line(240415, -999, "CARD STATIONERY WORLD")}, {1, 2}},
      {"equal lines apart in the file, numbered in file order", false,
       {line(240415, -999, "CARD STATIONERY WORLD"), line(240415, -2500, "DD GAS BOARD"),
        line(240415, -999, "CARD STATIONERY WORLD"), line(240414, -999, "CARD STATIONERY WORLD")},
       {1, 1, 2, 1}},
      {"same day and amount, another payee", false,
       {line(240417, -2500, "DD GAS BOARD"), line(240417, -2500, "DD WATER CO")}, {1, 1}},
      {"OFX lines are known by the bank's id", true,
       {line(240415, -999, "CARD STATIONERY WORLD", "A1"), line(240415, -999, "CARD STATIONERY WORLD", "A2")},
       {0, 0}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    BankStatement statement;
    statement.ofx = test.ofx;
    statement.lines = test.lines;
    const std::vector<int> positions = StatementLinePositions(statement);
    EXPECT_EQ(positions, test.positions);
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < statement.lines.size(); ++i) {
      keys.push_back(StatementLineKey(statement, i, positions[i]));
      for (std::size_t j = 0; j < i; ++j) EXPECT_NE(keys[i], keys[j]) << "lines " << j + 1 << " and " << i + 1;
      // The same line at the same place has the same key in any file.
      EXPECT_EQ(keys[i], StatementLineKey(statement, i, positions[i]));
    }
  }

  // A statement that shows one of the two card payments, then one that
  // shows both: the second line of the day is new, not one imported before.
  OpenFixture fixture(false);
  int status = -1;
  const std::string once = RunImport(
      fixture, fixture.Write("one.csv", "Date,Description,Reference,Amount\n15/04/2024,CARD STATIONERY WORLD,,-9.99\n"),
      status);
  EXPECT_EQ(status, 0) << once;
  const std::string twice = RunImport(fixture,
                                      fixture.Write("two.csv",
                                                    "Date,Description,Reference,Amount\n"
                                                    "15/04/2024,CARD STATIONERY WORLD,,-9.99\n"
                                                    "15/04/2024,CARD STATIONERY WORLD,,-9.99\n"),
                                      status);
  EXPECT_EQ(status, 0) << twice;
  EXPECT_NE(twice.find("Not certain (not marked): 1\n"), std::string::npos) << twice;
  EXPECT_NE(twice.find("Already imported: 1\n"), std::string::npos) << twice;
}

// The workflow of the README on a shop whose statements went wrong before:
// import a week, then the overlapping fortnight with --unmatched-out,
// post the file, import again.  No entry of the books is posted a second
// time, the week after's window cleaning is new and posted, the bank's
// interest is not marked on the Post Office, and the line that is not
// certain is in the file as a comment row.
TEST(StatementImport, NothingPostedTwiceNothingHidden) {
  testing::TempInstallation home;
  CompanyBook book;
  const statement_fixture::ShopRecords shop = statement_fixture::BuildShopBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("week.csv"), statement_fixture::kShopWeekCsv);
  testing::WriteFileBytes(home.File("may.csv"), statement_fixture::kShopMayCsv);
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, home.File("out.txt"), "&1");
  };
  auto out = [&] { return testing::ReadFileBytes(home.File("out.txt")); };
  // Entries of the books with this amount, on any side.
  auto entriesOf = [&](std::int32_t gross) {
    CompanyBook now;
    int record = 0;
    EXPECT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "STMT", now, record)));
    return std::count_if(now.trans.begin(), now.trans.end(), [&](const TranRecord& entry) {
      return entry.gross == gross && entry.chain != '\0';
    });
  };

  ASSERT_EQ(run("--company 1 --import-statement week.csv --account 1"), 0) << out();
  EXPECT_NE(out().find("Matched: 1\n"), std::string::npos) << out();

  ASSERT_EQ(run("--company 1 --import-statement may.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  const std::string summary = out();
  for (const char* count : {"Matched: 4\n", "Not certain (not marked): 1\n", "Possible match (not marked): 6\n",
                            "Not found in the books: 1\n", "Presented before: 0\n", "Already imported: 1\n"}) {
    EXPECT_NE(summary.find(count), std::string::npos) << count << summary;
  }
  EXPECT_NE(summary.find("ROYAL MAIL\n        books: page 0001 01.05.24       8.40"), std::string::npos) << summary;
  EXPECT_NE(summary.find("may be it, by amount and payee at another date; not marked"), std::string::npos) << summary;
  EXPECT_NE(summary.find("may be it, by amount within a few pence"), std::string::npos) << summary;
  EXPECT_NE(summary.find("may be it, by sum of the day's lines, with lines 6, 7"), std::string::npos) << summary;
  EXPECT_NE(summary.find("1 entry could be it: page 0001 09.05.24 Post Office 3.20"), std::string::npos) << summary;

  std::string statuses = Statuses(home);
  for (int record : {shop.smith1, shop.jones1, shop.smith2, shop.jones2, shop.window}) {
    EXPECT_EQ(StatusOf(statuses, record), 'X') << "record " << record;
  }
  for (int record : {shop.royalMail, shop.viking, shop.adobe, shop.slip, shop.postOffice}) {
    EXPECT_EQ(StatusOf(statuses, record), ' ') << "record " << record;
  }

  // Only the second window cleaning is to post; the interest waits as a
  // comment row naming the one entry it could be.
  std::string unmatched = testing::ReadFileBytes(home.File("unmatched.csv"));
  EXPECT_EQ(unmatched,
            "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,"
            "filled_from\n"
            "13/05/2024,B1,P,WINDOW CLEANING,,,35.00,1,,PUR,,,,WINDOW CLEANING,last posting with the payee\n"
            "# Not certain: each may be an entry of the books named under it.  Take the \"# \" off a row\n"
            "# that is not in the books to post it; the others are paired in the review.\n"
            "# 10/05/2024,B1,P,OVERDRAFT INTEREST,,,3.20,,,,,,,OVERDRAFT INTEREST,nothing: choose the nominal "
            "account\n"
            "#   could be: page 0001 09.05.24 Post Office 3.20\n");
  EXPECT_NE(summary.find("Lines not found written for --post to " + home.File("unmatched.csv") + ": 1\n"),
            std::string::npos)
      << summary;

  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out();
  EXPECT_EQ(entriesOf(3500), 2);
  EXPECT_EQ(entriesOf(320), 1);

  // The bookkeeper decides the interest is the bank's: the row is posted.
  unmatched.replace(unmatched.find("# 10/05"), 2, "");
  unmatched.replace(unmatched.find("3.20,,,,,"), 9, "3.20,,,PUR,,");
  testing::WriteFileBytes(home.File("unmatched.csv"), unmatched.substr(0, 0) +
                                                          "date,account,side,payee,reference,comment,gross,vat_code,"
                                                          "vat,nominal,split,group,rule,description,filled_from\n" +
                                                          unmatched.substr(unmatched.find("10/05/2024")));
  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out() << unmatched;
  EXPECT_EQ(entriesOf(320), 2);

  // Importing again marks the new entries and nothing else: every entry
  // the bank showed late or a penny apart is still there once.
  ASSERT_EQ(run("--company 1 --import-statement may.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  EXPECT_NE(out().find("Matched: 2\n"), std::string::npos) << out();
  EXPECT_NE(out().find("Not found in the books: 0\n"), std::string::npos) << out();
  statuses = Statuses(home);
  EXPECT_EQ(StatusOf(statuses, shop.postOffice), ' ');
  for (std::int32_t gross : {840, 11235, 1537, 1538, 25000 + 20000 + 15000}) {
    EXPECT_LE(entriesOf(gross), 1) << gross;
  }
  EXPECT_EQ(entriesOf(3500), 2);
  EXPECT_EQ(testing::ReadFileBytes(home.File("unmatched.csv")),
            "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,"
            "filled_from\n");
}

// A rule that names its own payee (the bank's ACCOUNT FEE kept as "Lloyds
// Bank"): the entry posted from the line's row of --unmatched-out shares no
// word with the bank's description, yet importing again marks it on that
// line, and nothing is left to post again.
TEST(StatementImport, AnEntryPostedThroughARulesPayeeIsMarkedOnItsLine) {
  testing::TempInstallation home;
  CompanyBook book;
  statement_fixture::BuildShopBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("DATA/RULESSTMT"), "P | ACCOUNT FEE* | Lloyds Bank | PUR | \n"
                                                         "R | INTEREST PAID* | Lloyds Bank | SAL | \n");
  testing::WriteFileBytes(home.File("fees.csv"),
                          "Date,Description,Reference,Amount\n"
                          "31/05/2024,ACCOUNT FEE MAY 2024,,-12.50\n"
                          "31/05/2024,INTEREST PAID,,0.42\n");
  const std::string binary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";
  auto run = [&](const std::string& arguments) {
    const std::string command = binary + " --home " + home.path() + " " + arguments + " > " + home.File("out.txt") +
                                " 2>&1";
    const int raw = std::system(command.c_str());
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  };
  auto out = [&] { return testing::ReadFileBytes(home.File("out.txt")); };
  const std::string header =
      "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,filled_from\n";

  ASSERT_EQ(run("--company 1 --import-statement fees.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  EXPECT_EQ(testing::ReadFileBytes(home.File("unmatched.csv")),
            header +
                "31/05/2024,B1,P,Lloyds Bank,,,12.50,1,,PUR,,,,ACCOUNT FEE MAY 2024,rule 1 ACCOUNT FEE*\n"
                "31/05/2024,B1,R,Lloyds Bank,,,0.42,1,,SAL,,,,INTEREST PAID,rule 2 INTEREST PAID*\n");
  ASSERT_EQ(run("--company 1 --post unmatched.csv"), 0) << out();

  ASSERT_EQ(run("--company 1 --import-statement fees.csv --account 1 --unmatched-out unmatched.csv"), 0) << out();
  for (const char* count : {"Matched: 2\n", "Not certain (not marked): 0\n", "Marked presented (X): 2\n"}) {
    EXPECT_NE(out().find(count), std::string::npos) << count << out();
  }
  EXPECT_EQ(testing::ReadFileBytes(home.File("unmatched.csv")), header);
}

// The summary is written in the character set the locale names: the
// pound sign of a description as UTF-8, or as Latin-1, never as the code
// page 437 byte the books keep.
TEST(StatementImport, SummaryInTheLocalesCharacterSet) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("pound.csv"), "Date,Description,Reference,Amount\n30/04/2024,FEE \xC2\xA3""5,,-5.00\n");
  struct Case {
    const char* locale;
    const char* pound;
  };
  for (const Case& test : {Case{"en_GB.UTF-8", "FEE \xC2\xA3""5"}, Case{"en_GB.ISO-8859-1", "FEE \xA3""5"},
                           Case{"C", "FEE \xC2\xA3""5"}}) {
    SCOPED_TRACE(test.locale);
    testing::CashbookCommand command;
    command.prefix = "LC_ALL=" + std::string(test.locale) + " ";
    command.home = home.path();
    command.arguments = "--company 1 --import-statement pound.csv --account 1";
    command.out = home.File("out.txt");
    ASSERT_EQ(testing::RunCashbook(command), 0);
    const std::string summary = testing::ReadFileBytes(home.File("out.txt"));
    EXPECT_NE(summary.find(test.pound), std::string::npos) << summary;
    EXPECT_EQ(summary.find('\x9C'), std::string::npos) << summary;
  }
}

}  // namespace
}  // namespace cashbook
