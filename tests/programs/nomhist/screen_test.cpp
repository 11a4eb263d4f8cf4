// The selection screen of NOMHIST: its layout, the S and R commands, the
// range entry and the question whether to keep the settings.
#include <gtest/gtest.h>

#include <string>

#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "tests/programs/nomhist/history_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "tests/support/status_check.h"

namespace cashbook::nomhist {
namespace {

using fixture::BuildHistoryBook;
using fixture::InstallBook;

constexpr const char* kRetainQuestion = "Retain current specification settings";

// The fixture with one account of each kind of page range: account 1 all
// pages, account 2 a range whose last page is 0, account 6 the current page
// and left out of the search.
void InstallScreenBook(const testing::TempInstallation& home) {
  CompanyBook book;
  BuildHistoryBook(book);
  AccountEntry& deposit = book.company.accounts[1];
  deposit.searchRange = 'S';
  deposit.firstPage = 0;
  deposit.lastPage = 0;
  AccountEntry& cash = book.company.accounts[5];
  cash.searchRange = 'C';
  cash.nominalSearch = 'N';
  InstallBook(home, book);
}

CompanyRecord StoredCompany(const testing::TempInstallation& home) {
  CompanyBook book;
  int record = 0;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "NOMT", book, record)));
  return book.company;
}

TEST(NomhistScreen, SelectionScreen) {
  testing::TempInstallation home;
  InstallScreenBook(home);
  const auto run = testing::RunProgram("NOMHIST", "{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/nomhist/golden/selection.screen", run.screens[0]));
}

TEST(NomhistScreen, RetainAnswers) {
  struct Case {
    const char* name;
    const char* keys;  // from the command prompt to the main menu
    char storedFlag;  // account 1's search flag in the control file afterwards
    char memoryFlag;  // and in the account table carried back to the menu
  };
  const Case cases[] = {
      {"no S or R: no question", "{Esc}", 'Y', 'Y'},
      {"F only: no question", "F{Esc}{Esc}", 'Y', 'Y'},
      {"S ended at once, then N", "S{Esc}{Esc}N", 'Y', 'Y'},
      {"S changed, N restores", "SN{Esc}{Esc}N", 'Y', 'Y'},
      {"S changed, Escape restores", "SN{Esc}{Esc}{Esc}", 'Y', 'Y'},
      {"S changed, Y keeps", "SN{Esc}{Esc}Y", 'N', 'N'},
      {"S changed, Enter keeps", "SN{Esc}{Esc}{Enter}", 'N', 'N'},
      {"R ended at once, then N", "R{Esc}{Esc}N", 'Y', 'Y'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallScreenBook(home);
    const auto run = testing::RunProgram("NOMHIST", std::string(c.keys) + "{Screen}");
    EXPECT_EQ(run.status, platform::kExitScriptExhausted);
    // Every key was used and the program went back to the menu.
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].find("FIND OCCURENCE"), std::string::npos) << run.screens[0];
    EXPECT_EQ(run.finalScreen.find(kRetainQuestion), std::string::npos);
    EXPECT_EQ(StoredCompany(home).accounts[0].nominalSearch, c.storedFlag);
    EXPECT_EQ(Shared().accounts[1].nominalSearch, c.memoryFlag);
  }
}

TEST(NomhistScreen, RetainQuestionAskedOnlyAfterSOrR) {
  struct Case {
    const char* name;
    const char* keys;  // up to leaving the command prompt
    bool asked;
  };
  const Case cases[] = {
      {"nothing chosen", "{Esc}", false},
      {"a search only", "F{Esc}{Esc}", false},
      {"S", "S{Esc}{Esc}", true},
      {"R", "R{Esc}{Esc}", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallScreenBook(home);
    const auto run = testing::RunProgram("NOMHIST", std::string(c.keys) + "{Screen}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].find(kRetainQuestion) != std::string::npos, c.asked) << run.screens[0];
  }
}

TEST(NomhistScreen, SearchFlagsAndRangesKeptWithY) {
  testing::TempInstallation home;
  InstallScreenBook(home);
  // S: account 1 No, account 2 Yes, account 3 left as it is, then Escape.
  // R: account 1 a range typed backwards (12 to 3), account 2 all pages,
  // account 3 a range abandoned with Escape in its first field.
  const auto run = testing::RunProgram("NOMHIST",
                                       "SNY{Enter}{Esc}"
                                       "RS12{Enter}3{Enter}AS{Esc}{Esc}"
                                       "{Screen}{Esc}Y");
  ASSERT_EQ(run.screens.size(), 1u);
  // The redrawn lines show the new settings before they are kept.
  EXPECT_NE(run.screens[0].find("1)  Current Account"), std::string::npos);
  EXPECT_NE(run.screens[0].find("Pages 003 to 012"), std::string::npos) << run.screens[0];
  const CompanyRecord stored = StoredCompany(home);
  EXPECT_EQ(stored.accounts[0].nominalSearch, 'N');
  EXPECT_EQ(stored.accounts[0].searchRange, 'S');
  EXPECT_EQ(stored.accounts[0].firstPage, 3);
  EXPECT_EQ(stored.accounts[0].lastPage, 12);
  EXPECT_EQ(stored.accounts[1].nominalSearch, 'Y');
  EXPECT_EQ(stored.accounts[1].searchRange, 'A');
  // The rest of the company record is written back as it was.
  CompanyBook book;
  BuildHistoryBook(book);
  EXPECT_EQ(stored.accounts[2].searchRange, 'S');  // the letter stays, the pages do not change
  EXPECT_EQ(stored.accounts[2].firstPage, book.company.accounts[2].firstPage);
  EXPECT_EQ(stored.accounts[2].lastPage, book.company.accounts[2].lastPage);
  EXPECT_EQ(TextOf(stored.name), TextOf(book.company.name));
  EXPECT_EQ(stored.nextFreeTransaction, book.company.nextFreeTransaction);
}

TEST(NomhistScreen, ChangedSettingsApplyToTheNextSearchAtOnce) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildHistoryBook(book);
  InstallBook(home, book);
  // Only account 2 searched: its one INT entry is found.
  testing::RunProgram("NOMHIST", "SNY{Esc}FINT{Enter}{Enter}{Esc}N");
  const std::string text = fixture::ReadablePrinterOutput(testing::ReadFileBytes(home.File("PRINTER.PRN")));
  EXPECT_NE(text.find("Quarterly interest"), std::string::npos) << text;
  EXPECT_EQ(text.find("Bank  "), std::string::npos) << text;
  EXPECT_EQ(text.find("Market stall"), std::string::npos) << text;
  EXPECT_EQ(StoredCompany(home).accounts[0].nominalSearch, 'Y');
}

}  // namespace
}  // namespace cashbook::nomhist

namespace cashbook::nomhist {
namespace {

// Reports on the screen: the narrow layout, also with a printer driver that
// has highlight codes, and a run stopped at the page prompt.
void InstallForScreenReports(const testing::TempInstallation& home) {
  CompanyBook book;
  BuildHistoryBook(book);
  InstallBook(home, book, "DOTMATRIX");
  Shared().printToPort = 0;
}

TEST(NomhistScreen, ReportOnTheScreenIsNarrow) {
  testing::TempInstallation home;
  InstallForScreenReports(home);
  const auto run = testing::RunProgram("NOMHIST", "FSUN{Enter}{Enter}{Screen}{Enter}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u);
  const std::string& report = run.screens[0];
  // Headings of at most 40 characters are shown letter-spaced: the driver has double width.
  EXPECT_NE(report.find("H I S T O R Y   O F   S U N   P A Y M E N T S"), std::string::npos) << report;
  EXPECT_NE(report.find("(<-----------COMMENTS--------->)   (CHEQUE NO)"), std::string::npos) << report;
  EXPECT_NE(report.find("(Stamps                        )"), std::string::npos) << report;
  EXPECT_EQ(report.find("NET TOTAL"), std::string::npos) << report;
  EXPECT_NE(report.find("This print-run has ended"), std::string::npos) << report;
  // The selection screen is back after the run.
  EXPECT_NE(run.screens[1].find("FIND OCCURENCE OF A NOMINAL ACCOUNT"), std::string::npos) << run.screens[1];
  EXPECT_TRUE(testing::ReadFileBytes(home.File("PRINTER.PRN")).empty());
}

TEST(NomhistScreen, StoppedScreenReportEndsTheSearch) {
  testing::TempInstallation home;
  InstallForScreenReports(home);
  // Escape at the first "more" prompt, then Enter (Y) at the stop question.
  const auto run = testing::RunProgram("NOMHIST", "F???{Enter}{Enter}{Esc}{Enter}{Screen}{Enter}{Esc}{Screen}");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_NE(run.screens[0].find("This print-run has been cancelled"), std::string::npos) << run.screens[0];
  EXPECT_EQ(run.screens[1].find("FIND OCCURENCE"), std::string::npos) << "back at the main menu";
}

}  // namespace
}  // namespace cashbook::nomhist
