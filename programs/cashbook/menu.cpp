// The main menu CASHBOOK: chooses the company and the function, fills the
// SharedState for it and chains to the function program, which chains
// back here when it is done.
#include <filesystem>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/company_lock.h"
#include "common/company_setup.h"
#include "common/installation.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/restore_offer.h"
#include "common/year_end_guard.h"
#include "platform/control.h"
#include "services/chain.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

struct MenuEntry {
  char key;
  const char* label;
  const char* program;
  const char* functionCode;
};

// The function code of every entry is its key, so that the two programs
// with two jobs see "7" (reconciliation) and "2" (VAT rates) as they expect.
constexpr MenuEntry kEntries[] = {
    {'1', "Data integrity check", "BKVERIFY", "1"},
    {'2', "VAT rate maintenance", "VATWORK", "2"},
    {'3', "VAT report", "VATWORK", "3"},
    {'4', "Nominal account search and history", "NOMHIST", "4"},
    {'5', "Nominal account maintenance", "NOMEDIT", "5"},
    {'6', "Year-end processing", "YEAREND", "6"},
    {'7', "Bank statement reconciliation", "BKVERIFY", "7"},
    {'8', "Receipts and payments", "TXENTRY", "8"},
    {'9', "Bank statement import", "BKVERIFY", "9"},
    {'A', "Nominal report", "NOMREPT", "A"},
    {'B', "VAT return", "VATRETN", "B"},
    {'C', "Company details", "SETUPPGM", "C"},
};

void SetUpColours() {
  DefineColour("q", 14, 1, 10, 0);  // box lines and labels
  DefineColour("r", 15, 1, 15, 0);  // keys
  DefineColour("s", 11, 1, 2, 0);   // entry texts
  DefineColour("j", 0, 3, 0, 7);    // field being edited
  DefineColour("k", 0, 3, 0, 7);    // field after editing
}

// An error, whole: on the message line when it fits, otherwise in a box;
// then a key.  The error may quote files a user can edit: it is plain
// text, never mark-up.
void ShowError(const std::string& error) { ShowNotice(error, " - Press any key~B~"); }

void Frame(const std::string& subtitle) {
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame(subtitle);
}

// A blue panel with a double frame, rows top to bottom, columns 14 to 67.
void Panel(int top, int bottom) {
  SetColour("q");
  int left = 14;
  int style = -2;
  DrawBox(top, left, bottom - top - 1, 52, style, 0, 0);
}

[[noreturn]] void LeavePackage() {
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  MoveCursor(1, 1);
  CursorOn();
  platform::EndPackage(platform::kExitNormal);
}

// Asks before the package ends; returns when the answer is no.
void ConfirmLeave() {
  ShowMessage("Leave the cashbook package [Y/N] ? N~M:1~");
  CursorOn();
  const std::string answer = GetAnswer("~NY");
  if (answer == "Y") LeavePackage();
}

// Starts company setup from the chooser: a new company ("N") or the
// removal of one ("R"); no company is chosen yet.
[[noreturn]] void StartSetup(const std::string& functionCode) {
  SharedState& shared = Shared();
  shared.startedFromMenu = "Y";
  shared.functionCode = functionCode;
  shared.companyRecordNumber = 0;
  const InstallationSettings settings = LoadInstallationSettings();
  shared.printerCheck = settings.printerCheck;
  shared.keypad = settings.keypad;
  shared.printerName = settings.printerName;
  shared.displaySwitch = settings.display;
  shared.printToPort = static_cast<std::int16_t>(settings.printToPort);
  ShowMessage("Starting company setup - Please Wait");
  ChainTo("SETUPPGM");
}

// A folder without an installation: the bookkeeper may make one here and
// go on to the first company.
void OfferNewInstallation() {
  FillHeadingTexts("New installation", "");
  Frame("NEW INSTALLATION");
  Panel(7, 14);
  SetColour("q");
  PrintAt(9, 18, "There is no cashbook installation in the folder");
  SetColour("s");
  std::error_code ignored;
  std::string folder = std::filesystem::current_path(ignored).string();
  if (folder.size() > 46) folder = "..." + folder.substr(folder.size() - 43);
  MoveCursor(10, 18);
  WriteText(folder);  // a path: a "~" in it is no mark-up
  SetColour("q");
  PrintAt(12, 18, "A new installation keeps the books of one or");
  PrintAt(13, 18, "more companies in this folder.");
  ShowMessage("Create a new installation here [Y/N] ? Y~M:1~");
  CursorOn();
  if (GetAnswer("~YN") != "Y") LeavePackage();
  CursorOff();
  ShowMessage("Creating the installation - Please Wait");
  if (Status made = CreateInstallation("."); !made) {
    ShowError(made.text());
    GetKey();
    LeavePackage();
  }
  StartSetup("N");
}

// The company chooser; returns the control record of the chosen company.
int ChooseCompany() {
  if (!HasInstallation(".")) OfferNewInstallation();
  for (;;) {
    std::vector<std::string> names;
    std::string error;
    FillHeadingTexts("Company selection", "ALL");
    Frame("SELECT COMPANY");
    if (!ReadCompanyNames(error, names)) {
      ShowError(error);
      LeavePackage();
    }
    if (names.empty()) {
      ShowMessage("No companies yet: N to set up a new company, ESC to leave");
      const std::string answer = GetAnswer("N~");
      if (answer == "N") StartSetup("N");
      ConfirmLeave();
      continue;
    }
    // As many as fit above the number field; any number can be typed.
    const int shown = std::min<int>(static_cast<int>(names.size()), 11);
    Panel(6, 9 + shown);
    SetColour("q");
    PrintAt(7, 18, "Company");
    for (int i = 0; i < shown; ++i) {
      const std::string number = std::to_string(i + 1);
      PrintAt(8 + i, 18, "~r~" + std::string(3 - number.size(), ' ') + number + "~s~  ");
      WriteText(names[i]);  // data: a "~" in a name is no mark-up
    }
    SetColour("q");
    PrintAt(21, 18, "Company number :");
    PrintAt(22, 18, "~r~N~q~ New company   ~r~R~q~ Remove a company");
    Editor().PromptMessage.clear();
    SetExitKey(1, key::kEscape);
    SetExitKey(2, "N");
    SetExitKey(3, "R");
    SetExitKeys("YYYNNNNNNNNN");
    ShowMessage("Enter the company number, N for a new one - ESC to leave the package");
    std::string value;
    EditInteger(21, 35, 3, value, 0);
    if (Editor().ExitKeyIndex == 1) {
      ConfirmLeave();
      continue;
    }
    if (Editor().ExitKeyIndex == 2) StartSetup("N");
    if (Editor().ExitKeyIndex == 3) StartSetup("R");
    const int number = std::stoi(value);
    if (number >= 1 && number <= static_cast<int>(names.size())) return number + 1;
    ShowMessage("There is no company " + value + " - Press any key~B~");
    GetKey();
  }
}

void ShowSettingValue(int row, const std::string& label, const std::string& value) {
  SetColour("q");
  PrintAt(row, 18, label);
  SetColour("s");
  // A typed value is text: a "~" in it is no mark-up.
  MoveCursor(row, 44);
  WriteText(value);
  PrintAt(0, 0, "~E~");
}

// The settings screen: the five menu settings and the printer output.
void EditSettings() {
  InstallationSettings settings = LoadInstallationSettings();
  Frame("MENU SETTINGS");
  Panel(6, 16);
  SetExitKey(1, key::kEscape);
  SetExitKeys("YNNNNNNNNNNN");
  Editor().CaseMode = 1;
  struct Field {
    const char* label;
    const char* prompt;
    std::string* text;
    int width;
    const char* allowed;
  };
  std::string printToPort = settings.printToPort != 0 ? "Y" : "N";
  std::string outputKind = settings.printerOutputKind == "file"        ? "F"
                           : settings.printerOutputKind == "command"   ? "C"
                           : settings.printerOutputKind == "pdf"       ? "P"
                           : settings.printerOutputKind == "pdffolder" ? "Q"
                                                                       : "D";
  Field fields[] = {
      {"Colour display (C/M)", "C for a colour display, M for monochrome", &settings.display, 1,
       "CM"},
      {"Num Lock for numbers (Y/N)", "Y switches Num Lock on while numbers are typed",
       &settings.keypad, 1, "YN"},
      {"Check printer first (Y/N)", "Y asks the printer whether it is ready before printing",
       &settings.printerCheck, 1, "YN"},
      {"Printer name", "The printer of the PRINTERS.DRV file (blank: the first)",
       &settings.printerName, 20, ""},
      {"Print reports (Y/N)", "Y prints reports, N shows them on the screen", &printToPort, 1,
       "YN"},
      {"Printer output F/D/C/P/Q", "F file, D file per run, C command, P PDF file, Q PDF per run",
       &outputKind, 1, "FDCPQ"},
      {"File, folder or command", "Where the printed reports go", &settings.printerOutputTarget,
       30, ""},
  };
  const int count = static_cast<int>(std::size(fields));
  for (int i = 0; i < count; ++i) {
    ShowSettingValue(7 + i, fields[i].label, *fields[i].text);
  }
  for (int i = 0; i < count;) {
    Editor().CaseMode = (i == 3 || i == 6) ? 0 : 1;
    ShowMessage(std::string(fields[i].prompt) + " - ESC to finish");
    std::string value = *fields[i].text;
    EditText(7 + i, 44, fields[i].width, value, fields[i].allowed);
    if (Editor().ExitKeyIndex == 1) break;
    if (!value.empty() || i == 3) *fields[i].text = value;
    ++i;
  }
  Editor().CaseMode = 0;
  settings.printToPort = printToPort == "Y" ? -1 : 0;
  settings.printerOutputKind = outputKind == "F"   ? "file"
                               : outputKind == "C" ? "command"
                               : outputKind == "P" ? "pdf"
                               : outputKind == "Q" ? "pdffolder"
                                                   : "folder";
  if (settings.printerOutputTarget.empty()) settings.printerOutputTarget = "PRINTOUT";
  ShowMessage("Save these settings [Y/N] ? Y~M:1~");
  CursorOn();
  if (GetAnswer("~YN") == "Y") {
    if (const Status saved = SaveInstallationSettings(settings); !saved) {
      ShowError(saved.text());
    }
  }
}

// The function menu of one company; chains to the chosen program or comes
// back when the bookkeeper wants another company.
void FunctionMenu(int companyRecord) {
  for (;;) {
    std::string error;
    if (!PrepareSharedState(companyRecord, "", error)) {
      Frame("MAIN MENU");
      ShowError(error);
      return;
    }
    Screen().ColourDisplay = Shared().displaySwitch == "C" ? -1 : 0;
    Frame("MAIN MENU");
    // The panel grows with the entries; the three choices below them
    // follow on one line when the entries leave too little room.
    const int entries = static_cast<int>(std::size(kEntries));
    const int firstRow = 9;
    const int extrasRow = firstRow + entries + 1;
    const bool extrasOnOneLine = extrasRow + 3 > 23;
    Panel(6, extrasOnOneLine ? extrasRow + 1 : extrasRow + 3);
    SetColour("q");
    PrintAt(7, 18, "Company : ~s~");
    WriteText(Shared().headings[1]);
    int row = firstRow;
    std::string answers;
    for (const MenuEntry& entry : kEntries) {
      PrintAt(row++, 20, std::string("~r~") + entry.key + "~s~   " + entry.label);
      answers += entry.key;
    }
    if (extrasOnOneLine) {
      PrintAt(extrasRow, 20, "~r~O~s~ Other company  ~r~S~s~ Settings  ~r~ESC~s~ Leave");
    } else {
      PrintAt(extrasRow, 20, "~r~O~s~   Choose another company");
      PrintAt(extrasRow + 1, 20, "~r~S~s~   Settings");
      PrintAt(extrasRow + 2, 20, "~r~ESC~s~ Leave the package");
    }
    answers += "OS~";
    ShowMessage("Press the key of the function");
    const std::string choice = GetAnswer(answers);
    if (choice == "\x1b") {
      ConfirmLeave();
      continue;
    }
    if (choice == "O") return;
    if (choice == "S") {
      EditSettings();
      continue;
    }
    for (const MenuEntry& entry : kEntries) {
      if (choice[0] != entry.key) continue;
      if (!PrepareSharedState(companyRecord, entry.functionCode, error)) break;
      // A program that writes the company's files holds its lock until
      // the menu starts again; another copy of the package may have it.
      if (const Status locked = LockCompanyForProgram(entry.program); !locked) {
        ShowError(locked.text());
        break;
      }
      // A company whose year end was interrupted is restored first.
      const InterruptedYearEndNotice notice = CheckInterruptedYearEnd(entry.program);
      if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
        ReleaseCompanyLock();
        ShowNotice(notice.text, " - Press any key~B~");
        break;
      }
      if (notice.verdict == InterruptedYearEndVerdict::Warn) ShowNotice(notice.text, " - Press any key to go on~B~");
      ShowMessage(std::string("Starting ") + entry.label + " - Please Wait");
      ChainTo(entry.program);
    }
  }
}

}  // namespace

void CashbookMenuMain() {
  SetStandardKeyCodes(Shared().keyCodes);
  ScreenInit();
  const InstallationSettings settings = LoadInstallationSettings();
  Screen().ColourDisplay = settings.display == "C" ? -1 : 0;
  SetUpColours();
  SharedState& shared = Shared();
  // Back from a function program: the same company again.
  int companyRecord = shared.startedFromMenu == "Y" ? shared.companyRecordNumber : 0;
  for (;;) {
    if (companyRecord < 2) {
      companyRecord = ChooseCompany();
      // A year end of this company that was interrupted can be undone first.
      std::string error;
      if (PrepareSharedState(companyRecord, "", error)) OfferToRestoreInterruptedYearEnd();
    }
    FunctionMenu(companyRecord);
    companyRecord = 0;
  }
}

}  // namespace cashbook
