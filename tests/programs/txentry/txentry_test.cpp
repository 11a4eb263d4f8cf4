// The posting program on the screen, headless from the main menu: a
// receipt with VAT, a split payment, a paying-in slip, a transfer and a
// correction typed as a bookkeeper would; the books they leave are sound,
// and the nominal history and the VAT report's figures show them.
#include <gtest/gtest.h>

#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/printer.h"
#include "common/entry_form.h"
#include "programs/vatwork/vat_report.h"
#include "tests/common/books_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using namespace testing;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The main menu as the package starts it: no company chosen yet.
ProgramRun RunFromMenu(const std::string& keys) {
  Shared() = SharedState{};
  return RunProgram("CASHBOOK", keys);
}

// Company 1, receipts and payments, bank account 1.
const std::string kOpen = "1{Enter}81";
// A receipt of 120.00 with the VAT worked out from the rate (20.00).
const std::string kReceipt = "R120425{Enter}J. Smith{Enter}INV1{Enter}{Enter}SAL{Enter}120{Enter}{Enter}{Enter}";
// A split payment: fuel 60.00 (VAT 10.00, code 5) and oil 24.00 (VAT 4.00);
// the date is the last one typed, the cheque number the next one.
const std::string kSplit =
    "SP{Enter}Garage{Enter}{Enter}{Enter}MOT{Enter}60{Enter}{Enter}{Enter}PUR{Enter}24{Enter}{Enter}{Enter}{Enter}";
// A paying-in slip of two cheques, exempt.
const std::string kSlip =
    "G140425{Enter}PI7{Enter}{Enter}Cheque A{Enter}SUN{Enter}15{Enter}9{Enter}{Enter}"
    "Cheque B{Enter}SUN{Enter}25{Enter}9{Enter}{Enter}{Enter}";
// The receipt corrected to 150.00 (date, payee, reference, comment,
// account, side and nominal account kept): its VAT follows (25.00).
const std::string kCorrection = "{Home}C{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}150{Enter}{Enter}{Enter}";
// A transfer of 30.00 to the petty cash (account 6), in May: pages 2 open.
const std::string kTransfer = "T020525{Enter}6{Enter}TR1{Enter}{Enter}{Enter}30{Enter}";

TEST(TxentryTest, TheAccountListKeepsItsKeyLineOnItsRow) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  const ProgramRun run = RunFromMenu("1{Enter}8{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  std::vector<std::string> rows;
  std::string row;
  for (const char c : run.screens[0]) {
    if (c == '\n') {
      rows.push_back(row);
      row.clear();
    } else {
      row += c;
    }
  }
  ASSERT_GE(rows.size(), 24u) << run.screens[0];
  // The key line ends within row 23; row 24 is the rule above the messages.
  EXPECT_TRUE(Contains(rows[22], "F2 Audit log; F3 Post due; Esc")) << run.screens[0];
  EXPECT_FALSE(Contains(rows[23], "Esc")) << run.screens[0];
}

TEST(TxentryTest, F3PostsTheStandingOrdersDueOnce) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  SetTestDate({2025, 5, 10});
  WriteFileBytes("DATA/SCHEDULEPOST", "B1 | P | Window Cleaning | SO | MOT |  | 35.00 | 2025-04-07 | 1 week |  | \n");
  const ProgramRun run = RunFromMenu("1{Enter}8{F3}Y{Screen}x{F3}Y{Screen}x{Enter}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_TRUE(Contains(run.screens[0], "Posted 5 entries - Press any key")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "Posted 0 entries - Press any key")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[2], "Window Cleaning")) << run.screens[2];
  EXPECT_TRUE(Contains(ReadFileBytes("DATA/SCHEDULEPOST"), "| 2025-05-05\n"));
}

TEST(TxentryTest, PostingFromTheMainMenu) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  const ProgramRun run = RunFromMenu(
      kOpen + kReceipt + kSplit + kSlip + "{Screen}" + kCorrection + kTransfer + "{Screen}{Esc}{Esc}");
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  ASSERT_EQ(run.screens.size(), 2u);
  const std::string& page1 = run.screens[0];
  EXPECT_TRUE(Contains(page1, "B1 Current Account")) << page1;
  EXPECT_TRUE(Contains(page1, "R 12.04.25 J. Smith             INV1          120.00                20.00 SAL")) << page1;
  EXPECT_TRUE(Contains(page1, "R 14.04.25 Cheque A             PI7            15.00                 0.00 SUN B"))
      << page1;
  EXPECT_TRUE(Contains(page1, "R 14.04.25 Cheque B             PI7            25.00                 0.00 SUN E"))
      << page1;
  EXPECT_TRUE(Contains(page1, "P 12.04.25 Garage                                         84.00     14.00 SPL")) << page1;
  EXPECT_TRUE(Contains(page1, "Closing balance      1076.00")) << page1;
  // After the transfer the page of May is shown.
  const std::string& page2 = run.screens[1];
  EXPECT_TRUE(Contains(page2, "Page 2 of 2")) << page2;
  EXPECT_TRUE(Contains(page2, "P 02.05.25 Transfer to Petty Ca TR1                       30.00      0.00 TRF")) << page2;

  platform::CloseAllFiles();
  CompanyBook book;
  int record = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
  EXPECT_EQ(VerifyCompanyBook(book), std::vector<std::string>{});
  EXPECT_EQ(book.nominals[kSales].total, 15000);
  EXPECT_EQ(book.nominals[kSales].vatTotal, 2500);
  EXPECT_EQ(book.nominals[kMotor].total, 6000);
  EXPECT_EQ(book.nominals[kPurchases].total, 2400);
  EXPECT_EQ(book.nominals[kSundry].total, 4000);
  EXPECT_EQ(book.nominals[kTransfers].total, 6000);  // both sides
  // The petty cash received the transfer on its page 2.
  EXPECT_EQ(book.pages[PageRecordNumber(2, 6)].receiptsTotal, 3000);
  EXPECT_EQ(book.pages[PageRecordNumber(2, 6)].closingBalance, 2000 + 3000);

  // The VAT report's figures.
  PrepareCompany(1, "3");
  OpenDataFiles();
  vatwork::VatFigures figures{};
  ASSERT_EQ(vatwork::CalculateVatFigures(1, 2, figures), 2);
  EXPECT_EQ(figures.outputs[1], 12500);
  EXPECT_EQ(figures.outputVat[1], 2500);
  EXPECT_EQ(figures.outputs[9], 4000);
  EXPECT_EQ(figures.inputs[5], 5000);
  EXPECT_EQ(figures.inputVat[5], 1000);
  EXPECT_EQ(figures.inputs[1], 2000);
  EXPECT_EQ(figures.inputVat[1], 400);
  platform::CloseAllFiles();

  // The nominal history of the motor expenses finds the split's fuel line.
  WriteFileBytes("PRINTERS.DRV", ReadFileBytes(std::string(CASHBOOK_SOURCE_DIR) + "/data/PRINTERS.DRV"));
  PrepareCompany(1, "4");
  Shared().printerName = "PLAIN";
  Shared().printerCheck = "N";
  Shared().printToPort = 1;
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("PRINTER.PRN")});
  RunProgram("NOMHIST", "FMOT{Enter}{Enter}{Esc}N");
  const std::string printed = ReadFileBytes(home.File("PRINTER.PRN"));
  EXPECT_TRUE(Contains(printed, "Garage")) << printed;
  EXPECT_TRUE(Contains(printed, "60.00")) << printed;
}

TEST(TxentryTest, RefusalsOnTheForm) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  // A date outside the year, then a duplicate of the library's landlord
  // payment that is answered N, then Escape: nothing is written.
  const auto before = CompanyFiles();
  const ProgramRun run = RunFromMenu(
      kOpen + "P010426{Enter}{Screen}{Esc}" + "P050425{Enter}Landlord{Enter}{Enter}{Enter}{Enter}{Enter}"
                                                           "{Enter}{Enter}{Screen}N{Esc}{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(Contains(run.screens[0], "The date must lie in the financial year 01.04.25 to 31.03.26"))
      << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "Possible duplicate of #00002 03.04.25 500.00 - post it anyway [Y/N]?"))
      << run.screens[1];
  platform::CloseAllFiles();
  auto after = CompanyFiles();
  EXPECT_TRUE(after == before);
}

// What the form refuses or says as it is typed: VAT codes of another
// section of the VAT report, VAT on a code whose rate is 0, an amount
// typed wrong; the payee of a payment, the split's key line.  Nothing is
// written.
TEST(TxentryTest, TheFormSaysWhatItTakes) {
  struct Case {
    const char* name;
    const char* keys;  // after the account is opened; the screen is taken after them
    const char* shown;
  };
  const Case cases[] = {
      {"a non-trading code on sales", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}120{Enter}5{Enter}",
       "VAT code 5 is not for SAL (group TI): use 1 to 4 or 10"},
      {"VAT on a zero-rated code", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}120{Enter}2{Enter}10{Enter}",
       "VAT code 2 (Zero) carries no VAT"},
      {"VAT outside the scope", "P120425{Enter}X{Enter}{Enter}{Enter}RNT{Enter}120{Enter}10{Enter}10{Enter}",
       "VAT code 10 (Outside) carries no VAT"},
      {"a trading code on a split line of rent", "SP120425{Enter}X{Enter}{Enter}{Enter}RNT{Enter}60{Enter}1{Enter}",
       "VAT code 1 is not for RNT (group EX): use 5 to 10"},
      {"a second decimal point", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}12..", "An amount has one decimal point"},
      {"a decimal comma", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}12,50{Enter}", "A comma separates thousands"},
      {"a letter", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}1e", "An amount is digits"},
      {"the payee of a corrected payment", "{Down}C{Enter}", "Who was paid"},
      {"the split's key line", "SP", "Enter next (empty line: post)  Up back  Esc abandon  F1 help"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    const auto before = CompanyFiles();
    const ProgramRun run = RunFromMenu(kOpen + c.keys + "{Screen}{Esc}{Esc}{Esc}{Esc}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_TRUE(Contains(run.screens[0], c.shown)) << run.screens[0];
    platform::CloseAllFiles();
    EXPECT_TRUE(CompanyFiles() == before);
  }
}

// An entry that a statement import matched ("X") asks before its amount
// changes, and the new amount loses the match.
TEST(TxentryTest, AMatchedEntryAsksAndLosesItsMatch) {
  TempInstallation home;
  CompanyBook company = BooksCompany(true);
  ASSERT_TRUE(SetPresentation(company, 1, 'X'));
  WriteBooksInstallation(company);
  const ProgramRun run = RunFromMenu(kOpen + "{Home}C{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}150{Enter}"
                                             "{Enter}{Enter}{Screen}Y{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(Contains(run.screens[0], "This entry is matched to a bank statement line - change it [Y/N]?"))
      << run.screens[0];
  platform::CloseAllFiles();
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
  EXPECT_EQ(book.trans[1].gross, 15000);
  EXPECT_EQ(book.trans[1].presentation, ' ');
}

TEST(TxentryTest, ACorrectionMovesAnEntryToAnotherAccount) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  // The library's receipt on bank 1 goes to bank 2 as a payment.
  const ProgramRun run = RunFromMenu(kOpen + "{Home}C{Enter}{Enter}{Enter}{Enter}2{Enter}P{Enter}{Enter}{Enter}{Enter}"
                                             "{Enter}{Screen}{Esc}2{Screen}");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_FALSE(Contains(run.screens[0], "Opening Sale")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "P 03.04.25 Opening Sale                                  120.00     20.00 SAL"))
      << run.screens[1];
  platform::CloseAllFiles();
  CompanyBook book;
  int record = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
  for (const std::string& fault : VerifyCompanyBook(book)) {
    if (!Contains(fault, "is on no chain")) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(book.pages[1].receiptsTotal, 0);
  EXPECT_EQ(book.pages[2].paymentsTotal, 12000);
}

TEST(TxentryTest, TheAuditLogIsPrinted) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  WriteFileBytes("PRINTERS.DRV", ReadFileBytes(std::string(CASHBOOK_SOURCE_DIR) + "/data/PRINTERS.DRV"));
  {
    Books books;
    OpenBooks(books);
    int record = 0;
    Posting posting = Receipt(1, 250412, "J. Smith", 12000, 2000, 1, kSales);
    posting.comment = "An invoice paid with a comment long enough to wrap";
    ASSERT_TRUE(books.Post(posting, {}, record));
    ASSERT_TRUE(books.Remove(record));
    platform::CloseAllFiles();
  }
  PrepareCompany(1, "8");
  Shared().printerName = "PLAIN";
  Shared().printerCheck = "N";
  Shared().printToPort = 1;
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("PRINTER.PRN")});
  RunProgram("TXENTRY", "{F2}{Esc}");
  const std::string printed = ReadFileBytes(home.File("PRINTER.PRN"));
  EXPECT_TRUE(Contains(printed, "AUDIT LOG OF POSTINGS")) << printed;
  // Lines are cut at a blank within 80 columns and go on indented.
  EXPECT_TRUE(Contains(printed, " POST B1 page 1 R #00004 12.04.25 J. Smith 120.00 VAT\r\n"
                                "    20.00 code 1 nominal SAL (An invoice paid with a comment)\r\n"))
      << printed;
  EXPECT_TRUE(Contains(printed, " REMOVE B1 page 1 R #00004")) << printed;
}

TEST(TxentryTest, NominalFieldText) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  PrepareCompany(1, "8");
  OpenDataFiles();
  LoadNominalTable();
  struct Case {
    const char* text;
    int nominal;
  };
  const Case cases[] = {{"SAL", kSales}, {"sal", kSales}, {"6", kMotor},     {"MO", kMotor},
                        {"Rent", kRent}, {"tr", kTransfers}, {"ZZZ", 0}, {"77", 0}, {"", 0}};
  for (const Case& c : cases) EXPECT_EQ(txentry::NominalOfText(c.text), c.nominal) << c.text;
  EXPECT_EQ(txentry::PenceOf("-12.50"), -1250);
  EXPECT_EQ(txentry::PenceOf("7.5"), 750);
  EXPECT_EQ(txentry::PenceOf("0.00"), 0);
}

}  // namespace
}  // namespace cashbook
