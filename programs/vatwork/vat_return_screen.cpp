// VATRETN: the VAT return.  Shows the nine boxes for a VAT report
// selection, prints them, sets which box each VAT code feeds, exports the
// submission body (JSON) with its audit trail (CSV) for filing through
// other Making Tax Digital software, and sends the return to HMRC itself
// (programs/vatwork/mtd_vat.h).  Started by the main menu; chains back.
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
#include "programs/vatwork/mtd_vat_screen.h"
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

std::string PageNumberText(int page) {
  std::string digits = "00" + std::to_string(page);
  return digits.substr(digits.size() - 3);
}

// The months of a page range as the bookkeeper knows them: "April to June
// 2025", "December 2025 to February 2026", "May 2025"; "" when the year
// start is not recorded or the range holds no page of the year.
std::string PeriodText(int start, int finish) {
  static constexpr const char* kMonths[12] = {"January", "February", "March",     "April",   "May",      "June",
                                              "July",    "August",   "September", "October", "November", "December"};
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  if (!details.HasYearStart() || start < 1 || finish < start || finish > 12) return "";
  const auto month = [&](int page, int& year) {
    const int index = details.yearStartMonth - 1 + page - 1;
    year = details.yearStartYear + index / 12;
    return std::string(kMonths[index % 12]);
  };
  int firstYear = 0;
  int lastYear = 0;
  const std::string first = month(start, firstYear);
  const std::string last = month(finish, lastYear);
  if (start == finish) return first + " " + std::to_string(firstYear);
  if (firstYear == lastYear) return first + " to " + last + " " + std::to_string(lastYear);
  return first + " " + std::to_string(firstYear) + " to " + last + " " + std::to_string(lastYear);
}

// "1  pages 001 to 003  April to June 2025": a selection with its dates.
std::string SelectionText(int selection, int start, int finish) {
  std::string text = (selection < 10 ? " " : "") + std::to_string(selection) + "  ";
  if (start < 1 || finish < start) return text + "no pages";
  text += "pages " + PageNumberText(start) + " to " + PageNumberText(finish);
  if (const std::string period = PeriodText(start, finish); !period.empty()) text += "  " + period;
  return text;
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
  PrintAt(kInfoRow, 6, "Selection " + SelectionText(vatReturn.selection, vatReturn.startPage, vatReturn.lastPage));
  const auto& boxes = vatReturn.boxes;
  for (int box = 1; box <= 9; ++box) {
    // At most 70 columns with "  TO RECLAIM": the box holds 71.
    std::string line = "Box " + std::to_string(box) + "  " + Padded(vatreturn::BoxLabel(boxes, box), 38) +
                       vatreturn::BoxAmount(boxes, box, 13);
    if (box == 5) line += vatreturn::Box5Direction(boxes);
    PrintAt(kInfoRow + 1 + box, 6, line);
  }
  if (const std::string note = QuarterNote(vatReturn.selection); !note.empty()) {
    PrintAt(kEditRow - 1, 6, note);
  } else if (const int months = vatReturn.lastPage - vatReturn.startPage + 1; months != 3) {
    // A return covers a quarter: a selection of another length is said,
    // so that it is not filed for one by mistake.
    PrintAt(kEditRow - 1, 6,
            "Not a whole quarter: this selection covers " + std::to_string(months) +
                (months == 1 ? " month" : " months"));
  }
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

// Asks for a selection number with the thirteen selections and their
// dates listed in the box; returns the current one on Escape.  A number
// out of range is said on the message line and the field is offered
// again with it, so that the next key goes into the field.
int AskSelection(int current) {
  SetExitKeys("YNNNNNNNNNNN");
  vatwork::SelectionTable selections{};
  vatwork::ReadSelections(selections);
  SetColour("q");
  ClearBoxRows();
  for (int selection = 1; selection <= vatwork::kSelectionCount; ++selection) {
    const VatControlRecord& record = selections[static_cast<std::size_t>(selection)];
    PrintAt(kInfoRow + selection - 1, 6, Padded(SelectionText(selection, record.startPage, record.finishPage), 70));
  }
  // Written from column 1 at the full width, so that the field follows it.
  const std::string prompt = "Enter the VAT report selection, 1 to 13 :";
  std::string value = std::to_string(current);
  bool refused = false;
  for (;;) {
    if (!refused) ShowMessage(Padded(prompt, 74));
    EditInteger(25, static_cast<int>(prompt.size()) + 2, 2, value, 0);
    if (Editor().ExitKeyIndex != 0) return current;
    const int chosen = value.empty() ? 0 : std::stoi(value);
    if (chosen >= 1 && chosen <= vatwork::kSelectionCount) return chosen;
    // The reason stands where the prompt stood; the field keeps its place.
    ShowMessage(Padded("Number is out of range : 1 to 13 only", 74) + "~B~");
    refused = true;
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
  // A key refused, or not confirmed, is offered again as it was, with the
  // cursor after it: the reason stays on the message line until the next
  // key, which goes into the field.
  bool again = false;
  const std::string prompt = "Enter HMRC's period key of this return (4 characters)";
  for (;;) {
    if (!again) ShowMessage(prompt);
    SetColour("q");
    PrintAt(kEditRow, 6, Padded("Period key :", 70));
    Editor().PromptMessage = prompt;
    Editor().InputStartMode = again ? 1 : 0;
    Editor().CursorAtEnd = again ? -1 : 0;
    EditText(kEditRow, 19, 4, key, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#");
    Editor().InputStartMode = 0;
    Editor().CursorAtEnd = 0;
    Editor().PromptMessage.clear();
    if (Editor().ExitKeyIndex != 0) {
      Editor().CaseMode = 0;
      return;
    }
    again = true;
    if (!vatreturn::ValidPeriodKey(key)) {
      ShowMessage("A period key has 4 letters, digits or #~B~");
      continue;
    }
    // The key names the period HMRC expects: it is confirmed with the
    // period's dates before anything is written.
    std::string period = PeriodText(vatReturn.startPage, vatReturn.lastPage);
    if (period.empty()) period = "pages " + PageNumberText(vatReturn.startPage) + " to " + PageNumberText(vatReturn.lastPage);
    ShowMessage("Export " + period + " as period " + key + " [Y/N] ? N~M:1~");
    CursorOn();
    const std::string answer = GetAnswer("~NY");
    CursorOff();
    if (answer == "Y") break;
    ShowMessage(prompt);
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
  // A folder that cannot be made is reported as the files would be.
  bool written = platform::MakeFolders(kExportFolder) == 0;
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
    ShowMessage("S Selection  P Print  K Kinds  E Export  H To HMRC  F1 Help  ESC Return");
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
    } else if (letter == 'H' && ReadingClosedYear()) {
      ShowMessage(std::string(kClosedYearReadOnly) + " - Press any key~B~");
      GetKey();
    } else if (letter == 'H') {
      if (vatReturn.lastPage < vatReturn.startPage) {
        ShowMessage("No VAT figures to send~B~ - Press any key");
        GetKey();
      } else {
        mtdvat::SubmitReturnOnScreen(selection);
        // The period just sent is now among the filed ones.
        vatReturn = Calculate(selection);
      }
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
