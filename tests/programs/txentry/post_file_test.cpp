// Posting from a CSV file: what a good file posts, and a table of bad
// files, each refused with FILE:LINE and leaving every file as it was.
#include "programs/txentry/post_file.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <memory>
#include <sstream>

#include "common/company_lock.h"
#include "common/posting.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "tests/common/books_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"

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

// The postings reach the files in a few large writes at the end; a disk
// that fails at any of the run's last operations (those writes among them)
// stops it with the message that sends the bookkeeper to the check.
TEST(PostFileTest, AFileErrorOnTheWayIsReported) {
  std::string csv = kHeader;
  for (int i = 0; i < 60; ++i) csv += "12/04/2025,B1,R,Payee " + std::to_string(i) + ",,,1.00,9,,SUN,,\n";
  // Whether a disk full at the nth file operation from the start is met.
  auto runFailing = [&](int nth, Result& result) {
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    std::vector<platform::ScriptItem> abort;
    std::string error;
    EXPECT_TRUE(platform::ParseKeyScript("A", abort, error));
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
  for (int nth = met - 12; nth <= met; ++nth) {
    SCOPED_TRACE("operation " + std::to_string(nth) + " failed");
    ASSERT_TRUE(runFailing(nth, result));
    EXPECT_TRUE(result.status == platform::kExitAborted || result.status == platform::kExitRuntimeError)
        << result.status;
    // A failure of the books' writes sends the bookkeeper to the check;
    // one of the memory of posted rows says what the next run does.
    EXPECT_TRUE(result.err.find("run the Data Integrity Check") != std::string::npos ||
                result.err.find("the next --post finds") != std::string::npos)
        << result.err;
    EXPECT_EQ(result.out, "");
  }
}

TEST(PostFileTest, TheCommandLine) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  const std::string binary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";
  std::string error;
  WriteFileBytes("good.csv", kHeader + "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n");
  WriteFileBytes("bad.csv", kHeader + "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,XXX,,\n");
  auto run = [&](const std::string& arguments) {
    const std::string command = binary + " --home " + home.path() + " " + arguments + " > out.txt 2> err.txt";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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
