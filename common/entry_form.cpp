#include "common/entry_form.h"

#include <algorithm>
#include <cctype>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/books_check.h"
#include "common/data_files.h"
#include "common/nominal_code_list.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/vat_codes.h"
#include "common/vat_filed.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook::entryform {
namespace {

constexpr int kFormSlot = 1;       // the page under the form
constexpr int kTop = 6;            // box rows 6 to 21
constexpr int kLabelCol = 9;
constexpr int kFieldCol = 29;
constexpr int kNominalWidth = 10;  // room to type the first letters of a name
constexpr int kAmountDigits = 7;   // integer positions of the amount fields
constexpr int kDateWidth = 10;     // DD/MM/YYYY
const char* const kHelpFile = "TXENTRY.HLP";
const std::string kCodeListKey = "^<";  // F2: the nominal code list

// What a field tells the form's loop: kNext accepts it and goes on, kBack returns to the field
// before, kAbandon ends the form without posting, and kAgain repeats the field after help was
// shown.
enum class Move { kNext, kBack, kAbandon, kAgain };

std::string Folded(const std::string& text) {
  std::string trimmed = TrimRight(text);
  trimmed.erase(0, std::min(trimmed.find_first_not_of(' '), trimmed.size()));
  return ToUpper(trimmed);
}

// How the last field ended: Enter, Escape, Up or F1 (exit keys 1 to 3).
Move Ended() {
  switch (Editor().ExitKeyIndex) {
    case 0: return Move::kNext;
    case 1: return Move::kAbandon;
    case 2: return Move::kBack;
    case 3:
      ShowHelpScreen(kHelpFile, 23);
      return Move::kAgain;
    default:
      // F2 lists the nominal codes in the nominal field only.
      Beep();
      return Move::kAgain;
  }
}

// A number right-aligned in two columns.
std::string TwoColumns(int value) {
  // 7 gives " 7" and 10 gives "10". A longer number is cut to its first two digits so that it
  // cannot run into the next column.
  const std::string text = std::to_string(value);
  return text.size() >= 2 ? text.substr(0, 2) : " " + text;
}

// A refused value: the message stays on the message line while the field
// is edited again (the field's prompt comes back with the next round).
void Refuse(const std::string& text) { ShowRefusal(text + "~B~"); }
// A refusal the bookkeeper must acknowledge with a key.
void Tell(const std::string& text) {
  ShowMessage(text + " - Press any key~B~");
  GetKey();
  ForgetRefusal();
}

// A posting refused by the books.  Books that cannot be walked end the
// form, as a file error does: nothing can be posted on them.
bool TellRefusal(const Status& status) {
  if (status.code() == books_error::kDamaged) {
    ShowBooksRefusal(status);
    ForgetRefusal();
  } else {
    Tell(status.text());
  }
  return status.code() == books_error::kFileError || status.code() == books_error::kFileFull ||
         status.code() == books_error::kDamaged;
}

// Shows a field's prompt unless a refusal is on the message line.
void Prompt(const std::string& text) { ShowPromptUnlessRefused(text); }

// A line not (yet) in use: no nominal account, no amounts.
const AnalysisLine kNoLine{0, 0, 0, 0, ""};

struct Form {
  bool split = false;        // the lines are a table (a split entry or a slip)
  bool slip = false;         // a paying-in slip: one receipt per line
  bool correcting = false;
  char chain = 'R';
  int account = 0;
  std::int32_t date = 0;
  std::string payee, reference, comment;
  // Line 0 is the entry itself when it is not split.
  std::vector<AnalysisLine> lines = std::vector<AnalysisLine>(kAnalysisBlock, kNoLine);
  std::vector<std::string> linePayees = std::vector<std::string>(kAnalysisBlock);  // of a slip
  std::vector<bool> vatSet = std::vector<bool>(kAnalysisBlock, false);
  std::vector<std::pair<std::int32_t, int>> vatFor = std::vector<std::pair<std::int32_t, int>>(kAnalysisBlock);
  // The amount of a new split entry as the bookkeeper states it (the
  // cheque's or the receipt's), which the lines analyse; 0 = not stated.
  std::int32_t stated = 0;
};

int LineRow(const Form& form, int line) { return form.split ? kTop + 7 + line : kTop + 6; }

void ShowNominal(int row, int col, int nominal) {
  SetColour("q");
  MoveCursor(row, col);
  std::string text;
  if (nominal >= 1 && nominal <= kNominalCount) {
    const NominalRecord& record = Shared().nominalTable[nominal];
    // The name stands after the whole typing width of the field.
    text = TextOf(record.code) + std::string(kNominalWidth - 3 + 1, ' ') + TrimRight(TextOf(record.name)).substr(0, 25);
  }
  // Padding to 36 columns wipes the rest of a longer name shown before, and clears the place
  // altogether when the number is out of range.
  text.resize(kNominalWidth + 1 + 25, ' ');
  WriteText(text);
}

// Shows the name and percentage beside the code. A code outside 1 to kVatCodeCount, such as the 0
// of a line not yet filled in, clears the place, since the text is padded to 20 columns either
// way.
void ShowVatCode(int row, int col, int code) {
  PrintAt(row, col, "~q~");
  MoveCursor(row, col);
  std::string text = "              ";
  if (code >= 1 && code <= kVatCodeCount) {
    const VatRateRecord& rate = Shared().vatTable[code];
    text = TrimRight(TextOf(rate.name)).substr(0, 10) + " " + MoneyText(rate.rate, 6).substr(1) + "%";
  }
  text.resize(20, ' ');
  WriteText(text);
}

void DrawForm(const Form& form) {
  SetColour("q");
  int left = 6;
  int style = -2;
  DrawBox(kTop, left, 14, 66, style, 0, 0);
  const std::string what = form.correcting ? "CORRECT " : "";
  const std::string kind = form.slip    ? "PAYING-IN SLIP"
                           : form.split ? (form.chain == 'R' ? "SPLIT RECEIPT" : "SPLIT PAYMENT")
                                        : (form.chain == 'R' ? "RECEIPT" : "PAYMENT");
  PrintAt(kTop, 30, "~r~ " + what + kind + " ~q~");
  PrintAt(kTop + 1, kLabelCol, "Date");
  if (!form.slip) PrintAt(kTop + 2, kLabelCol, form.chain == 'R' ? "Source" : "Payee");
  PrintAt(kTop + 3, kLabelCol, "Reference");
  PrintAt(kTop + 4, kLabelCol, "Comment");
  if (form.correcting) {
    PrintAt(kTop + 5, kLabelCol, "Account");
    PrintAt(kTop + 5, kFieldCol + 5, "Side");
    MoveCursor(kTop + 5, kFieldCol);
    WriteText(TwoColumns(form.account));
    MoveCursor(kTop + 5, kFieldCol + 13);
    WriteText(std::string(1, form.chain));
  }
  if (form.slip) {
    PrintAt(kTop + 6, kLabelCol, "~r~Line Source           Nom.       Gross Code        VAT~q~");
    for (int line = 0; line < kAnalysisBlock; ++line) {
      PrintAt(LineRow(form, line), kLabelCol, "  " + std::to_string(line + 1));
    }
  } else if (form.split) {
    PrintAt(kTop + 6, kLabelCol, "~r~Line  Nominal        Gross    VAT code         VAT~q~");
    for (int line = 0; line < kAnalysisBlock; ++line) {
      PrintAt(LineRow(form, line), kLabelCol, "  " + std::to_string(line + 1));
    }
  } else {
    PrintAt(kTop + 6, kLabelCol, "Nominal account");
    PrintAt(kTop + 7, kLabelCol, "Gross amount");
    PrintAt(kTop + 8, kLabelCol, "VAT code");
    PrintAt(kTop + 9, kLabelCol, "VAT amount");
  }
  if (form.split && !form.slip && !form.correcting) PrintAt(kTop + 5, kLabelCol, "Amount of the entry");
  // In a table of lines Enter on an empty line ends the lines and posts.
  PrintAt(kTop + 13, kLabelCol,
          form.split ? "~r~Enter~q~ next (empty line: post) ~r~Up~q~ back ~r~Esc~q~ quit ~r~F1~q~ help ~r~F2~q~ codes"
                     : "~r~Enter~q~ next  ~r~Up~q~ back  ~r~Esc~q~ abandon  ~r~F1~q~ help  ~r~F2~q~ codes");
}

// The running totals under the lines of a table.
struct Totals {
  int members = 0;  // lines in use
  std::int64_t gross = 0;
  std::int64_t vat = 0;
};

Totals TotalsOf(const Form& form) {
  Totals totals;
  for (std::size_t line = 0; line < form.lines.size(); ++line) {
    const AnalysisLine& l = form.lines[line];
    if (l.nominalAccount <= 0 || (form.slip && form.linePayees[line].empty())) continue;
    ++totals.members;
    totals.gross += l.gross;
    totals.vat += l.vat;
  }
  return totals;
}

std::string TotalText(std::int64_t pence) {
  const std::string text = MoneyTextReal(static_cast<double>(pence), 12);
  return text.substr(text.find_first_not_of(' '));
}

// A split shows its gross, its VAT and what is left of the stated amount
// to analyse (0.00 once the lines match it); a slip its members and total.
void ShowTotals(const Form& form) {
  if (!form.split) return;
  const Totals totals = TotalsOf(form);
  std::string text;
  if (form.slip) {
    text = "~r~Members~q~ " + std::to_string(totals.members) + "  ~r~Total~q~ " + TotalText(totals.gross);
  } else {
    text = "~r~Gross~q~ " + TotalText(totals.gross) + "  ~r~VAT~q~ " + TotalText(totals.vat);
    if (form.stated != 0) text += "  ~r~Left to analyse~q~ " + TotalText(form.stated - totals.gross);
  }
  SetColour("q");
  MoveCursor(kTop + 14, kLabelCol);
  WriteText(std::string(62, ' '));
  PrintAt(kTop + 14, kLabelCol, text);
}

// Columns of a table line's fields: a split entry's, or a slip's (which
// begins with the source and has a narrower nominal field).
constexpr int kLineNominalCol = kLabelCol + 6;
// Amounts take ten columns: seven digits, the point and two decimals. In a split entry the nominal
// field therefore covers columns 15 to 24, gross 26 to 35, the code 40 and 41, and VAT 47 to 56.
constexpr int kLineGrossCol = kLabelCol + 17;
constexpr int kLineCodeCol = kLabelCol + 31;
constexpr int kLineVatCol = kLabelCol + 38;
// A slip's line is tighter: source in columns 14 to 29, nominal 31 to 35, gross 37 to 46, code 48
// and 49, VAT 52 to 61. Widening a field means moving those to its right, and the heading text in
// DrawForm with them.
constexpr int kSlipPayeeCol = kLabelCol + 5;
constexpr int kSlipPayeeWidth = 16;
constexpr int kSlipNominalCol = kLabelCol + 22;
constexpr int kSlipNominalWidth = 5;
constexpr int kSlipGrossCol = kLabelCol + 28;
constexpr int kSlipCodeCol = kLabelCol + 39;
constexpr int kSlipVatCol = kLabelCol + 43;

// A field's position on the screen. The four functions below choose it from the layout, so the
// editing routines need not know whether they work on a slip, a split entry or a single one.
struct FieldPlace {
  int row, col;
};
// The slip is tested first here and in the three functions that follow; as it has `split` set too,
// it would otherwise get a split entry's columns.
FieldPlace NominalPlace(const Form& f, int line) {
  if (f.slip) return {LineRow(f, line), kSlipNominalCol};
  return f.split ? FieldPlace{LineRow(f, line), kLineNominalCol} : FieldPlace{kTop + 6, kFieldCol};
}
FieldPlace GrossPlace(const Form& f, int line) {
  if (f.slip) return {LineRow(f, line), kSlipGrossCol};
  return f.split ? FieldPlace{LineRow(f, line), kLineGrossCol} : FieldPlace{kTop + 7, kFieldCol};
}
FieldPlace CodePlace(const Form& f, int line) {
  if (f.slip) return {LineRow(f, line), kSlipCodeCol};
  return f.split ? FieldPlace{LineRow(f, line), kLineCodeCol} : FieldPlace{kTop + 8, kFieldCol};
}
FieldPlace VatPlace(const Form& f, int line) {
  if (f.slip) return {LineRow(f, line), kSlipVatCol};
  return f.split ? FieldPlace{LineRow(f, line), kLineVatCol} : FieldPlace{kTop + 9, kFieldCol};
}
int NominalWidth(const Form& f) { return f.slip ? kSlipNominalWidth : kNominalWidth; }

// Redraws one line from the Form. In the tables a line without a nominal account is written as
// blanks over the full field widths, so an entry just cleared disappears from the screen.
void ShowLine(const Form& form, int line) {
  const AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
  const bool used = l.nominalAccount > 0;
  SetColour("q");
  if (form.split) {
    if (form.slip) {
      // The source is shown even while the line has no nominal account, because on a slip it is
      // typed first.
      std::string payee = form.linePayees[static_cast<std::size_t>(line)];
      payee.resize(kSlipPayeeWidth, ' ');
      MoveCursor(LineRow(form, line), kSlipPayeeCol);
      WriteText(payee);
    }
    const FieldPlace n = NominalPlace(form, line);
    MoveCursor(n.row, n.col);
    // Seven blanks bring a three-letter code to the ten columns of a split entry's field; substr
    // then cuts the text to five on a slip.
    WriteText(used ? (TextOf(Shared().nominalTable[l.nominalAccount].code) + std::string(7, ' ')).substr(0, NominalWidth(form))
                   : std::string(static_cast<std::size_t>(NominalWidth(form)), ' '));
    const FieldPlace g = GrossPlace(form, line);
    MoveCursor(g.row, g.col);
    WriteText(used ? MoneyText(l.gross, 10) : std::string(10, ' '));
    const FieldPlace c = CodePlace(form, line);
    MoveCursor(c.row, c.col);
    WriteText(used ? TwoColumns(l.vatCode) : "  ");
    const FieldPlace v = VatPlace(form, line);
    MoveCursor(v.row, v.col);
    WriteText(used ? MoneyText(l.vat, 10) : std::string(10, ' '));
    return;
  }
  // A single entry shows its amounts even without a nominal account, since a prefilled amount or
  // one remembered for the payee may be there before an account is chosen.
  ShowNominal(kTop + 6, kFieldCol, l.nominalAccount);
  MoveCursor(kTop + 7, kFieldCol);
  WriteText(MoneyText(l.gross, 10));
  MoveCursor(kTop + 8, kFieldCol);
  WriteText(l.vatCode > 0 ? TwoColumns(l.vatCode) : "  ");
  ShowVatCode(kTop + 8, kFieldCol + 4, l.vatCode);
  MoveCursor(kTop + 9, kFieldCol);
  WriteText(MoneyText(l.vat, 10));
}

void ShowHead(const Form& form) {
  SetColour("q");
  MoveCursor(kTop + 1, kFieldCol);
  WriteText(form.date > 0 ? DateText(form.date) + "  " : std::string(kDateWidth, ' '));
  MoveCursor(kTop + 2, kFieldCol);
  WriteText(form.payee + std::string(20 - std::min<std::size_t>(20, form.payee.size()), ' '));
  MoveCursor(kTop + 3, kFieldCol);
  WriteText(form.reference + std::string(9 - std::min<std::size_t>(9, form.reference.size()), ' '));
  MoveCursor(kTop + 4, kFieldCol);
  WriteText(form.comment + std::string(30 - std::min<std::size_t>(30, form.comment.size()), ' '));
}

// The date field: DDMM, DDMMYY, DD/MM/YY or DD/MM/YYYY, inside the
// financial year (ReadEntryDate).
Move EditDate(Form& form, const Books& books) {
  for (;;) {
    Prompt("Enter the date: DDMM, DDMMYY or DD/MM/YYYY - year " + books.YearText());
    std::string value;
    if (form.date > 0) {
      const std::string text = DateText(form.date);
      value = text.substr(0, 2) + text.substr(3, 2) + text.substr(6, 2);
    }
    SetColour("q");
    MoveCursor(kTop + 1, kFieldCol);
    WriteText(std::string(kDateWidth, ' '));
    EditText(kTop + 1, kFieldCol, kDateWidth, value, "{0}/.-");
    const Move move = Ended();
    if (move != Move::kNext) ShowHead(form);
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) return move;
    std::int32_t date = 0;
    if (const std::string wrong = ReadEntryDate(value, books.Details(), date); !wrong.empty()) {
      // A date of a closed year: where that year can be read.
      const std::string closed = date > 0 ? books.DateRefusal(date, true) : "";
      Refuse(!closed.empty() && closed.find("closed year") != std::string::npos ? closed : wrong);
      continue;
    }
    if (const std::string refusal = books.DateRefusal(date, true); !refusal.empty()) {
      Refuse(refusal);
      continue;
    }
    form.date = date;
    ShowHead(form);
    return move;
  }
}

// Works on a copy, so Escape, Up and F1 discard what was typed. Enter alone stores the text,
// without its trailing blanks.
Move EditTextField(int row, int width, const std::string& prompt, std::string& text) {
  for (;;) {
    Prompt(prompt);
    std::string value = text;
    EditText(row, kFieldCol, width, value, "");
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move == Move::kNext) text = TrimRight(value);
    return move;
  }
}

// The nominal field of line `line`: a number, a code or the first letters
// of a code or name; F1 or Enter on an empty field opens the code list.
// Returns kNext with nominal 0 when an empty field was left with Enter in
// a split entry (the end of its lines).
Move EditNominal(Form& form, int line) {
  AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
  const FieldPlace place = NominalPlace(form, line);
  for (;;) {
    Prompt(form.split && !form.slip && line >= 2 ? "Nominal: code, number or first letters - Enter on an empty line posts"
                                                 : "Nominal: code, number or first letters - F2 or Enter for the list");
    std::string value = l.nominalAccount > 0 ? TrimRight(TextOf(Shared().nominalTable[l.nominalAccount].code)) : "";
    Editor().CaseMode = 1;
    EditText(place.row, place.col, NominalWidth(form), value, "");
    Editor().CaseMode = 0;
    const int exit = Editor().ExitKeyIndex;
    if (exit == 1) return Move::kAbandon;
    if (exit == 2) return Move::kBack;
    value = TrimRight(value);
    if (exit == 3) {
      ShowHelpScreen(kHelpFile, 23);
      continue;
    }
    if (exit == 4 || (value.empty() && !(form.split && !form.slip && line >= 2))) {
      int chosen = NominalCodeList(std::min(place.row + 1, 14), 25, std::max(1, l.nominalAccount));
      if (chosen < 0) continue;  // a typed key: the field starts with it
      if (chosen == 0) continue;
      if (!InUse(Shared().nominalTable[chosen])) {
        Refuse("THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED");
        continue;
      }
      value = std::to_string(chosen);
    }
    if (value.empty()) {
      l = kNoLine;
      ShowLine(form, line);
      return Move::kNext;
    }
    const int nominal = NominalOfText(value);
    if (nominal == 0) {
      Refuse("THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED");
      continue;
    }
    // A new account brings its own VAT code.
    if (nominal != l.nominalAccount) l.vatCode = Shared().nominalTable[nominal].vatCode;
    l.nominalAccount = nominal;
    if (l.vatCode < 1 || l.vatCode > kVatCodeCount) l.vatCode = 1;
    ShowLine(form, line);
    if (!form.split) ShowNominal(place.row, place.col, nominal);
    return Move::kNext;
  }
}

Move EditAmount(FieldPlace place, const std::string& prompt, std::int32_t& amount, bool allowZero) {
  for (;;) {
    Prompt(prompt);
    std::string value = PoundsText(amount);
    Editor().DecimalPlaces = 2;
    Editor().PairedDecimals = "N";
    // Amounts only: a refused key says why, and the prompt comes back with
    // the next key taken.
    Editor().AmountsOnly = -1;
    Editor().PromptMessage = prompt;
    EditDecimal(place.row, place.col, kAmountDigits, value);
    Editor().AmountsOnly = 0;
    Editor().PromptMessage.clear();
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) return move;
    const std::int32_t pence = PenceOf(value);
    if (pence == 0 && !allowZero) {
      Refuse("The amount must not be 0");
      continue;
    }
    amount = pence;
    return move;
  }
}

Move EditVatCode(Form& form, int line) {
  AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
  const FieldPlace place = CodePlace(form, line);
  for (;;) {
    Prompt("VAT code 1 to 10");
    std::string value = std::to_string(l.vatCode);
    EditInteger(place.row, place.col, 2, value, 0);
    const Move move = Ended();
    if (move == Move::kAgain) continue;
    if (move != Move::kNext) return move;
    const int code = std::atoi(value.c_str());
    if (code < 1 || code > kVatCodeCount) {
      Refuse("The VAT code must be 1 to 10");
      continue;
    }
    // The code of the account's section of the VAT report.
    if (const std::string why = EntryVatCodeRefusal(l.nominalAccount, code); !why.empty()) {
      Refuse(why);
      continue;
    }
    l.vatCode = code;
    if (!form.split) ShowVatCode(place.row, place.col + 4, code);
    return move;
  }
}

Move EditVat(Form& form, int line) {
  AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
  auto& source = form.vatFor[static_cast<std::size_t>(line)];
  // The VAT follows the gross amount and the code until it is typed, and
  // again whenever either changes.
  if (!form.vatSet[static_cast<std::size_t>(line)] || source != std::make_pair(l.gross, l.vatCode)) {
    l.vat = VatInGross(l.gross, Shared().vatTable[l.vatCode].rate);
  }
  for (;;) {
    std::int32_t vat = l.vat;
    const Move move = EditAmount(VatPlace(form, line), "The VAT, worked out from the rate - change it to match", vat,
                                 true);
    if (move != Move::kNext) return move;
    if ((l.gross >= 0 && (vat < 0 || vat > l.gross)) || (l.gross < 0 && (vat > 0 || vat < l.gross))) {
      Refuse("The VAT must lie between 0 and the gross amount");
      continue;
    }
    // Zero-rated, exempt and outside-the-scope codes carry no VAT.
    if (const std::string why = EntryVatRefusal(l.nominalAccount, l.vatCode, vat); !why.empty()) {
      Refuse(why);
      continue;
    }
    l.vat = vat;
    form.vatSet[static_cast<std::size_t>(line)] = true;
    source = {l.gross, l.vatCode};
    ShowLine(form, line);
    return move;
  }
}

// The account and side of a corrected entry.
Move EditAccountAndSide(Form& form) {
  // Part 0 is the account and part 1 the side. Up on the side goes back to the account; Up on the
  // account returns kBack, and RunForm then opens the comment again.
  for (int part = 0; part < 2;) {
    Move move = Move::kNext;
    if (part == 0) {
      Prompt("The account of the entry, 1 to 10");
      std::string value = std::to_string(form.account);
      EditInteger(kTop + 5, kFieldCol, 2, value, 0);
      move = Ended();
      if (move == Move::kNext) {
        const int account = std::atoi(value.c_str());
        // The range is tested first, so the account table is not read with an index outside it. An
        // account with a blank name counts as not in use.
        if (account < 1 || account > kAccountCount || TrimRight(TextOf(Shared().accounts[account].name)).empty()) {
          Refuse("Choose an account in use, 1 to 10");
          continue;
        }
        form.account = account;
      }
    } else {
      Prompt("R for a receipt, P for a payment");
      std::string value(1, form.chain);
      Editor().CaseMode = 1;
      EditText(kTop + 5, kFieldCol + 13, 1, value, "RrPp");
      Editor().CaseMode = 0;
      move = Ended();
      // An emptied field keeps the former side; without the test, value[0] would store a null
      // character as the chain.
      if (move == Move::kNext && !value.empty()) form.chain = value[0];
    }
    if (move == Move::kAgain) continue;
    if (move == Move::kAbandon) return move;
    if (move == Move::kBack) {
      if (part == 0) return move;
      --part;
      continue;
    }
    ++part;
  }
  return Move::kNext;
}

// The payee typed before fills in its nominal account, VAT code and
// amount, all still to be confirmed.
void FillFromPayee(Form& form, const FormSession& session) {
  // A correction keeps the recorded values, and a split entry has several lines to which one
  // remembered account and amount would not apply.
  if (form.correcting || form.split) return;
  const auto found = session.payees.find(Folded(form.payee));
  if (found == session.payees.end()) return;
  AnalysisLine& l = form.lines[0];
  // If the remembered account is no longer in use, the account already on the line stays, for
  // instance the company's default.
  if (found->second.nominal > 0 && InUse(Shared().nominalTable[found->second.nominal])) {
    l.nominalAccount = found->second.nominal;
  }
  l.vatCode = found->second.vatCode;
  l.gross = found->second.gross;
  // Makes EditVat work the VAT out from the amount and code just filled in, even if one had been
  // confirmed before the payee was changed.
  form.vatSet[0] = false;
  ShowLine(form, 0);
}

Posting PostingOf(const Form& form) {
  Posting posting;
  posting.account = form.account;
  posting.chain = form.chain;
  posting.date = form.date;
  posting.payee = form.payee;
  posting.reference = form.reference;
  posting.comment = form.comment;
  const AnalysisLine& l = form.lines[0];
  posting.gross = l.gross;
  posting.vat = l.vat;
  posting.vatCode = l.vatCode;
  posting.nominalAccount = l.nominalAccount;
  posting.presentation = 0;  // kept as it stands
  return posting;
}

// Returns the lines that have a nominal account. A single entry and a slip give an empty list,
// which RunForm takes to mean that the posting's own gross is the whole amount.
std::vector<AnalysisLine> SplitOf(const Form& form) {
  std::vector<AnalysisLine> lines;
  if (!form.split || form.slip) return lines;
  for (const AnalysisLine& l : form.lines) {
    if (l.nominalAccount > 0) lines.push_back(l);
  }
  return lines;
}

// Whether an entry belongs to a paying-in slip: marked "B" or "E", or on
// its chain after a "B" with no "E" in between.
bool SlipMember(const Books& books, const BookEntry& entry) {
  if (entry.tran.bankingGroup == 'B' || entry.tran.bankingGroup == 'E') return true;
  const std::vector<int> chain = books.ChainRecords(entry.pageRecord, entry.tran.chain);
  const auto at = std::find(chain.begin(), chain.end(), entry.record);
  for (auto before = at; before != chain.begin();) {
    --before;
    TranRecord other;
    if (!GetTran(*before, other)) return false;
    if (other.bankingGroup == 'B') return true;
    if (other.bankingGroup == 'E') return false;
  }
  return false;
}

// Any answer other than Y counts as no, so the step asked about is not taken by default.
bool AskYes(const std::string& question) {
  ShowMessage(question + " N~M:1~~B~");
  CursorOn();
  const std::string answer = GetAnswer("~NY");
  CursorOff();
  return answer == "Y";
}

}  // namespace

std::string ReadEntryDate(const std::string& typed, const CompanyDetails& year, std::int32_t& date) {
  date = 0;
  const std::string kHow = "Enter the date as DDMM, DDMMYY or DD/MM/YYYY";
  // The parts of the text: runs of digits between separators.
  std::vector<std::string> parts(1);
  for (const char c : Folded(typed)) {
    if (c >= '0' && c <= '9') {
      parts.back() += c;
    } else if (c == '/' || c == '.' || c == '-') {
      parts.emplace_back();
    } else {
      return kHow;
    }
  }
  std::string day, month, yearText;
  if (parts.size() == 1) {
    const std::string& digits = parts[0];
    if (digits.size() != 4 && digits.size() != 6) return kHow;
    day = digits.substr(0, 2);
    month = digits.substr(2, 2);
    yearText = digits.substr(4);
  } else if (parts.size() == 2 || parts.size() == 3) {
    day = parts[0];
    month = parts[1];
    if (parts.size() == 3) yearText = parts[2];
    if (day.empty() || day.size() > 2 || month.empty() || month.size() > 2) return kHow;
    if (parts.size() == 3 && yearText.size() != 2 && yearText.size() != 4) return kHow;
  } else {
    return kHow;
  }
  const int dayNumber = std::stoi(day);
  const int monthNumber = std::stoi(month);
  if (monthNumber < 1 || monthNumber > 12) return std::to_string(monthNumber) + " is not a month";
  int fullYear = 0;
  if (yearText.empty()) {
    // DDMM: the day of that month within the financial year.
    if (!year.HasYearStart()) return kHow;
    fullYear = monthNumber >= year.yearStartMonth ? year.yearStartYear : year.yearStartYear + 1;
  } else if (yearText.size() == 4) {
    fullYear = std::stoi(yearText);
    if (fullYear < 1950 || fullYear > 2049) return "The year " + yearText + " is outside 1950 to 2049";
  } else {
    const int twoDigits = std::stoi(yearText);
    fullYear = FullYear(twoDigits);
  }
  const std::int32_t value = (fullYear % 100) * 10000 + monthNumber * 100 + dayNumber;
  const std::string shown = ZeroPadded(dayNumber, 2) + "." + ZeroPadded(monthNumber, 2) + "." +
                            ZeroPadded(fullYear % 100, 2);
  static const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                        "July",    "August",   "September", "October", "November", "December"};
  const int days = DaysInMonth(fullYear, monthNumber);
  if (dayNumber < 1 || dayNumber > days) {
    if (monthNumber == 2 && dayNumber == 29) {
      return shown + " is not a day: " + std::to_string(fullYear) + " is not a leap year";
    }
    return shown + " is not a day: " + kMonths[monthNumber - 1] + " has " + std::to_string(days) + " days";
  }
  if (year.HasYearStart() && PageOfDate(year, value) == 0) {
    date = value;  // for Books::DateRefusal to name a closed year
    return shown + " is outside the financial year " + DateText(FirstDateOfPage(year, 1)) + " to " +
           DateText(LastDateOfPage(year, 12));
  }
  date = value;
  return "";
}

// Reads an amount as pence from its digits alone, skipping blanks and separators; a minus sign
// anywhere makes it negative. Missing decimals are filled with zeros and a third is dropped, not
// rounded: "12.5" gives 1250, "12.345" gives 1234, "-3" gives -300, and an empty text gives 0.
std::int32_t PenceOf(const std::string& text) {
  std::string digits;
  bool negative = false;
  int decimals = -1;
  for (char c : text) {
    if (c == '-') negative = true;
    if (c == '.') decimals = 0;
    if (c >= '0' && c <= '9' && decimals < 2) {
      digits += c;
      if (decimals >= 0) ++decimals;
    }
  }
  if (decimals < 0) decimals = 0;
  while (decimals < 2) {
    digits += '0';
    ++decimals;
  }
  // Twelve digits always fit a long long, so stoll cannot overflow. The cap at kLargestAmount must
  // come before the value is narrowed to 32 bits.
  long long value = digits.empty() ? 0 : std::stoll(digits.substr(0, 12));
  value = std::min<long long>(value, kLargestAmount);
  return static_cast<std::int32_t>(negative ? -value : value);
}

// Finds the account meant by a typed text, or 0. One to three digits are taken as an account
// number and nothing else; other text is searched for among the codes and names. Accounts not in
// use are passed over in both cases.
int NominalOfText(const std::string& text) {
  const std::string wanted = Folded(text);
  if (wanted.empty()) return 0;
  const auto& table = Shared().nominalTable;
  if (std::all_of(wanted.begin(), wanted.end(), ::isdigit) && wanted.size() <= 3) {
    const int number = std::stoi(wanted);
    return number >= 1 && number <= kNominalCount && InUse(table[number]) ? number : 0;
  }
  // The passes go from strict to loose: the whole code, the start of a code, the start of a name.
  // As they form the outer loop, an exact code on the last account wins over a partial match on
  // the first. Within a pass the lowest number wins.
  for (int pass = 0; pass < 3; ++pass) {
    for (int n = 1; n <= kNominalCount; ++n) {
      if (!InUse(table[n])) continue;
      const std::string code = Folded(TextOf(table[n].code));
      const std::string name = Folded(TextOf(table[n].name));
      if (pass == 0 && code == wanted) return n;
      if (pass == 1 && code.rfind(wanted, 0) == 0) return n;
      if (pass == 2 && name.rfind(wanted, 0) == 0) return n;
    }
  }
  return 0;
}

// Fills the payee memory from the entries on the open pages of all accounts. Pages are visited
// account by account, not in the order of typing, so the record numbers decide which entry is the
// latest. That comparison also keeps a newer entry already held in the session.
void RememberPayees(const Books& books, FormSession& session) {
  for (int account = 1; account <= kAccountCount; ++account) {
    for (int page = 1; page <= books.OpenPages(); ++page) {
      for (char chain : {'R', 'P'}) {
        for (int record : books.ChainRecords(PageRecordNumber(page, account), chain)) {
          TranRecord tran;
          if (!GetTran(record, tran) || tran.nominalAccount < 1) continue;
          // The entry typed last (the highest record) is the one remembered.
          PayeeMemory& memory = session.payees[Folded(TextOf(tran.payee))];
          if (record > memory.record) memory = {record, tran.nominalAccount, tran.vatCode, tran.gross};
        }
      }
    }
  }
}

// Returns a copy in which an account no longer in use, or a VAT code out of range, is set to 0;
// the session's own memory is left as it was. An unknown payee gives an empty memory. Callers
// should therefore test both values for being above 0.
PayeeMemory LastPostingOf(const FormSession& session, const std::string& payee) {
  const auto found = session.payees.find(Folded(payee));
  if (found == session.payees.end()) return {};
  PayeeMemory memory = found->second;
  if (memory.nominal < 1 || memory.nominal > kNominalCount || !InUse(Shared().nominalTable[memory.nominal])) {
    memory.nominal = 0;
  }
  if (memory.vatCode < 1 || memory.vatCode > kVatCodeCount) memory.vatCode = 0;
  return memory;
}

namespace {

// The form filled from the entry being corrected.
void FillFromEntry(Form& form, const BookEntry& original) {
  form.chain = original.tran.chain;
  form.split = original.tran.analysisLink > 0;
  form.date = original.tran.date;
  form.payee = TrimRight(TextOf(original.tran.payee));
  form.reference = TrimRight(TextOf(original.tran.reference));
  form.comment = TrimRight(TextOf(original.tran.comment));
  if (form.split) {
    for (std::size_t i = 0; i < original.split.size() && i < form.lines.size(); ++i) form.lines[i] = original.split[i];
  } else {
    form.lines[0] = {original.tran.nominalAccount, original.tran.gross, original.tran.vat, original.tran.vatCode, ""};
  }
  for (std::size_t i = 0; i < form.lines.size(); ++i) {
    form.vatSet[i] = form.lines[i].nominalAccount > 0;
    form.vatFor[i] = {form.lines[i].gross, form.lines[i].vatCode};
  }
}

// The form of a new entry: the last date typed, the next cheque number of
// a payment, the default account of its side, or what `prefill` brings.
void FillNewEntry(Form& form, Books& books, const FormSession& session, int account, char chain,
                  const Posting* prefill) {
  form.date = session.lastDate;
  if (chain == 'P') form.reference = books.NextChequeNumber(account);
  const SharedState& shared = Shared();
  const int fallback = chain == 'R' ? shared.company.defaultReceiptsAccount : shared.company.defaultPaymentsAccount;
  if (!form.split && prefill == nullptr && fallback >= 1 && fallback <= kNominalCount &&
      InUse(shared.nominalTable[fallback])) {
    form.lines[0].nominalAccount = fallback;
    form.lines[0].vatCode = shared.nominalTable[fallback].vatCode;
  }
  if (prefill == nullptr) return;
  // The nominal account and VAT code come with the prefill (a rule or the
  // payee's last posting); without them both stay empty, and the VAT code
  // follows the account chosen: a guessed account would claim or charge
  // VAT that may not exist.
  form.date = prefill->date;
  form.payee = prefill->payee.substr(0, 20);
  form.reference = prefill->reference.substr(0, 9);
  form.comment = prefill->comment.substr(0, 30);
  form.lines[0].gross = prefill->gross;
  const int nominal = prefill->nominalAccount;
  if (nominal >= 1 && nominal <= kNominalCount && InUse(shared.nominalTable[nominal])) {
    form.lines[0].nominalAccount = nominal;
    form.lines[0].vatCode = prefill->vatCode >= 1 && prefill->vatCode <= kVatCodeCount
                                ? prefill->vatCode
                                : shared.nominalTable[nominal].vatCode;
    form.lines[0].vat = VatInGross(prefill->gross, shared.vatTable[form.lines[0].vatCode].rate);
  }
}

// The whole form drawn afresh: the box, the head and every line.
void ShowWholeForm(const Form& form) {
  DrawForm(form);
  ShowHead(form);
  for (int line = 0; line < (form.split ? kAnalysisBlock : 1); ++line) ShowLine(form, line);
}

// The payee (or source); a new one typed fills in what it was posted with
// before.
Move EditPayee(Form& form, const FormSession& session) {
  const std::string before = form.payee;
  const Move move =
      EditTextField(kTop + 2, 20, form.chain == 'R' ? "Who the money came from" : "Who was paid", form.payee);
  if (move == Move::kNext && Folded(before) != Folded(form.payee)) FillFromPayee(form, session);
  return move;
}

// The comment, then what a correction also offers (the account and the
// side) or a new split entry asks (the amount its lines analyse); Up on
// those goes back to the comment.
Move EditComment(Form& form) {
  Move move = EditTextField(kTop + 4, 30, "A comment (may be left empty)", form.comment);
  while (move == Move::kNext && form.correcting) {
    move = EditAccountAndSide(form);
    if (move != Move::kBack) break;
    move = EditTextField(kTop + 4, 30, "A comment (may be left empty)", form.comment);
  }
  while (move == Move::kNext && form.split && !form.slip && !form.correcting) {
    move = EditAmount({kTop + 5, kFieldCol}, "The amount of the whole entry, VAT included (0: not stated)",
                      form.stated, true);
    SetColour("q");
    MoveCursor(kTop + 5, kFieldCol);
    WriteText(MoneyText(form.stated, 10));
    if (move != Move::kBack) break;
    move = EditTextField(kTop + 4, 30, "A comment (may be left empty)", form.comment);
  }
  return move;
}

// Who paid in a receipt of a paying-in slip.  Enter on an empty line from
// the third on ends the slip (`finished`); a source typed before brings
// its nominal account and VAT code.
Move EditSlipSource(Form& form, const FormSession& session, int line, bool& finished) {
  AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
  std::string& payee = form.linePayees[static_cast<std::size_t>(line)];
  std::string value;
  Move move = Move::kNext;
  for (;;) {
    Prompt(line >= 2 ? "Who paid it in - Enter on an empty line ends the slip" : "Who paid it in");
    value = payee;
    EditText(LineRow(form, line), kSlipPayeeCol, kSlipPayeeWidth, value, "");
    move = Ended();
    if (move != Move::kAgain) break;
  }
  if (move != Move::kNext) return move;
  payee = TrimRight(value);
  if (payee.empty() && line >= 2) {
    l = kNoLine;
    finished = true;
  } else if (payee.empty()) {
    Refuse("A paying-in slip has two or more receipts");
    return Move::kAgain;
  } else {
    const auto found = session.payees.find(Folded(payee));
    if (found != session.payees.end() && l.nominalAccount == 0 && found->second.nominal > 0) {
      l.nominalAccount = found->second.nominal;
      l.vatCode = found->second.vatCode;
    }
    ShowLine(form, line);
  }
  return move;
}

// One part of a line: 0 the nominal account (empty ends a split entry's
// lines), 1 the gross, 2 the VAT code, 3 the VAT (the last field of a
// single entry and of a split's last line).
Move EditLinePart(Form& form, int line, int part, bool& finished) {
  AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
  Move move = Move::kNext;
  if (part == 0) {
    move = EditNominal(form, line);
    if (move == Move::kNext && l.nominalAccount == 0) finished = true;
  } else if (part == 1) {
    move = EditAmount(GrossPlace(form, line), "The amount, VAT included", l.gross, false);
    if (move == Move::kNext) ShowLine(form, line);
  } else if (part == 2) {
    move = EditVatCode(form, line);
  } else {
    move = EditVat(form, line);
    if (move == Move::kNext && (!form.split || line + 1 == kAnalysisBlock)) finished = true;
  }
  return move;
}

// Fields: 0 date, 1 payee (not on a slip), 2 reference, 3 comment, then
// the lines' parts: (a slip's source,) nominal, gross, VAT code, VAT.
int FieldParts(const Form& form) { return form.slip ? 5 : 4; }
int LastField(const Form& form) { return form.split ? 4 + FieldParts(form) * kAnalysisBlock : 8; }

// Edits one field; `finished` when Enter on it ends the form.
Move EditField(Form& form, const Books& books, const FormSession& session, int field, bool& finished) {
  if (field == 0) return EditDate(form, books);
  if (field == 1) return EditPayee(form, session);
  if (field == 2) {
    return EditTextField(kTop + 3, 9, form.chain == 'P' ? "Cheque number or reference" : "Paying-in or other reference",
                         form.reference);
  }
  if (field == 3) return EditComment(form);
  if (field >= LastField(form)) return Move::kNext;
  const int parts = FieldParts(form);
  const int line = form.split ? (field - 4) / parts : 0;
  const int part = form.split ? (field - 4) % parts - (form.slip ? 1 : 0) : field - 4;
  if (part < 0) return EditSlipSource(form, session, line, finished);
  return EditLinePart(form, line, part, finished);
}

// What became of Enter on the last field: posted, back to the form (the
// bookkeeper said no, or the books refused it), or the form left (a
// refusal that ends it).
enum class Finish { kPosted, kBackToForm, kLeave };

// A paying-in slip: one receipt per line, all with the slip's date,
// reference and comment.
Finish PostSlip(const Form& form, Books& books, FormSession& session, int& field, int& result) {
  std::vector<Posting> members;
  for (int line = 0; line < kAnalysisBlock; ++line) {
    const AnalysisLine& l = form.lines[static_cast<std::size_t>(line)];
    if (form.linePayees[static_cast<std::size_t>(line)].empty() || l.nominalAccount == 0) continue;
    Posting member = PostingOf(form);
    member.payee = form.linePayees[static_cast<std::size_t>(line)];
    member.gross = l.gross;
    member.vat = l.vat;
    member.vatCode = l.vatCode;
    member.nominalAccount = l.nominalAccount;
    member.presentation = ' ';
    members.push_back(member);
  }
  if (!OpenPeriodOrAnswered(books, form.date, "post")) return Finish::kBackToForm;
  int first = 0;
  if (Status status = books.PostGroup(members, first); !status) {
    if (TellRefusal(status)) return Finish::kLeave;
    field = 2;
    return Finish::kBackToForm;
  }
  session.lastDate = form.date;
  for (const Posting& member : members) {
    session.payees[Folded(member.payee)] = {first, member.nominalAccount, member.vatCode, member.gross};
  }
  result = first;
  return Finish::kPosted;
}

// Lines that do not come to the amount stated post only when the
// bookkeeper says so.
bool LinesAgreeOrAnswered(const Form& form) {
  if (!form.split || form.stated == 0) return true;
  const Totals totals = TotalsOf(form);
  return totals.gross == form.stated ||
         AskYes("The lines come to " + TotalText(totals.gross) + ", not " + TotalText(form.stated) +
                " - post it anyway [Y/N]?");
}

// An entry on the other side of its account's group is a refund: offered
// as the negative entry of the group's side.  False when the bookkeeper
// says no.
bool OnItsSideOrAnswered(Form& form) {
  if (!BelongsOnOtherSide(PostingOf(form), SplitOf(form))) return true;
  if (!AskYes(OtherSideQuestion(form.chain))) return false;
  form.chain = form.chain == 'R' ? 'P' : 'R';
  for (AnalysisLine& l : form.lines) {
    l.gross = -l.gross;
    l.vat = -l.vat;
  }
  ShowWholeForm(form);
  return true;
}

// An entry like one within three days posts only when the bookkeeper
// says so.
bool NoDuplicateOrAnswered(const Books& books, const Posting& whole, int correcting) {
  const int duplicate = books.FindDuplicate(whole, correcting);
  if (duplicate <= 0) return true;
  BookEntry other;
  return !books.Read(duplicate, other) ||
         AskYes("Possible duplicate of #" + TextOf(other.tran.transactionNumber) + " " + DateText(other.tran.date) +
                " " + PoundsText(other.tran.gross) + " - post it anyway [Y/N]?");
}

// Whether a correction may go on: an entry presented on a statement or
// matched to a statement line asks before its amount or date changes,
// and a filed VAT period before either of its dates.  `changed` is the
// posting to write: a matched entry whose amount changes loses its match.
bool CorrectionAnswered(const Form& form, const Books& books, const BookEntry& original, int account,
                        const Posting& whole, Posting& changed) {
  const char presented = original.tran.presentation;
  const bool amountChanges =
      whole.gross != original.tran.gross || form.account != account || form.chain != original.tran.chain;
  const bool amountOrDate = amountChanges || form.date != original.tran.date;
  if ((presented == 'Y' || presented == 'M') && amountOrDate &&
      !AskYes("This entry is presented on a bank statement - change it [Y/N]?")) {
    return false;
  }
  // Matched to a statement line by an import and not yet presented: a new
  // amount no longer matches the line, so the match is undone.  (A member
  // of a paying-in slip keeps it: the slip's members share one status,
  // which the reconciliation settles.)
  if (presented == 'X' && amountOrDate) {
    if (!AskYes("This entry is matched to a bank statement line - change it [Y/N]?")) return false;
    if (amountChanges && !SlipMember(books, original)) changed.presentation = ' ';
  }
  return OpenPeriodOrAnswered(books, original.tran.date, "change") &&
         (PageOfDate(books.Details(), form.date) == PageOfDate(books.Details(), original.tran.date) ||
          OpenPeriodOrAnswered(books, form.date, "change"));
}

// Enter on the last field of an entry: check, warn, post (or correct).
Finish PostEntry(Form& form, Books& books, FormSession& session, int account, int correcting,
                 const BookEntry& original, int& field, int& result) {
  if (!LinesAgreeOrAnswered(form)) return Finish::kBackToForm;
  if (!OnItsSideOrAnswered(form)) {
    field = 4;
    return Finish::kBackToForm;
  }
  const Posting posting = PostingOf(form);
  const std::vector<AnalysisLine> lines = SplitOf(form);
  if (Status status = books.Check(posting, lines); !status) {
    Tell(status.text());
    field = 4;
    return Finish::kBackToForm;
  }
  Posting whole = posting;
  if (!lines.empty()) {
    whole.gross = 0;
    for (const AnalysisLine& l : lines) whole.gross += l.gross;
  }
  if (!NoDuplicateOrAnswered(books, whole, correcting)) return Finish::kBackToForm;
  Status status;
  int record = correcting;
  if (correcting > 0) {
    Posting changed = posting;
    if (!CorrectionAnswered(form, books, original, account, whole, changed)) return Finish::kBackToForm;
    status = books.Correct(record, changed, lines);
  } else {
    if (!OpenPeriodOrAnswered(books, form.date, "post")) return Finish::kBackToForm;
    status = books.Post(posting, lines, record);
  }
  if (!status) return TellRefusal(status) ? Finish::kLeave : Finish::kBackToForm;
  session.lastDate = form.date;
  if (!form.split) {
    session.payees[Folded(form.payee)] = {record, form.lines[0].nominalAccount, form.lines[0].vatCode,
                                          form.lines[0].gross};
  }
  result = record;
  return Finish::kPosted;
}

int RunForm(Books& books, FormSession& session, int account, char chain, FormKind kind, int correcting,
            const Posting* prefill) {
  ForgetRefusal();
  Form form;
  form.account = account;
  form.chain = kind == FormKind::kSlip ? 'R' : chain;
  form.split = kind != FormKind::kSingle;
  form.slip = kind == FormKind::kSlip;
  form.correcting = correcting > 0;
  BookEntry original;
  if (correcting > 0) {
    if (!books.Read(correcting, original)) return 0;
    FillFromEntry(form, original);
  } else {
    FillNewEntry(form, books, session, account, chain, prefill);
  }

  SaveScreen(kFormSlot);
  ShowWholeForm(form);
  SetExitKey(1, key::kEscape);
  SetExitKey(2, key::kUp);
  SetExitKey(3, key::kF1);
  SetExitKey(4, kCodeListKey);
  SetExitKeys("YYYYNNNNNNNN");

  int direction = 1;
  int field = 0;
  int result = 0;
  for (;;) {
    if (field < 0) field = 0;
    ShowTotals(form);
    if (field == 1 && form.slip) {
      field += direction;
      continue;
    }
    bool finished = false;
    const Move move = EditField(form, books, session, field, finished);
    if (move == Move::kAbandon) break;
    if (move == Move::kBack) {
      direction = -1;
      field = std::max(0, field - 1);
      continue;
    }
    if (move == Move::kAgain) continue;
    direction = 1;
    if (!finished) {
      ++field;
      continue;
    }
    const Finish finish = form.slip ? PostSlip(form, books, session, field, result)
                                    : PostEntry(form, books, session, account, correcting, original, field, result);
    if (finish != Finish::kBackToForm) break;
  }
  SetExitKeys("YNNNNNNNNNNN");
  RestoreScreen(kFormSlot);
  return result;
}

}  // namespace

bool OpenPeriodOrAnswered(const Books& books, std::int32_t date, const std::string& verb) {
  const std::optional<FiledVatPeriod> period = FiledPeriodOfDate(LoadFiledVatPeriods(), books.Details(), date);
  if (!period) return true;
  return AskYes(FiledPeriodText(*period, true) + " - " + verb + " [Y/N]?");
}

int RunEntryForm(Books& books, FormSession& session, int account, char chain, FormKind kind, int correcting) {
  return RunForm(books, session, account, chain, kind, correcting, nullptr);
}

// Opens a new single entry on the account and side named in `prefill`. Its VAT, VAT code and
// nominal account are not taken over; those come from the payee memory, the defaults and the user.
int RunPrefilledEntryForm(Books& books, FormSession& session, const Posting& prefill) {
  return RunForm(books, session, prefill.account, prefill.chain, FormKind::kSingle, 0, &prefill);
}

namespace {

// The transfer form: its box, labels and the two transfer accounts.
void DrawTransferForm(const Form& form, const Books& books) {
  SetColour("q");
  int left = 6;
  int style = -2;
  DrawBox(kTop, left, 14, 66, style, 0, 0);
  PrintAt(kTop, 30, "~r~ TRANSFER ~q~");
  PrintAt(kTop + 1, kLabelCol, "Date");
  PrintAt(kTop + 2, kLabelCol, "To account (1-10)");
  PrintAt(kTop + 3, kLabelCol, "Reference");
  PrintAt(kTop + 4, kLabelCol, "Comment");
  if (form.correcting) {
    PrintAt(kTop + 5, kLabelCol, "Account");
    PrintAt(kTop + 5, kFieldCol + 5, "Side");
    MoveCursor(kTop + 5, kFieldCol);
    WriteText(TwoColumns(form.account));
    MoveCursor(kTop + 5, kFieldCol + 13);
    WriteText(std::string(1, form.chain));
  }
  PrintAt(kTop + 6, kLabelCol, "Nominal accounts");
  PrintAt(kTop + 7, kLabelCol, "Amount");
  PrintAt(kTop + 9, kLabelCol, "A payment here to the transfer-out account and a receipt");
  PrintAt(kTop + 10, kLabelCol, "there to the transfer-in account, posted together,");
  PrintAt(kTop + 11, kLabelCol, "both without VAT (code 10).");
  PrintAt(kTop + 13, kLabelCol, "~r~Enter~q~ next  ~r~Up~q~ back  ~r~Esc~q~ abandon  ~r~F1~q~ help");
  {
    auto code = [](int nominal) {
      return nominal == 0 ? std::string("none") : TrimRight(TextOf(Shared().nominalTable[nominal].code));
    };
    SetColour("q");
    MoveCursor(kTop + 6, kFieldCol);
    WriteText(code(books.TransferOutAccount()) + " out, " + code(books.TransferInAccount()) + " in");
  }
}

// The account the money goes to: another account in use.
Move EditToAccount(int fromAccount, int& toAccount) {
  Prompt("The account the money goes to, 1 to 10");
  std::string value = toAccount > 0 ? std::to_string(toAccount) : "";
  EditInteger(kTop + 2, kFieldCol, 2, value, 0);
  const Move move = Ended();
  if (move != Move::kNext) return move;
  const int account = std::atoi(value.c_str());
  if (account < 1 || account > kAccountCount || account == fromAccount ||
      TrimRight(TextOf(Shared().accounts[account].name)).empty()) {
    Refuse("Choose another account in use, 1 to 10");
    return Move::kAgain;
  }
  toAccount = account;
  SetColour("q");
  MoveCursor(kTop + 2, kFieldCol + 4);
  std::string name = TrimRight(TextOf(Shared().accounts[account].name));
  name.resize(20, ' ');
  WriteText(name);
  return move;
}

// The amount transferred, above 0.
Move EditTransferAmount(Form& form) {
  const Move move = EditAmount({kTop + 7, kFieldCol}, "The amount transferred", form.lines[0].gross, false);
  if (move == Move::kNext && form.lines[0].gross < 0) {
    Refuse("The amount of a transfer must be above 0");
    return Move::kAgain;
  }
  return move;
}

}  // namespace

int RunTransferForm(Books& books, FormSession& session, int fromAccount, int& receiptRecord) {
  receiptRecord = 0;
  ForgetRefusal();
  Form form;
  form.account = fromAccount;
  form.chain = 'P';
  form.date = session.lastDate;
  form.lines[0].vatCode = kVatCodeCount;
  int toAccount = 0;

  SaveScreen(kFormSlot);
  DrawTransferForm(form, books);
  SetExitKey(1, key::kEscape);
  SetExitKey(2, key::kUp);
  SetExitKey(3, key::kF1);
  SetExitKey(4, kCodeListKey);
  SetExitKeys("YYYYNNNNNNNN");

  int field = 0;
  int result = 0;
  for (;;) {
    Move move = Move::kNext;
    if (field == 0) {
      move = EditDate(form, books);
    } else if (field == 1) {
      move = EditToAccount(fromAccount, toAccount);
    } else if (field == 2) {
      move = EditTextField(kTop + 3, 9, "Reference of the transfer", form.reference);
    } else if (field == 3) {
      move = EditTextField(kTop + 4, 30, "A comment (may be left empty)", form.comment);
    } else {
      move = EditTransferAmount(form);
    }
    if (move == Move::kAbandon) break;
    if (move == Move::kAgain) continue;
    if (move == Move::kBack) {
      field = std::max(0, field - 1);
      continue;
    }
    if (field < 4) {
      ++field;
      continue;
    }
    if (!OpenPeriodOrAnswered(books, form.date, "post")) continue;
    int payment = 0;
    const Status status = books.PostTransfer(fromAccount, toAccount, form.date, form.lines[0].gross, form.reference,
                                             form.comment, payment, receiptRecord);
    if (!status) {
      if (TellRefusal(status)) break;
      continue;
    }
    session.lastDate = form.date;
    result = payment;
    break;
  }
  SetExitKeys("YNNNNNNNNNNN");
  RestoreScreen(kFormSlot);
  return result;
}

}  // namespace cashbook::entryform
