// The nominal report: every nominal account in use with its account total
// and VAT total, grouped by the six nominal groups with a total per group,
// the trading and non-trading results, income less expenditure, and the
// closing balances of the bank and cash accounts.  The figures come from
// the nominal table and the page file as they stand (the integrity check
// keeps the nominal totals equal to the entries analysed to them).
//
// Account totals are gross, VAT included, as the nominal file keeps them;
// the net column is the total less its VAT.  Receipt groups add to the
// results and payment groups take from them; the other receipts and other
// payments (capital, loans, drawings) are outside income and expenditure.
// Transfers between the company's own bank and cash accounts are one
// netted line of their own: the transfer-in account less the transfer-out
// account (nothing once both halves of every transfer are posted), in no
// group and outside the results.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cashbook::nomrept {

struct Amounts {
  std::int64_t total = 0;  // gross, pence
  std::int64_t vat = 0;
  std::int64_t Net() const { return total - vat; }
};

struct NominalLine {
  int number = 0;    // nominal account 1 to 500
  std::string code;  // 3 characters as stored
  std::string name;  // 25 characters as stored
  Amounts amounts;
};

// The groups in the order printed; the last holds accounts whose group is
// blank or not one of the six.
enum GroupIndex { kTradingIncome, kCostOfSales, kNonTradingIncome, kOverheads, kOtherReceipts, kOtherPayments,
                  kUngrouped, kGroupCount };

struct NominalGroup {
  std::string code;   // "TI", ... ; blank for the ungrouped accounts
  std::string title;  // "TRADING INCOME", ...
  std::vector<NominalLine> accounts;  // the accounts printed
  Amounts amounts;                    // every account of the group in use
  bool inUse = false;                 // the group has an account in use
};

struct AccountBalance {
  int account = 0;   // 1 to 10
  std::string name;  // 20 characters as stored
  int page = 0;      // page number of the account's last page; 0 = no pages
  std::int64_t balance = 0;
};

struct NominalReport {
  std::array<NominalGroup, kGroupCount> groups{};
  Amounts tradingResult;          // trading income less cost of sales
  Amounts nonTradingResult;       // non-trading income less overheads
  Amounts incomeLessExpenditure;  // the two results together
  // The transfer accounts (0 = none), left out of their groups, and what
  // they net to: transfers in less transfers out.
  int transferIn = 0;
  int transferOut = 0;
  Amounts transfers;
  std::vector<AccountBalance> balances;  // accounts in use, 1 to 10
  std::int64_t balanceTotal = 0;
};

// The group index of a nominal group code (trailing blanks ignored).
GroupIndex GroupOf(const std::string& groupCode);

// Builds the report from the nominal table and the page file of the
// SharedState.  An account is printed when it is in use and its totals
// are not both zero or its print-if-zero flag is "Y"; the group totals
// count every account in use.
NominalReport BuildNominalReport();

// The heading lines of the print run and the body lines, each with the
// number of lines from it that must stay on one page (0 = no block).
struct BodyLine {
  BodyLine(const char* line) : text(line) {}
  BodyLine(std::string line, int keep = 0) : text(std::move(line)), keepTogether(keep) {}
  std::string text;
  int keepTogether = 0;
};
void SetNominalReportHeadings();
std::vector<BodyLine> NominalReportLines(const NominalReport& report);

// The report as CSV: a row per account printed, per group total, per
// result and per bank or cash balance, with the amounts as numbers.
std::string NominalReportCsv(const NominalReport& report);

// Prints the report through a print run (printer or screen as chosen).
void PrintNominalReport(const NominalReport& report);

}  // namespace cashbook::nomrept
