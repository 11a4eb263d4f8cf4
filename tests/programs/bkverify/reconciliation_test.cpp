// Bank statement reconciliation run as a whole program (BKVERIFY with
// function code "7") from key scripts: the entry screen, the anomaly
// schedule, the "more entries" batches, the unpresented items list and the
// reconciliation report, compared with golden printer output and checked
// against the presentation marks left in the transaction file.
#include "programs/bkverify/reconciliation.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "tests/programs/bkverify/reconciliation_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "tests/support/test_company.h"

namespace cashbook::bkverify {
namespace {

using reconcile_fixture::BuildBook;
using reconcile_fixture::Entry;
using reconcile_fixture::InstallBook;
using reconcile_fixture::LineKeys;
using reconcile_fixture::Lines;
using reconcile_fixture::PrinterText;
using reconcile_fixture::Records;
using reconcile_fixture::Statuses;
using reconcile_fixture::StatusOf;

const std::string kMenuTitle = "MAIN MENU";

// Runs the reconciliation; the run ends at the main menu when the script
// runs out there.
testing::ProgramRun Reconcile(const std::string& script) {
  testing::ProgramRun run = testing::RunProgram("BKVERIFY", script);
  EXPECT_EQ(run.status, platform::kExitScriptExhausted) << run.runtimeError << " " << run.runtimeMessage;
  EXPECT_NE(run.finalScreen.find(kMenuTitle), std::string::npos) << run.finalScreen;
  return run;
}

// Escape after the last line, then account, period and direction; when the
// report goes to the printer file, a key answers "Printed to ... - Press
// any key" after it.
std::string Choose(const std::string& account, const std::string& period, const std::string& direction,
                   bool printed = true) {
  return "{Esc}" + account + period + "{Enter}" + direction + (printed ? "x" : "");
}

int CountLinesWith(const std::string& text, const std::string& part) {
  int count = 0;
  for (const std::string& line : Lines(text)) count += line.find(part) != std::string::npos ? 1 : 0;
  return count;
}

TEST(Reconciliation, AnomalyScheduleKeepsTheMatches) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  InstallBook(home, book);
  Reconcile(LineKeys('P', "000101", "58.75") +  // matched
            LineKeys('P', "000102", "11.75") +  // presented before: no line
            LineKeys('P', "000555", "47.00") +  // not found
            LineKeys('R', "PI0999", "12.00") +  // not found
            LineKeys('P', "000104", "31.00") +  // amount differs
            LineKeys('R', "PI0002", "10.00") +  // a banking group's member alone
            Choose("1", "", "F"));
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/anomaly_schedule.txt", PrinterText(home)));
  const std::string statuses = Statuses(home);
  EXPECT_EQ(StatusOf(statuses, records.cheque), 'X');
  EXPECT_EQ(StatusOf(statuses, records.presented), 'Y');
  EXPECT_EQ(StatusOf(statuses, records.group), ' ');
}

TEST(Reconciliation, OneAnomalyHasNoTotals) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  InstallBook(home, book);
  Reconcile(LineKeys('P', "000555", "47.00") + LineKeys('P', "000101", "58.75") + Choose("1", "", "R"));
  const auto lines = Lines(PrinterText(home));
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "P      000555                               47.00                 REF. NOT FOUND");
  EXPECT_EQ(CountLinesWith(PrinterText(home), "=========="), 0);
  EXPECT_EQ(StatusOf(Statuses(home), records.cheque), 'X');
}

TEST(Reconciliation, CompletedReconciliation) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  // Matched in an earlier batch that ended with anomalies.
  book.trans[records.pageThreeCheque].presentation = 'X';
  book.trans[records.differsFirst].presentation = 'X';
  InstallBook(home, book);
  Reconcile(LineKeys('P', "000101", "58.75") + LineKeys('R', "PI0002", "60.00") + LineKeys('P', "000090", "47.00") +
            Choose("1", "2", "R"));
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/completed_reconciliation.txt", PrinterText(home)));

  const std::string statuses = Statuses(home);
  for (int record : {records.cheque, records.group, records.group + 1, records.group + 2, records.carriedCheque,
                     records.differsFirst}) {
    EXPECT_EQ(StatusOf(statuses, record), 'Y') << record;
  }
  EXPECT_EQ(StatusOf(statuses, records.pageThreeCheque), 'X');  // beyond the period page
  EXPECT_EQ(StatusOf(statuses, records.unmatchedGroup), ' ');
  EXPECT_EQ(StatusOf(statuses, records.unmatchedGroup + 1), ' ');
}

TEST(Reconciliation, NoUnpresentedItems) {
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "RECN", "Reconcile Test Ltd");
  SetAccount(book, 3, "Loan Account", -250000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");
  const int page = OpenNewPage(book);
  PostEntry(book, page, Entry(3, 'R', "L1", 100000, 'Y', 940405));
  PostEntry(book, page, Entry(3, 'P', "L2", 12345, ' ', 940415));
  InstallBook(home, book);
  Reconcile(LineKeys('P', "L2", "123.45") + Choose("3", "", "F"));
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/no_unpresented_items.txt", PrinterText(home)));
  EXPECT_EQ(Statuses(home), "YY");
}

TEST(Reconciliation, SingleCarriedItemHasNoSubtotal) {
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "RECN", "Reconcile Test Ltd");
  SetAccount(book, 1, "Current Account", 1000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");
  AddUnpresentedItem(book, 1, Entry(1, 'P', "000077", 1500, ' ', 940330));
  const int page = OpenNewPage(book);
  PostEntry(book, page, Entry(1, 'R', "PI1", 2000, 'Y', 940405));
  InstallBook(home, book);
  // No statement lines at all: straight to the list.
  Reconcile(Choose("1", "", "{Enter}"));
  const std::string text = PrinterText(home);
  EXPECT_EQ(CountLinesWith(text, "P UP/I 000077     30.03.94       15.00"), 1) << text;
  EXPECT_EQ(CountLinesWith(text, "FROM PREVIOUS YEAR"), 0);
  EXPECT_EQ(CountLinesWith(text, "          CASHBOOK BALANCE AT END (PAGE 1)"), 1);
}

// 29 cheques of 10.00 on one page; the statement lists them in two
// batches, the first filling all 28 slots through the default type and
// reference.
TEST(Reconciliation, MoreEntriesAfterAFullBatch) {
  testing::TempInstallation home;
  CompanyBook book;
  testing::StartTestCompany(book, "RECN", "Reconcile Test Ltd", {testing::kCurrentAccount});
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");
  const int page = OpenNewPage(book);
  for (int cheque = 1; cheque <= 29; ++cheque) {
    PostEntry(book, page, Entry(1, 'P', std::to_string(200000 + cheque), 1000, ' ', 940400 + cheque));
  }
  InstallBook(home, book);

  std::string script = LineKeys('P', "200001", "10");
  for (int slot = 2; slot <= reconcile::kStatementSlots; ++slot) script += "{Enter}{Enter}10{Enter}";
  script += Choose("1", "", "F", false) + "{Screen}Yx{Screen}" + LineKeys('P', "200029", "10") +
            Choose("1", "", "F");
  const testing::ProgramRun run = Reconcile(script);
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/full_batch.screen", run.screens[0]));
  // The second batch starts on an empty entry screen.
  EXPECT_EQ(run.screens[1].find("200001"), std::string::npos);
  EXPECT_NE(run.screens[1].find("P/R Cheque/Ref"), std::string::npos);
  EXPECT_EQ(Statuses(home), std::string(29, 'Y'));
  EXPECT_EQ(CountLinesWith(PrinterText(home), "NO UNPRESENTED ITEMS FOUND"), 1);
}

TEST(Reconciliation, EntryScreenEditing) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  InstallBook(home, book);
  const testing::ProgramRun run =
      Reconcile(LineKeys('P', "000101", "58.75") + LineKeys('+', "PI0001", "1.5") +  // slot 2, deleted below
                "{Up}D{Down}" +                                                      // back to slot 2 and delete it
                "{Down}" + LineKeys('-', "000777", "1234567.89") +
                "{Up}{Up}{Up}P{Enter}{Enter}" +  // slot 1 again: Enter keeps reference and amount
                "{Screen}" + Choose("1", "", "R"));
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/bkverify/golden/entry_screen.screen", run.screens[0]));
  // Only the third line is an anomaly; the deleted slot is not searched.
  const std::string text = PrinterText(home);
  EXPECT_EQ(CountLinesWith(text, "REF. NOT FOUND"), 1);
  EXPECT_EQ(CountLinesWith(text, "P      000777"), 1);
  EXPECT_EQ(CountLinesWith(text, "PI0001"), 0);
  EXPECT_EQ(StatusOf(Statuses(home), records.cheque), 'X');
  EXPECT_EQ(StatusOf(Statuses(home), records.receipt), ' ');
}

TEST(Reconciliation, EscapeAtTheQuestionsChangesNothing) {
  const std::vector<std::string> endings = {"{Esc}{Esc}", "{Esc}1{Esc}", "{Esc}1{Enter}{Esc}"};
  for (const std::string& ending : endings) {
    SCOPED_TRACE(ending);
    testing::TempInstallation home;
    CompanyBook book;
    BuildBook(book);
    InstallBook(home, book);
    const std::string before = Statuses(home);
    Reconcile(LineKeys('P', "000101", "58.75") + ending);
    EXPECT_EQ(Statuses(home), before);
    EXPECT_EQ(testing::ReadFileBytes(home.File("PRINTER.PRN")), "");
  }
}

// The reverse search with a period beyond the account's last page starts
// from the last page; the list then ends at the last page with a mark.
TEST(Reconciliation, ReversePeriodBeyondTheLastPage) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  InstallBook(home, book);
  Reconcile(LineKeys('P', "000107", "12.34") + Choose("1", "9", "R"));
  EXPECT_EQ(StatusOf(Statuses(home), records.pageThreeCheque), 'Y');
  const std::string text = PrinterText(home);
  EXPECT_EQ(CountLinesWith(text, "CASHBOOK BALANCE AT END (PAGE 3)"), 1);
  EXPECT_EQ(CountLinesWith(text, "R 0003 PI0005"), 1);
}

TEST(Reconciliation, DamagedLinksDoNotStopTheRun) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  book.pages[21].nextPage = 1;  // the last page links back to the first
  book.pages[11].previousPage = 21;
  book.trans[records.presentedLater].next = records.duplicateTwo;  // a payment chain in a loop
  book.pages[11].paymentTally = 30000;
  InstallBook(home, book);
  Reconcile(LineKeys('P', "000101", "58.75") + Choose("1", "", "F"));
  EXPECT_EQ(StatusOf(Statuses(home), records.cheque), 'Y');
  EXPECT_EQ(CountLinesWith(PrinterText(home), "STATEMENT BALANCE AT CLOSE"), 1);
}

TEST(Reconciliation, ScheduleOnTheScreen) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  Shared().printToPort = 0;
  const testing::ProgramRun run = Reconcile(LineKeys('P', "000555", "47.00") + Choose("1", "", "F", false) + "{Screen}x");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("REF. NOT FOUND"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("This print-run has ended - Press any key to continue"), std::string::npos);
}

}  // namespace
}  // namespace cashbook::bkverify
