// A year kept and closed as a bookkeeper would, with the cashbook binary:
// a company set up from the command line, a year posted from a file, the
// bank statement imported, the year end, and then the new year posted
// from the screen and from a file.  The year end moves the year on, dates
// of the closed year are refused with the year's name, the carried items
// are named on page 1, and a reconciliation left at the statement
// import's matches stops the year end until it is finished.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/company_setup.h"
#include "common/posting.h"
#include "common/records.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The data files and the control file, not the locks, the backups or
// the statement import's log (which remembers every file it has seen).
testing::FileSnapshot Books(const std::string& home) {
  return testing::FilesUnder(home, [](const std::string& name) {
    return testing::IsLockFile(name) || name.rfind("BACKUP", 0) == 0 || name.rfind("PRINTOUT", 0) == 0;
  });
}

class NextYear : public ::testing::Test {
 protected:
  std::string Home() const { return scratch_.File("books"); }

  int Command(const std::string& arguments) {
    return testing::RunCashbook(Home(), arguments, scratch_.File("out.txt"), scratch_.File("err.txt"));
  }
  // A program run headless on 20 April 2026 from `keys`; the screens kept
  // with {Screen} and the printed lines.
  void Run(const std::string& program, const std::string& keys) {
    WriteFileBytes(scratch_.File("keys.txt"), keys);
    fs::remove(scratch_.File("screens.txt"));
    fs::remove(scratch_.File("printer.txt"));
    Command("--run " + program + " --company 1 --date 2026-04-20 --headless --keys " + scratch_.File("keys.txt") +
            " --screen-out " + scratch_.File("screens.txt") + " --printer-out " + scratch_.File("printer.txt"));
  }
  int Post(const std::string& rows) {
    WriteFileBytes(scratch_.File("entries.csv"), kHeader + rows);
    return Command("--company 1 --post " + scratch_.File("entries.csv"));
  }
  // The reconciliation of bank account 1 with no statement lines (those
  // the import matched are marked already) to `period`.
  std::string Reconcile(const std::string& period) {
    Run("BKVERIFY:7", "{Esc}1" + period + "{Enter}R{Screen}x");
    return Printed();
  }
  CompanyDetails YearStart() {
    CompanyBook book;
    int record = 0;
    EXPECT_TRUE(testing::IsOk(ReadCompanyBook(Home(), "FIXT", book, record)));
    return GetCompanyDetails(book.company);
  }

  std::string Out() const { return ReadFileBytes(scratch_.File("out.txt")); }
  std::string Err() const { return ReadFileBytes(scratch_.File("err.txt")); }
  std::string Screens() const { return ReadFileBytes(scratch_.File("screens.txt")); }
  std::string Printed() const { return ReadFileBytes(scratch_.File("printer.txt")); }

  // A current account opened at 1000.00 in the year from April 2025:
  // a banking of 600.00 and a cheque of 240.00 that the bank's statement
  // shows (the import marks them "X"), and a banking of 90.00 in March that
  // it does not.  The bank holds 1360.00 at the year end, the cashbook
  // 1450.00.
  void KeepAYear() {
    ASSERT_EQ(Command("--new-company FIXT --name 'Fixture Ltd' --bank Current=1000 --year-start 2025-04"),
              platform::kExitNormal)
        << Err();
    ASSERT_EQ(Post("10/05/2025,B1,R,Customer A,DEP1,,600.00,,,SAL,,\n"
                   "20/03/2026,B1,R,Customer B,DEP2,,90.00,,,SAL,,\n"
                   "12/05/2025,B1,P,Supplier C,000101,,240.00,,,PUR,,\n"),
              platform::kExitNormal)
        << Err();
    WriteFileBytes(scratch_.File("statement.csv"),
                   "Date,Description,Reference,Amount\n"
                   "11/05/2025,Customer A,DEP1,600.00\n"
                   "15/05/2025,Supplier C,000101,-240.00\n");
    ASSERT_EQ(Command("--company 1 --import-statement " + scratch_.File("statement.csv") + " --account 1"),
              platform::kExitNormal)
        << Err();
    ASSERT_TRUE(Contains(Out(), "Marked presented (X): 2")) << Out();
  }

  TempInstallation scratch_;
};

const std::string kYearEnd = "YYY{Screen}x";

TEST_F(NextYear, AReconciliationLeftAtTheImportsMarksStopsTheYearEndUntilItIsFinished) {
  KeepAYear();
  const auto before = Books(Home());
  Run("YEAREND", kYearEnd);
  EXPECT_TRUE(Contains(Screens(), "Bank account 1 (Current)")) << Screens();
  EXPECT_TRUE(Contains(Screens(), "Run the bank statement reconciliation (main menu 7) of")) << Screens();
  EXPECT_TRUE(Contains(Screens(), "The year end did not run - Press any key")) << Screens();
  EXPECT_TRUE(Books(Home()) == before);
  EXPECT_FALSE(fs::exists(Home() + "/BACKUP") && !fs::is_empty(Home() + "/BACKUP"));

  // The reconciliation to the last page presents the matches: the year
  // closes at the bank's 1360.00 with the 90.00 in transit.
  const std::string closing = Reconcile("12");
  EXPECT_TRUE(Contains(closing, "LESS Bankings in transit at close                           90.00")) << closing;
  EXPECT_TRUE(Contains(closing, "STATEMENT BALANCE AT CLOSE                           1360.00")) << closing;
  Run("YEAREND", kYearEnd);
  ASSERT_TRUE(Contains(Screens(), "The year end is complete.")) << Screens();

  // The new year's reconciliation opens at the bank's figures.
  const std::string opening = Reconcile("");
  EXPECT_TRUE(Contains(opening, "STATEMENT BALANCE AT START                           1360.00")) << opening;
  EXPECT_TRUE(Contains(opening, "ADD Bankings in transit at start                           90.00")) << opening;
  EXPECT_TRUE(Contains(opening, "LESS Unpresented cheques at start                            0.00")) << opening;
}

TEST_F(NextYear, TheYearEndOpensTheNextYearForEveryProgram) {
  KeepAYear();
  Reconcile("12");
  Run("YEAREND", kYearEnd);
  ASSERT_TRUE(Contains(Screens(), "The year end is complete.")) << Screens();

  // The company record's bytes: 2026 and April, little-endian.
  const std::string control = ReadFileBytes(Home() + "/CONTROL");
  EXPECT_EQ(control.substr(512 + kYearStartYearOffset, 4), std::string("\xEA\x07\x04\x00", 4));

  // From a file: 2 April of the new year is posted, a date of the closed
  // year refused with the year's name, and nothing of the file posted.
  const auto before = Books(Home());
  EXPECT_EQ(Post("02/04/2026,B1,P,Printer,000102,,12.00,,,PUR,,\n15/03/2026,B1,P,Late,000103,,5.00,,,PUR,,\n"),
            kExitBadInput);
  EXPECT_TRUE(Contains(Err(), ":3: 15.03.26 belongs to the closed year 2025-26: see it with --year 2025-04 or "
                              "Closed years on the main menu"))
      << Err();
  EXPECT_TRUE(Books(Home()) == before);
  ASSERT_EQ(Post("02/04/2026,B1,P,Printer,000102,,12.00,,,PUR,,\n"), platform::kExitNormal) << Err();

  // On the screen: the account list's year, page 1 naming the banking
  // carried forward, a closed-year date refused, 2 April posted.
  Run("TXENTRY", "{Screen}1{Screen}P150326{Enter}{Screen}020426{Enter}Stamps{Enter}{Enter}{Enter}PUR{Enter}"
                 "3{Enter}{Enter}{Enter}{Screen}{Esc}{Esc}");
  const std::string screens = Screens();
  EXPECT_TRUE(Contains(screens, "Choose the account  (year 01.04.26 to 31.03.27)")) << screens;
  EXPECT_TRUE(Contains(screens, "Page 1 of 1  01.04.26 to 30.04.26")) << screens;
  EXPECT_TRUE(Contains(screens, "1 item carried forward from 2025-26: see the reconciliation")) << screens;
  EXPECT_TRUE(Contains(screens, "15.03.26 is in the closed year 2025-26: see Closed years on the main menu"))
      << screens;
  EXPECT_TRUE(Contains(screens, "P 02.04.26 Stamps")) << screens;
  EXPECT_FALSE(Contains(screens, "No entries on this page yet.")) << screens;

  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(Home(), "FIXT", book, record)));
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  EXPECT_EQ(book.pages[1].paymentTally, 2);
  EXPECT_EQ(book.pages[1].closingBalance, 145000 - 1200 - 300);

  // The journal opens the year on its first day.
  ASSERT_EQ(Command("--company 1 --report journal"), platform::kExitNormal) << Err();
  EXPECT_TRUE(Contains(Out(), "2026/04/01 * Opening balances\n    Assets:Bank:Current")) << Out();
  EXPECT_TRUE(Contains(Out(), "1450.00")) << Out();
}

// A year end put back from its backup closes no year: the company is in
// its old year again, whose dates are posted, and a date before it is
// refused with the year's dates, not as a closed year.
TEST_F(NextYear, AYearEndUndoneByItsBackupLeavesNoClosedYear) {
  KeepAYear();
  Reconcile("12");
  Run("YEAREND", kYearEnd);
  ASSERT_TRUE(Contains(Screens(), "The year end is complete.")) << Screens();
  ASSERT_EQ(Command("--list-backups"), platform::kExitNormal);
  const std::string folder = Out().substr(0, Out().find("  company"));
  ASSERT_EQ(Command("--restore " + folder), platform::kExitNormal) << Err();
  EXPECT_EQ(YearStart().yearStartYear, 2025);

  EXPECT_EQ(Post("15/03/2025,B1,P,Early,000104,,5.00,,,PUR,,\n"), kExitBadInput);
  EXPECT_TRUE(Contains(Err(), "The date must lie in the financial year 01.04.25 to 31.03.26")) << Err();
  EXPECT_EQ(Post("15/03/2026,B1,P,Late,000104,,5.00,,,PUR,,\n"), platform::kExitNormal) << Err();
}

TEST_F(NextYear, TheYearStartIsCorrectedOnlyWhileTheYearHasNoEntries) {
  ASSERT_EQ(Command("--new-company FIXT --name 'Fixture Ltd' --bank Current=1000 --year-start 2025-04"),
            platform::kExitNormal);
  ASSERT_EQ(Command("--company-details FIXT --year-start 2025-07"), platform::kExitNormal) << Err();
  EXPECT_EQ(YearStart().yearStartMonth, 7);
  EXPECT_EQ(YearStart().yearStartYear, 2025);
  EXPECT_EQ(Command("--company-details FIXT --year-start 2025-13"), kExitBadInput);
  EXPECT_TRUE(Contains(Err(), "--year-start 2025-13: the start of the year must be YYYY-MM")) << Err();

  ASSERT_EQ(Post("10/07/2025,B1,R,Customer A,DEP1,,600.00,,,SAL,,\n"), platform::kExitNormal) << Err();
  const auto before = Books(Home());
  EXPECT_EQ(Command("--company-details FIXT --year-start 2025-04"), kExitBadInput);
  EXPECT_TRUE(Contains(Err(), "the current year has entries")) << Err();
  EXPECT_TRUE(Books(Home()) == before);
  // The year as it stands is no change.
  EXPECT_EQ(Command("--company-details FIXT --year-start 2025-07 --name 'Fixture Two'"), platform::kExitNormal)
      << Err();

  // Closed, the new year has no entries: it may move on, not back into
  // the closed year.
  Run("YEAREND", kYearEnd);
  ASSERT_TRUE(Contains(Screens(), "The year end is complete.")) << Screens();
  EXPECT_EQ(YearStart().yearStartYear, 2026);
  EXPECT_EQ(Command("--company-details FIXT --year-start 2026-01"), kExitBadInput);
  EXPECT_TRUE(Contains(Err(), "The year must start after the closed year 2025-26")) << Err();
  EXPECT_EQ(Command("--company-details FIXT --year-start 2026-08"), platform::kExitNormal) << Err();
  EXPECT_EQ(YearStart().yearStartMonth, 8);
}

}  // namespace
}  // namespace cashbook
