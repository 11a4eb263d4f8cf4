// A small company for the statement import tests: a current account with
// a cheque carried from last year, cheques, a lodgement, a banking group,
// a cheque whose amount the bank shows otherwise, an item presented
// before, two card payments of the same amount on one day, two direct
// debits of one amount told apart by their payees, and an entry the
// statement does not show; and the generic CSV statement of April that
// goes with it, with two lines that are not in the books.  Beside it a
// shop whose statements were matched wrongly before (BuildShopBook), with
// a week's and a fortnight's statement.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "common/posting.h"
#include "common/shared_state.h"
#include "tests/support/status_check.h"
#include "tests/support/program_harness.h"
#include "tests/support/test_company.h"

namespace cashbook::statement_fixture {

inline Posting Entry(char chain, const std::string& reference, std::int32_t gross, std::int32_t date,
                     const std::string& payee, char presentation = ' ') {
  Posting posting;
  posting.account = 1;
  posting.chain = chain;
  posting.date = date;
  posting.payee = payee;
  posting.gross = gross;
  posting.reference = reference;
  posting.vatCode = 1;
  posting.nominalAccount = chain == 'R' ? 1 : 2;
  posting.presentation = presentation;
  return posting;
}

struct Records {
  int carriedCheque = 0;  // UP, P 000090 47.00
  int cheque = 0;         // P 000101 58.75
  int presented = 0;      // P 000102 20.00, 'Y'
  int lodgement = 0;      // R PI0001 117.50
  int group = 0;          // R group PI0002 10.00 + 20.00 + 30.00
  int differs = 0;        // P 000105 7.00, the bank shows 7.50
  int cardOne = 0;        // P 9.99 15.04.24 Stationery World
  int cardTwo = 0;        // P 9.99 15.04.24 Stationery World
  int gas = 0;            // P 25.00 16.04.24 Gas Board
  int water = 0;          // P 25.00 16.04.24 Water Co
  int unshown = 0;        // P 12.34 20.04.24 Phone Co, not on the statement
};

inline Records BuildBook(CompanyBook& book) {
  Records records;
  testing::StartTestCompany(book, "STMT", "Statement Test Ltd", {testing::kCurrentAccount, testing::kDepositAccount});
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");
  records.carriedCheque = AddUnpresentedItem(book, 1, Entry('P', "000090", 4700, 240320, "Old Supplier"));
  const int page = OpenNewPage(book);
  records.cheque = PostEntry(book, page, Entry('P', "000101", 5875, 240403, "Office Supplies"));
  records.presented = PostEntry(book, page, Entry('P', "000102", 2000, 240404, "Printers", 'Y'));
  records.lodgement = PostEntry(book, page, Entry('R', "PI0001", 11750, 240410, "J Smith"));
  records.group = PostBankingGroup(book, page,
                                   {Entry('R', "PI0002", 1000, 240411, "A Customer"),
                                    Entry('R', "", 2000, 240411, "B Customer"),
                                    Entry('R', "PI0002", 3000, 240411, "C Customer")});
  records.differs = PostEntry(book, page, Entry('P', "000105", 700, 240412, "Window Cleaner"));
  records.cardOne = PostEntry(book, page, Entry('P', "", 999, 240415, "Stationery World"));
  records.cardTwo = PostEntry(book, page, Entry('P', "", 999, 240415, "Stationery World"));
  records.gas = PostEntry(book, page, Entry('P', "", 2500, 240416, "Gas Board"));
  records.water = PostEntry(book, page, Entry('P', "", 2500, 240416, "Water Co"));
  records.unshown = PostEntry(book, page, Entry('P', "", 1234, 240420, "Phone Co"));
  return records;
}

// The April statement in the generic layout; the comment after each line
// says what the matching makes of it.
inline const char* const kAprilCsv =
    "Date,Description,Reference,Amount\n"
    "01/04/2024,CHEQUE,000090,-47.00\n"                // carried cheque
    "05/04/2024,CHEQUE,000101,-58.75\n"                // cheque
    "06/04/2024,CHEQUE,000102,-20.00\n"                // presented before
    "11/04/2024,COUNTER CREDIT,PI0001,117.50\n"        // lodgement
    "12/04/2024,PAID IN,PI0002,60.00\n"                // banking group
    "14/04/2024,CHEQUE,000105,-7.50\n"                 // amount differs
    "15/04/2024,CARD STATIONERY WORLD,,-9.99\n"        // not certain
    "15/04/2024,CARD STATIONERY WORLD,,-9.99\n"        // not certain
    "17/04/2024,DD GAS BOARD,,-25.00\n"                // payee tells
    "17/04/2024,DD WATER CO,,-25.00\n"                 // payee tells
    "30/04/2024,BANK CHARGES,,-5.00\n"                 // not in the books
    "30/04/2024,INTEREST,,0.12\n";                     // not in the books

// A shop whose statements went wrong before: entries the bank shows days
// late or a penny apart, a paying-in slip, a weekly window cleaner, a Post
// Office payment, and two wages of one amount every week.
struct ShopRecords {
  int royalMail = 0;   // P 8.40 01.05.24, the bank shows it on 09.05
  int viking = 0;      // P 112.35 02.05.24, on 12.05
  int adobe = 0;       // P 15.37 03.05.24, the bank takes 15.38
  int slip = 0;        // R group PI0007 250.00 + 200.00 + 150.00 of 05.05.24, three counter credits on 06.05
  int window = 0;      // P 35.00 06.05.24 Window Cleaning; the week after is not in the books
  int postOffice = 0;  // P 3.20 09.05.24, not on the statement
  int smith1 = 0;      // P 250.00 03.05.24 J Smith
  int jones1 = 0;      // P 250.00 03.05.24 A Jones
  int smith2 = 0;      // P 250.00 10.05.24 J Smith
  int jones2 = 0;      // P 250.00 10.05.24 A Jones
};

inline ShopRecords BuildShopBook(CompanyBook& book) {
  ShopRecords records;
  testing::StartTestCompany(book, "STMT", "Corner Shop Ltd", {testing::kCurrentAccount});
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetVatRate(book, 1, "S", 0, "Standard");
  const int page = OpenNewPage(book);
  records.royalMail = PostEntry(book, page, Entry('P', "", 840, 240501, "Royal Mail"));
  records.viking = PostEntry(book, page, Entry('P', "", 11235, 240502, "Viking Direct"));
  records.adobe = PostEntry(book, page, Entry('P', "", 1537, 240503, "Adobe Systems"));
  records.smith1 = PostEntry(book, page, Entry('P', "", 25000, 240503, "J Smith"));
  records.jones1 = PostEntry(book, page, Entry('P', "", 25000, 240503, "A Jones"));
  records.slip = PostBankingGroup(book, page,
                                  {Entry('R', "PI0007", 25000, 240505, "A Customer"),
                                   Entry('R', "", 20000, 240505, "B Customer"),
                                   Entry('R', "", 15000, 240505, "C Customer")});
  records.window = PostEntry(book, page, Entry('P', "", 3500, 240506, "Window Cleaning"));
  records.postOffice = PostEntry(book, page, Entry('P', "", 320, 240509, "Post Office"));
  records.smith2 = PostEntry(book, page, Entry('P', "", 25000, 240510, "J Smith"));
  records.jones2 = PostEntry(book, page, Entry('P', "", 25000, 240510, "A Jones"));
  return records;
}

// The first week of May as the bank showed it: the window cleaner.
inline const char* const kShopWeekCsv =
    "Date,Description,Reference,Amount\n"
    "06/05/2024,WINDOW CLEANING,,-35.00\n";

// The fortnight, overlapping that week.
inline const char* const kShopMayCsv =
    "Date,Description,Reference,Amount\n"
    "03/05/2024,ADOBE *CREATIVE CLOUD,,-15.38\n"   // possible: a penny apart
    "03/05/2024,FPO J SMITH WAGES,,-250.00\n"      // same date, the payee chooses
    "03/05/2024,FPO A JONES WAGES,,-250.00\n"
    "06/05/2024,COUNTER CREDIT,,250.00\n"          // possible: the three are the slip
    "06/05/2024,COUNTER CREDIT,,200.00\n"
    "06/05/2024,COUNTER CREDIT,,150.00\n"
    "06/05/2024,WINDOW CLEANING,,-35.00\n"         // imported with the week
    "09/05/2024,ROYAL MAIL,,-8.40\n"               // possible: 8 days after
    "10/05/2024,OVERDRAFT INTEREST,,-3.20\n"       // not certain, not the Post Office
    "10/05/2024,FPO J SMITH WAGES,,-250.00\n"
    "10/05/2024,FPO A JONES WAGES,,-250.00\n"
    "12/05/2024,VIKING DIRECT,,-112.35\n"          // possible: 10 days after
    "13/05/2024,WINDOW CLEANING,,-35.00\n";        // not in the books: new

// Writes the book as the installation in the current directory (with the
// shipped statement profiles) and fills the SharedState for company 1.
inline void InstallBook(const testing::TempInstallation& home, const CompanyBook& book,
                        const std::string& functionCode = "9") {
  std::string error;
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  testing::WriteFileBytes(home.File("STATEMENT.PRF"),
                          testing::ReadFileBytes(std::string(CASHBOOK_SOURCE_DIR) + "/data/STATEMENT.PRF"));
  testing::PrepareCompany(1, functionCode);
  Shared().headings[3] = "30.04.24";
}

// The presentation status of every transaction record, as now on file.
inline std::string Statuses(const testing::TempInstallation& home) {
  CompanyBook book;
  int companyRecord = 0;
  std::string error;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "STMT", book, companyRecord)));
  std::string statuses;
  for (std::size_t record = 1; record < book.trans.size(); ++record) {
    statuses += book.trans[record].presentation == '\0' ? ' ' : book.trans[record].presentation;
  }
  return statuses;
}

inline char StatusOf(const std::string& statuses, int record) {
  return record >= 1 && record <= static_cast<int>(statuses.size()) ? statuses[static_cast<std::size_t>(record - 1)]
                                                                    : '?';
}

}  // namespace cashbook::statement_fixture
