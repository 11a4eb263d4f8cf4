// NOMEDIT: maintains the company's table of nominal accounts, one account
// at a time on the account form: move through the account numbers, find
// the next free one, delete, restore from the file, or edit an account
// (programs/nomedit/account_edit.h).  The whole table is held in memory
// and written back only when the bookkeeper leaves with Escape; the
// company record, which keeps the two default accounts, is written back
// every time.  Started by the main menu; chains back to it.
#include <cstdint>
#include <string>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "platform/control.h"
#include "platform/files.h"
#include "programs/nomedit/account_edit.h"
#include "programs/nomedit/account_form.h"
#include "programs/nomedit/account_rules.h"
#include "services/help_screen.h"
#include "services/chain.h"
#include "services/file_layer.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook {
namespace nomedit {
namespace {

const std::string kAccountPrompt = "Enter account number or N to find next unused account";
constexpr int kMessageWidth = 74;

// Positions of the exit-key table; the account number field enables all
// twelve (12 is F1, its help), the fields of an edit only Escape.
enum ExitKey {
  kEnterKey = 0,
  kEscapeKey = 1,
  kUpKey,
  kDownKey,
  kPgUpKey,
  kPgDnKey,
  kHomeKey,
  kEndKey,
  kNextFreeKey,
  kDeleteKey,
  kRestoreKey,
  kEditKey,
  kHelpKey,  // F1, only at the account number field
};

struct MaintenanceState {
  std::int16_t currentAccount = 1;
  std::int16_t changedFlag = 0;  // -1 once an account was deleted or saved
  // The income tax categories (common/itsa_categories.h), written back
  // with the table when an edit changed them.  A file that cannot be read
  // is left alone: its categories are neither shown nor changed.
  itsa::CategoryMap categories;
  bool categoriesReadable = true;
  bool categoriesChanged = false;
};

void FillExitKeyTable() {
  SetExitKey(kEscapeKey, key::kEscape);
  SetExitKey(kUpKey, key::kUp);
  SetExitKey(kDownKey, key::kDown);
  SetExitKey(kPgUpKey, key::kPgUp);
  SetExitKey(kPgDnKey, key::kPgDn);
  SetExitKey(kHomeKey, key::kHome);
  SetExitKey(kEndKey, key::kEnd);
  SetExitKey(kNextFreeKey, "N");
  SetExitKey(kDeleteKey, "D");
  SetExitKey(kRestoreKey, "R");
  SetExitKey(kEditKey, "E");
  SetExitKey(kHelpKey, key::kF1);
}

// Both tables are read as the shared loaders read them, but neither gets
// its "***" marker and the VAT message is this program's own.
void LoadTables() {
  SharedState& shared = Shared();
  const auto nominalMarker = shared.nominalMarker;
  LoadNominalTable();
  shared.nominalMarker = nominalMarker;

  ShowMessage("Reading VAT Rate file ....");
  for (int code = 1; code <= kVatCodeCount; ++code) {
    if (CheckGet(shared.vatFile, code) != 0) continue;
    RecordBytes<VatRateRecord> bytes{};
    if (const int error = platform::ReadRecord(shared.vatFile, code, bytes.data())) {
      platform::RaiseRuntimeError(error, "reading VAT rate record " + std::to_string(code) + ": " +
                                             platform::ErrorDescription(error));
    }
    Decode(bytes.data(), shared.vatTable[code]);
  }
}

// Without its form the screen has no labels; the bookkeeper is told why
// and the program goes back to the menu, having changed nothing.
[[noreturn]] void LeaveWithoutForm(const std::string& error) {
  const std::string start = "Screen form " + AccountFormName() + " cannot be used: ";
  const std::string end = " - Press any key";
  std::string reason = error;
  const std::size_t room = kMessageWidth - start.size() - end.size();
  if (reason.size() > room) reason.resize(room);
  ShowMessage(start + reason + end + "~B~");
  GetKey();
  ReturnToMenu();
}

// The account number field; returns the number typed (0 when an exit key
// ended the field) with ExitKeyIndex telling how it ended.
int ReadAccountNumber(int current) {
  EditorState& editor = Editor();
  ShowMessage(kAccountPrompt);
  editor.CaseMode = 0;
  SetExitKeys("YYYYYYYYYYYY");
  std::string value = std::to_string(current);
  while (true) {
    EditInteger(kNumberRow, kNumberCol, 3, value, 0);
    if (editor.ExitKeyIndex != kEnterKey) return 0;
    const int number = FieldNumber(value);
    if (number >= kFirstAccount && number <= kLastAccount) return number;
    ShowMessage("Must be an account number from 1 to " + std::to_string(kLastAccount) + "~B~");
  }
}

void DeleteAccount(MaintenanceState& state) {
  SharedState& shared = Shared();
  const int account = state.currentAccount;
  const std::string refusal = DeleteRefusal(shared.nominalTable[account], account, shared.company);
  if (!refusal.empty()) {
    ShowMessage(refusal);
    WaitSeconds(-5);
    return;
  }
  ShowMessage("Delete this account : Are you sure [Y/N] ?");
  MoveCursor(25, 60);
  CursorOn();
  std::string answer;
  do {
    answer = ToUpper(GetKey());
  } while (answer != "Y" && answer != "N" && answer != key::kEnter);
  CursorOff();
  if (answer != "Y") return;
  // Every byte zero: the number is free again.
  shared.nominalTable[account] = NominalRecord{};
  state.changedFlag = -1;
}

void RestoreAccount(const MaintenanceState& state) {
  ShowMessage("Restore this account : Are you sure [Y/N] ?");
  MoveCursor(25, 61);
  CursorOn();
  std::string answer;
  do {
    answer = ToUpper(GetKey());
  } while (answer != "Y" && answer != "N" && answer != key::kEscape);
  CursorOff();
  if (answer == "Y") GetNominal(state.currentAccount, Shared().nominalTable[state.currentAccount]);
}

void RunAccountLoop(MaintenanceState& state) {
  EditorState& editor = Editor();
  while (true) {
    ShowAccount(state.currentAccount);
    // A free account number has no category to show.
    const itsa::AccountCategory category = TaxCategoryOf(state.categories, state.currentAccount);
    if (InUse(Shared().nominalTable[state.currentAccount])) {
      ShowTaxCategory(state.categoriesReadable ? &category : nullptr);
    } else {
      ShowTaxCategory(nullptr, true);
    }
    const int entered = ReadAccountNumber(state.currentAccount);
    CursorOff();
    if (entered == state.currentAccount) editor.ExitKeyIndex = kEditKey;
    if (editor.ExitKeyIndex == kEnterKey) {
      state.currentAccount = static_cast<std::int16_t>(entered);
      continue;
    }
    ShowMessage(kAccountPrompt);
    const int current = state.currentAccount;
    int next = current;
    switch (editor.ExitKeyIndex) {
      case kEscapeKey:
        return;
      case kUpKey:
        next = MaxInt(kFirstAccount, current - 1);
        break;
      case kDownKey:
        next = MinInt(kLastAccount, current + 1);
        break;
      case kPgUpKey:
        next = PageUpAccount(current);
        break;
      case kPgDnKey:
        next = PageDownAccount(current);
        break;
      case kHomeKey:
        next = kFirstAccount;
        break;
      case kEndKey:
        next = kLastAccount;
        break;
      case kNextFreeKey:
        next = NextFreeAccount(Shared().nominalTable, current);
        break;
      case kDeleteKey:
        DeleteAccount(state);
        break;
      case kRestoreKey:
        RestoreAccount(state);
        break;
      case kEditKey:
        EditAccount(current, state.changedFlag, state.categoriesReadable ? &state.categories : nullptr,
                    &state.categoriesChanged);
        break;
      case kHelpKey:
        ShowHelpScreen("NOMEDIT.HLP");
        break;
      default:
        break;
    }
    state.currentAccount = static_cast<std::int16_t>(next);
  }
}

void StoreAndLeave(const MaintenanceState& state) {
  SharedState& shared = Shared();
  if (state.changedFlag == -1) {
    ShowMessage("Storing nominal codes - Please Wait");
    for (int account = kFirstAccount; account <= kLastAccount; ++account) {
      PutNominal(account, shared.nominalTable[account]);
    }
  }
  if (state.categoriesChanged) {
    if (const Status saved = itsa::SaveCategories(state.categories); !saved) {
      ShowMessage("The income tax categories could not be stored - Press any key~B~");
      GetKey();
    }
  }
  (void)SaveCompanyFields("NOMEDIT", kDefaultAccountFields);
  ReturnToMenu();
}

}  // namespace
}  // namespace nomedit

void NomeditMain() {
  using namespace nomedit;
  SharedState& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings(kMenuDisplay | kMenuKeypad);
  LoadCalendarNames();
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
  FillExitKeyTable();
  Editor().PadChar = "  ";
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame("NOMINAL ACCOUNT MAINTENANCE");

  OpenDataFiles();
  // The nominal records of a posting stopped in the middle are put right
  // from its mark by the check: a change made before would be lost then.
  if (const Status refused = RefuseUnfinishedWrite(true); !refused) {
    ShowMessage(refused.text() + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  LoadTables();
  if (const Status shown = ShowAccountForm(); !shown) LeaveWithoutForm(shown.text());
  DefineColour("x", 2, 0, 2, 0);
  DefineColour("y", 2, 0, 10, 0);
  DefineColour("z", 2, 0, 0, 7);

  MaintenanceState state;
  if (const Status read = itsa::LoadCategories(state.categories); !read) {
    state.categoriesReadable = false;
    ShowMessage("Income tax categories unreadable: not changed here - Press any key~B~");
    GetKey();
  }
  RunAccountLoop(state);
  StoreAndLeave(state);
}

}  // namespace cashbook
