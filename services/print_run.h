// Print runs (unit PRN05): every report goes through here one line at a
// time.  The unit paginates (66-line pages, the headings on every page,
// page numbers, "Continued ..." when a block that must stay together does
// not fit), turns the print mark-up of a line into the printer's control
// codes from the driver file "PRINTERS.DRV", shows the report a page at a
// time on the screen when no printer is used, lets the user stop the run
// (Escape), and offers Retry or Quit when the printer fails.
//
// A program's sequence: fill Headings and HeadingCount; when PrinterReady()
// and printed output was chosen, open "LPT1:BIN" with OpenOutput and store
// the number in OutputChannel (otherwise it stays 0: the screen);
// BeginPrintRun(); PrintLine() for each line (setting KeepTogether or
// calling NewReportSection() before a block as needed); EndPrintRun().
//
// Printer lines end in CR LF, as a DOS program sends them to a parallel
// printer; control codes pass unchanged.  A driver record whose printer
// name ends in "UTF8" (the shipped "Plain text (UTF-8)", TEXT-UTF8) is for
// files read on this system: its lines are UTF-8 ending in LF.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cashbook {

constexpr int kMaxHeadings = 8;

// Print-run state of the running program; zero or empty at program start.
struct PrintState {
  // 0: the report goes to the screen; otherwise the file number of the
  // opened printer device (set by the program).
  std::int16_t OutputChannel = 0;
  // -1 once the user stopped the run or chose Quit in the printer error
  // box; stays so until the next BeginPrintRun.
  std::int16_t PrintCancelled = 0;
  // Lines that must stay on one page, set before the block's first line;
  // PrintLine clears it.
  std::int16_t KeepTogether = 0;
  // -1: PrinterReady asks the printer device; otherwise it counts as ready.
  std::int16_t CheckPrinter = 0;
  std::string PrinterLabel;  // label of the selected driver record
  std::string PrinterName;   // the menu's printer; selects the driver record
  std::int16_t HeadingCount = 0;  // heading lines per page (at most 8 used)
  // Heading line n (1-8) is Headings[n - 1].  The page number is written
  // into heading line 2 (Headings[1]) from column 73, within its length, so
  // programs give that line a length of 80.
  std::array<std::string, kMaxHeadings> Headings{};
  std::int16_t PageLength = 0;  // lines per page, 66 from BeginPrintRun
  // Body lines still free on the page; kNothingPrinted before the first
  // line, kNewSection when the next line starts a page numbered 1.
  std::int16_t LinesLeft = 0;
  std::int16_t PageNumber = 0;
  std::int16_t PageNumbering = 0;  // -1: pages are numbered
  std::string PageStartCode;       // sent at the start of every page
  std::string DoubleOn, DoubleOff;  // double-width print on and off
  // Codes the programs put around parts of a line themselves; kept aside
  // and empty while a report goes to the screen.
  std::string HighlightOn, HighlightOff;
  // The selected driver writes UTF-8 text with LF line ends (its name ends
  // in "UTF8") instead of code page 437 with CR LF.
  bool TextInUtf8 = false;

  // Screen runs: lines used on the current screen page (a line is shown
  // on row counter + 1).
  std::int16_t ScreenLineCount = 0;
  // The highlight codes kept aside during a screen run.
  std::string KeptHighlightOn, KeptHighlightOff;
  bool highlightsKeptAside = false;
  // The run was begun on the printer device: its end says where the
  // report went when that is a file.
  bool printedToDevice = false;
  // False in batch runs: nobody reads the message line, so the end of a
  // run to a file does not wait for a key to say where it went.
  bool sayWherePrinted = true;
  // A non-blank body line has gone to the printer since the page headings
  // (blank lines directly below the headings are dropped).
  bool bodyLineSent = false;
  // Set by a program before BeginPrintRun for a report of its own: a run
  // to the screen is then kept whole and shown at EndPrintRun in a viewer
  // that pages forwards and backwards (PgUp, PgDn, Home, End), the
  // message line saying which page is shown; Escape asks whether to leave.
  // BeginPrintRun clears it after taking it.
  bool ViewWholeRun = false;
  bool viewing = false;
  std::vector<std::string> viewedLines;
};
PrintState& Print();

constexpr std::int16_t kNothingPrinted = -99;
constexpr std::int16_t kNewSection = -98;

// The number of the region-table record whose flag is "P" during a screen
// run, and the screen slot holding the screen from before the run.
constexpr int kPrintRunSlot = 6;

// Reads "PRINTERS.DRV": a count N, then N records of seven values (label,
// page-start codes, double on, double off, highlight on, highlight off,
// printer name).  The first record gives the default codes; the record
// whose name equals PrinterName replaces them and sets PrinterLabel.
// Values are separated by commas or line ends; a value in double quotes
// may contain commas.  A code value is a list of decimal numbers: each
// number 1-255 becomes that character; others are skipped.  A short or
// damaged file gives the records read whole before the damage.
void LoadPrinterDriver();

// Whether a driver record's printer name asks for UTF-8 text.
bool IsUtf8PrinterName(const std::string& name);

// The label and printer name of each record of "PRINTERS.DRV", in order
// (the first is the default); empty when the file has none.
struct PrinterDriverEntry {
  std::string label;
  std::string name;
};
std::vector<PrinterDriverEntry> ReadPrinterDriverEntries();

// Decodes one code value ("27,87,1") into its characters.
std::string DecodePrinterCodes(const std::string& value);

// -1 when printing may start: always, unless CheckPrinter is -1, in which
// case the printer device is asked (platform::PrinterDeviceReady).
int PrinterReady();

void BeginPrintRun();
// Outputs one report line; the line is empty on return.  The line's
// mark-up: "~DN~" and "~DF~" (double width on and off), "~~" (one "~"),
// every other code between two tildes is removed.
void PrintLine(std::string& line);
void PrintLine(const std::string& line);
// Ends the run: a screen run waits for a key and restores the screen; a
// run printed to a file or a folder says on the message line which file it
// went to and waits for a key.  The channel is closed in every case
// (OutputChannel becomes 0).
void EndPrintRun();
// Closes OutputChannel (it becomes 0).  A print command is first waited
// for: one that failed or does not finish opens the printer error box
// with its reason (R sends the whole run again or waits again, Q gives
// the run up).  EndPrintRun does this; a program that closes the channel
// before EndPrintRun calls it instead of the file layer's CloseFile.
void ClosePrintOutput();
// The next line starts a new page numbered 1.
void NewReportSection();

// Text from the files or typed by the bookkeeper (a name, a payee, a
// reference) as it must stand in a report line: every "~" doubled, so that
// the line's mark-up never takes a part of it for a code.  Applied where
// the line is built, after the text has been cut or padded to its column:
// "~~" prints as one character.
std::string PrintText(const std::string& text);

// A text beginning with "~C~" loses those three characters (also in the
// caller's variable) and is centred on an 80-column line, in double width
// when it has at most 40 characters and DoubleOn is set.  Any other text
// is returned unchanged.
std::string CentreHeading(std::string& text);
std::string CentreHeading(const std::string& text);

// n blanks, or the width of n normal columns in double-width print (n / 2,
// halves to even) when DoubleOn is set and the output is the printer.
std::string DoubleSpaces(int n);

}  // namespace cashbook
