// Posting on the real data files (common/books.h): what a posting leaves
// byte for byte, random sequences of every operation checked against sums
// the test keeps itself and against the integrity check, refusals that
// write nothing, and interrupted postings.
#include "common/books.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>

#include "common/company_lock.h"
#include "common/data_files.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "programs/vatwork/vat_report.h"
#include "tests/common/books_fixture.h"
#include "tests/programs/yearend/year_end_fixture.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using namespace testing;

bool Contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// The faults of VerifyCompanyBook, less the records that removals and
// corrections leave unreferenced on purpose, and the unpresented-items
// file, which posting never touches (the integrity check creates it empty).
std::vector<std::string> BookFaults() {
  CompanyBook book;
  int recordNumber = 0;
  std::string error;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, recordNumber)));
  std::vector<std::string> faults;
  for (const std::string& fault : VerifyCompanyBook(book)) {
    if (!Contains(fault, "is on no chain") && !Contains(fault, "unpresented record")) faults.push_back(fault);
  }
  return faults;
}

std::string RunIntegrityCheck(const std::string& repairs = "") {
  platform::CloseAllFiles();
  PrepareCompany(1, "1");
  const ProgramRun run = RunProgram("BKVERIFY", "Y" + repairs + "{Screen}");
  return run.screens.empty() ? run.finalScreen : run.screens.back();
}

// ---------------------------------------------------------------------------
// What a posting leaves: the same files as the posting library builds for
// the same entries, page openings included, plus the audit log.

TEST(BooksTest, PostingsLeaveWhatThePostingLibraryBuilds) {
  TempInstallation home;
  CompanyBook expected = BooksCompany(false);
  WriteBooksInstallation(expected);
  // The log's time is the console's: a headless run's date and fake clock.
  platform::HeadlessConsole* console = platform::CurrentHeadless();
  ASSERT_NE(console, nullptr);
  console->SetToday({2025, 4, 12});
  console->SetTimeOfDay(10 * 3600 + 11 * 60 + 12.5);
  Books books;
  OpenBooks(books);

  const Posting sale = Receipt(1, 250412, "J. Smith", 12000, 2000, 1, kSales);
  const Posting rent = Payment(1, 250601, "Landlord", 75000, 0, 9, kRent);
  Posting split = Payment(6, 250415, "Garage", 0, 0, 5, kMotor);
  const std::vector<AnalysisLine> lines = {{kMotor, 6000, 1000, 5, "Fuel"}, {kPurchases, 2400, 400, 1, "Oil"}};
  const std::vector<Posting> slip = {Receipt(1, 250420, "Cash sales", 3000, 500, 1, kSales),
                                     Receipt(1, 250420, "Cheque A", 1500, 0, 9, kSundry),
                                     Receipt(1, 250421, "Cheque B", 2500, 0, 9, kSundry)};
  int record = 0;
  ASSERT_TRUE(books.Post(sale, {}, record)) << "sale";
  EXPECT_EQ(record, 1);
  ASSERT_TRUE(books.Post(rent, {}, record));  // opens pages 2 and 3
  ASSERT_TRUE(books.Post(split, lines, record));
  ASSERT_TRUE(books.PostGroup(slip, record));
  EXPECT_EQ(books.OpenPages(), 3);
  EXPECT_EQ(books.PagesOpened(), 3);

  OpenNewPage(expected);
  OpenNewPage(expected);
  OpenNewPage(expected);
  PostEntry(expected, 1, sale);
  PostEntry(expected, 3, rent);
  PostSplit(expected, 1, split, lines);
  PostBankingGroup(expected, 1, slip);
  EXPECT_TRUE(VerifyCompanyBook(expected).empty());

  platform::CloseAllFiles();
  std::string error;
  ASSERT_TRUE(testing::IsOk(WriteInstallation("expected", {expected})));
  for (const char* stem : {kTranStem, kPageStem, kNominalStem}) {
    const std::string name = std::string("DATA/") + stem + kBooksCode;
    EXPECT_EQ(ReadFileBytes(name), ReadFileBytes("expected/" + name)) << stem;
  }
  EXPECT_EQ(ReadFileBytes("CONTROL"), ReadFileBytes("expected/CONTROL"));

  // Whole lines: the time of the console, the user, what was done.
  std::string expectedLog;
  for (const char* line : {"OPEN pages 1 to 1 of all accounts",
                           "POST B1 page 1 R #00001 12.04.25 J. Smith 120.00 VAT 20.00 code 1 nominal SAL",
                           "OPEN pages 2 to 3 of all accounts",
                           "POST B1 page 3 P #00002 01.06.25 Landlord 750.00 VAT 0.00 code 9 nominal RNT",
                           "POST C1 page 1 P #00003 15.04.25 Garage 84.00 VAT 14.00 code 5 nominal split",
                           "  LINE MOT 60.00 VAT 10.00 code 5",
                           "  LINE PUR 24.00 VAT 4.00 code 1",
                           "POST B1 page 1 R #00010 20.04.25 Cash sales 30.00 VAT 5.00 code 1 nominal SAL slip B",
                           "POST B1 page 1 R #00011 20.04.25 Cheque A 15.00 VAT 0.00 code 9 nominal SUN slip  ",
                           "POST B1 page 1 R #00012 21.04.25 Cheque B 25.00 VAT 0.00 code 9 nominal SUN slip E"}) {
    expectedLog += "2025-04-12 10:11:12 " + CurrentUserName() + " " + line + "\r\n";
  }
  EXPECT_EQ(ReadFileBytes(std::string("DATA/LOG") + kBooksCode), expectedLog);
}

// ---------------------------------------------------------------------------
// Random sequences of every operation.

struct ModelEntry {
  int account = 0;
  char chain = 'R';
  std::int32_t date = 0;
  std::int32_t gross = 0;
  std::int32_t vat = 0;
  int vatCode = 0;
  int nominal = 0;
  std::vector<AnalysisLine> lines;
  bool grouped = false;
};

class RandomBooks {
 public:
  explicit RandomBooks(unsigned seed) : random_(seed) {}

  std::int32_t Date() {
    // Mostly the first months, now and then a later one (pages open in
    // jumps) or an earlier one again (later balances follow).
    static constexpr std::int32_t kMonths[] = {250400, 250500, 250600, 250900, 260300};
    const int month = Pick(0, Pick(0, 3) == 0 ? 4 : 1);
    return kMonths[month] + Pick(1, 28);
  }
  int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random_); }
  int Account() {
    static constexpr int kAccounts[] = {1, 2, 6};
    return kAccounts[Pick(0, 2)];
  }
  int Nominal() { return Pick(1, 6); }
  // A standard-rated code of the nominal account's section of the VAT
  // report (sales and purchases are the trading accounts), or its code
  // without VAT.
  static int CodeFor(int nominal, bool standard) {
    const bool trading = nominal == kSales || nominal == kPurchases;
    if (standard) return trading ? 1 : 5;
    return trading ? 10 : 9;
  }

  Posting Entry() {
    Posting posting = Pick(0, 1) ? Receipt(Account(), Date(), "", 0, 0, 1, Nominal())
                                 : Payment(Account(), Date(), "", 0, 0, 1, Nominal());
    posting.payee = "Payee " + std::to_string(Pick(1, 30));
    const bool standard = Pick(0, 2) != 0;
    posting.vatCode = CodeFor(posting.nominalAccount, standard);
    posting.gross = Pick(-2000, 200000);
    if (posting.gross == 0) posting.gross = 1;
    posting.vat = standard ? VatInGross(posting.gross, 2000) : 0;
    posting.reference = std::to_string(Pick(1, 999999));
    return posting;
  }
  std::vector<AnalysisLine> Lines() {
    std::vector<AnalysisLine> lines;
    const int count = Pick(2, 6);
    for (int i = 0; i < count; ++i) {
      const std::int32_t gross = Pick(1, 50000);
      const bool standard = Pick(0, 1) != 0;
      const int nominal = Nominal();
      lines.push_back({nominal, gross, standard ? VatInGross(gross, 2000) : 0, CodeFor(nominal, standard), "line"});
    }
    return lines;
  }

  std::mt19937 random_;
};

// An analysis to an account of the other side's group goes to the
// account without a group instead (a refund is a negative entry of the
// group's side, which the random amounts below zero make).
// That account is not a trading one: a trading VAT code becomes code 10,
// outside the scope, which carries no VAT.
void FitSide(Posting& posting, std::vector<AnalysisLine>& lines) {
  const char other = posting.chain == 'R' ? 'P' : 'R';
  auto fit = [](int& nominal, int& vatCode, std::int32_t& vat) {
    nominal = kTransfers;
    if (vatCode < 5) {
      vatCode = 10;
      vat = 0;
    }
  };
  if (posting.nominalAccount > 0 && NominalSide(posting.nominalAccount) == other) {
    fit(posting.nominalAccount, posting.vatCode, posting.vat);
  }
  for (AnalysisLine& line : lines) {
    if (NominalSide(line.nominalAccount) == other) fit(line.nominalAccount, line.vatCode, line.vat);
  }
}

ModelEntry ModelOf(const Posting& posting, const std::vector<AnalysisLine>& lines) {
  ModelEntry entry{posting.account, posting.chain, posting.date, posting.gross, posting.vat,
                   posting.vatCode, posting.nominalAccount, lines, false};
  if (!lines.empty()) {
    entry.gross = 0;
    entry.vat = 0;
    for (const AnalysisLine& line : lines) {
      entry.gross += line.gross;
      entry.vat += line.vat;
    }
  }
  return entry;
}

// Compares the files with the sums of the model: nominal totals, every
// page's totals and balances, the VAT report's figures.
void ExpectBooksMatch(const Books& books, const std::map<int, ModelEntry>& model, const CompanyBook& start) {
  std::array<std::int64_t, kNominalCount + 1> nominalGross{};
  std::array<std::int64_t, kNominalCount + 1> nominalVat{};
  std::map<std::pair<int, int>, std::array<std::int64_t, 4>> pages;  // receipts, VAT, payments, VAT
  vatwork::VatFigures figures{};
  for (const auto& [record, entry] : model) {
    const int page = books.PageOf(entry.date);
    auto& sums = pages[{entry.account, page}];
    sums[entry.chain == 'R' ? 0 : 2] += entry.gross;
    sums[entry.chain == 'R' ? 1 : 3] += entry.vat;
    std::vector<AnalysisLine> lines = entry.lines;
    if (lines.empty()) lines.push_back({entry.nominal, entry.gross, entry.vat, entry.vatCode, ""});
    for (const AnalysisLine& line : lines) {
      nominalGross[line.nominalAccount] += line.gross;
      nominalVat[line.nominalAccount] += line.vat;
      auto& net = entry.chain == 'R' ? figures.outputs : figures.inputs;
      auto& vat = entry.chain == 'R' ? figures.outputVat : figures.inputVat;
      net[line.vatCode] += line.gross - line.vat;
      vat[line.vatCode] += line.vat;
    }
  }
  CompanyBook book;
  int recordNumber = 0;
  std::string error;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, recordNumber)));
  for (int n = 1; n <= kNominalCount; ++n) {
    EXPECT_EQ(book.nominals[n].total, start.nominals[n].total + nominalGross[n]) << "nominal " << n;
    EXPECT_EQ(book.nominals[n].vatTotal, start.nominals[n].vatTotal + nominalVat[n]) << "nominal " << n;
  }
  for (int account = 1; account <= kAccountCount; ++account) {
    std::int64_t balance = book.company.accounts[account - 1].openingBalance;
    for (int page = 1; page <= book.pageCount; ++page) {
      const PageRecord& record = book.pages[PageRecordNumber(page, account)];
      std::array<std::int64_t, 4> sums = pages[{account, page}];
      if (page == 1 && start.pageCount > 0) {
        const PageRecord& before = start.pages[PageRecordNumber(1, account)];
        sums[0] += before.receiptsTotal;
        sums[1] += before.receiptsVat;
        sums[2] += before.paymentsTotal;
        sums[3] += before.paymentsVat;
      }
      EXPECT_EQ(record.receiptsTotal, sums[0]) << account << "/" << page;
      EXPECT_EQ(record.receiptsVat, sums[1]) << account << "/" << page;
      EXPECT_EQ(record.paymentsTotal, sums[2]) << account << "/" << page;
      EXPECT_EQ(record.paymentsVat, sums[3]) << account << "/" << page;
      EXPECT_EQ(record.openingBalance, balance) << account << "/" << page;
      balance += sums[0] - sums[2];
      EXPECT_EQ(record.closingBalance, balance) << account << "/" << page;
    }
  }
  // The VAT report over the whole year, against the start's own entries
  // plus the model's.
  vatwork::VatFigures reported{};
  ASSERT_GE(vatwork::CalculateVatFigures(1, 12, reported), 1);
  vatwork::VatFigures startFigures{};
  for (const TranRecord& tran : start.trans) {
    if (tran.chain == 0 || tran.nominalAccount < 1) continue;
    auto& net = tran.chain == 'R' ? startFigures.outputs : startFigures.inputs;
    auto& vat = tran.chain == 'R' ? startFigures.outputVat : startFigures.inputVat;
    net[tran.vatCode] += tran.gross - tran.vat;
    vat[tran.vatCode] += tran.vat;
  }
  for (int code = 1; code <= 9; ++code) {
    EXPECT_EQ(reported.outputs[code], figures.outputs[code] + startFigures.outputs[code]) << "code " << code;
    EXPECT_EQ(reported.outputVat[code], figures.outputVat[code] + startFigures.outputVat[code]) << "code " << code;
    EXPECT_EQ(reported.inputs[code], figures.inputs[code] + startFigures.inputs[code]) << "code " << code;
    EXPECT_EQ(reported.inputVat[code], figures.inputVat[code] + startFigures.inputVat[code]) << "code " << code;
  }
}

// 120 random operations of every kind (postings, split entries, paying-in
// slips, transfers, corrections in place and moves, removals), the same
// for the same seed; `model` receives what the books should hold.
void RandomOperations(Books& books, unsigned seed, std::map<int, ModelEntry>& model,
                      const std::function<void(int)>& afterStep = {}) {
  RandomBooks random(seed);
  for (int step = 0; step < 120; ++step) {
    if (afterStep) afterStep(step);
    const int kind = random.Pick(0, 9);
    int record = 0;
    if (kind <= 3 || model.empty()) {
      Posting posting = random.Entry();
      std::vector<AnalysisLine> none;
      FitSide(posting, none);
      { const Status s = books.Post(posting, {}, record); ASSERT_TRUE(s) << s.text(); }
      model[record] = ModelOf(posting, {});
    } else if (kind == 4) {
      Posting head = random.Entry();
      std::vector<AnalysisLine> lines = random.Lines();
      FitSide(head, lines);
      { const Status s = books.Post(head, lines, record); ASSERT_TRUE(s) << s.text(); }
      model[record] = ModelOf(head, lines);
    } else if (kind == 5) {
      const int account = random.Pick(1, 2);
      const std::int32_t date = random.Date();
      std::vector<Posting> members;
      for (int i = random.Pick(2, 4); i > 0; --i) {
        Posting member = random.Entry();
        member.account = account;
        member.chain = 'R';
        member.date = date;
        std::vector<AnalysisLine> none;
        FitSide(member, none);
        members.push_back(member);
      }
      ASSERT_TRUE(books.PostGroup(members, record));
      for (std::size_t i = 0; i < members.size(); ++i) {
        ModelEntry entry = ModelOf(members[i], {});
        entry.grouped = true;
        model[record + static_cast<int>(i)] = entry;
      }
    } else if (kind == 6) {
      int payment = 0;
      int receipt = 0;
      const std::int32_t date = random.Date();
      const std::int32_t amount = random.Pick(1, 30000);
      ASSERT_TRUE(books.PostTransfer(1, 6, date, amount, "TRF", "", payment, receipt));
      model[payment] = {1, 'P', date, amount, 0, 10, kTransfersOut, {}, false};
      model[receipt] = {6, 'R', date, amount, 0, 10, kTransfersIn, {}, false};
    } else {
      auto chosen = model.begin();
      std::advance(chosen, random.Pick(0, static_cast<int>(model.size()) - 1));
      record = chosen->first;
      const ModelEntry old = chosen->second;
      if (kind == 9) {
        ASSERT_TRUE(books.Remove(record));
        model.erase(chosen);
        continue;
      }
      Posting changed = random.Entry();
      std::vector<AnalysisLine> lines;
      if (old.grouped) {
        changed.account = old.account;
        changed.chain = 'R';
        changed.date = old.date;
      } else if (kind == 7) {
        changed.account = old.account;
        changed.chain = old.chain;
        changed.date = old.date;
        if (random.Pick(0, 1)) lines = random.Lines();
      }
      FitSide(changed, lines);
      ModelEntry entry = ModelOf(changed, lines);
      entry.grouped = old.grouped;
      int moved = record;
      ASSERT_TRUE(books.Correct(moved, changed, lines));
      model.erase(chosen);
      model[moved] = entry;
    }
  }
}

TEST(BooksTest, RandomSequencesKeepTheBooksSound) {
  InMemoryTemporaryFolders inMemory;
  for (unsigned seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempInstallation home;
    const CompanyBook start = BooksCompany(seed % 2 == 0);
    WriteBooksInstallation(start);
    Books books;
    OpenBooks(books);
    std::map<int, ModelEntry> model;
    RandomOperations(books, seed, model);
    EXPECT_EQ(BookFaults(), std::vector<std::string>{});
    ExpectBooksMatch(books, model, start);
    EXPECT_TRUE(Contains(RunIntegrityCheck(), "No errors were found"));
  }
}

// A batch holds the records in memory and writes them out at each
// FlushBatch: the files and the audit log it leaves are byte for byte those
// of the same operations one at a time, wherever the write-outs fall.
TEST(BooksTest, ABatchLeavesWhatTheOperationsLeaveOneByOne) {
  InMemoryTemporaryFolders inMemory;
  // The company files after the operations of a seed and the audit log,
  // whole: its times come from the fake clock, the same in both runs.
  auto files = [](unsigned seed, bool batched) {
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(seed % 2 == 0));
    Books books;
    OpenBooks(books);
    std::map<int, ModelEntry> model;
    if (batched) (void)books.BeginBatch();
    RandomOperations(books, seed, model, [&](int step) {
      if (batched && step % (seed + 3) == 0) {
        EXPECT_TRUE(testing::IsOk(books.FlushBatch()));
      }
    });
    if (batched) {
      EXPECT_TRUE(testing::IsOk(books.EndBatch()));
    }
    platform::CloseAllFiles();
    std::map<std::string, std::string> result;
    for (const char* stem : {kTranStem, kPageStem, kNominalStem, "LOG"}) {
      result[stem] = ReadFileBytes(std::string("DATA/") + stem + kBooksCode);
    }
    result["CONTROL"] = ReadFileBytes("CONTROL");
    return result;
  };
  for (unsigned seed = 1; seed <= 4; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    const auto one = files(seed, false);
    const auto batched = files(seed, true);
    EXPECT_GT(one.at("LOG").size(), 1000u);
    for (const auto& [name, bytes] : one) EXPECT_TRUE(bytes == batched.at(name)) << name;
  }
}

// ---------------------------------------------------------------------------
// Refusals change nothing.

TEST(BooksTest, RefusedEntriesWriteNothing) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  const auto before = CompanyFiles();
  const Posting good = Receipt(1, 250412, "J. Smith", 12000, 2000, 1, kSales);
  struct Case {
    const char* name;
    Posting posting;
    std::vector<AnalysisLine> lines;
    const char* message;
  };
  auto with = [&](auto change) {
    Posting posting = good;
    change(posting);
    return posting;
  };
  const Case cases[] = {
      {"account out of range", with([](Posting& p) { p.account = 11; }), {}, "There is no account 11"},
      {"account not in use", with([](Posting& p) { p.account = 3; }), {}, "Account B3 is not in use"},
      {"before the year", with([](Posting& p) { p.date = 250331; }), {},
       "The date must lie in the financial year 01.04.25 to 31.03.26"},
      {"after the year", with([](Posting& p) { p.date = 260401; }), {}, "financial year"},
      {"no such day", with([](Posting& p) { p.date = 250231; }), {}, "That is not a valid date"},
      {"nominal not created", with([](Posting& p) { p.nominalAccount = 77; }), {}, "has not been created"},
      {"VAT above gross", with([](Posting& p) { p.vat = 12001; }), {}, "VAT must lie between"},
      {"VAT code", with([](Posting& p) { p.vatCode = 11; }), {}, "VAT code must be 1 to 10"},
      {"zero amount", with([](Posting& p) { p.gross = 0; p.vat = 0; }), {}, "must not be 0"},
      {"too large", with([](Posting& p) { p.gross = 1000000000; }), {}, "too large"},
      {"split of one line", good, {{kSales, 100, 0, 1, ""}}, "2 to 6 analysis lines"},
      {"split line nominal", good, {{kSales, 100, 0, 1, ""}, {0, 100, 0, 1, ""}}, "Line 2: the nominal account 0"},
      // The VAT code of the account's section of the VAT report, and no
      // VAT on a code whose rate is 0.
      {"VAT on a zero-rated code", with([](Posting& p) { p.vatCode = 2; }), {}, "VAT code 2 (Zero) carries no VAT"},
      {"VAT outside the scope", with([](Posting& p) { p.vatCode = 10; }), {}, "VAT code 10 (Outside) carries no VAT"},
      {"a non-trading code on a trading account", with([](Posting& p) { p.vatCode = 5; }), {},
       "VAT code 5 is not for SAL (group TI): use 1 to 4 or 10"},
      {"a trading code on an overhead", with([](Posting& p) {
         p.chain = 'P';
         p.nominalAccount = kRent;
       }),
       {}, "VAT code 1 is not for RNT (group EX): use 5 to 10"},
      {"a trading code on an account without a group", with([](Posting& p) { p.nominalAccount = kTransfers; }), {},
       "VAT code 1 is not for TRF (no group): use 5 to 10"},
      {"exempt VAT on a split line", good, {{kSales, 100, 0, 1, ""}, {kSundry, 100, 10, 9, ""}},
       "Line 2: the VAT code 9 (Exempt) carries no VAT"},
  };
  for (const Case& c : cases) {
    int record = 0;
    const Status status = books.Post(c.posting, c.lines, record);
    EXPECT_FALSE(status.ok()) << c.name;
    EXPECT_TRUE(Contains(status.text(), c.message)) << c.name << ": " << status.text();
    EXPECT_EQ(record, 0) << c.name;
  }
  int record = 0;
  EXPECT_FALSE(books.PostGroup({good}, record).ok());
  EXPECT_FALSE(books.PostGroup({with([](Posting& p) { p.chain = 'P'; }), with([](Posting& p) { p.chain = 'P'; })},
                               record).ok());
  EXPECT_FALSE(books.PostGroup({with([](Posting& p) { p.account = 6; }), with([](Posting& p) { p.account = 6; })},
                               record).ok());
  EXPECT_FALSE(books.PostGroup({good, with([](Posting& p) { p.date = 250512; })}, record).ok());
  platform::CloseAllFiles();
  EXPECT_EQ(CompanyFiles(), before);
}

TEST(BooksTest, EveryAccountTakesCodeTenWithoutVat) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  // Direct wages on a cost-of-sales account, a grant on other income:
  // outside the scope, in no section of the VAT report.
  for (const Posting& posting : {Payment(1, 250412, "Wages", 40000, 0, 10, kPurchases),
                                 Receipt(1, 250412, "Grant", 10000, 0, 10, kSundry),
                                 Receipt(1, 250412, "Zero rated", 10000, 0, 2, kSales)}) {
    int record = 0;
    EXPECT_TRUE(books.Post(posting, {}, record)) << posting.payee;
  }
}

TEST(BooksTest, AFullTransactionFileIsToldBeforeAnyWrite) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  const auto before = CompanyFiles();
  // Six records left: a plain entry fits, a split (head and six lines) not.
  Shared().tranRecordCount = static_cast<std::int16_t>(kMaxTransactionRecords - 6);
  Shared().company.nextFreeTransaction = static_cast<std::int16_t>(kMaxTransactionRecords - 5);
  int record = 0;
  const Status status = books.Post(Payment(1, 250712, "Garage", 3000, 0, 9, kMotor),
                                   {{kMotor, 1000, 0, 9, ""}, {kMotor, 2000, 0, 9, ""}}, record);
  EXPECT_EQ(status.code(), books_error::kFileFull);
  EXPECT_EQ(status.text(), kFileFullMessage);
  platform::CloseAllFiles();
  EXPECT_EQ(CompanyFiles(), before);  // page 4 was not opened either
}

// A year without entries whose file would not hold a posting: the year
// end cannot help, the limit is named.
TEST(BooksTest, AYearTooLargeForTheFileNamesTheLimit) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  const std::int16_t held = Shared().tranRecordCount;
  ASSERT_GT(held, 0);
  EXPECT_EQ(books.CheckRoom(kMaxTransactionRecords + 1).text(), kFileFullMessage);
  Shared().tranRecordCount = 0;
  const Status status = books.CheckRoom(kMaxTransactionRecords + 1);
  EXPECT_EQ(status.code(), books_error::kFileFull);
  EXPECT_EQ(status.text(),
            "A year holds at most 32767 entries in the transaction file (a split takes 7): these need 32768");
  EXPECT_TRUE(books.CheckRoom(kMaxTransactionRecords).ok());
  Shared().tranRecordCount = held;
}

TEST(BooksTest, FinancialYearOfACompanyThatDoesNotRecordIt) {
  TempInstallation home;
  CompanyBook book = BooksCompany(true);
  SetCompanyDetails(book.company, CompanyDetails{});
  WriteBooksInstallation(book);
  Books books;
  OpenBooks(books);
  // Page 1's earliest entry is dated 3 April 2025: the year starts in April.
  EXPECT_EQ(books.YearText(), "01.04.25 to 31.03.26");

  TempInstallation empty;
  CompanyBook fresh = BooksCompany(false);
  SetCompanyDetails(fresh.company, CompanyDetails{});
  WriteBooksInstallation(fresh);
  Books unknown;
  OpenBooks(unknown);
  int record = 0;
  const Status status = unknown.Post(Receipt(1, 250412, "J. Smith", 100, 0, 10, kSales), {}, record);
  EXPECT_EQ(status.code(), books_error::kNoYear);
  EXPECT_TRUE(Contains(status.text(), "financial year is not recorded"));
}

TEST(BooksTest, DuplicatesAndChequeNumbers) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  int record = 0;
  ASSERT_TRUE(books.Post(Payment(1, 250430, "Acme Ltd", 5000, 0, 10, kPurchases), {}, record));
  EXPECT_EQ(books.NextChequeNumber(1), "100042");  // the library's payment 100041
  EXPECT_EQ(books.NextChequeNumber(2), "");
  // Three days either side, across the page boundary; payee without case.
  EXPECT_EQ(books.FindDuplicate(Payment(1, 250503, "ACME LTD ", 5000, 0, 9, kRent)), record);
  EXPECT_EQ(books.FindDuplicate(Payment(1, 250427, "acme ltd", 5000, 0, 9, kRent)), record);
  EXPECT_EQ(books.FindDuplicate(Payment(1, 250504, "Acme Ltd", 5000, 0, 9, kRent)), 0);
  EXPECT_EQ(books.FindDuplicate(Payment(1, 250430, "Acme Ltd", 5001, 0, 9, kRent)), 0);
  EXPECT_EQ(books.FindDuplicate(Receipt(1, 250430, "Acme Ltd", 5000, 0, 9, kRent)), 0);
  EXPECT_EQ(books.FindDuplicate(Payment(2, 250430, "Acme Ltd", 5000, 0, 9, kRent)), 0);
  EXPECT_EQ(books.FindDuplicate(Payment(1, 250430, "Acme Ltd", 5000, 0, 9, kRent), record), 0);
}

TEST(BooksTest, RemovingMembersOfAPayingInSlipKeepsItsMarks) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  int first = 0;
  std::vector<Posting> slip;
  for (const char* payee : {"A", "B", "C"}) slip.push_back(Receipt(1, 250410, payee, 1000, 0, 9, kSundry));
  slip.front().presentation = 'Y';
  ASSERT_TRUE(books.PostGroup(slip, first));
  auto marks = [&]() {
    std::string text;
    for (int record : books.ChainRecords(1, 'R')) {
      BookEntry entry;
      EXPECT_TRUE(books.Read(record, entry));
      text += TrimRight(TextOf(entry.tran.payee)) + entry.tran.bankingGroup + entry.tran.presentation + ",";
    }
    return text;
  };
  EXPECT_EQ(marks(), "Opening Sale  ,ABY,B Y,CEY,");
  ASSERT_TRUE(books.Remove(first));  // the first: the next opens the slip
  EXPECT_EQ(marks(), "Opening Sale  ,BBY,CEY,");
  ASSERT_TRUE(books.Remove(first + 2));  // two left: the slip ends
  EXPECT_EQ(marks(), "Opening Sale  ,B Y,");
  EXPECT_EQ(BookFaults(), std::vector<std::string>{});
}

TEST(BooksTest, CorrectionsInPlaceAndMoves) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  Books books;
  OpenBooks(books);
  int record = 0;
  ASSERT_TRUE(books.Post(Payment(1, 250410, "Acme Ltd", 5000, 0, 10, kPurchases), {}, record));
  // In place: same record, the page and nominal totals follow.
  int corrected = record;
  ASSERT_TRUE(books.Correct(corrected, Payment(1, 250411, "Acme Limited", 6000, 1000, 5, kMotor), {}));
  EXPECT_EQ(corrected, record);
  EXPECT_EQ(Shared().nominalTable[kPurchases].total, 0);
  EXPECT_EQ(Shared().nominalTable[kMotor].total, 6000 + 850);
  // Into a split: a new analysis block, still the same head.
  ASSERT_TRUE(books.Correct(corrected, Payment(1, 250411, "Acme Limited", 0, 0, 1, kMotor),
                            {{kMotor, 1000, 0, 9, ""}, {kRent, 2000, 0, 9, ""}}));
  EXPECT_EQ(corrected, record);
  // A change of the split's lines alone.
  ASSERT_TRUE(books.Correct(corrected, Payment(1, 250411, "Acme Limited", 0, 0, 1, kMotor),
                            {{kMotor, 1500, 0, 9, ""}, {kRent, 2000, 0, 9, ""}}));
  // To another period: moved to page 3 under a new record.
  ASSERT_TRUE(books.Correct(corrected, Payment(1, 250611, "Acme Limited", 3000, 0, 9, kRent), {}));
  EXPECT_NE(corrected, record);
  BookEntry entry;
  ASSERT_TRUE(books.Read(corrected, entry));
  EXPECT_EQ(entry.page, 3);
  EXPECT_FALSE(books.Read(record, entry).ok());  // off its chain
  EXPECT_EQ(BookFaults(), std::vector<std::string>{});
  const std::string log = ReadFileBytes(std::string("DATA/LOG") + kBooksCode);
  EXPECT_TRUE(Contains(log, "CORRECT B1 page 1 P #00004 10.04.25 Acme Ltd 50.00 VAT 0.00 code 10 nominal PUR -> "
                            "B1 page 1 P #00004 11.04.25 Acme Limited 60.00 VAT 10.00 code 5 nominal MOT"))
      << log;
  EXPECT_TRUE(Contains(log, "REMOVE B1 page 1 P #00004")) << log;
  // Each correction of a split says what its lines were and are: the
  // second one's lines follow its CORRECT line.
  const auto second = log.find("CORRECT B1 page 1 P #00004 11.04.25 Acme Limited 30.00");
  ASSERT_NE(second, std::string::npos) << log;
  const std::string after = log.substr(second);
  const auto lineEnd = after.find("\r\n");
  EXPECT_TRUE(Contains(after.substr(lineEnd), "   OLD MOT 10.00 VAT 0.00 code 9\r\n")) << after;
  EXPECT_TRUE(Contains(after.substr(lineEnd), "   OLD RNT 20.00 VAT 0.00 code 9\r\n")) << after;
  EXPECT_TRUE(Contains(after.substr(lineEnd), "   LINE MOT 15.00 VAT 0.00 code 9\r\n")) << after;
}

// ---------------------------------------------------------------------------
// Interruption: each file operation of a posting fails in turn and the
// program ends there (the bookkeeper aborts at the error dialog, or a
// transfer that fails after its check stops the program).  After the integrity check has
// repaired what it finds, the books hold the entry completely or not at
// all, the other entries are untouched, and the next posting leaves sound
// books.

// The entries on the chains, as text, and the nominal totals.
std::multiset<std::string> ChainContents() {
  CompanyBook book;
  int recordNumber = 0;
  std::string error;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(".", kBooksCode, book, recordNumber)));
  std::multiset<std::string> entries;
  for (int account = 1; account <= kAccountCount; ++account) {
    int pageRecord = book.pageCount > 0 ? account : 0;
    for (int guard = 0; pageRecord > 0 && guard < 20; ++guard) {
      const PageRecord& page = book.pages[pageRecord];
      for (int first : {page.firstReceipt, page.firstPayment}) {
        for (int record = first, count = 0; record > 0 && count < 100; ++count) {
          const TranRecord& tran = book.trans[record];
          std::string text = TrimRight(TextOf(tran.payee)) + " " + std::to_string(tran.gross) + " p" +
                             std::to_string(tran.pageNumber) + " a" + std::to_string(account);
          for (int line = tran.analysisLink; line > 0; line = book.trans[line].next) {
            text += " /" + std::to_string(book.trans[line].nominalAccount) + ":" + std::to_string(book.trans[line].gross);
          }
          entries.insert(text);
          record = tran.next;
        }
      }
      pageRecord = page.nextPage;
    }
  }
  return entries;
}

TEST(BooksTest, AnInterruptedPostingIsWhollyThereOrNotAtAll) {
  InMemoryTemporaryFolders inMemory;
  struct Operation {
    const char* name;
    std::function<Status(Books&)> post;
  };
  const Operation operations[] = {
      {"entry on an open page",
       [](Books& b) { int r; return b.Post(Payment(1, 250420, "Acme Ltd", 5000, 0, 10, kPurchases), {}, r); }},
      {"entry that opens pages 2 to 4",
       [](Books& b) { int r; return b.Post(Receipt(6, 250705, "Refund", 700, 0, 9, kSundry), {}, r); }},
      {"split entry",
       [](Books& b) {
         int r;
         return b.Post(Payment(1, 250421, "Garage", 0, 0, 5, kMotor),
                       {{kMotor, 6000, 1000, 5, ""}, {kPurchases, 2400, 400, 1, ""}}, r);
       }},
      {"paying-in slip",
       [](Books& b) {
         int r;
         return b.PostGroup({Receipt(1, 250422, "Cheque A", 1500, 0, 9, kSundry),
                             Receipt(1, 250422, "Cheque B", 2500, 0, 9, kSundry)},
                            r);
       }},
      // Two chains: the integrity check takes off a half posted alone.
      {"transfer that opens pages 2 and 3",
       [](Books& b) {
         int payment, receipt;
         return b.PostTransfer(1, 6, 250610, 3000, "TR1", "", payment, receipt);
       }},
  };
  for (const Operation& operation : operations) {
    SCOPED_TRACE(operation.name);
    TempInstallation reference;
    WriteBooksInstallation(BooksCompany(true));
    const std::multiset<std::string> before = ChainContents();
    std::multiset<std::string> after;
    {
      Books books;
      OpenBooks(books);
      ASSERT_TRUE(operation.post(books));
      platform::CloseAllFiles();
      after = ChainContents();
    }
    ASSERT_GT(after.size(), before.size());
    int interruptions = 0;
    for (int nth = 1; nth < 200; ++nth) {
      TempInstallation home;
      WriteBooksInstallation(BooksCompany(true));
      Books books;
      OpenBooks(books);
      std::vector<platform::ScriptItem> keys;
      ASSERT_TRUE(platform::ParseKeyScript("A", keys).ok());
      platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(keys)));
      platform::InjectFault(nth, platform::error::kDiskFull);
      bool aborted = false;
      try {
        // A mark or audit log that cannot be written refuses the posting
        // with nothing of it written; a sync that fails stops it.  The
        // mark that cannot be removed at the end leaves a whole posting.
        const Status status = operation.post(books);
        if (!status) {
          EXPECT_TRUE(status.code() == books_error::kLogError || status.code() == books_error::kFileError)
              << status.text();
        }
        aborted = !status || platform::FileExists(UnfinishedWriteName());
      } catch (const platform::PackageEnd& end) {
        aborted = true;
        EXPECT_EQ(end.status, platform::kExitAborted);
      } catch (const platform::RuntimeError&) {
        aborted = true;  // a transfer that fails after its check ends the program
      } catch (const platform::ScriptExhausted&) {
        FAIL() << "the error dialog asked again at operation " << nth;
      }
      const bool reached = !platform::FaultPending();
      platform::InjectFault(0, 0);
      platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
      if (!reached) break;  // the posting needs fewer operations
      ASSERT_TRUE(aborted) << "operation " << nth;
      ++interruptions;
      SCOPED_TRACE("interrupted at operation " + std::to_string(nth));
      // Every repair the check offers is made.
      std::string repairs;
      for (int i = 0; i < 48; ++i) repairs += "xF";
      RunIntegrityCheck(repairs);
      const std::multiset<std::string> now = ChainContents();
      EXPECT_TRUE(now == before || now == after) << "entries are neither as before nor as after";
      // The nominal totals agree with the chains after the repairs.
      platform::CloseAllFiles();
      const std::string second = RunIntegrityCheck();
      EXPECT_TRUE(Contains(second, "No errors were found")) << second;
      // And the next posting, on the same period, leaves sound books.
      Books next;
      OpenBooks(next);
      ASSERT_TRUE(operation.post(next));
      platform::CloseAllFiles();
      EXPECT_EQ(BookFaults(), std::vector<std::string>{});
    }
    EXPECT_GT(interruptions, 3);
  }
}

}  // namespace
}  // namespace cashbook
