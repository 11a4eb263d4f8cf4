// The nominal account field and the code list, driven by key scripts on
// the headless screen.
#include "platform/control.h"
#include "programs/nomhist/selector.h"

#include <gtest/gtest.h>

#include <string>

#include "common/records.h"
#include "common/shared_state.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "common/nominal_code_list.h"
#include "tests/support/screen_golden.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::nomhist {
namespace {

// SelectNominal gets this row and column. The list position follows from the row: the title stands
// on row 12 + 3 = 15 and the seven account lines on rows 16 to 22.
constexpr int kFieldRow = 12;
constexpr int kFieldCol = 54;
constexpr int kListTop = kFieldRow + 3;
constexpr int kListTextCol = 27;  // the box moves one column left for its margin

// A nominal table with accounts 1 to 500 in use, except a
// few named ones and account 3, which is not in use.
void FillNominalTable() {
  auto& table = Shared().nominalTable;
  for (int n = 1; n <= kNominalCount; ++n) {
    // A fresh record for each account keeps text of the previous one from carrying over.
    NominalRecord record;
    // K01 ... P00: a letter for the hundreds, then two digits.
    const int tens = n % 100;
    // Account 7 becomes K07, 100 becomes L00 and 500 becomes P00. The first letter is made a
    // string because adding two plain chars would add their numbers.
    SetText(record.code, std::string(1, static_cast<char>('K' + n / 100)) + static_cast<char>('0' + tens / 10) +
                             static_cast<char>('0' + tens % 10));
    SetText(record.group, "EX");
    SetText(record.name, "Account " + std::to_string(n));
    table[n] = record;
  }
  // The named accounts are set after the loop, which would otherwise overwrite them. Account 2
  // keeps the group EX from the loop, while account 1 moves to TI.
  SetText(table[1].code, "SAL");
  SetText(table[1].group, "TI");
  SetText(table[1].name, "Sales");
  SetText(table[2].code, "BAK");
  SetText(table[2].name, "Bank charges");
  table[3] = NominalRecord{};  // not in use: three NUL bytes
  SetText(table[4].code, "ABC");
  SetText(table[5].code, "A~Z");  // nominal maintenance takes any character
}

class NomhistSelector : public ::testing::Test {
 protected:
  // Runs before each test, and the table-driven tests call it again for each case, so that no
  // screen, script, criteria or exit key is left from the case before.
  void SetUp() override {
    console_ = &testing::FreshScreen();
    code_.clear();
    FillNominalTable();
    // Foreground 0 on background 3 gives the attribute 0x30 that the list tests look for on the
    // highlighted line.
    DefineColour("q", 0, 3, 0, 7);
    DefineColour("r", 14, 0, 10, 0);
    // Slot 1 holds Escape and the flags below switch on the first slot, which is why the Escape
    // test expects ExitKeyIndex to be 1.
    SetExitKey(1, key::kEscape);
    SetExitKeys("YNNNNNNNNNNN");
    // Starting from 0 means that a 1 seen afterwards was set by the selector run under test.
    Editor().ExitKeyIndex = 0;
    Editor().PromptMessage = "Enter the nominal code to search for";
  }

  // Adds keys to those already queued and then runs the selector over the whole script. A test can
  // therefore queue "{F1}b{Screen}" first and pass the rest here. The result is an account number,
  // or kPatternMarker when the pattern is in code_.
  int Select(const std::string& script) {
    EXPECT_TRUE(console_->AppendScript(script)) << script;
    return SelectNominal(kFieldRow, kFieldCol, code_);
  }

  std::string Row(int row) const { return platform::ScreenRowText(platform::Video(), row); }
  // The code page 437 characters of `count` cells from (row, col).
  static std::string Cells(int row, int col, int count) {
    // Built by count, not up to a terminator, so cells holding NUL bytes stay in the text.
    std::string text;
    for (int i = 0; i < count; ++i) text += static_cast<char>(platform::CellCharacter(row, col + i));
    return text;
  }
  std::string Message() const { return Row(25); }

  // Points to the console handed out by FreshScreen; the fixture does not own it.
  platform::HeadlessConsole* console_ = nullptr;
  // Passed to the selector, which leaves a typed pattern here, filled up to three characters: "S?"
  // comes back as "S? ".
  std::string code_;
};

// A number or a full code resolves to one account, while a question mark makes the entry a pattern
// and returns the marker, even if one account alone would match, as A?C does with ABC.
TEST_F(NomhistSelector, TypedNumberCodeAndPatternSelect) {
  struct Case {
    const char* name;
    const char* keys;
    int result;
    const char* criteria;
  };
  const Case cases[] = {
      {"number", "2{Enter}", 2, ""},
      {"three digit number", "500{Enter}", 500, ""},
      {"code", "SAL{Enter}", 1, ""},
      {"small letters become capitals", "bak{Enter}", 2, ""},
      {"pattern", "A?C{Enter}", kPatternMarker, "A?C"},
      {"pattern of wildcards only", "???{Enter}", kPatternMarker, "???"},
      {"short pattern padded", "S?{Enter}", kPatternMarker, "S? "},
      {"digits typed after a letter read as a number", "B{Bksp}4{Enter}", 4, ""},
      {"code with a tilde", "A~Z{Enter}", 5, ""},
      {"pattern with a tilde", "?~Z{Enter}", kPatternMarker, "?~Z"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    EXPECT_EQ(Select(c.keys), c.result);
    EXPECT_EQ(Editor().ExitKeyIndex, 0);
    EXPECT_EQ(code_, c.criteria);
    // Keys left over would mean that the selector returned before the entry was complete.
    EXPECT_TRUE(console_->ScriptDone());
  }
}

// Each case runs in two halves. The script first holds the refused entry alone, so running out of
// keys proves that the field is still open; then SAL is typed on the same screen and must give
// account 1.
TEST_F(NomhistSelector, RefusedEntriesKeepTheFieldOpen) {
  struct Case {
    const char* name;
    const char* keys;  // a refused entry, then a valid one
    const char* message;
    int beeps;
  };
  const Case cases[] = {
      {"number above 500", "999{Enter}", "VALID NOMINAL ACCOUNT NUMBERS ARE 1 TO 500", 1},
      {"account not in use", "3{Enter}", "THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED", 1},
      {"code nobody has", "XYZ{Enter}", "THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED", 1},
      {"zero as first key", "0", "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // Beeps are counted from here, so the expected number belongs to this case alone.
    console_->ResetBeeps();
    // The refused entry alone: the field then waits for another key.
    EXPECT_TRUE(console_->AppendScript(c.keys));
    // A normal return here would mean that the entry had been accepted.
    EXPECT_THROW(SelectNominal(kFieldRow, kFieldCol, code_), platform::ScriptExhausted);
    EXPECT_NE(Message().find(c.message), std::string::npos) << Message();
    EXPECT_EQ(console_->Beeps(), c.beeps);
    // Another entry in the same field is taken, never an earlier one.
    EXPECT_EQ(Select("SAL{Enter}"), 1);
  }
}

// Account 12 is in use, so "12{Esc}" shows that Escape ends the selector even when the digits
// typed so far name a valid account.
TEST_F(NomhistSelector, EscapeEndsTheSelectorAtOnce) {
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"escape as first key", "{Esc}"},
      {"escape inside the number entry", "12{Esc}"},
      {"escape inside the code entry", "SA{Esc}"},
      {"escape in the number entry after a refused number", "999{Enter}4{Esc}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    // The returned number is not looked at, since ExitKeyIndex is what reports the Escape.
    Select(c.keys);
    EXPECT_EQ(Editor().ExitKeyIndex, 1);
    EXPECT_TRUE(console_->ScriptDone()) << "the selector went on waiting";
  }
}

TEST_F(NomhistSelector, NoKeyForFiveSecondsOpensTheListAtAccountOne) {
  // Six seconds pass the five second limit. {Screen} then calls the sink while the list is still
  // up, before the Enter that Select adds.
  console_->AppendScript("{Wait 6}{Screen}");
  // The sink has to be in place before Select, because its checks run inside that call.
  console_->SetScreenSink([this] {
    EXPECT_NE(Row(kListTop).find("N O M I N A L   C O D E S"), std::string::npos) << Row(kListTop);
    for (int line = 1; line <= kCodeListLines; ++line) {
      const std::string code = TextOf(Shared().nominalTable[line].code);
      EXPECT_EQ(Cells(kListTop + line, kListTextCol, 3), code) << "line " << line;
    }
    // Account 1 is highlighted in colour q, the others are in colour l.
    EXPECT_EQ(platform::CellAttribute(kListTop + 1, kListTextCol), 0x30);
    // 0x0F is foreground 15 on background 0.
    EXPECT_EQ(platform::CellAttribute(kListTop + 2, kListTextCol), 0x0F);
  });
  EXPECT_EQ(Select("{Enter}"), 1);
  // The list is gone and the screen under it is back.
  EXPECT_EQ(Row(kListTop).find("N O M I N A L"), std::string::npos);
}

// The first Enter opens the list at account 1, Down moves to 2 and the second Enter takes it.
TEST_F(NomhistSelector, EnterOnTheEmptyFieldOpensTheList) {
  EXPECT_EQ(Select("{Enter}{Down}{Enter}"), 2);
}

// Two Downs lead from account 1 to 3, where Enter is refused with the single beep. The list has to
// be opened again with F1 before End and Enter choose 500.
TEST_F(NomhistSelector, ChoosingAnAccountNotInUseInTheListIsRefused) {
  console_->ResetBeeps();
  EXPECT_EQ(Select("{F1}{Down}{Down}{Enter}{F1}{End}{Enter}"), 500);
  EXPECT_EQ(console_->Beeps(), 1);
}

// The letter closes the list and appears in the field as a capital. The AK added by Select
// completes BAK, account 2.
TEST_F(NomhistSelector, LetterTypedInTheListStartsTheCodeEntry) {
  console_->AppendScript("{F1}b{Screen}");
  console_->SetScreenSink([this] {
    EXPECT_EQ(Cells(kFieldRow, kFieldCol, 1), "B");
    EXPECT_EQ(Row(kListTop).find("N O M I N A L"), std::string::npos);
  });
  EXPECT_EQ(Select("AK{Enter}"), 2);
}

// PgDn has moved the highlight to account 10, but the digit starts a new entry, so the result is
// 4.
TEST_F(NomhistSelector, DigitTypedInTheListStartsTheNumberEntry) {
  EXPECT_EQ(Select("{F1}{PgDn}4{Enter}"), 4);
}

// This Escape is used up by closing the list, so ExitKeyIndex stays 0 and the field goes on to
// take SAL.
TEST_F(NomhistSelector, EscapeInTheListReturnsToTheField) {
  EXPECT_EQ(Select("{F1}{PgDn}{Esc}SAL{Enter}"), 1);
  EXPECT_EQ(Editor().ExitKeyIndex, 0);
}

TEST_F(NomhistSelector, EndShowsTheLastSevenAccounts) {
  console_->AppendScript("{F1}{End}{Screen}");
  console_->SetScreenSink([] {
    for (int line = 1; line <= kCodeListLines; ++line) {
      EXPECT_EQ(Cells(kListTop + line, kListTextCol, 3), TextOf(Shared().nominalTable[493 + line].code));
    }
    EXPECT_EQ(platform::CellAttribute(kListTop + kCodeListLines, kListTextCol), 0x30);
  });
  EXPECT_EQ(Select("{Enter}"), 500);
}

// The page keys go to the next multiple of ten in their direction, not by a fixed step: 1 goes to
// 10 and 25 back to 20. From 490 upwards PgDn leaves the account alone, and so does PgUp from 10
// downwards.
TEST(NomhistCodeList, MovementKeys) {
  struct Case {
    const char* name;
    int from;
    std::string key;
    int to;
  };
  const Case cases[] = {
      {"down", 1, key::kDown, 2},
      {"down at the end", 500, key::kDown, 500},
      {"up", 2, key::kUp, 1},
      {"up at the start", 1, key::kUp, 1},
      {"page down from 1", 1, key::kPgDn, 10},
      {"page down from 10", 10, key::kPgDn, 20},
      {"page down from 489", 489, key::kPgDn, 490},
      {"page down from 495 does nothing", 495, key::kPgDn, 495},
      {"page down from 490 does nothing", 490, key::kPgDn, 490},
      {"page up from 25", 25, key::kPgUp, 20},
      {"page up from 20", 20, key::kPgUp, 10},
      {"page up from 11", 11, key::kPgUp, 10},
      {"page up from 7 does nothing", 7, key::kPgUp, 7},
      {"page up from 10 does nothing", 10, key::kPgUp, 10},
      {"home", 250, key::kHome, 1},
      {"end", 3, key::kEnd, 500},
      {"other key", 42, key::kLeft, 42},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CodeListMove(c.from, c.key), c.to) << c.name;
  }
}

TEST(NomhistCodeList, WindowLine) {
  struct Case {
    int current;
    int line;
  };
  const Case cases[] = {{1, 1}, {3, 3}, {4, 4}, {250, 4}, {497, 4}, {498, 5}, {500, 7}};
  for (const Case& c : cases) {
    EXPECT_EQ(CodeListLine(c.current), c.line) << "account " << c.current;
  }
}

}  // namespace
}  // namespace cashbook::nomhist
