// What the main menu does to the SharedState before it chains to a
// function program: every "menu" field filled for one company of the
// installation in the current directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

// Reads the control file and fills the SharedState for the company in
// control record `companyRecord` (2 onward) with function code
// `functionCode`.  An error with a message when the installation or the
// company cannot be used (no such record, unsafe company code ...).
Status PrepareSharedState(int companyRecord, const std::string& functionCode);

// What PrepareYearState found.
enum class YearOpening {
  Current,        // the year named is the current one: the current books
  Closed,         // the SharedState reads the closed year's backup
  NoCompany,      // PrepareSharedState failed
  UnknownYear,    // the company has no such year (the message names those it has)
  DamagedBackup,  // the backup of that closed year is not sound
};

// PrepareSharedState for the company, then for the financial year that
// starts in `yearOption` ("2025-04"): when it is a closed year (see
// common/closed_years.h) its backup is checked whole and the SharedState
// points at the books kept there, only to be read: the data directory and
// the control file name the backup folder (control record 1 of its
// CONTROL.REC), the company record and the limits are the saved ones,
// closedYearBackup names the folder, and the platform reads that folder
// only.  Nothing is copied and nothing of the current books changes.
// `opening` says what was found; every outcome but Current and Closed is
// an error status with the message.
Status PrepareYearState(int companyRecord, const std::string& functionCode, const std::string& yearOption,
                        YearOpening& opening);

// The control record of the company with code `companyCode`, or 0.
int CompanyRecordOfCode(const std::string& companyCode);

// Why a control file of `fileSize` bytes whose header gives
// `nextFreeRecord` cannot be trusted, or "" when it can: the header counts
// nextFreeRecord - 2 companies, and the file must hold the header and
// exactly those records.  A count lower than the records would hide the
// last companies (and a new company would be written over one), a higher
// one would read records that are not there.
std::string ControlFileCountFault(std::size_t fileSize, int nextFreeRecord);

// The company profiles of the installation: names of control records 2 to
// limit - 1, in order (entry 0 is record 2); an error when the control
// file cannot be read.
Status ReadCompanyNames(std::vector<std::string>& names);

// The four heading texts for a company: the package name, the company
// name, its code and today's date.
void FillHeadingTexts(const std::string& companyName, const std::string& companyCode);

}  // namespace cashbook
