#include "programs/nomhist/selector.h"

#include "common/records.h"
#include "common/shared_state.h"
#include "common/nominal_code_list.h"
#include "programs/nomhist/text_values.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook::nomhist {
namespace {

constexpr int kFieldWidth = 3;
constexpr int kCodeListLeft = 25;
const std::string kNotCreated = "THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED~B~";

std::string FittedCode(const std::string& text) {
  std::string code = text.substr(0, kFieldWidth);
  code.resize(kFieldWidth, ' ');
  return code;
}

bool EndedWithEscape() { return Editor().ExitKeyIndex == 1; }

}  // namespace

int CheckAccountInUse(int account) {
  if (account < 1 || account > kNominalCount || !InUse(Shared().nominalTable[account])) {
    ShowMessage(kNotCreated);
    return 0;
  }
  return account;
}

int CheckNumber(const std::string& text) {
  const int number = RoundedInteger(NumberValue(text));
  if (number >= 1 && number <= kNominalCount) return CheckAccountInUse(number);
  ShowMessage("VALID NOMINAL ACCOUNT NUMBERS ARE 1 TO " + std::to_string(kNominalCount) + "~B~");
  return 0;
}

int CheckCode(const std::string& text, std::string& criteriaCode) {
  const std::string code = FittedCode(text);
  if (code.find('?') != std::string::npos) {
    criteriaCode = code;
    return kPatternMarker;
  }
  const auto& table = Shared().nominalTable;
  for (int account = 1; account <= kNominalCount; ++account) {
    if (TextOf(table[account].code) == code) return CheckAccountInUse(account);
  }
  ShowMessage(kNotCreated);
  return 0;
}

int SelectNominal(int row, int col, std::string& criteriaCode) {
  auto& editor = Editor();
  Keyboard().KeyTimeout = kSelectorKeyTimeout;
  std::string pending;
  int selection = 0;
  for (;;) {
    PrintAt(row, col, FittedCode(criteriaCode) + "~M:3~");
    CursorOn();
    if (pending.empty()) pending = ToUpper(GetKey());

    if (pending == key::kEnter) {
      if (!criteriaCode.empty()) {
        pending = criteriaCode + "\r";
      } else {
        pending = key::kF1;
      }
    }
    if (pending == key::kF1 || pending == key::kTimeout) {
      const int chosen = NominalCodeList(row + 3, kCodeListLeft, 1);
      if (chosen == 0) {
        pending.clear();
      } else if (chosen > 0) {
        selection = CheckAccountInUse(chosen);
        if (selection != 0) break;
        pending.clear();
      } else {
        pending = std::string(1, static_cast<char>(-chosen));
      }
      continue;
    }
    if (pending == key::kEscape) {
      editor.ExitKeyIndex = 1;
      SetColour("j");
      return 0;
    }

    const char first = pending[0];
    if (first >= '1' && first <= '9') {
      Keyboard().TypeAhead = pending;
      ShowMessage(editor.PromptMessage);
      std::string text;
      EditInteger(row, col, kFieldWidth, text, 0);
      // An Escape inside the entry ends the selector at once, so that a
      // later choice in the same field is never abandoned by it.
      if (EndedWithEscape()) break;
      selection = CheckNumber(text);
    } else if ((first >= 'A' && first <= 'Z') || first == '?') {
      Keyboard().TypeAhead = pending;
      ShowMessage(editor.PromptMessage);
      const auto savedCaseMode = editor.CaseMode;
      editor.CaseMode = 1;
      std::string text;
      EditText(row, col, kFieldWidth, text, "");
      editor.CaseMode = savedCaseMode;
      if (EndedWithEscape()) break;
      const double value = NumberValue(text);
      selection = value >= 1 && value <= kNominalCount ? CheckNumber(text) : CheckCode(text, criteriaCode);
    } else {
      Beep();
      pending.clear();
      Keyboard().KeyTimeout = kSelectorKeyTimeout;
      continue;
    }
    if (selection != 0) break;
    pending.clear();
  }
  SetColour("j");
  if (selection == 0) return 0;  // left with Escape: ExitKeyIndex is 1
  editor.ExitKeyIndex = 0;
  return selection;
}

}  // namespace cashbook::nomhist
