#include "toolkit/editor.h"

#include <algorithm>
#include <functional>

#include "toolkit/keyboard.h"
#include "toolkit/number_field.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

// The last character of a two-character key code names an editing key:
// position k of this table (1-based) is editing key k.
const std::string kEditingKeys = std::string("KMGOtsSRwu") + '\x7f' + '\b';
enum EditingKey {
  kNotEditing = 0,
  kLeft = 1,
  kRight,
  kHome,
  kEnd,
  kCtrlRight,
  kCtrlLeft,
  kDel,
  kIns,
  kCtrlHome,
  kCtrlEnd,
  kCtrlBackspace,
  kBackspace
};

EditingKey EditingKeyOf(const std::string& code) {
  if (code.size() != 2) return kNotEditing;
  const auto position = kEditingKeys.find(code[1]);
  if (position == std::string::npos) return kNotEditing;
  return static_cast<EditingKey>(position + 1);
}

// The field's filler while editing (0) and after it (1).  A PadChar set
// shorter than two characters fills with blanks.
char Filler(int which) {
  const std::string& pad = Editor().PadChar;
  return which < static_cast<int>(pad.size()) ? pad[which] : ' ';
}

// Field contents are written as they are, never as mark-up: a typed "~"
// must not be taken for a code.
void WriteAt(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

// The first-key state: armed until a key is read, "current" for that one
// key, then off unless an editing rule arms it again.
struct FirstKey {
  bool armed = false;
  // Reads the state for the key just read and turns it off for the next.
  bool Take() {
    const bool first = armed;
    armed = false;
    return first;
  }
};

// Reads a key with the cursor shown at (row, col) while waiting.
std::string ReadFieldKey(int row, int col) {
  MoveCursor(row, std::min(col, 80));
  CursorOn();
  std::string code = GetKey();
  CursorOff();
  return code;
}

// Looks the key up among the enabled exit keys; sets ExitKeyIndex to the
// entry found, or to 0.  An entry of one character matches the key in
// either case.
bool IsExitKey(const std::string& code) {
  EditorState& editor = Editor();
  editor.ExitKeyIndex = 0;
  for (int entry = 1; entry <= kExitKeyCount; ++entry) {
    const ExitKeyEntry& exitKey = editor.ExitKeyTable[entry - 1];
    if (exitKey.enabled == 0) continue;
    std::string wanted = exitKey.code;
    while (!wanted.empty() && wanted.back() == ' ') wanted.pop_back();
    const std::string compared = wanted.size() == 1 ? ToUpper(code) : code;
    if (wanted == compared) {
      editor.ExitKeyIndex = static_cast<std::int16_t>(entry);
      return true;
    }
  }
  return false;
}

void ShowPromptAgain(int row) {
  const EditorState& editor = Editor();
  if (!editor.PromptMessage.empty() && row < 25) ShowMessage(editor.PromptMessage);
}

// Remembers the Num Lock state and switches it on when the menu's keypad
// setting asks for it; Restore switches it off again if it had been off.
struct NumLockGuard {
  bool forced = false;
  bool wasOn = false;
  NumLockGuard() {
    if (Editor().ForceNumLock == -1) {
      forced = true;
      wasOn = NumLockState() != 0;
      NumLockOn();
    }
  }
  void Restore() const {
    if (forced && !wasOn) NumLockOff();
  }
};

// ---------------------------------------------------------------- EditText

struct TextField {
  int row, col, width;
  std::string& value;
  const std::string& starting;
  int p = 1;  // cursor position within the value, 1-based

  int Length() const { return static_cast<int>(value.size()); }
  // What the screen shows for part of the value.
  std::string Shown(const std::string& text) const {
    const std::string& mask = Editor().DisplayMask;
    return mask.empty() ? text : std::string(text.size(), mask[0]);
  }
  // Writes text from field position `position` on, cut at the field's end.
  void WriteFrom(int position, const std::string& text) const {
    const int room = width - position + 1;
    if (room <= 0) return;
    WriteAt(row, col + position - 1, text.substr(0, static_cast<std::size_t>(room)));
  }
  // The whole field: the value, then filler up to the width.
  void WriteWhole() const {
    std::string shown = Shown(value);
    if (Length() < width)
      shown += std::string(static_cast<std::size_t>(width - Length()), Filler(0));
    WriteFrom(1, shown);
  }
  // The value from the cursor on, then one filler (after a deletion).
  void WriteRest() const {
    const std::string rest = p <= Length() ? value.substr(static_cast<std::size_t>(p - 1)) : "";
    WriteFrom(p, Shown(rest) + Filler(0));
  }
  bool Blank(int position) const { return value[static_cast<std::size_t>(position - 1)] == ' '; }
  // The character at p is "not a blank" also past the end, as the cursor
  // may stand there.
  bool NotBlankAt(int position) const { return position > Length() || !Blank(position); }
};

void WordRight(TextField& field) {
  const int length = field.Length();
  if (field.p > length) {
    Beep();
    return;
  }
  while (field.p <= length && !field.Blank(field.p)) ++field.p;
  while (field.p <= length && field.Blank(field.p)) ++field.p;
}

void WordLeft(TextField& field) {
  int& p = field.p;
  if (p == 1) {
    Beep();
    return;
  }
  bool allBlank = true;
  for (int i = 1; i < p; ++i) allBlank = allBlank && field.Blank(i);
  if (allBlank) {
    p = 1;
    return;
  }
  if (!field.Blank(p - 1)) {
    while (field.NotBlankAt(p) && p != 1) --p;
    if (p > 1) ++p;
    return;
  }
  while (field.NotBlankAt(p) && p != 1) --p;
  while (!field.NotBlankAt(p) && p != 1) --p;
  while (field.NotBlankAt(p) && p != 1) --p;
  if (p > 1 || field.Blank(1)) ++p;
}

// Acts on an editing key; returns false for a two-character key that is
// none.
bool TextEditingKey(TextField& field, EditingKey editingKey, FirstKey& firstKey) {
  std::string& v = field.value;
  int& p = field.p;
  const int length = field.Length();
  switch (editingKey) {
    case kLeft:
      if (p == 1) {
        Beep();
      } else {
        --p;
      }
      return true;
    case kRight:
      if (p == length + 1) {
        Beep();
      } else {
        ++p;
      }
      return true;
    case kHome:
      p = 1;
      return true;
    case kEnd:
      p = length + 1;
      return true;
    case kCtrlRight:
      WordRight(field);
      return true;
    case kCtrlLeft:
      WordLeft(field);
      return true;
    case kDel:
      if (p == length + 1) {
        Beep();
      } else {
        v.erase(static_cast<std::size_t>(p - 1), 1);
        field.WriteRest();
      }
      return true;
    case kIns:
      ShowInsertState();
      return true;
    case kCtrlHome:
      v = v.substr(static_cast<std::size_t>(std::min(p - 1, length)));
      p = 1;
      field.WriteWhole();
      return true;
    case kCtrlEnd:
      v = v.substr(0, static_cast<std::size_t>(p - 1));
      if (field.width - p + 1 > 0) {
        field.WriteFrom(p, std::string(static_cast<std::size_t>(field.width - p + 1), Filler(0)));
      }
      return true;
    case kCtrlBackspace:
      p = 1;
      if (v.empty()) {
        v = field.starting;
        firstKey.armed = true;
        field.WriteWhole();
      } else {
        v.clear();
        field.WriteWhole();
      }
      return true;
    case kBackspace:
      if (p == 1) {
        Beep();
      } else {
        --p;
        v.erase(static_cast<std::size_t>(p - 1), 1);
        field.WriteRest();
      }
      return true;
    case kNotEditing:
      break;
  }
  return false;
}

// The 256-entry map of the characters that may be typed.
std::array<bool, 256> AllowedMap(const std::string& allowed) {
  std::array<bool, 256> map{};
  if (allowed.empty()) {
    map.fill(true);
    return map;
  }
  auto mark = [&map](char from, char to) {
    for (int c = static_cast<unsigned char>(from); c <= static_cast<unsigned char>(to); ++c)
      map[c] = true;
  };
  for (std::size_t i = 0; i < allowed.size();) {
    const std::string group = allowed.substr(i, 3);
    if (group == "{A}") {
      mark('A', 'Z');
      i += 3;
    } else if (group == "{a}") {
      mark('a', 'z');
      i += 3;
    } else if (group == "{0}") {
      mark('0', '9');
      i += 3;
    } else {
      map[static_cast<unsigned char>(allowed[i])] = true;
      ++i;
    }
  }
  return map;
}

// -------------------------------------------------------- number fields

// Right-aligns text in `width` columns after `fill`; only the rightmost
// `width` characters show when it is longer.
std::string RightAligned(const std::string& text, int width, char fill) {
  if (width <= 0) return "";
  if (static_cast<int>(text.size()) >= width)
    return text.substr(text.size() - static_cast<std::size_t>(width));
  return std::string(static_cast<std::size_t>(width) - text.size(), fill) + text;
}


}  // namespace

EditorState& Editor() {
  return CurrentRun().Part<EditorState>();
}

void SetExitKey(int entry, const std::string& code) {
  if (entry < 1 || entry > kExitKeyCount) return;
  std::string padded = code.substr(0, 2);
  padded.resize(2, ' ');
  Editor().ExitKeyTable[static_cast<std::size_t>(entry - 1)].code = padded;
}

void SetExitKeys(const std::string& mask) {
  for (int entry = 1; entry <= kExitKeyCount; ++entry) {
    const bool enabled =
        entry <= static_cast<int>(mask.size()) && mask[static_cast<std::size_t>(entry - 1)] == 'Y';
    Editor().ExitKeyTable[static_cast<std::size_t>(entry - 1)].enabled = enabled ? -1 : 0;
  }
}

void EditText(int row, int col, int width, std::string& value, const std::string& allowed) {
  EditorState& editor = Editor();
  const std::array<bool, 256> allowedMap = AllowedMap(allowed);
  const std::string starting = value;
  ShowInsertState();
  SetColour("j");

  TextField field{row, col, width, value, starting};
  switch (editor.InputStartMode) {
    case 2:
      value.clear();
      break;
    case 3:
      value.clear();
      field.WriteWhole();
      break;
    default:
      field.WriteWhole();
      break;
  }
  if (editor.CursorAtEnd == -1 && editor.InputStartMode < 2) field.p = std::min(field.Length(), width) + 1;
  FirstKey firstKey{true};
  bool promptPending = !editor.PromptMessage.empty() && row < 25;

  while (true) {
    int cursorCol = col + field.p - 1;
    if (field.p > width && editor.CursorPastEnd == 0) --cursorCol;
    const std::string code = ReadFieldKey(row, cursorCol);
    const bool isFirst = firstKey.Take();

    if (IsExitKey(code)) {
      editor.ExitedValue = value;
      value = starting;
      break;
    }
    if (code == key::kEnter) break;

    if (code.size() == 2) {
      if (!TextEditingKey(field, EditingKeyOf(code), firstKey)) {
        Beep();
        firstKey.armed = true;
      }
      continue;
    }

    char typed = code[0];
    if (editor.CaseMode == 1) typed = ToUpper(typed);
    if (editor.CaseMode == 2) typed = ToLower(typed);
    if (!allowedMap[static_cast<unsigned char>(typed)]) {
      Beep();
      if (isFirst) firstKey.armed = true;
      continue;
    }
    if (promptPending) {
      ShowMessage(editor.PromptMessage);
      promptPending = false;
    }
    if (editor.InputStartMode == 0 && isFirst) {
      value = std::string(1, typed);
      field.p = 1;
      field.WriteWhole();
      field.p = 2;
      continue;
    }
    const bool inserting = InsertState() != 0;
    if (field.p > width || (field.Length() >= width && inserting)) {
      Beep();
      continue;
    }
    const auto at = static_cast<std::size_t>(field.p - 1);
    const std::string rest =
        inserting ? value.substr(at) : (at + 1 <= value.size() ? value.substr(at + 1) : "");
    value = value.substr(0, at) + typed + rest;
    field.WriteFrom(field.p, field.Shown(std::string(1, typed) + (inserting ? rest : "")));
    ++field.p;
  }

  CursorOff();
  SetColour("k");
  std::string shown = field.Shown(value);
  if (field.Length() < width)
    shown += std::string(static_cast<std::size_t>(width - field.Length()), Filler(1));
  field.WriteFrom(1, shown);
}

namespace {

// Reads keys into a number field until Enter or an exit key ends it; the
// model decides, the editor beeps, shows the prompt and draws.
void EditNumberField(NumberField& field, int row, const std::function<void()>& draw,
                     const std::function<int()>& cursorCol) {
  bool whyShown = false;
  while (true) {
    draw();
    const std::string code = ReadFieldKey(row, cursorCol());
    if (IsExitKey(code)) {
      if (EndByExitKey(field) == NumberOutcome::Ended) break;
      Beep();
      continue;
    }
    const NumberKeyEffect effect = ApplyNumberKey(field, code);
    // A refusal that says why stays on the message line until a key is
    // taken; then the prompt comes back.
    if (!effect.why.empty()) {
      ShowMessage(effect.why);
      whyShown = true;
    } else if (whyShown && effect.outcome != NumberOutcome::Refused) {
      ShowPromptAgain(row);
      whyShown = false;
    }
    if (effect.showPrompt) ShowPromptAgain(row);
    if (effect.showInsertState) ShowInsertState();
    if (effect.outcome == NumberOutcome::Refused) Beep();
    if (effect.outcome == NumberOutcome::Ended) break;
  }
}

}  // namespace

void EditDecimal(int row, int col, int intPositions, std::string& value) {
  EditorState& editor = Editor();
  const int places = std::max<int>(editor.DecimalPlaces, 0);
  const int pointCol = col + intPositions;

  SetColour("j");
  WriteAt(row, col,
          std::string(static_cast<std::size_t>(std::max(intPositions, 0)), Filler(0)) + "." +
              std::string(static_cast<std::size_t>(places), Filler(0)));
  NumberField field = editor.AmountsOnly != 0
                          ? StartAmountField(intPositions, places, value)
                          : StartDecimalField(intPositions, places, editor.PairedDecimals == "Y", value);
  NumLockGuard numLock;

  EditNumberField(
      field, row,
      [&] {
        std::string decimalArea = field.decimals.substr(0, static_cast<std::size_t>(places));
        decimalArea.resize(static_cast<std::size_t>(places), Filler(0));
        WriteAt(row, col, RightAligned(SignedInteger(field), intPositions, Filler(0)));
        WriteAt(row, pointCol + 1, decimalArea);
      },
      [&] { return field.inDecimals ? pointCol + 1 : pointCol; });

  value = FinalValue(field, Filler(1));
  const auto point = value.find('.');
  SetColour("k");
  WriteAt(row, col, RightAligned(value.substr(0, point), intPositions, Filler(1)));
  WriteAt(row, pointCol, value.substr(point));
  numLock.Restore();
}

void EditInteger(int row, int col, int width, std::string& value, int allowMinus) {
  SetColour("j");
  WriteAt(row, col, std::string(static_cast<std::size_t>(std::max(width, 0)), Filler(0)));
  NumberField field = StartIntegerField(width, allowMinus != 0, value);
  NumLockGuard numLock;

  EditNumberField(
      field, row, [&] { WriteAt(row, col, RightAligned(SignedInteger(field), width, Filler(0))); },
      [&] { return col + width - 1; });

  value = FinalValue(field, Filler(1));
  SetColour("k");
  WriteAt(row, col, RightAligned(value, width, Filler(1)));
  numLock.Restore();
}

std::string GetAnswer(const std::string& answers) {
  const bool leadingTilde = !answers.empty() && answers.front() == '~';
  std::string set = leadingTilde ? answers.substr(1) : answers;
  const bool trailingTilde = !set.empty() && set.back() == '~';
  if (trailingTilde) set.pop_back();
  const bool enterChoosesFirst = leadingTilde && answers.find('\r') == std::string::npos;
  const std::string accepted = set + '\x1b';

  CursorOn();
  if (trailingTilde) CursorOff();
  char found = 0;
  while (true) {
    std::string code = GetKey();
    if (code == key::kEnter && enterChoosesFirst && !set.empty()) code = set.substr(0, 1);
    if (code.size() == 1 || code == key::kEscape || code == key::kEnter) {
      const char answer = ToUpper(code.back());
      if (accepted.find(answer) != std::string::npos) {
        found = answer;
        break;
      }
    }
    Beep();
  }
  CursorOff();
  return std::string(1, found);
}

}  // namespace cashbook
