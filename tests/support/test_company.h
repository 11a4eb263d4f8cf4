// The company most tests build their books on, made with the posting
// library: bank 1 "Current Account" opening with 1000.00, bank 2 "Deposit
// Account" with 500.00 and cash 1 (account 6) "Petty Cash" with 20.00.  A
// test names its own code and company name, adds its nominal accounts,
// VAT rates and entries, and gives other accounts where it needs them:
//
//   StartTestCompany(book, "RECN", "Reconcile Test Ltd", {kCurrentAccount, kDepositAccount});
//
// No test framework is needed, so the fuzz targets build on it too.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>

#include "common/posting.h"

namespace cashbook::testing {

struct TestAccount {
  int number;             // 1 to 5 bank, 6 to 10 cash
  const char* name;
  std::int32_t opening;   // pence
};

inline constexpr TestAccount kCurrentAccount{1, "Current Account", 100000};
inline constexpr TestAccount kDepositAccount{2, "Deposit Account", 50000};
inline constexpr TestAccount kPettyCash{6, "Petty Cash", 2000};

// Starts `book` afresh (StartCompanyBook) with the accounts given, by
// default the three above.
inline void StartTestCompany(CompanyBook& book, const std::string& code, const std::string& name,
                             std::initializer_list<TestAccount> accounts = {kCurrentAccount, kDepositAccount,
                                                                           kPettyCash}) {
  StartCompanyBook(book, code, name);
  for (const TestAccount& account : accounts) SetAccount(book, account.number, account.name, account.opening);
}

}  // namespace cashbook::testing
