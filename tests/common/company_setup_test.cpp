/*
 * Sets up companies in temporary installations, copies and removes them, and checks the files byte
 * by byte. The first tests check values and chart text in memory; the later ones call
 * CreateInstallation before AddNewCompany, since a company needs a CONTROL file to be listed in.
 * SmallCompany supplies a valid company built on the starter chart, and the refusal tests spoil
 * one thing in it at a time. Refusals are proved by taking a Files snapshot before and after the
 * call, with lock files left out because trying for a lock may create one. The removal tests carry
 * the backup folder from RemoveCompany on to RestoreBackup.
 */
#include "common/company_removal.h"
#include "common/company_setup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

#include "common/company_details.h"
#include "common/company_files.h"
#include "common/company_lock.h"
#include "common/installation.h"
#include "common/year_end_guard.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/file_snapshot.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

// Every file of an installation folder by relative name, but the lock
// files, which taking a lock makes and which hold nothing of the books.
testing::FileSnapshot Files(const std::string& dir) { return testing::FilesUnder(dir, testing::IsLockFile); }

// Reads the chart from the source tree and not from an installation, so the tests see the text as
// it is kept there and need no set-up first.
std::string StarterChartText() { return ReadFileBytes(std::string(CASHBOOK_SOURCE_DIR) + "/data/STARTER.CHT"); }

NewCompany SmallCompany(const std::string& code, const std::string& name) {
  NewCompany company;
  company.code = code;
  company.name = name;
  company.yearStartYear = 2026;
  company.yearStartMonth = 4;
  company.accounts[0] = {"Current", 123456};
  company.accounts[1] = {"Deposit", -2500};
  company.accounts[5] = {"Petty Cash", 5000};
  // EXPECT and not ASSERT, because a gtest ASSERT returns without a value and cannot stand in a
  // function that returns one.
  EXPECT_TRUE(ParseChart(StarterChartText(), company.chart).ok());
  // Both suggestions are taken from the parsed chart, so they must come after ParseChart has
  // filled it.
  company.defaultReceiptsAccount = SuggestedReceiptsAccount(company.chart);
  company.defaultPaymentsAccount = SuggestedPaymentsAccount(company.chart);
  return company;
}

// The first seven digits are weighted 8 down to 2 and the last two are added as a number. For
// 1234567 that gives 8+14+18+20+20+18+14 = 112, the sum the rows start from.
TEST(CompanySetupValues, VatNumbersFollowTheModulusRule) {
  struct Case {
    const char* number;
    bool valid;
  };
  const Case cases[] = {
      {"123456782", true},    // weighted sum 112 + 82 = 194, divisible by 97
      {"123456727", true},    // 112 + 27 + 55 = 194: the newer series
      {"123456789", false},   // 201
      {"123456783", false},   // one digit off
      {"12345678", false},    // eight digits
      {"1234567820", false},  // ten digits
      {"12345678X", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(ValidVatNumber(c.number), c.valid) << c.number;
}

// ParseAmount reports success by its return value and gives the pence through its second argument,
// with no rounding: a third decimal is refused.
TEST(CompanySetupValues, AmountsArePoundsAndPence) {
  struct Case {
    const char* text;
    bool valid;
    std::int32_t pence;
  };
  // The upper limit is that of a 32-bit signed number: 21474836.47 is 2147483647 pence and fits,
  // one penny more does not. Digits may be left out before the point (".5" is 50) but not after it
  // ("12." is refused), and thousands separators are not accepted.
  const Case cases[] = {
      {"1234.56", true, 123456}, {"7", true, 700},         {"-12.5", true, -1250},
      {"0.05", true, 5},         {".5", true, 50},         {"21474836.47", true, 2147483647},
      {"21474836.48", false, 0}, {"1.234", false, 0},      {"12.", false, 0},
      {"1,000", false, 0},       {"", false, 0},           {"-", false, 0},
      {"abc", false, 0},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so a ParseAmount that returns true without setting the
    // result is caught. What is left here after a refusal is not checked.
    std::int32_t pence = -99;
    EXPECT_EQ(ParseAmount(c.text, pence), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(pence, c.pence) << c.text;
    }
  }
}

// Checks the chart as delivered against the rules ParseChart applies, so that an edit to the data
// file that breaks a rule or drops a needed account shows up here.
TEST(CompanySetupChart, StarterChartObeysTheGroupRule) {
  std::vector<ChartAccount> chart;
  const Status parsed = ParseChart(StarterChartText(), chart);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  EXPECT_GE(chart.size(), 55u);
  EXPECT_LE(chart.size(), 70u);
  std::set<std::string> groups;
  std::set<std::string> codes;
  for (const ChartAccount& account : chart) {
    // The trading groups TI and TP take VAT codes 1 to 4, the rest 5 to 10. Code 10 is accepted on
    // both sides, which is why it is tested separately for the trading groups.
    const bool trading = account.group == "TI" || account.group == "TP";
    if (trading) {
      EXPECT_TRUE((account.vatCode >= 1 && account.vatCode <= 4) || account.vatCode == 10) << account.number;
    } else {
      EXPECT_TRUE(account.vatCode >= 5 && account.vatCode <= 10) << account.number;
    }
    EXPECT_LE(account.name.size(), 25u) << account.number;
    // insert gives second = false when the code is already in the set, so a repeated code fails at
    // the account that repeats it.
    EXPECT_TRUE(codes.insert(account.code).second) << account.code;
    groups.insert(account.group);
  }
  // Comparing whole sets works both ways: a group outside the list fails, and so does a listed
  // group that no account uses.
  EXPECT_EQ(groups, (std::set<std::string>{"", "TI", "OI", "OR", "TP", "EX", "OP"}));
  // The carried-item accounts of the year end, fixed.
  auto find = [&](int number) {
    for (const ChartAccount& account : chart) {
      if (account.number == number) return account;
    }
    // A missing account comes back as a default one, so the comparisons below fail with a readable
    // message and nothing is dereferenced.
    return ChartAccount{};
  };
  EXPECT_EQ(find(498).code, "BIT");
  EXPECT_EQ(find(499).code, "UNP");
  EXPECT_EQ(find(498).fixedAccount, 'Y');
  EXPECT_EQ(find(499).fixedAccount, 'Y');
  // The file explains its own format.
  const std::string text = StarterChartText();
  // The words are looked for behind "#   ", that is as headings in the comment lines of the chart;
  // finding them inside an account's name would not count.
  for (const char* word : {"NUMBER", "CODE", "GROUP", "VAT", "NAME"}) {
    EXPECT_NE(text.find(std::string("#   ") + word), std::string::npos) << word;
  }
}

TEST(CompanySetupChart, BadChartsNameTheLine) {
  struct Case {
    const char* text;
    const char* reason;
  };
  // The encoding rows cover two different refusals. The euro sign and U+202E are valid UTF-8 but
  // have no place in code page 437, so the character is named. The others are not UTF-8 at all: a
  // lone E9, an overlong form (C0 AF), a surrogate (ED A0 80), a lead byte beyond U+10FFFF (F5)
  // and a sequence cut short (E2 82).
  const Case cases[] = {
      {"# ok\n1 SAL TI 5 Sales\n", "line 2: VAT codes for TI are 1 to 4"},
      {"1 RNT EX 3 Rent\n", "line 1: VAT codes for EX are 5 to 10"},
      {"1 BIT - 4 Bankings\n", "line 1: VAT codes for no group are 5 to 10"},
      {"1 SAL TI 1 Sales\n1 SAZ TI 2 Zero\n", "line 2: account 1 is given twice"},
      {"1 SAL TI 1 Sales\n2 SAL TI 2 Zero\n", "line 2: the code SAL is given twice"},
      {"1 1SA TI 1 Sales\n", "line 1: the first character of the code must be a letter"},
      {"1 SALE TI 1 Sales\n", "line 1: the code must have one to three characters"},
      {"1 SAL XX 1 Sales\n", "line 1: the group must be"},
      {"501 SAL TI 1 Sales\n", "line 1: account number must be 1 to 500"},
      {"one SAL TI 1 Sales\n", "line 1: the account number is not a number"},
      {"1 SAL TI\n", "line 1: the VAT code is missing"},
      {"1 SAL TI 1 A name of more than twenty-five\n", "line 1: the name is longer"},
      {"# nothing\n\n", "the chart has no accounts"},
      {"1 SAL TI 1 Sales \xE2\x82\xAC\n", "line 1: the name has \"\xE2\x82\xAC\" (U+20AC), a character the cashbook cannot hold"},
      {"1 SAL TI 1 Sales\n2 SAZ TI 2 Zero \xE2\x80\xAE\n", "line 2: the name has U+202E, a character"},
      {"1 SAL TI 1 Sales\n2 SAZ TI 2 Caf\xE9\n", "line 2: the text is not valid UTF-8"},
      {"1 SAL TI 1 Over\xC0\xAFlong\n", "line 1: the text is not valid UTF-8"},
      {"1 SAL TI 1 Surrogate \xED\xA0\x80\n", "line 1: the text is not valid UTF-8"},
      {"1 SAL TI 1 Byte \xF5\x80\x80\x80\n", "line 1: the text is not valid UTF-8"},
      {"1 SAL TI 1 Cut \xE2\x82\n", "line 1: the text is not valid UTF-8"},
      {"1 SAL TI 1 Sales\tand more\n", "line 1: the name holds a control character"},
  };
  for (const Case& c : cases) {
    std::vector<ChartAccount> chart;
    const Status parsed = ParseChart(c.text, chart);
    ASSERT_FALSE(parsed.ok()) << c.text;
    // rfind with position 0 matches only at the start of the text, so each reason may be just the
    // beginning of a longer message, but the line number has to come first.
    EXPECT_EQ(parsed.text().rfind(c.reason, 0), 0u) << parsed.text();
  }
}

// A chart file is UTF-8: its names are kept in code page 437, as every text
// of the data files, so that they show as written (a byte order mark in
// front is passed over).
TEST(CompanySetupChart, Utf8NamesBecomeCodePage437) {
  struct Case {
    const char* name;
    std::string line;
    std::string stored;
  };
  // Each accented letter shrinks from two bytes to one: C3 A9 becomes 82. The byte order mark is a
  // literal of its own because a hex escape takes in every hex digit that follows, and "\xBF1"
  // would be read as one number.
  const Case cases[] = {
      {"accents", "1 SAL TI 1 Caf\xC3\xA9 cr\xC3\xA8me\n", "Caf\x82 cr\x8Ame"},
      {"pound and box", "1 SAL TI 1 \xC2\xA3 sales \xE2\x95\x94\n", "\x9C sales \xC9"},
      {"byte order mark", "\xEF\xBB\xBF" "1 SAL TI 1 Plain\n", "Plain"},
      {"greek and maths", "1 SAL TI 1 \xCE\xB1\xC3\x9F \xE2\x89\xA4 \xC2\xBD\n", "\xE0\xE1 \xF3 \xAB"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<ChartAccount> chart;
    const Status parsed = ParseChart(c.line, chart);
    ASSERT_TRUE(parsed.ok()) << parsed.text();
    ASSERT_EQ(chart.size(), 1u);
    EXPECT_EQ(chart[0].name, c.stored);
    // Guards the fields in front of the name as well; a byte order mark left in place would spoil
    // the account number at the start of the line.
    EXPECT_EQ(chart[0].code, "SAL");
  }
}

// CreateInstallation can be called on a folder that already has books, so it must fill gaps
// without overwriting settings or the company list.
TEST(CompanySetupInstallation, CreateInstallationMakesEveryPartAndKeepsWhatExists) {
  TempInstallation scratch;
  const std::string home = scratch.File("books");
  ASSERT_TRUE(CreateInstallation(home).ok());
  for (const char* name : {"CONTROL", "CASHBOOK.INI", "PRINTERS.DRV", "IOERROR.HLP", "NOM.SCC", "NOM.SCM",
                           "SETUP.HLP", "STARTER.CHT"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(home) / name)) << name;
  }
  for (const char* folder : {"DATA", "PRINTOUT", "BACKUP"}) EXPECT_TRUE(fs::is_directory(fs::path(home) / folder));
  const std::string control = ReadFileBytes(home + "/CONTROL");
  ASSERT_EQ(control.size(), 512u);
  // CONTROL is made of 512-byte records. The first is the header, so company n is record n + 1,
  // and an empty installation has record 2 free next.
  EXPECT_EQ(control[0], 2);  // next free record 2: no companies
  EXPECT_EQ(control[1], 0);
  EXPECT_TRUE(HasInstallation(home));

  // A second call completes, never resets.
  WriteFileBytes(home + "/CASHBOOK.INI", "display=M\n");
  // Removed before the snapshot is taken, so it is the one difference the second call may make.
  // Erasing it from the later snapshot must return 1, which proves it was put back; the remainder
  // then has to match, including the edited CASHBOOK.INI and the CONTROL that lists ACME.
  fs::remove(fs::path(home) / "SETUP.HLP");
  int number = 0;
  ASSERT_TRUE(AddNewCompany(home, SmallCompany("ACME", "Acme Ltd"), number).ok());
  const auto before = Files(home);
  ASSERT_TRUE(CreateInstallation(home).ok());
  auto after = Files(home);
  EXPECT_EQ(after.erase("SETUP.HLP"), 1u);
  EXPECT_TRUE(after == before);
}

// Fixes the exact starting state of a new book. A second company is added as well, to show that it
// gets the next number and does not disturb the first, whose book is read back afterwards.
TEST(CompanySetupNewCompany, FilesAreThoseOfTheFirstPageBeforeAnyEntry) {
  TempInstallation home;
  ASSERT_TRUE(CreateInstallation(home.path()).ok());
  int first = 0;
  int second = 0;
  NewCompany company = SmallCompany("ACME", "Acme Ltd");
  company.vatNumber = "123456782";
  company.vatRegistered = true;
  ASSERT_TRUE(AddNewCompany(home.path(), company, first).ok());
  ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany("BEE2", "Bee"), second).ok());
  EXPECT_EQ(first, 1);
  EXPECT_EQ(second, 2);

  CompanyBook book;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "ACME", book, record)));
  // Company number and record number differ by one because of the header record: company 1 is
  // record 2.
  EXPECT_EQ(record, 2);
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  const std::string control = ReadFileBytes(home.File("CONTROL"));
  ASSERT_EQ(control.size(), 3u * 512);
  // Records 2 and 3 are taken, so record 4 is the next free one, while the file itself ends after
  // three records.
  EXPECT_EQ(control[0], 4);  // two companies
  // Each of the ten accounts owns a page from the start, named or not, which uses up pages 1 to
  // 10.
  EXPECT_EQ(book.company.nextFreePage, 11);
  EXPECT_EQ(book.company.nextFreeTransaction, 1);
  EXPECT_EQ(book.company.vatReportSelection, 1);
  EXPECT_EQ(TextOf(book.company.companyCode), "ACME");
  // The name is a fixed field of 30 characters filled with spaces: 8 letters and spaces here plus
  // 22 of padding.
  EXPECT_EQ(TextOf(book.company.name), "Acme Ltd" + std::string(22, ' '));
  EXPECT_EQ(book.company.defaultReceiptsAccount, 1);
  EXPECT_EQ(book.company.defaultPaymentsAccount, 31);

  // Page 1 of all ten accounts, opening = closing = the opening balance.
  ASSERT_EQ(book.pages.size(), 11u);
  // Indexed from 0 like the company's accounts, whereas book.pages is indexed from 1. Accounts
  // without a name still get a page, with a zero balance.
  const std::int32_t openings[] = {123456, -2500, 0, 0, 0, 5000, 0, 0, 0, 0};
  for (int account = 1; account <= kAccountCount; ++account) {
    const PageRecord& page = book.pages[account];
    EXPECT_EQ(page.pageNumber, 1);
    EXPECT_EQ(page.openingBalance, openings[account - 1]) << account;
    EXPECT_EQ(page.closingBalance, openings[account - 1]) << account;
    EXPECT_EQ(page.nextPage, 0);
    EXPECT_EQ(book.company.accounts[account - 1].openingBalance, openings[account - 1]);
  }
  EXPECT_EQ(ReadFileBytes(home.File("DATA/TRANACME")), "");
  // Room for all 500 account numbers at 64 bytes each, whatever the chart uses, so an account can
  // be found by its number alone.
  EXPECT_EQ(ReadFileBytes(home.File("DATA/NOMINALACME")).size(), 500u * 64);
  EXPECT_EQ(ReadFileBytes(home.File("DATA/VATRATEACME")).size(), 10u * 32);

  // The quarters and the whole year.
  ASSERT_TRUE(book.writeVatControlFile);
  const int ranges[][2] = {{1, 3}, {4, 6}, {7, 9}, {10, 12}, {1, 12}};
  for (int n = 1; n <= 5; ++n) {
    EXPECT_EQ(book.vatSelections[n].startPage, ranges[n - 1][0]);
    EXPECT_EQ(book.vatSelections[n].finishPage, ranges[n - 1][1]);
  }
  // The selection after the five ready-made ones is left empty, with start page 0.
  EXPECT_EQ(book.vatSelections[6].startPage, 0);
  EXPECT_EQ(book.vatRates[1].rate, 2000);
  EXPECT_EQ(book.vatRates[3].rate, 500);

  const CompanyDetails details = GetCompanyDetails(book.company);
  EXPECT_EQ(details.yearStartYear, 2026);
  EXPECT_EQ(details.yearStartMonth, 4);
  EXPECT_EQ(details.vatNumber, "123456782");
  EXPECT_TRUE(details.vatRegistered);
  // The staging folder and the setup lock leave nothing but the lock file.
  for (const auto& entry : fs::directory_iterator(home.File("DATA"))) {
    // A company is first built in a folder such as DATA/NEW.ACME; a directory still here would
    // mean that folder was not cleared away.
    EXPECT_FALSE(entry.is_directory()) << entry.path();
  }
}

// A refusal must come before anything is written, so every case compares the whole installation
// and not just the returned text.
TEST(CompanySetupNewCompany, RefusedCompaniesChangeNothing) {
  TempInstallation home;
  ASSERT_TRUE(CreateInstallation(home.path()).ok());
  int number = 0;
  ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany("ACME", "Acme Ltd"), number).ok());
  struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas below capture nothing.
    void (*change)(NewCompany&);
    const char* reason;
  };
  // Several rows depend on what SmallCompany fills in: account index 4 has no name, so a single
  // penny there is an error; chart[0] is account 1, a receipts account, which is why VAT code 5
  // breaks the group rule for it and why it cannot be the payments default. Account 200 is refused
  // as the receipts default because the chart lacks it.
  const Case cases[] = {
      {"duplicate code", [](NewCompany& c) { c.code = "ACME"; }, "already in use"},
      {"short code", [](NewCompany& c) { c.code = "AB"; }, "four capital letters"},
      {"code with a dot", [](NewCompany& c) { c.code = "A.BC"; }, "four capital letters"},
      {"no name", [](NewCompany& c) { c.name = "  "; }, "needs a name"},
      {"bad VAT number", [](NewCompany& c) { c.vatNumber = "123456789"; }, "not a valid UK VAT"},
      {"registered without number", [](NewCompany& c) { c.vatRegistered = true; }, "needs its VAT number"},
      {"no accounts", [](NewCompany& c) { c.accounts = {}; }, "at least one bank or cash"},
      {"balance of unused account", [](NewCompany& c) { c.accounts[4].openingBalance = 1; }, "without a name"},
      {"month 13", [](NewCompany& c) { c.yearStartMonth = 13; }, "financial year"},
      {"group rule", [](NewCompany& c) { c.chart[0].vatCode = 5; }, "Nominal account 1"},
      {"payments default in a receipts group", [](NewCompany& c) { c.defaultPaymentsAccount = 1; },
       "default payments"},
      {"receipts default missing", [](NewCompany& c) { c.defaultReceiptsAccount = 200; }, "default receipts"},
  };
  const auto before = Files(home.path());
  for (const Case& c : cases) {
    // Built anew for each case, so one change cannot hide behind the refusal caused by an earlier
    // one.
    NewCompany company = SmallCompany("NEW1", "New One");
    c.change(company);
    const Status added = AddNewCompany(home.path(), company, number);
    ASSERT_FALSE(added.ok()) << c.name;
    EXPECT_NE(added.text().find(c.reason), std::string::npos) << c.name << ": " << added.text();
    EXPECT_TRUE(Files(home.path()) == before) << c.name;
  }
}

// A company exists once its control record is written. Files found without that record are
// leftovers, and the kinds used here may be overwritten or deleted so that an interrupted set-up
// can simply be repeated.
TEST(CompanySetupNewCompany, StrayFilesOfAnUnfinishedSetUpAreReplaced) {
  TempInstallation home;
  ASSERT_TRUE(CreateInstallation(home.path()).ok());
  // Files left by a set-up that stopped before its control record.
  WriteFileBytes(home.File("DATA/TRANACME"), std::string(128, 'x'));
  WriteFileBytes(home.File("DATA/UPACME"), std::string(64, 'x'));
  // And the mark of a write and the categories of an earlier company of
  // the code: worthless without their books, replaced.
  WriteFileBytes(home.File("DATA/WRITINGACME"), "cashbook unfinished write 1\n");
  WriteFileBytes(home.File("DATA/ITSACATACME"), "SAL turnover\n");
  // A staging folder with a half-written file in it must not stop the new set-up or get mixed into
  // its result.
  fs::create_directories(home.File("DATA/NEW.ACME"));
  WriteFileBytes(home.File("DATA/NEW.ACME/PAGEACME"), "half");
  int number = 0;
  ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany("ACME", "Acme Ltd"), number).ok());
  EXPECT_EQ(ReadFileBytes(home.File("DATA/TRANACME")), "");
  EXPECT_FALSE(fs::exists(home.File("DATA/UPACME")));
  EXPECT_FALSE(fs::exists(home.File("DATA/WRITINGACME")));
  // Rules out the old contents alone; whether the set-up writes a file of its own under this name
  // is left open.
  EXPECT_NE(ReadFileBytes(home.File("DATA/ITSACATACME")), "SAL turnover\n");
  EXPECT_FALSE(fs::exists(home.File("DATA/NEW.ACME")));
  CompanyBook book;
  int record = 0;
  // Reading the whole book back shows that no leftover was mixed in with the new files.
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "ACME", book, record)));
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
}

// A file of an earlier company of the code (left by a removal of an older
// version, or copied in) would become the new company's: its VAT periods
// "already filed", its postings "posted before".  It may be the only copy
// of what it records, so the new company is refused and nothing changes.
TEST(CompanySetupNewCompany, FilesOfAnEarlierCompanyOfTheCodeAreRefusedNotTakenOver) {
  int cases = 0;
  for (const CompanyFile& file : CompanyOwnFiles()) {
    if (file.replacedByNewCompany) continue;
    ++cases;
    SCOPED_TRACE(file.stem);
    // A new installation for each file, so the refusal can be caused by this file alone and the
    // message names just this one.
    TempInstallation home;
    ASSERT_TRUE(CreateInstallation(home.path()).ok());
    const std::string name = std::string(file.stem) + "ACME";
    WriteFileBytes(home.File("DATA/" + name), "left by an earlier ACME\n");
    const auto before = Files(home.path());
    int number = 0;
    const Status added = AddNewCompany(home.path(), SmallCompany("ACME", "Acme Ltd"), number);
    ASSERT_FALSE(added.ok());
    EXPECT_NE(added.text().find("An earlier company ACME left files in DATA/: move them out or use another code (" +
                                name + ")"),
              std::string::npos)
        << added.text();
    EXPECT_TRUE(Files(home.path()) == before);
    // Moved away, the code can be set up.
    fs::remove(home.File("DATA/" + name));
    // Same installation and same code as the refused attempt: success here shows that the file was
    // the sole obstacle and that the refusal left nothing half done.
    ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany("ACME", "Acme Ltd"), number).ok());
  }
  // Without a lower bound the test would pass with an empty loop if the list lost its entries or
  // its flags.
  EXPECT_GE(cases, 7);
}

TEST(CompanySetupChart, CopiedChartKeepsAccountsWithoutTotals) {
  TempInstallation home;
  ASSERT_TRUE(CreateInstallation(home.path()).ok());
  int number = 0;
  ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany("ACME", "Acme Ltd"), number).ok());
  // A total in the source company must not travel.
  std::string nominal = ReadFileBytes(home.File("DATA/NOMINALACME"));
  // Byte 32 lies in the first 64-byte record, that of account 1. A value other than zero there
  // stands for a total, and the same byte is looked at in the new company's file at the end.
  nominal[32] = 0x10;
  WriteFileBytes(home.File("DATA/NOMINALACME"), nominal);
  std::vector<ChartAccount> copied;
  ASSERT_TRUE(ReadCompanyChart(home.path(), "ACME", copied).ok());
  std::vector<ChartAccount> starter;
  ASSERT_TRUE(ParseChart(StarterChartText(), starter).ok());
  // Unused slots of the 500 must not come back as accounts, so the copy has exactly as many as the
  // starter chart.
  ASSERT_EQ(copied.size(), starter.size());
  for (std::size_t i = 0; i < copied.size(); ++i) {
    EXPECT_EQ(copied[i].number, starter[i].number);
    EXPECT_EQ(copied[i].code, starter[i].code);
    EXPECT_EQ(copied[i].group, starter[i].group);
    EXPECT_EQ(copied[i].name, starter[i].name);
    EXPECT_EQ(copied[i].vatCode, starter[i].vatCode);
  }
  NewCompany copy = SmallCompany("COPY", "Copy");
  // The default accounts were chosen from the starter chart and still fit, since the copied chart
  // has the same numbers and groups.
  copy.chart = copied;
  ASSERT_TRUE(AddNewCompany(home.path(), copy, number).ok());
  const std::string copiedFile = ReadFileBytes(home.File("DATA/NOMINALCOPY"));
  EXPECT_EQ(copiedFile[32], 0);
  // A code that is not in the installation is refused.
  EXPECT_FALSE(ReadCompanyChart(home.path(), "NONE", copied).ok());
}

// Removal takes a record out of the middle of CONTROL, so later companies change their record
// number. The test follows AAAA, BBBB and CCCC through that, with BBBB removed, and then checks a
// backup made under the old numbering.
TEST(CompanySetupRemove, LaterCompaniesMoveUpAndTheRemovedOneIsBackedUp) {
  TempInstallation home;
  ASSERT_TRUE(CreateInstallation(home.path()).ok());
  int number = 0;
  for (const char* code : {"AAAA", "BBBB", "CCCC"}) {
    ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany(code, std::string("Company ") + code), number).ok());
  }
  // Four records at this point: the header, then AAAA at byte 512, BBBB at 1024 and CCCC at 1536.
  // The offsets below refer to this copy.
  const std::string control = ReadFileBytes(home.File("CONTROL"));
  const std::string cccc = ReadFileBytes(home.File("DATA/PAGECCCC"));
  // A year-end backup of the last company, taken while it is record 4.
  std::string ccccBackup;
  {
    CompanyFileSet files;
    files.dataDirectory = "DATA/";
    files.companyCode = "CCCC";
    files.controlFile = "CONTROL";
    files.companyRecord = 4;
    ASSERT_TRUE(testing::IsOk(BackUpCompany(files, ccccBackup)));
  }

  // Refused while another copy holds one of the companies.
  {
    CompanyLockFile other;
    CompanyLockHolder holder;
    std::string error;
    // The lock is on CCCC and not on the company being removed: CCCC's record would move under the
    // program that is using it. The enclosing block ends the lock before the real removal is
    // tried.
    ASSERT_EQ(other.Take(home.File("DATA/LOCKCCCC"), "NOMEDIT", holder, error), LockResult::Taken);
    std::string folder;
    const auto before = Files(home.path());
    EXPECT_FALSE(RemoveCompany(home.path(), "BBBB", folder).ok());
    EXPECT_TRUE(Files(home.path()) == before);
  }

  // The control file is replaced whole, and keeps its permissions (here
  // those of an installation shared with a group).
  fs::permissions(home.File("CONTROL"), fs::perms(0660));
  std::string folder;
  const Status removed = RemoveCompany(home.path(), "BBBB", folder);
  ASSERT_TRUE(removed.ok()) << removed.text();
  EXPECT_EQ(fs::status(home.File("CONTROL")).permissions(), fs::perms(0660));
  const std::string after = ReadFileBytes(home.File("CONTROL"));
  ASSERT_EQ(after.size(), 3u * 512);
  // One less than before: records 2 and 3 are in use again and 4 is free.
  EXPECT_EQ(after[0], 4);
  EXPECT_EQ(after.substr(512, 512), control.substr(512, 512));        // AAAA stays company 1
  EXPECT_EQ(after.substr(1024, 512), control.substr(1536, 512));      // CCCC is now company 2
  EXPECT_EQ(ReadFileBytes(home.File("DATA/PAGECCCC")), cccc);
  for (const char* stem : {"TRAN", "PAGE", "NOMINAL", "VATRATE", "VATCONT"}) {
    EXPECT_FALSE(fs::exists(home.File(std::string("DATA/") + stem + "BBBB"))) << stem;
    // The returned folder is relative to the installation, so it is joined to the home folder
    // here.
    EXPECT_TRUE(fs::exists(home.File(folder + "/" + stem + "BBBB"))) << stem;
  }
  // The control record is kept beside the data files, since CONTROL no longer has it and a restore
  // needs it to list the company again.
  EXPECT_EQ(ReadFileBytes(home.File(folder + "/CONTROL.REC")), control.substr(1024, 512));
  std::vector<std::string> codes;
  ASSERT_TRUE(ReadCompanyCodes(home.path(), codes).ok());
  EXPECT_EQ(codes, (std::vector<std::string>{"AAAA", "CCCC"}));

  // CCCC's backup follows it to record 3 and still restores.
  WriteFileBytes(home.File("DATA/PAGECCCC"), "damaged");
  {
    // The backup was made for record 4, which no longer exists. The restore has to find CCCC by
    // its code and write to record 3; using the old number would add a second CCCC at the end,
    // which the size check below would show.
    ASSERT_TRUE(testing::IsOk(RestoreBackup(ccccBackup)));
  }
  EXPECT_EQ(ReadFileBytes(home.File("DATA/PAGECCCC")), cccc);
  EXPECT_EQ(ReadFileBytes(home.File("CONTROL")).substr(1024, 512), control.substr(1536, 512));
  EXPECT_EQ(ReadFileBytes(home.File("CONTROL")).size(), 3u * 512);

  // The last company goes the same way; a company no longer listed is
  // refused.
  ASSERT_TRUE(RemoveCompany(home.path(), "CCCC", folder).ok());
  // With no later company to move up, the file just becomes one record shorter: the header and
  // AAAA.
  EXPECT_EQ(ReadFileBytes(home.File("CONTROL")).size(), 2u * 512);
  EXPECT_FALSE(RemoveCompany(home.path(), "CCCC", folder).ok());
}

// Every file of the company's own goes with it, the backup holds all but
// the secret ones, a new company of the code finds none of them, and the
// backup puts the removed company back byte for byte.
TEST(CompanySetupRemove, EveryFileOfTheCompanyGoesWithItAndComesBackWithItsBackup) {
  TempInstallation home;
  ASSERT_TRUE(CreateInstallation(home.path()).ok());
  int number = 0;
  for (const char* code : {"AAAA", "BBBB"}) {
    ASSERT_TRUE(AddNewCompany(home.path(), SmallCompany(code, std::string("Company ") + code), number).ok());
  }
  std::map<std::string, std::string> own;  // "DATA/<stem>BBBB" -> bytes
  for (const CompanyFile& file : CompanyOwnFiles()) {
    const std::string name = "DATA/" + std::string(file.stem) + "BBBB";
    // Files made by the set-up keep their real contents; the remaining kinds get a marker line, so
    // that every entry of the list has a file to lose and to get back.
    if (!fs::exists(home.File(name))) WriteFileBytes(home.File(name), std::string("# of BBBB: ") + file.stem + "\n");
    own[name] = ReadFileBytes(home.File(name));
  }
  const std::string control = ReadFileBytes(home.File("CONTROL"));
  const auto aaaa = Files(home.path());

  std::string folder;
  ASSERT_TRUE(testing::IsOk(RemoveCompany(home.path(), "BBBB", folder)));
  for (const CompanyFile& file : CompanyOwnFiles()) {
    const std::string stem = file.stem;
    EXPECT_FALSE(fs::exists(home.File("DATA/" + stem + "BBBB"))) << stem;
    // Secret files are deleted with the company and left out of the backup folder, so they cannot
    // be brought back from it.
    if (file.kind == CompanyFileKind::Secret) {
      EXPECT_FALSE(fs::exists(home.File(folder + "/" + stem + "BBBB"))) << stem;
    } else {
      EXPECT_EQ(ReadFileBytes(home.File(folder + "/" + stem + "BBBB")), own.at("DATA/" + stem + "BBBB")) << stem;
    }
  }
  // Company AAAA keeps every file.
  for (const auto& [name, bytes] : aaaa) {
    // Limited to names with the code in them, because shared files such as CONTROL do change with
    // a removal.
    if (name.find("AAAA") != std::string::npos) EXPECT_EQ(ReadFileBytes(home.File(name)), bytes) << name;
  }

  // A new BBBB starts with the files of a set-up and nothing else.
  ASSERT_TRUE(testing::IsOk(AddNewCompany(home.path(), SmallCompany("BBBB", "New Company"), number)));
  for (const CompanyFile& file : CompanyOwnFiles()) {
    const std::string name = "DATA/" + std::string(file.stem) + "BBBB";
    if (!file.replacedByNewCompany) {
      EXPECT_FALSE(fs::exists(home.File(name))) << name;
    } else if (fs::exists(home.File(name))) {
      // Finding the marker would mean that a file of the old company had been taken over by the
      // new one.
      EXPECT_EQ(ReadFileBytes(home.File(name)).find("# of BBBB"), std::string::npos) << name;
    }
  }

  // The old BBBB comes back in the new one's place: every file as it was,
  // none of the new one's left.
  std::string second;
  // The new BBBB goes into a backup folder of its own, so the first one, still named by folder,
  // stays as it was for the restore.
  ASSERT_TRUE(testing::IsOk(RemoveCompany(home.path(), "BBBB", second)));
  ASSERT_TRUE(testing::IsOk(RestoreBackup(folder)));
  // The whole file can be compared because BBBB was the last company: its record is added back at
  // the place it had, and AAAA has not moved.
  EXPECT_EQ(ReadFileBytes(home.File("CONTROL")), control);
  for (const auto& [name, bytes] : own) {
    const CompanyFile* file = nullptr;
    for (const CompanyFile& each : CompanyOwnFiles()) {
      // Finds the list entry for the file name again, since the map holds just the bytes and the
      // check depends on the kind.
      if (name == "DATA/" + std::string(each.stem) + "BBBB") file = &each;
    }
    ASSERT_NE(file, nullptr);
    if (file->kind == CompanyFileKind::Secret) {
      // The backup did not hold it and the removal cleared the folder, so a secret file has to be
      // entered anew after a restore.
      EXPECT_FALSE(fs::exists(home.File(name))) << name;
    } else {
      EXPECT_EQ(ReadFileBytes(home.File(name)), bytes) << name;
    }
  }
}

}  // namespace
}  // namespace cashbook
