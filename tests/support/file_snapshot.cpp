#include "tests/support/file_snapshot.h"

#include <filesystem>
#include <system_error>

#include "tests/support/program_harness.h"

namespace cashbook::testing {

FileSnapshot FilesOf(const std::string& folder) {
  namespace fs = std::filesystem;
  FileSnapshot files;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (it->is_regular_file(code) && !it->is_symlink(code)) {
      files[it->path().string()] = ReadFileBytes(it->path().string());
    }
  }
  return files;
}

std::string Changed(const FileSnapshot& before, const FileSnapshot& after) {
  std::string changed;
  for (const auto& [name, bytes] : after) {
    if (name.find("/DATA/LOCK") != std::string::npos && bytes.empty()) continue;
    const auto found = before.find(name);
    if (found == before.end()) {
      changed += " new:" + name;
    } else if (found->second != bytes) {
      changed += " changed:" + name;
    }
  }
  for (const auto& [name, bytes] : before) {
    if (!after.count(name)) changed += " gone:" + name;
  }
  return changed;
}

}  // namespace cashbook::testing
