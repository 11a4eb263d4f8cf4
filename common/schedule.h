// Standing orders and direct debits: a company's schedule of entries that
// recur (a payee, an account and side, a nominal account, VAT code and
// amount, from a first date every N weeks, every N months or on a day of
// every month, up to an optional last date), posted when they fall due
// through the posting library like every other entry.  The statement
// import then matches them as it matches any entry.
//
// The schedule is the text file "SCHEDULE" + company code in the data
// directory, UTF-8, one order a line, fields separated by "|":
//
//   ACCOUNT | SIDE | PAYEE | REFERENCE | NOMINAL | VAT CODE | AMOUNT |
//   FIRST | EVERY | LAST | POSTED TO
//
//   ACCOUNT    B1 to B5, C1 to C5 (or 1 to 10)
//   SIDE       P payment or R receipt
//   PAYEE      20 characters; REFERENCE 9 characters, may be empty
//   NOMINAL    the nominal account's code; VAT CODE empty: its VAT code
//   AMOUNT     pounds, VAT included (the VAT follows from the rate)
//   FIRST      YYYY-MM-DD, the first date the order falls due
//   EVERY      "N weeks", "N months" (the first date's day, or the last
//              day of a shorter month), or "day D" (day D of every month,
//              the month's last day when it is shorter)
//   LAST       YYYY-MM-DD or empty: the last date it may fall due
//   POSTED TO  YYYY-MM-DD or empty: the latest due date posted
//
// What has been posted is remembered by POSTED TO: a due date on or
// before it is never posted again, so posting what is due twice posts it
// once.  The entries are posted first, then the schedule is written with
// the dates they reached; should it not be written (a full disk, a killed
// process), the next run finds each due date's entry in the books (same
// account, side, date, amount and payee) and counts it as posted instead
// of posting it again.  A due date outside the financial year (before it,
// or in a year closed by a year end) is not posted and is reported; the
// dates after it go on.  A due date after the year, or one the books
// refuse (a VAT period whose return was filed, a nominal account not in
// use), ends that order's run: it and the later dates wait.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/status.h"
#include "services/dates.h"

namespace cashbook {

class Books;

inline constexpr const char* kScheduleStem = "SCHEDULE";

// Dates are CalendarDate (services/dates.h): DaysOf and DateOfDays for the
// sums, IsoDateText and ParseIsoDate for the file, StoredDate and
// DateOfStored for the data files.

struct StandingOrder {
  enum class Every { kWeeks, kMonths, kDayOfMonth };
  int account = 1;
  char side = 'P';
  std::string payee;      // code page 437
  std::string reference;  // code page 437
  std::string nominal;    // the nominal account's code as written
  int vatCode = 0;        // 0 = the nominal account's
  std::int32_t amount = 0;  // pence, VAT included
  CalendarDate first;
  Every every = Every::kMonths;
  int interval = 1;  // N weeks or months; the day for kDayOfMonth
  CalendarDate last;      // year 0: none
  CalendarDate postedTo;  // year 0: nothing posted yet
};

struct Schedule {
  std::vector<StandingOrder> orders;
};

Status ParseSchedule(const std::string& text, const std::string& name, Schedule& schedule);
std::string FormatSchedule(const Schedule& schedule);
// Why an order cannot be kept as it stands, "" when it can.
std::string StandingOrderRefusal(const StandingOrder& order);
// "1 week", "3 months", "day 31".
std::string EveryText(const StandingOrder& order);

// The dates an order falls due after `after` (year 0: from its first date)
// up to and including `until`, in order; never past its last date.
std::vector<CalendarDate> DueDates(const StandingOrder& order, const CalendarDate& after, const CalendarDate& until);

// The schedule of the company whose data files are open (a missing file
// is an empty schedule; anything but a regular file, or a bad line, is an
// error naming it), and writing it back whole.
Status LoadSchedule(Schedule& schedule);
Status SaveSchedule(const Schedule& schedule);

// What posting the due entries did.
struct DueReport {
  int posted = 0;
  int foundInBooks = 0;           // due dates whose entry the books held already
  std::vector<std::string> notPosted;  // one line per due date not posted, with why
};

// Posts every entry due up to `until` on the open books (Books::Open and
// CheckBeforeWriting done): checked first, all together (room in the
// transaction file), then posted as one batch, then the schedule's posted
// dates moved on and the schedule written.  A refusal of the books or a
// file error leaves nothing posted or a stopped batch, as --post does, and
// is the status returned; the schedule is written only when every entry
// is in the books.
Status PostDueEntries(Books& books, Schedule& schedule, const CalendarDate& until, DueReport& report);

// cashbook --company N --post-due [--until YYYY-MM-DD] on the company of
// the SharedState (its data files not yet open).  Exit status 0 posted
// (or nothing due), 65 a bad schedule or books that refuse it (nothing
// posted), 1 a file error on the way, 73 when the entries are posted but
// the schedule could not be written (the next run finds them in the
// books).  `until` year 0: today.
int PostDueCommand(const CalendarDate& until, std::ostream& out, std::ostream& err);

}  // namespace cashbook
