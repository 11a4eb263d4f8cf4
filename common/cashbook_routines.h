// The routines every function program shares: amounts, numbers and dates
// as text and back, the names of months and days, the shadowed box, the
// menu settings and the way back to the main menu.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "services/dates.h"
#include "services/money.h"

namespace cashbook {

struct CashbookRoutinesState {
  // Filled by LoadCalendarNames; index 0 is January (or Sunday).
  std::array<std::string, 12> MonthNames{};  // 9 characters, blank padded
  std::array<std::int16_t, 12> DaysInMonth{};
  std::array<std::string, 7> DayNames{};     // 9 characters, blank padded
  // The box characters of the last ShadowBox style: top-left, horizontal,
  // top-right, vertical, bottom-left, bottom-right.
  std::string BoxCharacters = std::string(6, ' ');
};
CashbookRoutinesState& CashbookRoutines();

// The decimal digits of |value|, zero padded and cut to the last `digits`.
std::string ZeroPadded(int value, int digits);

// Six characters DDMMYY to YYMMDD; 0 when the text is not a valid date.
// Years 50-99 are 1950-1999, 00-49 are 2000-2049.
std::int32_t DateFromText(const std::string& text);

void LoadCalendarNames();

// A box of height x width inner cells at (top, left) in colour letter q,
// with a shadow in colour letter r one column right and one row below.
// Covers width + 4 columns and height + 2 rows.  Styles: 1 and 4 single
// lines, 2 and 3 double lines, 5 blanks; any other style keeps the
// characters of the previous call.
void ShadowBox(int top, int left, int height, int width, int style);

// Copies the main menu's display, keypad and printer settings from the
// SharedState into the toolkit: the display switch into ColourDisplay
// (overriding the adapter detection), the keypad switch into ForceNumLock,
// the printer-check switch into CheckPrinter and the printer name into
// PrinterName.  A program that applies only some of them names them.
constexpr int kMenuDisplay = 1;
constexpr int kMenuKeypad = 2;
constexpr int kMenuPrinterCheck = 4;
constexpr int kMenuPrinterName = 8;
constexpr int kAllMenuSettings = kMenuDisplay | kMenuKeypad | kMenuPrinterCheck | kMenuPrinterName;
void ApplyMenuSettings(int which = kAllMenuSettings);

// The common ending of every function program: ends an open print run,
// shows "Returning To Main Menu - Please Wait", closes all files and
// chains to CASHBOOK.
[[noreturn]] void ReturnToMenu();

// The standard screen frame with a program's title and the four heading
// texts of the SharedState in its title panels.
void DrawProgramFrame(const std::string& subtitle);

// Chooses where the next print run goes: the printer device "LPT1:BIN",
// opened for output, when the printer is ready and the main menu's
// print-to-port flag is set; the screen otherwise, also when the open
// fails and the error is ignored.  Sets OutputChannel.
void ChoosePrintOutput();

}  // namespace cashbook
