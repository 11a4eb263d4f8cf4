// The VAT report: the figures of a VAT return computed from the VAT amounts
// recorded with the entries on a range of cashbook pages, and their 48
// body lines printed through a print run.  Receipts are outputs (sales),
// payments are inputs (purchases).  VAT codes 1 to 4 form the trading
// section, 5 to 9 the non-trading section; code 9 is exempt and code 10
// outside the scope of VAT, which is not reported.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/records.h"

namespace cashbook::vatwork {

// The figure tables hold VAT codes 0 to 10; an entry with a code outside
// that range is left out of every figure.
constexpr int kHighestTableCode = 10;
constexpr int kFirstTradingCode = 1;
constexpr int kLastTradingCode = 4;
constexpr int kFirstNonTradingCode = 5;
constexpr int kLastNonTradingCode = 9;
constexpr int kExemptCode = 9;
constexpr int kReportBodyLines = 48;

// Whole pence per VAT code.
using CodeTable = std::array<std::int64_t, kHighestTableCode + 1>;

// The four accumulators.  Codes 1 to 9 are cleared at every calculation;
// codes 0 and 10 take amounts but are never cleared, printed or totalled.
struct VatFigures {
  CodeTable outputs{};    // net amount of receipts
  CodeTable outputVat{};  // VAT of receipts
  CodeTable inputs{};     // net amount of payments
  CodeTable inputVat{};   // VAT of payments
};

// Sums of the four tables over a group of codes.
struct GroupTotals {
  std::int64_t outputs = 0;
  std::int64_t outputVat = 0;
  std::int64_t inputs = 0;
  std::int64_t inputVat = 0;
};
GroupTotals GroupTotal(const VatFigures& figures, int firstCode, int lastCode);

struct ReportTotals {
  std::int64_t totalOutputVat = 0;
  std::int64_t totalInputVat = 0;
  std::int64_t netDue = 0;            // total output VAT - total input VAT
  std::int64_t totalOutputs = 0;      // exempt code 9 included
  std::int64_t deductibleInputs = 0;  // exempt code 9 excluded
};
ReportTotals ReportTotalsOf(const VatFigures& figures);

// One record added to the figures: an entry, or an analysis line of a
// split entry (then `entry` is the head on the chain).
struct VatEntryRecord {
  int account = 0;  // 1 to 10
  int page = 0;     // page number within the account
  bool receipt = false;  // outputs; payments are inputs
  int recordNumber = 0;  // of `record` in the transaction file
  const TranRecord* entry = nullptr;
  const TranRecord* record = nullptr;
};
using VatEntryVisitor = std::function<void(const VatEntryRecord&)>;

// Walks pages startPage to finishPage of accounts 1 to 10 in turn and adds
// every entry's net amount and VAT to the figures; a split entry counts
// through its analysis lines.  The pages of an account end at the first
// page it does not have, and the scan ends at the first account without
// page startPage.  Returns the last page reached in the last account
// scanned: below startPage when there are no figures to print.  The
// visitor, when given, sees every record added, in the order added.
int CalculateVatFigures(int startPage, int finishPage, VatFigures& figures, const VatEntryVisitor& visitor = {});

// The code line of code c (1 to 9) and a group total line, 80 characters.
std::string CodeLine(const VatFigures& figures, int code);
std::string GroupTotalLine(const GroupTotals& totals);

// The six heading lines of the report, set into the print run.
void SetReportHeadings(int selection, int startPage, int lastPage);

// The 48 body lines.  The double-width spacing and the centred lines
// depend on the output of the print run, so they are built once it has
// been chosen.
std::vector<std::string> ReportBodyLines(const VatFigures& figures);

// The figures as CSV: a row per VAT code 1 to 9 and per group total, then
// the five totals of the liability and statistics lines.
std::string VatReportCsv(const VatFigures& figures);

// The P command of the VAT report screen: calculates the figures for the
// page range of the selection and prints them, or says that there are
// none.  `figures` lives as long as the program runs.
void RunVatReport(int selection, int startPage, int finishPage, VatFigures& figures);

}  // namespace cashbook::vatwork
