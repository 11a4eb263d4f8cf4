// Who owns a file and who may change it, as the system keeps it: what a
// settings file that decides commands and outputs is judged by.
#pragma once

#include <string>

namespace cashbook::platform {

struct FileOwner {
  bool exists = false;
  bool link = false;  // the name is a symbolic link (not followed)
  unsigned uid = 0;
  unsigned mode = 0;  // permission bits, with the sticky bit
};

// The owner and mode of `path` itself (a link is not followed).
FileOwner OwnerOf(const std::string& path);

// The user the package runs as (its effective user id).
unsigned CurrentUser();

}  // namespace cashbook::platform
