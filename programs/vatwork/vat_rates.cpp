#include "programs/vatwork/vat_rates.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::vatwork {
namespace {

constexpr int kRateColumn = 47;
constexpr int kNameColumn = 34;
constexpr int kNameWidth = 10;
constexpr int kRateWidth = 5;
constexpr int kRateIntegerPositions = 2;
constexpr int kRateDecimals = 2;

// Codes 1 to 8 stand on rows 10 to 17, codes 9 and 10 below the separator
// row on rows 19 and 20.
int RowOf(int code) { return code <= kLastEditableCode ? code + 9 : code + 10; }

// The double rule across the box with the two column rules meeting it
// (╤ from below, ╪ crossing): columns 27 to 54, junctions at 32 and 45.
std::string SeparatorRow(char junction) {
  return "\xCC" + std::string(4, '\xCD') + junction + std::string(12, '\xCD') + junction + std::string(8, '\xCD') +
         "\xB9";
}

// A name read from the file may hold any character, a tilde included, so
// the lines are written without mark-up.
void WriteLine(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

void DrawScreen() {
  const SharedState& shared = Shared();
  ClearWindow(5, 1, 23, 80, 0);
  DrawProgramFrame("VAT RATE MAINTENANCE");
  ShadowBox(7, 26, 13, 26, 2);
  PrintAt(8, 29, "No.  NAME          RATE");
  PrintAt(9, 27, SeparatorRow('\xD1'));
  for (int code = 1; code <= kVatCodeCount; ++code) WriteLine(RowOf(code), 29, RateLine(code, shared.vatTable[code]));
  PrintAt(18, 27, SeparatorRow('\xD8'));
  PrintAt(21, 32, "\xCF");
  PrintAt(21, 45, "\xCF");
}

bool Escaped() { return Editor().ExitKeyIndex == 1; }

// One pass over the rates of codes 1 to 8, ended early by Escape.
void AmendRates(int& counter) {
  ShowMessage("Enter the new percentage rate");
  Editor().DecimalPlaces = kRateDecimals;
  counter = 1;
  while (true) {
    const int code = counter;
    VatRateRecord& record = Shared().vatTable[code];
    std::string value = MoneyText(record.rate, kRateWidth);
    EditDecimal(RowOf(code), kRateColumn, kRateIntegerPositions, value);
    std::int16_t rate = 0;
    if (Editor().ExitKeyIndex == 0 && RateFromText(value, rate)) {
      if (rate < 0) {
        // No VAT rate is below nothing: the same code is asked again.
        ShowMessage("Rate is out of range : 0.00 to 99.99 only~B~");
        WriteLine(RowOf(code), kRateColumn, MoneyText(record.rate, kRateWidth));
        continue;
      }
      record.rate = rate;
    }
    ShowMessage("Enter the new percentage rate");
    ++counter;
    if (code == kLastEditableCode || Escaped()) return;
  }
}

// One pass over the names of codes 1 to 8, ended early by Escape.
void AmendNames(int& counter) {
  ShowMessage("Enter the new VAT account name");
  counter = 1;
  while (true) {
    const int code = counter;
    VatRateRecord& record = Shared().vatTable[code];
    std::string value = TrimRight(TextOf(record.name));
    EditText(RowOf(code), kNameColumn, kNameWidth, value, "");
    if (Editor().ExitKeyIndex == 0) SetText(record.name, value);
    ++counter;
    if (code == kLastEditableCode || Escaped()) return;
  }
}

// The next command key; F1 shows the help meanwhile.
std::string CommandKey() {
  std::string code = GetKey();
  while (code == key::kF1) {
    ShowHelpScreen("VATRATES.HLP");
    code = GetKey();
  }
  if (code.size() == 1 && code[0] >= 'a' && code[0] <= 'z') code[0] = static_cast<char>(code[0] - 'a' + 'A');
  return code;
}

}  // namespace

std::string RateLine(int code, const VatRateRecord& record) {
  std::string number = std::to_string(code);
  if (number.size() < 2) number.insert(0, 1, ' ');
  return number + " \xB3 " + TextOf(record.name) + " \xB3 " + MoneyText(record.rate, kRateWidth) + "%";
}

bool RateFromText(const std::string& text, std::int16_t& rate) {
  const std::size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return false;
  const std::string number = text.substr(first, text.find_last_not_of(' ') + 1 - first);
  std::size_t i = 0;
  if (number[i] == '-' || number[i] == '+') ++i;
  int digits = 0;
  bool point = false;
  for (; i < number.size(); ++i) {
    if (number[i] >= '0' && number[i] <= '9') {
      ++digits;
    } else if (number[i] == '.' && !point) {
      point = true;
    } else {
      return false;
    }
  }
  if (digits == 0) return false;
  const double hundredths = std::nearbyint(std::strtod(number.c_str(), nullptr) * 100.0);
  rate = static_cast<std::int16_t>(std::clamp(hundredths, -32768.0, 32767.0));
  return true;
}

void RunVatRateMaintenance() {
  DrawScreen();
  SetExitKeys("YNNNNNNNNNNN");
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);

  int counter = 1;
  while (true) {
    ShowMessage("Press [R] to amend rates, [N] to amend names, [ESC] when finished");
    std::string command;
    do {
      command = CommandKey();
    } while (command != "R" && command != "N" && command != key::kEscape);
    if (command == key::kEscape) break;
    if (command == "R") {
      AmendRates(counter);
    } else {
      AmendNames(counter);
    }
  }
  if (counter > 1) SaveVatTable();
}

}  // namespace cashbook::vatwork
