#include "programs/bkverify/reconciliation.h"

#include "common/cashbook_routines.h"

namespace cashbook {

// Placeholder until the reconciliation screens are built: the job goes
// straight back to the main menu.  The statement entry and matching screen
// replaces this definition.
void RunReconciliation() { ReturnToMenu(); }

}  // namespace cashbook
