/*
 * Puts a command line together from the filled fields of a command, runs it with std::system and
 * turns the wait status into a plain exit code. File names pass through ShellQuoted, while prefix
 * and arguments go in as written, so that the shell splits them into words.
 */
#include "tests/support/binary_run.h"

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "tests/support/program_harness.h"

namespace cashbook::testing {

std::string CashbookBinary() { return std::string(CASHBOOK_BINARY_DIR) + "/cashbook"; }

std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the string, adds an escaped
  // quote and opens it again: a'b becomes 'a'\''b'.
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

int RunShellCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int RunCashbook(const CashbookCommand& command) {
  std::string line = command.prefix + ShellQuoted(command.binary.empty() ? CashbookBinary() : command.binary);
  if (!command.home.empty()) line += " --home " + ShellQuoted(command.home);
  if (!command.arguments.empty()) line += " " + command.arguments;
  if (!command.in.empty()) line += " <" + ShellQuoted(command.in);
  if (!command.out.empty()) line += " >" + ShellQuoted(command.out);
  if (command.err == "&1") {
    // Must follow the output redirection: the shell works from left to right, and put first it
    // would send the errors to the old output.
    line += " 2>&1";
  } else if (!command.err.empty()) {
    line += " 2>" + ShellQuoted(command.err);
  }
  return RunShellCommand(line);
}

int RunCashbook(const std::string& home, const std::string& arguments, const std::string& out,
                const std::string& err) {
  CashbookCommand command;
  command.home = home;
  command.arguments = arguments;
  command.out = out;
  command.err = err;
  return RunCashbook(command);
}

std::string HeadlessArguments(const std::string& keysFile, const std::string& keys, const std::string& screensFile) {
  WriteFileBytes(keysFile, keys);
  std::string arguments = "--headless --keys " + ShellQuoted(keysFile);
  if (!screensFile.empty()) {
    std::error_code ignored;
    std::filesystem::remove(screensFile, ignored);
    arguments += " --screen-out " + ShellQuoted(screensFile);
  }
  return arguments;
}

}  // namespace cashbook::testing
