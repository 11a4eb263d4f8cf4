#include "platform/shipped_files.h"

#include <filesystem>
#include <system_error>

namespace cashbook::platform {

namespace fs = std::filesystem;

std::string ShippedFilesFolderFor(const std::string& executableFolder) {
  const fs::path folder = executableFolder;
  const fs::path installed = (folder / ".." / "share" / "cashbook").lexically_normal();
  const fs::path buildTree = folder / "share";
  std::error_code code;
  if (fs::is_directory(installed, code)) return installed.string();
  if (fs::is_directory(buildTree, code)) return buildTree.string();
  return installed.string();
}

const std::string& ShippedFilesFolder() {
  static const std::string folder = [] {
    std::error_code code;
    const fs::path executable = fs::read_symlink("/proc/self/exe", code);
    // Without /proc the executable cannot be found: the folder of a
    // system installation is the best guess.
    if (code) return std::string("/usr/share/cashbook");
    return ShippedFilesFolderFor(executable.parent_path().string());
  }();
  return folder;
}

}  // namespace cashbook::platform
