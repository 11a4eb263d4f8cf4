#include "programs/setuppgm/setup_command.h"

#include <filesystem>
#include <sstream>

#include "common/books_check.h"
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/company_lock.h"
#include "common/company_removal.h"
#include "common/company_setup.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/escaped_text.h"
#include "platform/shipped_files.h"

namespace cashbook {
namespace {

// The month in which the command runs: the default start of the year.
void ThisMonth(int& year, int& month) {
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  year = today.year;
  month = today.month;
}

bool ParseYearStart(const std::string& text, int& year, int& month) {
  if (text.size() != 7 || text[4] != '-') return false;
  for (int i : {0, 1, 2, 3, 5, 6}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  year = std::stoi(text.substr(0, 4));
  month = std::stoi(text.substr(5, 2));
  return month >= 1 && month <= 12 && year >= 1950 && year <= 2049;
}

// A text value of the command line (UTF-8) in code page 437, as the data
// files keep it; an error with the reason when it cannot be held.
Status CommandLineText(const std::string& value, const char* what, std::string& cp437) {
  const std::string why = platform::Utf8FieldToCp437(value, cp437);
  if (why.empty()) return Status::Ok();
  return Status::Error(std::string(what) + " " + why);
}

// "NAME[=OPENING]".
Status ParseAccount(const std::string& text, AccountSetup& account) {
  const auto equals = text.rfind('=');
  std::string name = text.substr(0, equals);
  account.openingBalance = 0;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  while (!name.empty() && name.front() == ' ') name.erase(0, 1);
  if (Status held = CommandLineText(name, "the account name", account.name); !held) return held;
  if (account.name.empty()) {
    return Status::Error("the account needs a name");
  }
  if (account.name.size() > 20) {
    return Status::Error("the account name is longer than 20 characters");
  }
  if (equals != std::string::npos && !ParseAmount(text.substr(equals + 1), account.openingBalance)) {
    return Status::Error("the opening balance must be pounds and pence, e.g. 1234.56");
  }
  return Status::Ok();
}

struct BadArgument {
  std::string option;
  std::string value;
  std::string reason;
};

}  // namespace

bool IsSetupOption(const std::string& option) {
  return option == "--new-company" || option == "--name" || option == "--bank" || option == "--cash" ||
         option == "--year-start" || option == "--vat-number" || option == "--chart" || option == "--chart-from" ||
         option == "--company-details" || option == "--vat-registered" || option == "--remove-company" ||
         option == "--transfer-accounts";
}

int NewCompanyCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out,
                      std::ostream& err) {
  NewCompany company;
  ThisMonth(company.yearStartYear, company.yearStartMonth);
  int banks = 0;
  int cashes = 0;
  bool named = false;
  std::string chartFile;
  std::string chartFrom;
  std::string transferAccounts;
  auto refuse = [&](const BadArgument& bad) {
    err << "cashbook: " << bad.option;
    if (!bad.value.empty()) err << " " << platform::EscapedForMessage(bad.value);
    err << ": " << bad.reason << "\n";
    return kExitBadInput;
  };

  for (const auto& [option, value] : arguments) {
    if (option == "--new-company") {
      company.code = value;
      if (!ValidCompanyCodeText(value)) {
        return refuse({option, value, "the company code must be four capital letters or digits"});
      }
    } else if (option == "--name") {
      named = true;
      if (const Status held = CommandLineText(value, "the name", company.name); !held) {
        return refuse({option, value, held.text()});
      }
      if (company.name.find_first_not_of(' ') == std::string::npos) {
        return refuse({option, value, "the name is empty"});
      }
      if (company.name.size() > 30) return refuse({option, value, "the name is longer than 30 characters"});
    } else if (option == "--bank" || option == "--cash") {
      int& used = option == "--bank" ? banks : cashes;
      if (used == kBankAccountCount) {
        return refuse({option, value, std::string("more than five ") + (option == "--bank" ? "bank" : "cash") +
                                          " accounts"});
      }
      AccountSetup account;
      if (const Status parsed = ParseAccount(value, account); !parsed) return refuse({option, value, parsed.text()});
      company.accounts[(option == "--bank" ? 0 : kBankAccountCount) + used] = account;
      ++used;
    } else if (option == "--year-start") {
      if (!ParseYearStart(value, company.yearStartYear, company.yearStartMonth)) {
        return refuse({option, value, "the start of the year must be YYYY-MM (1950 to 2049)"});
      }
    } else if (option == "--vat-number") {
      const std::string number = NormalisedVatNumber(value);
      if (!ValidVatNumber(number)) {
        return refuse({option, value, "not a valid UK VAT number (nine digits, HMRC check)"});
      }
      company.vatNumber = number;
      company.vatRegistered = true;
    } else if (option == "--chart") {
      chartFile = value;
    } else if (option == "--chart-from") {
      chartFrom = value;
    } else if (option == "--transfer-accounts") {
      transferAccounts = value;
    }
  }
  if (!named) return refuse({"--name", "", "the new company needs a name"});
  if (banks + cashes == 0) return refuse({"--bank", "", "the new company needs a bank or cash account"});
  if (!chartFile.empty() && !chartFrom.empty()) {
    return refuse({"--chart", chartFile, "give either --chart or --chart-from, not both"});
  }

  const bool installed = HasInstallation(home);
  std::vector<std::string> codes;
  if (installed) {
    if (Status status = ReadCompanyCodes(home, codes); !status) return refuse({"--home", home, status.text()});
  }
  for (const std::string& code : codes) {
    if (code == company.code) return refuse({"--new-company", company.code, "this company code is already in use"});
  }
  if (!chartFile.empty()) {
    if (Status status = ReadChartFile(chartFile, company.chart); !status) {
      return refuse({"--chart", chartFile, status.text()});
    }
  } else if (!chartFrom.empty()) {
    if (!installed) return refuse({"--chart-from", chartFrom, "there is no installation to copy from"});
    if (Status status = ReadCompanyChart(home, chartFrom, company.chart); !status) {
      return refuse({"--chart-from", chartFrom, status.text()});
    }
  } else {
    // The starter chart of the installation, or of the package when the
    // installation is still to be made.
    const std::string from = installed ? home : platform::ShippedFilesFolder();
    if (Status status = ReadStarterChart(from, company.chart); !status) {
      return refuse({"--chart", "", status.text()});
    }
  }
  company.defaultReceiptsAccount = SuggestedReceiptsAccount(company.chart);
  company.defaultPaymentsAccount = SuggestedPaymentsAccount(company.chart);
  if (!transferAccounts.empty()) {
    if (const Status parsed = ParseTransferAccounts(transferAccounts, company.chart, company.transferOutAccount,
                                                    company.transferInAccount);
        !parsed) {
      return refuse({"--transfer-accounts", transferAccounts, parsed.text()});
    }
  }
  if (Status status = CheckNewCompany(company, codes); !status) {
    return refuse({"--new-company", company.code, status.text()});
  }

  if (!installed) {
    if (Status status = CreateInstallation(home); !status) {
      err << "cashbook: " << status.text() << "\n";
      return platform::kExitRuntimeError;
    }
  }
  int number = 0;
  if (Status status = AddNewCompany(home, company, number); !status) {
    err << "cashbook: " << status.text() << "\n";
    return platform::kExitRuntimeError;
  }
  out << number << "\n";
  return platform::kExitNormal;
}

namespace {

// The control record of company `code`, or 0; an error when the control
// file cannot be read.
Status RecordOfCode(const std::string& home, const std::string& code, int& record) {
  record = 0;
  std::vector<std::string> codes;
  if (Status status = ReadCompanyCodes(home, codes); !status) return status;
  for (std::size_t i = 0; i < codes.size(); ++i) {
    if (codes[i] == code) record = static_cast<int>(i) + 2;
  }
  return Status::Ok();
}

int Refuse(std::ostream& err, const std::string& option, const std::string& value, const std::string& reason) {
  err << "cashbook: " << option;
  if (!value.empty()) err << " " << platform::EscapedForMessage(value);
  err << ": " << reason << "\n";
  return kExitBadInput;
}

}  // namespace

int CompanyDetailsCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out,
                          std::ostream& err) {
  std::string code;
  for (const auto& [option, value] : arguments) {
    if (option == "--company-details") code = value;
  }
  if (!HasInstallation(home)) return Refuse(err, "--home", home, "there is no installation here");
  int record = 0;
  if (Status status = RecordOfCode(home, code, record); !status) return Refuse(err, "--home", home, status.text());
  if (record == 0) return Refuse(err, "--company-details", code, "there is no such company");
  CompanyRecord company;
  if (Status status = ReadCompanyRecord(home, record, company); !status) {
    return Refuse(err, "--company-details", code, status.text());
  }
  CompanyDetails details = GetCompanyDetails(company);
  const CompanyDetails recorded = details;
  bool registeredGiven = false;
  std::string yearGiven;
  for (const auto& [option, value] : arguments) {
    if (option == "--company-details") continue;
    if (option == "--name") {
      std::string name;
      if (const Status held = CommandLineText(value, "the name", name); !held) {
        return Refuse(err, option, value, held.text());
      }
      if (name.find_first_not_of(' ') == std::string::npos) return Refuse(err, option, value, "the name is empty");
      if (name.size() > 30) return Refuse(err, option, value, "the name is longer than 30 characters");
      SetText(company.name, name);
    } else if (option == "--vat-number") {
      if (value == "none") {
        details.vatNumber.clear();
        if (!registeredGiven) details.vatRegistered = false;
      } else if (!ValidVatNumber(NormalisedVatNumber(value))) {
        return Refuse(err, option, value, "not a valid UK VAT number (nine digits, HMRC check)");
      } else {
        details.vatNumber = NormalisedVatNumber(value);
        if (!registeredGiven) details.vatRegistered = true;
      }
    } else if (option == "--vat-registered") {
      if (value != "Y" && value != "N") return Refuse(err, option, value, "give Y or N");
      details.vatRegistered = value == "Y";
      registeredGiven = true;
    } else if (option == "--year-start") {
      if (!ParseYearStart(value, details.yearStartYear, details.yearStartMonth)) {
        return Refuse(err, option, value, "the start of the year must be YYYY-MM (1950 to 2049)");
      }
      yearGiven = value;
    } else if (option == "--transfer-accounts") {
      std::vector<ChartAccount> chart;
      if (Status status = ReadCompanyChart(home, code, chart); !status) return Refuse(err, option, value, status.text());
      int outAccount = 0;
      int inAccount = 0;
      if (const Status parsed = ParseTransferAccounts(value, chart, outAccount, inAccount); !parsed) {
        return Refuse(err, option, value, parsed.text());
      }
      SetTransferAccounts(company, outAccount, inAccount);
    } else {
      return Refuse(err, option, value, "not an option of --company-details");
    }
  }
  if (details.vatRegistered && details.vatNumber.empty()) {
    return Refuse(err, "--vat-registered", "Y", "a VAT registered company needs its VAT number");
  }
  details.vatRegisteredRecorded = true;

  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  const std::string lockFile = home + "/" + CompanyLockFileName(kDataDirectory, code);
  const LockResult locked = lock.Take(lockFile, "SETUPPGM", holder, error);
  if (locked == LockResult::Held) {
    err << "cashbook: " << CompanyInUseMessage(holder) << "\n";
    return platform::kExitCompanyInUse;
  }
  if (locked == LockResult::Failed) {
    err << "cashbook: cannot lock company " << code << ": " << error << "\n";
    return platform::kExitRuntimeError;
  }
  // The year start is checked under the lock, so that no entry is posted
  // between the check and the write.
  const bool yearChanged = details.yearStartYear != recorded.yearStartYear ||
                           details.yearStartMonth != recorded.yearStartMonth;
  if (!yearGiven.empty() && yearChanged) {
    if (PageFileHasEntries(home + "/" + kDataDirectory + kPageStem + code)) {
      return Refuse(err, "--year-start", yearGiven,
                    "the current year has entries: its start can only be corrected while it has none");
    }
    std::string refusal;
    {
      // The backups are named relative to the installation folder.
      std::error_code ignored;
      const std::filesystem::path here = std::filesystem::current_path(ignored);
      std::filesystem::current_path(home, ignored);
      refusal = YearStartRefusal(details, FindClosedYears(code, recorded));
      std::filesystem::current_path(here, ignored);
    }
    if (!refusal.empty()) return Refuse(err, "--year-start", yearGiven, refusal);
  }
  // Under the lock the company cannot move: found again by its code, in
  // case another copy removed a company before it meanwhile.
  int now = 0;
  if (Status status = RecordOfCode(home, code, now); !status || now == 0) {
    err << "cashbook: " << CompanyMovedMessage(code) << "\n";
    return platform::kExitCompanyInUse;
  }
  // Nothing is changed in a company whose books cannot be walked.
  if (Status sound = CheckCompanyBooksBeforeWriting(home, now); !sound) {
    return Refuse(err, "--company-details", code, sound.text());
  }
  SetCompanyDetails(company, details);
  if (Status status = RewriteCompanyRecord(home, now, company); !status) {
    err << "cashbook: " << status.text() << "\n";
    return platform::kExitRuntimeError;
  }
  out << now - 1 << "\n";
  return platform::kExitNormal;
}

int RemoveCompanyCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out,
                         std::ostream& err) {
  std::string code;
  for (const auto& [option, value] : arguments) {
    if (option != "--remove-company") return Refuse(err, option, value, "not an option of --remove-company");
    code = value;
  }
  if (!HasInstallation(home)) return Refuse(err, "--home", home, "there is no installation here");
  int record = 0;
  if (Status status = RecordOfCode(home, code, record); !status) return Refuse(err, "--home", home, status.text());
  if (record == 0) return Refuse(err, "--remove-company", code, "there is no such company");
  std::string backup;
  if (Status status = RemoveCompany(home, code, backup); !status) {
    if (status.code() == kRemovalRefused) return Refuse(err, "--remove-company", code, status.text());
    err << "cashbook: " << platform::EscapedForMessage(status.text()) << "\n";
    // Removed all the same (its files are left to delete): not "in use".
    return backup.empty() ? platform::kExitCompanyInUse : platform::kExitRuntimeError;
  }
  out << backup << "\n";
  return platform::kExitNormal;
}

int SetupCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out, std::ostream& err) {
  int commands = 0;
  std::string command;
  for (const auto& option : arguments) {
    if (option.first == "--new-company" || option.first == "--company-details" ||
        option.first == "--remove-company") {
      if (command != option.first) ++commands;
      command = option.first;
    }
  }
  if (commands != 1) {
    err << "cashbook: give one of --new-company, --company-details and --remove-company\n";
    return platform::kExitUsage;
  }
  if (command == "--company-details") return CompanyDetailsCommand(home, arguments, out, err);
  if (command == "--remove-company") return RemoveCompanyCommand(home, arguments, out, err);
  for (const auto& option : arguments) {
    if (option.first == "--vat-registered") {
      err << "cashbook: --vat-registered belongs to --company-details (a VAT number makes a new company registered)\n";
      return platform::kExitUsage;
    }
  }
  return NewCompanyCommand(home, arguments, out, err);
}

}  // namespace cashbook
