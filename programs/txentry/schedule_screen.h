// The schedule of standing orders and direct debits in the posting
// program (common/schedule.h keeps the file DATA/SCHEDULE<CODE>).
//
// F4 on the account list opens the list of the company's orders: account,
// side, payee, nominal account, VAT code, amount, first date, how often,
// last date and the latest due date posted, with the chosen order's
// reference and next due date under the list.  A adds an order, C or Enter
// changes the chosen one, D deletes it after Y; F3 posts what is due.  An
// order is typed on a form with the entry form's editors and checks: an
// account in use, a nominal account in use with a VAT code of its section,
// an amount field, dates as the entry form takes them (a first date before
// the financial year is taken: an order may have started earlier).  Every
// change is written to the file at once through the schedule's own writer;
// a changed order keeps what it remembers of its postings (POSTED TO), so
// that nothing posted before is posted again.  A schedule file that cannot
// be read is named and left as it is: the list does not open.
#pragma once

#include "common/books.h"

namespace cashbook::txentry {

// Posts the orders due up to today, after Y, and says how many were
// posted and the first one that was not.
void PostDueFromSchedule(Books& books);

// The list of orders, until Escape.
void RunScheduleScreen(Books& books);

}  // namespace cashbook::txentry
