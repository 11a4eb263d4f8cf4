// Which VAT codes an entry may carry.  The VAT report takes its trading
// section from codes 1 to 4 and its non-trading section from codes 5 to 9;
// code 10 (outside the scope of VAT) is in neither.  So that no entry
// moves figures between the sections, an entry's VAT code is of its
// nominal account's section: the trading accounts (groups TI and TP) take
// 1 to 4 or 10, every other account (no group included) 5 to 10.  Nominal
// maintenance, company setup and chart files keep the accounts' own codes
// to the same rule.
//
// A code whose rate is 0 (zero-rated, exempt, outside the scope) carries
// no VAT.
#pragma once

#include <cstdint>
#include <string>

namespace cashbook {

constexpr int kOutsideScopeCode = 10;

// TI and TP.
bool IsTradingGroupCode(const std::string& group);
// Whether VAT code `vatCode` (1 to 10) fits an account of `group` (two
// characters, blank for none).
bool VatCodeFitsGroup(const std::string& group, int vatCode);
// The codes an account of `group` takes, as the messages give them:
// "1 to 4 or 10" or "5 to 10".
std::string VatCodesOfGroup(const std::string& group);

// Why an entry analysed to nominal account `nominal` (of the SharedState's
// table) cannot carry VAT code `vatCode` with `vat` pence of VAT, or "":
// "VAT code 5 is not for PUR (group TP): use 1 to 4 or 10",
// "VAT code 4 (Exempt) carries no VAT".
std::string EntryVatRefusal(int nominal, int vatCode, std::int32_t vat);
// The first half alone: the code against the account's section.
std::string EntryVatCodeRefusal(int nominal, int vatCode);

}  // namespace cashbook
