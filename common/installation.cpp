#include "common/installation.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "common/records.h"
#include "platform/escaped_text.h"
#include "platform/files.h"
#include "platform/printer.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kLongestSettingsFile = 64 * 1024;
constexpr std::size_t kLargestShippedFile = 4u << 20;

std::string& OverrideSlot() {
  static std::string file;
  return file;
}

bool& MonochromeSlot() {
  static bool on = false;
  return on;
}

std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

}  // namespace

InstallationSettings LoadInstallationSettings() {
  InstallationSettings settings;
  // Through the platform, which never waits on a FIFO in the file's place.
  std::string text;
  if (platform::ReadWholeFile(kSettingsFileName, text, kLongestSettingsFile) != 0) text.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, equals));
    const std::string value = Trim(line.substr(equals + 1));
    if (name == "printer_check") {
      settings.printerCheck = value == "Y" ? "Y" : "N";
    } else if (name == "keypad") {
      settings.keypad = value == "Y" ? "Y" : "N";
    } else if (name == "printer_name") {
      settings.printerName = value;
    } else if (name == "display") {
      settings.display = value == "C" ? "C" : "M";
    } else if (name == "print_to_port") {
      settings.printToPort = value == "0" || value.empty() ? 0 : -1;
    } else if (name == "printer_output") {
      const auto colon = value.find(':');
      const std::string kind = colon == std::string::npos ? value : value.substr(0, colon);
      const std::string target = colon == std::string::npos ? "" : value.substr(colon + 1);
      if ((kind == "file" || kind == "folder" || kind == "command" || kind == "pdf" || kind == "pdffolder") &&
          !target.empty()) {
        settings.printerOutputKind = kind;
        settings.printerOutputTarget = target;
      }
    }
  }
  if (MonochromeSlot()) settings.display = "M";
  if (!PrinterOverride().empty()) {
    settings.printToPort = -1;
    settings.printerOutputKind = "file";
    settings.printerOutputTarget = PrinterOverride();
  }
  return settings;
}

namespace {

// Writes the settings file `file` beside itself and renames it into place.
bool WriteSettingsFile(const fs::path& file, const InstallationSettings& settings, std::string& error) {
  std::ostringstream out;
  out << "# Cashbook installation settings, kept by the main menu.\n"
      << "printer_check=" << settings.printerCheck << "\n"
      << "keypad=" << settings.keypad << "\n"
      << "printer_name=" << settings.printerName << "\n"
      << "display=" << settings.display << "\n"
      << "print_to_port=" << (settings.printToPort != 0 ? 1 : 0) << "\n"
      << "# file:NAME appends to a file, folder:NAME writes one file per print run,\n"
      << "# command:LINE feeds the print run to a command (e.g. command:lp -o raw),\n"
      << "# pdf:NAME makes each print run that PDF, pdffolder:NAME one PDF per run.\n"
      << "printer_output=" << settings.printerOutputKind << ":" << settings.printerOutputTarget
      << "\n";
  if (const int failure = platform::ReplaceWholeFile(file.string(), out.str())) {
    error = "Cannot write the settings file " + file.string() + ": " + platform::ErrorDescription(failure);
    return false;
  }
  return true;
}

}  // namespace

Status SaveInstallationSettings(const InstallationSettings& settings) {
  std::string error;
  if (!WriteSettingsFile(kSettingsFileName, settings, error)) return Status::Error(error);
  return Status::Ok();
}

namespace {

// The real path of `path` (which need not exist: its folder is resolved
// and its name appended), or "" when its folder does not exist.
std::string ResolvedPath(const std::string& path) {
  namespace fs = std::filesystem;
  std::error_code code;
  const fs::path absolute = fs::absolute(path, code);
  if (code) return "";
  fs::path resolved = fs::weakly_canonical(absolute, code);
  if (code) return "";
  return resolved.lexically_normal().string();
}

bool Inside(const std::string& path, const std::string& folder) {
  return path == folder || (path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
                            path[folder.size()] == '/');
}

// Whether the setting file or its folder can be changed by someone who
// should not: others, or a group the installation is not shared with.
std::string CommandRefusal() {
  struct stat folder {};
  struct stat file {};
  if (::stat(".", &folder) != 0) return "";
  const bool groupShared = (folder.st_mode & S_IWGRP) != 0;
  if ((folder.st_mode & S_IWOTH) != 0 && (folder.st_mode & S_ISVTX) == 0) {
    return "Print command refused: every user may write the folder";
  }
  if (::lstat(kSettingsFileName, &file) != 0) return "";
  if (S_ISLNK(file.st_mode)) return "Print command refused: CASHBOOK.INI is a link";
  if ((file.st_mode & S_IWOTH) != 0) return "Print command refused: every user may change CASHBOOK.INI";
  if ((file.st_mode & S_IWGRP) != 0 && !groupShared) {
    return "Print command refused: its group may change CASHBOOK.INI";
  }
  return "";
}

}  // namespace

std::string PrinterOutputRefusal(const InstallationSettings& settings) {
  namespace fs = std::filesystem;
  if (settings.printerOutputKind == "command") return CommandRefusal();
  const std::string target = ResolvedPath(settings.printerOutputTarget);
  const std::string home = ResolvedPath(".");
  if (target.empty() || home.empty()) return "";
  // "Not printed: " + 18 + " is part of the installation" fills the
  // message line's 58 characters.
  std::string shown = platform::EscapedForMessage(settings.printerOutputTarget);
  if (shown.size() > 18) shown = shown.substr(0, 15) + "...";
  const std::string refused = "Not printed: " + shown + " is part of the installation";
  for (const char* folder : {"DATA", "BACKUP"}) {
    if (Inside(target, home + "/" + folder)) return refused;
  }
  if (settings.printerOutputKind != "file") return "";
  struct stat link {};
  struct stat linked {};
  if (::lstat(settings.printerOutputTarget.c_str(), &link) == 0 && S_ISLNK(link.st_mode) &&
      ::stat(settings.printerOutputTarget.c_str(), &linked) != 0) {
    return "Not printed: " + shown + " is a link to nothing";
  }
  const fs::path parent = fs::path(target).parent_path();
  if (parent.string() != home) return "";
  const std::string name = fs::path(target).filename().string();
  std::vector<std::string> own = ShippedFileNames(CASHBOOK_SHARE_DIR);
  for (const char* file : {"CONTROL", "CONTROL.NEW", kSettingsFileName, "CASHBOOK.INI.new"}) own.push_back(file);
  if (std::find(own.begin(), own.end(), name) != own.end()) return refused;
  if (name.rfind("YEAREND-", 0) == 0 && name.size() > 5 && name.substr(name.size() - 5) == ".MARK") return refused;
  return "";
}

void ApplyPrinterOutput(const InstallationSettings& settings) {
  platform::PrinterSetting setting;
  if (settings.printerOutputKind == "file") {
    setting.kind = platform::PrinterSetting::File;
  } else if (settings.printerOutputKind == "command") {
    setting.kind = platform::PrinterSetting::Command;
  } else if (settings.printerOutputKind == "pdf") {
    setting.kind = platform::PrinterSetting::Pdf;
  } else if (settings.printerOutputKind == "pdffolder") {
    setting.kind = platform::PrinterSetting::PdfFolder;
  } else {
    setting.kind = platform::PrinterSetting::Folder;
  }
  setting.target = settings.printerOutputTarget;
  platform::SetPrinterSetting(setting);
  platform::SetPrinterRefusal(PrinterOutputRefusal(settings));
}

void SetMonochromeOverride(bool on) { MonochromeSlot() = on; }

void SetPrinterOverride(const std::string& file) { OverrideSlot() = file; }
const std::string& PrinterOverride() { return OverrideSlot(); }

void CopyShippedFiles(const std::string& home) {
  namespace fs = std::filesystem;
  const fs::path share = CASHBOOK_SHARE_DIR;
  for (const std::string& name : ShippedFileNames(share.string())) {
    std::error_code code;
    const fs::path target = fs::path(home) / name;
    if (!fs::exists(target, code) && fs::exists(share / name, code)) {
      fs::copy_file(share / name, target, code);
    }
  }
}

std::vector<std::string> ShippedFileNames(const std::string& shareDir) {
  namespace fs = std::filesystem;
  std::vector<std::string> names;
  std::error_code code;
  for (fs::directory_iterator it(shareDir, code), end; !code && it != end; it.increment(code)) {
    if (it->is_regular_file(code)) names.push_back(it->path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool HasInstallation(const std::string& home) {
  std::error_code code;
  return fs::exists(fs::path(home) / "CONTROL", code);
}

Status CreateInstallation(const std::string& home, const std::string& shareDir) {
  std::error_code code;
  for (const char* folder : {"DATA", "PRINTOUT", "BACKUP"}) {
    fs::create_directories(fs::path(home) / folder, code);
    if (code) return Status::Error("Cannot create " + (fs::path(home) / folder).string() + ": " + code.message());
  }
  // Each shipped file is copied whole (written beside, flushed and
  // renamed), and the control file comes last: until it is there the
  // folder is no installation, so a set-up that stops halfway is made
  // again from the start, never left without its starter chart.
  for (const std::string& name : ShippedFileNames(shareDir)) {
    const fs::path target = fs::path(home) / name;
    if (fs::exists(target, code)) continue;
    const std::string source = (fs::path(shareDir) / name).string();
    std::string bytes;
    if (const Status read = platform::ReadFileText(source, kLargestShippedFile, bytes); !read) {
      return Status::Error("Cannot copy " + read.text(), read.code());
    }
    if (const int failure = platform::ReplaceWholeFile(target.string(), bytes)) {
      return Status::Error("Cannot copy " + name + " into " + home + ": " + platform::ErrorDescription(failure),
                           failure);
    }
  }
  const fs::path settings = fs::path(home) / kSettingsFileName;
  if (!fs::exists(settings, code)) {
    // Reports go to files in PRINTOUT/, read on this system: UTF-8 text
    // with LF line ends rather than a printer's code page 437.
    InstallationSettings defaults;
    defaults.printerName = kTextFilePrinterName;
    std::string error;
    if (!WriteSettingsFile(settings, defaults, error)) return Status::Error(error);
  }
  const fs::path control = fs::path(home) / "CONTROL";
  if (!fs::exists(control, code)) {
    // A control header whose next free record is 2: no company profiles.
    ControlHeader header;
    header.nextFreeRecord = 2;
    std::string bytes(512, '\0');
    Encode(header, reinterpret_cast<std::uint8_t*>(bytes.data()));
    if (const int failure = platform::ReplaceWholeFile(control.string(), bytes)) {
      return Status::Error("Cannot create the control file in " + home + ": " + platform::ErrorDescription(failure),
                           failure);
    }
  }
  if (const int failure = platform::SyncFolder(home)) {
    return Status::Error("Cannot flush " + home + ": " + platform::ErrorDescription(failure), failure);
  }
  return Status::Ok();
}

}  // namespace cashbook
