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

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace cashbook::platform {

struct ScriptItem {
  enum class Kind { Key, Wait, Screen };
  Kind kind = Kind::Key;
  std::string raw;      // Key: one character, or character 0 + scan code
  double seconds = 0;   // Wait
  bool typed = false;   // Key: already typed before anyone waits
};

// Parses a script.  A syntax error is an error status whose text names
// the position.
Status ParseKeyScript(std::string_view text, std::vector<ScriptItem>& items);

// The parser, a character at a time, so that a script of any size is read
// as a stream in constant memory.
class KeyScriptParser {
 public:
  // Takes one character; completed items are appended to `items`.  An
  // error on a syntax error (its text names the offset).
  Status Feed(char c, std::vector<ScriptItem>& items);
  // The end of the script: an error when a "{" is still open.
  Status Finish() const;

 private:
  Status EndName(std::vector<ScriptItem>& items);

  std::size_t offset_ = 0;     // of the next character
  bool inName_ = false;
  std::size_t nameStart_ = 0;  // offset of the "{"
  std::string name_;           // up to kLongestName characters of it
  bool nameTooLong_ = false;
  bool typedNext_ = false;
};

// A key script file read as a stream: items come a few thousand at a time.
class KeyScriptStream {
 public:
  KeyScriptStream() = default;
  ~KeyScriptStream();
  KeyScriptStream(const KeyScriptStream&) = delete;
  KeyScriptStream& operator=(const KeyScriptStream&) = delete;

  // Opens the file; an error with the reason ("cannot read ...: Is a
  // directory") when it cannot be read.
  Status Open(const std::string& name);
  // Reads the whole file once to find a syntax error before anything runs,
  // then starts again at its beginning.
  Status Check();
  // Appends the next items (at least one) to `items`; false at the end of
  // the file (or on an error, which Check has already reported).
  bool Next(std::vector<ScriptItem>& items);

 private:
  int fd_ = -1;
  KeyScriptParser parser_;
  bool ended_ = false;
};

// Scan codes of the extended keys (the second byte after character 0).
namespace scan {
constexpr char kF1 = 59, kF10 = 68, kHome = 71, kUp = 72, kPgUp = 73, kLeft = 75,
               kRight = 77, kEnd = 79, kDown = 80, kPgDn = 81, kIns = 82, kDel = 83,
               kCtrlLeft = 115, kCtrlRight = 116, kCtrlEnd = 117, kCtrlHome = 119;
}

}  // namespace cashbook::platform
