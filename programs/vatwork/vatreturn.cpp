// VATRETN: the VAT return.  Shows the nine boxes for a VAT report
// selection, prints them, sets which box each VAT code feeds, and exports
// the submission body (JSON) with its audit trail (CSV) for filing through
// Making Tax Digital software.  Started by the main menu; chains back.
#include <filesystem>
#include <string>
#include <vector>

#include "common/books.h"
#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/vat_filed.h"
#include "platform/files.h"
#include "platform/output_target.h"
#include "programs/vatwork/vat_return.h"
#include "programs/vatwork/vat_selections.h"
#include "services/chain.h"
#include "services/help_screen.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

using vatreturn::VatReturn;

constexpr const char* kExportFolder = "EXPORT";
constexpr int kInfoRow = 7;
constexpr int kEditRow = 19;

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

void ClearBoxRows() {
  for (int row = kInfoRow; row <= kEditRow; ++row) PrintAt(row, 5, std::string(72, ' '));
}

// A VAT quarter need not start with the financial year: a selection of
// one or two pages at the start of the year finishes a quarter that began
// in the year before, one at the end of the year a quarter that goes on
// into the next.  When that other year is closed (or this one is), its
// pages are read there: the note says so.  "" when the selection cuts no
// quarter.
std::string QuarterNote(int selection) {
  vatwork::SelectionTable selections{};
  vatwork::ReadSelections(selections);
  const vatwork::PageRange range = vatwork::SelectedRange(selections, selection);
  const int pages = range.finish - range.start + 1;
  if (range.start < 1 || pages < 1 || pages >= 3) return "";
  const CompanyDetails start = GetCompanyDetails(Shared().company);
  if (!start.HasYearStart()) return "";
  if (range.start == 1) {
    const std::vector<ClosedYear> closed = FindClosedYears(Shared().companyCode, start);
    if (closed.empty() || closed.front().start.yearStartYear + 1 != start.yearStartYear ||
        closed.front().start.yearStartMonth != start.yearStartMonth) {
      return "";
    }
    return "The quarter began in the closed year " +
           FinancialYearName(start.yearStartYear - 1, start.yearStartMonth) + ": read those pages there";
  }
  if (range.finish == 12 && ReadingClosedYear()) {
    return "The quarter goes on into the next year " +
           FinancialYearName(start.yearStartYear + 1, start.yearStartMonth) + ": read those pages there";
  }
  return "";
}

void ShowReturn(const VatReturn& vatReturn) {
  SetColour("q");
  ClearBoxRows();
  if (vatReturn.lastPage < vatReturn.startPage) {
    PrintAt(kInfoRow, 6, "No VAT figures for the pages of selection " + std::to_string(vatReturn.selection));
    return;
  }
  PrintAt(kInfoRow, 6,
          "Selection " + std::to_string(vatReturn.selection) + ": pages " + std::to_string(vatReturn.startPage) +
              " to " + std::to_string(vatReturn.lastPage) + " in the cashbook");
  const auto& boxes = vatReturn.boxes;
  for (int box = 1; box <= 9; ++box) {
    std::string label = vatreturn::BoxLabels()[static_cast<std::size_t>(box - 1)];
    if (box == 5 && !boxes.toPay()) label = "Net VAT to reclaim (Box 3 - Box 4)";
    // At most 70 columns with "  TO RECLAIM": the box holds 71.
    std::string line = "Box " + std::to_string(box) + "  " + Padded(label, 38) + vatreturn::BoxAmount(boxes, box, 13);
    if (box == 5) line += boxes.toPay() ? "  TO PAY" : "  TO RECLAIM";
    PrintAt(kInfoRow + 1 + box, 6, line);
  }
  if (const std::string note = QuarterNote(vatReturn.selection); !note.empty()) PrintAt(kEditRow - 1, 6, note);
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  MoveCursor(kEditRow, 6);
  WriteText("VAT registration number : " + (details.vatNumber.empty() ? "not recorded" : details.vatNumber));
}

VatReturn Calculate(int selection) {
  ShowMessage("Calculating VAT figures - Please Wait ....");
  vatwork::SelectionTable selections{};
  vatwork::ReadSelections(selections);
  const vatwork::PageRange range = vatwork::SelectedRange(selections, selection);
  return vatreturn::CalculateVatReturn(selection, range.start, range.finish);
}

// Asks for a selection number; returns the current one on Escape.
int AskSelection(int current) {
  SetExitKeys("YNNNNNNNNNNN");
  for (;;) {
    ShowMessage("Enter the VAT report selection, 1 to 13");
    SetColour("q");
    PrintAt(kEditRow, 6, Padded("Selection :", 70));
    std::string value = std::to_string(current);
    EditInteger(kEditRow, 18, 2, value, 0);
    if (Editor().ExitKeyIndex != 0) return current;
    const int chosen = value.empty() ? 0 : std::stoi(value);
    if (chosen >= 1 && chosen <= vatwork::kSelectionCount) return chosen;
    ShowMessage("Number is out of range : 1 to 13 only~B~");
    GetKey();
  }
}

// The kinds of VAT codes 1 to 9, one after another: a kind letter sets it,
// Enter keeps it, Escape ends.  Returns true when one was changed.
bool EditKinds() {
  SetColour("q");
  ClearBoxRows();
  PrintAt(kInfoRow, 6, "CODE  NAME        KIND  S standard  R reduced  Z zero  E exempt");
  PrintAt(kInfoRow + 1, 6, "                        O outside the scope  A acquisition  D dispatch");
  auto showKind = [](int code) {
    const char kind = vatreturn::VatKind(code);
    // The name is data: a "~" in it is text, not mark-up.
    MoveCursor(kInfoRow + 2 + code, 6);
    WriteText(" " + std::to_string(code) + "    " + TextOf(Shared().vatTable[static_cast<std::size_t>(code)].name) +
              "  " + std::string(1, kind) + "  " + Padded(vatreturn::VatKindName(kind), 20));
  };
  for (int code = 1; code <= 9; ++code) showKind(code);
  bool changed = false;
  for (int code = 1; code <= 9; ++code) {
    ShowMessage("Kind of VAT code " + std::to_string(code) + ": S R Z E O A D, Enter keeps it, ESC ends");
    MoveCursor(kInfoRow + 2 + code, 24);
    CursorOn();
    for (;;) {
      const std::string key = GetKey();
      if (key == key::kEscape) {
        CursorOff();
        return changed;
      }
      if (key == key::kEnter) break;
      const char letter = key.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))) : 0;
      if (letter != 0 && std::string(vatreturn::kVatKinds).find(letter) != std::string::npos) {
        vatreturn::SetVatKind(code, letter);
        changed = true;
        showKind(code);
        break;
      }
      Beep();
    }
    CursorOff();
  }
  return changed;
}

// After an export: the period is marked filed only when the bookkeeper
// says so (an export made to check the figures closes nothing).  Its
// pages then take a change only after a question, and --post none.
void OfferToMarkFiled(const VatReturn& vatReturn, const std::string& key) {
  for (const FiledVatPeriod& period : LoadFiledVatPeriods()) {
    if (period.key != key) continue;
    ShowMessage("Period " + key + " was filed before, on " + FiledOnText(period) + " - Press any key");
    GetKey();
    return;
  }
  ShowMessage("Mark period " + key + " as filed [Y/N] ? N~M:1~");
  CursorOn();
  const std::string answer = GetAnswer("~NY");
  CursorOff();
  if (answer != "Y") return;
  vatwork::SelectionTable selections{};
  vatwork::ReadSelections(selections);
  const vatwork::PageRange range = vatwork::SelectedRange(selections, vatReturn.selection);
  // The year the pages belong to, as the books find it (a company that
  // never recorded its year start goes by its earliest entries).
  Books books;
  books.Open("");
  const Status status = MarkVatPeriodFiled(key, range.start, range.finish, books.Details());
  if (status) {
    ShowMessage("Period " + key + " is marked as filed - Press any key");
  } else {
    ShowMessage(status.text() + "~B~ - Press any key");
  }
  GetKey();
}

void Export(const VatReturn& vatReturn) {
  if (vatReturn.lastPage < vatReturn.startPage) {
    ShowMessage("No VAT figures to export~B~ - Press any key");
    GetKey();
    return;
  }
  SetExitKeys("YNNNNNNNNNNN");
  Editor().CaseMode = 1;
  std::string key;
  for (;;) {
    ShowMessage("Enter HMRC's period key of this return (4 characters)");
    SetColour("q");
    PrintAt(kEditRow, 6, Padded("Period key :", 70));
    EditText(kEditRow, 19, 4, key, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#");
    if (Editor().ExitKeyIndex != 0) {
      Editor().CaseMode = 0;
      return;
    }
    if (vatreturn::ValidPeriodKey(key)) break;
    ShowMessage("A period key has 4 letters, digits or #~B~ - Press any key");
    GetKey();
  }
  Editor().CaseMode = 0;
  const std::string stem = std::string(kExportFolder) + "/VAT-" + Shared().companyCode + "-" + key;
  const std::string files[] = {stem + ".json", stem + "-AUDIT.csv"};
  const std::string contents[] = {vatreturn::SubmissionJson(vatReturn.boxes, key), vatreturn::AuditCsv(vatReturn)};
  // Both files pass the output rule before either is written.
  for (const std::string& file : files) {
    const platform::OutputCheck check = platform::CheckOutputTarget(file, platform::OutputKind::File);
    if (check.Refused()) {
      ShowNotice("Not exported: " + check.Text(), " - Press any key~B~");
      return;
    }
  }
  std::error_code error;
  std::filesystem::create_directories(kExportFolder, error);
  bool written = true;
  for (int i = 0; i < 2 && written; ++i) {
    int fd = -1;
    platform::OutputCheck check;
    int failure = platform::OpenOutputFile(files[i], platform::OutputMode::Replace, fd, check);
    if (failure == 0) failure = platform::WriteAll(fd, contents[i]);
    if (fd >= 0 && platform::CloseOutputFile(fd) != 0) failure = platform::error::kDeviceIo;
    if (check.Refused()) {
      ShowNotice("Not exported: " + check.Text(), " - Press any key~B~");
      return;
    }
    written = failure == 0;
  }
  std::string shown = stem;
  for (char& c : shown) {
    if (c == '~') c = '?';
  }
  if (!written) {
    ShowMessage("The export could not be written to " + std::string(kExportFolder) + "~B~ - Press any key");
  } else {
    ShowMessage("Written " + shown + ".json and -AUDIT.csv - Press any key");
  }
  GetKey();
  if (written) OfferToMarkFiled(vatReturn, key);
}

void PrintReturn(const VatReturn& vatReturn) {
  if (vatReturn.lastPage < vatReturn.startPage) {
    ShowMessage("No VAT figures for specified pages~B~ - Press any key");
    GetKey();
    return;
  }
  ShowMessage("Printing VAT return - Please Wait ....");
  vatreturn::SetReturnHeadings(vatReturn);
  ChoosePrintOutput();
  BeginPrintRun();
  for (std::string& line : vatreturn::ReturnBodyLines(vatReturn)) PrintLine(line);
  EndPrintRun();
}

void RunVatReturnScreen() {
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
  SetExitKey(1, key::kEscape);
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame("VAT RETURN");
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  if (details.vatRegisteredRecorded && !details.vatRegistered) {
    ShowMessage("This company is not registered for VAT - Press any key~B~");
    GetKey();
    return;
  }
  ShadowBox(6, 3, 14, 72, 2);
  int selection = Shared().company.vatReportSelection;
  if (selection < 1 || selection > vatwork::kSelectionCount) selection = 1;
  VatReturn vatReturn = Calculate(selection);
  ShowReturn(vatReturn);
  for (;;) {
    ShowMessage("S Selection  P Print  K VAT code kinds  E Export  F1 Help  ESC Return");
    const std::string key = GetKey();
    if (key == key::kEscape) return;
    const char letter = key.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))) : 0;
    if (key == key::kF1) {
      ShowHelpScreen("VATRETN.HLP");
    } else if (letter == 'S') {
      selection = AskSelection(selection);
      vatReturn = Calculate(selection);
    } else if (letter == 'P') {
      PrintReturn(vatReturn);
    } else if (letter == 'K' && ReadingClosedYear()) {
      ShowMessage(std::string(kClosedYearReadOnly) + " - Press any key~B~");
      GetKey();
    } else if (letter == 'K') {
      if (EditKinds()) {
        SaveVatTable();
        vatReturn = Calculate(selection);
      }
    } else if (letter == 'E') {
      Export(vatReturn);
    } else {
      continue;
    }
    ShowReturn(vatReturn);
  }
}

}  // namespace

void VatreturnMain() {
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings();
  LoadPrinterDriver();
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  RunVatReturnScreen();
  ReturnToMenu();
}

}  // namespace cashbook
