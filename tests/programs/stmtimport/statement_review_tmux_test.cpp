// Bank statement import in a real terminal: from the main menu through the
// questions and the review screen to the printed reconciliation report.
#include <gtest/gtest.h>

#include <string>

#include "common/posting.h"
#include "tests/common/statement_import_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

TEST(StatementImportInTerminal, ReviewsMarksAndPrintsTheReport) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  CompanyBook book;
  const statement_fixture::Records records = statement_fixture::BuildBook(book);
  statement_fixture::InstallBook(home, book);
  testing::WriteFileBytes(home.File("CASHBOOK.INI"),
                          "printer_check=N\nprinter_name=PLAIN\ndisplay=C\nprint_to_port=1\n"
                          "printer_output=file:PRINTER.PRN\n");
  testing::WriteFileBytes(home.File("april.csv"), statement_fixture::kAprilCsv);

  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Bank statement import"));
  session.SendText("9");
  ASSERT_TRUE(session.WaitFor("Which bank account number"));
  session.SendText("1");
  ASSERT_TRUE(session.WaitFor("Statement file (CSV/OFX/QIF)"));
  session.SendText("april.csv");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Profile of the CSV file"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Not certain"));
  ASSERT_TRUE(session.WaitFor("F10 reconcile"));
  session.SendKeys({"F10"});
  ASSERT_TRUE(session.WaitFor("print the reconciliation [Y/N]"));
  session.SendText("Y");
  ASSERT_TRUE(session.WaitFor("Printed to PRINTER.PRN - Press any key"));
  session.SendText("x");
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);

  const std::string printed = testing::ReadFileBytes(home.File("PRINTER.PRN"));
  EXPECT_NE(printed.find("Current Account - RECONCILIATION REPORT"), std::string::npos) << printed;
  EXPECT_NE(printed.find("REF. NOT FOUND"), std::string::npos) << printed;
  EXPECT_EQ(statement_fixture::StatusOf(statement_fixture::Statuses(home), records.cheque), 'Y');
}

}  // namespace
}  // namespace cashbook
