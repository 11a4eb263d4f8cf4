// Two copies of the package on one installation, each a real process of
// the cashbook binary: one in a terminal (tmux), the other a batch run
// beside it.  What one copy writes must survive what the other does.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "common/company_lock.h"
#include "common/data_files.h"
#include "common/demo_installation.h"
#include "common/shared_state.h"
#include "common/records.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "programs/cashbook/runner.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::TmuxSession;
using testing::WriteFileBytes;

const std::string kBinary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";

class TwoCopiesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status built = BuildDemoInstallation(home_.path(), 300, 7);
    ASSERT_TRUE(built.ok()) << built.text();
  }

  // A batch run of the binary beside the terminal one; its exit status.
  int BatchRun(const std::string& keys, const std::string& arguments) {
    testing::CashbookCommand command;
    command.home = home_.path();
    command.arguments = testing::HeadlessArguments(home_.File("keys.txt"), keys) + " " + arguments;
    command.err = home_.File("stderr.txt");
    return testing::RunCashbook(command);
  }

  CompanyRecord StoredCompany() {
    const std::string control = ReadFileBytes(home_.File("CONTROL"));
    CompanyRecord company;
    if (control.size() >= 2 * 512) Decode(reinterpret_cast<const std::uint8_t*>(control.data()) + 512, company);
    return company;
  }

  TempInstallation home_;
};

TEST_F(TwoCopiesTest, YearEndSurvivesANominalHistoryThatSavesItsSettings) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  const CompanyRecord before = StoredCompany();
  TmuxSession history({kBinary, "--home", home_.path(), "--run", "NOMHIST", "--company", "1"});
  ASSERT_TRUE(history.started());
  ASSERT_TRUE(history.WaitFor("(S)elect accounts to search"));
  // Leave bank account 1 out of the search; the pass ends with Escape.
  history.SendText("S");
  ASSERT_TRUE(history.WaitFor("Press 'Y' to search this account"));
  history.SendText("N");
  history.SendKeys({"Escape"});
  ASSERT_TRUE(history.WaitFor("(S)elect accounts to search"));

  // Meanwhile the other copy closes the year.
  ASSERT_EQ(BatchRun("yyy{Enter}", "--run YEAREND --company 1"), platform::kExitScriptExhausted)
      << ReadFileBytes(home_.File("stderr.txt"));
  const CompanyRecord afterYearEnd = StoredCompany();
  ASSERT_EQ(afterYearEnd.nextFreePage, 11);
  ASSERT_NE(afterYearEnd.nextFreeTransaction, before.nextFreeTransaction);

  // The history keeps its settings.
  history.SendKeys({"Escape"});
  ASSERT_TRUE(history.WaitFor("Retain current specification settings"));
  history.SendText("Y");
  ASSERT_TRUE(history.WaitFor("MAIN MENU"));
  history.Kill();

  const CompanyRecord stored = StoredCompany();
  EXPECT_EQ(stored.nextFreePage, afterYearEnd.nextFreePage);
  EXPECT_EQ(stored.nextFreeTransaction, afterYearEnd.nextFreeTransaction);
  EXPECT_EQ(stored.vatReportSelection, afterYearEnd.vatReportSelection);
  for (int account = 0; account < kAccountCount; ++account) {
    EXPECT_EQ(stored.accounts[account].openingBalance, afterYearEnd.accounts[account].openingBalance)
        << "account " << account + 1;
  }
  EXPECT_EQ(stored.accounts[0].nominalSearch, 'N');
  EXPECT_EQ(stored.accounts[1].nominalSearch, afterYearEnd.accounts[1].nominalSearch);
}

TEST_F(TwoCopiesTest, RemovingTheLockFileLetsNoSecondWriterIn) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession rates({kBinary, "--home", home_.path(), "--run", "VATWORK:2", "--company", "1"});
  ASSERT_TRUE(rates.started());
  ASSERT_TRUE(rates.WaitFor("VAT RATE MAINTENANCE"));
  ASSERT_TRUE(fs::exists(home_.File("DATA/LOCKDEMO")));
  ASSERT_TRUE(fs::remove(home_.File("DATA/LOCKDEMO")));

  const CompanyRecord before = StoredCompany();
  EXPECT_EQ(BatchRun("{Esc}", "--run NOMEDIT --company 1"), platform::kExitCompanyInUse);
  EXPECT_NE(ReadFileBytes(home_.File("stderr.txt")).find("In use"), std::string::npos)
      << ReadFileBytes(home_.File("stderr.txt"));
  const CompanyRecord after = StoredCompany();
  EXPECT_EQ(after.defaultReceiptsAccount, before.defaultReceiptsAccount);

  // Once the first copy has left the company, the second one gets in.
  rates.SendKeys({"Escape"});
  ASSERT_TRUE(rates.WaitFor("MAIN MENU"));
  EXPECT_EQ(BatchRun("{Esc}", "--run NOMEDIT --company 1"), platform::kExitScriptExhausted)
      << ReadFileBytes(home_.File("stderr.txt"));
}

// Copy A works on company 2 of three while copy B removes company 1, so
// that company 3 moves up into company 2's place.  A names its company by
// code: its next program does not start on the company now in that place,
// A says so and goes back to the choice of company, and nothing of the
// books changes.
class RemovedMeanwhileTest : public TwoCopiesTest {
 protected:
  void SetUp() override {
    TwoCopiesTest::SetUp();
    ASSERT_EQ(Run("--new-company CAFE --name Cafe --cash Till"), 0) << ReadFileBytes(home_.File("stderr.txt"));
    const std::string control = ReadFileBytes(home_.File("CONTROL"));
    ASSERT_EQ(control.size(), 4u * 512);
    first_ = control.substr(512 + 345, 4);
    second_ = control.substr(1024 + 345, 4);
  }

  // A batch command of the binary; its exit status.
  int Run(const std::string& arguments) {
    return testing::RunCashbook(home_.path(), arguments, home_.File("stdout.txt"), home_.File("stderr.txt"));
  }

  // The books of every company left: the data files and the records.
  std::map<std::string, std::string> Books() {
    std::map<std::string, std::string> books;
    for (const auto& entry : fs::directory_iterator(home_.File("DATA"))) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("LOCK", 0) != 0) books[name] = ReadFileBytes(entry.path().string());
    }
    books["CONTROL"] = ReadFileBytes(home_.File("CONTROL"));
    return books;
  }

  std::string first_;
  std::string second_;
};

TEST_F(RemovedMeanwhileTest, TheMainMenuStartsNoProgramOnTheCompanyThatMovedIntoItsPlace) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession copyA({kBinary, "--home", home_.path()});
  ASSERT_TRUE(copyA.started());
  ASSERT_TRUE(copyA.WaitFor("SELECT COMPANY"));
  copyA.SendText("2");
  copyA.SendKeys({"Enter"});
  ASSERT_TRUE(copyA.WaitFor("MAIN MENU"));

  ASSERT_EQ(Run("--remove-company " + first_), 0) << ReadFileBytes(home_.File("stderr.txt"));
  const auto books = Books();

  // Receipts and payments does not start on CAFE.
  copyA.SendText("8");
  ASSERT_TRUE(copyA.WaitFor("Company " + second_ + " removed or moved by another copy - Press any key"));
  copyA.SendText(" ");
  ASSERT_TRUE(copyA.WaitFor("SELECT COMPANY"));
  EXPECT_TRUE(Books() == books);
  // Company 2 is CAFE now, when the bookkeeper chooses it.
  copyA.SendText("2");
  copyA.SendKeys({"Enter"});
  ASSERT_TRUE(copyA.WaitFor("Company : Cafe"));
  copyA.Kill();
}

// The nominal history only reads the books, without the lock, but saves
// its search settings into its company's record when it ends: not into
// the record of the company that moved into its place meanwhile.
TEST_F(RemovedMeanwhileTest, SearchSettingsAreNotSavedIntoAnotherCompany) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession history({kBinary, "--home", home_.path(), "--run", "NOMHIST", "--company", "2"});
  ASSERT_TRUE(history.started());
  ASSERT_TRUE(history.WaitFor("(S)elect accounts to search"));
  history.SendText("S");
  ASSERT_TRUE(history.WaitFor("Press 'Y' to search this account"));
  history.SendText("N");
  history.SendKeys({"Escape"});
  ASSERT_TRUE(history.WaitFor("(S)elect accounts to search"));

  ASSERT_EQ(Run("--remove-company " + first_), 0) << ReadFileBytes(home_.File("stderr.txt"));
  const auto books = Books();
  history.SendKeys({"Escape"});
  ASSERT_TRUE(history.WaitFor("Retain current specification settings"));
  history.SendText("Y");
  ASSERT_TRUE(history.WaitFor("Not saved: Company " + second_ + " removed or moved by another copy"));
  history.SendText(" ");
  // The main menu says it again, then goes back to the choice of company;
  // nothing was written.
  ASSERT_TRUE(history.WaitFor("MAIN MENU"));
  history.SendText(" ");
  ASSERT_TRUE(history.WaitFor("SELECT COMPANY"));
  history.Kill();
  EXPECT_TRUE(Books() == books);
}

// The same in one process, where the removal falls between the choice of
// the company and its program: the lock is not kept and the program does
// not start (a batch run prints the message and stops), and the runner,
// asked to start it all the same, goes back to the choice of company.
TEST_F(RemovedMeanwhileTest, NoProgramStartsOnTheCompanyInTheOldPlace) {
  testing::PrepareCompany(2, "8");
  ASSERT_EQ(Shared().companyCode, second_);
  ASSERT_EQ(Run("--remove-company " + first_), 0) << ReadFileBytes(home_.File("stderr.txt"));
  const auto books = Books();
  for (const char* program : {"TXENTRY", "NOMHIST"}) {
    const Status locked = LockCompanyForProgram(program);
    EXPECT_FALSE(locked.ok()) << program;
    EXPECT_EQ(locked.text(), "Company " + second_ + " removed or moved by another copy");
    EXPECT_EQ(HeldCompanyLock(), "");
  }
  const testing::ProgramRun run = testing::RunProgram("TXENTRY", "{Screen} {Screen}");
  ASSERT_EQ(run.screens.size(), 2u) << run.finalScreen;
  EXPECT_NE(run.screens[0].find("Company " + second_ + " removed or moved by another copy - Press any key"),
            std::string::npos)
      << run.screens[0];
  EXPECT_NE(run.screens[1].find("SELECT COMPANY"), std::string::npos) << run.screens[1];
  EXPECT_TRUE(Books() == books);
}

// A removal of another company replaces the control file whole: settings
// saved afterwards by a program that opened the file before go into the
// control file that is there now, not into the one replaced.
TEST_F(RemovedMeanwhileTest, SettingsSavedAfterAnotherCompanysRemovalAreKept) {
  testing::PrepareCompany(1, "4");
  OpenDataFiles();
  const char before = Shared().accounts[1].nominalSearch;
  Shared().accounts[1].nominalSearch = before == 'N' ? 'Y' : 'N';
  ASSERT_EQ(Run("--remove-company CAFE"), 0) << ReadFileBytes(home_.File("stderr.txt"));
  const Status saved = SaveCompanyFields("NOMHIST", kSearchSettingFields);
  EXPECT_TRUE(saved.ok()) << saved.text();
  platform::CloseAllFiles();
  const CompanyRecord stored = StoredCompany();
  EXPECT_EQ(TextOf(stored.companyCode), first_);
  EXPECT_NE(stored.accounts[0].nominalSearch, before);
}

// The settings screen saves what was changed on it into the settings as
// they are then, not the whole screen as it was read: another copy's new
// printer output, saved meanwhile, stays.
TEST(TwoCopiesSettingsTest, SettingsScreenKeepsWhatAnotherCopySavedMeanwhile) {
  TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 300, 7);
  ASSERT_TRUE(built.ok()) << built.text();
  WriteFileBytes("CASHBOOK.INI", "printer_name=\nprint_to_port=0\nprinter_output=folder:PRINTOUT\n");
  auto console = std::make_unique<platform::HeadlessConsole>();
  // Company 1, the settings screen; "Check printer first" is changed (the
  // third field) and the screen left with Escape and saved.
  ASSERT_TRUE(console->AppendScript("1{Enter}S{Screen}{Enter}{Enter}Y{Esc}Y{Esc}Y"));
  console->SetScreenSink([] {
    // The other copy saves its settings while this one shows the screen.
    WriteFileBytes("CASHBOOK.INI", "printer_name=\nprint_to_port=1\nprinter_output=file:OTHER.PRN\n");
  });
  platform::InstallConsole(std::move(console));
  Shared() = SharedState{};
  EXPECT_EQ(RunPackage("CASHBOOK"), platform::kExitNormal);
  const std::string saved = ReadFileBytes("CASHBOOK.INI");
  EXPECT_NE(saved.find("printer_check=Y\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("print_to_port=1\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("printer_output=file:OTHER.PRN\n"), std::string::npos) << saved;
}

}  // namespace
}  // namespace cashbook
