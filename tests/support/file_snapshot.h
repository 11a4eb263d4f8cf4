// Every file of a folder with its bytes, and what differs between two such
// snapshots: the tests that run the package on hostile or odd files check
// with them that nothing of the installation changed.
#pragma once

#include <functional>
#include <map>
#include <string>

namespace cashbook::testing {

using FileSnapshot = std::map<std::string, std::string>;

// Every regular file below `folder` (links not followed) and its bytes.
FileSnapshot FilesOf(const std::string& folder);

// Every regular file below `folder` (links not followed) and its bytes, by
// its name inside the folder ("DATA/TRANDEMO"), leaving out the files for
// which `leaveOut` (given that name) is true.  A folder that does not
// exist holds no files.
FileSnapshot FilesUnder(const std::string& folder,
                        const std::function<bool(const std::string& name)>& leaveOut = nullptr);

// Whether the file of that name is a lock file (its last part begins with
// "LOCK"): taking a lock makes one, and it holds nothing of the books.
bool IsLockFile(const std::string& name);

// The files that differ, as " new:NAME", " changed:NAME" and " gone:NAME";
// "" when none does.  A company's empty lock file is the lock's own (a
// writing program makes it) and does not count.
std::string Changed(const FileSnapshot& before, const FileSnapshot& after);

}  // namespace cashbook::testing
