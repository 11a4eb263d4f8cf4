// YEAREND run as a whole program from the state the main menu leaves:
// the questions, the files a completed year end leaves (every byte against
// an expectation built from the book), damaged chains that must neither
// hang nor be carried wrongly, and companies it refuses to touch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/shared_state.h"
#include "common/year_end_guard.h"
#include "platform/control.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/screen_golden.h"

namespace cashbook::yearend {
namespace {

using testing::BuildGoldBook;
using testing::FileSetSnapshot;
using testing::ProgramRun;
using testing::RunProgram;
using testing::TakeFileSet;
using testing::TempInstallation;
using testing::YearEndKeys;

// Every test writes its book to disk before calling this, because the program works on the files
// it finds there. Company 1 is prepared first and only then is YEAREND started, with the script
// supplying all its key presses. A script must therefore hold enough keys to get through the
// questions, the closing message and the menu.
ProgramRun RunYearEnd(const std::string& script) {
  // The year end runs on a fixed day, so that its screens are the same
  // on any day.
  testing::PrepareCompany(1, "6", {1994, 4, 12});
  return RunProgram("YEAREND", script);
}

// Rows count from 1: the loop steps over row - 1 line ends, so row 25 starts just after the 24th.
// The screen must have that many rows, since a failed search gives npos and adding 1 brings the
// start back to 0. A last row without a line end still works, because substr cuts an overlong
// length at the end of the text.
std::string Row(const std::string& screen, int row) {
  std::size_t start = 0;
  for (int index = 1; index < row; ++index) start = screen.find('\n', start) + 1;
  return screen.substr(start, screen.find('\n', start) - start);
}

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The questions answered, the screen with the first part of a refusal of
// damaged books taken, its two or three parts acknowledged (an Enter too
// many is refused by the menu), and the menu left.
constexpr const char* kRefusedYearEnd = "YYY{Screen}{Enter}{Enter}{Enter}{Esc}Y";

// ---------------------------------------------------------------------------

TEST(YearEndResult, CarryForwardLeavesEveryByteAsWorkedOut) {
  // The installation is declared first so that it outlives everything else in the test; the book
  // is built in memory and reaches the disk only through WriteBook.
  TempInstallation home;
  CompanyBook book;
  const testing::GoldRecords records = BuildGoldBook(book);
  testing::WriteBook(home, book);
  // The snapshot has to be taken before the run, as it serves twice: the expected files are
  // derived from it, and the backup is compared with it.
  const FileSetSnapshot before = TakeFileSet();

  // The three Y answers are for the two opening questions and the carry forward question. The
  // screen is taken while the closing message still stands, {Enter} dismisses it, and {Esc}Y
  // leaves the package from the menu.
  const ProgramRun run = RunYearEnd("YYY{Screen}{Enter}{Esc}Y");
  ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;

  // The expectation is worked out from the book and the old files, not from anything the program
  // wrote, so a mistake in the program cannot find its way into both sides of the comparison.
  const FileSetSnapshot expected = testing::ExpectedFileSet(before, testing::GoldResultWithCarry(book, records), true);
  const FileSetSnapshot after = TakeFileSet();
  EXPECT_EQ(after, expected) << testing::Differences(after, expected);

  // The backup holds the files as they were, and the mark is gone.
  const std::vector<std::string> folders = testing::BackupFolders();
  // This has to be an ASSERT, because the lines below index folders[0]. More than one folder would
  // also mean that a single year end had made several backups.
  ASSERT_EQ(folders.size(), 1u);
  EXPECT_EQ(testing::ReadFileBytes(folders[0] + "/TRANGOLD"), before.files.at(kTranStem));
  EXPECT_EQ(testing::ReadFileBytes(folders[0] + "/UPGOLD"), before.files.at(kUnpresentedStem));
  // The mark file must not outlive a completed run.
  EXPECT_FALSE(platform::FileExists(YearEndMarkName("GOLD")));
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(Contains(run.screens[0], "The year end is complete.")) << run.screens[0];
  // The closing screen has to name the backup folder itself, so that the user can find it.
  EXPECT_TRUE(Contains(run.screens[0], folders[0])) << run.screens[0];
}

// A company whose year start was never recorded (books made before the
// company record kept it) has its closed year taken from its entries, as
// the posting program takes it, and the next year recorded.
TEST(YearEndResult, AYearNeverRecordedIsTakenFromTheEntries) {
  TempInstallation home;
  CompanyBook book;
  const testing::GoldRecords records = BuildGoldBook(book);
  SetYearStart(book.company, 0, 0);
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();
  ASSERT_EQ(testing::YearStartInControl(before), "0-00");

  ASSERT_EQ(RunYearEnd("YYY{Enter}{Esc}Y").status, platform::kExitNormal);
  const FileSetSnapshot expected = testing::ExpectedFileSet(before, testing::GoldResultWithCarry(book, records), true);
  EXPECT_EQ(TakeFileSet(), expected) << testing::Differences(TakeFileSet(), expected);
  EXPECT_EQ(testing::YearStartInControl(TakeFileSet()), "1995-04");
}

// An entry matched to a statement ("X") and not presented by a finished
// reconciliation stops the year end before its first change, naming the
// account, wherever the entry stands.
struct UnfinishedReconciliationCase {
  const char* name;
  int testing::GoldRecords::*entry;
  const char* account;
};

class UnfinishedReconciliations : public ::testing::TestWithParam<UnfinishedReconciliationCase> {};

TEST_P(UnfinishedReconciliations, StopTheYearEndBeforeAnyChange) {
  TempInstallation home;
  CompanyBook book;
  const testing::GoldRecords records = BuildGoldBook(book);
  SetPresentation(book, records.*GetParam().entry, 'X');
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();

  const ProgramRun run = RunYearEnd("YYY{Screen}{Enter}{Esc}Y");
  ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(Contains(run.screens[0], GetParam().account)) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "its reconciliation was not finished")) << run.screens[0];
  EXPECT_TRUE(Contains(run.screens[0], "The year end did not run - Press any key")) << run.screens[0];
  EXPECT_EQ(TakeFileSet(), before) << testing::Differences(TakeFileSet(), before);
  EXPECT_FALSE(testing::HasBackupFolder());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UnfinishedReconciliations,
    ::testing::Values(
        UnfinishedReconciliationCase{"OnAPageOfTheYear", &testing::GoldRecords::depositReceipt,
                                     "Bank account 2 (Deposit Account)"},
        UnfinishedReconciliationCase{"OnABankingGroup", &testing::GoldRecords::groupFirst,
                                     "Bank account 1 (Current Account)"},
        UnfinishedReconciliationCase{"CarriedFromLastYear", &testing::GoldRecords::lastYearsCheque,
                                     "Bank account 1 (Current Account)"}),
    [](const ::testing::TestParamInfo<UnfinishedReconciliationCase>& info) {
      return std::string(info.param.name);
    });

TEST(YearEndResult, WithoutCarryForwardTransactionsAndUnpresentedItemsGo) {
  TempInstallation home;
  CompanyBook book;
  BuildGoldBook(book);
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();

  // The N declines carry forward and the Y confirms that answer; without the confirmation the
  // program would ask the carry question again.
  const ProgramRun run = RunYearEnd(YearEndKeys("NY"));
  ASSERT_EQ(run.status, platform::kExitNormal) << run.finalScreen;

  const FileSetSnapshot expected = testing::ExpectedFileSet(before, testing::BalancesResult(book, 0), false);
  const FileSetSnapshot after = TakeFileSet();
  EXPECT_EQ(after, expected) << testing::Differences(after, expected);
}

// The only entry is already presented, so there is nothing to carry although carry forward was
// chosen. The result must still differ from a year end without carry forward: the transaction file
// exists with no records in it, where declining would leave no such file.
TEST(YearEndResult, CarryForwardWithNothingUnpresented) {
  TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "GOLD", "Nothing Outstanding Ltd");
  SetAccount(book, 1, "Current Account", 1000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  const int page = OpenNewPage(book);
  PostEntry(book, page,
            {.account = 1,
             .chain = 'R',
             .date = 940406,
             .payee = "Cleared",
             .gross = 500,
             .reference = "P1",
             .presentation = 'Y'});
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();
  // This makes sure the book starts without an unpresented file, so the one found after the run
  // was created by the year end.
  ASSERT_EQ(before.files.count(kUnpresentedStem), 0u);

  const ProgramRun run = RunYearEnd(YearEndKeys("Y"));
  ASSERT_EQ(run.status, platform::kExitNormal) << run.finalScreen;

  const FileSetSnapshot after = TakeFileSet();
  ASSERT_EQ(after.files.count(kTranStem), 1u);
  EXPECT_TRUE(after.files.at(kTranStem).empty());
  // The control file is read as raw bytes. Company 1 starts one whole record length into it, after
  // record 0, and the offset in the next line counts from there.
  const auto* company = reinterpret_cast<const std::uint8_t*>(after.control.data()) + CompanyRecord::kSize;
  EXPECT_EQ(DecodeFixed16(company + 341), 1);
  // Five empty brought-forward pages, page number -1.
  const FileSetSnapshot expected = testing::ExpectedFileSet(before, testing::BalancesResult(book, 0), true);
  EXPECT_EQ(after, expected) << testing::Differences(after, expected);
  // The size check must come before the decode below, which reads the first two bytes of the file.
  // Only the first page's number is read here; the other four are covered by the comparison of the
  // whole file set.
  ASSERT_EQ(after.files.at(kUnpresentedStem).size(), 5u * PageRecord::kSize);
  EXPECT_EQ(DecodeFixed16(reinterpret_cast<const std::uint8_t*>(after.files.at(kUnpresentedStem).data())), -1);
}

// ---------------------------------------------------------------------------
// The questions.

enum class Outcome { Unchanged, CarriedForward, NotCarried };

struct QuestionCase {
  // This becomes the last part of the test's name, so GoogleTest needs it to be unique within the
  // suite and made of letters, digits or underscores.
  const char* name;
  const char* script;  // then the keys that leave the package from the menu
  Outcome outcome;
};

class YearEndQuestions : public ::testing::TestWithParam<QuestionCase> {};

// Each script is run against the same gold book, and the outcome is judged by the files left
// behind. Scripts that complete the year end finish with {Enter} to dismiss the closing message;
// the others are back at the menu after their last answer.
TEST_P(YearEndQuestions, AnswersDecideWhatHappens) {
  const QuestionCase& c = GetParam();
  TempInstallation home;
  CompanyBook book;
  BuildGoldBook(book);
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();

  const ProgramRun run = RunYearEnd(std::string(c.script) + "{Esc}Y");
  ASSERT_EQ(run.status, platform::kExitNormal) << run.finalScreen;
  const FileSetSnapshot after = TakeFileSet();
  switch (c.outcome) {
    case Outcome::Unchanged:
      // Leaving at either of the first two questions must cost nothing: the files stay byte for
      // byte as they were and no backup folder is made.
      EXPECT_EQ(after, before) << testing::Differences(after, before);
      EXPECT_FALSE(testing::HasBackupFolder());
      break;
    case Outcome::CarriedForward:
      EXPECT_EQ(after.files.count(kTranStem), 1u);
      // The items carried from the gold book fill twelve transaction records, so a change to that
      // book's unpresented items changes this number too.
      EXPECT_EQ(after.files.at(kTranStem).size(), 12u * TranRecord::kSize);
      break;
    case Outcome::NotCarried:
      // Without carry forward the transaction and unpresented files are gone altogether, not
      // merely emptied, while the page file remains.
      EXPECT_EQ(after.files.count(kTranStem), 0u);
      EXPECT_EQ(after.files.count(kUnpresentedStem), 0u);
      EXPECT_EQ(after.files.count(kPageStem), 1u);
      break;
  }
  // Only the scripts with {Screen} in them come through this loop. They take the screen after the
  // user has backed out of the confirmation, so row 25 must show the carry question again. In the
  // other cases there are no screens and the loop does nothing.
  for (const std::string& screen : run.screens) {
    EXPECT_TRUE(Contains(Row(screen, 25), "Do you wish to carry forward unpresented items [Y/N]?")) << screen;
  }
}

// Three rules show up in these cases. {Enter} leaves at the first two questions but is ignored at
// the carry question. {Esc} there counts as Yes. An N there takes effect only after a Y to the
// confirmation: YYNN returns to the question, and the Y that follows carries forward.
INSTANTIATE_TEST_SUITE_P(
    Cases, YearEndQuestions,
    ::testing::Values(QuestionCase{"EnterAtFirstLeaves", "{Enter}", Outcome::Unchanged},
                      QuestionCase{"NAtFirstLeaves", "N", Outcome::Unchanged},
                      QuestionCase{"EscapeAtFirstLeaves", "{Esc}", Outcome::Unchanged},
                      QuestionCase{"OtherKeysAtFirstAreRefused", "xqN", Outcome::Unchanged},
                      QuestionCase{"EnterAtSecondLeaves", "Y{Enter}", Outcome::Unchanged},
                      QuestionCase{"NAtSecondLeaves", "Yn", Outcome::Unchanged},
                      QuestionCase{"EscapeAtSecondLeaves", "Y{Esc}", Outcome::Unchanged},
                      QuestionCase{"YesCarries", "YYY{Enter}", Outcome::CarriedForward},
                      QuestionCase{"EscapeAtCarryCarries", "YY{Esc}{Enter}", Outcome::CarriedForward},
                      QuestionCase{"EnterIsNoAnswerToCarry", "YY{Enter}y{Enter}", Outcome::CarriedForward},
                      QuestionCase{"NThenSureDoesNotCarry", "YYNY{Enter}", Outcome::NotCarried},
                      QuestionCase{"NThenNAsksAgain", "YYNN{Screen}Y{Enter}", Outcome::CarriedForward},
                      QuestionCase{"NThenEscapeAsksAgain", "YYN{Esc}{Screen}NY{Enter}", Outcome::NotCarried}),
    [](const ::testing::TestParamInfo<QuestionCase>& info) { return std::string(info.param.name); });

// The screen is compared with a stored copy, which works only because RunYearEnd fixes the date.
// The N then leaves without starting the year end.
TEST(YearEndScreens, WarningScreenWithTheFirstQuestion) {
  TempInstallation home;
  CompanyBook book;
  BuildGoldBook(book);
  testing::WriteBook(home, book);
  const ProgramRun run = RunYearEnd("{Screen}N{Esc}Y");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(testing::MatchesGoldenFile("programs/yearend/golden/warning.screen", run.screens[0]));
}

// ---------------------------------------------------------------------------
// The nominal accounts of carried items: 498 and 499 only when they carry
// the exact codes "BIT" and "UNP".

struct NominalCase {
  const char* name;
  const char* code498;  // "" = the record is not in use
  const char* code499;
  // These are the nominal numbers expected in the carried receipt and the carried payment: 498 and
  // 499 when the codes match, otherwise 98 and 99.
  int receipts;
  int payments;
};

class CarriedNominals : public ::testing::TestWithParam<NominalCase> {};

// One receipt and one payment are posted without being marked as presented, so both are carried.
// Their nominal numbers are then read straight from the new transaction file.
TEST_P(CarriedNominals, FollowTheCodesOf498And499) {
  const NominalCase& c = GetParam();
  TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "GOLD", "Nominal Test Ltd");
  SetAccount(book, 3, "Third Bank", 0);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  // An empty code skips the call, so the nominal record stays out of use instead of being in use
  // with a blank code.
  if (*c.code498) SetNominal(book, 498, c.code498, "  ", "Receipts carried", 10);
  if (*c.code499) SetNominal(book, 499, c.code499, "  ", "Payments carried", 10);
  const int page = OpenNewPage(book);
  PostEntry(book, page, {.account = 3, .chain = 'R', .date = 940601, .payee = "In", .gross = 100, .reference = "R"});
  PostEntry(book, page, {.account = 3, .chain = 'P', .date = 940602, .payee = "Out", .gross = 200, .reference = "P"});
  testing::WriteBook(home, book);

  ASSERT_EQ(RunYearEnd(YearEndKeys("Y")).status, platform::kExitNormal);
  const std::string tran = testing::ReadFileBytes(testing::DataFileName("TRAN"));
  // Two items must give exactly two records. The check also keeps the decodes below within the
  // file.
  ASSERT_EQ(tran.size(), 2u * TranRecord::kSize);
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(tran.data());
  // The receipt is expected in the first record and the payment in the second, both with the
  // nominal number at the same offset. A change in the order of carrying would swap the two
  // values.
  EXPECT_EQ(DecodeFixed16(bytes + 53), c.receipts);
  EXPECT_EQ(DecodeFixed16(bytes + TranRecord::kSize + 53), c.payments);
}

// OtherCodes uses both right codes but under each other's number, so a code counts only under its
// own number. SmallLetters shows that the comparison is case sensitive.
INSTANTIATE_TEST_SUITE_P(Cases, CarriedNominals,
                         ::testing::Values(NominalCase{"BothCoded", "BIT", "UNP", 498, 499},
                                           NominalCase{"NeitherInUse", "", "", 98, 99},
                                           NominalCase{"OtherCodes", "UNP", "BIT", 98, 99},
                                           NominalCase{"SmallLetters", "bit", "unp", 98, 99}),
                         [](const ::testing::TestParamInfo<NominalCase>& info) {
                           return std::string(info.param.name);
                         });

// ---------------------------------------------------------------------------
// Banking groups: the merge goes on to the member marked "E"; a group
// without it ends where its chain ends, and carries what it has summed.
// A tally or a link the integrity check would report stops the year end
// before anything changes.

struct GroupCase {
  const char* name;
  std::vector<std::int32_t> members;  // gross amounts of the group
  bool endMark;                       // the last member keeps its "E"
  int tally;                          // receipt tally of the page; 0 = as posted
  bool lastLinksBack;                 // the last member's next link names the first
  std::int32_t carried;               // gross of the carried item
  const char* refusal = nullptr;      // the year end refuses with this message
};

class DamagedGroups : public ::testing::TestWithParam<GroupCase> {};

TEST_P(DamagedGroups, MergeStopsAndCarriesWhatWasSummed) {
  const GroupCase& c = GetParam();
  TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "GOLD", "Group Test Ltd");
  SetAccount(book, 1, "Current Account", 0);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  const int page = OpenNewPage(book);
  std::vector<Posting> members;
  for (std::int32_t gross : c.members) {
    members.push_back(
        {.account = 1, .chain = 'R', .date = 940410, .payee = "Takings", .gross = gross, .reference = "G"});
  }
  const int first = PostBankingGroup(book, page, members);
  ASSERT_GT(first, 0);
  const int last = first + static_cast<int>(c.members.size()) - 1;
  if (!c.endMark) book.trans[last].bankingGroup = ' ';
  if (c.lastLinksBack) book.trans[last].next = static_cast<std::int16_t>(first);
  if (c.tally != 0) book.pages[1].receiptTally = static_cast<std::int16_t>(c.tally);
  testing::WriteBook(home, book);
  if (c.refusal != nullptr) {
    const FileSetSnapshot before = TakeFileSet();
    const ProgramRun run = RunYearEnd(kRefusedYearEnd);
    ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_TRUE(Contains(Row(run.screens[0], 25), c.refusal)) << run.screens[0];
    EXPECT_EQ(TakeFileSet(), before) << testing::Differences(TakeFileSet(), before);
    EXPECT_FALSE(testing::HasBackupFolder());
    return;
  }

  const ProgramRun run = RunYearEnd(YearEndKeys("Y"));
  ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;
  const std::string tran = testing::ReadFileBytes(testing::DataFileName("TRAN"));
  ASSERT_EQ(tran.size(), static_cast<std::size_t>(TranRecord::kSize));
  RecordBytes<TranRecord> image{};
  std::copy(tran.begin(), tran.end(), image.begin());
  const TranRecord carried = DecodeRecord<TranRecord>(image);
  EXPECT_EQ(carried.gross, c.carried);
  EXPECT_EQ(carried.vat, 0);
  EXPECT_EQ(carried.vatCode, -1);
  EXPECT_EQ(carried.bankingGroup, ' ');
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DamagedGroups,
    ::testing::Values(GroupCase{"SoundGroupOfThree", {10000, 5000, 2500}, true, 0, false, 17500},
                      GroupCase{"NoEndMarkChainEnds", {10000, 5000, 2500}, false, 0, false, 17500},
                      GroupCase{"NoEndMarkTallyBeyondChain", {10000, 5000, 2500}, false, 9, false, 0,
                                "BANK ACCOUNT 1 PAGE 1: ERROR: INCORRECT RECEIPT TALLY"},
                      GroupCase{"TallyEndsInsideTheGroup", {10000, 5000, 2500, 1250}, true, 2, false, 0,
                                "BANK ACCOUNT 1 PAGE 1: ERROR: INCORRECT RECEIPT TALLY"},
                      GroupCase{"NoEndMarkChainLoopsWithinTally", {10000, 5000, 2500}, false, 5, true, 0,
                                "ERROR: LAST RECEIPT MARKER NOT FLAGGED - Press any key"},
                      GroupCase{"SumAboveTheLargestAmount", {600000000, 600000000}, true, 0, false, 999999999}),
    [](const ::testing::TestParamInfo<GroupCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Companies whose page chains would stop a year end halfway are refused
// before anything changes.

struct RefusalCase {
  const char* name;
  int pageRecord;  // page record whose next link is damaged; 0 = none
  // The value written into whichever link is damaged; it has no effect when pageRecord is 0 and
  // upLink is false.
  int nextLink;
  bool upLink;  // damage UP record 1's next link instead
  bool noPages;
  const char* message;
};

class RefusedCompanies : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(RefusedCompanies, NothingChanges) {
  const RefusalCase& c = GetParam();
  TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "GOLD", "Damaged Chains Ltd");
  SetAccount(book, 1, "Current Account", 1000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  AddUnpresentedItem(book, 1,
                     {.account = 1, .chain = 'P', .date = 940301, .payee = "Old", .gross = 100, .reference = "1"});
  if (!c.noPages) {
    OpenNewPage(book);
    OpenNewPage(book);
  }
  if (c.pageRecord != 0) book.pages[c.pageRecord].nextPage = static_cast<std::int16_t>(c.nextLink);
  if (c.upLink) book.unpresented[1].nextPage = static_cast<std::int16_t>(c.nextLink);
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();

  const ProgramRun run = RunYearEnd(c.noPages ? "YYY{Screen}{Enter}{Esc}Y" : kRefusedYearEnd);
  ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 1u);
  const std::string message = Row(run.screens[0], 25);
  EXPECT_TRUE(Contains(message, c.message)) << run.screens[0];
  const FileSetSnapshot after = TakeFileSet();
  EXPECT_EQ(after, before) << testing::Differences(after, before);
  EXPECT_FALSE(testing::HasBackupFolder());
  EXPECT_FALSE(platform::FileExists(YearEndMarkName("GOLD")));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RefusedCompanies,
    ::testing::Values(RefusalCase{"NoPagesAtAll", 0, 0, false, true, "There are no cashbook pages"},
                      RefusalCase{"PageChainComesBack", 13, 3, false, false,
                                  "BANK ACCOUNT 3 PAGE 2: ERROR: NEXT PAGE LINK LEADS BACK - Press any key"},
                      RefusalCase{"LinkBeyondThePageFile", 11, 95, false, false,
                                  "BANK ACCOUNT 1 PAGE 2: ERROR: NEXT PAGE LINK OUT OF RANGE - Press any key"},
                      RefusalCase{"NegativeLink", 12, -2, false, false,
                                  "BANK ACCOUNT 2 PAGE 2: ERROR: NEXT PAGE LINK OUT OF RANGE - Press any key"},
                      RefusalCase{"UnpresentedPageLinkBeyond", 0, 95, true, false,
                                  "ERROR: NEXT PAGE LINK OUT OF RANGE - Press any key"},
                      // A brought-forward page linked to the account's own
                      // page 2 would carry that page's items twice.
                      RefusalCase{"UnpresentedPageLinkedToAPage", 0, 11, true, false,
                                  "ERROR: NEXT PAGE LINK OUT OF RANGE - Press any key"}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Carried items that would not fit into a transaction file: the year end
// counts them before its first change and does not start.  The damage: the
// receipt chain of page 1 hangs on every page of account 1, and every
// entry on it is made the head of a split entry, so that ten pages of 500
// receipts would need 35000 records.

TEST(YearEndOverflow, CarriedItemsBeyondTheFileAreRefusedBeforeAnyChange) {
  TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "GOLD", "Overflowing Ltd");
  SetAccount(book, 1, "Current Account", 1000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  for (int page = 1; page <= 10; ++page) OpenNewPage(book);
  for (int entry = 0; entry < 500; ++entry) {
    ASSERT_GT(PostEntry(book, 1, {.account = 1, .chain = 'R', .date = 940410, .payee = "Takings", .gross = 100}), 0);
  }
  for (std::size_t record = 1; record < book.trans.size(); ++record) book.trans[record].analysisLink = 1;
  for (int page = 2; page <= 10; ++page) {
    PageRecord& shared = book.pages[static_cast<std::size_t>(PageRecordNumber(page, 1))];
    shared.firstReceipt = book.pages[1].firstReceipt;
    shared.lastReceipt = book.pages[1].lastReceipt;
    shared.receiptTally = book.pages[1].receiptTally;
  }
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();

  // The integrity check would find the split links that lead nowhere (and
  // the entries of page 1 on page 2): the year end stops at the first
  // fault, before it counts what it would carry.
  const ProgramRun run = RunYearEnd(kRefusedYearEnd);
  ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(Contains(Row(run.screens[0], 25), "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN - Press any key"))
      << run.screens[0];
  const FileSetSnapshot after = TakeFileSet();
  EXPECT_EQ(after, before) << testing::Differences(after, before);
  EXPECT_FALSE(testing::HasBackupFolder());
  EXPECT_FALSE(platform::FileExists(YearEndMarkName("GOLD")));
}

// Without carry forward nothing would be carried, but books whose split
// entries' analysis links are damaged do not close either: their lines
// cannot be found, so their nominal totals are not known.
TEST(YearEndOverflow, WithoutCarryForwardDamagedBooksStillDoNotClose) {
  TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "GOLD", "Overflowing Ltd");
  SetAccount(book, 1, "Current Account", 1000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  OpenNewPage(book);
  for (int entry = 0; entry < 5; ++entry) {
    PostEntry(book, 1, {.account = 1, .chain = 'R', .date = 940410, .payee = "Takings", .gross = 100});
  }
  for (std::size_t record = 1; record < book.trans.size(); ++record) book.trans[record].analysisLink = 1;
  testing::WriteBook(home, book);
  const FileSetSnapshot before = TakeFileSet();
  const ProgramRun run = RunYearEnd("YYNY{Screen}{Enter}{Enter}{Enter}{Esc}Y");
  ASSERT_EQ(run.status, platform::kExitNormal) << run.runtimeMessage << "\n" << run.finalScreen;
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_TRUE(Contains(Row(run.screens[0], 25), "TRANSACTION 1: ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN"))
      << run.screens[0];
  EXPECT_EQ(TakeFileSet(), before) << testing::Differences(TakeFileSet(), before);
  EXPECT_FALSE(testing::HasBackupFolder());
}

}  // namespace
}  // namespace cashbook::yearend
