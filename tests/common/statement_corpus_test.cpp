// The statement corpus: one fortnight of a shop's current account as each
// shipped layout gives it (tests/common/statements/corpus), imported into
// books whose every entry is known.  Beside the lines that are plainly in
// the books, the fortnight holds the traps of entries posted twice (a
// letter and an order the bank takes days after the book date, a
// subscription a penny apart, a paying-in slip shown as three counter
// credits), two wages of one amount on one day, an overdraft interest the
// day after a Post Office payment of the same amount, and lines only the
// bank knows (next week's window cleaning, a fee, interest).
//
// Each layout must read every line once, mark no entry wrongly, and leave
// no line that is in the books "not found" (it would be posted a second
// time); imported again once its certain matches are marked, it must mark
// nothing more and take no line of the bank's alone for one presented
// before (it could be posted nowhere).  The counts of each layout are
// printed as a table.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/statement_import.h"
#include "common/statement_match.h"
#include "platform/files.h"
#include "tests/common/statement_import_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"

namespace cashbook {
namespace {

using statement_fixture::Entry;
using statement_fixture::InstallBook;

// The entries of the corpus books.
struct CorpusRecords {
  int royalMail = 0;   // P 8.40 01.05.24, the bank takes it on 09.05
  int viking = 0;      // P 112.35 02.05.24, on 12.05
  int cheque = 0;      // P 000123 45.00 02.05.24 Builders Merchant, on 07.05
  int adobe = 0;       // P 15.37 03.05.24, the bank takes 15.38
  int smith1 = 0;      // P 250.00 03.05.24 J Smith
  int jones1 = 0;      // P 250.00 03.05.24 A Jones
  int slip = 0;        // R group 250.00 + 200.00 + 150.00 05.05.24, three counter credits on 06.05
  int window = 0;      // P 35.00 06.05.24 Window Cleaning; the week after is not in the books
  int acme = 0;        // R INV2044 480.00 07.05.24 Acme Ltd, on 08.05
  int postOffice = 0;  // P 3.20 09.05.24, not on the statement
  int smith2 = 0;      // P 250.00 10.05.24 J Smith
  int jones2 = 0;      // P 250.00 10.05.24 A Jones
  int tesco = 0;       // P 23.10 11.05.24 Tesco, on 13.05
  int gas = 0;         // P 58.75 14.05.24 British Gas
  int phone = 0;       // P 12.34 15.05.24 Phone Co, not on the statement
};

CorpusRecords BuildCorpusBook(CompanyBook& book) {
  CorpusRecords records;
  StartCompanyBook(book, "STMT", "Corner Shop Ltd");
  SetAccount(book, 1, "Current Account", 150000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");
  const int page = OpenNewPage(book);
  records.royalMail = PostEntry(book, page, Entry('P', "", 840, 240501, "Royal Mail"));
  records.viking = PostEntry(book, page, Entry('P', "", 11235, 240502, "Viking Direct"));
  records.cheque = PostEntry(book, page, Entry('P', "000123", 4500, 240502, "Builders Merchant"));
  records.adobe = PostEntry(book, page, Entry('P', "", 1537, 240503, "Adobe Systems"));
  records.smith1 = PostEntry(book, page, Entry('P', "", 25000, 240503, "J Smith"));
  records.jones1 = PostEntry(book, page, Entry('P', "", 25000, 240503, "A Jones"));
  records.slip = PostBankingGroup(book, page,
                                  {Entry('R', "PI0007", 25000, 240505, "A Customer"),
                                   Entry('R', "", 20000, 240505, "B Customer"),
                                   Entry('R', "", 15000, 240505, "C Customer")});
  records.window = PostEntry(book, page, Entry('P', "", 3500, 240506, "Window Cleaning"));
  records.acme = PostEntry(book, page, Entry('R', "INV2044", 48000, 240507, "Acme Ltd"));
  records.postOffice = PostEntry(book, page, Entry('P', "", 320, 240509, "Post Office"));
  records.smith2 = PostEntry(book, page, Entry('P', "", 25000, 240510, "J Smith"));
  records.jones2 = PostEntry(book, page, Entry('P', "", 25000, 240510, "A Jones"));
  records.tesco = PostEntry(book, page, Entry('P', "", 2310, 240511, "Tesco"));
  records.gas = PostEntry(book, page, Entry('P', "", 5875, 240514, "British Gas"));
  records.phone = PostEntry(book, page, Entry('P', "", 1234, 240515, "Phone Co"));
  return records;
}

// One line of the fortnight: what the bank shows, and what it is.
struct TruthLine {
  std::int32_t date;
  std::int32_t amount;  // paid into the account > 0
  const char* word;     // a word of its description that tells it from a line of the same date and amount
  int CorpusRecords::*entry;  // nullptr: only the bank knows it
};

const TruthLine kFortnight[] = {
    {240503, -1538, "ADOBE", &CorpusRecords::adobe},
    {240503, -25000, "SMITH", &CorpusRecords::smith1},
    {240503, -25000, "JONES", &CorpusRecords::jones1},
    {240506, 25000, "", &CorpusRecords::slip},
    {240506, 20000, "", &CorpusRecords::slip},
    {240506, 15000, "", &CorpusRecords::slip},
    {240506, -3500, "", &CorpusRecords::window},
    {240507, -4500, "", &CorpusRecords::cheque},
    {240508, 48000, "", &CorpusRecords::acme},
    {240509, -840, "", &CorpusRecords::royalMail},
    {240510, -320, "", nullptr},  // OVERDRAFT INTEREST, beside the Post Office of the day before
    {240510, -25000, "SMITH", &CorpusRecords::smith2},
    {240510, -25000, "JONES", &CorpusRecords::jones2},
    {240512, -11235, "", &CorpusRecords::viking},
    {240513, -2310, "", &CorpusRecords::tesco},
    {240513, -3500, "", nullptr},  // next week's window cleaning
    {240514, -5875, "", &CorpusRecords::gas},
    {240515, -500, "", nullptr},   // the account fee
    {240515, 12, "", nullptr},     // interest paid
};
constexpr int kFortnightLines = static_cast<int>(sizeof kFortnight / sizeof kFortnight[0]);

struct Layout {
  const char* file;     // under tests/common/statements/corpus/
  const char* profile;  // "" for OFX and CAMT.053, which need none
};

const Layout kLayouts[] = {
    {"generic.csv", "generic"},
    {"paid-in-out.csv", "paid-in-out"},
    {"title-line.csv", "title-line"},
    {"lloyds-cbo.csv", "lloyds-cbo"},
    {"amount-crdr.csv", "amount-crdr"},
    {"card-charges-positive.csv", "card-charges-positive"},
    {"date-time.csv", "date-time"},
    {"totals-footer.csv", "totals-footer"},
    {"spreadsheet.csv", "spreadsheet"},
    {"cheque-in-description.csv", "cheque-in-description"},
    {"qif.qif", "qif"},
    {"qif-month-day.qif", "qif-month-day"},
    {"lloyds.csv", "lloyds"},
    {"halifax.csv", "halifax"},
    {"bank-of-scotland.csv", "bank-of-scotland"},
    {"tsb.csv", "tsb"},
    {"barclays.csv", "barclays"},
    {"natwest.csv", "natwest"},
    {"rbs.csv", "rbs"},
    {"ulster-bank.csv", "ulster-bank"},
    {"hsbc.csv", "hsbc"},
    {"first-direct.csv", "first-direct"},
    {"nationwide.csv", "nationwide"},
    {"santander.qif", "santander"},
    {"monzo.csv", "monzo"},
    {"starling.csv", "starling"},
    {"revolut.csv", "revolut"},
    {"amex.csv", "amex"},
    {"ofx.ofx", ""},
    {"camt053.xml", ""},
};

// What one layout's import made of the fortnight.
struct Counts {
  bool read = false;
  std::string message;  // why the file was not read
  int lines = 0;
  int matched = 0;      // marked, on the right entry
  int possible = 0;     // offered the right entry, not marked
  int notCertain = 0;
  int notFound = 0;
  int other = 0;        // amount differs, presented before
  int wrong = 0;        // marked (or offered as possible) on an entry it is not
  int doubled = 0;      // in the books, yet not found: it would be posted again
  int hidden = 0;       // imported again: a line of the bank's alone taken for one presented before
  int remarked = 0;     // imported again: a line that would be marked a second time
  int misread = 0;      // lines read that the fortnight does not hold (a sign turned, a date wrong)
  int lost = 0;         // lines of the fortnight not read as the bank gave them
};

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The line of the fortnight a statement line is, or -1.
int TruthOf(const BankStatementLine& line, std::vector<bool>& taken) {
  const std::string text = Upper(line.description + " " + line.reference);
  for (int i = 0; i < kFortnightLines; ++i) {
    const TruthLine& truth = kFortnight[i];
    if (taken[static_cast<std::size_t>(i)] || truth.date != line.date || truth.amount != line.amount) continue;
    if (*truth.word != '\0' && text.find(truth.word) == std::string::npos) continue;
    taken[static_cast<std::size_t>(i)] = true;
    return i;
  }
  return -1;
}

// Imports the layout's file into fresh books, marks its certain matches
// as the batch import does, and imports it again.
Counts ImportLayout(const Layout& layout) {
  Counts counts;
  testing::TempInstallation home;
  CompanyBook book;
  const CorpusRecords records = BuildCorpusBook(book);
  InstallBook(home, book);
  OpenDataFiles();
  StatementImport import;
  const std::string file = std::string(CASHBOOK_SOURCE_DIR) + "/tests/common/statements/corpus/" + layout.file;
  const Status status = PrepareStatementImport(file, layout.profile, 1, import);
  if (!status) {
    counts.message = status.text();
    counts.lost = kFortnightLines;
    platform::CloseAllFiles();
    return counts;
  }
  counts.read = true;
  counts.lines = static_cast<int>(import.statement.lines.size());
  std::vector<bool> taken(kFortnightLines, false);
  std::vector<int> truthOfLine(import.matches.size(), -1);
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    const LineMatch& match = import.matches[i];
    const int truth = TruthOf(import.statement.lines[i], taken);
    truthOfLine[i] = truth;
    if (truth < 0) {
      ++counts.misread;  // a line the fortnight does not hold, or one read twice
      continue;
    }
    const int CorpusRecords::*entry = kFortnight[truth].entry;
    const int expected = entry == nullptr ? 0 : records.*entry;
    const int item = match.item >= 0 ? import.items[static_cast<std::size_t>(match.item)].record : 0;
    switch (match.kind) {
      case MatchKind::kMatched:
        if (item == expected) {
          ++counts.matched;
        } else {
          ++counts.wrong;
        }
        break;
      case MatchKind::kPossibleMatch:
        if (item == expected) {
          ++counts.possible;
        } else {
          ++counts.wrong;
        }
        break;
      case MatchKind::kNotCertain:
        ++counts.notCertain;
        break;
      case MatchKind::kNotFound:
        ++counts.notFound;
        if (entry != nullptr) ++counts.doubled;
        break;
      default:
        ++counts.other;
        break;
    }
  }
  for (bool read : taken) counts.lost += read ? 0 : 1;

  // The same file again, after the certain matches were marked: a line of
  // the bank's alone must not be taken for one presented before (it could
  // be posted nowhere), and a line of the books must not come out as not
  // found (it would be posted twice).
  int marked = 0;
  EXPECT_TRUE(testing::IsOk(MarkAndRemember(import, CertainPairs(import), marked))) << layout.file;
  StatementImport again;
  EXPECT_TRUE(testing::IsOk(PrepareStatementImport(file, layout.profile, 1, again))) << layout.file;
  for (std::size_t i = 0; i < again.matches.size() && i < truthOfLine.size(); ++i) {
    if (truthOfLine[i] < 0) continue;
    const bool bankOnly = kFortnight[truthOfLine[i]].entry == nullptr;
    const MatchKind kind = again.matches[i].kind;
    if (bankOnly && kind == MatchKind::kPresentedBefore) ++counts.hidden;
    if (!bankOnly && kind == MatchKind::kNotFound) ++counts.doubled;
    if (kind == MatchKind::kMatched) ++counts.remarked;
  }
  platform::CloseAllFiles();
  return counts;
}

TEST(StatementCorpus, EveryLayoutReadsTheFortnightAndMarksNothingWrongly) {
  std::string table =
      "layout                     profile                lines matched possible uncertain notfound other wrong "
      "doubled hidden again misread lost\n";
  Counts total;
  for (const Layout& layout : kLayouts) {
    const Counts counts = ImportLayout(layout);
    char row[200];
    std::snprintf(row, sizeof row, "%-26s %-22s %5d %7d %8d %9d %8d %5d %5d %7d %6d %5d %7d %4d\n",
                  layout.file, *layout.profile != '\0' ? layout.profile : "-", counts.lines, counts.matched,
                  counts.possible, counts.notCertain, counts.notFound, counts.other, counts.wrong, counts.doubled,
                  counts.hidden, counts.remarked, counts.misread, counts.lost);
    table += row;
    if (!counts.read) table += "    not read: " + counts.message + "\n";
    total.lines += counts.lines;
    total.matched += counts.matched;
    total.possible += counts.possible;
    total.notCertain += counts.notCertain;
    total.notFound += counts.notFound;
    total.other += counts.other;
    total.wrong += counts.wrong;
    total.doubled += counts.doubled;
    total.hidden += counts.hidden;
    total.remarked += counts.remarked;
    total.misread += counts.misread;
    total.lost += counts.lost;

    EXPECT_TRUE(counts.read) << layout.file << ": " << counts.message;
    EXPECT_EQ(counts.misread, 0) << layout.file;
    EXPECT_EQ(counts.lost, 0) << layout.file;
    EXPECT_EQ(counts.wrong, 0) << layout.file;
    EXPECT_EQ(counts.doubled, 0) << layout.file;
    EXPECT_EQ(counts.hidden, 0) << layout.file;
    EXPECT_EQ(counts.remarked, 0) << layout.file;
  }
  char row[200];
  std::snprintf(row, sizeof row, "%-26s %-22s %5d %7d %8d %9d %8d %5d %5d %7d %6d %5d %7d %4d\n", "total", "",
                total.lines, total.matched, total.possible, total.notCertain, total.notFound, total.other, total.wrong,
                total.doubled, total.hidden, total.remarked, total.misread, total.lost);
  table += row;
  std::printf("%s", table.c_str());
}

// The batch import of a bank's file with no profile named says which
// profile its headings chose, and imports it as that profile does.
TEST(StatementCorpus, TheBatchSummaryNamesTheProfileTheHeadingsChose) {
  const std::string file = std::string(CASHBOOK_SOURCE_DIR) + "/tests/common/statements/corpus/barclays.csv";
  for (const char* profile : {"", "barclays"}) {
    SCOPED_TRACE(profile);
    testing::TempInstallation home;
    CompanyBook book;
    BuildCorpusBook(book);
    InstallBook(home, book);
    std::ostringstream out;
    std::ostringstream err;
    const int status = ImportStatementCommand(file, 1, profile, out, err);
    platform::CloseAllFiles();
    EXPECT_EQ(status, 0) << err.str();
    const std::string summary = out.str();
    EXPECT_EQ(summary.find("Read through profile barclays, whose headings the file has\n") != std::string::npos,
              *profile == '\0')
        << summary;
    EXPECT_NE(summary.find(": 19 lines for bank account 1 "), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nMatched: 9\n"), std::string::npos) << summary;
    EXPECT_NE(summary.find("\nPossible match (not marked): 6\n"), std::string::npos) << summary;
  }
}

// An installation whose profiles file was copied before the banks' were
// shipped is told where the profile named is to be had.
TEST(StatementCorpus, AProfileOnlyThePackageHasIsToldWhereToCopyItFrom) {
  testing::TempInstallation home;
  CompanyBook book;
  BuildCorpusBook(book);
  InstallBook(home, book);
  testing::WriteFileBytes(home.File("STATEMENT.PRF"),
                          "[generic]\ndate = Date\ndescription = Description\nreference = Reference\namount = Amount\n");
  const std::string file = std::string(CASHBOOK_SOURCE_DIR) + "/tests/common/statements/corpus/barclays.csv";
  std::ostringstream out;
  std::ostringstream err;
  const int status = ImportStatementCommand(file, 1, "barclays", out, err);
  std::ostringstream out2;
  std::ostringstream err2;
  const int unknown = ImportStatementCommand(file, 1, "nosuch", out2, err2);
  platform::CloseAllFiles();
  EXPECT_NE(status, 0);
  EXPECT_EQ(err.str(), "cashbook: no statement profile named barclays (there are: generic); the package's profiles "
                       "have it: copy its section from " CASHBOOK_SHARE_DIR "/STATEMENT.PRF into the installation's "
                       "STATEMENT.PRF\n");
  // A name the package does not know either: the plain message.
  EXPECT_NE(unknown, 0);
  EXPECT_EQ(err2.str(), "cashbook: no statement profile named nosuch (there are: generic)\n");
}

}  // namespace
}  // namespace cashbook
