// The year end in a real terminal: the bookkeeper chooses the company and
// function 6 in the main menu, answers the questions, reads where the
// backup is, and is back at the main menu; the files are those a year end
// with carry forward leaves.
#include <gtest/gtest.h>

#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/tmux.h"

namespace cashbook::yearend {
namespace {

TEST(YearEndInTerminal, FromTheMainMenuAndBack) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  CompanyBook book;
  const testing::GoldRecords records = testing::BuildGoldBook(book);
  testing::WriteBook(home, book);
  const testing::FileSetSnapshot before = testing::TakeFileSet();

  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendText("6");
  ASSERT_TRUE(session.WaitFor("Are you sure that you wish to proceed [Y/N]? N"));
  EXPECT_TRUE(session.WaitFor("C A S H B O O K   Y E A R - E N D   P R O C E S S I N G"));
  session.SendText("y");
  ASSERT_TRUE(session.WaitFor("Please confirm that you have backed up your data [Y/N]? N"));
  session.SendText("y");
  ASSERT_TRUE(session.WaitFor("Do you wish to carry forward unpresented items [Y/N]?"));
  session.SendText("y");
  ASSERT_TRUE(session.WaitFor("The year end is complete."));
  EXPECT_TRUE(session.WaitFor("BACKUP/GOLD-"));
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);

  const testing::FileSetSnapshot expected =
      testing::ExpectedFileSet(before, testing::GoldResultWithCarry(book, records), true);
  const testing::FileSetSnapshot after = testing::TakeFileSet();
  EXPECT_EQ(after, expected) << testing::Differences(after, expected);
}

}  // namespace
}  // namespace cashbook::yearend
