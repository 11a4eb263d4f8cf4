// Every file of a folder with its bytes, and what differs between two such
// snapshots: the tests that run the package on hostile or odd files check
// with them that nothing of the installation changed.
#pragma once

#include <map>
#include <string>

namespace cashbook::testing {

using FileSnapshot = std::map<std::string, std::string>;

// Every regular file below `folder` (links not followed) and its bytes.
FileSnapshot FilesOf(const std::string& folder);

// The files that differ, as " new:NAME", " changed:NAME" and " gone:NAME";
// "" when none does.  A company's empty lock file is the lock's own (a
// writing program makes it) and does not count.
std::string Changed(const FileSnapshot& before, const FileSnapshot& after);

}  // namespace cashbook::testing
