// SETUPPGM: company setup.  Started by the main menu with the function
// code "N" from "New company" on the company chooser (also when a new
// installation has just been made), "R" from "Remove a company", and "C"
// from "Company details" on the main menu of a company.  Chains back to
// the main menu, which opens the new company or the chooser.
#include "common/cashbook_routines.h"
#include "common/shared_state.h"
#include "programs/setuppgm/details_screen.h"
#include "programs/setuppgm/new_company.h"
#include "programs/setuppgm/remove_screen.h"
#include "services/chain.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

void SetuppgmMain() {
  SharedState& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");
  ScreenInit();
  ApplyMenuSettings(kMenuDisplay | kMenuKeypad);
  if (shared.functionCode == "N") setuppgm::RunNewCompany();
  if (shared.functionCode == "R") setuppgm::RunRemoveCompany();
  setuppgm::RunCompanyDetails();
}

}  // namespace cashbook
