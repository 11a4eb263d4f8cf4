// The company of the posting tests: a financial year from April 2025,
// three accounts in use (bank 1, bank 2, cash 1 = account 6), eight nominal
// accounts and the VAT rates, written as a fresh installation; the
// SharedState prepared and the data files opened as the posting program
// opens them.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "common/books.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"
#include "tests/support/test_company.h"

namespace cashbook::testing {

inline constexpr const char* kBooksCode = "POST";

enum BooksNominal { kSales = 1, kPurchases = 2, kRent = 3, kSundry = 4, kTransfers = 5, kMotor = 6,
                    kTransfersOut = 7, kTransfersIn = 8 };

// `withEntries`: page 1 already holds three entries made by the posting
// library (a receipt and a payment on bank 1, a payment on cash 1).
inline CompanyBook BooksCompany(bool withEntries) {
  CompanyBook book;
  StartTestCompany(book, kBooksCode, "Posting Test Ltd");
  CompanyDetails details;
  details.yearStartYear = 2025;
  details.yearStartMonth = 4;
  SetCompanyDetails(book.company, details);
  SetNominal(book, kSales, "SAL", "TI", "Sales", 1);
  SetNominal(book, kPurchases, "PUR", "TP", "Purchases", 1);
  SetNominal(book, kRent, "RNT", "EX", "Rent", 9);
  SetNominal(book, kSundry, "SUN", "OI", "Sundry Income", 5);
  SetNominal(book, kTransfers, "TRF", "  ", "Transfers", 10);
  SetNominal(book, kMotor, "MOT", "EX", "Motor Expenses", 5);
  SetNominal(book, kTransfersOut, "TRO", "OP", "Transfers Out", 10);
  SetNominal(book, kTransfersIn, "TRI", "OR", "Transfers In", 10);
  SetVatRate(book, 1, "S", 2000, "Standard");
  SetVatRate(book, 2, "Z", 0, "Zero");
  SetVatRate(book, 5, "S", 2000, "Standard");
  SetVatRate(book, 9, "E", 0, "Exempt");
  SetVatRate(book, 10, "O", 0, "Outside");
  if (withEntries) {
    const int page = OpenNewPage(book);
    Posting sale;
    sale.account = 1;
    sale.chain = 'R';
    sale.date = 250403;
    sale.payee = "Opening Sale";
    sale.gross = 12000;
    sale.vat = 2000;
    sale.vatCode = 1;
    sale.nominalAccount = kSales;
    PostEntry(book, page, sale);
    Posting rent = sale;
    rent.chain = 'P';
    rent.payee = "Landlord";
    rent.gross = 50000;
    rent.vat = 0;
    rent.vatCode = 9;
    rent.nominalAccount = kRent;
    rent.reference = "100041";
    PostEntry(book, page, rent);
    Posting stamps = rent;
    stamps.account = 6;
    stamps.payee = "Post Office";
    stamps.gross = 850;
    stamps.reference = "";
    stamps.nominalAccount = kMotor;
    stamps.vatCode = 5;
    PostEntry(book, page, stamps);
  }
  return book;
}

inline void WriteBooksInstallation(const CompanyBook& book) {
  std::string error;
  ASSERT_TRUE(testing::IsOk(WriteInstallation(".", {book})));
}

// Opens the company's files and the tables as the posting program does.
inline void OpenBooks(Books& books) {
  PrepareCompany(1, "8");
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  books.Open(CompanyFileName("LOG"));
}

inline Posting Receipt(int account, std::int32_t date, const std::string& payee, std::int32_t gross,
                       std::int32_t vat, int vatCode, int nominal) {
  Posting posting;
  posting.account = account;
  posting.chain = 'R';
  posting.date = date;
  posting.payee = payee;
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = vatCode;
  posting.nominalAccount = nominal;
  return posting;
}

inline Posting Payment(int account, std::int32_t date, const std::string& payee, std::int32_t gross,
                       std::int32_t vat, int vatCode, int nominal) {
  Posting posting = Receipt(account, date, payee, gross, vat, vatCode, nominal);
  posting.chain = 'P';
  return posting;
}

// The company's data files and control file, byte for byte.
inline std::map<std::string, std::string> CompanyFiles() {
  std::map<std::string, std::string> files;
  for (const char* stem : {kTranStem, kPageStem, kNominalStem, kVatRateStem, kUnpresentedStem, kVatControlStem,
                           "LOG"}) {
    const std::string name = std::string("DATA/") + stem + kBooksCode;
    if (platform::FileExists(name)) files[stem] = ReadFileBytes(name);
  }
  files["CONTROL"] = ReadFileBytes("CONTROL");
  return files;
}

}  // namespace cashbook::testing
