// A bookkeeper's first start in a real terminal: an empty home, the offer
// of a new installation, the new company's screens, then the integrity
// check on the new books.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

TEST(SetupInTerminal, FirstStartMakesAnInstallationAndACompany) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation scratch;
  const std::string home = scratch.File("books");
  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("Create a new installation here [Y/N] ?"));
  session.SendText("Y");
  ASSERT_TRUE(session.WaitFor("Enter the name of the company"));
  session.SendText("Tmux Traders");
  session.SendKeys({"Enter"});
  session.SendText("TMUX");
  session.SendKeys({"Enter"});
  session.SendText("4");
  session.SendKeys({"Enter"});
  session.SendText("2026");
  session.SendKeys({"Enter", "Enter", "Enter"});  // no VAT number, not registered
  ASSERT_TRUE(session.WaitFor("BANK AND CASH ACCOUNTS"));
  session.SendText("Bank");
  session.SendKeys({"Enter"});
  session.SendText("250.00");
  session.SendKeys({"Enter"});
  for (int i = 0; i < 9; ++i) session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("NOMINAL ACCOUNTS"));
  ASSERT_TRUE(session.WaitFor("61 nominal accounts"));
  session.SendKeys({"F1"});
  ASSERT_TRUE(session.WaitFor("Company Setup Help"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitForGone("Company Setup Help"));
  session.SendKeys({"Enter", "Enter", "Enter", "Enter", "Enter"});  // chart, defaults, transfer accounts
  ASSERT_TRUE(session.WaitFor("Create this company [Y/N] ?"));
  EXPECT_TRUE(session.WaitFor("April 2026 to March 2027"));
  session.SendText("Y");
  ASSERT_TRUE(session.WaitFor("Company TMUX is company 1"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  EXPECT_TRUE(session.WaitFor("Tmux Traders"));
  session.SendText("1");
  ASSERT_TRUE(session.WaitFor("[Y/N]"));
  session.SendText("Y");
  ASSERT_TRUE(session.WaitFor("No errors were found"));
  session.SendText("x");
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_TRUE(std::filesystem::exists(home + "/DATA/PAGETMUX"));
}

TEST(SetupInTerminal, DecliningTheInstallationLeavesNoFolder) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation scratch;
  const std::string home = scratch.File("books");
  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("Create a new installation here [Y/N] ?"));
  session.SendText("N");
  EXPECT_EQ(session.WaitForExit(), 0);
  EXPECT_FALSE(std::filesystem::exists(home));
}

}  // namespace
}  // namespace cashbook
