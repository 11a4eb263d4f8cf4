/*
 * Takes the bookkeeper through setting up a new company in four pages: company, bank and cash
 * accounts, chart of nominal accounts, confirmation. RunNewCompany holds one Setup and a page
 * number, and the page functions edit that Setup in place, so moving back and forth loses nothing.
 * Each input page runs a loop over numbered fields in which a refused value keeps the field and
 * Escape offers to abandon. Nothing is created until the last page is confirmed and AddNewCompany
 * is called. The code list must be read before the first page, which checks new codes against it.
 */
#include "programs/setuppgm/new_company.h"

#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/company_setup.h"
#include "common/file_prompt.h"
#include "common/menu_state.h"
#include "common/shared_state.h"
#include "programs/setuppgm/setup_fields.h"
#include "platform/console.h"
#include "services/chain.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::setuppgm {
namespace {

constexpr int kLabelCol = 14;
constexpr int kFieldCol = 40;

const char* const kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                               "July",    "August",   "September", "October", "November", "December"};

// Escape has no value here, because the pages deal with it themselves through OfferToAbandon.
enum class PageEnd { Next, Previous };

struct Setup {
  NewCompany company;
  // The position gives the company number: codes[0] belongs to company 1.
  std::vector<std::string> codes;  // of the installation
  std::string chartChoice = "S";   // S starter, C copy, F file
  std::string chartSource;         // the company code or the file name
  // Lets LoadChart tell a new chart from a reload of the same one, so that default accounts
  // already chosen are not overwritten.
  std::string chartLoadedFrom;     // choice + source of the chart in `company`
};

// Passes the company record number to the menu program through the shared state, so it must be set
// before the chain. Callers pass 0 when no company was created.
[[noreturn]] void BackToMenu(int companyRecord) {
  Shared().companyRecordNumber = static_cast<std::int16_t>(companyRecord);
  ShowMessage("Returning To Main Menu - Please Wait");
  ChainTo("CASHBOOK");
}

// Escape in a field: the bookkeeper may abandon the whole set-up.
void OfferToAbandon() {
  // If the answer is no, this returns and the page asks the same field again, as its field number
  // has not moved.
  if (Confirm("Abandon this new company", false)) BackToMenu(0);
}

// A month outside 1 to 12 gives an empty text, which also keeps the index within kMonths.
std::string YearText(int year, int month) {
  if (month < 1 || month > 12) return "";
  return std::string(kMonths[month - 1]) + " " + std::to_string(year);
}

// The year ends in the month before its start month, one calendar year on: a start of April 2024
// gives "April 2024 to March 2025".
std::string YearRangeText(const NewCompany& company) {
  int endMonth = company.yearStartMonth - 1;
  int endYear = company.yearStartYear + 1;
  // A January start gives month 0, which stands for December of the same year: January 2024 to
  // December 2024.
  if (endMonth == 0) {
    endMonth = 12;
    endYear = company.yearStartYear;
  }
  return YearText(company.yearStartYear, company.yearStartMonth) + " to " + YearText(endYear, endMonth);
}

// ---------------------------------------------------------------------------
// 1. The company.

void DrawCompanyPage(const Setup& setup) {
  // Everything is drawn from the Setup, so a bookkeeper who comes back to this page sees the
  // earlier entries.
  SetupFrame("NEW COMPANY");
  ShadowBox(6, 10, 12, 62, 2);
  const NewCompany& company = setup.company;
  Label(8, kLabelCol, "Company name");
  Label(10, kLabelCol, "Company code");
  Label(10, kFieldCol + 6, "4 letters or digits");
  Label(12, kLabelCol, "Financial year starts");
  Label(12, kFieldCol + 2, "/");
  Label(12, kFieldCol + 9, "month / year");
  Label(14, kLabelCol, "VAT registration number");
  Label(14, kFieldCol + 11, "blank if none");
  Label(16, kLabelCol, "VAT registered");
  Label(16, kFieldCol + 3, "Y / N");
  ShowValue(8, kFieldCol, 30, company.name);
  ShowValue(10, kFieldCol, 4, company.code);
  ShowValue(12, kFieldCol, 2, ZeroPadded(company.yearStartMonth, 2));
  ShowValue(12, kFieldCol + 4, 4, std::to_string(company.yearStartYear));
  ShowValue(14, kFieldCol, 9, company.vatNumber);
  ShowValue(16, kFieldCol, 1, company.vatRegistered ? "Y" : "N");
}

// Returns the reason for refusing the code, or an empty text if it may be used. The form is tested
// first, so the comparison with existing codes sees only well-formed ones.
std::string CodeRefusal(const Setup& setup, const std::string& code) {
  if (!ValidCompanyCodeText(code)) return "The company code must be four letters or digits";
  for (std::size_t i = 0; i < setup.codes.size(); ++i) {
    if (setup.codes[i] == code) return "That code is already in use by company " + std::to_string(i + 1);
  }
  return "";
}

// Returns nothing because there is no page before this one: Previous in the first field simply
// stays there. The page is left when field 5 is accepted.
void CompanyPage(Setup& setup) {
  DrawCompanyPage(setup);
  NewCompany& company = setup.company;
  int field = 0;
  while (field < 6) {
    FieldEnd end = FieldEnd::Next;
    std::string refusal;
    switch (field) {
      case 0:
        end = TextField(8, kFieldCol, 30, company.name, "", "Enter the name of the company");
        if (end == FieldEnd::Next && company.name.empty()) refusal = "The company needs a name";
        break;
      case 1:
        end = TextField(10, kFieldCol, 4, company.code, "{A}{0}", "Enter a code of four letters or digits", 1);
        if (end == FieldEnd::Next) refusal = CodeRefusal(setup, company.code);
        break;
      case 2:
        end = NumberField(12, kFieldCol, 2, company.yearStartMonth,
                          "Enter the month in which the financial year starts");
        // Like the other checks on this page, this applies only on Next. Going back with a bad
        // month is allowed, as the month has to be passed again on the way forward.
        if (end == FieldEnd::Next && (company.yearStartMonth < 1 || company.yearStartMonth > 12)) {
          refusal = "The month must be 1 to 12";
        }
        // Redrawn so that a month typed as 4 stands as 04, the way the page first drew it.
        ShowValue(12, kFieldCol, 2, ZeroPadded(company.yearStartMonth, 2));
        break;
      case 3:
        end = NumberField(12, kFieldCol + 4, 4, company.yearStartYear, "Enter the year in which it starts");
        if (end == FieldEnd::Next && (company.yearStartYear < 1950 || company.yearStartYear > 2049)) {
          refusal = "The year must be 1950 to 2049";
        }
        break;
      case 4:
        end = TextField(14, kFieldCol, kTypedVatWidth, company.vatNumber, "{0}{A}{a} ",
                        "Enter the VAT registration number (9 digits, GB and blanks may be typed)");
        // Kept in normalised form even when the field is left backwards, so the text shown and the
        // text stored agree.
        company.vatNumber = NormalisedVatNumber(company.vatNumber);
        ShowValue(14, kFieldCol, kTypedVatWidth, company.vatNumber);
        if (end == FieldEnd::Next && !company.vatNumber.empty() && !ValidVatNumber(company.vatNumber)) {
          refusal = "That is not a valid UK VAT registration number";
        }
        if (end == FieldEnd::Next && refusal.empty()) {
          // Presets the next answer: Y with a number, N without. Passing this field again
          // therefore replaces an earlier answer, which the bookkeeper can still change in the
          // next field.
          company.vatRegistered = !company.vatNumber.empty();
          ShowValue(16, kFieldCol, 1, company.vatRegistered ? "Y" : "N");
        }
        break;
      case 5:
        end = YesNoField(16, kFieldCol, company.vatRegistered, "Is the company registered for VAT");
        // Covers the case of a blank number with the preset N changed to Y. The way out is to
        // answer N or go back and enter a number.
        if (end == FieldEnd::Next && company.vatRegistered && company.vatNumber.empty()) {
          refusal = "A VAT registered company needs its VAT number";
        }
        break;
    }
    if (end == FieldEnd::Escape) {
      OfferToAbandon();
    } else if (end == FieldEnd::Previous) {
      if (field > 0) --field;
    } else if (!refusal.empty()) {
      Refuse(refusal);
    } else {
      ++field;
    }
  }
}

// ---------------------------------------------------------------------------
// 2. The ten accounts.

int AccountRow(int account) { return account <= kBankAccountCount ? 8 + account : 9 + account; }

// The numbering starts again for cash accounts, so the first one after the banks is Cash 1.
std::string AccountLabel(int account) {
  return account <= kBankAccountCount ? "Bank " + std::to_string(account)
                                      : "Cash " + std::to_string(account - kBankAccountCount);
}

// The name takes columns 22 to 41, which leaves four columns free before the balance.
constexpr int kNameCol = 22;
constexpr int kBalanceCol = 46;

void DrawAccountsPage(const Setup& setup) {
  SetupFrame("NEW COMPANY - BANK AND CASH ACCOUNTS");
  ShadowBox(6, 10, 14, 52, 2);
  Label(7, 13, "Account  Name                  Opening balance");
  for (int account = 1; account <= kAccountCount; ++account) {
    // The accounts of a NewCompany count from 0, so account 1 is element 0.
    const AccountSetup& setupAccount = setup.company.accounts[account - 1];
    Label(AccountRow(account), 13, AccountLabel(account));
    ShowValue(AccountRow(account), kNameCol, 20, setupAccount.name);
    ShowValue(AccountRow(account), kBalanceCol, 12,
              setupAccount.name.empty() ? "" : AmountText(setupAccount.openingBalance));
  }
}

PageEnd AccountsPage(Setup& setup) {
  DrawAccountsPage(setup);
  // Fields 2a (name) and 2a + 1 (opening balance) of account a + 1.
  int field = 0;
  while (field < 2 * kAccountCount) {
    // Field 5 gives 5 / 2 + 1 = account 3, and as 5 is odd it is the balance; field 4 is the name
    // of the same account.
    const int account = field / 2 + 1;
    AccountSetup& entry = setup.company.accounts[account - 1];
    const int row = AccountRow(account);
    FieldEnd end = FieldEnd::Next;
    if (field % 2 == 0) {
      end = TextField(row, kNameCol, 20, entry.name, "",
                      "Enter the name of " + AccountLabel(account) + " (blank if not used)");
      if (end == FieldEnd::Next && entry.name.empty()) {
        // Clears an amount entered before the name was blanked, so an unused account does not
        // carry a balance.
        entry.openingBalance = 0;
        ShowValue(row, kBalanceCol, 12, "");
        // Passes over the balance field, which is not offered for an account without a name.
        field += 2;
        // Testing for at least one account is needed only here, where the last account is left
        // blank. If the last one has a name the condition is already met.
        if (field == 2 * kAccountCount) {
          bool any = false;
          for (const AccountSetup& a : setup.company.accounts) any = any || !a.name.empty();
          if (!any) {
            Refuse("The company needs at least one bank or cash account");
            field = 0;
          }
        }
        continue;
      }
    } else {
      end = AmountField(row, kBalanceCol, entry.openingBalance,
                        "Enter the opening balance of " + AccountLabel(account));
      ShowValue(row, kBalanceCol, 12, AmountText(entry.openingBalance));
    }
    if (end == FieldEnd::Escape) {
      OfferToAbandon();
    } else if (end == FieldEnd::Previous) {
      // Tells RunNewCompany to show the company page again; the accounts entered so far stay in
      // the Setup.
      if (field == 0) return PageEnd::Previous;
      --field;
      // Back over an unused account's balance, which has no field.
      if (field % 2 == 1 && setup.company.accounts[field / 2].name.empty()) --field;
    } else {
      ++field;
    }
  }
  return PageEnd::Next;
}

// ---------------------------------------------------------------------------
// 3. The chart and the default accounts.

const ChartAccount* FindAccount(const std::vector<ChartAccount>& chart, int number) {
  // The pointer leads into the chart itself, so it holds only until LoadChart replaces the vector.
  // Callers must test for null, the result for a number the chart lacks.
  for (const ChartAccount& account : chart) {
    if (account.number == number) return &account;
  }
  return nullptr;
}

// Reads into a local chart and hands it over only on success. A refused source therefore leaves
// the previous chart, its defaults and chartLoadedFrom as they were.
Status LoadChart(Setup& setup) {
  std::vector<ChartAccount> chart;
  Status status;
  if (setup.chartChoice == "S") {
    status = ReadStarterChart(".", chart);
  } else if (setup.chartChoice == "C") {
    status = ReadCompanyChart(".", setup.chartSource, chart);
  } else {
    // Read by its full name, so that a refusal says where it looked.
    const std::string path = FullPathOfTyped(setup.chartSource);
    status = ReadChartFile(path, chart);
    // Only a folder that yielded a readable chart is remembered as the last one used.
    if (status) RememberFolderUsed(path);
    if (!status) {
      std::string text = status.text();
      // The folder stands on the screen: a message too long for the
      // message line names the file from there.
      const std::string folder = FolderOfRelativePaths() + "/";
      // Applies when the text exceeds 73 characters and the file lies under the folder shown. Only
      // the folder part is cut out of the message, which leaves the path relative to it.
      if (text.size() > 74 - 1 && path.rfind(folder, 0) == 0) {
        if (const auto at = text.find(path); at != std::string::npos) text.replace(at, folder.size(), "");
      }
      // The message is shown as a sentence of its own, so its first letter is raised. The cast
      // keeps toupper defined for characters above 127.
      text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
      return Status::Error(text);
    }
  }
  if (!status) return status;
  // The choice letter comes first, so company AB12 gives "CAB12" and a file of that name "FAB12",
  // and the two are not confused.
  const std::string loaded = setup.chartChoice + setup.chartSource;
  if (loaded != setup.chartLoadedFrom) {
    // Account numbers chosen for one chart may mean something else in another, so a different
    // source resets all four suggestions.
    setup.company.defaultReceiptsAccount = SuggestedReceiptsAccount(chart);
    setup.company.defaultPaymentsAccount = SuggestedPaymentsAccount(chart);
    setup.company.transferOutAccount = ChartAccountOfCode(chart, "TRO");
    setup.company.transferInAccount = ChartAccountOfCode(chart, "TRI");
    setup.chartLoadedFrom = loaded;
  }
  // Replaced even when the source is the same, since its contents may have changed since the last
  // read.
  setup.company.chart = std::move(chart);
  return Status::Ok();
}

std::string NominalText(const Setup& setup, int number) {
  const ChartAccount* account = FindAccount(setup.company.chart, number);
  // Number 0 is a valid choice and reads "none"; a number missing from the chart gives a blank, so
  // no stale name stays on the screen.
  if (account == nullptr) return number == 0 ? "none" : "";
  return account->code + " " + account->name;
}

// Called again after a chart is loaded or an account number is entered, so that the names beside
// the numbers follow the present chart.
void ShowChartState(const Setup& setup) {
  ShowValue(14, kFieldCol, 36, setup.chartChoice == "S" ? "" : setup.chartSource);
  ShowValue(15, kLabelCol, 50,
            setup.company.chart.empty() ? "" : std::to_string(setup.company.chart.size()) + " nominal accounts");
  ShowValue(17, kFieldCol + 4, 30, NominalText(setup, setup.company.defaultReceiptsAccount));
  ShowValue(18, kFieldCol + 4, 30, NominalText(setup, setup.company.defaultPaymentsAccount));
  ShowValue(20, kFieldCol, 3, std::to_string(setup.company.transferOutAccount));
  ShowValue(21, kFieldCol, 3, std::to_string(setup.company.transferInAccount));
  ShowValue(20, kFieldCol + 4, 30, NominalText(setup, setup.company.transferOutAccount));
  ShowValue(21, kFieldCol + 4, 30, NominalText(setup, setup.company.transferInAccount));
}

void DrawChartPage(const Setup& setup) {
  SetupFrame("NEW COMPANY - NOMINAL ACCOUNTS");
  ShadowBox(6, 10, 15, 64, 2);
  Label(7, kLabelCol, "The chart of nominal accounts:");
  Label(9, kLabelCol, "S  the starter chart for a UK small business");
  Label(10, kLabelCol, "C  a copy of the chart of another company");
  Label(11, kLabelCol, "F  a chart file");
  Label(13, kLabelCol, "Chart (S, C or F)");
  Label(14, kLabelCol, "Company code or file");
  Label(17, kLabelCol, "Default receipts account");
  Label(18, kLabelCol, "Default payments account");
  Label(20, kLabelCol, "Transfer-out account");
  Label(21, kLabelCol, "Transfer-in account");
  ShowValue(13, kFieldCol, 1, setup.chartChoice);
  ShowValue(17, kFieldCol, 3, std::to_string(setup.company.defaultReceiptsAccount));
  ShowValue(18, kFieldCol, 3, std::to_string(setup.company.defaultPaymentsAccount));
  ShowChartState(setup);
}

PageEnd ChartPage(Setup& setup) {
  // The starter chart is the first offer: its defaults show at once.
  if (setup.company.chart.empty() && setup.chartChoice == "S") {
    if (const Status loaded = LoadChart(setup); !loaded) Refuse(loaded.text());
  }
  DrawChartPage(setup);
  NewCompany& company = setup.company;
  std::string refusalOfChart;  // the chart file just refused, if any
  int field = 0;
  while (field < 6) {
    FieldEnd end = FieldEnd::Next;
    std::string refusal;
    switch (field) {
      case 0:
        end = TextField(13, kFieldCol, 1, setup.chartChoice, "SCF",
                        "S starter chart, C copy of another company, F chart file", 1);
        if (end == FieldEnd::Next && setup.chartChoice.empty()) refusal = "Enter S, C or F";
        if (end == FieldEnd::Next && refusal.empty() && setup.chartChoice == "S") {
          // Clears a code or file name left from an earlier choice, so that the starter chart is
          // known by the plain key "S".
          setup.chartSource.clear();
          const Status loaded = LoadChart(setup);
          if (!loaded) refusal = loaded.text();
          ShowChartState(setup);
          // The step at the end of the loop then makes it 2, the default receipts account, which
          // skips the source field.
          if (refusal.empty()) field = 1;  // no source to ask for
        }
        break;
      case 1:
        if (setup.chartChoice == "C") {
          end = TextField(14, kFieldCol, 4, setup.chartSource, "{A}{0}", "Enter the code of the company to copy", 1);
        } else {
          // A new try starts from the last folder used (End keeps it, a
          // typed character replaces it) rather than from the text refused.
          if (!refusalOfChart.empty() || setup.chartSource.empty()) setup.chartSource = LastFolderUsed();
          refusalOfChart.clear();
          std::string folder = FolderOfRelativePaths();
          // Three dots and the last 26 characters make 29, which with the 29 characters of the
          // text before them fill the 58 columns exactly.
          if (folder.size() > 29) folder = "..." + folder.substr(folder.size() - 26);
          ShowValue(16, kLabelCol, 58, "A relative path is read from " + folder);
          end = TextField(14, kFieldCol, 36, setup.chartSource, "",
                          "Enter the chart file (a path from the installation folder)");
        }
        if (end == FieldEnd::Next) {
          // The chart is read as the field is left, so the account fields that follow can check
          // numbers against it.
          const Status loaded = LoadChart(setup);
          if (!loaded) refusal = loaded.text();
          // Remembered for files only; it makes the next attempt start from the last folder
          // instead of the refused name.
          if (setup.chartChoice == "F") refusalOfChart = refusal;
          ShowChartState(setup);
        }
        break;
      case 2: {
        end = NumberField(17, kFieldCol, 3, company.defaultReceiptsAccount,
                          "Enter the default receipts account (0 for none)");
        const ChartAccount* account = FindAccount(company.chart, company.defaultReceiptsAccount);
        // Zero passes without a look at the chart. The null test comes before the group is read,
        // because the number typed may not exist.
        if (end == FieldEnd::Next && company.defaultReceiptsAccount != 0 &&
            (account == nullptr || (account->group != "TI" && account->group != "OI" && account->group != "OR"))) {
          refusal = "The default receipts account must be one of group TI, OI or OR";
        }
        ShowChartState(setup);
        break;
      }
      case 3: {
        end = NumberField(18, kFieldCol, 3, company.defaultPaymentsAccount,
                          "Enter the default payments account (0 for none)");
        const ChartAccount* account = FindAccount(company.chart, company.defaultPaymentsAccount);
        // The reverse of the receipts rule: the account must exist and lie outside the three
        // receipts groups.
        if (end == FieldEnd::Next && company.defaultPaymentsAccount != 0 &&
            (account == nullptr || account->group == "TI" || account->group == "OI" || account->group == "OR")) {
          refusal = "The default payments account must be outside groups TI, OI and OR";
        }
        ShowChartState(setup);
        break;
      }
      case 4:
      case 5: {
        // The accounts of the two halves of a transfer.
        const bool out = field == 4;
        // Fields 4 and 5 share this code; the reference makes the entry go to the right one of the
        // two numbers.
        int& number = out ? company.transferOutAccount : company.transferInAccount;
        end = NumberField(out ? 20 : 21, kFieldCol, 3, number,
                          out ? "Enter the account of the paying half of a transfer (0 for none)"
                              : "Enter the account of the receiving half of a transfer (0 for none)");
        const ChartAccount* account = FindAccount(company.chart, number);
        // A missing account is refused first, so the group tests in the later branches can rely on
        // the pointer.
        if (end == FieldEnd::Next && number != 0 && account == nullptr) {
          refusal = "The chart has no account " + std::to_string(number);
        } else if (end == FieldEnd::Next && number != 0 && out &&
                   (account->group == "TI" || account->group == "OI" || account->group == "OR")) {
          refusal = "The transfer-out account takes payments: not one of group TI, OI or OR";
        } else if (end == FieldEnd::Next && number != 0 && !out &&
                   (account->group == "TP" || account->group == "EX" || account->group == "OP")) {
          refusal = "The transfer-in account takes receipts: not one of group TP, EX or OP";
        } else if (end == FieldEnd::Next && !out && number != 0 && number == company.transferOutAccount) {
          // The pair is compared on the second field, when both numbers are known. Both may be 0.
          // Changing the first one later leads through this test again.
          refusal = "The transfer-out and the transfer-in account are two accounts";
        }
        ShowChartState(setup);
        break;
      }
    }
    if (end == FieldEnd::Escape) {
      OfferToAbandon();
    } else if (end == FieldEnd::Previous) {
      if (field == 0) return PageEnd::Previous;
      --field;
      // The starter chart has no source, so the step back from the receipts account goes on to the
      // choice itself.
      if (field == 1 && setup.chartChoice == "S") field = 0;
    } else if (!refusal.empty()) {
      Refuse(refusal);
    } else {
      ++field;
    }
  }
  return PageEnd::Next;
}

// ---------------------------------------------------------------------------
// 4. Confirmation.

void DrawConfirmPage(const Setup& setup) {
  // Shows what will be created and takes no input; the question is asked by RunNewCompany.
  const NewCompany& company = setup.company;
  SetupFrame("NEW COMPANY - CONFIRM");
  ShadowBox(5, 4, 16, 68, 2);
  Label(6, 8, "Company");
  ShowValue(6, 26, 46, company.code + "  " + company.name);
  Label(7, 8, "Financial year");
  ShowValue(7, 26, 46, YearRangeText(company));
  Label(8, 8, "VAT");
  ShowValue(8, 26, 46,
            (company.vatNumber.empty() ? std::string("no VAT number") : "number " + company.vatNumber) +
                (company.vatRegistered ? ", registered" : ", not registered"));
  for (int account = 1; account <= kAccountCount; ++account) {
    const AccountSetup& entry = company.accounts[account - 1];
    // One row is left free between the bank and the cash accounts, as on the entry page.
    const int row = account <= kBankAccountCount ? 9 + account : 10 + account;
    Label(row, 8, AccountLabel(account));
    ShowValue(row, 26, 20, entry.name.empty() ? "(not used)" : entry.name);
    ShowValue(row, 48, 12, entry.name.empty() ? "" : AmountText(entry.openingBalance));
  }
  Label(21, 8, "Nominal accounts");
  ShowValue(21, 26, 46, std::to_string(company.chart.size()) + ", defaults " +
                            std::to_string(company.defaultReceiptsAccount) + " and " +
                            std::to_string(company.defaultPaymentsAccount) + "; VAT at 20% and 5%");
}

}  // namespace

// Ends only by chaining back to the menu: after a failed read of the codes, after abandoning in a
// field, or after the company is created.
void RunNewCompany() {
  SetUpSetupScreen();
  FillHeadingTexts("New company", "");
  Setup setup;
  if (Status status = ReadCompanyCodes(".", setup.codes); !status) {
    Refuse(status.text() + " - Press any key");
    // Holds the message on the screen until a key is pressed, since going back to the menu
    // replaces it.
    GetKey();
    BackToMenu(0);
  }
  // The year starts this month unless the bookkeeper says otherwise.
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  // Offers the current month and year as the start; both fields on the first page can change it.
  setup.company.yearStartYear = today.year;
  setup.company.yearStartMonth = today.month;

  // The page functions report only the direction, and the order of the pages is kept here.
  int page = 1;
  for (;;) {
    switch (page) {
      case 1:
        CompanyPage(setup);
        page = 2;
        break;
      case 2:
        page = AccountsPage(setup) == PageEnd::Next ? 3 : 1;
        break;
      case 3:
        page = ChartPage(setup) == PageEnd::Next ? 4 : 2;
        break;
      default: {
        DrawConfirmPage(setup);
        // Declining goes back to the first page with all entries kept, so a single mistake can be
        // corrected by passing through the pages again.
        if (!Confirm("Create this company", true)) {
          page = 1;
          break;
        }
        ShowMessage("Creating company " + setup.company.code + " - Please Wait");
        int number = 0;
        if (Status status = AddNewCompany(".", setup.company, number); !status) {
          Refuse(status.text() + " - Press any key");
          GetKey();
          // A failed creation also returns to the first page with the entries intact, so the
          // bookkeeper can change them and try again.
          page = 1;
          break;
        }
        ShowMessage("Company " + setup.company.code + " is company " + std::to_string(number) + " - Press any key");
        GetKey();
        // The company's record number is one above its company number: company 3 is passed as
        // record 4. The call does not return, which ends the loop.
        BackToMenu(number + 1);
      }
    }
  }
}

}  // namespace cashbook::setuppgm
