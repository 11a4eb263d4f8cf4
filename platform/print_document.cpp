#include "platform/print_document.h"

#include "platform/cp437.h"

namespace cashbook::platform {
namespace {

PrinterCodes& Codes() {
  static PrinterCodes codes;
  return codes;
}

bool At(const std::string& bytes, std::size_t position, const std::string& code) {
  return !code.empty() && bytes.compare(position, code.size(), code) == 0;
}

}  // namespace

void SetPrinterCodes(const PrinterCodes& codes) { Codes() = codes; }
const PrinterCodes& GetPrinterCodes() { return Codes(); }

std::vector<PrintedPage> ReadPrintedPages(const std::string& bytes, const PrinterCodes& codes) {
  std::vector<PrintedPage> pages;
  PrintedLine line;
  bool wide = false;
  bool bold = false;
  bool lineOpen = false;  // something of the current line has been seen
  auto page = [&]() -> PrintedPage& {
    if (pages.empty()) pages.emplace_back();
    return pages.back();
  };
  auto addCharacter = [&](char c) {
    if (line.empty() || line.back().wide != wide || line.back().bold != bold) line.push_back({"", wide, bold});
    line.back().text += c;
    lineOpen = true;
  };
  auto endLine = [&] {
    page().push_back(std::move(line));
    line = PrintedLine{};
    wide = bold = lineOpen = false;
  };
  std::size_t i = 0;
  while (i < bytes.size()) {
    // Longer codes first, so that a code that begins with another wins.
    if (At(bytes, i, codes.pageStart)) {
      if (lineOpen) endLine();
      pages.emplace_back();
      i += codes.pageStart.size();
      continue;
    }
    const std::string* matched = nullptr;
    for (const std::string* code : {&codes.doubleOn, &codes.doubleOff, &codes.highlightOn, &codes.highlightOff}) {
      if (At(bytes, i, *code) && (matched == nullptr || code->size() > matched->size())) matched = code;
    }
    if (matched != nullptr) {
      if (matched == &codes.doubleOn) wide = true;
      if (matched == &codes.doubleOff) wide = false;
      if (matched == &codes.highlightOn) bold = true;
      if (matched == &codes.highlightOff) bold = false;
      lineOpen = true;
      i += matched->size();
      continue;
    }
    const char c = bytes[i++];
    if (c == '\n') {
      endLine();
    } else if (static_cast<unsigned char>(c) >= 32) {
      addCharacter(c);
    }
  }
  if (lineOpen) endLine();
  return pages;
}

std::string PlainLine(const PrintedLine& line) {
  std::string text;
  for (const PrintedSpan& span : line) text += span.text;
  return text;
}

int LineColumns(const PrintedLine& line) {
  int columns = 0;
  for (const PrintedSpan& span : line) columns += static_cast<int>(span.text.size()) * (span.wide ? 2 : 1);
  return columns;
}

std::string PrintedPagesAsText(const std::vector<PrintedPage>& pages) {
  std::string text;
  for (std::size_t p = 0; p < pages.size(); ++p) {
    if (p > 0) text += '\f';
    for (const PrintedLine& line : pages[p]) {
      std::string plain = PlainLine(line);
      const auto last = plain.find_last_not_of(' ');
      plain.resize(last == std::string::npos ? 0 : last + 1);
      text += Cp437ToUtf8(plain);
      text += '\n';
    }
  }
  return text;
}

}  // namespace cashbook::platform
