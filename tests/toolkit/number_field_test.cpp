#include "toolkit/number_field.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "toolkit/keyboard.h"

namespace cashbook {
namespace {

// Key codes from a short notation: each character is itself, a name in
// braces is a named key.
std::vector<std::string> Codes(const std::string& keys) {
  static const std::map<std::string, std::string> kNamed = {
      {"Enter", key::kEnter}, {"Bksp", key::kBackspace}, {"Del", key::kDel},          {"CtrlBksp", key::kCtrlBackspace},
      {"CtrlHome", key::kCtrlHome}, {"CtrlEnd", key::kCtrlEnd}, {"Left", key::kLeft}, {"Home", key::kHome},
      {"Up", key::kUp},       {"F1", key::kF1},        {"Ins", key::kIns},          {"Timeout", key::kTimeout},
  };
  std::vector<std::string> codes;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (keys[i] != '{') {
      codes.emplace_back(1, keys[i]);
      continue;
    }
    const auto end = keys.find('}', i);
    codes.push_back(kNamed.at(keys.substr(i + 1, end - i - 1)));
    i = end;
  }
  return codes;
}

struct Outcome {
  std::string value;  // FinalValue after the last key
  int beeps = 0;
  int prompts = 0;
  bool ended = false;  // the last key ended the edit
};

Outcome Apply(NumberField& field, const std::string& keys) {
  Outcome outcome;
  for (const std::string& code : Codes(keys)) {
    EXPECT_FALSE(outcome.ended) << "a key after the end: " << keys;
    const NumberKeyEffect effect = ApplyNumberKey(field, code);
    if (effect.outcome == NumberOutcome::Refused) ++outcome.beeps;
    if (effect.showPrompt) ++outcome.prompts;
    outcome.ended = effect.outcome == NumberOutcome::Ended;
  }
  outcome.value = FinalValue(field, ' ');
  return outcome;
}

struct Row {
  const char* name;
  const char* start;
  const char* keys;
  const char* value;
  int beeps = 0;
  int prompts = 0;
};

void Check(const Row& row, NumberField field) {
  const Outcome outcome = Apply(field, row.keys);
  EXPECT_TRUE(outcome.ended) << row.name;
  EXPECT_EQ(outcome.value, row.value) << row.name;
  EXPECT_EQ(outcome.beeps, row.beeps) << row.name;
  EXPECT_EQ(outcome.prompts, row.prompts) << row.name;
}

// A field of seven integer positions and two decimals, as the money fields.
TEST(NumberFieldTest, DecimalKeys) {
  const std::vector<Row> rows = {
      {"typed from empty", "", "12.50{Enter}", "12.50"},
      {"empty gives zero", "", "{Enter}", "0.00"},
      {"blanks around the value are ignored", "  -3.5 ", "{Enter}", "-3.50"},
      {"first digit replaces", "17.50", "5{Enter}", "5.00"},
      {"refused first character keeps replacing", "17.50", "x5{Enter}", "5.00", 1},
      {"refused cursor key first keeps replacing", "17.50", "{Home}5{Enter}", "5.00", 1},
      {"a function key re-arms", "17.50", "{F1}5{Enter}", "5.00", 1},
      {"Up re-arms after an accepted key", "17.50", "{Bksp}{Up}5{Enter}", "5.00", 1},
      {"a timed-out key re-arms", "17.50", "2{Timeout}5{Enter}", "5.00", 1},
      {"second key appends", "17.50", "56{Enter}", "56.00"},
      {"first point starts at zero and shows the prompt", "17.50", ".5{Enter}", "0.50", 0, 1},
      {"first minus clears the decimals and shows the prompt", "17.50", "-{Enter}", "-17.00", 0, 1},
      {"minus twice is plus", "", "5--{Enter}", "5.00"},
      {"plus clears the minus", "-5", "+{Enter}", "5.00"},
      {"minus takes a position", "", "-1234567{Enter}", "-123456.00", 1},
      {"minus on a full integer part beeps", "", "1234567-{Enter}", "1234567.00", 1},
      {"second zero beeps", "", "00{Enter}", "0.00", 1},
      {"a digit replaces a lone zero", "", "07{Enter}", "7.00"},
      {"too many decimals beep", "", "1.234{Enter}", "1.23", 1},
      {"backspace leaves the decimals for the integer part", "", "5.5{Bksp}{Bksp}{Bksp}9{Enter}", "9.00"},
      {"backspace on an empty integer part beeps", "", "{Bksp}{Enter}", "0.00", 1},
      {"del is backspace", "12.34", "{Del}{Enter}", "1.34"},
      {"ctrl home clears the integer part", "12.34", "{CtrlHome}5{Enter}", "5.34"},
      {"ctrl end clears the decimals", "12.34", "{CtrlEnd}6{Enter}", "12.60"},
      {"ctrl backspace clears and re-arms", "12.34", "3{CtrlBksp}7{Enter}", "7.00"},
      {"ctrl backspace twice restores", "12.34", "{CtrlBksp}{CtrlBksp}{Enter}", "12.34"},
      {"ins changes nothing", "12.34", "{Ins}{Enter}", "12.34"},
  };
  for (const Row& row : rows) Check(row, StartDecimalField(7, 2, false, row.start));
}

TEST(NumberFieldTest, PairedDecimalsRefuseEnterOnAnOddCount) {
  NumberField field = StartDecimalField(7, 4, true, "3.5");
  EXPECT_EQ(field.decimals, "50") << "a value read in gets a zero";
  NumberField odd = field;
  const Outcome outcome = Apply(odd, "1.5{Enter}");
  EXPECT_FALSE(outcome.ended);
  EXPECT_EQ(outcome.beeps, 1);
  const Outcome even = Apply(field, "1.5{Enter}0{Enter}");
  EXPECT_TRUE(even.ended);
  EXPECT_EQ(even.value, "1.50  ") << "places not typed are the end filler";
}

// A field three columns wide, as the account numbers.
TEST(NumberFieldTest, IntegerKeys) {
  const std::vector<Row> rows = {
      {"typed from empty", "", "12{Enter}", "12"},
      {"empty gives zero", "", "{Enter}", "0"},
      {"first digit replaces and shows the prompt", "45", "7{Enter}", "7", 0, 1},
      {"refused first character keeps replacing", "1", "x7{Enter}", "7", 1, 1},
      {"a function key re-arms", "1", "2{F1}7{Enter}", "7", 1, 2},
      {"fourth digit beeps", "", "1234{Enter}", "123", 1},
      {"a point is refused", "", "1.{Enter}", "1", 1},
      {"ctrl home is refused", "45", "{CtrlHome}{Enter}", "45", 1},
      {"ctrl backspace re-arms", "45", "{Bksp}{CtrlBksp}{CtrlBksp}9{Enter}", "9", 0, 1},
  };
  for (const Row& row : rows) {
    std::string value = row.start;
    Check(row, StartIntegerField(3, false, value));
  }
}

TEST(NumberFieldTest, IntegerMinus) {
  struct MinusRow {
    const char* name;
    bool allowMinus;
    const char* start;
    const char* keys;
    const char* value;
    int beeps;
  };
  const std::vector<MinusRow> rows = {
      {"refused without allowMinus", false, "", "-5{Enter}", "5", 1},
      {"a leading minus read in is dropped", false, "-12", "{Enter}", "12", 0},
      {"kept with allowMinus", true, "-12", "{Enter}", "-12", 0},
      {"takes a position", true, "", "-123{Enter}", "-12", 1},
      {"on a full field beeps", true, "", "123-{Enter}", "123", 1},
      {"alone gives zero", true, "", "-{Enter}", "0", 0},
  };
  for (const MinusRow& row : rows) {
    std::string value = row.start;
    NumberField field = StartIntegerField(3, row.allowMinus, value);
    EXPECT_EQ(value.find('-'), std::string::npos) << row.name << ": the minus leaves the caller's variable";
    const Outcome outcome = Apply(field, row.keys);
    EXPECT_EQ(outcome.value, row.value) << row.name;
    EXPECT_EQ(outcome.beeps, row.beeps) << row.name;
  }
}

// The package's money fields take amounts only: every key they refuse
// beeps, says why and changes nothing.  "why" is the start of the last
// reason shown ("" when none was).
TEST(NumberFieldTest, AmountKeys) {
  struct AmountRow {
    const char* name;
    const char* start;
    const char* keys;
    const char* value;  // FinalValue after the keys
    bool ended;         // the last key ended the edit
    int beeps;
    const char* why;
  };
  const std::vector<AmountRow> rows = {
      {"an amount typed", "0.00", "12.50{Enter}", "12.50", true, 0, ""},
      {"a second point", "0.00", "12..50{Enter}", "12.50", true, 1, "An amount has one decimal point"},
      {"a point among the pence", "0.00", "12.5.0{Enter}", "12.50", true, 1, "An amount has one decimal point"},
      {"three points in all", "0.00", "1.2.3{Enter}", "1.23", true, 1, "An amount has one decimal point"},
      {"a third decimal", "0.00", "12.505{Enter}", "12.50", true, 1, "An amount has two decimals"},
      {"a letter", "0.00", "1e3{Enter}", "13.00", true, 1, "An amount is digits"},
      {"an eighth integer digit", "0.00", "12345678{Enter}", "1234567.00", true, 1, "An amount has at most 7 digits"},
      {"a minus takes a digit's place", "0.00", "-1234567{Enter}", "-123456.00", true, 1,
       "An amount has at most 6 digits"},
      {"a decimal comma is not taken at Enter", "0.00", "12,50{Enter}", "1250.00", false, 1, "A comma separates"},
      {"nor at the point", "0.00", "12,50.", "1250.00", false, 1, "A comma separates"},
      {"the comma taken back", "0.00", "12,50{Enter}{Bksp}{Bksp}{Bksp}.50{Enter}", "12.50", true, 1,
       "A comma separates"},
      {"a pasted amount with thousands", "0.00", "1,250.00{Enter}", "1250.00", true, 0, ""},
      {"millions", "0.00", "1,234,567{Enter}", "1234567.00", true, 0, ""},
      {"a fourth digit after a comma", "0.00", "1,2345{Enter}", "1234.00", true, 1, "A comma separates"},
      {"a comma after four digits", "0.00", "1234,{Enter}", "1234.00", true, 1, "A comma separates"},
      {"a comma first", "0.00", ",5{Enter}", "5.00", true, 1, "A comma separates"},
      {"a comma among the pence", "0.00", "1.2,{Enter}", "1.20", true, 1, "A comma separates"},
      {"a minus amount", "0.00", "-12.50{Enter}", "-12.50", true, 0, ""},
      {"backspace out of the pence, then the point again", "0.00", "5.{Bksp}5.5{Enter}", "55.50", true, 0, ""},
      {"a point first starts at zero", "17.50", ".5{Enter}", "0.50", true, 0, ""},
      {"a refused first key keeps replacing", "17.50", "x5{Enter}", "5.00", true, 1, "An amount is digits"},
      {"a value read in is kept", "17.50", "{Enter}", "17.50", true, 0, ""},
  };
  for (const AmountRow& row : rows) {
    NumberField field = StartAmountField(7, 2, row.start);
    int beeps = 0;
    bool ended = false;
    std::string why;
    for (const std::string& code : Codes(row.keys)) {
      ASSERT_FALSE(ended) << row.name << ": a key after the end";
      const NumberField before = field;
      const NumberKeyEffect effect = ApplyNumberKey(field, code);
      if (effect.outcome == NumberOutcome::Refused) {
        ++beeps;
        EXPECT_FALSE(effect.why.empty()) << row.name << ": refused without saying why";
        EXPECT_EQ(field.integer, before.integer) << row.name << ": a refused key changed the field";
        EXPECT_EQ(field.decimals, before.decimals) << row.name << ": a refused key changed the field";
        EXPECT_EQ(field.inDecimals, before.inDecimals) << row.name << ": a refused key changed the field";
        why = effect.why;
      }
      ended = effect.outcome == NumberOutcome::Ended;
    }
    EXPECT_EQ(ended, row.ended) << row.name;
    EXPECT_EQ(FinalValue(field, ' '), row.value) << row.name;
    EXPECT_EQ(beeps, row.beeps) << row.name;
    EXPECT_EQ(why.rfind(row.why, 0), 0u) << row.name << ": " << why;
  }
}

TEST(NumberFieldTest, APlainDecimalFieldStillSwitchesPartsWithThePoint) {
  // The VAT rate and reconciliation fields keep the editor's own rules.
  NumberField field = StartDecimalField(7, 2, false, "");
  const Outcome outcome = Apply(field, "12..50{Enter}");
  EXPECT_EQ(outcome.value, "1250.00");
  EXPECT_EQ(outcome.beeps, 0);
}

TEST(NumberFieldTest, ExitKeyGivesTheStartingValueBack) {
  NumberField field = StartDecimalField(7, 2, false, "12.34");
  Apply(field, "99");
  ASSERT_EQ(SignedInteger(field), "99");
  EXPECT_EQ(EndByExitKey(field), NumberOutcome::Ended);
  EXPECT_EQ(FinalValue(field, ' '), "12.34");
}

}  // namespace
}  // namespace cashbook
