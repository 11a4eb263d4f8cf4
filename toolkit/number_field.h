// The number fields of the decimal and integer editors as a pure model: a
// field's sign, digits and part being edited, and one function that
// applies a key code to them and says what the editor must do (beep, show
// the prompt again, redraw the INS/OVR indicator, end).  The editors
// (EditDecimal, EditInteger in toolkit/editor.h) only read keys, check the
// exit keys and draw; every rule of digit entry lives here.
//
// The first-key state works as in EditText: armed at the start when the
// field had a value, so that the first typed digit (or "." or "-") replaces
// the value; a refused key leaves it armed when it was the first; a
// two-character key that is no editing key re-arms it; Ctrl+Backspace
// re-arms it.
#pragma once

#include <string>

namespace cashbook {

struct NumberField {
  // What the field holds and how it is edited.
  bool decimal = false;   // EditDecimal's field; otherwise EditInteger's
  int intPositions = 0;   // columns for sign and integer digits (the width of an integer field)
  int places = 0;         // decimal positions (decimal fields)
  bool paired = false;    // decimal fields: an even number of decimals
  bool allowMinus = true; // integer fields: "-" accepted

  bool negative = false;
  std::string integer;   // the integer digits as typed
  std::string decimals;  // the decimal digits as typed (decimal fields)
  bool inDecimals = false;
  bool firstKeyArmed = false;

  // The values Ctrl+Backspace and an exit key give back.
  bool startNegative = false;
  std::string startInteger;
  std::string startDecimals;
};

// A decimal field on `value` (any number text; blanks around it ignored).
NumberField StartDecimalField(int intPositions, int places, bool paired, const std::string& value);
// An integer field on `value`.  A leading "-" is removed from `value` (the
// caller's variable) and makes the field negative only with allowMinus.
NumberField StartIntegerField(int width, bool allowMinus, std::string& value);

enum class NumberOutcome {
  Edited,   // the key was taken (it may have changed nothing)
  Refused,  // the key beeps and the edit goes on
  Ended,    // Enter: the edit ends
};

struct NumberKeyEffect {
  NumberOutcome outcome = NumberOutcome::Edited;
  bool showPrompt = false;       // show the program's prompt again
  bool showInsertState = false;  // redraw the INS/OVR indicator
};

// Applies one key code ("5", "-", "^\r" for Enter, "^S" for Del ...) that
// is not an exit key.
NumberKeyEffect ApplyNumberKey(NumberField& field, const std::string& code);

// An enabled exit key: the starting values come back and the edit ends,
// unless a decimal field with paired decimals would end on an odd count.
NumberOutcome EndByExitKey(NumberField& field);

// The text the field shows: "-" when negative, then the integer digits.
std::string SignedInteger(const NumberField& field);

// The value when the edit ends: [ "-" ] digits, at least "0"; a decimal
// field adds "." and exactly `places` decimals (an odd count gets a "0",
// missing places are `fill`).
std::string FinalValue(const NumberField& field, char fill);

}  // namespace cashbook
