// A receipt typed from the keyboard in a real terminal: from the main
// menu to the account's page, the entry form field by field, F1 help on
// the way, and back to the menu; the books then hold the receipt.
#include <gtest/gtest.h>

#include "common/posting.h"
#include "tests/common/books_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

TEST(TxentryInTerminal, AReceiptTypedFromTheKeyboard) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  testing::WriteBooksInstallation(testing::BooksCompany(true));
  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Receipts and payments"));
  session.SendText("8");
  ASSERT_TRUE(session.WaitFor("Which account ?"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Opening Sale"));
  session.SendText("r");
  ASSERT_TRUE(session.WaitFor("Enter the date: DDMM"));
  session.SendKeys({"F1"});
  ASSERT_TRUE(session.WaitFor("Receipts and Payments - Help"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Enter the date: DDMM"));
  session.SendText("170425");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Who the money came from"));
  session.SendText("Opening Sale");  // typed before: nominal, VAT code and amount follow
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Paying-in or other reference"));
  session.SendText("INV2");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("A comment"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Nominal: code"));
  EXPECT_TRUE(session.WaitFor("SAL        Sales"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("The amount, VAT included"));
  session.SendText("240");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("VAT code 1 to 10"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("worked out from the rate"));
  EXPECT_TRUE(session.WaitFor("40.00"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("R 17.04.25 Opening Sale         INV2          240.00                40.00 SAL"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Which account ?"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);

  CompanyBook book;
  int record = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), testing::kBooksCode, book, record)));
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  EXPECT_EQ(book.nominals[testing::kSales].total, 12000 + 24000);
}

// F4 in a real terminal: the schedule of standing orders, an order typed
// on its form with the nominal code list (F2) and an amount, written to
// the schedule file.
TEST(TxentryInTerminal, AStandingOrderTypedFromTheKeyboard) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  testing::WriteBooksInstallation(testing::BooksCompany(true));
  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Receipts and payments"));
  session.SendText("8");
  ASSERT_TRUE(session.WaitFor("Which account ?"));
  session.SendKeys({"F4"});
  ASSERT_TRUE(session.WaitFor("No standing orders or direct debits yet"));
  session.SendText("a");
  ASSERT_TRUE(session.WaitFor("NEW STANDING ORDER"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("P paid out"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Who is paid"));
  session.SendText("Landlord");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Reference of every entry"));
  session.SendText("DD");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("Nominal: code"));
  session.SendKeys({"F2"});
  ASSERT_TRUE(session.WaitFor("PUR"));
  session.SendKeys({"Down", "Down", "Enter"});
  ASSERT_TRUE(session.WaitFor("RNT        Rent"));
  ASSERT_TRUE(session.WaitFor("VAT code 1 to 10"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("The amount, VAT included"));
  session.SendText("500");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("The first date it falls due"));
  session.SendText("010425");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("W every N weeks"));
  session.SendText("d");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("The day of the month"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("The last date it may fall due"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("B1 P Landlord             RNT  9     500.00 01.04.25 day 1"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Which account ?"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);
  const std::string schedule = testing::ReadFileBytes(home.File(std::string("DATA/SCHEDULE") + testing::kBooksCode));
  EXPECT_NE(schedule.find("\nB1 | P | Landlord | DD | RNT |  | 500.00 | 2025-04-01 | day 1 |  | \n"), std::string::npos)
      << schedule;
}

}  // namespace
}  // namespace cashbook
