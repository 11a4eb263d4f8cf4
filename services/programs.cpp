#include "services/programs.h"

#include "platform/control.h"
#include "platform/files.h"
#include "toolkit/state.h"

namespace cashbook {

int RunPackage(const std::string& first) {
  std::string next = first;
  for (;;) {
    ProgramMain main = FindProgram(next);
    if (main == nullptr) {
      platform::RaiseRuntimeError(53, "program " + next + " is not part of this installation");
    }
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
