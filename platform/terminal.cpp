#include "platform/terminal.h"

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

namespace cashbook::platform {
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
// A signal may arrive at any moment, also in the middle of an ncurses
// update, so the handlers do not call ncurses: the bytes that give the
// terminal back and the original terminal settings are prepared here when
// the terminal is taken over, and written with write() and tcsetattr(),
// which are safe in a handler.

volatile sig_atomic_t terminalTaken = 0;
// Set while the console blocks waiting for a key or for time to pass: the
// program is then not inside a file operation, so a signal may close the
// files.
volatile sig_atomic_t idleInConsole = 0;
volatile sig_atomic_t windowResized = 0;

struct termios originalSettings;
bool haveOriginalSettings = false;
std::array<char, 512> restoreBytes{};
std::size_t restoreLength = 0;

void GiveTerminalBack() {
  if (!terminalTaken) return;
  terminalTaken = 0;
  std::size_t done = 0;
  while (done < restoreLength) {
    const ssize_t n = write(STDOUT_FILENO, restoreBytes.data() + done, restoreLength - done);
    if (n <= 0) {
      if (n < 0 && errno == EINTR) continue;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (haveOriginalSettings) tcsetattr(STDIN_FILENO, TCSANOW, &originalSettings);
}

void OnTerminatingSignal(int signalNumber) {
  static volatile sig_atomic_t handling = 0;
  if (!handling) {
    handling = 1;
    GiveTerminalBack();
    if (idleInConsole) CloseAllFiles();
  }
  _exit(128 + signalNumber);
}

void OnWindowResized(int) { windowResized = 1; }

void GiveTerminalBackAtExit() { GiveTerminalBack(); }

std::terminate_handler previousTerminate = nullptr;
void GiveTerminalBackOnTerminate() {
  GiveTerminalBack();
  if (previousTerminate != nullptr) previousTerminate();
  std::abort();
}

// Appends a terminfo string without its padding marks ("$<5>").
void AppendCapability(std::string& out, const char* capability) {
  if (capability == nullptr || capability == reinterpret_cast<const char*>(-1)) return;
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
}

const char* Capability(const char* name) {
  char* value = tigetstr(const_cast<char*>(name));
  if (value == nullptr || value == reinterpret_cast<char*>(-1)) return nullptr;
  return value;
}

void Emit(const char* bytes) {
  if (bytes != nullptr) putp(bytes);
}

bool WantsModifyOtherKeys() {
  const char* term = std::getenv("TERM");
  if (term == nullptr) return false;
  return std::strncmp(term, "xterm", 5) == 0 || std::strncmp(term, "tmux", 4) == 0;
}

// PC colour numbers 0-7 (black, blue, green, cyan, red, magenta, brown,
// light grey) as curses colour numbers, whose order is ANSI's.
constexpr std::array<short, 8> kCursesColour = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,
                                                COLOR_CYAN,  COLOR_RED,     COLOR_MAGENTA,
                                                COLOR_YELLOW, COLOR_WHITE};

// How cells are drawn: glyphs and the colour pairs made so far.
struct Renderer {
  std::array<wchar_t, 256> glyph{};
  bool colours = false;    // the terminal has colours at all
  bool sixteen = false;    // bright foregrounds are colours of their own
  std::array<short, 16 * 8> pairOf{};  // 0 = not made yet
  int nextPair = 1;
  bool pairsExhausted = false;

  void Setup() {
    for (int c = 0; c < 256; ++c) {
      const char32_t u = Cp437ToUnicode(static_cast<std::uint8_t>(c));
      const wchar_t w = static_cast<wchar_t>(u);
      glyph[c] = wcwidth(w) == 1 ? w : L'?';
    }
    glyph[0] = L' ';
    colours = has_colors();
    if (colours) {
      start_color();
      sixteen = COLORS >= 16 && COLOR_PAIRS > 16 * 8;
    }
    pairOf.fill(0);
    nextPair = 1;
    pairsExhausted = false;
  }

  // The pair of a PC foreground (0-15) and background (0-7), made the first
  // time it is needed.
  short Pair(int foreground, int background) {
    const int colourFg = sixteen ? foreground : (foreground & 7);
    short& pair = pairOf[colourFg * 8 + background];
    if (pair != 0) return pair;
    if (nextPair >= COLOR_PAIRS || nextPair > 32767) {
      pairsExhausted = true;
      return 0;
    }
    short cursesFg = kCursesColour[colourFg & 7];
    if (colourFg & 8) cursesFg = static_cast<short>(cursesFg + 8);
    if (init_pair(static_cast<short>(nextPair), cursesFg, kCursesColour[background]) == ERR) {
      return 0;
    }
    pair = static_cast<short>(nextPair++);
    return pair;
  }

  // The monochrome adapter: background 0 with foreground 0 is invisible,
  // foreground 0 on background 7 is reverse video, foreground 1 is
  // underlined; bit 3 is intensity and bit 7 blinking.
  static void Monochrome(std::uint8_t attribute, attr_t& attrs, bool& invisible) {
    const int foreground = attribute & 7;
    const int background = (attribute >> 4) & 7;
    attrs = A_NORMAL;
    invisible = false;
    if (foreground == 0 && background == 0) {
      invisible = true;
      return;
    }
    if (foreground == 0 && background == 7) {
      attrs |= A_REVERSE;
    } else {
      if (foreground == 1) attrs |= A_UNDERLINE;
      if (attribute & 8) attrs |= A_BOLD;
    }
    if (attribute & 0x80) attrs |= A_BLINK;
  }

  void Cell(std::uint8_t character, std::uint8_t attribute, bool monochrome, cchar_t& cell) {
    attr_t attrs = A_NORMAL;
    short pair = 0;
    bool invisible = false;
    const int foreground = attribute & 15;
    const int background = (attribute >> 4) & 7;
    if (monochrome) {
      Monochrome(attribute, attrs, invisible);
    } else if (!colours) {
      // A terminal without colours: light on dark or the reverse.
      if (foreground == background) {
        invisible = true;
      } else if (background != 0) {
        attrs |= A_REVERSE;
      }
      if ((attribute & 8) && background == 0) attrs |= A_BOLD;
    } else {
      pair = Pair(foreground, background);
      if (!sixteen && (foreground & 8)) attrs |= A_BOLD;
      if (attribute & 0x80) attrs |= A_BLINK;
    }
    wchar_t text[2] = {invisible ? L' ' : glyph[character], L'\0'};
    setcchar(&cell, text, attrs, pair, nullptr);
  }
};

Renderer& Render() {
  static Renderer renderer;
  return renderer;
}

// The cursor shape from the PC's scan lines: 0 hidden is handled apart;
// a tall cursor is a block, a half-height one a bar, the low one an
// underline (the DECSCUSR numbers of steady cursors).
int CursorShapeCode(const VideoMemory& video) {
  const int height = video.cursorEndLine - video.cursorStartLine + 1;
  if (height >= 6) return 2;
  if (height >= 3) return 6;
  return 4;
}

SCREEN* terminalScreen = nullptr;

}  // namespace

TerminalConsole::TerminalConsole() {
  // Only the character set follows the locale: numbers must keep '.'.
  std::setlocale(LC_CTYPE, "");
  if (std::strcmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");

  if (tcgetattr(STDIN_FILENO, &originalSettings) == 0) {
    haveOriginalSettings = true;
    decoderOptions_.backspaceSendsCtrlH = originalSettings.c_cc[VERASE] == '\b';
  }
  SCREEN* screen = newterm(nullptr, stdout, stdin);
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
  leaveok(stdscr, FALSE);
  Render().Setup();

  // What gives the terminal back when the process is ended by a signal.
  std::string restore;
  AppendCapability(restore, Capability("sgr0"));
  AppendCapability(restore, Capability("cnorm"));
  if (Capability("Se") != nullptr) AppendCapability(restore, Capability("Se"));
  if (WantsModifyOtherKeys()) restore += kModifyOtherKeysOff;
  AppendCapability(restore, Capability("rmcup"));
  restoreLength = restore.size() < restoreBytes.size() ? restore.size() : restoreBytes.size();
  std::memcpy(restoreBytes.data(), restore.data(), restoreLength);

  if (WantsModifyOtherKeys()) Emit(kModifyOtherKeysOn);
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
  idleInConsole = 1;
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
  pendingSince_ = Clock::now();
  return true;
}

bool TerminalConsole::TakeKey(std::string& raw, bool mayWait, Clock::time_point deadline) {
  while (!pending_.empty()) {
    DecodedKey decoded = DecodeKey(pending_, false, decoderOptions_);
    if (decoded.used == 0) {
      // The beginning of a sequence: the rest normally follows at once.
      const auto delay = std::chrono::milliseconds(kEscapeDelayMilliseconds);
      auto waitUntil = pendingSince_ + delay;
      if (mayWait && waitUntil > deadline) waitUntil = deadline;
      while (mayWait && Clock::now() < waitUntil) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            waitUntil - Clock::now());
        if (ReadInput(static_cast<int>(left.count()) + 1)) break;
      }
      decoded = DecodeKey(pending_, false, decoderOptions_);
      if (decoded.used == 0) {
        if (Clock::now() - pendingSince_ < delay) return false;
        decoded = DecodeKey(pending_, true, decoderOptions_);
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
  const auto deadline =
      Clock::now() + std::chrono::milliseconds(waiting ? kWaitSliceMilliseconds : 0);
  ReadInput(0);
  for (;;) {
    if (TakeKey(raw, waiting, deadline)) return true;
    if (!waiting) return false;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    if (!ReadInput(static_cast<int>(left)) && windowResized) Present(false);
  }
}

double TerminalConsole::TimeOfDay() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  const double fraction =
      std::chrono::duration<double>(sinceEpoch - std::chrono::seconds(seconds)).count();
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
  idleInConsole = 1;
  while (nanosleep(&wanted, &left) != 0 && errno == EINTR) wanted = left;
  idleInConsole = 0;
}

void TerminalConsole::HandleResize() {
  if (!windowResized) return;
  windowResized = 0;
  winsize size{};
  if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0) {
    resizeterm(size.ws_row, size.ws_col);
  }
  erase();
  clearok(curscr, TRUE);
  shownValid_ = false;
}

void TerminalConsole::DrawTooSmall() {
  static const char* const message[] = {"Please make this window larger:", "Cashbook needs",
                                        "80 columns and 25 lines."};
  erase();
  const int first = LINES / 2 - 1;
  for (int i = 0; i < 3; ++i) {
    const int length = static_cast<int>(std::strlen(message[i]));
    const int column = COLS > length ? (COLS - length) / 2 : 0;
    if (first + i >= 0 && first + i < LINES) mvaddnstr(first + i, column, message[i], COLS);
  }
  Emit(Capability("civis"));
  refresh();
}

void TerminalConsole::Present(bool force) {
  if (!active_) return;
  HandleResize();
  const bool tooSmall = LINES < kScreenRows || COLS < kScreenCols;
  if (tooSmall) {
    if (!tooSmall_ || force) DrawTooSmall();
    tooSmall_ = true;
    shownValid_ = false;
    return;
  }
  if (tooSmall_) {
    tooSmall_ = false;
    erase();
    clearok(curscr, TRUE);
    shownValid_ = false;
  }
  const VideoMemory& video = Video();
  const bool monochrome = (Bios().equipment & 0x30) == 0x30;
  if (monochrome != shownMonochrome_) shownValid_ = false;
  if (force) {
    clearok(curscr, TRUE);
    shownValid_ = false;
  }
  const bool all = !shownValid_;
  bool changed = all;
  Renderer& renderer = Render();
  for (int row = 1; row <= kScreenRows; ++row) {
    for (int col = 1; col <= kScreenCols; ++col) {
      const int offset = CellOffset(row, col);
      const std::uint8_t character = video.cells[offset];
      const std::uint8_t attribute = video.cells[offset + 1];
      if (!all && shown_.cells[offset] == character && shown_.cells[offset + 1] == attribute) {
        continue;
      }
      cchar_t cell;
      renderer.Cell(character, attribute, monochrome, cell);
      mvadd_wchnstr(row - 1, col - 1, &cell, 1);
      changed = true;
    }
  }
  shown_.cells = video.cells;

  const bool cursorOnScreen = video.cursorVisible && video.cursorRow >= 1 &&
                              video.cursorRow <= kScreenRows && video.cursorCol >= 1 &&
                              video.cursorCol <= kScreenCols;
  const int shape = cursorOnScreen ? CursorShapeCode(video) : 0;
  const bool cursorChanged = all || shown_.cursorVisible != cursorOnScreen ||
                             shown_.cursorRow != video.cursorRow ||
                             shown_.cursorCol != video.cursorCol || shape != shownCursorShape_;
  if (!changed && !cursorChanged) return;
  if (all || shown_.cursorVisible != cursorOnScreen) {
    Emit(Capability(cursorOnScreen ? "cnorm" : "civis"));
  }
  if (cursorOnScreen && shape != shownCursorShape_) {
    const char* setShape = Capability("Ss");
    if (setShape != nullptr) Emit(tiparm(setShape, shape));
  }
  shownCursorShape_ = shape;
  if (cursorOnScreen) move(video.cursorRow - 1, video.cursorCol - 1);
  shown_.cursorVisible = cursorOnScreen;
  shown_.cursorRow = video.cursorRow;
  shown_.cursorCol = video.cursorCol;
  shownMonochrome_ = monochrome;
  shownValid_ = true;
  refresh();
}

void TerminalConsole::Beep() {
  const char* silent = std::getenv("CASHBOOK_SILENT");
  if (silent != nullptr && std::strcmp(silent, "1") == 0) return;
  if (active_) beep();
}

int TerminalConsole::RunShell() {
  const char* shell = std::getenv("SHELL");
  if (shell == nullptr || *shell == '\0') shell = "/bin/sh";
  const bool wasActive = active_;
  if (wasActive) {
    def_prog_mode();
    if (Capability("Se") != nullptr) Emit(Capability("Se"));
    if (WantsModifyOtherKeys()) Emit(kModifyOtherKeysOff);
    Emit(Capability("cnorm"));
    endwin();
    terminalTaken = 0;
  }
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
    idleInConsole = 1;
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
    terminalTaken = 1;
    if (WantsModifyOtherKeys()) Emit(kModifyOtherKeysOn);
    windowResized = 1;  // the window may have changed meanwhile
    shownCursorShape_ = -1;
    Present(true);
  }
  return status;
}

void TerminalConsole::Shutdown() {
  if (!active_) return;
  active_ = false;
  if (Capability("Se") != nullptr) Emit(Capability("Se"));
  if (WantsModifyOtherKeys()) Emit(kModifyOtherKeysOff);
  Emit(Capability("cnorm"));
  endwin();
  terminalTaken = 0;
}

void InstallTerminalSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnTerminatingSignal;
  sigfillset(&action.sa_mask);
  action.sa_flags = 0;
  for (int signalNumber : {SIGHUP, SIGTERM, SIGINT}) sigaction(signalNumber, &action, nullptr);
  struct sigaction resize {};
  resize.sa_handler = OnWindowResized;
  sigemptyset(&resize.sa_mask);
  resize.sa_flags = SA_RESTART;
  sigaction(SIGWINCH, &resize, nullptr);
}

}  // namespace cashbook::platform
