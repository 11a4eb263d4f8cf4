/*
 * Drives the field editors EditText, EditDecimal and EditInteger, the exit-key table and GetAnswer
 * with scripted keystrokes on a headless console, then compares results, beeps and screen cells.
 * StartWithKeys loads the script and the exit-key codes, the test sets options in the shared
 * Editor() record and Bios(), and the call under test consumes the script. Editing changes the
 * caller's string in place, while ExitKeyIndex tells how the edit ended. A {Screen} entry in a
 * script runs the screen sink, which lets a test look at the field in the middle of an edit.
 * Options are set after StartWithKeys and before the editor call.
 */
#include "toolkit/editor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "tests/support/screen_golden.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

using platform::HeadlessConsole;

// A fresh screen with keys to type, Escape as exit key 1 and "Y" as exit
// key 3 (both disabled until a test enables them).
HeadlessConsole& StartWithKeys(const std::string& script) {
  // The script goes to the console that FreshScreen returned, and the same reference is handed
  // back so that tests can ask it for beeps and leftover keys. The EXPECT_TRUE prints the script,
  // which points at the table row when the console rejects a key name.
  HeadlessConsole& console = testing::FreshScreen();
  EXPECT_TRUE(console.AppendScript(script)) << script;
  SetExitKey(1, key::kEscape);
  SetExitKey(3, "Y");
  return console;
}

// Columns col .. col + width - 1 of a screen row.
std::string FieldText(int row, int col, int width) {
  // Screen columns count from 1 and string positions from 0, hence col - 1. A column far past the
  // row's end makes substr throw, while a width that reaches too far is just cut.
  return platform::ScreenRowText(platform::Video(), row)
      .substr(static_cast<std::size_t>(col - 1), static_cast<std::size_t>(width));
}

// ---------------------------------------------------------------- EditText

struct TextCase {
  const char* name;
  std::string value;
  const char* script;
  std::string expected;
  // Entry number of the exit key that ended the edit, counted from 1. 0 means that Enter ended it.
  int exitKeyIndex = 0;
  int beeps = 0;
  // In mode 0 the first typed character replaces the whole value, in mode 1 it overwrites at the
  // start, and modes 2 and 3 begin with an empty field.
  int startMode = 0;
  // Insert state before the first key. A script can still change it with {Ins}.
  bool insertOn = false;
  // Characters the field accepts. Empty accepts what the scripts type, "{A}", "{a}" and "{0}"
  // stand for capitals, small letters and digits, and other signs are listed singly, as in
  // "{A}{a}{0}>=<".
  const char* allowed = "";
  int width = 6;
  // One Y or N per exit-key entry, first entry first. "YNY..." enables entries 1 and 3, which
  // StartWithKeys gave to Escape and "Y".
  const char* exitMask = "";
  // 1 turns typed letters into capitals, 2 into small letters. The change comes before the allowed
  // check, so "ab" passes "{A}" as "AB".
  int caseMode = 0;
};

// Each case runs a whole edit and checks four things: the value, the exit key, the number of beeps
// and the field on the screen. The beep count matters as much as the value, because a refused key
// often leaves the same text as a key that did nothing.
TEST(EditTextTest, KeysAndResults) {
  // Several cases turn on whether the next character still replaces the value. {Right} ends that
  // state, so "ABC" with {Right}x gives "AxC", but {F5} or a second {CtrlBksp} brings it back and
  // x then leaves just "x". A refused character does not end it: with "{0}" allowed, "a1" beeps
  // once and gives "1". With insert on and width 3, both x and y beep because "ABC" already fills
  // the field.
  const std::vector<TextCase> cases = {
      {"first letter replaces the value", "ABC", "x{Enter}", "x"},
      {"right first then overwrite", "ABC", "{Right}x{Enter}", "AxC"},
      {"right first then insert", "ABC", "{Right}x{Enter}", "AxBC", 0, 0, 0, true},
      {"start mode 1 overwrites at the start", "ABC", "x{Enter}", "xBC", 0, 0, 1},
      {"start mode 3 starts empty", "ABC", "xy{Enter}", "xy", 0, 0, 3},
      {"start mode 2 starts empty", "ABC", "{Enter}", "", 0, 0, 2},
      {"typing past the end appends", "AB", "{End}cd{Enter}", "ABcd"},
      {"enabled letter exit key in either case", "ABC", "Zy", "ABC", 3, 0, 0, false, "", 6,
       "YNYNNNNNNNNN"},
      {"escape exit key restores the start", "ABC", "xy{Esc}", "ABC", 1, 0, 0, false, "", 6,
       "YNNNNNNNNNNN"},
      {"disabled exit keys are refused", "ABC", "x{Esc}y{Enter}", "y", 0, 1},
      {"full field with insert beeps", "ABC", "{End}x{Home}y{Enter}", "ABC", 0, 2, 1, true, "", 3},
      {"full field overwrites up to its end", "ABC", "wxyz{Enter}", "wxy", 0, 1, 1, false, "", 3},
      {"ctrl backspace twice restores and re-arms", "ABC", "{Right}{CtrlBksp}{CtrlBksp}x{Enter}",
       "x"},
      {"ctrl backspace once clears", "ABC", "{Right}{CtrlBksp}{Enter}", ""},
      {"refused character keeps the first key", "ABC", "a1{Enter}", "1", 0, 1, 0, false, "{0}"},
      {"allowed groups and single signs", "", "Zz9>=<!{Enter}", "Zz9>=<", 0, 1, 0, false,
       "{A}{a}{0}>=<", 8},
      {"listed letters only", "", "TIWOR{Enter}", "TIOR", 0, 1, 0, false, "TIORPEX", 6},
      {"capitals", "", "ab1{Enter}", "AB1", 0, 0, 0, false, "", 6, "", 1},
      {"small letters", "", "AB1{Enter}", "ab1", 0, 0, 0, false, "", 6, "", 2},
      {"capitals before the allowed check", "", "ab{Enter}", "AB", 0, 0, 0, false, "{A}", 6, "", 1},
      {"left at the start beeps", "ABC", "{Left}{Enter}", "ABC", 0, 1},
      {"right at the end beeps", "AB", "{End}{Right}{Enter}", "AB", 0, 1},
      {"del under the cursor", "ABCD", "{Right}{Del}{Enter}", "ACD"},
      {"del at the end beeps", "AB", "{End}{Del}{Enter}", "AB", 0, 1},
      {"backspace left of the cursor", "ABCD", "{End}{Bksp}{Enter}", "ABC"},
      {"backspace at the start beeps", "ABCD", "{Bksp}{Enter}", "ABCD", 0, 1},
      {"ctrl home deletes left of the cursor", "ABCD", "{Right}{Right}{CtrlHome}{Enter}", "CD"},
      {"ctrl end deletes from the cursor", "ABCD", "{Right}{CtrlEnd}{Enter}", "A"},
      {"ctrl right to the next word", "AB CD  EF", "{CtrlRight}x{Enter}", "AB xD  EF", 0, 0, 0,
       false, "", 10},
      {"ctrl right twice", "AB CD  EF", "{CtrlRight}{CtrlRight}x{Enter}", "AB CD  xF", 0, 0, 0,
       false, "", 10},
      {"ctrl right at the end beeps", "AB", "{End}{CtrlRight}{Enter}", "AB", 0, 1},
      {"ctrl left from the end", "AB CD  EF", "{End}{CtrlLeft}x{Enter}", "AB CD  xF", 0, 0, 0,
       false, "", 10},
      {"ctrl left from a word start", "AB CD  EF", "{End}{CtrlLeft}{CtrlLeft}x{Enter}", "AB xD  EF",
       0, 0, 0, false, "", 10},
      {"ctrl left into the first word", "AB CD", "{End}{CtrlLeft}{CtrlLeft}x{Enter}", "xB CD"},
      {"ctrl left inside a word", "ABCD", "{End}{Left}{CtrlLeft}x{Enter}", "xBCD"},
      {"ctrl left over leading blanks", "  AB", "{Right}{Right}{CtrlLeft}x{Enter}", "x AB"},
      {"ctrl left to a word after a leading blank", " AB CD",
       "{Right}{Right}{Right}{Right}{CtrlLeft}x{Enter}", " xB CD"},
      {"ctrl left at the start beeps", "AB", "{CtrlLeft}{Enter}", "AB", 0, 1},
      {"unknown key beeps and re-arms", "ABC", "{Right}{F5}x{Enter}", "x", 0, 1},
      {"ins toggles the insert mode", "ABC", "{Right}{Ins}x{Enter}", "AxBC"},
      {"tilde is ordinary text", "", "~q~{Enter}", "~q~"},
  };
  // The script is loaded anew for each case, so beeps and unread keys are counted per case. Every
  // option the table can vary is written on every pass, defaults included, so no case depends on
  // the settings of the one before.
  for (const TextCase& c : cases) {
    HeadlessConsole& console = StartWithKeys(c.script);
    platform::Bios().insertOn = c.insertOn;
    Editor().InputStartMode = static_cast<std::int16_t>(c.startMode);
    Editor().CaseMode = static_cast<std::int16_t>(c.caseMode);
    // Called even when the mask is empty. The case where {Esc} is refused relies on that: with no
    // Y in the mask, Escape beeps and the edit goes on.
    SetExitKeys(c.exitMask);
    // EditText changes its argument, so it works on a copy and the table row stays intact.
    std::string value = c.value;
    EditText(10, 5, c.width, value, c.allowed);
    EXPECT_EQ(value, c.expected) << c.name;
    EXPECT_EQ(Editor().ExitKeyIndex, c.exitKeyIndex) << c.name;
    EXPECT_EQ(console.Beeps(), c.beeps) << c.name;
    // Catches an edit that ended too early with the right value, since keys would then be left in
    // the script.
    EXPECT_TRUE(console.ScriptDone()) << c.name;
    // The field shows the result, cut at its width (character 0 shows as a blank).
    std::string shown = c.expected.substr(0, static_cast<std::size_t>(c.width));
    // A short result is filled up with blanks: "AxC" in a field of 6 is expected as "AxC" and
    // three blanks. The cut above and this filling together always give exactly width characters.
    shown.resize(static_cast<std::size_t>(c.width), ' ');
    EXPECT_EQ(FieldText(10, 5, c.width), shown) << c.name;
  }
}

// Looks at one edit three times: before the first character, after it, and when EditText has
// returned. This separates what is drawn during editing from what stays on the screen afterwards.
TEST(EditTextTest, FillersColoursAndCursor) {
  HeadlessConsole& console = StartWithKeys("{Screen}c{Screen}{Enter}");
  std::vector<std::string> field;
  std::vector<int> cursorCols;
  // The sink has to be in place before EditText starts, as the script's {Screen} entries run it
  // from inside that call. It captures the two vectors by reference, so they must outlive the
  // edit.
  console.SetScreenSink([&] {
    field.push_back(FieldText(10, 5, 6));
    cursorCols.push_back(platform::Video().cursorCol);
  });
  // The first character fills the unused columns during the edit, the second one after it. That is
  // why "cB____" turns into "cB....".
  Editor().PadChar = "_.";
  Editor().InputStartMode = 1;
  // The two colours differ so that the attribute check below can tell which one the finished field
  // has.
  DefineColour("j", 14, 1, 0, 7);
  DefineColour("k", 10, 0, 0, 7);
  std::string value = "AB";
  EditText(10, 5, 6, value, "");
  EXPECT_EQ(value, "cB");
  ASSERT_EQ(field.size(), 2u);
  EXPECT_EQ(field[0], "AB____");
  // The field begins at column 5. Start mode 1 puts the cursor on its first character, and
  // overwriting A with c moves it on to column 6.
  EXPECT_EQ(cursorCols[0], 5);
  EXPECT_EQ(field[1], "cB____");
  EXPECT_EQ(cursorCols[1], 6);
  EXPECT_EQ(FieldText(10, 5, 6), "cB....");
  // The low half of the attribute is the foreground and the high half the background: colour k is
  // 10 on 0, which gives 0x0A. Column 10 holds a filler, so the check there proves that the
  // fillers change colour along with the text.
  EXPECT_EQ(platform::CellAttribute(10, 5), 0x0A);  // colour k after the edit
  EXPECT_EQ(platform::CellAttribute(10, 10), 0x0A);
  EXPECT_EQ(CurrentColour(), "k");
  EXPECT_FALSE(platform::Video().cursorVisible);
  // The indicator is drawn when the edit starts.
  EXPECT_EQ(platform::ScreenRowText(platform::Video(), 25).substr(75), " OVR ");
}

// {End} on a full field leaves the cursor no free column. The field covers columns 5 to 7, so the
// cursor either stays on the C in column 7 or, with CursorPastEnd set, stands in column 8 outside
// the field.
TEST(EditTextTest, CursorOnAFullField) {
  struct Row {
    const char* name;
    int cursorPastEnd;
    int cursorCol;
  };
  for (const Row& row :
       std::vector<Row>{{"on the last character", 0, 7}, {"one column further", 1, 8}}) {
    HeadlessConsole& console = StartWithKeys("{End}{Screen}{Enter}");
    int cursorCol = 0;
    console.SetScreenSink([&] { cursorCol = platform::Video().cursorCol; });
    Editor().CursorPastEnd = static_cast<std::int16_t>(row.cursorPastEnd);
    std::string value = "ABC";
    EditText(4, 5, 3, value, "");
    EXPECT_EQ(cursorCol, row.cursorCol) << row.name;
  }
}

// The mask changes just the display: two typed characters show as "**" while the value holds "ab".
// The two unused columns stay blank, so the mask is not used as a filler.
TEST(EditTextTest, DisplayMaskHidesTheValue) {
  StartWithKeys("ab{Enter}");
  Editor().DisplayMask = "*";
  Editor().InputStartMode = 1;
  std::string value;
  EditText(3, 1, 4, value, "");
  EXPECT_EQ(value, "ab");
  EXPECT_EQ(FieldText(3, 1, 4), "**  ");
}

// A cursor key or a refused character leaves the message row alone, and the first accepted
// character brings up the prompt. An edit on row 25 itself shows no prompt, since the prompt and
// the field would share that row.
TEST(EditTextTest, PromptShownAtTheFirstAcceptedCharacter) {
  struct Row {
    const char* name;
    int row;
    const char* script;
    bool promptShown;
  };
  const std::vector<Row> rows = {
      {"accepted character", 10, "{Right}{Screen}x{Screen}{Enter}", true},
      {"refused character", 10, "!{Screen}{Enter}", false},
      {"field on the message row", 25, "x{Screen}{Enter}", false},
  };
  for (const Row& r : rows) {
    HeadlessConsole& console = StartWithKeys(r.script);
    std::vector<std::string> messageLines;
    console.SetScreenSink([&] {
      // Columns 75 to 80 are left out, because the INS or OVR indicator occupies the end of the
      // same row.
      messageLines.push_back(platform::ScreenRowText(platform::Video(), 25).substr(0, 74));
    });
    Editor().PromptMessage = "Enter the code";
    std::string value = "AB";
    EditText(r.row, 30, 3, value, "{A}{a}");
    // ASSERT rather than EXPECT, since back() on an empty vector is undefined behaviour.
    ASSERT_FALSE(messageLines.empty()) << r.name;
    const bool shown = messageLines.back().find("Enter the code") != std::string::npos;
    EXPECT_EQ(shown, r.promptShown) << r.name;
    // One script takes two pictures. Its first comes after {Right} and before x, and proves that
    // moving the cursor did not show the prompt.
    if (messageLines.size() == 2) {
      EXPECT_EQ(messageLines[0].find("Enter the code"), std::string::npos) << r.name;
    }
  }
}

// ------------------------------------------------------------- EditDecimal

struct DecimalCase {
  const char* name;
  std::string value;
  const char* script;
  std::string expected;
  int beeps = 0;
  int exitKeyIndex = 0;
  // With "Y" an odd number of decimals is refused at Enter: "1.5" beeps and the edit stays open
  // until the 0 makes it "1.50". With "N" the missing zero is added.
  const char* paired = "N";
  // Number of decimal places. With 0 the point can still be typed, and "3.4" beeps at the 4 and
  // gives "3.".
  int places = 2;
};

// The field has 7 integer positions, and a minus uses one of them. After "-123456" the integer
// part is full, so the 7 beeps and the result is "-123456.00". In the same way "1234567" leaves no
// room for a later minus.
TEST(EditDecimalTest, KeysAndResults) {
  // The first digit replaces the old value, while other first keys treat it differently: a point
  // starts at "0.", so ".7" gives "0.70", and a minus keeps the integer part but clears the
  // decimals, so "12.34" becomes "-12.00". Refused keys bring the replacement back, as in
  // "3{Up}5", which gives "5.00". Backspace steps over the point too: after "5.5" three of them
  // remove the 5, the point and the other 5.
  const std::vector<DecimalCase> cases = {
      {"twelve point five zero", "", "12.50{Enter}", "12.50"},
      {"paired decimals refuse an odd count", "", "1.5{Enter}0{Enter}", "1.50", 1, 0, "Y"},
      {"empty field gives zero", "", "{Enter}", "0.00"},
      {"second zero beeps", "", "00{Enter}", "0.00", 1},
      {"zero then a digit replaces it", "", "05{Enter}", "5.00"},
      {"minus with all positions used beeps", "", "1234567-{Enter}", "1234567.00", 1},
      {"minus takes a position", "", "-1234567{Enter}", "-123456.00", 1},
      {"minus twice is plus", "", "5--{Enter}", "5.00"},
      {"plus removes the minus", "", "-5+{Enter}", "5.00"},
      {"too many decimals beep", "", "1.234{Enter}", "1.23", 1},
      {"odd decimals get a zero", "", "1.5{Enter}", "1.50"},
      {"first digit replaces the value", "12.34", "5{Enter}", "5.00"},
      {"a refused first key keeps the replacement", "17.50", "x5{Enter}", "5.00", 1},
      {"a cursor key first keeps the replacement", "17.50", "{Left}5{Enter}", "5.00", 1},
      {"a function key re-arms the replacement", "17.50", "{F1}5{Enter}", "5.00", 1},
      {"Up re-arms it after a digit", "17.50", "3{Up}5{Enter}", "5.00", 1},
      {"a digit after an accepted first key appends", "17.50", "35{Enter}", "35.00"},
      {"first point starts at zero", "12.34", ".7{Enter}", "0.70"},
      {"first minus clears the decimals", "12.34", "-{Enter}", "-12.00"},
      {"enter keeps the value", " -12.34 ", "{Enter}", "-12.34"},
      {"value without a point", "7", "{Enter}", "7.00"},
      {"paired value read in gets a zero", "3.5", "{Enter}", "3.50", 0, 0, "Y"},
      {"backspace walks back into the integer part", "", "5.5{Bksp}{Bksp}{Bksp}9{Enter}", "9.00"},
      {"backspace on an empty integer beeps", "", "{Bksp}{Enter}", "0.00", 1},
      {"ctrl backspace clears and re-arms", "12.34", "{Right}{CtrlBksp}7{Enter}", "7.00", 1},
      {"ctrl backspace twice restores", "12.34", "{CtrlBksp}{CtrlBksp}{Enter}", "12.34"},
      {"ctrl end clears the decimals", "12.34", "{CtrlEnd}6{Enter}", "12.60"},
      {"ctrl home clears the integer part", "12.34", "{CtrlHome}5{Enter}", "5.34"},
      {"escape restores", "12.34", "99{Esc}", "12.34", 0, 1},
      {"cursor keys beep", "", "{Left}{Home}{Enter}", "0.00", 2},
      {"letters beep", "", "a{Enter}", "0.00", 1},
      {"one decimal place", "", "1.5{Enter}", "1.5", 0, 0, "N", 1},
      {"no decimal places", "", "3.4{Enter}", "3.", 1, 0, "N", 0},
  };
  for (const DecimalCase& c : cases) {
    HeadlessConsole& console = StartWithKeys(c.script);
    // Enables entry 1 alone, which is Escape. {Up} and {F1} therefore count as refused keys and
    // beep.
    SetExitKeys("YNNNNNNNNNNN");
    Editor().PairedDecimals = c.paired;
    Editor().DecimalPlaces = static_cast<std::int16_t>(c.places);
    std::string value = c.value;
    // The width of 7 covers the integer part. The point and the decimals take further columns to
    // the right of it.
    EditDecimal(5, 10, 7, value);
    EXPECT_EQ(value, c.expected) << c.name;
    EXPECT_EQ(console.Beeps(), c.beeps) << c.name;
    EXPECT_EQ(Editor().ExitKeyIndex, c.exitKeyIndex) << c.name;
    EXPECT_TRUE(console.ScriptDone()) << c.name;
  }
}

// Seven integer columns, the point and two decimals make ten columns, 10 to 19. The integer part
// is right-aligned against the point in column 17, so typed digits push the number to the left
// while the point stays where it is.
TEST(EditDecimalTest, FieldLayoutWhileAndAfterEditing) {
  HeadlessConsole& console = StartWithKeys("-12{Screen}.5{Screen}{Enter}");
  std::vector<std::string> field;
  std::vector<int> cursorCols;
  console.SetScreenSink([&] {
    field.push_back(FieldText(5, 10, 10));
    cursorCols.push_back(platform::Video().cursorCol);
  });
  // An underscore marks the open positions during editing. Afterwards the integer fillers turn
  // blank, and the missing decimal shows as the 0 that was added to the value.
  Editor().PadChar = "_ ";
  Editor().DecimalPlaces = 2;
  std::string value;
  EditDecimal(5, 10, 7, value);
  EXPECT_EQ(value, "-12.50");
  ASSERT_EQ(field.size(), 2u);
  EXPECT_EQ(field[0], "____-12.__");
  EXPECT_EQ(cursorCols[0], 17);  // on the point
  EXPECT_EQ(field[1], "____-12.5_");
  EXPECT_EQ(cursorCols[1], 18);  // right of the point
  EXPECT_EQ(FieldText(5, 10, 10), "    -12.50");
}

// The edit may switch Num Lock off at its end just when it was the one to switch it on. The second
// row guards the user's own setting: if it was on before, it has to be on afterwards.
TEST(EditDecimalTest, ForcedNumLockIsSwitchedBackOff) {
  struct Row {
    const char* name;
    bool onBefore;
  };
  for (const Row& row : std::vector<Row>{{"was off", false}, {"was on", true}}) {
    HeadlessConsole& console = StartWithKeys("1{Screen}{Enter}");
    // Starts at the value for off, so the check for -1 fails as well when the sink does not run.
    int duringEdit = 0;
    console.SetScreenSink([&] { duringEdit = NumLockState(); });
    platform::Bios().numLockOn = row.onBefore;
    Editor().ForceNumLock = -1;
    Editor().DecimalPlaces = 2;
    std::string value;
    EditDecimal(5, 10, 7, value);
    EXPECT_EQ(duringEdit, -1) << row.name;
    EXPECT_EQ(NumLockState(), row.onBefore ? -1 : 0) << row.name;
  }
}

// ------------------------------------------------------------- EditInteger

struct IntegerCase {
  const char* name;
  std::string value;
  const char* script;
  std::string expected;
  int beeps = 0;
  // Passed straight to EditInteger. With 0 a typed minus beeps, and a minus already in the value
  // is dropped without a beep, so "-12" becomes "12".
  int allowMinus = 0;
  int exitKeyIndex = 0;
};

// Checks whole-number editing in a field of three positions, where the minus counts as one: "-123"
// beeps at the 3 and gives "-12".
TEST(EditIntegerTest, KeysAndResults) {
  // The first digit replaces the old value, but an accepted editing key before it turns it into an
  // addition: "45" with {Bksp}7 gives "47". Restoring with a second {CtrlBksp} brings the
  // replacement back, so a 9 typed next stands alone. An empty field or a lone minus is returned
  // as "0", not as an empty string.
  const std::vector<IntegerCase> cases = {
      {"minus refused without allowMinus", "", "-5{Enter}", "5", 1},
      {"fourth digit beeps", "", "1234{Enter}", "123", 1},
      {"empty field gives zero", "", "{Enter}", "0"},
      {"leading minus dropped without allowMinus", "-12", "{Enter}", "12"},
      {"leading minus kept with allowMinus", "-12", "{Enter}", "-12", 0, 1},
      {"minus takes a position", "", "-123{Enter}", "-12", 1, 1},
      {"minus on a full field beeps", "", "123-{Enter}", "123", 1, 1},
      {"minus twice removes it", "", "5--{Enter}", "5", 0, 1},
      {"minus alone gives zero", "", "-{Enter}", "0", 0, 1},
      {"first digit replaces", "45", "7{Enter}", "7"},
      {"a refused first key keeps the replacement", "1", "x7{Enter}", "7", 1},
      {"a function key re-arms the replacement", "1", "2{F1}7{Enter}", "7", 1},
      {"digit after backspace appends", "45", "{Bksp}7{Enter}", "47"},
      {"second zero beeps", "", "00{Enter}", "0", 1},
      {"zero then a digit replaces it", "", "05{Enter}", "5"},
      {"del removes the last digit", "456", "{Del}{Enter}", "45"},
      {"backspace on empty beeps", "", "{Bksp}{Enter}", "0", 1},
      {"ctrl backspace clears", "45", "{CtrlBksp}{Enter}", "0"},
      {"ctrl backspace twice restores", "45", "{CtrlBksp}{CtrlBksp}{Enter}", "45"},
      {"ctrl backspace re-arms replacement", "45", "{Bksp}{CtrlBksp}{CtrlBksp}9{Enter}", "9"},
      {"escape restores", "45", "9{Esc}", "45", 0, 0, 1},
      {"cursor keys beep", "45", "{Left}{CtrlHome}{Enter}", "45", 2},
  };
  for (const IntegerCase& c : cases) {
    HeadlessConsole& console = StartWithKeys(c.script);
    SetExitKeys("YNNNNNNNNNNN");
    std::string value = c.value;
    EditInteger(7, 23, 3, value, c.allowMinus);
    EXPECT_EQ(value, c.expected) << c.name;
    EXPECT_EQ(console.Beeps(), c.beeps) << c.name;
    EXPECT_EQ(Editor().ExitKeyIndex, c.exitKeyIndex) << c.name;
    EXPECT_TRUE(console.ScriptDone()) << c.name;
    std::string shown = c.expected;
    // Builds the right-aligned text, for example "12" with one blank before it. Expected values
    // must not be longer than 3 characters: the subtraction is unsigned, and a negative difference
    // would become a huge count.
    shown.insert(0, 3 - shown.size(), ' ');
    EXPECT_EQ(FieldText(7, 23, 3), shown) << c.name;
  }
}

// The number grows and shrinks at its left end while the cursor stays put, here in column 23 + 4 -
// 1 = 26. Both filler characters are dots, so the field looks the same after the edit as before
// Enter.
TEST(EditIntegerTest, FieldIsRightAlignedWithTheCursorOnItsLastColumn) {
  HeadlessConsole& console = StartWithKeys("{Screen}{Bksp}{Screen}{Enter}");
  std::vector<std::string> field;
  std::vector<int> cursorCols;
  console.SetScreenSink([&] {
    field.push_back(FieldText(7, 23, 4));
    cursorCols.push_back(platform::Video().cursorCol);
  });
  Editor().PadChar = "..";
  std::string value = "-12";
  EditInteger(7, 23, 4, value, 1);
  EXPECT_EQ(value, "-1");
  ASSERT_EQ(field.size(), 2u);
  EXPECT_EQ(field[0], ".-12");
  EXPECT_EQ(field[1], "..-1");
  EXPECT_EQ(cursorCols[0], 26);
  EXPECT_EQ(FieldText(7, 23, 4), "..-1");
}

// An error message is put on the message row before the edit begins, as after a rejected entry.
// Typing the first digit has to bring the prompt back there, so ShowMessage must come before
// EditInteger.
TEST(EditIntegerTest, PromptShownAgainAtTheFirstDigit) {
  StartWithKeys("7{Enter}");
  Editor().PromptMessage = "Enter account number";
  ShowMessage("Must be an account number from 1 to 500~B~");
  std::string value = "45";
  EditInteger(7, 23, 3, value, 0);
  EXPECT_NE(platform::ScreenRowText(platform::Video(), 25).find("Enter account number"),
            std::string::npos);
}

// ---------------------------------------------------- exit keys and answers

TEST(ExitKeysTest, MaskEnablesEntries) {
  // Position n of the mask sets entry n, which is element n - 1 of the table. The mask has just
  // three characters, and the loop checks that the entries beyond its end come out disabled.
  StartWithKeys("");
  SetExitKeys("YNY");
  EXPECT_EQ(Editor().ExitKeyTable[0].enabled, -1);
  EXPECT_EQ(Editor().ExitKeyTable[1].enabled, 0);
  EXPECT_EQ(Editor().ExitKeyTable[2].enabled, -1);
  for (int entry = 4; entry <= kExitKeyCount; ++entry) {
    EXPECT_EQ(Editor().ExitKeyTable[static_cast<std::size_t>(entry - 1)].enabled, 0) << entry;
  }
  // Codes are stored two characters wide, so the single letter gets a blank behind it.
  EXPECT_EQ(Editor().ExitKeyTable[2].code, "Y ");
}

// The same key sits in entries 5 and 7 and both are enabled. The lower number is reported, and the
// key ends the edit without a beep.
TEST(ExitKeysTest, FirstMatchingEntryWins) {
  HeadlessConsole& console = StartWithKeys("{Up}");
  SetExitKey(5, key::kUp);
  SetExitKey(7, key::kUp);
  SetExitKeys("NNNNYNY");
  std::string value = "AB";
  EditText(3, 3, 4, value, "");
  EXPECT_EQ(Editor().ExitKeyIndex, 5);
  EXPECT_EQ(console.Beeps(), 0);
}

// The set of answers also steers Enter. A leading tilde makes it choose the first answer, as "~YN"
// gives "Y", and without the tilde it beeps. A \r listed in the set comes first: "~ACS\r" returns
// "\r", not "A". A tilde at the end hides the cursor and is not an answer itself, so with "SRF~"
// both "~" and Enter beep before the r is accepted.
TEST(GetAnswerTest, Answers) {
  struct Row {
    const char* name;
    const char* answers;
    const char* script;
    std::string expected;
    int beeps;
  };
  const std::vector<Row> rows = {
      {"enter takes the first answer", "~YN", "{Enter}", "Y", 0},
      {"small letter becomes a capital", "~YN", "n", "N", 0},
      {"escape is always accepted", "~YN", "{Esc}", "\x1b", 0},
      {"other letters beep", "~YN", "xy", "Y", 1},
      {"enter refused without a leading tilde", "YN", "{Enter}n", "N", 1},
      {"enter answers itself when listed", "~ACS\r", "{Enter}", "\r", 0},
      {"enter in a plain set", "YN\r", "{Enter}", "\r", 0},
      {"extended keys beep", "~NY", "{F1}{Up}{Enter}", "N", 2},
      {"trailing tilde is no answer", "SRF~", "~{Enter}r", "R", 2},
      {"enter chooses first of a hidden-cursor set", "~QRA~", "{Enter}", "Q", 0},
  };
  for (const Row& row : rows) {
    HeadlessConsole& console = StartWithKeys(row.script);
    EXPECT_EQ(GetAnswer(row.answers), row.expected) << row.name;
    EXPECT_EQ(console.Beeps(), row.beeps) << row.name;
    // The cursor has to be hidden after the answer in every case, also for the sets that show it
    // while waiting.
    EXPECT_FALSE(platform::Video().cursorVisible) << row.name;
  }
}

TEST(GetAnswerTest, CursorWhileWaiting) {
  struct Row {
    const char* answers;
    bool visible;
  };
  for (const Row& row : std::vector<Row>{{"~YN", true}, {"FA~", false}}) {
    HeadlessConsole& console = StartWithKeys("{Screen}{Esc}");
    // Starts as the opposite of the expected state, so the check fails if the picture is not
    // taken.
    bool visible = !row.visible;
    console.SetScreenSink([&] { visible = platform::Video().cursorVisible; });
    GetAnswer(row.answers);
    EXPECT_EQ(visible, row.visible) << row.answers;
  }
}

}  // namespace
}  // namespace cashbook
