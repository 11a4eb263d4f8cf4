// The standing orders and direct debits on the posting program's screen
// (F4 on the account list), headless from the main menu: the list, an
// order added, changed and deleted through the form, the refusals of the
// form, and the schedule file each leaves.
#include <gtest/gtest.h>

#include <random>
#include <set>

#include "common/schedule.h"
#include "common/shared_state.h"
#include "common/vat_codes.h"
#include "platform/control.h"
#include "tests/common/books_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

namespace cashbook {
namespace {

using namespace testing;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

ProgramRun RunFromMenu(const std::string& keys) {
  Shared() = SharedState{};
  return RunProgram("CASHBOOK", keys);
}

const std::string kSchedule = std::string("DATA/SCHEDULE") + kBooksCode;
// Company 1, receipts and payments, the schedule.
const std::string kOpen = "1{Enter}8{F4}";

// The lines of a schedule file that are orders.
std::string Orders(const std::string& file) {
  std::string orders;
  std::size_t start = 0;
  while (start < file.size()) {
    std::size_t end = file.find('\n', start);
    if (end == std::string::npos) end = file.size();
    const std::string line = file.substr(start, end - start);
    if (!line.empty() && line[0] != '#') orders += line + "\n";
    start = end + 1;
  }
  return orders;
}

const std::string kTwoOrders =
    "B1 | P | Window Cleaning | SO | MOT |  | 35.00 | 2025-04-07 | 1 week |  | 2025-05-05\n"
    "C1 | P | Insurance |  | RNT | 10 | 120.00 | 2025-01-31 | 3 months | 2026-01-31 | \n";

// The list: every column of both orders, the chosen order's reference and
// next due date under it; then a new order typed on the form is written
// after them, its VAT code left to follow its nominal account.
TEST(ScheduleScreen, TheListShowsTheOrdersAndANewOneIsWritten) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  SetTestDate({2025, 5, 10});
  WriteFileBytes(kSchedule, kTwoOrders);
  const ProgramRun run = RunFromMenu(kOpen +
                                     "{Screen}A{Enter}{Enter}Landlord{Enter}DD{Enter}RNT{Enter}{Enter}500{Enter}"
                                     "010425{Enter}D{Enter}1{Enter}{Screen}010326{Enter}{Screen}{End}{Screen}"
                                     "{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 4u) << run.finalScreen;
  EXPECT_TRUE(MatchesGoldenFile("programs/txentry/golden/schedule_list.screen", run.screens[0]));
  EXPECT_TRUE(MatchesGoldenFile("programs/txentry/golden/schedule_form.screen", run.screens[1]));
  EXPECT_TRUE(Contains(run.screens[2], "B1 P Landlord             RNT  9     500.00 01.04.25 day 1     01.03.26"))
      << run.screens[2];
  EXPECT_TRUE(Contains(run.screens[3], "Ref DD        VAT Exempt  0.00% (account's)  Next due 01.04.25"))
      << run.screens[3];
  EXPECT_EQ(Orders(ReadFileBytes(kSchedule)),
            kTwoOrders + "B1 | P | Landlord | DD | RNT |  | 500.00 | 2025-04-01 | day 1 | 2026-03-01 | \n");
}

// A change keeps what the order remembers of its postings: the weekly
// order raised to 40.00 posts, with F3 on the same screen, only the weeks
// after the one posted before, at the new amount.
TEST(ScheduleScreen, AChangedOrderKeepsItsPostedDatesAndF3PostsTheRest) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  SetTestDate({2025, 5, 20});
  WriteFileBytes(kSchedule, kTwoOrders);
  const ProgramRun run = RunFromMenu(kOpen +
                                     "C{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}40{Enter}{Enter}{Enter}{Enter}"
                                     "{Enter}{Screen}{F3}Y{Screen}x{Screen}{Esc}1{Screen}{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 4u) << run.finalScreen;
  EXPECT_TRUE(Contains(run.screens[0], "B1 P Window Cleaning      MOT  5      40.00 07.04.25 1 week             05.05.25"))
      << run.screens[0];
  // Two weeks of cleaning and the insurance of April; its January date
  // lies before the financial year.
  EXPECT_TRUE(Contains(run.screens[1], "Posted 3 entries, 1 not - Press any key")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[1], "Insurance 120.00 on 2025-01-31: ")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[2], "19.05.25")) << run.screens[2];
  // The page of May: the two weeks after the 5th, none before.
  EXPECT_TRUE(Contains(run.screens[3], "P 12.05.25 Window Cleaning")) << run.screens[3];
  EXPECT_TRUE(Contains(run.screens[3], "P 19.05.25 Window Cleaning")) << run.screens[3];
  EXPECT_FALSE(Contains(run.screens[3], "05.05.25")) << run.screens[3];
  EXPECT_TRUE(Contains(run.screens[3], "     40.00")) << run.screens[3];
  EXPECT_EQ(Orders(ReadFileBytes(kSchedule)),
            "B1 | P | Window Cleaning | SO | MOT |  | 40.00 | 2025-04-07 | 1 week |  | 2025-05-19\n"
            "C1 | P | Insurance |  | RNT | 10 | 120.00 | 2025-01-31 | 3 months | 2026-01-31 | 2025-04-30\n");
}

// D asks first: N keeps the order, Y deletes it and leaves the other
// order (and its posted date) as it was.  F1 says what the keys do.
TEST(ScheduleScreen, DeletingAsksFirst) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  SetTestDate({2025, 5, 10});
  WriteFileBytes(kSchedule, kTwoOrders);
  WriteFileBytes("TXENTRY.HLP", ReadFileBytes(std::string(CASHBOOK_BINARY_DIR) + "/share/TXENTRY.HLP"));
  const ProgramRun run = RunFromMenu(kOpen + "{Down}D{Screen}N{Screen}DY{Screen}{F1}{Screen}x{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 4u) << run.finalScreen;
  EXPECT_TRUE(Contains(run.screens[3], "F4 lists them (there A adds, C changes, D deletes, F3 posts)"))
      << run.screens[3];
  EXPECT_TRUE(Contains(run.screens[0], "Delete the order Insurance 120.00 on C1 [Y/N] ? N")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "C1 P Insurance")) << run.screens[1];
  EXPECT_FALSE(Contains(run.screens[2], "Insurance")) << run.screens[2];
  EXPECT_EQ(Orders(ReadFileBytes(kSchedule)),
            "B1 | P | Window Cleaning | SO | MOT |  | 35.00 | 2025-04-07 | 1 week |  | 2025-05-05\n");
}

// Each field refuses what the books or the schedule cannot take, with the
// message on the message line, and an abandoned form writes nothing.
TEST(ScheduleScreen, TheFormRefusesWhatCannotBeKept) {
  struct Case {
    const char* name;
    const char* keys;  // from the account field of a new order
    const char* message;
  };
  const Case cases[] = {
      {"account not in use", "B3{Enter}", "Choose an account in use: B1 to B5, C1 to C5 or 1 to 10"},
      {"no payee", "{Enter}{Enter}{Enter}", "The payee or source is needed"},
      {"nominal not created", "{Enter}{Enter}Rates{Enter}{Enter}XYZ{Enter}",
       "THAT NOMINAL ACCOUNT HAS NOT YET BEEN CREATED"},
      {"VAT code of the other section", "{Enter}{Enter}Rates{Enter}{Enter}RNT{Enter}1{Enter}",
       "VAT code 1 is not for RNT (group EX): use 5 to 10"},
      {"VAT code out of range", "{Enter}{Enter}Rates{Enter}{Enter}RNT{Enter}11{Enter}",
       "The VAT code must be 1 to 10"},
      {"amount 0", "{Enter}{Enter}Rates{Enter}{Enter}RNT{Enter}{Enter}0{Enter}", "The amount must be more than 0"},
      {"not a day", "{Enter}{Enter}Rates{Enter}{Enter}RNT{Enter}{Enter}10{Enter}310425{Enter}",
       "31.04.25 is not a day: April has 30 days"},
      {"day 32", "{Enter}{Enter}Rates{Enter}{Enter}RNT{Enter}{Enter}10{Enter}010425{Enter}D{Enter}32{Enter}",
       "The day must be 1 to 31"},
      {"last before first",
       "{Enter}{Enter}Rates{Enter}{Enter}RNT{Enter}{Enter}10{Enter}010425{Enter}M{Enter}1{Enter}010325{Enter}",
       "The last date is before the first date"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(false));
    SetTestDate({2025, 5, 10});
    const ProgramRun run = RunFromMenu(kOpen + "A" + c.keys + "{Screen}{Esc}{Screen}{Esc}{Esc}");
    ASSERT_EQ(run.screens.size(), 2u) << run.finalScreen;
    EXPECT_TRUE(Contains(run.screens[0], c.message)) << run.screens[0];
    EXPECT_TRUE(Contains(run.screens[1], "No standing orders or direct debits yet")) << run.screens[1];
    EXPECT_FALSE(platform::FileExists(kSchedule));
  }
}

// A first date before the financial year is taken (an order may have
// started earlier), and a nominal account chosen from the code list (F2)
// brings its VAT code; a code typed in its place is kept as the order's own.
TEST(ScheduleScreen, AnEarlierFirstDateAndTheCodeList) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  SetTestDate({2025, 5, 10});
  // The code list starts on account 1 (SAL); two Downs choose RNT.
  const ProgramRun run = RunFromMenu(kOpen +
                                     "A2{Enter}R{Enter}Tenant{Enter}{Enter}{F2}{Down}{Down}{Enter}{Enter}"
                                     "250{Enter}150125{Enter}M{Enter}3{Enter}{Enter}{Esc}{Esc}");
  (void)run;
  EXPECT_EQ(Orders(ReadFileBytes(kSchedule)),
            "B2 | R | Tenant |  | RNT |  | 250.00 | 2025-01-15 | 3 months |  | \n");

  const ProgramRun again = RunFromMenu(kOpen + "C{Enter}{Enter}{Enter}{Enter}{Enter}10{Enter}{Enter}{Enter}{Enter}"
                                               "{Enter}{Enter}{Esc}{Esc}");
  (void)again;
  EXPECT_EQ(Orders(ReadFileBytes(kSchedule)),
            "B2 | R | Tenant |  | RNT | 10 | 250.00 | 2025-01-15 | 3 months |  | \n");
}

// An order whose nominal account is not in use (the chart changed since)
// says so under the list, and its form starts with the nominal field
// empty: it cannot be kept until one in use is chosen.
TEST(ScheduleScreen, AnOrderOnANominalAccountNotInUse) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  SetTestDate({2025, 5, 10});
  WriteFileBytes(kSchedule, "B1 | P | Gym | SO | GYM |  | 30.00 | 2025-04-01 | 1 month |  | \n");
  const ProgramRun run = RunFromMenu(kOpen + "{Screen}C{Enter}{Enter}{Enter}{Enter}{Screen}{Esc}{Esc}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u) << run.finalScreen;
  EXPECT_TRUE(Contains(run.screens[0], "Nominal GYM is not in use: C to change the order")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "Nominal account                        ")) << run.screens[1];
  EXPECT_TRUE(Contains(run.screens[1], "Nominal: code, number or first letters")) << run.screens[1];
  EXPECT_EQ(Orders(ReadFileBytes(kSchedule)), "B1 | P | Gym | SO | GYM |  | 30.00 | 2025-04-01 | 1 month |  | \n");
}

// A schedule file that cannot be read is named and kept as it is: the
// list does not open over it.
TEST(ScheduleScreen, AScheduleThatCannotBeReadIsLeftAlone) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(false));
  const std::string bad = "B1 | P | Window Cleaning | SO | MOT |  | 35.00 | 2025-04-31 | 1 week |  | \n";
  WriteFileBytes(kSchedule, bad);
  const ProgramRun run = RunFromMenu(kOpen + "{Screen}x{Screen}{Esc}");
  ASSERT_EQ(run.screens.size(), 2u) << run.finalScreen;
  EXPECT_TRUE(Contains(run.screens[0], "SCHEDULEPOST")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "The schedule cannot be read")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "the first date \"2025-04-31\" is not")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[1], "Choose the account")) << run.screens[1];
  EXPECT_EQ(ReadFileBytes(kSchedule), bad);
}

// Random keys through the list and the form (right and wrong values,
// Up, Escape, F1, F2, F3 with Y): the program never stops with an error,
// the schedule it leaves is always one the file reader takes, every order
// in it names a nominal account in use with a VAT code of its section, and
// the books are sound after whatever F3 posted.
TEST(ScheduleScreen, RandomKeysLeaveASoundScheduleAndSoundBooks) {
  static const std::vector<std::string> kCommands = {"A", "A", "A", "C", "{Enter}", "DY", "DN", "{F3}Y",
                                                     "{F3}N", "{Up}", "{Down}", "{End}", "{PgUp}"};
  static const std::vector<std::string> kValues = {
      "B1", "B2", "C1", "B4", "7", "P", "R", "Landlord", "Window Cleaning", "Tenant", "|", "SO", "RNT", "MOT",
      "SAL", "PUR", "XYZ", "r", "1", "5", "9", "10", "11", "0", "35", "120.50", "-4", "010425", "150125",
      "310425", "290226", "1", "3", "31", "32", "W", "M", "D", "{F2}{Down}{Enter}", "{F1}x", "", ""};
  int changed = 0;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    auto pick = [&](const std::vector<std::string>& from) {
      return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
    };
    auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };
    std::string keys;
    for (int attempt = 0; attempt < 30; ++attempt) {
      keys += pick(kCommands);
      const int fields = std::uniform_int_distribution<int>(0, 24)(random);
      for (int field = 0; field < fields; ++field) {
        // Half the time the value offered is taken as it stands.
        if (chance(50)) keys += pick(kValues);
        keys += chance(6) ? "{Up}" : chance(2) ? "{Esc}" : "{Enter}";
        if (chance(10)) keys += "x";  // a key after a refusal that asks for one
      }
    }
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    SetTestDate({2025, 6, 15});
    WriteFileBytes(kSchedule, kTwoOrders);
    const ProgramRun run = RunFromMenu(kOpen + keys);
    EXPECT_EQ(run.runtimeError, 0) << run.runtimeMessage;

    Schedule schedule;
    ASSERT_TRUE(ParseSchedule(ReadFileBytes(kSchedule), kSchedule, schedule)) << ReadFileBytes(kSchedule);
    const std::set<std::string> inUse = {"SAL", "PUR", "RNT", "SUN", "TRF", "MOT", "TRO", "TRI"};
    const std::set<std::string> trading = {"SAL", "PUR"};
    for (const StandingOrder& order : schedule.orders) {
      EXPECT_TRUE(inUse.count(order.nominal) == 1) << order.nominal;
      if (order.vatCode > 0) {
        EXPECT_TRUE(VatCodeFitsGroup(trading.count(order.nominal) == 1 ? "TI" : "EX", order.vatCode))
            << order.nominal << " " << order.vatCode;
      }
    }
    if (FormatSchedule(schedule) != ReadFileBytes(kSchedule) || Orders(ReadFileBytes(kSchedule)) != kTwoOrders) {
      ++changed;
    }

    PrepareCompany(1, "1");
    const ProgramRun check = RunProgram("BKVERIFY", "Y{Screen}");
    ASSERT_FALSE(check.screens.empty());
    EXPECT_NE(check.screens.back().find("No errors were found"), std::string::npos) << check.screens.back();
  }
  // The keys reach the form's end now and then: the schedules change.
  EXPECT_GE(changed, 3);
}

}  // namespace
}  // namespace cashbook
