// The command-line form of company setup, for scripted set-ups:
//
//   cashbook --home DIR --new-company CODE --name NAME
//            [--bank "NAME[=OPENING]"]... [--cash "NAME[=OPENING]"]...
//            [--year-start YYYY-MM] [--vat-number NNNNNNNNN]
//            [--chart FILE | --chart-from CODE]
//
//   cashbook --home DIR --company-details CODE [--name NAME]
//            [--vat-number NNNNNNNNN | --vat-number none] [--vat-registered Y|N]
//   cashbook --home DIR --remove-company CODE
//
// Every argument is checked before anything is written.  A new company:
// the installation is made when DIR has none, then the company is added
// exactly as the new-company screens add it.  Company details change the
// company record only.  A removal backs the company up first, as the
// removal screen does.
#pragma once

#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace cashbook {

// The options of the command as given, in order (name without its value
// check, e.g. {"--bank", "Current=100.00"}).
using SetupArguments = std::vector<std::pair<std::string, std::string>>;

// Whether `option` belongs to the setup commands (each takes a value).
bool IsSetupOption(const std::string& option);

// Runs the command for the installation folder `home` (absolute); prints
// the new company's number on `out`.  Returns 0, or kExitBadInput (65) with
// the reason on `err` when any argument is wrong (nothing changed), or 2
// when writing failed.
int NewCompanyCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out,
                      std::ostream& err);

// --company-details and --remove-company, the same way (exit status 4 when
// another copy of the package has the company in use).
int CompanyDetailsCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out,
                          std::ostream& err);
int RemoveCompanyCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out,
                         std::ostream& err);

// Runs whichever of the three commands the arguments name; a usage error
// (options of one command given to another) is exit status 64.
int SetupCommand(const std::string& home, const SetupArguments& arguments, std::ostream& out, std::ostream& err);

}  // namespace cashbook
