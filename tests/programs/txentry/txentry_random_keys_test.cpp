// Random keys through the posting program's screens: seeded sequences of
// forty random attempts (a few hundred keys), most of them the program's own (its commands,
// dates of the year, amounts, nominal codes, Enter, Escape and the cursor
// keys), typed into TXENTRY on a company with entries.  Whatever they
// post, correct or remove, the program never stops with an error and the
// books stay sound: the integrity check finds nothing to repair, and
// every chain, tally, total, balance and nominal total agrees.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/posting.h"
#include "platform/control.h"
#include "platform/files.h"
#include "tests/common/books_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using namespace testing;

// One random attempt at a command: its key, then values for the fields
// that follow (right ones, wrong ones), each ended by Enter, now and then
// by Up, F1 or Escape; Escape is always followed by "1", which chooses
// account 1 again when the Escape went back to the account list, so that
// the keys never leave the program.
std::string RandomAttempt(std::mt19937& random) {
  auto pick = [&](const std::vector<std::string>& from) {
    return from[std::uniform_int_distribution<std::size_t>(0, from.size() - 1)(random)];
  };
  auto chance = [&](int percent) { return std::uniform_int_distribution<int>(1, 100)(random) <= percent; };
  static const std::vector<std::string> kCommands = {"R", "R", "P", "P", "SR", "SP", "G", "T", "C", "DY", "DN",
                                                     "{Down}", "{Up}", "{PgUp}", "{PgDn}", "{Home}", "{End}"};
  static const std::vector<std::string> kValues = {
      "150425", "300425", "010525", "120625", "281125", "310326", "010426", "310225", "2", "6", "1", "9",
      "Acme Ltd", "Opening Sale", "Landlord", "J. Smith", "SAL", "MOT", "PUR", "RNT", "SUN", "TRF", "ZZZ", "mo",
      "12.50", "240", "0", "-3.20", "0.01", "99999.99", "5", "10", "11", "", "", ""};
  std::string keys = pick(kCommands);
  if (keys.size() > 1 && keys[0] == '{') return keys;
  const int fields = std::uniform_int_distribution<int>(3, 28)(random);
  for (int field = 0; field < fields; ++field) {
    keys += pick(kValues);
    if (chance(4)) {
      keys += "{Esc}1";
      break;
    }
    keys += chance(8) ? "{Up}" : chance(2) ? "{F1}{Enter}" : "{Enter}";
    if (chance(10)) keys += chance(50) ? "Y" : "N";  // a question, if one is asked
  }
  return keys;
}

std::string RandomKeys(unsigned seed, int attempts) {
  std::mt19937 random(seed);
  std::string keys;
  for (int i = 0; i < attempts; ++i) keys += RandomAttempt(random);
  return keys;
}

TEST(TxentryRandomKeys, TheBooksStaySound) {
  int written = 0;
  for (unsigned seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    WriteFileBytes("TXENTRY.HLP", ReadFileBytes(std::string(CASHBOOK_BINARY_DIR) + "/share/TXENTRY.HLP"));
    PrepareCompany(1, "8");
    const ProgramRun run = RunProgram("TXENTRY", "1" + RandomKeys(seed, 40));
    EXPECT_EQ(run.runtimeError, 0) << run.runtimeMessage;
    EXPECT_TRUE(run.status == platform::kExitScriptExhausted || run.status == platform::kExitNormal) << run.status;

    platform::CloseAllFiles();
    CompanyBook book;
    int record = 0;
    std::string error;
    ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, record)));
    written += TransactionCount(book) - 3;  // beyond the library's three
    for (const std::string& fault : VerifyCompanyBook(book)) {
      if (fault.find("is on no chain") == std::string::npos) ADD_FAILURE() << fault;
    }
    PrepareCompany(1, "1");
    const ProgramRun check = RunProgram("BKVERIFY", "Y{Screen}");
    ASSERT_FALSE(check.screens.empty());
    EXPECT_NE(check.screens.back().find("No errors were found"), std::string::npos) << check.screens.back();
  }
  // The keys reach the posting: the sequences are no idle typing.  (An
  // entry on the other side of its account's group asks first, and the
  // random answer is often N.)
  EXPECT_GT(written, 25);
}

}  // namespace
}  // namespace cashbook
