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

}  // namespace
}  // namespace cashbook
