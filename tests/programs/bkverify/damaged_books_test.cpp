// The integrity check on damaged books: a small company built with the
// posting library, damaged in one place, checked by --check (which must
// find it and change nothing), then with F answered to every question, then
// again.  The check must say what it found and repair it from what the
// files still say: a second check then finds nothing, the books keep every
// entry the damage left (the chains hold what the sound books held, less
// only records the damage wiped out), and every nominal total equals an
// independent walk of the chains.  What the files cannot give back (a
// blank page record, a lost page file, a missing file, an entry on an
// account the chart does not hold) is reported on every run, the books are
// left as they are, and --check keeps failing.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <map>
#include <sstream>

#include "common/company_setup.h"
#include "common/menu_state.h"
#include "common/posting.h"
#include "common/records.h"
#include "programs/cashbook/batch_reports.h"
#include "tests/fuzz/company_target.h"
#include "tests/support/program_harness.h"
#include "platform/control.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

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
  int bankTwoReceipt = 0;  // bank 2, page 1
};

// Bank 1 over three pages (a split payment, an item carried from last
// year), bank 2 and a cash account on page 1.
Fixture BuildFixture(CompanyBook& book) {
  testing::StartTestCompany(book, "DMGD", "Damaged Books Ltd",
                            {testing::kCurrentAccount, testing::kDepositAccount, {6, "Petty Cash", 5000}});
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
  fixture.bankTwoReceipt = PostEntry(book, one, {.account = 2, .chain = 'R', .date = 940410, .payee = "Interest",
                                                 .gross = 321, .vatCode = 5, .nominalAccount = 1});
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

std::string DataFile(const std::string& stem) { return "DATA/" + stem + "DMGD"; }

// Every data file of the company as it stands (a missing one as "none").
std::map<std::string, std::string> FileBytes() {
  std::map<std::string, std::string> files;
  for (const char* stem : {"TRAN", "PAGE", "NOMINAL", "VATRATE", "UP"}) {
    files[stem] = std::filesystem::exists(DataFile(stem)) ? ReadFileBytes(DataFile(stem)) : "none";
  }
  files["CONTROL"] = ReadFileBytes("CONTROL");
  return files;
}

// The records on each chain of each page, in chain order, the way an
// independent walk finds them (page records along the next-page links).
using ChainMembers = std::map<std::pair<int, char>, std::vector<int>>;

ChainMembers MembersOf(const CompanyBook& book) {
  ChainMembers members;
  const int pages = static_cast<int>(book.pages.size()) - 1;
  const int records = static_cast<int>(book.trans.size()) - 1;
  for (int account = 1; account <= kAccountCount && account <= pages; ++account) {
    std::vector<bool> walked(static_cast<std::size_t>(pages) + 1, false);
    for (int record = account; record >= 1 && record <= pages && !walked[static_cast<std::size_t>(record)];
         record = book.pages[static_cast<std::size_t>(record)].nextPage) {
      walked[static_cast<std::size_t>(record)] = true;
      const PageRecord& page = book.pages[static_cast<std::size_t>(record)];
      for (const auto& [chain, first] : {std::pair{'R', static_cast<int>(page.firstReceipt)},
                                         std::pair{'P', static_cast<int>(page.firstPayment)}}) {
        std::vector<bool> seen(static_cast<std::size_t>(records) + 1, false);
        std::vector<int>& list = members[{record, chain}];
        for (int link = first; link >= 1 && link <= records && !seen[static_cast<std::size_t>(link)];
             link = book.trans[static_cast<std::size_t>(link)].next) {
          seen[static_cast<std::size_t>(link)] = true;
          list.push_back(link);
        }
      }
    }
  }
  return members;
}

struct CheckCommandResult {
  int status = 0;
  std::string out;
};

CheckCommandResult RunCheckBatch() {
  std::ostringstream out;
  std::ostringstream err;
  CheckCommandResult result;
  result.status = RunCheckCommand(1, out, err);
  result.out = out.str() + err.str();
  return result;
}

// ---------------------------------------------------------------------------

// What the check can do with a damage.
enum class Outcome {
  Repaired,       // F puts it right; a second check finds nothing
  CannotRebuild,  // reported on every run, the books left as they are
};

struct DamageCase {
  const char* name;
  std::function<void(CompanyBook&, const Fixture&)> damage;
  // The first message the check shows, " - Press any key" left off; --check
  // lists it among its findings.
  std::string firstMessage;
  Outcome outcome = Outcome::Repaired;
  // Records whose entries the damage itself wiped out: the repaired chains
  // hold the sound ones less these.
  std::function<std::vector<int>(const Fixture&)> wipedOut = nullptr;
  // A file removed after the books are written, or emptied.
  const char* missingFile = nullptr;
  const char* emptiedFile = nullptr;
};

constexpr int kBankTwoPageTwo = 12;
constexpr int kBankTwoPageThree = 22;

const DamageCase kDamageCases[] = {
    // Page chains.  The next page of page 2 stands in record 21: the link
    // is put back there and the whole chain is checked.
    {"PageLinkFarBeyondFile", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = 5000; },
     "ERROR: NEXT PAGE LINK OUT OF RANGE"},
    {"PageLinkJustBeyondFile",
     [](CompanyBook& book, const Fixture&) {
       book.pages[kBankOnePageTwo].nextPage = static_cast<std::int16_t>(book.pages.size());
     },
     "ERROR: NEXT PAGE LINK OUT OF RANGE"},
    {"PageLinkNegative", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = -3; },
     "ERROR: NEXT PAGE LINK OUT OF RANGE"},
    {"PageLinkToItself",
     [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = kBankOnePageTwo; },
     "ERROR: NEXT PAGE LINK LEADS BACK"},
    {"PageLinkToAnEarlierPage", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = 1; },
     "ERROR: NEXT PAGE LINK LEADS BACK"},
    {"PageLinkIntoAnotherAccount",
     [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = kBankTwoPageThree; },
     "ERROR: NEXT PAGE LINK LEADS TO ANOTHER ACCOUNT"},
    {"PageLinkSkipsAPage", [](CompanyBook& book, const Fixture&) { book.pages[1].nextPage = kBankOnePageThree; },
     "ERROR: NEXT PAGE LINK LEADS TO ANOTHER PAGE"},
    {"PageChainCutByZeroLink", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].nextPage = 0; },
     "ERROR: PAGE CHAIN CUT: PAGES 3 TO 3 NOT LINKED"},
    {"UnpresentedPageLinked", [](CompanyBook& book, const Fixture&) { book.unpresented[1].nextPage = 11; },
     "ERROR: NEXT PAGE LINK OUT OF RANGE"},
    // Page records.
    {"PageAccountKindChanged", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].accountKind = 'C'; },
     "ERROR: INVALID I.D. ON PAGE"},
    {"PageAccountDigitChanged",
     [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo].accountDigit = '2'; },
     "ERROR: INVALID I.D. ON PAGE"},
    {"PageNumberChanged", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageThree].pageNumber = 9; },
     "ERROR: INVALID I.D. ON PAGE"},
    {"OpeningBalanceOfPageTwo",
     [](CompanyBook& book, const Fixture&) {
       book.pages[kBankOnePageTwo].openingBalance += 10000;
       book.pages[kBankOnePageTwo].closingBalance += 10000;
     },
     "ERROR: OPENING BALANCE HAS ERROR OF \xC2\xA3 100.00"},
    {"OpeningBalanceOfPageOne", [](CompanyBook& book, const Fixture&) { book.pages[1].openingBalance -= 1; },
     "ERROR: OPENING BALANCE HAS ERROR OF \xC2\xA3 0.01"},
    // A blank page record that no entry names held an empty page.
    {"ZeroedEmptyPageRecord", [](CompanyBook& book, const Fixture&) { book.pages[kBankTwoPageTwo] = PageRecord{}; },
     "ERROR: PAGE RECORD IS BLANK"},
    // Stale next-free numbers: the limits come from the files, every page
    // and entry is checked, and the number is put right.
    {"NextFreePageOne", [](CompanyBook& book, const Fixture&) { book.company.nextFreePage = 1; },
     "ERROR: INCORRECT NEXT FREE PAGE RECORD"},
    {"NextFreePageBeyondFile", [](CompanyBook& book, const Fixture&) { book.company.nextFreePage = 121; },
     "ERROR: INCORRECT NEXT FREE PAGE RECORD"},
    {"NextFreeTransactionTooLow", [](CompanyBook& book, const Fixture&) { book.company.nextFreeTransaction = 4; },
     "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD"},
    {"NextFreeTransactionBeyondFile",
     [](CompanyBook& book, const Fixture&) { book.company.nextFreeTransaction = 900; },
     "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD"},
    // Entry chains: the walk never leaves the page's own entries, and the
    // rest of a chain is joined on again from its last entry.
    {"ReceiptLinkBackInTheChain",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.secondReceipt).next = static_cast<std::int16_t>(fixture.firstReceipt);
     },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"LastReceiptLinkedToItsPredecessor",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.thirdReceipt).next = static_cast<std::int16_t>(fixture.secondReceipt);
     },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED"},
    {"ReceiptLinkToItself",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.pageTwoReceipt).next = static_cast<std::int16_t>(fixture.pageTwoReceipt);
     },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED"},
    {"ReceiptLinkBeyondFile",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.firstReceipt).next = 30000; },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"ReceiptChainCutByZeroLink",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.firstReceipt).next = 0; },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"CrossLinkIntoAnotherPage",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.secondReceipt).next = static_cast<std::int16_t>(fixture.pageThreeReceipt);
     },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"CrossLinkIntoAnotherAccount",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.firstReceipt).next = static_cast<std::int16_t>(fixture.bankTwoReceipt);
     },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"CrossLinkFromTheLastEntry",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.thirdReceipt).next = static_cast<std::int16_t>(fixture.pageTwoReceipt);
     },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED"},
    {"CrossLinkIntoTheSplitLines",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.secondReceipt).next = static_cast<std::int16_t>(fixture.split + 2);
     },
     "ERROR: RECEIPT CHAIN BROKEN"},
    // The wiped-out record's entry is gone; the chain is joined around it.
    {"ZeroedRecordInTheChain",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.secondReceipt) = TranRecord{}; },
     "ERROR: RECEIPT CHAIN BROKEN", Outcome::Repaired,
     [](const Fixture& fixture) { return std::vector<int>{fixture.secondReceipt}; }},
    {"ZeroedFirstRecord",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.firstReceipt) = TranRecord{}; },
     "ERROR: FIRST RECEIPT LINK BROKEN", Outcome::Repaired,
     [](const Fixture& fixture) { return std::vector<int>{fixture.firstReceipt}; }},
    {"ZeroedLastRecord",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.thirdReceipt) = TranRecord{}; },
     "ERROR: LAST RECEIPT MARKER NOT FLAGGED", Outcome::Repaired,
     [](const Fixture& fixture) { return std::vector<int>{fixture.thirdReceipt}; }},
    {"ReceiptLinkSkipsAnEntry",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.firstReceipt).next = static_cast<std::int16_t>(fixture.thirdReceipt);
     },
     "ERROR: RECEIPT CHAIN BROKEN"},
    {"FirstReceiptFieldInTheMiddle",
     [](CompanyBook& book, const Fixture& fixture) {
       book.pages[1].firstReceipt = static_cast<std::int16_t>(fixture.secondReceipt);
     },
     "ERROR: FIRST RECEIPT LINK BROKEN"},
    {"FirstReceiptFieldZero", [](CompanyBook& book, const Fixture&) { book.pages[1].firstReceipt = 0; },
     "ERROR: FIRST RECEIPT LINK BROKEN"},
    {"FirstReceiptFieldMinusThree", [](CompanyBook& book, const Fixture&) { book.pages[1].firstReceipt = -3; },
     "ERROR: FIRST RECEIPT LINK BROKEN"},
    {"FirstPaymentFieldBeyondFile", [](CompanyBook& book, const Fixture&) { book.pages[1].firstPayment = 20000; },
     "ERROR: FIRST PAYMENT LINK BROKEN"},
    // Analysis lines: a walk of them ends at a line met again, so each
    // line counts once; a head's link that leads to no first line of its
    // own is linked again to the block that adds up to the head.
    {"AnalysisLineBackToTheFirst",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.split + 3).next = static_cast<std::int16_t>(fixture.split + 1);
     },
     "ERROR: SPLIT ENTRY ANALYSIS LINES BROKEN"},
    // The third line follows the second in the block: it is linked on.
    {"AnalysisLineBackToItsHead",
     [](CompanyBook& book, const Fixture& fixture) {
       Entry(book, fixture.split + 2).next = static_cast<std::int16_t>(fixture.split);
     },
     "ERROR: SPLIT ENTRY ANALYSIS LINES BROKEN"},
    {"AnalysisLineBeyondFile",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.split + 1).next = 9999; },
     "ERROR: SPLIT ENTRY ANALYSIS LINES BROKEN"},
    {"AnalysisLinkOneBitLow",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.split).analysisLink ^= 1; },
     "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN"},
    {"AnalysisLinkOneBitHigh",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.split).analysisLink ^= 8; },
     "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN"},
    {"AnalysisLinkTopBit",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.split).analysisLink ^= 0x4000; },
     "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN"},
    {"SplitHeadWithoutItsLink",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.split).analysisLink = 0; },
     "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN"},
    // What nothing on file can give back.
    {"ZeroedPageRecord", [](CompanyBook& book, const Fixture&) { book.pages[kBankOnePageTwo] = PageRecord{}; },
     "ERROR: PAGE RECORD IS BLANK AND CANNOT BE REBUILT", Outcome::CannotRebuild},
    {"EmptyTransactionFile", [](CompanyBook& book, const Fixture&) { book.trans.resize(1); },
     "ERROR: TRANSACTION FILE IS EMPTY AND CANNOT BE REBUILT", Outcome::CannotRebuild},
    // The first page's receipts lost their first and last links: the one
    // chain of the file that holds the page's tally and totals is theirs.
    {"ReceiptChainWithoutLinks",
     [](CompanyBook& book, const Fixture&) {
       book.pages[1].firstReceipt = -3;
       book.pages[1].lastReceipt = 0;
     },
     "ERROR: FIRST RECEIPT LINK BROKEN"},
    // And with the tally lost as well, nothing says which entries they were.
    {"ReceiptChainWithoutLinksOrTally",
     [](CompanyBook& book, const Fixture&) {
       book.pages[1].firstReceipt = -3;
       book.pages[1].lastReceipt = 0;
       book.pages[1].receiptTally = 0;
     },
     "ERROR: RECEIPT CHAIN CANNOT BE REBUILT", Outcome::CannotRebuild},
    {"EmptyPageFile", [](CompanyBook& book, const Fixture&) { book.pages.resize(1); },
     "ERROR: PAGE FILE IS EMPTY AND CANNOT BE REBUILT", Outcome::CannotRebuild},
    {"EntryOnNominalZero",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.secondReceipt).nominalAccount = 0; },
     "ERROR: INVALID NOMINAL ACCOUNT ON TRANSACTION", Outcome::CannotRebuild},
    {"EntryOnUnusedNominal",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.secondReceipt).nominalAccount = 77; },
     "ERROR: NOMINAL ACCOUNT NOT IN USE ON TRANSACTION", Outcome::CannotRebuild},
    {"AnalysisLineOnUnusedNominal",
     [](CompanyBook& book, const Fixture& fixture) { Entry(book, fixture.split + 2).nominalAccount = 9; },
     "ERROR: NOMINAL ACCOUNT NOT IN USE ON TRANSACTION", Outcome::CannotRebuild},
    {"MissingPageFile", nullptr, "ERROR: PAGE FILE DATA/PAGEDMGD IS MISSING", Outcome::CannotRebuild, nullptr, "PAGE"},
    {"MissingTransactionFile", nullptr, "ERROR: TRANSACTION FILE DATA/TRANDMGD IS MISSING", Outcome::CannotRebuild,
     nullptr, "TRAN"},
    {"MissingNominalFile", nullptr, "ERROR: NOMINAL FILE DATA/NOMINALDMGD IS MISSING", Outcome::CannotRebuild, nullptr,
     "NOMINAL"},
    {"EmptyNominalFile", nullptr, "ERROR: NOMINAL FILE DATA/NOMINALDMGD IS EMPTY", Outcome::CannotRebuild, nullptr,
     nullptr, "NOMINAL"},
    {"MissingVatRateFile", nullptr, "ERROR: VAT RATE FILE DATA/VATRATEDMGD IS MISSING", Outcome::CannotRebuild, nullptr,
     "VATRATE"},
    {"EmptyVatRateFile", nullptr, "ERROR: VAT RATE FILE DATA/VATRATEDMGD IS EMPTY", Outcome::CannotRebuild, nullptr,
     nullptr, "VATRATE"},
};

void PrintTo(const DamageCase& row, std::ostream* out) { *out << row.name; }

class DamagedBooks : public ::testing::TestWithParam<DamageCase> {};

TEST_P(DamagedBooks, CheckRepairCheckAgainAndAnIndependentWalk) {
  const DamageCase& row = GetParam();
  TempInstallation home;
  CompanyBook book;
  const Fixture fixture = BuildFixture(book);
  const CompanyBook sound = book;
  if (row.damage) row.damage(book, fixture);
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  if (row.missingFile != nullptr) std::filesystem::remove(DataFile(row.missingFile));
  if (row.emptiedFile != nullptr) std::filesystem::resize_file(DataFile(row.emptiedFile), 0);
  const std::map<std::string, std::string> damaged = FileBytes();

  // --check finds it, and reads without changing or making any file.
  const CheckCommandResult before = RunCheckBatch();
  if (!row.firstMessage.empty()) {
    EXPECT_EQ(before.status, kExitFindings) << before.out;
    EXPECT_NE(before.out.find(row.firstMessage), std::string::npos) << before.out;
  } else {
    EXPECT_EQ(before.status, platform::kExitNormal) << before.out;
  }
  EXPECT_EQ(FileBytes(), damaged) << "--check changed the files";

  const IntegrityCheckResult first = RunIntegrityCheckFixingAll(kCompanyRecord);
  ASSERT_EQ(first.runtimeError, 0) << "[crash] " << first.runtimeMessage;
  ASSERT_TRUE(first.reachedEnd) << "[stopped] " << first.stoppedAt;
  if (row.firstMessage.empty()) {
    EXPECT_TRUE(first.messages.empty()) << first.messages.front();
  } else {
    ASSERT_FALSE(first.messages.empty());
    EXPECT_EQ(first.messages.front(), row.firstMessage + " - Press any key");
  }
  EXPECT_EQ(first.correctedErrors, first.reports) << "every repair question answered F is one correction";
  if (row.missingFile != nullptr) {
    EXPECT_FALSE(std::filesystem::exists(DataFile(row.missingFile))) << "the check made the missing file";
  }

  const std::map<std::string, std::string> repaired = FileBytes();
  const IntegrityCheckResult second = RunIntegrityCheckFixingAll(kCompanyRecord);
  ASSERT_TRUE(second.reachedEnd) << "[stopped] " << second.stoppedAt;
  const CheckCommandResult after = RunCheckBatch();
  if (row.outcome == Outcome::CannotRebuild) {
    // The same finding every time, the books as they were.
    EXPECT_GT(first.uncorrectable, 0);
    ASSERT_FALSE(second.messages.empty()) << "[silent] a second check finds nothing";
    EXPECT_EQ(second.messages.front(), row.firstMessage + " - Press any key");
    EXPECT_EQ(second.correctedErrors, 0) << "[not converging] " << second.firstReport;
    EXPECT_EQ(FileBytes(), repaired) << "[not converging] the second check changed the files";
    EXPECT_EQ(after.status, kExitFindings) << "[silent] " << after.out;
    if (row.missingFile != nullptr || row.emptiedFile != nullptr) {
      EXPECT_EQ(FileBytes(), damaged) << "[lost] the files changed";
    } else {
      EXPECT_EQ(MembersOf(ReadBack()), MembersOf(book)) << "[lost] the chains changed";
    }
    return;
  }
  EXPECT_EQ(first.uncorrectable, 0);
  EXPECT_EQ(second.correctedErrors, 0) << "[not converging] " << second.firstReport;
  EXPECT_TRUE(second.messages.empty()) << "[not converging] " << second.firstReport;
  EXPECT_EQ(after.status, platform::kExitNormal) << "[not converging] " << after.out;

  // The truth: every entry of the sound books on its own chain (less the
  // records the damage wiped out), every invariant of posting kept, and
  // the nominal totals those of an independent walk.
  const CompanyBook books = ReadBack();
  ChainMembers expected = MembersOf(sound);
  if (row.wipedOut) {
    for (const int record : row.wipedOut(fixture)) {
      for (auto& [chain, list] : expected) std::erase(list, record);
    }
  }
  EXPECT_EQ(MembersOf(books), expected) << "[lost] the chains do not hold the entries the damage left";
  ExpectNominalsEqualChainSums(books);
  if (!row.wipedOut) {
    for (int number = 1; number <= kNominalCount; ++number) {
      EXPECT_EQ(books.nominals[static_cast<std::size_t>(number)].total,
                sound.nominals[static_cast<std::size_t>(number)].total)
          << "[silent] total of nominal account " << number;
    }
    for (std::size_t record = 1; record < sound.pages.size() && record < books.pages.size(); ++record) {
      EXPECT_EQ(EncodeRecord(books.pages[record]), EncodeRecord(sound.pages[record])) << "[silent] page record "
                                                                                       << record;
    }
  }
  for (const std::string& fault : VerifyCompanyBook(books)) {
    // A wiped-out record stays in the file, on no chain.
    bool wiped = false;
    if (row.wipedOut) {
      for (const int record : row.wipedOut(fixture)) {
        wiped |= fault == "record " + std::to_string(record) + " is on no chain and in no split";
      }
    }
    if (!wiped) ADD_FAILURE() << "[silent] " << fault;
  }
}

INSTANTIATE_TEST_SUITE_P(Damage, DamagedBooks, ::testing::ValuesIn(kDamageCases),
                         [](const auto& info) { return std::string(info.param.name); });

// Every single damage of one link or field of the fixture, and every
// record wiped out, run through F twice: the first check always comes to
// its end, and the second either finds nothing, with every entry the
// damage left on its own chain and every nominal total and page as in the
// sound books, or says again what cannot be rebuilt and changes nothing.
TEST(DamagedBooksSweep, EverySingleDamageIsRepairedOrReportedOnEveryRun) {
  CompanyBook sound;
  BuildFixture(sound);
  const int records = static_cast<int>(sound.trans.size()) - 1;
  const int pages = static_cast<int>(sound.pages.size()) - 1;
  struct Damage {
    std::string name;
    std::function<void(CompanyBook&)> apply;
    int wipedOut = 0;
  };
  std::vector<Damage> damages;
  for (int record = 1; record <= records; ++record) {
    const std::string at = "transaction " + std::to_string(record);
    for (const int value : {0, record ^ 1, record ^ 2, record ^ 8, 30000, -3}) {
      damages.push_back({at + " previous " + std::to_string(value),
                         [=](CompanyBook& b) { b.trans[record].previous = static_cast<std::int16_t>(value); }});
      damages.push_back({at + " next " + std::to_string(value),
                         [=](CompanyBook& b) { b.trans[record].next = static_cast<std::int16_t>(value); }});
      damages.push_back({at + " analysis " + std::to_string(value),
                         [=](CompanyBook& b) { b.trans[record].analysisLink = static_cast<std::int16_t>(value); }});
    }
    for (const int value : {0, 7, 600}) {
      damages.push_back({at + " nominal " + std::to_string(value),
                         [=](CompanyBook& b) { b.trans[record].nominalAccount = static_cast<std::int16_t>(value); }});
    }
    damages.push_back({at + " wiped out", [=](CompanyBook& b) { b.trans[record] = TranRecord{}; }, record});
  }
  for (int record = 1; record <= pages; ++record) {
    const std::string at = "page " + std::to_string(record);
    for (const int value : {0, record ^ 1, record ^ 8, 30000, -3}) {
      for (const int field : {0, 1, 2, 3, 4, 5}) {
        damages.push_back({at + " link " + std::to_string(field) + " " + std::to_string(value), [=](CompanyBook& b) {
                             PageRecord& page = b.pages[record];
                             std::int16_t* links[] = {&page.firstReceipt, &page.lastReceipt, &page.firstPayment,
                                                      &page.lastPayment,  &page.nextPage,    &page.previousPage};
                             *links[field] = static_cast<std::int16_t>(value);
                           }});
      }
    }
    damages.push_back({at + " kind", [=](CompanyBook& b) { b.pages[record].accountKind ^= 'B' ^ 'C'; }});
    damages.push_back({at + " digit", [=](CompanyBook& b) { b.pages[record].accountDigit = '5'; }});
    damages.push_back({at + " opening", [=](CompanyBook& b) { b.pages[record].openingBalance += 10000; }});
    damages.push_back({at + " wiped out", [=](CompanyBook& b) { b.pages[record] = PageRecord{}; }});
  }
  for (const int value : {0, 1, 3, 30000, -3}) {
    for (const int field : {0, 1, 2, 3}) {
      damages.push_back({"unpresented items link " + std::to_string(field) + " " + std::to_string(value),
                         [=](CompanyBook& b) {
                           PageRecord& page = b.unpresented[1];
                           std::int16_t* links[] = {&page.firstReceipt, &page.lastReceipt, &page.firstPayment,
                                                    &page.lastPayment};
                           *links[field] = static_cast<std::int16_t>(value);
                         }});
    }
  }
  for (const Damage& damage : damages) {
    SCOPED_TRACE(damage.name);
    CompanyBook book = sound;
    damage.apply(book);
    TempInstallation home;
    ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
    const IntegrityCheckResult first = RunIntegrityCheckFixingAll(kCompanyRecord);
    ASSERT_EQ(first.runtimeError, 0) << first.runtimeMessage;
    ASSERT_TRUE(first.reachedEnd) << first.stoppedAt;
    const std::map<std::string, std::string> repaired = FileBytes();
    const IntegrityCheckResult second = RunIntegrityCheckFixingAll(kCompanyRecord);
    ASSERT_TRUE(second.reachedEnd) << second.stoppedAt;
    EXPECT_EQ(second.correctedErrors, 0) << second.firstReport;
    if (second.uncorrectable > 0) {
      EXPECT_EQ(FileBytes(), repaired);
      continue;
    }
    EXPECT_TRUE(second.messages.empty()) << second.firstReport;
    const CompanyBook books = ReadBack();
    ChainMembers expected = MembersOf(sound);
    for (auto& [chain, list] : expected) std::erase(list, damage.wipedOut);
    EXPECT_EQ(MembersOf(books), expected);
    if (damage.wipedOut != 0) continue;
    for (int number = 1; number <= kNominalCount; ++number) {
      EXPECT_EQ(books.nominals[static_cast<std::size_t>(number)].total,
                sound.nominals[static_cast<std::size_t>(number)].total)
          << "nominal account " << number;
    }
    // The last-entry field, tally and totals of an empty chain mean
    // nothing and are not compared (by the check either).
    auto meaning = [](PageRecord page) {
      if (page.firstReceipt == 0) page.lastReceipt = page.receiptTally = 0, page.receiptsTotal = page.receiptsVat = 0;
      if (page.firstPayment == 0) page.lastPayment = page.paymentTally = 0, page.paymentsTotal = page.paymentsVat = 0;
      return EncodeRecord(page);
    };
    for (int record = 1; record <= pages; ++record) {
      EXPECT_EQ(meaning(books.pages[static_cast<std::size_t>(record)]),
                meaning(sound.pages[static_cast<std::size_t>(record)]))
          << "page record " << record;
    }
    EXPECT_EQ(meaning(books.unpresented[1]), meaning(sound.unpresented[1]));
  }
}

// The next page of page 2 is in no record: the chain ends at page 2 and
// the nominal totals, which would leave out page 3, are not compared.
// The second check compares them with what the chains now hold.
TEST(DamagedBooksPageChain, ACutChainLeavesTheNominalTotalsUncompared) {
  TempInstallation home;
  CompanyBook book;
  BuildFixture(book);
  book.pages[kBankOnePageTwo].nextPage = 5000;
  book.pages[kBankOnePageThree].pageNumber = 7;
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  const IntegrityCheckResult first = RunIntegrityCheckFixingAll(kCompanyRecord);
  ASSERT_TRUE(first.reachedEnd) << first.stoppedAt;
  ASSERT_FALSE(first.messages.empty());
  EXPECT_EQ(first.messages.front(), "ERROR: NEXT PAGE LINK OUT OF RANGE - Press any key");
  bool notChecked = false;
  for (const std::string& message : first.messages) {
    notChecked |= message.starts_with("Nominal totals NOT checked: a record could not be read");
  }
  EXPECT_TRUE(notChecked);
  const IntegrityCheckResult second = RunIntegrityCheckFixingAll(kCompanyRecord);
  for (const std::string& message : second.messages) EXPECT_TRUE(message.starts_with("ERROR: NOMINAL")) << message;
  const IntegrityCheckResult third = RunIntegrityCheckFixingAll(kCompanyRecord);
  EXPECT_EQ(third.correctedErrors, 0) << third.firstReport;
  ExpectNominalsEqualChainSums(ReadBack());
}

// An entry analysed to a nominal account that cannot exist is reported,
// the bookkeeper is told to correct it where it was posted, and it is not
// counted as corrected: the entry stays as it is and a second check
// reports it again.  The totals of the account it no longer names are put
// right from the chains.
struct NominalCase {
  const char* name;
  int nominalAccount;  // given to the second receipt
};

const NominalCase kNominalCases[] = {
    {"SixHundred", 600}, {"JustBeyond", 501}, {"Negative", -5}, {"Largest", 32767}, {"Smallest", -32768},
};

TEST(DamagedBooksNominal, OnlyThePostingProgramCanMendAnAccountOutOfRange) {
  for (const NominalCase& row : kNominalCases) {
    SCOPED_TRACE(row.name);
    TempInstallation home;
    CompanyBook book;
    const Fixture fixture = BuildFixture(book);
    Entry(book, fixture.secondReceipt).nominalAccount = static_cast<std::int16_t>(row.nominalAccount);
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

// The reading programs of the menu (the nominal report and the nominal
// history) name a missing file and go back to the menu; they never make
// one (an empty nominal file would show no accounts at all).
TEST(DamagedBooksReadingPrograms, NameAMissingFileAndMakeNone) {
  for (const char* program : {"NOMREPT", "NOMHIST"}) {
    for (const char* stem : {"NOMINAL", "PAGE"}) {
      SCOPED_TRACE(std::string(program) + " without " + stem);
      TempInstallation home;
      CompanyBook book;
      BuildFixture(book);
      ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
      std::filesystem::remove(DataFile(stem));
      const std::map<std::string, std::string> before = FileBytes();
      testing::PrepareCompany(1, "4");
      const testing::ProgramRun run = testing::RunProgram(program, "{Screen}x");
      ASSERT_EQ(run.screens.size(), 1u);
      EXPECT_NE(run.screens[0].find(std::string("ERROR: ") + stem + " FILE DATA/" + stem + "DMGD IS MISSING"),
                std::string::npos)
          << run.screens[0];
      EXPECT_FALSE(std::filesystem::exists(DataFile(stem)));
      EXPECT_EQ(FileBytes(), before);
    }
  }
}

// The control file's count of companies against the records it holds.
// A count one low hid the last company from --check and let a new company
// be written over it; a count of 0 or less made --check print nothing and
// pass.  Now the check fails with the fault, and neither the menu (nor any
// program it starts) nor a new company's set-up goes near such a file.
struct ControlCase {
  const char* name;
  int nextFreeRecord;  // the header's count plus 2; two companies are held
  int extraBytes;      // bytes after the last record
};

const ControlCase kControlCases[] = {
    {"CountOneLow", 3, 0},   {"CountOneHigh", 5, 0}, {"CountMinusOne", -1, 0}, {"CountZero", 0, 0},
    {"CountOne", 1, 0},      {"CountTwo", 2, 0},     {"PartOfARecordMore", 4, 100},
};

TEST(DamagedBooksControlFile, ACountThatDisagreesWithTheRecordsIsRefused) {
  for (const ControlCase& row : kControlCases) {
    SCOPED_TRACE(row.name);
    TempInstallation home;
    CompanyBook first;
    BuildFixture(first);
    CompanyBook second;
    StartCompanyBook(second, "SCND", "Second Ltd");
    ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {first, second})));
    std::string control = ReadFileBytes("CONTROL");
    control[0] = static_cast<char>(row.nextFreeRecord & 0xFF);
    control[1] = static_cast<char>((row.nextFreeRecord >> 8) & 0xFF);
    control += std::string(static_cast<std::size_t>(row.extraBytes), '\0');
    testing::WriteFileBytes("CONTROL", control);

    const CheckCommandResult check = RunCheckBatch();
    EXPECT_EQ(check.status, kExitFindings) << check.out;
    EXPECT_NE(check.out.find("Control file: ERROR: The control file CONTROL is damaged"), std::string::npos)
        << check.out;
    const Status prepared = PrepareSharedState(2, "1");
    EXPECT_FALSE(prepared.ok());
    EXPECT_NE(prepared.text().find("is damaged"), std::string::npos) << prepared.text();
    std::vector<std::string> names;
    const Status read = ReadCompanyNames(names);
    EXPECT_FALSE(read);
    EXPECT_NE(read.text().find("is damaged"), std::string::npos) << read.text();

    NewCompany company;
    company.code = "THRD";
    company.name = "Third Ltd";
    company.yearStartYear = 2026;
    company.yearStartMonth = 4;
    company.accounts[0] = {"Current Account", 0};
    company.chart = {{1, "SAL", "TI", "Sales", 1}, {2, "PUR", "TP", "Purchases", 1}};
    company.defaultReceiptsAccount = 1;
    company.defaultPaymentsAccount = 2;
    int number = 0;
    const Status added = AddNewCompany(".", company, number);
    EXPECT_FALSE(added.ok());
    EXPECT_NE(added.text().find("is damaged"), std::string::npos) << added.text();
    EXPECT_TRUE(ReadFileBytes("CONTROL") == control) << "the control file was written";
  }
}

}  // namespace
}  // namespace cashbook
