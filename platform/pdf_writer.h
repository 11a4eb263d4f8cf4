// Print runs as PDF: the pages of a print run (platform/print_document.h)
// drawn on A4 pages, one printed line per line of a 66-line page, in
// DejaVu Sans Mono found through fontconfig, so that every code page 437
// character (box drawing, the pound sign) has its glyph.  Double-width
// print is drawn twice as wide, highlighted print in bold.  The columns
// fit the page width: 80 of them, or the widest line of the run when it
// is wider (the wide layout of the nominal history).
#pragma once

#include <string>
#include <vector>

#include "platform/print_document.h"

namespace cashbook::platform {

constexpr int kPdfLinesPerPage = 66;

// The PDF of the pages; a run without pages gives one empty page.  Returns
// false with a reason when the font cannot be found or cairo fails.
bool RenderPdf(const std::vector<PrintedPage>& pages, std::string& pdf, std::string& error);

// Whether the PDF's font draws a character (false when it is missing).
bool PdfFontHasGlyph(char32_t character);

}  // namespace cashbook::platform
