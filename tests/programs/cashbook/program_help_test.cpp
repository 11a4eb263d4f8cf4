// F1 at the first prompt of each function program shows that program's
// help screen over the top rows; a key closes it and the prompt waits on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "common/shared_state.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

TEST(ProgramHelp, F1AtEachProgramsPromptShowsItsHelp) {
  struct Case {
    const char* program;
    const char* functionCode;
    const char* title;   // on row 1 while the help is shown
    const char* prompt;  // on the message line before and after
    const char* reach = "";  // keys that reach the prompt
  };
  const std::vector<Case> cases = {
      {"BKVERIFY", "1", "Data Integrity Check", "Continue [Y/N]?"},
      {"BKVERIFY", "7", "Bank Statement Reconciliation", "Which bank account number ?", "{Esc}"},
      {"VATWORK", "2", "VAT Rate Maintenance", "Press [R] to amend rates"},
      {"VATWORK", "3", "VAT Report", "Press [A] to Amend"},
      {"NOMHIST", "4", "Nominal Account History", "(F)ind nominal"},
      {"NOMEDIT", "5", "Nominal Account Maintenance", "Enter account number or N"},
      {"YEAREND", "6", "Year-End Processing", "Are you sure that you wish to proceed"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.program + std::string(":") + c.functionCode);
    testing::TempInstallation home;
    const Status built = BuildDemoInstallation(home.path(), 20, 1);
    ASSERT_TRUE(built.ok()) << built.text();
    Shared() = SharedState{};
    testing::PrepareCompany(1, c.functionCode);
    const testing::ProgramRun run = testing::RunProgram(c.program, c.reach + std::string("{Screen}{F1}{Screen}{Esc}{Screen}"));
    ASSERT_EQ(run.screens.size(), 3u);
    const std::string firstRow = run.screens[1].substr(0, run.screens[1].find('\n'));
    EXPECT_NE(firstRow.find(c.title), std::string::npos) << run.screens[1];
    EXPECT_TRUE(run.screens[2] == run.screens[0]) << "the screen did not come back:\n" << run.screens[2];
    EXPECT_NE(run.screens[2].find(c.prompt), std::string::npos) << run.screens[2];
  }
}

}  // namespace
}  // namespace cashbook
