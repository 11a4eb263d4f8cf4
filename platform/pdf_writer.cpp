#include "platform/pdf_writer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cstdlib>
#include <mutex>

#include "platform/cp437.h"

namespace cashbook::platform {
namespace {

constexpr double kPageWidth = 595.276;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 28.35;       // 1 cm
constexpr int kColumns = 80;
constexpr const char* kFamily = "DejaVu Sans Mono";

// cairo's font caches and fontconfig's configuration live until the
// process ends; they are given back then, after every PDF is finished, so
// that a leak checker sees nothing left.
void ReleaseFontsAtExit() {
  static std::once_flag once;
  std::call_once(once, [] {
    std::atexit([] {
      cairo_debug_reset_static_data();
      FcFini();
    });
  });
}

// The font of the family, regular or bold, as fontconfig matches it; null
// when the family is not installed.
FcPattern* MatchFont(bool bold, std::string& error) {
  ReleaseFontsAtExit();
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  if (pattern == nullptr) return nullptr;
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcPatternDestroy(pattern);
  FcChar8* family = nullptr;
  if (match == nullptr || FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::string(reinterpret_cast<const char*>(family)) != kFamily) {
    if (match != nullptr) FcPatternDestroy(match);
    error = std::string("the font ") + kFamily + " is not installed (Debian package fonts-dejavu-core)";
    return nullptr;
  }
  return match;
}

cairo_font_face_t* FindFace(bool bold, std::string& error) {
  FcPattern* match = MatchFont(bold, error);
  if (match == nullptr) return nullptr;
  cairo_font_face_t* face = cairo_ft_font_face_create_for_pattern(match);
  FcPatternDestroy(match);  // the face keeps its own reference
  return face;
}

cairo_status_t Append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

}  // namespace

bool PdfFontHasGlyph(char32_t character) {
  std::string error;
  FcPattern* match = MatchFont(false, error);
  if (match == nullptr) return false;
  FcCharSet* charset = nullptr;
  const bool has = FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                   FcCharSetHasChar(charset, static_cast<FcChar32>(character));
  FcPatternDestroy(match);
  return has;
}

bool RenderPdf(const std::vector<PrintedPage>& pages, std::string& pdf, std::string& error) {
  pdf.clear();
  cairo_font_face_t* regular = FindFace(false, error);
  if (regular == nullptr) return false;
  cairo_font_face_t* bold = FindFace(true, error);
  if (bold == nullptr) {
    cairo_font_face_destroy(regular);
    return false;
  }
  int columns = kColumns;
  for (const PrintedPage& page : pages) {
    for (const PrintedLine& line : page) columns = std::max(columns, LineColumns(line));
  }
  cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(Append, &pdf, kPageWidth, kPageHeight);
  cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_CREATOR, "Cashbook");
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0, 0, 0);

  // The column width and font size that fit the columns and the lines.
  const double lineHeight = (kPageHeight - 2 * kMargin) / kPdfLinesPerPage;
  cairo_set_font_face(cr, regular);
  cairo_set_font_size(cr, 1.0);
  cairo_text_extents_t unit{};
  cairo_text_extents(cr, "0", &unit);
  const double advance = unit.x_advance > 0 ? unit.x_advance : 0.6;
  const double column = (kPageWidth - 2 * kMargin) / columns;
  const double size = std::min(column / advance, lineHeight * 0.95);

  const std::size_t pageCount = std::max<std::size_t>(pages.size(), 1);
  for (std::size_t p = 0; p < pageCount; ++p) {
    if (p < pages.size()) {
      const PrintedPage& page = pages[p];
      for (std::size_t l = 0; l < page.size() && l < static_cast<std::size_t>(kPdfLinesPerPage); ++l) {
        const double baseline = kMargin + (static_cast<double>(l) + 0.8) * lineHeight;
        int at = 0;  // column of the next character
        for (const PrintedSpan& span : page[l]) {
          const int width = span.wide ? 2 : 1;
          // A stretch of one kind of print is drawn as one run, blanks
          // included, so that text readers see the columns as printed.
          const std::string utf8 = Cp437ToUtf8(span.text);
          cairo_set_font_face(cr, span.bold ? bold : regular);
          cairo_set_font_size(cr, size);
          cairo_save(cr);
          cairo_translate(cr, kMargin + at * column, baseline);
          cairo_scale(cr, width * column / (advance * size), 1.0);
          cairo_move_to(cr, 0, 0);
          cairo_show_text(cr, utf8.c_str());
          cairo_restore(cr);
          at += static_cast<int>(span.text.size()) * width;
        }
      }
    }
    cairo_show_page(cr);
  }
  cairo_destroy(cr);
  cairo_surface_finish(surface);
  const cairo_status_t status = cairo_surface_status(surface);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(regular);
  cairo_font_face_destroy(bold);
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("the PDF could not be made: ") + cairo_status_to_string(status);
    pdf.clear();
    return false;
  }
  return true;
}

}  // namespace cashbook::platform
