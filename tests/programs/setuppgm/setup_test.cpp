// Company setup driven as a bookkeeper and a script would: the cashbook
// binary on an empty home, through the screens and through --new-company.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "common/company_details.h"
#include "common/company_lock.h"
#include "common/company_setup.h"
#include "common/posting.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

// The books of an installation: the control file and the data files, but
// not the lock files, which only say who last worked on a company.
testing::FileSnapshot Books(const std::string& home) { return testing::FilesUnder(home, testing::IsLockFile); }

std::string Quoted(const std::string& text) { return testing::ShellQuoted(text); }

class SetupTest : public ::testing::Test {
 protected:
  std::string Home() const { return scratch_.File("books"); }

  // The binary with `arguments`; standard output and error are kept.
  int Command(const std::string& arguments) {
    return testing::RunCashbook(Home(), arguments, scratch_.File("out.txt"), scratch_.File("err.txt"));
  }

  // Headless from a key script; screens recorded with {Screen} are kept.
  int Keys(const std::string& keys) {
    // The script goes through a file, so its braces and quotes never meet the shell.
    WriteFileBytes(scratch_.File("keys.txt"), keys);
    // Without these removals a run that ended before writing its screens or printout would leave
    // those of the previous run to be read as its own. Removing a file that does not exist is no
    // error.
    fs::remove(scratch_.File("screens.txt"));
    fs::remove(scratch_.File("printer.txt"));
    return Command("--headless --keys " + Quoted(scratch_.File("keys.txt")) + " --screen-out " +
                   Quoted(scratch_.File("screens.txt")) + " --printer-out " + Quoted(scratch_.File("printer.txt")));
  }

  std::string Out() const { return ReadFileBytes(scratch_.File("out.txt")); }
  std::string Err() const { return ReadFileBytes(scratch_.File("err.txt")); }
  std::string Screens() const { return ReadFileBytes(scratch_.File("screens.txt")); }
  std::string Printed() const { return ReadFileBytes(scratch_.File("printer.txt")); }

  TempInstallation scratch_;
};

// From an empty home: the installation, then Acme's three screens of
// answers, confirmation, and the new company's main menu left at once.
const std::string kNewAcmeKeys =
    "Y"                                                          // create the installation
    "Acme Ltd{Enter}ACME{Enter}04{Enter}2026{Enter}"             // name, code, year start
    "123456782{Enter}{Enter}"                                    // VAT number, registered
    "Current{Enter}1234.56{Enter}Savings{Enter}{Enter}"          // banks 1 and 2
    "{Enter}{Enter}{Enter}"                                      // banks 3 to 5 unused
    "Petty{Enter}50{Enter}{Enter}{Enter}{Enter}{Enter}"          // cash 1, cash 2 to 5 unused
    "{Enter}{Enter}{Enter}{Enter}{Enter}"                        // starter chart, both defaults, TRO and TRI
    "{Screen}Y"                                                  // confirm
    "{Screen}{Enter}";                                           // "company 1"
// The same answers as kNewAcmeKeys, given as arguments. The two must be changed together, because
// one test requires them to produce identical files. Savings has no amount here just as its
// balance is left blank on the screen.
const std::string kAcmeArguments =
    "--new-company ACME --name 'Acme Ltd' --bank Current=1234.56 --bank Savings --cash Petty=50 "
    "--year-start 2026-04 --vat-number 123456782";

TEST_F(SetupTest, ScreensFromAnEmptyHomeMakeBooksEveryProgramAccepts) {
  // The key script already ends past the "company 1" note, so the keys added here record the main
  // menu and then leave the program.
  ASSERT_EQ(Keys(kNewAcmeKeys + "{Screen}{Esc}Y"), platform::kExitNormal) << Err();
  const std::string screens = Screens();
  EXPECT_NE(screens.find("NEW COMPANY - CONFIRM"), std::string::npos);
  EXPECT_NE(screens.find("April 2026 to March 2027"), std::string::npos);
  EXPECT_NE(screens.find("Company ACME is company 1"), std::string::npos);
  EXPECT_NE(screens.find("MAIN MENU"), std::string::npos);
  EXPECT_NE(screens.find("Company details"), std::string::npos);
  // Some of these files belong to the installation as a whole; those in DATA end in the company's
  // code.
  for (const char* name : {"CONTROL", "CASHBOOK.INI", "PRINTERS.DRV", "IOERROR.HLP", "NOM.SCC", "SETUP.HLP",
                           "STARTER.CHT", "DATA/PAGEACME", "DATA/VATCONTACME"}) {
    EXPECT_TRUE(fs::exists(Home() + "/" + name)) << name;
  }
  for (const char* folder : {"PRINTOUT", "BACKUP"}) EXPECT_TRUE(fs::is_directory(Home() + "/" + folder));

  // The integrity check finds nothing to repair.
  ASSERT_EQ(Keys("1{Enter}1Y{Screen}x{Esc}Y"), platform::kExitNormal) << Err();
  // Screens() now holds this run only, since Keys removed the recording of the run that made the
  // company.
  EXPECT_NE(Screens().find("No errors were found"), std::string::npos) << Screens();
  // The VAT report of selection 1 (the first quarter) prints, all zero.
  // x answers "Printed to ... - Press any key".
  ASSERT_EQ(Keys("1{Enter}3Px{Esc}{Esc}Y"), platform::kExitNormal) << Err();
  const std::string report = Printed();
  EXPECT_NE(report.find("VAT REPORT 1"), std::string::npos) << report;
  // The blanks are part of what is compared, so a change of column widths in the report fails here
  // even if the figures are right.
  EXPECT_NE(report.find("1 Standard            0.00         0.00"), std::string::npos) << report;
  EXPECT_NE(report.find("NET DUE TO CUSTOMS AND EXCISE                   0.00"), std::string::npos) << report;
  // The nominal history searches every account for the sales code, any
  // date, and is back at its command prompt (nothing to print), then the
  // menu.
  ASSERT_EQ(Keys("1{Enter}4FSAL{Enter}{Enter}{Screen}{Esc}{Screen}{Esc}Y"), platform::kExitNormal) << Err();
  EXPECT_NE(Screens().find("(S)elect accounts to search, change (R)ange of pages, (F)ind nominal"),
            std::string::npos);
  EXPECT_NE(Screens().find("MAIN MENU"), std::string::npos);
}

// The run's date is the one the headless --date gives, on every screen:
// the heading's date and the year start offered for a new company.
TEST_F(SetupTest, TheRunsDateGivesTheYearStartOffered) {
  WriteFileBytes(scratch_.File("keys.txt"),
                 "YAcme Ltd{Enter}ACME{Enter}{Screen}{Enter}{Enter}{Enter}{Enter}"
                 "Current{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                 "{Enter}{Enter}{Enter}{Enter}{Enter}{Screen}{Esc}");
  Command("--headless --date 2020-06-15 --keys " + Quoted(scratch_.File("keys.txt")) + " --screen-out " +
          Quoted(scratch_.File("screens.txt")));
  const std::string screens = Screens();
  EXPECT_NE(screens.find("15.06.20"), std::string::npos) << screens;
  EXPECT_NE(screens.find("Financial year starts      6/ 2020 month / year"), std::string::npos) << screens;
  EXPECT_NE(screens.find("June 2020 to May 2021"), std::string::npos) << screens;
}

// A chart file is read from the installation folder, which the screen
// names; one that cannot be read is named in full, and the field is
// offered again empty, not with the name refused.
TEST_F(SetupTest, AChartFileThatCannotBeReadIsNamedInFull) {
  const std::string keys =
      "YAcme Ltd{Enter}ACME{Enter}04{Enter}2026{Enter}123456782{Enter}{Enter}"
      "Current{Enter}1234.56{Enter}Savings{Enter}{Enter}{Enter}{Enter}{Enter}"
      "Petty{Enter}50{Enter}{Enter}{Enter}{Enter}{Enter}"
      "F{Enter}charts/mine.cht{Enter}{Screen}";
  EXPECT_EQ(Keys(keys), platform::kExitScriptExhausted) << Err();
  const std::string screens = Screens();
  // The folder's end (a long one is cut at the front to fit the box).
  EXPECT_NE(screens.find("A relative path is read from "), std::string::npos) << screens;
  EXPECT_NE(screens.find("/books   "), std::string::npos) << screens;
  EXPECT_NE(screens.find("charts/mine.cht cannot be read"), std::string::npos) << screens;
  EXPECT_EQ(screens.find("Company code or file      charts"), std::string::npos) << screens;
}

TEST_F(SetupTest, CommandLineMakesTheSameBytesAsTheScreens) {
  ASSERT_EQ(Keys(kNewAcmeKeys + "{Esc}Y"), platform::kExitNormal) << Err();
  const auto screens = Books(Home());
  // Moving the first home away lets the command line start from nothing at the same path. Left in
  // place, it would already hold ACME and the code would be refused as taken.
  fs::rename(Home(), scratch_.File("by-screens"));

  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  EXPECT_EQ(Out(), "1\n");
  const auto command = Books(Home());
  // Equal counts, together with every name from the screens being found below, prove that the two
  // sets of files are the same; neither check would do alone.
  ASSERT_EQ(command.size(), screens.size());
  for (const auto& [name, bytes] : screens) {
    // This has to be an ASSERT, because at() on the next line throws for a name that is absent.
    ASSERT_TRUE(command.count(name)) << name;
    EXPECT_TRUE(command.at(name) == bytes) << name;
  }

  // A second company is number 2 and may copy the first one's chart.
  ASSERT_EQ(Command("--new-company SHOP --name Shop --cash Till=10 --chart-from ACME --year-start 2026-01"),
            platform::kExitNormal)
      << Err();
  EXPECT_EQ(Out(), "2\n");
  // The two companies differ in name, accounts and year start, so equal bytes also show that a new
  // company's nominal file depends on none of these.
  EXPECT_EQ(ReadFileBytes(Home() + "/DATA/NOMINALSHOP"), ReadFileBytes(Home() + "/DATA/NOMINALACME"));
}

TEST_F(SetupTest, BadCommandLinesChangeNoFile) {
  WriteFileBytes(scratch_.File("bad.cht"), "1 SAL TI 1 Sales\n2 RNT EX 2 Rent\n");
  WriteFileBytes(scratch_.File("good.cht"), "1 SAL TI 1 Sales\n2 RNT EX 9 Rent\n");
  struct Case {
    const char* arguments;
    const char* named;  // the argument the message names
  };
  const std::string bad = Quoted(scratch_.File("bad.cht"));
  const std::string missing = Quoted(scratch_.File("missing.cht"));
  const Case cases[] = {
      {"--new-company ACME --name Dup --bank A", "--new-company ACME"},
      {"--new-company AB --name Short --bank A", "--new-company AB"},
      {"--new-company ab12 --name Small --bank A", "--new-company ab12"},
      {"--new-company A/BC --name Slash --bank A", "--new-company A/BC"},
      {"--new-company NEW1 --bank A", "--name"},
      {"--new-company NEW1 --name None", "--bank"},
      {"--new-company NEW1 --name X --bank A=12.345", "--bank A=12.345"},
      {"--new-company NEW1 --name X --bank A=ten", "--bank A=ten"},
      {"--new-company NEW1 --name X --cash =5", "--cash =5"},
      {"--new-company NEW1 --name X --bank A --bank B --bank C --bank D --bank E --bank F", "--bank F"},
      {"--new-company NEW1 --name X --bank A --year-start 2026-13", "--year-start 2026-13"},
      {"--new-company NEW1 --name X --bank A --vat-number 123456789", "--vat-number 123456789"},
      {"--new-company NEW1 --name X --bank A --chart-from NONE", "--chart-from NONE"},
      {"--new-company NEW1 --name 'A name longer than thirty chars' --bank A", "--name"},
      {"--new-company NEW1 --name 'Caf\xC3' --bank A", "--name Caf\\xC3: the name is not valid UTF-8"},
      {"--new-company NEW1 --name 'Over\xC0\xAFlong' --bank A", "--name Over\\xC0\\xAFlong: the name is not valid"},
      {"--new-company NEW1 --name X --bank 'Euro \xE2\x82\xAC'",
       "--bank Euro \\xE2\\x82\\xAC: the account name has \"\xE2\x82\xAC\" (U+20AC), a character the cashbook cannot hold"},
      {"--new-company NEW1 --name X --cash 'Sur\xED\xA0\x80=5'",
       "--cash Sur\\xED\\xA0\\x80=5: the account name is not valid UTF-8"},
  };
  WriteFileBytes(scratch_.File("latin1.cht"), "1 SAL TI 1 Sales\n2 RNT EX 9 Caf\xE9\n");
  WriteFileBytes(scratch_.File("euro.cht"), "1 SAL TI 1 Sales \xE2\x82\xAC\n");
  const std::string chartCases[][2] = {
      {"--new-company NEW1 --name X --bank A --chart " + bad, "line 2: VAT codes for EX are 5 to 10"},
      {"--new-company NEW1 --name X --bank A --chart " + Quoted(scratch_.File("latin1.cht")),
       "latin1.cht: line 2: the text is not valid UTF-8"},
      {"--new-company NEW1 --name X --bank A --chart " + Quoted(scratch_.File("euro.cht")),
       "euro.cht: line 1: the name has \"\xE2\x82\xAC\" (U+20AC), a character the cashbook cannot hold"},
      {"--new-company NEW1 --name X --bank A --chart " + missing, "cannot be read"},
  };

  // Without an installation nothing is made at all.
  EXPECT_EQ(Command("--new-company NEW1 --name X --bank A --chart " + bad), kExitBadInput);
  EXPECT_FALSE(fs::exists(Home()));

  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  const auto before = Books(Home());
  for (const Case& c : cases) {
    EXPECT_EQ(Command(c.arguments), kExitBadInput) << c.arguments;
    EXPECT_NE(Err().find(std::string("cashbook: ") + c.named), std::string::npos) << c.arguments << ": " << Err();
    EXPECT_TRUE(Books(Home()) == before) << c.arguments;
  }
  for (const auto& c : chartCases) {
    EXPECT_EQ(Command(c[0]), kExitBadInput) << c[0];
    EXPECT_NE(Err().find("--chart"), std::string::npos) << Err();
    EXPECT_NE(Err().find(c[1]), std::string::npos) << Err();
    EXPECT_TRUE(Books(Home()) == before) << c[0];
  }
  // The same chart, mended, is taken; its UTF-8 names and the company's
  // are kept in code page 437, so they show as written.
  WriteFileBytes(scratch_.File("good.cht"), "1 SAL TI 1 Sales\n2 RNT EX 9 Caf\xC3\xA9 r\xC3\xA9nt \xC2\xA3\n");
  EXPECT_EQ(Command("--new-company NEW1 --name 'Caf\xC3\xA9 Ltd' --bank 'M\xC3\xBCller' --chart " +
                    Quoted(scratch_.File("good.cht"))),
            platform::kExitNormal)
      << Err();
  EXPECT_NE(ReadFileBytes(Home() + "/DATA/NOMINALNEW1").find("Caf\x82 r\x82nt \x9C"), std::string::npos);
  const std::string control = ReadFileBytes(Home() + "/CONTROL");
  EXPECT_NE(control.find("Caf\x82 Ltd"), std::string::npos);
  EXPECT_NE(control.find("M\x81ller"), std::string::npos);
  EXPECT_EQ(Command("--company 2 --report nominal --format csv"), platform::kExitNormal) << Err();
  EXPECT_NE(Out().find("balance,,1,M\xC3\xBCller,"), std::string::npos) << Out();
}

TEST_F(SetupTest, AbandoningOrRefusedAnswersWriteNothing) {
  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  const auto before = Books(Home());
  // A taken code and a bad VAT number are refused where they are typed,
  // F1 shows the help, Escape on the accounts screen abandons.
  ASSERT_EQ(Keys("N"
                 "Other{Enter}ACME{Enter}{Screen}{CtrlBksp}OTHR{Enter}{Enter}{Enter}"
                 "123456789{Enter}{Screen}{CtrlBksp}{Enter}{Enter}"
                 "{F1}{Screen}{Enter}{Esc}{Screen}Y{Screen}{Esc}Y"),
            platform::kExitNormal)
      << Err();
  // The script clears each refused answer with {CtrlBksp} before going on: ACME gives way to OTHR,
  // and the bad VAT number to a blank, which is accepted.
  const std::string screens = Screens();
  EXPECT_NE(screens.find("That code is already in use by company 1"), std::string::npos) << screens;
  EXPECT_NE(screens.find("That is not a valid UK VAT registration number"), std::string::npos);
  EXPECT_NE(screens.find("Company Setup Help"), std::string::npos);
  // The question stands at N and the script answers Y, so Escape by itself does not yet abandon
  // the company.
  EXPECT_NE(screens.find("Abandon this new company [Y/N] ? N"), std::string::npos);
  EXPECT_NE(screens.find("SELECT COMPANY"), std::string::npos);
  // OTHR was an acceptable code by then, yet neither it nor anything else typed may have reached a
  // file.
  EXPECT_TRUE(Books(Home()) == before);
}

TEST_F(SetupTest, CompanyDetailsRenameAndOpenAnAccount) {
  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  const std::string pagesBefore = ReadFileBytes(Home() + "/DATA/PAGEACME");
  ASSERT_EQ(Keys("1{Enter}C{Screen}"
                 "Acme Trading{Enter}{CtrlBksp}5{Enter}{Enter}"  // name, year start month and year
                 "{Enter}{Enter}"                                // VAT number, registered
                 "{Enter}{Enter}"                                // transfer accounts TRO, TRI
                 "{CtrlBksp}{Enter}{Screen}Main{Enter}{Enter}"   // bank 1 may not go blank
                 "Reserve{Enter}100{Enter}{Enter}{Enter}"        // banks 2 to 5
                 "{Enter}{Enter}{Enter}{Enter}{Enter}"           // cash 1 to 5
                 "Y{Screen}{Esc}Y"),
            platform::kExitNormal)
      << Err();
  EXPECT_NE(Screens().find("COMPANY DETAILS"), std::string::npos);
  EXPECT_NE(Screens().find("An account in use keeps a name"), std::string::npos);
  EXPECT_NE(Screens().find("Acme Trading"), std::string::npos);

  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(Home(), "ACME", book, record)));
  EXPECT_EQ(TrimRight(TextOf(book.company.name)), "Acme Trading");
  EXPECT_EQ(TrimRight(TextOf(book.company.accounts[0].name)), "Main");
  EXPECT_EQ(book.company.accounts[0].openingBalance, 123456);
  EXPECT_EQ(TrimRight(TextOf(book.company.accounts[2].name)), "Reserve");
  EXPECT_EQ(book.company.accounts[2].openingBalance, 10000);
  EXPECT_EQ(book.pages[3].openingBalance, 10000);
  EXPECT_EQ(book.pages[3].closingBalance, 10000);
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  EXPECT_EQ(GetCompanyDetails(book.company).vatNumber, "123456782");
  // The starter chart's TRO and TRI, recorded when the company was set up.
  EXPECT_EQ(StoredTransferOutAccount(book.company), 79);
  EXPECT_EQ(StoredTransferInAccount(book.company), 24);
  // The year has no entries yet: its start was corrected.
  EXPECT_EQ(GetCompanyDetails(book.company).yearStartMonth, 5);
  EXPECT_EQ(GetCompanyDetails(book.company).yearStartYear, 2026);
  // Only account 3's page changed.
  const std::string pagesAfter = ReadFileBytes(Home() + "/DATA/PAGEACME");
  ASSERT_EQ(pagesAfter.size(), pagesBefore.size());
  EXPECT_EQ(pagesAfter.substr(0, 128), pagesBefore.substr(0, 128));
  EXPECT_EQ(pagesAfter.substr(192), pagesBefore.substr(192));

  ASSERT_EQ(Keys("1{Enter}1Y{Screen}x{Esc}Y"), platform::kExitNormal) << Err();
  EXPECT_NE(Screens().find("No errors were found"), std::string::npos);
}

// Once the year has an entry its start is shown and passed over.
TEST_F(SetupTest, CompanyDetailsKeepTheYearStartOfAYearWithEntries) {
  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  WriteFileBytes(scratch_.File("entries.csv"),
                 "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n"
                 "10/04/2026,B1,R,Customer,DEP1,,10.00,,,SAL,,\n");
  ASSERT_EQ(Command("--company 1 --post " + Quoted(scratch_.File("entries.csv"))), platform::kExitNormal) << Err();
  ASSERT_EQ(Keys("1{Enter}C{Screen}{Enter}{Screen}{Esc}Y{Esc}Y"), platform::kExitNormal) << Err();
  EXPECT_NE(Screens().find("April 2026  (the year has entries)"), std::string::npos) << Screens();
  // Enter on the name goes on to the VAT number.
  EXPECT_NE(Screens().find("Enter the VAT registration number"), std::string::npos) << Screens();
}

TEST_F(SetupTest, RemovingACompanyNeedsItsCode) {
  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  ASSERT_EQ(Command("--new-company SHOP --name Shop --cash Till"), platform::kExitNormal) << Err();
  const auto before = Books(Home());
  // SHOP is a real code but belongs to company 2, so it must not confirm the removal of company 1.
  ASSERT_EQ(Keys("R1{Enter}SHOP{Enter}{Screen}{Enter}{Esc}Y"), platform::kExitNormal) << Err();
  EXPECT_NE(Screens().find("Nothing was removed"), std::string::npos) << Screens();
  // Books() also takes in the BACKUP folder, so this shows that the refused removal left no backup
  // file behind either.
  EXPECT_TRUE(Books(Home()) == before);

  ASSERT_EQ(Keys("R1{Enter}ACME{Enter}{Screen}{Enter}{Screen}{Esc}Y"), platform::kExitNormal) << Err();
  // Only the fixed start of the backup's name is compared.
  EXPECT_NE(Screens().find("Company ACME removed; its backup is BACKUP/ACME-"), std::string::npos) << Screens();
  EXPECT_FALSE(fs::exists(Home() + "/DATA/PAGEACME"));
  // SHOP is company 1 now.
  EXPECT_NE(Screens().find("  1  Shop"), std::string::npos) << Screens();
  ASSERT_EQ(Command("--list-backups"), platform::kExitNormal);
  EXPECT_NE(Out().find("ACME"), std::string::npos) << Out();
}

TEST_F(SetupTest, DetailsAndRemovalFromTheCommandLine) {
  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  ASSERT_EQ(Command("--new-company SHOP --name Shop --cash Till"), platform::kExitNormal) << Err();
  const auto before = Books(Home());
  // SHOP was made without a VAT number, so its case asks to register a company that has none. Bank
  // names are not among the details this command takes, hence the --bank case.
  const char* const bad[][2] = {
      {"--company-details NONE --name X", "--company-details NONE"},
      {"--company-details ACME --vat-number 123456789", "--vat-number 123456789"},
      {"--company-details ACME --vat-registered maybe", "--vat-registered maybe"},
      {"--company-details SHOP --vat-registered Y", "--vat-registered Y"},
      {"--company-details ACME --bank X", "--bank X"},
      {"--remove-company NONE", "--remove-company NONE"},
  };
  for (const auto& c : bad) {
    EXPECT_EQ(Command(c[0]), kExitBadInput) << c[0];
    EXPECT_NE(Err().find(std::string("cashbook: ") + c[1]), std::string::npos) << Err();
    EXPECT_TRUE(Books(Home()) == before) << c[0];
  }
  // Two commands at once give the usage exit code, not the one for a bad value as in the cases
  // above.
  EXPECT_EQ(Command("--company-details ACME --remove-company SHOP"), platform::kExitUsage);

  // A company in use by another copy is not changed.
  {
    // The lock is held by this test process, which to the binary is another copy at work. The
    // block ends its life, and the change to ACME after it could not succeed while it was still
    // held.
    CompanyLockFile other;
    CompanyLockHolder holder;
    std::string error;
    ASSERT_EQ(other.Take(Home() + "/DATA/LOCKACME", "NOMEDIT", holder, error), LockResult::Taken);
    EXPECT_EQ(Command("--company-details ACME --name Renamed"), platform::kExitCompanyInUse);
    // The lock is on ACME, yet removing SHOP is refused as well: one company in use is enough to
    // stop the removal of another.
    EXPECT_EQ(Command("--remove-company SHOP"), platform::kExitCompanyInUse);
    // LOCKACME exists at this point, but Books() leaves lock files out, so it does not upset the
    // comparison.
    EXPECT_TRUE(Books(Home()) == before);
  }

  ASSERT_EQ(Command("--company-details ACME --name 'Acme Renamed' --vat-number none"), platform::kExitNormal)
      << Err();
  EXPECT_EQ(Out(), "1\n");
  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(Home(), "ACME", book, record)));
  EXPECT_EQ(TrimRight(TextOf(book.company.name)), "Acme Renamed");
  EXPECT_EQ(GetCompanyDetails(book.company).vatNumber, "");
  // The command did not mention --vat-registered; clearing the number has to turn the flag off by
  // itself.
  EXPECT_FALSE(GetCompanyDetails(book.company).vatRegistered);
  EXPECT_EQ(GetCompanyDetails(book.company).yearStartMonth, 4);
  // Nothing but the company record changed.
  auto after = Books(Home());
  // CONTROL is compared in blocks of 512 bytes: ACME's record, company 1, fills bytes 512 to 1023
  // and must differ, while everything from 1024 on, where SHOP's record begins, must not.
  EXPECT_NE(after.at("CONTROL").substr(512, 512), before.at("CONTROL").substr(512, 512));
  EXPECT_EQ(after.at("CONTROL").substr(1024), before.at("CONTROL").substr(1024));
  // CONTROL has been dealt with by parts, so it is taken out of both maps and the remaining files
  // can be compared whole. The snapshot taken before is const, hence the copy.
  after.erase("CONTROL");
  auto unchanged = before;
  unchanged.erase("CONTROL");
  EXPECT_TRUE(after == unchanged);

  ASSERT_EQ(Command("--remove-company ACME"), platform::kExitNormal) << Err();
  // Position 0 makes this a test that the output begins with the backup's path.
  EXPECT_EQ(Out().rfind("BACKUP/ACME-", 0), 0u) << Out();
  std::vector<std::string> codes;
  ASSERT_TRUE(ReadCompanyCodes(Home(), codes).ok());
  EXPECT_EQ(codes, std::vector<std::string>{"SHOP"});
}

// A control file that lists one company twice (as a removal stopped
// between moving the records and writing the count left it, before
// removals became one step): the removal of that code names the fault
// and changes nothing; it is never turned away by its own lock.
TEST_F(SetupTest, RemovalOfACodeListedTwiceIsRefusedNotLockedOut) {
  ASSERT_EQ(Command(kAcmeArguments), platform::kExitNormal) << Err();
  ASSERT_EQ(Command("--new-company SHOP --name Shop --cash Till"), platform::kExitNormal) << Err();
  std::string control = testing::ReadFileBytes(Home() + "/CONTROL");
  ASSERT_EQ(control.size(), 3u * 512);
  control += control.substr(1024, 512);
  control[0] = static_cast<char>(control[0] + 1);
  testing::WriteFileBytes(Home() + "/CONTROL", control);
  const auto before = Books(Home());
  EXPECT_EQ(Command("--remove-company SHOP"), kExitBadInput);
  EXPECT_NE(Err().find("--remove-company SHOP: Company SHOP is listed more than once (companies 2 and 3)"),
            std::string::npos)
      << Err();
  EXPECT_EQ(Err().find("in use"), std::string::npos) << Err();
  EXPECT_TRUE(Books(Home()) == before);
  // The other company is removed as ever.
  ASSERT_EQ(Command("--remove-company ACME"), platform::kExitNormal) << Err();
}

}  // namespace
}  // namespace cashbook
