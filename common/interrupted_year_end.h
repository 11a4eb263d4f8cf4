// Programs on a company whose year end (or the restore of its backup) was
// interrupted.  Its files may be half rebuilt: a program that writes them
// would build on records that are half last year's and half the new
// year's, and the backup put back later would throw that work away.  So,
// until the backup is restored, every program that writes the company's
// files is refused, and a program that only reads them runs after a
// warning that what it shows may be wrong.  YEAREND itself offers the
// restore (and runs no year end until it is done), so it may start.
//
// The main menu and a batch run (--run) ask the same question before they
// start a program; the company's lock is taken first, so that the mark of
// a year end that another copy of the package is still running is never
// taken for an interrupted one by a writing program.
#pragma once

#include <string>

namespace cashbook {

enum class InterruptedYearEndVerdict {
  Start,   // no interrupted year end, or the program may start anyway
  Warn,    // the program only reads: it may start after the warning
  Refuse,  // the program writes the company's files: it must not start
};

struct InterruptedYearEndNotice {
  InterruptedYearEndVerdict verdict = InterruptedYearEndVerdict::Start;
  // For Warn and Refuse: what happened, why, and how to restore, as plain
  // text (it names a folder of the installation).
  std::string text;
};

// For `program` ("BKVERIFY", "NOMHIST" ...) about to start on the company
// of the SharedState, run in the installation folder.
InterruptedYearEndNotice CheckInterruptedYearEnd(const std::string& program);

}  // namespace cashbook
