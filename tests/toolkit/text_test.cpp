/*
 * Table-driven checks of the text helpers, in which one loop runs each table and labels a failure
 * with its row. KeepChars and DropChars get the same inputs, as the one must return just the
 * characters the other leaves out. NextToken is called repeatedly on one text, because its result
 * depends on a position that it also updates.
 */
#include "toolkit/text.h"

#include <gtest/gtest.h>

#include <vector>

namespace cashbook {
namespace {

TEST(TextTest, KeepAndDropChars) {
  struct Case {
    const char* name;
    const char* text;
    const char* set;
    const char* kept;
    const char* dropped;
  };
  const Case cases[] = {
      {"digits among letters", "a1b22c3", "0123456789", "1223", "abc"},
      {"empty set", "abc", "", "", "abc"},
      {"empty text", "", "abc", "", ""},
      {"order of the text, not of the set", "cab", "bc", "cb", "a"},
      {"repeated characters all count", "a.b.c", ".", "..", "abc"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(KeepChars(c.text, c.set), c.kept) << c.name;
    EXPECT_EQ(DropChars(c.text, c.set), c.dropped) << c.name;
  }
}

TEST(TextTest, NextTokenWalksThePieces) {
  struct Step {
    std::string piece;
    int position;  // after the call
  };
  struct Case {
    const char* name;
    std::string text;
    std::string delimiters;
    int start;
    std::vector<Step> steps;
  };
  const Case cases[] = {
      {"three numbers, two commas", "12,345,6", ",", 0, {{"12", 4}, {"345", 8}, {"6", 0}}},
      {"a trailing comma gives a last empty piece", "7,8,", ",", 0, {{"7", 3}, {"8", 5}, {"", 0}}},
      {"two delimiters, whichever comes first", "a;b,c", ",;", 0, {{"a", 3}, {"b", 5}, {"c", 0}}},
      {"neighbouring delimiters give an empty piece", "a,,b", ",", 0, {{"a", 3}, {"", 4}, {"b", 0}}},
      {"no delimiter: the whole text", "abc", ",", 0, {{"abc", 0}}},
      {"a start inside the text", "abc,de", ",", 3, {{"c", 5}, {"de", 0}}},
      {"a start beyond the end", "abc", ",", 9, {{"", 0}}},
      {"empty text", "", ",", 0, {{"", 0}}},
      {"no delimiter characters", "a,b", "", 0, {{"a,b", 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int position = c.start;
    // position is not reset between steps, so each call goes on where the last one stopped.
    // Positions count from 1: in "12,345,6" the comma at 3 moves it to 4 and the comma at 7 to 8.
    // With no delimiter left it becomes 0, which is how a last empty piece differs from one in the
    // middle.
    for (const Step& step : c.steps) {
      EXPECT_EQ(NextToken(c.text, c.delimiters, position), step.piece);
      EXPECT_EQ(position, step.position);
    }
  }
}

TEST(TextTest, MaxAndMinInt) {
  struct Case {
    int a, b, max, min;
  };
  // The last row holds both ends of the signed 16-bit range.
  const Case cases[] = {{3, 5, 5, 3}, {5, 3, 5, 3}, {4, 4, 4, 4}, {-32768, 32767, 32767, -32768}};
  for (const Case& c : cases) {
    EXPECT_EQ(MaxInt(c.a, c.b), c.max) << c.a << "," << c.b;
    EXPECT_EQ(MinInt(c.a, c.b), c.min) << c.a << "," << c.b;
  }
}

}  // namespace
}  // namespace cashbook
