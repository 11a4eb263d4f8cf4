// The package in a real terminal: choose a company and a function from the
// main menu, see the function program start and do its job, come back and
// leave.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

// One step: keys to send (tmux key names or literal text), then a text to
// wait for on the screen.
struct Step {
  std::vector<std::string> keys;
  bool literal;
  const char* waitFor;
};

struct TerminalTrip {
  const char* name;
  std::vector<Step> steps;  // from the main menu back to it
};

class MenuInTerminal : public ::testing::TestWithParam<TerminalTrip> {};

TEST_P(MenuInTerminal, RunsTheFunctionAndComesBack) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 200, 3);
  ASSERT_TRUE(built.ok()) << built.text();

  testing::TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  EXPECT_TRUE(session.WaitFor("╔"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  for (const Step& step : GetParam().steps) {
    if (step.literal) {
      for (const std::string& text : step.keys) session.SendText(text);
    } else {
      session.SendKeys(step.keys);
    }
    ASSERT_TRUE(session.WaitFor(step.waitFor));
  }
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  EXPECT_EQ(session.WaitForExit(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Programs, MenuInTerminal,
    ::testing::Values(
        TerminalTrip{"IntegrityCheck",
                     {{{"1"}, true, "DATA INTEGRITY CHECK"},
                      {{"Y"}, true, "No errors were found - Press any key"},
                      {{"x"}, true, "MAIN MENU"}}},
        TerminalTrip{"Reconciliation",
                     {{{"7"}, true, "BANK STATEMENT RECONCILIATION"},
                      {{"Escape"}, false, "Which bank account number"},
                      {{"Escape"}, false, "MAIN MENU"}}},
        TerminalTrip{"NominalHistory",
                     {{{"4"}, true, "FIND OCCURENCE OF A NOMINAL ACCOUNT"},
                      {{"Escape"}, false, "MAIN MENU"}}},
        TerminalTrip{"VatRates",
                     {{{"2"}, true, "VAT RATE MAINTENANCE"},
                      {{"Escape"}, false, "MAIN MENU"}}},
        TerminalTrip{"VatReport",
                     {{{"3"}, true, "PRINT VAT REPORT"},
                      {{"Escape"}, false, "MAIN MENU"}}},
        TerminalTrip{"NominalMaintenance",
                     {{{"5"}, true, "NOMINAL ACCOUNT MAINTENANCE"},
                      {{"Down"}, false, "Account Number       2"},
                      {{"Escape"}, false, "MAIN MENU"}}},
        // The settings screen: Escape in the printer list closes the list
        // only, leaving with a change asks, Escape there goes back to the
        // field, N leaves the change unsaved.
        TerminalTrip{"Settings",
                     {{{"S"}, true, "MENU SETTINGS"},
                      {{"Down", "Down", "Down"}, false, "ESC keeps it"},
                      {{"Escape"}, false, "Y prints reports"},
                      {{"Y"}, true, "Y prints reports"},
                      {{"Escape"}, false, "Save the changes [Y/N/Esc] ? Y"},
                      {{"Escape"}, false, "Y prints reports"},
                      {{"Escape"}, false, "Save the changes [Y/N/Esc] ? Y"},
                      {{"N"}, true, "MAIN MENU"}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
