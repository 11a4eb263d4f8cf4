// The built cashbook executable run through the shell, the way a user or
// a script runs it: the command line is put together from its parts, the
// streams go where the test says, and the exit status comes back.
//
//   const int status = RunCashbook(home.path(), "--check --all", home.File("out.txt"), home.File("err.txt"));
#pragma once

#include <string>

namespace cashbook::testing {

// The cashbook executable of this build.
std::string CashbookBinary();

// `text` quoted for the shell, whatever it holds.
std::string ShellQuoted(const std::string& text);

// Runs `command` through the shell: its exit status, or -1 when it did
// not exit (a signal ended it).
int RunShellCommand(const std::string& command);

struct CashbookCommand {
  std::string home;       // --home HOME; "" leaves the option out
  std::string arguments;  // the rest of the command line, as the shell takes it
  std::string prefix;     // before the executable: "timeout 60 ", "LC_ALL=C " ...
  std::string out;        // standard output to this file; "" where the test's goes
  std::string err;        // standard error to this file, "&1" with the output; "" where the test's goes
  std::string in;         // standard input from this file; "" the test's own
  std::string binary;     // another name for the executable (a link to it); "" the build's
};

// Runs the command: its exit status, or -1 when it did not exit.
int RunCashbook(const CashbookCommand& command);
// The common case: on installation `home`, the output and the errors kept
// in the files named.
int RunCashbook(const std::string& home, const std::string& arguments, const std::string& out,
                const std::string& err);

// The arguments of a headless run: the keys (written to `keysFile` first)
// and, unless `screensFile` is "", the file the screens go to (removed
// first, so that a run that writes none leaves none).
std::string HeadlessArguments(const std::string& keysFile, const std::string& keys,
                              const std::string& screensFile = "");

}  // namespace cashbook::testing
