// What the prompts for a file name (a bank statement, a chart file) tell
// and offer: the folder a relative path is read from, and the folder of
// the last file read through such a prompt in this run of the package.
#pragma once

#include <string>

namespace cashbook {

// The folder a relative path typed at a prompt is read from: the
// installation folder, where the package runs.
std::string FolderOfRelativePaths();

// `typed` as the package opens it: "~/" is the home folder, a relative
// path is taken from FolderOfRelativePaths, so that a message about it
// names the file in full.
std::string FullPathOfTyped(const std::string& typed);

// The folder of the last file read through a file prompt, ending in "/",
// or "" when none was read yet.  It lasts while the package runs (every
// program of one run shares it), so the next prompt can offer it.
std::string LastFolderUsed();
void RememberFolderUsed(const std::string& fullPath);

}  // namespace cashbook
