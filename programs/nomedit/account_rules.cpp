#include "programs/nomedit/account_rules.h"

#include <charconv>
#include <cstdint>

namespace cashbook::nomedit {
namespace {

// The valid groups, read two letters at a time; the first three are the
// receipt groups.
constexpr const char* kGroups = "TIOIORTPEXOP";
constexpr const char* kReceiptGroups = "TIOIOR";

bool IsPairOf(const std::string& pairs, const std::string& group) {
  if (group.size() != 2) return false;
  for (std::size_t at = 0; at + 1 < pairs.size(); at += 2) {
    if (pairs.compare(at, 2, group) == 0) return true;
  }
  return false;
}

int NextNumber(int account) { return account >= kLastAccount ? kFirstAccount : account + 1; }

// A signed decimal number as the messages show it: a blank before a
// positive number.
std::string SignedNumber(int value) { return value >= 0 ? " " + std::to_string(value) : std::to_string(value); }

}  // namespace

int PageUpAccount(int account) {
  if (account <= 10) return account;
  return (account - 1) / 10 * 10;
}

int PageDownAccount(int account) {
  if (account >= 490) return account;
  return (account / 10 + 1) * 10;
}

int NextFreeAccount(const NominalTable& table, int current) {
  int free = 0;
  for (int account = kFirstAccount; account <= kLastAccount; ++account) {
    if (!InUse(table[account])) ++free;
  }
  if (free == 0 || free == kNominalCount) return current;

  // State 1: started on a free account and no other free one seen yet;
  // 0: a free account seen, waiting for one in use; -1: stop at the next
  // free account.  With both kinds present the scan ends within three
  // passes; the limit only guards against a table changed under it.
  int state = InUse(table[current]) ? -1 : 1;
  int account = current;
  for (int step = 0; step < 3 * kNominalCount; ++step) {
    account = NextNumber(account);
    if (!InUse(table[account])) {
      if (state == -1) return account;
      if (state == 1) state = 0;
    } else if (state == 0) {
      state = -1;
    }
  }
  return current;
}

std::string DeleteRefusal(const NominalRecord& record, int account, const CompanyRecord& company) {
  if (record.total != 0) return "Can't delete an account with a non-zero balance~B~";
  if (account == company.defaultReceiptsAccount || account == company.defaultPaymentsAccount) {
    return "Can't delete a default account~B~";
  }
  return "";
}

std::string CodeRefusal(const std::string& code, const std::string& oldCode, const NominalTable& table) {
  if (code.empty() || code[0] < 'A' || code[0] > 'Z') return "First character of Code MUST be alphabetic~B~";
  if (code == oldCode) return "";
  std::array<char, 3> wanted{};
  SetText(wanted, code);
  for (int account = kFirstAccount; account <= kLastAccount; ++account) {
    if (table[account].code == wanted) {
      return "That code is already in use by account" + SignedNumber(account) + "~B~";
    }
  }
  return "";
}

std::string GroupRefusal(const std::string& group) {
  if (group.empty() || group == "  ") return "";
  if (group.size() != 2) return "The group must be two characters~B~";
  if (!IsPairOf(kGroups, group)) return "The group must be from the table on the right~B~";
  return "";
}

bool IsTradingGroup(const std::string& group) { return !group.empty() && group[0] == 'T'; }

bool IsReceiptGroup(const std::string& group) { return IsPairOf(kReceiptGroups, group); }

std::string VatCodeRefusal(const std::string& group, int vatCode) {
  if (vatCode < 1 || vatCode > 10) return "Valid vat codes are in the range 1 to 10~B~";
  // Code 10 is in neither section of the VAT report, so a trading account
  // may take it too (direct wages, outside the scope of VAT).
  if (IsTradingGroup(group) && vatCode > 4 && vatCode != 10) {
    return "Valid vat codes for " + group + " are 1 to 4 or 10~B~";
  }
  if (!IsTradingGroup(group) && vatCode < 5) return "Valid vat codes for " + group + " are 5 to 10~B~";
  return "";
}

int FieldNumber(const std::string& text) {
  int value = 0;
  const char* first = text.data();
  const char* last = text.data() + text.size();
  const auto [end, error] = std::from_chars(first, last, value);
  if (error != std::errc() || end != last || value < INT16_MIN || value > INT16_MAX) return 0;
  return value;
}

}  // namespace cashbook::nomedit
