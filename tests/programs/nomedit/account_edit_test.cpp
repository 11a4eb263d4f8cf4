// The field-by-field edit of a nominal account ("E"): refused values, the
// save, abandoning, and the company's default accounts.
#include <gtest/gtest.h>

#include <string>

#include "common/shared_state.h"
#include "tests/programs/nomedit/maintenance_fixture.h"
#include "tests/support/program_harness.h"

namespace cashbook::nomedit {
namespace {

using fixture::InstallMaintenanceBook;
using fixture::MaintenanceRun;
using fixture::MessageOf;
using fixture::RunNomedit;
using fixture::ScreenCells;
using fixture::StoredNominal;

TEST(NomeditEdit, RefusedValuesOpenTheFieldAgain) {
  struct Case {
    const char* name;
    const char* keys;  // from account 1 up to the Enter that is refused
    const char* message;
  };
  const char* alphabetic = "First character of Code MUST be alphabetic";
  const char* table = "The group must be from the table on the right";
  const char* two = "The group must be two characters";
  const char* range = "Valid vat codes are in the range 1 to 10";
  const Case cases[] = {
      {"a new account needs a code", "5{Enter}E{Enter}", alphabetic},
      {"a code starting with a digit", "E1AB{Enter}", alphabetic},
      {"a code of blanks", "E{CtrlBksp}   {Enter}", alphabetic},
      {"the code of account 12", "EWAG{Enter}", "That code is already in use by account 12"},
      {"group IT", "E{Enter}IT{Enter}", table},
      {"group IO straddles two groups", "E{Enter}IO{Enter}", table},
      {"group TX", "E{Enter}TX{Enter}", table},
      {"group TE: only these letters can be typed", "E{Enter}TQE{Enter}", table},
      {"group of one letter", "E{Enter}O{Enter}", two},
      {"TP with VAT code 5", "3{Enter}E{Enter}{Enter}{Enter}5{Enter}", "Valid vat codes for TP are 1 to 4 or 10"},
      {"EX with VAT code 3", "7{Enter}E{Enter}{Enter}{Enter}3{Enter}", "Valid vat codes for EX are 5 to 10"},
      {"VAT code 0", "7{Enter}E{Enter}{Enter}{Enter}0{Enter}", range},
      {"VAT code 11", "7{Enter}E{Enter}{Enter}{Enter}11{Enter}", range},
      {"blank group with VAT code 3", "7{Enter}E{Enter}{CtrlBksp}{Enter}{Enter}3{Enter}",
       "Valid vat codes for    are 5 to 10"},
      {"the VAT rule follows the new group", "E{Enter}EX{Enter}{Enter}{Enter}",
       "Valid vat codes for EX are 5 to 10"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const std::string before = testing::ReadFileBytes(fixture::kNominalFile);
    // Escape in the reopened field abandons the edit; then leave.
    const MaintenanceRun run = RunNomedit(std::string(c.keys) + "{Screen}{Esc}{Screen}{Esc}");
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_EQ(MessageOf(run.screens[0]), c.message);
    EXPECT_EQ(MessageOf(run.screens[1]), "Enter account number or N to find next unused account");
    EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), before);
  }
}

TEST(NomeditEdit, AcceptedValuesGoOnToTheNextField) {
  struct Case {
    const char* name;
    const char* keys;
    const char* nextPrompt;
    int row;
    int col;
    const char* shown;
  };
  const Case cases[] = {
      {"the old code kept", "E{Enter}", "Enter a group for this account", 10, 23, "SAL"},
      {"blanks around a code removed", "E{CtrlBksp} Q{Enter}", "Enter a group for this account", 10, 23, "Q  "},
      {"small letters become capitals", "Ensl{Enter}", "Enter a group for this account", 10, 23, "NSL"},
      {"ti becomes TI", "3{Enter}E{Enter}ti{Enter}", "Enter a description for this account", 13, 23, "TI"},
      {"an empty group", "E{Enter}{CtrlBksp}{Enter}", "Enter a description for this account", 13, 23, "  "},
      {"a VAT code and its name", "3{Enter}E{Enter}{Enter}{Enter}2{Enter}",
       "Enter Y to make this a default account", 19, 33, "Zero      "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const MaintenanceRun run = RunNomedit(std::string(c.keys) + "{Screen}{Esc}{Esc}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(MessageOf(run.screens[0]), c.nextPrompt);
    EXPECT_EQ(ScreenCells(run.screens[0], c.row, c.col, static_cast<int>(std::string(c.shown).size())), c.shown);
  }
}

TEST(NomeditEdit, NewAccountIsCreatedAndStored) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const MaintenanceRun run = RunNomedit("5{Enter}ENEW{Enter}ex{Enter}New account{Enter}9{Enter}NY{Enter}{Enter}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(ScreenCells(run.screens[0], 7, 23, 3), "  5");
  EXPECT_EQ(ScreenCells(run.screens[0], 10, 23, 3), "NEW");
  EXPECT_EQ(ScreenCells(run.screens[0], 19, 33, 10), "Exempt    ");
  EXPECT_EQ(ScreenCells(run.screens[0], 22, 43, 3), "Yes");

  const NominalRecord stored = StoredNominal(5);
  EXPECT_EQ(TextOf(stored.code), "NEW");
  EXPECT_EQ(TextOf(stored.group), "EX");
  EXPECT_EQ(TextOf(stored.name), "New account              ");
  EXPECT_EQ(stored.vatCode, 9);
  EXPECT_EQ(stored.total, 0);
  EXPECT_EQ(stored.fixedAccount, 'N');
  EXPECT_EQ(stored.printIfZero, 'Y');
  const CompanyRecord company = fixture::StoredCompany(home);
  EXPECT_EQ(company.defaultReceiptsAccount, fixture::kSales);
  EXPECT_EQ(company.defaultPaymentsAccount, fixture::kSundries);
}

TEST(NomeditEdit, EscapeAtAnyFieldAbandonsTheEdit) {
  struct Case {
    const char* name;
    const char* keys;  // from account 7
  };
  const Case cases[] = {
      {"code", "E{Esc}"},
      {"code after a refusal", "E1{Enter}{Esc}"},
      {"group", "EXYZ{Enter}{Esc}"},
      {"description", "EXYZ{Enter}{Enter}Changed{Esc}"},
      {"VAT code", "EXYZ{Enter}{Enter}Changed{Enter}{Esc}"},
      {"default question", "EXYZ{Enter}{Enter}Changed{Enter}{Enter}{Esc}"},
      {"print question", "EXYZ{Enter}{Enter}Changed{Enter}{Enter}{Enter}{Esc}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const std::string before = testing::ReadFileBytes(fixture::kNominalFile);
    const MaintenanceRun run = RunNomedit("7{Enter}" + std::string(c.keys) + "{Screen}{Esc}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(ScreenCells(run.screens[0], 10, 23, 3), "RNT");
    EXPECT_EQ(ScreenCells(run.screens[0], 16, 23, 7), "Rent   ");
    EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), before);
  }
}

TEST(NomeditEdit, SavingClearsTheFixedAccountFlag) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  ASSERT_EQ(StoredNominal(fixture::kFixed).fixedAccount, 'Y');
  const MaintenanceRun run = RunNomedit("20{Enter}{Screen}E{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(ScreenCells(run.screens[0], 7, 32, 15), "(Fixed Account)");
  EXPECT_EQ(ScreenCells(run.screens[1], 7, 32, 15), std::string(15, ' '));
  const NominalRecord stored = StoredNominal(fixture::kFixed);
  EXPECT_EQ(stored.fixedAccount, 'N');
  EXPECT_EQ(TextOf(stored.code), "FIX");
}

TEST(NomeditEdit, EnterKeepsTheAnswersShownAndOtherKeysBeep) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  // Account 1 is the default receipts account and not printed when zero.
  const MaintenanceRun run = RunNomedit("E{Enter}{Enter}{Enter}{Enter}X{Enter}Q5{Enter}{Enter}{Screen}{Esc}");
  EXPECT_EQ(run.beeps, 3);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_EQ(ScreenCells(run.screens[0], 22, 23, 3), "Yes");
  EXPECT_EQ(ScreenCells(run.screens[0], 22, 43, 3), "No ");
  EXPECT_EQ(StoredNominal(fixture::kSales).printIfZero, 'N');
  EXPECT_EQ(fixture::StoredCompany(home).defaultReceiptsAccount, fixture::kSales);
}

TEST(NomeditEdit, DefaultAccountRoles) {
  struct Case {
    const char* name;
    const char* keys;  // from account 1 to the end of the edit
    int receipts;
    int payments;
  };
  const Case cases[] = {
      {"an EX account takes the role of another EX account", "7{Enter}E{Enter}{Enter}{Enter}{Enter}Y{Enter}{Enter}{Enter}", 1, 7},
      {"a TP account takes the payments role", "3{Enter}E{Enter}{Enter}{Enter}{Enter}Y{Enter}{Enter}{Enter}", 1, 3},
      {"an OI account takes the receipts role", "2{Enter}E{Enter}{Enter}{Enter}{Enter}Y{Enter}{Enter}", 2, 4},
      {"a blank group takes the payments role",
       "7{Enter}E{Enter}{CtrlBksp}{Enter}{Enter}{Enter}Y{Enter}{Enter}{Enter}", 1, 7},
      {"N gives up the role", "E{Enter}{Enter}{Enter}{Enter}N{Enter}{Enter}", 0, 4},
      {"Escape at the default question still gives up the role", "E{Enter}{Enter}{Enter}{Enter}{Esc}", 0, 4},
      {"Escape at the print question gives up the old role", "E{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}", 0, 4},
      {"Y then Escape gives no new role", "7{Enter}E{Enter}{Enter}{Enter}{Enter}Y{Esc}", 1, 4},
      {"a default moved to a payments group changes side", "E{Enter}EX{Enter}{Enter}9{Enter}{Enter}{Enter}{Enter}{Enter}", 0, 1},
      {"a new account can be made the default", "5{Enter}ENEW{Enter}OR{Enter}{Enter}9{Enter}Y{Enter}{Enter}", 5, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    RunNomedit(std::string(c.keys) + "{Esc}");
    EXPECT_EQ(Shared().company.defaultReceiptsAccount, c.receipts);
    EXPECT_EQ(Shared().company.defaultPaymentsAccount, c.payments);
    const CompanyRecord stored = fixture::StoredCompany(home);
    EXPECT_EQ(stored.defaultReceiptsAccount, c.receipts);
    EXPECT_EQ(stored.defaultPaymentsAccount, c.payments);
  }
}

TEST(NomeditEdit, ADefaultAccountShowsYesAndCannotBeDeleted) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  // Account 7 becomes the payments default; 4 loses it and can go.
  const MaintenanceRun run =
      RunNomedit("7{Enter}E{Enter}{Enter}{Enter}{Enter}Y{Enter}{Enter}{Enter}{Screen}D{Wait 5}4{Enter}{Screen}DY{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(ScreenCells(run.screens[0], 22, 23, 3), "Yes");
  EXPECT_TRUE(run.Showed("Can't delete a default account"));
  EXPECT_EQ(ScreenCells(run.screens[1], 7, 23, 3), "  4");
  EXPECT_EQ(ScreenCells(run.screens[1], 22, 23, 3), "No ");
  EXPECT_EQ(ScreenCells(run.screens[2], 10, 23, 3), "   ");
  EXPECT_EQ(StoredNominal(fixture::kRent).code[0], 'R');
  EXPECT_EQ(StoredNominal(fixture::kSundries).code[0], '\0');
}

}  // namespace
}  // namespace cashbook::nomedit

namespace cashbook::nomedit {
namespace {

constexpr const char* kCategoryFile = "DATA/ITSACATNOME";

// The income tax category: shown on the form from the company's file or
// the code's default, chosen with Space and "-", an expense's allowable
// share asked after it, stored in the file when the program is left; an
// Escape there abandons the edit.
TEST(NomeditEdit, IncomeTaxCategoryIsChosenAndStored) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  testing::WriteFileBytes(kCategoryFile, "WAG wagesAndStaffCosts 90\n");
  // Rent (a default by its code), then wages (the file's line).
  const MaintenanceRun shown = RunNomedit("7{Enter}{Screen}12{Enter}{Screen}{Esc}");
  ASSERT_EQ(shown.screens.size(), 2u);
  EXPECT_EQ(ScreenCells(shown.screens[0], 21, 4, 10), "Income Tax");
  EXPECT_EQ(ScreenCells(shown.screens[0], 21, 23, 25), "Premises costs       100%");
  EXPECT_EQ(ScreenCells(shown.screens[1], 21, 23, 25), "Wages and staff       90%");

  // Rent: one on to "Repairs and renewals", two on and one back the same;
  // its share 50 %.
  const MaintenanceRun edited =
      RunNomedit("7{Enter}E{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}  -{Enter}{CtrlBksp}50{Enter}{Screen}{Esc}");
  ASSERT_EQ(edited.screens.size(), 1u);
  EXPECT_EQ(ScreenCells(edited.screens[0], 21, 23, 25), "Repairs and renewals  50%");
  const std::string stored = testing::ReadFileBytes(kCategoryFile);
  EXPECT_NE(stored.find("\nRNT maintenanceCosts 50\n"), std::string::npos) << stored;
  EXPECT_NE(stored.find("\nWAG wagesAndStaffCosts 90\n"), std::string::npos) << stored;

  // A share over 100 is refused.
  const MaintenanceRun refused = RunNomedit("7{Enter}E{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}"
                                            "{CtrlBksp}101{Enter}{Screen}{Esc}{Esc}");
  EXPECT_TRUE(refused.Showed("The allowable share must be from 0 to 100 percent"));

  // Escape at the category abandons the whole edit: nothing changes.
  const std::string before = testing::ReadFileBytes(kCategoryFile);
  RunNomedit("7{Enter}E{Enter}{Enter}Office{Enter}{Enter}{Enter}{Enter} {Esc}{Esc}");
  EXPECT_EQ(testing::ReadFileBytes(kCategoryFile), before);
  EXPECT_EQ(TrimRight(TextOf(StoredNominal(fixture::kRent).name)), "Rent");
}

// A category file that cannot be read is said so, shown as not readable
// and never written over: the edit then asks no category.
TEST(NomeditEdit, AnUnreadableCategoryFileIsLeftAlone) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  testing::WriteFileBytes(kCategoryFile, "RNT premises\n");
  const MaintenanceRun run =
      RunNomedit("x7{Enter}{Screen}E{Enter}{Enter}Office{Enter}{Enter}{Enter}{Enter}{Screen}5{Enter}{Screen}{Esc}");
  EXPECT_TRUE(run.Showed("Income tax categories unreadable: not changed here - Press any key"));
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(ScreenCells(run.screens[0], 21, 23, 20), "(not readable)      ");
  EXPECT_EQ(ScreenCells(run.screens[2], 21, 23, 20), std::string(20, ' '));  // free account 5
  EXPECT_EQ(TrimRight(TextOf(StoredNominal(fixture::kRent).name)), "Office");
  EXPECT_EQ(testing::ReadFileBytes(kCategoryFile), "RNT premises\n");
}

// A new code takes the category with it: the old code's line goes.
TEST(NomeditEdit, ACodeChangedTakesItsCategoryLine) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  testing::WriteFileBytes(kCategoryFile, "RNT adminCosts\n");
  RunNomedit("7{Enter}E{CtrlBksp}OFF{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Esc}");
  const std::string stored = testing::ReadFileBytes(kCategoryFile);
  EXPECT_NE(stored.find("\nOFF adminCosts\n"), std::string::npos) << stored;
  EXPECT_EQ(stored.find("RNT"), std::string::npos) << stored;
}

}  // namespace
}  // namespace cashbook::nomedit
