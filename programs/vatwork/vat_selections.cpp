#include "programs/vatwork/vat_selections.h"

#include <algorithm>
#include <cstdint>
#include <utility>

#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "programs/vatwork/vat_report.h"
#include "services/file_layer.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::vatwork {
namespace {

constexpr int kPageDigits = 3;
constexpr int kSelectionRow = 19;
constexpr int kSelectionFieldColumn = 48;

std::string SignedNumber(int value) { return (value >= 0 ? " " : "") + std::to_string(value); }

// The value an integer field ends with: an optional "-" and digits.
// Digits beyond the 16-bit range are held at its ends.
std::int16_t FieldValue(const std::string& text) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = std::min<long>(value * 10 + (text[i] - '0'), 32768);
  }
  if (negative) value = -value;
  return static_cast<std::int16_t>(std::clamp<long>(value, -32768, 32767));
}

std::string PageText(int page) { return ZeroPadded(page, kPageDigits); }

// Where selection n's starting page stands; its finishing page is 7
// columns further right.
struct FieldPosition {
  int row = 0;
  int col = 0;
};
FieldPosition PositionOf(int selection) {
  if (selection <= 6) return {selection + 10, 28};
  return {selection + 4, 49};
}

[[noreturn]] void TransferFailed(int error, const char* what, int record, int file) {
  platform::RaiseRuntimeError(error, std::string(what) + " record " + std::to_string(record) + " of file #" +
                                         std::to_string(file) + ": " + platform::ErrorDescription(error));
}

// The double rule across the box with the column rules meeting it from
// below (╤) or from above (╧): columns 21 to 60, junctions at columns 26,
// 39, 42 and 47.
std::string SeparatorRow(char junction) {
  auto rule = [](std::size_t count) { return std::string(count, '\xCD'); };
  return "\xCC" + rule(4) + junction + rule(12) + junction + rule(2) + junction + rule(4) + junction + rule(12) + "\xB9";
}

void DrawScreen() {
  ClearWindow(5, 1, 23, 80, 0);
  DrawProgramFrame("PRINT VAT REPORT");
  ShowMessage("Reading VAT control file");
}

void DrawTable(const SelectionTable& selections) {
  ShadowBox(8, 20, 11, 38, 2);
  PrintAt(9, 23, "No.  Page Range      No.  Page Range");
  PrintAt(10, 21, SeparatorRow('\xD1'));
  for (int n = 1; n <= 6; ++n) PrintAt(n + 10, 23, SelectionLine(n, selections[n]));
  for (int n = 7; n <= kSelectionCount; ++n) {
    PrintAt(n + 4, 39, "\xB3");
    PrintAt(n + 4, 42, "\xB3");
    PrintAt(n + 4, 44, SelectionLine(n, selections[n]));
  }
  PrintAt(17, 26, "\xB3");
  PrintAt(18, 21, SeparatorRow('\xCF'));
  PrintAt(kSelectionRow, 26, "VAT Report selection :" + SignedNumber(Shared().company.vatReportSelection));
}

// One page field of the amendment pass; shows the field's value again as
// three digits when the edit ends.  Returns false when it ended with
// Escape.
bool EditPage(int row, int col, std::int16_t current, std::int16_t& entered) {
  std::string value = std::to_string(current);
  EditInteger(row, col, kPageDigits, value, 0);
  entered = FieldValue(value);
  PrintAt(row, col, PageText(entered));
  return Editor().ExitKeyIndex == 0;
}

// Amends selections 1 to 13 in turn until Escape; `counter` ends above 1.
void AmendmentPass(SelectionTable& selections, int& counter) {
  counter = 1;
  while (true) {
    const int n = counter;
    VatControlRecord& selection = selections[n];
    const FieldPosition start = PositionOf(n);
    const FieldPosition finish{start.row, start.col + 7};
    bool escaped = true;
    ShowMessage("Enter the starting page of this report");
    std::int16_t entered = 0;
    if (EditPage(start.row, start.col, selection.startPage, entered)) {
      selection.startPage = entered;
      ShowMessage("Enter the finishing page of this report");
      if (EditPage(finish.row, finish.col, selection.finishPage, entered)) {
        escaped = false;
        selection.finishPage = entered;
        if (selection.finishPage < selection.startPage) {
          std::swap(selection.startPage, selection.finishPage);
          PrintAt(start.row, start.col, PageText(selection.startPage));
          PrintAt(finish.row, finish.col, PageText(selection.finishPage));
        }
      }
    }
    ++counter;
    if (n == kSelectionCount || escaped) return;
  }
}

// Asks for the number of the current selection until it lies in 1 to 13
// or the question is left with Escape.
void ChooseReport() {
  std::int16_t& current = Shared().company.vatReportSelection;
  while (true) {
    ShowMessage("Select which report to print");
    std::string value = std::to_string(current);
    EditInteger(kSelectionRow, kSelectionFieldColumn, 2, value, 0);
    if (Editor().ExitKeyIndex != 0) return;
    const std::int16_t chosen = FieldValue(value);
    if (chosen > 0 && chosen <= kSelectionCount) {
      current = chosen;
      return;
    }
    ShowMessage("Number is out of range : 1 to 13 only~B~");
  }
}

// The next command key; F1 shows the help meanwhile.
std::string CommandKey() {
  std::string code = GetKey();
  while (code == key::kF1) {
    ShowHelpScreen("VATREP.HLP");
    code = GetKey();
  }
  if (code.size() == 1 && code[0] >= 'a' && code[0] <= 'z') code[0] = static_cast<char>(code[0] - 'a' + 'A');
  return code;
}

}  // namespace

void ReadSelections(SelectionTable& selections) {
  const int file = OpenRandom(CompanyFileName(kVatControlStem), VatControlRecord::kSize);
  // A failed open was shown and ignored in the error dialog; the
  // selections keep their values.
  if (file <= 0) return;
  for (int n = 1; n <= kSelectionCount; ++n) {
    if (CheckGet(file, n) != 0) continue;
    RecordBytes<VatControlRecord> bytes{};
    const int error = platform::ReadRecord(file, n, bytes.data());
    if (error != 0) TransferFailed(error, "reading", n, file);
    Decode(bytes.data(), selections[n]);
  }
  // Closed directly, so that its entry stays in the open-file table.
  platform::CloseFile(file);
}

void WriteSelections(const SelectionTable& selections) {
  const int file = OpenRandom(CompanyFileName(kVatControlStem), VatControlRecord::kSize);
  if (file <= 0) return;
  for (int n = 1; n <= kSelectionCount; ++n) {
    if (CheckPut(file, n) != 0) continue;
    const RecordBytes<VatControlRecord> bytes = EncodeRecord(selections[n]);
    PutAfterCheck(file, n, bytes.data());
  }
  platform::CloseFile(file);
}

std::string SelectionLine(int selection, const VatControlRecord& record) {
  std::string number = std::to_string(selection);
  if (number.size() < 2) number.insert(0, 1, ' ');
  return number + " \xB3 " + PageText(record.startPage) + " to " + PageText(record.finishPage);
}

PageRange SelectedRange(const SelectionTable& selections, int current) {
  if (current < 1 || current > kSelectionCount) return {};
  const VatControlRecord& selection = selections[static_cast<std::size_t>(current)];
  return {selection.startPage, selection.finishPage};
}

void RunVatReportScreen() {
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
  SetExitKeys("YNNNNNNNNNNN");
  SelectionTable selections{};
  DrawScreen();
  ReadSelections(selections);
  DrawTable(selections);

  VatFigures figures;
  int counter = 1;
  while (true) {
    ShowMessage("Press [A] to Amend any value or [P] to print report");
    std::string command;
    do {
      command = CommandKey();
    } while (command != "A" && command != "P" && command != key::kEscape);
    if (command == key::kEscape) break;
    if (command == "A") {
      AmendmentPass(selections, counter);
      ChooseReport();
    } else {
      const int current = Shared().company.vatReportSelection;
      const PageRange range = SelectedRange(selections, current);
      RunVatReport(current, range.start, range.finish, figures);
    }
  }

  // Selections amended while a closed year is read serve this run only:
  // nothing of the closed year is written.
  if (counter > 1 && !ReadingClosedYear()) {
    ShowMessage("Writing VAT control file");
    WriteSelections(selections);
    // This program holds the company's lock; the record is read again all
    // the same and only the selection changed in it.
    (void)SaveCompanyFields("VATWORK", kVatSelectionField);
  }
}

}  // namespace cashbook::vatwork
