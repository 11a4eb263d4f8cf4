#include "platform/pdf_writer.h"

#include <dlfcn.h>
#include <fontconfig/fontconfig.h>
#include <zlib.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "platform/byte_words.h"
#include "platform/cp437.h"
#include "platform/status.h"

// The PDF is written here directly: one font object per face, the text of
// each line as its code page 437 bytes, and the page contents compressed.
// A general drawing library did the same job eight times slower, as it
// treats every character of a report as a glyph to place and measure.

namespace cashbook::platform {
namespace {

constexpr double kPageWidth = 595.276;  // A4 in points
constexpr double kPageHeight = 841.89;
constexpr double kMargin = 28.35;       // 1 cm
constexpr int kColumns = 80;
constexpr const char* kFamily = "DejaVu Sans Mono";
constexpr const char* kFontPackage = "fonts-dejavu-core";

// ---------------------------------------------------------------------------
// fontconfig finds the font files.  It is loaded when the first PDF is
// made, not when the package starts, so that other runs do not map it and
// the libraries it brings.

#define CASHBOOK_FC_FUNCTIONS(X)                                                           \
  X(FcConfigSubstitute) X(FcDefaultSubstitute) X(FcFini) X(FcFontMatch) X(FcNameParse)     \
  X(FcPatternAddInteger) X(FcPatternDestroy) X(FcPatternGetString)

struct Fontconfig {
#define CASHBOOK_FC_MEMBER(name) decltype(&::name) name = nullptr;
  CASHBOOK_FC_FUNCTIONS(CASHBOOK_FC_MEMBER)
#undef CASHBOOK_FC_MEMBER
};

constexpr const char* kFontconfigLibrary = "libfontconfig.so.1";

// fontconfig's functions, loaded once; an error with the reason when the
// library or one of its functions is missing.  The library stays loaded
// until the process ends, when its configuration is given back so that a
// leak checker sees nothing left.
Status LoadFontconfig(const Fontconfig*& functions) {
  static Fontconfig library;
  static std::string failure;
  static std::once_flag once;
  static bool loaded = false;
  std::call_once(once, [] {
    void* const handle = dlopen(kFontconfigLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      failure = std::string("the font library ") + kFontconfigLibrary +
                " could not be loaded (Debian package libfontconfig1)" +
                (reason != nullptr ? std::string(": ") + reason : std::string());
      return;
    }
#define CASHBOOK_FC_LOAD(name)                                                     \
  library.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name));        \
  if (library.name == nullptr) {                                                   \
    failure = std::string("the font library lacks the function ") + #name;         \
    return;                                                                        \
  }
    CASHBOOK_FC_FUNCTIONS(CASHBOOK_FC_LOAD)
#undef CASHBOOK_FC_LOAD
    loaded = true;
    std::atexit([] { library.FcFini(); });
  });
  if (!loaded) return Status::Error(failure);
  functions = &library;
  return Status::Ok();
}

// The file of the family's regular or bold face, as fontconfig matches
// it; an error when the family is not installed.
Status FontFile(bool bold, std::string& path) {
  const Fontconfig* library = nullptr;
  if (Status loaded = LoadFontconfig(library); !loaded) return loaded;
  const Fontconfig& fc = *library;
  const Status notInstalled =
      Status::Error(std::string("the font ") + kFamily + " is not installed (Debian package " + kFontPackage + ")");
  path.clear();
  FcPattern* pattern = fc.FcNameParse(reinterpret_cast<const FcChar8*>(kFamily));
  if (pattern == nullptr) return notInstalled;
  fc.FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  fc.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  fc.FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = fc.FcFontMatch(nullptr, pattern, &result);
  fc.FcPatternDestroy(pattern);
  FcChar8* family = nullptr;
  FcChar8* file = nullptr;
  if (match != nullptr && fc.FcPatternGetString(match, FC_FAMILY, 0, &family) == FcResultMatch &&
      std::string(reinterpret_cast<const char*>(family)) == kFamily &&
      fc.FcPatternGetString(match, FC_FILE, 0, &file) == FcResultMatch) {
    path = reinterpret_cast<const char*>(file);
  }
  if (match != nullptr) fc.FcPatternDestroy(match);
  return path.empty() ? notInstalled : Status::Ok();
}

// ---------------------------------------------------------------------------
// The TrueType font: the glyph of each character, the metrics the PDF
// names, and a copy of the font with only the glyphs of code page 437 to
// embed (a few dozen kilobytes in place of a third of a megabyte).

std::uint32_t Big16(const std::string& data, std::size_t at) {
  if (at + 2 > data.size()) return 0;
  return (static_cast<std::uint32_t>(static_cast<unsigned char>(data[at])) << 8) |
         static_cast<unsigned char>(data[at + 1]);
}
std::int32_t SignedBig16(const std::string& data, std::size_t at) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(Big16(data, at)));
}
std::uint32_t Big32(const std::string& data, std::size_t at) { return (Big16(data, at) << 16) | Big16(data, at + 2); }
void PutBig16(std::string& out, std::uint32_t value) {
  out += static_cast<char>((value >> 8) & 0xFF);
  out += static_cast<char>(value & 0xFF);
}
void PutBig32(std::string& out, std::uint32_t value) {
  PutBig16(out, value >> 16);
  PutBig16(out, value & 0xFFFF);
}

struct TrueTypeFace {
  std::string postScriptName;
  int unitsPerEm = 1000;
  int advance = 0;  // of every glyph: the face is monospaced
  int ascent = 0, descent = 0, capHeight = 0;
  std::array<int, 4> box{};
  std::array<std::uint16_t, 256> glyphOfCode{};  // code page 437 byte -> glyph
  std::string subset;                            // the font file to embed
  std::map<std::string, std::pair<std::size_t, std::size_t>> tables;  // offset, length
  std::string file;

  std::string Table(const std::string& tag) const {
    const auto found = tables.find(tag);
    if (found == tables.end()) return "";
    return file.substr(found->second.first, found->second.second);
  }

  // The glyph of a character through the format 4 (Unicode BMP) cmap; 0,
  // the missing glyph, when the face has none.
  std::uint16_t GlyphOf(char32_t character) const {
    if (character > 0xFFFF) return 0;
    const std::string cmap = Table("cmap");
    std::size_t subtable = 0;
    const std::uint32_t count = Big16(cmap, 2);
    for (std::uint32_t i = 0; i < count; ++i) {
      const std::size_t record = 4 + 8 * i;
      const std::uint32_t platform = Big16(cmap, record);
      const std::uint32_t encoding = Big16(cmap, record + 2);
      const std::size_t offset = Big32(cmap, record + 4);
      if (((platform == 3 && encoding == 1) || platform == 0) && Big16(cmap, offset) == 4) {
        subtable = offset;
        break;
      }
    }
    if (subtable == 0) return 0;
    const std::uint32_t segments = Big16(cmap, subtable + 6) / 2;
    const std::size_t ends = subtable + 14;
    const std::size_t starts = ends + 2 * segments + 2;
    const std::size_t deltas = starts + 2 * segments;
    const std::size_t ranges = deltas + 2 * segments;
    for (std::uint32_t s = 0; s < segments; ++s) {
      if (character > Big16(cmap, ends + 2 * s)) continue;
      const std::uint32_t start = Big16(cmap, starts + 2 * s);
      if (character < start) return 0;
      const std::uint32_t delta = Big16(cmap, deltas + 2 * s);
      const std::uint32_t range = Big16(cmap, ranges + 2 * s);
      if (range == 0) return static_cast<std::uint16_t>((character + delta) & 0xFFFF);
      const std::size_t at = ranges + 2 * s + range + 2 * (character - start);
      const std::uint32_t glyph = Big16(cmap, at);
      return glyph == 0 ? 0 : static_cast<std::uint16_t>((glyph + delta) & 0xFFFF);
    }
    return 0;
  }

  // The font file with every glyph but the ones kept (and the glyphs they
  // are built from) emptied; the tables a PDF reader needs, no others.
  void MakeSubset() {
    const std::string head = Table("head");
    const std::string loca = Table("loca");
    const std::string glyf = Table("glyf");
    const std::uint32_t glyphs = Big16(Table("maxp"), 4);
    const bool longOffsets = SignedBig16(head, 50) != 0;
    const auto offsetOf = [&](std::uint32_t glyph) -> std::size_t {
      return longOffsets ? Big32(loca, 4 * glyph) : 2 * static_cast<std::size_t>(Big16(loca, 2 * glyph));
    };
    // The missing glyph, the glyphs of the code page and their components.
    std::set<std::uint32_t> kept;
    std::vector<std::uint32_t> pending(glyphOfCode.begin(), glyphOfCode.end());
    pending.push_back(0);
    while (!pending.empty()) {
      const std::uint32_t glyph = pending.back();
      pending.pop_back();
      if (glyph >= glyphs || !kept.insert(glyph).second) continue;
      const std::size_t at = offsetOf(glyph);
      if (offsetOf(glyph + 1) <= at || SignedBig16(glyf, at) >= 0) continue;
      // A composite glyph: its components follow the header.
      std::size_t component = at + 10;
      for (;;) {
        const std::uint32_t flags = Big16(glyf, component);
        pending.push_back(Big16(glyf, component + 2));
        component += 4 + ((flags & 0x0001) ? 4 : 2);
        if (flags & 0x0008) component += 2;
        else if (flags & 0x0040) component += 4;
        else if (flags & 0x0080) component += 8;
        if (!(flags & 0x0020) || component >= glyf.size()) break;
      }
    }
    std::string newGlyf;
    std::string newLoca;
    for (std::uint32_t glyph = 0; glyph < glyphs; ++glyph) {
      PutBig32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
      if (!kept.count(glyph)) continue;
      const std::size_t from = offsetOf(glyph);
      const std::size_t to = offsetOf(glyph + 1);
      if (to > from && to <= glyf.size()) newGlyf += glyf.substr(from, to - from);
      while (newGlyf.size() % 4 != 0) newGlyf += '\0';
    }
    PutBig32(newLoca, static_cast<std::uint32_t>(newGlyf.size()));
    std::string newHead = head;
    if (newHead.size() >= 54) {
      for (int i = 8; i < 12; ++i) newHead[static_cast<std::size_t>(i)] = '\0';  // checkSumAdjustment
      newHead[50] = 0;
      newHead[51] = 1;  // long loca offsets
    }
    std::map<std::string, std::string> out;
    for (const char* tag : {"cvt ", "fpgm", "hhea", "hmtx", "maxp", "prep"}) {
      if (tables.count(tag)) out[tag] = Table(tag);
    }
    out["head"] = newHead;
    out["loca"] = newLoca;
    out["glyf"] = newGlyf;
    // The sfnt: a directory of the tables, sorted by tag, then the tables
    // on four-byte boundaries.
    const auto count = static_cast<std::uint32_t>(out.size());
    std::uint32_t power = 1, log2 = 0;
    while (power * 2 <= count) {
      power *= 2;
      ++log2;
    }
    subset.clear();
    PutBig32(subset, 0x00010000);
    PutBig16(subset, count);
    PutBig16(subset, power * 16);
    PutBig16(subset, log2);
    PutBig16(subset, count * 16 - power * 16);
    std::size_t offset = 12 + 16 * out.size();
    std::string data;
    for (const auto& [tag, table] : out) {
      std::string padded = table;
      while (padded.size() % 4 != 0) padded += '\0';
      std::uint32_t sum = 0;
      for (std::size_t i = 0; i < padded.size(); i += 4) sum += Big32(padded, i);
      subset += tag;
      PutBig32(subset, sum);
      PutBig32(subset, static_cast<std::uint32_t>(offset));
      PutBig32(subset, static_cast<std::uint32_t>(table.size()));
      offset += padded.size();
      data += padded;
    }
    subset += data;
  }
};

// Reads the face from its file; an error with the reason.
Status LoadFace(const std::string& path, bool bold, TrueTypeFace& face) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return Status::Error("the font file " + path + " cannot be read");
  }
  std::ostringstream bytes;
  bytes << in.rdbuf();
  face.file = bytes.str();
  const std::string& file = face.file;
  const std::uint32_t version = Big32(file, 0);
  if (version != 0x00010000 && version != 0x74727565) {
    return Status::Error("the font file " + path + " is not a TrueType font");
  }
  const std::uint32_t count = Big16(file, 4);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::size_t record = 12 + 16 * i;
    const std::size_t offset = Big32(file, record + 8);
    const std::size_t length = Big32(file, record + 12);
    if (offset + length > file.size()) continue;
    face.tables[file.substr(record, 4)] = {offset, length};
  }
  for (const char* tag : {"head", "hhea", "hmtx", "maxp", "loca", "glyf", "cmap"}) {
    if (!face.tables.count(tag)) {
      return Status::Error("the font file " + path + " has no " + tag + " table");
    }
  }
  const std::string head = face.Table("head");
  const std::string hhea = face.Table("hhea");
  face.unitsPerEm = static_cast<int>(Big16(head, 18));
  if (face.unitsPerEm <= 0) face.unitsPerEm = 1000;
  face.box = {SignedBig16(head, 36), SignedBig16(head, 38), SignedBig16(head, 40), SignedBig16(head, 42)};
  face.ascent = SignedBig16(hhea, 4);
  face.descent = SignedBig16(hhea, 6);
  const std::string os2 = face.Table("OS/2");
  face.capHeight = Big16(os2, 0) >= 2 && os2.size() >= 90 ? SignedBig16(os2, 88) : face.ascent;
  for (int code = 0; code < 256; ++code) {
    face.glyphOfCode[static_cast<std::size_t>(code)] = face.GlyphOf(Cp437ToUnicode(static_cast<std::uint8_t>(code)));
  }
  // Every glyph of a monospaced face has the advance of the zero.
  const std::uint32_t metrics = Big16(hhea, 34);
  const std::uint32_t zero = face.glyphOfCode['0'];
  const std::string hmtx = face.Table("hmtx");
  face.advance = static_cast<int>(Big16(hmtx, 4 * std::min(zero, metrics > 0 ? metrics - 1 : 0)));
  if (face.advance <= 0) face.advance = face.unitsPerEm * 6 / 10;
  face.postScriptName = bold ? "DejaVuSansMono-Bold" : "DejaVuSansMono";
  face.MakeSubset();
  return Status::Ok();
}

// The two faces, read once per process.
Status Faces(const TrueTypeFace*& loadedFaces) {
  static std::array<TrueTypeFace, 2> faces;
  static Status loaded;
  static std::once_flag once;
  std::call_once(once, [] {
    for (int face = 0; face < 2 && loaded.ok(); ++face) {
      std::string path;
      loaded = FontFile(face == 1, path);
      if (loaded.ok()) loaded = LoadFace(path, face == 1, faces[static_cast<std::size_t>(face)]);
    }
  });
  if (loaded.ok()) loadedFaces = faces.data();
  return loaded;
}

// ---------------------------------------------------------------------------
// Writing the PDF.

// Whether a text holds a character a PDF string must escape: ( ) or \.
bool NeedsEscape(std::string_view text) {
  std::size_t i = 0;
  for (; i + 8 <= text.size(); i += 8) {
    const std::uint64_t word = LoadWord(text.data() + i);
    if (AnyByteEqual(word, '(') || AnyByteEqual(word, ')') || AnyByteEqual(word, '\\')) return true;
  }
  for (; i < text.size(); ++i) {
    if (text[i] == '(' || text[i] == ')' || text[i] == '\\') return true;
  }
  return false;
}

// A number as the PDF writes it: at most three decimals, no exponent,
// no trailing zeros.
void AppendNumber(std::string& out, double value) {
  long long thousandths = std::llround(value * 1000);
  if (thousandths < 0) {
    out += '-';
    thousandths = -thousandths;
  }
  char digits[24];
  out.append(digits, std::to_chars(digits, digits + sizeof digits, thousandths / 1000).ptr);
  int fraction = static_cast<int>(thousandths % 1000);
  if (fraction == 0) return;
  out += '.';
  int scale = 100;
  while (fraction > 0) {
    out += static_cast<char>('0' + fraction / scale);
    fraction %= scale;
    scale /= 10;
  }
}

// Deflates streams with one zlib stream made once, reset between uses:
// making a new one for each page cost more than the pages' compression.
class Deflater {
 public:
  Deflater() = default;
  ~Deflater() {
    for (auto& [level, stream] : streams_) deflateEnd(&stream);
  }
  Deflater(const Deflater&) = delete;
  Deflater& operator=(const Deflater&) = delete;

  // The compressed data; empty when zlib fails.
  std::string Compress(const std::string& data, int level) {
    auto found = streams_.find(level);
    if (found == streams_.end()) {
      found = streams_.emplace(level, z_stream{}).first;
      // A small hash table: a page is a few kilobytes, and the table is
      // cleared for every one.
      if (deflateInit2(&found->second, level, Z_DEFLATED, 15, 5, Z_DEFAULT_STRATEGY) != Z_OK) {
        streams_.erase(found);
        return "";
      }
    } else {
      deflateReset(&found->second);
    }
    z_stream& stream = found->second;
    std::string out(deflateBound(&stream, static_cast<uLong>(data.size())), '\0');
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = reinterpret_cast<Bytef*>(out.data());
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END) return "";
    out.resize(out.size() - stream.avail_out);
    return out;
  }

 private:
  std::map<int, z_stream> streams_;
};

// The CMaps shared by both faces: the page text is code page 437 bytes,
// each byte the number of its character (the font's glyph is found through
// the face's own map), and each reads back as its Unicode character.
std::string EncodingCMap() {
  return "%!PS-Adobe-3.0 Resource-CMap\n"
         "/CIDInit /ProcSet findresource begin\n"
         "12 dict begin\n"
         "begincmap\n"
         "/CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> def\n"
         "/CMapName /Cashbook-CP437 def\n"
         "/CMapType 1 def\n"
         "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n"
         "1 begincidrange\n<00> <FF> 0\nendcidrange\n"
         "endcmap\n"
         "CMapName currentdict /CMap defineresource pop\n"
         "end\nend\n";
}

std::string Hex(std::uint32_t value, int digits) {
  static const char* const kDigits = "0123456789ABCDEF";
  std::string text(static_cast<std::size_t>(digits), '0');
  for (int i = digits - 1; i >= 0; --i, value >>= 4) text[static_cast<std::size_t>(i)] = kDigits[value & 0xF];
  return text;
}

std::string ToUnicodeCMap() {
  std::string cmap =
      "/CIDInit /ProcSet findresource begin\n"
      "12 dict begin\n"
      "begincmap\n"
      "/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n"
      "/CMapName /Cashbook-CP437-UCS def\n"
      "/CMapType 2 def\n"
      "1 begincodespacerange\n<00> <FF>\nendcodespacerange\n";
  for (int block = 0; block < 256; block += 64) {
    cmap += "64 beginbfchar\n";
    for (int code = block; code < block + 64; ++code) {
      cmap += "<" + Hex(static_cast<std::uint32_t>(code), 2) + "> <" +
              Hex(Cp437ToUnicode(static_cast<std::uint8_t>(code)), 4) + ">\n";
    }
    cmap += "endbfchar\n";
  }
  cmap += "endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n";
  return cmap;
}

// Objects 1 to 16 are the document's own; the pages follow.
constexpr int kCatalog = 1, kPages = 2, kInfo = 3, kResources = 4, kEncoding = 5, kToUnicode = 6;
constexpr int kFirstFaceObject = 7;  // five per face: font, CID font, descriptor, file, glyph map
constexpr int kFirstPageObject = 17;

int ColumnsOf(const PrintedPage& page) {
  int columns = kColumns;
  for (const PrintedLine& line : page) columns = std::max(columns, LineColumns(line));
  return columns;
}

}  // namespace

struct PdfWriter::State {
  const TrueTypeFace* faces = nullptr;
  Writer write;
  bool failed = false;
  std::size_t written = 0;
  std::vector<std::size_t> offsets;  // of each object, by number (0 unused)
  std::vector<int> pageObjects;
  double column = 0;
  double lineHeight = 0;
  double size = 0;
  double advance = 0;  // of a glyph at size 1
  Deflater deflater;
  // The pages are packed and written by a second thread while the next
  // ones are laid out: their compression is the larger part of the work.
  // After Begin only that thread writes, until Finish has stopped it.
  std::thread packer;
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::pair<int, std::string>> pending;  // contents object, page text
  bool closing = false;

  ~State() { StopPacker(); }

  void StartPacker() {
    packer = std::thread([this] { Pack(); });
  }
  void Pack() {
    std::deque<std::pair<int, std::string>> taken;
    for (;;) {
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return closing || !pending.empty(); });
        if (pending.empty()) return;
        taken.swap(pending);  // every page waiting, in one hand-over
      }
      changed.notify_all();
      for (const auto& [contents, text] : taken) {
        Stream(contents, "", text, Z_BEST_SPEED);
        Object(contents + 1, "<< /Type /Page /Parent " + std::to_string(kPages) +
                                 " 0 R /MediaBox [0 0 595.276 841.89] /Resources " + std::to_string(kResources) +
                                 " 0 R /Contents " + std::to_string(contents) + " 0 R >>");
      }
      taken.clear();
    }
  }
  // Hands a page to the packer; waits while many are still to be packed.
  void Queue(int contents, std::string text) {
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return pending.size() < kQueued; });
      wake = pending.empty();  // the packer may be waiting for work
      pending.emplace_back(contents, std::move(text));
    }
    if (wake) changed.notify_all();
  }
  static constexpr std::size_t kQueued = 32;
  // Lets the packer finish the pages it has and waits for it.
  void StopPacker() {
    {
      std::lock_guard<std::mutex> lock(mutex);
      closing = true;
    }
    changed.notify_all();
    if (packer.joinable()) packer.join();
  }

  // The PDF goes to the writer in blocks of 64 KiB, not object by object.
  std::string block;
  void Put(std::string_view bytes) {
    written += bytes.size();
    if (failed) return;
    if (block.size() + bytes.size() > kBlock) Flush();
    if (bytes.size() >= kBlock) {
      if (!write(bytes)) failed = true;
      return;
    }
    block += bytes;
  }
  void Flush() {
    if (!failed && !block.empty() && !write(block)) failed = true;
    block.clear();
  }
  static constexpr std::size_t kBlock = 65536;
  void BeginObject(int number) {
    if (offsets.size() <= static_cast<std::size_t>(number)) offsets.resize(static_cast<std::size_t>(number) + 1, 0);
    offsets[static_cast<std::size_t>(number)] = written;
    Put(std::to_string(number) + " 0 obj\n");
  }
  void Object(int number, const std::string& body) {
    BeginObject(number);
    Put(body);
    Put("\nendobj\n");
  }
  void Stream(int number, const std::string& dictionary, const std::string& data, int level) {
    PackedStream(number, dictionary, deflater.Compress(data, level));
  }
  void PackedStream(int number, const std::string& dictionary, const std::string& packed) {
    BeginObject(number);
    Put("<< " + dictionary + " /Filter /FlateDecode /Length " + std::to_string(packed.size()) + " >>\nstream\n");
    Put(packed);
    Put("\nendstream\nendobj\n");
  }

  void WriteFace(int index) {
    const TrueTypeFace& face = faces[index];
    const int base = kFirstFaceObject + 5 * index;
    const auto scaled = [&](int units) { return std::to_string(units * 1000 / face.unitsPerEm); };
    const std::string name = std::string(index == 0 ? "CBKREG" : "CBKBLD") + "+" + face.postScriptName;
    Object(base, "<< /Type /Font /Subtype /Type0 /BaseFont /" + name + " /Encoding " + std::to_string(kEncoding) +
                     " 0 R /DescendantFonts [" + std::to_string(base + 1) + " 0 R] /ToUnicode " +
                     std::to_string(kToUnicode) + " 0 R >>");
    Object(base + 1, "<< /Type /Font /Subtype /CIDFontType2 /BaseFont /" + name +
                         " /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) /Supplement 0 >> /FontDescriptor " +
                         std::to_string(base + 2) + " 0 R /DW " + scaled(face.advance) + " /CIDToGIDMap " +
                         std::to_string(base + 4) + " 0 R >>");
    Object(base + 2, "<< /Type /FontDescriptor /FontName /" + name + " /Flags 33 /FontBBox [" + scaled(face.box[0]) +
                         " " + scaled(face.box[1]) + " " + scaled(face.box[2]) + " " + scaled(face.box[3]) +
                         "] /ItalicAngle 0 /Ascent " + scaled(face.ascent) + " /Descent " + scaled(face.descent) +
                         " /CapHeight " + scaled(face.capHeight) + " /StemV " + (index == 0 ? "80" : "140") +
                         " /FontFile2 " + std::to_string(base + 3) + " 0 R >>");
    Stream(base + 3, "/Length1 " + std::to_string(face.subset.size()), face.subset, Z_DEFAULT_COMPRESSION);
    std::string map;
    for (const std::uint16_t glyph : face.glyphOfCode) PutBig16(map, glyph);
    Stream(base + 4, "", map, Z_DEFAULT_COMPRESSION);
  }
};

PdfWriter::PdfWriter() = default;
PdfWriter::~PdfWriter() = default;

Status PdfWriter::Begin(int columns, Writer write) {
  const TrueTypeFace* faces = nullptr;
  if (Status found = Faces(faces); !found) return found;
  state_ = std::make_unique<State>();
  State& state = *state_;
  state.faces = faces;
  state.write = std::move(write);
  columns = std::max(columns, kColumns);
  // The column width and font size that fit the columns and the lines.
  state.lineHeight = (kPageHeight - 2 * kMargin) / kPdfLinesPerPage;
  state.advance = static_cast<double>(faces[0].advance) / faces[0].unitsPerEm;
  state.column = (kPageWidth - 2 * kMargin) / columns;
  state.size = std::min(state.column / state.advance, state.lineHeight * 0.95);

  state.Put("%PDF-1.5\n%\xE2\xE3\xCF\xD3\n");
  state.Object(kCatalog, "<< /Type /Catalog /Pages " + std::to_string(kPages) + " 0 R >>");
  state.Object(kInfo, "<< /Creator (Cashbook) /Producer (Cashbook) >>");
  state.Object(kResources, "<< /Font << /F1 " + std::to_string(kFirstFaceObject) + " 0 R /F2 " +
                               std::to_string(kFirstFaceObject + 5) + " 0 R >> >>");
  state.Stream(kEncoding,
               "/Type /CMap /CMapName /Cashbook-CP437 /CIDSystemInfo << /Registry (Adobe) /Ordering (Identity) "
               "/Supplement 0 >>",
               EncodingCMap(), Z_DEFAULT_COMPRESSION);
  state.Stream(kToUnicode, "", ToUnicodeCMap(), Z_DEFAULT_COMPRESSION);
  state.WriteFace(0);
  state.WriteFace(1);
  state.StartPacker();
  return Status::Ok();
}

void PdfWriter::AddPage(const PrintedPage& page) {
  State& state = *state_;
  std::string out;
  out.reserve(16384);
  // The text is placed by moves from the start of the line before: T* to
  // the next line (the leading is the line height), Td elsewhere.
  out.assign("BT\n");
  AppendNumber(out, state.lineHeight);
  out += " TL\n";
  const double top = kPageHeight - kMargin - 0.8 * state.lineHeight;
  int lineAt = 0;     // the column where the text line last placed starts
  int lineIndex = 0;  // and its line on the page
  bool placed = false;
  int face = -1;
  int width = 0;
  for (std::size_t l = 0; l < page.size() && l < static_cast<std::size_t>(kPdfLinesPerPage); ++l) {
    const int index = static_cast<int>(l);
    int at = 0;  // column of the next character
    for (const PrintedSpan& span : page[l]) {
      const int spanFace = span.bold ? 1 : 0;
      const int spanWidth = span.wide ? 2 : 1;
      if (spanFace != face) {
        out += spanFace == 0 ? "/F1 " : "/F2 ";
        AppendNumber(out, state.size);
        out += " Tf\n";
        face = spanFace;
      }
      if (spanWidth != width) {
        // Horizontal scaling that makes each glyph as wide as its columns.
        AppendNumber(out, 100.0 * spanWidth * state.column / (state.advance * state.size));
        out += " Tz\n";
        width = spanWidth;
      }
      if (!placed) {
        out += "1 0 0 1 ";
        AppendNumber(out, kMargin + at * state.column);
        out += ' ';
        AppendNumber(out, top - index * state.lineHeight);
        out += " Tm\n";
        placed = true;
      } else if (at == lineAt && index == lineIndex + 1) {
        out += "T*\n";
      } else {
        AppendNumber(out, (at - lineAt) * state.column);
        out += ' ';
        AppendNumber(out, -(index - lineIndex) * state.lineHeight);
        out += " Td\n";
      }
      lineAt = at;
      lineIndex = index;
      // A stretch of one kind of print is one string, blanks included, so
      // that text readers see the columns as printed.
      out += '(';
      if (!NeedsEscape(span.text)) {
        out += span.text;
      } else {
        for (const char c : span.text) {
          if (c == '(' || c == ')' || c == '\\') out += '\\';
          out += c;
        }
      }
      out += ") Tj\n";
      at += static_cast<int>(span.text.size()) * spanWidth;
    }
  }
  out += "ET\n";
  const int contents = kFirstPageObject + 2 * static_cast<int>(state.pageObjects.size());
  state.Queue(contents, std::move(out));
  state.pageObjects.push_back(contents + 1);
}

Status PdfWriter::Finish() {
  State& state = *state_;
  if (state.pageObjects.empty()) AddPage({});  // a run without pages gives one empty page
  state.StopPacker();
  std::string kids;
  for (const int page : state.pageObjects) kids += std::to_string(page) + " 0 R ";
  state.Object(kPages, "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(state.pageObjects.size()) +
                           " >>");
  const std::size_t xref = state.written;
  std::string table = "xref\n0 " + std::to_string(state.offsets.size()) + "\n0000000000 65535 f \n";
  for (std::size_t number = 1; number < state.offsets.size(); ++number) {
    const std::string offset = std::to_string(state.offsets[number]);
    table += std::string(10 - std::min<std::size_t>(10, offset.size()), '0') + offset + " 00000 n \n";
  }
  table += "trailer\n<< /Size " + std::to_string(state.offsets.size()) + " /Root " + std::to_string(kCatalog) +
           " 0 R /Info " + std::to_string(kInfo) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
  state.Put(table);
  state.Flush();
  const bool failed = state.failed;
  state_.reset();
  return failed ? Status::Error("the PDF could not be written") : Status::Ok();
}

bool PdfFontHasGlyph(char32_t character) {
  const TrueTypeFace* faces = nullptr;
  return Faces(faces).ok() && faces[0].GlyphOf(character) != 0;
}

Status RenderPdf(const std::vector<PrintedPage>& pages, std::string& pdf) {
  pdf.clear();
  int columns = kColumns;
  for (const PrintedPage& page : pages) columns = std::max(columns, ColumnsOf(page));
  PdfWriter writer;
  if (Status begun = writer.Begin(columns, [&](std::string_view bytes) { pdf.append(bytes); return true; }); !begun) {
    return begun;
  }
  for (const PrintedPage& page : pages) writer.AddPage(page);
  Status finished = writer.Finish();
  if (!finished) pdf.clear();
  return finished;
}

Status RenderPdfFromFile(const std::string& path, const PrinterCodes& codes, const PdfWriter::Writer& write) {
  // The columns must be known before the first page is drawn: a first read
  // finds the widest line, a second draws the pages.
  int columns = kColumns;
  if (Status measured = WidestPrintedLineInFile(path, codes, columns); !measured) return measured;
  PdfWriter writer;
  if (Status begun = writer.Begin(columns, write); !begun) return begun;
  if (Status read = ReadPrintedPagesFromFile(path, codes, [&](PrintedPage& page) { writer.AddPage(page); });
      !read) {
    (void)writer.Finish();  // the reading error is the one to report
    return read;
  }
  return writer.Finish();
}

}  // namespace cashbook::platform
