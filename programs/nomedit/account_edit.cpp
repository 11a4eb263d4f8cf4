#include "programs/nomedit/account_edit.h"

#include <string>

#include "common/records.h"
#include "common/shared_state.h"
#include "programs/nomedit/account_form.h"
#include "programs/nomedit/account_rules.h"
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

}  // namespace

void EditAccount(int account, std::int16_t& changedFlag) {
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
  if (!Editing()) return;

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
