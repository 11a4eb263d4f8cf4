// The books of a closed year read where the year end's backup keeps them,
// with the cashbook binary: every report of a closed year is the report
// the same command gave before the year end, byte for byte; a year the
// company does not have is named with those it has; a damaged or missing
// backup is refused and nothing changes; the main menu's Closed years
// offers the programs that only read, and nothing in the backup is written
// by any of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/company_setup.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";
const std::string kYearEnd = "YYY{Screen}x";

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// Every file under `folder` (relative name -> bytes), leaving out those
// `skip` says.
testing::FileSnapshot Files(const std::string& folder, const std::function<bool(const std::string&)>& skip) {
  return testing::FilesUnder(folder, skip);
}

class ClosedYears : public ::testing::Test {
 protected:
  std::string Home() const { return scratch_.File("books"); }

  int Command(const std::string& arguments) {
    return testing::RunCashbook(Home(), arguments, scratch_.File("out.txt"), scratch_.File("err.txt"));
  }
  // `arguments` (a program or the main menu) run headless on 20 April
  // 2026 from `keys`, with the screens kept by {Screen} and the print.
  int Run(const std::string& arguments, const std::string& keys) {
    WriteFileBytes(scratch_.File("keys.txt"), keys);
    fs::remove(scratch_.File("screens.txt"));
    fs::remove(scratch_.File("printer.txt"));
    return Command(arguments + " --date 2026-04-20 --headless --keys " + scratch_.File("keys.txt") +
                   " --screen-out " + scratch_.File("screens.txt") + " --printer-out " + scratch_.File("printer.txt"));
  }
  int Post(const std::string& rows) {
    WriteFileBytes(scratch_.File("entries.csv"), kHeader + rows);
    return Command("--company 1 --post " + scratch_.File("entries.csv"));
  }

  std::string Out() const { return ReadFileBytes(scratch_.File("out.txt")); }
  std::string Err() const { return ReadFileBytes(scratch_.File("err.txt")); }
  std::string Screens() const { return ReadFileBytes(scratch_.File("screens.txt")); }
  std::string Printed() const { return ReadFileBytes(scratch_.File("printer.txt")); }

  // The current books: data files and control file (no locks, backups,
  // print runs or logs of what the commands did).
  std::map<std::string, std::string> Books() const {
    return Files(Home(), [](const std::string& relative) {
      const std::string name = fs::path(relative).filename().string();
      return name.rfind("LOCK", 0) == 0 || relative.rfind("BACKUP", 0) == 0 || relative.rfind("PRINTOUT", 0) == 0;
    });
  }
  std::map<std::string, std::string> Backups() const {
    return Files(Home() + "/BACKUP", [](const std::string&) { return false; });
  }
  std::string BackupFolder() const { return Backups().begin()->first.substr(0, Backups().begin()->first.find('/')); }

  // A year from April 2025 with VAT on both sides, an unpresented cheque
  // and a cash account.
  void KeepAYear() {
    ASSERT_EQ(Command("--new-company FIXT --name 'Fixture Ltd' --bank Current=1000 --cash Petty=50 "
                      "--year-start 2025-04 --vat-number 562235987"),
              platform::kExitNormal)
        << Err();
    ASSERT_EQ(Post("10/05/2025,B1,R,Customer A,DEP1,,600.00,,,SAL,,\n"
                   "12/05/2025,B1,P,Supplier C,000101,,240.00,,,PUR,,\n"
                   "03/09/2025,C1,P,Stationer,,,18.00,,,PUR,,\n"
                   "20/03/2026,B1,R,Customer B,DEP2,,90.00,,,SAL,,\n"
                   "28/03/2026,B1,P,Supplier D,000102,,36.00,,,PUR,,\n"),
              platform::kExitNormal)
        << Err();
  }
  void CloseTheYear() {
    Run("--run YEAREND --company 1", kYearEnd);
    ASSERT_TRUE(Contains(Screens(), "The year end is complete.")) << Screens();
  }

  TempInstallation scratch_;
};

// Every report, in every format, before and after its year.
const std::vector<std::string> kReports = {
    "--report nominal",
    "--report nominal --format csv",
    "--report nominal --format pdf",
    "--report vat --selection 5",
    "--report vat --selection 1 --format csv",
    "--report vat-return --selection 5",
    "--report vat-return --selection 5 --format csv",
    "--report vat-return --selection 5 --format json --period-key 26A1",
    "--report history --pages all",
    "--report history --code SAL --format csv --pages all",
    "--report unpresented --account 1",
    "--report journal",
};

TEST_F(ClosedYears, AClosedYearsReportsAreTheOnesItGaveBeforeItsYearEnd) {
  KeepAYear();
  std::vector<std::string> before;
  for (const std::string& report : kReports) {
    ASSERT_EQ(Command("--company 1 " + report), platform::kExitNormal) << report << ": " << Err();
    before.push_back(Out());
  }
  CloseTheYear();
  EXPECT_TRUE(Contains(Screens(), "The closed year 2025-26 is read there: Closed years on the")) << Screens();
  EXPECT_TRUE(Contains(Screens(), "main menu, or --year 2025-04 on the command line.")) << Screens();
  // The new year has books of its own, which a closed year's report must
  // not show.
  ASSERT_EQ(Post("02/04/2026,B1,R,Customer E,DEP3,,1200.00,,,SAL,,\n"), platform::kExitNormal) << Err();
  const auto books = Books();
  const auto backups = Backups();

  for (std::size_t i = 0; i < kReports.size(); ++i) {
    ASSERT_EQ(Command("--company 1 " + kReports[i] + " --year 2025-04"), platform::kExitNormal)
        << kReports[i] << ": " << Err();
    EXPECT_TRUE(Out() == before[i]) << kReports[i] << " --year 2025-04 differs from before the year end:\n"
                                    << Out();
  }
  ASSERT_EQ(Command("--company 1 --report nominal --year 2026-04"), platform::kExitNormal) << Err();
  EXPECT_TRUE(Contains(Out(), "1200.00")) << "--year of the current year reads the current books: " << Out();
  ASSERT_EQ(Command("--check --company 1 --year 2025-04"), platform::kExitNormal) << Out() << Err();
  EXPECT_TRUE(Contains(Out(), "Company 1 Fixture Ltd (closed year 2025-26): no errors found")) << Out();

  // Read in place: nothing was copied, made or changed, here or there.
  EXPECT_TRUE(Books() == books);
  EXPECT_TRUE(Backups() == backups);

  ASSERT_EQ(Command("--list-backups"), platform::kExitNormal);
  EXPECT_TRUE(Contains(Out(), "(closed year 2025-26: --year 2025-04)")) << Out();
}

TEST_F(ClosedYears, AYearTheCompanyHasNotIsRefusedNamingTheYearsItHas) {
  KeepAYear();
  CloseTheYear();
  const auto books = Books();
  struct Case {
    const char* arguments;
    const char* message;
  };
  const Case cases[] = {
      {"--company 1 --report nominal --year 2024-04",
       "Company FIXT has no year starting 2024-04; its years are 2026-04 (2026-27, the current year), 2025-04 "
       "(2025-26, closed)"},
      {"--check --company 1 --year 2025-05", "Company FIXT has no year starting 2025-05"},
      {"--run NOMREPT --company 1 --year 2027-04 --headless --keys KEYS",
       "Company FIXT has no year starting 2027-04"},
      {"--company 1 --report nominal --year 2025-4", "--year needs the first month of a financial year, YYYY-MM"},
      {"--company 1 --report nominal --year 2025-13", "--year needs the first month of a financial year, YYYY-MM"},
      {"--company 1 --list-backups --year 2025-04", "--year goes with --report, --check or --run"},
      {"--check --all --year 2025-04", "--year goes with --check --company N, not --all"},
      {"--run TXENTRY --company 1 --year 2025-04", "--year goes with the programs that only read"},
      {"--run VATWORK:2 --company 1 --year 2025-04", "--year goes with the programs that only read"},
      {"--run BKVERIFY:7 --company 1 --year 2025-04", "--year goes with the programs that only read"},
  };
  WriteFileBytes(scratch_.File("keys.txt"), "{Esc}");
  for (const Case& each : cases) {
    std::string arguments = each.arguments;
    if (const auto keys = arguments.find("KEYS"); keys != std::string::npos) {
      arguments.replace(keys, 4, scratch_.File("keys.txt"));
    }
    EXPECT_EQ(Command(arguments), platform::kExitUsage) << each.arguments;
    EXPECT_TRUE(Contains(Err(), each.message)) << each.arguments << ": " << Err();
  }
  EXPECT_TRUE(Books() == books);
}

TEST_F(ClosedYears, ADamagedOrMissingBackupIsRefusedAndNothingChanges) {
  KeepAYear();
  CloseTheYear();
  const std::string folder = Home() + "/BACKUP/" + BackupFolder();
  struct Case {
    const char* name;
    void (*damage)(const std::string& folder);
    int status;
    const char* message;
  };
  const Case cases[] = {
      {"a byte of the transactions changed",
       [](const std::string& folder) {
         std::string bytes = ReadFileBytes(folder + "/TRANFIXT");
         bytes[200] = static_cast<char>(bytes[200] ^ 0x40);
         WriteFileBytes(folder + "/TRANFIXT", bytes);
       },
       platform::kExitRuntimeError, "its copy of TRANFIXT is damaged. The current books are not touched"},
      {"the page file gone", [](const std::string& folder) { fs::remove(folder + "/PAGEFIXT"); },
       platform::kExitRuntimeError, "File not found reading"},
      // Without its control record the backup cannot say which year it
      // holds: the year is unknown, and the backup named.
      {"the saved control record cut short",
       [](const std::string& folder) {
         WriteFileBytes(folder + "/CONTROL.REC", ReadFileBytes(folder + "/CONTROL.REC").substr(0, 100));
       },
       platform::kExitUsage, "cannot be read: its copy of the control record is damaged)"},
  };
  const std::string pristine = scratch_.File("pristine");
  fs::copy(folder, pristine, fs::copy_options::recursive);
  for (const Case& each : cases) {
    fs::remove_all(folder);
    fs::copy(pristine, folder, fs::copy_options::recursive);
    each.damage(folder);
    const auto books = Books();
    const auto backups = Backups();
    for (const std::string arguments : {"--company 1 --report nominal --year 2025-04",
                                         "--check --company 1 --year 2025-04"}) {
      EXPECT_EQ(Command(arguments), each.status) << each.name << ": " << arguments;
      EXPECT_TRUE(Contains(Err(), each.message)) << each.name << ": " << Err();
      EXPECT_TRUE(Books() == books) << each.name;
      EXPECT_TRUE(Backups() == backups) << each.name;
    }
    EXPECT_EQ(Run("--run NOMREPT --company 1 --year 2025-04", "{Esc}"), each.status) << each.name;
    EXPECT_TRUE(Contains(Err(), each.message)) << each.name << ": " << Err();
    if (each.status == platform::kExitRuntimeError) {
      EXPECT_TRUE(Contains(Err(), "The closed year 2025-26 cannot be read from its backup BACKUP/FIXT-")) << Err();
      // From the main menu: the reason on the screen, and back to the
      // current year's menu.
      EXPECT_EQ(Run("", "1{Enter}Y1{Enter}{Screen}x{Screen}{Esc}Y"), platform::kExitNormal) << each.name;
      EXPECT_TRUE(Contains(Screens(), "The closed year 2025-26 cannot be read from its backup")) << Screens();
      EXPECT_TRUE(Contains(Screens().substr(Screens().rfind("cannot be read")), "Receipts and payments"))
          << Screens();
    }
    EXPECT_TRUE(Books() == books) << each.name;
    EXPECT_TRUE(Backups() == backups) << each.name;
  }
}

// From the main menu, as a bookkeeper would: Y (Closed years), the year,
// the nominal report printed; then each reading program on the closed
// year's books, none of which writes anything there.
TEST_F(ClosedYears, TheMainMenuOpensAClosedYearForTheProgramsThatOnlyRead) {
  KeepAYear();
  const std::string printReport = "A{Screen}P{Enter}{Esc}";
  Run("", "1{Enter}" + printReport + "{Esc}Y");
  const std::string printedBefore = Printed();
  ASSERT_TRUE(Contains(printedBefore, "NOMINAL")) << printedBefore;
  CloseTheYear();
  const auto books = Books();
  const auto backups = Backups();

  Run("", "1{Enter}{Screen}Y{Screen}1{Enter}{Screen}" + printReport + "{Screen}{Esc}{Screen}{Esc}Y");
  const std::string screens = Screens();
  EXPECT_TRUE(Contains(screens, "Y   Closed years")) << screens;
  EXPECT_TRUE(Contains(screens, "1 2025-26  01.04.25-31.03.26 FIXT-20260420-090000")) << screens;
  EXPECT_TRUE(Contains(screens, "MAIN MENU - CLOSED YEAR 2025-26")) << screens;
  EXPECT_TRUE(Contains(screens, "Year    : 2025-26, 01.04.25 to 31.03.26")) << screens;
  EXPECT_TRUE(Contains(screens, "NOMINAL REPORT - CLOSED YEAR 2025-26")) << screens;
  EXPECT_EQ(Printed(), printedBefore);
  // The writing programs are not on the closed year's menu; Escape goes
  // back to the current year's.
  const std::string closedMenu = screens.substr(screens.find("MAIN MENU - CLOSED YEAR"));
  const std::string firstClosedMenu = closedMenu.substr(0, closedMenu.find('\f'));
  for (const char* writer : {"Receipts and payments", "Year-end processing", "Nominal account maintenance",
                             "VAT rate maintenance", "Bank statement reconciliation", "Bank statement import",
                             "Company details"}) {
    EXPECT_FALSE(Contains(firstClosedMenu, writer)) << writer;
  }
  EXPECT_TRUE(Contains(firstClosedMenu, "Data integrity check")) << firstClosedMenu;
  const std::string lastClosedMenu = screens.substr(screens.rfind("MAIN MENU - CLOSED YEAR"));
  EXPECT_TRUE(Contains(lastClosedMenu.substr(lastClosedMenu.find('\f')), "Receipts and payments")) << screens;

  // Each reading program, with what would write answered: the check
  // repairs nothing, the VAT report's amended selection and the VAT
  // return's kinds are not kept, the history keeps no settings.
  // Each run ends back on the closed year's menu and leaves the package
  // from the current year's (no error dialog on the way).
  const std::string leave = "{Esc}{Esc}Y";
  EXPECT_EQ(Run("--run BKVERIFY --company 1 --year 2025-04", "Y{Screen}x" + leave), platform::kExitNormal);
  EXPECT_TRUE(Contains(Screens(), "DATA INTEGRITY CHECK - CLOSED YEAR 2025-26")) << Screens();
  EXPECT_TRUE(Contains(Screens(), "No errors were found")) << Screens();
  EXPECT_EQ(Run("--run VATWORK:3 --company 1 --year 2025-04", "A{Enter}{Enter}{Enter}4{Enter}{Esc}{Screen}{Esc}{Esc}" + leave),
            platform::kExitNormal);
  EXPECT_TRUE(Contains(Screens(), "2 │ 004 to 004")) << Screens();
  EXPECT_EQ(Run("--run VATRETN --company 1 --year 2025-04", "K{Screen}x{Esc}" + leave), platform::kExitNormal);
  EXPECT_TRUE(Contains(Screens(), "A closed year is only read: nothing in it changes")) << Screens();
  EXPECT_EQ(Run("--run NOMHIST --company 1 --year 2025-04", "{Esc}{Screen}" + leave), platform::kExitNormal);
  EXPECT_TRUE(Contains(Screens(), "MAIN MENU - CLOSED YEAR 2025-26")) << Screens();
  EXPECT_FALSE(Contains(Screens(), "Retain current specification settings")) << Screens();

  EXPECT_TRUE(Books() == books);
  EXPECT_TRUE(Backups() == backups);
}

// A VAT quarter from March: its March lies in the closed year, so the new
// year's selection of April and May cuts it.
TEST_F(ClosedYears, TheVatReturnSaysWhenTheYearEndCutsItsQuarter) {
  KeepAYear();
  CloseTheYear();
  // Selection 1 of the new year: pages 1 and 2.
  std::string selections = ReadFileBytes(Home() + "/DATA/VATCONTFIXT");
  ASSERT_GE(selections.size(), 16u);
  selections[0] = 1;
  selections[2] = 2;
  WriteFileBytes(Home() + "/DATA/VATCONTFIXT", selections);
  ASSERT_EQ(Post("02/04/2026,B1,R,Customer E,DEP3,,120.00,,,SAL,,\n"), platform::kExitNormal) << Err();
  Run("--run VATRETN --company 1", "{Screen}{Esc}{Esc}Y");
  EXPECT_TRUE(Contains(Screens(), "The quarter began in the closed year 2025-26: read those pages there"))
      << Screens();
  // A whole quarter says nothing.
  Run("--run VATRETN --company 1", "S2{Enter}{Screen}{Esc}{Esc}Y");
  EXPECT_FALSE(Contains(Screens(), "The quarter began")) << Screens();
  // The closed year's March, made from the command line.
  ASSERT_EQ(Command("--company 1 --report vat-return --selection 4 --year 2025-04"), platform::kExitNormal) << Err();
  EXPECT_TRUE(Contains(Out(), "Pages 10 to 12")) << Out();
}

}  // namespace
}  // namespace cashbook
