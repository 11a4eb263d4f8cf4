// The cumulative period summary of the income tax update: the quarters of
// the tax year, the tax year and National Insurance number forms, and the
// figures made from small books (net or gross of VAT, refunds, a private
// share, an account not reported, the edges of the period, split entries,
// carried items, a period over two financial years).
#include "common/itsa_summary.h"

#include <gtest/gtest.h>

#include "common/company_details.h"
#include "tests/common/itsa_fixture.h"

namespace cashbook::itsa {
namespace {

TEST(ItsaQuarters, CumulativePeriodsOfTheTaxYear) {
  struct Case {
    int year;
    int quarter;
    bool calendar;
    FullDate start;
    FullDate end;
  };
  const Case cases[] = {
      {2026, 1, false, 20260406, 20260705}, {2026, 2, false, 20260406, 20261005},
      {2026, 3, false, 20260406, 20270105}, {2026, 4, false, 20260406, 20270405},
      {2026, 1, true, 20260401, 20260630},  {2026, 2, true, 20260401, 20260930},
      {2026, 3, true, 20260401, 20261231},  {2026, 4, true, 20260401, 20270331},
      {2049, 4, false, 20490406, 20500405},
  };
  for (const Case& row : cases) {
    const Period period = QuarterPeriod(row.year, row.quarter, row.calendar);
    EXPECT_EQ(period.start, row.start) << row.year << " Q" << row.quarter << (row.calendar ? " calendar" : "");
    EXPECT_EQ(period.end, row.end) << row.year << " Q" << row.quarter << (row.calendar ? " calendar" : "");
  }
  EXPECT_EQ(IsoText(20260406), "2026-04-06");
  EXPECT_EQ(DottedText(20270105), "05.01.2027");
}

TEST(ItsaQuarters, TaxYearAndNationalInsuranceNumberForms) {
  struct YearCase {
    const char* text;
    int year;  // 0: refused
  };
  const YearCase years[] = {{"2026-27", 2026}, {"2099-00", 0}, {"2026-28", 0}, {"2026/27", 0},
                            {"2026-2027", 0},  {"26-27", 0},   {"2029-30", 2029}, {"1999-00", 0}};
  for (const YearCase& row : years) {
    int year = 0;
    EXPECT_EQ(ParseTaxYear(row.text, year), row.year != 0) << row.text;
    if (row.year != 0) {
      EXPECT_EQ(year, row.year);
    }
  }
  struct NinoCase {
    const char* typed;
    const char* taken;  // "": refused
  };
  const NinoCase ninos[] = {{"QQ123456C", "QQ123456C"}, {"qq 12 34 56 c", "QQ123456C"}, {"QQ123456E", ""},
                            {"Q1123456C", ""},          {"QQ12345C", ""},              {"QQ1234567C", ""},
                            {"", ""}};
  for (const NinoCase& row : ninos) {
    std::string nino;
    EXPECT_EQ(ParseNino(row.typed, nino), *row.taken != '\0') << row.typed;
    if (*row.taken != '\0') {
      EXPECT_EQ(nino, row.taken);
    }
  }
}

CategoryMap Categories() {
  CategoryMap map;
  map["MOT"] = {Category::kCarVanTravelExpenses, 80};
  return map;
}

const AccountFigure* Account(const PeriodSummary& summary, const std::string& code) {
  for (const AccountFigure& account : summary.accounts) {
    if (account.code == code) return &account;
  }
  return nullptr;
}

TEST(ItsaSummary, NetOfVatForARegisteredBusiness) {
  CompanyBook book;
  BuildTrader(book, true);
  ASSERT_TRUE(VerifyCompanyBook(book).empty());
  EXPECT_TRUE(VatRegistered(book.company));
  const PeriodSummary summary = BuildPeriodSummary({&book}, Categories(), QuarterPeriod(2026, 1, false), true);
  // Sales 100.00 + 5.00 on the last day, less the refund 20.00.
  EXPECT_EQ(summary.Of(Category::kTurnover).amount, 10000 + 500 - 2000);
  EXPECT_EQ(summary.Of(Category::kOtherIncome).amount, 37);
  // Purchases 50.00 less the supplier's refund 10.00.
  EXPECT_EQ(summary.Of(Category::kCostOfGoods).amount, 5000 - 1000);
  // Motor 12.34 and the split's parking 10.00: 22.34, of which 20 % private.
  EXPECT_EQ(summary.Of(Category::kCarVanTravelExpenses).amount, 2234);
  EXPECT_EQ(summary.Of(Category::kCarVanTravelExpenses).disallowable, 2234 - 1787);
  EXPECT_EQ(summary.Of(Category::kAdvertisingCosts).amount, 3000);
  EXPECT_EQ(summary.Of(Category::kAdvertisingCosts).disallowable, 0);
  EXPECT_EQ(summary.Of(Category::kNotReported).amount, 50000);
  const AccountFigure* capital = Account(summary, "CAP");
  ASSERT_NE(capital, nullptr);
  EXPECT_EQ(capital->category.category, Category::kNotReported);
  const AccountFigure* sales = Account(summary, "SAL");
  ASSERT_NE(sales, nullptr);
  EXPECT_EQ(sales->entries, 3);
  EXPECT_EQ(summary.booksBegin, 20260401);
}

TEST(ItsaSummary, GrossForABusinessNotRegistered) {
  CompanyBook book;
  BuildTrader(book, false);
  EXPECT_FALSE(VatRegistered(book.company));
  const PeriodSummary summary = BuildPeriodSummary({&book}, Categories(), QuarterPeriod(2026, 1, false), false);
  EXPECT_EQ(summary.Of(Category::kTurnover).amount, 12000 + 600 - 2400);
  EXPECT_EQ(summary.Of(Category::kCostOfGoods).amount, 6000 - 1200);
  EXPECT_EQ(summary.Of(Category::kAdvertisingCosts).amount, 3600);
}

TEST(ItsaSummary, CalendarQuartersAndTheLaterQuartersAreCumulative) {
  CompanyBook book;
  BuildTrader(book, true);
  // From 1 April to 30 June: the sale of 5 April counts, that of 5 July
  // does not.
  const PeriodSummary calendar = BuildPeriodSummary({&book}, Categories(), QuarterPeriod(2026, 1, true), true);
  EXPECT_EQ(calendar.Of(Category::kTurnover).amount, 83250 + 10000 - 2000);
  // The second quarter holds the first and the day after its end.
  const PeriodSummary second = BuildPeriodSummary({&book}, Categories(), QuarterPeriod(2026, 2, false), true);
  EXPECT_EQ(second.Of(Category::kTurnover).amount, 10000 - 2000 + 500 + 5000);
}

TEST(ItsaSummary, APeriodOverTwoFinancialYearsReadsBoth) {
  // Financial years from October: the closed year October 2025 to
  // September 2026, the current one from October 2026.
  auto book = [](CompanyBook& each, int startYear, std::int32_t date, std::int32_t gross) {
    StartCompanyBook(each, "OCTO", "October Ltd");
    SetAccount(each, 1, "Current", 0);
    SetVatRate(each, 1, "S", 2000, "Standard");
    SetNominal(each, 1, "SAL", "TI", "Sales", 1);
    SetNominal(each, 2, "FEE", "TI", "Fees", 1);
    CompanyDetails details;
    details.yearStartYear = startYear;
    details.yearStartMonth = 10;
    details.vatRegistered = false;
    details.vatRegisteredRecorded = true;
    SetCompanyDetails(each.company, details);
    const int page = OpenNewPage(each);
    PostEntry(each, page, Entry(1, 'R', date, gross, 0, 1, 1));
    PostEntry(each, page, Entry(1, 'R', date, 100, 0, 1, 2));
  };
  CompanyBook current, closed;
  book(current, 2026, 261015, 3000);
  book(closed, 2025, 260510, 2000);
  const Period period = QuarterPeriod(2026, 3, false);  // 6 April 2026 to 5 January 2027
  const PeriodSummary both = BuildPeriodSummary({&current, &closed}, {}, period, false);
  EXPECT_EQ(both.Of(Category::kTurnover).amount, 3000 + 2000 + 200);
  // The same code in both years is one account.
  ASSERT_EQ(both.accounts.size(), 2u);
  EXPECT_EQ(both.accounts[0].code, "SAL");
  EXPECT_EQ(both.accounts[0].entries, 2);
  EXPECT_EQ(both.booksBegin, 20251001);
  // Without the closed year its entries are missing, and the books say
  // they begin after the period's start.
  const PeriodSummary currentOnly = BuildPeriodSummary({&current}, {}, period, false);
  EXPECT_EQ(currentOnly.Of(Category::kTurnover).amount, 3100);
  EXPECT_GT(currentOnly.booksBegin, period.start);
}

TEST(ItsaSummary, TransfersBetweenOwnAccountsAreNeverReported) {
  CompanyBook book;
  BuildTrader(book, true);
  // The company's transfer-out account is an expense account, and the
  // chart's TRI is given a category by mistake.
  SetNominal(book, 7, "XFR", "EX", "Transfers to savings", 10);
  SetNominal(book, 8, "TRI", "OR", "Transfers In", 10);
  SetTransferAccounts(book.company, 7, 0);
  PostEntry(book, 1, Entry(1, 'P', 260501, 30000, 0, 10, 7));
  PostEntry(book, 1, Entry(2, 'R', 260501, 30000, 0, 10, 8));
  CategoryMap map = Categories();
  map["TRI"] = {Category::kOtherIncome, 100};
  const PeriodSummary summary = BuildPeriodSummary({&book}, map, QuarterPeriod(2026, 1, false), true);
  EXPECT_EQ(summary.Of(Category::kOtherExpenses).amount, 0);
  EXPECT_EQ(summary.Of(Category::kOtherIncome).amount, 37);
  EXPECT_EQ(summary.Of(Category::kNotReported).amount, 50000 - 30000 + 30000);
}

TEST(ItsaSummary, FinancialYearFromJanuary) {
  CompanyBook book;
  StartCompanyBook(book, "JANY", "January Ltd");
  SetAccount(book, 1, "Current", 0);
  SetVatRate(book, 1, "S", 2000, "Standard");
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  CompanyDetails details;
  details.yearStartYear = 2027;
  details.yearStartMonth = 1;
  SetCompanyDetails(book.company, details);
  const Period year = FinancialYearOf(book.company);
  EXPECT_EQ(year.start, 20270101);
  EXPECT_EQ(year.end, 20271231);
  int page = OpenNewPage(book);
  PostEntry(book, page, Entry(1, 'R', 270105, 1000, 0, 1, 1));  // quarter 3 of 2026-27
  PostEntry(book, page, Entry(1, 'R', 270106, 2000, 0, 1, 1));  // quarter 4
  while ((page = OpenNewPage(book)) < 4) {
  }
  PostEntry(book, page, Entry(1, 'R', 270406, 4000, 0, 1, 1));  // the tax year 2027-28
  EXPECT_EQ(BuildPeriodSummary({&book}, {}, QuarterPeriod(2026, 3, false), false).Of(Category::kTurnover).amount,
            1000);
  EXPECT_EQ(BuildPeriodSummary({&book}, {}, QuarterPeriod(2026, 4, false), false).Of(Category::kTurnover).amount,
            3000);
  EXPECT_EQ(BuildPeriodSummary({&book}, {}, QuarterPeriod(2027, 1, false), false).Of(Category::kTurnover).amount,
            4000);
}

}  // namespace
}  // namespace cashbook::itsa
