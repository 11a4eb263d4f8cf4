// What the main menu does to the SharedState before it chains to a
// function program: every "menu" field filled for one company of the
// installation in the current directory.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cashbook {

// Reads the control file and fills the SharedState for the company in
// control record `companyRecord` (2 onward) with function code
// `functionCode`.  Returns false with a message when the installation or
// the company cannot be used (no such record, unsafe company code ...).
bool PrepareSharedState(int companyRecord, const std::string& functionCode, std::string& error);

// Why a control file of `fileSize` bytes whose header gives
// `nextFreeRecord` cannot be trusted, or "" when it can: the header counts
// nextFreeRecord - 2 companies, and the file must hold the header and
// exactly those records.  A count lower than the records would hide the
// last companies (and a new company would be written over one), a higher
// one would read records that are not there.
std::string ControlFileCountFault(std::size_t fileSize, int nextFreeRecord);

// The company profiles of the installation: names of control records 2 to
// limit - 1, in order (entry 0 is record 2).  False when the control file
// cannot be read.
bool ReadCompanyNames(std::string& error, std::vector<std::string>& names);

// The four heading texts for a company: the package name, the company
// name, its code and today's date.
void FillHeadingTexts(const std::string& companyName, const std::string& companyCode);

}  // namespace cashbook
