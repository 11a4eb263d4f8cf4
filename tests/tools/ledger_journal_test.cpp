#include "tools/ledger_journal.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "common/journal_text.h"

namespace cashbook {
namespace {

Posting Entry(int account, char chain, std::int32_t date, std::int32_t gross, std::int32_t vat, int nominal,
              const std::string& reference) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = chain == 'R' ? "Customer" : "Supplier";
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = vat != 0 ? 1 : 9;
  posting.nominalAccount = nominal;
  posting.reference = reference;
  return posting;
}

// One of everything the journal has to show: a sale and a cheque (presented
// and matched), a split payment, a banking group, a cash payment with a
// date that is no day of the calendar, and an item carried from last year.
CompanyBook SampleBook() {
  CompanyBook book;
  StartCompanyBook(book, "TEST", "Test Company");
  SetAccount(book, 1, "Bank", 100000);
  SetAccount(book, 6, "Petty  Cash", 2000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "RNT", "EX", "Rent", 9);
  SetNominal(book, 499, "UNP", "  ", "Unpresented", 10);
  SetVatRate(book, 1, "STD", 1750, "Standard");
  SetVatRate(book, 9, "EXE", 0, "Exempt");
  AddUnpresentedItem(book, 1, Entry(1, 'P', 940320, 5000, 0, 499, "99001"));
  OpenNewPage(book);
  const int sale = PostEntry(book, 1, Entry(1, 'R', 940410, 11750, 1750, 1, "PI0001"));
  const int cheque = PostEntry(book, 1, Entry(1, 'P', 940402, 2350, 350, 2, "100101"));
  SetPresentation(book, sale, 'Y');
  SetPresentation(book, cheque, 'X');
  PostSplit(book, 1, Entry(1, 'P', 940415, 0, 0, 0, "100102"),
            {{2, 4700, 700, 1, "stock"}, {3, 10000, 0, 9, "rent"}, {2, 1175, 175, 1, ""}});
  PostBankingGroup(book, 1, {Entry(1, 'R', 940420, 1000, 0, 1, "PI0002"), Entry(1, 'R', 940420, 2000, 0, 1, ""),
                             Entry(1, 'R', 940421, 3000, 0, 1, "")});
  PostEntry(book, 1, Entry(6, 'P', 940231, 500, 0, 3, "V0001"));
  return book;
}

// Transactions of a journal: header line and postings (account, pence).
struct Transaction {
  std::string header;
  std::vector<std::string> notes;
  std::vector<std::pair<std::string, long long>> postings;
};

long long Pence(const std::string& amount) {
  const bool negative = amount[0] == '-';
  const std::string digits = negative ? amount.substr(1) : amount;
  const std::size_t point = digits.find('.');
  const long long value = std::stoll(digits.substr(0, point)) * 100 + std::stoll(digits.substr(point + 1));
  return negative ? -value : value;
}

std::vector<Transaction> Parse(const std::string& journal) {
  std::vector<Transaction> transactions;
  std::istringstream lines(journal);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.empty() || line[0] == ';') continue;
    if (line[0] != ' ') {
      transactions.push_back({line, {}, {}});
      continue;
    }
    const std::string body = line.substr(4);
    if (body[0] == ';') {
      transactions.back().notes.push_back(body);
      continue;
    }
    const std::size_t gap = body.find("  ");
    const std::size_t amount = body.find_last_of(' ') + 1;
    transactions.back().postings.emplace_back(body.substr(0, gap), Pence(body.substr(amount)));
  }
  return transactions;
}

TEST(LedgerJournalTest, EveryEntryIsOneBalancedTransaction) {
  JournalCounts counts;
  const std::vector<Transaction> transactions = Parse(LedgerJournal(SampleBook(), &counts));
  // Carried item, sale, cheque, split head, three group members, cash payment.
  ASSERT_EQ(transactions.size(), 8u);
  EXPECT_EQ(counts.transactions, 8);
  int postings = 0;
  std::string previous;
  for (const Transaction& transaction : transactions) {
    // In date order, whichever account an entry is on.
    EXPECT_LE(previous, transaction.header.substr(0, 10)) << transaction.header;
    previous = transaction.header.substr(0, 10);
    long long sum = 0;
    for (const auto& posting : transaction.postings) sum += posting.second;
    EXPECT_EQ(sum, 0) << transaction.header;
    postings += static_cast<int>(transaction.postings.size());
  }
  EXPECT_EQ(counts.postings, postings);
}

TEST(LedgerJournalTest, PostingsMarksAndTags) {
  const std::vector<Transaction> transactions = Parse(LedgerJournal(SampleBook()));
  ASSERT_EQ(transactions.size(), 8u);
  using Postings = std::vector<std::pair<std::string, long long>>;
  struct Row {
    const char* name;
    std::size_t index;
    std::string header;
    Postings postings;
    std::string note;
  };
  const Row rows[] = {
      {"carried item first", 0, "1994/03/20 (99001) Supplier",
       {{"Bank:1 Bank", -5000}, {"Nominal:UNP", 5000}, {"VAT:09 Exempt", 0}}, ""},
      {"presented receipt", 2, "1994/04/10 * (PI0001) Customer",
       {{"Bank:1 Bank", 11750}, {"Nominal:SAL", -10000}, {"VAT:01 Standard", -1750}}, ""},
      {"matched cheque", 1, "1994/04/02 ! (100101) Supplier",
       {{"Bank:1 Bank", -2350}, {"Nominal:PUR", 2000}, {"VAT:01 Standard", 350}}, ""},
      {"split merged by account", 3, "1994/04/15 (100102) Supplier",
       {{"Bank:1 Bank", -15875}, {"Nominal:PUR", 5000}, {"VAT:01 Standard", 875}, {"Nominal:RNT", 10000},
        {"VAT:09 Exempt", 0}},
       ""},
      {"first group member", 5, "1994/04/20 (PI0002) Customer",
       {{"Bank:1 Bank", 1000}, {"Nominal:SAL", -1000}, {"VAT:09 Exempt", 0}}, "; Group: B"},
      {"middle group member", 6, "1994/04/20 Customer",
       {{"Bank:1 Bank", 2000}, {"Nominal:SAL", -2000}, {"VAT:09 Exempt", 0}}, "; Group: -"},
      {"bad date takes the one before; blanks collapse", 4, "1994/04/15 (V0001) Supplier",
       {{"Cash:1 Petty Cash", -500}, {"Nominal:RNT", 500}, {"VAT:09 Exempt", 0}},
       "; date 940231 is not a day of the calendar"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Transaction& transaction = transactions[row.index];
    EXPECT_EQ(transaction.header, row.header);
    EXPECT_EQ(transaction.postings, row.postings);
    if (!std::string(row.note).empty()) {
      bool found = false;
      for (const std::string& note : transaction.notes) found = found || note == row.note;
      EXPECT_TRUE(found) << row.note;
    }
  }
}

TEST(LedgerJournalTest, AmountsAndDates) {
  struct AmountRow {
    long long pence;
    const char* text;
  };
  for (const AmountRow& row : {AmountRow{0, "0.00"}, AmountRow{5, "0.05"}, AmountRow{-5, "-0.05"},
                               AmountRow{11750, "117.50"}, AmountRow{-2147483648LL, "-21474836.48"}}) {
    EXPECT_EQ(JournalAmount(row.pence), row.text) << row.pence;
  }
  struct DateRow {
    std::int32_t date;
    const char* text;  // nullptr: not a day of the calendar
  };
  for (const DateRow& row : {DateRow{940405, "1994/04/05"}, DateRow{491231, "2049/12/31"}, DateRow{500101, "1950/01/01"},
                             DateRow{229, "2000/02/29"}, DateRow{960229, "1996/02/29"}, DateRow{950229, nullptr},
                             DateRow{0, nullptr}, DateRow{941301, nullptr}, DateRow{940400, nullptr},
                             DateRow{-940405, nullptr}}) {
    std::string text;
    const bool valid = JournalDate(row.date, text);
    EXPECT_EQ(valid, row.text != nullptr) << row.date;
    if (row.text != nullptr) {
      EXPECT_EQ(text, row.text) << row.date;
    }
  }
}

// The peers the benchmarks hand the journal to must accept the demo
// company as written; skipped where they are not installed.
TEST(LedgerJournalTest, LedgerAndHledgerReadTheDemoCompany) {
  const bool ledger = std::system("command -v ledger >/dev/null 2>&1") == 0;
  const bool hledger = std::system("command -v hledger >/dev/null 2>&1") == 0;
  if (!ledger && !hledger) GTEST_SKIP() << "neither ledger nor hledger is installed";
  CompanyBook book;
  BuildDemoCompany(book, 2000, 7);
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "cashbook-journal-test.ledger";
  {
    std::ofstream out(file, std::ios::binary);
    out << LedgerJournal(book);
  }
  const std::string name = file.string();
  if (ledger) {
    EXPECT_EQ(std::system(("ledger -f '" + name + "' bal >/dev/null 2>&1").c_str()), 0);
  }
  if (hledger) {
    EXPECT_EQ(std::system(("hledger -f '" + name + "' check ordereddates >/dev/null 2>&1").c_str()), 0);
  }
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace cashbook
