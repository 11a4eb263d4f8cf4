// The nominal report: group totals and results against sums worked out by
// hand on a small company and against sums over the demo's nominal file,
// the print-if-zero rule, and the program on the screen.
#include "programs/nomrept/nominal_report.h"

#include <gtest/gtest.h>

// Requests are written with designated initializers naming only the
// options a case gives; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <map>
#include <sstream>
#include <string>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/demo_installation.h"
#include "common/posting.h"
#include "programs/cashbook/batch_reports.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook {
namespace {

using nomrept::Amounts;

// Makes company 1 current, then opens its files and loads the nominal table. BuildNominalReport
// takes no arguments, so this must come first, and the installation must already have been written
// to disk.
void Open() {
  testing::PrepareCompany(1, "A");
  OpenDataFiles();
  LoadNominalTable();
}

// The line of `text` that holds `label`, its runs of blanks made one.
std::string LineWith(const std::string& text, const std::string& label) {
  // The first match counts, so a label has to be distinctive: "SAL " with its blank does not match
  // inside "COST OF SALES".
  const auto at = text.find(label);
  // Returning a text lets the caller's comparison fail with the missing label in its output.
  if (at == std::string::npos) return "(no line with " + label + ")";
  // On the first line rfind gives npos, and adding 1 wraps it to 0, the start of the text.
  const auto start = text.rfind('\n', at) + 1;
  // Without a closing newline this is npos, and substr then stops at the end of the text.
  const auto end = text.find('\n', at);
  std::string line;
  for (char c : text.substr(start, end - start)) {
    // A blank is kept only at the very start or after a non-blank. Leading blanks therefore shrink
    // to one and do not vanish, as in " 1 Bank, Main".
    if (c != ' ' || line.empty() || line.back() != ' ') line += c;
  }
  while (!line.empty() && line.back() == ' ') line.pop_back();
  return line;
}

// Amounts are whole pence, so 191.00 is written 19100.
void ExpectAmounts(const Amounts& amounts, std::int64_t total, std::int64_t vat) {
  EXPECT_EQ(amounts.total, total);
  EXPECT_EQ(amounts.vat, vat);
}

TEST(NominalReport, FiguresOfTheSmallCompanyWorkedByHand) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  testing::FreshScreen();
  Open();
  const nomrept::NominalReport report = nomrept::BuildNominalReport();
  // SAL: 120.00 + 50.00 + 21.00 (VAT 20.00 + 1.00); PUR: 240.00 + 21.00
  // (split line) - 12.00 + 4.00 + 30.00 (VAT 40.00 + 1.00 - 2.00 + 5.00);
  // INT: 3.00 + 7.00; RNT: 60.00 (split line) + 2.50 + 10.50 + 10.50 (VAT
  // 10.00 + 0.50 + 0.50); CAP 200.00; DRW 10.00.
  ExpectAmounts(report.groups[nomrept::kTradingIncome].amounts, 19100, 2100);
  // 240.00 + 21.00 - 12.00 + 4.00 + 30.00 = 283.00, with VAT of 40.00 + 1.00 - 2.00 + 5.00 =
  // 44.00.
  ExpectAmounts(report.groups[nomrept::kCostOfSales].amounts, 28300, 4400);
  ExpectAmounts(report.groups[nomrept::kNonTradingIncome].amounts, 1000, 0);
  ExpectAmounts(report.groups[nomrept::kOverheads].amounts, 8350, 1100);
  // Other receipts and payments have totals of their own but enter none of the results below.
  ExpectAmounts(report.groups[nomrept::kOtherReceipts].amounts, 20000, 0);
  ExpectAmounts(report.groups[nomrept::kOtherPayments].amounts, 1000, 0);
  EXPECT_FALSE(report.groups[nomrept::kUngrouped].inUse);
  // Trading income less cost of sales: 19100 - 28300 = -9200, and for VAT 2100 - 4400 = -2300.
  ExpectAmounts(report.tradingResult, -9200, -2300);
  // Non-trading income less overheads: 1000 - 8350 = -7350.
  ExpectAmounts(report.nonTradingResult, -7350, -1100);
  // The sum of the two results: -9200 - 7350 = -16550, and for VAT -2300 - 1100 = -3400.
  ExpectAmounts(report.incomeLessExpenditure, -16550, -3400);
  // Net is the total less its VAT, and two negatives are involved: -16550 + 3400 = -13150.
  EXPECT_EQ(report.incomeLessExpenditure.Net(), -13150);
  // ZZZ has no figures and is not printed, but its group is in use.
  ASSERT_EQ(report.groups[nomrept::kOverheads].accounts.size(), 1u);
  EXPECT_EQ(report.groups[nomrept::kOverheads].accounts[0].code, "RNT");
  // Bank: 1000.00 + 394.00 receipts - 359.50 payments; cash: 50.00 + 7.00 - 17.00.
  ASSERT_EQ(report.balances.size(), 2u);
  // 1000.00 + 394.00 - 359.50 = 1034.50.
  EXPECT_EQ(report.balances[0].balance, 103450);
  EXPECT_EQ(report.balances[0].page, 2);
  // The list holds just two entries, so index 1 is account 6 and not account 2; the index must not
  // be read as an account number.
  EXPECT_EQ(report.balances[1].account, 6);
  EXPECT_EQ(report.balances[1].balance, 4000);
  EXPECT_EQ(report.balanceTotal, 107450);
}

// Two accounts without figures are compared. ZZZ is listed because its flag is set to Y; SUS has
// no such flag and is left out, yet it still marks the ungrouped group as in use.
TEST(NominalReport, PrintIfZeroAndUngroupedAccounts) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::BuildBook(book);
  // The book is changed before WriteInstallation, since the report is built from the files opened
  // afterwards.
  book.nominals[7].printIfZero = 'Y';
  SetNominal(book, 8, "SUS", "  ", "Suspense", 5);
  std::string error;
  { const Status written = WriteInstallation(home.path(), {book}); ASSERT_TRUE(written) << written.text(); }
  testing::FreshScreen();
  Open();
  const nomrept::NominalReport report = nomrept::BuildNominalReport();
  ASSERT_EQ(report.groups[nomrept::kOverheads].accounts.size(), 2u);
  EXPECT_EQ(report.groups[nomrept::kOverheads].accounts[1].code, "ZZZ");
  EXPECT_TRUE(report.groups[nomrept::kUngrouped].inUse);
  EXPECT_TRUE(report.groups[nomrept::kUngrouped].accounts.empty());
}

// On the demo, every group total is the sum of the nominal file's records
// of that group, read back apart from the program, and the printed totals
// carry them.
TEST(NominalReport, GroupTotalsAreSumsOverTheNominalFileOfTheDemo) {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 2000, 3);
  ASSERT_TRUE(built.ok()) << built.text();
  CompanyBook book;
  // ReadCompanyBook fills in the record number of the demo company. The company number used
  // further down is one less, so record 2 would be company 1.
  int record = 0;
  { const Status read = ReadCompanyBook(home.path(), "DEMO", book, record); ASSERT_TRUE(read) << read.text(); }
  std::map<std::string, Amounts> sums;
  Amounts transfers;  // TRI less TRO, the netted line outside every group
  for (int n = 1; n <= kNominalCount; ++n) {
    const NominalRecord& nominal = book.nominals[static_cast<std::size_t>(n)];
    if (!InUse(nominal)) continue;
    const std::string code = TrimRight(TextOf(nominal.code));
    if (code == "TRI" || code == "TRO") {
      // Transfers in count as plus and transfers out as minus, so 500 in and 500 out leave 0. The
      // continue below keeps both out of the group sums, where they would upset the comparison.
      const int sign = code == "TRI" ? 1 : -1;
      transfers.total += sign * nominal.total;
      transfers.vat += sign * nominal.vatTotal;
      continue;
    }
    // The first account of a group creates its sum at zero. The key is trimmed of trailing blanks,
    // as group codes are stored at a fixed width.
    Amounts& sum = sums[TrimRight(TextOf(nominal.group))];
    sum.total += nominal.total;
    sum.vat += nominal.vatTotal;
  }
  testing::FreshScreen();
  testing::PrepareCompany(record - 1, "A");
  OpenDataFiles();
  LoadNominalTable();
  const nomrept::NominalReport report = nomrept::BuildNominalReport();
  for (const nomrept::NominalGroup& group : report.groups) {
    if (group.code == "  ") continue;
    SCOPED_TRACE(group.code);
    // A group that no nominal record names is created here with zero sums, so the report must show
    // zero for it too.
    ExpectAmounts(group.amounts, sums[group.code].total, sums[group.code].vat);
  }
  ExpectAmounts(report.transfers, transfers.total, transfers.vat);
  EXPECT_EQ(report.incomeLessExpenditure.total,
            sums["TI"].total - sums["TP"].total + sums["OI"].total - sums["EX"].total);

  // From here the same figures are checked again through the report command, which writes to these
  // streams.
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunReportCommand({.name = "nominal", .company = record - 1}, out, err), 0) << err.str();
  const std::string printed = out.str();
  // The 20 characters of the label and 14 blanks put the amount at column 35, 14 wide. The
  // transfers line below reaches the same column with 30 characters and 4 blanks, so both searches
  // check the alignment as well as the figures.
  const std::string tradingLine = "TOTAL TRADING INCOME" + std::string(14, ' ') +
                                  MoneyTextReal(static_cast<double>(sums["TI"].total), 14);
  EXPECT_NE(printed.find(tradingLine), std::string::npos)
      << printed;
  EXPECT_NE(printed.find("INCOME LESS EXPENDITURE"), std::string::npos);
  EXPECT_NE(printed.find("TOTAL BANK AND CASH"), std::string::npos);
  EXPECT_NE(printed.find("TRANSFERS BETWEEN OWN ACCOUNTS" + std::string(4, ' ') +
                         MoneyTextReal(static_cast<double>(transfers.total), 14)),
            std::string::npos)
      << printed;
}

// The three amounts on a line are total, VAT and net, for instance 191.00 - 21.00 = 170.00.
// LineWith reduces the blanks, so column positions are not tested here.
TEST(NominalReport, PrintedLinesOfTheSmallCompany) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(RunReportCommand({.name = "nominal", .company = 1}, out, err), 0) << err.str();
  const std::string printed = out.str();
  // The name prints as stored, its tildes included.
  EXPECT_EQ(LineWith(printed, "SAL "), "SAL Sales, \"UK\" ~a~ 191.00 21.00 170.00");
  EXPECT_EQ(LineWith(printed, "TOTAL TRADING INCOME"), "TOTAL TRADING INCOME 191.00 21.00 170.00");
  EXPECT_EQ(LineWith(printed, "TOTAL COST OF SALES"), "TOTAL COST OF SALES 283.00 44.00 239.00");
  EXPECT_EQ(LineWith(printed, "INCOME LESS EXPENDITURE"), "INCOME LESS EXPENDITURE -165.50 -34.00 -131.50");
  EXPECT_EQ(LineWith(printed, "Bank, Main"), " 1 Bank, Main PAGE 002 1034.50");
  EXPECT_EQ(LineWith(printed, "TOTAL BANK AND CASH"), "TOTAL BANK AND CASH 1074.50");
}

TEST(NominalReport, ProgramShowsTheSummaryAndItsHelp) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  testing::FreshScreen();
  testing::PrepareCompany(1, "A");
  // The first {Screen} takes the summary, F1 brings up the help and the second {Screen} takes
  // that. The x is the key that leaves the help, so that Escape then acts on the program itself.
  const testing::ProgramRun run = testing::RunProgram("NOMREPT", "{Screen}{F1}{Screen}x{Esc}");
  // An ASSERT, because the checks below index both screens.
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_NE(run.screens[0].find("NOMINAL REPORT"), std::string::npos) << run.screens[0];
  // The summary shows total and VAT without the net. The bars and the block at the end are the
  // window's frame and shadow, which are part of the screen row.
  EXPECT_EQ(LineWith(run.screens[0], "INCOME LESS"), " ║ INCOME LESS EXPENDITURE -165.50 -34.00 ║ █");
  EXPECT_EQ(LineWith(run.screens[0], "BANK AND CASH"), " ║ BANK AND CASH BALANCES 1074.50 ║ █");
  EXPECT_NE(run.screens[1].find("Nominal Report"), std::string::npos) << run.screens[1];
  // Escape returns to the main menu.
  EXPECT_NE(run.finalScreen.find("MAIN MENU"), std::string::npos) << run.finalScreen;
}

}  // namespace
}  // namespace cashbook
