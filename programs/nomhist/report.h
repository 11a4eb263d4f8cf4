// The nominal history report: for each nominal account found, the entries
// analysed to it grouped by bank or cash account and cashbook page, a
// subtotal under every page with more than one entry, and a grand total.
// The lines go through the print run.  Two layouts: wide (six heading
// lines, one line per entry, every line enclosed in the printer's
// highlight codes) when the report goes to a printer whose driver defines
// the highlight codes, narrow (seven heading lines, a second line per
// entry for its comment and reference) otherwise.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"

namespace cashbook::nomhist {

constexpr int kWideLayout = 6;    // heading lines of the wide layout
constexpr int kNarrowLayout = 7;  // heading lines of the narrow layout

// The layout of the running print run: wide when HighlightOn is set and a
// printer is open.
int ReportLayout();

// Which chain a nominal account's history reads: receipts when its group
// code, trailing blanks removed, occurs in "TIOIOR" (a blank group
// included), payments otherwise.
bool IsReceiptsGroup(const std::string& group);

// Counters and totals of the page being walked.
struct PageTally {
  int matches = 0;
  bool firstEntryPending = true;  // the page heading is still to be printed
  std::int64_t gross = 0;
  std::int64_t vat = 0;
};

// Count and grand totals of the nominal account being reported.
struct NominalTally {
  int matches = 0;
  std::int64_t gross = 0;
  std::int64_t vat = 0;
};

// The entry walked on the page (W) and the record that matched (X: the
// entry itself, or one of its analysis lines).
struct EntryMatch {
  const TranRecord* walked = nullptr;
  const TranRecord* matched = nullptr;
};

// Heading lines 1, 2, 4 and the last rule, once per print run.
void SetUpReport(const std::string& companyName, const std::string& reportHeading);
// Heading lines 3, 5 (and 6 narrow) for a nominal account; every account
// after the first of the run starts a new page numbered 1.
void SetNominalHeadings(const std::string& code, bool receipts);
void StartPage(PageTally& page);
// One matching record; the page heading goes before the first of a page.
void PrintEntry(PageTally& page, const EntryMatch& entry, const std::string& accountName, int pageNumber);
// The subtotal (more than one match) or an empty line (one match); the
// page's count and totals are added to the nominal account's.
void ClosePage(const PageTally& page, NominalTally& nominal);
void PrintGrandTotal(const NominalTally& nominal);

// The history as CSV rows, one per entry line: the nominal account, the
// cashbook account and page, the entry's number, date, payee or source,
// reference and comment, the amounts and the VAT code.
std::vector<std::string> HistoryCsvHeading();
std::vector<std::string> HistoryCsvRow(const NominalRecord& nominal, bool receipts, int account, int page,
                                       const EntryMatch& entry);

// The text pieces of the report, built without printing.
struct EntryLines {
  std::string line;         // the entry line, highlight codes included when wide
  std::string commentLine;  // narrow layout only; empty when none is printed
};
EntryLines BuildEntryLines(const EntryMatch& entry, int layout);
// An amount in a 10-column money field; totals may leave the 32-bit range.
std::string AmountText(std::int64_t amount);
// The short code of a VAT rate, three blanks for a code outside 1 to 10.
std::string VatShortCode(int vatCode);
// The account code of the nominal record an entry names, three blanks for
// a number outside 1 to 500.
std::string NominalCodeOf(int nominalAccount);

}  // namespace cashbook::nomhist
