// Key scripts: the readable notation in which tests and batch runs type.
//
//   printable characters stand for themselves (a line break is ignored);
//   {Enter} {Esc} {Tab} {Bksp} {CtrlBksp} {CtrlEnter}
//   {F1} ... {F10}  {Up} {Down} {Left} {Right} {Home} {End} {PgUp} {PgDn}
//   {Ins} {Del} {CtrlLeft} {CtrlRight} {CtrlHome} {CtrlEnd}
//   {Char N}    the single character with code N (0-255)
//   {LBrace}    a literal "{"
//   {Wait N}    N seconds pass with no key (the fake clock advances)
//   {Screen}    the current screen is appended to the screen-out file
//   {Typed}     the next key counts as already typed: a poll that does
//               not wait sees it (e.g. {Typed}{Esc} stops a print run)
//   {# text}    a comment
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cashbook::platform {

struct ScriptItem {
  enum class Kind { Key, Wait, Screen };
  Kind kind = Kind::Key;
  std::string raw;      // Key: one character, or character 0 + scan code
  double seconds = 0;   // Wait
  bool typed = false;   // Key: already typed before anyone waits
};

// Parses a script.  On a syntax error returns false and sets `error` to a
// message naming the position.
bool ParseKeyScript(std::string_view text, std::vector<ScriptItem>& items, std::string& error);

// Scan codes of the extended keys (the second byte after character 0).
namespace scan {
constexpr char kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75,
               kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83,
               kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlHome = 119;
}

}  // namespace cashbook::platform
