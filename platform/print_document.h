// What a print run sent to the printer device, read back as pages of
// lines: the byte stream is cut into pages at the page-start codes and
// into lines at the line ends, and the driver's double-width and highlight
// codes become marks on the stretches of text they enclose.  The text keeps
// its code page 437 bytes.  Used to turn a print run into a PDF or into
// plain text.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

namespace cashbook::platform {

// The printer driver's control codes in force for the run (empty = none).
struct PrinterCodes {
  std::string pageStart;
  std::string doubleOn, doubleOff;
  std::string highlightOn, highlightOff;
};

// Tells the printer device which codes the print runs send, so that an
// output that reads them back (PDF) can interpret them.  The print runs
// set them when they load the printer driver.
void SetPrinterCodes(const PrinterCodes& codes);
const PrinterCodes& GetPrinterCodes();

struct PrintedSpan {
  std::string text;  // code page 437 bytes
  bool wide = false;  // double-width print
  bool bold = false;  // highlighted (emphasised) print
};
using PrintedLine = std::vector<PrintedSpan>;
using PrintedPage = std::vector<PrintedLine>;

// Splits the bytes of a print run into pages and lines.  Each page-start
// code begins a new page (nothing before the first one makes no page of
// its own); a line end is CR LF or LF, a lone CR is dropped.  Double width
// and highlight end with the line, as the print runs close them on every
// line.  Other control characters below 32 are left out.
std::vector<PrintedPage> ReadPrintedPages(const std::string& bytes, const PrinterCodes& codes);

// The same reading done as the bytes come, so that a long run is never
// held whole: each page goes to `take` as soon as the next one begins,
// the last one at Finish.  A code cut between two pieces of the run is
// read as one.  Without a taker the reader only measures the lines.
class PrintedPageReader {
 public:
  using PageTaker = std::function<void(PrintedPage&)>;
  PrintedPageReader(const PrinterCodes& codes, PageTaker take);
  void Feed(std::string_view bytes);
  void Finish();
  // The widest line read, in columns (a double-width character takes two).
  int WidestLine() const;

 private:
  // Reads `bytes`; returns where it stopped: before the beginning of a
  // code that the next piece may complete, unless `last`.
  std::size_t Read(std::string_view bytes, bool last);
  void EndLine();
  void AddText(const char* text, std::size_t length);
  PrinterCodes codes_;
  PageTaker take_;
  bool measuring_ = false;
  int columns_ = 0;  // of the line being measured
  int widest_ = 0;
  std::size_t longestCode_ = 0;
  bool codeStart_[256] = {};  // the first bytes of the codes
  std::string carried_;  // the end of the last piece, a code's beginning
  PrintedPage page_;
  bool pageOpen_ = false;
  PrintedLine line_;
  bool wide_ = false;
  bool bold_ = false;
  bool lineOpen_ = false;  // something of the current line has been seen
};

// Reads the print run in the file at `path` page by page; an error with
// the reason when the file cannot be read.
Status ReadPrintedPagesFromFile(const std::string& path, const PrinterCodes& codes,
                                const PrintedPageReader::PageTaker& take);
// The widest line of the print run in the file, in columns.
Status WidestPrintedLineInFile(const std::string& path, const PrinterCodes& codes, int& columns);

// The plain characters of a line, its marks dropped.
std::string PlainLine(const PrintedLine& line);
// The width of a line in normal columns (a wide character takes two).
int LineColumns(const PrintedLine& line);

// The pages as UTF-8 text: lines end in "\n", trailing blanks removed, and
// every page after the first begins with a form feed.
std::string PrintedPagesAsText(const std::vector<PrintedPage>& pages);
// One page of that text, appended to `text`; `first` for the first page.
void AppendPageAsText(const PrintedPage& page, bool first, std::string& text);

}  // namespace cashbook::platform
