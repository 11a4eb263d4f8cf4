#include "common/company_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/escaped_text.h"
#include "platform/files.h"

namespace cashbook {
namespace {

// Longest holder text read back from a lock file; the file holds four
// short lines.
constexpr std::size_t kLongestHolderText = 1024;
// Widths of the user and host names in the message line, which has room
// for 74 characters including " - Press any key".
constexpr std::size_t kShownNameWidth = 11;

std::string UserName() {
  if (const passwd* entry = getpwuid(geteuid()); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "uid " + std::to_string(geteuid());
}

std::string HostName() {
  char name[256] = {};
  if (gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

// A value of one line: line ends and other control characters become
// blanks, so that a strange user or host name cannot break the file.
std::string OneLine(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < 32) c = ' ';
  }
  return text;
}

CompanyLockHolder ParseHolder(const std::string& text) {
  CompanyLockHolder holder;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (name == "user") {
      holder.user = value;
    } else if (name == "host") {
      holder.host = value;
    } else if (name == "program") {
      holder.program = value;
    } else if (name == "since") {
      holder.since = value;
    } else if (name == "pid") {
      char* rest = nullptr;
      const long pid = std::strtol(value.c_str(), &rest, 10);
      if (rest != value.c_str() && pid > 0) holder.pid = pid;
    }
  }
  return holder;
}

std::string ReadHolderText(int fd) {
  std::string text(kLongestHolderText, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = pread(fd, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

bool WriteHolderText(int fd, const std::string& text) {
  if (ftruncate(fd, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = pwrite(fd, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// A name from the lock file, which anyone who may write it can fill with
// control characters: shown escaped, and cut to its width.
std::string Shown(const std::string& name) {
  const std::string shown = platform::EscapedForMessage(name);
  return shown.size() > kShownNameWidth ? shown.substr(0, kShownNameWidth) : shown;
}

// The mode of a new lock file: readable by every user, so that a second
// copy can tell who holds the company, and writable by the owner only, or
// also by the group when the data folder is shared with a group (made
// group-writable).  Nobody else can change what the file says.
mode_t NewLockFileMode(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : fileName.substr(0, slash + 1);
  struct stat info {};
  if (stat(folder.c_str(), &info) == 0 && (info.st_mode & S_IWGRP) != 0) return 0664;
  return 0644;
}

// Opens the lock file, making it when it is missing.  Close-on-exec: a
// shell or print command started meanwhile must not keep the lock after
// this process has ended.  A file another user made, and that this user
// may only read, is opened for reading, which locks as well.  Never
// through a symbolic link: the name must be the lock file itself.
int OpenLockFile(const std::string& fileName) {
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = open(fileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW,
                  NewLockFileMode(fileName));
    if (fd >= 0) {
      if (fchmod(fd, NewLockFileMode(fileName)) != 0) {
        // Only others' access suffers; this process has the file.
      }
      return fd;
    }
    if (errno == EINTR) continue;
    if (errno != EEXIST) return -1;
    fd = open(fileName.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0 && errno == EACCES) fd = open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd >= 0) return fd;
    // Removed meanwhile: make it again.
    if (errno != ENOENT && errno != EINTR) return -1;
  }
  return -1;
}

// True while `fd` is still the file `fileName` names: a lock on a file
// that was removed or replaced between the open and the lock keeps nobody
// out.
bool StillNamed(int fd, const std::string& fileName) {
  struct stat opened {};
  struct stat named {};
  return fstat(fd, &opened) == 0 && lstat(fileName.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

// The lock file can be removed by anyone who may write the data folder,
// and a lock on a removed file keeps nobody out.  So the company is also
// locked in the installation's control file, which is never removed: one
// byte far beyond its end, at an offset made of the company code, locked
// as an open-file-description lock (it stays with this descriptor, and
// closing the control file elsewhere in this process does not drop it).
// The control file is "CONTROL" in the folder above the data folder.
std::string ControlFileOfLock(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  if (slash == std::string::npos) return "../CONTROL";
  std::string folder = fileName.substr(0, slash);
  const auto above = folder.find_last_of('/');
  if (above == std::string::npos) return "CONTROL";
  return folder.substr(0, above + 1) + "CONTROL";
}

constexpr off_t kCodeLockBase = off_t{1} << 40;

off_t CodeLockOffset(const std::string& fileName) {
  const auto slash = fileName.find_last_of('/');
  const std::string base = slash == std::string::npos ? fileName : fileName.substr(slash + 1);
  // A company code has four characters: each byte of it in turn, so that
  // two companies never share the byte.  (Other names are folded.)
  const std::string code = base.rfind("LOCK", 0) == 0 ? base.substr(4) : base;
  std::uint64_t value = 0;
  if (code.size() <= 4) {
    for (unsigned char c : code) value = (value << 8) | c;
  } else {
    for (unsigned char c : code) value = (value * 257 + c) % (std::uint64_t{1} << 38);
    value += std::uint64_t{1} << 32;
  }
  return kCodeLockBase + static_cast<off_t>(value);
}

// Takes the control file's lock of the company.  Returns the descriptor
// (>= 0) when taken, -1 with errno EWOULDBLOCK when another process has
// it, -2 when there is no control file to lock (a bare data folder) or
// its file system takes no such lock (the lock file alone then keeps
// others out), or -1 with errno on a failure.
int LockInControlFile(const std::string& fileName) {
  const std::string control = ControlFileOfLock(fileName);
  int fd;
  do {
    fd = open(control.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENOENT ? -2 : -1;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = CodeLockOffset(fileName);
  range.l_len = 1;
  int locked;
  do {
    locked = fcntl(fd, F_OFD_SETLK, &range);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int reason = errno == EAGAIN || errno == EACCES ? EWOULDBLOCK : errno;
    close(fd);
    if (reason == EINVAL || reason == ENOLCK || reason == EOVERFLOW || reason == EFBIG) return -2;
    errno = reason;
    return -1;
  }
  return fd;
}

// The lock of this process: taken by the main menu, kept across the chain
// to the function program, dropped when the menu starts again.
CompanyLockFile& ProcessLock() {
  static CompanyLockFile lock;
  return lock;
}

// The same file (device and inode) as a held lock's; false when `fileName`
// does not exist.
bool SameFile(const std::string& fileName, const std::string& other) {
  struct stat one {};
  struct stat two {};
  return lstat(fileName.c_str(), &one) == 0 && lstat(other.c_str(), &two) == 0 && one.st_dev == two.st_dev &&
         one.st_ino == two.st_ino;
}

}  // namespace

Status CompanyLockSet::Take(const std::string& fileName, const std::string& program) {
  const std::string& own = HeldCompanyLock();
  if (!own.empty() && (own == fileName || SameFile(fileName, own))) return Status::Ok();
  for (const auto& lock : locks_) {
    if (lock->fileName() == fileName || SameFile(fileName, lock->fileName())) return Status::Ok();
  }
  auto lock = std::make_unique<CompanyLockFile>();
  CompanyLockHolder holder;
  std::string error;
  switch (lock->Take(fileName, program, holder, error)) {
    case LockResult::Taken: locks_.push_back(std::move(lock)); return Status::Ok();
    case LockResult::Held: return Status::Error(CompanyInUseMessage(holder));
    case LockResult::Failed: break;
  }
  return Status::Error("Cannot lock the company: " + error);
}

Status CheckCompanyRecord(const std::string& controlFile, int record, const std::string& code) {
  std::string header;
  if (const int failure = platform::ReadFileRange(controlFile, 0, ControlHeader::kSize, header)) {
    return Status::Error("Cannot read the control file: " + platform::ErrorDescription(failure));
  }
  bool found = false;
  if (header.size() == ControlHeader::kSize && record >= 2) {
    ControlHeader decoded;
    Decode(reinterpret_cast<const std::uint8_t*>(header.data()), decoded);
    std::string bytes;
    const std::uint64_t at = static_cast<std::uint64_t>(record - 1) * CompanyRecord::kSize;
    if (record < decoded.nextFreeRecord && platform::ReadFileRange(controlFile, at, CompanyRecord::kSize, bytes) == 0 &&
        bytes.size() == CompanyRecord::kSize) {
      CompanyRecord company;
      Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), company);
      found = TextOf(company.companyCode) == code;
    }
  }
  return found ? Status::Ok() : Status::Error(CompanyMovedMessage(code));
}

std::string CompanyMovedMessage(const std::string& code) {
  return "Company " + platform::EscapedForMessage(code) + " removed or moved by another copy";
}

Status CheckSharedCompany() {
  const SharedState& shared = Shared();
  return CheckCompanyRecord(ControlFileName(), shared.companyRecordNumber, shared.companyCode);
}

LockResult CompanyLockFile::Take(const std::string& fileName, const std::string& program,
                                 CompanyLockHolder& holder, std::string& error) {
  holder = CompanyLockHolder{};
  error.clear();
  const std::string text = "user=" + OneLine(UserName()) + "\nhost=" + OneLine(HostName()) +
                           "\npid=" + std::to_string(getpid()) + "\nprogram=" + OneLine(program) +
                           "\nsince=" + platform::ConsoleDateTime() + "\n";
  if (held() && fileName == fileName_) {
    // Already ours: only the program changes.
    WriteHolderText(fd_, text);
    return LockResult::Taken;
  }
  Release();
  for (int attempt = 0;; ++attempt) {
    const int fd = OpenLockFile(fileName);
    if (fd < 0) {
      error = std::strerror(errno);
      return LockResult::Failed;
    }
    int locked;
    do {
      locked = flock(fd, LOCK_EX | LOCK_NB);
    } while (locked != 0 && errno == EINTR);
    if (locked != 0) {
      const int reason = errno;
      if (reason == EWOULDBLOCK) holder = ParseHolder(ReadHolderText(fd));
      close(fd);
      if (reason == EWOULDBLOCK) return LockResult::Held;
      error = std::strerror(reason);
      return LockResult::Failed;
    }
    if (!StillNamed(fd, fileName)) {
      // Removed or replaced while it was being locked: lock the file that
      // is there now.
      close(fd);
      if (attempt < 3) continue;
      error = "the lock file keeps changing";
      return LockResult::Failed;
    }
    const int controlFd = LockInControlFile(fileName);
    if (controlFd == -1) {
      const int reason = errno;
      close(fd);
      // Held by a process whose lock file was removed: it cannot be named.
      if (reason == EWOULDBLOCK) return LockResult::Held;
      error = std::strerror(reason);
      return LockResult::Failed;
    }
    // The names are for the bookkeeper only: a lock whose file cannot be
    // written still keeps others out.
    WriteHolderText(fd, text);
    fd_ = fd;
    controlFd_ = controlFd;
    fileName_ = fileName;
    return LockResult::Taken;
  }
}

void CompanyLockFile::Release() {
  if (fd_ < 0) return;
  // The file no longer names a holder; closing drops the lock.
  if (ftruncate(fd_, 0) != 0) {
    // Nothing to do: the lock goes with the close all the same.
  }
  close(fd_);
  if (controlFd_ >= 0) close(controlFd_);
  fd_ = -1;
  controlFd_ = -1;
  fileName_.clear();
}

std::string CompanyLockFileName(const std::string& dataDirectory, const std::string& companyCode) {
  return dataDirectory + "LOCK" + companyCode;
}

bool ProgramWritesCompany(const std::string& program) {
  return program == "BKVERIFY" || program == "VATWORK" || program == "NOMEDIT" ||
         program == "YEAREND" || program == "SETUPPGM" || program == "TXENTRY" || program == "VATRETN" ||
         program == "MTD";
}

std::string CompanyInUseMessage(const CompanyLockHolder& holder) {
  return CompanyInUseMessage(holder, platform::ConsoleDateTime());
}

std::string CompanyInUseMessage(const CompanyLockHolder& holder, const std::string& now) {
  std::string text = holder.program.empty() ? "In use" : Shown(holder.program) + " in use";
  if (!holder.user.empty()) text += " by " + Shown(holder.user);
  if (!holder.host.empty()) text += " on " + Shown(holder.host);
  // "since 14:32" today, "since 19.12" on an earlier day.
  const std::string today = now.substr(0, 10);
  if (holder.since.size() >= 16 && holder.since[4] == '-' && holder.since[13] == ':') {
    if (holder.since.compare(0, 10, today) == 0) {
      text += " since " + holder.since.substr(11, 5);
    } else {
      text += " since " + holder.since.substr(8, 2) + "." + holder.since.substr(5, 2);
    }
  }
  if (text == "In use") text = "In use by another program";
  return text;
}

Status LockCompanyForProgram(const std::string& program) {
  CompanyLockFile& lock = ProcessLock();
  if (!ProgramWritesCompany(program)) {
    lock.Release();
    return CheckSharedCompany();
  }
  const SharedState& shared = Shared();
  const std::string fileName = CompanyLockFileName(shared.dataDirectory, shared.companyCode);
  CompanyLockHolder holder;
  std::string error;
  switch (lock.Take(fileName, program, holder, error)) {
    case LockResult::Taken:
      // Under the lock nobody can remove or move the company any more: it
      // is still the one the menu chose, or the program does not start.
      if (Status there = CheckSharedCompany(); !there) {
        lock.Release();
        return there;
      }
      return Status::Ok();
    case LockResult::Held: return Status::Error(CompanyInUseMessage(holder));
    case LockResult::Failed: return Status::Error("Cannot lock the company: " + error);
  }
  return Status::Error("Cannot lock the company");
}

void ReleaseCompanyLock() { ProcessLock().Release(); }

std::string HeldCompanyLock() { return ProcessLock().fileName(); }

std::string CurrentUserName() { return UserName(); }

}  // namespace cashbook
