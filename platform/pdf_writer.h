// Print runs as PDF: the pages of a print run (platform/print_document.h)
// drawn on A4 pages, one printed line per line of a 66-line page, in
// DejaVu Sans Mono found through fontconfig, so that every code page 437
// character (box drawing, the pound sign) has its glyph.  Double-width
// print is drawn twice as wide, highlighted print in bold.  The columns
// fit the page width: 80 of them, or the widest line of the run when it
// is wider (the wide layout of the nominal history).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print_document.h"

namespace cashbook::platform {

constexpr int kPdfLinesPerPage = 66;

// Draws a print run into a PDF a page at a time, giving the PDF's bytes
// to the writer as they are made, so that neither the run nor its PDF is
// ever held whole.
class PdfWriter {
 public:
  // Takes the next bytes of the PDF; false when they could not be kept.
  using Writer = std::function<bool(std::string_view)>;
  PdfWriter();
  ~PdfWriter();
  PdfWriter(const PdfWriter&) = delete;
  PdfWriter& operator=(const PdfWriter&) = delete;
  // Starts a PDF whose columns fit `columns` (at least 80); an error with
  // the reason when the PDF library or the font cannot be found.
  Status Begin(int columns, Writer write);
  void AddPage(const PrintedPage& page);
  // Ends the PDF (a run without pages gives one empty page); an error with
  // the reason when the writer failed.
  Status Finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The PDF of the pages; a run without pages gives one empty page.  An
// error with the reason when the font cannot be found or the PDF not made.
Status RenderPdf(const std::vector<PrintedPage>& pages, std::string& pdf);

// The PDF of the print run in the file at `path`, read twice (the widest
// line first), written as it is made.
Status RenderPdfFromFile(const std::string& path, const PrinterCodes& codes, const PdfWriter::Writer& write);

// Whether the PDF's font draws a character (false when it is missing).
bool PdfFontHasGlyph(char32_t character);

}  // namespace cashbook::platform
