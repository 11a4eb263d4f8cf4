/*
 * Turns the raw bytes of a print run into pages of marked lines, or only measures them. Feed gives
 * each piece to Read, which sorts it into text, line ends and driver codes; AddText and EndLine
 * build the current line and page, and a page goes to the taker once the next page-start code is
 * met. Finish has to follow the last Feed, since it alone releases the held-back bytes, the
 * unended line and the last page. The file functions drive the same reader, and the text functions
 * turn its pages into UTF-8.
 */
#include "platform/print_document.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/cp437.h"

namespace cashbook::platform {
namespace {

PrinterCodes& Codes() {
  static PrinterCodes codes;
  return codes;
}

}  // namespace

void SetPrinterCodes(const PrinterCodes& codes) { Codes() = codes; }
const PrinterCodes& GetPrinterCodes() { return Codes(); }

// The reader keeps its own copy of the codes, so a later SetPrinterCodes does not touch a run
// being read. The mode is judged from the member take_, declared before measuring_, because `take`
// has been moved from.
PrintedPageReader::PrintedPageReader(const PrinterCodes& codes, PageTaker take)
    : codes_(codes), take_(std::move(take)), measuring_(!take_) {
  for (const std::string* code :
       {&codes_.pageStart, &codes_.doubleOn, &codes_.doubleOff, &codes_.highlightOn, &codes_.highlightOff}) {
    longestCode_ = std::max(longestCode_, code->size());
    if (!code->empty()) codeStart_[static_cast<unsigned char>((*code)[0])] = true;
  }
}

// A line without text is stored too, so that blank lines hold their place on the page.
void PrintedPageReader::EndLine() {
  pageOpen_ = true;  // lines before the first page-start code make a page
  if (measuring_) {
    widest_ = std::max(widest_, columns_);
    columns_ = 0;
  } else {
    page_.push_back(std::move(line_));
    line_ = PrintedLine{};
  }
  wide_ = bold_ = lineOpen_ = false;
}

void PrintedPageReader::AddText(const char* text, std::size_t length) {
  lineOpen_ = true;
  if (measuring_) {
    columns_ += static_cast<int>(length) * (wide_ ? 2 : 1);
    return;
  }
  // Codes only switch the flags and a span starts with text, so an "on" directly followed by its
  // "off" leaves no empty span.
  if (line_.empty() || line_.back().wide != wide_ || line_.back().bold != bold_) line_.push_back({"", wide_, bold_});
  line_.back().text.append(text, length);
}

std::size_t PrintedPageReader::Read(std::string_view bytes, bool last) {
  // An empty code would match everywhere and advance by nothing, looping for ever.
  const auto at = [&](std::size_t position, const std::string& code) {
    return !code.empty() && bytes.compare(position, code.size(), code) == 0;
  };
  // Whether the bytes from `position` to the end begin one of the codes.
  const auto beginsCode = [&](std::size_t position) {
    const std::string_view rest = bytes.substr(position);
    for (const std::string* code :
         {&codes_.pageStart, &codes_.doubleOn, &codes_.doubleOff, &codes_.highlightOn, &codes_.highlightOff}) {
      if (code->size() > rest.size() && code->compare(0, rest.size(), rest) == 0) return true;
    }
    return false;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto first = static_cast<unsigned char>(bytes[i]);
    if (!codeStart_[first]) {
      if (first == '\n') {
        EndLine();
        ++i;
      } else if (first < 32) {
        ++i;
      } else {
        // A stretch of text up to the next line end, control character or
        // possible code is added at once.
        std::size_t end = i + 1;
        while (end < bytes.size()) {
          const auto next = static_cast<unsigned char>(bytes[end]);
          if (next < 32 || codeStart_[next]) break;
          ++end;
        }
        AddText(bytes.data() + i, end - i);
        i = end;
      }
      continue;
    }
    // This comes before any matching: with codes ESC W and ESC W 0, a piece ending in ESC W must
    // wait for the next byte, or the shorter code would win.
    if (!last && bytes.size() - i < longestCode_ && beginsCode(i)) return i;
    // Longer codes first, so that a code that begins with another wins.
    if (at(i, codes_.pageStart)) {
      // Only an unended line is closed here; after a line end this would add a blank line.
      if (lineOpen_) EndLine();
      if (pageOpen_ && !measuring_) take_(page_);
      // The taker may have moved the page's contents away; clearing makes it usable again.
      page_.clear();
      pageOpen_ = true;
      i += codes_.pageStart.size();
      continue;
    }
    const std::string* matched = nullptr;
    for (const std::string* code : {&codes_.doubleOn, &codes_.doubleOff, &codes_.highlightOn, &codes_.highlightOff}) {
      if (at(i, *code) && (matched == nullptr || code->size() > matched->size())) matched = code;
    }
    if (matched != nullptr) {
      if (matched == &codes_.doubleOn) wide_ = true;
      if (matched == &codes_.doubleOff) wide_ = false;
      if (matched == &codes_.highlightOn) bold_ = true;
      if (matched == &codes_.highlightOff) bold_ = false;
      lineOpen_ = true;
      i += matched->size();
      continue;
    }
    // The byte begins a code but none matched, so it is treated as an ordinary one.
    const char c = bytes[i++];
    if (c == '\n') {
      EndLine();
    } else if (static_cast<unsigned char>(c) >= 32) {
      AddText(&c, 1);
    }
  }
  return i;
}

void PrintedPageReader::Feed(std::string_view bytes) {
  if (carried_.empty()) {
    const std::size_t used = Read(bytes, false);
    // The rest is copied because the view's buffer belongs to the caller; FeedFromFile overwrites
    // it at the next read.
    carried_.assign(bytes.substr(used));
    return;
  }
  carried_.append(bytes);
  const std::string piece = std::move(carried_);
  const std::size_t used = Read(piece, false);
  carried_ = piece.substr(used);
}

// With `last` set, a code cut off by the end of the run is read as plain bytes: its control
// characters are dropped and its printable ones kept. A run without bytes hands over no page.
void PrintedPageReader::Finish() {
  const std::string piece = std::move(carried_);
  carried_.clear();
  Read(piece, true);
  if (lineOpen_) EndLine();
  if (pageOpen_ && !measuring_) take_(page_);
  page_.clear();
  pageOpen_ = false;
}

int PrintedPageReader::WidestLine() const { return widest_; }

std::vector<PrintedPage> ReadPrintedPages(const std::string& bytes, const PrinterCodes& codes) {
  std::vector<PrintedPage> pages;
  PrintedPageReader reader(codes, [&](PrintedPage& page) { pages.push_back(std::move(page)); });
  reader.Feed(bytes);
  reader.Finish();
  return pages;
}

namespace {

Status FeedFromFile(const std::string& path, PrintedPageReader& reader) {
  const int in = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    const int number = errno;
    return Status::Error("cannot read " + path + ": " + std::strerror(number), number);
  }
  std::vector<char> buffer(65536);
  for (;;) {
    const ssize_t got = ::read(in, buffer.data(), buffer.size());
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      // Saved first, since close may change errno. Finish is not called on this path, so pages
      // already taken stay with the taker and the last one is not delivered.
      const int number = errno;
      ::close(in);
      return Status::Error("cannot read " + path + ": " + std::strerror(number), number);
    }
    if (got == 0) break;
    reader.Feed(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  ::close(in);
  reader.Finish();
  return Status::Ok();
}

}  // namespace

Status ReadPrintedPagesFromFile(const std::string& path, const PrinterCodes& codes,
                                const PrintedPageReader::PageTaker& take) {
  PrintedPageReader reader(codes, take);
  return FeedFromFile(path, reader);
}

// `columns` is set only on success, and is 0 for an empty run.
Status WidestPrintedLineInFile(const std::string& path, const PrinterCodes& codes, int& columns) {
  PrintedPageReader reader(codes, nullptr);
  if (Status fed = FeedFromFile(path, reader); !fed) return fed;
  columns = reader.WidestLine();
  return Status::Ok();
}

std::string PlainLine(const PrintedLine& line) {
  std::string text;
  for (const PrintedSpan& span : line) text += span.text;
  return text;
}

// Counts as the measuring reader does: two wide characters and three normal ones make 2 * 2 + 3 =
// 7 columns.
int LineColumns(const PrintedLine& line) {
  int columns = 0;
  for (const PrintedSpan& span : line) columns += static_cast<int>(span.text.size()) * (span.wide ? 2 : 1);
  return columns;
}

void AppendPageAsText(const PrintedPage& page, bool first, std::string& text) {
  if (!first) text += '\f';
  for (const PrintedLine& line : page) {
    std::string plain = PlainLine(line);
    const auto last = plain.find_last_not_of(' ');
    // A line of blanks only finds no last character and becomes empty, but still gets its line
    // end.
    plain.resize(last == std::string::npos ? 0 : last + 1);
    text += Cp437ToUtf8(plain);
    text += '\n';
  }
}

std::string PrintedPagesAsText(const std::vector<PrintedPage>& pages) {
  std::string text;
  for (std::size_t p = 0; p < pages.size(); ++p) AppendPageAsText(pages[p], p == 0, text);
  return text;
}

}  // namespace cashbook::platform
