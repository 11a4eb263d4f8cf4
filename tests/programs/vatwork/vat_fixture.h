// A small company for the VATWORK tests: ten VAT codes with names and
// rates, two cashbook pages with receipts and payments on several
// accounts, a split entry, exempt and outside-the-scope entries, and
// three stored report selections (1 to 10, 2 to 2, 1 to 2).
#pragma once

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/printer.h"
#include "tests/support/printer_output.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

namespace cashbook::vatwork::fixture {

constexpr const char* kCompanyCode = "VATT";
constexpr const char* kPrinterFile = "PRINTER.PRN";

inline Posting Entry(int account, char chain, const std::string& payee, std::int32_t gross, std::int32_t vat,
                     int vatCode, int nominal) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = 940410;
  posting.payee = payee;
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = vatCode;
  posting.nominalAccount = nominal;
  return posting;
}

// Nominal accounts of the fixture.
constexpr int kSales = 1;       // TI
constexpr int kPurchases = 2;   // TP
constexpr int kInterest = 3;    // OI
constexpr int kOverheads = 4;   // EX
constexpr int kDrawings = 5;    // OP

// The company with its accounts, nominal accounts and VAT codes, no pages.
inline void StartVatBook(CompanyBook& book) {
  testing::StartTestCompany(book, kCompanyCode, "Vat Test Traders");
  SetNominal(book, kSales, "SAL", "TI", "Sales", 1);
  SetNominal(book, kPurchases, "PUR", "TP", "Purchases", 1);
  SetNominal(book, kInterest, "INT", "OI", "Interest", 9);
  SetNominal(book, kOverheads, "OVH", "EX", "Overheads", 5);
  SetNominal(book, kDrawings, "DRW", "OP", "Drawings", 10);
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 2, "Z", 0, "Zero");
  SetVatRate(book, 3, "L", 800, "Lower");
  SetVatRate(book, 4, "T4", 500, "Trade 4");
  SetVatRate(book, 5, "O5", 1750, "Overhead");
  SetVatRate(book, 6, "O6", 0, "Overh zero");
  SetVatRate(book, 7, "O7", 10000, "Full rate");
  SetVatRate(book, 8, "O8", 250, "Spare");
  SetVatRate(book, 9, "E", 0, "Exempt");
  SetVatRate(book, 10, "X", 0, "Outside");
}

// Record numbers a test may want to damage.
struct VatRecords {
  int sale = 0;      // page 1, account 1, receipt 117.50 / 17.50 code 1
  int split = 0;     // page 1, account 1, split receipt head
  int drawings = 0;  // page 1, account 1, payment code 10
};

// Two pages: page 1 with trading and non-trading entries on accounts 1, 2
// and 6, page 2 with one receipt and one payment on account 1.
inline VatRecords BuildVatBook(CompanyBook& book) {
  VatRecords records;
  StartVatBook(book);
  const int page1 = OpenNewPage(book);
  records.sale = PostEntry(book, page1, Entry(1, 'R', "J. Smith", 11750, 1750, 1, kSales));
  PostEntry(book, page1, Entry(1, 'P', "Wholesale Ltd", 11750, 1750, 1, kPurchases));
  records.split = PostSplit(book, page1, Entry(1, 'R', "Market stall", 0, 0, 1, kSales),
                            {{kSales, 5875, 875, 1, ""}, {kSales, 2000, 0, 2, ""}, {kInterest, 500, 0, 9, ""}});
  records.drawings = PostEntry(book, page1, Entry(1, 'P', "Owner", 20000, 0, 10, kDrawings));
  PostEntry(book, page1, Entry(2, 'R', "Bank interest", 321, 0, 9, kInterest));
  PostEntry(book, page1, Entry(6, 'P', "Post Office", 250, 0, 9, kOverheads));
  PostEntry(book, page1, Entry(6, 'P', "Stationers", 4700, 700, 5, kOverheads));
  const int page2 = OpenNewPage(book);
  PostEntry(book, page2, Entry(1, 'R', "A. Jones", 23500, 3500, 1, kSales));
  PostEntry(book, page2, Entry(1, 'P', "Cleaners", 2350, 350, 6, kOverheads));
  SetVatSelection(book, 1, 1, 10);
  SetVatSelection(book, 2, 2, 2);
  SetVatSelection(book, 3, 1, 2);
  return records;
}

// Writes the book as the installation in the current directory and fills
// the SharedState for it as the menu does for `functionCode`, with a fixed
// date heading, printing to the printer file through driver `printerName`.
inline void InstallBook(const testing::TempInstallation& home, const CompanyBook& book,
                        const std::string& functionCode, const std::string& printerName = "PLAIN") {
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  testing::PrepareCompany(1, functionCode, {1995, 3, 31});
  auto& shared = Shared();
  shared.printerName = printerName;
  shared.printerCheck = "N";
  shared.printToPort = 1;
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File(kPrinterFile)});
}

inline std::string DataFile(const testing::TempInstallation& home, const std::string& stem) {
  return home.File(std::string("DATA/") + stem + kCompanyCode);
}

using testing::Lines;
using testing::PrinterText;
using testing::ReadablePrinterOutput;

// Row `row` (1 to 25) of a screen recorded with {Screen}.
inline std::string ScreenRow(const std::string& screen, int row) {
  const std::vector<std::string> rows = Lines(screen);
  return row >= 1 && row <= static_cast<int>(rows.size()) ? rows[static_cast<std::size_t>(row - 1)] : "";
}

}  // namespace cashbook::vatwork::fixture
