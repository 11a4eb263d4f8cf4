#include "platform/terminal.h"

#include "platform/terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>
#include <exception>

#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/key_script.h"

// ncurses takes over and gives back the terminal (raw mode, the alternate
// screen, the shell's modes around RunShell) and supplies the terminfo
// strings.  The cells themselves are sent by this console: ncurses'
// refresh flushes its output after every cursor movement, while a
// presentation here sends every changed cell in a single write.

namespace cashbook::platform {

bool OnTerminal() { return ::isatty(STDIN_FILENO) != 0 && ::isatty(STDOUT_FILENO) != 0; }
namespace {

using Clock = std::chrono::steady_clock;

// How long a waiting read may block before it returns to GetKey's loop.
constexpr int kWaitSliceMilliseconds = 50;

// xterm's modifyOtherKeys level 1 makes Ctrl+Enter and Ctrl+Backspace
// distinguishable; terminals that do not know it ignore the request.
constexpr const char* kModifyOtherKeysOn = "\x1b[>4;1m";
constexpr const char* kModifyOtherKeysOff = "\x1b[>4m";

// ---- State shared with the signal handlers -------------------------------
//
// A signal may arrive at any moment, also in the middle of a presentation,
// so the handlers call neither ncurses nor the allocator: the bytes that
// give the terminal back and the original terminal settings are prepared
// when the terminal is taken over, and written with write() and
// tcsetattr(), which are safe in a handler.

volatile sig_atomic_t terminalTaken = 0;
// Set while the console blocks waiting for a key, for time to pass or for
// the shell: the program is then not inside a file operation, so a signal
// may close the files.
volatile sig_atomic_t idleInConsole = 0;
volatile sig_atomic_t windowResized = 0;

struct termios originalSettings;
bool haveOriginalSettings = false;
std::array<char, 512> restoreBytes{};
std::size_t restoreLength = 0;

void WriteAll(const char* bytes, std::size_t length) {
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = write(STDOUT_FILENO, bytes + done, length - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      return;
    }
    done += static_cast<std::size_t>(n);
  }
}

void GiveTerminalBack() {
  if (!terminalTaken) return;
  terminalTaken = 0;
  WriteAll(restoreBytes.data(), restoreLength);
  if (haveOriginalSettings) tcsetattr(STDIN_FILENO, TCSANOW, &originalSettings);
}

// A terminating signal that arrives while the program is at work (between
// two key waits) is held back until the program next waits, so that an
// update of several records is not cut in half.  Should the program not
// wait within a few seconds, or a second signal come, it ends at once.
volatile sig_atomic_t pendingSignal = 0;
constexpr unsigned kSignalGraceSeconds = 3;

[[noreturn]] void EndBySignal(int signalNumber) {
  static volatile sig_atomic_t handling = 0;
  if (!handling) {
    handling = 1;
    GiveTerminalBack();
    if (idleInConsole) CloseAllFiles();
  }
  _exit(128 + signalNumber);
}

void OnTerminatingSignal(int signalNumber) {
  if (!idleInConsole && pendingSignal == 0) {
    pendingSignal = signalNumber;
    alarm(kSignalGraceSeconds);
    return;
  }
  EndBySignal(pendingSignal != 0 ? pendingSignal : signalNumber);
}

void OnSignalGraceOver(int) { EndBySignal(pendingSignal != 0 ? pendingSignal : SIGTERM); }

// Marks the program as waiting; a signal held back meanwhile ends it now.
void EnterIdle() {
  idleInConsole = 1;
  if (pendingSignal != 0) EndBySignal(pendingSignal);
}

void OnWindowResized(int) { windowResized = 1; }

void GiveTerminalBackAtExit() { GiveTerminalBack(); }

std::terminate_handler previousTerminate = nullptr;
void GiveTerminalBackOnTerminate() {
  GiveTerminalBack();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// ---- Terminfo ------------------------------------------------------------

const char* Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

// A terminfo string without its padding marks ("$<5>"), which only slow
// hardware terminals needed.
std::string WithoutPadding(const char* capability) {
  std::string out;
  if (capability == nullptr) return out;
  for (const char* p = capability; *p != '\0'; ++p) {
    if (p[0] == '$' && p[1] == '<') {
      const char* close = std::strchr(p, '>');
      if (close != nullptr) {
        p = close;
        continue;
      }
    }
    out += *p;
  }
  return out;
}

std::string Format(const char* capability, int a) {
  return capability == nullptr ? std::string() : WithoutPadding(tiparm(capability, a));
}
std::string Format(const char* capability, int a, int b) {
  return capability == nullptr ? std::string() : WithoutPadding(tiparm(capability, a, b));
}

bool WantsModifyOtherKeys() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  return std::strncmp(term, "xterm", 5) == 0 || std::strncmp(term, "tmux", 4) == 0;
}

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as ANSI colour numbers (black, red, green, yellow, blue,
// magenta, cyan, white).
constexpr std::array<int, 8> kAnsiColour = {0, 4, 2, 6, 1, 5, 3, 7};

// What the terminal can do, and how each PC attribute is set on it.
struct Terminal {
  const char* cursorAddress = nullptr;
  const char* foreground = nullptr;
  const char* background = nullptr;
  const char* cursorStyle = nullptr;
  std::string clear, resetAttributes, bold, reverse, underline, blink;
  std::string cursorHidden, cursorNormal, cursorStyleReset;
  int colours = 0;
  bool lastColumnScrolls = false;  // auto margins without the xterm delay
  std::array<std::string, 256> glyph;  // UTF-8 of each code page 437 byte
  // Attribute strings, made the first time an attribute is shown:
  // [0] colour adapter, [1] monochrome adapter.
  std::array<std::array<std::string, 256>, 2> attributeText;
  std::array<std::array<bool, 256>, 2> attributeKnown{};

  void Load() {
    cursorAddress = Capability("cup");
    foreground = Capability("setaf");
    background = Capability("setab");
    cursorStyle = Capability("Ss");
    clear = WithoutPadding(Capability("clear"));
    resetAttributes = WithoutPadding(Capability("sgr0"));
    bold = WithoutPadding(Capability("bold"));
    reverse = WithoutPadding(Capability("rev"));
    underline = WithoutPadding(Capability("smul"));
    blink = WithoutPadding(Capability("blink"));
    cursorHidden = WithoutPadding(Capability("civis"));
    cursorNormal = WithoutPadding(Capability("cnorm"));
    cursorStyleReset = WithoutPadding(Capability("Se"));
    colours = tigetnum(const_cast<char*>("colors"));
    if (foreground == nullptr || background == nullptr || colours < 8) colours = 0;
    lastColumnScrolls = tigetflag(const_cast<char*>("am")) == 1 &&
                        tigetflag(const_cast<char*>("xenl")) != 1;
    for (int c = 0; c < 256; ++c) {
      const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(c));
      std::string text;
      AppendUtf8(text, wcwidth(static_cast<wchar_t>(u)) == 1 ? u : U'?');
      glyph[c] = text;
    }
    glyph[0].assign(1, ' ');
    for (auto& known : attributeKnown) known.fill(false);
  }

  std::string MoveTo(int row, int col) const { return Format(cursorAddress, row - 1, col - 1); }

  // The monochrome adapter: background 0 with foreground 0 is invisible,
  // foreground 0 on background 7 is reverse video, foreground 1 is
  // underlined; bit 3 is intensity and bit 7 blinking.
  std::string MonochromeText(std::uint8_t attribute) const {
    const int foreground = attribute & 7;
    const int background = (attribute >> 4) & 7;
    std::string text = resetAttributes;
    if (foreground == 0 && background == 0) return text;
    if (foreground == 0 && background == 7) {
      text += reverse;
    } else {
      if (foreground == 1) text += underline;
      if (attribute & 8) text += bold;
    }
    if (attribute & 0x80) text += blink;
    return text;
  }

  std::string ColourText(std::uint8_t attribute) const {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    std::string text = resetAttributes;
    if (colours == 0) {
      // A terminal without colours: light on dark or the reverse.
      if (background != 0) text += reverse;
      if ((attribute & 8) && background == 0) text += bold;
      return text;
    }
    int ansiForeground = kAnsiColour[foreground & 7];
    if (foreground & 8) {
      if (colours >= 16) {
        ansiForeground += 8;
      } else {
        text += bold;
      }
    }
    if (attribute & 0x80) text += blink;
    text += Format(this->foreground, ansiForeground);
    text += Format(this->background, kAnsiColour[background]);
    return text;
  }

  const std::string& AttributeText(std::uint8_t attribute, bool monochrome) {
    const int scheme = monochrome ? 1 : 0;
    if (!attributeKnown[scheme][attribute]) {
      attributeText[scheme][attribute] =
          monochrome ? MonochromeText(attribute) : ColourText(attribute);
      attributeKnown[scheme][attribute] = true;
    }
    return attributeText[scheme][attribute];
  }

  // A cell that shows nothing: blank in the monochrome adapter's
  // invisible attributes, or foreground equal to background without
  // colours.
  bool Invisible(std::uint8_t attribute, bool monochrome) const {
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    if (monochrome) return (attribute & 7) == 0 && background == 0;
    return colours == 0 && foreground == background;
  }
};

Terminal& Term() {
  static Terminal terminal;
  return terminal;
}

SCREEN* terminalScreen = nullptr;

}  // namespace

// The PC's cursor covers scan lines of a character cell whose height
// depends on the adapter; the terminal offers three shapes.  The share of
// the cell the cursor covers decides: most of it a block, about half a
// bar, a line or two an underline (the DECSCUSR numbers of steady
// cursors).  So the insert cursor (the lower half) and the overwrite
// cursor (the whole cell) stay distinct on both adapters.
int CursorShapeCode(int startLine, int endLine, int cellLines) {
  if (cellLines < 1) cellLines = kColourCellLines;
  const double share = static_cast<double>(endLine - startLine + 1) / cellLines;
  if (share >= 0.75) return 2;
  if (share >= 0.35) return 6;
  return 4;
}

TerminalConsole::TerminalConsole() {
  // Only the character set follows the locale: numbers must keep '.'.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  if (tcgetattr(STDIN_FILENO, &originalSettings) == 0) {
    haveOriginalSettings = true;
    decoderOptions_.backspaceSendsCtrlH = originalSettings.c_cc[VERASE] == '\b';
  }
  // The terminal type is looked up first on its own: terminfo must know
  // it, and a terminal that cannot move its cursor (TERM=dumb) can only
  // garble a full screen, so it is refused the same way.  (A failed newterm
  // would also leave ncurses' memory behind.)
  SCREEN* screen = TerminalTypeUsable(STDOUT_FILENO) ? newterm(nullptr, stdout, stdin) : nullptr;
  if (screen == nullptr) {
    const char* term = std::getenv("TERM");
    std::fprintf(stderr, "cashbook: the terminal type \"%s\" is not known\n",
                 term != nullptr ? term : "");
    std::exit(kExitUsage);
  }
  terminalScreen = screen;
  set_term(screen);
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  intrflush(stdscr, FALSE);
  typeahead(-1);  // the input is ours: ncurses must not peek at it
  Term().Load();
  rows_ = LINES;
  columns_ = COLS;

  // What gives the terminal back when the process ends without Shutdown.
  Terminal& term = Term();
  std::string restore = term.resetAttributes + term.cursorNormal + term.cursorStyleReset;
  if (WantsModifyOtherKeys()) restore += kModifyOtherKeysOff;
  restore += WithoutPadding(Capability("rmcup"));
  restoreLength = restore.size() < restoreBytes.size() ? restore.size() : restoreBytes.size();
  std::memcpy(restoreBytes.data(), restore.data(), restoreLength);

  refresh();  // ncurses enters the alternate screen and clears it
  if (WantsModifyOtherKeys()) WriteAll(kModifyOtherKeysOn, std::strlen(kModifyOtherKeysOn));
  active_ = true;
  terminalTaken = 1;
  static bool exitHooks = false;
  if (!exitHooks) {
    exitHooks = true;
    std::atexit(GiveTerminalBackAtExit);
    previousTerminate = std::set_terminate(GiveTerminalBackOnTerminate);
  }
  InstallTerminalSignalHandlers();
  Present(true);
}

TerminalConsole::~TerminalConsole() {
  Shutdown();
  if (terminalScreen != nullptr) {
    delscreen(terminalScreen);
    terminalScreen = nullptr;
  }
}

bool TerminalConsole::ReadInput(int milliseconds) {
  pollfd input{STDIN_FILENO, POLLIN, 0};
  EnterIdle();
  const int ready = poll(&input, 1, milliseconds);
  idleInConsole = 0;
  if (ready <= 0 || !(input.revents & (POLLIN | POLLHUP | POLLERR))) return false;
  char buffer[256];
  const ssize_t n = read(STDIN_FILENO, buffer, sizeof buffer);
  if (n == 0 || (n < 0 && errno == EIO)) {
    // The terminal has gone without a hang-up signal: end as if it came.
    Shutdown();
    CloseAllFiles();
    _exit(128 + SIGHUP);
  }
  if (n < 0) return false;
  pending_.append(buffer, static_cast<std::size_t>(n));
  lastInput_ = Clock::now();
  return true;
}

bool TerminalConsole::TakeKey(std::string& raw, bool mayWait, Clock::time_point deadline) {
  while (!pending_.empty()) {
    DecodedKey decoded = DecodeKey(pending_, false, decoderOptions_);
    if (decoded.used == 0) {
      // The beginning of a sequence: the rest normally follows at once.
      const auto delay = std::chrono::milliseconds(kEscapeDelayMilliseconds);
      for (;;) {
        const auto now = Clock::now();
        if (now - lastInput_ >= delay) {
          decoded = DecodeKey(pending_, true, decoderOptions_);
          break;
        }
        if (!mayWait || now >= deadline) return false;
        auto until = lastInput_ + delay;
        if (until > deadline) until = deadline;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
        if (ReadInput(static_cast<int>(left.count()) + 1)) {
          decoded = DecodeKey(pending_, false, decoderOptions_);
          if (decoded.used != 0) break;
        }
      }
    }
    pending_.erase(0, decoded.used);
    if (decoded.raw.empty()) continue;
    raw = decoded.raw;
    // The keyboard flips the insert toggle itself.
    if (raw.size() == 2 && raw[0] == '\0' && raw[1] == scan::kIns) {
      Bios().insertOn = !Bios().insertOn;
    }
    return true;
  }
  return false;
}

bool TerminalConsole::ReadKey(std::string& raw, bool waiting) {
  if (!active_) {
    if (waiting) Sleep(kWaitSliceMilliseconds / 1000.0);
    return false;
  }
  // Whatever was drawn is on the terminal before the program waits.
  Present(false);
  if (tooSmall_) {
    // The user cannot see the screen: keys typed meanwhile are kept, unread
    // by the program, until the window is large enough again.
    ReadInput(waiting ? kWaitSliceMilliseconds : 0);
    if (windowResized) Present(false);
    return false;
  }
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(waiting ? kWaitSliceMilliseconds : 0);
  ReadInput(0);
  for (;;) {
    if (TakeKey(raw, waiting, deadline)) return true;
    if (!waiting) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (!ReadInput(static_cast<int>(left)) && windowResized) {
      Present(false);
      if (tooSmall_) return false;  // the keys wait from now on
    }
  }
}

double TerminalConsole::TimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const double fraction =
      std::chrono::duration<double>(now - std::chrono::system_clock::from_time_t(seconds)).count();
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec +
         (fraction >= 0 && fraction < 1 ? fraction : 0);
}

void TerminalConsole::Sleep(double seconds) {
  if (active_) Present(false);
  if (seconds <= 0) return;
  timespec wanted{};
  wanted.tv_sec = static_cast<time_t>(seconds);
  wanted.tv_nsec = static_cast<long>((seconds - static_cast<double>(wanted.tv_sec)) * 1e9);
  timespec left{};
  EnterIdle();
  while (nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
  idleInConsole = 0;
}

void TerminalConsole::HandleResize() {
  if (!windowResized) return;
  windowResized = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    rows_ = size.ws_row;
    columns_ = size.ws_col;
    resizeterm(rows_, columns_);  // for ncurses' own last moves at the end
  }
  shownValid_ = false;
}

void TerminalConsole::DrawTooSmall() {
  static const char* const message[] = {"Please make this window larger:", "Cashbook needs",
                                        "80 columns and 25 lines."};
  Terminal& term = Term();
  std::string out = term.resetAttributes + term.clear + term.cursorHidden;
  const int first = rows_ / 2 - 1;
  for (int i = 0; i < 3; ++i) {
    const int row = first + i + 1;
    if (row < 1 || row > rows_) continue;
    const int length = static_cast<int>(std::strlen(message[i]));
    const int col = columns_ > length ? (columns_ - length) / 2 + 1 : 1;
    out += term.MoveTo(row, col);
    out.append(message[i], static_cast<std::size_t>(length < columns_ ? length : columns_));
  }
  WriteAll(out.data(), out.size());
}

void TerminalConsole::Present(bool force) {
  if (!active_) return;
  HandleResize();
  if (rows_ < kScreenRows || columns_ < kScreenCols) {
    if (!tooSmall_ || force || !shownValid_) DrawTooSmall();
    tooSmall_ = true;
    shownValid_ = true;  // the message stays until the size changes
    return;
  }
  if (tooSmall_) {
    tooSmall_ = false;
    shownValid_ = false;
  }
  Terminal& term = Term();
  const VideoMemory& video = Video();
  const bool monochrome = (Bios().equipment & 0x30) == 0x30;
  if (monochrome != shownMonochrome_ || force) shownValid_ = false;
  const bool all = !shownValid_;

  std::string out;
  int attribute = -1;  // the attribute the terminal has; -1 unknown
  int atRow = 0, atCol = 0;  // where the terminal's cursor is; 0 unknown
  if (all) {
    out += term.resetAttributes;
    out += term.clear;
    out += term.cursorHidden;
  }
  const auto sendCell = [&](int row, int col) {
    const int offset = CellOffset(row, col);
    const std::uint8_t character = video.cells[offset];
    const std::uint8_t cellAttribute = video.cells[offset + 1];
    if (attribute != cellAttribute) {
      out += term.AttributeText(cellAttribute, monochrome);
      attribute = cellAttribute;
    }
    out += term.Invisible(cellAttribute, monochrome) ? std::string(" ") : term.glyph[character];
    atRow = row;
    // After the terminal's last column the cursor's place is not certain
    // (it waits to wrap).
    atCol = col < columns_ ? col + 1 : 0;
  };
  // Unchanged cells shorter than a cursor movement are sent again.
  constexpr int kShortGap = 4;
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const int offset = CellOffset(row, col);
      if (!all && shown_.cells[offset] == video.cells[offset] &&
          shown_.cells[offset + 1] == video.cells[offset + 1]) {
        continue;
      }
      // Writing the bottom right cell would scroll such a terminal.
      if (row == rows_ && col == columns_ && term.lastColumnScrolls) continue;
      if (atRow == row && atCol != 0 && atCol < col && col - atCol <= kShortGap) {
        while (atCol < col) sendCell(row, atCol);
      } else if (atRow != row || atCol != col) {
        out += term.MoveTo(row, col);
      }
      sendCell(row, col);
    }
  }
  shown_.cells = video.cells;

  const bool cursorOnScreen = video.cursorVisible && video.cursorRow >= 1 &&
                              video.cursorRow <= kScreenRows && video.cursorCol >= 1 &&
                              video.cursorCol <= kScreenCols;
  const int shape = cursorOnScreen
                        ? CursorShapeCode(video.cursorStartLine, video.cursorEndLine,
                                          monochrome ? kMonochromeCellLines : kColourCellLines)
                        : 0;
  if (out.empty() && cursorOnScreen == shown_.cursorVisible && shape == shownCursorShape_ &&
      (!cursorOnScreen ||
       (video.cursorRow == shown_.cursorRow && video.cursorCol == shown_.cursorCol))) {
    return;
  }
  if (cursorOnScreen) {
    out += term.MoveTo(video.cursorRow, video.cursorCol);
    if (all || !shown_.cursorVisible) out += term.cursorNormal;
    if (shape != shownCursorShape_) out += Format(term.cursorStyle, shape);
  } else if (all || shown_.cursorVisible) {
    out += term.cursorHidden;
  }
  shownCursorShape_ = shape;
  shown_.cursorVisible = cursorOnScreen;
  shown_.cursorRow = video.cursorRow;
  shown_.cursorCol = video.cursorCol;
  shownMonochrome_ = monochrome;
  shownValid_ = true;
  WriteAll(out.data(), out.size());
}

void TerminalConsole::Beep() {
  const char* silent = std::getenv("CASHBOOK_SILENT");
  if (silent != nullptr && std::strcmp(silent, "1") == 0) return;
  if (active_) beep();
}

void TerminalConsole::LeaveScreen() {
  Terminal& term = Term();
  std::string out = term.resetAttributes + term.cursorStyleReset + term.cursorNormal;
  if (WantsModifyOtherKeys()) out += kModifyOtherKeysOff;
  WriteAll(out.data(), out.size());
  // ncurses ends with the cursor on the last line; it must know where the
  // cursor is, so it is placed there through ncurses itself.
  mvcur(-1, -1, LINES - 1, 0);
  endwin();
  terminalTaken = 0;
}

int TerminalConsole::RunShell() {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  const bool wasActive = active_;
  if (wasActive) {
    def_prog_mode();
    LeaveScreen();
  }
  // The shell's own prompt says nothing of how to get back.
  static const char kHowToReturn[] = "Type exit to return to the cashbook\r\n";
  WriteAll(kHowToReturn, sizeof kHowToReturn - 1);
  // Like system(): Ctrl+C and Ctrl+\ in the shell are the shell's.
  struct sigaction ignore {}, oldInterrupt {}, oldQuit {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  sigaction(SIGINT, &ignore, &oldInterrupt);
  sigaction(SIGQUIT, &ignore, &oldQuit);
  int status = -1;
  const pid_t child = fork();
  if (child == 0) {
    for (int signalNumber : {SIGINT, SIGQUIT, SIGHUP, SIGTERM, SIGWINCH}) {
      signal(signalNumber, SIG_DFL);
    }
    execl(shell, shell, static_cast<char*>(nullptr));
    _exit(127);
  }
  if (child > 0) {
    int waitStatus = 0;
    EnterIdle();
    pid_t done;
    do {
      done = waitpid(child, &waitStatus, 0);
    } while (done < 0 && errno == EINTR);
    idleInConsole = 0;
    if (done == child) {
      status = WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : 128 + WTERMSIG(waitStatus);
    }
  }
  sigaction(SIGINT, &oldInterrupt, nullptr);
  sigaction(SIGQUIT, &oldQuit, nullptr);
  if (wasActive) {
    reset_prog_mode();
    refresh();  // ncurses enters the alternate screen again
    terminalTaken = 1;
    if (WantsModifyOtherKeys()) WriteAll(kModifyOtherKeysOn, std::strlen(kModifyOtherKeysOn));
    windowResized = 1;  // the window may have changed meanwhile
    shownCursorShape_ = -1;
    Present(true);
  }
  return status;
}

void TerminalConsole::Shutdown() {
  if (!active_) return;
  active_ = false;
  LeaveScreen();
}

void InstallTerminalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signalNumber : {SIGHUP, SIGTERM, SIGINT}) sigaction(signalNumber, &action, nullptr);
  struct sigaction grace {};
  grace.sa_handler = OnSignalGraceOver;
  sigfillset(&grace.sa_mask);
  sigaction(SIGALRM, &grace, nullptr);
  struct sigaction resize {};
  resize.sa_handler = OnWindowResized;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace cashbook::platform
