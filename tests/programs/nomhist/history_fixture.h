// A small company for the nominal search tests: three accounts over two
// pages, with a split entry, entries with and without comment and
// reference, and nominal accounts on both sides.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/printer.h"
#include "tests/support/printer_output.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

namespace cashbook::nomhist::fixture {

using testing::ReadablePrinterOutput;

// Nominal account numbers of the fixture.
constexpr int kSales = 1;         // SAL, TI
constexpr int kInterest = 2;      // INT, OI
constexpr int kPurchases = 3;     // PUR, TP
constexpr int kSundries = 4;      // SUN, EX
constexpr int kDrawings = 5;      // DRW, OP
constexpr int kRent = 7;          // RNT, EX, never used
constexpr int kRepairSales = 10;  // SAR, TI

inline Posting Entry(int account, char chain, std::int32_t date, const std::string& payee, std::int32_t gross,
                     std::int32_t vat, int nominal, int vatCode, const std::string& reference,
                     const std::string& comment) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = payee;
  posting.gross = gross;
  posting.vat = vat;
  posting.nominalAccount = nominal;
  posting.vatCode = vatCode;
  posting.reference = reference;
  posting.comment = comment;
  return posting;
}

// Record numbers a test may want to damage.
struct HistoryRecords {
  int sale = 0;        // page 1, account 1, SAL receipt
  int split = 0;       // page 1, account 1, split head (SAL, SAL, INT)
  int stamps = 0;      // page 1, account 6, SUN payment
  int supplies = 0;    // page 1, account 1, PUR payment with a reference only
};

inline HistoryRecords BuildHistoryBook(CompanyBook& book) {
  HistoryRecords records;
  testing::StartTestCompany(book, "NOMT", "Nominal Test Ltd");
  SetNominal(book, kSales, "SAL", "TI", "Sales", 1);
  SetNominal(book, kInterest, "INT", "OI", "Interest received", 9);
  SetNominal(book, kPurchases, "PUR", "TP", "Purchases", 1);
  SetNominal(book, kSundries, "SUN", "EX", "Sundry expenses", 9);
  SetNominal(book, kDrawings, "DRW", "OP", "Drawings", 10);
  SetNominal(book, kRent, "RNT", "EX", "Rent", 9);
  SetNominal(book, kRepairSales, "SAR", "TI", "Sales - repairs", 1);
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 2, "Z", 0, "Zero");
  SetVatRate(book, 9, "E", 0, "Exempt");
  SetVatRate(book, 10, "O", 0, "Outside");

  const int page1 = OpenNewPage(book);
  records.sale = PostEntry(book, page1, Entry(1, 'R', 940405, "J. Smith", 11750, 1750, kSales, 1, "000123", "Invoice 101"));
  Posting stall = Entry(1, 'R', 940412, "Market stall", 0, 0, 0, 1, "PAY0001", "Weekly takings");
  records.split = PostSplit(book, page1, stall, {{kSales, 5875, 875, 1, ""}, {kSales, 2350, 350, 1, ""}, {kInterest, 500, 0, 9, ""}});
  PostEntry(book, page1, Entry(1, 'R', 940430, "Bank", 1234, 0, kInterest, 9, "", ""));
  records.supplies = PostEntry(book, page1, Entry(1, 'P', 940408, "Office Supplies", 4700, 700, kPurchases, 1, "100001", ""));
  PostEntry(book, page1, Entry(1, 'P', 940415, "Cash", 20000, 0, kDrawings, 10, "100002", "Owner drawings"));
  records.stamps = PostEntry(book, page1, Entry(6, 'P', 940420, "Post Office", 250, 0, kSundries, 9, "", "Stamps"));
  PostEntry(book, page1, Entry(2, 'R', 940430, "Interest", 321, 0, kInterest, 9, "", "Quarterly interest"));

  const int page2 = OpenNewPage(book);
  PostEntry(book, page2, Entry(1, 'R', 940503, "A. Jones", 23500, 3500, kSales, 1, "000124", "Invoice 102"));
  PostEntry(book, page2, Entry(1, 'P', 940510, "Office Supplies", 2350, 350, kPurchases, 1, "100003", "Paper"));
  PostEntry(book, page2, Entry(1, 'P', 940515, "Office Supplies", 1175, 175, kPurchases, 1, "100004", "Toner"));
  PostEntry(book, page2, Entry(6, 'R', 940520, "Repairs", 3525, 525, kRepairSales, 1, "", "Bike repair"));
  return records;
}

// Writes the book as the installation in the current directory and fills
// the SharedState for it, with a fixed date heading and printing to
// `printerFile` through the driver record `printerName`.
inline void InstallBook(const testing::TempInstallation& home, const CompanyBook& book,
                        const std::string& printerName = "PLAIN") {
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  testing::PrepareCompany(1, "", {1995, 3, 31});
  auto& shared = Shared();
  shared.printerName = printerName;
  shared.printerCheck = "N";
  shared.printToPort = 1;
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("PRINTER.PRN")});
}

}  // namespace cashbook::nomhist::fixture
