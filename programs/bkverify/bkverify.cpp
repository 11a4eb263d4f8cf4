// BKVERIFY: the data integrity check, and bank statement reconciliation
// for function code "7" (the bank statement import, function code "9",
// is programs/stmtimport).  Started by the main menu; chains back to it.
#include "common/cashbook_routines.h"
#include "common/shared_state.h"
#include "programs/bkverify/integrity_check.h"
#include "programs/bkverify/reconciliation.h"
#include "services/chain.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

void BkverifyMain() {
  SharedState& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  // Without the menu's SharedState there is nothing to work on.
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  // The program keeps the detected adapter: no menu setting is applied at
  // start (reconciliation takes the printer name when it starts).
  ScreenInit();
  LoadCalendarNames();
  DefineColour("q", 11, 0, 2, 0);   // labels
  DefineColour("r", 15, 0, 10, 0);  // values
  DefineColour("s", 14, 0, 10, 0);  // "O.K."

  if (shared.functionCode == "7") {
    bkverify::RunReconciliation();
    ReturnToMenu();
  }
  bkverify::RunIntegrityCheck();
}

}  // namespace cashbook
