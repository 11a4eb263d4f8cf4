// The real terminal as the PC's display, keyboard, speaker and clock.
// ncursesw sets up and gives back the terminal and supplies its terminfo
// strings; the 80x25 video buffer is shown at the top left of the
// terminal in code page 437 glyphs and PC colours (or with monochrome
// adapter attributes when the equipment byte says so), each presentation
// sending the changed cells in one write.  A window smaller than 80x25
// shows a request to enlarge it instead.  Keys are read as raw bytes and
// decoded by key_decoder.h; Ins flips Bios().insertOn.
#pragma once

#include <chrono>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/video.h"

namespace cashbook::platform {

// Whether standard input and standard output are both a terminal, so
// that someone sees the screen and can answer it.
bool OnTerminal();

class TerminalConsole : public Console {
 public:
  // Takes over the terminal on standard input and output (raw mode, the
  // alternate screen).  A terminal type that terminfo does not know ends
  // the process with a message.
  TerminalConsole();
  ~TerminalConsole() override;
  TerminalConsole(const TerminalConsole&) = delete;
  TerminalConsole& operator=(const TerminalConsole&) = delete;

  bool ReadKey(std::string& raw, bool waiting) override;
  double TimeOfDay() override;
  CalendarDate Today() override { return SystemDate(); }
  void Sleep(double seconds) override;
  void Present(bool force) override;
  void Beep() override;
  int RunShell() override;
  void Shutdown() override;

 private:
  // Moves bytes the terminal has sent into pending_; waits at most
  // `milliseconds` for the first one (0 = only what is there).
  bool ReadInput(int milliseconds);
  // Takes one decoded key from pending_, deciding an incomplete escape
  // sequence once it has waited long enough.
  bool TakeKey(std::string& raw, bool mayWait, std::chrono::steady_clock::time_point deadline);
  void HandleResize();
  void DrawTooSmall();
  // Leaves the screen to the shell: cursor, modes and ncurses' end.
  void LeaveScreen();

  bool active_ = false;
  int rows_ = 0;  // the terminal's size
  int columns_ = 0;
  bool tooSmall_ = false;
  std::string pending_;  // bytes read but not yet decoded
  std::chrono::steady_clock::time_point lastInput_{};
  KeyDecoderOptions decoderOptions_;
  // What the terminal shows: the cells sent last, so that a presentation
  // sends only the cells that changed.
  VideoMemory shown_;
  bool shownValid_ = false;
  bool shownMonochrome_ = false;
  int shownCursorShape_ = -1;
};

// Scan lines of a character cell on the colour and the monochrome adapter.
constexpr int kColourCellLines = 8;
constexpr int kMonochromeCellLines = 14;

// The terminal's cursor shape (DECSCUSR: 2 block, 4 underline, 6 bar) for
// a PC cursor on scan lines startLine to endLine of a cell of cellLines.
int CursorShapeCode(int startLine, int endLine, int cellLines);

// Makes SIGHUP, SIGTERM and SIGINT give the terminal back, close the
// files when that is safe and end the process with status 128 + signal;
// SIGWINCH makes the terminal console adapt to the new window size.
void InstallTerminalSignalHandlers();

}  // namespace cashbook::platform
