#include "tests/support/tmux.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>

namespace cashbook::testing {
namespace {

// Runs tmux with `arguments`; returns its exit status and, when `output`
// is given, what it wrote on standard output.
int RunTmux(const std::vector<std::string>& arguments, std::string* output = nullptr) {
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
    _exit(127);
  }
  close(pipeEnds[1]);
  std::string text;
  char buffer[4096];
  for (;;) {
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

std::string HexBytes(const std::string& bytes) {
  std::string out;
  for (unsigned char c : bytes) {
    char hex[4];
    std::snprintf(hex, sizeof hex, "%02x", c);
    if (!out.empty()) out += ' ';
    out += hex;
  }
  return out;
}

using Clock = std::chrono::steady_clock;
constexpr auto kPollInterval = std::chrono::milliseconds(50);

}  // namespace

bool TmuxAvailable() {
  static const bool available = RunTmux({"-V"}) == 0;
  return available;
}

TmuxSession::TmuxSession(const std::vector<std::string>& command, const TmuxOptions& options) {
  static int sessions = 0;
  socket_ = "cashbook-test-" + std::to_string(getpid());
  session_ = "s" + std::to_string(++sessions);
  std::vector<std::string> arguments = {
      "-u", "-f", "/dev/null", "-L", socket_, "start-server", ";",
      // The pane stays after the command ends, for its exit status.
      "set-option", "-g", "remain-on-exit", "on", ";",
      "new-session", "-d", "-s", session_, "-x", std::to_string(options.columns), "-y",
      std::to_string(options.rows)};
  if (!options.directory.empty()) {
    arguments.push_back("-c");
    arguments.push_back(options.directory);
  }
  arguments.push_back("env");
  arguments.push_back("TERM=" + options.term);
  arguments.push_back("LC_ALL=C.UTF-8");
  arguments.push_back("CASHBOOK_SILENT=1");
  for (const std::string& variable : options.environment) arguments.push_back(variable);
  for (const std::string& word : command) arguments.push_back(word);
  started_ = RunTmux(arguments) == 0;
}

TmuxSession::~TmuxSession() { Kill(); }

void TmuxSession::Kill() {
  if (!started_) return;
  started_ = false;
  RunTmux({"-L", socket_, "kill-session", "-t", target()});
}

bool TmuxSession::SendKeys(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"-L", socket_, "send-keys", "-t", target()};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  return started_ && RunTmux(arguments) == 0;
}

bool TmuxSession::SendText(const std::string& text) {
  return started_ && RunTmux({"-u", "-L", socket_, "send-keys", "-t", target(), "-l", "--", text}) == 0;
}

bool TmuxSession::SendBytes(const std::string& bytes) {
  if (!started_) return false;
  std::vector<std::string> arguments = {"-L", socket_, "send-keys", "-t", target(), "-H"};
  std::istringstream hex(HexBytes(bytes));
  for (std::string byte; hex >> byte;) arguments.push_back(byte);
  return RunTmux(arguments) == 0;
}

std::string TmuxSession::Capture() {
  std::string screen;
  if (started_) RunTmux({"-u", "-L", socket_, "capture-pane", "-p", "-t", target()}, &screen);
  lastScreen_ = screen;
  return screen;
}

std::string TmuxSession::Row(int row) {
  std::istringstream lines(lastScreen_);
  std::string line;
  for (int i = 1; std::getline(lines, line); ++i) {
    if (i == row) return line;
  }
  return std::string();
}

::testing::AssertionResult TmuxSession::WaitFor(const std::string& text, double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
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
    if (Capture().find(text) == std::string::npos) return ::testing::AssertionSuccess();
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return ::testing::AssertionFailure() << "\"" << text << "\" stayed; the screen was:\n"
                                       << lastScreen_;
}

int TmuxSession::WaitForExit(double seconds) {
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  while (started_) {
    std::string state;
    RunTmux({"-L", socket_, "display-message", "-p", "-t", target(),
             "#{pane_dead}|#{pane_dead_status}|#{pane_dead_signal}"},
            &state);
    if (state.rfind("1|", 0) == 0) {
      const std::size_t bar = state.find('|', 2);
      const std::string status = state.substr(2, bar - 2);
      const std::string signalNumber = bar == std::string::npos ? "" : state.substr(bar + 1);
      if (!status.empty()) return std::atoi(status.c_str());
      if (std::atoi(signalNumber.c_str()) > 0) return 128 + std::atoi(signalNumber.c_str());
      return -1;
    }
    if (Clock::now() >= until) break;
    std::this_thread::sleep_for(kPollInterval);
  }
  return -1;
}

}  // namespace cashbook::testing
