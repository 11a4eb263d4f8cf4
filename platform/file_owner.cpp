#include "platform/file_owner.h"

#include <sys/stat.h>
#include <unistd.h>

namespace cashbook::platform {

FileOwner OwnerOf(const std::string& path) {
  FileOwner owner;
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return owner;
  owner.exists = true;
  owner.link = S_ISLNK(info.st_mode);
  owner.uid = info.st_uid;
  owner.mode = info.st_mode & 07777;
  return owner;
}

unsigned CurrentUser() { return ::geteuid(); }

}  // namespace cashbook::platform
