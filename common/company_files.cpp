#include "common/company_files.h"

#include <algorithm>
#include <cstring>

#include "common/data_files.h"
#include "common/itsa_categories.h"
#include "common/mtd_connection.h"
#include "common/schedule.h"
#include "common/statement_import.h"
#include "common/statement_rules.h"
#include "common/unfinished_write.h"
#include "common/vat_filed.h"
#include "platform/files.h"

namespace cashbook {
namespace {

using Kind = CompanyFileKind;

// A new file of a company's own is added here and nowhere else: removal,
// backup, restore and set-up all go by this list.
constexpr CompanyFile kCompanyOwnFiles[] = {
    // The record files, in every backup.
    {kTranStem, Kind::Books, true, true},
    {kPageStem, Kind::Books, true, true},
    {kNominalStem, Kind::Books, true, true},
    {kVatRateStem, Kind::Books, true, true},
    {kUnpresentedStem, Kind::Books, true, true},
    {kVatControlStem, Kind::Books, true, true},
    {kYearEndWorkStem, Kind::Books, true, true},
    // The mark of a write-out stopped halfway: it goes with its books.
    {kUnfinishedWriteStem, Kind::Books, false, true},
    // The income tax categories of the chart: set up with the company.
    {itsa::kCategoryStem, Kind::Books, false, true},
    {kAuditLogStem, Kind::Books, false, false},
    {kPostedStem, Kind::Books, false, false},
    {kImportMemoryStem, Kind::Books, false, false},
    {kStatementRulesStem, Kind::Books, false, false},
    {kScheduleStem, Kind::Books, false, false},
    {kVatFiledStem, Kind::Record, false, false},
    {kItsaSentStem, Kind::Record, false, false},
    // The requests to and replies from HMRC's API, for the audit trail.
    {mtd::kMtdLogStem, Kind::Record, false, false},
    // The sign-in: never in a backup; a new company signs in for itself.
    {mtd::kMtdTokenStem, Kind::Secret, false, true},
};

}  // namespace

std::span<const CompanyFile> CompanyOwnFiles() { return kCompanyOwnFiles; }

std::size_t LongestCompanyStem() {
  std::size_t longest = 0;
  for (const CompanyFile& file : kCompanyOwnFiles) longest = std::max(longest, std::strlen(file.stem));
  return longest;
}

std::string LeftoverCompanyFiles(const std::string& dataDirectory, const std::string& companyCode) {
  std::string names;
  for (const CompanyFile& file : kCompanyOwnFiles) {
    if (file.replacedByNewCompany) continue;
    const std::string name = file.stem + companyCode;
    if (!platform::FileExists(dataDirectory + name)) continue;
    names += (names.empty() ? "" : ", ") + name;
  }
  return names;
}

}  // namespace cashbook
