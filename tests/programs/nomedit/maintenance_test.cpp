// NOMEDIT run whole: the account number field and its exit keys, deleting
// and restoring accounts, what is written on leaving, and the screen form
// files.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "common/shared_state.h"
#include "platform/control.h"
#include "services/screen_image.h"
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
using fixture::StoredNominalBytes;

constexpr const char* kPrompt = "Enter account number or N to find next unused account";

// The account number shown in the number field.
int ShownAccount(const std::string& screen) { return std::stoi(ScreenCells(screen, 7, 23, 3)); }

TEST(NomeditMaintenance, StartsAtAccountOneOnTheForm) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const MaintenanceRun run = RunNomedit("{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  const std::string& screen = run.screens[0];
  EXPECT_EQ(ScreenCells(screen, 4, 1, 80).find("NOMINAL ACCOUNT MAINTENANCE") != std::string::npos, true);
  EXPECT_EQ(ShownAccount(screen), 1);
  EXPECT_EQ(ScreenCells(screen, 10, 23, 3), "SAL");
  EXPECT_EQ(ScreenCells(screen, 13, 23, 2), "TI");
  EXPECT_EQ(ScreenCells(screen, 16, 23, 25), "Sales                    ");
  EXPECT_EQ(ScreenCells(screen, 19, 23, 2), " 1");
  EXPECT_EQ(ScreenCells(screen, 19, 33, 10), "Standard  ");
  EXPECT_EQ(ScreenCells(screen, 19, 69, 10), "    117.50");
  EXPECT_EQ(ScreenCells(screen, 20, 69, 10), "     17.50");
  EXPECT_EQ(ScreenCells(screen, 22, 69, 10), "    100.00");
  EXPECT_EQ(ScreenCells(screen, 22, 23, 3), "Yes");
  EXPECT_EQ(ScreenCells(screen, 22, 43, 3), "No ");
  EXPECT_EQ(MessageOf(screen), kPrompt);
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
}

TEST(NomeditMaintenance, NumberFieldMoves) {
  struct Case {
    const char* name;
    const char* keys;
    int expected;
  };
  const Case cases[] = {
      {"a number typed", "250{Enter}", 250},
      {"Up from 1 stays", "{Up}", 1},
      {"Up", "37{Enter}{Up}", 36},
      {"Down", "{Down}", 2},
      {"Down from 500 stays", "{End}{Down}", 500},
      {"PgUp from 10 stays", "10{Enter}{PgUp}", 10},
      {"PgUp from 21", "21{Enter}{PgUp}", 20},
      {"PgUp from 30", "30{Enter}{PgUp}", 20},
      {"PgUp from 11", "11{Enter}{PgUp}", 10},
      {"PgDn from 1", "{PgDn}", 10},
      {"PgDn from 10", "10{Enter}{PgDn}", 20},
      {"PgDn from 489", "489{Enter}{PgDn}", 490},
      {"PgDn from 490 stays", "490{Enter}{PgDn}", 490},
      {"PgDn from 495 stays", "495{Enter}{PgDn}", 495},
      {"Home", "250{Enter}{Home}", 1},
      {"End", "{End}", 500},
      {"N from 7 with 7, 8 and 9 in use", "7{Enter}N", 10},
      {"small n works too", "7{Enter}n", 10},
      {"N from free 5 with 6 free and 7 in use", "5{Enter}N", 10},
      {"an exit key ignores the digits typed", "42{Down}", 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const MaintenanceRun run = RunNomedit(std::string(c.keys) + "{Screen}{Esc}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(ShownAccount(run.screens[0]), c.expected);
    EXPECT_EQ(MessageOf(run.screens[0]), kPrompt);
  }
}

TEST(NomeditMaintenance, NumberOutOfRangeAsksAgain) {
  for (const char* keys : {"0{Enter}", "501{Enter}", "{Bksp}{Enter}"}) {
    SCOPED_TRACE(keys);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    // The field opens again: the next number typed is taken.
    const MaintenanceRun run = RunNomedit(std::string(keys) + "{Screen}{CtrlBksp}12{Enter}{Screen}{Esc}");
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_EQ(MessageOf(run.screens[0]), "Must be an account number from 1 to 500");
    EXPECT_EQ(run.beeps, 1);
    EXPECT_EQ(ShownAccount(run.screens[1]), 12);
    EXPECT_EQ(ScreenCells(run.screens[1], 10, 23, 3), "WAG");
  }
}

TEST(NomeditMaintenance, ShownNumberOpensTheEdit) {
  struct Case {
    const char* name;
    const char* keys;
  };
  const Case cases[] = {
      {"the shown number typed", "1{Enter}"},
      {"Enter on the shown number", "{Enter}"},
      {"another account's number typed again", "12{Enter}12{Enter}"},
      {"E", "E"},
      {"small e", "e"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const MaintenanceRun run = RunNomedit(std::string(c.keys) + "{Screen}{Esc}{Esc}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(MessageOf(run.screens[0]), "Enter a code for this account");
  }
}

TEST(NomeditMaintenance, FixedAccountIsMarked) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const MaintenanceRun run = RunNomedit("20{Enter}{Screen}{Up}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(ScreenCells(run.screens[0], 7, 32, 15), "(Fixed Account)");
  EXPECT_EQ(ScreenCells(run.screens[1], 7, 32, 15), std::string(15, ' '));
}

TEST(NomeditMaintenance, FreeAccountShowsBlankValues) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const MaintenanceRun run = RunNomedit("5{Enter}{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  const std::string& screen = run.screens[0];
  EXPECT_EQ(ScreenCells(screen, 10, 23, 3), "   ");
  EXPECT_EQ(ScreenCells(screen, 19, 23, 2), "  ");
  EXPECT_EQ(ScreenCells(screen, 19, 33, 10), std::string(10, ' '));
  EXPECT_EQ(ScreenCells(screen, 19, 69, 10), "      0.00");
  EXPECT_EQ(ScreenCells(screen, 22, 23, 3), "No ");
}

TEST(NomeditMaintenance, DeleteRefused) {
  struct Case {
    const char* name;
    int account;
    const char* message;
  };
  const Case cases[] = {
      {"positive total", fixture::kSales, "Can't delete an account with a non-zero balance"},
      {"negative total", fixture::kRefunds, "Can't delete an account with a non-zero balance"},
      {"default payments account", fixture::kSundries, "Can't delete a default account"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const std::string before = testing::ReadFileBytes(fixture::kNominalFile);
    // No question is asked: the Y ends the wait after the message and is
    // discarded, as a key pressed then is in the terminal; the number field
    // never sees it (it would beep).
    const std::string select = c.account == 1 ? "" : std::to_string(c.account) + "{Enter}";
    const MaintenanceRun run = RunNomedit(select + "DY{Screen}{Esc}");
    EXPECT_TRUE(run.Showed(c.message));
    EXPECT_FALSE(run.Showed("Delete this account : Are you sure [Y/N] ?"));
    EXPECT_EQ(run.beeps, 1);
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(ShownAccount(run.screens[0]), c.account);
    EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), before);
    EXPECT_TRUE(InUse(Shared().nominalTable[c.account]));
  }
}

TEST(NomeditMaintenance, DeleteQuestion) {
  struct Case {
    const char* name;
    const char* answer;
    bool deleted;
  };
  const Case cases[] = {
      {"Y", "Y", true},
      {"small y", "y", true},
      {"N", "N", false},
      {"Enter answers no", "{Enter}", false},
      {"Escape and other keys are ignored", "{Esc}X{Up}Y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const MaintenanceRun run = RunNomedit("7{Enter}D{Screen}" + std::string(c.answer) + "{Screen}{Esc}");
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_EQ(MessageOf(run.screens[0]), "Delete this account : Are you sure [Y/N] ?");
    EXPECT_EQ(ShownAccount(run.screens[1]), 7);
    EXPECT_EQ(ScreenCells(run.screens[1], 10, 23, 3), c.deleted ? "   " : "RNT");
    EXPECT_EQ(StoredNominal(fixture::kRent).code[0] == 0, c.deleted);
  }
}

TEST(NomeditMaintenance, DeleteThenLeaveWritesTheFreedSlot) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const std::string before = testing::ReadFileBytes(fixture::kNominalFile);
  const MaintenanceRun run = RunNomedit("7{Enter}DY{Esc}");
  const std::string after = testing::ReadFileBytes(fixture::kNominalFile);
  ASSERT_EQ(after.size(), before.size());
  EXPECT_EQ(StoredNominalBytes(fixture::kRent), std::string(NominalRecord::kSize, '\0'));
  // Every other record is written back as it was.
  std::string expected = before;
  expected.replace(static_cast<std::size_t>(fixture::kRent - 1) * NominalRecord::kSize, NominalRecord::kSize,
                   std::string(NominalRecord::kSize, '\0'));
  EXPECT_EQ(after, expected);
}

TEST(NomeditMaintenance, DeleteThenRestoreBringsBackTheStoredAccount) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const std::string before = testing::ReadFileBytes(fixture::kNominalFile);
  const MaintenanceRun run = RunNomedit("7{Enter}DY{Screen}R{Screen}Y{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 3u);
  EXPECT_EQ(ScreenCells(run.screens[0], 10, 23, 3), "   ");
  EXPECT_EQ(MessageOf(run.screens[1]), "Restore this account : Are you sure [Y/N] ?");
  EXPECT_EQ(ScreenCells(run.screens[2], 10, 23, 3), "RNT");
  EXPECT_EQ(ScreenCells(run.screens[2], 16, 23, 4), "Rent");
  // The deletion set the changed flag, so the table is stored, as read.
  EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), before);
}

TEST(NomeditMaintenance, RestoreAnswers) {
  struct Case {
    const char* name;
    const char* answer;
    bool restored;
  };
  const Case cases[] = {
      {"Y", "Y", true},
      {"N", "N", false},
      {"Escape", "{Esc}", false},
      {"Enter is ignored", "{Enter}Y", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    const MaintenanceRun run = RunNomedit("7{Enter}DYR" + std::string(c.answer) + "{Screen}{Esc}");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(ScreenCells(run.screens[0], 10, 23, 3), c.restored ? "RNT" : "   ");
  }
}

TEST(NomeditMaintenance, RestoreUndoesAnEdit) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  // Account 7 renamed, then restored from the file before leaving.
  const MaintenanceRun run =
      RunNomedit("7{Enter}E{Enter}{Enter}Office rent{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Screen}RY{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u);
  EXPECT_EQ(ScreenCells(run.screens[0], 16, 23, 11), "Office rent");
  EXPECT_EQ(ScreenCells(run.screens[1], 16, 23, 11), "Rent       ");
  EXPECT_EQ(TrimRight(TextOf(StoredNominal(fixture::kRent).name)), "Rent");
}

TEST(NomeditMaintenance, LeavingAtOnceWritesOnlyTheCompanyRecord) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  // A nominal file of 20 records: storing the table would write all 500.
  const std::string nominal = testing::ReadFileBytes(fixture::kNominalFile).substr(0, 20 * NominalRecord::kSize);
  testing::WriteFileBytes(fixture::kNominalFile, nominal);
  // A default account in the image that only a write can carry to the
  // file; a field this program does not keep goes into the file as the
  // file has it, not as the image (read before another copy of the
  // package changed the record) has it.
  Shared().company.defaultReceiptsAccount = 321;
  Shared().company.unused349[0] = 'M';
  const MaintenanceRun run = RunNomedit("{Esc}");
  EXPECT_EQ(run.status, platform::kExitScriptExhausted);
  EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), nominal);
  EXPECT_EQ(fixture::StoredCompany(home).defaultReceiptsAccount, 321);
  EXPECT_EQ(fixture::StoredCompany(home).unused349[0], '\0');
}

TEST(NomeditMaintenance, MovingAndRestoringDoNotStoreTheTable) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  const std::string nominal = testing::ReadFileBytes(fixture::kNominalFile).substr(0, 20 * NominalRecord::kSize);
  testing::WriteFileBytes(fixture::kNominalFile, nominal);
  RunNomedit("{Down}{PgDn}N{End}7{Enter}RY{Esc}");
  EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), nominal);
}

TEST(NomeditMaintenance, MonochromeDisplayUsesItsOwnForm) {
  testing::TempInstallation home;
  InstallMaintenanceBook(home);
  Shared().displaySwitch = "M";
  ASSERT_EQ(std::remove("NOM.SCC"), 0);
  const MaintenanceRun run = RunNomedit("{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(ScreenCells(run.screens[0], 7, 1, 22).find("Account Number"), std::string::npos);
  EXPECT_EQ(ScreenCells(run.screens[0], 10, 23, 3), "SAL");
}

TEST(NomeditMaintenance, MissingOrDamagedFormGoesBackToTheMenu) {
  struct Case {
    const char* name;
    std::string bytes;  // the form file; empty: no file
    const char* message;
  };
  const Case cases[] = {
      {"missing", "", "Screen form NOM.SCC cannot be used: File not found - Press any key"},
      {"too short for a header", std::string("\xFD\0\0", 3),
       "Screen form NOM.SCC cannot be used: Not a screen image - Press any key"},
      {"not a memory image", std::string(4007, 'A'),
       "Screen form NOM.SCC cannot be used: Not a screen image - Press any key"},
      {"cut short", MemoryImageBytes(std::string(4000, ' ')).substr(0, 2000),
       "Screen form NOM.SCC cannot be used: Screen image cut short - Press any key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    InstallMaintenanceBook(home);
    std::remove("NOM.SCC");
    if (!c.bytes.empty()) testing::WriteFileBytes("NOM.SCC", c.bytes);
    const std::string nominal = testing::ReadFileBytes(fixture::kNominalFile);
    const MaintenanceRun run = RunNomedit("{Screen}X{Screen}");
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_EQ(MessageOf(run.screens[0]), c.message);
    EXPECT_EQ(run.beeps, 1);
    // After the key the program has gone back to the menu.
    EXPECT_EQ(run.screens[1].find("NOMINAL ACCOUNT MAINTENANCE"), std::string::npos);
    EXPECT_EQ(testing::ReadFileBytes(fixture::kNominalFile), nominal);
  }
}

}  // namespace
}  // namespace cashbook::nomedit
