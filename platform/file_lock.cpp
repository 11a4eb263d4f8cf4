#include "platform/file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "platform/files.h"

namespace cashbook::platform {
namespace {

std::string FolderOf(const std::string& name) {
  const auto slash = name.find_last_of('/');
  return slash == std::string::npos ? "." : name.substr(0, slash + 1);
}

// An open without waiting for a FIFO's other side: anything but a regular
// file is closed again and refused.
int OpenRegular(const std::string& name, int flags, mode_t mode, int& error) {
  int fd;
  do {
    fd = ::open(name.c_str(), flags | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) {
    error = errno;
    return -1;
  }
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISDIR(info.st_mode) ? EISDIR : kLockNotRegular;
    ::close(fd);
    return -1;
  }
  // Back to ordinary reads and writes.
  const int status = ::fcntl(fd, F_GETFL);
  if (status != -1) ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK);
  return fd;
}

}  // namespace

int OpenLockFile(const std::string& name, int& error) {
  error = 0;
  if (name.empty() || name.find('\0') != std::string::npos) {
    error = ENOENT;
    return -1;
  }
  const mode_t mode = NewFileMode(FolderOf(name));
  for (int attempt = 0; attempt < 3; ++attempt) {
    int fd = OpenRegular(name, O_RDWR | O_CREAT | O_EXCL, mode, error);
    if (fd >= 0) {
      // The mode whatever the umask; if it cannot be set, only others'
      // access suffers.
      if (::fchmod(fd, mode) != 0) {
      }
      return fd;
    }
    if (error != EEXIST) return -1;
    fd = OpenRegular(name, O_RDWR, 0, error);
    if (fd < 0 && error == EACCES) fd = OpenRegular(name, O_RDONLY, 0, error);
    if (fd >= 0) return fd;
    // Removed meanwhile: make it again.
    if (error != ENOENT) return -1;
  }
  return -1;
}

std::string LockErrorText(int error) {
  if (error == kLockNotRegular) return "not a regular file";
  return std::strerror(error);
}

LockOutcome TryLockExclusive(int handle, int& error) {
  error = 0;
  int locked;
  do {
    locked = ::flock(handle, LOCK_EX | LOCK_NB);
  } while (locked != 0 && errno == EINTR);
  if (locked == 0) return LockOutcome::Taken;
  error = errno;
  return error == EWOULDBLOCK ? LockOutcome::Busy : LockOutcome::Failed;
}

bool StillNamed(int handle, const std::string& name) {
  struct stat opened {};
  struct stat named {};
  return ::fstat(handle, &opened) == 0 && ::lstat(name.c_str(), &named) == 0 && opened.st_dev == named.st_dev &&
         opened.st_ino == named.st_ino;
}

LockOutcome TryLockByte(const std::string& name, std::uint64_t offset, int& handle, int& error) {
  handle = -1;
  error = 0;
  const int fd = OpenRegular(name, O_RDWR, 0, error);
  // A file that is not a regular one (or missing) takes no such lock.
  if (fd < 0) return error == ENOENT || error == kLockNotRegular ? LockOutcome::Missing : LockOutcome::Failed;
  struct flock range {};
  range.l_type = F_WRLCK;
  range.l_whence = SEEK_SET;
  range.l_start = static_cast<off_t>(offset);
  range.l_len = 1;
  int locked;
  do {
    locked = ::fcntl(fd, F_OFD_SETLK, &range);
  } while (locked != 0 && errno == EINTR);
  if (locked != 0) {
    const int reason = errno;
    ::close(fd);
    if (reason == EAGAIN || reason == EACCES) {
      error = EWOULDBLOCK;
      return LockOutcome::Busy;
    }
    if (reason == EINVAL || reason == ENOLCK || reason == EOVERFLOW || reason == EFBIG) return LockOutcome::Missing;
    error = reason;
    return LockOutcome::Failed;
  }
  handle = fd;
  return LockOutcome::Taken;
}

std::string ReadLockText(int handle, std::size_t maxBytes) {
  std::string text(maxBytes, '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::pread(handle, text.data() + got, text.size() - got, static_cast<off_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  text.resize(got);
  return text;
}

bool WriteLockText(int handle, const std::string& text) {
  if (::ftruncate(handle, 0) != 0) return false;
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::pwrite(handle, text.data() + done, text.size() - done, static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

void ClearLockText(int handle) {
  if (::ftruncate(handle, 0) != 0) {
    // Nothing to do: the lock goes with the close all the same.
  }
}

void CloseLockHandle(int handle) {
  if (handle >= 0) ::close(handle);
}

bool SameFile(const std::string& one, const std::string& other) {
  struct stat first {};
  struct stat second {};
  return ::lstat(one.c_str(), &first) == 0 && ::lstat(other.c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

std::string ProcessUserName() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  for (const char* variable : {"USER", "LOGNAME"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') return value;
  }
  return "uid " + std::to_string(::geteuid());
}

std::string HostName() {
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) return "";
  return name;
}

long ProcessId() { return static_cast<long>(::getpid()); }

}  // namespace cashbook::platform
