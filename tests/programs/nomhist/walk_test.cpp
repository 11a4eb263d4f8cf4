// The search reads the chosen pages of each side once and then filters
// the records found by nominal account.  This test prints the same
// searches with a plain walk that, for every nominal account reported,
// locates each page again from the account's first page record and reads
// its chain entry by entry, and requires the printer output of the program
// to be byte for byte the same, on books with awkward chains, dates, split
// entries, groups and page ranges, and on runs stopped part way.
#include <gtest/gtest.h>

#include <string>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "programs/nomhist/report.h"
#include "programs/nomhist/search.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "tests/programs/nomhist/history_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/keyboard.h"

namespace cashbook::nomhist {
namespace {

using fixture::BuildHistoryBook;
using fixture::Entry;
using fixture::HistoryRecords;
using fixture::InstallBook;

constexpr int kPayrollSales = 8;  // SAL again, group EX: the payments side
constexpr int kMisc = 9;          // MIS, blank group: counts as receipts
constexpr int kIoGroup = 11;      // IOG, group IO: occurs inside "TIOIOR"
constexpr int kSecondInterest = 13;  // INT again, group OI
constexpr int kUnused = 12;       // UNU, removed once an entry names it

struct TrickyRecords {
  HistoryRecords history;
  int page3 = 0;
  int splitPayment = 0;  // account 6 page 2: SUN, SUN, PUR
  int splitReceipt = 0;  // account 1 page 3: MIS, SAL (record 8), MIS
  int undated = 0;       // account 1 page 3: SAL receipt dated 0
  int strayNominal = 0;  // account 1 page 3: receipt naming a nominal account not in use
};

// The history book with a third page, codes shared by two nominal
// accounts on either side, groups that are blank or unusual, entries on
// the "wrong" side of their nominal account, split entries mixing
// accounts, an entry without a date and entries naming no account in use.
TrickyRecords BuildTrickyBook(CompanyBook& book) {
  TrickyRecords records;
  records.history = BuildHistoryBook(book);
  SetNominal(book, kPayrollSales, "SAL", "EX", "Sales taken as payments", 9);
  SetNominal(book, kMisc, "MIS", "  ", "Miscellaneous", 9);
  SetNominal(book, kIoGroup, "IOG", "IO", "Odd group", 9);
  SetNominal(book, kSecondInterest, "INT", "OI", "Interest again", 9);
  SetNominal(book, kUnused, "UNU", "EX", "Removed below", 9);

  // Page 2: a payment naming SAL (record 1, receipts side) and one naming
  // record 8; a receipt naming PUR (payments side) and one naming record 8.
  PostEntry(book, 2, Entry(1, 'P', 940511, "Refund", 1175, 175, fixture::kSales, 1, "100005", "Refund to customer"));
  PostEntry(book, 2, Entry(1, 'P', 940512, "Staff sale", 500, 0, kPayrollSales, 9, "100006", ""));
  PostEntry(book, 2, Entry(1, 'R', 940512, "Supplier credit", 2350, 350, fixture::kPurchases, 1, "CR01", ""));
  PostEntry(book, 2, Entry(1, 'R', 940513, "Canteen", 640, 0, kPayrollSales, 9, "", "Canteen takings"));
  Posting petty = Entry(6, 'P', 940521, "Sundries", 0, 0, 0, 9, "", "Split sundries");
  records.splitPayment = PostSplit(book, 2, petty, {{fixture::kSundries, 300, 0, 9, ""},
                                                    {fixture::kSundries, 120, 0, 9, ""},
                                                    {fixture::kPurchases, 1175, 175, 1, ""}});
  PostEntry(book, 2, Entry(2, 'R', 940531, "Interest", 410, 0, kSecondInterest, 9, "", "Monthly interest"));
  PostEntry(book, 2, Entry(2, 'R', 940531, "Odd", 99, 0, kIoGroup, 9, "ODD", ""));

  records.page3 = OpenNewPage(book);
  Posting market = Entry(1, 'R', 940602, "Market", 0, 0, 0, 9, "PAY0002", "");
  records.splitReceipt = PostSplit(book, records.page3, market, {{kMisc, 200, 0, 9, ""},
                                                                {kPayrollSales, 300, 0, 9, ""},
                                                                {kMisc, 400, 0, 9, ""}});
  records.undated = PostEntry(book, records.page3, Entry(1, 'R', 0, "No date", 100, 0, fixture::kSales, 9, "", "Undated"));
  PostEntry(book, records.page3, Entry(1, 'R', 940610, "C. Brown", 4700, 700, fixture::kSales, 1, "000125", ""));
  records.strayNominal = PostEntry(book, records.page3, Entry(1, 'R', 940611, "Stray", 50, 0, kUnused, 9, "", ""));
  PostEntry(book, records.page3, Entry(1, 'P', 940612, "Misc payment", 75, 0, kMisc, 9, "100007", ""));
  PostEntry(book, records.page3, Entry(6, 'P', 940615, "Post Office", 60, 0, fixture::kSundries, 9, "", "Stamps"));
  book.nominals[kUnused] = NominalRecord{};  // the entry above now names no account in use
  // Analysis lines carrying dates of their own: a date condition looks at
  // the head's date only.
  const int firstLine = book.trans[records.history.split].analysisLink;
  book.trans[firstLine].date = 940101;
  book.trans[firstLine + 1].date = 0;
  book.trans[firstLine + 2].date = 941231;
  return records;
}

// ---------------------------------------------------------------------------
// The plain walk: for each nominal account whose code matches, for each
// searched account, for each page of its range, locate the page from the
// account's first page record and test every entry of the side's chain.

void TestRecord(const TranRecord& tested, const TranRecord& walked, const NominalRecord& reported,
                const DateCondition& date, PageTally& page, const std::string& accountName, int pageNumber) {
  const int n = tested.nominalAccount;
  if (n < 1 || n > kNominalCount) return;
  const NominalRecord& named = Shared().nominalTable[n];
  if (!InUse(named) || named.code != reported.code) return;
  if (!DateQualifies(date, walked.date)) return;
  PrintEntry(page, {&walked, &tested}, accountName, pageNumber);
}

void WalkPage(const PageRecord& record, bool receipts, const NominalRecord& reported, const DateCondition& date,
              PageTally& page, const std::string& accountName, int pageNumber) {
  const auto& print = Print();
  int link = receipts ? record.firstReceipt : record.firstPayment;
  const int tally = receipts ? record.receiptTally : record.paymentTally;
  for (int taken = 0; taken < tally; ++taken) {
    if (print.PrintCancelled == -1) break;
    TranRecord walked;
    GetTran(link, walked);
    if (walked.analysisLink > 0) {
      int line = walked.analysisLink;
      while (line != 0) {
        TranRecord analysis;
        GetTran(line, analysis);
        TestRecord(analysis, walked, reported, date, page, accountName, pageNumber);
        line = analysis.next;
      }
      GetTran(link, walked);
    } else {
      TestRecord(walked, walked, reported, date, page, accountName, pageNumber);
    }
    link = walked.next;
  }
}

void PlainSearch(const SearchCriteria& criteria) {
  auto& print = Print();
  auto& shared = Shared();
  int currentPage[kAccountCount + 1] = {};
  for (int a = 1; a <= kAccountCount; ++a) {
    PageRecord record;
    GetPage(a, record);
    while (record.nextPage != 0) GetPage(record.nextPage, record);
    currentPage[a] = record.pageNumber;
  }
  print.OutputChannel = 0;
  if (PrinterReady() == -1 && shared.printToPort != 0) {
    print.OutputChannel = static_cast<std::int16_t>(OpenOutput("LPT1:BIN"));
  }
  BeginPrintRun();
  SetUpReport(TextOf(shared.company.name), shared.headings[3]);
  for (int m = 1; m <= kNominalCount; ++m) {
    if (print.PrintCancelled == -1 || PollKey() == key::kEscape) break;
    const NominalRecord& reported = shared.nominalTable[m];
    if (!InUse(reported) || !PatternMatches(TextOf(reported.code), criteria.code)) continue;
    const bool receipts = IsReceiptsGroup(TextOf(reported.group));
    SetNominalHeadings(TextOf(reported.code), receipts);
    NominalTally nominal;
    for (int a = 1; a <= kAccountCount; ++a) {
      if (print.PrintCancelled == -1) break;
      const AccountEntry& account = shared.accounts[a];
      if (account.nominalSearch != 'Y') continue;
      int first = currentPage[a];
      int last = currentPage[a];
      if (account.searchRange == 'A') {
        first = 1;
      } else if (account.searchRange == 'S') {
        first = account.firstPage > 1 ? account.firstPage : 1;
        last = account.lastPage > 1 ? account.lastPage : 1;
      }
      const std::string accountName = TextOf(account.name);
      for (int p = first; p <= last; ++p) {
        if (print.PrintCancelled == -1) break;
        PageRecord record;
        GetPage(a, record);
        while (record.pageNumber != p && record.nextPage != 0) GetPage(record.nextPage, record);
        if (record.pageNumber != p) break;
        PageTally page;
        StartPage(page);
        WalkPage(record, receipts, reported, criteria.date, page, accountName, p);
        ClosePage(page, nominal);
      }
    }
    if (nominal.matches > 0) PrintGrandTotal(nominal);
  }
  int channel = print.OutputChannel;
  CloseFile(channel);
  print.OutputChannel = static_cast<std::int16_t>(channel);
  EndPrintRun();
}

// The printer output of the plain walk, run with the program's own start
// (fresh toolkit state, menu settings, printer driver, data files and
// tables) and `keys` typed while it runs.
std::string PlainWalkOutput(const testing::TempInstallation& home, const SearchCriteria& criteria,
                            const std::string& keys) {
  const std::string file = home.File("PLAIN.PRN");
  platform::SetPrinterSetting({platform::PrinterSetting::File, file});
  platform::HeadlessConsole& console = testing::FreshScreen();
  // The x answers "Printed to ... - Press any key" at the end of the run.
  EXPECT_TRUE(console.AppendScript(keys + "x")) << keys;
  ApplyMenuSettings();
  LoadPrinterDriver();
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  try {
    PlainSearch(criteria);
  } catch (const platform::ScriptExhausted&) {
    ADD_FAILURE() << "the plain walk waited for a key";
  }
  platform::CloseAllFiles();
  return testing::ReadFileBytes(file);
}

using Damage = void (*)(CompanyBook&, const TrickyRecords&);

void Untouched(CompanyBook&, const TrickyRecords&) {}

// Keys typed ahead that are read and dropped by the search.
std::string DroppedKeys(int count) {
  std::string keys;
  for (int i = 0; i < count; ++i) keys += "{Typed}x";
  return keys;
}

TEST(NomhistWalk, PrintsWhatAWalkPerNominalAccountPrints) {
  struct Case {
    const char* name;
    const char* code;      // typed into the nominal field
    const char* dateText;  // typed into the date field
    const char* printer;   // driver record: PLAIN narrow, DOTMATRIX wide
    Damage damage;
    std::string keysDuringSearch;  // typed while the search runs
  };
  const Case cases[] = {
      {"every account", "???", "", "PLAIN", Untouched, ""},
      {"every account, wide", "???", "", "DOTMATRIX", Untouched, ""},
      {"one code on both sides", "SAL", "", "PLAIN", Untouched, ""},
      {"one code twice on one side", "INT", "", "DOTMATRIX", Untouched, ""},
      {"split lines on the head's date", "???", "120494", "PLAIN", Untouched, ""},
      {"on or before, undated entry included", "???", "<120494", "PLAIN", Untouched, ""},
      {"on or after, undated entry left out", "???", ">120494", "DOTMATRIX", Untouched, ""},
      {"date condition nothing meets", "???", "010180", "PLAIN", Untouched, ""},
      {"pattern over groups", "I??", "", "PLAIN", Untouched, ""},
      {"page ranges of every kind",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) {
         auto& accounts = book.company.accounts;  // [0] is account 1
         accounts[0].searchRange = 'S';  // pages 2 to 9: ends after the last page
         accounts[0].firstPage = 2;
         accounts[0].lastPage = 9;
         accounts[1].searchRange = 'C';
         accounts[5].searchRange = 'S';  // stored backwards: nothing searched
         accounts[5].firstPage = 3;
         accounts[5].lastPage = 1;
       },
       ""},
      {"range starting after the last page, account left out, unknown letter",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) {
         auto& accounts = book.company.accounts;
         accounts[0].searchRange = 'S';
         accounts[0].firstPage = 4;
         accounts[0].lastPage = 6;
         accounts[1].nominalSearch = 'N';
         accounts[5].searchRange = 'Q';
       },
       ""},
      {"page chain out of order",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) {
         // Account 1: page 1, then page 3, then page 2 (the last record).
         book.pages[PageRecordNumber(1, 1)].nextPage = static_cast<std::int16_t>(PageRecordNumber(3, 1));
         book.pages[PageRecordNumber(3, 1)].nextPage = static_cast<std::int16_t>(PageRecordNumber(2, 1));
         book.pages[PageRecordNumber(2, 1)].nextPage = 0;
       },
       ""},
      {"page chain with a gap",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) {
         // Account 1 skips page 2: page 3 is not reached either.
         book.pages[PageRecordNumber(1, 1)].nextPage = static_cast<std::int16_t>(PageRecordNumber(3, 1));
       },
       ""},
      {"chain lacking page 1",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) { book.pages[PageRecordNumber(1, 6)].pageNumber = 7; },
       ""},
      {"tally shorter than the chain",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) { book.pages[PageRecordNumber(1, 1)].receiptTally -= 1; },
       ""},
      {"tally longer than the chain",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords&) { book.pages[PageRecordNumber(2, 6)].paymentTally += 2; },
       ""},
      {"split head naming a searched account, lines naming none",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords& records) {
         TranRecord& head = book.trans[records.splitReceipt];
         head.nominalAccount = fixture::kSales;
         book.trans[head.analysisLink + 1].nominalAccount = 600;
         book.trans[records.undated].nominalAccount = -3;
       },
       ""},
      {"split head with a negative analysis link is tested itself",
       "???", "", "PLAIN",
       [](CompanyBook& book, const TrickyRecords& records) {
         TranRecord& head = book.trans[records.splitPayment];
         head.analysisLink = -4;
         head.nominalAccount = fixture::kSundries;
       },
       ""},
      // Every look at the keyboard (one before each nominal account, one
      // in every line and page heading printed) takes one typed key, so
      // the number of keys typed before Escape chooses where it lands.
      {"a key typed during the search is dropped", "???", "", "PLAIN", Untouched, DroppedKeys(1)},
      {"escape typed before the first account", "???", "", "PLAIN", Untouched, "{Typed}{Esc}"},
      {"run stopped part way through an account", "???", "", "PLAIN", Untouched, DroppedKeys(27) + "{Typed}{Esc}Y"},
      {"escape typed between two nominal accounts", "???", "", "PLAIN", Untouched, DroppedKeys(49) + "{Typed}{Esc}Y"},
      {"stop question answered N", "S??", "", "PLAIN", Untouched, DroppedKeys(30) + "{Typed}{Esc}N"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempInstallation home;
    CompanyBook book;
    const TrickyRecords records = BuildTrickyBook(book);
    ASSERT_NE(records.splitPayment * records.splitReceipt * records.undated * records.strayNominal, 0);
    c.damage(book, records);

    InstallBook(home, book, c.printer);
    SearchCriteria criteria;
    criteria.code = std::string(c.code);
    criteria.date = ParseDateCondition(c.dateText);
    const std::string expected = PlainWalkOutput(home, criteria, c.keysDuringSearch);

    InstallBook(home, book, c.printer);
    testing::RunProgram("NOMHIST", std::string("F") + c.code + "{Enter}" + c.dateText + "{Enter}" +
                                       c.keysDuringSearch + "x{Esc}");
    const std::string actual = testing::ReadFileBytes(home.File("PRINTER.PRN"));
    EXPECT_EQ(fixture::ReadablePrinterOutput(actual), fixture::ReadablePrinterOutput(expected));
  }
}

}  // namespace
}  // namespace cashbook::nomhist
