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
    "SP{Enter}Garage{Enter}{Enter}{Enter}84{Enter}MOT{Enter}60{Enter}{Enter}{Enter}PUR{Enter}24{Enter}{Enter}{Enter}{Enter}";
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
  EXPECT_TRUE(Contains(rows[22], "F2 Audit log; F3 Post due; F4 Orders; Esc")) << run.screens[0];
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

// The audit log on the screen is shown whole in the viewer: PgDn, End,
// PgUp and Home page through it both ways, the message line says which
// page; Escape asks before it leaves, and N goes on viewing.
TEST(TxentryTest, TheAuditLogOnTheScreenPagesBothWays) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  std::string log;
  for (int i = 1; i <= 50; ++i) log += "2025-04-12 09:00:00 user POST entry " + std::to_string(i) + "\n";
  WriteFileBytes(std::string("DATA/LOG") + kBooksCode, log);
  const ProgramRun run = RunFromMenu("1{Enter}8{F2}{Screen}{PgDn}{Screen}{End}{Screen}{PgUp}{Home}{Screen}"
                                     "{Esc}{Screen}N{Esc}Y{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 6u) << run.finalScreen;
  const auto row = [](const std::string& screen, int n) {
    std::size_t start = 0;
    for (int i = 1; i < n; ++i) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  };
  // Five heading lines and 50 entries: 55 lines, three pages of 20.
  EXPECT_TRUE(Contains(row(run.screens[0], 25), "Page 1 of 3 - PgUp PgDn Home End - ESC ends")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "AUDIT LOG OF POSTINGS")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "POST entry 15 ")) << run.screens[0];
  EXPECT_FALSE(Contains(run.screens[0], "Stop Printing")) << run.screens[0];
  EXPECT_TRUE(Contains(row(run.screens[1], 25), "Page 2 of 3")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[1], "POST entry 16 ")) << run.screens[1];
  EXPECT_TRUE(Contains(row(run.screens[2], 25), "Page 3 of 3")) << run.screens[2];
  EXPECT_TRUE(Contains(run.screens[2], "POST entry 50 ")) << run.screens[2];
  EXPECT_TRUE(Contains(row(run.screens[3], 25), "Page 1 of 3")) << run.screens[3];
  EXPECT_TRUE(Contains(row(run.screens[4], 25), "Leave the report [Y/N] ? Y")) << run.screens[4];
  EXPECT_TRUE(Contains(run.screens[5], "Choose the account")) << run.screens[5];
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
  EXPECT_TRUE(Contains(page2, "P 02.05.25 Transfer to Petty Ca TR1                       30.00      0.00 TRO")) << page2;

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
  // The paying half to the transfer-out account, the receiving half to
  // the transfer-in account.
  EXPECT_EQ(book.nominals[kTransfers].total, 0);
  EXPECT_EQ(book.nominals[kTransfersOut].total, 3000);
  EXPECT_EQ(book.nominals[kTransfersIn].total, 3000);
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
  EXPECT_TRUE(Contains(run.screens[0], "01.04.26 is outside the financial year 01.04.25 to 31.03.26"))
      << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "Possible duplicate of #00002 03.04.25 500.00 - post it anyway [Y/N]?"))
      << run.screens[1];
  platform::CloseAllFiles();
  auto after = CompanyFiles();
  EXPECT_TRUE(after == before);
}

// What the form refuses or says as it is typed: VAT codes of another
// section of the VAT report, VAT on a code whose rate is 0, an amount
// typed wrong; the payee of a payment, the split's key line; a slip
// without a receipt, a transfer to no other account or of a negative
// amount.  Nothing is written.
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
      {"a trading code on a split line of rent", "SP120425{Enter}X{Enter}{Enter}{Enter}{Enter}RNT{Enter}60{Enter}1{Enter}",
       "VAT code 1 is not for RNT (group EX): use 5 to 10"},
      {"a second decimal point", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}12..", "An amount has one decimal point"},
      {"a decimal comma", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}12,50{Enter}", "A comma separates thousands"},
      {"a letter", "R120425{Enter}X{Enter}{Enter}{Enter}SAL{Enter}1e", "An amount is digits"},
      {"the payee of a corrected payment", "{Down}C{Enter}", "Who was paid"},
      {"the split's key line", "SP", "Enter next (empty line: post) Up back Esc quit F1 help F2 codes"},
      {"F1 on the nominal field is help", "R120425{Enter}X{Enter}{Enter}{Enter}{F1}", "Receipts and Payments - Help"},
      {"a slip without its first source", "G120425{Enter}PI7{Enter}{Enter}{Enter}",
       "A paying-in slip has two or more receipts"},
      {"a transfer to its own account", "T120425{Enter}1{Enter}", "Choose another account in use, 1 to 10"},
      {"a transfer to an account not in use", "T120425{Enter}11{Enter}", "Choose another account in use, 1 to 10"},
      {"a transfer of less than nothing", "T120425{Enter}6{Enter}TR1{Enter}{Enter}-30{Enter}",
       "The amount of a transfer must be above 0"},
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

// The split shows what it holds and what is left of the amount stated to
// analyse, the slip its members and total, as the lines are typed; lines
// that do not come to the amount stated ask before they post.
TEST(TxentryTest, RunningTotalsOfSplitsAndSlips) {
  const std::string head = "SP120425{Enter}Garage{Enter}{Enter}{Enter}100{Enter}";
  struct Case {
    const char* name;
    std::string keys;  // after the account is opened; the screen is taken after them
    const char* shown;
  };
  const Case cases[] = {
      {"one line typed", head + "MOT{Enter}60{Enter}{Enter}{Enter}", "Gross 60.00  VAT 10.00  Left to analyse 40.00"},
      {"the lines match", head + "MOT{Enter}60{Enter}{Enter}{Enter}PUR{Enter}40{Enter}{Enter}{Enter}",
       "Gross 100.00  VAT 16.67  Left to analyse 0.00"},
      {"Enter on an empty line that does not add up",
       head + "MOT{Enter}60{Enter}{Enter}{Enter}PUR{Enter}24{Enter}{Enter}{Enter}{Enter}",
       "The lines come to 84.00, not 100.00 - post it anyway [Y/N]?"},
      {"a slip", "G140425{Enter}PI7{Enter}{Enter}Cheque A{Enter}SUN{Enter}15{Enter}9{Enter}{Enter}"
                 "Cheque B{Enter}SUN{Enter}25{Enter}9{Enter}{Enter}",
       "Members 2  Total 40.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    const auto before = CompanyFiles();
    // Answered N, or abandoned: nothing is written.
    const ProgramRun run = RunFromMenu(kOpen + c.keys + "{Screen}N{Esc}{Esc}{Esc}{Esc}");
    ASSERT_GE(run.screens.size(), 1u);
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
  // The library's receipt on bank 1 goes to bank 2 as a payment; a
  // payment to the sales account is a refund, which the form turns into a
  // negative receipt (Y).
  const ProgramRun run = RunFromMenu(kOpen + "{Home}C{Enter}{Enter}{Enter}{Enter}2{Enter}P{Enter}{Enter}{Enter}{Enter}"
                                             "{Enter}{Screen}Y{Screen}{Esc}2{Screen}");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_TRUE(Contains(run.screens[0], "A refund to a customer is a negative receipt - post it so [Y/N]?"))
      << run.screens[0];
  EXPECT_FALSE(Contains(run.screens[1], "Opening Sale")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[2], "R 03.04.25 Opening Sale")) << run.screens[2];
  EXPECT_TRUE(Contains(run.screens[2], "-120.00")) << run.screens[2];
  platform::CloseAllFiles();
  CompanyBook book;
  int record = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
  for (const std::string& fault : VerifyCompanyBook(book)) {
    if (!Contains(fault, "is on no chain")) ADD_FAILURE() << fault;
  }
  EXPECT_EQ(book.pages[1].receiptsTotal, 0);
  EXPECT_EQ(book.pages[2].receiptsTotal, -12000);
  EXPECT_EQ(book.pages[2].paymentsTotal, 0);
  EXPECT_EQ(book.nominals[kSales].total, -12000);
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

// A page lists its entries by date, whatever order they were posted in:
// receipts and payments in one list, or (page_order=S in the settings)
// the receipts and then the payments, each by date.
TEST(TxentryTest, APageListsItsEntriesByDate) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  {
    Books books;
    OpenBooks(books);
    int record = 0;
    ASSERT_TRUE(books.Post(Receipt(1, 250528, "Late May", 1000, 0, 9, kSundry), {}, record));
    ASSERT_TRUE(books.Post(Payment(1, 250526, "Mid May", 2000, 0, 9, kMotor), {}, record));
    ASSERT_TRUE(books.Post(Receipt(1, 250524, "Early May", 3000, 0, 9, kSundry), {}, record));
    platform::CloseAllFiles();
  }
  struct Case {
    const char* setting;
    std::vector<const char*> order;
  };
  const Case cases[] = {
      {"", {"R 24.05.25 Early May", "P 26.05.25 Mid May", "R 28.05.25 Late May"}},
      {"page_order=S\n", {"R 24.05.25 Early May", "R 28.05.25 Late May", "P 26.05.25 Mid May"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.setting);
    WriteFileBytes("CASHBOOK.INI", c.setting);
    PrepareCompany(1, "8");
    const ProgramRun run = RunProgram("TXENTRY", "1{Screen}{Esc}{Esc}");
    ASSERT_FALSE(run.screens.empty());
    const std::string& page = run.screens[0];
    std::size_t at = 0;
    for (const char* line : c.order) {
      const std::size_t found = page.find(line);
      ASSERT_NE(found, std::string::npos) << line << "\n" << page;
      EXPECT_GT(found, at) << line << "\n" << page;
      at = found;
    }
  }
}

// F on a page finds entries of the year by payee (or reference, or
// amount) and Enter goes to the one chosen.
TEST(TxentryTest, FindAnEntryByPayee) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  const ProgramRun run = RunFromMenu(kOpen + "Flandlord{Enter}{Screen}{Enter}{Screen}F500{Enter}{Screen}{Esc}{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_TRUE(Contains(run.screens[0], "1 entry found - Up/Down choose, Enter goes to it, Esc back")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "B1 page 1  P 03.04.25 Landlord")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "P 03.04.25 Landlord")) << run.screens[1];
  EXPECT_FALSE(Contains(run.screens[1], "FIND AN ENTRY")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[2], "B1 page 1  P 03.04.25 Landlord")) << run.screens[2];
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
  for (const Case& c : cases) EXPECT_EQ(entryform::NominalOfText(c.text), c.nominal) << c.text;
  EXPECT_EQ(entryform::PenceOf("-12.50"), -1250);
  EXPECT_EQ(entryform::PenceOf("7.5"), 750);
  EXPECT_EQ(entryform::PenceOf("0.00"), 0);
}

}  // namespace
}  // namespace cashbook
