#include "common/company_lock.h"

#include <cstdint>
#include <cstdlib>
#include <memory>

#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/escaped_text.h"
#include "platform/file_lock.h"
#include "platform/files.h"

namespace cashbook {
namespace {

// Longest holder text read back from a lock file; the file holds four
// short lines.
constexpr std::size_t kLongestHolderText = 1024;
// Widths of the user and host names in the message line, which has room
// for 74 characters including " - Press any key".
constexpr std::size_t kShownNameWidth = 11;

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

// A name from the lock file, which anyone who may write it can fill with
// control characters: shown escaped, and cut to its width.
std::string Shown(const std::string& name) {
  const std::string shown = platform::EscapedForMessage(name);
  return shown.size() > kShownNameWidth ? shown.substr(0, kShownNameWidth) : shown;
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

constexpr std::uint64_t kCodeLockBase = std::uint64_t{1} << 40;

std::uint64_t CodeLockOffset(const std::string& fileName) {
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
  return kCodeLockBase + value;
}

// The lock of this process: taken by the main menu, kept across the chain
// to the function program, dropped when the menu starts again.
CompanyLockFile& ProcessLock() {
  static CompanyLockFile lock;
  return lock;
}

}  // namespace

Status CompanyLockSet::Take(const std::string& fileName, const std::string& program) {
  const std::string& own = HeldCompanyLock();
  if (!own.empty() && (own == fileName || platform::SameFile(fileName, own))) return Status::Ok();
  for (const auto& lock : locks_) {
    if (lock->fileName() == fileName || platform::SameFile(fileName, lock->fileName())) return Status::Ok();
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
  const std::string text = "user=" + OneLine(platform::ProcessUserName()) + "\nhost=" + OneLine(platform::HostName()) +
                           "\npid=" + std::to_string(platform::ProcessId()) + "\nprogram=" + OneLine(program) +
                           "\nsince=" + platform::ConsoleDateTime() + "\n";
  if (held() && fileName == fileName_) {
    // Already ours: only the program changes.
    platform::WriteLockText(fd_, text);
    return LockResult::Taken;
  }
  Release();
  for (int attempt = 0;; ++attempt) {
    int reason = 0;
    const int fd = platform::OpenLockFile(fileName, reason);
    if (fd < 0) {
      error = platform::LockErrorText(reason);
      return LockResult::Failed;
    }
    switch (platform::TryLockExclusive(fd, reason)) {
      case platform::LockOutcome::Taken: break;
      case platform::LockOutcome::Busy:
        holder = ParseHolder(platform::ReadLockText(fd, kLongestHolderText));
        platform::CloseLockHandle(fd);
        return LockResult::Held;
      case platform::LockOutcome::Missing:
      case platform::LockOutcome::Failed:
        platform::CloseLockHandle(fd);
        error = platform::LockErrorText(reason);
        return LockResult::Failed;
    }
    if (!platform::StillNamed(fd, fileName)) {
      // Removed or replaced while it was being locked: lock the file that
      // is there now.
      platform::CloseLockHandle(fd);
      if (attempt < 3) continue;
      error = "the lock file keeps changing";
      return LockResult::Failed;
    }
    // The company's byte in the control file.  Without a control file to
    // lock (a bare data folder), or on a file system that takes no such
    // lock, the lock file alone keeps others out.
    int controlFd = -1;
    switch (platform::TryLockByte(ControlFileOfLock(fileName), CodeLockOffset(fileName), controlFd, reason)) {
      case platform::LockOutcome::Taken:
      case platform::LockOutcome::Missing: break;
      case platform::LockOutcome::Busy:
        // Held by a process whose lock file was removed: it cannot be named.
        platform::CloseLockHandle(fd);
        return LockResult::Held;
      case platform::LockOutcome::Failed:
        platform::CloseLockHandle(fd);
        error = platform::LockErrorText(reason);
        return LockResult::Failed;
    }
    // The names are for the bookkeeper only: a lock whose file cannot be
    // written still keeps others out.
    platform::WriteLockText(fd, text);
    fd_ = fd;
    controlFd_ = controlFd;
    fileName_ = fileName;
    return LockResult::Taken;
  }
}

void CompanyLockFile::Release() {
  if (fd_ < 0) return;
  // The file no longer names a holder; closing drops the lock.
  platform::ClearLockText(fd_);
  platform::CloseLockHandle(fd_);
  platform::CloseLockHandle(controlFd_);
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

std::string CurrentUserName() { return platform::ProcessUserName(); }

}  // namespace cashbook
