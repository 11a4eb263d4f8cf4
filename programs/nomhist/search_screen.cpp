#include "programs/nomhist/search_screen.h"

#include <algorithm>

#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "programs/nomhist/criteria.h"
#include "programs/nomhist/search.h"
#include "programs/nomhist/text_values.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::nomhist {
namespace {

constexpr int kNameColumn = 3;
constexpr int kSearchColumn = 26;
constexpr int kRangeColumn = 32;
constexpr int kPagesColumn = 36;
constexpr int kFirstPageColumn = 42;
constexpr int kLastPageColumn = 49;
constexpr int kOpeningColumn = 55;
constexpr int kCurrentColumn = 67;
constexpr int kDividerColumns[] = {24, 30, 34, 53, 66};

const std::string kSingleRule(76, '\xC4');  // ─
const std::string kDoubleRule(76, '\xCD');  // ═

int NumberInGroup(int account) { return account <= kBankAccountCount ? account : account - kBankAccountCount; }

// BASIC's STR$: a leading blank for a number that is not negative.
std::string SignedNumber(int value) { return (value >= 0 ? " " : "") + std::to_string(value); }

// Writes a text from the account record at (row, col) in colour q; the
// record's texts are never read as mark-up.
void WriteField(int row, int col, const std::string& text) {
  PrintAt(row, col, "~q~");
  WriteText(text);
}

void DrawAccountLine(int account, const BalanceTable& balances) {
  const AccountEntry& entry = Shared().accounts[account];
  const int row = AccountRow(account);
  WriteField(row, kNameColumn, SignedNumber(NumberInGroup(account)) + ")  " + TextOf(entry.name).substr(0, 15));
  WriteField(row, kSearchColumn, entry.nominalSearch == 'Y' ? "Yes" : "No");
  WriteField(row, kRangeColumn, std::string(1, entry.searchRange));
  WriteField(row, kPagesColumn, PageRangeText(entry, balances[account].currentPage));
  WriteField(row, kOpeningColumn, MoneyText(balances[account].opening, 10));
  WriteField(row, kCurrentColumn, MoneyText(balances[account].current, 10));
}

void DrawScreen(const BalanceTable& balances) {
  DrawProgramFrame("FIND OCCURENCE OF A NOMINAL ACCOUNT");
  SetColour("q");
  int left = 2;
  int style = -2;
  DrawBox(6, left, 22, 78, style, -1, -1);
  SetColour("r");
  PrintCentred(7, 4, 77, " BANK ACCOUNTS", "-");
  SetColour("q");
  PrintAt(8, 2, "\xC7" + kSingleRule + "\xB6");   // ╟ ─ ╢
  PrintAt(14, 2, "\xCC" + kDoubleRule + "\xB9");  // ╠ ═ ╣
  SetColour("r");
  PrintCentred(15, 4, 77, " CASH ACCOUNTS", "-");
  SetColour("q");
  PrintAt(16, 2, "\xC7" + kSingleRule + "\xB6");
  for (int account = 1; account <= kAccountCount; ++account) {
    for (const int col : kDividerColumns) PrintAt(AccountRow(account), col, "\xB3");  // │
    DrawAccountLine(account, balances);
  }
  SetColour("r");
  PrintAt(23, 3, "No.      Name          Y/N  Ctrl    Page Range      Start Bal.  Current Bal.");
}

void ChooseAccounts() {
  auto& accounts = Shared().accounts;
  ShowMessage("Press 'Y' to search this account or 'N' to ignore this account");
  for (int account = 1; account <= kAccountCount; ++account) {
    const int row = AccountRow(account);
    MoveCursor(row, kSearchColumn);
    const std::string answer = GetAnswer("YN\r");
    if (answer == "Y") {
      PrintAt(row, kSearchColumn, "Yes");
      accounts[account].nominalSearch = 'Y';
    } else if (answer == "N") {
      PrintAt(row, kSearchColumn, "No ");
      accounts[account].nominalSearch = 'N';
    } else if (answer == "\x1b") {
      break;
    }
  }
}

// The specific range of one account: first and last page typed into the
// "Pages" text of its line.  Escape in either field keeps both pages.
void EnterRange(int account) {
  auto& entry = Shared().accounts[account];
  const int row = AccountRow(account);
  SetExitKeys("YNNNNNNNNNNN");
  std::string first = std::to_string(entry.firstPage);
  EditInteger(row, kFirstPageColumn, 3, first, 0);
  if (Editor().ExitKeyIndex == 1) return;
  PrintAt(row, kFirstPageColumn, ("000" + first).substr(("000" + first).size() - 3));
  std::string last = std::to_string(entry.lastPage);
  EditInteger(row, kLastPageColumn, 3, last, 0);
  if (Editor().ExitKeyIndex == 1) return;
  PrintAt(row, kLastPageColumn, ("000" + last).substr(("000" + last).size() - 3));
  StoreRange(entry, first, last);
}

void ChooseRanges(const BalanceTable& balances) {
  auto& accounts = Shared().accounts;
  ShowMessage("Press 'A' for all, 'C' for current, 'S' for a specific range");
  for (int account = 1; account <= kAccountCount; ++account) {
    MoveCursor(AccountRow(account), kRangeColumn);
    const std::string answer = GetAnswer("~ACS\r");
    if (answer == "A" || answer == "C") {
      accounts[account].searchRange = answer[0];
      DrawAccountLine(account, balances);
    } else if (answer == "S") {
      accounts[account].searchRange = 'S';
      DrawAccountLine(account, balances);
      EnterRange(account);
      DrawAccountLine(account, balances);
    } else if (answer == "\x1b") {
      break;
    }
  }
}

void FindNominal(const BalanceTable& balances) {
  Editor().PromptMessage = "Enter the nominal code to search for";
  ShowMessage(Editor().PromptMessage);
  SearchCriteria criteria;
  if (!RunCriteriaDialog(criteria)) return;
  RunSearch(criteria, balances);
}

void AskToRetain() {
  auto& shared = Shared();
  // A closed year is only read: its settings stay as the year left them.
  if (ReadingClosedYear()) {
    GetCompany(shared.companyRecordNumber, shared.company);
    return;
  }
  ShowMessage("Retain current specification settings [Y/N]? Y");
  MoveCursor(25, 60);
  if (GetAnswer("~YN") == "Y") {
    // Only the search settings are written, into the record as it is now:
    // another copy of the package may have run the year end meanwhile.
    if (const Status saved = SaveCompanyFields("NOMHIST", kSearchSettingFields); !saved) {
      ShowMessage("Not saved: " + saved.text() + " - Press any key~B~");
      GetKey();
      GetCompany(shared.companyRecordNumber, shared.company);
    }
  } else {
    GetCompany(shared.companyRecordNumber, shared.company);
  }
}

}  // namespace

int AccountRow(int account) {
  return account <= kBankAccountCount ? account + 8 : NumberInGroup(account) + 16;
}

std::string PageRangeText(const AccountEntry& account, int currentPage) {
  switch (account.searchRange) {
    case 'S': {
      const int first = std::max(1, static_cast<int>(account.firstPage));
      const int last = account.lastPage == 0 ? currentPage : account.lastPage;
      return "Pages " + ZeroPadded(first, 3) + " to " + ZeroPadded(last, 3);
    }
    case 'A':
      return "   All Pages    ";
    default:
      return "  Current Page  ";
  }
}

void StoreRange(AccountEntry& account, const std::string& firstText, const std::string& lastText) {
  const int first = RoundedInteger(NumberValue(firstText));
  const int last = RoundedInteger(NumberValue(lastText));
  account.firstPage = static_cast<std::int16_t>(std::min(first, last));
  account.lastPage = static_cast<std::int16_t>(std::max(first, last));
}

void RunSearchScreen() {
  const BalanceTable balances = BuildBalanceTable();
  DrawScreen(balances);
  bool changed = false;
  for (;;) {
    DefineColour("j", 0, 3, 0, 7);
    DefineColour("k", 0, 3, 0, 7);
    DefineColour("x", 0, 3, 0, 7);
    ShowMessage("(S)elect accounts to search, change (R)ange of pages, (F)ind nominal");
    SetColour("x");
    const std::string command = GetAnswerOrHelp("SRF~", "NOMHIST.HLP");
    if (command == "S") {
      changed = true;
      ChooseAccounts();
    } else if (command == "R") {
      changed = true;
      ChooseRanges(balances);
    } else if (command == "F") {
      FindNominal(balances);
    } else if (command == "\x1b") {
      break;
    }
  }
  if (changed) AskToRetain();
}

}  // namespace cashbook::nomhist
