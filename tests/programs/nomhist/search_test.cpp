// The rules of the nominal search that need no screen: the date field,
// the code pattern, the side of a group, the pages searched, the range
// column of an account line and the typed range.
#include "programs/nomhist/search.h"

#include <gtest/gtest.h>

#include <string>

#include "programs/nomhist/report.h"
#include "programs/nomhist/search_screen.h"
#include "programs/nomhist/text_values.h"

namespace cashbook::nomhist {
namespace {

// The field is typed as DDMMYY and kept as the number YYMMDD, so 150494 becomes 940415 and 010100
// becomes 101, its leading zeros gone. A date without an operator gets '='. Text that cannot be
// used gives date 0 and operator 0 together, which DateQualifies takes as no condition, so a
// mistyped date widens the search instead of emptying it.
TEST(NomhistSearch, DateField) {
  struct Case {
    const char* name;
    const char* text;
    std::int32_t date;
    char op;
  };
  const Case cases[] = {
      {"empty", "", 0, 0},
      {"date alone means on that date", "150494", 940415, '='},
      {"equals", "=150494", 940415, '='},
      {"on or before", "<150494", 940415, '<'},
      {"on or after", ">010100", 101, '>'},
      {"operator alone", "<", 0, 0},
      {"impossible date", "<310294", 0, 0},
      {"five digits", "15049", 0, 0},
      {"seven digits", "1504941", 0, 0},
      {"operator after the digits", "150494>", 0, 0},
  };
  for (const Case& c : cases) {
    const DateCondition condition = ParseDateCondition(c.text);
    EXPECT_EQ(condition.date, c.date) << c.name;
    EXPECT_EQ(condition.op, c.op) << c.name;
  }
}

// Both '<' and '>' include the day itself. The condition {0, 0} lets an entry through whatever its
// date, even one with date 0, but under '>' an entry without a date is left out because 0 lies
// below 940415.
TEST(NomhistSearch, DateQualifies) {
  struct Case {
    const char* name;
    DateCondition condition;
    std::int32_t date;
    bool qualifies;
  };
  const Case cases[] = {
      {"no condition, no date", {0, 0}, 0, true},
      {"no condition", {0, 0}, 940415, true},
      {"equal", {940415, '='}, 940415, true},
      {"not equal", {940415, '='}, 940416, false},
      {"before, the day itself", {940415, '<'}, 940415, true},
      {"before, earlier", {940415, '<'}, 940101, true},
      {"before, later", {940415, '<'}, 940416, false},
      {"after, the day itself", {940415, '>'}, 940415, true},
      {"after, later", {940415, '>'}, 950101, true},
      {"after, earlier", {940415, '>'}, 940414, false},
      {"after, an entry without date", {940415, '>'}, 0, false},
  };
  for (const Case& c : cases) EXPECT_EQ(DateQualifies(c.condition, c.date), c.qualifies) << c.name;
}

// Each "?" stands for one character, and a blank counts as one, so "SA?" finds "SA ". Letters are
// compared with their case, so a pattern must already be in capitals when it gets here.
TEST(NomhistSearch, PatternAndSide) {
  EXPECT_TRUE(PatternMatches("SAL", "SAL"));
  EXPECT_TRUE(PatternMatches("SAL", "???"));
  EXPECT_TRUE(PatternMatches("SAL", "S?L"));
  EXPECT_FALSE(PatternMatches("SAR", "S?L"));
  EXPECT_TRUE(PatternMatches("SA ", "SA?"));
  EXPECT_FALSE(PatternMatches("sal", "SAL"));

  struct Case {
    std::string group;
    bool receipts;
  };
  // Two blanks count as receipts but two NUL bytes do not, so a blank group and one never filled
  // in must stay distinct. The NUL group is built with a length because a literal would end at its
  // first NUL and arrive empty.
  const Case cases[] = {{"TI", true},  {"OI", true},  {"OR", true},  {"  ", true},  {"T ", true},
                        {"TP", false}, {"EX", false}, {"OP", false}, {" T", false}, {std::string(2, '\0'), false}};
  for (const Case& c : cases) EXPECT_EQ(IsReceiptsGroup(c.group), c.receipts) << "group |" << c.group << "|";
}

// Only 'S' uses the stored pages, and it raises either end to 1 when it is lower: -3 to 2 becomes
// 1 to 2. With 'A' the stored 4 and 6 are ignored and the span runs from 1 to the current page, 9.
TEST(NomhistSearch, PagesSearched) {
  struct Case {
    const char* name;
    char range;
    int first, last, current;
    PageSpan span;
  };
  const Case cases[] = {
      {"all pages", 'A', 4, 6, 9, {1, 9}},
      {"current page", 'C', 4, 6, 9, {9, 9}},
      {"other letter searches the current page", 'X', 4, 6, 9, {9, 9}},
      {"specific range", 'S', 4, 6, 9, {4, 6}},
      {"specific range with ends below 1", 'S', 0, 0, 9, {1, 1}},
      {"specific range with a negative start", 'S', -3, 2, 9, {1, 2}},
  };
  for (const Case& c : cases) {
    AccountEntry account;
    account.searchRange = c.range;
    account.firstPage = static_cast<std::int16_t>(c.first);
    account.lastPage = static_cast<std::int16_t>(c.last);
    const PageSpan span = SearchedPages(account, c.current);
    EXPECT_EQ(span.first, c.span.first) << c.name;
    EXPECT_EQ(span.last, c.span.last) << c.name;
  }
}

// Every text is 16 characters wide, which keeps the column aligned; that is why page 1234 loses
// its first digit and shows as 234.
TEST(NomhistSearch, PageRangeColumn) {
  struct Case {
    const char* name;
    char range;
    int first, last, current;
    const char* text;
  };
  const Case cases[] = {
      {"range", 'S', 3, 12, 20, "Pages 003 to 012"},
      {"last page 0 shows the current page", 'S', 2, 0, 7, "Pages 002 to 007"},
      {"first page below 1 shows 1", 'S', 0, 5, 7, "Pages 001 to 005"},
      {"more than three digits show the last three", 'S', 1, 1234, 7, "Pages 001 to 234"},
      {"all", 'A', 0, 0, 7, "   All Pages    "},
      {"current", 'C', 0, 0, 7, "  Current Page  "},
      {"unknown letter", 'Q', 0, 0, 7, "  Current Page  "},
  };
  for (const Case& c : cases) {
    AccountEntry account;
    account.searchRange = c.range;
    account.firstPage = static_cast<std::int16_t>(c.first);
    account.lastPage = static_cast<std::int16_t>(c.last);
    EXPECT_EQ(PageRangeText(account, c.current), c.text) << c.name;
  }
}

// The two ends are compared as numbers, since as text "12" would sort before "3" and the first
// case would come out reversed. Zeros are stored as typed; raising them to 1 is left to
// SearchedPages.
TEST(NomhistSearch, TypedRangeIsStoredInOrder) {
  struct Case {
    const char* first;
    const char* last;
    int storedFirst, storedLast;
  };
  const Case cases[] = {{"3", "12", 3, 12}, {"12", "3", 3, 12}, {"0", "0", 0, 0}, {"7", "7", 7, 7}};
  for (const Case& c : cases) {
    AccountEntry account;
    StoreRange(account, c.first, c.last);
    EXPECT_EQ(account.firstPage, c.storedFirst) << c.first << " to " << c.last;
    EXPECT_EQ(account.lastPage, c.storedLast) << c.first << " to " << c.last;
  }
}

// Reading stops at the first character that cannot belong to a number, so "1AB" gives 1, and text
// with no leading number gives 0. Blanks are skipped even between digits, and an exponent counts.
TEST(NomhistSearch, NumberValue) {
  struct Case {
    const char* text;
    double value;
  };
  const Case cases[] = {{"12", 12}, {" 7", 7}, {"1AB", 1}, {"ABC", 0}, {"", 0}, {"-4", -4}, {"2.5", 2.5}, {"1E2", 100}, {"1 2", 12}};
  for (const Case& c : cases) EXPECT_DOUBLE_EQ(NumberValue(c.text), c.value) << "|" << c.text << "|";
  // A half goes to the even neighbour, so 2.5 falls to 2 while 3.5 rises to 4. Large values stop
  // at 32767, the top of a 16-bit field, instead of wrapping.
  EXPECT_EQ(RoundedInteger(2.5), 2);
  EXPECT_EQ(RoundedInteger(3.5), 4);
  EXPECT_EQ(RoundedInteger(1e9), 32767);
}

// Amounts are whole hundredths, set right-aligned in ten columns; the marker for an amount that
// does not fit has the same width.
TEST(NomhistSearch, TotalsBeyondThirtyTwoBits) {
  EXPECT_EQ(AmountText(12345), "    123.45");
  EXPECT_EQ(AmountText(-5), "     -0.05");
  // Two large amounts on one page add up past the 32-bit range; the total
  // does not fit ten columns but never wraps round to a wrong number.
  EXPECT_EQ(AmountText(std::int64_t{2147483647} + 2147483647), " <TOO BIG>");
  EXPECT_EQ(AmountText(std::int64_t{9999999999}), " <TOO BIG>");
  // This is the largest amount that fits: 9999999.99 fills all ten columns.
  EXPECT_EQ(AmountText(std::int64_t{999999999}), "9999999.99");
}

}  // namespace
}  // namespace cashbook::nomhist
