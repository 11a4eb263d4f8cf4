// The cashbook executable driven from outside, as a batch job would: key
// script in, screens and exit status out.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "common/company_lock.h"
#include "common/demo_installation.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

// Only the symbolic link test needs this path; Run() leaves the command's binary at its default.
const std::string kBinary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";

// Shared by the plain tests here and, through MenuRoundTripTest, by the parameterised ones. Each
// test works on its own freshly built installation.
class CommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status built = BuildDemoInstallation(home_.path(), 300, 7);
    // A fatal failure in SetUp makes googletest skip the test body, so no test runs against a
    // half-built installation.
    ASSERT_TRUE(built.ok()) << built.text();
  }

  // Runs the binary headless with `keys`; returns its exit status.
  int Run(const std::string& keys, const std::string& extra = "") {
    // `extra` goes after the headless arguments, which is how a test adds --run, --company or
    // --date. Without it the run starts at the company selection. Only the error stream is given a
    // file, stderr.txt.
    testing::CashbookCommand command;
    command.home = home_.path();
    command.arguments =
        testing::HeadlessArguments(home_.File("keys.txt"), keys, home_.File("screens.txt")) + " " + extra;
    command.err = home_.File("stderr.txt");
    return testing::RunCashbook(command);
  }

  std::string Screens() { return ReadFileBytes(home_.File("screens.txt")); }

  TempInstallation home_;
};

TEST_F(CommandLineTest, MenuChoosesCompanyAndLeavesAfterConfirmation) {
  // The first {Esc} is answered N and must stay in the package; the second, answered Y, leaves it.
  // The two {Screen} keys record the company selection and then the main menu.
  EXPECT_EQ(Run("{Screen}1{Enter}{Screen}{Esc}N{Esc}Y"), platform::kExitNormal);
  const std::string screens = Screens();
  EXPECT_NE(screens.find("SELECT COMPANY"), std::string::npos);
  EXPECT_NE(screens.find("Demo Trading Ltd"), std::string::npos);
  EXPECT_NE(screens.find("MAIN MENU"), std::string::npos);
  EXPECT_NE(screens.find("Bank statement reconciliation"), std::string::npos);
}

TEST_F(CommandLineTest, ExhaustedScriptHasItsOwnStatus) {
  // The keys stop at the main menu with no {Esc}Y, so the run cannot end normally.
  EXPECT_EQ(Run("1{Enter}"), platform::kExitScriptExhausted);
  // The final screen is recorded when the run ends.
  EXPECT_NE(Screens().find("MAIN MENU"), std::string::npos);
}

TEST_F(CommandLineTest, UnknownCompanyIsRefusedOnTheMenu) {
  // The refusal does not end the run: the remaining keys still leave the package in the usual way,
  // with the normal status.
  EXPECT_EQ(Run("9{Enter}{Screen}{Enter}{Esc}Y"), platform::kExitNormal);
  EXPECT_NE(Screens().find("There is no company 9"), std::string::npos);
}

// The date is the run's own: the same script on the same --date gives the
// same screens and printer output, and the date panel of the screens and
// the report headings shows that date.
TEST_F(CommandLineTest, SameScriptOnTheSameDateGivesTheSameOutput) {
  // The script has no final confirmation to leave, so both runs are expected to end with the
  // exhausted status.
  const std::string keys = "{Screen}A1{Enter}999{Enter}{Esc}1{Enter}P{Screen}{Esc}";
  std::string screens[2];
  std::string printed[2];
  // The run saves its selections: the second starts from the same files.
  fs::copy(home_.File("DATA"), home_.File("DATA.FIRST"), fs::copy_options::recursive);
  for (int run = 0; run < 2; ++run) {
    // Clears the first run's printout, so that the second comparison cannot pass on a file left
    // behind. Removing a file that does not exist is no error.
    fs::remove(home_.File("report.prn"));
    if (run == 1) {
      // The folder has to go first: a plain recursive copy fails on files that already exist, and
      // any file the first run added would stay.
      fs::remove_all(home_.File("DATA"));
      fs::copy(home_.File("DATA.FIRST"), home_.File("DATA"), fs::copy_options::recursive);
    }
    EXPECT_EQ(Run(keys, "--run VATWORK:3 --company 1 --date 1995-03-31 --printer-out " + home_.File("report.prn")),
              platform::kExitScriptExhausted);
    // Both runs write to the same files, so the results are taken before the next run replaces
    // them.
    screens[run] = Screens();
    printed[run] = ReadFileBytes(home_.File("report.prn"));
  }
  EXPECT_NE(printed[0].find("NET DUE TO CUSTOMS AND EXCISE"), std::string::npos);
  EXPECT_NE(screens[0].find("31.03.95"), std::string::npos);
  EXPECT_NE(printed[0].find("31.03.95"), std::string::npos);
  // Comparing inside EXPECT_TRUE keeps a failure to the short message instead of printing both
  // texts in full.
  EXPECT_TRUE(screens[0] == screens[1]) << "the screens differ";
  EXPECT_TRUE(printed[0] == printed[1]) << "the printer output differs";
}

TEST_F(CommandLineTest, BadCommandLinesAreRefused) {
  EXPECT_EQ(Run("", "--run NOMHIST"), platform::kExitUsage);
  EXPECT_EQ(Run("", "--run NOSUCHPROGRAM --company 1"), platform::kExitUsage);
  EXPECT_EQ(Run("", "--run NOMHIST --company 9"), platform::kExitUsage);
  // Here the options are good and the key script is at fault: an unknown key name gives the same
  // usage status.
  EXPECT_EQ(Run("{Nonsense}"), platform::kExitUsage);
  // In turn: a month without its leading zero, 29 February in a year that is not a leap year, a
  // real date in a year that is not accepted, month 13, and the wrong order of parts.
  for (const char* date : {"1995-3-31", "1995-02-29", "2050-01-01", "1995-13-01", "31.03.95"}) {
    EXPECT_EQ(Run("", std::string("--date ") + date), platform::kExitUsage) << date;
  }
}

TEST_F(CommandLineTest, SettingsScreenKeepsTheMenuSettings) {
  // Monochrome display, then printing to a file of its own.
  EXPECT_EQ(Run("1{Enter}SM{Enter}{Enter}{Enter}{Enter}Y{Enter}F{Enter}"
                "{CtrlBksp}out.txt{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}Y"),
            platform::kExitNormal);
  const std::string settings = ReadFileBytes(home_.File("CASHBOOK.INI"));
  // The closing newline pins the whole value, so a longer one that merely begins with the same
  // text does not match.
  EXPECT_NE(settings.find("display=M\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("print_to_port=1\n"), std::string::npos) << settings;
  EXPECT_NE(settings.find("printer_output=file:out.txt\n"), std::string::npos) << settings;
}

TEST_F(CommandLineTest, BatchRunOfAWritingProgramRespectsTheCompanyLock) {
  // The test process holds the lock itself while the binary runs as another process. The lock
  // object must therefore outlive the first two runs.
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  ASSERT_EQ(lock.Take(home_.File(CompanyLockFileName("DATA/", "DEMO")), "YEAREND", holder, error),
            LockResult::Taken)
      << error;
  // The refusal names the program given to Take(), so the user learns what is holding the company.
  EXPECT_EQ(Run("Y", "--run BKVERIFY:1 --company 1"), platform::kExitCompanyInUse);
  EXPECT_NE(ReadFileBytes(home_.File("stderr.txt")).find("YEAREND in use by"), std::string::npos);
  // Reading is allowed while the company is held.
  EXPECT_EQ(Run("{Esc}{Esc}Y", "--run NOMHIST --company 1"), platform::kExitNormal);
  // With the lock released, the program refused above must run, which shows that the lock alone
  // stood in its way.
  lock.Release();
  EXPECT_EQ(Run("Yx{Esc}Y", "--run BKVERIFY:1 --company 1"), platform::kExitNormal);
}

TEST_F(CommandLineTest, ProgramStartedByItsOwnNameGoesToTheMenu) {
  // The link gives the executable the name of one of its function programs. With no --run option,
  // it must still open at the company selection and not in that program.
  const std::string link = home_.File("BKVERIFY");
  fs::create_symlink(kBinary, link);
  testing::CashbookCommand command;
  command.binary = link;
  command.home = home_.path();
  command.arguments = testing::HeadlessArguments(home_.File("keys.txt"), "{Screen}{Esc}Y", home_.File("screens.txt"));
  const int status = testing::RunCashbook(command);
  ASSERT_NE(status, -1) << "ended by a signal";
  EXPECT_EQ(status, platform::kExitNormal);
  EXPECT_NE(Screens().find("SELECT COMPANY"), std::string::npos);
}

}  // namespace
}  // namespace cashbook

namespace cashbook {
namespace {

// Each function program started from the main menu comes back to it.
struct MenuRoundTrip {
  // Becomes the suffix of the test's name, so it must be unique in the list and hold only letters,
  // digits or underscores.
  const char* name;
  const char* keys;          // after choosing company 1
  const char* expectedText;  // seen on a recorded screen
};

// Takes the installation, Run() and Screens() from CommandLineTest and adds the parameter, so
// every entry of the list runs on fresh data.
class MenuRoundTripTest : public CommandLineTest,
                          public ::testing::WithParamInterface<MenuRoundTrip> {};

TEST_P(MenuRoundTripTest, RunsTheFunctionAndReturnsToTheMenu) {
  const MenuRoundTrip& trip = GetParam();
  // An entry's keys must end back on the main menu, because the part added here records that
  // screen and leaves. NominalHistory, for one, becomes 1{Enter}4{Screen}{Esc}{Screen}{Esc}Y.
  const std::string keys = std::string("1{Enter}") + trip.keys + "{Screen}{Esc}Y";
  EXPECT_EQ(Run(keys), platform::kExitNormal) << ReadFileBytes(home_.File("stderr.txt"));
  const std::string screens = Screens();
  EXPECT_NE(screens.find(trip.expectedText), std::string::npos) << screens;
  // The last recorded screen before leaving is the main menu again.
  const auto lastMenu = screens.rfind("MAIN MENU");
  ASSERT_NE(lastMenu, std::string::npos);
  // Positions in the recording follow the order of the screens, so a menu found after the
  // function's text proves the return. The menu seen before the function started would not satisfy
  // this.
  EXPECT_GT(lastMenu, screens.find(trip.expectedText));
}

// The keys differ in how each function is left: the integrity check waits for any key, here x, and
// the reconciliation takes two {Esc} where the others take one.
INSTANTIATE_TEST_SUITE_P(
    Programs, MenuRoundTripTest,
    ::testing::Values(MenuRoundTrip{"IntegrityCheck", "1Y{Screen}x",
                                    "No errors were found - Press any key"},
                      MenuRoundTrip{"NominalHistory", "4{Screen}{Esc}",
                                    "FIND OCCURENCE OF A NOMINAL ACCOUNT"},
                      MenuRoundTrip{"Reconciliation", "7{Screen}{Esc}{Esc}",
                                    "BANK STATEMENT RECONCILIATION"},
                      MenuRoundTrip{"VatRates", "2{Screen}{Esc}", "VAT RATE MAINTENANCE"},
                      MenuRoundTrip{"VatReport", "3{Screen}{Esc}", "PRINT VAT REPORT"},
                      MenuRoundTrip{"NominalMaintenance", "5{Screen}{Esc}",
                                    "NOMINAL ACCOUNT MAINTENANCE"},
                      MenuRoundTrip{"YearEnd", "6{Screen}{Esc}",
                                    "Are you sure that you wish to proceed"},
                      MenuRoundTrip{"NominalReport", "A{Screen}{Esc}", "INCOME LESS EXPENDITURE"},
                      MenuRoundTrip{"VatReturn", "B{Screen}{Esc}", "Box 5  Net VAT to"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
