// Removing a company from an installation, and putting a removed one back,
// each as one protected step.
//
// The control file lists the companies: its header's count, then one
// record each.  A company is removed by replacing the control file whole
// (the new list is written beside it as CONTROL.NEW, flushed, and renamed
// over it), so that every reader, and every copy of the package, sees the
// list either with the company or without it, never half moved (two
// records of one code, a count that disagrees).  Before that step the
// company's files are copied into a backup (common/year_end_guard.h) and a
// mark file says that the removal is under way:
//
//   REMOVE-<code>.MARK      in the installation folder:
//       stage remove
//       company <code>
//       backup <folder>
//       started <YYYY-MM-DD HH:MM:SS>
//
// After the step the company's own files (common/company_files.h) and its
// year-end mark are deleted, the folders flushed, and the mark goes last.  A removal stopped
// anywhere (a failure, a killed process) is finished or undone by the next
// step that lists or changes companies (FinishInterruptedRemovals): a mark
// whose company is still listed was stopped before the step (the company
// is intact; the mark goes), one whose company is no longer listed was
// stopped after it (its files are deleted now).
//
// The removal's backup puts the company back with RestoreBackup, into
// its place in the list: the record it had, or after the last company
// when fewer companies are left.
//
// Everything goes through platform/files.h, so the platform's fault
// injection reaches every file operation of a removal.
#pragma once

#include <string>

#include "common/company_lock.h"
#include "platform/exit_status.h"
#include "platform/status.h"

namespace cashbook {

// The mark of a removal in progress, in the installation folder.
std::string RemovalMarkName(const std::string& companyCode);

// Removes company `companyCode` of the installation in `home`: its backup
// (`backupFolder` receives its folder, relative to `home`), the control
// file without it (the later companies move up one number), then its
// files.  Refused, with nothing changed, while any company of the
// installation is held by another copy of the package, when the code is
// not a company's (or is listed twice), or when no backup can be made.
// An error after the control file was replaced says that the company is
// removed and what is left to finish.
Status RemoveCompany(const std::string& home, const std::string& companyCode, std::string& backupFolder);
// The error code of RemoveCompany for a code that names no company, or
// more than one (the others are failures of the installation's files or
// a company in use).
inline constexpr int kRemovalRefused = platform::kExitDataError;

// Locks the installation's list of companies for a change of it, run in
// the installation folder: the setup lock, removals stopped earlier
// finished or undone (see above), and the lock of every listed company.
// `program` names the holder in the lock files.
Status LockCompanyList(CompanyLockSet& locks, const std::string& program);

// Finishes or undoes the removals that were stopped, in the installation
// in `home`; the caller holds the setup lock (LockCompanyList takes it).
Status FinishInterruptedRemovals(const std::string& home);

// Puts a company's 512-byte control record back into the control file as
// record `companyRecord` (after the last company when the list is
// shorter now), the later companies moving down one number; in one step,
// as a removal.  Run in the installation folder under LockCompanyList;
// refused when the code is listed already.
Status InsertCompanyRecord(const std::string& controlFile, int companyRecord, const std::string& record);

}  // namespace cashbook
