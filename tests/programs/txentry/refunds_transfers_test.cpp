// Refunds on their own side, transfers between the company's own accounts
// and the limits of the 32-bit totals, through every writer: the posting
// routines, the entry form, a posting file, the integrity check and the
// reports that read what they leave.
#include <gtest/gtest.h>

// Requests are written with designated initializers naming only the
// options a case gives; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"


#include <cstdlib>
#include <functional>
#include <memory>
#include <sstream>

#include "common/books.h"
#include "common/company_details.h"
#include "common/posting.h"
#include "common/statement_match.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "common/reconciliation_search.h"
#include "programs/cashbook/batch_reports.h"
#include "programs/txentry/post_file.h"
#include "tests/common/books_fixture.h"
#include "tests/common/statement_import_fixture.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

using namespace testing;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

struct Result {
  int status = 0;
  std::string out;
  std::string err;
};

Result PostFile(const std::string& csv) {
  platform::CloseAllFiles();
  WriteFileBytes("entries.csv", csv);
  PrepareCompany(1, "8");
  std::ostringstream out, err;
  Result result;
  result.status = txentry::PostFileCommand("entries.csv", out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

Result Report(const ReportRequest& request) {
  platform::CloseAllFiles();
  std::ostringstream out, err;
  Result result;
  result.status = RunReportCommand(request, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

Result Check() {
  platform::CloseAllFiles();
  std::ostringstream out, err;
  Result result;
  result.status = RunCheckCommand(1, out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

// ---------------------------------------------------------------------------
// Refunds.

TEST(Refunds, AnEntryOnTheOtherSideOfItsGroupIsRefusedAndPostsAsANegativeEntry) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  Books books;
  OpenBooks(books);
  struct Case {
    const char* name;
    Posting posting;
    std::vector<AnalysisLine> split;
    const char* refusal;  // "" = fits its side
  };
  const Case cases[] = {
      {"payment to sales", Payment(1, 250415, "J. Smith", 12000, 2000, 1, kSales), {},
       "A payment to SAL (group TI) is entered as a negative receipt"},
      {"receipt to purchases", Receipt(1, 250415, "Wholesale", 2400, 400, 1, kPurchases), {},
       "A receipt to PUR (group TP) is entered as a negative payment"},
      {"receipt to an overhead", Receipt(6, 250415, "Landlord", 5000, 0, 9, kRent), {},
       "A receipt to RNT (group EX) is entered as a negative payment"},
      {"payment to sundry income", Payment(1, 250415, "Bank", 100, 0, 5, kSundry), {},
       "A payment to SUN (group OI) is entered as a negative receipt"},
      {"negative payment to sales", Payment(1, 250415, "J. Smith", -12000, -2000, 1, kSales), {},
       "A payment to SAL (group TI) is entered as a negative receipt"},
      {"split line of the other side", Payment(1, 250415, "Garage", 0, 0, 5, kMotor),
       {{kMotor, 6000, 1000, 5, ""}, {kSales, 1200, 200, 1, ""}},
       "Line 2: A payment to SAL (group TI) is entered as a negative receipt of its own"},
      {"account without a group, payment", Payment(1, 250415, "X", 100, 0, 10, kTransfers), {}, ""},
      {"account without a group, receipt", Receipt(1, 250415, "X", 100, 0, 10, kTransfers), {}, ""},
      {"negative receipt to sales", Receipt(1, 250415, "J. Smith", -12000, -2000, 1, kSales), {}, ""},
      {"negative payment to purchases", Payment(1, 250415, "Wholesale", -2400, -400, 1, kPurchases), {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Status status = books.Check(c.posting, c.split);
    if (std::string(c.refusal).empty()) {
      EXPECT_TRUE(status.ok()) << status.text();
      continue;
    }
    EXPECT_EQ(status.text(), c.refusal);
    int record = 0;
    EXPECT_FALSE(books.Post(c.posting, c.split, record).ok());
    EXPECT_EQ(record, 0);
    if (c.split.empty()) {
      // Turned, it is the refund of its group's side, and posts.
      EXPECT_TRUE(BelongsOnOtherSide(c.posting, c.split));
      Posting turned = c.posting;
      std::vector<AnalysisLine> lines = c.split;
      TurnToOtherSide(turned, lines);
      EXPECT_NE(turned.chain, c.posting.chain);
      EXPECT_EQ(turned.gross, -c.posting.gross);
      EXPECT_EQ(turned.vat, -c.posting.vat);
      EXPECT_TRUE(books.Post(turned, lines, record)) << c.name;
    } else {
      EXPECT_FALSE(BelongsOnOtherSide(c.posting, c.split));  // only a whole split turns
    }
  }
}

// The figures of a customer refund and a supplier refund, as negative
// entries of their own side, in every report: sales 600.00 (VAT 100.00)
// less a refund of 120.00 (VAT 20.00), purchases 240.00 (VAT 40.00) less a
// supplier's credit note of 24.00 (VAT 4.00).
TEST(Refunds, TheReportsAgreeOnNegativeEntries) {
  TempInstallation home;
  CompanyBook company = BooksCompany(false);
  SetVatSelection(company, 1, 1, 3);
  CompanyDetails details = GetCompanyDetails(company.company);
  details.vatRegistered = true;
  details.vatNumber = "123456782";
  SetCompanyDetails(company.company, details);
  WriteBooksInstallation(company);
  // As the customer refund is first written: refused with the row to write.
  const Result refused = PostFile(kHeader + "20/04/2025,B1,P,J. Smith,100001,Refund,120.00,1,20.00,SAL,,\n");
  EXPECT_EQ(refused.status, txentry::kExitBadFile);
  EXPECT_EQ(refused.err, "entries.csv:2: A payment to SAL (group TI) is entered as a negative receipt: write the row "
                         "as 20/04/2025,B1,R,J. Smith,100001,Refund,-120.00,1,-20.00,SAL,,\n");
  // The row to write is written as the file is read: a field with a
  // comma, a quote or blanks at either end quoted, its quotes doubled.
  const Result quoted = PostFile(kHeader + "20/04/2025,B1,P,\"Smith, \"\"J\"\"\",100001,\" Refund \",120.00,1,20.00,SAL,,\n");
  EXPECT_EQ(quoted.err, "entries.csv:2: A payment to SAL (group TI) is entered as a negative receipt: write the row "
                        "as 20/04/2025,B1,R,\"Smith, \"\"J\"\"\",100001,\" Refund \",-120.00,1,-20.00,SAL,,\n");
  const Result posted = PostFile(kHeader +
                                 "12/04/2025,B1,R,J. Smith,INV1,,600.00,1,100.00,SAL,,\n"
                                 "20/04/2025,B1,R,J. Smith,100001,Refund,-120.00,1,-20.00,SAL,,\n"
                                 "14/04/2025,B1,P,Wholesale,100002,,240.00,1,40.00,PUR,,\n"
                                 "22/04/2025,B1,P,Wholesale,CN7,Credit note,-24.00,1,-4.00,PUR,,\n");
  ASSERT_EQ(posted.status, 0) << posted.err;

  const Result nominal = Report({.name = "nominal", .company = 1});
  ASSERT_EQ(nominal.status, 0) << nominal.err;
  EXPECT_TRUE(Contains(nominal.out, "SAL   Sales                               480.00          80.00         400.00"))
      << nominal.out;
  EXPECT_TRUE(Contains(nominal.out, "PUR   Purchases                           216.00          36.00         180.00"))
      << nominal.out;
  const Result history = Report({.name = "history", .format = "csv", .company = 1, .code = "SAL", .pages = "all"});
  ASSERT_EQ(history.status, 0) << history.err;
  EXPECT_TRUE(Contains(history.out, "600.00")) << history.out;
  EXPECT_TRUE(Contains(history.out, "-120.00")) << history.out;
  const Result boxes = Report({.name = "vat-return", .format = "json", .company = 1, .selection = "1",
                               .periodKey = "25A1"});
  ASSERT_EQ(boxes.status, 0) << boxes.err;
  EXPECT_TRUE(Contains(boxes.out, "\"vatDueSales\": 80.0,"))
      << boxes.out;
  EXPECT_TRUE(Contains(boxes.out, "\"vatReclaimedCurrPeriod\": 36.0,"))
      << boxes.out;
  EXPECT_TRUE(Contains(boxes.out, "\"totalValueSalesExVAT\": 400,"))
      << boxes.out;
  EXPECT_TRUE(Contains(boxes.out, "\"totalValuePurchasesExVAT\": 180,"))
      << boxes.out;
}

TEST(Refunds, TheEntryFormOffersTheNegativeEntryOfTheGroupsSide) {
  struct Case {
    const char* name;
    std::string keys;  // on bank 1's page
    const char* question;
    char answer;
    std::int32_t salesTotal;
    std::int32_t purchasesTotal;
  };
  const Case cases[] = {
      {"customer refund, Y", "P150425{Enter}J. Smith{Enter}{Enter}{Enter}SAL{Enter}120{Enter}{Enter}{Enter}",
       "A refund to a customer is a negative receipt - post it so [Y/N]?", 'Y', -12000, 0},
      {"supplier refund, Y", "R150425{Enter}Wholesale{Enter}{Enter}{Enter}PUR{Enter}24{Enter}{Enter}{Enter}",
       "A refund from a supplier is a negative payment - post it so [Y/N]?", 'Y', 0, -2400},
      {"customer refund, N", "P150425{Enter}J. Smith{Enter}{Enter}{Enter}SAL{Enter}120{Enter}{Enter}{Enter}",
       "A refund to a customer is a negative receipt - post it so [Y/N]?", 'N', 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(false));
    Shared() = SharedState{};
    const ProgramRun run =
        RunProgram("CASHBOOK", "1{Enter}81" + c.keys + "{Screen}" + std::string(1, c.answer) + "{Esc}{Screen}");
    ASSERT_GE(run.screens.size(), 1u);
    EXPECT_TRUE(Contains(run.screens[0], c.question)) << run.screens[0];
    platform::CloseAllFiles();
    CompanyBook book;
    int record = 0;
    ASSERT_TRUE(IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
    EXPECT_EQ(book.nominals[kSales].total, c.salesTotal);
    EXPECT_EQ(book.nominals[kPurchases].total, c.purchasesTotal);
    EXPECT_EQ(TransactionCount(book), c.answer == 'Y' ? 1 : 0);
    if (c.answer == 'Y') {
      const TranRecord& entry = book.trans[1];
      EXPECT_EQ(entry.chain, c.salesTotal != 0 ? 'R' : 'P');
      EXPECT_LT(entry.gross, 0);
      EXPECT_LT(entry.vat, 0);
    }
  }
}

// A statement line of money paid out is a negative receipt of its amount
// in the books (and money paid in a negative payment), for the statement
// import and for the reconciliation's search.
TEST(Refunds, NegativeEntriesMatchStatementLinesOfTheOtherWay) {
  TempInstallation home;
  CompanyBook company = BooksCompany(false);
  const int page = OpenNewPage(company);
  const int refund = PostEntry(company, page, Receipt(1, 250415, "J. Smith", -12000, -2000, 1, kSales));
  const int credit = PostEntry(company, page, Payment(1, 250416, "Wholesale", -2400, -400, 1, kPurchases));
  company.trans[static_cast<std::size_t>(refund)].reference = {'R', 'F', '1', ' ', ' ', ' ', ' ', ' ', ' '};
  WriteBooksInstallation(company);
  PrepareCompany(1, "7");
  OpenDataFiles();
  const std::vector<BookItem> items = ReadBookItems(1);
  ASSERT_EQ(items.size(), 2u);
  BankStatementLine paidOut;
  paidOut.date = 250415;
  paidOut.amount = -12000;
  BankStatementLine paidIn;
  paidIn.date = 250417;
  paidIn.amount = 2400;
  const std::vector<LineMatch> matches = MatchStatement({paidOut, paidIn}, items, {false, false}, 7);
  ASSERT_EQ(matches[0].kind, MatchKind::kMatched);
  EXPECT_EQ(items[static_cast<std::size_t>(matches[0].item)].record, refund);
  ASSERT_EQ(matches[1].kind, MatchKind::kMatched);
  EXPECT_EQ(items[static_cast<std::size_t>(matches[1].item)].record, credit);
  EXPECT_TRUE(MarkMatchedItem(items[static_cast<std::size_t>(matches[0].item)]));
  TranRecord marked;
  GetTran(refund, marked);
  EXPECT_EQ(marked.presentation, 'X');
  EXPECT_EQ(marked.gross, -12000);  // the amount stays as posted

  // The reconciliation: a payment line of 24.00 is the credit note.
  reconcile::StatementLine line;
  line.type = 'R';
  line.reference = "";
  line.amount = 2400;
  const reconcile::SearchResult found = reconcile::SearchForward(1, 1, line);
  EXPECT_EQ(found.state, reconcile::kMatched);
  EXPECT_EQ(found.markedRecord, credit);
  platform::CloseAllFiles();
}

TEST(Refunds, TheCheckWarnsOfEntriesKeptOnTheWrongSide) {
  TempInstallation home;
  CompanyBook company = BooksCompany(false);
  const int page = OpenNewPage(company);
  PostEntry(company, page, Receipt(1, 250412, "J. Smith", 60000, 10000, 1, kSales));
  const int refund = PostEntry(company, page, Payment(1, 250420, "J. Smith", 12000, 2000, 1, kSales));
  const int credit = PostEntry(company, page, Receipt(6, 250422, "Wholesale", 2400, 400, 1, kPurchases));
  WriteBooksInstallation(company);
  const Result check = Check();
  EXPECT_EQ(check.status, 0) << check.out;
  EXPECT_TRUE(Contains(check.out, "no errors found, 2 warning(s)")) << check.out;
  EXPECT_TRUE(Contains(check.out, "BANK ACCOUNT 1 PAGE 1: WARNING: ENTRY " + std::string("0000") +
                                      std::to_string(refund) +
                                      " IS A PAYMENT TO SAL (GROUP TI): ENTER IT AS A NEGATIVE RECEIPT"))
      << check.out;
  EXPECT_TRUE(Contains(check.out, "CASH ACCOUNT 1 PAGE 1: WARNING: ENTRY 0000" + std::to_string(credit) +
                                      " IS A RECEIPT TO PUR (GROUP TP): ENTER IT AS A NEGATIVE PAYMENT"))
      << check.out;
  // On the screen too, and the check ends clean.
  PrepareCompany(1, "1");
  const ProgramRun run = RunProgram("BKVERIFY", "Y{Screen}x{Screen}x{Screen}");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_TRUE(Contains(run.screens[0], "WARNING: #0000" + std::to_string(refund) +
                                           " A PAYMENT TO SAL (TI) IS A NEGATIVE RECEIPT - Press any key"))
      << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[2], "No errors were found")) << run.screens[2];
}

// ---------------------------------------------------------------------------
// Transfers.

TEST(Transfers, TheHalvesGoToTheTransferAccountsAndNetToNothing) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  const Result posted = PostFile("date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,"
                                 "to_account\n"
                                 "12/04/2025,B1,R,J. Smith,INV1,,600.00,1,100.00,SAL,,,\n"
                                 "02/05/2025,B1,T,,TR1,Float,30.00,,,,,,C1\n"
                                 "03/05/2025,C1,T,,TR2,,10.00,,,,,,B2\n");
  ASSERT_EQ(posted.status, 0) << posted.err;
  EXPECT_TRUE(Contains(posted.out, "Posted 5 entries (0 split, 0 paying-in slips, 2 transfers)")) << posted.out;
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  EXPECT_EQ(book.nominals[kTransfersOut].total, 4000);
  EXPECT_EQ(book.nominals[kTransfersIn].total, 4000);
  // Each half names the other.
  EXPECT_EQ(book.trans[2].chain, 'P');
  EXPECT_EQ(book.trans[2].nominalAccount, kTransfersOut);
  EXPECT_EQ(book.trans[3].chain, 'R');
  EXPECT_EQ(book.trans[3].nominalAccount, kTransfersIn);
  EXPECT_EQ(TransferPartner(book.trans[2]), 3);
  EXPECT_EQ(TransferPartner(book.trans[3]), 2);
  EXPECT_EQ(TrimRight(TextOf(book.trans[3].payee)), "Transfer from Curren");

  const Result nominal = Report({.name = "nominal", .company = 1});
  ASSERT_EQ(nominal.status, 0) << nominal.err;
  EXPECT_TRUE(Contains(nominal.out, "TRANSFERS BETWEEN OWN ACCOUNTS              0.00           0.00           0.00"))
      << nominal.out;
  EXPECT_FALSE(Contains(nominal.out, "Transfers In")) << nominal.out;
  EXPECT_TRUE(Contains(nominal.out, "INCOME LESS EXPENDITURE                   600.00         100.00         500.00"))
      << nominal.out;

  // Bad transfer rows change nothing.
  const auto before = CompanyFiles();
  const std::string header = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,"
                             "to_account\n";
  struct Case {
    const char* row;
    const char* error;
  };
  const Case cases[] = {
      {"02/05/2025,B1,T,,,,30.00,,,,,,\n", "2: a transfer (side T) names the account it goes to in to_account"},
      {"02/05/2025,B1,T,,,,30.00,,,TRO,,,C1\n", "2: a transfer (side T) leaves nominal empty"},
      {"02/05/2025,B1,T,,,,30.00,,,,,,B1\n", "2: A transfer needs two different accounts"},
      {"02/05/2025,B1,T,,,,-30.00,,,,,,C1\n", "2: The amount of a transfer must be above 0"},
      {"02/05/2025,B1,R,X,,,30.00,,,SAL,,,C1\n", "2: to_account is for transfers (side T) only"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    const Result refused = PostFile(header + c.row);
    EXPECT_EQ(refused.status, txentry::kExitBadFile);
    EXPECT_TRUE(Contains(refused.err, c.error)) << refused.err;
    EXPECT_TRUE(CompanyFiles() == before);
  }
}

// A transfer stopped at any file operation (the disk fails and the
// bookkeeper aborts, as a killed process would leave it): after the
// integrity check both halves are in the books or neither, and the check
// then finds nothing more.
TEST(Transfers, AnInterruptedTransferLeavesBothHalvesOrNeither) {
  InMemoryTemporaryFolders inMemory;
  auto transfer = [](Books& books) {
    int payment = 0, receipt = 0;
    return books.PostTransfer(1, 6, 250520, 3000, "TR1", "", payment, receipt);
  };
  auto halves = [] {
    CompanyBook book;
    int record = 0;
    EXPECT_TRUE(IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
    int count = 0;
    for (int account : {1, 6}) {
      for (int page = 1; page <= book.pageCount; ++page) {
        const PageRecord& data = book.pages[static_cast<std::size_t>(PageRecordNumber(page, account))];
        for (int entry = account == 1 ? data.firstPayment : data.firstReceipt, guard = 0; entry > 0 && guard < 50;
             ++guard) {
          if (book.trans[static_cast<std::size_t>(entry)].nominalAccount == (account == 1 ? kTransfersOut : kTransfersIn)) {
            ++count;
          }
          entry = book.trans[static_cast<std::size_t>(entry)].next;
        }
      }
    }
    return count;
  };
  int both = 0, neither = 0, takenOff = 0;
  for (int nth = 1; nth < 200; ++nth) {
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    Books books;
    OpenBooks(books);
    std::vector<platform::ScriptItem> keys;
    ASSERT_TRUE(platform::ParseKeyScript("A", keys).ok());
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(keys)));
    platform::InjectFault(nth, platform::error::kDiskFull);
    bool stopped = false;
    try {
      // A failed write is either a status (a write-out under its mark
      // that could not go on) or the end of the program (Abort).
      if (!transfer(books)) stopped = true;
    } catch (const platform::PackageEnd&) {
      stopped = true;
    } catch (const platform::RuntimeError&) {
      stopped = true;
    }
    const bool reached = !platform::FaultPending();
    platform::InjectFault(0, 0);
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
    platform::CloseAllFiles();
    if (!reached) break;  // the transfer needs fewer operations
    SCOPED_TRACE("interrupted at operation " + std::to_string(nth));
    std::string repairs;
    for (int i = 0; i < 12; ++i) repairs += "xF";
    PrepareCompany(1, "1");
    RunProgram("BKVERIFY", "Y" + repairs);
    platform::CloseAllFiles();
    const int count = halves();
    EXPECT_TRUE(count == 0 || count == 2) << count << " halves";
    // A transfer that reported no failure (the last operation, which only
    // tidies up after the write-out) is in the books whole.
    if (!stopped) {
      EXPECT_EQ(count, 2);
    }
    (count == 2 ? both : neither) += 1;
    // A paying half left alone would be taken off, with a line in the log
    // (both halves go out in one write-out, which the check finishes or
    // takes back as a whole, so this is rare).
    if (Contains(ReadFileBytes(std::string("DATA/LOG") + kBooksCode), "REMOVE B1 page 2 P")) ++takenOff;
    PrepareCompany(1, "1");
    const ProgramRun check = RunProgram("BKVERIFY", "Y{Screen}");
    ASSERT_FALSE(check.screens.empty());
    EXPECT_TRUE(Contains(check.screens.back(), "No errors were found")) << check.screens.back();
    platform::CloseAllFiles();
  }
  std::printf("transfer interrupted: %d times both halves, %d times neither (%d of them taken off)\n", both, neither,
              takenOff);
  EXPECT_GT(neither, 3);
  EXPECT_GT(both, 0);
}

// ---------------------------------------------------------------------------
// Limits of the 32-bit totals.

// Three receipts of 9,999,999.99 on one page: the third would take the
// page's receipts total (and the sales total) beyond 21,474,836.47.
TEST(Limits, EveryWriterRefusesATotalBeyondThe32BitRange) {
  const std::string kMessage = "B1 page 1 receipts total would pass 21474836.47: at most 1474836.49 fits";
  auto twoPosted = [] {
    WriteBooksInstallation(BooksCompany(false));
    Books books;
    OpenBooks(books);
    int record = 0;
    for (int i = 0; i < 2; ++i) {
      ASSERT_TRUE(books.Post(Receipt(1, 250412, "Big", 999999999, 0, 2, kSales), {}, record));
    }
    platform::CloseAllFiles();
  };
  struct Writer {
    const char* name;
    std::function<std::string()> write;  // returns the refusal shown
  };
  const Writer writers[] = {
      {"posting routines",
       [] {
         Books books;
         OpenBooks(books);
         int record = 0;
         const Status status = books.Post(Receipt(1, 250413, "Big", 999999999, 0, 2, kSales), {}, record);
         platform::CloseAllFiles();
         return status.text();
       }},
      {"correction",
       [] {
         Books books;
         OpenBooks(books);
         int record = 0;
         EXPECT_TRUE(books.Post(Receipt(1, 250413, "Small", 100, 0, 2, kSales), {}, record));
         platform::CloseAllFiles();
         const auto before = CompanyFiles();
         OpenBooks(books);
         const Status status = books.Correct(record, Receipt(1, 250413, "Small", 999999999, 0, 2, kSales), {});
         platform::CloseAllFiles();
         EXPECT_TRUE(CompanyFiles() == before);
         return status.text();
       }},
      {"posting file",
       [] {
         const Result result = PostFile(kHeader + "13/04/2025,B1,R,A,,,1.00,2,,SAL,,\n"
                                                  "13/04/2025,B1,R,Big,,,9999999.99,2,,SAL,,\n");
         EXPECT_EQ(result.status, txentry::kExitBadFile);
         return result.err;
       }},
      {"entry form",
       [] {
         Shared() = SharedState{};
         const ProgramRun run = RunProgram(
             "CASHBOOK", "1{Enter}81R130425{Enter}Other{Enter}{Enter}{Enter}SAL{Enter}9999999.99{Enter}2{Enter}"
                         "{Enter}{Screen}{Esc}{Esc}");
         platform::CloseAllFiles();
         return run.screens.empty() ? std::string() : run.screens[0];
       }},
  };
  for (const Writer& writer : writers) {
    SCOPED_TRACE(writer.name);
    TempInstallation home;
    twoPosted();
    const auto before = CompanyFiles();
    const std::string shown = writer.write();
    if (std::string(writer.name) == "posting file") {
      // The file's first row counts in: a pound less fits.
      EXPECT_EQ(shown, "entries.csv:3: B1 page 1 receipts total would pass 21474836.47: at most 1474835.49 fits\n");
    } else {
      EXPECT_TRUE(Contains(shown, kMessage)) << shown;
    }
    // (The correction compares the files around its own refusal.)
    if (std::string(writer.name) != "correction") {
      EXPECT_TRUE(CompanyFiles() == before);
    }
  }
}

TEST(Limits, ABalanceAndANominalTotalAreKeptInRangeToo) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  Books books;
  OpenBooks(books);
  int record = 0;
  // Payments of 9,999,999.99 on pages 1 to 3: the balance of B1 (opening
  // 1,000.00) falls by that much a month; the third month's would be
  // below -21,474,836.48.
  ASSERT_TRUE(books.Post(Payment(1, 250412, "Big", 999999999, 0, 9, kRent), {}, record));
  ASSERT_TRUE(books.Post(Payment(1, 250512, "Big", 999999999, 0, 9, kRent), {}, record));
  const Status balance = books.Post(Payment(1, 250612, "Big", 999999999, 0, 9, kRent), {}, record);
  EXPECT_EQ(balance.text(), "B1 balance after page 3 would pass -21474836.48: at most 1475836.50 fits");
  // The nominal total of RNT gathers the payments of every account.
  const Status nominal = books.Post(Payment(6, 250612, "Big", 999999999, 0, 9, kRent), {}, record);
  EXPECT_EQ(nominal.text(), "Nominal RNT total would pass 21474836.47: at most 1474836.49 fits");
  platform::CloseAllFiles();
}

// Books kept before the limits, with a page total that wrapped round:
// the check sums in 64 bits and says so.
TEST(Limits, TheCheckReportsATotalThatHasWrapped) {
  TempInstallation home;
  CompanyBook company = BooksCompany(false);
  const int page = OpenNewPage(company);
  for (int i = 0; i < 3; ++i) PostEntry(company, page, Receipt(1, 250412, "Big", 999999999, 0, 2, kSales));
  ASSERT_EQ(company.nominals[kSales].total, -1294967299);  // wrapped as the old package left it
  WriteBooksInstallation(company);
  const Result check = Check();
  EXPECT_EQ(check.status, kExitFindings) << check.out;
  EXPECT_TRUE(Contains(check.out, "BANK ACCOUNT 1 PAGE 1: ERROR: RECEIPTS TOTAL OF 29999999.97 HAS WRAPPED ROUND "
                                  "(STORED AS -12949672.99)"))
      << check.out;
  EXPECT_TRUE(Contains(check.out, "NOMINAL ACCOUNT SAL: ERROR: NOMINAL TOTAL OF 29999999.97 HAS WRAPPED ROUND"))
      << check.out;
  EXPECT_TRUE(Contains(check.out, "CLOSING BALANCE OF 30000999.97 HAS WRAPPED ROUND")) << check.out;
}


// The transfer accounts are the starter chart's TRO and TRI unless chosen,
// at set-up or in the company details, and only accounts of their side.
TEST(Transfers, TheAccountsAreChosenAtSetUpAndInTheCompanyDetails) {
  TempInstallation home;
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, "out.txt", "err.txt");
  };
  auto stored = [&](const std::string& code) {
    CompanyBook book;
    int record = 0;
    EXPECT_TRUE(IsOk(ReadCompanyBook(home.path(), code, book, record)));
    return std::make_pair(StoredTransferOutAccount(book.company), StoredTransferInAccount(book.company));
  };
  ASSERT_EQ(run("--new-company ACME --name Acme --bank Bank"), 0) << ReadFileBytes("err.txt");
  EXPECT_EQ(stored("ACME"), std::make_pair(79, 24));  // TRO and TRI of the starter chart
  ASSERT_EQ(run("--new-company BETA --name Beta --bank Bank --transfer-accounts 79,cap"), 0)
      << ReadFileBytes("err.txt");
  EXPECT_EQ(stored("BETA"), std::make_pair(79, 21));
  struct Case {
    const char* value;
    const char* reason;
  };
  const Case refused[] = {
      {"SAL,TRI", "the transfer-out account takes payments: not an account of group TI, OI or OR"},
      {"TRO,PUR", "the transfer-in account takes receipts: not an account of group TP, EX or OP"},
      {"TRO", "give the transfer-out and the transfer-in account as OUT,IN"},
      {"TRO,ZZZ", "the chart has no account ZZZ"},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.value);
    const std::string control = ReadFileBytes(home.File("CONTROL"));
    EXPECT_EQ(run(std::string("--company-details ACME --transfer-accounts ") + c.value), 65);
    EXPECT_TRUE(Contains(ReadFileBytes("err.txt"), c.reason)) << ReadFileBytes("err.txt");
    EXPECT_EQ(ReadFileBytes(home.File("CONTROL")), control);
  }
  ASSERT_EQ(run("--company-details ACME --transfer-accounts 24,79"), 65);  // TRI takes receipts
  ASSERT_EQ(run("--company-details ACME --transfer-accounts DRW,TRI"), 0) << ReadFileBytes("err.txt");
  EXPECT_EQ(stored("ACME"), std::make_pair(71, 24));
}


// A statement line of money paid out to a customer (the payee last posted
// to sales): N on the review screen opens the posting form, which offers
// the negative receipt; posted so, the entry is paired with the line.
TEST(Refunds, TheStatementImportPostsARefundAsANegativeEntryAndPairsIt) {
  TempInstallation home;
  CompanyBook book;
  statement_fixture::BuildBook(book);
  statement_fixture::InstallBook(home, book);
  WriteFileBytes(home.File("refund.csv"), "Date,Description,Reference,Amount\n25/04/2024,J Smith,,-12.00\n");
  Shared().startedFromMenu.clear();
  const ProgramRun run = RunProgram(
      "CASHBOOK", "1{Enter}91refund.csv{Enter}{Enter}N{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                  "{Screen}YN{Screen}{Esc}Y{Esc}Y");
  ASSERT_GE(run.screens.size(), 2u) << run.finalScreen;
  EXPECT_TRUE(Contains(run.screens[0], "A refund to a customer is a negative receipt - post it so [Y/N]?"))
      << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "Posted")) << run.screens[1];
  platform::CloseAllFiles();
  CompanyBook after;
  int record = 0;
  ASSERT_TRUE(IsOk(ReadCompanyBook(home.path(), "STMT", after, record)));
  const TranRecord& refund = after.trans.back();
  EXPECT_EQ(refund.chain, 'R');
  EXPECT_EQ(refund.gross, -1200);
  EXPECT_EQ(refund.nominalAccount, 1);
  EXPECT_TRUE(VerifyCompanyBook(after).empty());
}

// The batch form: a line not in the books is written for --post as the
// payee's last account takes it, a refund as a negative entry.
TEST(Refunds, UnmatchedLinesOfRefundsAreWrittenAsNegativeEntries) {
  TempInstallation home;
  CompanyBook book;
  statement_fixture::BuildBook(book);
  statement_fixture::InstallBook(home, book);
  WriteFileBytes(home.File("refund.csv"), "Date,Description,Reference,Amount\n25/04/2024,J Smith,,-12.00\n"
                                          "26/04/2024,Office Supplies,,3.50\n");
  const int status = testing::RunCashbook(
      home.path(), "--company 1 --import-statement refund.csv --account 1 --unmatched-out " + home.File("unmatched.csv"),
      "out.txt", "&1");
  ASSERT_EQ(status, 0) << ReadFileBytes("out.txt");
  const std::string unmatched = ReadFileBytes(home.File("unmatched.csv"));
  EXPECT_TRUE(Contains(unmatched, "25/04/2024,B1,R,J Smith,,,-12.00,1,,SAL,,,,J Smith,last posting with the payee\n")) << unmatched;
  EXPECT_TRUE(Contains(unmatched, "26/04/2024,B1,P,Office Supplies,,,-3.50,1,,PUR,,,,Office Supplies,last posting with the payee\n")) << unmatched;
}

// The year end carries the unpresented items of a bank account onto one
// brought-forward page: three receipts of 9,999,999.99 on three pages
// (each page's totals fit) would take its receipts total beyond the range,
// so the year end refuses before it changes anything.
TEST(Limits, TheYearEndRefusesCarriedItemsWhoseTotalWouldNotFit) {
  TempInstallation home;
  CompanyBook book;
  BuildGoldBook(book);
  Posting big{.account = 1, .chain = 'R', .date = 940420, .payee = "Big", .gross = 999999999, .vatCode = 9,
              .nominalAccount = 1};
  PostEntry(book, 1, big);
  big.date = 940520;
  PostEntry(book, 2, big);
  big.date = 930320;
  AddUnpresentedItem(book, 1, big);
  testing::WriteBook(home, book);
  const testing::FileSetSnapshot before = testing::TakeFileSet();
  testing::PrepareCompany(1, "6", {1994, 4, 12});
  const ProgramRun run = RunProgram("YEAREND", "YYY{Screen}{Enter}{Esc}Y");
  ASSERT_EQ(run.screens.size(), 1u) << run.finalScreen;
  EXPECT_TRUE(Contains(run.screens[0], "The unpresented items cannot be carried forward:")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "receipts total of the items carried forward on")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "The year end did not run - Press any key")) << run.screens[0];
  EXPECT_EQ(testing::TakeFileSet(), before) << testing::Differences(testing::TakeFileSet(), before);
  EXPECT_FALSE(testing::HasBackupFolder());
}

}  // namespace
}  // namespace cashbook
