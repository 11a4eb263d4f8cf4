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
//
// An amount field (the package's own money fields: entry, split, slip,
// transfer, statement posting) takes amounts only.  Its "." goes to the
// pence and a second one is refused, where a plain decimal field switches
// between the parts; a comma is taken only where it separates thousands
// (after one to three digits, then after every three), so that a pasted
// "1,250.00" reads as 1250.00, and "." or Enter after a comma that is not
// followed by three digits is refused; a third decimal, a digit beyond the
// integer positions and any letter are refused.  Every refusal of an
// amount field says why (the editor shows it on the message line) and
// changes nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cashbook {

struct NumberField {
  // What the field holds and how it is edited.
  bool decimal = false;   // EditDecimal's field; otherwise EditInteger's
  int intPositions = 0;   // columns for sign and integer digits (the width of an integer field)
  int places = 0;         // decimal positions (decimal fields)
  bool paired = false;    // decimal fields: an even number of decimals
  bool allowMinus = true; // integer fields: "-" accepted
  bool amount = false;    // decimal fields: amounts only (see above)

  bool negative = false;
  std::string integer;   // the integer digits as typed
  std::string decimals;  // the decimal digits as typed (decimal fields)
  bool inDecimals = false;
  bool firstKeyArmed = false;
  // Amount fields: the number of integer digits before each comma typed.
  std::vector<std::size_t> commas;

  // The values Ctrl+Backspace and an exit key give back.
  bool startNegative = false;
  std::string startInteger;
  std::string startDecimals;
};

// A decimal field on `value` (any number text; blanks around it ignored).
NumberField StartDecimalField(int intPositions, int places, bool paired, const std::string& value);
// An amount field on `value`: a decimal field that takes amounts only.
NumberField StartAmountField(int intPositions, int places, const std::string& value);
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
  std::string why;               // amount fields: why the key was refused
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
