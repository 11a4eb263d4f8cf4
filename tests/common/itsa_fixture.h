// A small sole trader's books for the income tax update's tests.
#pragma once

#include <cstdint>

#include "common/company_details.h"
#include "common/posting.h"

namespace cashbook::itsa {

inline Posting Entry(int account, char chain, std::int32_t date, std::int32_t gross, std::int32_t vat, int vatCode,
              int nominal) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = "Someone";
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = vatCode;
  posting.nominalAccount = nominal;
  return posting;
}

// A year from April 2026 of a small trader: sales with VAT, a refund to a
// customer, purchases and a supplier's refund, motor costs used 80 % for
// the business, capital brought in, a split payment, and entries on both
// sides of the first quarter's end.
inline void BuildTrader(CompanyBook& book, bool vatRegistered) {
  StartCompanyBook(book, "SOLE", "Sole Trader");
  SetAccount(book, 1, "Current", 100000);
  SetAccount(book, 6, "Cash", 5000);
  SetVatRate(book, 1, "S", 2000, "Standard");
  SetVatRate(book, 5, "S", 2000, "Standard");
  SetVatRate(book, 10, "O", 0, "Outside");
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "MOT", "EX", "Motor", 5);
  SetNominal(book, 4, "CAP", "OR", "Capital", 10);
  SetNominal(book, 5, "INT", "OI", "Interest", 10);
  SetNominal(book, 6, "ADV", "EX", "Adverts", 5);
  CompanyDetails details;
  details.yearStartYear = 2026;
  details.yearStartMonth = 4;
  details.vatNumber = vatRegistered ? "562235987" : "";
  details.vatRegistered = vatRegistered;
  details.vatRegisteredRecorded = true;
  SetCompanyDetails(book.company, details);

  const int april = OpenNewPage(book);
  PostEntry(book, april, Entry(1, 'R', 260405, 99900, 16650, 1, 1));  // 5 April: the tax year before
  PostEntry(book, april, Entry(1, 'R', 260406, 12000, 2000, 1, 1));   // the first day
  PostEntry(book, april, Entry(1, 'P', 260410, 2400, 400, 1, 1));     // a refund to a customer
  PostEntry(book, april, Entry(1, 'P', 260411, 6000, 1000, 1, 2));
  PostEntry(book, april, Entry(1, 'R', 260412, 1200, 200, 1, 2));     // a supplier's refund
  PostEntry(book, april, Entry(6, 'P', 260413, 1234, 0, 10, 3));      // motor, 80 % allowable
  PostEntry(book, april, Entry(1, 'R', 260414, 50000, 0, 10, 4));     // capital: not reported
  PostEntry(book, april, Entry(1, 'R', 260415, 37, 0, 10, 5));
  Posting head = Entry(1, 'P', 260420, 0, 0, 5, 6);
  PostSplit(book, april, head, {{6, 3600, 600, 5, "adverts"}, {3, 1000, 0, 10, "parking"}});
  while (OpenNewPage(book) < 4) {
  }
  const int july = 4;
  PostEntry(book, july, Entry(1, 'R', 260705, 600, 100, 1, 1));   // the quarter's last day
  PostEntry(book, july, Entry(1, 'R', 260706, 6000, 1000, 1, 1));  // the day after
  // Last year's cheque carried unpresented: an entry of last year.
  AddUnpresentedItem(book, 1, Entry(1, 'P', 260320, 7000, 0, 10, 2));
}

}  // namespace cashbook::itsa
