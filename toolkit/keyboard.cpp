#include "toolkit/keyboard.h"

#include <cmath>
#include <cstdlib>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/video.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

constexpr double kSecondsPerDay = 86400.0;
// WaitSeconds checks the keyboard this often.
constexpr double kWaitSlice = 0.05;

const std::string kSaverErased = "Screen has been erased to prevent burn-out";
const std::string kSaverRestart = "Press any key to restart";
constexpr int kSaverErasedColumn = 19;
constexpr int kSaverRestartColumn = 26;

double RoundedTimeOfDay() { return std::nearbyint(platform::CurrentConsole().TimeOfDay()); }

// Seconds from `start` to `now`; a wait that spans midnight still counts
// forward instead of never reaching its limit.  A start rounded up to the
// next whole second lies up to half a second after `now`: that is no
// midnight but no time passed yet.
double SecondsSince(double start, double now) {
  double elapsed = now - start;
  if (elapsed < -kSecondsPerDay / 2) elapsed += kSecondsPerDay;
  return elapsed < 0 ? 0 : elapsed;
}

// Control characters and character 127 become "^" + the key's last byte,
// which for an extended key (character 0, scan code) is the scan code.
std::string KeyCodeOf(const std::string& raw) {
  const auto first = static_cast<unsigned char>(raw[0]);
  if (first < 32 || first == 127) return std::string("^") + raw.back();
  return raw;
}

KeyFileCloser keyFileCloser = nullptr;

void CloseKeyFile(std::int16_t& number) {
  int fileNumber = number;
  if (keyFileCloser != nullptr) {
    keyFileCloser(fileNumber);
  } else {
    platform::CloseFile(fileNumber);
  }
  number = 0;
}

// The next raw key from the playback file, or "" when the file has none
// left.  An exhausted file is closed.  A lone character 0 at the very end
// (a file cut short) is dropped rather than taken as a key.
std::string ReadPlaybackKey() {
  KeyboardState& keyboard = Keyboard();
  const int number = keyboard.KeyPlaybackFile;
  std::string raw;
  if (!platform::AtEndOfFile(number)) {
    std::uint8_t byte = 0;
    if (platform::ReadByte(number, byte) == 0) {
      raw += static_cast<char>(byte);
      if (byte == 0) {
        if (platform::ReadByte(number, byte) == 0) {
          raw += static_cast<char>(byte);
        } else {
          raw.clear();
        }
      }
    }
  }
  if (raw.empty() || platform::AtEndOfFile(number)) CloseKeyFile(keyboard.KeyPlaybackFile);
  return raw;
}

// Blanks the screen until a key is pressed, walking its message down the
// screen every SaverMoveInterval seconds; returns that key.
std::string RunScreenSaver() {
  platform::Console& console = platform::CurrentConsole();
  const int cursorRow = CursorRow();
  const int cursorCol = CursorCol();
  SetColour("-n");
  SaveScreen(0);
  SlotFlag(7) = 'B';
  ClearWindow(1, 1, 25, 80, 0);
  Beep();
  // Starting 11 seconds back shows the message at once for the usual
  // move intervals.
  double lastMove = RoundedTimeOfDay() - 11;
  int row = 24;
  std::string raw;
  while (true) {
    if (SecondsSince(lastMove, console.TimeOfDay()) > Keyboard().SaverMoveInterval) {
      PrintAt(row, kSaverErasedColumn, std::string(kSaverErased.size(), ' '));
      PrintAt(row + 1, kSaverRestartColumn, std::string(kSaverRestart.size(), ' '));
      row += 11;
      if (row > 24) row = 1;
      PrintAt(row, kSaverErasedColumn, kSaverErased);
      PrintAt(row + 1, kSaverRestartColumn, kSaverRestart);
      lastMove = RoundedTimeOfDay();
      console.Present(false);
    }
    if (console.ReadKey(raw, true) && !raw.empty()) break;
  }
  MoveCursor(cursorRow, cursorCol);
  SetColour("");
  RestoreScreen(0);
  console.Present(false);
  return raw;
}

// Waits at the keyboard, running the key time limit and the screen saver
// meanwhile.  Returns the raw key: one character, character 0 and a scan
// code, or a lone character 0 when the time limit ran out.
std::string ReadKeyboard() {
  platform::Console& console = platform::CurrentConsole();
  const KeyboardState& keyboard = Keyboard();
  // Whatever the program has written reaches its files before it waits.
  platform::FlushAllOutput();
  console.Present(false);
  const double start = RoundedTimeOfDay();
  while (true) {
    std::string raw;
    if (console.ReadKey(raw, true) && !raw.empty()) return raw;
    const double elapsed = SecondsSince(start, console.TimeOfDay());
    if (keyboard.KeyTimeout != 0 && elapsed > keyboard.KeyTimeout) return std::string(1, '\0');
    if (keyboard.SaverDelay != 0 && elapsed > keyboard.SaverDelay) return RunScreenSaver();
  }
}

}  // namespace

void SetKeyFileCloser(KeyFileCloser closer) { keyFileCloser = closer; }

KeyboardState& Keyboard() {
  return CurrentRun().Part<KeyboardState>();
}

void SetStandardKeyCodes(KeyCodes& codes) {
  codes.Escape = key::kEscape;
  codes.Nul = key::kTimeout;
  codes.Enter = key::kEnter;
  codes.F1 = key::kF1;
  codes.F10 = key::kF10;
}

std::string GetKey() {
  KeyboardState& keyboard = Keyboard();
  std::string raw;
  const bool fromTypeAhead = !keyboard.TypeAhead.empty();
  if (fromTypeAhead) {
    raw = keyboard.TypeAhead.substr(0, 1);
  } else {
    if (keyboard.KeyPlaybackFile > 0) raw = ReadPlaybackKey();
    if (raw.empty()) raw = ReadKeyboard();
  }
  const std::string code = KeyCodeOf(raw);
  if (keyboard.KeyRecordFile > 0 && !fromTypeAhead) {
    // A time limit that ran out is recorded as two zero bytes: a lone zero
    // would make playback take the next recorded byte as a scan code.
    if (raw.size() == 1 && raw[0] == '\0') raw += '\0';
    platform::WriteBytes(keyboard.KeyRecordFile, raw);
  }
  if (fromTypeAhead) keyboard.TypeAhead.erase(0, 1);
  keyboard.KeyTimeout = 0;
  return code;
}

std::string PollKey() {
  std::string raw;
  if (!platform::CurrentConsole().ReadKey(raw, false) || raw.empty()) return "";
  return KeyCodeOf(raw);
}

int NumLockState() { return platform::Bios().numLockOn ? -1 : 0; }
void NumLockOff() { platform::Bios().numLockOn = false; }
void NumLockOn() { platform::Bios().numLockOn = true; }
int InsertState() { return platform::Bios().insertOn ? -1 : 0; }

void ShowInsertState() {
  const int row = CursorRow();
  const int col = CursorCol();
  const bool inserting = InsertState() != 0;
  SetColour("-i");
  PrintAt(25, 76, inserting ? " INS " : " OVR ");
  if (inserting) {
    SetCursorShape(3, 6);
  } else {
    SetCursorShape(0, 6);
  }
  MoveCursor(row, col);
  SetColour("");
}

void WaitSeconds(int seconds) {
  platform::Console& console = platform::CurrentConsole();
  console.Present(false);
  const double limit = std::abs(seconds);
  const double start = console.TimeOfDay();
  while (true) {
    std::string raw;
    // A wait that a key may end waits for that key the way GetKey does, so
    // that a scripted key ends it (and is discarded) just as a key pressed
    // in the terminal does; a wait that lasts regardless only polls.
    const bool pressed = console.ReadKey(raw, seconds < 0);
    if (pressed && seconds < 0) return;
    // Played-back input runs without pauses.
    if (Keyboard().KeyPlaybackFile > 0) return;
    if (SecondsSince(start, console.TimeOfDay()) >= limit) return;
    console.Sleep(kWaitSlice);
  }
}

}  // namespace cashbook
