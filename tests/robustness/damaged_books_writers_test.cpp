// Every program and batch form that writes a company's books, run on books
// damaged in one place: each must refuse with the fault in the integrity
// check's words followed by " - run the integrity check first", and leave
// every file of the installation byte for byte as it was (the company's
// lock file aside).  On the same books undamaged each of them writes.
//
// The books: the posting tests' company (April 2025 year) with seven pages
// open, a receipt on bank 1 on every page, so that a posting in October
// (page 7) builds on the page chain through page 5.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/books.h"
#include "common/books_check.h"
#include "common/company_setup.h"
#include "common/statement_import.h"
#include "platform/files.h"
#include "programs/setuppgm/setup_command.h"
#include "programs/txentry/post_file.h"
#include "tests/common/books_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/file_snapshot.h"

namespace cashbook {
namespace {

using namespace cashbook::testing;
namespace fs = std::filesystem;

constexpr int kLodgement = 4;          // bank 1 page 1: receipt PI0001 of 117.50 on 10.04.25
constexpr int kBankOnePageFive = 41;   // page p of account a is record 10 * (p - 1) + a
constexpr int kBankOnePageSeven = 61;

CompanyBook WritersBook() {
  CompanyBook book = BooksCompany(true);
  EXPECT_EQ(PostEntry(book, 1, Receipt(1, 250410, "Lodgement", 11750, 1750, 1, kSales)), kLodgement);
  book.trans[kLodgement].reference = {'P', 'I', '0', '0', '0', '1', ' ', ' ', ' '};
  for (int page = 2; page <= 7; ++page) {
    EXPECT_EQ(OpenNewPage(book), page);
    EXPECT_GT(PostEntry(book, page, Receipt(1, 250010 + 100 * (page + 3), "Takings", 1000 * page, 0, 2, kSales)), 0);
  }
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  return book;
}

// Every file of the installation, but the company's lock file (which the
// batch forms make before anything else, and which holds no books).
testing::FileSnapshot Installation() {
  return testing::FilesUnder(".",
                             [](const std::string& name) { return name == std::string("DATA/LOCK") + kBooksCode; });
}

// ---------------------------------------------------------------------------
// The writers.  Each runs on the installation in the current directory and
// gives its exit status (or Status code; 0 when it wrote) and what it said:
// standard error, or the screens (each part of a refusal; a key too many
// is refused by the main menu).

struct WriterRun {
  int status = 0;
  std::string said;
};

const std::string kPostingHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

void WritePostingFile() {
  WriteFileBytes("october.csv", kPostingHeader + "15/10/2025,B1,R,Late Sale,INV9,,12.00,,,SAL,,\n");
}

WriterRun PostFile(bool) {
  PrepareCompany(1, "8");
  std::ostringstream out, err;
  const int status = txentry::PostFileCommand("october.csv", out, err);
  platform::CloseAllFiles();
  return {status, err.str()};
}

WriterRun Screens(const ProgramRun& run) {
  std::string said;
  for (const std::string& screen : run.screens) said += screen;
  return {run.status, said + run.finalScreen};
}

WriterRun EntryForm(bool damaged) {
  Shared() = SharedState{};
  // A receipt of 120.00 on bank 1 in April.
  const std::string receipt = "R120425{Enter}J. Smith{Enter}INV1{Enter}{Enter}SAL{Enter}120{Enter}{Enter}{Enter}";
  return Screens(RunProgram("CASHBOOK", damaged ? "1{Enter}8{Screen}{Enter}{Screen}{Enter}{Screen}{Enter}{Esc}"
                                                : "1{Enter}81" + receipt + "{Esc}{Esc}{Esc}"));
}

WriterRun BooksOperation(const std::function<Status(Books&)>& operation) {
  Books books;
  OpenBooks(books);
  const Status status = operation(books);
  platform::CloseAllFiles();
  return {status.code(), status.text()};
}

WriterRun Correction(bool) {
  return BooksOperation([](Books& books) {
    int record = kLodgement;
    return books.Correct(record, Receipt(1, 250410, "Lodgement", 23500, 3500, 1, kSales), {});
  });
}

WriterRun Removal(bool) {
  return BooksOperation([](Books& books) { return books.Remove(kLodgement); });
}

void WriteStatement() {
  WriteFileBytes("STATEMENT.PRF",
                 "[generic]\ndate=Date\ndescription=Description\nreference=Reference\namount=Amount\n"
                 "sign=paid_in_positive\n");
  WriteFileBytes("statement.csv", "Date,Description,Reference,Amount\n10/04/2025,CREDIT,PI0001,117.50\n");
}

WriterRun StatementImport(bool) {
  PrepareCompany(1, "9");
  std::ostringstream out, err;
  const int status = ImportStatementCommand("statement.csv", 1, "", out, err);
  platform::CloseAllFiles();
  return {status, err.str() + out.str()};
}

WriterRun YearEnd(bool damaged) {
  PrepareCompany(1, "6", {2026, 4, 12});
  return Screens(RunProgram("YEAREND", damaged ? "YYY{Screen}{Enter}{Screen}{Enter}{Screen}{Enter}{Esc}Y" : "YYY{Enter}{Esc}Y"));
}

WriterRun CompanyDetails(bool) {
  std::ostringstream out, err;
  const int status = CompanyDetailsCommand(".", {{"--company-details", kBooksCode}, {"--name", "Renamed Ltd"}}, out, err);
  return {status, err.str()};
}

void NoInput() {}

struct Writer {
  const char* name;
  std::function<void()> writeInput;  // its input files, written with the books
  std::function<WriterRun(bool)> run;  // given whether the books are damaged
  int refusedStatus;  // the exit status or Status code of a refusal
  bool screen;        // says it on the message line
};

const Writer kWriters[] = {
    {"--post", WritePostingFile, PostFile, txentry::kExitBadFile, false},
    {"entry form", NoInput, EntryForm, 0, true},
    {"correction", NoInput, Correction, books_error::kDamaged, false},
    {"removal", NoInput, Removal, books_error::kDamaged, false},
    {"--import-statement", WriteStatement, StatementImport, kExitBadStatement, false},
    {"year end", NoInput, YearEnd, 0, true},
    {"--company-details", NoInput, CompanyDetails, kExitBadInput, false},
};

// ---------------------------------------------------------------------------
// The damage, one kind a row.

struct DamageCase {
  const char* name;
  std::function<void(CompanyBook&)> damage;
  const char* where;
  const char* fault;   // as the integrity check words it
  bool yearEndOnly;    // totals and balances: only the year end builds on them
};

const DamageCase kDamageCases[] = {
    {"NextPageLinkZeroed", [](CompanyBook& b) { b.pages[kBankOnePageFive].nextPage = 0; }, "BANK ACCOUNT 1 PAGE 5",
     "ERROR: PAGE CHAIN CUT: PAGES 6 TO 7 NOT LINKED", false},
    {"NextPageLinkLoops", [](CompanyBook& b) { b.pages[kBankOnePageFive].nextPage = 21; }, "BANK ACCOUNT 1 PAGE 5",
     "ERROR: NEXT PAGE LINK LEADS BACK", false},
    {"NextPageLinkOutOfRange", [](CompanyBook& b) { b.pages[kBankOnePageFive].nextPage = 5000; },
     "BANK ACCOUNT 1 PAGE 5", "ERROR: NEXT PAGE LINK OUT OF RANGE", false},
    {"NextPageLinkToAnotherAccount", [](CompanyBook& b) { b.pages[kBankOnePageFive].nextPage = 52; },
     "BANK ACCOUNT 1 PAGE 5", "ERROR: NEXT PAGE LINK LEADS TO ANOTHER PAGE", false},
    {"PageKindChanged", [](CompanyBook& b) { b.pages[kBankOnePageFive].accountKind = 'C'; }, "BANK ACCOUNT 1 PAGE 5",
     "ERROR: INVALID I.D. ON PAGE", false},
    {"PageDigitChanged", [](CompanyBook& b) { b.pages[kBankOnePageFive].accountDigit = '2'; }, "BANK ACCOUNT 1 PAGE 5",
     "ERROR: INVALID I.D. ON PAGE", false},
    {"PageNumberChanged", [](CompanyBook& b) { b.pages[kBankOnePageFive].pageNumber = 6; }, "BANK ACCOUNT 1 PAGE 5",
     "ERROR: INVALID I.D. ON PAGE", false},
    {"TallyOfThePagePostedTo", [](CompanyBook& b) { b.pages[kBankOnePageSeven].receiptTally = 2; },
     "BANK ACCOUNT 1 PAGE 7", "ERROR: INCORRECT RECEIPT TALLY", false},
    {"LastMarkerOfThePagePostedTo", [](CompanyBook& b) { b.pages[kBankOnePageSeven].lastReceipt = kLodgement; },
     "BANK ACCOUNT 1 PAGE 7", "ERROR: LAST RECEIPT MARKER NOT FLAGGED", false},
    {"EntryChainLoops", [](CompanyBook& b) { b.trans[kLodgement].next = 1; }, "BANK ACCOUNT 1 PAGE 1",
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED", false},
    {"TransactionCounterBelowTheRecordsInUse", [](CompanyBook& b) { b.company.nextFreeTransaction -= 2; },
     "COMPANY RECORD", "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD", false},
    {"PageCounterBelowThePagesInUse", [](CompanyBook& b) { b.company.nextFreePage = 61; }, "COMPANY RECORD",
     "ERROR: INCORRECT NEXT FREE PAGE RECORD", false},
    {"ClosingBalanceOff", [](CompanyBook& b) { b.pages[kBankOnePageSeven].closingBalance += 10000; },
     "BANK ACCOUNT 1 PAGE 7", "PAGE DATES OR CLOSING BALANCE OUT OF DATE", true},
    {"NominalTotalOff", [](CompanyBook& b) { b.nominals[kSales].total += 10000; }, "NOMINAL 001 SAL",
     "ERROR: NOMINAL TOTAL HAS ERROR OF \x9C 100.00", true},
};

// A text as the screens of a run show it: the pound sign of code page 437
// in UTF-8.
std::string OnTheScreen(std::string text) {
  for (std::size_t at = text.find('\x9C'); at != std::string::npos; at = text.find('\x9C', at)) {
    text.replace(at, 1, "\xC2\xA3");
  }
  return text;
}

class DamagedBooksWriters : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBooksWriters, EveryWriterRefusesAndChangesNothing) {
  const DamageCase& c = GetParam();
  const std::string fault = std::string(c.where) + ": " + c.fault;
  for (const Writer& writer : kWriters) {
    if (c.yearEndOnly && std::string(writer.name) != "year end") continue;
    SCOPED_TRACE(writer.name);
    TempInstallation home;
    CompanyBook book = WritersBook();
    c.damage(book);
    WriteBooksInstallation(book);
    writer.writeInput();
    const auto before = Installation();

    const WriterRun run = writer.run(true);
    if (writer.screen) {
      // The message line: the fault (where it is too, when that fits),
      // then what to do.
      EXPECT_NE(run.said.find(OnTheScreen(c.fault)), std::string::npos) << run.said;
      EXPECT_NE(run.said.find("Nothing was changed - run the integrity check first - Press any key"),
                std::string::npos)
          << run.said;
    } else {
      EXPECT_EQ(run.status, writer.refusedStatus);
      EXPECT_NE(run.said.find(fault + kRunTheCheckFirst), std::string::npos) << run.said;
    }
    const auto after = Installation();
    EXPECT_TRUE(after == before) << "files changed";
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, DamagedBooksWriters, ::testing::ValuesIn(kDamageCases),
                         [](const ::testing::TestParamInfo<DamageCase>& info) { return std::string(info.param.name); });

// The same books undamaged: every writer writes.
TEST(SoundBooksWriters, EveryWriterWrites) {
  for (const Writer& writer : kWriters) {
    SCOPED_TRACE(writer.name);
    TempInstallation home;
    WriteBooksInstallation(WritersBook());
    writer.writeInput();
    const auto before = Installation();
    const WriterRun run = writer.run(false);
    if (!writer.screen) {
      EXPECT_EQ(run.status, 0) << run.said;
    }
    EXPECT_EQ(run.said.find(kRunTheCheckFirst), std::string::npos) << run.said;
    EXPECT_FALSE(Installation() == before) << "nothing was written";
  }
}

// The other screens that write: the statement import (which marks and
// posts) and the company details (which carry an opened account's balance
// along its pages) say it on the message line, before any question.
TEST(DamagedBooksScreens, TheStatementImportAndTheCompanyDetailsRefuse) {
  for (const char* function : {"9", "C"}) {
    SCOPED_TRACE(function);
    TempInstallation home;
    CompanyBook book = WritersBook();
    book.pages[kBankOnePageFive].nextPage = 21;
    WriteBooksInstallation(book);
    const auto before = Installation();
    Shared() = SharedState{};
    const WriterRun run =
        Screens(RunProgram("CASHBOOK", std::string("1{Enter}") + function + "{Screen}{Enter}{Screen}{Enter}{Esc}"));
    EXPECT_NE(run.said.find("BANK ACCOUNT 1 PAGE 5: ERROR: NEXT PAGE LINK LEADS BACK - Press any key"),
              std::string::npos)
        << run.said;
    EXPECT_NE(run.said.find("Nothing was changed - run the integrity check first - Press any key"), std::string::npos)
        << run.said;
    EXPECT_TRUE(Installation() == before) << "files changed";
  }
}

// An opening of pages that stopped before it linked them leaves pages that
// hold nothing beyond the end of a chain: not a fault, and the next
// posting makes those pages again (in records that hold no page) and
// links them.
TEST(SoundBooksWriters, BlankPagesLeftByAnInterruptedOpeningAreMadeAgain) {
  TempInstallation home;
  CompanyBook book = BooksCompany(true);
  for (int page = 2; page <= 7; ++page) OpenNewPage(book);
  book.pages[kBankOnePageFive].nextPage = 0;
  WriteBooksInstallation(book);
  WritePostingFile();
  const WriterRun run = PostFile(false);
  ASSERT_EQ(run.status, 0) << run.said;
  CompanyBook after;
  int record = 0;
  ASSERT_TRUE(IsOk(ReadCompanyBook(".", kBooksCode, after, record)));
  EXPECT_TRUE(VerifyCompanyBook(after).empty());
  EXPECT_EQ(after.pages[kBankOnePageFive].nextPage, kBankOnePageFive + 10);
  EXPECT_EQ(after.pages[kBankOnePageSeven].receiptTally, 1);
}

}  // namespace
}  // namespace cashbook
