/*
 * Shows a help page over the current screen and lets a question offer it under F1. ShowHelpScreen
 * borrows a shared screen-store slot, waits for one key, then puts slot, flag and cursor back
 * before returning that key. GetAnswerOrHelp calls it on F1 and runs a one-character closing key
 * through its own answer test.
 */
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

  std::string key;
  if (const Status loaded = LoadScreenImage(name, kHelpSlot); loaded) {
    // The slot holds the covered rows while the key is awaited; the same swap again brings them
    // back.
    SwapScreenRows(kHelpSlot, 1, rows);
    key = GetKey();
    SwapScreenRows(kHelpSlot, 1, rows);
  } else {
    SaveScreen(kHelpSlot);
    PrintAt(25, 1, "~E~The help screen ");
    WriteText(name);
    PrintAt(0, 0, " cannot be shown: ");
    WriteText(loaded.text());
    PrintAt(0, 0, " - Press any key");
    Beep();
    key = GetKey();
    RestoreScreen(kHelpSlot);
  }

  // This must follow the second swap or RestoreScreen, since until then the slot holds the user's
  // screen.
  std::copy(kept.begin(), kept.end(), slot);
  SlotFlag(kHelpSlot) = keptFlag;
  MoveCursor(row, col);
  return key;
}

std::string GetAnswerOrHelp(const std::string& answers, const std::string& helpName) {
  // "~YN" gives the set "YN" with Enter standing for Y; a tilde at the end, as in "~QRA~", hides
  // the cursor.
  const bool leadingTilde = !answers.empty() && answers.front() == '~';
  std::string set = leadingTilde ? answers.substr(1) : answers;
  const bool trailingTilde = !set.empty() && set.back() == '~';
  if (trailingTilde) set.pop_back();
  const bool enterChoosesFirst = leadingTilde && answers.find('\r') == std::string::npos;
  const std::string accepted = set + '\x1b';

  std::string code;
  for (;;) {
    CursorOn();
    if (trailingTilde) CursorOff();
    if (code.empty()) code = GetKey();
    if (code == key::kF1) {
      const int row = CursorRow();
      const int col = CursorCol();
      code = ShowHelpScreen(helpName);
      MoveCursor(row, col);
      // A letter that closes the help may be the answer; F1, Escape and
      // Enter only close it.
      if (code.size() != 1) code.clear();
      continue;
    }
    if (code == key::kEnter && enterChoosesFirst && !set.empty()) code = set.substr(0, 1);
    if (code.size() == 1 || code == key::kEscape || code == key::kEnter) {
      char answer = code.back();
      // Typed letters are compared in upper case, so a lower-case letter in `answers` could never
      // match.
      if (answer >= 'a' && answer <= 'z') answer = static_cast<char>(answer - 'a' + 'A');
      if (accepted.find(answer) != std::string::npos) {
        CursorOff();
        return std::string(1, answer);
      }
    }
    Beep();
    code.clear();
  }
}

}  // namespace cashbook
