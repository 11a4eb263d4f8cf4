// Where an output may go.  Reports written to a file (--output), the
// statement import's lines for --post (--unmatched-out), the VAT return's
// exports and every print run to a file, a folder or a PDF name a path
// that the user typed or that a settings file holds; one rule decides for
// all of them whether the bytes may land there:
//
//   - the path is taken as the system would open it: after symbolic links
//     (also of the folders on the way) and "..";
//   - a symbolic link that leads to nothing is refused (the file would be
//     made wherever the link points);
//   - a regular file with more than one hard link is refused: any of its
//     other names may be a file of the installation;
//   - a path inside the installation's own files is refused: the folders
//     it protects (company data, backups) and everything in them, and the
//     files directly in the installation folder it names (the control
//     file, the settings, the shipped files, the marks).
//
// The installation registers what it protects (SetProtectedInstallation);
// the platform knows no names of its own.  A refused output is never
// opened, so the file keeps every byte it had and no empty file is left.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cashbook::platform {

// The files of an installation that no output may replace.  Patterns are
// matched without regard to case (an installation on a file system that
// ignores case has one file for "control" and "CONTROL").
struct ProtectedInstallation {
  std::string home;  // the installation folder
  struct Entry {
    std::string pattern;  // a name below home ("CONTROL", "*.MARK") or a folder ("DATA")
    std::string what;     // "the installation's control file"
  };
  std::vector<Entry> folders;  // every path in them is refused
  std::vector<Entry> files;    // names directly in home (fnmatch patterns)
};

// Replaces what is protected; its home is resolved now (an empty home
// protects nothing).
void SetProtectedInstallation(const ProtectedInstallation& installation);

enum class OutputKind { File, Folder };

struct OutputCheck {
  std::string path;      // as given
  std::string resolved;  // absolute, after links and "..": where the bytes would go
  std::string refusal;   // "" when the output may go there; else completes "<path> ...":
                         // "is the installation's control file", "leads to the ..."
  bool linked = false;   // a symbolic link on the way changed where it goes
  bool Refused() const { return !refusal.empty(); }
  // "<path> is the installation's control file", with the real path
  // after it when a link led there: "<path> leads to ... (<resolved>)".
  std::string Text() const;
};

// The rule above for an output about to be made at `path` (relative paths
// from the current directory).  A Folder output makes new files in the
// folder; its own name is what is checked.
OutputCheck CheckOutputTarget(const std::string& path, OutputKind kind);

enum class OutputMode { Replace, Append };

// Opens `path` for an output after CheckOutputTarget (and checks the file
// it opened once more, so that a link put in its place meanwhile is not
// followed).  Replace empties the file only after every check.  Returns 0
// and the descriptor in `fd`; kOutputRefused with `check` telling why; or
// a run-time error number (platform/files.h) with `fd` at -1.
constexpr int kOutputRefused = -73;
int OpenOutputFile(const std::string& path, OutputMode mode, int& fd, OutputCheck& check);

// Writes all of `bytes` to `fd`; 0 or a run-time error number.
int WriteAll(int fd, std::string_view bytes);
// Closes an output opened by OpenOutputFile; 0 or a run-time error number
// (a write the system had held and could not make).
int CloseOutputFile(int fd);

}  // namespace cashbook::platform
