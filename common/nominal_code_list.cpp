#include "common/nominal_code_list.h"

#include "common/records.h"
#include "common/shared_state.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

constexpr int kMiddleLine = 4;
constexpr int kListWidth = 31;   // inner columns of the box
constexpr int kNameWidth = 22;   // characters of the account name shown

// Letters a-z as capitals, as the key codes are compared.
bool IsListedCharacter(const std::string& key) {
  if (key.size() != 1) return false;
  const char c = key[0];
  return (c >= '1' && c <= '9') || (c >= 'A' && c <= 'Z');
}

void ShowWindow(int top, int left, int current, int cursorRow, int cursorCol) {
  CursorOff();
  const int first = current - CodeListLine(current) + 1;
  const auto& table = Shared().nominalTable;
  for (int line = 1; line <= kCodeListLines; ++line) {
    const int account = first + line - 1;
    const NominalRecord& record = table[account];
    // The colour goes through the mark-up; the record's own texts are
    // written as they are, so that a "~" in a name is never taken for a code.
    PrintAt(top + line, left + 3, account == current ? "~q~" : "~l~");
    WriteText(TextOf(record.code) + " " + TextOf(record.group) + " " + TextOf(record.name).substr(0, kNameWidth));
  }
  MoveCursor(cursorRow, cursorCol);
  CursorOn();
}

}  // namespace

int CodeListLine(int current) {
  if (current < kMiddleLine) return current;
  if (current > kNominalCount - (kCodeListLines - kMiddleLine)) return current - (kNominalCount - kCodeListLines);
  return kMiddleLine;
}

int CodeListMove(int current, const std::string& key) {
  if (key == key::kDown) return current < kNominalCount ? current + 1 : current;
  if (key == key::kUp) return current > 1 ? current - 1 : current;
  if (key == key::kPgUp) return current > 10 ? ((current - 1) / 10) * 10 : current;
  if (key == key::kPgDn) return current < kNominalCount - 10 ? ((current + 10) / 10) * 10 : current;
  if (key == key::kHome) return 1;
  if (key == key::kEnd) return kNominalCount;
  return current;
}

int NominalCodeList(int top, int left, int start) {
  const int cursorRow = CursorRow();
  const int cursorCol = CursorCol();
  CursorOff();
  int height = kCodeListLines + 2;
  int width = 37;
  const std::string handle = SaveRegion(top, left - 3, height, width, 0);
  SetColour("r");
  // The box gets a blank margin column on its left, so `left` moves one
  // column to the left and the lines below are placed from there.
  int style = -2;
  DrawBox(top, left, kCodeListLines, kListWidth, style, -1, 0);
  PrintAt(top, left + 3, " N O M I N A L   C O D E S ");

  int current = start < 1 ? 1 : (start > kNominalCount ? kNominalCount : start);
  DefineColour("l", 15, 0, 10, 0);
  std::string key;
  for (;;) {
    ShowWindow(top, left, current, cursorRow, cursorCol);
    key = ToUpper(GetKey());
    if (IsListedCharacter(key)) {
      Keyboard().TypeAhead = key;
      break;
    }
    if (key == key::kEnter || key == key::kEscape) break;
    current = CodeListMove(current, key);
  }
  int row = 0;
  int col = 0;
  RestoreRegion("-" + handle, row, col);
  if (key == key::kEnter) return current;
  if (key == key::kEscape) return 0;
  return -static_cast<int>(static_cast<unsigned char>(key[0]));
}

}  // namespace cashbook
