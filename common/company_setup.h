// Company setup: making an installation, adding a new company to it and
// changing a company's details (removing one: common/company_removal.h).
// The screens of SETUPPGM and the command line (--new-company) both come
// here, so that the same answers give the same bytes.
//
// A new company is written exactly as the posting program leaves a company
// before its first entry: page 1 of all ten accounts (the opening balance
// as opening and closing balance), the opening balances in the account
// entries, next free page 11, next free transaction 1, VAT report
// selection 1, the VAT control file with the four quarters and the whole
// year as selections 1 to 5, the nominal file of 500 records and the VAT
// rate file of 10 records.
//
// Nothing of an installation changes until a new company is complete: its
// files are written into a staging folder inside DATA/ and renamed into
// place, then its control record is written after the last one, and only
// then the control header's count, which is what makes it a company.  An
// interruption before that leaves at most stray files that are no company
// and are replaced when the same code is set up again.
// Any other file of the company's own (common/company_files.h) found under
// the code belongs to an earlier company, and the new one is refused.
//
// Chart files (the starter chart STARTER.CHT, --chart FILE) are text, one
// nominal account a line:
//
//   # comment
//   NUMBER CODE GROUP VAT NAME...
//   1      SAL  TI    1   Sales - Standard Rated
//   498    BIT  -     10  Bankings In Transit
//
// NUMBER 1 to 500, CODE three characters starting with a letter, GROUP
// TI, OI, OR, TP, EX, OP or "-" for none, VAT the default VAT code (1 to 4
// or 10 for the trading groups TI and TP, 5 to 10 for every other account), NAME
// the rest of the line (25 characters at most).  Between VAT and NAME an
// optional SE=CATEGORY or SE=CATEGORY:PERCENT gives the account's income
// tax category and allowable share (common/itsa_categories.h):
//
//   51     MOT  EX    5   SE=carVanTravelExpenses:80  Motor Expenses
//
// A chart without it is read as before, each account taking the default
// category of its code.  Numbers and codes are
// unique.  The file is UTF-8; codes and names become code page 437, and a
// character it has no code for, or bytes that are not UTF-8, are refused
// with the line.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/installation.h"
#include "common/itsa_categories.h"
#include "common/posting.h"
#include "common/records.h"
#include "platform/exit_status.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kStarterChartFile = "STARTER.CHT";
// Held while a company is added or removed, so that two copies of the
// package never append or renumber control records at the same time.  Not
// a company lock: company codes have four characters.
inline constexpr const char* kSetupLockFile = "DATA/LOCKSETUP";

// Exit status of the command line for bad input (nothing changed).
constexpr int kExitBadInput = platform::kExitDataError;

struct ChartAccount {
  int number = 0;
  std::string code;   // 3 characters
  std::string group;  // "TI" ... or "" for none
  std::string name;
  int vatCode = 0;
  char fixedAccount = 'N';
  char printIfZero = 'N';
  // The income tax category the chart gives (common/itsa_categories.h);
  // without one the account takes the default of its code.
  bool categoryGiven = false;
  itsa::AccountCategory category;
};

// The category file of a chart's accounts: a line for each account whose
// category the chart gives.
itsa::CategoryMap ChartCategories(const std::vector<ChartAccount>& chart);

// Parses a chart file; the error names the line.  Every account obeys the
// group rule of the VAT codes.
Status ParseChart(const std::string& text, std::vector<ChartAccount>& chart);
// Why one chart account cannot be used ("" when it can): code, group and
// VAT code rules.
std::string ChartAccountRefusal(const ChartAccount& account);
// The chart of an existing company: its nominal file's accounts, without
// their totals.
Status ReadCompanyChart(const std::string& home, const std::string& companyCode, std::vector<ChartAccount>& chart);
// The starter chart shipped with the installation (STARTER.CHT in `home`).
Status ReadStarterChart(const std::string& home, std::vector<ChartAccount>& chart);
// A chart file given by the user, read and parsed; the error names the
// file (a FIFO, folder or device in its place is refused at once).
Status ReadChartFile(const std::string& path, std::vector<ChartAccount>& chart);

// A UK VAT registration number: nine digits passing the HMRC modulus
// check (weights 8 to 2 over the first seven digits plus the last two as
// a number, divisible by 97 either as it stands or after adding 55).
bool ValidVatNumber(const std::string& digits);
// A VAT number as it is written: blanks and a leading "GB" (either case)
// taken out, so that "GB234567889" and "234 5678 89" give "234567889".
// Anything else is returned as typed, for ValidVatNumber to refuse.
std::string NormalisedVatNumber(const std::string& typed);
// A company code: four capital letters or digits.
bool ValidCompanyCodeText(const std::string& code);
// Pounds and pence as typed ("1234.56", "-12.5", "7"), into pence.
bool ParseAmount(const std::string& text, std::int32_t& pence);

struct AccountSetup {
  std::string name;  // blank: the account is not in use
  std::int32_t openingBalance = 0;
};

struct NewCompany {
  std::string code;
  std::string name;
  int yearStartYear = 0;
  int yearStartMonth = 0;
  std::string vatNumber;  // "" or nine digits
  bool vatRegistered = false;
  std::array<AccountSetup, kAccountCount> accounts{};  // [a - 1] = account a
  std::vector<ChartAccount> chart;
  int defaultReceiptsAccount = 0;  // nominal account numbers, 0 = none
  int defaultPaymentsAccount = 0;
  // The accounts of the two halves of a transfer (company details offsets
  // 30 and 336); 0 = the chart's TRO and TRI.
  int transferOutAccount = 0;
  int transferInAccount = 0;
};

// The account of the chart with code `code` ("TRO", "TRI"), 0 when none.
int ChartAccountOfCode(const std::vector<ChartAccount>& chart, const std::string& code);
// Reads "OUT,IN" (codes or numbers of `chart`) into the transfer accounts:
// the paying half's account may not be of a receipts group (TI, OI, OR),
// the receiving half's not of a payments group (TP, EX, OP), and the two
// differ.  An error with the reason.
Status ParseTransferAccounts(const std::string& text, const std::vector<ChartAccount>& chart, int& outAccount,
                             int& inAccount);

// The first account of the chart that may be the default receipts account
// (a receipts group TI, OI, OR, trading first) and the default payments
// account (TP first, then EX, OP, then any other), 0 when there is none.
int SuggestedReceiptsAccount(const std::vector<ChartAccount>& chart);
int SuggestedPaymentsAccount(const std::vector<ChartAccount>& chart);

// The company codes of the installation in `home`, in record order.
Status ReadCompanyCodes(const std::string& home, std::vector<std::string>& codes);

// Everything about a new company that can be wrong, checked against the
// installation's codes; the text says which part.
Status CheckNewCompany(const NewCompany& company, const std::vector<std::string>& existingCodes);
// The company's files as the posting program leaves them before its first
// entry (see above).  The company must have passed CheckNewCompany.
void BuildNewCompanyBook(const NewCompany& company, CompanyBook& book);

// Adds the company to the installation in `home` (checked and built as
// above); `companyNumber` receives its number on the company chooser (1 =
// control record 2).
Status AddNewCompany(const std::string& home, const NewCompany& company, int& companyNumber);

// Reads control record `companyRecord` (2 onward) of a company.
Status ReadCompanyRecord(const std::string& home, int companyRecord, CompanyRecord& company);

// Writes a changed company record into control record `companyRecord`,
// after checking that the record still holds the same company code.
Status RewriteCompanyRecord(const std::string& home, int companyRecord, const CompanyRecord& company);

}  // namespace cashbook
