#include "services/help_screen.h"

#include <algorithm>
#include <array>
#include <cstdint>

#include "services/screen_image.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

// The slot the image is loaded into; whatever the slot held before (the
// error dialog keeps its own help there) is put back afterwards.
constexpr int kHelpSlot = 7;

}  // namespace

std::string ShowHelpScreen(const std::string& name, int rows) {
  rows = std::clamp(rows, 1, 25);
  std::uint8_t* slot = Areas().ScreenStore.data() + static_cast<std::size_t>(kHelpSlot) * kSlotBytes;
  std::array<std::uint8_t, kSlotBytes> kept;
  std::copy(slot, slot + kSlotBytes, kept.begin());
  const char keptFlag = SlotFlag(kHelpSlot);
  const int row = CursorRow();
  const int col = CursorCol();

  std::string reason;
  std::string key;
  if (LoadScreenImage(name, kHelpSlot, reason)) {
    SwapScreenRows(kHelpSlot, 1, rows);
    key = GetKey();
    SwapScreenRows(kHelpSlot, 1, rows);
  } else {
    SaveScreen(kHelpSlot);
    PrintAt(25, 1, "~E~The help screen ");
    WriteText(name);
    PrintAt(0, 0, " cannot be shown: ");
    WriteText(reason);
    PrintAt(0, 0, " - Press any key");
    Beep();
    key = GetKey();
    RestoreScreen(kHelpSlot);
  }

  std::copy(kept.begin(), kept.end(), slot);
  SlotFlag(kHelpSlot) = keptFlag;
  MoveCursor(row, col);
  return key;
}

}  // namespace cashbook
