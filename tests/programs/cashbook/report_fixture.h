// A small company for the batch reports, the nominal report and the VAT
// return: one bank and one cash account over two pages, every VAT code
// used, a split entry, exempt (9) and outside-the-scope (10) entries, more
// input VAT than output VAT, names with commas, quotes and tildes, an
// entry matched in a reconciliation ("X"), and an item carried from last
// year.  The figures the tests expect are worked out by hand beside them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/posting.h"
#include "tests/support/program_harness.h"

namespace cashbook::report_fixture {

struct Records {
  int matchedCheque = 0;  // 'X': presented in the reconciliation running
  int split = 0;
};

inline Posting Entry(int account, char chain, std::int32_t date, const std::string& payee, std::int32_t gross,
                     std::int32_t vat, int vatCode, int nominal, const std::string& reference = "",
                     const std::string& comment = "") {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = payee;
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = vatCode;
  posting.nominalAccount = nominal;
  posting.reference = reference;
  posting.comment = comment;
  posting.presentation = 'Y';
  return posting;
}

inline Records BuildBook(CompanyBook& book) {
  StartCompanyBook(book, "RPT1", "Report, \"Test\" ~Ltd~");
  SetAccount(book, 1, "Bank, Main", 100000);
  SetAccount(book, 6, "Petty Cash", 5000);
  const char* names[] = {"", "Standard", "Zero", "Reduced", "Trade Ex", "Std Over", "Zero Over",
                         "Red Over", "Lower", "Exempt", "Outside"};
  const int rates[] = {0, 2000, 0, 500, 0, 2000, 0, 500, 500, 0, 0};
  for (int code = 1; code <= 10; ++code) SetVatRate(book, code, "C" + std::to_string(code), rates[code], names[code]);
  SetNominal(book, 1, "SAL", "TI", "Sales, \"UK\" ~a~", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "INT", "OI", "Interest", 9);
  SetNominal(book, 4, "RNT", "EX", "Rent", 5);
  SetNominal(book, 5, "CAP", "OR", "Capital", 10);
  SetNominal(book, 6, "DRW", "OP", "Drawings", 10);
  SetNominal(book, 7, "ZZZ", "EX", "Unused", 5);  // no entries, not printed
  SetVatSelection(book, 1, 1, 2);
  SetVatSelection(book, 2, 2, 2);

  Records records;
  const int page1 = OpenNewPage(book);
  // Receipts (outputs).
  PostEntry(book, page1, Entry(1, 'R', 250410, "A, \"B\" ~c~", 12000, 2000, 1, 1, "INV1", "first, \"sale\""));
  PostEntry(book, page1, Entry(1, 'R', 250412, "Zero buyer", 5000, 0, 2, 1));
  PostEntry(book, page1, Entry(1, 'R', 250415, "Bank", 300, 0, 9, 3));
  PostEntry(book, page1, Entry(1, 'R', 250416, "Owner", 20000, 0, 10, 5));
  // Payments (inputs).
  PostEntry(book, page1, Entry(1, 'P', 250420, "Supplier", 24000, 4000, 1, 2, "100001"));
  Posting head = Entry(1, 'P', 250421, "Landlord", 0, 0, 5, 4, "100002");
  records.split = PostSplit(book, page1, head, {{4, 6000, 1000, 5, "rent"}, {2, 2100, 100, 3, "goods"}});
  Posting matched = Entry(1, 'P', 250422, "Owner", 1000, 0, 10, 6, "100003");
  matched.presentation = 'X';
  records.matchedCheque = PostEntry(book, page1, matched);
  PostEntry(book, page1, Entry(6, 'P', 250423, "Stamps", 250, 0, 9, 4));

  const int page2 = OpenNewPage(book);
  PostEntry(book, page2, Entry(1, 'R', 250510, "Reduced buyer", 2100, 100, 3, 1));
  PostEntry(book, page2, Entry(1, 'P', 250511, "Refund", -1200, -200, 1, 2, "100004"));
  PostEntry(book, page2, Entry(1, 'P', 250512, "Cleaner", 1050, 50, 8, 4));
  PostEntry(book, page2, Entry(6, 'P', 250513, "Trade ex", 400, 0, 4, 2));
  // One receipt and one payment each of codes 6 and 7 keep them in use.
  PostEntry(book, page2, Entry(6, 'R', 250514, "Six", 700, 0, 6, 3));
  PostEntry(book, page2, Entry(6, 'P', 250515, "Seven", 1050, 50, 7, 4));
  Posting unpresented = Entry(1, 'P', 250520, "Late cheque", 3000, 500, 1, 2, "100005");
  unpresented.presentation = ' ';
  PostEntry(book, page2, unpresented);

  Posting carried = Entry(1, 'R', 250325, "Last year", 4500, 0, 2, 1, "PI9");
  carried.presentation = ' ';
  AddUnpresentedItem(book, 1, carried);
  return records;
}

// Writes the installation into `home` (its current directory).
inline Records InstallBook(const testing::TempInstallation& home, CompanyBook& book) {
  const Records records = BuildBook(book);
  std::string error;
  { const Status written = WriteInstallation(home.path(), {book}); EXPECT_TRUE(written) << written.text(); }
  return records;
}

// Reads CSV as a spreadsheet would: quoted fields may hold commas, line
// ends and doubled quotes; rows end in CR LF or LF.  A malformed file (a
// quote inside an unquoted field, an unclosed quote) fails the test.
inline std::vector<std::vector<std::string>> ParseCsv(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::vector<std::string> row;
  std::string field;
  bool quoted = false;
  bool wasQuoted = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"' && i + 1 < text.size() && text[i + 1] == '"') {
        field += '"';
        ++i;
      } else if (c == '"') {
        quoted = false;
      } else {
        field += c;
      }
      continue;
    }
    if (c == '"') {
      EXPECT_TRUE(field.empty() && !wasQuoted) << "quote inside a field at " << i;
      quoted = wasQuoted = true;
    } else if (c == ',') {
      row.push_back(field);
      field.clear();
      wasQuoted = false;
    } else if (c == '\r' || c == '\n') {
      if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
      row.push_back(field);
      rows.push_back(row);
      row.clear();
      field.clear();
      wasQuoted = false;
    } else {
      EXPECT_FALSE(wasQuoted) << "text after a closing quote at " << i;
      field += c;
    }
  }
  EXPECT_FALSE(quoted) << "unclosed quote";
  if (!field.empty() || !row.empty()) {
    row.push_back(field);
    rows.push_back(row);
  }
  return rows;
}

// The column of a CSV heading row named `name`; fails the test when missing.
inline std::size_t CsvColumn(const std::vector<std::string>& heading, const std::string& name) {
  for (std::size_t i = 0; i < heading.size(); ++i) {
    if (heading[i] == name) return i;
  }
  ADD_FAILURE() << "no column " << name;
  return 0;
}

// An amount field "123.45" or "-0.05" as pence; an empty field is 0.
inline std::int64_t CsvPenceValue(const std::string& field) {
  if (field.empty()) return 0;
  const bool negative = field[0] == '-';
  const std::string digits = negative ? field.substr(1) : field;
  const auto point = digits.find('.');
  EXPECT_TRUE(point != std::string::npos && digits.size() - point == 3) << field;
  if (point == std::string::npos) return 0;
  const std::int64_t value = std::stoll(digits.substr(0, point)) * 100 + std::stoll(digits.substr(point + 1));
  return negative ? -value : value;
}

}  // namespace cashbook::report_fixture
