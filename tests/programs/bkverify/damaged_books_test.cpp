// The integrity check on damaged books: a small company built with the
// posting library, damaged in one place, checked with F answered to every
// question.  The check must say what it found, repair only what it can
// repair from the whole chains, and leave books that a second check finds
// sound, with every nominal total equal to the sums over the entries that
// are actually on the chains.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "common/posting.h"
#include "common/records.h"
#include "tests/fuzz/company_target.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"

namespace cashbook {
namespace {

using fuzz::IntegrityCheckResult;
using fuzz::RunIntegrityCheckFixingAll;
using testing::ReadFileBytes;
using testing::TempInstallation;

constexpr int kCompanyRecord = 2;

// Record numbers of the fixture that the damage aims at.
struct Fixture {
  int firstReceipt = 0;   // bank 1, page 1: receipts 1, 2, 3 in chain order
  int secondReceipt = 0;
  int thirdReceipt = 0;
  int split = 0;          // bank 1, page 1: a split payment; its lines follow
  int pageTwoReceipt = 0;
  int pageThreeReceipt = 0;
};

// Bank 1 over three pages (a split payment, an item carried from last
// year), bank 2 and a cash account on page 1.
Fixture BuildFixture(CompanyBook& book) {
  StartCompanyBook(book, "DMGD", "Damaged Books Ltd");
  SetAccount(book, 1, "Current Account", 100000);
  SetAccount(book, 2, "Deposit Account", 50000);
  SetAccount(book, 6, "Petty Cash", 5000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "RNT", "EX", "Rent", 5);
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 5, "Z", 0, "Zero rated");
  AddUnpresentedItem(book, 1, {.account = 1, .chain = 'P', .date = 940320, .payee = "Old Supplier", .gross = 4700,
                               .vat = 700, .reference = "000101", .nominalAccount = 2});
  Fixture fixture;
  const int one = OpenNewPage(book);
  Posting sale{.account = 1, .chain = 'R', .date = 940406, .payee = "J. Smith", .gross = 11750, .vat = 1750,
               .reference = "PI001", .nominalAccount = 1};
  fixture.firstReceipt = PostEntry(book, one, sale);
  sale.gross = 2350;
  sale.vat = 350;
  fixture.secondReceipt = PostEntry(book, one, sale);
  sale.gross = 940;
  sale.vat = 140;
  fixture.thirdReceipt = PostEntry(book, one, sale);
  fixture.split = PostSplit(book, one, {.account = 1, .chain = 'P', .date = 940415, .payee = "Landlord"},
                            {{2, 1175, 175, 1}, {3, 40000, 0, 5}, {3, 500, 0, 5}});
  PostEntry(book, one, {.account = 2, .chain = 'R', .date = 940410, .payee = "Interest", .gross = 321,
                        .vatCode = 5, .nominalAccount = 1});
  PostEntry(book, one, {.account = 6, .chain = 'P', .date = 940409, .payee = "Post Office", .gross = 250,
                        .vatCode = 5, .nominalAccount = 3});
  const int two = OpenNewPage(book);
  sale.date = 940503;
  sale.gross = 470;
  sale.vat = 70;
  fixture.pageTwoReceipt = PostEntry(book, two, sale);
  const int three = OpenNewPage(book);
  sale.date = 940601;
  sale.gross = 1175;
  sale.vat = 175;
  fixture.pageThreeReceipt = PostEntry(book, three, sale);
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  return fixture;
}

constexpr int kBankOnePageTwo = 11;    // page 2 of account a is record 10 + a
constexpr int kBankOnePageThree = 21;

TranRecord& Entry(CompanyBook& book, int record) { return book.trans[static_cast<std::size_t>(record)]; }

// Sums per nominal account over the entries on the chains of the pages of
// accounts 1 to 10, each chain followed from its first entry along the next
// links, split entries through their analysis lines.  Page and entry
// chains must end: a record met twice or a link outside the file fails
// the test.  The analysis lines of an entry count each line once, up to a
// line linked back to one already counted or to its head.
struct ChainSums {
  std::array<std::int64_t, kNominalCount + 1> total{};
  std::array<std::int64_t, kNominalCount + 1> vat{};
};

ChainSums SumOverChains(const CompanyBook& book) {
  ChainSums sums;
  const int records = static_cast<int>(book.trans.size()) - 1;
  const int pages = static_cast<int>(book.pages.size()) - 1;
  // Follows the links from `first`; `head` > 0 walks the analysis lines of
  // that split head.
  auto follow = [&](int first, int head, const std::function<void(int, const TranRecord&)>& visit) {
    std::vector<bool> seen(static_cast<std::size_t>(records) + 1, false);
    if (head > 0) seen[static_cast<std::size_t>(head)] = true;
    for (int link = first; link != 0;) {
      const bool inFile = link >= 1 && link <= records;
      if (head > 0 && inFile && seen[static_cast<std::size_t>(link)]) return;
      if (!inFile || seen[static_cast<std::size_t>(link)]) {
        ADD_FAILURE() << "a chain from record " << first << " does not end (link " << link << ")";
        return;
      }
      seen[static_cast<std::size_t>(link)] = true;
      const TranRecord& entry = book.trans[static_cast<std::size_t>(link)];
      visit(link, entry);
      link = entry.next;
    }
  };
  auto add = [&](int, const TranRecord& line) {
    if (line.nominalAccount < 0 || line.nominalAccount > kNominalCount) return;
    sums.total[static_cast<std::size_t>(line.nominalAccount)] += line.gross;
    sums.vat[static_cast<std::size_t>(line.nominalAccount)] += line.vat;
  };
  for (int account = 1; account <= kAccountCount && account <= pages; ++account) {
    std::vector<bool> walked(static_cast<std::size_t>(pages) + 1, false);
    for (int record = account; record != 0; record = book.pages[static_cast<std::size_t>(record)].nextPage) {
      if (record < 1 || record > pages || walked[static_cast<std::size_t>(record)]) {
        ADD_FAILURE() << "the page chain of account " << account << " does not end (link " << record << ")";
        break;
      }
      walked[static_cast<std::size_t>(record)] = true;
      const PageRecord& page = book.pages[static_cast<std::size_t>(record)];
      for (int first : {static_cast<int>(page.firstReceipt), static_cast<int>(page.firstPayment)}) {
        follow(first, 0, [&](int at, const TranRecord& entry) {
          if (entry.analysisLink > 0) {
            follow(entry.analysisLink, at, add);
          } else {
            add(at, entry);
          }
        });
      }
    }
  }
  return sums;
}

void ExpectNominalsEqualChainSums(const CompanyBook& book) {
  const ChainSums sums = SumOverChains(book);
  for (int number = 1; number <= kNominalCount; ++number) {
    const NominalRecord& nominal = book.nominals[static_cast<std::size_t>(number)];
    if (!InUse(nominal)) continue;
    EXPECT_EQ(nominal.total, sums.total[static_cast<std::size_t>(number)]) << "total of nominal account " << number;
    EXPECT_EQ(nominal.vatTotal, sums.vat[static_cast<std::size_t>(number)]) << "VAT of nominal account " << number;
  }
}

CompanyBook ReadBack() {
  CompanyBook book;
  int record = 0;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(".", "DMGD", book, record)));
  return book;
}

std::uintmax_t FileSize(const std::string& stem) { return std::filesystem::file_size("DATA/" + stem + "DMGD"); }

// ---------------------------------------------------------------------------

struct DamageCase {
  const char* name;
  std::function<void(CompanyBook&, const Fixture&)> damage;
  // The first message the check shows, " - Press any key" left off.
  std::string firstMessage;
  int corrected;         // errors counted as corrected, -1: some
  bool secondRunClean;   // a second check finds nothing
};

const std::string kNominalsNotChecked = "Nominal totals NOT checked: a record could not be read";

const DamageCase kDamageCases[] = {
    // Page chains.  The next page of page 2 stands in record 21: the link
    // is put back there and the whole chain is checked.
    {"PageLinkFarBeyondFile", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = 5000; },
     "ERROR: NEXT PAGE LINK OUT OF RANGE", 1, true},
    {"PageLinkJustBeyondFile",
     [](CompanyBook& book, const Fixture&) {
       book.pages[kBankOnePageTwo].nextPage = static_cast<std::int16_t>(book.pages.size());
     },
     "ERROR: NEXT PAGE LINK OUT OF RANGE", 1, true},
    {"PageLinkNegative", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = -3; },
     "ERROR: NEXT PAGE LINK OUT OF RANGE", 1, true},
    {"PageLinkToItself",
     [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = kBankOnePageTwo; },
     "ERROR: NEXT PAGE LINK LEADS BACK", 1, true},
    {"PageLinkToAnEarlierPage", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = 1; },
     "ERROR: NEXT PAGE LINK LEADS BACK", 1, true},
    // Record 21 does not hold page 3 of bank 1: the chain ends at page 2,
    // and the nominal totals, which would leave out page 3, are not
    // compared.  The second check compares them with what the chains now
    // hold.
    {"PageLinkWithNoNextPageToLinkTo",
     [](CompanyBook& book, const Fixture&) {
       book.pages[kBankOnePageTwo].nextPage = 5000;
       book.pages[kBankOnePageThree].pageNumber = 7;
     },
     "ERROR: NEXT PAGE LINK OUT OF RANGE", 1, false},
    {"UnpresentedPageLinked", [](CompanyBook& book, const Fixture&) { book.unpresented[1].nextPage = 11; },
     "ERROR: NEXT PAGE LINK OUT OF RANGE", 1, true},
    // Stale next-free numbers: the limits come from the files, every page
    // and entry is checked, and the number is put right.
    {"NextFreePageOne", [](CompanyBook& book, const Fixture&) { book.company.nextFreePage = 1; },
     "ERROR: INCORRECT NEXT FREE PAGE RECORD", 1, true},
    {"NextFreePageBeyondFile", [](CompanyBook& book, const Fixture&) { book.company.nextFreePage = 121; },
     "ERROR: INCORRECT NEXT FREE PAGE RECORD", 1, true},
    {"NextFreeTransactionTooLow", [](CompanyBook& book, const Fixture&) { book.company.nextFreeTransaction = 4; },
     "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD", 1, true},
    {"NextFreeTransactionBeyondFile",
     [](CompanyBook& book, const Fixture&) { book.company.nextFreeTransaction = 900; },
     "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD", 1, true},
    // Entry chains: a walk ends at the first entry it meets again.
    {"ReceiptLinkBackInTheChain",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.secondReceipt).next = static_cast<std::int16_t>(fixture.firstReceipt);
     },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED", -1, true},
    {"LastReceiptLinkedToItsPredecessor",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.thirdReceipt).next = static_cast<std::int16_t>(fixture.secondReceipt);
     },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED", 1, true},
    {"ReceiptLinkToItself",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.pageTwoReceipt).next = static_cast<std::int16_t>(fixture.pageTwoReceipt);
     },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED", 1, true},
    {"ReceiptLinkBeyondFile",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.firstReceipt).next = 30000; },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED", -1, true},
    // Analysis lines: a walk of them ends at a line met again, so each
    // line counts once.
    {"AnalysisLineBackToTheFirst",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.split + 3).next = static_cast<std::int16_t>(fixture.split + 1);
     },
     "", 0, true},
    // The third line is cut off: its amount leaves the totals.
    {"AnalysisLineBackToItsHead",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.split + 2).next = static_cast<std::int16_t>(fixture.split);
     },
     "ERROR: NOMINAL TOTAL HAS ERROR OF \xC2\xA3 5.00", 1, true},
};

void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }

class DamagedBooks : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBooks, RepairFromWholeChainsOnly) {
  const DamageCase& row = GetParam();
  TempInstallation home;
  CompanyBook book;
  const Fixture fixture = BuildFixture(book);
  row.damage(book, fixture);
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  const std::uintmax_t tranSize = FileSize("TRAN");
  const std::uintmax_t pageSize = FileSize("PAGE");

  const IntegrityCheckResult first = RunIntegrityCheckFixingAll(kCompanyRecord);
  ASSERT_EQ(first.runtimeError, 0) << first.runtimeMessage;
  ASSERT_TRUE(first.reachedEnd) << first.stoppedAt;
  if (row.firstMessage.empty()) {
    EXPECT_TRUE(first.messages.empty()) << first.messages.front();
  } else {
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.front(), row.firstMessage + " - Press any key");
  }
  EXPECT_EQ(first.correctedErrors, first.reports) << "every repair question answered F is one correction";
  if (row.corrected >= 0) {
    EXPECT_EQ(first.correctedErrors, row.corrected);
  } else {
    EXPECT_GT(first.correctedErrors, 1);
  }
  const bool cut = row.firstMessage.starts_with("ERROR: NEXT PAGE") && !row.secondRunClean;
  bool notChecked = false;
  for (const std::string& message : first.messages) notChecked |= message.starts_with(kNominalsNotChecked);
  EXPECT_EQ(notChecked, cut) << "the nominal comparison is left out exactly when a page chain was cut";
  // Repairs stay inside the files.
  EXPECT_EQ(FileSize("TRAN"), tranSize);
  EXPECT_EQ(FileSize("PAGE"), pageSize);

  const IntegrityCheckResult second = RunIntegrityCheckFixingAll(kCompanyRecord);
  ASSERT_TRUE(second.reachedEnd) << second.stoppedAt;
  if (row.secondRunClean) {
    EXPECT_EQ(second.correctedErrors, 0) << second.firstReport;
    EXPECT_TRUE(second.messages.empty());
  } else {
    // Only the nominal totals the cut left unchecked are put right.
    for (const std::string& message : second.messages) {
      EXPECT_TRUE(message.starts_with("ERROR: NOMINAL")) << message;
    }
    const IntegrityCheckResult third = RunIntegrityCheckFixingAll(kCompanyRecord);
    EXPECT_EQ(third.correctedErrors, 0) << third.firstReport;
  }
  const CompanyBook repaired = ReadBack();
  ExpectNominalsEqualChainSums(repaired);
  EXPECT_EQ(repaired.company.nextFreePage, static_cast<std::int16_t>(repaired.pages.size()));
  EXPECT_EQ(repaired.company.nextFreeTransaction, static_cast<std::int16_t>(repaired.trans.size()));
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedBooks, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// The relinked chain leads through page 3 again, and page 2's record is
// the only one changed in the page file.
TEST(DamagedBooksPageChain, RelinksToTheRecordOfTheNextPage) {
  TempInstallation home;
  CompanyBook book;
  BuildFixture(book);
  const CompanyBook sound = book;
  book.pages[kBankOnePageTwo].nextPage = 5000;
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  RunIntegrityCheckFixingAll(kCompanyRecord);
  const CompanyBook repaired = ReadBack();
  ASSERT_EQ(repaired.pages.size(), sound.pages.size());
  for (std::size_t record = 1; record < sound.pages.size(); ++record) {
    EXPECT_EQ(EncodeRecord(repaired.pages[record]), EncodeRecord(sound.pages[record])) << "page record " << record;
  }
}

// An entry analysed to a nominal account that cannot exist is reported,
// the bookkeeper is told to correct it where it was posted, and it is not
// counted as corrected: the entry stays as it is and a second check
// reports it again.  The totals of the account it no longer names are put
// right from the chains.
struct NominalCase {
  const char* name;
  int nominalAccount;  // given to the second receipt, or the split head
  bool splitHead;      // the split head loses its analysis link instead
};

const NominalCase kNominalCases[] = {
    {"SixHundred", 600, false},     {"JustBeyond", 501, false}, {"Negative", -5, false},
    {"Largest", 32767, false},       {"Smallest", -32768, false},
    {"SplitHeadWithoutLines", -1, true},
};

TEST(DamagedBooksNominal, OnlyThePostingProgramCanMendAnAccountOutOfRange) {
  for (const NominalCase& row : kNominalCases) {
    SCOPED_TRACE(row.name);
    TempInstallation home;
    CompanyBook book;
    const Fixture fixture = BuildFixture(book);
    const int damaged = row.splitHead ? fixture.split : fixture.secondReceipt;
    if (row.splitHead) {
      Entry(book, damaged).analysisLink = 0;
    } else {
      Entry(book, damaged).nominalAccount = static_cast<std::int16_t>(row.nominalAccount);
    }
    ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
    const std::string tranBefore = ReadFileBytes("DATA/TRANDMGD");

    const IntegrityCheckResult first = RunIntegrityCheckFixingAll(kCompanyRecord);
    ASSERT_TRUE(first.reachedEnd) << first.stoppedAt;
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.front(), "ERROR: INVALID NOMINAL ACCOUNT ON TRANSACTION - Press any key");
    EXPECT_EQ(first.uncorrectable, 1);
    EXPECT_EQ(first.correctedErrors, first.reports);
    EXPECT_EQ(ReadFileBytes("DATA/TRANDMGD"), tranBefore);

    const IntegrityCheckResult second = RunIntegrityCheckFixingAll(kCompanyRecord);
    EXPECT_EQ(second.uncorrectable, 1);
    EXPECT_EQ(second.correctedErrors, 0);
    ExpectNominalsEqualChainSums(ReadBack());
  }
}

}  // namespace
}  // namespace cashbook
