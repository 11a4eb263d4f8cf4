// The bank statement import: BKVERIFY started with function code "9"
// (the program table hands that code here).  Started by the main menu;
// chains back to it.
#include "common/cashbook_routines.h"
#include "common/shared_state.h"
#include "programs/stmtimport/statement_review.h"
#include "services/chain.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

void StmtimportMain() {
  SharedState& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  // Without the menu's SharedState there is nothing to work on.
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  // The adapter detected is kept, as the integrity check and the
  // reconciliation keep it.
  ScreenInit();
  LoadCalendarNames();
  DefineColour("q", 11, 0, 2, 0);   // labels
  DefineColour("r", 15, 0, 10, 0);  // values
  DefineColour("s", 14, 0, 10, 0);  // "O.K."
  stmtimport::RunStatementImport();
}

}  // namespace cashbook
