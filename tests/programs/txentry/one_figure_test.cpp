// One figure everywhere: random books built through --post (receipts and
// payments, negative entries, split entries, paying-in slips), then
// corrected and thinned out through the posting library, and every report
// checked against the test's own sums: the nominal report, the nominal
// history of every account, the journal read back, the VAT report and the
// nine boxes of the VAT return agree to the penny.
//
// Transfers between own accounts are posted last, through the posting
// library.  Not among the kinds yet: accounts without a group.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "common/books.h"
#include "common/posting.h"
#include "programs/cashbook/batch_reports.h"
#include "programs/txentry/post_file.h"
#include "tests/common/books_fixture.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/support/program_harness.h"

namespace cashbook::txentry {
namespace {

using namespace cashbook::testing;
using report_fixture::CsvColumn;
using report_fixture::CsvPenceValue;
using report_fixture::ParseCsv;
using Table = std::vector<std::vector<std::string>>;

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

struct Nominal {
  int number;
  const char* code;
  const char* group;
  const char* name;
  int vatCode;
};
// Receipts accounts first, then payments accounts.
const Nominal kNominals[] = {
    {1, "SAL", "TI", "Sales Standard", 1}, {2, "SAZ", "TI", "Sales Zero", 2},   {3, "INT", "OI", "Interest", 9},
    {4, "COM", "OI", "Commission", 5},     {5, "CAP", "OR", "Capital", 10},     {6, "PUR", "TP", "Purchases", 1},
    {7, "DLB", "TP", "Direct Labour", 4},  {8, "RNT", "EX", "Rent", 9},         {9, "MOT", "EX", "Motor", 5},
    {10, "PHN", "EX", "Phone", 8},         {11, "FOO", "EX", "Food", 7},        {12, "DRW", "OP", "Drawings", 10},
    {13, "EQP", "OP", "Equipment", 6},
    // The transfer accounts (never drawn by RandomLine): a transfer's
    // paying half goes out of TRO, its receiving half into TRI.
    {14, "TRO", "OP", "Transfers Out", 10}, {15, "TRI", "OR", "Transfers In", 10},
};
constexpr int kTransferOut = 13;  // indexes into kNominals
constexpr int kTransferIn = 14;
constexpr int kReceiptAccounts = 5;
const int kRates[] = {0, 2000, 0, 500, 0, 2000, 0, 500, 500, 0, 0};
const int kAccounts[] = {1, 2, 6};
const char* const kAccountNames[] = {"", "Current Account", "Deposit Account", "", "", "", "Petty Cash"};
const std::int32_t kOpening[] = {0, 100000, 50000, 0, 0, 0, 2000};

bool Trading(const Nominal& nominal) { return nominal.group[0] == 'T'; }

CompanyBook FigureCompany() {
  CompanyBook book;
  StartCompanyBook(book, kBooksCode, "Figures Ltd");
  CompanyDetails details;
  details.yearStartYear = 2025;
  details.yearStartMonth = 4;
  details.vatRegistered = true;
  details.vatRegisteredRecorded = true;
  SetCompanyDetails(book.company, details);
  for (const int account : kAccounts) SetAccount(book, account, kAccountNames[account], kOpening[account]);
  for (const Nominal& nominal : kNominals) {
    SetNominal(book, nominal.number, nominal.code, nominal.group, nominal.name, nominal.vatCode);
  }
  const char* names[] = {"", "Standard", "Zero", "Reduced", "Exempt", "Std Over", "Zero Over",
                         "Red Over", "Lower", "Exempt Over", "Outside"};
  for (int code = 1; code <= 10; ++code) SetVatRate(book, code, "C" + std::to_string(code), kRates[code], names[code]);
  SetVatSelection(book, 1, 1, 12);
  return book;
}

// The test's own books: every line of every entry that stands.
struct Line {
  int nominal = 0;  // index into kNominals
  std::int32_t gross = 0;
  std::int32_t vat = 0;
  int vatCode = 0;
};
struct Entry {
  std::string payee;  // unique: finds the entry in the books
  int account = 0;
  char side = 'R';
  std::int32_t date = 0;
  std::vector<Line> lines;  // one, or a split's
  bool split = false;
  bool slip = false;
};

std::string Pounds(std::int64_t pence) {
  const std::int64_t magnitude = pence < 0 ? -pence : pence;
  return (pence < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + (magnitude % 100 < 10 ? "0" : "") +
         std::to_string(magnitude % 100);
}

std::string CsvDateOf(std::int32_t date) {
  const std::string text = std::to_string(2000 * 10000 + date);  // 20YYMMDD
  return text.substr(6, 2) + "/" + text.substr(4, 2) + "/" + text.substr(0, 4);
}

class RandomBooks {
 public:
  explicit RandomBooks(unsigned seed) : random_(seed) {}

  int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(random_); }
  bool Chance(int percent) { return Pick(100) < percent; }

  std::int32_t Date() {
    const int month = Pick(12);  // April 2025 = 0
    const int year = month < 9 ? 25 : 26;
    return year * 10000 + (month < 9 ? month + 4 : month - 8) * 100 + 1 + Pick(28);
  }

  // A line on an account of the side's groups with a VAT code of its
  // section; the VAT as the rate gives it, or a penny less.
  Line RandomLine(char side, std::int32_t gross) {
    Line line;
    line.nominal = side == 'R' ? Pick(kReceiptAccounts) : kReceiptAccounts + Pick(13 - kReceiptAccounts);
    line.vatCode = Trading(kNominals[line.nominal]) ? 1 + Pick(4) : 5 + Pick(6);
    line.gross = gross;
    line.vat = VatInGross(gross, kRates[line.vatCode]);
    if (line.vat > 0 && Chance(20)) line.vat -= 1;
    return line;
  }

  std::int32_t Gross() { return 1 + Pick(Chance(10) ? 5000000 : 50000); }

  // An entry of a random kind; `date` 0 for a random one.
  Entry Next(int number, std::int32_t date = 0) {
    Entry entry;
    entry.payee = "P" + std::to_string(number);
    entry.date = date != 0 ? date : Date();
    const int kind = Pick(100);
    entry.side = Chance(50) ? 'R' : 'P';
    entry.account = kAccounts[Pick(3)];
    if (kind < 15) {  // negative: a credit note, a refund on its own side
      entry.lines.push_back(RandomLine(entry.side, -(1 + Pick(8000))));
    } else if (kind < 30) {
      entry.split = true;
      const int lines = 2 + Pick(3);
      for (int i = 0; i < lines; ++i) entry.lines.push_back(RandomLine(entry.side, Gross()));
    } else if (kind < 40) {
      entry.slip = true;
      entry.side = 'R';
      entry.account = kAccounts[Pick(2)];
      entry.lines.push_back(RandomLine('R', Gross()));
    } else {
      entry.lines.push_back(RandomLine(entry.side, Gross()));
    }
    return entry;
  }

 private:
  std::mt19937 random_;
};

std::string CsvRows(const Entry& entry, const std::string& group) {
  std::string rows;
  for (std::size_t i = 0; i < entry.lines.size(); ++i) {
    const Line& line = entry.lines[i];
    const bool computed = line.vat == VatInGross(line.gross, kRates[line.vatCode]);
    rows += CsvDateOf(entry.date) + "," + (entry.account <= 5 ? "B" : "C") +
            std::to_string(entry.account <= 5 ? entry.account : entry.account - 5) + "," + entry.side + "," +
            entry.payee + ",R" + entry.payee.substr(1) + ",line " + std::to_string(i) + "," + Pounds(line.gross) +
            "," + std::to_string(line.vatCode) + "," + (computed ? "" : Pounds(line.vat)) + "," +
            kNominals[line.nominal].code + "," + (entry.split ? "s" + entry.payee : "") + "," + group + "\n";
  }
  return rows;
}

// The entries of the books by payee: the record on its chain.
std::map<std::string, int> RecordsByPayee() {
  CompanyBook book;
  int companyRecord = 0;
  EXPECT_TRUE(ReadCompanyBook(".", kBooksCode, book, companyRecord));
  std::map<std::string, int> records;
  for (std::size_t p = 1; p < book.pages.size(); ++p) {
    for (int at : {static_cast<int>(book.pages[p].firstReceipt), static_cast<int>(book.pages[p].firstPayment)}) {
      for (int steps = 0; at > 0 && steps < 40000; ++steps) {
        const TranRecord& tran = book.trans[static_cast<std::size_t>(at)];
        records[TrimRight(TextOf(tran.payee))] = at;
        at = tran.next;
      }
    }
  }
  return records;
}

Posting PostingOf(const Entry& entry) {
  Posting posting;
  posting.account = entry.account;
  posting.chain = entry.side;
  posting.date = entry.date;
  posting.payee = entry.payee;
  posting.reference = "R" + entry.payee.substr(1);
  const Line& line = entry.lines.front();
  posting.gross = line.gross;
  posting.vat = line.vat;
  posting.vatCode = line.vatCode;
  posting.nominalAccount = kNominals[line.nominal].number;
  return posting;
}

Table Report(const std::string& name, const std::string& format, const std::string& pages = "") {
  std::ostringstream out, err;
  ReportRequest request;
  request.name = name;
  request.format = format;
  request.company = 1;
  request.pages = pages;
  if (name == "vat" || name == "vat-return") request.selection = "1";
  if (format == "json") request.periodKey = "25A1";
  EXPECT_EQ(RunReportCommand(request, out, err), 0) << name << ": " << err.str();
  if (format != "csv") return {{out.str()}};
  return ParseCsv(out.str());
}

// The sums the reports must show, from the test's own entries.
struct Sums {
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> nominal;  // code -> gross, VAT
  std::map<std::string, int> lines;                                      // code -> history rows
  std::map<std::string, std::int64_t> journal;                           // account name -> sum
  std::map<std::string, std::int64_t> group;                             // group -> gross
  std::map<int, std::int64_t> balance;                                   // account -> closing
  // VAT code -> receipts net, receipts VAT, payments net, payments VAT.
  std::map<int, std::array<std::int64_t, 4>> vat;
};

Sums SumsOf(const std::vector<Entry>& entries) {
  Sums sums;
  for (const int account : kAccounts) {
    sums.balance[account] = kOpening[account];
    sums.journal[std::string(account <= 5 ? "Assets:Bank:" : "Assets:Cash:") + kAccountNames[account]] = 0;
  }
  for (const Entry& entry : entries) {
    const int sign = entry.side == 'R' ? 1 : -1;
    for (const Line& line : entry.lines) {
      const Nominal& nominal = kNominals[line.nominal];
      sums.nominal[nominal.code].first += line.gross;
      sums.nominal[nominal.code].second += line.vat;
      ++sums.lines[nominal.code];
      // The transfer accounts stand outside their groups.
      if (line.nominal != kTransferOut && line.nominal != kTransferIn) sums.group[nominal.group] += line.gross;
      sums.balance[entry.account] += sign * line.gross;
      const std::string kind = nominal.group == std::string("TI") || nominal.group == std::string("OI")
                                   ? "Income:"
                                   : nominal.group == std::string("OR")
                                         ? "Other Receipts:"
                                         : nominal.group == std::string("OP") ? "Other Payments:" : "Expenses:";
      sums.journal[kind + nominal.name] -= sign * line.gross;
      sums.journal[std::string(entry.account <= 5 ? "Assets:Bank:" : "Assets:Cash:") +
                   kAccountNames[entry.account]] += sign * line.gross;
      sums.journal[entry.side == 'R' ? "(Liabilities:VAT:Output)" : "(Liabilities:VAT:Input)"] -= sign * line.vat;
      auto& code = sums.vat[line.vatCode];
      code[entry.side == 'R' ? 0 : 2] += line.gross - line.vat;
      code[entry.side == 'R' ? 1 : 3] += line.vat;
    }
  }
  return sums;
}

// The postings of the journal summed per account (the opening balances
// among them).
std::map<std::string, std::int64_t> JournalSums(const std::string& journal, std::int64_t& openings) {
  std::map<std::string, std::int64_t> sums;
  std::istringstream lines(journal);
  std::string line;
  bool opening = false;
  openings = 0;
  while (std::getline(lines, line)) {
    if (!line.empty() && line[0] != ' ') opening = line.find("Opening balances") != std::string::npos;
    if (line.rfind("    ", 0) != 0) continue;
    const std::size_t comment = line.find("  ;");
    std::string posting = line.substr(4, comment == std::string::npos ? std::string::npos : comment - 4);
    while (!posting.empty() && posting.back() == ' ') posting.pop_back();
    const std::size_t gap = posting.rfind("  ");
    if (gap == std::string::npos) continue;  // the balancing posting without an amount
    std::string account = posting.substr(0, gap);
    while (!account.empty() && account.back() == ' ') account.pop_back();
    const std::int64_t amount = CsvPenceValue(posting.substr(posting.find_first_not_of(' ', gap)));
    if (opening) {
      openings += amount;
      continue;
    }
    sums[account] += amount;
  }
  return sums;
}

std::int64_t Field(const Table& table, std::size_t row, const std::string& column) {
  return CsvPenceValue(table[row][CsvColumn(table[0], column)]);
}

std::int64_t JsonNumber(const std::string& json, const std::string& name) {
  const std::size_t at = json.find("\"" + name + "\": ");
  EXPECT_NE(at, std::string::npos) << name;
  if (at == std::string::npos) return 0;
  const std::string text = json.substr(at + name.size() + 4, json.find_first_of(",\n}", at) - at - name.size() - 4);
  // Pounds with pence (15370.81, 0.0) or whole pounds.
  const std::size_t point = text.find('.');
  if (point == std::string::npos) return std::stoll(text) * 100;
  std::string pence = text.substr(point + 1);
  pence.resize(2, '0');
  const std::int64_t whole = std::stoll(text.substr(0, point));
  return (text[0] == '-' ? -1 : 1) * ((whole < 0 ? -whole : whole) * 100 + std::stoll(pence));
}

void CheckReports(const std::vector<Entry>& entries) {
  const Sums sums = SumsOf(entries);

  // The nominal report.
  const Table nominal = Report("nominal", "csv");
  std::map<std::string, bool> printed;
  for (std::size_t row = 1; row < nominal.size(); ++row) {
    const std::string line = nominal[row][0];
    const std::string code = nominal[row][CsvColumn(nominal[0], "Code")];
    if (line == "account") {
      printed[code] = true;
      const auto found = sums.nominal.find(code);
      const auto want = found == sums.nominal.end() ? std::pair<std::int64_t, std::int64_t>{} : found->second;
      EXPECT_EQ(Field(nominal, row, "Account total"), want.first) << "nominal report " << code;
      EXPECT_EQ(Field(nominal, row, "VAT total"), want.second) << "nominal report " << code;
      EXPECT_EQ(Field(nominal, row, "Net total"), want.first - want.second) << "nominal report " << code;
    } else if (line == "group total") {
      const std::string group = nominal[row][CsvColumn(nominal[0], "Group")];
      const auto found = sums.group.find(group);
      EXPECT_EQ(Field(nominal, row, "Account total"), found == sums.group.end() ? 0 : found->second) << group;
    } else if (line == "income less expenditure") {
      auto group = [&](const char* name) { return sums.group.count(name) ? sums.group.at(name) : 0; };
      EXPECT_EQ(Field(nominal, row, "Account total"), group("TI") - group("TP") + group("OI") - group("EX"));
    } else if (line == "balance") {
      EXPECT_EQ(Field(nominal, row, "Account total"), sums.balance.at(std::stoi(code))) << "balance " << code;
    } else if (line == "transfers") {
      // One netted line for the transfer accounts: what came in less what
      // went out, nothing when every transfer has both halves.
      auto total = [&](const char* name) { return sums.nominal.count(name) ? sums.nominal.at(name).first : 0; };
      EXPECT_EQ(Field(nominal, row, "Account total"), total("TRI") - total("TRO"));
      EXPECT_EQ(total("TRI"), total("TRO"));
      printed["TRO"] = printed["TRI"] = true;
    }
  }
  for (const auto& [code, totals] : sums.nominal) {
    if (totals.first != 0 || totals.second != 0) {
      EXPECT_TRUE(printed[code]) << code << " missing";
    }
  }

  // The nominal history of every account over every page.
  const Table history = Report("history", "csv", "all");
  std::map<std::string, std::pair<std::int64_t, std::int64_t>> historySums;
  std::map<std::string, int> historyRows;
  for (std::size_t row = 1; row < history.size(); ++row) {
    const std::string code = history[row][CsvColumn(history[0], "Nominal")];
    historySums[code].first += Field(history, row, "Gross");
    historySums[code].second += Field(history, row, "VAT");
    ++historyRows[code];
  }
  for (const auto& [code, totals] : sums.nominal) {
    EXPECT_EQ(historySums[code], totals) << "history " << code;
    EXPECT_EQ(historyRows[code], sums.lines.at(code)) << "history rows " << code;
  }

  // The journal read back.
  std::int64_t openings = 0;
  const auto journal = JournalSums(Report("journal", "text")[0][0], openings);
  EXPECT_EQ(openings, kOpening[1] + kOpening[2] + kOpening[6]);
  for (const auto& [account, sum] : sums.journal) {
    EXPECT_EQ(journal.count(account) ? journal.at(account) : 0, sum) << "journal " << account;
  }
  for (const auto& [account, sum] : journal) {
    EXPECT_TRUE(sums.journal.count(account)) << "journal " << account;
  }

  // The VAT report of the whole year.
  const Table vat = Report("vat", "csv");
  int codes = 0;
  std::int64_t outputVat = 0, inputVat = 0, outputs = 0, inputs = 0;
  for (std::size_t row = 1; row < vat.size(); ++row) {
    if (vat[row][0] != "code") continue;
    ++codes;
    const int code = std::stoi(vat[row][CsvColumn(vat[0], "VAT code")]);
    const auto found = sums.vat.find(code);
    const std::array<std::int64_t, 4> want = found == sums.vat.end() ? std::array<std::int64_t, 4>{} : found->second;
    EXPECT_EQ(Field(vat, row, "Outputs"), want[0]) << "VAT code " << code;
    EXPECT_EQ(Field(vat, row, "Output VAT"), want[1]) << "VAT code " << code;
    EXPECT_EQ(Field(vat, row, "Inputs"), want[2]) << "VAT code " << code;
    EXPECT_EQ(Field(vat, row, "Input VAT"), want[3]) << "VAT code " << code;
    outputs += want[0];
    outputVat += want[1];
    inputs += want[2];
    inputVat += want[3];
  }
  EXPECT_EQ(codes, 9);

  // The nine boxes: codes 1 to 9, outside the scope (10) left out.
  const std::string boxes = Report("vat-return", "json")[0][0];
  EXPECT_EQ(JsonNumber(boxes, "vatDueSales"), outputVat);
  EXPECT_EQ(JsonNumber(boxes, "vatDueAcquisitions"), 0);
  EXPECT_EQ(JsonNumber(boxes, "totalVatDue"), outputVat);
  EXPECT_EQ(JsonNumber(boxes, "vatReclaimedCurrPeriod"), inputVat);
  EXPECT_EQ(JsonNumber(boxes, "netVatDue"), outputVat > inputVat ? outputVat - inputVat : inputVat - outputVat);
  EXPECT_EQ(JsonNumber(boxes, "totalValueSalesExVAT"), outputs / 100 * 100);
  EXPECT_EQ(JsonNumber(boxes, "totalValuePurchasesExVAT"), inputs / 100 * 100);
  EXPECT_EQ(JsonNumber(boxes, "totalValueGoodsSuppliedExVAT"), 0);
  EXPECT_EQ(JsonNumber(boxes, "totalAcquisitionsExVAT"), 0);

  // And the integrity check finds nothing.
  std::ostringstream out, err;
  EXPECT_EQ(RunCheckCommand(1, out, err), 0) << out.str() << err.str();
}

int PostCsv(const std::string& name, const std::string& csv) {
  WriteFileBytes(name, csv);
  PrepareCompany(1, "8");
  std::ostringstream out, err;
  const int status = PostFileCommand(name, out, err);
  EXPECT_EQ(status, 0) << err.str();
  return status;
}

TEST(OneFigure, EveryReportAgreesWithTheSumsOfRandomBooks) {
  constexpr int kEntriesPerFile = 120;
  for (const unsigned seed : {29u, 2029u, 4242u}) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    TempInstallation home;
    WriteBooksInstallation(FigureCompany());
    RandomBooks random(seed);
    std::vector<Entry> entries;
    // Two files; a paying-in slip is two or three receipts of one account
    // in one month.
    std::string files[2] = {kHeader, kHeader};
    int number = 0;
    for (int file = 0; file < 2; ++file) {
      for (int i = 0; i < kEntriesPerFile; ++i) {
        // The last month too, so that every page is open.
        Entry entry = random.Next(++number, file == 1 && i + 1 == kEntriesPerFile ? 260315 : 0);
        if (entry.slip) {
          const std::string group = "g" + std::to_string(number);
          const int members = 2 + random.Pick(2);
          for (int m = 0; m < members; ++m) {
            Entry member = entry;
            member.payee += static_cast<char>('a' + m);
            member.date = entry.date / 100 * 100 + 1 + random.Pick(28);
            if (m > 0) member.lines = {random.RandomLine('R', random.Gross())};
            files[file] += CsvRows(member, group);
            entries.push_back(member);
          }
          continue;
        }
        files[file] += CsvRows(entry, "");
        entries.push_back(entry);
      }
      ASSERT_EQ(PostCsv("file" + std::to_string(file) + ".csv", files[file]), 0);
    }
    CheckReports(entries);

    // Corrections and removals through the posting library.
    const std::map<std::string, int> records = RecordsByPayee();
    {
      Books books;
      OpenBooks(books);
      ASSERT_TRUE(books.CheckBeforeWriting());
      int corrected = 0, removed = 0;
      for (std::size_t i = 0; i < entries.size();) {
        Entry& entry = entries[i];
        ASSERT_TRUE(records.count(entry.payee)) << entry.payee;
        int record = records.at(entry.payee);
        if (random.Chance(10)) {
          ASSERT_TRUE(books.Remove(record)) << entry.payee;
          entries.erase(entries.begin() + static_cast<long>(i));
          ++removed;
          continue;
        }
        if (!entry.split && !entry.slip && random.Chance(15)) {
          // Another date (perhaps another page), sometimes another account.
          entry.date = random.Date();
          if (random.Chance(30)) entry.account = kAccounts[random.Pick(3)];
          entry.lines = {random.RandomLine(entry.side, random.Chance(20) ? -(1 + random.Pick(8000)) : random.Gross())};
          const Status status = books.Correct(record, PostingOf(entry), {});
          ASSERT_TRUE(status) << entry.payee << ": " << status.text();
          ++corrected;
        }
        ++i;
      }
      EXPECT_GT(corrected, 5);
      EXPECT_GT(removed, 5);
      CloseAllFiles();
    }
    CheckReports(entries);

    // Transfers between own accounts: two halves each, netting to nothing.
    {
      Books books;
      OpenBooks(books);
      for (int t = 0; t < 6; ++t) {
        const int from = kAccounts[random.Pick(3)];
        const int to = kAccounts[(random.Pick(2) + 1 + (from == 1 ? 0 : from == 2 ? 1 : 2)) % 3];
        const std::int32_t amount = 1 + random.Pick(200000);
        const std::int32_t date = random.Date();
        int payment = 0, receipt = 0;
        const Status status = books.PostTransfer(from, to, date, amount, "TR" + std::to_string(t), "", payment, receipt);
        ASSERT_TRUE(status) << status.text();
        entries.push_back({"transfer out " + std::to_string(t), from, 'P', date, {{kTransferOut, amount, 0, 10}}});
        entries.push_back({"transfer in " + std::to_string(t), to, 'R', date, {{kTransferIn, amount, 0, 10}}});
      }
      CloseAllFiles();
    }
    CheckReports(entries);

    // A file posted again is refused and changes no figure.
    WriteFileBytes("again.csv", files[0]);
    PrepareCompany(1, "8");
    std::ostringstream out, err;
    EXPECT_EQ(PostFileCommand("again.csv", out, err), kExitBadFile) << out.str();
    CheckReports(entries);
  }
}

}  // namespace
}  // namespace cashbook::txentry
