/*
 * Keeps a company's standing orders and direct debits: shows them in a scrolling list, edits one
 * at a time in a form and posts those due into the books. RunScheduleScreen holds the loaded
 * schedule; a change is made on a copy, saved, and adopted only when the save succeeds. The form
 * walks its fields by number, and each field's editor answers with a Move that says where to go
 * next. The editors share the toolkit's editor state and exit keys, which RunOrderForm must set
 * first. Account, nominal and VAT names come from the shared tables, which must be filled before
 * the screen opens.
 */
#include "programs/txentry/schedule_screen.h"

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/entry_form.h"
#include "common/nominal_code_list.h"
#include "common/records.h"
#include "common/schedule.h"
#include "common/shared_state.h"
#include "common/vat_codes.h"
#include "platform/console.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook::txentry {
// The entry form's names this program uses.
using entryform::NominalOfText;
using entryform::PenceOf;
using entryform::ReadEntryDate;

namespace {

const char* const kTitle = "RECEIPTS AND PAYMENTS";
const char* const kHelpFile = "TXENTRY.HLP";
constexpr int kHelpRows = 23;
const std::string kF2 = "^<";  // the nominal code list, in the nominal field
const std::string kF3 = "^=";  // posts what is due

// The list: a heading on row 7, the orders on rows 8 to 20, the chosen
// order's details on row 22, the keys on row 23.
constexpr int kHeadingRow = 7;
constexpr int kFirstRow = 8;
constexpr int kRows = 13;
constexpr int kDetailRow = 22;

// The form: a box over rows 6 to 20 as the entry form's, labels in column
// 9 and fields in column 29.
constexpr int kFormSlot = 3;
constexpr int kTop = 6;
constexpr int kLabelCol = 9;
constexpr int kFieldCol = 29;
constexpr int kNominalWidth = 10;
constexpr int kAmountDigits = 7;
constexpr int kDateWidth = 10;

// Gives exactly `width` bytes, cutting a longer text and filling a shorter one with blanks. The
// list's columns line up because of this, and a field redrawn with it wipes what a longer value
// left behind.
std::string Fit(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// Data on the message line: a "~" would start the mark-up.
std::string Plain(std::string text) {
  // One character replaces one, so the length stays the same and callers may cut or wrap the
  // result by width.
  for (char& c : text) {
    if (c == '~') c = '-';
  }
  return text;
}

// Data written as it stands, so that a "~" of a payee is never mark-up.
void WriteAt(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

std::string ShortDate(const CalendarDate& date) {
  // Year 0 stands for no date throughout this code, and shows as an empty text. 5 March 2024 gives
  // 05.03.24.
  if (date.year == 0) return "";
  return ZeroPadded(date.day, 2) + "." + ZeroPadded(date.month, 2) + "." + ZeroPadded(date.year % 100, 2);
}

// DDMMYY, as the date fields offer a date to change.
std::string TypedDate(const CalendarDate& date) {
  // An unset date gives an empty field to type in. 5 March 2024 gives 050324, without the dots
  // that ShortDate puts in.
  if (date.year == 0) return "";
  return ZeroPadded(date.day, 2) + ZeroPadded(date.month, 2) + ZeroPadded(date.year % 100, 2);
}

std::string AccountLabel(int account) {
  // Banks are numbered first and the C accounts follow on: with five banks, account 3 is B3 and
  // account 7 is C2. The range is not checked here, so 0 would come out as B0; the form tests for
  // 0 before it calls this.
  return std::string(1, account <= kBankAccountCount ? 'B' : 'C') +
         std::to_string(account <= kBankAccountCount ? account : account - kBankAccountCount);
}

std::string AccountName(int account) {
  // A new order's form may hold account 0, which gets an empty name here instead of a look into
  // the table. An empty name is also how EditAccount and the new order's default recognise an
  // account that is not in use.
  if (account < 1 || account > kAccountCount) return "";
  return TrimRight(TextOf(Shared().accounts[account].name));
}

// The nominal account whose code is written in the order (or whose number
// it is), 0 when none in use has it.  Not the first letters: an order
// names its account exactly.
int NominalOfOrder(const std::string& written) {
  // The comparison ignores case and outer blanks, since the code may have been typed by hand in
  // the file.
  std::string wanted = ToUpper(TrimRight(written));
  wanted.erase(0, std::min(wanted.find_first_not_of(' '), wanted.size()));
  if (wanted.empty()) return 0;
  const auto& table = Shared().nominalTable;
  for (int n = 1; n <= kNominalCount; ++n) {
    // Codes are tried before numbers. If account 40 has the code 12, an order that says 12 means
    // account 40 and not account number 12.
    if (InUse(table[static_cast<std::size_t>(n)]) &&
        ToUpper(TrimRight(TextOf(table[static_cast<std::size_t>(n)].code))) == wanted) {
      return n;
    }
  }
  // At most three digits are taken as a number, which keeps atoi well within range; 012 means
  // account 12. The account found must be in use, as for a code.
  if (wanted.size() <= 3 && wanted.find_first_not_of("0123456789") == std::string::npos) {
    const int number = std::atoi(wanted.c_str());
    if (number >= 1 && number <= kNominalCount && InUse(table[static_cast<std::size_t>(number)])) return number;
  }
  return 0;
}

// The VAT code an order posts with: its own, or its nominal account's.
int EffectiveVatCode(const StandingOrder& order) {
  // An order's VAT code of 0 means that it follows its nominal account, so a later change of the
  // account's code reaches the order too. The result is 0 when the order has no code and its
  // account is not found, and callers must allow for that.
  if (order.vatCode > 0) return order.vatCode;
  const int nominal = NominalOfOrder(order.nominal);
  return nominal > 0 ? Shared().nominalTable[static_cast<std::size_t>(nominal)].vatCode : 0;
}

std::string VatCodeText(int code) {
  if (code < 1 || code > kVatCodeCount) return "";
  const VatRateRecord& rate = Shared().vatTable[static_cast<std::size_t>(code)];
  // The rate is formatted as money in six columns and the first is dropped, which leaves five
  // columns before the percent sign.
  return TrimRight(TextOf(rate.name)).substr(0, 10) + " " + MoneyText(rate.rate, 6).substr(1) + "%";
}

// The next date the order falls due after what was posted, year 0 when
// it falls due no more.
CalendarDate NextDue(const StandingOrder& order) {
  // An order that has posted nothing yet is measured from its first date, because its posted date
  // is unset and has no day number to count from.
  const CalendarDate from = order.postedTo.year != 0 ? order.postedTo : order.first;
  // Far enough for the longest step (99 months) past the first date or
  // the posted one.
  const CalendarDate horizon = DateOfDays(DaysOf(from) + 31 * 100);
  // The horizon reaches 3100 days on, and 99 months are at most 99 * 31 = 3069 days, so one whole
  // step fits even at the longest interval. An empty result therefore means that the order has
  // ended and not that the search was too short.
  const std::vector<CalendarDate> due = DueDates(order, order.postedTo, horizon);
  return due.empty() ? CalendarDate{} : due.front();
}

// ---------------------------------------------------------------------------
// The list.

std::string HeadingLine() {
  // The widths must add up as in OrderLine: 5 for account and side, 21 for the payee, 18 for
  // nominal, VAT and amount, then 9, 10 and 9, so that the posted date starts in column 73 in
  // both. Change the two together.
  return "AC S " + Fit("Payee", 21) + "Nom VAT    Amount " + Fit("First", 9) + Fit("Every", 10) + Fit("Last", 9) +
         "Posted";
}

// The 80 columns of an order's line.
std::string OrderLine(const StandingOrder& order) {
  const int vat = EffectiveVatCode(order);
  std::string vatText = vat > 0 ? std::to_string(vat) : "";
  // Right-aligns the code in two columns: 5 gets one blank before it, 10 gets none, and no code
  // gives two blanks. The min keeps the unsigned subtraction from wrapping round if the text were
  // ever longer than two.
  vatText.insert(0, 2 - std::min<std::size_t>(2, vatText.size()), ' ');
  std::string line = AccountLabel(order.account) + " " + order.side + " " + Fit(order.payee, 20) + " " +
                     Fit(order.nominal, 3) + " " + vatText + " " + MoneyText(order.amount, 10) + " " +
                     Fit(ShortDate(order.first), 8) + " " + Fit(EveryText(order), 9) + " " +
                     Fit(ShortDate(order.last), 8) + " " + Fit(ShortDate(order.postedTo), 8);
  for (char& c : line) {
    // Control bytes in a payee or nominal text become blanks, which keeps the line at 80 columns.
    // Without the cast, bytes above 127 would be negative where char is signed and would be
    // blanked as well.
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return line;
}

// What the line under the list says of the chosen order.
std::string DetailLine(const StandingOrder& order) {
  std::string text = "Ref " + Fit(order.reference, 9) + " ";
  // Tested before the VAT code and the next date, since an order without its own code takes it
  // from this account. The text may run past the screen's width; ShowList cuts it to 80 columns.
  if (NominalOfOrder(order.nominal) == 0) {
    text += "Nominal " + order.nominal + " is not in use: C to change the order";
    return text;
  }
  const int vat = EffectiveVatCode(order);
  // The mark tells a code borrowed from the nominal account from one that the order names itself.
  text += "VAT " + VatCodeText(vat) + (order.vatCode == 0 ? " (account's)" : "") + "  ";
  const CalendarDate next = NextDue(order);
  text += next.year != 0 ? "Next due " + ShortDate(next) : std::string("Falls due no more");
  return text;
}

// `top` is the index of the first order shown and belongs to the caller, so the list keeps its
// place between redraws. `chosen` must be a valid index unless the list is empty.
void ShowList(const Schedule& schedule, int chosen, int& top) {
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame(kTitle);
  SetColour("r");
  PrintAt(5, 3, "Standing orders and direct debits  (DATA/" + std::string(kScheduleStem) +
                    TrimRight(Shared().companyCode) + ")");
  WriteAt(kHeadingRow, 1, HeadingLine());
  const int count = static_cast<int>(schedule.orders.size());
  if (chosen < top) top = chosen;
  // Scrolls only as far as needed to bring the chosen order into view. With 13 rows and top 0,
  // choosing index 13 makes top 1, and the order stands on the last row.
  if (chosen >= top + kRows) top = chosen - kRows + 1;
  for (int line = 0; line < kRows; ++line) {
    const int index = top + line;
    // The test against count matters for an empty list, where chosen is 0 and the blank first row
    // would otherwise be highlighted.
    SetColour(index == chosen && index < count ? "q" : "s");
    WriteAt(kFirstRow + line, 1, index < count ? OrderLine(schedule.orders[static_cast<std::size_t>(index)])
                                               : std::string(80, ' '));
  }
  SetColour("s");
  if (count == 0) {
    WriteAt(kFirstRow + 1, 3, "No standing orders or direct debits yet: A adds one.");
  } else {
    WriteAt(kDetailRow, 1, Fit(DetailLine(schedule.orders[static_cast<std::size_t>(chosen)]), 80));
  }
  PrintAt(23, 1, "~r~A~s~dd ~r~C~s~hange ~r~D~s~elete ~r~F3~s~ Post due ~r~Up~s~/~r~Down~s~ ~r~PgUp~s~/~r~PgDn~s~ "
                 "~r~F1~s~ Help ~r~Esc~s~ back to the accounts");
}

// ---------------------------------------------------------------------------
// The form.

enum class Move { kNext, kBack, kAbandon, kAgain };

// A refused value stays on the message line while the field is edited
// again; the field's prompt comes back with the next round (the run's
// screen state keeps which, so a new program run starts without it).
void Refuse(const std::string& text) { ShowRefusal(Plain(text) + "~B~"); }

void Tell(const std::string& text) {
  // The cut at 58 leaves room for the 16 characters of the key request, 74 columns in all. It
  // comes after Plain, so no mark-up can be cut in half.
  ShowMessage(Plain(text).substr(0, 58) + " - Press any key~B~");
  GetKey();
  ForgetRefusal();
}

void Prompt(const std::string& text) { ShowPromptUnlessRefused(text); }

// How the last field ended: Enter, Escape, Up, F1 (exit keys 1 to 3);
// F2 only means something in the nominal field.
Move Ended() {
  // The numbers are those RunOrderForm gives with SetExitKey, and the two must change together.
  // EditNominalField reads the index itself, because exit 4 opens its list there.
  switch (Editor().ExitKeyIndex) {
    case 0: return Move::kNext;
    case 1: return Move::kAbandon;
    case 2: return Move::kBack;
    case 3:
      ShowHelpScreen(kHelpFile, kHelpRows);
      // The field is edited again from its stored value, so what was typed before F1 is dropped.
      return Move::kAgain;
    default:
      Beep();
      return Move::kAgain;
  }
}

// The order under edit together with what the form shows of it. The nominal account is held here
// as a number and the VAT code as shown; both go back into `order` only when the last field is
// accepted. `unit` mirrors order.every, and EditUnit sets the two together.
struct OrderForm {
  StandingOrder order;
  bool changing = false;
  int nominal = 0;       // the nominal account chosen, 0 none yet
  int vatCode = 0;       // the VAT code shown (the account's or the order's own)
  bool ownVatCode = false;  // the order names its VAT code (else it follows the account)
  char unit = 'M';       // W weeks, M months, D day of the month
};

// Field 0 stands on row 7, just inside the box, and the last date, field 10, on row 17.
int Row(int field) { return kTop + 1 + field; }

// The order of these is at once the order on the screen, of the labels in DrawOrderForm and of the
// steps through the form. A new field needs its place in all of them, and kLast must stay at the
// end because the count is taken from it.
enum Field { kAccount, kSide, kPayee, kReference, kNominal, kVatCode, kAmount, kFirst, kUnit, kNumber, kLast };
constexpr int kFieldCount = kLast + 1;

void ShowField(const OrderForm& form, int field) {
  const StandingOrder& order = form.order;
  SetColour("q");
  std::string text;
  switch (field) {
    case kAccount:
      // Two blanks stand in for the label while no account is chosen, so that 0 is never shown as
      // B0.
      text = (order.account >= 1 ? AccountLabel(order.account) : "  ") + "  " + AccountName(order.account);
      break;
    case kSide: text = std::string(1, order.side) + (order.side == 'R' ? "  paid in" : "  paid out"); break;
    case kPayee: text = order.payee; break;
    case kReference: text = order.reference; break;
    case kNominal:
      if (form.nominal > 0) {
        const NominalRecord& record = Shared().nominalTable[static_cast<std::size_t>(form.nominal)];
        // The code takes 11 columns and the name at most 25, which fits the 40 columns written
        // below.
        text = Fit(TrimRight(TextOf(record.code)), kNominalWidth + 1) + TrimRight(TextOf(record.name)).substr(0, 25);
      }
      break;
    case kVatCode:
      if (form.vatCode > 0) {
        text = (form.vatCode < 10 ? " " : "") + std::to_string(form.vatCode) + "  " + VatCodeText(form.vatCode);
      }
      break;
    case kAmount: text = MoneyText(order.amount, 10); break;
    case kFirst: text = ShortDate(order.first); break;
    case kUnit:
      text = std::string(1, form.unit) + "  " +
             (form.unit == 'W' ? "weeks" : form.unit == 'M' ? "months, on the first date's day" : "a day of every month");
      break;
    case kNumber:
      // The words depend on the unit as well as the number, so EditUnit has to redraw this field
      // too.
      text = (order.interval < 10 ? " " : "") + std::to_string(order.interval) + "  " + EveryText(order);
      break;
    case kLast: text = order.last.year != 0 ? ShortDate(order.last) : "(none)"; break;
    default: break;
  }
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  WriteAt(Row(field), kFieldCol, Fit(text, 40));
}

void DrawOrderForm(const OrderForm& form) {
  SetColour("q");
  int left = 6;
  int style = -2;
  DrawBox(kTop, left, 14, 66, style, 0, 0);
  PrintAt(kTop, 27, std::string("~r~ ") + (form.changing ? "CHANGE STANDING ORDER" : "NEW STANDING ORDER") + " ~q~");
  static const char* const kLabels[kFieldCount] = {
      "Account",   "Side (P/R)", "Payee or source", "Reference",     "Nominal account", "VAT code",
      "Amount",    "First date", "Repeats (W/M/D)", "Every / on day", "Last date"};
  for (int field = 0; field < kFieldCount; ++field) {
    PrintAt(Row(field), kLabelCol, kLabels[field]);
    ShowField(form, field);
  }
  // Not a field: it takes the row after the last one, row 18, and is drawn once, since nothing in
  // the form changes the posted date.
  PrintAt(Row(kFieldCount), kLabelCol, "Posted to");
  WriteAt(Row(kFieldCount), kFieldCol,
          Fit(form.order.postedTo.year != 0 ? ShortDate(form.order.postedTo) + (form.changing ? "  (kept)" : "")
                                            : std::string("nothing yet"),
              40));
  PrintAt(kTop + 13, kLabelCol, "~r~Enter~q~ next  ~r~Up~q~ back  ~r~Esc~q~ abandon  ~r~F1~q~ help  ~r~F2~q~ codes");
}

Move EditTextField(int field, int width, const std::string& prompt, const std::string& allowed, bool capitals,
                   std::string& text) {
  for (;;) {
    Prompt(prompt);
    // Editing works on a copy, and only Enter carries it back. Up, Escape and F1 leave the
    // caller's text as it was.
    std::string value = text;
    if (capitals) Editor().CaseMode = 1;
    EditText(Row(field), kFieldCol, width, value, allowed);
    // The editor's state is shared by the fields, so capitals are switched off again at once;
    // otherwise the payee would be typed under the same mode.
    Editor().CaseMode = 0;
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move == Move::kNext) text = TrimRight(value);
    return move;
  }
}

// A date as the entry form reads it; any date the cashbook can hold is
// taken, in the financial year or not.  `optional`: an empty field is no
// date.
Move EditDateField(OrderForm& form, int field, const std::string& prompt, bool optional, CalendarDate& date,
                   const Books& books) {
  for (;;) {
    Prompt(prompt);
    std::string value = TypedDate(date);
    SetColour("q");
    // The date is shown as 05.03.24 but edited as 050324. The field is blanked first, or the tail
    // of the longer form would stay beside the digits.
    WriteAt(Row(field), kFieldCol, std::string(kDateWidth, ' '));
    EditText(Row(field), kFieldCol, kDateWidth, value, "{0}/.-");
    const Move move = Ended();
    // On any way out but Enter the stored date is drawn again, as the field was blanked for
    // editing.
    if (move != Move::kNext) ShowField(form, field);
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) return move;
    if (optional && TrimRight(value).empty()) {
      date = CalendarDate{};
      ShowField(form, field);
      return move;
    }
    std::int32_t stored = 0;
    const std::string wrong = ReadEntryDate(value, books.Details(), stored);
    // Outside the financial year the date is read all the same.
    if (stored == 0) {
      Refuse(wrong);
      continue;
    }
    date = DateOfStored(stored);
    ShowField(form, field);
    return move;
  }
}

Move EditAccount(OrderForm& form) {
  for (;;) {
    std::string value = form.order.account >= 1 ? AccountLabel(form.order.account) : "";
    const Move move = EditTextField(kAccount, 2, "The account: B1 to B5, C1 to C5, or its number 1 to 10",
                                    "BbCc{0}", true, value);
    if (move != Move::kNext) {
      ShowField(form, kAccount);
      return move;
    }
    int account = 0;
    // C2 gives 5 + 2 = 7 and B2 gives 2. A plain number is taken as it is; the field is two
    // characters wide, so atoi cannot overflow. Anything else leaves 0 and is refused by the range
    // test below.
    if (value.size() == 2 && (value[0] == 'B' || value[0] == 'C') && value[1] >= '1' && value[1] <= '5') {
      account = (value[0] == 'B' ? 0 : kBankAccountCount) + (value[1] - '0');
    } else if (!value.empty() && value.find_first_not_of("0123456789") == std::string::npos) {
      account = std::atoi(value.c_str());
    }
    if (account < 1 || account > kAccountCount || AccountName(account).empty()) {
      Refuse("Choose an account in use: B1 to B5, C1 to C5 or 1 to 10");
      continue;
    }
    form.order.account = account;
    ShowField(form, kAccount);
    return move;
  }
}

// Returns kNext only with an account in use chosen, so the VAT code field after it can count on
// form.nominal being set. Ended is not used here, since F2 must open the list and not beep.
Move EditNominalField(OrderForm& form) {
  for (;;) {
    Prompt("Nominal: code, number or first letters - F2 or Enter for the list");
    std::string value =
        form.nominal > 0 ? TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(form.nominal)].code)) : "";
    Editor().CaseMode = 1;
    EditText(Row(kNominal), kFieldCol, kNominalWidth, value, "");
    Editor().CaseMode = 0;
    const int exit = Editor().ExitKeyIndex;
    if (exit == 1) return Move::kAbandon;
    if (exit == 2) {
      ShowField(form, kNominal);
      return Move::kBack;
    }
    if (exit == 3) {
      ShowHelpScreen(kHelpFile, kHelpRows);
      continue;
    }
    value = TrimRight(value);
    int nominal = 0;
    if (exit == 4 || value.empty()) {
      // Opens below the field, on row 12 as the form stands, and starts at the present account, or
      // at the first when there is none yet.
      const int chosen = NominalCodeList(std::min(Row(kNominal) + 1, 14), 25, std::max(1, form.nominal));
      if (chosen <= 0) continue;  // Escape, or a typed key the field starts with
      if (!InUse(Shared().nominalTable[static_cast<std::size_t>(chosen)])) {
        Refuse("THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED");
        continue;
      }
      nominal = chosen;
    } else {
      nominal = NominalOfText(value);
    }
    if (nominal == 0) {
      Refuse("THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED");
      continue;
    }
    // A new account brings its own VAT code, which the order then follows.
    if (nominal != form.nominal) {
      // Entering the same account again skips this and keeps a VAT code the order names itself;
      // only a different account replaces it.
      form.vatCode = Shared().nominalTable[static_cast<std::size_t>(nominal)].vatCode;
      form.ownVatCode = false;
    }
    form.nominal = nominal;
    ShowField(form, kNominal);
    ShowField(form, kVatCode);
    return Move::kNext;
  }
}

Move EditVatCodeField(OrderForm& form) {
  for (;;) {
    Prompt("VAT code 1 to 10 (the nominal account's is offered)");
    std::string value = form.vatCode > 0 ? std::to_string(form.vatCode) : "";
    EditInteger(Row(kVatCode), kFieldCol, 2, value, 0);
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) {
      ShowField(form, kVatCode);
      return move;
    }
    const int code = std::atoi(value.c_str());
    // An empty field reads as 0 and is refused here with the other values out of range.
    if (code < 1 || code > kVatCodeCount) {
      Refuse("The VAT code must be 1 to 10");
      continue;
    }
    if (const std::string why = EntryVatCodeRefusal(form.nominal, code); !why.empty()) {
      Refuse(why);
      continue;
    }
    // Accepting the offered code leaves the order following its account. If the account has 1 and
    // Enter is pressed on 1, the order is saved with 0; typing 2 makes the code the order's own,
    // and it stays so even if 1 is typed later.
    if (code != form.vatCode) form.ownVatCode = true;
    form.vatCode = code;
    ShowField(form, kVatCode);
    return move;
  }
}

Move EditAmountField(OrderForm& form) {
  const std::string prompt = "The amount, VAT included (the VAT follows from the code's rate)";
  for (;;) {
    Prompt(prompt);
    std::string value;
    // A new order's amount of 0 gives an empty field. Otherwise the padding is removed, so that
    // the digits start at the field's left edge.
    if (form.order.amount > 0) {
      value = MoneyText(form.order.amount, 12);
      value.erase(0, value.find_first_not_of(' '));
    }
    Editor().DecimalPlaces = 2;
    Editor().PairedDecimals = "N";
    Editor().AmountsOnly = -1;
    Editor().PromptMessage = prompt;
    EditDecimal(Row(kAmount), kFieldCol, kAmountDigits, value);
    // These two would otherwise carry over to the next field that uses the shared editor.
    Editor().AmountsOnly = 0;
    Editor().PromptMessage.clear();
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) {
      ShowField(form, kAmount);
      return move;
    }
    const std::int32_t pence = PenceOf(value);
    // The amount carries no sign; the side alone says whether money comes in or goes out.
    if (pence <= 0) {
      Refuse("The amount must be more than 0: money paid in is side R");
      continue;
    }
    form.order.amount = pence;
    ShowField(form, kAmount);
    return move;
  }
}

Move EditUnit(OrderForm& form) {
  std::string value(1, form.unit);
  const Move move = EditTextField(kUnit, 1, "W every N weeks, M every N months, D on day N of every month", "WwMmDd",
                                  true, value);
  // An empty field keeps the unit as it was.
  if (move == Move::kNext && !value.empty()) {
    form.unit = value[0];
    // The interval is left alone even if it no longer fits, as 45 weeks turned into a day of the
    // month. Enter leads on to EditNumber, which accepts no more than 31 for a day.
    form.order.every = form.unit == 'W'   ? StandingOrder::Every::kWeeks
                       : form.unit == 'M' ? StandingOrder::Every::kMonths
                                          : StandingOrder::Every::kDayOfMonth;
    ShowField(form, kNumber);
  }
  ShowField(form, kUnit);
  return move;
}

Move EditNumber(OrderForm& form) {
  const bool day = form.unit == 'D';
  for (;;) {
    Prompt(day ? "The day of the month, 1 to 31 (a shorter month: its last day)"
               : form.unit == 'W' ? "Every how many weeks, 1 to 99" : "Every how many months, 1 to 99");
    std::string value = std::to_string(form.order.interval);
    EditInteger(Row(kNumber), kFieldCol, 2, value, 0);
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) {
      ShowField(form, kNumber);
      return move;
    }
    const int number = std::atoi(value.c_str());
    if (number < 1 || number > (day ? 31 : 99)) {
      Refuse(day ? "The day must be 1 to 31" : "The number must be 1 to 99");
      continue;
    }
    form.order.interval = number;
    ShowField(form, kNumber);
    return move;
  }
}

// Negative when `a` is the earlier date, 0 for the same day.
int Compare(const CalendarDate& a, const CalendarDate& b) { return DaysOf(a) - DaysOf(b); }

// Runs the form over `form` until it is complete and checked (true) or
// abandoned (false).
bool RunOrderForm(OrderForm& form, const Books& books) {
  ForgetRefusal();
  // The screen is saved before the box is drawn and put back on both ways out, so each way out of
  // the loop must reach the end of this function.
  SaveScreen(kFormSlot);
  DrawOrderForm(form);
  SetExitKey(1, key::kEscape);
  SetExitKey(2, key::kUp);
  SetExitKey(3, key::kF1);
  // Numbers 1 to 4 are what Ended and EditNominalField test for. The keys are switched on for the
  // form only; after the loop just the first stays on.
  SetExitKey(4, kF2);
  SetExitKeys("YYYYNNNNNNNN");
  bool done = false;
  int field = 0;
  for (;;) {
    Move move = Move::kNext;
    std::string side(1, form.order.side);
    switch (field) {
      case kAccount: move = EditAccount(form); break;
      case kSide:
        move = EditTextField(kSide, 1, "P paid out (a standing order, a direct debit), R paid in", "PpRr", true, side);
        // An emptied field keeps the old side, so the order is never left without one.
        if (move == Move::kNext && !side.empty()) form.order.side = side[0];
        ShowField(form, kSide);
        break;
      case kPayee:
        move = EditTextField(kPayee, 20, "Who is paid, or who pays in", "", false, form.order.payee);
        // EditTextField has already stored the empty text here. The continue goes round the outer
        // loop with `field` unchanged, so the payee is asked for again.
        if (move == Move::kNext && form.order.payee.empty()) {
          Refuse("The payee or source is needed");
          continue;
        }
        ShowField(form, kPayee);
        break;
      case kReference:
        move = EditTextField(kReference, 9, "Reference of every entry (may be left empty)", "", false,
                             form.order.reference);
        ShowField(form, kReference);
        break;
      case kNominal: move = EditNominalField(form); break;
      case kVatCode: move = EditVatCodeField(form); break;
      case kAmount: move = EditAmountField(form); break;
      case kFirst:
        move = EditDateField(form, kFirst, "The first date it falls due: DDMM, DDMMYY or DD/MM/YYYY", false,
                             form.order.first, books);
        break;
      case kUnit: move = EditUnit(form); break;
      case kNumber: move = EditNumber(form); break;
      case kLast:
        move = EditDateField(form, kLast, "The last date it may fall due - empty: no end", true, form.order.last,
                             books);
        // Checking here is enough although the first date can be changed later: the form is
        // completed only from this last field, so going back means passing this test again. A last
        // date equal to the first is accepted.
        if (move == Move::kNext && form.order.last.year != 0 && Compare(form.order.last, form.order.first) < 0) {
          Refuse("The last date is before the first date");
          continue;
        }
        break;
      default: break;
    }
    // The edits made so far stay in `form`; the caller works on a copy and drops it.
    if (move == Move::kAbandon) break;
    if (move == Move::kAgain) continue;
    if (move == Move::kBack) {
      field = std::max(0, field - 1);
      continue;
    }
    if (field + 1 < kFieldCount) {
      ++field;
      continue;
    }
    // Enter on the last field: the order as the file will hold it.
    StandingOrder& order = form.order;
    // The order keeps the account's code and not its number, which is the form NominalOfOrder
    // looks up first.
    order.nominal = form.nominal > 0
                        ? TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(form.nominal)].code))
                        : "";
    // 0 is written when the code shown is only the account's, so that EffectiveVatCode goes on
    // following the account.
    order.vatCode = form.ownVatCode ? form.vatCode : 0;
    std::string why = StandingOrderRefusal(order);
    if (why.empty() && form.nominal == 0) why = "choose the nominal account";
    if (why.empty()) why = EntryVatCodeRefusal(form.nominal, form.vatCode);
    if (!why.empty()) {
      Tell("Not kept: " + why);
      // A refused order starts again at the first field with everything typed still in place, as
      // the fault may lie in any of them.
      field = 0;
      continue;
    }
    done = true;
    break;
  }
  SetExitKeys("YNNNNNNNNNNN");
  RestoreScreen(kFormSlot);
  return done;
}

OrderForm FormOf(const StandingOrder& order, bool changing) {
  OrderForm form;
  form.order = order;
  form.changing = changing;
  // 0 when the order's account is no longer in use: the field then opens empty, and the form
  // cannot be finished until another is chosen.
  form.nominal = NominalOfOrder(order.nominal);
  form.ownVatCode = order.vatCode > 0;
  form.vatCode = EffectiveVatCode(order);
  form.unit = order.every == StandingOrder::Every::kWeeks    ? 'W'
              : order.every == StandingOrder::Every::kMonths ? 'M'
                                                             : 'D';
  return form;
}

// Writes the schedule changed; on a refusal of the file the bookkeeper is
// told and the schedule in hand stays as it was.
bool Write(Schedule& schedule, const Schedule& changed) {
  if (const Status saved = SaveSchedule(changed); !saved) {
    Tell(saved.text());
    return false;
  }
  // Assigned only after the save, so the list goes on showing what the file holds when saving
  // fails.
  schedule = changed;
  return true;
}

// Texts longer than the message line (a schedule that cannot be read, the
// due dates not posted) in a box, each wrapped to its width, until a key
// is pressed.
void ShowBox(const std::string& title, const std::vector<std::string>& texts, const std::string& message) {
  constexpr std::size_t kWidth = 64;
  constexpr std::size_t kMostLines = 10;
  // The same slot as the form's, so this box must not be opened while the form is up, or the
  // screen saved for the form would be lost. The form reports through Tell instead.
  SaveScreen(kFormSlot);
  std::vector<std::string> lines;
  for (const std::string& text : texts) {
    std::string rest = Plain(text);
    while (!rest.empty() && lines.size() < kMostLines) {
      // Breaks at the last blank at or before position 64, so a line of exactly 64 characters
      // followed by a blank stays whole. A longer word without a blank is cut at 64.
      std::size_t cut = rest.size() <= kWidth ? rest.size() : rest.rfind(' ', kWidth);
      if (cut == std::string::npos || cut == 0) cut = std::min(kWidth, rest.size());
      lines.push_back(rest.substr(0, cut));
      rest = rest.substr(cut);
      while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
    }
  }
  SetColour("q");
  int left = 6;
  int style = -2;
  // The box grows with its text: three lines take rows 9 to 11, and the most it holds, ten, take
  // rows 9 to 18.
  DrawBox(8, left, static_cast<int>(lines.size()), 66, style, 0, 0);
  PrintAt(8, 9, "~r~ " + title + " ~q~");
  for (std::size_t i = 0; i < lines.size(); ++i) WriteAt(9 + static_cast<int>(i), 9, Fit(lines[i], kWidth));
  ShowMessage(message + " - Press any key~B~");
  GetKey();
  RestoreScreen(kFormSlot);
}

void ShowScheduleRefusal(const std::string& reason) {
  ShowBox("The schedule cannot be read", {reason}, "Nothing is changed: mend the file and try again");
}

}  // namespace

// ---------------------------------------------------------------------------

void PostDueFromSchedule(Books& books) {
  // Loads its own schedule, so a caller that holds one must load it again afterwards, as
  // RunScheduleScreen does.
  Schedule schedule;
  if (const Status loaded = LoadSchedule(schedule); !loaded) {
    ShowScheduleRefusal(loaded.text());
    return;
  }
  if (schedule.orders.empty()) {
    ShowMessage("No standing orders in DATA/" + std::string(kScheduleStem) + TrimRight(Shared().companyCode) +
                " - Press any key~B~");
    GetKey();
    return;
  }
  const CalendarDate today = platform::CurrentConsole().Today();
  ShowMessage("Post the standing orders and direct debits due up to " + DateText(StoredDate(today)) +
              " [Y/N] ? N~M:1~");
  CursorOn();
  const std::string answer = GetAnswer("~NY");
  CursorOff();
  // N is offered, and nothing is posted on any answer but Y.
  if (answer != "Y") return;
  ShowMessage("Posting what is due - Please Wait ....");
  DueReport report;
  const Status status = PostDueEntries(books, schedule, today, report);
  // Built before the status is looked at, because entries may have been posted before a stop and
  // the count is shown in that case too.
  const std::string posted =
      "Posted " + std::to_string(report.posted) + (report.posted == 1 ? " entry" : " entries");
  if (!status) {
    ShowBox("Posting what is due stopped", {status.text()}, posted);
  } else if (!report.notPosted.empty()) {
    // Each due date not posted, with why: the bookkeeper sees them all.
    ShowBox("Not posted", report.notPosted, posted + ", " + std::to_string(report.notPosted.size()) + " not");
  } else {
    ShowMessage(posted + " - Press any key");
    GetKey();
  }
}

void RunScheduleScreen(Books& books) {
  Schedule schedule;
  if (const Status loaded = LoadSchedule(schedule); !loaded) {
    // A file that cannot be read is not overwritten from here.
    ShowScheduleRefusal(loaded.text());
    return;
  }
  int chosen = 0;
  int top = 0;
  for (;;) {
    const int count = static_cast<int>(schedule.orders.size());
    // Puts the choice right after any change of the list. Deleting the last of five orders leaves
    // chosen 4 with a count of 4, which becomes 3; an empty list gives 0.
    chosen = std::clamp(chosen, 0, std::max(0, count - 1));
    ShowList(schedule, chosen, top);
    ShowMessage(count == 0 ? std::string("A adds a standing order or direct debit - Esc back")
                           : std::to_string(count) + (count == 1 ? " order" : " orders") +
                                 " - Up/Down choose, A add, C change, D delete, F3 post due");
    CursorOff();
    const std::string pressed = ToUpper(GetKey());
    if (pressed == key::kEscape) return;
    if (pressed == key::kF1) {
      ShowHelpScreen(kHelpFile, kHelpRows);
    } else if (pressed == key::kUp) {
      chosen = std::max(0, chosen - 1);
    } else if (pressed == key::kDown) {
      chosen = std::min(std::max(0, count - 1), chosen + 1);
    } else if (pressed == key::kPgUp) {
      chosen = std::max(0, chosen - kRows);
    } else if (pressed == key::kPgDn) {
      // A page is the 13 rows shown. The inner max keeps the limit at 0 for an empty list, where
      // count - 1 would be -1.
      chosen = std::min(std::max(0, count - 1), chosen + kRows);
    } else if (pressed == key::kHome) {
      chosen = 0;
    } else if (pressed == key::kEnd) {
      chosen = std::max(0, count - 1);
    } else if (pressed == kF3) {
      PostDueFromSchedule(books);
      // What was posted moved the orders' posted dates on.
      if (const Status loaded = LoadSchedule(schedule); !loaded) {
        ShowScheduleRefusal(loaded.text());
        // The screen is left rather than kept on the older copy, since a later change would write
        // that copy, with its older posted dates, over the file.
        return;
      }
    } else if (pressed == "A") {
      StandingOrder fresh;
      fresh.account = 0;
      for (int account = kAccountCount; account >= 1; --account) {
        // Counting down lets the lowest account with a name win. With no named account it stays 0,
        // and the form asks for one.
        if (!AccountName(account).empty()) fresh.account = account;
      }
      fresh.interval = 1;
      fresh.amount = 0;
      const std::int32_t today = StoredDate(platform::CurrentConsole().Today());
      // Today is offered as the first date only if it can be stored; otherwise the first date is
      // left as it was.
      if (today != 0) fresh.first = DateOfStored(today);
      OrderForm form = FormOf(fresh, false);
      if (!RunOrderForm(form, books)) continue;
      Schedule changed = schedule;
      changed.orders.push_back(form.order);
      // The choice moves to the new order only when it was saved; otherwise the list and the
      // choice stay as they were.
      if (Write(schedule, changed)) chosen = static_cast<int>(schedule.orders.size()) - 1;
    } else if ((pressed == "C" || pressed == key::kEnter) && count > 0) {
      // The order changed in place keeps what it remembers of its
      // postings: the dates posted are not posted again.
      OrderForm form = FormOf(schedule.orders[static_cast<std::size_t>(chosen)], true);
      if (!RunOrderForm(form, books)) continue;
      Schedule changed = schedule;
      changed.orders[static_cast<std::size_t>(chosen)] = form.order;
      Write(schedule, changed);
    } else if (pressed == "D" && count > 0) {
      // A reference into the schedule in hand: it must not be used after Write below, which
      // replaces the orders.
      const StandingOrder& order = schedule.orders[static_cast<std::size_t>(chosen)];
      std::string amount = MoneyText(order.amount, 12);
      amount.erase(0, amount.find_first_not_of(' '));
      ShowMessage("Delete the order " + Plain(TrimRight(order.payee)) + " " + amount + " on " +
                  AccountLabel(order.account) + " [Y/N] ? N~M:1~");
      CursorOn();
      const std::string answer = GetAnswer("~NY");
      CursorOff();
      if (answer != "Y") continue;
      Schedule changed = schedule;
      changed.orders.erase(changed.orders.begin() + chosen);
      Write(schedule, changed);
    } else {
      // C, D and Enter also end here when the list is empty, as their branches need an order to
      // work on.
      Beep();
    }
  }
}

}  // namespace cashbook::txentry
