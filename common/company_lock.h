// Company locks: two copies of the package may run on one installation (a
// shared folder, two terminals).  While a function program that writes a
// company's data files runs, the company is locked, so that a second copy
// that would write the same company is turned away instead of mixing its
// updates with the first one's.
//
// The lock is an operating system lock (flock) on the lock file
// dataDirectory + "LOCK" + companyCode (e.g. "DATA/LOCKDEMO") of the
// installation, and a second one on a byte of the installation's control
// file (far beyond its end, at an offset made of the company code), so that
// removing the lock file while it is held does not let a second writer in.
// The system drops both when the holder closes the files or ends in any
// way, also when it is killed, so a lock is never left behind by a program
// that died.  The lock file itself stays, readable by every user and
// writable by its owner (and the group of a group-shared data folder);
// while locked it names the holder, one "name=value" line each:
//
//   user=fred
//   host=office-pc
//   pid=4711
//   program=YEAREND
//   since=2026-12-20 14:32:05
//
// The main menu takes the lock just before it chains to a writing program
// and the lock is held across the chain; the program runner drops it when
// the main menu starts again (or the package ends).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

// Who holds a company's lock, as the lock file tells it.
struct CompanyLockHolder {
  std::string user;
  std::string host;
  long pid = 0;
  std::string program;
  std::string since;  // local time the lock was taken, "YYYY-MM-DD HH:MM:SS"
};

enum class LockResult { Taken, Held, Failed };

// The code of a lock's error when another process holds it (any other
// error is a lock that could not be taken at all).
inline constexpr int kCompanyLockHeld = 2;

// One lock on one lock file, released when the object goes.
class CompanyLockFile {
 public:
  CompanyLockFile() = default;
  ~CompanyLockFile() { Release(); }
  CompanyLockFile(const CompanyLockFile&) = delete;
  CompanyLockFile& operator=(const CompanyLockFile&) = delete;

  // Takes the lock of `fileName` for `program` without waiting.  Held:
  // someone else has it, and `holder` says who (fields empty or 0 when the
  // file does not say).  Failed: the lock file cannot be made or locked;
  // `error` gives the system's reason.
  LockResult Take(const std::string& fileName, const std::string& program,
                  CompanyLockHolder& holder, std::string& error);
  void Release();
  bool held() const { return fd_ >= 0; }
  const std::string& fileName() const { return fileName_; }

 private:
  int fd_ = -1;
  int controlFd_ = -1;  // the company's lock in the control file, or -1
  std::string fileName_;
};

// The locks of several companies taken for one step (removing a company,
// putting one back into the control file), all released when the set
// goes.  Each lock file is taken once, however often it is named (two
// control records of one code share one file), and the lock this process
// already holds for a program (LockCompanyForProgram) counts as taken, so
// a step never turns itself away.
class CompanyLockSet {
 public:
  // Ok when taken (or already held here); otherwise the message says who
  // holds the company, or why it cannot be locked.
  Status Take(const std::string& fileName, const std::string& program);
  void Release() { locks_.clear(); }

 private:
  std::vector<std::unique_ptr<CompanyLockFile>> locks_;
};

// The lock file of a company.
std::string CompanyLockFileName(const std::string& dataDirectory, const std::string& companyCode);

// Whether `program` writes the data files of the company it is started for
// (BKVERIFY, VATWORK, NOMEDIT, YEAREND, SETUPPGM); NOMHIST only reads them.
bool ProgramWritesCompany(const std::string& program);

// Before the main menu chains to `program` for the company of the
// SharedState: a writing program takes the company's lock, which this
// process then holds until ReleaseCompanyLock, and CheckSharedCompany
// then finds the company still in its record (for a program that only
// reads, without the lock).  Returns an error when the program must not
// start (the lock is not kept); its text tells the bookkeeper why (who holds
// the company), ready for the message line (at most 58 characters,
// so that " - Press any key" fits behind it).
Status LockCompanyForProgram(const std::string& program);

// Whether control record `record` (2 onward) of `controlFile` is a
// company's record (below the header's count) and holds company `code`,
// read from the disk as it is now.  The error says the company was
// removed or moved by another copy, ready for the message line (or why
// the control file cannot be read).  The control file only ever changes
// in whole steps (a record written, the count raised, the file replaced),
// so this reads a list of companies that is either before or after
// another copy's change, never half of one.
Status CheckCompanyRecord(const std::string& controlFile, int record, const std::string& code);

// "Company DEMO removed or moved by another copy".
std::string CompanyMovedMessage(const std::string& code);

// CheckCompanyRecord for the company of the SharedState: the code the
// main menu chose it by, in the record the SharedState names.  Every
// program start makes this check (the main menu under the company's lock,
// the program runner again), and so does every write of the company
// record by a program that does not hold the lock the whole time.
Status CheckSharedCompany();

// Drops the lock this process holds, if any.
void ReleaseCompanyLock();

// The lock file of the lock this process holds, or "" when it holds none.
std::string HeldCompanyLock();

// The name of the user running the package (the lock file and the audit
// log name it).
std::string CurrentUserName();

// The message line's text for a company held by `holder`: the program,
// who runs it and since when ("YEAREND in use by fred on office-pc since
// 14:32"); the console's date decides whether the day is shown instead
// of the time.
std::string CompanyInUseMessage(const CompanyLockHolder& holder);
// The same at `now`, "YYYY-MM-DD HH:MM:SS".
std::string CompanyInUseMessage(const CompanyLockHolder& holder, const std::string& now);

}  // namespace cashbook
