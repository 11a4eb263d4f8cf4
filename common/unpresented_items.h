// The end of a reconciliation without anomalies: the page reconciled to,
// the presentation of the items matched so far ("X" becomes "Y" up to that
// page, a matched banking group on every member), the list of the items
// still unpresented, and the reconciliation report that leads from the
// statement balance at the start of the year to the one at the close.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cashbook::reconcile {

// The sums gathered while the items are presented and listed (pence, 64
// bits so that a year of entries cannot overflow them).
struct UnpresentedTotals {
  // Entries on the current year's pages up to the period page.
  std::int64_t currentPresentedReceipts = 0;
  std::int64_t currentPresentedPayments = 0;
  std::int64_t currentUnpresentedReceipts = 0;
  std::int64_t currentUnpresentedPayments = 0;
  // Items of the unpresented-items record: all of them, and those still
  // unpresented.
  std::int64_t carriedReceipts = 0;
  std::int64_t carriedPayments = 0;
  std::int64_t carriedUnpresentedReceipts = 0;
  std::int64_t carriedUnpresentedPayments = 0;
  int currentUnpresentedCount = 0;
  int carriedUnpresentedCount = 0;
};

// The page record reconciled to: the account's page whose page number is
// `period` (when given); otherwise the last page that holds an item marked
// "M", "X" or "Y", searching back from the account's last page; the first
// page when none has one.  0 when the account has no pages.
int FindPeriodPage(int account, int period);

// Walks the unpresented-items record of the account and its pages up to
// the period page: turns "X" (and the rest of a group whose "B" member is
// "X") into "Y" in the transaction file, adds up the totals and prints the
// list of unpresented items with PrintLine, closing with the current
// totals or "NO UNPRESENTED ITEMS FOUND".  The caller sets the headings.
// Without `markPresented` the list is the same but nothing is written: "X"
// counts as presented only in memory (a listing outside a reconciliation).
void PresentAndListItems(int account, int periodPageRecord, UnpresentedTotals& totals, bool markPresented = true);

// One line of the unpresented items list: an item of a page (its page
// record) or, with `carried`, of the unpresented-items record.
std::string UnpresentedItemLine(char chain, bool carried, int pageRecord, const std::string& reference,
                                std::int32_t date, std::int64_t amount);

std::vector<std::string> UnpresentedHeadings(int account);
std::vector<std::string> ReportHeadings(int account);

// The ten figures of the reconciliation report with their labels, in the
// order printed.
struct ReconciliationFigure {
  std::string label;
  std::int64_t amount = 0;
};
std::vector<ReconciliationFigure> ReconciliationFigures(std::int32_t openingBalance, const UnpresentedTotals& totals,
                                                        int periodPageRecord);

// The sixteen lines of the reconciliation report.
std::vector<std::string> ReconciliationReportLines(std::int32_t openingBalance, const UnpresentedTotals& totals,
                                                   int periodPageRecord);

// The whole finish after a batch without anomalies: finds the period page,
// presents and lists the items, prints the report on a new page numbered
// 1.  The print run stays open for the caller to end.
void ListUnpresentedItemsAndReport(int account, int period, bool markPresented = true);

}  // namespace cashbook::reconcile
