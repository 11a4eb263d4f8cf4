/*
 * Reads the regular files below a folder into a map from name to bytes and compares two such maps.
 * FilesOf uses the whole path as the name and FilesUnder the path inside the folder, so Changed
 * needs two snapshots taken by the same function.
 */
#include "tests/support/file_snapshot.h"

#include <filesystem>
#include <system_error>

#include "tests/support/program_harness.h"

namespace cashbook::testing {

FileSnapshot FilesOf(const std::string& folder) {
  namespace fs = std::filesystem;
  FileSnapshot files;
  std::error_code code;
  // With the error code given, a folder that cannot be opened ends the loop at once instead of
  // throwing, and the map stays empty.
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (it->is_regular_file(code) && !it->is_symlink(code)) {
      files[it->path().string()] = ReadFileBytes(it->path().string());
    }
  }
  return files;
}

FileSnapshot FilesUnder(const std::string& folder, const std::function<bool(const std::string& name)>& leaveOut) {
  namespace fs = std::filesystem;
  FileSnapshot files;
  std::error_code code;
  for (fs::recursive_directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
    if (!it->is_regular_file(code) || it->is_symlink(code)) continue;
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (leaveOut && leaveOut(name)) continue;
    files[name] = ReadFileBytes(it->path().string());
  }
  return files;
}

bool IsLockFile(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  // Looks at four characters after the last slash: "DATA/LOCK.1" is a lock file, "LOCKS/A" is not.
  return name.compare(slash == std::string::npos ? 0 : slash + 1, 4, "LOCK") == 0;
}

std::string Changed(const FileSnapshot& before, const FileSnapshot& after) {
  std::string changed;
  for (const auto& [name, bytes] : after) {
    // A lock file that holds bytes is still compared like the others.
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
