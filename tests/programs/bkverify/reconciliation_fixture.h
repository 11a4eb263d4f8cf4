// A small company for the reconciliation tests: a current account over
// three pages with plain entries in every presentation state, duplicate
// references, banking groups and items carried from last year, and a
// deposit account with one entry on its third page.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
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

namespace cashbook::reconcile_fixture {

using testing::Lines;
using testing::PrinterText;

inline Posting Entry(int account, char chain, const std::string& reference, std::int32_t gross, char presentation,
                     std::int32_t date) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = chain == 'R' ? "Customer" : "Supplier";
  posting.gross = gross;
  posting.vat = 0;
  posting.reference = reference;
  posting.vatCode = 1;
  posting.nominalAccount = chain == 'R' ? 1 : 2;
  posting.presentation = presentation;
  return posting;
}

// Transaction records of the fixture by role.
struct Records {
  int carriedCheque = 0;         // UP, P 000090 47.00
  int carriedChequeTwo = 0;      // UP, P 000091 25.00
  int carriedPresented = 0;      // UP, P 000089 10.00, 'Y'
  int carriedReceipt = 0;        // UP, R PI0090 30.00
  int cheque = 0;                // page 1, P 000101 58.75
  int presented = 0;             // page 1, P 000102 11.75, 'Y'
  int presentedByPosting = 0;    // page 1, P 000103 20.00, 'M'
  int duplicateOne = 0;          // page 1, P 000104 30.00
  int differsFirst = 0;          // page 1, P 000105 7.00
  int differsThenPresented = 0;  // page 1, P 000106 5.00
  int receipt = 0;               // page 1, R PI0001 117.50
  int group = 0;                 // page 1, R group "B" PI0002 10.00 + 20.00 + 30.00 ("E" PI0002)
  int groupBlankEnd = 0;         // page 1, R group "B" PI0003 5.00 + 5.00 ("E" without reference)
  int unmatchedGroup = 0;        // page 1, R group "B" PI0004 1.00 + 2.00 ("E" PI0004)
  int duplicateTwo = 0;          // page 2, P 000104 30.00
  int differsSecond = 0;         // page 2, P 000105 8.00
  int presentedLater = 0;        // page 2, P 000106 9.99, 'Y'
  int pageThreeCheque = 0;       // page 3, P 000107 12.34
  int pageThreeReceipt = 0;      // page 3, R PI0005 40.00
  int depositReceipt = 0;        // account 2, page 3, R DEP1 15.00
};

inline Records BuildBook(CompanyBook& book) {
  Records records;
  testing::StartTestCompany(book, "RECN", "Reconcile Test Ltd",
                            {testing::kCurrentAccount, {2, "  Deposit Account", 50000}});
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");

  records.carriedCheque = AddUnpresentedItem(book, 1, Entry(1, 'P', "000090", 4700, ' ', 940320));
  records.carriedChequeTwo = AddUnpresentedItem(book, 1, Entry(1, 'P', "000091", 2500, ' ', 940325));
  records.carriedPresented = AddUnpresentedItem(book, 1, Entry(1, 'P', "000089", 1000, 'Y', 940301));
  records.carriedReceipt = AddUnpresentedItem(book, 1, Entry(1, 'R', "PI0090", 3000, ' ', 940331));

  const int page1 = OpenNewPage(book);
  records.cheque = PostEntry(book, page1, Entry(1, 'P', "000101", 5875, ' ', 940405));
  records.presented = PostEntry(book, page1, Entry(1, 'P', "000102", 1175, 'Y', 940406));
  records.presentedByPosting = PostEntry(book, page1, Entry(1, 'P', "000103", 2000, 'M', 940407));
  records.duplicateOne = PostEntry(book, page1, Entry(1, 'P', "000104", 3000, ' ', 940408));
  records.differsFirst = PostEntry(book, page1, Entry(1, 'P', "000105", 700, ' ', 940409));
  records.differsThenPresented = PostEntry(book, page1, Entry(1, 'P', "000106", 500, ' ', 940410));
  records.receipt = PostEntry(book, page1, Entry(1, 'R', "PI0001", 11750, ' ', 940411));
  records.group = PostBankingGroup(book, page1,
                                   {Entry(1, 'R', "PI0002", 1000, ' ', 940412), Entry(1, 'R', "", 2000, ' ', 940412),
                                    Entry(1, 'R', "PI0002", 3000, ' ', 940412)});
  records.groupBlankEnd =
      PostBankingGroup(book, page1, {Entry(1, 'R', "PI0003", 500, ' ', 940413), Entry(1, 'R', "", 500, ' ', 940413)});
  records.unmatchedGroup = PostBankingGroup(
      book, page1, {Entry(1, 'R', "PI0004", 100, ' ', 940414), Entry(1, 'R', "PI0004", 200, ' ', 940414)});

  const int page2 = OpenNewPage(book);
  records.duplicateTwo = PostEntry(book, page2, Entry(1, 'P', "000104", 3000, ' ', 940505));
  records.differsSecond = PostEntry(book, page2, Entry(1, 'P', "000105", 800, ' ', 940506));
  records.presentedLater = PostEntry(book, page2, Entry(1, 'P', "000106", 999, 'Y', 940507));

  const int page3 = OpenNewPage(book);
  records.pageThreeCheque = PostEntry(book, page3, Entry(1, 'P', "000107", 1234, ' ', 940605));
  records.pageThreeReceipt = PostEntry(book, page3, Entry(1, 'R', "PI0005", 4000, ' ', 940606));
  records.depositReceipt = PostEntry(book, page3, Entry(2, 'R', "DEP1", 1500, ' ', 940610));
  return records;
}

// Writes the book as the installation in the current directory and fills
// the SharedState as the menu does for reconciliation, with a fixed date
// heading and printing to PRINTER.PRN in the installation.
inline void InstallBook(const testing::TempInstallation& home, const CompanyBook& book) {
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  testing::PrepareCompany(1, "7", {1994, 6, 30});
  auto& shared = Shared();
  shared.printerName = "PLAIN";
  shared.printerCheck = "N";
  shared.printToPort = 1;
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("PRINTER.PRN")});
}

// The presentation status of every transaction record, as now on file.
inline std::string Statuses(const testing::TempInstallation& home) {
  CompanyBook book;
  int companyRecord = 0;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "RECN", book, companyRecord)));
  std::string statuses;
  for (std::size_t record = 1; record < book.trans.size(); ++record) statuses += book.trans[record].presentation;
  return statuses;
}

inline char StatusOf(const std::string& statuses, int record) {
  return record >= 1 && record <= static_cast<int>(statuses.size()) ? statuses[static_cast<std::size_t>(record - 1)]
                                                                    : '?';
}

// Key script for one statement line typed into the current slot.
inline std::string LineKeys(char type, const std::string& reference, const std::string& amount) {
  return std::string(1, type) + reference + "{Enter}" + amount + "{Enter}";
}

}  // namespace cashbook::reconcile_fixture
