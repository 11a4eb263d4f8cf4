// The nine boxes worked out by hand on a small company with every VAT code,
// a split entry, exempt and outside-the-scope entries and more input than
// output VAT; the kinds of VAT codes; the submission JSON; the audit trail;
// and the VAT return program.
#include "programs/vatwork/vat_return.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/data_files.h"
#include "common/demo_installation.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/files.h"
#include "programs/cashbook/batch_reports.h"
#include "programs/txentry/post_file.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cashbook {
namespace {

using report_fixture::CsvColumn;
using report_fixture::CsvPenceValue;
using report_fixture::ParseCsv;
using testing::ReadFileBytes;

// Checks the VAT return figures against amounts worked by hand, then the JSON and audit CSV made
// from them, and finally the VATRETN program and the batch command. Company writes a small book
// into a temporary installation and, when asked, opens its files and loads the tables into the
// shared state. The routines under test work on that shared state and take no company argument, so
// a Company must exist before SelectionOne or VatKind is called. Program and batch tests leave the
// files closed and follow the whole path from keys or request to screen, file or exit status.
struct Company {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::Records records;

  // `open`: the files opened and the tables loaded for calling the
  // routines directly; a program run opens them itself.
  explicit Company(void (*change)(CompanyBook&) = nullptr, bool open = true) {
    // The order matters: the book is built, then `change` may edit it, and only then is it
    // written, so that an edit such as NotRegistered reaches the files a program run reads.
    records = report_fixture::BuildBook(book);
    if (change) change(book);
    std::string error;
    { const Status written = WriteInstallation(home.path(), {book}); EXPECT_TRUE(written) << written.text(); }
    testing::FreshScreen();
    testing::PrepareCompany(1, "B");
    if (!open) return;
    // The tables come from the data files, so the files are opened first.
    OpenDataFiles();
    LoadNominalTable();
    LoadVatTable();
  }
};

// Selection 1 over cashbook pages 1 to 2. Each call calculates afresh, so a call after SetVatKind
// uses the new kinds.
vatreturn::VatReturn SelectionOne() { return vatreturn::CalculateVatReturn(1, 1, 2); }

// Receipts, net (VAT): code 1 100.00 (20.00), code 2 50.00, code 3 20.00
// (1.00), code 6 7.00, code 9 3.00, code 10 200.00 left out.  Payments:
// code 1 200.00 (40.00) - 10.00 (-2.00) + 25.00 (5.00), code 3 20.00
// (1.00, split line), code 4 4.00, code 5 50.00 (10.00, split line), code
// 7 10.00 (0.50), code 8 10.00 (0.50), code 9 2.50, code 10 left out.
TEST(NineBoxes, WorkedByHand) {
  Company company;
  const vatreturn::VatReturn result = SelectionOne();
  ASSERT_EQ(result.lastPage, 2);
  const vatreturn::NineBoxes& boxes = result.boxes;
  // Boxes 1 to 5 are held in pence. Box 1 is the VAT on receipts: 20.00 + 1.00 = 21.00.
  EXPECT_EQ(boxes.box1, 2100);
  EXPECT_EQ(boxes.box2, 0);
  EXPECT_EQ(boxes.box3, 2100);
  // 40.00 - 2.00 + 5.00 + 1.00 + 10.00 + 0.50 + 0.50 = 55.00; the negative entry lowers the VAT
  // reclaimed.
  EXPECT_EQ(boxes.box4, 5500);
  // Box 3 less box 4: 21.00 - 55.00 = -34.00. The sign is kept in the figure, and a negative one
  // means VAT to reclaim.
  EXPECT_EQ(boxes.box5, -3400);
  EXPECT_FALSE(boxes.toPay());
  // Boxes 6 to 9 are whole pounds. The sum is 100 + 50 + 20 + 7 + 3, with exempt code 9 counted
  // and code 10 left out.
  EXPECT_EQ(boxes.box6, 180);  // 180.00
  EXPECT_EQ(boxes.box7, 311);  // 311.50, exempt 2.50 included, pence dropped
  EXPECT_EQ(boxes.box8, 0);
  EXPECT_EQ(boxes.box9, 0);
  const vatwork::ReportTotals totals = vatwork::ReportTotalsOf(result.figures);
  // Ties the return to the VAT report: both must reach the same net VAT from the same figures.
  EXPECT_EQ(boxes.box1 - boxes.box4, totals.netDue);
  EXPECT_EQ(totals.deductibleInputs, 30900);  // the report leaves code 9 out of its inputs
  // BoxAmount pads on the left to the width given. Box 5 loses its minus sign, and box 7 has no
  // decimals.
  EXPECT_EQ(vatreturn::BoxAmount(boxes, 5, 10), "     34.00");
  EXPECT_EQ(vatreturn::BoxAmount(boxes, 7, 6), "   311");
}

// Box 5 says which way the money goes; a nil return (0.00) neither pays
// nor reclaims.
TEST(NineBoxes, Box5SaysWhichWayTheMoneyGoes) {
  Company company;
  struct Case {
    std::int64_t box5;
    const char* printed;
  };
  const Case cases[] = {
      {-3400, "  BOX 5   Net VAT to reclaim (Box 3 - Box 4)               34.00  TO RECLAIM"},
      {-1, "  BOX 5   Net VAT to reclaim (Box 3 - Box 4)                0.01  TO RECLAIM"},
      {0, "  BOX 5   Net VAT to pay (Box 3 - Box 4)                    0.00"},
      {1, "  BOX 5   Net VAT to pay (Box 3 - Box 4)                    0.01  TO PAY"},
      {123456, "  BOX 5   Net VAT to pay (Box 3 - Box 4)                 1234.56  TO PAY"},
  };
  vatreturn::VatReturn result = SelectionOne();
  for (const Case& test : cases) {
    SCOPED_TRACE(test.box5);
    result.boxes.box5 = test.box5;
    EXPECT_EQ(result.boxes.toPay(), test.box5 > 0);
    EXPECT_EQ(result.boxes.toReclaim(), test.box5 < 0);
    const std::vector<std::string> lines = vatreturn::ReturnBodyLines(result);
    const auto box5 = std::find_if(lines.begin(), lines.end(),
                                   [](const std::string& line) { return line.rfind("  BOX 5 ", 0) == 0; });
    ASSERT_NE(box5, lines.end());
    EXPECT_EQ(*box5, test.printed);
  }
}

TEST(NineBoxes, KindsOfVatCodesMoveFiguresBetweenBoxesAndAreKept) {
  Company company;
  // With no kind stored, the kind is derived from the code: standard, zero, reduced, exempt and
  // outside the scope.
  EXPECT_EQ(std::string({vatreturn::VatKind(1), vatreturn::VatKind(2), vatreturn::VatKind(3), vatreturn::VatKind(9),
                         vatreturn::VatKind(10)}),
            "SZREO");
  // A zero rate counts as exempt when its name says so.
  EXPECT_EQ(vatreturn::VatKind(4), 'Z');
  // Code 6 is given an exempt name and then a zero-rate one, showing that the derived kind follows
  // the name in the loaded table.
  SetText(Shared().vatTable[6].name, "exempt ins");
  EXPECT_EQ(vatreturn::VatKind(6), 'E');
  SetText(Shared().vatTable[6].name, "Zero Over");
  vatreturn::SetVatKind(3, 'A');  // payments: 20.00 net, 1.00 VAT
  vatreturn::SetVatKind(2, 'D');  // receipts: 50.00 net
  vatreturn::SetVatKind(6, 'O');  // receipts: 7.00 net
  vatreturn::SetVatKind(10, 'S');  // code 10 stays outside the scope
  const vatreturn::NineBoxes boxes = SelectionOne().boxes;
  // Only the VAT on the code 3 payment moves here. The 1.00 on code 3 receipts stays in box 1, so
  // box 3 is 21.00 + 1.00 = 22.00.
  EXPECT_EQ(boxes.box2, 100);
  EXPECT_EQ(boxes.box3, 2200);
  // Unchanged, because VAT on an acquisition is due in box 2 and still reclaimed in box 4.
  EXPECT_EQ(boxes.box4, 5500);
  EXPECT_EQ(boxes.box5, -3300);
  // 180 less the 7.00 of code 6, now outside the scope. The 50.00 of code 2 stays in here and is
  // shown again in box 8.
  EXPECT_EQ(boxes.box6, 173);
  EXPECT_EQ(boxes.box7, 311);
  EXPECT_EQ(boxes.box8, 50);
  EXPECT_EQ(boxes.box9, 20);
  // Compared through box 1, not box 3: 21.00 - 55.00 = -34.00 is the report's figure, while box 5
  // is -33.00 because it includes the acquisition VAT.
  EXPECT_EQ(boxes.box1 - boxes.box4, vatwork::ReportTotalsOf(SelectionOne().figures).netDue);

  // Saved in the VAT rate file's unused byte, kept through a reload.
  SaveVatTable();
  // Emptied so that what is checked below can only have come from the file.
  Shared().vatTable = {};
  LoadVatTable();
  EXPECT_EQ(vatreturn::VatKind(3), 'A');
  EXPECT_TRUE(vatreturn::VatKindSet(3));
  // A code whose kind was never set stays unset after the save; the derived kind is not written in
  // its place.
  EXPECT_FALSE(vatreturn::VatKindSet(1));
  EXPECT_EQ(TrimRight(TextOf(Shared().vatTable[3].name)), "Reduced");
  // A blank clears the stored kind, and the derived one, reduced for code 3, applies again.
  vatreturn::SetVatKind(3, ' ');
  EXPECT_EQ(vatreturn::VatKind(3), 'R');
}

TEST(NineBoxes, SubmissionJsonHasHmrcsFields) {
  Company company;
  const nlohmann::json body = nlohmann::json::parse(vatreturn::SubmissionJson(SelectionOne().boxes, "25A1"));
  const std::vector<std::string> fields = {
      "periodKey",  "vatDueSales", "vatDueAcquisitions", "totalVatDue", "vatReclaimedCurrPeriod", "netVatDue",
      "totalValueSalesExVAT", "totalValuePurchasesExVAT", "totalValueGoodsSuppliedExVAT", "totalAcquisitionsExVAT",
      "finalised"};
  std::vector<std::string> keys;
  for (auto it = body.begin(); it != body.end(); ++it) keys.push_back(it.key());
  // Both lists are sorted, so the comparison finds a missing or an extra field but does not depend
  // on their order.
  std::sort(keys.begin(), keys.end());
  std::vector<std::string> expected = fields;
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(keys, expected);
  EXPECT_EQ(body["periodKey"], "25A1");
  EXPECT_DOUBLE_EQ(body["vatDueSales"].get<double>(), 21.00);
  EXPECT_DOUBLE_EQ(body["vatDueAcquisitions"].get<double>(), 0.00);
  EXPECT_DOUBLE_EQ(body["totalVatDue"].get<double>(), 21.00);
  EXPECT_DOUBLE_EQ(body["vatReclaimedCurrPeriod"].get<double>(), 55.00);
  EXPECT_DOUBLE_EQ(body["netVatDue"].get<double>(), 34.00);  // to reclaim, given as its size
  // These four must be JSON integers; 180.0 would equal 180 in a plain comparison, so the type is
  // checked as well.
  for (const char* whole : {"totalValueSalesExVAT", "totalValuePurchasesExVAT", "totalValueGoodsSuppliedExVAT",
                            "totalAcquisitionsExVAT"}) {
    EXPECT_TRUE(body[whole].is_number_integer()) << whole;
  }
  EXPECT_EQ(body["totalValueSalesExVAT"], 180);
  EXPECT_EQ(body["totalValuePurchasesExVAT"], 311);
  EXPECT_EQ(body["finalised"], true);
  // Two decimals at most: pence survive exactly.
  vatreturn::NineBoxes pence;
  pence.box1 = 123456789;
  pence.box4 = 1;
  pence.box5 = pence.box1 - pence.box4;
  const nlohmann::json exact = nlohmann::json::parse(vatreturn::SubmissionJson(pence, "#001"));
  // Comparing the dumped text shows a stray binary fraction that a comparison of doubles would let
  // through: 123456789 pence must read 1234567.89.
  EXPECT_EQ(exact["vatDueSales"].dump(), "1234567.89");
  EXPECT_EQ(exact["vatReclaimedCurrPeriod"].dump(), "0.01");
  EXPECT_EQ(exact["netVatDue"].dump(), "1234567.88");

  for (const char* key : {"25A1", "#001", "A9Z9"}) EXPECT_TRUE(vatreturn::ValidPeriodKey(key)) << key;
  for (const char* key : {"", "25a1", "25A", "25A12", "2-A1"}) EXPECT_FALSE(vatreturn::ValidPeriodKey(key)) << key;
}

TEST(NineBoxes, AuditTrailSumsToTheBoxes) {
  Company company;
  // Makes code 3 an acquisition code so that boxes 2 and 9 have something to add up.
  vatreturn::SetVatKind(3, 'A');
  const vatreturn::VatReturn result = SelectionOne();
  const auto rows = ParseCsv(vatreturn::AuditCsv(result));
  ASSERT_GE(rows.size(), 2u);
  const auto& heading = rows[0];
  // 5 receipts and 9 payments or analysis lines of codes 1 to 9.
  EXPECT_EQ(rows.size(), 1u + 14u);
  std::int64_t sums[10] = {};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    ASSERT_EQ(rows[i].size(), heading.size()) << i;
    // Boxes 3 and 5 are not summed, since they are worked out from boxes 1, 2 and 4.
    for (int box : {1, 2, 4, 6, 7, 8, 9}) {
      sums[box] += CsvPenceValue(rows[i][CsvColumn(heading, "Box " + std::to_string(box))]);
    }
  }
  const vatreturn::NineBoxes& boxes = result.boxes;
  EXPECT_EQ(sums[1], boxes.box1);
  EXPECT_EQ(sums[2], boxes.box2);
  EXPECT_EQ(sums[4], boxes.box4);
  // The rows carry pence, which are dropped only after adding: 31150 / 100 gives 311. Dropping
  // them row by row could give a smaller total.
  EXPECT_EQ(sums[6] / 100, boxes.box6);
  EXPECT_EQ(sums[7] / 100, boxes.box7);
  EXPECT_EQ(sums[9] / 100, boxes.box9);
  // Data text exactly as stored; a split line under its head's number.
  bool sawPayee = false;
  bool sawSplitLine = false;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    // The comma and quotes in this payee test the quoting: the text must come back unchanged
    // through ParseCsv.
    if (row[CsvColumn(heading, "Payee or source")] == "A, \"B\" ~c~") {
      sawPayee = true;
      EXPECT_EQ(row[CsvColumn(heading, "Comment")], "first, \"sale\"");
      EXPECT_EQ(row[CsvColumn(heading, "Account name")], "Bank, Main");
      EXPECT_EQ(row[CsvColumn(heading, "Date")], "10/04/2025");
      EXPECT_EQ(row[CsvColumn(heading, "Nominal")], "SAL");
    }
    if (row[CsvColumn(heading, "Comment")] == "goods") {
      sawSplitLine = true;
      // The Record column gives the analysis line's own record, two after the head of the split
      // entry.
      EXPECT_EQ(row[CsvColumn(heading, "Record")], std::to_string(company.records.split + 2));
      EXPECT_EQ(row[CsvColumn(heading, "Reference")], "100002");
      EXPECT_EQ(row[CsvColumn(heading, "VAT kind")], "acquisition");
      EXPECT_EQ(row[CsvColumn(heading, "Box 9")], "20.00");
    }
  }
  EXPECT_TRUE(sawPayee);
  EXPECT_TRUE(sawSplitLine);
}

TEST(NineBoxes, AuditTrailOfTheDemoSumsToItsBoxes) {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 3000, 5);
  ASSERT_TRUE(built.ok()) << built.text();
  testing::FreshScreen();
  testing::PrepareCompany(1, "B");
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  const vatreturn::VatReturn result = vatreturn::CalculateVatReturn(1, 1, 12);
  ASSERT_GE(result.lastPage, 1);
  const auto rows = ParseCsv(vatreturn::AuditCsv(result));
  std::int64_t box1 = 0, box4 = 0, box6 = 0, box7 = 0;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    box1 += CsvPenceValue(rows[i][CsvColumn(rows[0], "Box 1")]);
    box4 += CsvPenceValue(rows[i][CsvColumn(rows[0], "Box 4")]);
    box6 += CsvPenceValue(rows[i][CsvColumn(rows[0], "Box 6")]);
    box7 += CsvPenceValue(rows[i][CsvColumn(rows[0], "Box 7")]);
  }
  EXPECT_EQ(box1, result.boxes.box1);
  EXPECT_EQ(box4, result.boxes.box4);
  EXPECT_EQ(box6 / 100, result.boxes.box6);
  EXPECT_EQ(box7 / 100, result.boxes.box7);
  EXPECT_EQ(result.boxes.box1 - result.boxes.box4, vatwork::ReportTotalsOf(result.figures).netDue);
}

// The demo's direct labour is wages, outside the scope of VAT: on code 10,
// in none of the nine boxes.  Box 7 is the net of the payments of codes 1
// to 9, and no record behind the boxes is direct labour.
TEST(NineBoxes, TheDemosBoxesLeaveDirectWagesOut) {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 3000, 5);
  ASSERT_TRUE(built.ok()) << built.text();
  testing::FreshScreen();
  testing::PrepareCompany(1, "B");
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  const vatreturn::VatReturn result = vatreturn::CalculateVatReturn(1, 1, 12);
  ASSERT_GE(result.lastPage, 1);
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(ReadCompanyBook(".", Shared().companyCode, book, record));
  int wages = 0;
  std::int64_t inputs = 0;
  for (std::size_t n = 1; n < book.trans.size(); ++n) {
    const TranRecord& tran = book.trans[n];
    if (tran.nominalAccount == 34 && tran.pageNumber >= 1) {
      ++wages;
      EXPECT_EQ(tran.vatCode, 10) << "record " << n;
    }
  }
  for (int code = 1; code <= 9; ++code) inputs += result.figures.inputs[static_cast<std::size_t>(code)];
  EXPECT_GT(wages, 0) << "the demo pays direct labour";
  EXPECT_EQ(result.boxes.box7, inputs / 100);
  const auto rows = ParseCsv(vatreturn::AuditCsv(result));
  for (std::size_t i = 1; i < rows.size(); ++i) EXPECT_NE(rows[i][CsvColumn(rows[0], "Nominal")], "DIR") << i;
}

// Passed to Company as its `change`, so it runs before the installation is written.
void NotRegistered(CompanyBook& book) {
  CompanyDetails details = GetCompanyDetails(book.company);
  details.vatRegistered = false;
  details.vatRegisteredRecorded = true;
  SetCompanyDetails(book.company, details);
}

TEST(VatReturnProgram, ShowsTheBoxesAndExportsForMakingTaxDigital) {
  Company company(nullptr, false);
  // The export asks whether the period is filed: N, an export to check
  // the figures, closes nothing.
  const testing::ProgramRun run =
      testing::RunProgram("VATRETN", "{Screen}E25a1{Enter}Y{Screen}xN{F1}{Screen}x{Esc}");
  ASSERT_EQ(run.screens.size(), 3u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  EXPECT_FALSE(platform::FileExists(company.home.File("DATA/VATFILEDRPT1")));
  const std::string& boxes = run.screens[0];
  EXPECT_NE(boxes.find("VAT RETURN"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Selection  1  pages 001 to 002"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Not a whole quarter: this selection covers 2 months"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("Box 5  Net VAT to reclaim (Box 3 - Box 4)"), std::string::npos) << boxes;
  EXPECT_NE(boxes.find("34.00  TO RECLAIM"), std::string::npos) << boxes;
  EXPECT_NE(run.screens[1].find("Written EXPORT/VAT-RPT1-25A1.json"), std::string::npos) << run.screens[1];
  EXPECT_NE(run.screens[2].find("VAT Return"), std::string::npos) << run.screens[2];
  EXPECT_NE(run.finalScreen.find("MAIN MENU"), std::string::npos);
  const nlohmann::json exported = nlohmann::json::parse(ReadFileBytes(company.home.File("EXPORT/VAT-RPT1-25A1.json")));
  EXPECT_EQ(exported["periodKey"], "25A1");
  EXPECT_DOUBLE_EQ(exported["netVatDue"].get<double>(), 34.0);
  EXPECT_NE(ReadFileBytes(company.home.File("EXPORT/VAT-RPT1-25A1-AUDIT.csv")).find("Box 9"), std::string::npos);
}

// An export folder that cannot be made: the export is reported as not
// written, nothing is offered to mark as filed, and the file in the
// folder's place is left as it was.
TEST(VatReturnProgram, AnExportFolderThatCannotBeMadeIsReportedAndChangesNothing) {
  Company company(nullptr, false);
  testing::WriteFileBytes(company.home.File("EXPORT"), "not a folder");
  const testing::ProgramRun run = testing::RunProgram("VATRETN", "{Screen}E25a1{Enter}Y{Screen}x{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 3u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  EXPECT_NE(run.screens[1].find("The export could not be written to EXPORT"), std::string::npos) << run.screens[1];
  EXPECT_EQ(run.screens[2].find("filed"), std::string::npos) << run.screens[2];
  EXPECT_EQ(ReadFileBytes(company.home.File("EXPORT")), "not a folder");
  EXPECT_FALSE(platform::FileExists(company.home.File("DATA/VATFILEDRPT1")));
}

// A period key that is refused stays in the field with the cursor after
// it: the reason is on the message line and the next key adds to the key.
// A valid key is confirmed with the period's months before anything is
// written; N goes back to the field and writes nothing.
void YearFromApril2025(CompanyBook& book) { SetYearStart(book.company, 2025, 4); }

TEST(VatReturnProgram, ThePeriodKeyIsConfirmedWithItsMonthsAndNoKeyIsLost) {
  Company company(YearFromApril2025, false);
  const testing::ProgramRun run =
      testing::RunProgram("VATRETN", "E25A{Enter}{Screen}1{Enter}{Screen}N{Screen}{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 3u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  const auto row = [](const std::string& screen, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  };
  EXPECT_NE(row(run.screens[0], 25).find("A period key has 4 letters, digits or #"), std::string::npos)
      << run.screens[0];
  EXPECT_NE(run.screens[0].find("Period key : 25A "), std::string::npos) << run.screens[0];
  // The "1" went into the field after 25A.
  EXPECT_NE(row(run.screens[1], 25).find("Export April to May 2025 as period 25A1 [Y/N] ? N"), std::string::npos)
      << run.screens[1];
  EXPECT_NE(row(run.screens[2], 25).find("Enter HMRC's period key"), std::string::npos) << run.screens[2];
  EXPECT_FALSE(platform::FileExists(company.home.File("EXPORT/VAT-RPT1-25A1.json")));
}

// The selection prompt lists the thirteen selections with their months.
TEST(VatReturnProgram, TheSelectionsAreListedWithTheirMonths) {
  Company company(YearFromApril2025, false);
  const testing::ProgramRun run = testing::RunProgram("VATRETN", "S{Screen}14{Enter}{Screen}{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  EXPECT_NE(run.screens[0].find(" 1  pages 001 to 002  April to May 2025"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find(" 2  pages 002 to 002  May 2025"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("Enter the VAT report selection, 1 to 13 :"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[1].find("Number is out of range : 1 to 13 only"), std::string::npos) << run.screens[1];
}

// Filing a period closes its pages: the screen's export answered Y and
// --mark-filed record it, filing a key again says when it was filed, the
// printed return lists the periods, --post refuses an entry dated in them
// and a correction on the screen asks first.
TEST(VatReturnProgram, AFiledPeriodClosesItsPages) {
  Company company(nullptr, false);
  const testing::ProgramRun filed = testing::RunProgram("VATRETN", "E25a1{Enter}Yx{Screen}Y{Screen}x{Esc}");
  ASSERT_EQ(filed.screens.size(), 2u) << filed.status << " " << filed.runtimeMessage << filed.finalScreen;
  EXPECT_NE(filed.screens[0].find("Mark period 25A1 as filed [Y/N] ? N"), std::string::npos) << filed.screens[0];
  EXPECT_NE(filed.screens[1].find("Period 25A1 is marked as filed"), std::string::npos) << filed.screens[1];
  const std::string record = ReadFileBytes(company.home.File("DATA/VATFILEDRPT1"));
  const platform::CalendarDate today = platform::SystemDate();
  char filedOn[16];
  std::snprintf(filedOn, sizeof filedOn, "%04d-%02d-%02d", today.year, today.month, today.day);
  EXPECT_NE(record.find(std::string("\n25A1 2025-04 1 2 ") + filedOn + "\n"), std::string::npos) << record;
  const std::string when = std::string(filedOn).substr(8, 2) + "." + std::string(filedOn).substr(5, 2) + "." +
                           std::string(filedOn).substr(0, 4);

  // Again on the screen, and in batch: filed before, and when.
  const testing::ProgramRun again = testing::RunProgram("VATRETN", "E25A1{Enter}Yx{Screen}x{Esc}");
  ASSERT_EQ(again.screens.size(), 1u) << again.finalScreen;
  EXPECT_NE(again.screens[0].find("Period 25A1 was filed before, on " + when), std::string::npos) << again.screens[0];
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunReportCommand({.name = "vat-return", .format = "json", .company = 1, .selection = "1",
                              .periodKey = "25A1", .markFiled = true},
                             out, err),
            kExitFiledBefore);
  EXPECT_NE(err.str().find("period 25A1 was filed before, on " + when), std::string::npos) << err.str();
  EXPECT_EQ(out.str(), "");
  EXPECT_EQ(ReadFileBytes(company.home.File("DATA/VATFILEDRPT1")), record);

  // The batch export of another period marks it; the print lists both.
  std::ostringstream json;
  err.str("");
  ASSERT_EQ(RunReportCommand({.name = "vat-return", .format = "json", .company = 1, .selection = "2",
                              .periodKey = "25A2", .markFiled = true},
                             json, err),
            0)
      << err.str();
  EXPECT_EQ(nlohmann::json::parse(json.str())["periodKey"], "25A2");
  EXPECT_NE(ReadFileBytes(company.home.File("DATA/VATFILEDRPT1")).find("\n25A2 2025-04 2 2 "), std::string::npos);
  std::ostringstream text;
  ASSERT_EQ(RunReportCommand({.name = "vat-return", .company = 1, .selection = "1"}, text, err), 0) << err.str();
  EXPECT_NE(text.str().find("PERIODS RETURNED"), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("  25A1  2025-26 pages 1 to 2  filed " + when), std::string::npos) << text.str();
  EXPECT_NE(text.str().find("  25A2  2025-26 pages 2 to 2  filed " + when), std::string::npos) << text.str();
  const Status valid = ValidateReportRequest({.name = "vat-return", .company = 1, .markFiled = true});
  EXPECT_FALSE(valid.ok());
  EXPECT_NE(valid.text().find("--mark-filed goes with --report vat-return --period-key KEY"), std::string::npos)
      << valid.text();

  // --post: nothing into a filed period; a later month posts.
  const std::string header = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";
  testing::WriteFileBytes(company.home.File("late.csv"), header + "15/05/2025,B1,R,Late sale,,,12.00,,,SAL,,\n");
  testing::WriteFileBytes(company.home.File("open.csv"), header + "15/06/2025,B1,R,New sale,,,12.00,,,SAL,,\n");
  const std::string tran = ReadFileBytes(company.home.File("DATA/TRANRPT1"));
  testing::PrepareCompany(1, "8");
  std::ostringstream posted;
  std::ostringstream refused;
  EXPECT_EQ(txentry::PostFileCommand("late.csv", posted, refused), txentry::kExitBadFile);
  EXPECT_EQ(refused.str(),
            "late.csv:2: The VAT return for 25A1 was sent: an adjustment belongs in an open period\n");
  EXPECT_EQ(ReadFileBytes(company.home.File("DATA/TRANRPT1")), tran);
  testing::PrepareCompany(1, "8");
  EXPECT_EQ(txentry::PostFileCommand("open.csv", posted, refused), 0) << refused.str();

  // The screen: a correction of an entry of page 1 asks; N keeps the form,
  // Y changes the entry.
  const testing::ProgramRun corrected = testing::RunProgram(
      "TXENTRY", "{Enter}{PgUp}{PgUp}C{Enter}{Enter}{Enter}fixed{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                 "{Screen}N{Enter}Y{Esc}{Esc}");
  ASSERT_EQ(corrected.screens.size(), 1u) << corrected.status << corrected.finalScreen;
  EXPECT_NE(corrected.screens[0].find("Return 25A1 sent: adjustments belong in an open period - change [Y/N]? N"),
            std::string::npos)
      << corrected.screens[0];
  const std::string log = ReadFileBytes(company.home.File("DATA/LOGRPT1"));
  EXPECT_EQ(log.find("CORRECT"), log.rfind("CORRECT")) << log;
  EXPECT_NE(log.find("CORRECT B1 page 1 R"), std::string::npos) << log;
}

TEST(VatReturnProgram, KindsAreSetOnTheScreenAndSaved) {
  Company company(nullptr, false);
  // Codes 1 and 2 kept, code 3 becomes an acquisition code, then Escape.
  const testing::ProgramRun run = testing::RunProgram("VATRETN", "K{Enter}{Enter}a{Esc}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  // The figures are worked out again after the kinds change: the 1.00 of VAT on the code 3 payment
  // now stands in box 2.
  EXPECT_NE(run.screens[0].find("Box 2  VAT due on acquisitions of goods" + std::string(15, ' ') + "1.00"),
            std::string::npos)
      << run.screens[0];
  const std::string rates = ReadFileBytes(company.home.File("DATA/VATRATERPT1"));
  // Records are 32 bytes and code n is record n - 1, so code 3 starts at byte 64. The typed small
  // a is stored as a capital.
  EXPECT_EQ(rates[2 * 32 + vatreturn::kVatKindOffset], 'A');
  // Enter keeps a code as it was without writing its derived kind into the file.
  EXPECT_EQ(rates[0 * 32 + vatreturn::kVatKindOffset], '\0');  // untouched
}

TEST(VatReturnProgram, CompanyNotRegisteredForVatIsToldSo) {
  Company company(NotRegistered, false);
  const testing::ProgramRun run = testing::RunProgram("VATRETN", "{Screen}x");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("This company is not registered for VAT"), std::string::npos) << run.screens[0];
  std::ostringstream out;
  std::ostringstream err;
  // The batch command refuses as well, with its own exit status and the reason on the error
  // stream, even though the period key is valid.
  EXPECT_EQ(RunReportCommand({.name = "vat-return", .format = "json", .company = 1, .periodKey = "25A1"}, out, err),
            kExitFindings);
  EXPECT_NE(err.str().find("not registered for VAT"), std::string::npos);
}

TEST(VatReturnProgram, BatchFormats) {
  Company company(nullptr, false);
  std::ostringstream json;
  std::ostringstream err;
  ASSERT_EQ(RunReportCommand({.name = "vat-return", .format = "json", .company = 1, .selection = "1",
                              .periodKey = "25A1"},
                             json, err),
            0)
      << err.str();
  EXPECT_EQ(nlohmann::json::parse(json.str())["netVatDue"].get<double>(), 34.0);
  std::ostringstream text;
  ASSERT_EQ(RunReportCommand({.name = "vat-return", .company = 1, .selection = "1"}, text, err), 0) << err.str();
  EXPECT_NE(text.str().find("Net VAT to reclaim (Box 3 - Box 4)               34.00  TO RECLAIM"), std::string::npos)
      << text.str();
  const Status withoutKey = ValidateReportRequest({.name = "vat-return", .format = "json", .company = 1});
  EXPECT_FALSE(withoutKey.ok());
  EXPECT_NE(withoutKey.text().find("--period-key"), std::string::npos);
  EXPECT_FALSE(ValidateReportRequest({.name = "vat-return", .company = 1, .periodKey = "x"}).ok());
}

}  // namespace
}  // namespace cashbook
