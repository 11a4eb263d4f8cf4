// The package in a real terminal: choose a company and a function from the
// main menu, see the function program start, come back and leave.
#include <gtest/gtest.h>

#include "common/demo_installation.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

TEST(MenuInTerminal, ChainsToTheChosenProgramAndBack) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  std::string error;
  ASSERT_TRUE(BuildDemoInstallation(home.path(), 200, 3, error)) << error;

  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  EXPECT_TRUE(session.WaitFor("╔"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendText("1");
  ASSERT_TRUE(session.WaitFor("DATA INTEGRITY CHECK"));
  session.SendText("N");
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace
}  // namespace cashbook
