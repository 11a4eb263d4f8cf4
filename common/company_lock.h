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

#include <ctime>
#include <string>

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

// The lock file of a company.
std::string CompanyLockFileName(const std::string& dataDirectory, const std::string& companyCode);

// Whether `program` writes the data files of the company it is started for
// (BKVERIFY, VATWORK, NOMEDIT, YEAREND, SETUPPGM); NOMHIST only reads them.
bool ProgramWritesCompany(const std::string& program);

// Before the main menu chains to `program` for the company of the
// SharedState: a writing program takes the company's lock, which this
// process then holds until ReleaseCompanyLock.  Returns an error when the
// program must not start; its text tells the bookkeeper why (who holds
// the company), ready for the message line (at most 58 characters,
// so that " - Press any key" fits behind it).
Status LockCompanyForProgram(const std::string& program);

// Drops the lock this process holds, if any.
void ReleaseCompanyLock();

// The lock file of the lock this process holds, or "" when it holds none.
std::string HeldCompanyLock();

// The name of the user running the package (the lock file and the audit
// log name it).
std::string CurrentUserName();

// The message line's text for a company held by `holder`: the program,
// who runs it and since when ("YEAREND in use by fred on office-pc since
// 14:32"); `now` decides whether the day is shown instead of the time.
std::string CompanyInUseMessage(const CompanyLockHolder& holder,
                                std::time_t now = std::time(nullptr));

}  // namespace cashbook
