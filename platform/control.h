// The ways a program run ends other than returning normally.  A program
// never returns to its caller: it chains to the next program or ends the
// package.  These are thrown by the one mechanism for each (ChainTo, the
// fatal run-time error, the end of the package) and caught only by the
// program runner, never by business logic.
#pragma once

#include <string>

#include "platform/exit_status.h"

namespace cashbook::platform {

// ChainTo succeeded: the running program is replaced by `program`.
struct ChainRequest {
  std::string program;
};

// The package ends (Escape at the diskette prompt, Abort in a dialog ...).
struct PackageEnd {
  int status = kExitNormal;
};

// A run-time error that no handler catches: the program stops.
struct RuntimeError {
  int number = 0;
  std::string message;
};

// Headless run: the program waited for a key and the script had none left.
struct ScriptExhausted {};

// Ends the package with `status` (Escape at the diskette prompt, Abort in
// an error dialog, leaving from the main menu).  Does not return.
[[noreturn]] void EndPackage(int status);

// Raises a run-time error that ends the program (e.g. 250, record number
// out of range).  Does not return.
[[noreturn]] void RaiseRuntimeError(int number, const std::string& message);

}  // namespace cashbook::platform
