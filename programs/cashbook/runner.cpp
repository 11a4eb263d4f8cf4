#include "programs/cashbook/runner.h"

#include "platform/printer.h"

#include "common/company_lock.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/chain.h"
#include "toolkit/state.h"

namespace cashbook {

namespace {

std::string& CompanyMovedNotice() {
  static std::string notice;
  return notice;
}

// The company the main menu chose for `program` is still the one in its
// record; a program started without a company (setup from the company
// choice) has nothing to check.
Status CheckCompanyBeforeStart(const std::string& program) {
  const SharedState& shared = Shared();
  if (program == "CASHBOOK" || shared.startedFromMenu != "Y" || shared.companyRecordNumber < 2 ||
      shared.companyCode.empty()) {
    return Status::Ok();
  }
  return CheckSharedCompany();
}

}  // namespace

std::string TakeCompanyMovedNotice() {
  std::string notice;
  notice.swap(CompanyMovedNotice());
  return notice;
}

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
    if (const Status there = CheckCompanyBeforeStart(next); !there) {
      // Nothing of this company may be touched: back to the choice of
      // company, with the reason.
      ReleaseCompanyLock();
      Shared().companyRecordNumber = 0;
      ProgramMain menu = lookup("CASHBOOK");
      if (menu == nullptr) platform::RaiseRuntimeError(53, there.text());
      CompanyMovedNotice() = there.text();
      next = "CASHBOOK";
      main = menu;
    }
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
