#include "platform/pdf_writer.h"

#include <cairo-ft.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <dlfcn.h>
#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <memory>
#include <mutex>

#include "platform/cp437.h"

namespace cashbook::platform {
namespace {

// cairo and fontconfig are loaded when the first PDF is made, not when the
// package starts: they bring some twenty shared libraries with them, which
// every other run would map, relocate and keep resident for nothing.  The
// table holds the functions used here, each with its library's own type.
#define CASHBOOK_PDF_FUNCTIONS(X)                                                              \
  X(cairo, cairo_create) X(cairo, cairo_debug_reset_static_data) X(cairo, cairo_destroy)       \
  X(cairo, cairo_font_face_destroy) X(cairo, cairo_ft_font_face_create_for_pattern)            \
  X(cairo, cairo_get_scaled_font) X(cairo, cairo_glyph_free)                                   \
  X(cairo, cairo_pdf_surface_create_for_stream) X(cairo, cairo_pdf_surface_set_metadata)       \
  X(cairo, cairo_scaled_font_text_to_glyphs) X(cairo, cairo_set_font_face)                     \
  X(cairo, cairo_set_font_matrix) X(cairo, cairo_set_font_size) X(cairo, cairo_set_source_rgb) \
  X(cairo, cairo_show_page) X(cairo, cairo_show_text_glyphs) X(cairo, cairo_status)            \
  X(cairo, cairo_status_to_string) X(cairo, cairo_surface_destroy)                             \
  X(cairo, cairo_surface_finish) X(cairo, cairo_surface_status) X(cairo, cairo_text_extents)   \
  X(fontconfig, FcCharSetHasChar) X(fontconfig, FcConfigSubstitute)                            \
  X(fontconfig, FcDefaultSubstitute) X(fontconfig, FcFini) X(fontconfig, FcFontMatch)          \
  X(fontconfig, FcNameParse) X(fontconfig, FcPatternAddInteger)                                \
  X(fontconfig, FcPatternDestroy) X(fontconfig, FcPatternGetCharSet)                           \
  X(fontconfig, FcPatternGetString)

struct PdfLibrary {
#define CASHBOOK_PDF_MEMBER(library, name) decltype(&::name) name = nullptr;
  CASHBOOK_PDF_FUNCTIONS(CASHBOOK_PDF_MEMBER)
#undef CASHBOOK_PDF_MEMBER
};

constexpr const char* kCairoLibrary = "libcairo.so.2";
constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";

// The libraries' functions, loaded once; null with a reason when a library
// or one of its functions is missing.  The libraries stay loaded until the
// process ends.
const PdfLibrary* Library(std::string& error) {
  static PdfLibrary library;
  static std::string failure;
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    void* const cairo = dlopen(kCairoLibrary, RTLD_NOW | RTLD_LOCAL);
    void* const fontconfig = cairo == nullptr ? nullptr : dlopen(kFontconfigLibrary, RTLD_NOW | RTLD_LOCAL);
    if (cairo == nullptr || fontconfig == nullptr) {
      const char* reason = dlerror();
      failure = std::string("the PDF library ") + (cairo == nullptr ? kCairoLibrary : kFontconfigLibrary) +
                " could not be loaded (Debian packages libcairo2 and libfontconfig1)" +
                (reason != nullptr ? std::string(": ") + reason : std::string());
      return;
    }
#define CASHBOOK_PDF_LOAD(handle, name)                                                  \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));               \
  if (library.name == nullptr) {                                                         \
    failure = std::string("the PDF library lacks the function ") + #name;                 \
    return;                                                                              \
  }
    CASHBOOK_PDF_FUNCTIONS(CASHBOOK_PDF_LOAD)
#undef CASHBOOK_PDF_LOAD
    loaded = true;
    // cairo's font caches and fontconfig's configuration live until the
    // process ends; they are given back then, after every PDF is finished,
    // so that a leak checker sees nothing left.
    std::atexit([] {
      library.cairo_debug_reset_static_data();
      library.FcFini();
    });
  });
  if (!loaded) {
    error = failure;
    return nullptr;
  }
  return &library;
}

constexpr double kPageWidth = 595.276;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 28.35;       // 1 cm
constexpr int kColumns = 80;
constexpr const char* kFamily = "DejaVu Sans Mono";

// The font of the family, regular or bold, as fontconfig matches it; null
// when the family is not installed.
FcPattern* MatchFont(const PdfLibrary& lib, bool bold, std::string& error) {
  FcPattern* pattern = lib.FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  if (pattern == nullptr) return nullptr;
  lib.FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  lib.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  lib.FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = lib.FcFontMatch(nullptr, pattern, &result);
  lib.FcPatternDestroy(pattern);
  FcChar8* family = nullptr;
  if (match == nullptr || lib.FcPatternGetString(match, FC_FAMILY, 0, &family) != FcResultMatch ||
      std::string(reinterpret_cast<const char*>(family)) != kFamily) {
    if (match != nullptr) lib.FcPatternDestroy(match);
    error = std::string("the font ") + kFamily + " is not installed (Debian package fonts-dejavu-core)";
    return nullptr;
  }
  return match;
}

cairo_font_face_t* FindFace(const PdfLibrary& lib, bool bold, std::string& error) {
  FcPattern* match = MatchFont(lib, bold, error);
  if (match == nullptr) return nullptr;
  cairo_font_face_t* face = lib.cairo_ft_font_face_create_for_pattern(match);
  lib.FcPatternDestroy(match);  // the face keeps its own reference
  return face;
}

}  // namespace

bool PdfFontHasGlyph(char32_t character) {
  std::string error;
  const PdfLibrary* library = Library(error);
  if (library == nullptr) return false;
  const PdfLibrary& lib = *library;
  FcPattern* match = MatchFont(lib, false, error);
  if (match == nullptr) return false;
  FcCharSet* charset = nullptr;
  const bool has = lib.FcPatternGetCharSet(match, FC_CHARSET, 0, &charset) == FcResultMatch &&
                   lib.FcCharSetHasChar(charset, static_cast<FcChar32>(character));
  lib.FcPatternDestroy(match);
  return has;
}

struct PdfWriter::State {
  const PdfLibrary* lib = nullptr;
  Writer write;
  bool writeFailed = false;
  cairo_font_face_t* faces[2] = {nullptr, nullptr};  // regular, bold
  cairo_surface_t* surface = nullptr;
  cairo_t* cr = nullptr;
  double column = 0;
  double lineHeight = 0;
  double size = 0;
  double advance = 0;
  int pagesDrawn = 0;
  // The glyph of every code page 437 character in each face, and its text.
  std::array<std::array<unsigned long, 256>, 2> glyph{};
  std::array<std::string, 256> utf8;
  // The font last set: face and width, so that a run of one kind of print
  // after another of the same kind sets nothing.
  int currentFace = -1;
  int currentWidth = 0;
  std::vector<cairo_glyph_t> glyphs;
  std::vector<cairo_text_cluster_t> clusters;
  std::string text;

  ~State() {
    if (cr != nullptr) lib->cairo_destroy(cr);
    if (surface != nullptr) lib->cairo_surface_destroy(surface);
    for (cairo_font_face_t* face : faces) {
      if (face != nullptr) lib->cairo_font_face_destroy(face);
    }
  }

  static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
    State& state = *static_cast<State*>(closure);
    if (!state.write(std::string_view(reinterpret_cast<const char*>(data), length))) {
      state.writeFailed = true;
      return CAIRO_STATUS_WRITE_ERROR;
    }
    return CAIRO_STATUS_SUCCESS;
  }

  // Sets the face and the width of the print: the font matrix stretches the
  // glyphs so that each takes `width` columns, and is as high as the size.
  void SetFont(int face, int width) {
    if (face == currentFace && width == currentWidth) return;
    lib->cairo_set_font_face(cr, faces[face]);
    const cairo_matrix_t matrix{width * column / advance, 0, 0, size, 0, 0};
    lib->cairo_set_font_matrix(cr, &matrix);
    currentFace = face;
    currentWidth = width;
  }

  // Looks up the glyph of each character once per face.
  void FindGlyphs() {
    for (int code = 0; code < 256; ++code) {
      utf8[static_cast<std::size_t>(code)] = Cp437ToUtf8(std::string(1, static_cast<char>(code)));
    }
    for (int face = 0; face < 2; ++face) {
      SetFont(face, 1);
      cairo_scaled_font_t* scaled = lib->cairo_get_scaled_font(cr);
      for (int code = 32; code < 256; ++code) {
        const std::string& character = utf8[static_cast<std::size_t>(code)];
        cairo_glyph_t* found = nullptr;
        int count = 0;
        if (lib->cairo_scaled_font_text_to_glyphs(scaled, 0, 0, character.data(), static_cast<int>(character.size()),
                                                  &found, &count, nullptr, nullptr, nullptr) == CAIRO_STATUS_SUCCESS &&
            count > 0) {
          glyph[static_cast<std::size_t>(face)][static_cast<std::size_t>(code)] = found[0].index;
        }
        if (found != nullptr) lib->cairo_glyph_free(found);
      }
    }
  }
};

PdfWriter::PdfWriter() = default;
PdfWriter::~PdfWriter() = default;

bool PdfWriter::Begin(int columns, Writer write, std::string& error) {
  state_ = std::make_unique<State>();
  State& state = *state_;
  state.lib = Library(error);
  if (state.lib == nullptr) {
    state_.reset();
    return false;
  }
  const PdfLibrary& lib = *state.lib;
  state.write = std::move(write);
  for (int face = 0; face < 2; ++face) {
    state.faces[face] = FindFace(lib, face == 1, error);
    if (state.faces[face] == nullptr) {
      state_.reset();
      return false;
    }
  }
  columns = std::max(columns, kColumns);
  state.surface = lib.cairo_pdf_surface_create_for_stream(State::Write, &state, kPageWidth, kPageHeight);
  lib.cairo_pdf_surface_set_metadata(state.surface, CAIRO_PDF_METADATA_CREATOR, "Cashbook");
  state.cr = lib.cairo_create(state.surface);
  lib.cairo_set_source_rgb(state.cr, 0, 0, 0);

  // The column width and font size that fit the columns and the lines.
  state.lineHeight = (kPageHeight - 2 * kMargin) / kPdfLinesPerPage;
  lib.cairo_set_font_face(state.cr, state.faces[0]);
  lib.cairo_set_font_size(state.cr, 1.0);
  cairo_text_extents_t unit{};
  lib.cairo_text_extents(state.cr, "0", &unit);
  state.advance = unit.x_advance > 0 ? unit.x_advance : 0.6;
  state.column = (kPageWidth - 2 * kMargin) / columns;
  state.size = std::min(state.column / state.advance, state.lineHeight * 0.95);
  state.FindGlyphs();
  return true;
}

void PdfWriter::AddPage(const PrintedPage& page) {
  State& state = *state_;
  const PdfLibrary& lib = *state.lib;
  for (std::size_t l = 0; l < page.size() && l < static_cast<std::size_t>(kPdfLinesPerPage); ++l) {
    const double baseline = kMargin + (static_cast<double>(l) + 0.8) * state.lineHeight;
    int at = 0;  // column of the next character
    for (const PrintedSpan& span : page[l]) {
      const int width = span.wide ? 2 : 1;
      const int face = span.bold ? 1 : 0;
      // A stretch of one kind of print is drawn as one run, blanks
      // included, its text beside its glyphs, so that text readers see the
      // columns as printed.
      state.SetFont(face, width);
      state.glyphs.clear();
      state.clusters.clear();
      state.text.clear();
      double x = kMargin + at * state.column;
      for (const char c : span.text) {
        const auto code = static_cast<unsigned char>(c);
        state.glyphs.push_back({state.glyph[static_cast<std::size_t>(face)][code], x, baseline});
        const std::string& character = state.utf8[code];
        state.text += character;
        state.clusters.push_back({static_cast<int>(character.size()), 1});
        x += width * state.column;
      }
      if (!state.glyphs.empty()) {
        lib.cairo_show_text_glyphs(state.cr, state.text.data(), static_cast<int>(state.text.size()),
                                   state.glyphs.data(), static_cast<int>(state.glyphs.size()),
                                   state.clusters.data(), static_cast<int>(state.clusters.size()),
                                   static_cast<cairo_text_cluster_flags_t>(0));
      }
      at += static_cast<int>(span.text.size()) * width;
    }
  }
  lib.cairo_show_page(state.cr);
  ++state.pagesDrawn;
}

bool PdfWriter::Finish(std::string& error) {
  State& state = *state_;
  const PdfLibrary& lib = *state.lib;
  if (state.pagesDrawn == 0) AddPage({});  // a run without pages gives one empty page
  cairo_status_t status = lib.cairo_status(state.cr);
  lib.cairo_destroy(state.cr);
  state.cr = nullptr;
  lib.cairo_surface_finish(state.surface);
  if (status == CAIRO_STATUS_SUCCESS) status = lib.cairo_surface_status(state.surface);
  const bool writeFailed = state.writeFailed;
  state_.reset();
  if (writeFailed) {
    error = "the PDF could not be written";
    return false;
  }
  if (status != CAIRO_STATUS_SUCCESS) {
    error = std::string("the PDF could not be made: ") + lib.cairo_status_to_string(status);
    return false;
  }
  return true;
}

namespace {

int ColumnsOf(const PrintedPage& page) {
  int columns = kColumns;
  for (const PrintedLine& line : page) columns = std::max(columns, LineColumns(line));
  return columns;
}

}  // namespace

bool RenderPdf(const std::vector<PrintedPage>& pages, std::string& pdf, std::string& error) {
  pdf.clear();
  int columns = kColumns;
  for (const PrintedPage& page : pages) columns = std::max(columns, ColumnsOf(page));
  PdfWriter writer;
  if (!writer.Begin(columns, [&](std::string_view bytes) { pdf.append(bytes); return true; }, error)) return false;
  for (const PrintedPage& page : pages) writer.AddPage(page);
  if (!writer.Finish(error)) {
    pdf.clear();
    return false;
  }
  return true;
}

bool RenderPdfFromFile(const std::string& path, const PrinterCodes& codes, const PdfWriter::Writer& write,
                       std::string& error) {
  // The columns must be known before the first page is drawn: a first read
  // finds the widest line, a second draws the pages.
  int columns = kColumns;
  if (!ReadPrintedPagesFromFile(path, codes, [&](PrintedPage& page) { columns = std::max(columns, ColumnsOf(page)); },
                                error)) {
    return false;
  }
  PdfWriter writer;
  if (!writer.Begin(columns, write, error)) return false;
  if (!ReadPrintedPagesFromFile(path, codes, [&](PrintedPage& page) { writer.AddPage(page); }, error)) {
    std::string ignored;
    writer.Finish(ignored);
    return false;
  }
  return writer.Finish(error);
}

}  // namespace cashbook::platform
