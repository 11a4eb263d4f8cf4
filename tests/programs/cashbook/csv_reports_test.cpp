// CSV of every report: the fields as a spreadsheet reads them back, and
// the sums of the columns against the report's own totals, on the small
// company and on the demo.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "common/demo_installation.h"
#include "common/posting.h"
#include "programs/cashbook/batch_reports.h"
#include "services/csv.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/support/program_harness.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cashbook {
namespace {

using report_fixture::CsvColumn;
using report_fixture::CsvPenceValue;
using report_fixture::ParseCsv;
using Table = std::vector<std::vector<std::string>>;

TEST(CsvFields, QuotedWhenTheyMustBe) {
  struct Case {
    std::string field;
    std::string written;
  };
  const Case cases[] = {
      {"plain", "plain"},           {"a, b", "\"a, b\""},      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"~a~ tilde", "~a~ tilde"},   {" lead", "\" lead\""},    {"two\nlines", "\"two\nlines\""},
      {"", ""},
  };
  for (const Case& test : cases) EXPECT_EQ(CsvField(test.field), test.written) << test.field;
  EXPECT_EQ(CsvLine({"a", "b,c", ""}), "a,\"b,c\",\r\n");
  EXPECT_EQ(CsvText(std::string("Caf\x82 \x9C", 6) + "   " + std::string(2, '\0')), "Café £");
  EXPECT_EQ(PoundsText(12345), "123.45");
  EXPECT_EQ(PoundsText(-5), "-0.05");
  EXPECT_EQ(PoundsText(0), "0.00");
  EXPECT_EQ(PoundsText(-1073741823400LL), "-10737418234.00");
  EXPECT_EQ(SlashedDateText(250410), "10/04/2025");
  EXPECT_EQ(SlashedDateText(991231), "31/12/1999");
  EXPECT_EQ(SlashedDateText(0), "");
}

// Texts a spreadsheet would run as a formula (or, after a tab or a
// carriage return, hide one): each is written with an apostrophe in front,
// which a spreadsheet shows as text, and read back without it.
TEST(CsvFields, FormulaTextsAreGuardedAndReadBackAsTheyWere) {
  struct Case {
    const char* name;
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"hyperlink", "=HYPERLINK(\"x\",\"y\")", "'=HYPERLINK(\"x\",\"y\")"},
      {"command", "=cmd|' /C calc'!A0", "'=cmd|' /C calc'!A0"},
      {"plus", "+1+1", "'+1+1"},
      {"minus", "-2", "'-2"},
      {"at", "@SUM(A1)", "'@SUM(A1)"},
      {"tab", "\tTab", "'\tTab"},
      {"carriage return", "\rCR", "'\rCR"},
      {"apostrophe before a formula", "'=1", "''=1"},
      {"apostrophe before text", "'Allo 'Allo", "'Allo 'Allo"},
      {"formula character inside", "A=1-2", "A=1-2"},
      {"lone apostrophe", "'", "'"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CsvSafeText(c.text), c.written);
    EXPECT_EQ(CsvUnguardedText(CsvSafeText(c.text)), c.text);
  }
  // A record's text comes out guarded (a control code in it as its
  // symbol, so never a tab); numbers are never touched.
  EXPECT_EQ(CsvText("=1+1   "), "'=1+1");
  EXPECT_EQ(CsvLine({CsvText("-2"), PoundsText(-250), CsvText("\tx")}), "'-2,-2.50,\u25CBx\r\n");
}

Table Csv(const std::string& name, int company = 1, const std::string& pages = "", const std::string& account = "") {
  std::ostringstream out;
  std::ostringstream err;
  ReportRequest request{.name = name, .format = "csv", .company = company};
  request.pages = pages;
  request.account = account;
  EXPECT_EQ(RunReportCommand(request, out, err), 0) << name << ": " << err.str();
  const Table table = ParseCsv(out.str());
  for (const auto& row : table) EXPECT_EQ(row.size(), table.empty() ? 0 : table[0].size()) << name;
  return table;
}

std::int64_t Field(const Table& table, std::size_t row, const std::string& column) {
  return CsvPenceValue(table[row][CsvColumn(table[0], column)]);
}

// The rows whose first field is `line`.
std::vector<std::size_t> Rows(const Table& table, const std::string& line) {
  std::vector<std::size_t> rows;
  for (std::size_t i = 1; i < table.size(); ++i) {
    if (table[i][0] == line) rows.push_back(i);
  }
  return rows;
}

std::int64_t Sum(const Table& table, const std::vector<std::size_t>& rows, const std::string& column) {
  std::int64_t sum = 0;
  for (std::size_t row : rows) sum += Field(table, row, column);
  return sum;
}

// VAT report: each group total is the sum of its code rows, the totals the
// sums of the groups.
void CheckVatCsv(const Table& vat) {
  const auto codes = Rows(vat, "code");
  ASSERT_EQ(codes.size(), 9u);
  const auto groups = Rows(vat, "group total");
  ASSERT_EQ(groups.size(), 2u);
  for (const char* column : {"Outputs", "Output VAT", "Inputs", "Input VAT"}) {
    SCOPED_TRACE(column);
    EXPECT_EQ(Field(vat, groups[0], column), Sum(vat, {codes.begin(), codes.begin() + 4}, column));
    EXPECT_EQ(Field(vat, groups[1], column), Sum(vat, {codes.begin() + 4, codes.end()}, column));
  }
  const std::int64_t outputVat = Sum(vat, codes, "Output VAT");
  const std::int64_t inputVat = Sum(vat, codes, "Input VAT");
  EXPECT_EQ(Field(vat, Rows(vat, "total output VAT")[0], "Amount"), outputVat);
  EXPECT_EQ(Field(vat, Rows(vat, "total input VAT")[0], "Amount"), inputVat);
  EXPECT_EQ(Field(vat, Rows(vat, "net due")[0], "Amount"), outputVat - inputVat);
  EXPECT_EQ(Field(vat, Rows(vat, "total outputs (includes exempt)")[0], "Amount"), Sum(vat, codes, "Outputs"));
  EXPECT_EQ(Field(vat, Rows(vat, "deductible inputs (excludes exempt)")[0], "Amount"),
            Sum(vat, codes, "Inputs") - Field(vat, codes[8], "Inputs"));
}

// History of every account over all pages: per nominal account the sums
// of the rows are its totals in the nominal file.
void CheckHistoryCsv(const Table& history, const CompanyBook& book) {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> sums;
  for (std::size_t i = 1; i < history.size(); ++i) {
    auto& sum = sums[history[i][CsvColumn(history[0], "Nominal")]];
    sum.first += Field(history, i, "Gross");
    sum.second += Field(history, i, "VAT");
    EXPECT_EQ(Field(history, i, "Gross") - Field(history, i, "VAT"), Field(history, i, "Net"));
  }
  int accounts = 0;
  for (int n = 1; n <= kNominalCount; ++n) {
    const NominalRecord& nominal = book.nominals[static_cast<std::size_t>(n)];
    if (!InUse(nominal) || (nominal.total == 0 && nominal.vatTotal == 0)) continue;
    ++accounts;
    const auto& sum = sums[CsvText(TextOf(nominal.code))];
    EXPECT_EQ(sum.first, nominal.total) << TextOf(nominal.code);
    EXPECT_EQ(sum.second, nominal.vatTotal) << TextOf(nominal.code);
  }
  EXPECT_GT(accounts, 0);
}

// Unpresented items: the rows add up to the figures of the report.
void CheckUnpresentedCsv(const Table& items) {
  std::vector<std::size_t> receipts = Rows(items, "receipt");
  std::vector<std::size_t> payments = Rows(items, "payment");
  ASSERT_FALSE(receipts.empty() && payments.empty());
  EXPECT_EQ(Field(items, Rows(items, "Bankings in transit at close")[0], "Amount"), Sum(items, receipts, "Receipts"));
  EXPECT_EQ(Field(items, Rows(items, "Unpresented cheques at close")[0], "Amount"), Sum(items, payments, "Payments"));
}

// Nominal report: group totals of the printed accounts, results of groups.
void CheckNominalCsv(const Table& nominal) {
  std::map<std::string, std::int64_t> totals;
  for (std::size_t row : Rows(nominal, "account")) {
    totals[nominal[row][CsvColumn(nominal[0], "Group")]] += Field(nominal, row, "Account total");
  }
  std::map<std::string, std::int64_t> groups;
  for (std::size_t row : Rows(nominal, "group total")) {
    const std::string group = nominal[row][CsvColumn(nominal[0], "Group")];
    groups[group] = Field(nominal, row, "Account total");
    EXPECT_EQ(groups[group], totals[group]) << group;
  }
  EXPECT_EQ(Field(nominal, Rows(nominal, "income less expenditure")[0], "Account total"),
            groups["TI"] - groups["TP"] + groups["OI"] - groups["EX"]);
  const auto balances = Rows(nominal, "balance");
  EXPECT_EQ(Field(nominal, Rows(nominal, "total bank and cash")[0], "Account total"),
            Sum(nominal, balances, "Account total"));
}

TEST(CsvReports, SmallCompanyColumnsSumToTheTotalsAndTextComesOutAsStored) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const Table vat = Csv("vat");
  CheckVatCsv(vat);
  EXPECT_EQ(Field(vat, Rows(vat, "net due")[0], "Amount"), -3400);

  const Table history = Csv("history", 1, "all");
  CheckHistoryCsv(history, book);
  bool sawPayee = false;
  for (std::size_t i = 1; i < history.size(); ++i) {
    if (history[i][CsvColumn(history[0], "Payee or source")] != "A, \"B\" ~c~") continue;
    sawPayee = true;
    EXPECT_EQ(history[i][CsvColumn(history[0], "Comment")], "first, \"sale\"");
    EXPECT_EQ(history[i][CsvColumn(history[0], "Nominal name")], "Sales, \"UK\" ~a~");
    EXPECT_EQ(history[i][CsvColumn(history[0], "Account name")], "Bank, Main");
  }
  EXPECT_TRUE(sawPayee);

  const Table items = Csv("unpresented", 1, "", "1");
  CheckUnpresentedCsv(items);
  // The cheque of 30.00 on page 2 and last year's receipt of 45.00.
  EXPECT_EQ(Sum(items, Rows(items, "payment"), "Payments"), 3000);
  EXPECT_EQ(Sum(items, Rows(items, "receipt"), "Receipts"), 4500);

  const Table nominal = Csv("nominal");
  CheckNominalCsv(nominal);
  EXPECT_EQ(nominal[Rows(nominal, "account")[0]][CsvColumn(nominal[0], "Name")], "Sales, \"UK\" ~a~");
  EXPECT_EQ(Field(nominal, Rows(nominal, "income less expenditure")[0], "Net total"), -13150);
}

TEST(CsvReports, DemoColumnsSumToTheTotals) {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 1500, 11);
  ASSERT_TRUE(built.ok()) << built.text();
  CompanyBook book;
  int record = 0;
  { const Status read = ReadCompanyBook(home.path(), "DEMO", book, record); ASSERT_TRUE(read) << read.text(); }
  CheckVatCsv(Csv("vat", record - 1));
  CheckHistoryCsv(Csv("history", record - 1, "all"), book);
  CheckUnpresentedCsv(Csv("unpresented", record - 1, "", "1"));
  CheckNominalCsv(Csv("nominal", record - 1));
}

// Every CSV report of a company whose names, payees, references and
// comments are formulas: each such cell comes out guarded, none as it
// stands, and the amounts (a negative one among them) stay numbers.
TEST(CsvReports, NoTextOfAnyReportComesOutAsAFormula) {
  const std::vector<std::string> hostile = {"=HYPERLINK(\"x\",\"y\")", "=cmd|' /C calc'!A0", "+1+1", "-2",
                                            "@SUM(A1)"};
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "FORM", hostile[0]);
  SetAccount(book, 1, hostile[1], 100000);
  SetAccount(book, 6, hostile[4], 5000);
  SetVatRate(book, 1, "S", 2000, hostile[2]);
  SetVatRate(book, 5, "S", 2000, hostile[3]);
  SetNominal(book, 1, "SAL", "TI", hostile[0], 1);
  SetNominal(book, 2, "RNT", "EX", hostile[1], 5);
  SetNominal(book, 3, "PUR", "TP", hostile[2], 1);
  SetVatSelection(book, 1, 1, 1);
  const int page = OpenNewPage(book);
  const auto entry = [&](int account, char chain, const std::string& payee, std::int32_t gross, int vatCode,
                         int nominal, const std::string& reference, const std::string& comment) {
    Posting posting = report_fixture::Entry(account, chain, 250410, payee, gross, VatInGross(gross, 2000), vatCode,
                                            nominal, reference, comment);
    posting.presentation = ' ';
    ASSERT_GT(PostEntry(book, page, posting), 0) << payee;
  };
  entry(1, 'R', hostile[0], 12000, 1, 1, hostile[2], hostile[1]);
  entry(1, 'P', hostile[1], 6000, 5, 2, hostile[3], hostile[4]);
  entry(1, 'P', hostile[2], -1200, 1, 3, hostile[4], hostile[0]);
  entry(1, 'P', hostile[3], 2400, 5, 2, "=1", hostile[2]);
  entry(6, 'P', hostile[4], 600, 5, 2, hostile[3], hostile[3]);
  { const Status written = WriteInstallation(home.path(), {book}); ASSERT_TRUE(written) << written.text(); }

  struct Report {
    const char* name;
    std::string pages;
    std::string account;
  };
  const Report reports[] = {{"vat", "", ""},        {"history", "all", ""},   {"nominal", "", ""},
                            {"vat-return", "", ""}, {"unpresented", "", "1"}};
  for (const Report& report : reports) {
    SCOPED_TRACE(report.name);
    const Table table = Csv(report.name, 1, report.pages, report.account);
    int guarded = 0;
    int negative = 0;
    for (const auto& row : table) {
      for (const std::string& cell : row) {
        for (const std::string& text : hostile) {
          EXPECT_NE(cell, text) << "a formula as it stands";
          guarded += cell == "'" + text;
        }
        EXPECT_TRUE(cell.empty() || std::string("=+@\t\r").find(cell[0]) == std::string::npos) << cell;
        negative += cell == "-12.00" || cell == "-2.00";
      }
    }
    EXPECT_GT(guarded, 0);
    if (std::string(report.name) == "history") {
      EXPECT_GT(negative, 0);
    }
  }
}

}  // namespace
}  // namespace cashbook
