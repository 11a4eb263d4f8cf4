// The selection screen of the nominal search: the ten bank and cash
// accounts with their search settings and balances, and the commands that
// choose the accounts (S), their page ranges (R) and run a search (F).
#pragma once

#include <string>

#include "common/records.h"

namespace cashbook::nomhist {

// Runs the screen until Escape; asks whether to keep the settings when S
// or R was used.
void RunSearchScreen();

// Screen row of an account's line: bank accounts 1 to 5 on rows 9 to 13,
// cash accounts 6 to 10 on rows 17 to 21.
int AccountRow(int account);

// The 16-character page range column of an account line.
std::string PageRangeText(const AccountEntry& account, int currentPage);

// Stores a typed range, the smaller number as the first page, so that a
// range typed backwards is kept in order.
void StoreRange(AccountEntry& account, const std::string& firstText, const std::string& lastText);

}  // namespace cashbook::nomhist
