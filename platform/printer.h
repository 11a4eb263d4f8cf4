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
//            /bin/sh -c (target = the command line, e.g. "lp -o raw"), in
//            a process group of its own.  The command comes from the
//            installation's settings file.  Its standard output is
//            discarded so that it cannot disturb the screen; its standard
//            error is kept to tell why it failed.  The pipe never blocks
//            the program: a command that stops reading is reported.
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

// Sets the device (and clears any refusal).
void SetPrinterSetting(const PrinterSetting& setting);
const PrinterSetting& GetPrinterSetting();

// Why the device set must not be used (its file or folder is one the
// output rule of platform/output_target.h refuses); "" when it may.  A
// refused device never opens and is never ready; a file, folder or PDF is
// also judged by that rule again whenever a print run opens it.
void SetPrinterRefusal(const std::string& reason);
const std::string& PrinterRefusal();

// Reads a setting written as "file:PATH", "folder:PATH", "command:COMMAND
// LINE", "pdf:PATH" or "pdffolder:PATH" (the kind is not case sensitive; blanks around
// the target are dropped).  Returns false and leaves `setting` unchanged
// when the text has none of these forms or an empty target.
bool ParsePrinterSetting(const std::string& text, PrinterSetting& setting);

// Opens the device for one print run.  Returns 0 and the descriptor in
// `fd`, or a run-time error number (platform/files.h) and leaves `fd` at -1.
int OpenPrinterDevice(int& fd);

// Sends bytes to the device opened as `fd`.  A print command that takes
// nothing for PrinterStallMilliseconds() makes it kDeviceTimeout; the
// bytes not yet taken are kept, and sending the same bytes again goes on
// where it stopped.  A command that has ended makes it kDeviceIo.
int WritePrinterDevice(int fd, const std::string& bytes);
constexpr int kPrinterStallSeconds = 5;

// How long a print command may take nothing (and, at the end of a run,
// take to finish) before the printer error box opens: kPrinterStallSeconds,
// or the milliseconds given by the environment variable
// CASHBOOK_PRINT_STALL_MS (1 to 600000; anything else is ignored).  The
// tests of a command that does not read set a short one.
long long PrinterStallMilliseconds();

// The end of a print run (see FinishPrinterOutput in platform/files.h).
// For a print command `fd` is closed and set to -1.
int FinishPrinterDevice(int& fd);
// Starts the print command again and sends it the whole run; `fd` becomes
// the new command's input.
int RepeatPrinterDevice(int& fd);
// Why the last print command failed: the first line it wrote to its
// standard error, or its exit status; "" when nothing failed.
std::string PrinterFailureText();

// Closes the device opened as `fd`; a print command is not waited for, a
// PDF run is drawn into its file now.  Returns 0 or a run-time error number.
int ClosePrinterDevice(int fd);

// True when a print run could be opened now: the file can be written (or
// created), the folder exists and is writable, or the command's program
// exists.  Stands in for the BIOS printer status of the parallel port.
bool PrinterDeviceReady();

// The program whose print runs are opened next (names the files of a
// folder); "PRINT" until one is set.  The program runner calls it before
// each program, which starts with no last print file.
void SetPrintRunName(const std::string& name);

// The file the last print run was opened on ("" for a command), as the
// setting names it: "PRINTOUT/VATWORK-20240131-093005.txt".
const std::string& LastPrintFile();

// Where "LPT1:BIN" goes, for the user: "the folder PRINTOUT (/home/...)",
// "the file report.txt (/home/...)" or "the command lp -o raw".
std::string PrinterDestinationText();

// Waits for every print command started so far to end, after its input
// has been closed (the command reads until the end of its input); a
// command still running after PrintCommandGraceMilliseconds() is ended
// (SIGTERM, then SIGKILL), so that leaving the package never hangs on a
// command that does not read.  RunPackage's caller uses it before the
// process exits, tests use it to read what a command received.
void WaitForPrintCommands();
constexpr int kPrintCommandGraceSeconds = 3;

// The grace of WaitForPrintCommands: kPrintCommandGraceSeconds, or the
// milliseconds of CASHBOOK_PRINT_GRACE_MS (1 to 600000).
long long PrintCommandGraceMilliseconds();

}  // namespace cashbook::platform
