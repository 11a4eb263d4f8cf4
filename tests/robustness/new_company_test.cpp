// A company set up but without its first cashbook page yet (nothing posted)
// is a normal state of the books: every function program must run on it
// and come back to the main menu, never stop on a page record that does
// not exist.
#include <gtest/gtest.h>

#include <string>

#include "common/posting.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"

namespace cashbook {
namespace {

struct ProgramKeys {
  const char* name;
  const char* program;
  const char* functionCode;
  const char* keys;  // keys that end at the main menu
};

class NewCompanyTest : public ::testing::TestWithParam<ProgramKeys> {};

TEST_P(NewCompanyTest, RunsAndReturnsToTheMenu) {
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "NEWC", "New Company Ltd");
  SetAccount(book, 1, "Current Account", 100000);
  SetAccount(book, 6, "Petty Cash", 5000);
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));

  const ProgramKeys& keys = GetParam();
  testing::PrepareCompany(1, keys.functionCode);
  const testing::ProgramRun run = testing::RunProgram(keys.program, std::string(keys.keys) + "{Screen}");
  EXPECT_EQ(run.runtimeError, 0) << run.runtimeMessage << "\n" << run.finalScreen;
  ASSERT_FALSE(run.screens.empty()) << run.finalScreen;
  EXPECT_NE(run.screens.back().find("MAIN MENU"), std::string::npos) << run.screens.back();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NewCompanyTest,
    ::testing::Values(ProgramKeys{"IntegrityCheck", "BKVERIFY", "1", "Yx"},
                      ProgramKeys{"Reconciliation", "BKVERIFY", "7", "{Esc}{Esc}"},
                      ProgramKeys{"NominalHistory", "NOMHIST", "4", "{Esc}"},
                      ProgramKeys{"VatReport", "VATWORK", "3", "P{Esc}x{Esc}"},
                      ProgramKeys{"NominalMaintenance", "NOMEDIT", "5", "{Esc}"},
                      ProgramKeys{"YearEnd", "YEAREND", "6", "YYYx"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
