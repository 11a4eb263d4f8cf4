#include "common/cashbook_routines.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

#include "common/closed_years.h"
#include "common/installation.h"
#include "common/shared_state.h"
#include "platform/printer.h"
#include "services/chain.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "toolkit/editor.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

std::string PaddedName(const char* name) {
  std::string text = name;
  text.resize(9, ' ');
  return text;
}

// The numeric value of a short text with the usual leading-number rules:
// leading blanks, an optional sign, then digits up to the first other
// character; 0 when there are none.
int LeadingNumber(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) {
    negative = text[i] == '-';
    ++i;
  }
  int value = 0;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i] - '0');
    ++i;
  }
  return negative ? -value : value;
}

}  // namespace

CashbookRoutinesState& CashbookRoutines() {
  return CurrentRun().Part<CashbookRoutinesState>();
}

std::string ZeroPadded(int value, int digits) {
  if (digits <= 0) return "";
  // The last `digits` digits of the magnitude, filled from the right.
  unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(static_cast<long long>(value)));
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int index = digits - 1; index >= 0 && magnitude > 0; --index) {
    text[static_cast<std::size_t>(index)] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  }
  return text;
}

std::int32_t DateFromText(const std::string& text) {
  if (text.size() != 6) return 0;
  const std::string month = text.substr(2, 2);
  if (month < "01" || month > "12") return 0;
  // The month's value also has to be 1 to 12 ("0x" passes the text
  // comparison), since it picks the days of the month.
  const int monthNumber = LeadingNumber(month);
  if (monthNumber < 1 || monthNumber > 12) return 0;
  const int day = LeadingNumber(text.substr(0, 2));
  const int yearOfCentury = LeadingNumber(text.substr(4, 2));
  if (yearOfCentury < 0) return 0;
  if (day <= 0 || day > DaysInMonth(FullYear(yearOfCentury), monthNumber)) return 0;
  // Built from the numbers rather than from the joined characters, so a
  // blank inside the text cannot shift the digits of the result.
  return yearOfCentury * 10000 + monthNumber * 100 + day;
}

void LoadCalendarNames() {
  auto& state = CashbookRoutines();
  static constexpr const char* kMonths[12] = {"January", "February", "March",     "April",
                                              "May",     "June",     "July",      "August",
                                              "September", "October", "November", "December"};
  static constexpr std::int16_t kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  static constexpr const char* kDayNames[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                               "Thursday", "Friday", "Saturday"};
  for (int i = 0; i < 12; ++i) {
    state.MonthNames[i] = PaddedName(kMonths[i]);
    state.DaysInMonth[i] = kDays[i];
  }
  for (int i = 0; i < 7; ++i) state.DayNames[i] = PaddedName(kDayNames[i]);
}

void ShadowBox(int top, int left, int height, int width, int style) {
  auto& box = CashbookRoutines().BoxCharacters;
  switch (style) {
    case 1:
    case 4:
      box = "\xDA\xC4\xBF\xB3\xC0\xD9";  // single lines
      break;
    case 2:
    case 3:
      box = "\xC9\xCD\xBB\xBA\xC8\xBC";  // double lines
      break;
    case 5:
      box = std::string(6, ' ');
      break;
    default:
      break;  // the previous call's characters stay
  }
  const std::string horizontal(width > 0 ? width : 0, box[1]);
  const std::string inside(width > 0 ? width : 0, ' ');
  SetColour("q");
  PrintAt(top, left, std::string(" ") + box[0] + horizontal + box[2] + " ");
  SetColour("-r");
  PrintAt(0, 0, " ");
  for (int row = top + 1; row <= top + height; ++row) {
    SetColour("");
    PrintAt(row, left, std::string(" ") + box[3] + inside + box[3] + " ");
    SetColour("-r");
    PrintAt(0, 0, "\xDB");
  }
  SetColour("");
  PrintAt(top + height + 1, left, std::string(" ") + box[4] + horizontal + box[5] + " ");
  SetColour("-r");
  PrintAt(0, 0, "\xDB");
  PrintAt(top + height + 2, left + 1, std::string(width + 4 > 0 ? width + 4 : 0, '\xDF'));
  SetColour("q");
}

void ApplyMenuSettings(int which) {
  const SharedState& shared = Shared();
  if (which & kMenuDisplay) Screen().ColourDisplay = shared.displaySwitch == "C" ? -1 : 0;
  if (which & kMenuKeypad) Editor().ForceNumLock = shared.keypad == "Y" ? -1 : 0;
  if (which & kMenuPrinterCheck) Print().CheckPrinter = shared.printerCheck == "Y" ? -1 : 0;
  if (which & kMenuPrinterName) Print().PrinterName = shared.printerName;
}

void ReturnToMenu() {
  EndPrintRun();
  ShowMessage("Returning To Main Menu - Please Wait");
  CloseAllFiles();
  ChainTo("CASHBOOK");
}

void DrawProgramFrame(const std::string& subtitle) {
  const auto& headings = Shared().headings;
  // A closed year says so on every screen: its books are only read.
  const std::string closed = ClosedYearTitle();
  DrawScreenFrame(closed.empty() || subtitle.empty() ? subtitle : subtitle + " - " + closed, headings[0], headings[1],
                  headings[2], headings[3]);
}

void ChoosePrintOutput() {
  Print().OutputChannel = 0;
  if (Shared().printToPort != 0) {
    // Said once in a run: the settings file's own printer output is not
    // used, and why.
    if (const std::string notice = TakeIgnoredPrinterOutputNotice(); !notice.empty()) {
      ShowNotice(notice, " - Press any key~B~");
    }
    // Judged again now: the file or folder may have become a link since
    // the settings were read.
    if (platform::PrinterRefusal().empty()) {
      platform::SetPrinterRefusal(PrinterOutputRefusal(platform::GetPrinterSetting()));
    }
  }
  if (Shared().printToPort != 0 && !platform::PrinterRefusal().empty()) {
    // The bookkeeper is told why the report comes to the screen instead.
    ShowNotice(platform::PrinterRefusal(), " - Press any key~B~");
    return;
  }
  if (PrinterReady() != -1 || Shared().printToPort == 0) return;
  const int channel = OpenOutput("LPT1:BIN");
  if (channel > 0) Print().OutputChannel = static_cast<std::int16_t>(channel);
}

}  // namespace cashbook
