// Operating system locks on lock files, for two copies of the package on
// one installation, and the facts a lock file tells about its holder (the
// user, the host, the process).  A lock is held through a handle (the
// system's descriptor, -1 for none) and dropped by the system when the
// handle is closed or the process ends in any way, also when it is
// killed.  Every handle is close-on-exec: a shell or print command started
// meanwhile does not keep a lock after this process has ended.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cashbook::platform {

enum class LockOutcome {
  Taken,    // the lock is this process's now
  Busy,     // another process holds it
  Missing,  // (a byte lock) no regular file to lock, or its file system takes no such lock
  Failed,   // the system's error number says why
};

// Opens the lock file `name`, making it when it is missing: readable by
// every user and writable by the owner (also by the group when the folder
// is group-writable, as NewFileMode).  A file another user made, and that
// this user may only read, is opened for reading, which locks as well.
// Never through a symbolic link, and a regular file only (a FIFO, device
// or socket is refused without waiting).  Returns the handle, or -1 with
// `error` the system's error number.
int OpenLockFile(const std::string& name, int& error);

// The error of a lock file that is not a regular file (a FIFO, device or
// socket); every other error is the system's number.
constexpr int kLockNotRegular = -1;
// The words for an error of these calls ("not a regular file",
// "Permission denied" ...).
std::string LockErrorText(int error);

// Takes the exclusive lock of the whole file without waiting.
LockOutcome TryLockExclusive(int handle, int& error);

// True while `handle` is still the file `name` names (a lock on a file
// removed or replaced between the open and the lock keeps nobody out).
bool StillNamed(int handle, const std::string& name);

// Takes an exclusive lock on the one byte at `offset` of the existing file
// `name` (it may lie far beyond the end) without waiting, as a lock of the
// open file description: it stays with the returned handle, and closing
// the same file elsewhere in this process does not drop it.  Taken: the
// handle is in `handle`; otherwise `handle` is -1.
LockOutcome TryLockByte(const std::string& name, std::uint64_t offset, int& handle, int& error);

// The first `maxBytes` bytes of a lock file (fewer when it is shorter).
std::string ReadLockText(int handle, std::size_t maxBytes);
// Replaces what a lock file says with `text`; false when it cannot be
// written (the lock holds all the same).
bool WriteLockText(int handle, const std::string& text);
// Empties a lock file (its holder is leaving).
void ClearLockText(int handle);
// Closes a handle, dropping its lock; -1 is no handle.
void CloseLockHandle(int handle);

// Whether two names are one file (device and inode, links not followed);
// false when either does not exist.
bool SameFile(const std::string& one, const std::string& other);

// The user running this process: the account's name, else $USER or
// $LOGNAME, else "uid N".
std::string ProcessUserName();
// The computer's host name, or "" when unknown.
std::string HostName();
// This process's id.
long ProcessId();

}  // namespace cashbook::platform
