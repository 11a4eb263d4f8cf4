#include "programs/setuppgm/details_screen.h"

#include <array>
#include <cctype>
#include <string>
#include <vector>

#include "common/books_check.h"
#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/company_setup.h"
#include "common/data_files.h"
#include "common/menu_state.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "programs/setuppgm/setup_fields.h"
#include "toolkit/screen.h"

namespace cashbook::setuppgm {
namespace {

constexpr int kLabelCol = 6;
constexpr int kFieldCol = 32;
constexpr int kNameCol = 16;
constexpr int kBalanceCol = 40;

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

struct Details {
  std::string name;
  int yearStartMonth = 0;
  int yearStartYear = 0;
  bool yearOpen = false;  // the year has no entries yet: its start may be corrected
  std::vector<ClosedYear> closedYears;
  std::string vatNumber;
  bool vatRegistered = false;
  std::array<std::string, kAccountCount + 1> accountNames{};  // [a] for account a
  std::array<std::int32_t, kAccountCount + 1> openingBalances{};
  std::array<bool, kAccountCount + 1> inUse{};  // named when the screen opened
  // The transfer accounts by code, and the chart they are chosen from.
  std::string transferOut;
  std::string transferIn;
  std::vector<ChartAccount> chart;
};

// Fields: 0 the name, 1 and 2 the month and year of the year start (only
// while the year is open), 3 the VAT number, 4 the registration, 5 and 6
// the transfer-out and transfer-in accounts, then kFirstAccountField +
// 2 (a - 1) the name of account a and the field after it the opening
// balance of an account opened on this screen.
constexpr int kMonthField = 1;
constexpr int kYearField = 2;
constexpr int kTransferOutField = 5;
constexpr int kTransferInField = 6;
constexpr int kFirstAccountField = 7;
constexpr int kTransferInCol = kFieldCol + 10;

std::string YearStartText(int year, int month) {
  return month >= 1 && month <= 12 && year > 0 ? std::string(kMonths[month - 1]) + " " + std::to_string(year)
                                               : "not recorded";
}

void ShowYearStart(const Details& details) {
  if (details.yearOpen) {
    ShowValue(8, kFieldCol, 2, details.yearStartMonth > 0 ? ZeroPadded(details.yearStartMonth, 2) : "");
    Label(8, kFieldCol + 2, " / ");
    ShowValue(8, kFieldCol + 5, 4, details.yearStartYear > 0 ? std::to_string(details.yearStartYear) : "");
    Label(8, kFieldCol + 10, "month / year");
  } else {
    ShowValue(8, kFieldCol, 45,
              YearStartText(details.yearStartYear, details.yearStartMonth) + "  (the year has entries)");
  }
}

int AccountRow(int account) { return account <= kBankAccountCount ? 12 + account : 13 + account; }

std::string AccountLabel(int account) {
  return account <= kBankAccountCount ? "Bank " + std::to_string(account)
                                      : "Cash " + std::to_string(account - kBankAccountCount);
}

void DrawScreen(const Details& details) {
  SetupFrame("COMPANY DETAILS");
  const SharedState& shared = Shared();
  Label(6, kLabelCol, "Company name");
  Label(7, kLabelCol, "Company code");
  ShowValue(7, kFieldCol, 4, TrimRight(shared.companyCode));
  Label(8, kLabelCol, "Financial year starts");
  ShowYearStart(details);
  Label(9, kLabelCol, "VAT registration number");
  Label(10, kLabelCol, "VAT registered");
  Label(10, kFieldCol + 3, "Y / N");
  Label(11, kLabelCol, "Transfer accounts");
  Label(11, kFieldCol + 4, "out");
  Label(11, kTransferInCol + 4, "in");
  ShowValue(11, kFieldCol, 3, details.transferOut);
  ShowValue(11, kTransferInCol, 3, details.transferIn);
  Label(12, kLabelCol, "Account   Name                    Opening balance");
  ShowValue(6, kFieldCol, 30, details.name);
  ShowValue(9, kFieldCol, 9, details.vatNumber);
  ShowValue(10, kFieldCol, 1, details.vatRegistered ? "Y" : "N");
  for (int account = 1; account <= kAccountCount; ++account) {
    Label(AccountRow(account), kLabelCol, AccountLabel(account));
    ShowValue(AccountRow(account), kNameCol, 20, details.accountNames[account]);
    ShowValue(AccountRow(account), kBalanceCol, 12,
              details.accountNames[account].empty() ? "" : AmountText(details.openingBalances[account]));
  }
}

// Returns false when the bookkeeper left with Escape.
bool EditDetails(Details& details) {
  const int last = kFirstAccountField + 2 * kAccountCount;
  int field = 0;
  while (field < last) {
    FieldEnd end = FieldEnd::Next;
    std::string refusal;
    if ((field == kMonthField || field == kYearField) && !details.yearOpen) {
      field = kYearField + 1;
      continue;
    }
    if (field == 0) {
      end = TextField(6, kFieldCol, 30, details.name, "", "Enter the name of the company");
      if (end == FieldEnd::Next && details.name.empty()) refusal = "The company needs a name";
    } else if (field == kMonthField) {
      end = NumberField(8, kFieldCol, 2, details.yearStartMonth,
                        "Correct the month in which the financial year starts");
      if (end == FieldEnd::Next && (details.yearStartMonth < 1 || details.yearStartMonth > 12)) {
        refusal = "The month must be 1 to 12";
      }
      ShowYearStart(details);
    } else if (field == kYearField) {
      end = NumberField(8, kFieldCol + 5, 4, details.yearStartYear, "Correct the year in which it starts");
      if (end == FieldEnd::Next) {
        if (details.yearStartYear < 1950 || details.yearStartYear > 2049) {
          refusal = "The year must be 1950 to 2049";
        } else {
          CompanyDetails start;
          start.yearStartYear = details.yearStartYear;
          start.yearStartMonth = details.yearStartMonth;
          refusal = YearStartRefusal(start, details.closedYears);
        }
      }
      ShowYearStart(details);
    } else if (field == 3) {
      end = TextField(9, kFieldCol, kTypedVatWidth, details.vatNumber, "{0}{A}{a} ",
                      "Enter the VAT registration number (9 digits, GB and blanks may be typed)");
      details.vatNumber = NormalisedVatNumber(details.vatNumber);
      ShowValue(9, kFieldCol, kTypedVatWidth, details.vatNumber);
      if (end == FieldEnd::Next && !details.vatNumber.empty() && !ValidVatNumber(details.vatNumber)) {
        refusal = "That is not a valid UK VAT registration number";
      }
    } else if (field == 4) {
      end = YesNoField(10, kFieldCol, details.vatRegistered, "Is the company registered for VAT");
      if (end == FieldEnd::Next && details.vatRegistered && details.vatNumber.empty()) {
        refusal = "A VAT registered company needs its VAT number";
      }
    } else if (field == kTransferOutField || field == kTransferInField) {
      const bool out = field == kTransferOutField;
      std::string& code = out ? details.transferOut : details.transferIn;
      end = TextField(11, out ? kFieldCol : kTransferInCol, 3, code, "",
                      out ? "The account of the paying half of a transfer (TRO)"
                          : "The account of the receiving half of a transfer (TRI)");
      for (char& c : code) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ShowValue(11, out ? kFieldCol : kTransferInCol, 3, code);
      int outAccount = 0;
      int inAccount = 0;
      // Both may stay empty: a chart without transfer accounts.
      const bool none = details.transferOut.empty() && details.transferIn.empty();
      if (end == FieldEnd::Next && !out && !none) {
        const Status parsed =
            ParseTransferAccounts(details.transferOut + "," + details.transferIn, details.chart, outAccount, inAccount);
        if (!parsed) {
          refusal = parsed.text();
          refusal[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(refusal[0])));
        }
      }
    } else {
      const int account = (field - kFirstAccountField) / 2 + 1;
      const int row = AccountRow(account);
      std::string& name = details.accountNames[account];
      if ((field - kFirstAccountField) % 2 == 0) {
        end = TextField(row, kNameCol, 20, name, "",
                        details.inUse[account] ? "Enter a new name for " + AccountLabel(account)
                                               : "Enter a name to open " + AccountLabel(account) + " (blank: unused)");
        if (end == FieldEnd::Next && name.empty() && details.inUse[account]) {
          refusal = "An account in use keeps a name";
        }
        if (end == FieldEnd::Next && refusal.empty() && (details.inUse[account] || name.empty())) {
          // Only an account opened here has its opening balance asked.
          ShowValue(row, kBalanceCol, 12, name.empty() ? "" : AmountText(details.openingBalances[account]));
          field += 2;
          continue;
        }
      } else {
        end = AmountField(row, kBalanceCol, details.openingBalances[account],
                          "Enter the opening balance of " + AccountLabel(account));
        ShowValue(row, kBalanceCol, 12, AmountText(details.openingBalances[account]));
      }
    }
    if (end == FieldEnd::Escape) return false;
    if (end == FieldEnd::Previous) {
      if (field > 0) --field;
      // Back over a balance that has no field.
      if (field >= kFirstAccountField && (field - kFirstAccountField) % 2 == 1) {
        const int account = (field - kFirstAccountField) / 2 + 1;
        if (details.inUse[account] || details.accountNames[account].empty()) --field;
      }
      // And over the year start of a year that has entries.
      if (field == kYearField && !details.yearOpen) field = 0;
    } else if (!refusal.empty()) {
      Refuse(refusal);
    } else {
      ++field;
    }
  }
  return true;
}

// An account opened with an opening balance: its pages carry it from page
// 1 on (each page opens with the closing balance of the one before).
void CarryOpeningBalance(int account, std::int32_t openingBalance) {
  const SharedState& shared = Shared();
  std::int32_t opening = openingBalance;
  int record = account;
  for (int guard = 0; record >= 1 && record < shared.pageRecordLimit && guard < 32767; ++guard) {
    PageRecord page;
    if (!GetPage(record, page)) return;
    page.openingBalance = opening;
    page.closingBalance = static_cast<std::int32_t>(static_cast<std::int64_t>(opening) + page.receiptsTotal -
                                                    page.paymentsTotal);
    PutPage(record, page);
    opening = page.closingBalance;
    record = page.nextPage;
  }
}

void Store(const Details& details) {
  SharedState& shared = Shared();
  ShowMessage("Writing the company details - Please Wait");
  SetText(shared.company.name, details.name);
  CompanyDetails stored = GetCompanyDetails(shared.company);
  stored.vatNumber = details.vatNumber;
  stored.vatRegistered = details.vatRegistered;
  stored.vatRegisteredRecorded = true;
  if (details.yearOpen) {
    stored.yearStartYear = details.yearStartYear;
    stored.yearStartMonth = details.yearStartMonth;
  }
  SetCompanyDetails(shared.company, stored);
  int outAccount = 0;
  int inAccount = 0;
  if (ParseTransferAccounts(details.transferOut + "," + details.transferIn, details.chart, outAccount, inAccount)
          .ok()) {
    SetTransferAccounts(shared.company, outAccount, inAccount);
  }
  for (int account = 1; account <= kAccountCount; ++account) {
    AccountEntry& entry = shared.accounts[account];
    SetText(entry.name, details.accountNames[account]);
    if (!details.inUse[account] && !details.accountNames[account].empty()) {
      entry.openingBalance = details.openingBalances[account];
      if (entry.nominalSearch != 'Y' && entry.nominalSearch != 'N') entry.nominalSearch = 'Y';
      if (entry.searchRange != 'A' && entry.searchRange != 'C' && entry.searchRange != 'S') entry.searchRange = 'A';
      CarryOpeningBalance(account, entry.openingBalance);
    }
  }
  PutCompany(shared.companyRecordNumber, shared.company);
  FillHeadingTexts(TextOf(shared.company.name), shared.companyCode);
}

}  // namespace

void RunCompanyDetails() {
  SetUpSetupScreen();
  OpenDataFiles();
  SharedState& shared = Shared();
  // The record as it stands in the file, not as the menu last read it.
  GetCompany(shared.companyRecordNumber, shared.company);
  // An account opened here carries its balance along its pages: nothing
  // is changed on books whose chains cannot be walked.
  if (const Status sound = CheckBooksBeforeWriting(); !sound) {
    ShowBooksRefusal(sound);
    ReturnToMenu();
  }
  Details details;
  details.name = TrimRight(TextOf(shared.company.name));
  const CompanyDetails stored = GetCompanyDetails(shared.company);
  details.vatNumber = stored.vatNumber;
  details.vatRegistered = stored.vatRegistered;
  details.yearStartYear = stored.yearStartYear;
  details.yearStartMonth = stored.yearStartMonth;
  details.yearOpen = !PageFileHasEntries(CompanyFileName(kPageStem));
  details.closedYears = FindClosedYears(shared.companyCode, stored);
  for (int account = 1; account <= kAccountCount; ++account) {
    details.accountNames[account] = TrimRight(TextOf(shared.accounts[account].name));
    details.openingBalances[account] = shared.accounts[account].openingBalance;
    details.inUse[account] = !details.accountNames[account].empty();
  }
  // The chart, for the transfer accounts.
  for (int number = 1; number <= kNominalCount; ++number) {
    NominalRecord record;
    GetNominal(number, record);
    if (!InUse(record)) continue;
    details.chart.push_back({number, TrimRight(TextOf(record.code)), TrimRight(TextOf(record.group)),
                             TrimRight(TextOf(record.name)), record.vatCode});
  }
  auto codeOf = [&](int stored, const char* chartCode) {
    for (const ChartAccount& account : details.chart) {
      if (account.number == stored) return account.code;
    }
    return ChartAccountOfCode(details.chart, chartCode) != 0 ? std::string(chartCode) : std::string();
  };
  details.transferOut = codeOf(StoredTransferOutAccount(shared.company), "TRO");
  details.transferIn = codeOf(StoredTransferInAccount(shared.company), "TRI");
  DrawScreen(details);
  for (;;) {
    if (!EditDetails(details)) {
      if (Confirm("Leave without saving the changes", true)) break;
      continue;
    }
    if (Confirm("Save these details", true)) {
      Store(details);
      break;
    }
  }
  ReturnToMenu();
}

}  // namespace cashbook::setuppgm
