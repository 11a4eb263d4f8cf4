// Bank statement reconciliation, the second job of BKVERIFY (function
// code "7"): the statement entry screen with its 28 slots, the account,
// period and direction questions, the searches with the anomaly schedule
// (common/reconciliation_search.h), the "more entries" batches,
// and, after a batch without anomalies, the unpresented items list and
// the reconciliation report (common/unpresented_items.h).
#pragma once

#include <cstdint>
#include <string>

#include "common/reconciliation_search.h"

namespace cashbook::bkverify {

// Runs the reconciliation and ends with the return-to-menu sequence.
[[noreturn]] void RunReconciliation();

// Screen positions of slot 1 to 28: slots 1 to 14 on rows 8 to 21 of the
// left half (base column 5), slots 15 to 28 on the same rows of the right
// half (base column 41).  Type at base to base + 2, reference at base + 4,
// payment at base + 14, receipt at base + 25.
int SlotRow(int slot);
int SlotColumn(int slot);

// The fields of one slot.  EnterLineType returns 'R', 'P', 'D' (delete)
// or, when an exit key ended it (ExitKeyIndex 1 Escape, 2 Up, 3 Down), the
// default type.  EnterLineReference and EnterLineAmount give back their
// default after Escape.
char EnterLineType(int slot, char defaultType);
std::string EnterLineReference(int slot, const std::string& defaultReference);
std::int32_t EnterLineAmount(int slot, char type, std::int32_t defaultAmount);
// Redraws the reference and the amounts of a slot (all four positions
// blank for an empty slot).
void ShowStatementLine(const reconcile::ReconciliationState& state, int slot);

// The reference offered after `reference` was entered: its numeric value
// (leading blanks, sign, digits and a decimal point, as far as they go)
// plus 1, as decimal text cut to 9 characters.  False when the value is
// not greater than 0.
bool NextDefaultReference(const std::string& reference, std::string& next);

// The typed amount text of the decimal editor ("-12.34") in pence.
std::int32_t AmountFromText(const std::string& text);

}  // namespace cashbook::bkverify
