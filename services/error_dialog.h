// The error dialog of the file layer (unit FIL65): shows the open files and
// the failed operation, and lets the bookkeeper abort, retry, ignore, read
// the help screen "IOERROR.HLP" or go to the operating system's shell.
#pragma once

#include <string>

namespace cashbook {

// The help screen, a memory-image file opened by bare name.
inline const std::string kErrorHelpFile = "IOERROR.HLP";

// Called while the run-time error `pendingError` of a file operation is
// pending.  Returns "R" (retry the failed statement) or "I" (ignore it);
// Abort closes all files and ends the package (PackageEnd, kExitAborted).
std::string ErrorDialog(int pendingError);

}  // namespace cashbook
