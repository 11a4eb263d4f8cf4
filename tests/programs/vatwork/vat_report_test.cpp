// The VAT report: the figures computed from the entries of a page range,
// and the printed report of whole VATWORK runs compared with golden
// printer output.
#include "programs/vatwork/vat_report.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/records.h"
#include "platform/control.h"
#include "platform/files.h"
#include "tests/programs/vatwork/vat_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook::vatwork {
namespace {

using fixture::BuildVatBook;
using fixture::Entry;
using fixture::InstallBook;
using fixture::Lines;
using fixture::PrinterText;
using fixture::StartVatBook;

// Installs the book and computes the figures for pages start to finish as
// the P command does; returns the last page reached.
int Calculate(const testing::TempInstallation& home, const CompanyBook& book, int start, int finish,
              VatFigures& figures) {
  InstallBook(home, book, "3");
  OpenDataFiles();
  const int lastPage = CalculateVatFigures(start, finish, figures);
  platform::CloseAllFiles();
  return lastPage;
}

TEST(VatReportFigures, EntriesByCodeAndSide) {
  struct Case {
    const char* name;
    std::function<void(CompanyBook&)> build;  // after StartVatBook
    int start, finish;
    int lastPage;
    // Figures at VAT code `code`, and the report totals.
    int code;
    std::int64_t outputs, outputVat, inputs, inputVat;
    ReportTotals totals;
  };
  const Case cases[] = {
      {"receipt of 117.50 with 17.50 VAT",
       [](CompanyBook& b) { PostEntry(b, OpenNewPage(b), Entry(1, 'R', "Sale", 11750, 1750, 1, 1)); }, 1, 1, 1,
       1, 10000, 1750, 0, 0, {1750, 0, 1750, 10000, 0}},
      {"payment of 117.50 with 17.50 VAT",
       [](CompanyBook& b) { PostEntry(b, OpenNewPage(b), Entry(1, 'P', "Buy", 11750, 1750, 1, 2)); }, 1, 1, 1, 1,
       0, 0, 10000, 1750, {0, 1750, -1750, 0, 10000}},
      {"split receipt counts its lines under their own codes",
       [](CompanyBook& b) {
         PostSplit(b, OpenNewPage(b), Entry(6, 'R', "Stall", 0, 0, 1, 1), {{1, 5875, 875, 1, ""}, {1, 2350, 350, 1, ""}, {3, 500, 0, 2, ""}});
       },
       1, 1, 1, 1, 7000, 1225, 0, 0, {1225, 0, 1225, 7500, 0}},
      {"split payment stays on the inputs side",
       [](CompanyBook& b) {
         PostSplit(b, OpenNewPage(b), Entry(2, 'P', "Mixed", 0, 0, 1, 2), {{2, 4700, 700, 5, ""}, {4, 1000, 0, 9, ""}});
       },
       1, 1, 1, 5, 0, 0, 4000, 700, {0, 700, -700, 0, 4000}},
      {"exempt code 9 in total outputs, not in deductible inputs",
       [](CompanyBook& b) {
         const int page = OpenNewPage(b);
         PostEntry(b, page, Entry(1, 'R', "Rent in", 30000, 0, 9, 3));
         PostEntry(b, page, Entry(1, 'P', "Insurance", 12000, 0, 9, 4));
         PostEntry(b, page, Entry(1, 'P', "Phone", 2350, 350, 5, 4));
       },
       1, 1, 1, 9, 30000, 0, 12000, 0, {0, 350, -350, 30000, 2000}},
      {"code 10 is in no figure",
       [](CompanyBook& b) {
         const int page = OpenNewPage(b);
         PostEntry(b, page, Entry(1, 'R', "Loan", 500000, 0, 10, 5));
         PostEntry(b, page, Entry(1, 'P', "Drawings", 20000, 100, 10, 5));
       },
       1, 1, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 0}},
      {"pages outside the range are left out",
       [](CompanyBook& b) {
         PostEntry(b, OpenNewPage(b), Entry(1, 'R', "Page 1", 11750, 1750, 1, 1));
         PostEntry(b, OpenNewPage(b), Entry(1, 'R', "Page 2", 2350, 350, 1, 1));
         PostEntry(b, OpenNewPage(b), Entry(1, 'R', "Page 3", 1175, 175, 1, 1));
       },
       2, 2, 2, 1, 2000, 350, 0, 0, {350, 0, 350, 2000, 0}},
      {"finishing page beyond the last page",
       [](CompanyBook& b) {
         PostEntry(b, OpenNewPage(b), Entry(1, 'R', "Page 1", 11750, 1750, 1, 1));
         PostEntry(b, OpenNewPage(b), Entry(10, 'P', "Page 2", 2350, 350, 1, 2));
       },
       1, 9, 2, 1, 10000, 1750, 2000, 350, {1750, 350, 1400, 10000, 2000}},
      {"more input VAT than output VAT gives a negative net due",
       [](CompanyBook& b) {
         const int page = OpenNewPage(b);
         PostEntry(b, page, Entry(1, 'R', "Small sale", 1175, 175, 1, 1));
         PostEntry(b, page, Entry(1, 'P', "Big buy", 23500, 3500, 1, 2));
       },
       1, 1, 1, 1, 1000, 175, 20000, 3500, {175, 3500, -3325, 1000, 20000}},
      {"finishing page below the starting page finds no pages",
       [](CompanyBook& b) {
         PostEntry(b, OpenNewPage(b), Entry(1, 'R', "Page 1", 11750, 1750, 1, 1));
         OpenNewPage(b);
       },
       2, 1, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 0}},
      {"account 3 without page 2 ends the scan",
       [](CompanyBook& b) {
         OpenNewPage(b);
         const int page = OpenNewPage(b);
         PostEntry(b, page, Entry(1, 'R', "Scanned", 11750, 1750, 1, 1));
         PostEntry(b, page, Entry(4, 'R', "Not scanned", 2350, 350, 1, 1));
         b.pages[PageRecordNumber(1, 3)].nextPage = 0;
       },
       2, 2, 1, 1, 10000, 1750, 0, 0, {1750, 0, 1750, 10000, 0}},
      {"account 5 stopping inside the range does not end the scan",
       [](CompanyBook& b) {
         OpenNewPage(b);
         const int page = OpenNewPage(b);
         PostEntry(b, page, Entry(5, 'R', "Not on a page", 11750, 1750, 1, 1));
         PostEntry(b, page, Entry(9, 'R', "Scanned", 2350, 350, 1, 1));
         b.pages[PageRecordNumber(1, 5)].nextPage = 0;
       },
       1, 2, 2, 1, 2000, 350, 0, 0, {350, 0, 350, 2000, 0}},
      {"the last page reached is account 10's",
       [](CompanyBook& b) {
         OpenNewPage(b);
         OpenNewPage(b);
         b.pages[PageRecordNumber(1, 10)].nextPage = 0;
       },
       1, 2, 1, 1, 0, 0, 0, 0, {0, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    CompanyBook book;
    StartVatBook(book);
    c.build(book);
    VatFigures figures;
    EXPECT_EQ(Calculate(home, book, c.start, c.finish, figures), c.lastPage);
    const std::size_t code = static_cast<std::size_t>(c.code);
    EXPECT_EQ(figures.outputs[code], c.outputs);
    EXPECT_EQ(figures.outputVat[code], c.outputVat);
    EXPECT_EQ(figures.inputs[code], c.inputs);
    EXPECT_EQ(figures.inputVat[code], c.inputVat);
    if (c.lastPage < c.start) continue;  // nothing is printed, so the totals do not matter
    const ReportTotals totals = ReportTotalsOf(figures);
    EXPECT_EQ(totals.totalOutputVat, c.totals.totalOutputVat);
    EXPECT_EQ(totals.totalInputVat, c.totals.totalInputVat);
    EXPECT_EQ(totals.netDue, c.totals.netDue);
    EXPECT_EQ(totals.totalOutputs, c.totals.totalOutputs);
    EXPECT_EQ(totals.deductibleInputs, c.totals.deductibleInputs);
  }
}

TEST(VatReportFigures, CalculatingAgainClearsCodesOneToNine) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildVatBook(book);
  VatFigures first;
  Calculate(home, book, 1, 2, first);
  VatFigures again = first;
  InstallBook(home, book, "3");
  OpenDataFiles();
  CalculateVatFigures(1, 2, again);
  platform::CloseAllFiles();
  for (int code = 1; code <= 9; ++code) {
    SCOPED_TRACE(code);
    const std::size_t index = static_cast<std::size_t>(code);
    EXPECT_EQ(again.outputs[index], first.outputs[index]);
    EXPECT_EQ(again.outputVat[index], first.outputVat[index]);
    EXPECT_EQ(again.inputs[index], first.inputs[index]);
    EXPECT_EQ(again.inputVat[index], first.inputVat[index]);
  }
  EXPECT_EQ(first.outputs[1], 10000 + 5000 + 20000);
  EXPECT_EQ(first.inputs[6], 2000);
  // Code 10 is never cleared: it takes the drawings once more.
  EXPECT_EQ(first.inputs[10], 20000);
  EXPECT_EQ(again.inputs[10], 40000);
}

TEST(VatReportFigures, DamagedChainsEndAndBadCodesStayOutside) {
  testing::TempInstallation home;
  CompanyBook book;
  const auto records = BuildVatBook(book);
  // Account 2's second page links back to its first; pages 1 to 9 asked.
  book.pages[PageRecordNumber(2, 2)].nextPage = static_cast<std::int16_t>(PageRecordNumber(1, 2));
  // Receipts on account 1 page 1: the sale, then the split head.  The
  // sale's next link points at itself, so the split is never reached.
  PageRecord& first = book.pages[PageRecordNumber(1, 1)];
  ASSERT_EQ(first.firstReceipt, records.sale);
  book.trans[records.sale].next = static_cast<std::int16_t>(records.sale);
  first.receiptTally = 3;
  // The drawings payment carries VAT codes beyond the tables.
  book.trans[records.drawings].vatCode = 11;
  // The page 2 receipt's gross and VAT make a net beyond the 32-bit range.
  TranRecord* jones = nullptr;
  for (auto& record : book.trans) {
    if (TrimRight(TextOf(record.payee)) == "A. Jones") jones = &record;
  }
  ASSERT_NE(jones, nullptr);
  jones->gross = std::numeric_limits<std::int32_t>::min();
  jones->vat = 1;
  VatFigures figures;
  EXPECT_EQ(Calculate(home, book, 1, 9, figures), 2);
  EXPECT_EQ(figures.outputs[1], 3 * 10000 + (static_cast<std::int64_t>(std::numeric_limits<std::int32_t>::min()) - 1));
  EXPECT_EQ(figures.outputVat[1], 3 * 1750 + 1);
  EXPECT_EQ(figures.outputs[2], 0);  // the split was never reached
  EXPECT_EQ(figures.inputs[10], 0);  // code 11 is left out
}

TEST(VatReportFigures, AnalysisLinesInACycleCountOnce) {
  testing::TempInstallation home;
  CompanyBook book;
  const auto records = BuildVatBook(book);
  const int firstLine = book.trans[records.split].analysisLink;
  book.trans[firstLine + 2].next = static_cast<std::int16_t>(firstLine);
  // A VAT code below the tables on the second line.
  book.trans[firstLine + 1].vatCode = -3;
  VatFigures figures;
  EXPECT_EQ(Calculate(home, book, 1, 1, figures), 1);
  EXPECT_EQ(figures.outputs[1], 10000 + 5000);
  EXPECT_EQ(figures.outputs[2], 0);
  EXPECT_EQ(figures.outputs[9], 500 + 321);
}

// ---------------------------------------------------------------------------
// Whole runs: the report printed for a selection.

// P prints the current selection, a key answers "Printed to ... - Press
// any key", Escape leaves to the menu.
testing::ProgramRun PrintCurrent(const std::string& extraKeys = "") {
  return testing::RunProgram("VATWORK", extraKeys + "P{Screen}x{Screen}{Esc}");
}

TEST(VatReportPrint, GoldenReport) {
  struct Case {
    const char* name;
    const char* printer;
    const char* golden;
  };
  const Case cases[] = {
      {"plain printer", "PLAIN", "programs/vatwork/golden/report_plain.txt"},
      {"double width codes", "DOTMATRIX", "programs/vatwork/golden/report_dotmatrix.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    CompanyBook book;
    BuildVatBook(book);
    InstallBook(home, book, "3", c.printer);
    const auto run = PrintCurrent();
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    EXPECT_TRUE(testing::MatchesGoldenFile(c.golden, PrinterText(home)));
    // The message line says where the report went until a key is pressed,
    // then the selections' own prompt is back.
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_NE(fixture::ScreenRow(run.screens[0], 25).find("Printed to " + home.File("PRINTER.PRN") +
                                                          " - Press any key"),
              std::string::npos)
        << fixture::ScreenRow(run.screens[0], 25);
    EXPECT_NE(fixture::ScreenRow(run.screens[1], 25).find("Press [A] to Amend"), std::string::npos)
        << fixture::ScreenRow(run.screens[1], 25);
  }
}

TEST(VatReportPrint, AmountsStandInTheirColumns) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildVatBook(book);
  InstallBook(home, book, "3");
  PrintCurrent();
  const std::vector<std::string> lines = Lines(PrinterText(home));
  auto lineStarting = [&](const std::string& start) {
    for (const std::string& line : lines) {
      if (line.compare(0, start.size(), start) == 0) return line;
    }
    return std::string();
  };
  auto lineWith = [&](const std::string& part) {
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos) return line;
    }
    return std::string();
  };
  // Code line 1: outputs 100.00 + 50.00 + 200.00, output VAT 17.50 + 8.75 + 35.00;
  // inputs 100.00, input VAT 17.50.  Columns 15-26, 28-39, 56-67, 69-80.
  const std::string code1 = lineStarting("1 Standard");
  ASSERT_EQ(code1.size(), 80u) << code1;
  EXPECT_EQ(code1.substr(14, 12), "      350.00");
  EXPECT_EQ(code1.substr(27, 12), "       61.25");
  EXPECT_EQ(code1.substr(40, 13), " 1 Standard  ");
  EXPECT_EQ(code1.substr(55, 12), "      100.00");
  EXPECT_EQ(code1.substr(68, 12), "       17.50");
  // Code 9: outputs 5.00 + 3.21, inputs 2.50.
  const std::string code9 = lineStarting("9 Exempt");
  EXPECT_EQ(code9.substr(14, 12), "        8.21");
  EXPECT_EQ(code9.substr(55, 12), "        2.50");
  // Output VAT 61.25; input VAT 17.50 + 7.00 + 3.50; net due 33.25.
  EXPECT_EQ(lineWith("TOTAL OUTPUT VAT").substr(54), "       61.25");
  EXPECT_EQ(lineWith("TOTAL INPUT VAT").substr(54), "       28.00");
  EXPECT_EQ(lineWith("NET DUE TO CUSTOMS AND EXCISE").substr(54), "       33.25");
  // Outputs 350.00 + 20.00 + 8.21; inputs 100.00 + 40.00 + 20.00 (exempt 2.50 left out).
  EXPECT_EQ(lineWith("TOTAL OUTPUTS (INCLUDES EXEMPT)").substr(54), "      378.21");
  EXPECT_EQ(lineWith("DEDUCTIBLE INPUTS (EXCLUDES EXEMPT)").substr(54), "      160.00");
  EXPECT_EQ(lineWith("(Pages"), std::string(25, ' ') + "(Pages 1 to 2 in the cashbook)");
}

// A rate's name is text, whatever it holds: a "~" in it starts no code,
// and the columns after it stay where they are.
TEST(VatReportPrint, RateNamesWithTildesPrintAsTheyStand) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildVatBook(book);
  SetText(book.vatRates[1].name, "50~50");
  SetText(book.vatRates[2].name, "a~Z~b");
  InstallBook(home, book, "3");
  PrintCurrent();
  const std::vector<std::string> lines = Lines(PrinterText(home));
  auto lineStarting = [&](const std::string& start) {
    for (const std::string& line : lines) {
      if (line.compare(0, start.size(), start) == 0) return line;
    }
    return std::string();
  };
  const std::string code1 = lineStarting("1 50~50");
  ASSERT_EQ(code1.size(), 80u) << code1;
  EXPECT_EQ(code1.substr(14, 12), "      350.00");
  EXPECT_EQ(code1.substr(40, 13), " 1 50~50     ");
  EXPECT_EQ(code1.substr(68, 12), "       17.50");
  const std::string code2 = lineStarting("2 a~Z~b");
  ASSERT_EQ(code2.size(), 80u) << code2;
  EXPECT_EQ(code2.substr(40, 13), " 2 a~Z~b     ");
}

TEST(VatReportPrint, NegativeNetDueAndPrintingTwice) {
  testing::TempInstallation home;
  CompanyBook book;
  StartVatBook(book);
  const int page = OpenNewPage(book);
  PostEntry(book, page, Entry(1, 'R', "Small sale", 1175, 175, 1, 1));
  PostEntry(book, page, Entry(1, 'P', "Big buy", 23500, 3500, 1, 2));
  SetVatSelection(book, 1, 1, 1);
  InstallBook(home, book, "3");
  const auto run = testing::RunProgram("VATWORK", "PxPx{Esc}");
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  std::vector<std::string> netDue;
  for (const std::string& line : Lines(PrinterText(home))) {
    if (line.find("NET DUE") != std::string::npos) netDue.push_back(line.substr(54));
  }
  EXPECT_EQ(netDue, (std::vector<std::string>{"      -33.25", "      -33.25"}));
}

TEST(VatReportPrint, NoFiguresMessage) {
  struct Case {
    const char* name;
    int selection;  // the company's current selection
  };
  const Case cases[] = {
      {"finishing page below starting page", 4},
      {"pages not in the cashbook", 5},
      {"no selection chosen yet", 0},
      {"selection number beyond the table", 14},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    CompanyBook book;
    BuildVatBook(book);
    SetVatSelection(book, 4, 2, 1);
    SetVatSelection(book, 5, 7, 9);
    book.company.vatReportSelection = static_cast<std::int16_t>(c.selection);
    InstallBook(home, book, "3");
    const auto run = testing::RunProgram("VATWORK", "P{Screen}{Enter}{Screen}{Esc}");
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_NE(fixture::ScreenRow(run.screens[0], 25).find("No VAT figures for specified pages - Press any key"),
              std::string::npos)
        << run.screens[0];
    EXPECT_EQ(run.beeps, 1);
    EXPECT_NE(fixture::ScreenRow(run.screens[1], 25).find("Press [A] to Amend"), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(home.File(fixture::kPrinterFile)), "");
  }
}

TEST(VatReportPrint, ReportOnTheScreenWhenNotPrintingToThePort) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildVatBook(book);
  InstallBook(home, book, "3");
  Shared().printToPort = 0;
  // The first screen page holds the six headings and 14 lines, then ten
  // more at a time (four waits in all); the end of the run waits for a key.
  const auto run = testing::RunProgram("VATWORK", "P{Screen}{Enter}{Enter}{Enter}{Enter}{Screen}{Enter}{Screen}{Esc}");
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_NE(run.screens[0].find("TRADING INCOME"), std::string::npos);
  EXPECT_NE(run.screens[0].find("Press any key to display more"), std::string::npos);
  EXPECT_NE(run.screens[1].find("DEDUCTIBLE INPUTS (EXCLUDES EXEMPT)"), std::string::npos);
  EXPECT_NE(run.screens[1].find("This print-run has ended"), std::string::npos);
  EXPECT_NE(run.screens[2].find("PRINT VAT REPORT"), std::string::npos);
  EXPECT_NE(fixture::ScreenRow(run.screens[2], 25).find("Press [A] to Amend"), std::string::npos);
  EXPECT_EQ(testing::ReadFileBytes(home.File(fixture::kPrinterFile)), "");
}

TEST(VatReportPrint, PageLinkBeyondThePageFileStopsWithError250) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildVatBook(book);
  book.pages[PageRecordNumber(2, 4)].nextPage = 30000;
  SetVatSelection(book, 1, 1, 3);
  InstallBook(home, book, "3");
  const auto run = testing::RunProgram("VATWORK", "P{Esc}");
  EXPECT_EQ(run.status, platform::kExitRuntimeError);
  EXPECT_EQ(run.runtimeError, 250);
}

}  // namespace
}  // namespace cashbook::vatwork
