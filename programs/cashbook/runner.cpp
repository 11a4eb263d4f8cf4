#include "programs/cashbook/runner.h"

#include "platform/printer.h"

#include "common/company_lock.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/chain.h"
#include "toolkit/state.h"

namespace cashbook {

int RunPackage(const std::string& first) { return RunPrograms(first, &FindProgram); }

int RunPrograms(const std::string& first, ProgramLookup lookup) {
  // The company lock taken by the main menu for a writing program is
  // held until the menu runs again, and never beyond the package's end.
  struct LockRelease {
    ~LockRelease() { ReleaseCompanyLock(); }
  } lockRelease;
  ProgramMain main = lookup(first);
  if (main == nullptr) {
    platform::RaiseRuntimeError(53, "program " + first + " is not part of this installation");
  }
  std::string next = first;
  for (;;) {
    if (next == "CASHBOOK") ReleaseCompanyLock();
    ResetProgramState();
    platform::SetPrintRunName(next);
    try {
      main();
      // A module that returns has ended the package normally.
      return platform::kExitNormal;
    } catch (const platform::ChainRequest& chain) {
      next = chain.program;
      // A program that is not here is on the other diskette: the user is
      // asked for it over the old program's screen until it can start.
      while ((main = lookup(next)) == nullptr) {
        if (AskForDiskette(Chain().DiskLabel)) {
          ClearToPlainScreen();
          platform::CloseAllFiles();
          return platform::kExitNormal;
        }
      }
      // Nothing of the old program stays open.
      platform::CloseAllFiles();
    } catch (const platform::PackageEnd& end) {
      platform::CloseAllFiles();
      return end.status;
    }
  }
}

}  // namespace cashbook
