// Posting from a CSV file: what a good file posts, and a table of bad
// files, each refused with FILE:LINE and leaving every file as it was.
#include "programs/txentry/post_file.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <set>
#include <sstream>

#include "common/company_lock.h"
#include "common/posting.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "tests/common/books_fixture.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook::txentry {
namespace {

using namespace cashbook::testing;

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

struct Result {
  int status = 0;
  std::string out;
  std::string err;
};

Result Post(const std::string& csv) {
  WriteFileBytes("entries.csv", csv);
  PrepareCompany(1, "8");
  std::ostringstream out, err;
  Result result;
  result.status = PostFileCommand("entries.csv", out, err);
  result.out = out.str();
  result.err = err.str();
  return result;
}

TEST(PostFileTest, PostsEveryKindOfRow) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  const Result result = Post(
      "\xEF\xBB\xBF" + kHeader +
      "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n"          // VAT from the rate of the nominal's code
      "2025-06-03,1,p,\"Garage, Main St\",100042,Fuel,60.00,5,10.00,6,s1,\n"
      "2025-06-03,1,P,\"Garage, Main St\",100042,Oil,24,1,,PUR,s1,\n"
      "# 13/04/2025,B1,R,\"A comment row, not posted\",,,9.99,,,SAL,,\n"  // passed over
      "14/04/2025,b1,R,Cheque A,PI7,,15.00,9,,SUN,,g1\n"
      "15/04/2025,B1,R,Cheque B,PI7,,25.00,9,,4,,g1\n"
      "30/04/2025,C1,P,\"Stamps \"\"1st\"\"\",,,-1.5,9,0,MOT,,\n");
  ASSERT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "Posted 5 entries (1 split, 1 paying-in slip); pages opened: 2; pages in use: 3\n");

  CompanyBook book;
  int record = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  // Records 1 to 3 are the library's; then the file's rows in order.
  const TranRecord& sale = book.trans[4];
  EXPECT_EQ(sale.date, 250412);
  EXPECT_EQ(sale.vat, 2000);
  EXPECT_EQ(sale.vatCode, 1);
  const TranRecord& head = book.trans[5];
  EXPECT_EQ(head.pageNumber, 3);
  EXPECT_EQ(head.nominalAccount, -1);
  EXPECT_EQ(head.gross, 8400);
  EXPECT_EQ(head.vat, 1000 + 400);
  EXPECT_EQ(TrimRight(TextOf(head.payee)), "Garage, Main St");
  EXPECT_EQ(book.trans[6].nominalAccount, kMotor);
  EXPECT_EQ(book.trans[7].nominalAccount, kPurchases);
  EXPECT_EQ(TrimRight(TextOf(book.trans[7].comment)), "Oil");
  EXPECT_EQ(book.trans[12].bankingGroup, 'B');
  EXPECT_EQ(book.trans[13].bankingGroup, 'E');
  EXPECT_EQ(book.trans[13].nominalAccount, kSundry);
  const TranRecord& stamps = book.trans[14];
  EXPECT_EQ(TrimRight(TextOf(stamps.payee)), "Stamps \"1st\"");
  EXPECT_EQ(stamps.gross, -150);
  EXPECT_EQ(stamps.accountKind, 'C');
  EXPECT_NE(ReadFileBytes(std::string("DATA/LOG") + kBooksCode).find("POST C1 page 1 P #00014"), std::string::npos);
}

TEST(PostFileTest, BadFilesChangeNothing) {
  struct Case {
    const char* name;
    std::string csv;
    const char* error;  // after "entries.csv:"
  };
  const std::string good = "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n";
  const Case cases[] = {
      {"unknown nominal code", kHeader + good + "12/04/2025,B1,P,X,,,1.00,,,ZZZ,,\n",
       "3: nominal \"ZZZ\" has not been created"},
      {"bad date", kHeader + "31/02/2025,B1,R,X,,,1.00,,,SAL,,\n",
       "2: date \"31/02/2025\" is not DD/MM/YYYY or YYYY-MM-DD"},
      {"comment lines are counted, an open quote in one ends with it",
       kHeader + "# 12/04/2025,B1,R,\"open quote\n" + "31/02/2025,B1,R,X,,,1.00,,,SAL,,\n",
       "3: date \"31/02/2025\" is not DD/MM/YYYY or YYYY-MM-DD"},
      {"date outside the year", kHeader + good + "2026-04-01,B1,R,X,,,1.00,,,SAL,,\n",
       "3: The date must lie in the financial year 01.04.25 to 31.03.26"},
      {"split with one line", kHeader + "12/04/2025,B1,P,X,,,1.00,,,PUR,s1,\n" + good,
       "2: split \"s1\" has only one line"},
      {"group of payments", kHeader + "12/04/2025,B1,P,X,,,1.00,9,,PUR,,g\n12/04/2025,B1,P,Y,,,1.00,9,,PUR,,g\n",
       "2: group \"g\" holds a payment: a group is receipts only"},
      {"three decimals", kHeader + good + good + "12/04/2025,B1,R,X,,,1.005,,,SAL,,\n",
       "4: gross \"1.005\" has more than two decimals"},
      {"missing column", "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split\n",
       "1: missing column \"group\""},
      {"not UTF-8", kHeader + good + "12/04/2025,B1,R,Caf\xE9,,,1.00,,,SAL,,\n", "3: the file is not UTF-8 text"},
      {"overlong quote", kHeader + "12/04/2025,B1,R,\xC0\xA2X,,,1.00,,,SAL,,\n", "2: the file is not UTF-8 text"},
      {"overlong three bytes", kHeader + good + good + "12/04/2025,B1,R,\xE0\x80\xAFX,,,1.00,,,SAL,,\n",
       "4: the file is not UTF-8 text"},
      {"surrogate", kHeader + "12/04/2025,B1,R,\xED\xB0\x80,,,1.00,,,SAL,,\n", "2: the file is not UTF-8 text"},
      {"byte F5", kHeader + "12/04/2025,B1,R,\xF5\x80\x80\x80,,,1.00,,,SAL,,\n", "2: the file is not UTF-8 text"},
      {"above U+10FFFF", kHeader + "12/04/2025,B1,R,\xF4\x90\x80\x80,,,1.00,,,SAL,,\n",
       "2: the file is not UTF-8 text"},
      {"cut short", kHeader + good + "12/04/2025,B1,R,\xE2\x82", "3: the file is not UTF-8 text"},
      {"account not in use", kHeader + "12/04/2025,B3,R,X,,,1.00,,,SAL,,\n", "2: Account B3 is not in use"},
      {"unknown column", "date,acount\n", "1: unknown column \"acount\""},
      {"short row", kHeader + "12/04/2025,B1,R\n", "2: 3 fields where the header has 12"},
      {"payee too long", kHeader + "12/04/2025,B1,R,A payee of twenty-one,,,1.00,,,SAL,,\n",
       "2: payee is longer than 20 characters"},
      {"character outside the code page", kHeader + "12/04/2025,B1,R,Caf\xE2\x82\xAC,,,1.00,,,SAL,,\n",
       "2: payee has \"\xE2\x82\xAC\" (U+20AC), a character the cashbook cannot hold"},
      {"VAT above gross", kHeader + "12/04/2025,B1,R,X,,,1.00,1,2.00,SAL,,\n",
       "2: The VAT must lie between 0 and the gross amount"},
      {"split resumed", kHeader + "12/04/2025,B1,P,X,,,1.00,,,PUR,s,\n12/04/2025,B1,P,X,,,1.00,,,PUR,s,\n" + good +
                            "12/04/2025,B1,P,X,,,1.00,,,PUR,s,\n",
       "5: split \"s\" appears again after other rows"},
      {"quote not closed", kHeader + "12/04/2025,B1,R,\"X,,,1.00,,,SAL,,\n", "2: a quoted field is not closed"},
      {"a decimal comma", kHeader + "12/04/2025,B1,R,X,,,\"12,50\",,,SAL,,\n", "2: gross \"12,50\" is not an amount"},
      {"a comma out of place", kHeader + "12/04/2025,B1,R,X,,,\"1,2500.00\",,,SAL,,\n",
       "2: gross \"1,2500.00\" is not an amount"},
      {"a comma first", kHeader + "12/04/2025,B1,R,X,,,\",250.00\",,,SAL,,\n", "2: gross \",250.00\" is not an amount"},
      {"a two-digit year", kHeader + "1/7/25,B1,R,X,,,1.00,,,SAL,,\n", "2: date \"1/7/25\" is not DD/MM/YYYY"},
      {"no such day", kHeader + "31/6/2025,B1,R,X,,,1.00,,,SAL,,\n", "2: date \"31/6/2025\" is not DD/MM/YYYY"},
      // The VAT code of the account's section; no VAT on a code of rate 0.
      {"VAT on a zero-rated code", kHeader + "12/04/2025,B1,R,X,,,1.00,2,0.10,SAL,,\n",
       "2: The VAT code 2 (Zero) carries no VAT"},
      {"VAT outside the scope", kHeader + "12/04/2025,B1,P,X,,,1.00,10,0.10,RNT,,\n",
       "2: The VAT code 10 (Outside) carries no VAT"},
      {"a non-trading code on sales", kHeader + "12/04/2025,B1,R,X,,,1.00,5,,SAL,,\n",
       "2: The VAT code 5 is not for SAL (group TI): use 1 to 4 or 10"},
      {"a trading code on a split line of rent", kHeader + good + "12/04/2025,B1,P,X,,,1.00,,,PUR,s,\n"
                                                   "12/04/2025,B1,P,X,,,1.00,1,,RNT,s,\n",
       "3: Line 2: the VAT code 1 is not for RNT (group EX): use 5 to 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    const auto before = CompanyFiles();
    const Result result = Post(c.csv);
    EXPECT_EQ(result.status, kExitBadFile);
    EXPECT_NE(result.err.find(std::string("entries.csv:") + (c.error[0] <= '9' ? c.error : "")), std::string::npos)
        << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
    EXPECT_TRUE(CompanyFiles() == before);
  }
}

// A record of filed VAT periods that cannot be read lets nothing by.
TEST(PostFileTest, AnUnreadableRecordOfFiledPeriodsRefusesTheFile) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  ASSERT_EQ(platform::MakeFolder(std::string("DATA/VATFILED") + kBooksCode), 0);
  const auto before = CompanyFiles();
  const Result result = Post(kHeader + "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n");
  EXPECT_EQ(result.status, kExitBadFile);
  EXPECT_NE(result.err.find("entries.csv:1: The record of filed VAT periods"), std::string::npos) << result.err;
  EXPECT_NE(result.err.find("cannot be read"), std::string::npos) << result.err;
  EXPECT_TRUE(CompanyFiles() == before);
}

// Dates and amounts as spreadsheets write them.
TEST(PostFileTest, SpreadsheetDatesAndAmounts) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  const Result result = Post(kHeader +
                             "1/7/2025,B1,R,A,,,\"1,250.00\",10,,SAL,,\n"
                             "09/7/2025,B1,R,B,,,\"-1,234,567.5\",10,,SAL,,\n"
                             "9/12/2025,B1,P,C,,,\"999,999\",10,,PUR,,\n");
  ASSERT_EQ(result.status, 0) << result.err;
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(ReadCompanyBook(".", kBooksCode, book, record));
  ASSERT_GE(book.trans.size(), 7u);
  EXPECT_EQ(book.trans[4].date, 250701);
  EXPECT_EQ(book.trans[4].gross, 125000);
  EXPECT_EQ(book.trans[5].date, 250709);
  EXPECT_EQ(book.trans[5].gross, -123456750);
  EXPECT_EQ(book.trans[6].date, 251209);
  EXPECT_EQ(book.trans[6].gross, 99999900);
}

// The postings reach the files in a few large writes at the end; a disk
// that fails at any of the run's last operations (those writes among them)
// stops it with the message that sends the bookkeeper to the check.
TEST(PostFileTest, AFileErrorOnTheWayIsReported) {
  InMemoryTemporaryFolders inMemory;
  std::string csv = kHeader;
  for (int i = 0; i < 60; ++i) csv += "12/04/2025,B1,R,Payee " + std::to_string(i) + ",,,1.00,9,,SUN,,\n";
  // Whether a disk full at the nth file operation from the start is met.
  auto runFailing = [&](int nth, Result& result) {
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    std::vector<platform::ScriptItem> abort;
    EXPECT_TRUE(platform::ParseKeyScript("A", abort).ok());
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(abort)));
    platform::InjectFault(nth, platform::error::kDiskFull);
    result = Post(csv);
    const bool met = !platform::FaultPending();
    platform::InjectFault(0, 0);
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
    return met;
  };
  // The number of operations of the whole run: the last nth that is met
  // (the first few are the test's own, preparing the company).
  Result result;
  int met = 1, beyond = 1 << 16;
  ASSERT_FALSE(runFailing(beyond, result));
  while (beyond - met > 1) {
    const int middle = (met + beyond) / 2;
    (runFailing(middle, result) ? met : beyond) = middle;
  }
  // One operation near the end removes the mark of the write-out: a mark
  // that cannot be removed leaves the books whole and the run posted, and
  // the next writer is sent to the integrity check.  Every other failure
  // is reported.
  int markKept = 0;
  for (int nth = met - 12; nth <= met; ++nth) {
    SCOPED_TRACE("operation " + std::to_string(nth) + " failed");
    ASSERT_TRUE(runFailing(nth, result));
    if (result.status == platform::kExitNormal) {
      ++markKept;
      EXPECT_NE(result.out.find("Posted 60 entries"), std::string::npos) << result.out;
      continue;
    }
    EXPECT_TRUE(result.status == platform::kExitAborted || result.status == platform::kExitRuntimeError)
        << result.status;
    // A failure of the books' writes names the rows in the books and sends
    // the bookkeeper to the check; one of the memory of posted rows says
    // what the next run does.
    const bool rowsNamed = result.err.find("60 of entries.csv are in the books") != std::string::npos &&
                           result.err.find("run the integrity check first") != std::string::npos;
    EXPECT_TRUE(rowsNamed || result.err.find("the next --post finds") != std::string::npos) << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_LE(markKept, 1);
}

// The posting is flushed to the disk before it is reported: a flush that
// fails is an error, never "Posted".
TEST(PostFileTest, AFlushThatFailsIsNotReportedAsSuccess) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  // Every flush of the run in turn: the memory of the rows to post, then
  // the books before the write-out's mark goes.
  int flushes = 0;
  for (int nth = 1;; ++nth) {
    SCOPED_TRACE("flush " + std::to_string(nth) + " fails");
    TempInstallation again;
    WriteBooksInstallation(BooksCompany(true));
    platform::InjectFault(nth, platform::error::kDeviceIo, platform::FaultKind::SyncFolder);
    const Result result = Post(kHeader + "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n");
    const bool met = !platform::FaultPending();
    platform::InjectFault(0, 0);
    if (!met) break;
    ++flushes;
    EXPECT_EQ(result.status, platform::kExitAborted);
    EXPECT_TRUE(result.err.find("The books cannot be flushed to the disk") != std::string::npos ||
                result.err.find("cannot be remembered") != std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
  }
  EXPECT_GE(flushes, 2);
}

// A full disk is named as such, with the file it was writing; the
// message says which rows are in the books and sends the bookkeeper to
// the check.
TEST(PostFileTest, AFullDiskIsNamedWithItsFile) {
  InMemoryTemporaryFolders inMemory;
  std::string csv = kHeader;
  for (int i = 0; i < 20; ++i) csv += "12/04/2025,B1,R,Payee " + std::to_string(i) + ",,,1.00,9,,SUN,,\n";
  // Whether a full disk at the nth operation of the command is met, and
  // what it said.
  auto runFailing = [&](int nth, std::string& message) {
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    WriteFileBytes("entries.csv", csv);
    PrepareCompany(1, "8");
    std::vector<platform::ScriptItem> abort;
    EXPECT_TRUE(platform::ParseKeyScript("A", abort).ok());
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(abort)));
    platform::InjectFault(nth, platform::error::kDiskFull);
    std::ostringstream out, err;
    PostFileCommand("entries.csv", out, err);
    message = err.str();
    const bool met = !platform::FaultPending();
    platform::InjectFault(0, 0);
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
    return met;
  };
  std::string message;
  int met = 1, beyond = 1 << 16;
  while (beyond - met > 1) {
    const int middle = (met + beyond) / 2;
    (runFailing(middle, message) ? met : beyond) = middle;
  }
  // The write-out's operations are the last ones of the run.
  std::set<std::string> named;
  for (int nth = met - 40; nth <= met; ++nth) {
    ASSERT_TRUE(runFailing(nth, message));
    // (At the start of a message it begins with a capital.)
    const auto at = message.find("he disk is full writing ");
    if (at != std::string::npos) named.insert(message.substr(at + 24, message.find_first_of(" ;", at + 24) - at - 24));
    // (A read that fails so is no full disk, and is reported as it is.)
    const bool reading = message.find("getting record") != std::string::npos ||
                         message.find("reading record") != std::string::npos;
    if (!reading) {
      EXPECT_EQ(message.find("error 61"), std::string::npos) << message;
    }
  }
  for (const char* file : {"DATA/WRITINGPOST", "DATA/LOGPOST", "DATA/TRANPOST", "DATA/PAGEPOST", "DATA/NOMINALPOST",
                           "CONTROL"}) {
    EXPECT_EQ(named.count(file), 1u) << file;
  }
}

// A file larger than the limit is refused whole, with the limit named,
// rather than posted in part.
TEST(PostFileTest, AFileOverTheLimitIsRefused) {
  InMemoryTemporaryFolders inMemory;
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  const auto before = CompanyFiles();
  std::string csv = kHeader + "12/04/2025,B1,R,First,,,1.00,9,,SUN,,\n";
  csv.resize((64u << 20) + 1, '\n');
  const Result result = Post(csv);
  EXPECT_EQ(result.status, kExitBadFile);
  EXPECT_EQ(result.err, "entries.csv: the file is larger than 64 MiB, the most --post reads at once; post it in parts\n");
  EXPECT_TRUE(CompanyFiles() == before);
}

TEST(PostFileTest, TheCommandLine) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  std::string error;
  WriteFileBytes("good.csv", kHeader + "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n");
  WriteFileBytes("bad.csv", kHeader + "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,XXX,,\n");
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, "out.txt", "err.txt");
  };
  const auto before = CompanyFiles();
  EXPECT_EQ(run("--company 1 --post bad.csv"), kExitBadFile);
  EXPECT_EQ(ReadFileBytes("err.txt"), home.File("bad.csv") + ":2: nominal \"XXX\" has not been created\n");
  // The lock file is the only one the refused run leaves behind.
  EXPECT_TRUE(CompanyFiles() == before);
  EXPECT_EQ(run("--company 1 --post good.csv"), 0);
  EXPECT_EQ(ReadFileBytes("out.txt"), "Posted 1 entry (0 split, 0 paying-in slips); pages opened: 0; pages in use: 1\n");
  EXPECT_EQ(run("--post good.csv"), 64);
  // While another copy of the package holds the company, nothing is posted.
  CompanyLockFile lock;
  CompanyLockHolder holder;
  ASSERT_EQ(lock.Take(CompanyLockFileName("DATA/", kBooksCode), "NOMEDIT", holder, error), LockResult::Taken) << error;
  const auto locked = CompanyFiles();
  EXPECT_EQ(run("--company 1 --post good.csv"), platform::kExitCompanyInUse);
  EXPECT_TRUE(CompanyFiles() == locked);
}

}  // namespace
}  // namespace cashbook::txentry
