// The printer device.  The programs print to "LPT1:BIN", the first
// parallel port opened so that control codes pass unchanged.  Here that
// device is whatever the installation's settings map it to:
//
//   File     every print run is appended to one file (target = its path);
//   Folder   every print run becomes a new file in a folder (target = the
//            folder, made when it is missing), named by the program that
//            prints and the date and time the run was opened, e.g.
//            "VATWORK-20240131-093005.txt";
//   Command  every print run is fed through a pipe to a command run with
//            /bin/sh -c (target = the command line, e.g. "lp -o raw").
//            The command comes from the installation's own settings file,
//            which is trusted configuration.  Its standard output and
//            error are discarded so that it cannot disturb the screen.
//   Pdf      every print run becomes the PDF file (target = its path),
//            replacing the one before; the run is gathered in a spool
//            file beside it and drawn when the device is closed;
//   PdfFolder every print run becomes a new PDF file in a folder, named
//            like the Folder files with ".pdf".
//
// The file layer opens the device (platform/files.cpp calls
// OpenPrinterDevice for a name that begins with "LPT1:") and closes the
// descriptor like any other file.
#pragma once

#include <string>

namespace cashbook::platform {

struct PrinterSetting {
  enum Kind { File, Folder, Command, Pdf, PdfFolder };
  Kind kind = File;
  std::string target = "PRINTER.PRN";
};

void SetPrinterSetting(const PrinterSetting& setting);
const PrinterSetting& GetPrinterSetting();

// Reads a setting written as "file:PATH", "folder:PATH", "command:COMMAND
// LINE", "pdf:PATH" or "pdffolder:PATH" (the kind is not case sensitive; blanks around
// the target are dropped).  Returns false and leaves `setting` unchanged
// when the text has none of these forms or an empty target.
bool ParsePrinterSetting(const std::string& text, PrinterSetting& setting);

// Opens the device for one print run.  Returns 0 and the descriptor in
// `fd`, or a run-time error number (platform/files.h) and leaves `fd` at -1.
int OpenPrinterDevice(int& fd);

// Closes a descriptor that OpenPrinterDevice returned; a PDF run is drawn
// into its file now.  Returns 0 or a run-time error number.
int ClosePrinterDevice(int fd);

// True when a print run could be opened now: the file can be written (or
// created), the folder exists and is writable, or the command's program
// exists.  Stands in for the BIOS printer status of the parallel port.
bool PrinterDeviceReady();

// The program whose print runs are opened next (names the files of a
// folder); "PRINT" until one is set.
void SetPrintRunName(const std::string& name);

// The file the last print run was opened on ("" for a command), as the
// setting names it: "PRINTOUT/VATWORK-20240131-093005.txt".
const std::string& LastPrintFile();

// Where "LPT1:BIN" goes, for the user: "the folder PRINTOUT (/home/...)",
// "the file report.txt (/home/...)" or "the command lp -o raw".
std::string PrinterDestinationText();

// Waits until every print command started so far has ended.  Call it only
// after the device has been closed (the command reads until the end of its
// input), or for a command that ends by itself; RunPackage's caller uses it
// before the process exits, tests use it to read what a command received.
void WaitForPrintCommands();

}  // namespace cashbook::platform
