// The cashbook as a journal: its transactions on the small company, each
// transaction balanced and each nominal account's balance its nominal
// total (read back here and, when installed, by hledger and ledger), on
// the small company and on the demo.
#include "programs/cashbook/journal.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <sstream>
#include <string>

#include "common/demo_installation.h"
#include "programs/cashbook/batch_reports.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/support/program_harness.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cashbook {
namespace {

using testing::WriteFileBytes;

// Balances per account of the real postings, and whether every
// transaction's real postings (one may be left blank) sum to zero.
struct Balances {
  std::map<std::string, long long> real;
  std::map<std::string, long long> virtualPostings;
  int transactions = 0;
  int unbalanced = 0;
  int zeroPostings = 0;
};

long long Pence(const std::string& amount) {
  const bool negative = amount[0] == '-';
  const std::string digits = negative ? amount.substr(1) : amount;
  const auto point = digits.find('.');
  const long long value = std::stoll(digits.substr(0, point)) * 100 + std::stoll(digits.substr(point + 1));
  return negative ? -value : value;
}

Balances Read(const std::string& journal) {
  Balances balances;
  std::istringstream in(journal);
  std::string line;
  long long sum = 0;
  std::string blankAccount;
  auto close = [&] {
    if (!blankAccount.empty()) {
      balances.real[blankAccount] -= sum;
    } else if (sum != 0) {
      ++balances.unbalanced;
    }
    sum = 0;
    blankAccount.clear();
  };
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] != ' ') {
      close();
      ++balances.transactions;
      continue;
    }
    std::string posting = line.substr(4);
    if (posting.empty() || posting[0] == ';') continue;
    const auto comment = posting.find("  ;");
    if (comment != std::string::npos) posting.resize(comment);
    const auto gap = posting.find("  ");
    const std::string account = posting.substr(0, gap);
    if (gap == std::string::npos) {
      blankAccount = account;
      continue;
    }
    const std::string amount = posting.substr(posting.find_first_not_of(' ', gap));
    const long long pence = Pence(amount);
    if (pence == 0) ++balances.zeroPostings;
    if (account[0] == '(') {
      balances.virtualPostings[account] += pence;
    } else {
      balances.real[account] += pence;
      sum += pence;
    }
  }
  close();
  return balances;
}

std::string Journal(int company = 1) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunReportCommand({.name = "journal", .company = company}, out, err), 0) << err.str();
  return out.str();
}

bool Have(const char* tool) { return std::system((std::string("command -v ") + tool + " >/dev/null").c_str()) == 0; }

std::string Output(const std::string& command) {
  std::string text;
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[4096];
  std::size_t got = 0;
  while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) text.append(buffer, got);
  EXPECT_EQ(::pclose(pipe), 0) << command;
  return text;
}

// Each nominal account's balance is its nominal total: receipts accounts
// negative (credited), payments accounts positive; the VAT postings give
// the VAT totals.
void CheckAgainstTheChart(const Balances& balances, const CompanyBook& book) {
  EXPECT_EQ(balances.unbalanced, 0);
  EXPECT_EQ(balances.zeroPostings, 0);
  long long outputVat = 0;
  long long inputVat = 0;
  for (int n = 1; n <= kNominalCount; ++n) {
    const NominalRecord& nominal = book.nominals[static_cast<std::size_t>(n)];
    if (!InUse(nominal)) continue;
    const std::string account = JournalNominalAccount(book, n);
    const std::string group = TrimRight(TextOf(nominal.group));
    const bool receipts = group == "TI" || group == "OI" || group == "OR";
    const auto found = balances.real.find(account);
    const long long balance = found == balances.real.end() ? 0 : found->second;
    EXPECT_EQ(receipts ? -balance : balance, nominal.total) << account;
    (receipts ? outputVat : inputVat) += nominal.vatTotal;
  }
  const auto output = balances.virtualPostings.find("(Liabilities:VAT:Output)");
  const auto input = balances.virtualPostings.find("(Liabilities:VAT:Input)");
  EXPECT_EQ(output == balances.virtualPostings.end() ? 0 : -output->second, outputVat);
  EXPECT_EQ(input == balances.virtualPostings.end() ? 0 : input->second, inputVat);
}

TEST(Journal, TransactionsOfTheSmallCompany) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const std::string journal = Journal();
  for (const char* expected : {
           "2025/04/10 * Opening balances\n"
           "    Assets:Bank:Bank, Main                             1000.00\n"
           "    Assets:Cash:Petty Cash                               50.00\n"
           "    Equity:Opening Balances\n",
           "2025/04/10 * (INV1) A, \"B\" ~c~  ; first, \"sale\"\n"
           "    Assets:Bank:Bank, Main                              120.00\n"
           "    Income:Sales, -UK- ~a~                             -120.00  ; vatcode: 1\n"
           "    (Liabilities:VAT:Output)                            -20.00  ; vatcode: 1\n",
           // The split entry: one transaction, a posting per line.
           "2025/04/21 * (100002) Landlord\n"
           "    Assets:Bank:Bank, Main                              -81.00\n"
           "    Expenses:Rent                                        60.00  ; vatcode: 5\n"
           "    Expenses:Purchases                                   21.00  ; vatcode: 3\n"
           "    (Liabilities:VAT:Input)                              10.00  ; vatcode: 5\n"
           "    (Liabilities:VAT:Input)                               1.00  ; vatcode: 3\n",
           // Matched in a reconciliation running; no VAT, no VAT posting.
           "2025/04/22 ! (100003) Owner\n"
           "    Assets:Bank:Bank, Main                              -10.00\n"
           "    Other Payments:Drawings                              10.00  ; vatcode: 10\n"
           "\n",
           "2025/05/20 (100005) Late cheque\n",
       }) {
    EXPECT_NE(journal.find(expected), std::string::npos) << expected << "\n" << journal;
  }
  // Last year's unpresented receipt is in the opening balance, not again.
  EXPECT_EQ(journal.find("Last year"), std::string::npos);
  EXPECT_EQ(journal.find(" 0.00"), std::string::npos);
  const Balances balances = Read(journal);
  CheckAgainstTheChart(balances, book);
  // Closing balances of the bank and cash accounts as the pages have them.
  EXPECT_EQ(balances.real.at("Assets:Bank:Bank, Main"), 103450);
  EXPECT_EQ(balances.real.at("Assets:Cash:Petty Cash"), 4000);
}

TEST(Journal, DemoBalancesAreTheNominalTotalsForTheTools) {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 2500, 9);
  ASSERT_TRUE(built.ok()) << built.text();
  CompanyBook book;
  int record = 0;
  { const Status read = ReadCompanyBook(home.path(), "DEMO", book, record); ASSERT_TRUE(read) << read.text(); }
  const std::string journal = Journal(record - 1);
  CheckAgainstTheChart(Read(journal), book);

  const std::string file = home.File("demo.journal");
  WriteFileBytes(file, journal);
  if (!Have("hledger") || !Have("ledger")) {
    GTEST_SKIP() << "hledger or ledger not installed (bench/run installs them): the journal was checked here only";
  }
  EXPECT_EQ(std::system(("hledger -f " + file + " check ordereddates >/dev/null").c_str()), 0);
  for (int n : {1, 11, 21}) {
    const NominalRecord& nominal = book.nominals[static_cast<std::size_t>(n)];
    if (!InUse(nominal)) continue;
    const std::string account = JournalNominalAccount(book, n);
    // "      -29199.96  Income:Sales - Standard Rated": the amount first.
    const std::string shown = Output("ledger -f " + file + " bal --no-total --flat '^" + account + "$'");
    std::istringstream words(shown);
    std::string amount;
    words >> amount;
    ASSERT_FALSE(amount.empty()) << account;
    const long long total = Pence(amount);
    const std::string group = TrimRight(TextOf(nominal.group));
    const bool receipts = group == "TI" || group == "OI" || group == "OR";
    EXPECT_EQ(receipts ? -total : total, nominal.total) << account << ": " << shown;
  }
}

// Payees the tools would read as a code, a mark or a comment: each title
// reads back (here, and by hledger and ledger when installed) with the
// code, the mark and the payee of the books; and the transactions of all
// accounts are in date order, so that `hledger check ordereddates` passes.
TEST(Journal, TitlesReadBackAsTheBooksHaveThemInDateOrder) {
  struct Case {
    const char* payee;
    const char* reference;
    char presentation;
    int account;
    std::int32_t date;
    const char* title;        // as written
    const char* description;  // as the tools read it
    const char* code;
    const char* mark;  // hledger's status
  };
  const Case cases[] = {
      {"(ABC) Ltd", "", ' ', 1, 250420, "2025/04/20 () (ABC) Ltd", "(ABC) Ltd", "", ""},
      {"(ABC) Ltd", "R1", ' ', 6, 250411, "2025/04/11 (R1) (ABC) Ltd", "(ABC) Ltd", "R1", ""},
      {"* Star Ltd", "", ' ', 1, 250412, "2025/04/12 () * Star Ltd", "* Star Ltd", "", ""},
      {"* Star Ltd", "", 'Y', 6, 250413, "2025/04/13 * () * Star Ltd", "* Star Ltd", "", "*"},
      {"! x", "", 'X', 1, 250414, "2025/04/14 ! () ! x", "! x", "", "!"},
      {"a ; b", "", ' ', 6, 250415, "2025/04/15 a , b", "a , b", "", ""},
      {"(unclosed", "", ' ', 1, 250416, "2025/04/16 () (unclosed", "(unclosed", "", ""},
      {"Plain  Payee", "(C1)", 'M', 6, 250410, "2025/04/10 * (C1) Plain Payee", "Plain Payee", "C1", "*"},
  };
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "JRNL", "Journal Ltd");
  SetAccount(book, 1, "Bank", 100000);
  SetAccount(book, 6, "Cash", 5000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetVatRate(book, 1, "S", 0, "Zero");
  const int page = OpenNewPage(book);
  for (const Case& c : cases) {
    Posting posting = report_fixture::Entry(c.account, 'R', c.date, c.payee, 1000, 0, 1, 1, c.reference);
    posting.presentation = c.presentation;
    ASSERT_GT(PostEntry(book, page, posting), 0) << c.payee;
  }
  { const Status written = WriteInstallation(home.path(), {book}); ASSERT_TRUE(written) << written.text(); }
  const std::string journal = Journal();
  std::string previous;
  std::istringstream lines(journal);
  for (std::string line; std::getline(lines, line);) {
    if (line.empty() || line[0] == ' ' || line[0] == ';') continue;
    EXPECT_LE(previous, line.substr(0, 10)) << line;
    previous = line.substr(0, 10);
  }
  for (const Case& c : cases) EXPECT_NE(journal.find(std::string(c.title) + "\n"), std::string::npos) << c.title;

  const std::string file = home.File("titles.journal");
  WriteFileBytes(file, journal);
  if (!Have("hledger") || !Have("ledger")) {
    GTEST_SKIP() << "hledger or ledger not installed (scripts/ensure-deps installs them): the titles were checked here only";
  }
  EXPECT_EQ(std::system(("hledger -f " + file + " check ordereddates >/dev/null").c_str()), 0);
  // hledger: txnidx, date, date2, status, code, description, ...; ledger:
  // date, code, payee, account, commodity, amount, state, note.  One row
  // per posting: the first of each transaction is the cash account's.
  const auto hledger = report_fixture::ParseCsv(Output("hledger -f " + file + " print -O csv"));
  const auto ledger = report_fixture::ParseCsv(Output("ledger -f " + file + " csv"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    const std::string date = std::string(c.title).substr(0, 10);
    std::string hyphenated = date;
    std::replace(hyphenated.begin(), hyphenated.end(), '/', '-');
    int seen = 0;
    for (const auto& row : hledger) {
      if (row.size() < 6 || row[1] != hyphenated || row[5] != c.description) continue;
      ++seen;
      EXPECT_EQ(row[3], c.mark);
      EXPECT_EQ(row[4], c.code);
    }
    EXPECT_GT(seen, 0) << "hledger read no transaction of that payee";
    seen = 0;
    for (const auto& row : ledger) {
      if (row.size() < 7 || row[0] != date || row[2] != c.description) continue;
      ++seen;
      EXPECT_EQ(row[1], c.code);
      EXPECT_EQ(row[6], c.mark);
    }
    EXPECT_GT(seen, 0) << "ledger read no transaction of that payee";
  }
}

}  // namespace
}  // namespace cashbook
