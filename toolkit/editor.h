// Field input editor (units INP05, INP10, INP25, INP20, INP30): the text
// editor, the right-aligned decimal and integer editors, the one-key
// answer and the exit keys that end a field other than by Enter.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cashbook {

// One entry of the exit-key table: a key code of one or two characters,
// blank padded to two, and whether it ends a field (-1) or not (0).
struct ExitKeyEntry {
  std::string code;
  std::int16_t enabled = 0;
};

constexpr int kExitKeyCount = 12;

// Settings shared by the editors; they persist from field to field for one
// program run.
struct EditorState {
  // EditText: 0 or 1 show the value (0: the first typed character replaces
  // it), 2 clear it without showing, 3 clear it and show an empty field.
  std::int16_t InputStartMode = 0;
  // Shown again on the message line when the first character is accepted
  // (not for a field on row 25).
  std::string PromptMessage;
  // Character 1 fills empty positions while a field is edited, character 2
  // when the edit ends.  Two character-0 bytes at program start, which
  // show as blanks.
  std::string PadChar = std::string(2, '\0');
  std::int16_t CaseMode = 0;       // EditText: 1 capitals, 2 small letters
  std::int16_t CursorPastEnd = 0;  // EditText: cursor one column past a full field
  // EditText: -1 starts the cursor after the value instead of on its first
  // character (with InputStartMode 1, typing then adds to the value).
  std::int16_t CursorAtEnd = 0;
  std::string DisplayMask;         // EditText: its first character hides every character
  std::int16_t DecimalPlaces = 0;  // EditDecimal
  std::string PairedDecimals;      // EditDecimal: "Y" asks for an even number of decimals
  // EditDecimal: -1 makes the field an amount field, which takes amounts
  // only and says on the message line why it refuses a key
  // (toolkit/number_field.h).
  std::int16_t AmountsOnly = 0;
  std::int16_t ForceNumLock = 0;   // -1: Num Lock on while a number is edited
  // Entry n of the table (1-12) is ExitKeyTable[n - 1].
  std::array<ExitKeyEntry, kExitKeyCount> ExitKeyTable{};
  // How the last edit ended: 0 Enter, n exit key n.
  std::int16_t ExitKeyIndex = 0;
  // EditText: the value as it stood when an exit key ended the edit (the
  // edited value itself goes back to its starting value), for a screen
  // whose exit keys keep what was typed.
  std::string ExitedValue;
};
EditorState& Editor();

// Fills exit-key entry 1-12 with a key code (blank padded to two
// characters); the entry stays disabled until SetExitKeys enables it.
void SetExitKey(int entry, const std::string& code);
// Entry i is enabled when character i of mask is "Y".
void SetExitKeys(const std::string& mask);

// `allowed`: "{A}" A-Z, "{a}" a-z, "{0}" 0-9, any other character itself;
// empty allows everything.
void EditText(int row, int col, int width, std::string& value, const std::string& allowed);
// Sign and integer digits in intPositions columns, "." and DecimalPlaces
// decimals.  Out: ["-"] digits "." decimals.
void EditDecimal(int row, int col, int intPositions, std::string& value);
// Out: ["-"] digits, at least "0".  A leading "-" is removed from the value
// passed in and counts only when allowMinus is not 0.
void EditInteger(int row, int col, int width, std::string& value, int allowMinus);
// Waits for one of the answer letters; returns it as a capital, character
// 27 for Escape, or character 13 for Enter when Enter is an answer.  A
// leading "~" makes Enter choose the first answer, a trailing "~" hides
// the cursor while waiting.
std::string GetAnswer(const std::string& answers);

}  // namespace cashbook
