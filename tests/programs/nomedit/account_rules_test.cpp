// The rules of nominal maintenance that need no screen.
#include "programs/nomedit/account_rules.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <string>

namespace cashbook::nomedit {
namespace {

// A table with the given accounts in use (code "A" + number), all others free.
NominalTable TableWith(std::initializer_list<int> inUse) {
  NominalTable table{};
  for (int account : inUse) SetText(table[account].code, "A" + std::to_string(account % 100));
  return table;
}

NominalTable AllInUse() {
  NominalTable table{};
  for (int account = 1; account <= kNominalCount; ++account) SetText(table[account].code, "X");
  return table;
}

TEST(NomeditRules, PageMoves) {
  struct Case {
    const char* name;
    int from;
    int up;
    int down;
  };
  const Case cases[] = {
      {"first account", 1, 1, 10},      {"below ten", 9, 9, 10},        {"ten", 10, 10, 20},
      {"eleven", 11, 10, 20},           {"nineteen", 19, 10, 20},       {"twenty", 20, 10, 30},
      {"twenty-one", 21, 20, 30},       {"thirty", 30, 20, 40},         {"489", 489, 480, 490},
      {"490 stays for PgDn", 490, 480, 490}, {"last account", 500, 490, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PageUpAccount(c.from), c.up);
    EXPECT_EQ(PageDownAccount(c.from), c.down);
  }
}

TEST(NomeditRules, NextFreeAccount) {
  struct Case {
    const char* name;
    NominalTable table;
    int from;
    int expected;
  };
  const Case cases[] = {
      {"from an account in use to the next free one", TableWith({7, 8, 9}), 7, 10},
      {"from a free account: another free, one in use, then free", TableWith({7}), 5, 8},
      {"free accounts after the current one are passed until one in use", TableWith({3}), 1, 4},
      {"wraps from 500 to 1", TableWith({499, 500}), 499, 1},
      {"wraps for a free start too", TableWith({2}), 500, 3},
      // The only other free accounts come before the block in use, so the
      // scan passes the starting account once more before it stops.
      {"needs more than one pass", TableWith({6, 7, 8, 9, 10}), 5, 11},
      {"one free account, reached from one in use", [] {
         NominalTable table = AllInUse();
         table[250] = NominalRecord{};
         return table;
       }(), 3, 250},
      {"the only free account is the current one", [] {
         NominalTable table = AllInUse();
         table[250] = NominalRecord{};
         return table;
       }(), 250, 250},
      {"every account in use keeps the current one", AllInUse(), 42, 42},
      {"every account free keeps the current one", NominalTable{}, 42, 42},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(NextFreeAccount(c.table, c.from), c.expected);
  }
}

TEST(NomeditRules, DeleteRefusal) {
  CompanyRecord company{};
  company.defaultReceiptsAccount = 3;
  company.defaultPaymentsAccount = 4;
  struct Case {
    const char* name;
    int account;
    std::int32_t total;
    std::string expected;
  };
  const std::string balance = "Can't delete an account with a non-zero balance~B~";
  const std::string defaultAccount = "Can't delete a default account~B~";
  const Case cases[] = {
      {"zero total", 5, 0, ""},
      {"positive total", 5, 1, balance},
      {"negative total", 5, -1, balance},
      {"default receipts account", 3, 0, defaultAccount},
      {"default payments account", 4, 0, defaultAccount},
      {"the balance is reported first", 4, 100, balance},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    NominalRecord record{};
    record.total = c.total;
    record.vatTotal = 999;  // only the total counts
    EXPECT_EQ(DeleteRefusal(record, c.account, company), c.expected);
  }
}

TEST(NomeditRules, CodeRefusal) {
  const NominalTable table = TableWith({7, 12});  // codes "A7" and "A12"
  struct Case {
    const char* name;
    std::string code;
    std::string oldCode;
    std::string expected;
  };
  const std::string alphabetic = "First character of Code MUST be alphabetic~B~";
  const Case cases[] = {
      {"empty", "", "", alphabetic},
      {"digit first", "1AB", "SAL", alphabetic},
      {"small letter first", "aB", "", alphabetic},
      {"sign first", "-AB", "", alphabetic},
      {"a new code", "NEW", "SAL", ""},
      {"a code of one letter", "Q", "", ""},
      {"the code of account 12", "A12", "SAL", "That code is already in use by account 12~B~"},
      {"a short code matches blank padded", "A7", "", "That code is already in use by account 7~B~"},
      {"keeping the old code skips the search", "A12", "A12", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CodeRefusal(c.code, c.oldCode, table), c.expected);
  }
  // Codes are compared whole, never as a prefix.
  EXPECT_EQ(CodeRefusal("A", "", table), "");
  EXPECT_EQ(CodeRefusal("A71", "", table), "");
}

TEST(NomeditRules, GroupRefusal) {
  const std::string twoCharacters = "The group must be two characters~B~";
  const std::string fromTable = "The group must be from the table on the right~B~";
  struct Case {
    const char* name;
    std::string group;
    std::string expected;
  };
  const Case cases[] = {
      {"TI", "TI", ""},           {"OI", "OI", ""},           {"OR", "OR", ""},
      {"TP", "TP", ""},           {"EX", "EX", ""},           {"OP", "OP", ""},
      {"empty", "", ""},          {"blank", "  ", ""},        {"one letter", "T", twoCharacters},
      {"IT", "IT", fromTable},    {"IO straddles TI and OI", "IO", fromTable},
      {"PE straddles TP and EX", "PE", fromTable},           {"XO straddles EX and OP", "XO", fromTable},
      {"TT", "TT", fromTable},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(GroupRefusal(c.group), c.expected);
  }
}

TEST(NomeditRules, GroupKinds) {
  struct Case {
    std::string group;
    bool trading;
    bool receipt;
  };
  const Case cases[] = {
      {"TI", true, true},   {"OI", false, true}, {"OR", false, true},  {"TP", true, false},
      {"EX", false, false}, {"OP", false, false}, {"  ", false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.group);
    EXPECT_EQ(IsTradingGroup(c.group), c.trading);
    EXPECT_EQ(IsReceiptGroup(c.group), c.receipt);
  }
}

TEST(NomeditRules, VatCodeRefusal) {
  const std::string range = "Valid vat codes are in the range 1 to 10~B~";
  struct Case {
    const char* name;
    std::string group;
    int vatCode;
    std::string expected;
  };
  const Case cases[] = {
      {"zero", "TI", 0, range},
      {"eleven", "EX", 11, range},
      {"trading low end", "TI", 1, ""},
      {"trading high end", "TP", 4, ""},
      {"trading above 4", "TP", 5, "Valid vat codes for TP are 1 to 4 or 10~B~"},
      {"trading 9", "TI", 9, "Valid vat codes for TI are 1 to 4 or 10~B~"},
      {"trading outside the scope", "TP", 10, ""},
      {"non-trading low end", "EX", 5, ""},
      {"non-trading high end", "OI", 10, ""},
      {"non-trading below 5", "EX", 3, "Valid vat codes for EX are 5 to 10~B~"},
      {"blank group below 5", "  ", 4, "Valid vat codes for    are 5 to 10~B~"},
      {"blank group 9", "  ", 9, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(VatCodeRefusal(c.group, c.vatCode), c.expected);
  }
}

TEST(NomeditRules, FieldNumber) {
  EXPECT_EQ(FieldNumber("0"), 0);
  EXPECT_EQ(FieldNumber("500"), 500);
  EXPECT_EQ(FieldNumber("-3"), -3);
  EXPECT_EQ(FieldNumber(""), 0);
  EXPECT_EQ(FieldNumber("12a"), 0);
  EXPECT_EQ(FieldNumber("99999"), 0);
}

}  // namespace
}  // namespace cashbook::nomedit
