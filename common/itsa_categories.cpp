/*
 * Gives a nominal account its income tax category: its entry in the company's category map wins,
 * and without one the account falls to a table of known codes, then to its group. The map goes out
 * to a text file through CategoryFileText and CategoryText and comes back through
 * ParseCategoryFile and ParseCategoryText, so a change of format on one side needs the same change
 * on the other. Map keys are codes trimmed on the right, as the lookup expects. No map is kept
 * between calls: the caller holds it, loads it before asking and saves it after a change.
 */
#include "common/itsa_categories.h"

#include <cctype>
#include <sstream>

#include "common/data_files.h"
#include "platform/files.h"

namespace cashbook::itsa {
namespace {

constexpr std::size_t kLargestFile = 1u << 20;

struct CategoryWords {
  Category category;
  const char* name;
  const char* title;
};

// The rows must stand in the order of the enum, because WordsOf uses the category's value as the
// index. A row out of place would write one category's name into the file for another.
constexpr CategoryWords kWords[kCategoryCount] = {
    {Category::kNotReported, "none", "Not reported"},
    {Category::kTurnover, "turnover", "Turnover"},
    {Category::kOtherIncome, "other", "Other income"},
    {Category::kCostOfGoods, "costOfGoods", "Cost of goods"},
    {Category::kPaymentsToSubcontractors, "paymentsToSubcontractors", "Subcontractors"},
    {Category::kWagesAndStaffCosts, "wagesAndStaffCosts", "Wages and staff"},
    {Category::kCarVanTravelExpenses, "carVanTravelExpenses", "Car, van and travel"},
    {Category::kPremisesRunningCosts, "premisesRunningCosts", "Premises costs"},
    {Category::kMaintenanceCosts, "maintenanceCosts", "Repairs and renewals"},
    {Category::kAdminCosts, "adminCosts", "Admin costs"},
    {Category::kBusinessEntertainmentCosts, "businessEntertainmentCosts", "Entertainment"},
    {Category::kAdvertisingCosts, "advertisingCosts", "Advertising"},
    {Category::kInterestOnBankOtherLoans, "interestOnBankOtherLoans", "Interest on loans"},
    {Category::kFinanceCharges, "financeCharges", "Finance charges"},
    {Category::kIrrecoverableDebts, "irrecoverableDebts", "Irrecoverable debts"},
    {Category::kProfessionalFees, "professionalFees", "Professional fees"},
    {Category::kDepreciation, "depreciation", "Depreciation"},
    {Category::kOtherExpenses, "otherExpenses", "Other expenses"},
};

// No range check: the category must be one of the enum's values.
const CategoryWords& WordsOf(Category category) { return kWords[static_cast<int>(category)]; }

// The codes of the starter chart and of the demo whose category is not
// the one their group gives.
struct CodeDefault {
  // In capitals and without trailing blanks, since DefaultCategory brings the account's code to
  // that form before comparing.
  const char* code;
  Category category;
  int allowablePercent;
};

constexpr CodeDefault kCodeDefaults[] = {
    // Never income or a cost of the business, whatever group they stand
    // in: capital, loans, transfers, VAT, drawings.
    {"FAS", Category::kNotReported, 100},  // sale of fixed assets: capital
    {"FAP", Category::kNotReported, 100},  // fixed asset purchases: capital
    {"CAP", Category::kNotReported, 100},
    {"LOA", Category::kNotReported, 100},
    {"LRP", Category::kNotReported, 100},
    {"TRI", Category::kNotReported, 100},
    {"TRO", Category::kNotReported, 100},
    {"VAT", Category::kNotReported, 100},
    {"VTR", Category::kNotReported, 100},
    {"VTP", Category::kNotReported, 100},
    {"DRW", Category::kNotReported, 100},
    // Cost of sales.
    {"SUB", Category::kPaymentsToSubcontractors, 100},
    {"DIR", Category::kWagesAndStaffCosts, 100},
    // Overheads by the period summary's categories.
    {"WAG", Category::kWagesAndStaffCosts, 100},
    {"PAY", Category::kWagesAndStaffCosts, 100},  // PAYE and NI of the staff
    {"RNT", Category::kPremisesRunningCosts, 100},
    {"RAT", Category::kPremisesRunningCosts, 100},
    {"LHP", Category::kPremisesRunningCosts, 100},
    {"CLN", Category::kPremisesRunningCosts, 100},
    {"TEL", Category::kAdminCosts, 100},
    {"POS", Category::kAdminCosts, 100},
    {"STA", Category::kAdminCosts, 100},
    {"CMP", Category::kAdminCosts, 100},
    {"ADV", Category::kAdvertisingCosts, 100},
    {"TRV", Category::kCarVanTravelExpenses, 100},
    {"MOT", Category::kCarVanTravelExpenses, 80},
    {"FUE", Category::kCarVanTravelExpenses, 80},
    {"RPM", Category::kMaintenanceCosts, 100},
    {"ACC", Category::kProfessionalFees, 100},
    {"LEG", Category::kProfessionalFees, 100},
    {"BNK", Category::kFinanceCharges, 100},
    {"IPD", Category::kInterestOnBankOtherLoans, 100},
    {"ENT", Category::kBusinessEntertainmentCosts, 0},  // never allowable
    {"BDT", Category::kIrrecoverableDebts, 100},
    {"DEP", Category::kNotReported, 100},
    {"DPN", Category::kDepreciation, 0},  // depreciation is never allowable
};

// The cast to unsigned char matters for code page characters above 127: toupper is undefined for a
// negative char.
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// NULs are dropped as well as blanks, so that a padded field compares equal to the plain code.
std::string TrimmedRight(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(0, end);
}

// A code in the file: its blanks (inside or short of three) as "_".
std::string CodeInFile(const std::string& code) {
  // Trimming comes first, so only inner or leading blanks become "_": "A B" is written "A_B",
  // while "AB " is written "AB".
  std::string written = TrimmedRight(code);
  for (char& c : written) {
    if (c == ' ') c = '_';
  }
  return written;
}

// Takes "AB_" and "AB" to the same key, "AB", because the blank made from the last "_" is trimmed
// again.
std::string CodeFromFile(const std::string& written) {
  std::string code = written;
  for (char& c : code) {
    if (c == '_') c = ' ';
  }
  return TrimmedRight(code);
}

// Each line starts with "#", so ParseCategoryFile passes over it. The heading is written anew at
// each save, and other comment lines in the file are not carried over, as the map does not hold
// them.
const char* const kFileHeading =
    "# Income tax categories of the nominal accounts: CODE CATEGORY [PERCENT]\n"
    "# CATEGORY: turnover, other, none (not reported) or an expense of the\n"
    "# self-employment period summary (costOfGoods, paymentsToSubcontractors,\n"
    "# wagesAndStaffCosts, carVanTravelExpenses, premisesRunningCosts,\n"
    "# maintenanceCosts, adminCosts, businessEntertainmentCosts, advertisingCosts,\n"
    "# interestOnBankOtherLoans, financeCharges, irrecoverableDebts,\n"
    "# professionalFees, depreciation, otherExpenses); PERCENT the allowable\n"
    "# share of an expense, 0 to 100 (100 when left out).  Blanks of a code: _.\n";

}  // namespace

const std::array<Category, kCategoryCount>& AllCategories() {
  static const std::array<Category, kCategoryCount> all = [] {
    std::array<Category, kCategoryCount> categories{};
    for (int i = 0; i < kCategoryCount; ++i) categories[static_cast<std::size_t>(i)] = kWords[i].category;
    return categories;
  }();
  return all;
}

bool IsIncome(Category category) { return category == Category::kTurnover || category == Category::kOtherIncome; }
// Rests on the enum's order: everything from kFirstExpense on is an expense, so a new category
// that is not one must go before it.
bool IsExpense(Category category) { return static_cast<int>(category) >= static_cast<int>(kFirstExpense); }
// Cost of goods is 3 - 3 = 0 and other expenses 17 - 3 = 14; income and not reported give -1,
// which must not be used as an index.
int ExpenseIndex(Category category) {
  return IsExpense(category) ? static_cast<int>(category) - static_cast<int>(kFirstExpense) : -1;
}

const char* CategoryName(Category category) { return WordsOf(category).name; }
const char* CategoryTitle(Category category) { return WordsOf(category).title; }

// Leaves `category` untouched when the name is unknown.
bool ParseCategory(const std::string& name, Category& category) {
  const std::string wanted = Upper(name);
  if (wanted == "OTHERINCOME") {
    category = Category::kOtherIncome;
    return true;
  }
  for (const CategoryWords& words : kWords) {
    if (Upper(words.name) == wanted) {
      category = words.category;
      return true;
    }
  }
  return false;
}

// The code is tried before the group: MOT in group EX gives car, van and travel at 80 %, not other
// expenses at 100 %. A code outside the table, such as SAL, is decided by its group.
AccountCategory DefaultCategory(const std::string& code, const std::string& group) {
  const std::string wanted = Upper(TrimmedRight(code));
  for (const CodeDefault& entry : kCodeDefaults) {
    if (wanted == entry.code) return {entry.category, entry.allowablePercent};
  }
  const std::string g = Upper(TrimmedRight(group));
  if (g == "TI") return {Category::kTurnover, 100};
  if (g == "OI") return {Category::kOtherIncome, 100};
  if (g == "TP") return {Category::kCostOfGoods, 100};
  if (g == "EX") return {Category::kOtherExpenses, 100};
  return {Category::kNotReported, 100};
}

std::string CategoryText(const AccountCategory& category) {
  std::string text = CategoryName(category.category);
  // The percent is left out for anything but an expense because ParseCategoryText refuses it
  // there, and at 100 because that is what a missing percent means.
  if (IsExpense(category.category) && category.allowablePercent != 100) {
    text += " " + std::to_string(category.allowablePercent);
  }
  return text;
}

// Works on a copy and assigns `category` only at the end, so a failed parse leaves the caller's
// value as it was.
Status ParseCategoryText(const std::string& text, AccountCategory& category) {
  std::istringstream fields(text);
  std::string name, percent, rest;
  // Words missing from the text leave their strings empty; a third word lands in `rest` and is
  // refused below.
  fields >> name >> percent >> rest;
  if (name.empty()) {
    return Status::Error("no income tax category is given");
  }
  AccountCategory parsed;
  if (!ParseCategory(name, parsed.category)) {
    return Status::Error("\"" + name + "\" is no income tax category (turnover, other, none or an expense category)");
  }
  if (!rest.empty()) {
    return Status::Error("the category " + name + " is followed by \"" + rest + "\"");
  }
  if (!percent.empty()) {
    if (!IsExpense(parsed.category)) {
      return Status::Error("only an expense takes an allowable percent");
    }
    // At most three characters, all digits, so stoi can neither throw nor overflow. "-5", "8.5"
    // and "1000" become -1 and are refused with the same message as "101"; "080" is taken as 80.
    bool digits = percent.size() <= 3;
    for (char c : percent) digits = digits && c >= '0' && c <= '9';
    const int value = digits ? std::stoi(percent) : -1;
    if (value < 0 || value > 100) {
      return Status::Error("the allowable percent must be a whole number from 0 to 100");
    }
    parsed.allowablePercent = value;
  }
  category = parsed;
  return Status::Ok();
}

// The map is searched with the code exactly as given apart from trailing blanks; case is ignored
// only in the default.
AccountCategory CategoryOf(const CategoryMap& map, const std::string& code, const std::string& group) {
  const auto found = map.find(TrimmedRight(code));
  return found != map.end() ? found->second : DefaultCategory(code, group);
}

std::string CategoryFileText(const CategoryMap& map) {
  std::string text = kFileHeading;
  for (const auto& [code, category] : map) {
    // An empty code would write " turnover", which reads back as the code "turnover" and, being
    // longer than three characters, would make the whole file fail to load.
    if (code.empty()) continue;
    text += CodeInFile(code) + " " + CategoryText(category) + "\n";
  }
  return text;
}

// On an error the map still holds the lines read before the bad one, so the caller must look at
// the status before using it.
Status ParseCategoryFile(const std::string& text, CategoryMap& map) {
  map.clear();
  std::istringstream lines(text);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    // Counts comments and blank lines too, so that the number in a message is the line an editor
    // shows.
    ++number;
    // A file edited on Windows may end its lines with CR LF; getline takes off only the LF.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::size_t start = line.find_first_not_of(' ');
    if (start == std::string::npos || line[start] == '#') continue;
    std::istringstream fields(line);
    std::string code;
    fields >> code;
    std::string rest;
    std::getline(fields, rest);
    AccountCategory category;
    if (code.size() > 3) {
      return Status::Error("line " + std::to_string(number) + ": the code " + code + " has more than three characters");
    }
    if (const Status parsed = ParseCategoryText(rest, category); !parsed) {
      return Status::Error("line " + std::to_string(number) + ": " + parsed.text());
    }
    // A later line for the same code replaces the earlier one.
    map[CodeFromFile(code)] = category;
  }
  return Status::Ok();
}

Status LoadCategoriesFrom(const std::string& path, CategoryMap& map) {
  map.clear();
  std::string bytes;
  if (const int failure = platform::ReadWholeFile(path, bytes, kLargestFile); failure != 0) {
    // A company that has never saved categories has no file: the map stays empty and each account
    // takes its default. Other failures are reported, so that chosen categories are not silently
    // replaced by defaults.
    if (failure == platform::error::kFileNotFound) return Status::Ok();
    return Status::Error("The income tax categories " + path + " cannot be read (" +
                         platform::ErrorDescription(failure) + ")");
  }
  if (const Status parsed = ParseCategoryFile(bytes, map); !parsed) {
    return Status::Error("The income tax categories " + path + ", " + parsed.text());
  }
  return Status::Ok();
}

// The full text is built from the map before the file is replaced, so accounts missing from the
// map lose their lines.
Status SaveCategoriesTo(const std::string& path, const CategoryMap& map) {
  if (const int failure = platform::ReplaceWholeFile(path, CategoryFileText(map)); failure != 0) {
    return Status::Error("The income tax categories " + path + " cannot be written (" +
                         platform::ErrorDescription(failure) + ")");
  }
  return Status::Ok();
}

Status LoadCategories(CategoryMap& map) { return LoadCategoriesFrom(CompanyFileName(kCategoryStem), map); }
Status SaveCategories(const CategoryMap& map) { return SaveCategoriesTo(CompanyFileName(kCategoryStem), map); }

}  // namespace cashbook::itsa
