// Print runs as PDF: reading a run's bytes back as pages, the font's
// glyphs, the PDF's text as poppler reads it against the plain text print,
// and the pdf: and pdffolder: printer outputs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/pdf_writer.h"
#include "platform/print_document.h"
#include "platform/printer.h"
#include "programs/cashbook/batch_reports.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using platform::PrintedPage;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Runs a command and returns its standard output.
std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

// Pages of lines with every run of blanks made one and the ends trimmed,
// empty lines dropped: the words of each line in order.  pdftotext's layout
// spaces columns by its own judgement and double-width words lie wider.
std::vector<std::vector<std::string>> Words(const std::string& text) {
  std::vector<std::vector<std::string>> pages(1);
  std::string line;
  auto endLine = [&] {
    while (!line.empty() && line.back() == ' ') line.pop_back();
    if (!line.empty()) pages.back().push_back(line);
    line.clear();
  };
  for (char c : text) {
    if (c == '\f') {
      endLine();
      pages.emplace_back();
    } else if (c == '\n') {
      endLine();
    } else if (c != ' ' || (!line.empty() && line.back() != ' ')) {
      line += c;
    }
  }
  endLine();
  while (!pages.empty() && pages.back().empty()) pages.pop_back();
  return pages;
}

TEST(PrintedPages, ReadBackFromTheDeviceBytes) {
  const platform::PrinterCodes codes{"\f", "\x1BW1", "\x1BW0", "\x1B" "E", "\x1B" "F"};
  const std::string bytes = std::string("\fHEAD\r\n\r\nA \x1BW1WIDE\x1BW0 B\r\n\x1B" "Ebold\x1B" "F\x07x\r\n") +
                            "\fsecond\nnot closed";
  const std::vector<PrintedPage> pages = platform::ReadPrintedPages(bytes, codes);
  ASSERT_EQ(pages.size(), 2u);
  ASSERT_EQ(pages[0].size(), 4u);
  EXPECT_EQ(platform::PlainLine(pages[0][0]), "HEAD");
  EXPECT_TRUE(pages[0][1].empty());
  ASSERT_EQ(pages[0][2].size(), 3u);
  EXPECT_EQ(pages[0][2][1].text, "WIDE");
  EXPECT_TRUE(pages[0][2][1].wide);
  EXPECT_FALSE(pages[0][2][2].wide);
  EXPECT_EQ(platform::LineColumns(pages[0][2]), 2 + 8 + 2);
  EXPECT_EQ(pages[0][3][0].text, "bold");
  EXPECT_TRUE(pages[0][3][0].bold);
  EXPECT_EQ(platform::PlainLine(pages[0][3]), "boldx");  // the bell is no text
  ASSERT_EQ(pages[1].size(), 2u);
  EXPECT_EQ(platform::PlainLine(pages[1][1]), "not closed");
  EXPECT_EQ(platform::PrintedPagesAsText(pages), "HEAD\n\nA WIDE B\nboldx\n\fsecond\nnot closed\n");
  // A one-line double width (SO ... DC4) ends with its line.
  const auto shifted = platform::ReadPrintedPages("\x0E" "T\r\nU\r\n", {"\f", "\x0E", "\x14", "", ""});
  ASSERT_EQ(shifted.size(), 1u);
  EXPECT_TRUE(shifted[0][0][0].wide);
  EXPECT_FALSE(shifted[0][1][0].wide);
}

// A run read as it comes, in pieces of any size, gives the pages it gives
// read whole: a code cut between two pieces is still one code.
TEST(PrintedPages, ReadInPiecesAsWhole) {
  const platform::PrinterCodes codes{"\x1B" "P\f", "\x1BW1", "\x1BW0", "\x1B" "E", "\x1B" "F"};
  const std::string bytes = std::string("before\r\n\x1B" "P\fHEAD\r\nA \x1BW1WIDE\x1BW0 B\r\n") +
                            "\x1B" "Ebold\x1B" "F\r\n\x1B" "P\f\x1B" "P\fthird\nend \x1B";
  const auto whole = platform::ReadPrintedPages(bytes, codes);
  ASSERT_EQ(whole.size(), 4u);
  EXPECT_EQ(platform::PlainLine(whole[1][1]), "A WIDE B");
  EXPECT_TRUE(whole[2].empty());
  EXPECT_EQ(platform::PlainLine(whole[3][1]), "end ");  // a lone ESC at the end is no text
  for (std::size_t piece = 1; piece <= 4; ++piece) {
    SCOPED_TRACE("pieces of " + std::to_string(piece));
    std::vector<PrintedPage> pages;
    platform::PrintedPageReader reader(codes, [&](PrintedPage& page) { pages.push_back(page); });
    for (std::size_t at = 0; at < bytes.size(); at += piece) reader.Feed(std::string_view(bytes).substr(at, piece));
    reader.Finish();
    ASSERT_EQ(pages.size(), whole.size());
    for (std::size_t p = 0; p < pages.size(); ++p) {
      ASSERT_EQ(pages[p].size(), whole[p].size()) << "page " << p;
      for (std::size_t l = 0; l < pages[p].size(); ++l) {
        ASSERT_EQ(pages[p][l].size(), whole[p][l].size());
        for (std::size_t k = 0; k < pages[p][l].size(); ++k) {
          EXPECT_EQ(pages[p][l][k].text, whole[p][l][k].text);
          EXPECT_EQ(pages[p][l][k].wide, whole[p][l][k].wide);
          EXPECT_EQ(pages[p][l][k].bold, whole[p][l][k].bold);
        }
      }
    }
  }
}

TEST(PdfOutput, TheFontHasEveryCodePage437Glyph) {
  for (int code = 1; code < 256; ++code) {
    EXPECT_TRUE(platform::PdfFontHasGlyph(platform::Cp437ToUnicode(static_cast<std::uint8_t>(code))))
        << "code page 437 character " << code;
  }
  EXPECT_FALSE(platform::PdfFontHasGlyph(U'\U0001F600'));  // the check can fail
}

TEST(PdfOutput, EveryGlyphComesBackAsText) {
  testing::TempInstallation home;
  std::string line;
  std::vector<PrintedPage> pages(1);
  for (int code = 33; code < 256; ++code) {
    line += static_cast<char>(code);
    if (line.size() == 64 || code == 255) {
      pages[0].push_back({{line, false, false}});
      line.clear();
    }
  }
  std::string pdf;
  Status rendered = platform::RenderPdf(pages, pdf);
  ASSERT_TRUE(rendered.ok()) << rendered.text();
  WriteFileBytes(home.File("glyphs.pdf"), pdf);
  const std::string text = Output("pdftotext -layout " + home.File("glyphs.pdf") + " -");
  // 255 is the no-break space, which reads back as a blank.
  for (int code = 33; code < 255; ++code) {
    std::string utf8;
    platform::AppendUtf8(utf8, platform::Cp437ToUnicode(static_cast<std::uint8_t>(code)));
    EXPECT_NE(text.find(utf8), std::string::npos) << "code page 437 character " << code;
  }
  // An empty run is one empty page.
  rendered = platform::RenderPdf({}, pdf);
  ASSERT_TRUE(rendered.ok()) << rendered.text();
  WriteFileBytes(home.File("empty.pdf"), pdf);
  const std::string info = Output("pdfinfo " + home.File("empty.pdf"));
  const auto pagesAt = info.find("Pages:");
  ASSERT_NE(pagesAt, std::string::npos) << info;
  EXPECT_EQ(std::stoi(info.substr(pagesAt + 6)), 1) << info;
}

// A PDF string is closed by ")" and escapes with "\\": a parenthesis
// or back slash printed alone must come back as printed, wherever it
// stands in the line (the scan for them looks at eight bytes at a time).
TEST(PdfOutput, ParenthesesAndBackSlashesComeBackAsPrinted) {
  testing::TempInstallation home;
  const char* const lines[] = {
      "a) b",                     // a lone ")"
      "(a b",                     // a lone "("
      "Total) 12 pence",          // ")" among the first eight bytes, nothing else to escape
      "Refund 1234567 (VAT",      // "(" in the second eight bytes
      "C:\\PRINT\\OUT",            // back slashes
      "(balanced) and (more)",    // balanced pairs
      "))((",                     // closed before opened
  };
  for (const char* line : lines) {
    SCOPED_TRACE(line);
    std::vector<PrintedPage> pages(1);
    pages[0].push_back({{line, false, false}});
    std::string pdf;
    const Status rendered = platform::RenderPdf(pages, pdf);
    ASSERT_TRUE(rendered.ok()) << rendered.text();
    WriteFileBytes(home.File("line.pdf"), pdf);
    const auto read = Words(Output("pdftotext -layout " + home.File("line.pdf") + " - 2>&1"));
    ASSERT_EQ(read.size(), 1u);
    EXPECT_EQ(read[0], std::vector<std::string>{line});
  }
}

// The text poppler takes from the PDF of a report equals the plain text
// print of the same report, page for page and line for line.
TEST(PdfOutput, ReportsReadBackAsTheirPlainText) {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 1200, 2);
  ASSERT_TRUE(built.ok()) << built.text();
  const ReportRequest requests[] = {
      {.name = "vat", .company = 1},
      {.name = "history", .company = 1, .code = "???", .pages = "all"},
      {.name = "nominal", .company = 1},
  };
  for (ReportRequest request : requests) {
    SCOPED_TRACE(request.name);
    std::ostringstream text;
    std::ostringstream err;
    ASSERT_EQ(RunReportCommand(request, text, err), 0) << err.str();
    request.format = "pdf";
    request.output = home.File(request.name + ".pdf");
    std::ostringstream none;
    ASSERT_EQ(RunReportCommand(request, none, err), 0) << err.str();
    const std::string fromPdf = Output("pdftotext -layout " + request.output + " -");
    const auto expected = Words(text.str());
    const auto read = Words(fromPdf);
    ASSERT_EQ(read.size(), expected.size());
    for (std::size_t page = 0; page < expected.size(); ++page) {
      EXPECT_EQ(read[page], expected[page]) << "page " << page + 1;
    }
    EXPECT_GT(expected.size(), request.name == "history" ? 2u : 0u);
  }
}

// A print run through the printer device as PDF, with the dot matrix
// driver's codes: double width drawn wide, highlight in bold.
void LoadDotMatrixDriver() {
  Print().PrinterName = "DOTMATRIX";
  LoadPrinterDriver();
}

void PrintRun(const std::vector<std::string>& lines, bool utf8TextDriver = false) {
  LoadDotMatrixDriver();
  Print().TextInUtf8 = utf8TextDriver;
  Print().OutputChannel = static_cast<std::int16_t>(OpenOutput("LPT1:BIN"));
  ASSERT_GT(Print().OutputChannel, 0);
  Print().HeadingCount = 2;
  Print().Headings[0] = "~C~A HEADING";
  Print().Headings[1] = "second heading" + std::string(66, ' ');
  // These runs are read from their files; the message saying where a run
  // went is a screen matter, tested with the print runs.
  Print().sayWherePrinted = false;
  BeginPrintRun();
  for (const std::string& line : lines) PrintLine(line);
  EndPrintRun();
}

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(PdfOutput, PrinterOutputsPdfFileAndPdfFolder) {
  testing::TempInstallation home;
  testing::FreshScreen();
  fs::create_directory(home.File("PDF"));
  platform::HeadlessConsole* console = platform::CurrentHeadless();
  ASSERT_NE(console, nullptr);
  console->SetToday({2026, 12, 20});
  console->SetTimeOfDay(9 * 3600 + 30 * 60 + 5.75);
  platform::PrinterSetting setting;
  ASSERT_TRUE(platform::ParsePrinterSetting("pdffolder:" + home.File("PDF"), setting));
  EXPECT_EQ(setting.kind, platform::PrinterSetting::PdfFolder);
  platform::SetPrinterSetting(setting);
  EXPECT_TRUE(platform::PrinterDeviceReady());
  LoadDotMatrixDriver();
  PrintRun({"~DN~WIDE~DF~ plain", Print().HighlightOn + "bold \x9C 12.50" + Print().HighlightOff});
  const auto firstNames = FilesIn(home.File("PDF"));
  ASSERT_EQ(firstNames.size(), 1u) << "no spool file is left behind";
  PrintRun({"the second run"});
  const auto names = FilesIn(home.File("PDF"));
  ASSERT_EQ(names.size(), 2u);
  // Named by the console's date and time (a headless run's date and fake
  // clock); the second run in the same second gets "-2".
  EXPECT_EQ(names, (std::vector<std::string>{"PRINT-20261220-093005-2.pdf", "PRINT-20261220-093005.pdf"}));
  const std::string first = home.File("PDF/" + firstNames[0]);
  const std::string text = Output("pdftotext -layout " + first + " -");
  EXPECT_EQ(Words(text), (std::vector<std::vector<std::string>>{
                             {"A HEADING", "second heading Page 001", "WIDE plain", "bold £ 12.50"}}));
  EXPECT_NE(text.find("bold £ 12.50"), std::string::npos) << text;
  EXPECT_NE(Output("pdffonts " + first).find("DejaVuSansMono-Bold"), std::string::npos);
  // "WIDE" takes the room of eight columns, "plain" of five.
  const std::string boxes = Output("pdftotext -bbox " + first + " -");
  auto width = [&](const std::string& word) {
    const auto at = boxes.find(">" + word + "<");
    const auto start = boxes.rfind("<word", at);
    double xMin = 0;
    double xMax = 0;
    double yMin = 0;
    std::sscanf(boxes.c_str() + start, "<word xMin=\"%lf\" yMin=\"%lf\" xMax=\"%lf\"", &xMin, &yMin, &xMax);
    return xMax - xMin;
  };
  EXPECT_NEAR(width("WIDE") / 8, width("plain") / 5, 0.2) << boxes;

  // pdf:FILE: each run replaces the file.
  ASSERT_TRUE(platform::ParsePrinterSetting("pdf:" + home.File("one.pdf"), setting));
  platform::SetPrinterSetting(setting);
  PrintRun({"first"});
  PrintRun({"last"});
  const std::string last = Output("pdftotext -layout " + home.File("one.pdf") + " -");
  EXPECT_NE(last.find("last"), std::string::npos);
  EXPECT_EQ(last.find("first"), std::string::npos);
  for (const std::string& name : FilesIn(home.path())) {
    EXPECT_EQ(name.find(".spool"), std::string::npos) << name;
    EXPECT_FALSE(name.ends_with(".new")) << name;
  }

  // A folder that does not exist is made when the run opens, as for
  // printing to a folder.
  ASSERT_TRUE(platform::ParsePrinterSetting("pdffolder:" + home.File("missing"), setting));
  platform::SetPrinterSetting(setting);
  EXPECT_TRUE(platform::PrinterDeviceReady());
  PrintRun({"into a new folder"});
  const auto made = FilesIn(home.File("missing"));
  ASSERT_EQ(made.size(), 1u);
  EXPECT_TRUE(made[0].ends_with(".pdf")) << made[0];
}

TEST(PdfOutput, AUtf8TextDriverStillDrawsEveryCharacter) {
  // A new installation's text driver writes UTF-8 into plain files; a PDF
  // of the same run must show the same characters, not their UTF-8 bytes
  // read as code page 437.
  testing::TempInstallation home;
  testing::FreshScreen();
  platform::PrinterSetting setting;
  ASSERT_TRUE(platform::ParsePrinterSetting("pdf:" + home.File("utf8.pdf"), setting));
  platform::SetPrinterSetting(setting);
  PrintRun({"Caf\x82 \x9C 12.50"}, true);
  const std::string text = Output("pdftotext -layout " + home.File("utf8.pdf") + " -");
  EXPECT_NE(text.find("Café £ 12.50"), std::string::npos) << text;
}

}  // namespace
}  // namespace cashbook
