// The field handling shared by the screens of company setup: every field
// is left with Enter (next field), Up (back to the field before) or
// Escape, and F1 shows the help screen and goes back into the field.
#pragma once

#include <string>

namespace cashbook::setuppgm {

enum class FieldEnd { Next, Previous, Escape };

// Colours, the exit-key table (1 Escape, 2 Up, 3 F1) and the pad
// characters of the setup screens.
void SetUpSetupScreen();

// The standard frame with `subtitle`, rows 5 to 23 cleared.
void SetupFrame(const std::string& subtitle);

// A label in the label colour at (row, col).
void Label(int row, int col, const std::string& text);
// A value shown in the value colour, cut or blank padded to `width`; a
// "~" in it is shown, not taken for mark-up.
void ShowValue(int row, int col, int width, const std::string& text);

// Text field: `prompt` on the message line; `caseMode` 1 turns letters
// into capitals.  The value is trimmed of blanks on both sides.
// Room to type a VAT number as written: "GB 234 5678 89".
constexpr int kTypedVatWidth = 14;

FieldEnd TextField(int row, int col, int width, std::string& value, const std::string& allowed,
                   const std::string& prompt, int caseMode = 0);
// Whole-number field (no minus sign).
FieldEnd NumberField(int row, int col, int width, int& value, const std::string& prompt);
// Pounds and pence, with a minus sign allowed: `pence` in and out.  A
// value beyond the range of the files is refused on the message line.
FieldEnd AmountField(int row, int col, std::int32_t& pence, const std::string& prompt);
// "Y" or "N" in a one-character field.
FieldEnd YesNoField(int row, int col, bool& value, const std::string& prompt);

// A refusal on the message line (with a beep); the field is offered again.
void Refuse(const std::string& message);

// Asks a Y/N question on the message line; Enter gives `preset`.
bool Confirm(const std::string& question, bool preset);

// Money as shown on the setup screens: MoneyText of 12 columns.
std::string AmountText(std::int32_t pence);

}  // namespace cashbook::setuppgm
