// What a new user meets in a real terminal, where the clock has fractions
// of a second, the window can shrink and TERM can be anything.
#include <gtest/gtest.h>

#include <string>

#include "common/demo_installation.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

const std::string kCashbook = CASHBOOK_BINARY_DIR "/cashbook";
const std::string kCodeListTitle = "N O M I N A L   C O D E S";

TEST(FirstUseInTerminal, ATerminalThatCannotPlaceTheCursorIsRefused) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  for (const char* term : {"dumb", "no-such-terminal"}) {
    SCOPED_TRACE(term);
    testing::TmuxOptions options;
    options.term = term;
    // Standard error goes to a file: the pane's last screen may be gone
    // by the time the ended command is looked at.
    const std::string errors = home.File("stderr.txt");
    testing::TmuxSession session(
        {"/bin/sh", "-c", "exec \"$0\" --home \"$1\" 2>\"$2\"", kCashbook, home.path(), errors},
        options);
    ASSERT_TRUE(session.started());
    EXPECT_EQ(session.WaitForExit(), 64);
    EXPECT_NE(testing::ReadFileBytes(errors).find(std::string("the terminal type \"") + term +
                                                  "\" is not known"),
              std::string::npos)
        << testing::ReadFileBytes(errors);
  }
}

// The nominal search field opens the code list by itself only after five
// seconds without a key.  Tried several times, since the real clock starts
// each wait at a different fraction of a second.
TEST(FirstUseInTerminal, TheCodeListWaitsForItsTimeLimit) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 50, 3);
  ASSERT_TRUE(built.ok()) << built.text();
  testing::TmuxSession session({kCashbook, "--home", home.path()});
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendText("4");
  ASSERT_TRUE(session.WaitFor("(F)ind nominal"));
  for (int attempt = 1; attempt <= 6; ++attempt) {
    SCOPED_TRACE(attempt);
    session.SendText("F");
    ASSERT_TRUE(session.WaitFor("Search for which nominal"));
    EXPECT_EQ(session.Capture().find(kCodeListTitle), std::string::npos) << session.Capture();
    session.SendKeys({"Escape"});
    if (session.Capture().find(kCodeListTitle) != std::string::npos) {
      ASSERT_TRUE(session.WaitForGone(kCodeListTitle));
      session.SendKeys({"Escape"});
    }
    ASSERT_TRUE(session.WaitForGone("Search for which nominal"));
  }
}

// While the window is too small to show the screen, keys wait: the user
// cannot see what they would answer.
TEST(FirstUseInTerminal, KeysWaitWhileTheWindowIsTooSmall) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 20, 3);
  ASSERT_TRUE(built.ok()) << built.text();
  testing::TmuxSession session({kCashbook, "--home", home.path()});
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  ASSERT_TRUE(session.Resize(60, 20));
  ASSERT_TRUE(session.WaitFor("Please make this window larger"));
  session.SendText("Y");
  // Had the Y been taken, the package would end at once.
  EXPECT_EQ(session.WaitForExit(1.5), -1) << "a key was taken while the window was too small";
  ASSERT_TRUE(session.Resize(80, 25));
  EXPECT_EQ(session.WaitForExit(), 0);
}

}  // namespace
}  // namespace cashbook
