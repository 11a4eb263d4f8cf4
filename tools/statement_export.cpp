// cashbook-statement-export DIR [--company N] [--account A] [--lines N]
//                               [--output FILE]
//
// Writes a bank statement in the generic CSV layout
// (Date,Description,Reference,Amount) for bank account A (default 1) of
// company N (default 1) of the installation in DIR: one line for each
// unpresented item of the account in the order of the books (a banking
// group as one line of its sum), dated a day or two after the entry as a
// bank would show it, and when the books have fewer than N items (default
// 10000), bank charges that are not in the books up to N lines.  For the
// statement import benchmark.
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "common/posting.h"
#include "common/records.h"
#include "platform/control.h"

namespace {

using namespace cashbook;

int Usage() {
  std::cerr << "usage: cashbook-statement-export DIR [--company N] [--account A] [--lines N] [--output FILE]\n";
  return platform::kExitUsage;
}

// The header is decoded before the stream is checked, which is harmless because the buffer starts
// zeroed; a missing or short CONTROL file then fails on the stream state and is reported as "no
// company".
bool CompanyCode(const std::string& dir, int company, std::string& code, std::string& error) {
  std::ifstream control(dir + "/CONTROL", std::ios::binary);
  RecordBytes<ControlHeader> headerBytes{};
  control.read(reinterpret_cast<char*>(headerBytes.data()), ControlHeader::kSize);
  const ControlHeader header = DecodeRecord<ControlHeader>(headerBytes);
  if (!control || company + 1 >= header.nextFreeRecord) {
    error = "there is no company " + std::to_string(company) + " in " + dir;
    return false;
  }
  RecordBytes<CompanyRecord> bytes{};
  // Records lie at multiples of the record size, so company 1 starts one CompanyRecord::kSize into
  // the file, after the slot the header is read from.
  control.seekg(static_cast<std::streamoff>(company) * CompanyRecord::kSize);
  control.read(reinterpret_cast<char*>(bytes.data()), CompanyRecord::kSize);
  if (!control) {
    error = "the control file ends before company " + std::to_string(company);
    return false;
  }
  code = TextOf(DecodeRecord<CompanyRecord>(bytes).companyCode);
  return true;
}

// One statement row; date is a yymmdd number, and a negative amount is money leaving the account.
struct Line {
  std::int32_t date;
  std::string description;
  std::string reference;
  std::int64_t amount;  // signed pence
};

// A day or two later, within the month (the statement's own dates).
std::int32_t Later(std::int32_t date, int days) {
  // The last two digits are the day. Stopping at 28 keeps the result valid in every month: 240426
  // plus 2 gives 240428, but 240427 plus 2 stays 240427.
  const int day = date % 100;
  return day + days <= 28 ? date + days : date;
}

// Commas and quotes are dropped, so the fields can be written without CSV quoting.
std::string Csv(const std::string& text) {
  std::string out;
  for (char c : TrimRight(text)) {
    if (c == ',' || c == '"') continue;
    out += c;
  }
  return out;
}

// Follows one page's linked receipts ('R') or payments (anything else), appending to lines in
// chain order.
void AddChain(const CompanyBook& book, const PageRecord& page, char chain, std::vector<Line>& lines) {
  int record = chain == 'R' ? page.firstReceipt : page.firstPayment;
  const int tally = chain == 'R' ? page.receiptTally : page.paymentTally;
  std::int64_t groupSum = 0;
  bool inGroup = false;
  bool groupOpen = false;
  // The tally bounds the walk even if the links form a loop; a link of zero or less, or past the
  // end of trans, also ends it.
  for (int walked = 0; walked < tally && record > 0 && record < static_cast<int>(book.trans.size()); ++walked) {
    const TranRecord& entry = book.trans[static_cast<std::size_t>(record)];
    // The link is taken before any continue below, so every path moves on.
    record = entry.next;
    // The 'B' entry opens a group, and its presentation mark alone decides whether the group is
    // written. Grosses of 100, 200 and, on the 'E' entry, 300 give one line of 600 pence; a group
    // whose 'E' is not reached gives none.
    if (entry.bankingGroup == 'B') {
      inGroup = true;
      groupSum = entry.gross;
      groupOpen = entry.presentation == ' ' || entry.presentation == '\0';
      continue;
    }
    if (inGroup) {
      groupSum += entry.gross;
      if (entry.bankingGroup != 'E') continue;
      inGroup = false;
      if (groupOpen) lines.push_back({Later(entry.date, 1), "PAID IN", Csv(TextOf(entry.reference)), groupSum});
      continue;
    }
    // A blank or NUL mark means unpresented; anything else is left out.
    if (entry.presentation != ' ' && entry.presentation != '\0') continue;
    const std::int64_t sign = chain == 'R' ? 1 : -1;
    // The position in the chain spreads the dates by 0, 1 or 2 days.
    lines.push_back({Later(entry.date, walked % 3), Csv(TextOf(entry.payee)), Csv(TextOf(entry.reference)),
                     sign * entry.gross});
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage();
  const std::string dir = argv[1];
  int company = 1;
  int account = 1;
  int wanted = 10000;
  std::string output;
  for (int index = 2; index < argc; ++index) {
    const std::string arg = argv[index];
    // Options come in pairs, so a last option without its value ends in the usage message.
    if (index + 1 >= argc) return Usage();
    const std::string value = argv[++index];
    if (arg == "--company") {
      company = std::atoi(value.c_str());
    } else if (arg == "--account") {
      account = std::atoi(value.c_str());
    } else if (arg == "--lines") {
      wanted = std::atoi(value.c_str());
    } else if (arg == "--output") {
      output = value;
    } else {
      return Usage();
    }
  }
  // atoi gives 0 for text that is not a number, so "--lines abc" is refused here. The account
  // limit also guards the index into book.unpresented.
  if (company < 1 || account < 1 || account > kBankAccountCount || wanted < 1) return Usage();
  std::string code;
  std::string error;
  CompanyBook book;
  int companyRecord = 0;
  if (!CompanyCode(dir, company, code, error)) {
    std::cerr << "cashbook-statement-export: " << error << "\n";
    return platform::kExitRuntimeError;
  }
  if (const Status read = ReadCompanyBook(dir, code, book, companyRecord); !read) {
    std::cerr << "cashbook-statement-export: " << read.text() << "\n";
    return platform::kExitRuntimeError;
  }
  std::vector<Line> lines;
  // The account's separate unpresented page comes first, then its ordinary pages.
  AddChain(book, book.unpresented[static_cast<std::size_t>(account)], 'R', lines);
  AddChain(book, book.unpresented[static_cast<std::size_t>(account)], 'P', lines);
  // The account number is also the record number of its first page; nextPage leads on from there.
  for (int record = account; record > 0 && record < static_cast<int>(book.pages.size());
       record = book.pages[static_cast<std::size_t>(record)].nextPage) {
    AddChain(book, book.pages[static_cast<std::size_t>(record)], 'R', lines);
    AddChain(book, book.pages[static_cast<std::size_t>(record)], 'P', lines);
  }
  // Extra items are cut from the end, and the count is kept for the closing message before charges
  // are added.
  const std::size_t fromBooks = lines.size() < static_cast<std::size_t>(wanted) ? lines.size() : static_cast<std::size_t>(wanted);
  lines.resize(fromBooks);
  // Charges share the date of the last item kept, or 1 April 2024 when there is none.
  const std::int32_t lastDate = lines.empty() ? 240401 : lines.back().date;
  for (int charge = 1; lines.size() < static_cast<std::size_t>(wanted); ++charge) {
    // Amounts cycle between 1.00 and 9.99: charge 1 is -101 pence, 899 is -999 and 900 is -100.
    lines.push_back({lastDate, "BANK CHARGE " + std::to_string(charge), "", -(100 + charge % 900)});
  }

  std::ofstream file;
  if (!output.empty()) file.open(output, std::ios::binary);
  std::ostream& out = output.empty() ? std::cout : file;
  out << "Date,Description,Reference,Amount\n";
  for (const Line& line : lines) {
    // The sign is written separately because whole pounds would lose it: -5 pence divides to 0,
    // yet must print as -0.05.
    const std::int64_t magnitude = line.amount < 0 ? -line.amount : line.amount;
    char date[16];
    const int yy = line.date / 10000;
    // Two-digit years from 50 belong to the 1900s: 240401 prints as 01/04/2024, 991231 as
    // 31/12/1999.
    std::snprintf(date, sizeof date, "%02d/%02d/%04d", line.date % 100, line.date / 100 % 100,
                  yy >= 50 ? 1900 + yy : 2000 + yy);
    out << date << ',' << line.description << ',' << line.reference << ',' << (line.amount < 0 ? "-" : "")
        << magnitude / 100 << '.' << (magnitude % 100 < 10 ? "0" : "") << magnitude % 100 << '\n';
  }
  // The summary goes to stderr to keep it out of a CSV written to stdout.
  std::cerr << "cashbook-statement-export: " << lines.size() << " lines, " << fromBooks << " from the books\n";
  // A file that could not be opened leaves the stream failed, so it shows up here as a runtime
  // error.
  return out ? platform::kExitNormal : platform::kExitRuntimeError;
}
