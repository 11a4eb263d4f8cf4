#include "common/installation.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "common/records.h"
#include "platform/escaped_text.h"
#include "platform/files.h"
#include "platform/shipped_files.h"
#include "platform/output_target.h"
#include "platform/printer.h"
#include "toolkit/text.h"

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

// The ignored printer output not yet told in this run, and whether it was.
struct IgnoredOutputNotice {
  std::string pending;
  bool told = false;
};
IgnoredOutputNotice& NoticeSlot() {
  static IgnoredOutputNotice notice;
  return notice;
}

}  // namespace

InstallationSettings LoadInstallationSettings() { return LoadInstallationSettings("."); }

InstallationSettings LoadInstallationSettings(const std::string& home) {
  InstallationSettings settings;
  const std::string file = home == "." ? std::string(kSettingsFileName) : (fs::path(home) / kSettingsFileName).string();
  // Through the platform, which never waits on a FIFO in the file's place.
  std::string text;
  if (platform::ReadWholeFile(file, text, kLongestSettingsFile) != 0) text.clear();
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    line = Trim(line, kWhiteSpace);
    if (line.empty() || line[0] == '#' || line[0] == ';') continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string name = Trim(line.substr(0, equals), kWhiteSpace);
    const std::string value = Trim(line.substr(equals + 1), kWhiteSpace);
    if (name == "printer_check") {
      settings.printerCheck = value == "Y" ? "Y" : "N";
    } else if (name == "keypad") {
      settings.keypad = value == "Y" ? "Y" : "N";
    } else if (name == "printer_name") {
      settings.printerName = value;
    } else if (name == "display") {
      settings.display = value == "C" ? "C" : "M";
    } else if (name == "page_order") {
      settings.pageOrder = value == "S" ? "S" : "M";
    } else if (name == "print_to_port") {
      settings.printToPort = value == "0" || value.empty() ? 0 : -1;
    } else if (name == "mtd_service") {
      settings.mtdService = value == "sandbox" ? "sandbox" : "live";
    } else if (name == "mtd_client_id") {
      settings.mtdClientId = value;
    } else if (name == "mtd_client_secret") {
      settings.mtdClientSecret = value;
    } else if (name == "mtd_redirect_port") {
      const int port = std::atoi(value.c_str());
      settings.mtdRedirectPort = port > 0 && port < 65536 ? port : 0;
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
  // The notice speaks of the settings file as it was read last.
  NoticeSlot().pending.clear();
  const InstallationSettings defaults;
  if (settings.printerOutputKind != defaults.printerOutputKind ||
      settings.printerOutputTarget != defaults.printerOutputTarget) {
    // A print command runs as this user, and a file output writes where
    // this user may: only settings nobody else can change decide them.
    const std::string distrust = SettingsDistrust(platform::OwnerOf(file), platform::OwnerOf(home),
                                                  platform::CurrentUser());
    if (!distrust.empty()) {
      settings.printerOutputIgnored = distrust;
      settings.printerOutputKind = defaults.printerOutputKind;
      settings.printerOutputTarget = defaults.printerOutputTarget;
      IgnoredOutputNotice& notice = NoticeSlot();
      if (!notice.told) notice.pending = IgnoredPrinterOutputNotice(settings);
    }
  }
  if (!PrinterOverride().empty()) {
    settings.printToPort = -1;
    settings.printerOutputKind = "file";
    settings.printerOutputTarget = PrinterOverride();
    settings.printerOutputIgnored.clear();
  }
  return settings;
}

std::string SettingsDistrust(const platform::FileOwner& file, const platform::FileOwner& folder, unsigned user) {
  if (!file.exists) return "";
  if (file.link) return "the file is a symbolic link";
  if (file.uid != user && file.uid != 0) return "another user owns the file";
  if ((file.mode & S_IWOTH) != 0) return "every user may change the file";
  if ((file.mode & S_IWGRP) != 0) return "its group may change the file";
  // Whoever may write the folder may put another file in its place; in a
  // sticky folder only the file's owner and the folder's owner may.
  if (folder.exists) {
    if (folder.uid != user && folder.uid != 0) return "another user owns its folder";
    if ((folder.mode & S_ISVTX) == 0) {
      if ((folder.mode & S_IWOTH) != 0) return "every user may replace it in its folder";
      if ((folder.mode & S_IWGRP) != 0) return "its group may replace it in its folder";
    }
  }
  return "";
}

std::string IgnoredPrinterOutputNotice(const InstallationSettings& settings) {
  if (settings.printerOutputIgnored.empty()) return "";
  return std::string("The printer output in ") + kSettingsFileName + " is ignored because " +
         settings.printerOutputIgnored + "; reports go to the folder " + settings.printerOutputTarget + ".";
}

std::string TakeIgnoredPrinterOutputNotice() {
  IgnoredOutputNotice& notice = NoticeSlot();
  if (notice.told || notice.pending.empty()) return "";
  notice.told = true;
  return std::move(notice.pending);
}

void ProtectInstallationFiles(const std::string& home) {
  platform::ProtectedInstallation installation;
  installation.home = home;
  installation.folders = {{"DATA", "the installation's data folder"}, {"BACKUP", "the installation's backup folder"}};
  // Each file with the names it is written under before it is renamed
  // into place ("CONTROL.NEW", "CASHBOOK.INI.new").
  installation.files = {{"CONTROL", "the installation's control file"},
                        {"CONTROL.*", "the installation's control file"},
                        {kSettingsFileName, "the installation's settings file"},
                        {std::string(kSettingsFileName) + ".*", "the installation's settings file"},
                        {"*.MARK", "a mark file of the installation"},
                        {"MTDDEVICE", "the installation's device id"},
                        {"MTDDEVICE.*", "the installation's device id"}};
  for (const std::string& name : ShippedFileNames(platform::ShippedFilesFolder())) {
    installation.files.push_back({name, "a file the installation ships"});
    installation.files.push_back({name + ".*", "a file the installation ships"});
  }
  platform::SetProtectedInstallation(installation);
}

namespace {

// Writes the settings file `file` beside itself and renames it into place.
Status WriteSettingsFile(const fs::path& file, const InstallationSettings& settings) {
  std::ostringstream out;
  out << "# Cashbook installation settings, kept by the main menu.\n"
      << "printer_check=" << settings.printerCheck << "\n"
      << "keypad=" << settings.keypad << "\n"
      << "printer_name=" << settings.printerName << "\n"
      << "display=" << settings.display << "\n"
      << "print_to_port=" << (settings.printToPort != 0 ? 1 : 0) << "\n"
      << "# page_order=M lists a page's receipts and payments in one list by date,\n"
      << "# S the receipts by date, then the payments by date.\n"
      << "page_order=" << settings.pageOrder << "\n"
      << "# file:NAME appends to a file, folder:NAME writes one file per print run,\n"
      << "# command:LINE feeds the print run to a command (e.g. command:lp -o raw),\n"
      << "# pdf:NAME makes each print run that PDF, pdffolder:NAME one PDF per run.\n"
      << "printer_output=" << settings.printerOutputKind << ":" << settings.printerOutputTarget
      << "\n";
  // Making Tax Digital: written only once set, so that an installation
  // that never uses it keeps the file it had.
  const InstallationSettings defaults;
  if (settings.mtdService != defaults.mtdService || !settings.mtdClientId.empty() ||
      !settings.mtdClientSecret.empty() || settings.mtdRedirectPort != 0) {
    out << "# Making Tax Digital: mtd_service=live or sandbox; the client id and secret\n"
        << "# of the application registered with HMRC; the sign-in's port on 127.0.0.1.\n"
        << "mtd_service=" << settings.mtdService << "\n"
        << "mtd_client_id=" << settings.mtdClientId << "\n"
        << "mtd_client_secret=" << settings.mtdClientSecret << "\n";
    if (settings.mtdRedirectPort != 0) out << "mtd_redirect_port=" << settings.mtdRedirectPort << "\n";
  }
  // A client secret is kept from every other user.
  const int failure = settings.mtdClientSecret.empty() ? platform::ReplaceWholeFile(file.string(), out.str())
                                                       : platform::ReplaceOwnerOnlyFile(file.string(), out.str());
  if (failure != 0) {
    return Status::Error("Cannot write the settings file " + file.string() + ": " + platform::ErrorDescription(failure),
                         failure);
  }
  return Status::Ok();
}

}  // namespace

Status SaveInstallationSettings(const InstallationSettings& settings) {
  return WriteSettingsFile(kSettingsFileName, settings);
}

namespace {

platform::PrinterSetting SettingOf(const InstallationSettings& settings) {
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
  return setting;
}

}  // namespace

std::string PrinterOutputRefusal(const platform::PrinterSetting& setting) {
  if (setting.kind == platform::PrinterSetting::Command) return "";
  const bool folder =
      setting.kind == platform::PrinterSetting::Folder || setting.kind == platform::PrinterSetting::PdfFolder;
  const platform::OutputCheck check =
      platform::CheckOutputTarget(setting.target, folder ? platform::OutputKind::Folder : platform::OutputKind::File);
  return check.Refused() ? "Not printed: " + check.Text() : "";
}

std::string PrinterOutputRefusal(const InstallationSettings& settings) {
  return PrinterOutputRefusal(SettingOf(settings));
}

void ApplyPrinterOutput(const InstallationSettings& settings) {
  ProtectInstallationFiles();
  const platform::PrinterSetting setting = SettingOf(settings);
  platform::SetPrinterSetting(setting);
  platform::SetPrinterRefusal(PrinterOutputRefusal(setting));
}

void SetMonochromeOverride(bool on) { MonochromeSlot() = on; }

void SetPrinterOverride(const std::string& file) { OverrideSlot() = file; }
const std::string& PrinterOverride() { return OverrideSlot(); }

Status CopyShippedFiles(const std::string& home) {
  namespace fs = std::filesystem;
  const fs::path share = platform::ShippedFilesFolder();
  for (const std::string& name : ShippedFileNames(share.string())) {
    std::error_code code;
    const fs::path target = fs::path(home) / name;
    if (!fs::exists(target, code) && fs::exists(share / name, code)) {
      if (const int failure = platform::CopyFile((share / name).string(), target.string())) {
        return Status::Error("Cannot copy " + name + " into " + home + ": " + platform::ErrorDescription(failure),
                             failure);
      }
    }
  }
  return Status::Ok();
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
    const std::string path = (fs::path(home) / folder).string();
    if (const int failure = platform::MakeFolders(path)) {
      return Status::Error("Cannot create " + path + ": " + platform::ErrorDescription(failure), failure);
    }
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
    if (Status written = WriteSettingsFile(settings, defaults); !written) return written;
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
