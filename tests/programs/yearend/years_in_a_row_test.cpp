// Three financial years in a row, kept with the cashbook binary from
// random CSV files (seeded: every run posts the same books).  After each
// year end the test holds the package to its own sums: the new year opens
// at the closing balances it added up, the unpresented bank entries of
// every year so far are carried, the check finds nothing, every closed
// year still gives the nominal and VAT reports it gave before its year
// end, and no date of a closed year can be posted.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "common/company_setup.h"
#include "common/posting.h"
#include "common/records.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";
constexpr int kFirstYear = 2024;  // the books start in April 2024
constexpr int kYears = 3;
constexpr int kEntriesPerYear = 60;

// The accounts posted to: the book's account numbers and their CSV names.
struct Account {
  int number;
  const char* name;
};
constexpr Account kAccounts[] = {{1, "B1"}, {2, "B2"}, {6, "C1"}};

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string Pounds(std::int64_t pence) {
  char text[32];
  std::snprintf(text, sizeof text, "%lld.%02lld", static_cast<long long>(pence / 100),
                static_cast<long long>(pence % 100));
  return text;
}

// DD/MM/YYYY of day `day` (0 = 1 April) of the year from April `year`.
std::string DateInYear(int year, int day) {
  static constexpr int kDays[] = {30, 31, 30, 31, 31, 30, 31, 30, 31, 31, 28, 31};  // April to March
  int month = 0;
  while (day >= kDays[month]) day -= kDays[month++];
  const int calendarMonth = (month + 3) % 12 + 1;
  // Room for any three numbers, so that nothing is ever cut off.
  char text[40];
  std::snprintf(text, sizeof text, "%02d/%02d/%04d", day + 1, calendarMonth, calendarMonth >= 4 ? year : year + 1);
  return text;
}

class YearsInARow : public ::testing::Test {
 protected:
  std::string Home() const { return scratch_.File("books"); }

  int Command(const std::string& arguments) {
    return testing::RunCashbook(Home(), arguments, scratch_.File("out.txt"), scratch_.File("err.txt"));
  }
  std::string Out() const { return ReadFileBytes(scratch_.File("out.txt")); }
  std::string Err() const { return ReadFileBytes(scratch_.File("err.txt")); }

  int Post(const std::string& rows) {
    WriteFileBytes(scratch_.File("entries.csv"), kHeader + rows);
    return Command("--company 1 --post " + scratch_.File("entries.csv"));
  }

  // A year of random receipts and payments, a few of them split, on the
  // three accounts; the test adds up each account's receipts and payments
  // (and, for the bank accounts, the entries the year end will carry).
  std::string RandomYear(int year) {
    std::uniform_int_distribution<int> day(0, 364);
    std::uniform_int_distribution<int> account(0, 2);
    std::uniform_int_distribution<int> pence(100, 50000);
    std::uniform_int_distribution<int> percent(0, 99);
    std::vector<std::pair<int, std::string>> rows;
    for (int i = 0; i < kEntriesPerYear; ++i) {
      const int when = day(random_);
      const Account& to = kAccounts[account(random_)];
      const bool receipt = percent(random_) < 45;
      const std::string date = DateInYear(year, when);
      const std::string side = receipt ? "R" : "P";
      const std::string payee = std::string(receipt ? "Customer " : "Supplier ") + std::to_string(i);
      std::string text;
      std::int64_t gross = 0;
      if (percent(random_) < 15) {
        // A split entry of two lines, one nominal account each.
        const int first = pence(random_);
        const int second = pence(random_);
        gross = first + second;
        const std::string id = "s" + std::to_string(i);
        text = date + "," + to.name + "," + side + "," + payee + ",R" + std::to_string(i) + ",," + Pounds(first) +
               ",,," + (receipt ? "SAL" : "PUR") + "," + id + ",\n" + date + "," + to.name + "," + side + "," + payee +
               ",R" + std::to_string(i) + ",," + Pounds(second) + ",,," + (receipt ? "SAL" : "PUR") + "," + id +
               ",\n";
      } else {
        gross = pence(random_);
        text = date + "," + to.name + "," + side + "," + payee + ",R" + std::to_string(i) + ",," + Pounds(gross) +
               ",,," + (receipt ? "SAL" : "PUR") + ",,\n";
      }
      balance_[static_cast<std::size_t>(to.number)] += receipt ? gross : -gross;
      if (to.number <= kBankAccountCount) {
        // Nothing is reconciled: every bank entry stays unpresented.
        Carried& carried = carried_[static_cast<std::size_t>(to.number)];
        (receipt ? carried.receipts : carried.payments) += 1;
        (receipt ? carried.receiptsTotal : carried.paymentsTotal) += gross;
      }
      rows.emplace_back(when, text);
    }
    std::string csv;
    for (const auto& [when, text] : rows) csv += text;
    return csv;
  }

  // The year end on 20 April after the year, carrying the unpresented
  // items forward.
  void CloseYear(int year) {
    WriteFileBytes(scratch_.File("keys.txt"), "YYY{Screen}x");
    Command("--run YEAREND --company 1 --headless --keys " + scratch_.File("keys.txt") + " --screen-out " +
            scratch_.File("screens.txt") + " --date " + std::to_string(year + 1) + "-04-20");
    ASSERT_TRUE(Contains(ReadFileBytes(scratch_.File("screens.txt")), "The year end is complete."))
        << ReadFileBytes(scratch_.File("screens.txt"));
  }

  struct Carried {
    int receipts = 0;
    int payments = 0;
    std::int64_t receiptsTotal = 0;
    std::int64_t paymentsTotal = 0;
  };

  TempInstallation scratch_;
  std::mt19937 random_{20260420};
  std::array<std::int64_t, kAccountCount + 1> balance_{};
  std::array<Carried, kBankAccountCount + 1> carried_{};
};

TEST_F(YearsInARow, EachYearEndOpensTheNextAndKeepsEveryClosedYearAsItWas) {
  ASSERT_EQ(Command("--new-company PROP --name 'Property Test Ltd' --bank Current=1000 --bank Savings=500 "
                    "--cash Petty=100 --year-start " + std::to_string(kFirstYear) + "-04"),
            platform::kExitNormal)
      << Err();
  balance_[1] = 100000;
  balance_[2] = 50000;
  balance_[6] = 10000;

  // The reports of each year as they were just before its year end.
  const std::vector<std::string> reports = {"--report nominal --format csv", "--report vat --selection 5"};
  std::vector<std::vector<std::string>> closedReports;

  for (int index = 0; index < kYears; ++index) {
    const int year = kFirstYear + index;
    SCOPED_TRACE("the year from April " + std::to_string(year));
    ASSERT_EQ(Post(RandomYear(year)), platform::kExitNormal) << Err();
    closedReports.emplace_back();
    for (const std::string& report : reports) {
      ASSERT_EQ(Command("--company 1 " + report), platform::kExitNormal) << Err();
      closedReports.back().push_back(Out());
    }
    CloseYear(year);

    // The new year opens at the test's own closing balances, with every
    // unpresented bank entry so far carried.
    CompanyBook book;
    int record = 0;
    ASSERT_TRUE(testing::IsOk(ReadCompanyBook(Home(), "PROP", book, record)));
    for (const std::string& problem : VerifyCompanyBook(book)) ADD_FAILURE() << problem;
    for (const Account& account : kAccounts) {
      const auto number = static_cast<std::size_t>(account.number);
      EXPECT_EQ(book.pages[number].openingBalance, balance_[number]) << account.name;
      EXPECT_EQ(book.company.accounts[number - 1].openingBalance, balance_[number]) << account.name;
      if (account.number > kBankAccountCount) continue;
      const PageRecord& up = book.unpresented[number];
      EXPECT_EQ(up.receiptTally, carried_[number].receipts) << account.name;
      EXPECT_EQ(up.paymentTally, carried_[number].payments) << account.name;
      EXPECT_EQ(up.receiptsTotal, carried_[number].receiptsTotal) << account.name;
      EXPECT_EQ(up.paymentsTotal, carried_[number].paymentsTotal) << account.name;
    }
    EXPECT_EQ(Command("--check --company 1"), platform::kExitNormal) << Out();

    // Every closed year: unchanged, checked clean, and closed to posting.
    for (int closed = 0; closed <= index; ++closed) {
      const std::string option = " --year " + std::to_string(kFirstYear + closed) + "-04";
      SCOPED_TRACE("closed year from April " + std::to_string(kFirstYear + closed));
      for (std::size_t r = 0; r < reports.size(); ++r) {
        ASSERT_EQ(Command("--company 1 " + reports[r] + option), platform::kExitNormal) << Err();
        EXPECT_TRUE(Out() == closedReports[static_cast<std::size_t>(closed)][r]) << reports[r] << option;
      }
      EXPECT_EQ(Command("--check --company 1" + option), platform::kExitNormal) << Out() << Err();
      EXPECT_EQ(Post(DateInYear(kFirstYear + closed, 100) + ",B1,R,Late,LATE,,10.00,,,SAL,,\n"), kExitBadInput);
      EXPECT_TRUE(Contains(Err(), "belongs to the closed year " + std::to_string(kFirstYear + closed) + "-" +
                                      std::to_string((kFirstYear + closed + 1) % 100) + ": see it with" + option))
          << Err();
    }
  }
}

}  // namespace
}  // namespace cashbook
