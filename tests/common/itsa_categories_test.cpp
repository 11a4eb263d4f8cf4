// The income tax categories of the nominal accounts: the defaults by code
// and group, the category file read and written, and the chart column.
#include "common/itsa_categories.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "common/company_setup.h"

namespace cashbook::itsa {
namespace {

struct DefaultCase {
  const char* code;
  const char* group;
  Category category;
  int percent;
};

TEST(ItsaCategories, DefaultsByCodeAndGroup) {
  const DefaultCase cases[] = {
      {"SAL", "TI", Category::kTurnover, 100},
      {"INT", "OI", Category::kOtherIncome, 100},
      {"PUR", "TP", Category::kCostOfGoods, 100},
      {"SUB", "TP", Category::kPaymentsToSubcontractors, 100},
      {"DIR", "TP", Category::kWagesAndStaffCosts, 100},
      {"WAG", "EX", Category::kWagesAndStaffCosts, 100},
      {"RNT", "EX", Category::kPremisesRunningCosts, 100},
      {"ADV", "EX", Category::kAdvertisingCosts, 100},
      {"ACC", "EX", Category::kProfessionalFees, 100},
      {"BNK", "EX", Category::kFinanceCharges, 100},
      {"IPD", "EX", Category::kInterestOnBankOtherLoans, 100},
      {"MOT", "EX", Category::kCarVanTravelExpenses, 80},
      {"FUE", "EX", Category::kCarVanTravelExpenses, 80},
      {"RPM", "EX", Category::kMaintenanceCosts, 100},
      {"TEL", "EX", Category::kAdminCosts, 100},
      {"CAP", "OR", Category::kNotReported, 100},
      {"LOA", "OR", Category::kNotReported, 100},
      {"TRI", "OR", Category::kNotReported, 100},
      {"TRO", "OP", Category::kNotReported, 100},
      {"VTR", "OR", Category::kNotReported, 100},
      {"VTP", "OP", Category::kNotReported, 100},
      {"DRW", "OP", Category::kNotReported, 100},
      {"FAS", "OI", Category::kNotReported, 100},  // a sale of fixed assets is capital
      {"VAT", "EX", Category::kNotReported, 100},  // the group does not make VAT a cost
      {"DRW", "EX", Category::kNotReported, 100},
      {"BIT", "  ", Category::kNotReported, 100},
      // Codes of no chart: by the group.
      {"XYZ", "TI", Category::kTurnover, 100},
      {"XYZ", "OI", Category::kOtherIncome, 100},
      {"XYZ", "TP", Category::kCostOfGoods, 100},
      {"XYZ", "EX", Category::kOtherExpenses, 100},
      {"XYZ", "OR", Category::kNotReported, 100},
      {"XYZ", "OP", Category::kNotReported, 100},
      {"XYZ", "  ", Category::kNotReported, 100},
      {"mot", "EX", Category::kCarVanTravelExpenses, 80},
  };
  for (const DefaultCase& row : cases) {
    const AccountCategory category = DefaultCategory(row.code, row.group);
    EXPECT_EQ(CategoryName(category.category), std::string(CategoryName(row.category))) << row.code << " " << row.group;
    EXPECT_EQ(category.allowablePercent, row.percent) << row.code;
  }
}

TEST(ItsaCategories, NamesAreTheSummaryFieldsInOrder) {
  const auto& all = AllCategories();
  ASSERT_EQ(all.size(), static_cast<std::size_t>(kCategoryCount));
  int expenses = 0;
  for (Category category : all) {
    Category parsed;
    ASSERT_TRUE(ParseCategory(CategoryName(category), parsed)) << CategoryName(category);
    EXPECT_EQ(parsed, category);
    if (IsExpense(category)) {
      EXPECT_EQ(ExpenseIndex(category), expenses++);
    }
  }
  EXPECT_EQ(expenses, kExpenseCategoryCount);
  EXPECT_STREQ(CategoryName(Category::kOtherIncome), "other");
  EXPECT_STREQ(CategoryName(Category::kOtherExpenses), "otherExpenses");
  Category parsed;
  EXPECT_TRUE(ParseCategory("otherIncome", parsed));
  EXPECT_EQ(parsed, Category::kOtherIncome);
  EXPECT_FALSE(ParseCategory("drawings", parsed));
}

TEST(ItsaCategories, FileRoundTripKeepsCodesWithBlanks) {
  CategoryMap map;
  map["MOT"] = {Category::kCarVanTravelExpenses, 75};
  map["A B"] = {Category::kTurnover, 100};
  map["Z"] = {Category::kNotReported, 100};
  map["ENT"] = {Category::kBusinessEntertainmentCosts, 0};
  const std::string text = CategoryFileText(map);
  EXPECT_NE(text.find("\nMOT carVanTravelExpenses 75\n"), std::string::npos) << text;
  EXPECT_NE(text.find("\nA_B turnover\n"), std::string::npos) << text;
  CategoryMap read;
  ASSERT_TRUE(ParseCategoryFile(text, read).ok());
  EXPECT_EQ(read, map);
  // The account with no line takes its default; one with a line, the line.
  EXPECT_EQ(CategoryOf(read, "MOT", "EX").allowablePercent, 75);
  EXPECT_EQ(CategoryOf(read, "SAL", "TI").category, Category::kTurnover);
  EXPECT_EQ(CategoryOf(read, "Z  ", "EX").category, Category::kNotReported);
}

TEST(ItsaCategories, FileLineThatCannotBeReadIsRefusedWithItsLine) {
  struct Case {
    const char* text;
    const char* reason;
  };
  const Case cases[] = {
      {"SAL turnover\nPUR purchases\n", "line 2"},
      {"SAL turnover 50\n", "only an expense"},
      {"MOT carVanTravelExpenses 101\n", "0 to 100"},
      {"MOT carVanTravelExpenses -5\n", "0 to 100"},
      {"MOT carVanTravelExpenses 80 extra\n", "followed by"},
      {"MOTOR adminCosts\n", "more than three"},
      {"# heading\n\nSAL\n", "line 3: no income tax category"},
  };
  for (const Case& row : cases) {
    CategoryMap map;
    const Status parsed = ParseCategoryFile(row.text, map);
    ASSERT_FALSE(parsed.ok()) << row.text;
    EXPECT_NE(parsed.text().find(row.reason), std::string::npos) << parsed.text();
  }
}

TEST(ItsaCategories, ChartColumnIsOptionalAndChecked) {
  std::vector<ChartAccount> chart;
  ASSERT_TRUE(ParseChart("1 SAL TI 1 Sales\n"
                         "51 MOT EX 5 SE=carVanTravelExpenses:80 Motor Expenses\n"
                         "71 DRW OP 10 se=none Drawings\n"
                         "72 SEA EX 5 Sea freight\n",
                         chart)
                  .ok());
  ASSERT_EQ(chart.size(), 4u);
  EXPECT_FALSE(chart[0].categoryGiven);
  EXPECT_EQ(chart[0].name, "Sales");
  EXPECT_TRUE(chart[1].categoryGiven);
  EXPECT_EQ(chart[1].category, (AccountCategory{Category::kCarVanTravelExpenses, 80}));
  EXPECT_EQ(chart[1].name, "Motor Expenses");
  EXPECT_EQ(chart[2].category.category, Category::kNotReported);
  EXPECT_EQ(chart[3].name, "Sea freight");
  const CategoryMap map = ChartCategories(chart);
  EXPECT_EQ(map.size(), 2u);
  EXPECT_EQ(map.count("MOT"), 1u);

  const Status refused = ParseChart("1 SAL TI 1 Sales\n2 SAX TI 1 SE=sales Sales X\n", chart);
  ASSERT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find("line 2"), std::string::npos) << refused.text();
  EXPECT_FALSE(ParseChart("1 SAL TI 1 SE=turnover:50 Sales\n", chart).ok());
}

TEST(ItsaCategories, StarterChartGivesEveryAccountItsCategory) {
  std::ifstream file(std::string(CASHBOOK_SOURCE_DIR) + "/data/STARTER.CHT");
  std::stringstream text;
  text << file.rdbuf();
  std::vector<ChartAccount> chart;
  ASSERT_TRUE(ParseChart(text.str(), chart).ok());
  std::map<std::string, AccountCategory> byCode;
  for (const ChartAccount& account : chart) {
    EXPECT_TRUE(account.categoryGiven) << account.code;
    EXPECT_LE(account.name.size(), 25u) << account.code;
    byCode[account.code] = account.category;
  }
  EXPECT_EQ(byCode["SAL"].category, Category::kTurnover);
  EXPECT_EQ(byCode["INT"].category, Category::kOtherIncome);
  EXPECT_EQ(byCode["SUS"].category, Category::kCarVanTravelExpenses);  // subsistence
  EXPECT_EQ(byCode["MOT"], (AccountCategory{Category::kCarVanTravelExpenses, 80}));
  EXPECT_EQ(byCode["TRO"].category, Category::kNotReported);
}

}  // namespace
}  // namespace cashbook::itsa
