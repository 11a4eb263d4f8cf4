// Where the files the package ships (printer drivers, screen forms, help
// screens, the starter chart, the statement profiles) are found: beside
// the executable, so that a package unpacked or moved anywhere works.
//
//   <dir>/../share/cashbook   an installation (/usr/bin/cashbook finds
//                             /usr/share/cashbook)
//   <dir>/share               the build tree (build/cashbook finds
//                             build/share)
//
// where <dir> is the folder of the running executable (/proc/self/exe).
#pragma once

#include <string>

namespace cashbook::platform {

// The folder of the shipped files: the first of the two above that is a
// folder, or the installed one when neither is (so that a message about a
// missing file names where it was looked for).  Found once per process.
const std::string& ShippedFilesFolder();

// The same choice for an executable in `executableFolder` (for tests).
std::string ShippedFilesFolderFor(const std::string& executableFolder);

}  // namespace cashbook::platform
