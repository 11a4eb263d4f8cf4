#include "toolkit/number_field.h"

#include <algorithm>

#include "toolkit/keyboard.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int Length(const std::string& text) { return static_cast<int>(text.size()); }

void Restore(NumberField& field) {
  field.negative = field.startNegative;
  field.integer = field.startInteger;
  field.decimals = field.startDecimals;
  field.commas.clear();
}

// An effect of a key, the rest of it (the reason) left empty.
NumberKeyEffect Effect(NumberOutcome outcome, bool showPrompt = false, bool showInsertState = false) {
  NumberKeyEffect effect;
  effect.outcome = outcome;
  effect.showPrompt = showPrompt;
  effect.showInsertState = showInsertState;
  return effect;
}

NumberKeyEffect Refused() { return Effect(NumberOutcome::Refused); }

NumberKeyEffect Refused(std::string why) {
  NumberKeyEffect effect = Effect(NumberOutcome::Refused);
  effect.why = std::move(why);
  return effect;
}

// Why an amount field refuses a key.
const char* const kOnePoint = "An amount has one decimal point";
const char* const kThousands = "A comma separates thousands, as in 1,250.00: type a point before the pence";
const char* const kTwoDecimals = "An amount has two decimals: the pence";
const char* const kNotAmount = "An amount is digits, a point and the pence, with - before it for a minus";

std::string TooManyDigits(const NumberField& field) {
  return "An amount has at most " + std::to_string(field.intPositions - (field.negative ? 1 : 0)) +
         " digits before the point";
}

// A comma typed in an amount field whose group of three digits is not
// complete yet.
bool CommaGroupOpen(const NumberField& field) {
  return !field.commas.empty() && field.integer.size() - field.commas.back() < 3;
}

// Del, Backspace, Ins, Ctrl+Home, Ctrl+End, Ctrl+Backspace; the cursor
// keys beep.  Any other two-character key is no editing key.
NumberKeyEffect EditingKey(NumberField& field, const std::string& code) {
  if (code == key::kDel || code == key::kBackspace) {
    if (!field.inDecimals) {
      // A comma just typed goes first, then the digit before it.
      if (!field.commas.empty() && field.commas.back() == field.integer.size()) {
        field.commas.pop_back();
        return {};
      }
      if (field.integer.empty()) return Refused();
      field.integer.pop_back();
    } else if (field.decimals.empty()) {
      field.inDecimals = false;
    } else {
      field.decimals.pop_back();
    }
    return {};
  }
  if (code == key::kIns) return Effect(NumberOutcome::Edited, false, true);
  if (code == key::kCtrlBackspace) {
    field.firstKeyArmed = true;
    field.commas.clear();
    if (!field.integer.empty()) {
      field.negative = false;
      field.integer.clear();
      field.decimals.clear();
    } else {
      Restore(field);
    }
    field.inDecimals = false;
    return {};
  }
  if (field.decimal && code == key::kCtrlHome) {
    field.integer = field.decimals.empty() ? "" : "0";
    field.commas.clear();
    field.inDecimals = false;
    return {};
  }
  if (field.decimal && code == key::kCtrlEnd) {
    field.decimals.clear();
    field.inDecimals = true;
    return {};
  }
  const bool cursorKey = code == key::kLeft || code == key::kRight || code == key::kHome || code == key::kEnd ||
                         code == key::kCtrlLeft || code == key::kCtrlRight || code == key::kCtrlHome ||
                         code == key::kCtrlEnd;
  // A key that is no editing key at all (a function key, Up) re-arms the
  // first-key state, as in EditText.
  if (!cursorKey) field.firstKeyArmed = true;
  return Refused();
}

NumberKeyEffect Minus(NumberField& field, bool first) {
  if (field.negative) {
    field.negative = false;
    return {};
  }
  // The sign takes one of the integer columns, so with intPositions 3 a "-" on "123" is refused.
  // Taking the sign away needs no room.
  if (Length(field.integer) >= field.intPositions) return Refused();
  field.negative = true;
  NumberKeyEffect effect;
  if (field.decimal && first) {
    effect.showPrompt = true;
    field.decimals.clear();
  }
  return effect;
}

NumberKeyEffect Digit(NumberField& field, char typed, bool first) {
  NumberKeyEffect effect;
  if (first) {
    // The integer editor shows the prompt again at its first digit.
    effect.showPrompt = !field.decimal;
    field.integer.clear();
    field.decimals.clear();
  }
  if (field.inDecimals) {
    if (Length(field.decimals) >= field.places) return Effect(NumberOutcome::Refused, effect.showPrompt);
    field.decimals += typed;
    return effect;
  }
  if (Length(field.integer) + (field.negative ? 1 : 0) >= field.intPositions ||
      (typed == '0' && field.integer == "0")) {
    return Effect(NumberOutcome::Refused, effect.showPrompt);
  }
  if (field.integer == "0") {
    field.integer = std::string(1, typed);
  } else {
    field.integer += typed;
  }
  return effect;
}

// A character typed in an amount field (not the first-key cases of
// ApplyNumberKey, which are the same for every decimal field).
NumberKeyEffect AmountCharacter(NumberField& field, char typed, bool first) {
  if (typed == '.') {
    if (field.inDecimals && !first) return Refused(kOnePoint);
    if (!first && CommaGroupOpen(field)) return Refused(kThousands);
    NumberKeyEffect effect;
    if (first) {
      effect.showPrompt = true;
      field.integer = "0";
      field.decimals.clear();
      field.commas.clear();
    }
    field.inDecimals = true;
    return effect;
  }
  if (typed == ',') {
    const std::size_t digits = field.integer.size();
    const bool placed = !first && !field.inDecimals && digits > 0 && field.integer != "0" &&
                        (field.commas.empty() ? digits <= 3 : digits - field.commas.back() == 3);
    if (!placed) return Refused(kThousands);
    field.commas.push_back(digits);
    return {};
  }
  if (IsDigit(typed)) {
    if (first) field.commas.clear();
    if (!first && field.inDecimals && Length(field.decimals) >= field.places) return Refused(kTwoDecimals);
    if (!first && !field.inDecimals && !field.commas.empty() && field.integer.size() - field.commas.back() >= 3) {
      return Refused(kThousands);
    }
    const bool full = !first && !field.inDecimals &&
                      Length(field.integer) + (field.negative ? 1 : 0) >= field.intPositions;
    NumberKeyEffect effect = Digit(field, typed, first);
    if (effect.outcome == NumberOutcome::Refused && full) effect.why = TooManyDigits(field);
    return effect;
  }
  if (typed == '-') {
    NumberKeyEffect effect = Minus(field, first);
    if (effect.outcome == NumberOutcome::Refused) effect.why = TooManyDigits(field);
    return effect;
  }
  if (typed == '+') {
    field.negative = false;
    return {};
  }
  return Refused(kNotAmount);
}

}  // namespace

NumberField StartAmountField(int intPositions, int places, const std::string& value) {
  NumberField field = StartDecimalField(intPositions, places, false, value);
  field.amount = true;
  return field;
}

NumberField StartDecimalField(int intPositions, int places, bool paired, const std::string& value) {
  NumberField field;
  field.decimal = true;
  field.intPositions = intPositions;
  field.places = std::max(places, 0);
  field.paired = paired;
  const std::string text = Trim(value, kBlanks);
  std::string digits = text;
  if (!digits.empty() && digits[0] == '-') {
    field.negative = true;
    digits.erase(0, 1);
  }
  const auto point = digits.find('.');
  if (point == std::string::npos) {
    field.integer = digits;
  } else {
    field.integer = digits.substr(0, point);
    field.decimals = digits.substr(point + 1);
    if (paired && field.decimals.size() % 2 == 1) field.decimals += '0';
  }
  field.firstKeyArmed = !text.empty();
  field.startNegative = field.negative;
  field.startInteger = field.integer;
  field.startDecimals = field.decimals;
  return field;
}

NumberField StartIntegerField(int width, bool allowMinus, std::string& value) {
  NumberField field;
  field.intPositions = width;
  field.allowMinus = allowMinus;
  // Tested before the "-" is removed, so a value of "-" alone still arms the first-key state.
  field.firstKeyArmed = !value.empty();
  if (!value.empty() && value[0] == '-') {
    value.erase(0, 1);
    field.negative = allowMinus;
  }
  field.integer = value;
  field.startNegative = field.negative;
  field.startInteger = field.integer;
  return field;
}

NumberKeyEffect ApplyNumberKey(NumberField& field, const std::string& code) {
  // The first-key state holds for this key only.
  const bool first = field.firstKeyArmed;
  field.firstKeyArmed = false;

  if (code == key::kEnter) {
    if (field.paired && field.decimals.size() % 2 == 1) return Refused();
    if (field.amount && CommaGroupOpen(field)) {
      if (first) field.firstKeyArmed = true;
      return Refused(kThousands);
    }
    return Effect(NumberOutcome::Ended);
  }
  NumberKeyEffect effect;
  if (code.size() == 2) {
    effect = EditingKey(field, code);
    if (effect.outcome == NumberOutcome::Refused && first) field.firstKeyArmed = true;
    return effect;
  }

  const char typed = code.empty() ? '\0' : code[0];
  if (field.amount) {
    effect = AmountCharacter(field, typed, first);
  } else if (typed == '+' && field.decimal) {
    field.negative = false;
  } else if (typed == '-' && (field.decimal || field.allowMinus)) {
    effect = Minus(field, first);
  } else if (typed == '.' && field.decimal) {
    if (first) {
      effect.showPrompt = true;
      field.integer = "0";
      field.decimals.clear();
    }
    field.inDecimals = !field.inDecimals;
  } else if (IsDigit(typed)) {
    effect = Digit(field, typed, first);
  } else {
    effect = Refused();
  }
  // A refused first key leaves the next one to replace the value.
  if (effect.outcome == NumberOutcome::Refused && first) field.firstKeyArmed = true;
  return effect;
}

// Restores first, so the paired test counts the starting decimals and not the typed ones.
NumberOutcome EndByExitKey(NumberField& field) {
  field.firstKeyArmed = false;
  Restore(field);
  if (field.paired && field.decimals.size() % 2 == 1) return NumberOutcome::Refused;
  return NumberOutcome::Ended;
}

std::string SignedInteger(const NumberField& field) { return (field.negative ? "-" : "") + field.integer; }

std::string FinalValue(const NumberField& field, char fill) {
  if (!field.decimal) {
    if (field.integer.empty()) return "0";
    return SignedInteger(field);
  }
  const std::string integer = field.integer.empty() ? "0" : field.integer;
  std::string decimals = field.decimals.empty() ? "0" : field.decimals;
  if (decimals.size() % 2 == 1) decimals += '0';
  // The first resize only lengthens, the second cuts. Decimals "5" become "50" above; with places
  // 4 two fill characters follow, with places 1 the added "0" is cut off again.
  decimals.resize(std::max(decimals.size(), static_cast<std::size_t>(field.places)), fill);
  decimals.resize(static_cast<std::size_t>(field.places));
  return (field.negative ? "-" : "") + integer + "." + decimals;
}

}  // namespace cashbook
