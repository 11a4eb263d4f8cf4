#include "services/programs.h"

#include "common/company_lock.h"
#include "platform/control.h"
#include "platform/files.h"
#include "toolkit/state.h"

namespace cashbook {

int RunPackage(const std::string& first) {
  // The company lock taken by the main menu for a writing program is
  // held until the menu runs again, and never beyond the package's end.
  struct LockRelease {
    ~LockRelease() { ReleaseCompanyLock(); }
  } lockRelease;
  std::string next = first;
  for (;;) {
    ProgramMain main = FindProgram(next);
    if (main == nullptr) {
      platform::RaiseRuntimeError(53, "program " + next + " is not part of this installation");
    }
    if (next == "CASHBOOK") ReleaseCompanyLock();
    ResetProgramState();
    try {
      main();
      // A module that returns has ended the package normally.
      return platform::kExitNormal;
    } catch (const platform::ChainRequest& chain) {
      // Nothing of the old program stays open.
      platform::CloseAllFiles();
      next = chain.program;
    } catch (const platform::PackageEnd& end) {
      platform::CloseAllFiles();
      return end.status;
    }
  }
}

}  // namespace cashbook
