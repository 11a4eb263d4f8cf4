// The nominal search: the criteria it runs with, the account balance
// table of the selection screen, and the walk over the chosen pages of the
// chosen bank and cash accounts that prints the history of every nominal
// account whose code matches the criteria.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/records.h"

namespace cashbook::nomhist {

// A date condition: entries dated on (=), on or before (<), or on or after
// (>) a date.  A date of 0 means no condition.
struct DateCondition {
  std::int32_t date = 0;  // YYMMDD
  char op = 0;            // '=', '<', '>' or 0
};

// The text of the date field: an optional operator followed by six digits
// DDMMYY.  No operator means "="; a missing or invalid date gives no
// condition at all.
DateCondition ParseDateCondition(const std::string& text);
bool DateQualifies(const DateCondition& condition, std::int32_t date);

// A code matches a pattern when every one of the three positions holds
// the same character or the pattern has "?" there.
bool PatternMatches(const std::string& code, const std::string& pattern);

struct SearchCriteria {
  std::string code;  // the code of the chosen account, or a pattern with "?"
  DateCondition date;
};

// One row of the account balance table, built when the selection screen
// opens.
struct AccountBalance {
  std::int32_t opening = 0;      // opening balance of the account's first page
  std::int32_t current = 0;      // closing balance of the last page of its chain
  std::int16_t currentPage = 0;  // page number of that last page
};
using BalanceTable = std::array<AccountBalance, kAccountCount + 1>;  // [a] for account a

// Reads page record a for every account a and follows its page chain to
// the end.  A chain that loops back on itself ends at the last page before
// the loop.
BalanceTable BuildBalanceTable();

// The pages searched in an account: all pages up to the current one ('A'),
// the range of the account entry ('S', each end at least 1), or the current
// page (any other range letter).  first > last means none.
struct PageSpan {
  int first = 0;
  int last = 0;
};
PageSpan SearchedPages(const AccountEntry& account, int currentPage);

// Runs one search and its print run (to the printer when it is ready and
// printing to the port is on, to the screen otherwise).  Stops early when
// the run is cancelled or Escape has been typed between nominal accounts.
void RunSearch(const SearchCriteria& criteria, const BalanceTable& balances);

}  // namespace cashbook::nomhist
