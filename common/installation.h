// The installation: the folder that holds the control file, the company
// data folder, the files every installation ships (the printer drivers
// "PRINTERS.DRV", the forms "NOM.SCC" and "NOM.SCM", the help screens
// "IOERROR.HLP" and "SETUP.HLP", the starter chart "STARTER.CHT") and the
// settings file "CASHBOOK.INI" that keeps the main menu's settings.  The
// package runs with the installation folder as its current directory.
//
//   <home>/CONTROL            control file
//   <home>/DATA/<STEM><CODE>  per-company files (TRAN, PAGE, NOMINAL, ...)
//   <home>/CASHBOOK.INI       menu settings and the printer output
//   <home>/BACKUP/            backups before a year end or a removal
//   <home>/PRINTOUT/          print runs when printing to a folder
#pragma once

#include <string>
#include <vector>

#include "platform/file_owner.h"
#include "platform/printer.h"
#include "platform/shipped_files.h"
#include "platform/status.h"

namespace cashbook {

constexpr const char* kSettingsFileName = "CASHBOOK.INI";
constexpr const char* kDataDirectory = "DATA/";

struct InstallationSettings {
  std::string printerCheck = "N";  // "Y": ask the printer for its status
  std::string keypad = "N";        // "Y": Num Lock on while numbers are edited
  std::string printerName;         // selects the PRINTERS.DRV record
  std::string display = "C";       // "C" colour, anything else monochrome
  int printToPort = 0;             // reports go to the printer when not 0
  // How a cashbook page lists its entries, each list by date: "M" one
  // list of receipts and payments mixed, "S" the receipts, then the
  // payments.
  std::string pageOrder = "M";
  // Where the printer device "LPT1:BIN" goes: "file", "folder" or
  // "command", and the file, folder or command line.
  std::string printerOutputKind = "folder";
  std::string printerOutputTarget = "PRINTOUT";
  // Why the printer output the settings file names was not taken (see
  // SettingsDistrust), "" when it was or when it names the default.
  std::string printerOutputIgnored;
  // Making Tax Digital: which of the tax authority's services the MTD
  // commands use ("live" or "sandbox"), the client id and secret of the
  // application as registered with the authority (the package ships
  // none), and the port on 127.0.0.1 that awaits the sign-in's answer.
  // A settings file that holds a secret is kept readable by its owner
  // only.
  std::string mtdService = "live";
  std::string mtdClientId;
  std::string mtdClientSecret;
  int mtdRedirectPort = 0;  // 0: the default port
};

// Reads the settings file of the installation in the current directory;
// a missing file gives the defaults.  Unknown lines are ignored.  A
// settings file that SettingsDistrust finds others may change is read for
// the display settings only: its printer output (a print command, a file
// or a PDF anywhere) is left at the default, the folder PRINTOUT.
InstallationSettings LoadInstallationSettings();
// The same for the installation in folder `home`.
InstallationSettings LoadInstallationSettings(const std::string& home);

// Why a settings file owned and kept as `file` in a folder kept as
// `folder` must not decide print commands and outputs for the user
// `user`, completing "... because <reason>"; "" when it may.  Only the
// user and root may own it, and nobody else may change it: neither its
// group nor every user, nor replace it in a folder they may write (a
// sticky folder lets only the owners replace it).  A symbolic link is
// refused: what it leads to is not judged.
std::string SettingsDistrust(const platform::FileOwner& file, const platform::FileOwner& folder, unsigned user);

// The sentence that says a settings file's printer output was ignored and
// why, or "": given the first time it is asked for in a run, "" after.
std::string TakeIgnoredPrinterOutputNotice();
// The same sentence for `settings` (without the once-only rule), or "".
std::string IgnoredPrinterOutputNotice(const InstallationSettings& settings);

// Registers the installation in `home` (the current directory unless
// given) with the output rule (platform/output_target.h): its data and
// backup folders, the control file, the settings, the shipped files and
// the marks.
void ProtectInstallationFiles(const std::string& home = ".");
// Writes the settings file; an error with its reason on failure.
Status SaveInstallationSettings(const InstallationSettings& settings);

// The driver record (PRINTERS.DRV) for report files: UTF-8 text.
constexpr const char* kTextFilePrinterName = "TEXT-UTF8";

// Applies the printer output of the settings to the printer device.
// An output that PrinterOutputRefusal refuses is applied refused.
void ApplyPrinterOutput(const InstallationSettings& settings);

// Why the printer output of `settings` must not be used, or "": a file or
// folder that the output rule refuses (part of the installation itself, a
// link to nothing, a file with more than one hard link), as a sentence
// for ShowNotice: "Not printed: DATA/TRANDEMO is in the ...".
std::string PrinterOutputRefusal(const InstallationSettings& settings);
// The same for the printer device as it is set now.
std::string PrinterOutputRefusal(const platform::PrinterSetting& setting);

// Command-line overrides for batch runs (--printer-out): when set, the
// printer device is this file and printing to the port is on, whatever the
// settings file says.
void SetPrinterOverride(const std::string& file);
const std::string& PrinterOverride();

// Command-line override (--mono): the display switch becomes "M" whatever
// the settings file says.
void SetMonochromeOverride(bool on);

// Makes an installation in `home`: the folder, the control file with no
// companies, CASHBOOK.INI with the default settings (reports to PRINTOUT/
// through the UTF-8 text driver), the shipped files of
// `shareDir` (printer drivers, forms, help screens, the starter chart),
// DATA/, PRINTOUT/ and BACKUP/.  Parts that exist are left as they are, so
// it also completes an older installation.  This is the one routine that
// makes installations; the demo builder uses it too.
Status CreateInstallation(const std::string& home, const std::string& shareDir = platform::ShippedFilesFolder());

// Whether `home` holds an installation (its control file).
bool HasInstallation(const std::string& home);

// Copies the shipped installation files from the build's share folder into
// `home` when they are missing there; the first that cannot be copied
// stops the copying with its name.
Status CopyShippedFiles(const std::string& home);

// The names of the files shipped with an installation (printer drivers,
// screen forms, help screens): every regular file of `shareDir`, sorted.
std::vector<std::string> ShippedFileNames(const std::string& shareDir);

}  // namespace cashbook
