/*
 * Drives a program in a real terminal by running the tmux command once per request and reading its
 * exit status and output. The constructor starts a private server, whose socket name later calls
 * pass on; without a running session, requests fail or come back empty. Waiting for text means
 * capturing the screen again and again, and the latest capture stays in lastScreen_ for Row and
 * the failure messages. The end of the command is seen through a status file, which must be read
 * before Kill removes it.
 */
#include "tests/support/tmux.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "platform/key_decoder.h"

namespace cashbook::testing {
namespace {

// Runs tmux with `arguments`; returns its exit status and, when `output`
// is given, what it wrote on standard output.
int RunTmux(const std::vector<std::string>& arguments, std::string* output = nullptr) {
  // -1 stands for a pipe or fork that failed and for a tmux ended by a signal; 127 means that tmux
  // could not be executed.
  int pipeEnds[2] = {-1, -1};
  if (pipe(pipeEnds) != 0) return -1;
  const pid_t child = fork();
  if (child < 0) {
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    return -1;
  }
  if (child == 0) {
    dup2(pipeEnds[1], STDOUT_FILENO);
    const int nothing = open("/dev/null", O_RDWR);
    if (nothing >= 0) {
      dup2(nothing, STDIN_FILENO);
      dup2(nothing, STDERR_FILENO);
    }
    close(pipeEnds[0]);
    close(pipeEnds[1]);
    // A test run inside tmux must not reach the user's own server.
    unsetenv("TMUX");
    std::vector<char*> argv;
    static char tmux[] = "tmux";
    argv.push_back(tmux);
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    execvp("tmux", argv.data());
    // _exit leaves out the exit handlers and the buffered output that the child inherited from the
    // test process, which would otherwise run or appear twice.
    _exit(127);
  }
  // While the parent held this end open, read would never report the end of the output.
  close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
    // The output is drained before waitpid: a child with more to write than the pipe holds would
    // otherwise block while the parent waits for it.
    const ssize_t n = read(pipeEnds[0], buffer, sizeof buffer);
    if (n > 0) {
      text.append(buffer, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipeEnds[0]);
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (output != nullptr) *output = text;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Applies one SGR sequence's parameters ("1;34", "38;5;12", "") to `cell`.
void ApplyGraphicRendition(const std::string& parameters, TmuxCell& cell) {
  std::vector<int> values;
  std::istringstream fields(parameters);
  for (std::string field; std::getline(fields, field, ';');) values.push_back(std::atoi(field.c_str()));
  // An empty sequence means reset, the same as "0".
  if (values.empty()) values.push_back(0);
  for (std::size_t i = 0; i < values.size(); ++i) {
    const int v = values[i];
    if (v == 0) {
      const std::string text = cell.text;
      cell = TmuxCell{};
      cell.text = text;
    } else if (v == 1) {
      cell.bold = true;
    } else if (v == 4) {
      cell.underline = true;
    } else if (v == 5) {
      cell.blink = true;
    } else if (v == 7) {
      cell.reverse = true;
    } else if (v == 22) {
      cell.bold = false;
    } else if (v == 24) {
      cell.underline = false;
    } else if (v == 25) {
      cell.blink = false;
    } else if (v == 27) {
      cell.reverse = false;
    } else if (v >= 30 && v <= 37) {
      cell.foreground = v - 30;
    } else if (v == 39) {
      cell.foreground = -1;
    } else if (v >= 40 && v <= 47) {
      cell.background = v - 40;
    } else if (v == 49) {
      cell.background = -1;
    } else if (v >= 90 && v <= 97) {
      cell.foreground = v - 90 + 8;
    } else if (v >= 100 && v <= 107) {
      cell.background = v - 100 + 8;
    } else if ((v == 38 || v == 48) && i + 2 < values.size() && values[i + 1] == 5) {
      (v == 38 ? cell.foreground : cell.background) = values[i + 2];
      // Skips the two operands: in "38;5;12" the foreground becomes 12, and the 5 must not be
      // taken for blink.
      i += 2;
    }
  }
}

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

}  // namespace

bool TmuxAvailable() {
  static const bool available = RunTmux({"-V"}) == 0;
  return available;
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, const TmuxOptions& options) {
  // A server of its own per session: a server that is just ending after
  // the previous session cannot refuse the next one.
  static int sessions = 0;
  // The process id keeps test programs running side by side apart, the counter the sessions within
  // one of them.
  socket_ = "cashbook-test-" + std::to_string(getpid()) + "-" + std::to_string(++sessions);
  session_ = "test";
  // One tmux call carries three commands, split by the ";" arguments. The option has to be set
  // before new-session, or a command that ends at once could take its pane with it. /dev/null as
  // configuration keeps the user's settings out.
  std::vector<std::string> arguments = {
      "-u", "-f", "/dev/null", "-L", socket_, "start-server", ";",
      // The pane stays after the command ends, with its last screen.
      "set-option", "-g", "remain-on-exit", "on", ";",
      "new-session", "-d", "-s", session_, "-x", std::to_string(options.columns), "-y",
      std::to_string(options.rows)};
  if (!options.directory.empty()) {
    arguments.push_back("-c");
    arguments.push_back(options.directory);
  }
  // The command's exit status is written to a file by a shell around it:
  // tmux does not always collect it.
  statusFile_ = ::testing::TempDir() + socket_ + ".status";
  // A file left by an earlier process with the same id would be read as this command's exit
  // status.
  std::remove(statusFile_.c_str());
  arguments.push_back("/bin/sh");
  arguments.push_back("-c");
  // The word "sh" after the script becomes $0 and the rest become "$@", so spaces and quotes in
  // the command's words reach it untouched.
  arguments.push_back("\"$@\"; echo $? >'" + statusFile_ + "'");
  arguments.push_back("sh");
  arguments.push_back("env");
  arguments.push_back("TERM=" + options.term);
  arguments.push_back("LC_ALL=C.UTF-8");
  arguments.push_back("CASHBOOK_SILENT=1");
  // These come after the defaults, and env lets a later assignment win, so a test can override
  // TERM or the locale.
  for (const std::string& variable : options.environment) arguments.push_back(variable);
  for (const std::string& word : command) arguments.push_back(word);
  started_ = RunTmux(arguments) == 0;
  if (started_) {
    // The path is asked for while the server runs, since Kill needs it after the server is gone.
    RunTmux({"-L", socket_, "display-message", "-p", "#{socket_path}"}, &socketPath_);
    while (!socketPath_.empty() && socketPath_.back() == '\n') socketPath_.pop_back();
  }
}

TmuxSession::~TmuxSession() { Kill(); }

void TmuxSession::Kill() {
  if (!started_) return;
  started_ = false;
  RunTmux({"-L", socket_, "kill-server"});
  std::remove(statusFile_.c_str());
  // The server leaves its socket behind.
  if (!socketPath_.empty()) std::remove(socketPath_.c_str());
}

bool TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"-L", socket_, "send-keys", "-t", target()};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return started_ && RunTmux(arguments) == 0;
}

bool TmuxSession::SendText(const std::string& text) {
  // -l types "Enter" as five letters instead of pressing the key, and -- lets the text begin with
  // a dash.
  return started_ && RunTmux({"-u", "-L", socket_, "send-keys", "-t", target(), "-l", "--", text}) == 0;
}

bool TmuxSession::SendBytes(const std::string& bytes) {
  if (!started_) return false;
  std::vector<std::string> arguments = {"-L", socket_, "send-keys", "-t", target(), "-H"};
  // -H takes each byte as a separate hexadecimal argument, so the HexBytes text is split at its
  // blanks.
  std::istringstream hex(platform::HexBytes(bytes));
  for (std::string byte; hex >> byte;) arguments.push_back(byte);
  return RunTmux(arguments) == 0;
}

bool TmuxSession::Resize(int columns, int rows) {
  return started_ && RunTmux({"-L", socket_, "resize-window", "-t", target(), "-x",
                              std::to_string(columns), "-y", std::to_string(rows)}) == 0;
}

std::string TmuxSession::Capture() {
  std::string screen;
  if (started_) RunTmux({"-u", "-L", socket_, "capture-pane", "-p", "-t", target()}, &screen);
  lastScreen_ = screen;
  return screen;
}

std::string TmuxSession::Row(int row) {
  // Reads the stored screen without a new capture; WaitFor and WaitForGone refresh it too,
  // CaptureCells does not.
  std::istringstream lines(lastScreen_);
  std::string line;
  for (int i = 1; std::getline(lines, line); ++i) {
    if (i == row) return line;
  }
  return std::string();
}

TmuxScreen TmuxSession::CaptureCells() {
  std::string text;
  if (started_) RunTmux({"-u", "-L", socket_, "capture-pane", "-p", "-e", "-t", target()}, &text);
  TmuxScreen screen(1);
  // The pen keeps its colours across characters and line ends until a sequence changes it.
  TmuxCell pen;
  for (std::size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c == '\n') {
      screen.emplace_back();
      ++i;
    } else if (c == 0x1B && i + 1 < text.size() && text[i + 1] == '[') {
      std::size_t end = i + 2;
      while (end < text.size() && !(text[end] >= 0x40 && text[end] <= 0x7E)) ++end;
      if (end < text.size() && text[end] == 'm') {
        ApplyGraphicRendition(text.substr(i + 2, end - i - 2), pen);
      }
      // An unfinished sequence leaves end at the text's size, so this also ends the loop.
      i = end + 1;
    } else if (c == 0x1B) {
      i += 2;  // other escapes (character sets) carry no cell
    } else {
      // The lead byte gives the length in bytes, so a character of several bytes still fills one
      // cell: a box corner, E2 94 8C, takes three.
      std::size_t length = 1;
      if (c >= 0xF0) {
        length = 4;
      } else if (c >= 0xE0) {
        length = 3;
      } else if (c >= 0xC0) {
        length = 2;
      }
      TmuxCell cell = pen;
      cell.text = text.substr(i, length);
      screen.back().push_back(cell);
      i += length;
    }
  }
  if (!screen.empty() && screen.back().empty()) screen.pop_back();
  return screen;
}

TmuxCell CellAt(const TmuxScreen& screen, int row, int col) {
  if (row < 1 || col < 1 || row > static_cast<int>(screen.size())) return TmuxCell{};
  const auto& cells = screen[row - 1];
  if (col > static_cast<int>(cells.size())) return TmuxCell{};
  return cells[col - 1];
}

::testing::AssertionResult TmuxSession::WaitFor(const std::string& text, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // The text is looked for before the clock is checked, so even a limit of zero gets one look.
    if (Capture().find(text) != std::string::npos) return ::testing::AssertionSuccess();
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" did not appear; the screen was:\n"
                                       << lastScreen_;
}

::testing::AssertionResult TmuxSession::WaitForGone(const std::string& text, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    // A capture that fails (the session or tmux itself is gone) shows
    // nothing, which is not the text going away.
    std::string screen;
    // RunTmux is called directly because Capture does not report a failure.
    if (!started_ || RunTmux({"-u", "-L", socket_, "capture-pane", "-p", "-t", target()}, &screen) != 0) {
      return ::testing::AssertionFailure() << "tmux could not capture the screen while waiting for \"" << text
                                           << "\" to go";
    }
    lastScreen_ = screen;
    if (screen.find(text) == std::string::npos) return ::testing::AssertionSuccess();
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" stayed; the screen was:\n"
                                       << lastScreen_;
}

int TmuxSession::WaitForExit(double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  // Without a session, or after Kill, the result is -1 at once.
  while (started_) {
    std::ifstream in(statusFile_);
    std::string status;
    // Complete once the line has its end (the shell may be writing it).
    if (std::getline(in, status) && !in.eof() && !status.empty()) return std::atoi(status.c_str());
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return -1;
}

}  // namespace cashbook::testing
