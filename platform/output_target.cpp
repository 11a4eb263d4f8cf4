#include "platform/output_target.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <filesystem>

#include "platform/escaped_text.h"
#include "platform/files.h"

namespace cashbook::platform {
namespace {

namespace fs = std::filesystem;

ProtectedInstallation& Protected() {
  static ProtectedInstallation installation;
  return installation;
}

// The real path of an existing name, or "".
std::string RealPath(const std::string& path) {
  char* real = ::realpath(path.c_str(), nullptr);
  if (real == nullptr) return "";
  std::string result = real;
  std::free(real);
  return result;
}

std::string Absolute(const std::string& path) {
  if (!path.empty() && path[0] == '/') return path;
  char* here = ::getcwd(nullptr, 0);
  if (here == nullptr) return path;
  std::string result = here;
  std::free(here);
  return result + "/" + path;
}

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            (folder == "/" || path[folder.size()] == '/'));
}

bool Matches(const std::string& pattern, const std::string& name) {
  return ::fnmatch(pattern.c_str(), name.c_str(), FNM_CASEFOLD) == 0;
}

// Where `absolute` leads, as the system would follow it.  A name that does
// not exist yet is its nearest existing folder, resolved, with the rest of
// the path after it (a folder output makes the missing folders).  Sets
// `dangling` when a symbolic link on the way leads to nothing.
std::string Resolve(const std::string& absolute, bool& dangling) {
  dangling = false;
  std::string prefix = absolute;
  std::string rest;
  for (;;) {
    struct stat link {};
    if (::lstat(prefix.c_str(), &link) == 0) {
      const std::string real = RealPath(prefix);
      if (!real.empty()) {
        if (rest.empty()) return real;
        return fs::path(real + "/" + rest).lexically_normal().string();
      }
      struct stat target {};
      if (S_ISLNK(link.st_mode) && ::stat(prefix.c_str(), &target) != 0) {
        dangling = true;
      }
      // Otherwise a link the system opens but that names no path (a
      // process's descriptor under /proc): it leads to no installation file.
      return fs::path(absolute).lexically_normal().string();
    }
    const auto slash = prefix.find_last_of('/');
    if (slash == std::string::npos || slash == 0) return fs::path(absolute).lexically_normal().string();
    rest = prefix.substr(slash + 1) + (rest.empty() ? "" : "/" + rest);
    prefix.resize(slash);
  }
}

// Why an output at the real path `resolved` would land on the
// installation, or "".  `via` is "is" or "leads to".
std::string InstallationRefusal(const std::string& resolved, bool linked) {
  const ProtectedInstallation& installation = Protected();
  if (installation.home.empty() || !Inside(resolved, installation.home) || resolved == installation.home) return "";
  const std::string below = resolved.substr(installation.home.size() + 1);
  const auto slash = below.find('/');
  const std::string first = below.substr(0, slash);
  for (const auto& folder : installation.folders) {
    if (Matches(folder.pattern, first)) return (linked ? "leads into " : "is in ") + folder.what;
  }
  if (slash != std::string::npos) return "";
  for (const auto& file : installation.files) {
    if (Matches(file.pattern, below)) return (linked ? "leads to " : "is ") + file.what;
  }
  return "";
}

// The path for a message: control characters escaped, "~" shown as "?"
// (the message line reads it as mark-up).
std::string Shown(const std::string& path) {
  std::string shown = EscapedForMessage(path);
  for (char& c : shown) {
    if (c == '~') c = '?';
  }
  return shown;
}

}  // namespace

void SetProtectedInstallation(const ProtectedInstallation& installation) {
  Protected() = installation;
  if (installation.home.empty()) return;  // nothing protected
  const std::string home = RealPath(installation.home);
  Protected().home = home.empty() ? fs::path(Absolute(installation.home)).lexically_normal().string() : home;
}

std::string OutputCheck::Text() const {
  if (refusal.empty()) return "";
  std::string text = Shown(path) + " " + refusal;
  if (linked) text += " (" + Shown(resolved) + ")";
  return text;
}

OutputCheck CheckOutputTarget(const std::string& path, OutputKind kind) {
  OutputCheck check;
  check.path = path;
  const std::string absolute = Absolute(path);
  bool dangling = false;
  check.resolved = Resolve(absolute, dangling);
  if (dangling) {
    check.refusal = "is a symbolic link to nothing";
    return check;
  }
  check.linked = check.resolved != fs::path(absolute).lexically_normal().string();
  check.refusal = InstallationRefusal(check.resolved, check.linked);
  if (!check.refusal.empty()) return check;
  struct stat file {};
  if (::stat(check.resolved.c_str(), &file) != 0) return check;
  if (kind == OutputKind::File && S_ISREG(file.st_mode) && file.st_nlink > 1) {
    check.refusal = "is a file with more than one hard link";
  } else if (kind == OutputKind::Folder && !S_ISDIR(file.st_mode)) {
    check.refusal = "is not a folder";
  }
  return check;
}

int OpenOutputFile(const std::string& path, OutputMode mode, int& fd, OutputCheck& check) {
  fd = -1;
  check = CheckOutputTarget(path, OutputKind::File);
  if (check.Refused()) return kOutputRefused;
  // The real path is opened without following a link at its end: a link
  // put there since the check is refused, not followed.
  int flags = O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
  if (mode == OutputMode::Append) flags |= O_APPEND;
  bool created = true;
  int opened = ::open(check.resolved.c_str(), flags | O_EXCL, 0644);
  if (opened < 0 && errno == EEXIST) {
    created = false;
    opened = ::open(check.resolved.c_str(), flags, 0644);
  }
  if (opened < 0 && errno == ELOOP && RealPath(check.resolved).empty()) {
    // A link the system follows to something without a path (a pipe or a
    // terminal as /dev/stdout): opened through the link, then judged by
    // what was opened, below.
    created = false;
    opened = ::open(check.resolved.c_str(), flags & ~O_NOFOLLOW, 0644);
  }
  if (opened < 0) {
    if (errno == ELOOP) {
      check.refusal = "became a symbolic link while it was opened";
      return kOutputRefused;
    }
    return ErrorFromErrno(errno);
  }
  // What was opened, once more: its hard links, and the path the system
  // gives the descriptor (a folder on the way swapped for a link).
  struct stat file {};
  std::string refusal;
  if (::fstat(opened, &file) == 0 && S_ISREG(file.st_mode) && file.st_nlink > 1) {
    refusal = "is a file with more than one hard link";
  } else {
    const std::string real = RealPath("/proc/self/fd/" + std::to_string(opened));
    if (!real.empty() && real != check.resolved) refusal = InstallationRefusal(real, true);
  }
  if (!refusal.empty()) {
    ::close(opened);
    if (created) ::unlink(check.resolved.c_str());
    check.refusal = refusal;
    check.linked = true;
    return kOutputRefused;
  }
  // A FIFO or device opened without waiting is written as it comes.
  ::fcntl(opened, F_SETFL, ::fcntl(opened, F_GETFL) & ~O_NONBLOCK);
  if (mode == OutputMode::Replace && S_ISREG(file.st_mode) && !created && ::ftruncate(opened, 0) != 0) {
    const int number = ErrorFromErrno(errno);
    ::close(opened);
    return number;
  }
  fd = opened;
  return 0;
}

int WriteAll(int fd, std::string_view bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return ErrorFromErrno(n < 0 ? errno : EIO);
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int CloseOutputFile(int fd) {
  if (::close(fd) != 0 && errno != EINTR) return ErrorFromErrno(errno);
  return 0;
}

}  // namespace cashbook::platform
