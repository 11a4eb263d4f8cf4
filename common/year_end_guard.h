// The year end's safety net.  A year end rewrites most of a company's
// files; stopped halfway (a power cut, a killed process, a full disk,
// Abort in the error dialog) it would leave them half rebuilt.  So before
// the first change the company's whole file set is copied into a dated
// backup folder of the installation and flushed to the disk, and a mark
// file says that a year end is in progress; the mark goes only after the
// last file has been written and flushed.  A program that finds the mark
// (the main menu when the company is chosen, YEAREND itself) offers to put
// the backup back (common/restore_offer.h), and the command line can list
// and restore backups.  This unit is the transaction alone: it draws
// nothing and reads no key.
//
// Layout in the installation folder:
//
//   BACKUP/<code>-<YYYYMMDD-HHMMSS>/   one backup ("-2", "-3" ... appended
//                                      when that name is taken)
//       TRAN<code>, PAGE<code> ...     copies of the company's own files
//                                      that exist (common/company_files.h:
//                                      the books and the text files beside
//                                      them, not the sign-in credentials)
//       CONTROL.REC                    the company's 512-byte control record
//       BACKUP.TXT                     the manifest, written last: a folder
//                                      without it is not a usable backup
//   YEAREND-<code>.MARK                the in-progress mark of a company
//
// The manifest is text, one item a line:
//
//   cashbook backup 1
//   company <code>
//   record <control record number>
//   data <data directory>                e.g. "DATA/"
//   control <control file name>          e.g. "CONTROL"
//   made <YYYY-MM-DD HH:MM:SS>
//   file <name> <bytes> <checksum>       one per file copied
//   absent <name>                        one per file that did not exist
//
// The seven record files are listed by every backup; the text files only
// by backups made since they were added to the set, and a restore of an
// older backup leaves them as they are.
//   control-record <bytes> <checksum>
//   end
//
// Checksums are 64-bit FNV-1a, 16 hexadecimal digits.  The mark is text:
// "stage year-end" or "stage restore", "backup <folder>", "started
// <YYYY-MM-DD HH:MM:SS>".
//
// Every file transfer goes through platform/files.h, so the platform's
// fault injection reaches the backup and the restore as well.
#pragma once

#include <ostream>
#include <string>
#include <vector>

#include "common/company_lock.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kBackupFolder = "BACKUP";
inline constexpr const char* kBackupManifest = "BACKUP.TXT";
inline constexpr const char* kBackupControlRecord = "CONTROL.REC";

// Where a company's files are, relative to the installation folder.
struct CompanyFileSet {
  std::string dataDirectory;  // prefix of the data file names, e.g. "DATA/"
  std::string companyCode;    // 4 characters
  std::string controlFile;    // the control file, e.g. "CONTROL"
  int companyRecord = 0;      // the company's record in the control file
};

// The company of the SharedState.
CompanyFileSet SharedCompanyFiles();

// The name of the mark file of a company.
std::string YearEndMarkName(const std::string& companyCode);

// Copies the company's data files and its control record into a new
// backup folder, writes the manifest, and flushes files and folders.
// `folder` receives the folder's name relative to the installation
// (e.g. "BACKUP/DEMO-20240412-093000").  Changes nothing of the company.
// An error with its reason on failure; the incomplete folder is removed.
Status BackUpCompany(const CompanyFileSet& files, std::string& folder);

enum class MarkStage { YearEnd, Restore };

struct YearEndMark {
  MarkStage stage = MarkStage::YearEnd;
  std::string backupFolder;  // relative to the installation
  std::string started;       // "YYYY-MM-DD HH:MM:SS"
};

// Writes the mark of a company and flushes it and the installation folder.
Status WriteYearEndMark(const std::string& companyCode, const YearEndMark& mark);
// True when the company has a mark; `mark` receives it.  A mark file that
// cannot be read is still a mark (with an empty backup folder).
bool FindYearEndMark(const std::string& companyCode, YearEndMark& mark);

// The start of a year end, before its first change: BackUpCompany, then
// the mark (stage year-end, naming the backup).  An error with its reason, and
// nothing of the company changed, when either fails.
Status BeginYearEnd(const CompanyFileSet& files, std::string& folder);

// The end of a year end: flushes every file of the set, the data folder
// and the control file, then removes the mark.
Status FinishYearEnd(const CompanyFileSet& files);

// Puts a backup back: checks the whole backup first (manifest, sizes,
// checksums, the company in the control file) and changes nothing when it
// is not sound; then marks the restore as in progress, replaces every
// file of the books (each written beside the original, flushed and renamed
// over it), deletes those that did not exist when the backup was made,
// puts back the records of what was sent to HMRC only where the company
// has none (they never go backwards: common/company_files.h),
// writes the control record back, and removes the company's mark.  The
// record goes into the one that lists the company now; a company that was
// removed is listed again in its place (common/company_removal.h).  The
// company's lock (common/company_lock.h) is held meanwhile, so a company
// that another copy of the package is working on is refused.
// `backup` is a folder path, or a backup's name inside BACKUP/.
Status RestoreBackup(const std::string& backup);

// Checks a backup whole as RestoreBackup does before it changes anything
// (manifest, every file's size and checksum, the control record), and
// changes nothing.  `backup` as for RestoreBackup.  The reason when it is
// not sound ("its copy of TRANDEMO is damaged", "File not found reading
// ...").
Status CheckBackup(const std::string& backup);

// Takes the company's lock for a restore into `lock` unless this process
// holds it already (YEAREND started by the main menu).  An error with the
// reason otherwise: code kCompanyLockHeld when someone else has it.
Status LockCompany(const std::string& dataDirectory, const std::string& companyCode, CompanyLockFile& lock);

struct BackupSummary {
  std::string folder;  // relative to the installation
  std::string companyCode;
  std::string companyName;  // from the saved control record
  std::string made;
  bool usable = false;   // has a sound manifest
  bool pending = false;  // named by the company's in-progress mark
  bool running = false;  // and its year end (or restore) is still running
};

// The backups of the installation, oldest name first.
std::vector<BackupSummary> ListBackups();

// The command line: `--list-backups` and `--restore BACKUP`, run in the
// installation folder.  Return the exit status.
int ListBackupsCommand(std::ostream& out);
int RestoreBackupCommand(const std::string& backup, std::ostream& out, std::ostream& err);

}  // namespace cashbook
