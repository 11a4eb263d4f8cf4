// The nominal history report, produced by whole NOMHIST runs on a small
// company and compared with golden printer output.
#include <gtest/gtest.h>

#include "common/shared_state.h"

#include <algorithm>
#include <sstream>
#include <string>
#include <vector>

#include "common/posting.h"
#include "platform/control.h"
#include "tests/programs/nomhist/history_fixture.h"
#include "tests/support/printer_output.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook::nomhist {
namespace {

using fixture::BuildHistoryBook;
using fixture::InstallBook;
using fixture::ReadablePrinterOutput;
using testing::Lines;
using testing::PrinterText;

int CountLinesWith(const std::string& text, const std::string& part) {
  const auto lines = Lines(text);
  return static_cast<int>(std::count_if(lines.begin(), lines.end(),
                                        [&](const std::string& line) { return line.find(part) != std::string::npos; }));
}

// Runs one search from the command prompt and leaves to the main menu; the
// x answers "Printed to ... - Press any key".
testing::ProgramRun Search(const std::string& criteriaKeys) {
  return testing::RunProgram("NOMHIST", "F" + criteriaKeys + "x{Esc}");
}

void ExpectBackAtTheMenu(const testing::ProgramRun& run) {
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  EXPECT_EQ(run.finalScreen.find("FIND OCCURENCE"), std::string::npos) << run.finalScreen;
}

TEST(NomhistReport, AllAccountsNarrow) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildHistoryBook(book);
  InstallBook(home, book, "PLAIN");
  const auto run = Search("???{Enter}{Enter}");
  ExpectBackAtTheMenu(run);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/nomhist/golden/history_narrow.txt", PrinterText(home)));
}

// Payees, comments, references and account names are text, whatever they
// hold: a "~" in them reaches the printer as it stands.
TEST(NomhistReport, TildesInTheFilesTextPrintAsTheyStand) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildHistoryBook(book);
  SetText(book.company.accounts[0].name, "Curr~ent ~Z~");
  for (std::size_t record = 1; record < book.trans.size(); ++record) {
    SetText(book.trans[record].payee, "A~B~C");
    SetText(book.trans[record].comment, "Note ~DN~ here");
    SetText(book.trans[record].reference, "R~1");
  }
  InstallBook(home, book, "PLAIN");
  ExpectBackAtTheMenu(Search("???{Enter}{Enter}"));
  const std::string text = PrinterText(home);
  EXPECT_GT(CountLinesWith(text, "A~B~C"), 0) << text;
  EXPECT_EQ(CountLinesWith(text, "A~B~C"), CountLinesWith(text, "(Note ~DN~ here"));
  EXPECT_EQ(CountLinesWith(text, "A~B~C"), CountLinesWith(text, "(R~1"));
  EXPECT_GT(CountLinesWith(text, "Curr~ent ~Z~ :  PAGE"), 0) << text;
}

TEST(NomhistReport, AllAccountsWide) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildHistoryBook(book);
  InstallBook(home, book, "DOTMATRIX");  // highlight codes ESC E / ESC F
  const auto run = Search("???{Enter}{Enter}");
  ExpectBackAtTheMenu(run);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/nomhist/golden/history_wide.txt", PrinterText(home)));
}

// A code may hold any character: a "~" in a pattern is typed, searched for
// and shown in the message as it is, not taken for mark-up.
TEST(NomhistReport, APatternWithATildeIsShownAsTyped) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildHistoryBook(book);
  InstallBook(home, book);
  Shared().printToPort = 0;  // on the screen: the message line stays in view
  const auto run = testing::RunProgram("NOMHIST", "F?~?{Enter}{Enter}{Screen}");
  ASSERT_EQ(run.screens.size(), 1u);
  const std::string& screen = run.screens[0];
  const std::string lastRow = screen.substr(screen.rfind('\n', screen.size() - 2) + 1);
  EXPECT_NE(lastRow.find("Searching for ?~? - Please Wait"), std::string::npos) << lastRow;
}

TEST(NomhistReport, ChosenAccountAndDateCondition) {
  struct Case {
    const char* name;
    const char* keys;
    std::vector<std::string> payees;  // the entries reported, in order
  };
  const Case cases[] = {
      {"by number", "3{Enter}{Enter}", {"Office Supplies", "Office Supplies", "Office Supplies"}},
      {"by code", "SAL{Enter}{Enter}", {"J. Smith", "Market stall", "Market stall", "A. Jones"}},
      {"on a date", "SAL{Enter}120494{Enter}", {"Market stall", "Market stall"}},
      {"on or before", "SAL{Enter}<120494{Enter}", {"J. Smith", "Market stall", "Market stall"}},
      {"on or after", "SAL{Enter}>120494{Enter}", {"Market stall", "Market stall", "A. Jones"}},
      {"impossible date means none", "SAL{Enter}<310294{Enter}", {"J. Smith", "Market stall", "Market stall", "A. Jones"}},
      {"operator alone means none", "SAL{Enter}={Enter}", {"J. Smith", "Market stall", "Market stall", "A. Jones"}},
      {"pattern over two accounts", "SA?{Enter}{Enter}", {"J. Smith", "Market stall", "Market stall", "A. Jones", "Repairs"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    CompanyBook book;
    BuildHistoryBook(book);
    InstallBook(home, book);
    ExpectBackAtTheMenu(Search(c.keys));
    std::vector<std::string> payees;
    for (const std::string& line : Lines(PrinterText(home))) {
      // Entry lines carry a date DD.MM.YY in columns 9 to 16.
      if (line.size() > 40 && line[10] == '.' && line[13] == '.') payees.push_back(line.substr(19, 20));
    }
    for (std::string& payee : payees) payee.erase(payee.find_last_not_of(' ') + 1);
    EXPECT_EQ(payees, c.payees);
  }
}

TEST(NomhistReport, EscapeTypedBeforeTheSearchReachesAnAccountStopsIt) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildHistoryBook(book);
  InstallBook(home, book);
  ExpectBackAtTheMenu(Search("???{Enter}{Enter}{Typed}{Esc}"));
  EXPECT_EQ(CountLinesWith(PrinterText(home), "HISTORY OF"), 0);
}

TEST(NomhistReport, DamagedChainsEndAndBadNumbersNeverMatch) {
  testing::TempInstallation home;
  CompanyBook book;
  const auto records = BuildHistoryBook(book);
  // The split's last analysis line links back to its first.
  const int firstLine = book.trans[records.split].analysisLink;
  book.trans[firstLine + 2].next = static_cast<std::int16_t>(firstLine);
  // Account 6's payment chain on page 1 links its only entry to itself and
  // counts three entries.
  PageRecord& pettyCash = book.pages[PageRecordNumber(1, 6)];
  pettyCash.paymentTally = 3;
  book.trans[records.stamps].next = static_cast<std::int16_t>(records.stamps);
  // Account 2's last page links back to its first, and its range asks for
  // pages 1 to 5.
  book.pages[PageRecordNumber(2, 2)].nextPage = static_cast<std::int16_t>(PageRecordNumber(1, 2));
  book.company.accounts[1].searchRange = 'S';
  book.company.accounts[1].firstPage = 1;
  book.company.accounts[1].lastPage = 5;
  // A sale names a nominal account beyond the table; the supplies payment
  // names a VAT code beyond the rate table.
  book.trans[records.sale].nominalAccount = 9999;
  book.trans[records.supplies].vatCode = 99;

  InstallBook(home, book);
  ExpectBackAtTheMenu(Search("???{Enter}{Enter}"));
  const std::string text = PrinterText(home);
  EXPECT_EQ(CountLinesWith(text, "J. Smith"), 0);
  EXPECT_EQ(CountLinesWith(text, "Market stall"), 3);  // two SAL lines and one INT line, once each
  EXPECT_EQ(CountLinesWith(text, "Post Office"), 3);   // counted against the tally
  EXPECT_EQ(CountLinesWith(text, "Quarterly interest"), 1);
  bool suppliesSeen = false;
  for (const std::string& line : Lines(text)) {
    if (line.find("Office Supplies") != std::string::npos && line.find("100001") == std::string::npos &&
        line.find("47.00") != std::string::npos) {
      suppliesSeen = true;
      EXPECT_EQ(line.size(), 71u) << "no VAT short code for an unknown VAT code: |" << line << "|";
    }
  }
  EXPECT_TRUE(suppliesSeen);
}

}  // namespace
}  // namespace cashbook::nomhist
