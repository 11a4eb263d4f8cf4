#include "common/installation.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "common/records.h"
#include "platform/printer.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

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
  std::ifstream in(kSettingsFileName);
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
  const fs::path temporary = file.string() + ".new";
  {
    std::ofstream stream(temporary, std::ios::trunc);
    stream << out.str();
    stream.flush();
    if (!stream) {
      error = "Cannot write the settings file " + file.string();
      return false;
    }
  }
  std::error_code code;
  std::filesystem::rename(temporary, file, code);
  if (code) {
    error = "Cannot replace the settings file: " + code.message();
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

namespace {

void SyncFolder(const std::string& folder) {
  const int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

}  // namespace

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
  const fs::path control = fs::path(home) / "CONTROL";
  if (!fs::exists(control, code)) {
    // A control header whose next free record is 2: no company profiles.
    // Written beside and renamed, so that a control file is never short.
    ControlHeader header;
    header.nextFreeRecord = 2;
    std::string bytes(512, '\0');
    Encode(header, reinterpret_cast<std::uint8_t*>(bytes.data()));
    const fs::path temporary = fs::path(home) / "CONTROL.NEW";
    {
      std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
      file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      file.flush();
      if (!file) return Status::Error("Cannot create the control file in " + home);
    }
    fs::rename(temporary, control, code);
    if (code) return Status::Error("Cannot create the control file in " + home + ": " + code.message());
  }
  for (const std::string& name : ShippedFileNames(shareDir)) {
    const fs::path target = fs::path(home) / name;
    if (fs::exists(target, code)) continue;
    fs::copy_file(fs::path(shareDir) / name, target, code);
    if (code) return Status::Error("Cannot copy " + name + " into " + home + ": " + code.message());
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
  SyncFolder(home);
  return Status::Ok();
}

}  // namespace cashbook
