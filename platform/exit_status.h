// Every exit status of the cashbook executable, in one list.  The
// package's own are the small numbers; the statuses of a bad command line,
// refused input data and an output that cannot be made are the system's
// conventional ones (sysexits: EX_USAGE, EX_DATAERR, EX_CANTCREAT), so
// that a script may test them the way it tests other commands.  Each
// value is documented for the user (README, the manual page); a script
// may rely on it, so a value, once given, stays.
#pragma once

namespace cashbook::platform {

// The package ended normally; a batch command did all its work.
constexpr int kExitNormal = 0;
// Found something, as grep and diff say it: --check found errors in the
// books; a report had nothing to show (no entry matches, no pages in the
// selection).
constexpr int kExitFindings = 1;
// A run-time error ended the program (reported on standard error once the
// terminal is given back); a report could not be produced.
constexpr int kExitRuntimeError = 2;
// Headless: the key script ran out while a program waited for a key.
constexpr int kExitScriptExhausted = 3;
// --run, --post and the other writers: another copy of the package holds
// the company.
constexpr int kExitCompanyInUse = 4;
// --run or --post of a writer on a company whose year end was interrupted
// (restore its backup first), or whose posting was stopped (run the
// integrity check first).
constexpr int kExitYearEndInterrupted = 5;
// Abort was chosen in an error dialog (or, in a batch run, a file error
// stopped the work: --post, --post-due, --import-statement).
constexpr int kExitAborted = 6;
// A bad command line (also a key script or screen file that cannot be
// read or written, a company that cannot be used).
constexpr int kExitUsage = 64;
// Input data refused, nothing written: a posting file's row, a bank
// statement, the answers of --new-company, --company-details or
// --remove-company, a VAT period filed before.
constexpr int kExitDataError = 65;
// An output that may not or cannot be made (one of the installation's own
// files, a file that cannot be written).
constexpr int kExitCannotWrite = 73;

// A script tells every case apart by the status alone.
namespace exit_status_check {
constexpr int kAll[] = {kExitNormal,       kExitFindings,           kExitRuntimeError, kExitScriptExhausted,
                        kExitCompanyInUse, kExitYearEndInterrupted, kExitAborted,      kExitUsage,
                        kExitDataError,    kExitCannotWrite};
constexpr bool AllDistinct() {
  for (int a : kAll) {
    int same = 0;
    for (int b : kAll) same += a == b ? 1 : 0;
    if (same != 1) return false;
  }
  return true;
}
static_assert(AllDistinct(), "two exit statuses share a value");
}  // namespace exit_status_check

}  // namespace cashbook::platform
