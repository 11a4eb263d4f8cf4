// The two screen form files load and render, with an account written over
// them in the program's colours.
#include "programs/nomedit/account_form.h"

#include <gtest/gtest.h>

#include <string>

#include "common/shared_state.h"
#include "tests/programs/nomedit/maintenance_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"

namespace cashbook::nomedit {
namespace {

// The screen as NOMEDIT draws it for account `account` of the fixture,
// without running the program's key loop.
void DrawAccountScreen(bool colour, int account) {
  testing::FreshScreen(colour);
  CompanyBook book;
  fixture::BuildMaintenanceBook(book);
  SharedState& shared = Shared();
  shared.nominalTable = book.nominals;
  shared.vatTable = book.vatRates;
  shared.company = book.company;
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
  ClearWindow(1, 1, 25, 80, 0);
  DrawScreenFrame("NOMINAL ACCOUNT MAINTENANCE", "CASHBOOK", "Nominal Edit Ltd", "NOME", "01.04.94");
  const Status shown = ShowAccountForm();
  ASSERT_TRUE(shown) << shown.text();
  ShowAccount(account);
}

TEST(NomeditForm, ColourFormWithAnAccount) {
  testing::TempInstallation home;
  DrawAccountScreen(true, fixture::kSales);
  EXPECT_EQ(AccountFormName(), "NOM.SCC");
  EXPECT_TRUE(testing::MatchesGoldenScreen("programs/nomedit/golden/colour_form.screen", testing::kTextAndAttributes));
}

TEST(NomeditForm, MonochromeFormWithAFixedAccount) {
  testing::TempInstallation home;
  DrawAccountScreen(false, fixture::kFixed);
  EXPECT_EQ(AccountFormName(), "NOM.SCM");
  EXPECT_TRUE(testing::MatchesGoldenScreen("programs/nomedit/golden/mono_form.screen", testing::kTextAndAttributes));
}

TEST(NomeditForm, FormIsKeptInSlotThree) {
  testing::TempInstallation home;
  DrawAccountScreen(true, fixture::kSales);
  // Row 7 of the slot holds the label but no value: the value positions
  // of the form are left blank.
  const auto& store = Areas().ScreenStore;
  auto slotText = [&store](int row, int col, int width) {
    std::string text;
    for (int c = col; c < col + width; ++c) {
      text += static_cast<char>(store[kFormSlot * kSlotBytes + (row - 1) * 160 + (c - 1) * 2]);
    }
    return text;
  };
  EXPECT_EQ(slotText(7, 4, 14), "Account Number");
  EXPECT_EQ(slotText(7, 23, 3), "   ");
  EXPECT_EQ(slotText(16, 23, 25), std::string(25, ' '));
  EXPECT_EQ(slotText(19, 69, 10), std::string(10, ' '));
  EXPECT_EQ(slotText(22, 43, 3), "   ");
}

TEST(NomeditForm, NetAmountBeyondTheLongRangeDoesNotWrap) {
  testing::TempInstallation home;
  DrawAccountScreen(true, fixture::kSales);
  NominalRecord& record = Shared().nominalTable[fixture::kSales];
  // Total less VAT total is 4294967294 pence; in 32 bits it would be -2.
  record.total = 2147483647;
  record.vatTotal = -2147483647;
  record.vatCode = 123;  // a damaged code: no VAT rate name is looked up
  ShowAccount(fixture::kSales);
  const std::string screen = platform::RenderScreenText(platform::Video());
  EXPECT_EQ(fixture::ScreenCells(screen, 19, 69, 10), " <TOO BIG>");
  EXPECT_EQ(fixture::ScreenCells(screen, 22, 69, 10), " <TOO BIG>");
  EXPECT_EQ(fixture::ScreenCells(screen, 19, 23, 2), "**");
  EXPECT_EQ(fixture::ScreenCells(screen, 19, 33, 10), std::string(10, ' '));
}

}  // namespace
}  // namespace cashbook::nomedit
