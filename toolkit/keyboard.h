// Keyboard and screen saver (units KEY70, KEY15, KEY35, KEY40, KEY65,
// INP15, VAR25).  Key codes: a printable character itself, "^" + a control
// character, "^" + the scan code of an extended key, "^" + character 0
// when the key time limit ran out.
#pragma once

#include <cstdint>
#include <string>

namespace cashbook {

struct KeyboardState {
  std::string TypeAhead;
  std::int16_t KeyPlaybackFile = 0;
  std::int16_t KeyRecordFile = 0;
  std::int16_t SaverDelay = 0;
  std::int16_t SaverMoveInterval = 0;
  std::int16_t KeyTimeout = 0;
};
KeyboardState& Keyboard();

// How an exhausted playback file is closed.  The key files are opened
// through the file layer, which sits above the toolkit and plugs its
// CloseFile in here so that its table of open files stays right; without
// it (a tool that links only the toolkit) the platform file is closed.
using KeyFileCloser = void (*)(int& fileNumber);
void SetKeyFileCloser(KeyFileCloser closer);

// The five key codes every program sets at start.
struct KeyCodes {
  std::string Escape, Nul, Enter, F1, F10;
};
void SetStandardKeyCodes(KeyCodes& codes);

std::string GetKey();
// Polls once without waiting; returns the key code or "" when none.  Used
// by print runs to notice Escape.
std::string PollKey();
int NumLockState();
void NumLockOff();
void NumLockOn();
int InsertState();
void ShowInsertState();
void WaitSeconds(int seconds);

// Key codes of the keys the programs name.
namespace key {
inline const std::string kEnter = std::string("^\r");
inline const std::string kEscape = std::string("^\x1b");
inline const std::string kBackspace = std::string("^\b");
inline const std::string kCtrlEnter = std::string("^\n");
inline const std::string kCtrlBackspace = std::string("^\x7f");
inline const std::string kTimeout = std::string("^") + '\0';
inline const std::string kF1 = "^;";
inline const std::string kF10 = "^D";
inline const std::string kHome = "^G";
inline const std::string kUp = "^H";
inline const std::string kPgUp = "^I";
inline const std::string kLeft = "^K";
inline const std::string kRight = "^M";
inline const std::string kEnd = "^O";
inline const std::string kDown = "^P";
inline const std::string kPgDn = "^Q";
inline const std::string kIns = "^R";
inline const std::string kDel = "^S";
inline const std::string kCtrlLeft = "^s";
inline const std::string kCtrlRight = "^t";
inline const std::string kCtrlEnd = "^u";
inline const std::string kCtrlHome = "^w";
}  // namespace key

}  // namespace cashbook
