#include "common/file_prompt.h"

#include <cstdlib>
#include <filesystem>

namespace cashbook {
namespace {

// One value for the whole run of the package, not for one program: the
// prompts that offer it are in different programs.
std::string& LastFolder() {
  static std::string folder;
  return folder;
}

}  // namespace

std::string FolderOfRelativePaths() {
  std::error_code ignored;
  return std::filesystem::current_path(ignored).string();
}

std::string FullPathOfTyped(const std::string& typed) {
  if (typed.empty()) return typed;
  if (typed.rfind("~/", 0) == 0) {
    const char* home = std::getenv("HOME");
    return home != nullptr ? std::string(home) + typed.substr(1) : typed;
  }
  if (typed.front() == '/') return typed;
  const std::string folder = FolderOfRelativePaths();
  if (folder.empty()) return typed;
  return (std::filesystem::path(folder) / typed).lexically_normal().string();
}

std::string LastFolderUsed() { return LastFolder(); }

void RememberFolderUsed(const std::string& fullPath) {
  const std::filesystem::path folder = std::filesystem::path(fullPath).parent_path();
  if (folder.empty()) return;
  std::string text = folder.string();
  if (text.back() != '/') text += '/';
  LastFolder() = text;
}

}  // namespace cashbook
