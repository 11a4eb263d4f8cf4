// The rules of nominal account maintenance that need no screen: moving
// through the account numbers, finding the next free account, which
// accounts may be deleted, and the checks on an account's code, group and
// default VAT code.  Each check returns the message the bookkeeper sees
// (ending in "~B~") or "" when the value is accepted.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "common/records.h"
#include "common/shared_state.h"

namespace cashbook::nomedit {

using NominalTable = std::array<NominalRecord, kNominalCount + 1>;  // slot 0 unused

constexpr int kFirstAccount = 1;
constexpr int kLastAccount = kNominalCount;

// PgUp: the highest multiple of 10 below an account above 10; otherwise
// the account itself.  PgDn: the lowest multiple of 10 above an account
// below 490; otherwise the account itself.
int PageUpAccount(int account);
int PageDownAccount(int account);

// The account the "N" key moves to from `current`.  From an account in use
// it is the next free account; from a free account the scan first needs
// another free account, then one in use, and stops at the free account
// after that.  Numbers wrap from 500 to 1.  When every account is in use,
// or every account is free, there is nothing to find and `current` is
// kept.
int NextFreeAccount(const NominalTable& table, int current);

// Why account `account` cannot be deleted, or "" when it can: a total
// other than zero, or one of the company's two default accounts.
std::string DeleteRefusal(const NominalRecord& record, int account, const CompanyRecord& company);

// The code as typed, with blanks removed at both ends: "" when it may be
// stored, otherwise the message.  `oldCode` is the stored code without its
// trailing blanks; a changed code may not be the code of another account.
std::string CodeRefusal(const std::string& code, const std::string& oldCode, const NominalTable& table);

// The group as typed (blank for none): exactly two characters forming one
// of TI, OI, OR, TP, EX, OP.
std::string GroupRefusal(const std::string& group);
// The trading groups begin with "T"; TI, OI and OR are the receipt groups.
bool IsTradingGroup(const std::string& group);
bool IsReceiptGroup(const std::string& group);

// A default VAT code for an account of `group` (two characters): 1 to 4
// or 10 for the trading groups, 5 to 10 for any other.
std::string VatCodeRefusal(const std::string& group, int vatCode);

// The whole number an integer field returned ("" or digits, maybe a "-");
// values beyond the 16-bit range come back as 0.
int FieldNumber(const std::string& text);

}  // namespace cashbook::nomedit
