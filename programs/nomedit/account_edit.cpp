#include "programs/nomedit/account_edit.h"

#include <string>

#include "common/records.h"
#include "common/shared_state.h"
#include "programs/nomedit/account_form.h"
#include "programs/nomedit/account_rules.h"
#include "services/help_screen.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook::nomedit {
namespace {

constexpr int kEscapeEntry = 1;

bool Editing() { return Editor().ExitKeyIndex == 0; }

void EditCode(NominalRecord& copy) {
  const std::string storedCode = TextOf(copy.code);
  const std::string oldCode = TrimRight(storedCode);
  ShowMessage("Enter a code for this account");
  Editor().CaseMode = 1;
  std::string value = oldCode;
  while (true) {
    EditText(kCodeRow, kCodeCol, 3, value, "");
    if (!Editing()) {
      ShowFieldText(kCodeRow, kCodeCol, storedCode);
      return;
    }
    value = Trim(value, kBlanks);
    const std::string refusal = CodeRefusal(value, oldCode, Shared().nominalTable);
    if (refusal.empty()) break;
    ShowMessage(refusal);
  }
  SetText(copy.code, value);
  ShowFieldText(kCodeRow, kCodeCol, TextOf(copy.code));
}

void EditGroup(NominalRecord& copy) {
  const std::string storedGroup = TextOf(copy.group);
  ShowMessage("Enter a group for this account");
  Editor().CaseMode = 1;
  // The stored group goes in without trailing blanks (or the NUL bytes of
  // a new account), so that Enter keeps a blank group.
  std::string value = TrimRight(storedGroup);
  while (true) {
    EditText(kGroupRow, kGroupCol, 2, value, "TIORPEX");
    if (!Editing()) {
      ShowFieldText(kGroupRow, kGroupCol, storedGroup);
      return;
    }
    const std::string refusal = GroupRefusal(value);
    if (refusal.empty()) break;
    ShowMessage(refusal);
  }
  SetText(copy.group, value);
  ShowFieldText(kGroupRow, kGroupCol, TextOf(copy.group));
}

void EditDescription(NominalRecord& copy) {
  const std::string storedName = TextOf(copy.name);
  ShowMessage("Enter a description for this account");
  Editor().CaseMode = 0;
  std::string value = TrimRight(storedName);
  EditText(kDescriptionRow, kDescriptionCol, 25, value, "");
  if (!Editing()) {
    ShowFieldText(kDescriptionRow, kDescriptionCol, storedName);
    return;
  }
  SetText(copy.name, value);
  ShowFieldText(kDescriptionRow, kDescriptionCol, TextOf(copy.name));
}

void EditVatCode(NominalRecord& copy) {
  ShowMessage("Enter a default Vat code for this account");
  std::string value = std::to_string(copy.vatCode);
  while (true) {
    EditInteger(kVatRow, kVatCol, 2, value, 0);
    if (!Editing()) return;
    const int vatCode = FieldNumber(value);
    const std::string refusal = VatCodeRefusal(TextOf(copy.group), vatCode);
    if (refusal.empty()) {
      copy.vatCode = static_cast<std::int16_t>(vatCode);
      ShowVatName(vatCode);
      return;
    }
    ShowMessage(refusal);
  }
}

// The Y/N questions: Y or N answer, Enter keeps `starting`, Escape keeps it
// and abandons the edit; any other key beeps.  The cursor waits at (row,
// col) in the colour already selected.
bool AskYesNo(int row, int col, bool starting) {
  MoveCursor(row, col);
  CursorOn();
  bool answer = starting;
  while (true) {
    const std::string pressed = ToUpper(GetKey());
    if (pressed == "Y" || pressed == "N") {
      answer = pressed == "Y";
      break;
    }
    if (pressed == key::kEscape) {
      Editor().ExitKeyIndex = kEscapeEntry;
      break;
    }
    if (pressed == key::kEnter) break;
    Beep();
  }
  CursorOff();
  return answer;
}

// Returns whether the account is to take a default role.
bool AskDefaultAccount(int account) {
  CompanyRecord& company = Shared().company;
  const bool starting = account == company.defaultReceiptsAccount || account == company.defaultPaymentsAccount;
  if (account == company.defaultReceiptsAccount) company.defaultReceiptsAccount = 0;
  if (account == company.defaultPaymentsAccount) company.defaultPaymentsAccount = 0;
  ShowMessage("Enter Y to make this a default account");
  SetColour("g");
  const bool answer = AskYesNo(kAnswerRow, kDefaultCol, starting);
  ShowAnswer(kDefaultCol, answer);
  return answer;
}

void AskPrintIfZero(NominalRecord& copy) {
  ShowMessage("Enter Y to print balance even if zero, N to print only if non-zero");
  SetColour("m");
  const bool answer = AskYesNo(kAnswerRow, kPrintIfZeroCol, copy.printIfZero == 'Y');
  copy.printIfZero = answer ? 'Y' : 'N';
  ShowAnswer(kPrintIfZeroCol, answer);
}

// The income tax category: Space or "+" shows the next one, "-" the one
// before, Enter takes the one shown, F1 the help, Escape abandons the
// edit.  An expense then takes its allowable share in percent.
void AskTaxCategory(itsa::AccountCategory& category) {
  const auto& all = itsa::AllCategories();
  std::size_t shown = 0;
  while (all[shown] != category.category) ++shown;
  const std::string prompt = "Space or + next income tax category, - previous, Enter takes it, F1 help";
  ShowMessage(prompt);
  while (true) {
    ShowTaxCategory(&category);
    MoveCursor(kTaxRow, kTaxCol);
    CursorOn();
    const std::string pressed = GetKey();
    CursorOff();
    if (pressed == key::kEscape) {
      Editor().ExitKeyIndex = kEscapeEntry;
      return;
    }
    if (pressed == key::kEnter) break;
    if (pressed == key::kF1) {
      ShowHelpScreen("NOMEDIT.HLP");
      ShowMessage(prompt);
      continue;
    }
    if (pressed == " " || pressed == "+") {
      shown = (shown + 1) % all.size();
    } else if (pressed == "-") {
      shown = (shown + all.size() - 1) % all.size();
    } else {
      Beep();
      continue;
    }
    category.category = all[shown];
  }
  if (!itsa::IsExpense(category.category)) {
    category.allowablePercent = 100;
    ShowTaxCategory(&category);
    return;
  }
  ShowMessage("Enter the allowable (business) share of this expense, 0 to 100 percent");
  std::string value = std::to_string(category.allowablePercent);
  while (true) {
    EditInteger(kTaxRow, kTaxShareCol, 3, value, 0);
    if (!Editing()) return;
    const int percent = FieldNumber(value);
    if (percent >= 0 && percent <= 100) {
      category.allowablePercent = percent;
      ShowTaxCategory(&category);
      return;
    }
    ShowMessage("The allowable share must be from 0 to 100 percent~B~");
  }
}

}  // namespace

void EditAccount(int account, std::int16_t& changedFlag, itsa::CategoryMap* categories, bool* categoriesChanged) {
  SharedState& shared = Shared();
  SetExitKeys("YNNNNNNNNNNN");
  NominalRecord copy = shared.nominalTable[account];
  Editor().ExitKeyIndex = 0;

  bool takesDefault = false;
  if (Editing()) EditCode(copy);
  if (Editing()) EditGroup(copy);
  if (Editing()) EditDescription(copy);
  if (Editing()) EditVatCode(copy);
  if (Editing()) takesDefault = AskDefaultAccount(account);
  if (Editing()) AskPrintIfZero(copy);
  itsa::AccountCategory category;
  if (categories != nullptr) {
    // The category of the account's line, or the default of the code and
    // group just given (a new account, or one that never had a line).
    const auto line = categories->find(TrimRight(TextOf(shared.nominalTable[account].code)));
    category = line != categories->end() ? line->second
                                         : itsa::DefaultCategory(TextOf(copy.code), TextOf(copy.group));
    if (Editing()) AskTaxCategory(category);
  }
  if (!Editing()) return;

  if (categories != nullptr) {
    const std::string oldCode = TrimRight(TextOf(shared.nominalTable[account].code));
    const std::string newCode = TrimRight(TextOf(copy.code));
    // The old code's line goes with the old code, unless another account
    // still has that code.
    if (oldCode != newCode && categories->count(oldCode) != 0) {
      bool stillUsed = false;
      for (int other = 1; other <= kNominalCount; ++other) {
        if (other != account && TrimRight(TextOf(shared.nominalTable[other].code)) == oldCode) stillUsed = true;
      }
      if (!stillUsed) categories->erase(oldCode);
    }
    (*categories)[newCode] = category;
    if (categoriesChanged != nullptr) *categoriesChanged = true;
  }
  copy.fixedAccount = 'N';
  shared.nominalTable[account] = copy;
  changedFlag = -1;
  // The role follows the saved group; the account that held it loses it.
  if (takesDefault) {
    if (IsReceiptGroup(TextOf(copy.group))) {
      shared.company.defaultReceiptsAccount = static_cast<std::int16_t>(account);
    } else {
      shared.company.defaultPaymentsAccount = static_cast<std::int16_t>(account);
    }
  }
}

}  // namespace cashbook::nomedit
