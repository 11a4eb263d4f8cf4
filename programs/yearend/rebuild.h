// The changes a year end makes, in their order: the nominal totals
// cleared, the unpresented items carried forward (optionally), the
// transaction file emptied or rebuilt from the carried items, the page file
// rebuilt with one first page per account holding the closing balance, and
// the company record updated.  All work on the company of the SharedState
// with its data files open.
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace cashbook::yearend {

// Whether the company's page chains allow a year end to run to its end:
// the ten first pages exist, every page chain of the ten accounts ends
// without coming back to a page and names only pages of the page file, and
// last year's brought-forward pages link to no page.  Otherwise an error
// whose text tells why (a message for the message line), and nothing may
// be changed.  Reads only.
Status PageChainsAllowYearEnd();

// The first bank account (1 to 5) with an entry still marked "X": matched
// to a bank statement (by the statement import or a reconciliation that
// stopped at its anomalies) but not presented by a finished
// reconciliation; 0 when there is none.  Its pages and its brought-forward
// page are looked at.  Reads only.
int AccountWithUnfinishedReconciliation();

// Whether the items a carry forward would take fit into a transaction
// file (at most 32767 records); `needed` receives how many records they
// take.  Only damaged chains can need more.  Reads only.
bool CarriedItemsFit(std::int64_t& needed);
// Why the carried items' totals would not fit their brought-forward pages
// ("" when they do): see CarriedTotalsRefusal.
std::string CarriedTotalsBeyondLimits();

// Sets the account total and VAT total of nominal records 1 to 500 to 0,
// in use or not; the records pass through the nominal table.
void ClearNominalAccounts();

// Steps A to D: carry forward (when `carry`), delete TRAN (and UP without
// carry forward), rebuild TRAN from TRAN2, rebuild PAGE and write the new
// opening balances and the company record.  Returns the number of
// transaction records carried.
int RebuildDataFiles(bool carry);

}  // namespace cashbook::yearend
