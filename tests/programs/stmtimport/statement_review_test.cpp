// Bank statement import as a whole program: the review's actions on the
// April statement, and a headless run from the main menu through the
// questions and the review screen to the printed anomalies, unpresented
// items and reconciliation report, checked against golden output and the
// marks left in the transaction file.
#include "programs/stmtimport/statement_review.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/statement_import.h"
#include "platform/control.h"
#include "platform/files.h"
#include "tests/common/statement_import_fixture.h"
#include "tests/programs/bkverify/reconciliation_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook::stmtimport {
namespace {

using statement_fixture::BuildBook;
using statement_fixture::InstallBook;
using statement_fixture::kAprilCsv;
using statement_fixture::Records;
using statement_fixture::Statuses;
using statement_fixture::StatusOf;

struct Prepared {
  testing::TempInstallation home;
  CompanyBook book;
  Records records;
  StatementImport import;
  Prepared() {
    records = BuildBook(book);
    InstallBook(home, book);
    OpenDataFiles();
    testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
    const Status status = PrepareStatementImport(home.File("april.csv"), "", 1, import);
    EXPECT_TRUE(status.ok()) << status.text();
  }
  ~Prepared() { platform::CloseAllFiles(); }
  int RecordOf(int item) const { return item < 0 ? -1 : import.items[static_cast<std::size_t>(item)].record; }
};

std::vector<std::string> Results(const StatementReview& review) {
  std::vector<std::string> results;
  for (int row = 0; row < review.RowCount(); ++row) results.push_back(ReviewResultText(review, row));
  return results;
}

TEST(StatementReview, AcceptRejectAndPairByHand) {
  Prepared prepared;
  StatementReview review = StartReview(prepared.import);
  EXPECT_EQ(Results(review),
            (std::vector<std::string>{"Matched", "Matched", "Presented", "Matched", "Matched", "Amt differs",
                                      "Not certain", "Not certain", "Matched", "Matched", "Not in books",
                                      "Not in books", "Books only", "Books only", "Books only", "Books only"}));
  EXPECT_EQ(PairCount(review), 6);

  // The two card payments: A takes the nearest free entry for each.
  review.current = 6;
  EXPECT_EQ(AcceptRow(review), "");
  review.current = 7;
  EXPECT_EQ(AcceptRow(review), "");
  EXPECT_EQ(prepared.RecordOf(review.pairs[6]), prepared.records.cardOne);
  EXPECT_EQ(prepared.RecordOf(review.pairs[7]), prepared.records.cardTwo);
  EXPECT_EQ(ReviewResultText(review, 13), "Paired");  // cardOne's books-only row

  // What cannot be accepted says why.
  review.current = 5;
  EXPECT_EQ(AcceptRow(review), "The amounts differ: correct the entry in the books first");
  EXPECT_EQ(CanPostRow(review), "The amounts differ: correct the entry in the books first");
  // A line whose entry was presented, by typed reconciliation, may still
  // be posted as a new one.
  review.current = 2;
  EXPECT_EQ(CanPostRow(review), "");
  review.current = 5;
  review.current = 10;
  EXPECT_EQ(AcceptRow(review), "No entry of the books was found: P pairs by hand");
  std::string reason;
  EXPECT_TRUE(PairCandidates(review, reason).empty());
  EXPECT_EQ(reason, "No free entry of the books has this amount");

  // Rejecting a match leaves the line unmarked; A brings it back.
  review.current = 1;
  EXPECT_EQ(RejectRow(review), "");
  EXPECT_EQ(ReviewResultText(review, 1), "Rejected");
  EXPECT_EQ(RejectRow(review), "This line is not matched");
  EXPECT_EQ(AcceptRow(review), "");
  EXPECT_EQ(ReviewResultText(review, 1), "Matched");

  // Pairing by hand offers entries of the same amount and side, and moves
  // an entry from the line that had it.
  review.current = 7;
  const std::vector<int> candidates = PairCandidates(review, reason);
  ASSERT_EQ(candidates.size(), 1u);  // cardOne belongs to line 7's neighbour
  EXPECT_EQ(prepared.RecordOf(candidates[0]), prepared.records.cardTwo);
  review.current = 6;
  PairRow(review, review.pairs[7]);
  EXPECT_EQ(prepared.RecordOf(review.pairs[6]), prepared.records.cardTwo);
  EXPECT_EQ(review.pairs[7], -1);
  EXPECT_EQ(PairCount(review), 7);

  // A books-only row: R takes the entry back from its line.
  review.current = 14;  // cardTwo
  EXPECT_EQ(RejectRow(review), "");
  EXPECT_EQ(review.pairs[6], -1);
}

TEST(StatementReview, ClosingBalanceAgreesOrSaysByHowMuch) {
  EXPECT_EQ(ClosingBalanceLines(104976, 104976),
            (std::vector<std::string>{
                "",
                "          BALANCE PER STATEMENT FILE                           1049.76",
                "          AGREES WITH THE STATEMENT BALANCE AT CLOSE"}));
  EXPECT_EQ(ClosingBalanceLines(-500, 1000)[2],
            "          DIFFERS FROM THE STATEMENT BALANCE AT CLOSE BY        -15.00");
}

std::string WithoutDate(std::string text, const std::string& date) {
  for (std::size_t at = text.find(date); !date.empty() && at != std::string::npos; at = text.find(date, at)) {
    text.replace(at, date.size(), "DD.MM.YY");
  }
  return text;
}

// Text of the printer file: CR LF ends a line.
std::string Printed(const testing::TempInstallation& home) { return reconcile_fixture::PrinterText(home); }

TEST(StatementReview, FromTheMainMenuToTheReconciliationReport) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("CASHBOOK.INI"),
                          "printer_check=N\nprinter_name=PLAIN\ndisplay=C\nprint_to_port=1\n"
                          "printer_output=file:PRINTER.PRN\n");
  // The April statement as OFX 1, with the bank's closing balance: every
  // kind of line of the CSV fixture.
  testing::WriteFileBytes(
      home.File("april.ofx"),
      "OFXHEADER:100\nDATA:OFXSGML\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n"
      "<STMTTRN><DTPOSTED>20240401<TRNAMT>-47.00<FITID>1<CHECKNUM>000090</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240405<TRNAMT>-58.75<FITID>2<CHECKNUM>000101</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240406<TRNAMT>-20.00<FITID>3<CHECKNUM>000102</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240411<TRNAMT>117.50<FITID>4<NAME>COUNTER CREDIT<REFNUM>PI0001</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240412<TRNAMT>60.00<FITID>5<NAME>PAID IN<REFNUM>PI0002</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240414<TRNAMT>-7.50<FITID>6<CHECKNUM>000105</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240415<TRNAMT>-9.99<FITID>7<NAME>CARD STATIONERY WORLD</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240415<TRNAMT>-9.99<FITID>8<NAME>CARD STATIONERY WORLD</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240417<TRNAMT>-25.00<FITID>9<NAME>DD GAS BOARD</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240417<TRNAMT>-25.00<FITID>10<NAME>DD WATER CO</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240430<TRNAMT>-5.00<FITID>11<NAME>BANK CHARGES</STMTTRN>\n"
      "<STMTTRN><DTPOSTED>20240430<TRNAMT>0.12<FITID>12<NAME>INTEREST</STMTTRN>\n"
      "</BANKTRANLIST><LEDGERBAL><BALAMT>1023.39<DTASOF>20240430</LEDGERBAL>"
      "</STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n");
  // The menu starts afresh, choosing the company.
  Shared().startedFromMenu.clear();
  testing::WriteFileBytes(home.File("bad.csv"), "Date,Description,Reference,Amount\n01/04/2024,X,,1.234\n");

  // Company 1, entry 9; account 1; a bad file first with the generic
  // profile (its message, then the question again, where typing replaces
  // the name), then the OFX file (no profile question); down to the first
  // card payment, A, and the second, A; the help; F10 and Y, a key for
  // the message that says where the report was printed; back at the
  // menu, Escape and Y.
  const testing::ProgramRun run = testing::RunProgram(
      "CASHBOOK", "1{Enter}{Screen}91bad.csv{Enter}{Enter}{Screen}x"
                  "april.ofx{Enter}{Screen}{Down}{Down}{Down}{Down}{Down}{Down}A{Down}A{F1}{Screen}x{Screen}"
                  "{F10}Yx{Screen}{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal) << run.runtimeError << " " << run.runtimeMessage << run.finalScreen;
  ASSERT_GE(run.screens.size(), 6u);
  EXPECT_NE(run.screens[0].find("9   Bank statement import"), std::string::npos) << run.screens[0];
  // A relative path is named in full, with the folder it was read from.
  EXPECT_NE(run.screens[1].find("/bad.csv: line 2: the amount \"1.234\""), std::string::npos) << run.screens[1];
  EXPECT_NE(run.screens[1].find("has more than two decimals"), std::string::npos) << run.screens[1];
  EXPECT_NE(run.screens[1].find("A relative path is read from "), std::string::npos) << run.screens[1];
  EXPECT_NE(run.screens[3].find("Bank Statement Import Help"), std::string::npos) << run.screens[3];
  // The menu dates the headings today.
  const std::string today = Shared().headings[3];
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/stmtimport/golden/statement_review.screen",
                                         WithoutDate(run.screens[4], today)));
  // The bank's balance differs from the report's by the lines not in the
  // books and the amount that differs: -5.00 + 0.12 - 0.50.
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/stmtimport/golden/statement_import.txt",
                                         WithoutDate(Printed(home), today)));

  // Matched and accepted items are presented; a group on every member.
  const std::string statuses = Statuses(home);
  for (int record : {records.carriedCheque, records.cheque, records.lodgement, records.group, records.group + 1,
                     records.group + 2, records.cardOne, records.cardTwo, records.gas, records.water}) {
    EXPECT_EQ(StatusOf(statuses, record), 'Y') << "record " << record;
  }
  EXPECT_EQ(StatusOf(statuses, records.differs), ' ');
  EXPECT_EQ(StatusOf(statuses, records.unshown), ' ');
  EXPECT_EQ(StatusOf(statuses, records.presented), 'Y');
}

// A line never seen (no rule, no posting with its payee) opens the form
// with no nominal account and no VAT code: nothing to accept by mistake.
// With a rule for it, the rule fills the form and the detail line says so.
TEST(StatementReview, ALineNeverSeenGetsNoNominalAndARuleFillsIt) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  SetNominal(book, 4, "INT", "OI", "Bank interest", 9);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  Shared().startedFromMenu.clear();
  const std::string toInterest = "1{Enter}91april.csv{Enter}{Enter}" + std::string() +
                                 "{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}";
  testing::ProgramRun run = testing::RunProgram("CASHBOOK", toInterest + "N{Screen}{Esc}{Esc}Y{Esc}Y");
  ASSERT_GE(run.screens.size(), 1u) << run.finalScreen;
  const std::string& form = run.screens[0];
  EXPECT_NE(form.find(" RECEIPT "), std::string::npos) << form;
  EXPECT_NE(form.find("filled from nothing: choose the nominal account"), std::string::npos) << form;
  EXPECT_NE(form.find("Nominal account" + std::string(40, ' ')), std::string::npos) << form;
  EXPECT_NE(form.find("VAT code" + std::string(30, ' ')), std::string::npos) << form;

  testing::WriteFileBytes(home.File("DATA/RULESSTMT"), "R | INTEREST* | Bank interest | INT | \n");
  Shared().startedFromMenu.clear();
  run = testing::RunProgram("CASHBOOK", toInterest + "N{Screen}{Esc}{Esc}Y{Esc}Y");
  ASSERT_GE(run.screens.size(), 1u) << run.finalScreen;
  EXPECT_NE(run.screens[0].find("filled from rule 1 INTEREST*"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("Bank interest"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("INT        Bank interest"), std::string::npos) << run.screens[0];
}

// F2 lists the rules: A adds one (written at once), D deletes it after Y.
TEST(StatementReview, F2ListsTheRulesToAddChangeAndDelete) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  SetNominal(book, 3, "BNK", "EX", "Bank charges", 9);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  testing::WriteFileBytes(home.File("DATA/RULESSTMT"), "R | INTEREST* |  | BNK | \n");
  Shared().startedFromMenu.clear();
  const testing::ProgramRun run = testing::RunProgram(
      "CASHBOOK", "1{Enter}91april.csv{Enter}{Enter}{F2}{Screen}A{Enter}ACCOUNT FEE*{Enter}{Enter}NOSUCH{Enter}{Enter}"
                  "{Screen}xA{Enter}ACCOUNT FEE*{Enter}Bank{Enter}BNK{Enter}{Enter}{Screen}{Up}DY{Screen}{Esc}{Esc}Y{Esc}Y");
  ASSERT_GE(run.screens.size(), 4u) << run.finalScreen;
  EXPECT_NE(run.screens[0].find("1   R INTEREST*"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[1].find("Not kept: that nominal account has not been created"), std::string::npos)
      << run.screens[1];
  EXPECT_NE(run.screens[2].find("2   P ACCOUNT FEE*"), std::string::npos) << run.screens[2];
  EXPECT_EQ(run.screens[3].find("INTEREST*"), std::string::npos) << run.screens[3];
  const std::string file = testing::ReadFileBytes(home.File("DATA/RULESSTMT"));
  EXPECT_NE(file.find("\nP | ACCOUNT FEE* | Bank | BNK | \n"), std::string::npos) << file;
  EXPECT_EQ(file.find("INTEREST*"), std::string::npos) << file;
}

// A bank charge the books do not have, posted from the review screen
// through the posting form: prefilled from the line and from the last
// charge posted, it is paired with the line, marked, presented and counted
// in the reconciliation report, and the books stay sound.
TEST(StatementReview, ALineNotInTheBooksIsPostedMatchedAndReconciled) {
  testing::TempInstallation home;
  CompanyBook book;
  const Records records = BuildBook(book);
  SetNominal(book, 3, "BNK", "EX", "Bank charges", 9);
  Posting earlier = statement_fixture::Entry('P', "", 400, 240402, "Bank Charges");
  earlier.nominalAccount = 3;
  earlier.vatCode = 9;
  const int earlierCharge = PostEntry(book, 1, earlier);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("CASHBOOK.INI"),
                          "printer_check=N\nprinter_name=PLAIN\ndisplay=C\nprint_to_port=1\n"
                          "printer_output=file:PRINTER.PRN\n");
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  Shared().startedFromMenu.clear();

  // Entry 9, account 1, the April file; down to the bank charge, N; Enter
  // through the eight fields of the form posts it; R rejects the pair, N
  // again is refused (the entry is in the books), P pairs it again; F10
  // and Y, a key after the report; then the integrity check from the menu.
  // N answers the offer to keep a rule for the line.
  const testing::ProgramRun run = testing::RunProgram(
      "CASHBOOK", "1{Enter}91april.csv{Enter}{Enter}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}{Down}"
                  "A{Screen}xN{Screen}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}N{Screen}"
                  "RN{Screen}xP{Enter}{Screen}{F10}Y{Screen}x1Y{Screen}x{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal) << run.runtimeError << " " << run.runtimeMessage << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 7u);
  // A on the line says how it is done.
  EXPECT_NE(run.screens[0].find("No entry of the books was found: P pairs by hand"), std::string::npos)
      << run.screens[0];
  // The form: the line's date, payee and amount, the last charge's nominal
  // account.
  const std::string& form = run.screens[1];
  EXPECT_NE(form.find(" PAYMENT "), std::string::npos) << form;
  EXPECT_NE(form.find("Date                300424  "), std::string::npos) << form;
  EXPECT_NE(form.find("BANK CHARGES"), std::string::npos) << form;
  EXPECT_NE(form.find("BNK        Bank charges"), std::string::npos) << form;
  EXPECT_NE(form.find("      5.00"), std::string::npos) << form;
  EXPECT_NE(run.screens[2].find("BANK CHARGES           5.00            Posted"), std::string::npos) << run.screens[2];
  EXPECT_NE(run.screens[3].find("Its entry is posted already: P pairs it - Press any key"), std::string::npos)
      << run.screens[3];
  EXPECT_NE(run.screens[4].find("BANK CHARGES           5.00            Posted"), std::string::npos) << run.screens[4];
  EXPECT_NE(run.screens[5].find("Printed to PRINTER.PRN - Press any key"), std::string::npos) << run.screens[5];
  EXPECT_NE(run.screens[6].find("No errors were found - Press any key"), std::string::npos) << run.screens[6];

  // The new entry is the last record: presented, on the payments chain of
  // page 1, analysed to the bank charges account.
  CompanyBook after;
  int companyRecord = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "STMT", after, companyRecord)));
  const int posted = static_cast<int>(after.trans.size()) - 1;
  ASSERT_GT(posted, earlierCharge);
  const TranRecord& charge = after.trans[static_cast<std::size_t>(posted)];
  EXPECT_EQ(charge.gross, 500);
  EXPECT_EQ(charge.date, 240430);
  EXPECT_EQ(charge.chain, 'P');
  EXPECT_EQ(charge.nominalAccount, 3);
  EXPECT_EQ(charge.presentation, 'Y');
  EXPECT_EQ(StatusOf(Statuses(home), records.cheque), 'Y');

  // Only the interest is left as an anomaly, and the cashbook's payments
  // on the report include the charge: 58.75 + 20.00 + 7.00 + 2 x 9.99 +
  // 2 x 25.00 + 12.34 + 4.00 + 5.00.
  const std::string printed = Printed(home);
  EXPECT_EQ(printed.find("BANK CHARGES"), std::string::npos) << printed;
  EXPECT_NE(printed.find("INTEREST"), std::string::npos) << printed;
  EXPECT_NE(printed.find("LESS Total payments   in the cashbook                      177.07"), std::string::npos)
      << printed;
}

TEST(StatementReview, EscapeLeavesWithoutMarking) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  const std::string before = Statuses(home);
  const testing::ProgramRun run = testing::RunProgram("BKVERIFY", "1april.csv{Enter}{Enter}{Esc}N{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  EXPECT_NE(run.finalScreen.find("MAIN MENU"), std::string::npos) << run.finalScreen;
  EXPECT_EQ(Statuses(home), before);
  EXPECT_TRUE(testing::ReadFileBytes(home.File("DATA/STMTLOGSTMT")).empty());
}

TEST(StatementReview, ALineImportedBeforeIsShownAndCounted) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  std::ostringstream out;
  std::ostringstream err;
  ASSERT_EQ(ImportStatementCommand(home.File("april.csv"), 1, "", out, err), 0) << err.str();
  platform::CloseAllFiles();
  const std::string before = Statuses(home);

  const testing::ProgramRun run = testing::RunProgram("BKVERIFY", "1april.csv{Enter}{Enter}{Screen}{Esc}Y");
  ASSERT_EQ(run.screens.size(), 1u);
  // Six lines marked before and six seen and left unmatched.
  EXPECT_NE(run.screens[0].find("12 lines, account 1 - 12 imported before"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("BANK CHARGES           5.00            Not in books"), std::string::npos)
      << run.screens[0];
  EXPECT_NE(run.screens[0].find("  47.00            Imported"), std::string::npos) << run.screens[0];
  EXPECT_EQ(Statuses(home), before);
}

TEST(StatementReview, PairByHandFromThePopUpList) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("april.csv"), kAprilCsv);
  // Line 7 (the first card payment): P, the second entry of the list,
  // Enter; then P on the bank charge, which no entry can be.
  const testing::ProgramRun run = testing::RunProgram(
      "BKVERIFY", "1april.csv{Enter}{Enter}{Down}{Down}{Down}{Down}{Down}{Down}P{Screen}{Down}{Enter}{Screen}"
                  "{Down}{Down}{Down}{Down}P{Screen}x{Esc}Y");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_NE(run.screens[0].find("Pair with which entry?"), std::string::npos) << run.screens[0];
  EXPECT_NE(run.screens[0].find("│ page 0001 15.04.24           Stationery World                 9.99  │"), std::string::npos)
      << run.screens[0];
  EXPECT_NE(run.screens[1].find("CARD STATIONERY        9.99            Paired"), std::string::npos) << run.screens[1];
  EXPECT_NE(run.screens[1].find("Line 8: books page 0001 15.04.24 Stationery World"), std::string::npos)
      << run.screens[1];
  EXPECT_NE(run.screens[2].find("No free entry of the books has this amount - Press any key"), std::string::npos)
      << run.screens[2];
}

// The shop's fortnight in the review: possible matches are offered with
// their entry first and paired with A or P (the three counter credits all
// with the paying-in slip), lines not certain or possible may be posted,
// and a rejection is kept in the statement log for the next import.
TEST(StatementReview, PossibleMatchesRejectionsAndLinesNotCertain) {
  testing::TempInstallation home;
  CompanyBook book;
  const statement_fixture::ShopRecords shop = statement_fixture::BuildShopBook(book);
  InstallBook(home, book);
  OpenDataFiles();
  testing::WriteFileBytes(home.File("may.csv"), statement_fixture::kShopMayCsv);
  StatementImport import;
  ASSERT_TRUE(PrepareStatementImport(home.File("may.csv"), "", 1, import).ok());
  StatementReview review = StartReview(import);
  const std::vector<std::string> results = Results(review);
  ASSERT_GE(results.size(), 13u);
  EXPECT_EQ(std::vector<std::string>(results.begin(), results.begin() + 13),
            (std::vector<std::string>{"Possible", "Matched", "Matched", "Possible", "Possible", "Possible", "Matched",
                                      "Possible", "Not certain", "Matched", "Matched", "Possible", "Not in books"}));
  const auto recordOf = [&](int item) { return item < 0 ? -1 : import.items[static_cast<std::size_t>(item)].record; };

  // P on the Adobe line offers the entry a penny apart first.
  review.current = 0;
  std::string reason;
  const std::vector<int> candidates = PairCandidates(review, reason);
  ASSERT_FALSE(candidates.empty()) << reason;
  EXPECT_EQ(recordOf(candidates[0]), shop.adobe);
  PairRow(review, candidates[0]);
  EXPECT_EQ(ReviewResultText(review, 0), "Paired");

  // A on one counter credit pairs all three with the slip; R on one
  // leaves the others paired, and P on it pairs it again.
  review.current = 4;
  EXPECT_EQ(AcceptRow(review), "");
  for (int row : {3, 4, 5}) EXPECT_EQ(recordOf(review.pairs[static_cast<std::size_t>(row)]), shop.slip) << row;
  review.current = 3;
  EXPECT_EQ(RejectRow(review), "");
  EXPECT_EQ(review.pairs[3], -1);
  EXPECT_EQ(recordOf(review.pairs[4]), shop.slip);
  const std::vector<int> slip = PairCandidates(review, reason);
  ASSERT_FALSE(slip.empty()) << reason;
  EXPECT_EQ(recordOf(slip[0]), shop.slip);
  PairRow(review, slip[0]);
  for (int row : {3, 4, 5}) EXPECT_EQ(recordOf(review.pairs[static_cast<std::size_t>(row)]), shop.slip) << row;

  // The interest, not certain, and the Royal Mail line, possible, may be
  // posted; R on the Royal Mail line rejects the entry offered.
  for (int row : {7, 8, 12}) {
    review.current = row;
    EXPECT_EQ(CanPostRow(review), "") << row;
  }
  review.current = 7;
  EXPECT_EQ(RejectRow(review), "");
  EXPECT_EQ(ReviewResultText(review, 7), "Rejected");
  EXPECT_EQ(RejectRow(review), "This line is not matched");
  // Viking Direct: paired, then rejected.
  review.current = 11;
  EXPECT_EQ(AcceptRow(review), "");
  EXPECT_EQ(RejectRow(review), "");

  // Seven entries for nine lines: the three credits present one slip.
  EXPECT_EQ(PairCount(review), 7);
  int marked = 0;
  EXPECT_TRUE(MarkAndRemember(import, review.pairs, marked, RejectionsToKeep(review)).ok());
  EXPECT_EQ(marked, 7);
  platform::CloseAllFiles();
  const std::string statuses = Statuses(home);
  for (int record : {shop.adobe, shop.slip, shop.smith1, shop.window}) EXPECT_EQ(StatusOf(statuses, record), 'X');
  for (int record : {shop.royalMail, shop.viking, shop.postOffice}) EXPECT_EQ(StatusOf(statuses, record), ' ');
  const std::string log = testing::ReadFileBytes(home.File("DATA/STMTLOGSTMT"));
  EXPECT_NE(log.find(" rejected " + std::to_string(shop.royalMail) + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" rejected " + std::to_string(shop.viking) + "\n"), std::string::npos) << log;
  EXPECT_NE(log.find(" marked " + std::to_string(shop.slip) + "\n"), std::string::npos) << log;

  // The next import: the rejections hold, the three credits are imported.
  OpenDataFiles();
  StatementImport again;
  ASSERT_TRUE(PrepareStatementImport(home.File("may.csv"), "", 1, again).ok());
  for (int row : {7, 11}) EXPECT_EQ(again.matches[static_cast<std::size_t>(row)].kind, MatchKind::kNotFound) << row;
  for (int row : {0, 3, 4, 5}) EXPECT_EQ(again.matches[static_cast<std::size_t>(row)].kind, MatchKind::kAlreadyImported);
  EXPECT_EQ(again.matches[8].kind, MatchKind::kNotCertain);
}

// The printout after F10 on the shop's fortnight: each line left says what
// it is, and the Adobe line paired with the entry a penny apart keeps the
// difference on the schedule.
TEST(StatementReview, TheScheduleSaysNotCertainAndPossibleMatch) {
  testing::TempInstallation home;
  CompanyBook book;
  statement_fixture::BuildShopBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("CASHBOOK.INI"),
                          "printer_check=N\nprinter_name=PLAIN\ndisplay=C\nprint_to_port=1\n"
                          "printer_output=file:PRINTER.PRN\n");
  testing::WriteFileBytes(home.File("may.csv"), statement_fixture::kShopMayCsv);
  Shared().startedFromMenu.clear();
  const testing::ProgramRun run =
      testing::RunProgram("CASHBOOK", "1{Enter}91may.csv{Enter}{Enter}{Screen}A{F10}Yx{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal) << run.runtimeError << " " << run.runtimeMessage << run.finalScreen;
  ASSERT_GE(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("Line 2: may be page 0001 03.05.24 Adobe Systems 15.37 - A or P pairs, R rejects"),
            std::string::npos)
      << run.screens[0];
  const std::string printed = Printed(home);
  for (const char* line : {
           "P 0001 ADOBE *CR      15.37                 15.38                 AMOUNT DIFFERS",
           "R      COUNTER C                                      250.00      POSSIBLE MATCH",
           "P      ROYAL MAI                             8.40                 POSSIBLE MATCH",
           "P      OVERDRAFT                             3.20                 NOT CERTAIN",
           "P      WINDOW CL                            35.00                 REF. NOT FOUND",
           "                      Current Account - UNPRESENTED ITEMS",
       }) {
    EXPECT_NE(printed.find(line), std::string::npos) << line << "\n" << printed;
  }
}

}  // namespace
}  // namespace cashbook::stmtimport
