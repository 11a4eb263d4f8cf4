// TXENTRY: receipts and payments.  The bookkeeper chooses one of the ten
// accounts, sees its current page (the entries of the period with their
// totals and balances), moves through it and to other pages, and enters,
// corrects or removes entries through the entry form.  Started by the main
// menu; chains back to it.
#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "common/books.h"
#include "common/books_check.h"
#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/entry_find.h"
#include "common/entry_form.h"
#include "common/installation.h"
#include "programs/txentry/schedule_screen.h"
#include "services/chain.h"
#include "platform/console.h"
#include "platform/files.h"
#include "services/help_screen.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook {
namespace txentry {
// The entry form's names this program uses.
using entryform::FormKind;
using entryform::FormSession;
using entryform::OpenPeriodOrAnswered;
using entryform::PenceOf;
using entryform::RunEntryForm;
using entryform::RunTransferForm;

namespace {

const char* const kTitle = "RECEIPTS AND PAYMENTS";
const char* const kHelpFile = "TXENTRY.HLP";
constexpr int kHelpRows = 23;
constexpr int kFirstLine = 7;   // rows of the page's entries
constexpr int kLines = 14;
const std::string kF2 = "^<";   // prints the audit log
const std::string kF3 = "^=";   // posts the standing orders due
const std::string kF4 = "^>";   // the standing orders and direct debits

std::string AccountLabel(int account) {
  return std::string(1, AccountKind(account)) + AccountDigit(account);
}

// The table is indexed by the account number itself, with no shift. Trailing blanks are trimmed,
// so a name of blanks only comes back empty, which InUseAccount relies on.
std::string AccountName(int account) { return TrimRight(TextOf(Shared().accounts[account].name)); }

// The name alone decides: an account with a blank name is not in use, whatever balance or pages it
// has.
bool InUseAccount(int account) { return !AccountName(account).empty(); }

void Frame() {
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame(kTitle);
}

// Text of the data files on the screen: written as it stands, so that a
// "~" in a name is never taken for mark-up.
void WriteAt(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

// The last page of an account and its closing balance.
PageRecord LastPage(const Books& books, int account) {
  // While no page is open, only the closing balance is filled, from the account's opening balance;
  // the other fields keep their defaults. A caller needing totals as well has to handle that case
  // itself, as ShowPage does.
  PageRecord page;
  const int pages = books.OpenPages();
  if (pages > 0) GetPage(PageRecordNumber(pages, account), page);
  else page.closingBalance = Shared().accounts[account].openingBalance;
  return page;
}

// ---------------------------------------------------------------------------
// The audit log, printed as it stands (or shown on the screen when no
// printer is used), lines longer than the page continued on the next.

constexpr std::size_t kLargestLog = 64u << 20;
constexpr std::size_t kPrintWidth = 80;

void PrintAuditLog() {
  std::string bytes;
  if (platform::ReadWholeFile(CompanyFileName("LOG"), bytes, kLargestLog) != 0 || bytes.empty()) {
    ShowMessage("Nothing has been posted yet - Press any key~B~");
    GetKey();
    return;
  }
  PrintState& print = Print();
  std::string company = TrimRight(TextOf(Shared().company.name));
  company = ToUpper(company);
  print.HeadingCount = 5;
  print.Headings[0] = "~C~" + company;
  print.Headings[1] = Shared().headings[3] + std::string(72, ' ');
  print.Headings[2] = "~C~AUDIT LOG OF POSTINGS";
  print.Headings[3] = std::string(80, '-');
  print.Headings[4] = "";
  ShowMessage("Printing the audit log - Please Wait ....");
  ChoosePrintOutput();
  // On the screen the whole log is shown in the viewer, which pages both
  // ways.
  print.ViewWholeRun = true;
  BeginPrintRun();
  std::size_t start = 0;
  while (start < bytes.size() && print.PrintCancelled != -1) {
    std::size_t end = bytes.find('\n', start);
    if (end == std::string::npos) end = bytes.size();
    std::string line = bytes.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A "~" of the data would start the print mark-up.
    for (char& c : line) {
      if (c == '~') c = '-';
    }
    std::string rest = line;
    bool first = true;
    do {
      // Cut at the last blank that fits, or at the width in a long word.
      const std::size_t width = first ? kPrintWidth : kPrintWidth - 4;
      std::size_t cut = rest.size() <= width ? rest.size() : rest.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = std::min(width, rest.size());
      PrintLine((first ? "" : "    ") + rest.substr(0, cut));
      rest = cut < rest.size() ? rest.substr(rest[cut] == ' ' ? cut + 1 : cut) : "";
      first = false;
    } while (!rest.empty());
  }
  EndPrintRun();
}

// ---------------------------------------------------------------------------
// The account list.

int AccountRow(int account) { return account <= kBankAccountCount ? 7 + account : 9 + account; }

void ShowAccountLine(const Books& books, int account, bool current) {
  SetColour(current ? "q" : "s");
  // Account 1 is on row 8. Accounts above kBankAccountCount are set two rows lower, which leaves
  // two empty rows between the bank and the cash accounts.
  const int row = AccountRow(account);
  std::string line = " " + std::string(account < 10 ? " " : "") + std::to_string(account) + "  " +
                     AccountLabel(account) + "  ";
  WriteAt(row, 8, line);
  std::string name = InUseAccount(account) ? AccountName(account) : "(not in use)";
  // Cut or padded to exactly 22, so the page and balance columns line up.
  name.resize(22, ' ');
  WriteText(name);
  if (InUseAccount(account)) {
    // Read again at every redraw rather than kept, so the balance shown is the one now in the page
    // file.
    const PageRecord page = LastPage(books, account);
    WriteText("  " + std::string(books.OpenPages() < 10 ? " " : "") + std::to_string(books.OpenPages()) + "  " +
              MoneyText(page.closingBalance, 12) + "  ");
  } else {
    // As wide as the page and balance columns of an account in use: 2 + 2 + 2 + 12 + 2 = 20.
    WriteText(std::string(20, ' '));
  }
}

// Returns the chosen account, or 0 for Escape.
void DrawAccountList(const Books& books) {
  Frame();
  SetColour("r");
  PrintAt(5, 3, "Choose the account  (year " + books.YearText() + ")");
  PrintAt(7, 8, " No." + std::string(5, ' ') + "Name" + std::string(18, ' ') + "Page" + "       Balance");
}

int ChooseAccount(Books& books, int current) {
  DrawAccountList(books);
  while (!InUseAccount(current) && current < kAccountCount) ++current;
  for (;;) {
    for (int account = 1; account <= kAccountCount; ++account) ShowAccountLine(books, account, account == current);
    SetColour("r");
    PrintAt(23, 3, "Up/Down Enter, number or letter; F2 Audit log; F3 Post due; F4 Orders; Esc");
    ShowMessage("Which account ?");
    CursorOff();
    const std::string pressed = ToUpper(GetKey());
    if (pressed == key::kEscape) return 0;
    if (pressed == key::kF1) {
      ShowHelpScreen(kHelpFile, kHelpRows);
      continue;
    }
    if (pressed == kF2) {
      PrintAuditLog();
      continue;
    }
    if (pressed == kF3) {
      PostDueFromSchedule(books);
      continue;
    }
    if (pressed == kF4) {
      RunScheduleScreen(books);
      DrawAccountList(books);
      continue;
    }
    int next = current;
    if (pressed == key::kUp || pressed == key::kDown) {
      const int step = pressed == key::kUp ? -1 : 1;
      for (int a = current + step; a >= 1 && a <= kAccountCount; a += step) {
        if (InUseAccount(a)) {
          next = a;
          break;
        }
      }
    } else if (pressed == key::kEnter) {
      if (InUseAccount(current)) return current;
      Beep();
    } else if (pressed.size() == 1 && pressed[0] >= '0' && pressed[0] <= '9') {
      const int account = pressed[0] == '0' ? 10 : pressed[0] - '0';
      if (InUseAccount(account)) return account;
      ShowMessage("Account " + std::to_string(account) + " is not in use - Press any key~B~");
      GetKey();
    } else if (pressed.size() == 1) {
      // The next account in use whose name starts with the letter.
      for (int step = 1; step <= kAccountCount; ++step) {
        const int a = (current - 1 + step) % kAccountCount + 1;
        if (InUseAccount(a) && ToUpper(AccountName(a)).rfind(pressed, 0) == 0) {
          next = a;
          break;
        }
      }
      if (next == current) Beep();
    } else {
      Beep();
    }
    current = next;
  }
}

// ---------------------------------------------------------------------------
// The page view.

struct PageView {
  int account = 0;
  int page = 1;
  std::vector<int> records;  // by date: mixed, or receipts then payments
  bool mixed = true;         // receipts and payments in one list (the settings)
  int chosen = 0;            // index into records
  int top = 0;               // first shown
};

// Builds fixed columns matching the heading of ShowPage. With a date of 8, a payee of 20, a
// reference of 9 and a nominal code of 3 characters the line is 80 wide, a full row, so widening
// one column means narrowing another.
std::string EntryLine(const TranRecord& tran) {
  std::string line(1, tran.chain);
  line += " " + DateText(tran.date) + " ";
  std::string payee = TextOf(tran.payee);
  line += payee + " ";
  line += TextOf(tran.reference) + " ";
  // The gross goes in the receipts or the payments column and ten blanks fill the other, so the
  // VAT starts in the same place for both.
  line += tran.chain == 'R' ? MoneyText(tran.gross, 10) + " " + std::string(10, ' ')
                            : std::string(10, ' ') + " " + MoneyText(tran.gross, 10);
  line += " " + MoneyText(tran.vat, 9) + " ";
  // Tested before the nominal account: a split entry has its analysis in separate lines and no
  // single code to show. The range test that follows keeps a bad number in a record from indexing
  // outside the table.
  if (tran.analysisLink > 0) {
    line += "SPL";
  } else if (tran.nominalAccount >= 1 && tran.nominalAccount <= kNominalCount) {
    line += TextOf(Shared().nominalTable[tran.nominalAccount].code);
  } else {
    line += "???";
  }
  line += " ";
  line += tran.bankingGroup == 'B' || tran.bankingGroup == 'E' ? tran.bankingGroup : ' ';
  line += tran.presentation == 'Y' || tran.presentation == 'M' || tran.presentation == 'X' ? tran.presentation : ' ';
  // Data bytes below 32 would be taken for control characters.
  for (char& c : line) {
    // Without the unsigned cast, bytes from 128 up could count as negative where char is signed
    // and would be blanked too.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return line;
}

// The entries of a page by date, in the order posted within a day: one
// list with the receipts of a day before its payments, or the receipts
// and then the payments.
std::vector<int> PageEntries(const Books& books, int pageRecord, bool mixed) {
  std::vector<std::pair<std::int32_t, int>> dated;
  std::size_t receipts = 0;
  for (const char chain : {'R', 'P'}) {
    for (const int record : books.ChainRecords(pageRecord, chain)) {
      TranRecord tran;
      dated.emplace_back(GetTran(record, tran) ? tran.date : 0, record);
    }
    if (chain == 'R') receipts = dated.size();
  }
  const auto byDate = [](const auto& a, const auto& b) { return a.first < b.first; };
  if (mixed) {
    std::stable_sort(dated.begin(), dated.end(), byDate);
  } else {
    std::stable_sort(dated.begin(), dated.begin() + static_cast<std::ptrdiff_t>(receipts), byDate);
    std::stable_sort(dated.begin() + static_cast<std::ptrdiff_t>(receipts), dated.end(), byDate);
  }
  std::vector<int> records;
  for (const auto& entry : dated) records.push_back(entry.second);
  return records;
}

void LoadPage(const Books& books, PageView& view) {
  view.records = PageEntries(books, PageRecordNumber(view.page, view.account), view.mixed);
  view.chosen = std::clamp(view.chosen, 0, std::max(0, static_cast<int>(view.records.size()) - 1));
}

// The items carried forward onto a bank account's brought-forward page
// (the unpresented-items file) that are still unpresented.  They belong to
// the reconciliation, not to a page of this year, so page 1 names them
// rather than listing them as entries of the page.
int CarriedItemCount(int account) {
  // Without last year's items there is no file, and none is made here.
  if (account > kBankAccountCount || !platform::FileExists(CompanyFileName(kUnpresentedStem))) return 0;
  PageRecord carried{};
  if (!GetPageOrUp(-account, carried)) return 0;
  int count = 0;
  for (const auto& [first, tally] : {std::pair{carried.firstReceipt, carried.receiptTally},
                                     std::pair{carried.firstPayment, carried.paymentTally}}) {
    int record = first;
    for (int n = 0; n < tally && record > 0 && record <= Shared().tranRecordCount; ++n) {
      TranRecord tran;
      if (!GetTran(record, tran)) break;
      if (tran.presentation != 'Y' && tran.presentation != 'M') ++count;
      record = tran.next;
    }
  }
  return count;
}

std::string CarriedItemsLine(const Books& books, int count) {
  const CompanyDetails& details = books.Details();
  const std::string from = details.HasYearStart()
                               ? FinancialYearName(details.yearStartYear - 1, details.yearStartMonth)
                               : std::string("last year");
  return std::to_string(count) + (count == 1 ? " item" : " items") + " carried forward from " + from +
         ": see the reconciliation";
}

void ShowPage(const Books& books, PageView& view) {
  Frame();
  const CompanyDetails& details = books.Details();
  SetColour("r");
  PrintAt(5, 1, "~r~" + AccountLabel(view.account) + " ~s~");
  WriteText(AccountName(view.account));
  PrintAt(5, 32, "~r~Page " + std::to_string(view.page) + " of " + std::to_string(books.OpenPages()) + "~s~  " +
                     DateText(FirstDateOfPage(details, view.page)) + " to " +
                     DateText(LastDateOfPage(details, view.page)));
  PrintAt(6, 1, "~r~S Date     Payee or source      Reference   Receipts   Payments       VAT Nom GP");
  if (view.chosen < view.top) view.top = view.chosen;
  if (view.chosen >= view.top + kLines) view.top = view.chosen - kLines + 1;
  for (int line = 0; line < kLines; ++line) {
    const int index = view.top + line;
    const int row = kFirstLine + line;
    if (index >= static_cast<int>(view.records.size())) {
      SetColour("s");
      WriteAt(row, 1, std::string(80, ' '));
      continue;
    }
    TranRecord tran;
    GetTran(view.records[static_cast<std::size_t>(index)], tran);
    SetColour(index == view.chosen ? "q" : "s");
    WriteAt(row, 1, EntryLine(tran));
  }
  const int carried = view.page == 1 ? CarriedItemCount(view.account) : 0;
  if (carried > 0 && static_cast<int>(view.records.size()) < kLines - 1) {
    // After the page's entries, one line left blank between.
    const int row = kFirstLine + (view.records.empty() ? 1 : static_cast<int>(view.records.size()) + 1);
    PrintAt(row, 4, "~s~");
    WriteText(CarriedItemsLine(books, carried));
  } else if (view.records.empty()) {
    PrintAt(kFirstLine + 1, 4, "~s~No entries on this page yet.");
  }
  PageRecord page;
  if (view.page <= books.OpenPages()) GetPage(PageRecordNumber(view.page, view.account), page);
  else page.openingBalance = page.closingBalance = Shared().accounts[view.account].openingBalance;
  PrintAt(21, 1, "~r~Receipts ~s~" + MoneyText(page.receiptsTotal, 12) + "~r~  VAT ~s~" +
                     MoneyText(page.receiptsVat, 10) + "~r~      Opening balance ~s~" +
                     MoneyText(page.openingBalance, 12));
  PrintAt(22, 1, "~r~Payments ~s~" + MoneyText(page.paymentsTotal, 12) + "~r~  VAT ~s~" +
                     MoneyText(page.paymentsVat, 10) + "~r~      Closing balance ~s~" +
                     MoneyText(page.closingBalance, 12));
  PrintAt(23, 1, "~r~R~s~eceipt ~r~P~s~ayment ~r~S~s~plit ~r~G~s~ Slip ~r~T~s~ransfer ~r~C~s~orrect ~r~D~s~elete "
                 "~r~F~s~ind ~r~PgUp~s~/~r~PgDn~s~ ~r~F1~s~ Help ~r~Esc~s~");
}

// F on a page: the entries of the year whose payee or reference holds the
// text typed, or whose amount (or a split line's) it is; Enter on one
// goes to it.  Returns the entry chosen, or 0.
int FindOnPages(const Books& books) {
  SaveScreen(2);
  SetColour("q");
  int left = 2;
  int style = -2;
  DrawBox(5, left, 16, 74, style, 0, 0);
  PrintAt(5, 30, "~r~ FIND AN ENTRY ~q~");
  PrintAt(6, 5, "Payee, reference or amount:");
  ShowMessage("Part of a payee or reference, or an amount - Esc to go back");
  std::string typed;
  EditText(6, 33, 20, typed, "");
  const bool escaped = Editor().ExitKeyIndex == 1;
  typed = TrimRight(typed);
  int chosen = 0;
  if (!escaped && !typed.empty()) {
    // An amount when the text is digits with at most one point.
    const bool amount = typed.find_first_not_of("0123456789.") == std::string::npos &&
                        std::count(typed.begin(), typed.end(), '.') <= 1 && typed != ".";
    std::vector<BookEntry> found;
    if (amount) {
      EntryQuery query;
      query.byAmount = true;
      query.amount = PenceOf(typed);
      found = FindEntries(books, query);
    }
    EntryQuery byPayee;
    byPayee.payee = typed;
    EntryQuery byReference;
    byReference.reference = typed;
    for (const EntryQuery& query : {byPayee, byReference}) {
      for (const BookEntry& entry : FindEntries(books, query)) {
        const bool known = std::any_of(found.begin(), found.end(), [&](const BookEntry& e) { return e.record == entry.record; });
        if (!known) found.push_back(entry);
      }
    }
    std::stable_sort(found.begin(), found.end(), [](const BookEntry& a, const BookEntry& b) {
      return std::pair(a.account, a.page) < std::pair(b.account, b.page);
    });
    constexpr int kShown = 13;
    int current = 0;
    int top = 0;
    for (;;) {
      if (current < top) top = current;
      if (current >= top + kShown) top = current - kShown + 1;
      for (int line = 0; line < kShown; ++line) {
        const int index = top + line;
        SetColour(index == current ? "s" : "q");
        std::string text;
        if (index < static_cast<int>(found.size())) {
          const BookEntry& entry = found[static_cast<std::size_t>(index)];
          // The entry's line of its page, without the VAT and the marks.
          const std::string line = EntryLine(entry.tran);
          const std::string amount = entry.tran.chain == 'R' ? line.substr(42, 10) : line.substr(53, 10);
          text = AccountLabel(entry.account) + " page " + std::to_string(entry.page) + (entry.page < 10 ? " " : "") +
                 " " + line.substr(0, 41) + amount + " " + line.substr(74, 3);
        }
        text.resize(70, ' ');
        WriteAt(8 + line, 5, text);
      }
      if (found.empty()) {
        ShowMessage("No entry of the year matches - Press any key~B~");
        GetKey();
        break;
      }
      ShowMessage(std::to_string(found.size()) + (found.size() == 1 ? " entry" : " entries") +
                  " found - Up/Down choose, Enter goes to it, Esc back");
      CursorOff();
      const std::string pressed = GetKey();
      const int count = static_cast<int>(found.size());
      if (pressed == key::kEscape) break;
      if (pressed == key::kUp) current = std::max(0, current - 1);
      else if (pressed == key::kDown) current = std::min(count - 1, current + 1);
      else if (pressed == key::kHome) current = 0;
      else if (pressed == key::kEnd) current = count - 1;
      else if (pressed == key::kEnter) {
        chosen = found[static_cast<std::size_t>(current)].record;
        break;
      } else {
        Beep();
      }
    }
  }
  RestoreScreen(2);
  return chosen;
}

// The entry of the chosen line, or 0 when the page is empty.
int Chosen(const PageView& view) {
  // 0 can stand for "none" because callers treat only positive record numbers as entries. The
  // index is valid as long as LoadPage has clamped it since the last change.
  if (view.records.empty()) return 0;
  return view.records[static_cast<std::size_t>(view.chosen)];
}

void RunPage(Books& books, FormSession& session, int account) {
  PageView view;
  view.account = account;
  view.mixed = LoadInstallationSettings().pageOrder != "S";
  view.page = std::max(1, books.OpenPages());
  for (;;) {
    LoadPage(books, view);
    ShowPage(books, view);
    ShowMessage("Up/Down choose an entry - Esc for another account");
    CursorOff();
    const std::string pressed = ToUpper(GetKey());
    const int count = static_cast<int>(view.records.size());
    if (pressed == key::kEscape) return;
    if (pressed == key::kF1) {
      ShowHelpScreen(kHelpFile, kHelpRows);
    } else if (pressed == key::kUp) {
      view.chosen = std::max(0, view.chosen - 1);
    } else if (pressed == key::kDown) {
      view.chosen = std::min(std::max(0, count - 1), view.chosen + 1);
    } else if (pressed == key::kHome) {
      view.chosen = 0;
    } else if (pressed == key::kEnd) {
      view.chosen = std::max(0, count - 1);
    } else if (pressed == key::kPgUp || pressed == key::kPgDn) {
      const int next = view.page + (pressed == key::kPgUp ? -1 : 1);
      if (next < 1 || next > std::max(1, books.OpenPages())) {
        Beep();
      } else {
        view.page = next;
        view.chosen = 0;
        view.top = 0;
      }
    } else if (pressed == "F") {
      const int record = FindOnPages(books);
      BookEntry entry;
      if (record > 0 && books.Read(record, entry)) {
        account = entry.account;
        view.account = entry.account;
        view.page = entry.page;
        LoadPage(books, view);
        const auto at = std::find(view.records.begin(), view.records.end(), record);
        if (at != view.records.end()) view.chosen = static_cast<int>(at - view.records.begin());
      }
    } else if (pressed == "R" || pressed == "P" || pressed == "S") {
      char chain = pressed == "P" ? 'P' : 'R';
      if (pressed == "S") {
        ShowMessage("Split (R)eceipt or (P)ayment ?");
        const std::string side = GetAnswer("RP");
        if (side == "\x1b") continue;
        chain = side[0];
      }
      const int record = RunEntryForm(books, session, account, chain,
                                      pressed == "S" ? FormKind::kSplit : FormKind::kSingle, 0);
      if (record > 0) {
        BookEntry entry;
        if (books.Read(record, entry)) view.page = entry.page;
        LoadPage(books, view);
        const auto at = std::find(view.records.begin(), view.records.end(), record);
        if (at != view.records.end()) view.chosen = static_cast<int>(at - view.records.begin());
      }
    } else if (pressed == "G" || pressed == "T") {
      int record = 0;
      if (pressed == "G") {
        if (account > kBankAccountCount) {
          ShowMessage("A paying-in slip is for a bank account - Press any key~B~");
          GetKey();
          continue;
        }
        record = RunEntryForm(books, session, account, 'R', FormKind::kSlip, 0);
      } else {
        int receipt = 0;
        record = RunTransferForm(books, session, account, receipt);
      }
      if (record > 0) {
        BookEntry entry;
        if (books.Read(record, entry)) view.page = entry.page;
        LoadPage(books, view);
        const auto at = std::find(view.records.begin(), view.records.end(), record);
        if (at != view.records.end()) view.chosen = static_cast<int>(at - view.records.begin());
      }
    } else if (pressed == "C" || pressed == key::kEnter) {
      const int record = Chosen(view);
      if (record == 0) {
        Beep();
        continue;
      }
      const int corrected = RunEntryForm(books, session, account, 'R', FormKind::kSingle, record);
      if (corrected > 0) {
        BookEntry entry;
        if (books.Read(corrected, entry)) view.page = entry.page;
        LoadPage(books, view);
        const auto at = std::find(view.records.begin(), view.records.end(), corrected);
        if (at != view.records.end()) view.chosen = static_cast<int>(at - view.records.begin());
      }
    } else if (pressed == "D") {
      const int record = Chosen(view);
      if (record == 0) {
        Beep();
        continue;
      }
      BookEntry entry;
      if (!books.Read(record, entry)) continue;
      std::string question = "Remove #" + TextOf(entry.tran.transactionNumber) + " " + DateText(entry.tran.date) + " ";
      question += TrimRight(MoneyText(entry.tran.gross, 12).substr(MoneyText(entry.tran.gross, 12).find_first_not_of(' ')));
      if (entry.tran.presentation == 'Y' || entry.tran.presentation == 'M') question += " (presented)";
      ShowMessage(question + " [Y/N] ? N~M:1~");
      CursorOn();
      const std::string answer = GetAnswer("~NY");
      CursorOff();
      if (answer != "Y" || !OpenPeriodOrAnswered(books, entry.tran.date, "remove")) continue;
      if (Status status = books.Remove(record); !status) {
        if (status.code() == books_error::kDamaged) {
          ShowBooksRefusal(status);
        } else {
          ShowMessage(status.text() + " - Press any key~B~");
          GetKey();
        }
      }
    } else {
      Beep();
    }
  }
}

}  // namespace
}  // namespace txentry

void TxentryMain() {
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings();
  LoadPrinterDriver();
  DefineColour("q", 0, 3, 0, 7);    // the chosen line, the form
  DefineColour("r", 14, 0, 15, 0);  // headings and keys
  DefineColour("s", 7, 0, 7, 0);    // data
  DefineColour("j", 15, 1, 0, 7);   // field being edited
  DefineColour("k", 0, 3, 0, 7);    // field after editing
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  SetExitKey(1, key::kEscape);
  SetExitKeys("YNNNNNNNNNNN");

  // No entry is posted, corrected or removed on books a posting was
  // stopped in the middle of.
  if (const Status refused = RefuseUnfinishedWrite(true); !refused) {
    txentry::Frame();
    ShowMessage(refused.text() + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  Books books;
  books.Open(CompanyFileName("LOG"));
  if (!books.YearKnown()) {
    txentry::Frame();
    // Without entries there is no first month to go by: company setup
    // records the year's start.
    ShowMessage("Record the start of the financial year in the company details~B~");
    GetKey();
    ReturnToMenu();
  }
  // Nothing is posted, corrected or removed on books whose chains cannot
  // be walked.
  if (const Status sound = books.CheckBeforeWriting(); !sound) {
    txentry::Frame();
    ShowBooksRefusal(sound);
    ReturnToMenu();
  }
  entryform::FormSession session;
  entryform::RememberPayees(books, session);
  int account = 1;
  for (;;) {
    const int chosen = txentry::ChooseAccount(books, account);
    if (chosen == 0) break;
    account = chosen;
    txentry::RunPage(books, session, account);
  }
  ReturnToMenu();
}

}  // namespace cashbook
