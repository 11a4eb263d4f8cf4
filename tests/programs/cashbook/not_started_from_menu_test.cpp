// A function program that finds the SharedState not filled by the main
// menu chains to CASHBOOK before it shows or writes anything.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/demo_installation.h"
#include "common/shared_state.h"
#include "tests/support/program_harness.h"
#include "tests/support/file_snapshot.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

// Every file of the installation with its bytes.
testing::FileSnapshot Files(const testing::TempInstallation& home) { return testing::FilesUnder(home.path()); }

struct Row {
  const char* program;
  const char* functionCode;
  const char* title;  // the program's own screen title
};

TEST(NotStartedFromTheMenu, EveryProgramChainsBackAtOnce) {
  const Row rows[] = {
      {"BKVERIFY", "1", "DATA INTEGRITY CHECK"},  {"BKVERIFY", "7", "RECONCILIATION"},
      {"VATWORK", "2", "VAT RATE MAINTENANCE"},    {"VATWORK", "3", "VAT REPORT"},
      {"NOMHIST", "4", "NOMINAL"},                 {"NOMEDIT", "5", "NOMINAL ACCOUNT"},
      {"YEAREND", "6", "YEAR END PROCESSING"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(std::string(row.program) + ":" + row.functionCode);
    testing::TempInstallation home;
    const Status built = BuildDemoInstallation(home.path(), 60, 3);
    ASSERT_TRUE(built.ok()) << built.text();
    testing::PrepareCompany(1, row.functionCode);
    for (const std::string startedFromMenu : {"N", ""}) {
      Shared().startedFromMenu = startedFromMenu;
      const auto before = Files(home);
      const testing::ProgramRun run = testing::RunProgram(row.program, "{Screen}");
      ASSERT_EQ(run.screens.size(), 1u);
      EXPECT_NE(run.screens[0].find("SELECT COMPANY"), std::string::npos) << "the main menu starts";
      EXPECT_EQ(run.screens[0].find(row.title), std::string::npos) << run.screens[0];
      EXPECT_TRUE(Files(home) == before) << "a file changed";
    }
    // Started from the menu, the same program shows its own screen.
    Shared().startedFromMenu = "Y";
    const testing::ProgramRun started = testing::RunProgram(row.program, "{Screen}");
    ASSERT_EQ(started.screens.size(), 1u);
    EXPECT_NE(started.screens[0].find(row.title), std::string::npos) << started.screens[0];
  }
}

}  // namespace
}  // namespace cashbook
