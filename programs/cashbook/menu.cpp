// The main menu CASHBOOK: chooses the company and the function, fills the
// SharedState for it and chains to the function program, which chains
// back here when it is done.
#include <filesystem>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/company_lock.h"
#include "common/company_setup.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/restore_offer.h"
#include "common/year_end_guard.h"
#include "platform/control.h"
#include "programs/cashbook/runner.h"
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
    {'M', "Making Tax Digital", "MTD", "M"},
    {'Y', "Closed years", "", ""},
};

// The main menu's key that opens the closed years.
constexpr char kClosedYearsKey = 'Y';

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
    FillHeadingTexts("Company selection", "ALL");
    Frame("SELECT COMPANY");
    if (const Status read = ReadCompanyNames(names); !read) {
      ShowError(read.text());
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
    SetExitKey(4, key::kF1);
    SetExitKeys("YYYYNNNNNNNN");
    ShowMessage("Enter the company number, N for a new one, F1 for help - ESC to leave");
    std::string value;
    // Five digits: an installation may hold more than 998 companies.
    EditInteger(21, 35, 5, value, 0);
    const int exitKey = Editor().ExitKeyIndex;
    SetExitKeys("YNNNNNNNNNNN");
    if (exitKey == 4) {
      ShowHelpScreen("COMPANY.HLP");
      continue;
    }
    if (exitKey == 1) {
      ConfirmLeave();
      continue;
    }
    if (exitKey == 2) StartSetup("N");
    if (exitKey == 3) StartSetup("R");
    const int number = std::stoi(value);
    if (number >= 1 && number <= static_cast<int>(names.size())) return number + 1;
    ShowMessage("There is no company " + value + " - Press any key~B~");
    GetKey();
  }
}

// The settings box: labels from column 8, values from column 37, inside a
// double frame from column 5 to 76.
constexpr int kSettingsTop = 6;
constexpr int kSettingsLabelCol = 8;
constexpr int kSettingsValueCol = 37;
constexpr int kSettingsRight = 75;  // last column inside the frame

void ShowSettingValue(int row, const std::string& label, const std::string& value, int width) {
  SetColour("q");
  PrintAt(row, kSettingsLabelCol, label);
  SetColour("s");
  // A typed value is text: a "~" in it is no mark-up.  It is blanked to
  // its field's width only, so that the frame stays whole.
  std::string shown = value.substr(0, static_cast<std::size_t>(width));
  shown.resize(static_cast<std::size_t>(width), ' ');
  MoveCursor(row, kSettingsValueCol);
  WriteText(shown);
}

// The printer field: the driver record's name and its label.
std::string PrinterChoiceText(const std::string& name, const std::vector<PrinterDriverEntry>& printers) {
  std::string label = "(the first printer of PRINTERS.DRV)";
  if (!name.empty()) label = "(not in PRINTERS.DRV)";
  for (const PrinterDriverEntry& printer : printers) {
    if (printer.name == name) label = printer.label;
  }
  std::string text = name.empty() ? "" : name;
  text.resize(12, ' ');
  return text + label;
}

// Chooses the printer from the records of PRINTERS.DRV in a list under the
// field: Up and Down move, Enter takes the printer, Escape keeps the one
// there was.  Returns the key that ended the choice (Enter or Escape, or
// F1 after the help was shown).
std::string ChoosePrinter(int row, std::string& name, const std::vector<PrinterDriverEntry>& printers) {
  if (printers.empty()) {
    ShowMessage("PRINTERS.DRV lists no printers - Press any key~B~");
    GetKey();
    return key::kEnter;
  }
  int current = 0;
  for (int i = 0; i < static_cast<int>(printers.size()); ++i) {
    if (printers[static_cast<std::size_t>(i)].name == name) current = i;
  }
  const int shown = std::min<int>(static_cast<int>(printers.size()), 7);
  int height = shown + 2;
  int width = kSettingsRight - kSettingsValueCol + 2;
  const int top = row + 1;
  const std::string handle = SaveRegion(top, kSettingsValueCol - 1, height, width, 0);
  SetColour("q");
  int left = kSettingsValueCol - 1;
  int style = -1;
  DrawBox(top, left, shown, kSettingsRight - kSettingsValueCol, style, 0, 0);
  ShowMessage("Up and Down choose the printer, Enter takes it - ESC keeps it");
  CursorOff();
  int first = 0;
  std::string pressed;
  for (;;) {
    if (current < first) first = current;
    if (current >= first + shown) first = current - shown + 1;
    for (int line = 0; line < shown; ++line) {
      const PrinterDriverEntry& printer = printers[static_cast<std::size_t>(first + line)];
      SetColour(first + line == current ? "j" : "s");
      std::string text = printer.name;
      text.resize(12, ' ');
      text += printer.label;
      text.resize(static_cast<std::size_t>(kSettingsRight - kSettingsValueCol), ' ');
      MoveCursor(top + 1 + line, kSettingsValueCol);
      WriteText(text);
    }
    pressed = GetKey();
    const int count = static_cast<int>(printers.size());
    if (pressed == key::kUp) {
      current = (current + count - 1) % count;
    } else if (pressed == key::kDown) {
      current = (current + 1) % count;
    } else if (pressed == key::kHome) {
      current = 0;
    } else if (pressed == key::kEnd) {
      current = count - 1;
    } else if (pressed == key::kF1) {
      ShowHelpScreen("SETTINGS.HLP");
    } else if (pressed == key::kEnter) {
      name = printers[static_cast<std::size_t>(current)].name;
      break;
    } else if (pressed == key::kEscape) {
      break;
    } else {
      Beep();
    }
  }
  int restoredRow = 0;
  int restoredCol = 0;
  RestoreRegion("-" + handle, restoredRow, restoredCol);
  return pressed;
}

// The settings screen's fields as the bookkeeper edits them: the settings
// as they were and as they are being changed, and the one-letter texts of
// the choices that the settings file holds in other forms.
class SettingsScreen {
 public:
  SettingsScreen();
  SettingsScreen(const SettingsScreen&) = delete;
  SettingsScreen& operator=(const SettingsScreen&) = delete;

  // The frame, the box, the key line and every field; the editor's exit
  // keys for the fields.
  void Draw();
  // Edits the fields until the bookkeeper leaves: false when the changes
  // are not to be saved (N to the question), true otherwise.
  bool Edit();

  const InstallationSettings& Original() const { return original_; }
  const InstallationSettings& Settings() const { return settings_; }

 private:
  struct Field {
    const char* label;
    const char* prompt;
    std::string* text;
    int width;
    const char* allowed;
  };
  static constexpr int kPrinterField = 3;
  static constexpr int kTargetField = 6;
  static constexpr int kClientIdField = 9;
  static constexpr int kClientSecretField = 10;
  static constexpr int kFieldCount = 11;

  void Show(int i);
  // Edits the fields from `first` on until Escape or past the last;
  // returns the field the bookkeeper left from (kFieldCount: past the last).
  int EditFrom(int first);
  // The one-letter choices back into the settings.
  void TakeChoices();
  bool OutputChanged() const;
  bool Changed() const;

  const InstallationSettings original_;
  InstallationSettings settings_;
  const std::vector<PrinterDriverEntry> printers_;
  std::string printToPort_;
  std::string outputKind_;
  std::string mtdService_;
  Field fields_[kFieldCount];
};

SettingsScreen::SettingsScreen()
    : original_(LoadInstallationSettings()),
      settings_(original_),
      printers_(ReadPrinterDriverEntries()),
      printToPort_(settings_.printToPort != 0 ? "Y" : "N"),
      outputKind_(settings_.printerOutputKind == "file"        ? "F"
                  : settings_.printerOutputKind == "command"   ? "C"
                  : settings_.printerOutputKind == "pdf"       ? "P"
                  : settings_.printerOutputKind == "pdffolder" ? "Q"
                                                               : "D"),
      mtdService_(settings_.mtdService == "sandbox" ? "S" : "L"),
      fields_{
          {"Colour display (C/M)", "C for a colour display, M for monochrome", &settings_.display, 1, "CM"},
          {"Num Lock for numbers (Y/N)", "Y switches Num Lock on while numbers are typed", &settings_.keypad, 1,
           "YN"},
          {"Check printer first (Y/N)", "Y asks the printer whether it is ready before printing",
           &settings_.printerCheck, 1, "YN"},
          {"Printer", "", &settings_.printerName, kSettingsRight - kSettingsValueCol + 1, ""},
          {"Print reports (Y/N)", "Y prints reports, N shows them on the screen", &printToPort_, 1, "YN"},
          {"Printer output F/D/C/P/Q", "F file, D file per run, C command, P PDF, Q PDF per run", &outputKind_, 1,
           "FDCPQ"},
          {"File, folder or command", "Where the printed reports go", &settings_.printerOutputTarget, 30, ""},
          {"Page lists by date (M/S)", "M receipts and payments in one list, S receipts, then payments",
           &settings_.pageOrder, 1, "MS"},
          {"MTD service (L/S)", "L HMRC's live service, S its sandbox for trying out", &mtdService_, 1, "LS"},
          {"MTD client id", "The client id of the application registered with HMRC", &settings_.mtdClientId,
           kSettingsRight - kSettingsValueCol + 1, ""},
          {"MTD client secret", "The client secret, shown as *; the file is kept private",
           &settings_.mtdClientSecret, kSettingsRight - kSettingsValueCol + 1, ""},
      } {}

void SettingsScreen::Draw() {
  Frame("MENU SETTINGS");
  SetColour("q");
  int left = 5;
  int style = -2;
  DrawBox(kSettingsTop, left, 12, 70, style, 0, 0);
  PrintAt(kSettingsTop + 12, kSettingsLabelCol, "~r~F1~q~ Help   ~r~Up~q~/~r~Down~q~ Another field   ~r~ESC~q~ Finish");
  SetExitKey(1, key::kEscape);
  SetExitKey(2, key::kUp);
  SetExitKey(3, key::kDown);
  SetExitKey(4, key::kF1);
  SetExitKeys("YYYYNNNNNNNN");
  for (int i = 0; i < kFieldCount; ++i) Show(i);
  if (const std::string notice = TakeIgnoredPrinterOutputNotice(); !notice.empty()) {
    ShowNotice(notice, " - Press any key~B~");
  }
}

void SettingsScreen::Show(int i) {
  const int row = kSettingsTop + 1 + i;
  if (i == kPrinterField) {
    ShowSettingValue(row, fields_[i].label, PrinterChoiceText(settings_.printerName, printers_), fields_[i].width);
  } else if (i == kClientSecretField) {
    ShowSettingValue(row, fields_[i].label, std::string(fields_[i].text->size(), '*'), fields_[i].width);
  } else {
    ShowSettingValue(row, fields_[i].label, *fields_[i].text, fields_[i].width);
  }
}

int SettingsScreen::EditFrom(int first) {
  int i = first;
  while (i < kFieldCount) {
    const int row = kSettingsTop + 1 + i;
    if (i == kPrinterField) {
      // Enter takes the printer chosen, Escape keeps the one there was:
      // either way the list closes and the next field follows.
      ChoosePrinter(row, settings_.printerName, printers_);
      Show(i);
      ++i;
      continue;
    }
    const bool anyCase = i == kTargetField || i == kClientIdField || i == kClientSecretField;
    Editor().CaseMode = anyCase ? 0 : 1;
    ShowMessage(std::string(fields_[i].prompt) + " - ESC to finish");
    std::string value = *fields_[i].text;
    // The secret is never on the screen, not even while it is typed.
    Editor().DisplayMask = i == kClientSecretField ? "*" : "";
    EditText(row, kSettingsValueCol, fields_[i].width, value, fields_[i].allowed);
    Editor().DisplayMask = "";
    const int exitKey = Editor().ExitKeyIndex;
    // Up, Down and Escape keep what was typed, as Enter does.
    if (exitKey != 0) value = Editor().ExitedValue;
    if (!value.empty()) *fields_[i].text = value;
    Show(i);
    if (exitKey == 4) {
      ShowHelpScreen("SETTINGS.HLP");
      continue;
    }
    if (exitKey == 1) break;
    if (exitKey == 2) {
      if (i > 0) --i;
      continue;
    }
    ++i;
  }
  Editor().CaseMode = 0;
  return i;
}

void SettingsScreen::TakeChoices() {
  settings_.printerOutputKind = outputKind_ == "F"   ? "file"
                                : outputKind_ == "C" ? "command"
                                : outputKind_ == "P" ? "pdf"
                                : outputKind_ == "Q" ? "pdffolder"
                                                     : "folder";
  if (settings_.printerOutputTarget.empty()) settings_.printerOutputTarget = "PRINTOUT";
  Show(kTargetField);
  settings_.printToPort = printToPort_ == "Y" ? -1 : 0;
  settings_.mtdService = mtdService_ == "S" ? "sandbox" : "live";
}

bool SettingsScreen::OutputChanged() const {
  return settings_.printerOutputKind != original_.printerOutputKind ||
         settings_.printerOutputTarget != original_.printerOutputTarget;
}

bool SettingsScreen::Changed() const {
  return OutputChanged() || settings_.display != original_.display || settings_.keypad != original_.keypad ||
         settings_.printerCheck != original_.printerCheck || settings_.printerName != original_.printerName ||
         (settings_.printToPort != 0) != (original_.printToPort != 0) || settings_.pageOrder != original_.pageOrder ||
         settings_.mtdService != original_.mtdService || settings_.mtdClientId != original_.mtdClientId ||
         settings_.mtdClientSecret != original_.mtdClientSecret;
}

bool SettingsScreen::Edit() {
  int field = 0;
  for (;;) {
    const int leftFrom = EditFrom(field);
    field = std::min(leftFrom, kFieldCount - 1);
    TakeChoices();
    // A printer output the output rule refuses is not kept: the
    // bookkeeper is told why and edits the target again.
    if (const std::string refusal = OutputChanged() ? PrinterOutputRefusal(settings_) : ""; !refusal.empty()) {
      ShowNotice(refusal, " - Press any key~B~");
      field = kTargetField;
      continue;
    }
    if (!Changed()) return true;
    ShowMessage("Save the changes [Y/N/Esc] ? Y~M:1~");
    CursorOn();
    const std::string answer = GetAnswer("~YN");
    CursorOff();
    if (answer == "N") return false;
    if (answer == "Y") return true;
    // Escape: back to the field the bookkeeper left from.
  }
}

// Saves the settings.  Another copy of the package may have saved its
// settings meanwhile: only what was changed here goes into the file as it
// is now.
void SaveChangedSettings(const InstallationSettings& original, const InstallationSettings& settings) {
  InstallationSettings merged = LoadInstallationSettings();
  auto take = [](auto& target, const auto& mine, const auto& before) {
    if (mine != before) target = mine;
  };
  take(merged.display, settings.display, original.display);
  take(merged.keypad, settings.keypad, original.keypad);
  take(merged.printerCheck, settings.printerCheck, original.printerCheck);
  take(merged.printerName, settings.printerName, original.printerName);
  if ((settings.printToPort != 0) != (original.printToPort != 0)) merged.printToPort = settings.printToPort;
  take(merged.pageOrder, settings.pageOrder, original.pageOrder);
  take(merged.mtdService, settings.mtdService, original.mtdService);
  take(merged.mtdClientId, settings.mtdClientId, original.mtdClientId);
  take(merged.mtdClientSecret, settings.mtdClientSecret, original.mtdClientSecret);
  if (settings.printerOutputKind != original.printerOutputKind ||
      settings.printerOutputTarget != original.printerOutputTarget) {
    merged.printerOutputKind = settings.printerOutputKind;
    merged.printerOutputTarget = settings.printerOutputTarget;
  }
  if (const Status saved = SaveInstallationSettings(merged); !saved) {
    ShowError(saved.text());
    return;
  }
  // A printer output just chosen that the settings file cannot decide (a
  // group-shared installation) is said at once, not found out later.
  if (settings.printerOutputKind != original.printerOutputKind ||
      settings.printerOutputTarget != original.printerOutputTarget) {
    const std::string notice = IgnoredPrinterOutputNotice(LoadInstallationSettings());
    if (!notice.empty()) ShowNotice(notice, " - Press any key~B~");
  }
}

// The settings screen: the five menu settings, the printer output and the
// Making Tax Digital service with the application's client id and secret
// (the secret shown as stars, and the settings file then kept private).
// Enter or Down goes to the next field, Up to the one before; Escape
// finishes and keeps what was typed in the field; F1 shows the help.
// Escape in the printer list leaves the list only.  Leaving with changes
// asks whether to save them; Escape there goes back to the screen.
void EditSettings() {
  SettingsScreen screen;
  screen.Draw();
  const bool save = screen.Edit();
  SetExitKeys("YNNNNNNNNNNN");
  if (save) SaveChangedSettings(screen.Original(), screen.Settings());
}

// PrepareSharedState for the company of code `code` (the one the menu is
// for): another copy of the package may have removed it, or a company
// before it, so that its record now holds another company.
Status PrepareCompany(int companyRecord, const std::string& functionCode, const std::string& code) {
  if (Status there = CheckCompanyRecord(kControlStem, companyRecord, code); !there) {
    // The headings name no company that is not this one: back to the
    // choice of company.
    FillHeadingTexts("Company selection", "ALL");
    return there;
  }
  if (Status prepared = PrepareSharedState(companyRecord, functionCode); !prepared) return prepared;
  if (Shared().companyCode == code) return Status::Ok();
  return Status::Error(CompanyMovedMessage(code));
}


// The dates of a financial year of 12 pages: "01.04.25 to 31.03.26".
std::string YearDates(const CompanyDetails& start) {
  return DateText(FirstDateOfPage(start, 1)) + " to " + DateText(LastDateOfPage(start, 12));
}

// The menu of a closed year: the programs that only read, started on the
// books kept in the year's backup.  Chains to the chosen program, or
// returns on Escape with the SharedState back on the current books.
void ClosedYearMenu(int companyRecord, const std::string& yearOption) {
  for (;;) {
    YearOpening opening = YearOpening::NoCompany;
    if (const Status prepared = PrepareYearState(companyRecord, "", yearOption, opening);
        opening != YearOpening::Closed) {
      Frame("MAIN MENU");
      ShowError(prepared.text());
      (void)PrepareSharedState(companyRecord, "");
      return;
    }
    const CompanyDetails start = GetCompanyDetails(Shared().company);
    int readers = 0;
    for (const MenuEntry& entry : kEntries) {
      if (*entry.program != '\0' && ProgramReadsClosedYear(entry.program, entry.functionCode)) ++readers;
    }
    Frame("MAIN MENU");
    // The year's three lines, a blank, the programs, a blank, Escape.
    Panel(6, 11 + readers + 2);
    SetColour("q");
    PrintAt(7, 18, "Company : ~s~");
    WriteText(Shared().headings[1]);
    PrintAt(8, 18, "Year    : ~s~" + FinancialYearName(start.yearStartYear, start.yearStartMonth) + ", " +
                       YearDates(start));
    PrintAt(9, 18, "The year is closed: its books are only read.");
    int row = 11;
    std::string answers;
    for (const MenuEntry& entry : kEntries) {
      if (*entry.program == '\0' || !ProgramReadsClosedYear(entry.program, entry.functionCode)) continue;
      PrintAt(row++, 20, std::string("~r~") + entry.key + "~s~   " + entry.label);
      answers += entry.key;
    }
    PrintAt(row + 1, 20, "~r~ESC~s~ Back to the current year");
    answers += "~";
    ShowMessage("Press the key of the function - F1 for help");
    const std::string choice = GetAnswerOrHelp(answers, "MENU.HLP");
    if (choice == "\x1b") {
      (void)PrepareSharedState(companyRecord, "");
      return;
    }
    for (const MenuEntry& entry : kEntries) {
      if (choice[0] != entry.key) continue;
      // Nothing in the backup is written: no lock is taken, and the year
      // end of the current books has no bearing on it.
      if (const Status prepared = PrepareYearState(companyRecord, entry.functionCode, yearOption, opening);
          opening != YearOpening::Closed) {
        ShowError(prepared.text());
        break;
      }
      ShowMessage(std::string("Starting ") + entry.label + " - Please Wait");
      ChainTo(entry.program);
    }
  }
}

// The closed years of the company, latest first, to choose one by its
// number; Escape goes back to the main menu.
void ChooseClosedYear(int companyRecord) {
  if (!PrepareSharedState(companyRecord, "").ok()) return;
  const CompanyDetails current = GetCompanyDetails(Shared().company);
  const std::vector<ClosedYear> years = FindClosedYears(Shared().companyCode, current);
  Frame("CLOSED YEARS");
  if (years.empty()) {
    ShowMessage("There are no closed years: each year end keeps its year - Press any key");
    GetKey();
    return;
  }
  const int shown = std::min<int>(static_cast<int>(years.size()), 11);
  Panel(6, 11 + shown);
  SetColour("q");
  PrintAt(7, 18, "Company : ~s~");
  WriteText(Shared().headings[1]);
  PrintAt(9, 16, "   Year     Dates             Kept in BACKUP/");
  for (int i = 0; i < shown; ++i) {
    const ClosedYear& year = years[static_cast<std::size_t>(i)];
    std::string name = FinancialYearName(year.start.yearStartYear, year.start.yearStartMonth);
    name.resize(9, ' ');
    const std::string folder = year.backupFolder.substr(year.backupFolder.find('/') + 1);
    const std::string dates = DateText(FirstDateOfPage(year.start, 1)) + "-" + DateText(LastDateOfPage(year.start, 12));
    PrintAt(10 + i, 16, "~r~" + std::string(i + 1 < 10 ? " " : "") + std::to_string(i + 1) + "~s~ " + name + dates +
                            " ");
    WriteText(folder.substr(0, 20));  // a folder name: a "~" in it is no mark-up
  }
  SetColour("q");
  PrintAt(12 + shown, 18, "Closed year :");
  SetExitKeys("YNNNNNNNNNNN");
  Editor().PromptMessage.clear();
  for (;;) {
    ShowMessage("Enter the number of the closed year to read - ESC to go back");
    std::string value;
    EditInteger(12 + shown, 32, 2, value, 0);
    if (Editor().ExitKeyIndex != 0) return;
    const int number = value.empty() ? 0 : std::stoi(value);
    if (number >= 1 && number <= static_cast<int>(years.size())) {
      const ClosedYear& year = years[static_cast<std::size_t>(number - 1)];
      ClosedYearMenu(companyRecord, FinancialYearOption(year.start.yearStartYear, year.start.yearStartMonth));
      return;
    }
    ShowMessage("There is no closed year " + value + " - Press any key~B~");
    GetKey();
  }
}

// The function menu of one company; chains to the chosen program or comes
// back when the bookkeeper wants another company (or the company is no
// longer where it was).  `code` is the company's code when the menu comes
// back from one of its programs, "" when it was just chosen; `closedYear`
// ("2025-04") opens that closed year's menu first (back from one of its
// programs).
void FunctionMenu(int companyRecord, std::string code, const std::string& closedYear = "") {
  if (!closedYear.empty()) ClosedYearMenu(companyRecord, closedYear);
  for (;;) {
    Status prepared;
    if (code.empty()) {
      prepared = PrepareSharedState(companyRecord, "");
      if (prepared) code = Shared().companyCode;
    } else {
      prepared = PrepareCompany(companyRecord, "", code);
    }
    if (!prepared) {
      Frame("MAIN MENU");
      ShowError(prepared.text());
      return;
    }
    Screen().ColourDisplay = Shared().displaySwitch == "C" ? -1 : 0;
    Frame("MAIN MENU");
    // The panel grows with the entries; the three choices below them
    // follow on one line when the entries leave too little room.
    const int entries = static_cast<int>(std::size(kEntries));
    int firstRow = 9;
    int extrasRow = firstRow + entries + 1;
    const bool extrasOnOneLine = extrasRow + 3 > 23;
    // No blank row above the one line when the panel would reach the rule,
    // nor below the company's name when that is still too much.
    if (extrasOnOneLine && extrasRow + 1 > 23) --extrasRow;
    if (extrasRow + 1 > 23) {
      --firstRow;
      --extrasRow;
    }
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
    ShowMessage("Press the key of the function - F1 for help");
    const std::string choice = GetAnswerOrHelp(answers, "MENU.HLP");
    if (choice == "\x1b") {
      ConfirmLeave();
      continue;
    }
    if (choice == "O") return;
    if (choice == "S") {
      EditSettings();
      continue;
    }
    if (choice[0] == kClosedYearsKey) {
      ChooseClosedYear(companyRecord);
      continue;
    }
    for (const MenuEntry& entry : kEntries) {
      if (choice[0] != entry.key) continue;
      if (!PrepareCompany(companyRecord, entry.functionCode, code).ok()) break;
      if (ProgramWritesCompany(entry.program)) {
        if (const Status writable = CompanyFilesWritable(); !writable) {
          ShowError(writable.text());
          break;
        }
      }
      // A program that writes the company's files holds its lock until
      // the menu starts again; another copy of the package may have it.
      if (const Status locked = LockCompanyForProgram(entry.program); !locked) {
        ShowError(locked.text());
        break;
      }
      // Read again under the lock: another copy may have changed the
      // company record since the menu read it.
      if (const Status again = PrepareCompany(companyRecord, entry.functionCode, code); !again) {
        ReleaseCompanyLock();
        ShowError(again.text());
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
  // Back from a function program: the same company again, by its code,
  // and the same closed year when the program read one (its control
  // record then is the one saved in the backup: the company is found
  // again by its code).
  int companyRecord = shared.startedFromMenu == "Y" ? shared.companyRecordNumber : 0;
  std::string code = companyRecord >= 2 ? shared.companyCode : "";
  std::string closedYear;
  if (shared.startedFromMenu == "Y" && !shared.closedYearBackup.empty()) {
    const CompanyDetails start = GetCompanyDetails(shared.company);
    closedYear = FinancialYearOption(start.yearStartYear, start.yearStartMonth);
    code = shared.companyCode;
    companyRecord = CompanyRecordOfCode(code);
  }
  // A program that did not start because its company was removed or
  // moved meanwhile: the reason, then the choice of company.
  if (const std::string notice = TakeCompanyMovedNotice(); !notice.empty()) {
    Frame("MAIN MENU");
    ShowError(notice);
    companyRecord = 0;
  }
  for (;;) {
    if (companyRecord < 2) {
      companyRecord = ChooseCompany();
      code.clear();
      // A year end of this company that was interrupted can be undone first.
      if (PrepareSharedState(companyRecord, "").ok()) OfferToRestoreInterruptedYearEnd();
    }
    FunctionMenu(companyRecord, code, closedYear);
    closedYear.clear();
    companyRecord = 0;
  }
}

}  // namespace cashbook
