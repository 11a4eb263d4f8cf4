#include "programs/bkverify/reconciliation.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/reconciliation_search.h"
#include "common/statement_box.h"
#include "common/unpresented_items.h"
#include "services/help_screen.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::bkverify {

using namespace reconcile;

namespace {

// Slots 1 to 14 stand in the left half of the box and later ones in the right; the rows 8 to 21
// that StartEntryScreen blanks depend on the same number.
constexpr int kSlotsPerColumn = 14;

// Exit keys of the statement fields: Escape, Up and Down end the type
// field; only Escape ends the reference and the amount.
constexpr const char* kTypeExitKeys = "YYYNNNNNNNNN";
constexpr const char* kFieldExitKeys = "YNNNNNNNNNNN";
// These numbers are the positions loaded by FillExitKeyTable and also the positions in the Y/N
// strings above, so all three must change together.
constexpr int kExitEscape = 1;
constexpr int kExitUp = 2;
constexpr int kExitDown = 3;

// Offsets count from the first column of the slot. The type takes 3 columns, the reference 9 and
// each amount 10, with a rule between them: the reference starts at 4, payments at 4 + 9 + 1 = 14
// and receipts at 14 + 10 + 1 = 25.
constexpr int kPaymentOffset = 14;
constexpr int kReceiptOffset = 25;
constexpr int kReferenceOffset = 4;
constexpr int kReferenceWidth = 9;
constexpr int kAmountWidth = 10;

void FillExitKeyTable() {
  SetExitKey(1, key::kEscape);
  SetExitKey(2, key::kUp);
  SetExitKey(3, key::kDown);
  SetExitKey(4, key::kPgUp);
  SetExitKey(5, key::kPgDn);
  SetExitKey(6, key::kHome);
  SetExitKey(7, key::kEnd);
  SetExitKey(8, "V");
  SetExitKey(12, key::kCtrlEnter);
}

void DefineReconciliationColours() {
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  DefineColour("s", 12, 2, 7, 0);
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
}

// Writes text at a position without mark-up: references are typed freely
// and may hold a tilde.
void WriteAt(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

std::string Blanks(int count) { return std::string(static_cast<std::size_t>(count), ' '); }

// The type position shows "P  " for a payment, "  R" for a receipt.
std::string TypeText(char type) {
  if (type == 'P') return "P  ";
  if (type == 'R') return "  R";
  return "   ";
}

// Matches a key against the enabled exit keys as the field editors do;
// sets ExitKeyIndex.
bool MatchExitKey(const std::string& code) {
  EditorState& editor = Editor();
  // Cleared for each key, so that a key matching nothing leaves 0 and the caller does not act on
  // the exit key of an earlier field.
  editor.ExitKeyIndex = 0;
  for (int entry = 1; entry <= kExitKeyCount; ++entry) {
    const ExitKeyEntry& exitKey = editor.ExitKeyTable[static_cast<std::size_t>(entry - 1)];
    if (exitKey.enabled == 0) continue;
    const std::string wanted = TrimRight(exitKey.code);
    if (!wanted.empty() && wanted == code) {
      editor.ExitKeyIndex = static_cast<std::int16_t>(entry);
      return true;
    }
  }
  return false;
}

// Steps 1 to 4 of the opening: the frame, the statement box and its
// column headings, the data files and the printer driver.
void OpenReconciliation() {
  const SharedState& shared = Shared();
  FillExitKeyTable();
  DrawProgramFrame("BANK STATEMENT RECONCILIATION");
  DefineReconciliationColours();
  DrawStatementBox("~r~P/R Cheque/Ref   Out         In    ~q~ ~r~P/R Cheque/Ref   Out         In    ");
  OpenDataFiles();
  Print().PrinterName = shared.printerName;
  LoadPrinterDriver();
  EndPrintRun();
}

// The entry screen of a new batch: empty slots.
void StartEntryScreen(ReconciliationState& state) {
  // After a full batch the print run of its schedule is still open when control comes back here;
  // BeginAnomalySchedule opens a new one for the next batch.
  EndPrintRun();
  DefineReconciliationColours();
  // Each half is 3 + 1 + 9 + 1 + 10 + 1 + 10 = 35 columns wide. From column 5 that puts the double
  // rule at column 40 and the right half at column 41, where SlotColumn expects it.
  const std::string half = "   \xB3         \xB3          \xB3          ";
  for (int row = 8; row <= 21; ++row) PrintAt(row, 5, half + "\xBA" + half);
  for (StatementLine& line : state.lines) line = StatementLine{};
  state.currentSlot = 1;
  state.highestSlot = 1;
  state.nextReceiptReference.clear();
  state.nextPaymentReference.clear();
}

// The entry loop; returns when the bookkeeper presses Escape on a type.
void EnterStatementLines(ReconciliationState& state) {
  for (;;) {
    const int slot = state.currentSlot;
    StatementLine& line = state.lines[static_cast<std::size_t>(slot)];
    SetExitKeys(kTypeExitKeys);
    char defaultType = line.type;
    // An empty slot offers the type of the slot before it, so a run of payments needs just Enter
    // for each type.
    if (!IsStatementLineUsed(line) && slot > 1) defaultType = state.lines[static_cast<std::size_t>(slot - 1)].type;
    const char type = EnterLineType(slot, defaultType);
    const int exitKey = Editor().ExitKeyIndex;

    if (exitKey != 0) {
      ShowStatementLine(state, slot);
      if (exitKey == kExitEscape) return;
      if (exitKey == kExitUp && slot > 1) state.currentSlot = slot - 1;
      // Down stops at the highest slot reached, so no slot can be skipped on the way to a new one.
      if (exitKey == kExitDown && slot < state.highestSlot) state.currentSlot = slot + 1;
      continue;
    }
    if (type == 'D') {
      // Deleting empties the slot but closes no gap: later lines keep their numbers, and the same
      // slot is asked for again.
      line = StatementLine{};
      ShowStatementLine(state, slot);
      continue;
    }

    SetExitKeys(kFieldExitKeys);
    std::string defaultReference = line.reference;
    if (TrimRight(defaultReference).empty()) {
      // Receipts and payments keep separate suggestions, so entering a receipt between two cheques
      // does not disturb the cheque numbering.
      defaultReference = type == 'R' ? state.nextReceiptReference : state.nextPaymentReference;
    }
    const std::string reference = EnterLineReference(slot, defaultReference);
    // An exit key here or in the amount abandons the edit: the stored line is drawn again and the
    // same slot restarts at its type.
    if (Editor().ExitKeyIndex != 0) {
      ShowStatementLine(state, slot);
      continue;
    }
    // A slot that changes its type loses the amount shown in the old
    // type's column.
    if (IsStatementLineUsed(line) && line.type != type) {
      const int offset = line.type == 'P' ? kPaymentOffset : kReceiptOffset;
      SetColour("q");
      WriteAt(SlotRow(slot), SlotColumn(slot) + offset, Blanks(kAmountWidth));
    }
    const std::int32_t amount = EnterLineAmount(slot, type, line.amount);
    if (Editor().ExitKeyIndex != 0) {
      ShowStatementLine(state, slot);
      continue;
    }
    // The line is stored after all three fields are complete, so an abandoned edit leaves the old
    // type, reference and amount intact.
    line.type = type;
    line.reference = reference;
    line.amount = amount;
    std::string next;
    if (NextDefaultReference(reference, next)) {
      (type == 'R' ? state.nextReceiptReference : state.nextPaymentReference) = next;
    }
    // The last slot has no successor, so after it is filled the loop asks for it again until
    // Escape ends the batch.
    if (slot < kStatementSlots) state.currentSlot = slot + 1;
    if (state.currentSlot > state.highestSlot) state.highestSlot = state.currentSlot;
  }
}

// The account, period and direction questions; Escape at any of them goes
// back to the menu.
void ChooseAccountPeriodAndDirection(ReconciliationState& state) {
  ShowMessage("Which bank account number ?");
  MoveCursor(25, 53);
  CursorOn();
  for (;;) {
    const std::string code = GetKey();
    if (code == key::kEscape) ReturnToMenu();
    if (code == key::kF1) {
      ShowHelpScreen("RECONCIL.HLP");
      continue;
    }
    const char last = code.empty() ? '\0' : code.back();
    if (last >= '1' && last <= '5') {
      state.account = last - '0';
      break;
    }
    Beep();
  }

  ShowMessage("Reconcile to which period (ENTER=LAST) ? ");
  std::string period;
  EditInteger(25, 58, 4, period, 0);
  // The entry loop ended in the type field and left that field's exit keys set, so the test is for
  // Escape alone; Up or Down goes on to the direction question.
  if (Editor().ExitKeyIndex == kExitEscape) ReturnToMenu();
  const long value = std::strtol(period.c_str(), nullptr, 10);
  // Blank, zero, negative or unreadable input and values from 9999 upwards all become 0, the value
  // that stands for the last period.
  state.period = value > 0 && value < 9999 ? static_cast<int>(value) : 0;

  ShowMessage("(F)orward or (R)everse search? R");
  MoveCursor(25, 53);
  CursorOn();
  for (;;) {
    const std::string code = GetKey();
    if (code == key::kEscape) ReturnToMenu();
    char last = code.empty() ? '\0' : static_cast<char>(std::toupper(static_cast<unsigned char>(code.back())));
    if (code == key::kEnter) last = 'R';
    if (last == 'R' || last == 'F') {
      state.direction = last;
      break;
    }
    Beep();
  }
  ShowMessage("Searching - Please wait ....");
}

// Opens the print run of the anomaly schedule (also the run that the
// unpresented items list and the report continue).
void BeginAnomalySchedule(ReconciliationState& state) {
  SetPrintHeadings(AnomalyHeadings(state.account));
  ChoosePrintOutput();
  BeginPrintRun();
  state.anomalies = AnomalyTotals{};
  // Entry usually ends on the empty slot after the last line, which must not count. With five
  // lines entered the highest slot is 6 and becomes 5; with none it becomes 0. Gaps left by
  // deletions lower down stay.
  if (state.highestSlot >= 1 && !IsStatementLineUsed(state.lines[static_cast<std::size_t>(state.highestSlot)])) {
    --state.highestSlot;
  }
}

}  // namespace

// Slot 14 gives row 21, column 5; slot 15 gives row 8, column 41.
int SlotRow(int slot) { return slot <= kSlotsPerColumn ? slot + 7 : slot - 7; }
int SlotColumn(int slot) { return slot <= kSlotsPerColumn ? 5 : 41; }

char EnterLineType(int slot, char defaultType) {
  const int row = SlotRow(slot);
  const int col = SlotColumn(slot);
  ShowMessage("Enter 'R'or '+' for receipts OR 'P' or '-' for payments; ESC to finish");
  SetColour("q");
  CursorOff();
  const char shownDefault = defaultType == 'R' || defaultType == 'P' ? defaultType : ' ';
  WriteAt(row, col, std::string(" ") + shownDefault + " ");
  MoveCursor(row, col + 1);
  CursorOn();

  char result = defaultType;
  for (;;) {
    std::string code = GetKey();
    if (code.size() == 1) code[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    // Exit keys are tried before the type letters, and the call also resets ExitKeyIndex, which is
    // how the caller tells a chosen type from an exit.
    if (MatchExitKey(code)) {
      result = defaultType;
      break;
    }
    if (code.size() == 1 && std::string("RP+-D").find(code[0]) != std::string::npos) {
      result = code[0] == '+' ? 'R' : code[0] == '-' ? 'P' : code[0];
      break;
    }
    // Enter accepts a default that is a real type; on a blank default it beeps.
    if (code == key::kEnter && (defaultType == 'R' || defaultType == 'P')) {
      result = defaultType;
      break;
    }
    Beep();
  }
  CursorOff();
  SetColour("q");
  WriteAt(row, col, TypeText(result));
  return result;
}

std::string EnterLineReference(int slot, const std::string& defaultReference) {
  EditorState& editor = Editor();
  editor.PromptMessage = "Enter the reference number to search for";
  ShowMessage(editor.PromptMessage);
  editor.CaseMode = 1;
  std::string reference = defaultReference;
  EditText(SlotRow(slot), SlotColumn(slot) + kReferenceOffset, kReferenceWidth, reference, "");
  // The editor works on a copy, so an exit key gives back the default untouched.
  if (editor.ExitKeyIndex != 0) return defaultReference;
  return reference;
}

std::int32_t EnterLineAmount(int slot, char type, std::int32_t defaultAmount) {
  EditorState& editor = Editor();
  ShowMessage("Enter the amount as on the bank statement");
  std::string value = MoneyText(defaultAmount, kAmountWidth);
  editor.PairedDecimals = "N";
  editor.DecimalPlaces = 2;
  const int offset = type == 'P' ? kPaymentOffset : kReceiptOffset;
  EditDecimal(SlotRow(slot), SlotColumn(slot) + offset, 7, value);
  if (editor.ExitKeyIndex != 0) return defaultAmount;
  return AmountFromText(value);
}

void ShowStatementLine(const ReconciliationState& state, int slot) {
  const StatementLine& line = state.lines[static_cast<std::size_t>(slot)];
  const int row = SlotRow(slot);
  const int col = SlotColumn(slot);
  SetColour("q");
  CursorOff();
  // The type position is blanked too, because EnterLineType leaves the type inherited from the
  // previous slot on the screen when an exit key ends it.
  if (!IsStatementLineUsed(line)) {
    WriteAt(row, col, Blanks(3));
    WriteAt(row, col + kReferenceOffset, Blanks(kReferenceWidth));
    WriteAt(row, col + kPaymentOffset, Blanks(kAmountWidth));
    WriteAt(row, col + kReceiptOffset, Blanks(kAmountWidth));
    return;
  }
  // Cut or padded to exactly 9 characters, so a shorter reference overwrites what a longer one
  // left behind.
  std::string reference = line.reference.substr(0, kReferenceWidth);
  reference.resize(kReferenceWidth, ' ');
  WriteAt(row, col + kReferenceOffset, reference);
  const std::string money = MoneyText(line.amount, kAmountWidth);
  // Both amount columns are written, one of them with blanks, so an abandoned change of type
  // cannot leave an amount in the wrong column.
  WriteAt(row, col + kPaymentOffset, line.type == 'P' ? money : Blanks(kAmountWidth));
  WriteAt(row, col + kReceiptOffset, line.type == 'R' ? money : Blanks(kAmountWidth));
}

// Reads the number at the start of the reference and adds 1: "000123" gives "124" and "12AB" gives
// "13". A reference that starts with a letter, or whose number is not above zero, returns false
// and leaves `next` alone, so the earlier suggestion stands.
bool NextDefaultReference(const std::string& reference, std::string& next) {
  std::size_t position = 0;
  while (position < reference.size() && reference[position] == ' ') ++position;
  bool negative = false;
  if (position < reference.size() && (reference[position] == '-' || reference[position] == '+')) {
    negative = reference[position] == '-';
    ++position;
  }
  double value = 0;
  while (position < reference.size() && std::isdigit(static_cast<unsigned char>(reference[position]))) {
    value = value * 10 + (reference[position] - '0');
    ++position;
  }
  if (position < reference.size() && reference[position] == '.') {
    double scale = 0.1;
    for (++position; position < reference.size() && std::isdigit(static_cast<unsigned char>(reference[position]));
         ++position) {
      value += (reference[position] - '0') * scale;
      scale /= 10;
    }
  }
  if (negative) value = -value;
  if (!(value > 0)) return false;
  char text[64];
  std::snprintf(text, sizeof text, "%.15g", value + 1);
  next = std::string(text).substr(0, kReferenceWidth);
  return true;
}

// Converts typed pounds to pence in whole numbers, avoiding binary fractions. Reading stops at the
// first character that does not fit, and text without digits gives 0.
std::int32_t AmountFromText(const std::string& text) {
  std::size_t position = 0;
  while (position < text.size() && text[position] == ' ') ++position;
  bool negative = false;
  if (position < text.size() && text[position] == '-') {
    negative = true;
    ++position;
  }
  std::int64_t pence = 0;
  for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])); ++position) {
    pence = pence * 10 + (text[position] - '0');
    // Stopping here keeps the multiplication by 100 within 64 bits; the value is already beyond
    // the 32-bit range and is limited at the end.
    if (pence > std::numeric_limits<std::int32_t>::max()) break;
  }
  pence *= 100;
  if (position < text.size() && text[position] == '.') {
    ++position;
    int digits = 0;
    std::int64_t decimals = 0;
    for (; position < text.size() && std::isdigit(static_cast<unsigned char>(text[position])) && digits < 3;
         ++position, ++digits) {
      decimals = decimals * 10 + (text[position] - '0');
    }
    // Two decimals are pence; a third rounds to the nearest penny.
    if (digits == 1) decimals *= 10;
    // "12.345" gives (345 + 5) / 10 = 35, so 1235 pence; "1.999" gives 100 and carries into the
    // pounds. The sign is applied afterwards, so negative amounts round the same way by size.
    if (digits == 3) decimals = (decimals + 5) / 10;
    pence += decimals;
  }
  if (negative) pence = -pence;
  if (pence > std::numeric_limits<std::int32_t>::max()) return std::numeric_limits<std::int32_t>::max();
  if (pence < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(pence);
}

void RunReconciliation() {
  ReconciliationState state;
  OpenReconciliation();
  // The entries of a posting stopped in the middle are put right from its
  // mark by the check: a mark made before would be lost then.
  if (const Status refused = RefuseUnfinishedWrite(true); !refused) {
    ShowMessage(refused.text() + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  for (;;) {
    StartEntryScreen(state);
    EnterStatementLines(state);
    ChooseAccountPeriodAndDirection(state);
    BeginAnomalySchedule(state);
    if (state.direction == 'F') {
      ForwardSearch(state);
    } else {
      ReverseSearch(state);
    }

    if (state.anomalies.count == 1) ReturnToMenu();
    if (state.anomalies.count > 1) {
      for (const std::string& line : AnomalyTotalLines(state.anomalies)) PrintLine(line);
      ReturnToMenu();
    }
    if (state.highestSlot < kStatementSlots) break;
    ShowMessage("Are there any more entries to reconcile [Y/N] ?");
    MoveCursor(25, 63);
    if (GetAnswer("YN") != "Y") break;
  }
  ListUnpresentedItemsAndReport(state.account, state.period);
  EndPrintRun();
  ReturnToMenu();
}

}  // namespace cashbook::bkverify
