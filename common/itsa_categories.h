// Where each nominal account stands in the income tax quarterly update of
// a self-employed business: turnover, other business income, one of the
// fifteen expense categories of the self-employment period summary, or not
// reported at all (capital introduced, loans, transfers between own
// accounts, VAT refunds and payments, drawings).  An expense that is partly
// private carries the allowable share in whole percent (motor expenses
// used 80 % for the business: 80); the rest of it is disallowable.
//
// The nominal record's layout is kept byte for byte, so the categories
// live beside it in the text file "ITSACAT" + company code in the data
// directory, written whole through the platform's file replacement.
// Lines starting with "#" are comments; every other line is one account:
//
//   CODE CATEGORY [PERCENT]
//   SAL turnover
//   MOT carVanTravelExpenses 80
//   DRW none
//
// CODE is the account code (three characters; a code shorter than three
// has its blanks as "_"), CATEGORY one of the names below (the field names
// of the summary: turnover, other, costOfGoods ... otherExpenses, or
// none), PERCENT the allowable share of an expense, 0 to 100 (100 when
// left out).  An account with no line takes the default of its code
// (DefaultCategory): the codes of the starter chart and the demo by name,
// any other by its group.  Lines are keyed by code, not by account number,
// so that a closed year's chart finds its categories too.
#pragma once

#include <array>
#include <map>
#include <string>

#include "platform/status.h"

namespace cashbook::itsa {

inline constexpr const char* kCategoryStem = "ITSACAT";

// In the order of the summary's fields: income, then the expenses.
enum class Category {
  kNotReported,
  kTurnover,
  kOtherIncome,
  kCostOfGoods,
  kPaymentsToSubcontractors,
  kWagesAndStaffCosts,
  kCarVanTravelExpenses,
  kPremisesRunningCosts,
  kMaintenanceCosts,
  kAdminCosts,
  kBusinessEntertainmentCosts,
  kAdvertisingCosts,
  kInterestOnBankOtherLoans,
  kFinanceCharges,
  kIrrecoverableDebts,
  kProfessionalFees,
  kDepreciation,
  kOtherExpenses,
};
inline constexpr int kCategoryCount = 18;
inline constexpr int kExpenseCategoryCount = 15;
inline constexpr Category kFirstExpense = Category::kCostOfGoods;

// The categories in order, for lists and tables.
const std::array<Category, kCategoryCount>& AllCategories();

bool IsIncome(Category category);
bool IsExpense(Category category);
// 0 to 14 for an expense category, in the summary's order.
int ExpenseIndex(Category category);

// The name in the file, the chart and the JSON body: "turnover", "other",
// "costOfGoods" ... "otherExpenses", "none" for not reported.
const char* CategoryName(Category category);
// The words on the screen and in the report, at most 20 characters:
// "Turnover", "Other income", "Cost of goods" ... "Not reported".
const char* CategoryTitle(Category category);
// A name as CategoryName gives it (case ignored, "otherIncome" also taken
// for "other"); false for anything else.
bool ParseCategory(const std::string& name, Category& category);

struct AccountCategory {
  Category category = Category::kNotReported;
  int allowablePercent = 100;  // an expense's business share, 0 to 100

  bool operator==(const AccountCategory&) const = default;
};

// The category of an account with no line in the file: the starter
// chart's and the demo's codes by name (SAL turnover, INT other income,
// PUR cost of goods, MOT motor 80 % ...), any other code by its group (TI
// turnover, OI other income, TP cost of goods, EX other expenses; OR, OP
// and no group not reported).
AccountCategory DefaultCategory(const std::string& code, const std::string& group);

// "costOfGoods", "carVanTravelExpenses 80": the category as the file and
// the chart's column write it (the share only when below 100 for an
// expense).
std::string CategoryText(const AccountCategory& category);
// The reverse of CategoryText: "CATEGORY" or "CATEGORY PERCENT" (a
// percent only for an expense).  An error with the reason.
Status ParseCategoryText(const std::string& text, AccountCategory& category);

// Account code (trimmed of blanks on the right) -> category, as kept in
// the file.
using CategoryMap = std::map<std::string, AccountCategory>;

// The category of the account with `code` and `group`: its line, or its
// default.
AccountCategory CategoryOf(const CategoryMap& map, const std::string& code, const std::string& group);

// The file's text and back.  Parsing fails on the first line that is not
// an account's category, naming the line: a figure sent to the tax
// authority is never made from a line that was misread.
std::string CategoryFileText(const CategoryMap& map);
Status ParseCategoryFile(const std::string& text, CategoryMap& map);

// The file of the company of the SharedState (CompanyFileName): no file is
// an empty map.
Status LoadCategories(CategoryMap& map);
Status SaveCategories(const CategoryMap& map);
// The same for the file at `path` (a new company's staging folder).
Status LoadCategoriesFrom(const std::string& path, CategoryMap& map);
Status SaveCategoriesTo(const std::string& path, const CategoryMap& map);

}  // namespace cashbook::itsa
