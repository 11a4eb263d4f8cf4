// Statement rules: the file read and written, the patterns, and what fills
// a line not found in the books (a rule, else the payee's last posting,
// else nothing: no nominal account and no VAT code to accept by mistake).
#include "common/statement_rules.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "common/entry_form.h"
#include "tests/common/books_fixture.h"

namespace cashbook {
namespace {

using namespace testing;

struct ParseCase {
  const char* name;
  const char* text;
  const char* error;  // "" = read
  std::size_t rules;
};

TEST(StatementRules, ParseTable) {
  const ParseCase cases[] = {
      {"Empty", "", "", 0},
      {"CommentsAndBlanks", "# a comment\n\n   \n", "", 0},
      {"OneRule", "P | ACCOUNT FEE* | Bank | BNK | 9\n", "", 1},
      {"EmptyPayeeAndVat", "* | INTEREST* |  | SUN | \r\n", "", 1},
      {"FourFields", "P | X* | Y | BNK\n", "RULES:1: 4 fields where a rule has 5", 0},
      {"BadSide", "Q | X* | | BNK | \n", "RULES:1: the side is not R, P or *", 0},
      {"EmptyPattern", "P |  | | BNK | \n", "RULES:1: the pattern is empty", 0},
      {"NoNominal", "P | X* | | | \n", "RULES:1: the nominal account is missing", 0},
      {"VatCodeTooHigh", "# c\nP | X* | | BNK | 11\n", "RULES:2: the VAT code is not 1 to 10", 0},
      {"VatCodeNotANumber", "P | X* | | BNK | S\n", "RULES:1: the VAT code \"S\" is not 1 to 10", 0},
      {"LongPayee", "P | X* | 123456789012345678901 | BNK | \n", "RULES:1: the payee is longer than 20", 0},
      {"NotUtf8", "P | X\xff* | | BNK | \n", "RULES:1: the file is not UTF-8 text", 0},
      {"EuroSign", "P | X* | \xe2\x82\xac | BNK | \n", "RULES:1: the payee has", 0},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.name);
    StatementRules rules;
    const Status status = ParseStatementRules(c.text, "RULES", rules);
    if (*c.error == '\0') {
      EXPECT_TRUE(status.ok()) << status.text();
      EXPECT_EQ(rules.rules.size(), c.rules);
    } else {
      EXPECT_FALSE(status.ok());
      EXPECT_EQ(status.text().rfind(c.error, 0), 0u) << status.text();
      EXPECT_TRUE(rules.rules.empty());
    }
  }
}

TEST(StatementRules, FormatReadsBackTheSame) {
  StatementRules rules;
  rules.rules.push_back({'P', "ACCOUNT FEE*", "", "BNK", 9});
  rules.rules.push_back({'R', "INTEREST ?AID*", "Bank interest \x9c", "SUN", 0});  // a pound sign
  rules.rules.push_back({'*', "*AMAZON*", "Amazon", "PUR", 1});
  const std::string text = FormatStatementRules(rules);
  EXPECT_EQ(text.rfind("# ", 0), 0u);  // the header explains the format
  EXPECT_NE(text.find("\nR | INTEREST ?AID* | Bank interest \xc2\xa3 | SUN | \n"), std::string::npos) << text;
  StatementRules again;
  ASSERT_TRUE(ParseStatementRules(text, "RULES", again).ok());
  ASSERT_EQ(again.rules.size(), rules.rules.size());
  for (std::size_t i = 0; i < rules.rules.size(); ++i) {
    EXPECT_EQ(again.rules[i].side, rules.rules[i].side);
    EXPECT_EQ(again.rules[i].pattern, rules.rules[i].pattern);
    EXPECT_EQ(again.rules[i].payee, rules.rules[i].payee);
    EXPECT_EQ(again.rules[i].nominal, rules.rules[i].nominal);
    EXPECT_EQ(again.rules[i].vatCode, rules.rules[i].vatCode);
  }
}

TEST(StatementRules, PatternTable) {
  struct Case {
    const char* pattern;
    const char* description;
    bool matches;
  };
  const Case cases[] = {
      {"ACCOUNT FEE", "ACCOUNT FEE", true},
      {"ACCOUNT FEE", "account   fee ", true},  // case and blanks
      {"ACCOUNT FEE", "ACCOUNT FEE MAR", false},  // without * the whole text
      {"ACCOUNT FEE*", "ACCOUNT FEE MAR", true},
      {"ACCOUNT FEE*", "ACCOUNT FEE", true},  // * may be nothing
      {"*AMAZON*", "CARD 1234 AMAZON MKTPLACE", true},
      {"*AMAZON*", "AMAZ0N", false},
      {"TESCO ?", "TESCO 1", true},
      {"TESCO ?", "TESCO 12", false},
      {"*FEE", "MONTHLY FEE", true},
      {"*FEE", "FEE REFUND", false},
      {"A*B*C", "AXXBYYC", true},
      {"A*B*C", "AXXBYY", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PatternMatches(c.pattern, c.description), c.matches) << c.pattern << " / " << c.description;
  }
}

TEST(StatementRules, PatternKeptForADescription) {
  EXPECT_EQ(PatternForDescription("TESCO STORES 2341 03APR"), "TESCO STORES*");
  EXPECT_EQ(PatternForDescription("ACCOUNT FEE"), "ACCOUNT FEE*");
  EXPECT_EQ(PatternForDescription("  dd  Acme|Gas  "), "DD ACME?GAS*");
  EXPECT_EQ(PatternForDescription("123456 99 REF"), "123456*");  // at least the first word
}

class StatementRulesOnBooks : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteBooksInstallation(BooksCompany(true));
    OpenBooks(books_);
    entryform::RememberPayees(books_, session_);
  }
  TempInstallation home_;
  Books books_;
  entryform::FormSession session_;
};

TEST_F(StatementRulesOnBooks, TheMostParticularRuleOfTheSideWins) {
  StatementRules rules;
  rules.rules.push_back({'*', "*FEE*", "", "SUN", 0});
  rules.rules.push_back({'P', "ACCOUNT FEE*", "", "RNT", 0});
  rules.rules.push_back({'R', "ACCOUNT FEE REFUND*", "", "SAL", 0});
  rules.rules.push_back({'P', "ACCOUNT FEE MONTHLY*", "", "NOSUCH", 0});  // not in use: passed over
  EXPECT_EQ(MatchingRule(rules, "ACCOUNT FEE MONTHLY", 'P'), 1);
  EXPECT_EQ(MatchingRule(rules, "ACCOUNT FEE REFUND", 'R'), 2);
  EXPECT_EQ(MatchingRule(rules, "LATE FEE", 'R'), 0);
  EXPECT_EQ(MatchingRule(rules, "INTEREST PAID", 'R'), -1);
}

TEST_F(StatementRulesOnBooks, FillFromARuleThenHistoryElseNothing) {
  StatementRules rules;
  rules.rules.push_back({'P', "ACCOUNT FEE*", "Bank charges", "RNT", 0});
  rules.rules.push_back({'P', "LANDLORD RENT*", "", "MOT", 5});
  struct Case {
    const char* name;
    const char* description;
    char side;
    LineFill::From from;
    const char* payee;
    int nominal;
    int vatCode;
  };
  const Case cases[] = {
      // A rule: its payee, nominal and (the nominal's) VAT code.
      {"Rule", "ACCOUNT FEE MAR", 'P', LineFill::From::kRule, "Bank charges", kRent, 9},
      {"RuleBeforeHistory", "LANDLORD RENT APR", 'P', LineFill::From::kRule, "LANDLORD RENT APR", kMotor, 5},
      // No rule: the payee's last posting (the rent payment to Landlord).
      {"History", "LANDLORD", 'P', LineFill::From::kHistory, "LANDLORD", kRent, 9},
      // Neither: no nominal account and no VAT code, whichever side.
      {"NeitherPaidOut", "ACCOUNT FEE", 'R', LineFill::From::kNothing, "ACCOUNT FEE", 0, 0},
      {"NeitherPaidIn", "INTEREST PAID", 'R', LineFill::From::kNothing, "INTEREST PAID", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LineFill fill = FillForLine(rules, session_, c.description, c.side);
    EXPECT_EQ(fill.from, c.from);
    EXPECT_EQ(fill.payee, c.payee);
    EXPECT_EQ(fill.nominal, c.nominal);
    EXPECT_EQ(fill.vatCode, c.vatCode);
  }
  EXPECT_EQ(FillSourceText(rules, FillForLine(rules, session_, "ACCOUNT FEE X", 'P')), "rule 1 ACCOUNT FEE*");
}

TEST_F(StatementRulesOnBooks, KeptRulesReplaceTheirPatternAndAreWrittenWhole) {
  StatementRules rules;
  ASSERT_TRUE(LoadStatementRules(rules).ok());  // none yet
  EXPECT_TRUE(rules.rules.empty());
  EXPECT_EQ(KeepStatementRule(rules, {'P', "ACCOUNT FEE*", "", "RNT", 9}), 0);
  EXPECT_EQ(KeepStatementRule(rules, {'R', "ACCOUNT FEE*", "", "SAL", 1}), 1);  // the other side is another rule
  EXPECT_EQ(KeepStatementRule(rules, {'P', "account fee*", "", "MOT", 5}), 0);
  ASSERT_TRUE(SaveStatementRules(rules).ok());
  StatementRules read;
  ASSERT_TRUE(LoadStatementRules(read).ok());
  ASSERT_EQ(read.rules.size(), 2u);
  EXPECT_EQ(read.rules[0].nominal, "MOT");

  // A bad line is named, and a folder in the file's place is refused.
  WriteFileBytes("DATA/RULESPOST", "P | X\n");
  EXPECT_EQ(LoadStatementRules(read).text(), "DATA/RULESPOST:1: 2 fields where a rule has 5: SIDE | PATTERN | PAYEE | NOMINAL | VAT CODE");
  std::remove("DATA/RULESPOST");
  ASSERT_EQ(platform::MakeFolder("DATA/RULESPOST"), 0);
  EXPECT_FALSE(LoadStatementRules(read).ok());
  EXPECT_FALSE(SaveStatementRules(rules).ok());
}

}  // namespace
}  // namespace cashbook
