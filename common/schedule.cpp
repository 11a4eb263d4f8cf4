/*
 * Turns a company's schedule text into standing orders and back, works out when they fall due and
 * posts those entries to the books. ParseSchedule converts the fields of a line and puts the order
 * to StandingOrderRefusal; FormatSchedule writes the same layout. PostDueEntries takes dates from
 * DueDates, sorts them into refused, found in the books and to be posted, posts the last group as
 * one batch and then saves the schedule. That order matters: postedTo moves on after the batch has
 * ended, so a run that stops early leaves its dates to be tried again. PostDueCommand wraps this
 * for the command line.
 */
#include "common/schedule.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <set>
#include <sstream>
#include <tuple>

#include "common/books.h"
#include "common/books_check.h"
#include "common/bar_fields.h"
#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/vat_filed.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

constexpr std::size_t kLargestScheduleFile = 4u << 20;
// ParseSchedule compares the field count with this before it indexes fields[0] to fields[10], so
// it must change together with the line layout in FormatSchedule.
constexpr int kFieldCount = 11;

// FormatSchedule puts this text in front of the orders. A Schedule holds orders and no comments,
// so remarks typed into the file by hand are lost when it is rewritten.
const char* const kScheduleHeading =
    "# Standing orders and direct debits, posted when due by \"post what is\n"
    "# due\" (F3 on the account list of receipts and payments) or by\n"
    "# cashbook --company N --post-due [--until YYYY-MM-DD], and kept on the\n"
    "# screen of F4 there or in this file.  One order a line:\n"
    "#\n"
    "#   ACCOUNT | SIDE | PAYEE | REFERENCE | NOMINAL | VAT CODE | AMOUNT |\n"
    "#   FIRST | EVERY | LAST | POSTED TO\n"
    "#\n"
    "# ACCOUNT B1-B5 or C1-C5; SIDE P payment, R receipt; NOMINAL the\n"
    "# account's code; VAT CODE empty: the nominal account's; AMOUNT pounds,\n"
    "# VAT included.  Dates YYYY-MM-DD.  EVERY is \"N weeks\", \"N months\"\n"
    "# (on the first date's day, or the last day of a shorter month) or\n"
    "# \"day D\" (day D of every month, its last day when shorter).  LAST may\n"
    "# be empty.  POSTED TO is the latest due date posted: nothing on or\n"
    "# before it is posted again.  Lines starting with # are comments.\n";

// False for an empty text, so a caller that also limits the length can pass the text to std::stoi
// without it throwing.
bool AllDigits(const std::string& text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool Known(const CalendarDate& date) { return date.year != 0; }

// Orders by year, then month, then day. An absent date has year 0 and so comes before a real one.
int Compare(const CalendarDate& a, const CalendarDate& b) {
  return std::tie(a.year, a.month, a.day) < std::tie(b.year, b.month, b.day)   ? -1
         : std::tie(a.year, a.month, a.day) == std::tie(b.year, b.month, b.day) ? 0
                                                                                 : 1;
}

// Pounds into pence: digits, at most two decimals, no sign.
bool ParsePounds(const std::string& text, std::int32_t& pence) {
  const std::size_t point = text.find('.');
  const std::string whole = text.substr(0, point);
  // Without a point, point + 1 would wrap round to 0 and take the whole text as the fraction,
  // hence the separate case.
  const std::string fraction = point == std::string::npos ? "" : text.substr(point + 1);
  // Seven digits of pounds keep the result within 32 bits: the largest, 9999999.99, is 999,999,999
  // pence. "12." and ".50" are both refused, as a point needs digits on either side.
  if (!AllDigits(whole) || whole.size() > 7 || fraction.size() > 2 ||
      (!fraction.empty() && !AllDigits(fraction)) || (point != std::string::npos && fraction.empty())) {
    return false;
  }
  // A single decimal counts tens of pence: "12.5" gives 12 * 100 + 5 * 10 = 1250, while "12.05"
  // gives 1205.
  pence = std::stoi(whole) * 100 + (fraction.empty() ? 0 : std::stoi(fraction) * (fraction.size() == 1 ? 10 : 1));
  return true;
}

// Takes the letter form or the plain number and returns 0 for anything else. The C accounts follow
// the bank accounts, so C2 is kBankAccountCount + 2. AccountText is the way back and writes the
// letter form even when the file had a number.
int AccountOfText(const std::string& written) {
  const std::string text = ToUpper(written);
  if (text.size() == 2 && (text[0] == 'B' || text[0] == 'C') && text[1] >= '1' && text[1] <= '5') {
    return (text[0] == 'B' ? 0 : kBankAccountCount) + (text[1] - '0');
  }
  if (AllDigits(text) && text.size() <= 2) {
    const int number = std::stoi(text);
    return number >= 1 && number <= kAccountCount ? number : 0;
  }
  return 0;
}

std::string AccountText(int account) {
  return std::string(1, account <= kBankAccountCount ? 'B' : 'C') +
         std::to_string(account <= kBankAccountCount ? account : account - kBankAccountCount);
}

// Fills in every and interval as it reads, so the order may be partly changed when the result is
// false; ParseSchedule then drops it. Exactly two words are taken: "day 31" gives kDayOfMonth with
// 31, "2 weeks" gives kWeeks with 2.
bool ParseEvery(const std::string& written, StandingOrder& order) {
  std::istringstream words(ToUpper(Trim(written, kBlanksAndTabs)));
  std::string first, second, rest;
  if (!(words >> first >> second) || (words >> rest)) return false;
  if (first == "DAY" && AllDigits(second) && second.size() <= 2) {
    order.every = StandingOrder::Every::kDayOfMonth;
    order.interval = std::stoi(second);
    return order.interval >= 1 && order.interval <= 31;
  }
  if (!AllDigits(first) || first.size() > 2) return false;
  order.interval = std::stoi(first);
  if (second == "WEEK" || second == "WEEKS") {
    order.every = StandingOrder::Every::kWeeks;
  } else if (second == "MONTH" || second == "MONTHS") {
    order.every = StandingOrder::Every::kMonths;
  } else {
    return false;
  }
  return order.interval >= 1;
}

// The nominal account an order names (its code, or its number), 0 when it
// is not in use.
int OrderNominal(const std::string& written) {
  const std::string wanted = ToUpper(Trim(written, kBlanksAndTabs));
  const auto& table = Shared().nominalTable;
  // Codes are searched before numbers, so an account whose code is itself a number wins: "12"
  // finds the code 12 in slot 40 before slot 12 is considered.
  for (int n = 1; n <= kNominalCount; ++n) {
    if (InUse(table[static_cast<std::size_t>(n)]) &&
        ToUpper(TrimRight(TextOf(table[static_cast<std::size_t>(n)].code))) == wanted) {
      return n;
    }
  }
  if (AllDigits(wanted) && wanted.size() <= 3) {
    const int number = std::stoi(wanted);
    if (number >= 1 && number <= kNominalCount && InUse(table[static_cast<std::size_t>(number)])) return number;
  }
  return 0;
}

std::string FileName() { return CompanyFileName(kScheduleStem); }

// The payee as the duplicate check compares it.
std::string Folded(const std::string& text) { return ToUpper(Trim(text, kBlanksAndTabs)); }

}  // namespace

std::string EveryText(const StandingOrder& order) {
  switch (order.every) {
    case StandingOrder::Every::kWeeks: return std::to_string(order.interval) + (order.interval == 1 ? " week" : " weeks");
    case StandingOrder::Every::kMonths:
      return std::to_string(order.interval) + (order.interval == 1 ? " month" : " months");
    case StandingOrder::Every::kDayOfMonth: return "day " + std::to_string(order.interval);
  }
  return "";
}

// The first failed test is the one reported. The texts must already be in code page 437, one byte
// a character, because the length limits count bytes.
std::string StandingOrderRefusal(const StandingOrder& order) {
  if (order.account < 1 || order.account > kAccountCount) return "the account is not B1 to B5 or C1 to C5";
  if (order.side != 'P' && order.side != 'R') return "the side is not P or R";
  for (const std::string* field : {&order.payee, &order.reference, &order.nominal}) {
    // A bar inside a field would split it in two when the saved line is read back; a line break,
    // caught by the next test, would cut the order short.
    if (field->find('|') != std::string::npos) return "a field holds \"|\", which separates the fields";
    // Without the cast, characters above 127 would be negative where char is signed and would
    // count as control characters.
    if (std::any_of(field->begin(), field->end(), [](char c) { return static_cast<unsigned char>(c) < 32; })) {
      return "a field holds a control character";
    }
  }
  if (Trim(order.payee, kBlanksAndTabs).empty()) return "the payee is missing";
  if (order.payee.size() > 20) return "the payee is longer than 20 characters";
  if (order.reference.size() > 9) return "the reference is longer than 9 characters";
  if (Trim(order.nominal, kBlanksAndTabs).empty()) return "the nominal account is missing";
  if (order.vatCode < 0 || order.vatCode > kVatCodeCount) return "the VAT code is not 1 to 10";
  if (order.amount <= 0) return "the amount must be more than 0";
  if (!Known(order.first)) return "the first date is missing";
  if (order.interval < 1 || (order.every == StandingOrder::Every::kDayOfMonth && order.interval > 31)) {
    return "every is not N weeks, N months or day 1 to 31";
  }
  // A last date equal to the first is allowed and makes the order due at most once.
  if (Known(order.last) && Compare(order.last, order.first) < 0) return "the last date is before the first";
  return "";
}

Status ParseSchedule(const std::string& text, const std::string& name, Schedule& schedule) {
  schedule = Schedule{};
  std::vector<BarFieldsLine> lines;
  if (Status split = SplitBarFieldLines(text, name, lines); !split) return split;
  // The orders are gathered here and handed over at the end, so a bad line leaves the caller with
  // an empty schedule and not with the orders above it.
  Schedule read;
  for (BarFieldsLine& record : lines) {
    const std::vector<std::string>& fields = record.fields;
    auto fail = [&](const std::string& why) { return BarFieldError(name, record.number, why); };
    if (fields.size() != kFieldCount) {
      return fail(std::to_string(fields.size()) + " fields where an order has " + std::to_string(kFieldCount));
    }
    StandingOrder order;
    order.account = AccountOfText(fields[0]);
    if (order.account == 0) return fail("the account \"" + fields[0] + "\" is not B1 to B5 or C1 to C5");
    const std::string side = ToUpper(fields[1]);
    if (side != "P" && side != "R") return fail("the side \"" + fields[1] + "\" is not P or R");
    order.side = side[0];
    // The conversion comes before StandingOrderRefusal so that its limits count characters: a
    // pound sign takes two bytes in UTF-8 and one in code page 437. A text returned by the
    // conversion is the reason it failed.
    for (auto [utf8, out, what] : {std::tuple{&fields[2], &order.payee, "the payee"},
                                   std::tuple{&fields[3], &order.reference, "the reference"},
                                   std::tuple{&fields[4], &order.nominal, "the nominal account"}}) {
      if (const std::string why = platform::Utf8FieldToCp437(*utf8, *out); !why.empty()) {
        return fail(std::string(what) + " " + why);
      }
    }
    if (!fields[5].empty()) {
      // Codes above the upper limit but within two digits get through here and are refused by
      // StandingOrderRefusal.
      if (!AllDigits(fields[5]) || fields[5].size() > 2 || std::stoi(fields[5]) < 1) {
        return fail("the VAT code \"" + fields[5] + "\" is not 1 to 10");
      }
      order.vatCode = std::stoi(fields[5]);
    }
    if (!ParsePounds(fields[6], order.amount)) return fail("the amount \"" + fields[6] + "\" is not pounds and pence");
    if (!ParseIsoDate(fields[7], order.first)) return fail("the first date \"" + fields[7] + "\" is not YYYY-MM-DD");
    if (!ParseEvery(fields[8], order)) {
      return fail("every \"" + fields[8] + "\" is not \"N weeks\", \"N months\" or \"day D\"");
    }
    if (!fields[9].empty() && !ParseIsoDate(fields[9], order.last)) {
      return fail("the last date \"" + fields[9] + "\" is not YYYY-MM-DD");
    }
    if (!fields[10].empty() && !ParseIsoDate(fields[10], order.postedTo)) {
      return fail("posted to \"" + fields[10] + "\" is not YYYY-MM-DD");
    }
    // Catches what the separate fields let through, such as an amount of 0.00 or a last date
    // before the first.
    if (const std::string why = StandingOrderRefusal(order); !why.empty()) return fail(why);
    read.orders.push_back(std::move(order));
  }
  schedule = std::move(read);
  return Status::Ok();
}

std::string FormatSchedule(const Schedule& schedule) {
  std::string text = kScheduleHeading;
  for (const StandingOrder& order : schedule.orders) {
    // A vatCode of 0 is written as an empty field, which ParseSchedule leaves at 0 again.
    text += AccountText(order.account) + " | " + order.side + " | " + platform::Cp437ToUtf8(order.payee) + " | " +
            platform::Cp437ToUtf8(order.reference) + " | " + platform::Cp437ToUtf8(order.nominal) + " | " +
            (order.vatCode > 0 ? std::to_string(order.vatCode) : "") + " | " + PoundsText(order.amount) + " | " +
            IsoDateText(order.first) + " | " + EveryText(order) + " | " + IsoDateText(order.last) + " | " +
            IsoDateText(order.postedTo) + "\n";
  }
  return text;
}

std::vector<CalendarDate> DueDates(const StandingOrder& order, const CalendarDate& after, const CalendarDate& until) {
  std::vector<CalendarDate> out;
  // An interval of 0 would give a step of 0 and a loop that does not advance, so such an order has
  // no dates.
  if (order.interval < 1 || !Known(order.first)) return out;
  CalendarDate end = until;
  if (Known(order.last) && Compare(order.last, end) < 0) end = order.last;
  auto wanted = [&](const CalendarDate& date) {
    return Compare(date, order.first) >= 0 && (!Known(after) || Compare(date, after) > 0);
  };
  const int endDays = DaysOf(end);
  if (order.every == StandingOrder::Every::kWeeks) {
    const int step = 7 * order.interval;
    // With first on day 100, a step of 14 and after on day 120, (20 / 14 + 1) * 14 = 28 leads to
    // day 128. If after is itself a due date, 128, the result is 142, so it is not returned again.
    int days = DaysOf(order.first);
    // Straight to the first date after `after`.
    if (Known(after) && DaysOf(after) >= days) days += ((DaysOf(after) - days) / step + 1) * step;
    for (; days <= endDays; days += step) out.push_back(DateOfDays(days));
    return out;
  }
  // Month by month from the first date's month: the first date's day (or
  // the chosen day), cut to the month's length.
  const int wantedDay = order.every == StandingOrder::Every::kMonths ? order.first.day : order.interval;
  const int step = order.every == StandingOrder::Every::kMonths ? order.interval : 1;
  // k counts from the first date's month and not from the previous due date, so a short month does
  // not pull later dates back: 31 January is followed by 28 February and then by 31 March.
  for (int k = 0;; k += step) {
    // For a first date in November 2023 and k = 3, months is 10 + 3 = 13, which gives year 2023 +
    // 1 and month 1 + 1, February 2024; day 31 is then cut to 29.
    const int months = order.first.month - 1 + k;
    CalendarDate date{order.first.year + months / 12, months % 12 + 1, 0};
    date.day = std::min(wantedDay, DaysInMonth(date.year, date.month));
    if (DaysOf(date) > endDays) break;
    // Candidates before the first date do come up: "day 5" with a first date of 20 January starts
    // at 5 January, which is dropped, and 5 February is the first one due.
    if (wanted(date)) out.push_back(date);
  }
  return out;
}

Status LoadSchedule(Schedule& schedule) {
  schedule = Schedule{};
  std::string text;
  if (const Status read = platform::ReadFileText(FileName(), kLargestScheduleFile, text); !read) {
    // Other failures are handed back: taken for an empty schedule, they would make a posting run
    // do nothing and report success.
    if (read.code() == platform::error::kFileNotFound) return Status::Ok();
    return read;
  }
  return ParseSchedule(text, FileName(), schedule);
}

Status SaveSchedule(const Schedule& schedule) {
  // The failure number is kept as the status code, which PostDueCommand compares with kDiskFull to
  // choose its exit status.
  if (const int failure = platform::ReplaceWholeFile(FileName(), FormatSchedule(schedule))) {
    return Status::Error(WriteFailureText(FileName(), failure) + ": the schedule is not written", failure);
  }
  return Status::Ok();
}

Status PostDueEntries(Books& books, Schedule& schedule, const CalendarDate& until, DueReport& report) {
  report = DueReport{};
  std::vector<FiledVatPeriod> filed;
  if (const Status read = LoadFiledVatPeriods(filed); !read) return read;
  struct Due {
    std::size_t order;
    CalendarDate date;
    Posting posting;
  };
  std::vector<Due> due;
  // The dates reached are kept apart from the schedule until the batch has ended, so an early
  // return leaves postedTo as it was.
  std::vector<CalendarDate> reached(schedule.orders.size());
  for (std::size_t i = 0; i < schedule.orders.size(); ++i) reached[i] = schedule.orders[i].postedTo;
  // The entries already in the books, by account, side, date, amount and
  // payee: a due date whose entry is there was posted by a run whose
  // schedule was not written.
  std::set<std::tuple<int, char, std::int32_t, std::int32_t, std::string>> inBooks;
  std::set<int> pagesRead;
  auto readPage = [&](int account, int page) {
    // The key is unique while account numbers stay below 16: page 3 of account 7 is 3 * 16 + 7 =
    // 55. A page already read for that account is skipped.
    if (!pagesRead.insert(page * 16 + account).second) return;
    for (char chain : {'R', 'P'}) {
      for (int record : books.ChainRecords(PageRecordNumber(page, account), chain)) {
        TranRecord tran;
        if (!GetTran(record, tran)) continue;
        // The set holds what the books had before this batch. Entries waiting in due are not
        // added, so two like orders falling on the same day do not cancel each other.
        inBooks.emplace(account, chain, tran.date, tran.gross, Folded(TextOf(tran.payee)));
      }
    }
  };
  for (std::size_t i = 0; i < schedule.orders.size(); ++i) {
    const StandingOrder& order = schedule.orders[i];
    const std::string name = TrimRight(order.payee) + " " + PoundsText(order.amount) + " on ";
    for (const CalendarDate& date : DueDates(order, order.postedTo, until)) {
      const std::int32_t stored = StoredDate(date);
      const std::string refusal = stored == 0 ? "the date is outside the years the cashbook holds"
                                              : books.DateRefusal(stored);
      if (!refusal.empty()) {
        report.notPosted.push_back(name + IsoDateText(date) + ": " + refusal);
        // Before the year: the later dates go on; after it: they wait.
        if (books.PageOf(stored) == 0 && stored != 0 && books.YearKnown() &&
            Compare(date, DateOfStored(FirstDateOfPage(books.Details(), 1))) > 0) {
          break;
        }
        // reached is not moved here, but when a later date of the same order is posted, postedTo
        // passes this one and it does not come up again.
        continue;
      }
      Posting posting;
      posting.account = order.account;
      posting.chain = order.side;
      posting.date = stored;
      posting.payee = order.payee;
      posting.reference = order.reference;
      posting.gross = order.amount;
      posting.nominalAccount = OrderNominal(order.nominal);
      if (posting.nominalAccount == 0) {
        report.notPosted.push_back(name + IsoDateText(date) + ": the nominal account " + order.nominal +
                                   " has not been created");
        // Leaving the loop, instead of going on to the next date, keeps postedTo before this one,
        // so the next run tries it again. The two breaks below do the same.
        break;
      }
      posting.vatCode = order.vatCode > 0 ? order.vatCode
                                          : Shared().nominalTable[static_cast<std::size_t>(posting.nominalAccount)].vatCode;
      // The VAT is worked out from the rate held at the time of posting, as the order stores none.
      // A code outside the range is not looked up and leaves vat at its initial value.
      if (posting.vatCode >= 1 && posting.vatCode <= kVatCodeCount) {
        posting.vat = VatInGross(posting.gross, Shared().vatTable[static_cast<std::size_t>(posting.vatCode)].rate);
      }
      posting.presentation = ' ';
      if (const Status checked = books.Check(posting, {}); !checked) {
        report.notPosted.push_back(name + IsoDateText(date) + ": " + checked.text());
        break;
      }
      if (const auto period = FiledPeriodOfDate(filed, books.Details(), stored)) {
        report.notPosted.push_back(name + IsoDateText(date) + ": " + FiledPeriodText(*period));
        break;
      }
      readPage(order.account, books.PageOf(stored));
      if (inBooks.count({order.account, order.side, stored, order.amount, Folded(order.payee)}) > 0) {
        ++report.foundInBooks;
      } else {
        due.push_back({i, date, posting});
      }
      // Moved for an entry found in the books as well as for one waiting in due. The dates come in
      // ascending order, so the last one set is the latest.
      reached[i] = date;
    }
  }
  // The whole batch is measured before the first entry is written, so a lack of room leaves the
  // books as they were.
  if (Status room = books.CheckRoom(static_cast<int>(due.size())); !room) return room;
  if (!due.empty()) {
    if (Status begun = books.BeginBatch(); !begun) return begun;
    for (const Due& entry : due) {
      int record = 0;
      // The batch is closed all the same, and its own result dropped, so that the caller gets the
      // reason Post gave. Entries written before the failure are found through inBooks on the next
      // run.
      if (Status posted = books.Post(entry.posting, {}, record); !posted) {
        (void)books.EndBatch();
        return posted;
      }
    }
    if (Status ended = books.EndBatch(); !ended) return ended;
    // Set after the batch has ended well, so a failed status with posted above 0 means that the
    // schedule could not be saved.
    report.posted = static_cast<int>(due.size());
  }
  bool moved = false;
  for (std::size_t i = 0; i < schedule.orders.size(); ++i) {
    if (Compare(reached[i], schedule.orders[i].postedTo) != 0) {
      schedule.orders[i].postedTo = reached[i];
      moved = true;
    }
  }
  // Dates merely found in the books count as moved too, which brings a schedule left behind by a
  // stopped run up to date. With nothing moved the file is not rewritten.
  return moved ? SaveSchedule(schedule) : Status::Ok();
}

int PostDueCommand(const CalendarDate& until, std::ostream& out, std::ostream& err) {
  if (const Status refused = RefuseUnfinishedWrite(); !refused) {
    err << "cashbook: " << refused.text() << "\n";
    return platform::kExitYearEndInterrupted;
  }
  ResetProgramState();
  ScreenInit();
  Books books;
  try {
    OpenDataFiles();
    LoadNominalTable();
    LoadVatTable();
    books.Open(CompanyFileName("LOG"));
    Schedule schedule;
    if (const Status loaded = LoadSchedule(schedule); !loaded) {
      CloseAllFiles();
      err << "cashbook: " << loaded.text() << "; nothing was posted\n";
      return platform::kExitDataError;
    }
    // PostDueEntries does not make this check itself, so it has to pass before the call.
    if (const Status sound = books.CheckBeforeWriting(); !sound) {
      CloseAllFiles();
      err << "cashbook: " << sound.text() << "; nothing was posted\n";
      return platform::kExitDataError;
    }
    const CalendarDate end = until.year != 0 ? until : platform::CurrentConsole().Today();
    DueReport report;
    const Status status = PostDueEntries(books, schedule, end, report);
    CloseAllFiles();
    // The lines hold payees in code page 437 and are converted for output. They are printed before
    // the status is looked at, so refused dates are shown even when the batch failed.
    for (const std::string& line : report.notPosted) out << "Not posted: " << platform::Cp437ToUtf8(line) << "\n";
    out << "Posted " << report.posted << (report.posted == 1 ? " entry" : " entries") << " due up to "
        << IsoDateText(end);
    if (report.foundInBooks > 0) out << "; " << report.foundInBooks << " found in the books already";
    out << "; pages in use: " << books.OpenPages() << "\n";
    if (!status) {
      err << "cashbook: " << status.text() << "\n";
      // With posted above 0 the entries are in the books and the schedule is not written. A full
      // disk gets the same exit status even when posted is 0.
      if (report.posted > 0 || status.code() == platform::error::kDiskFull) return platform::kExitCannotWrite;
      return status.code() == books_error::kFileError ? platform::kExitAborted : platform::kExitDataError;
    }
    return platform::kExitNormal;
  } catch (const platform::PackageEnd& end) {
    err << "cashbook: a file error stopped the posting of the due entries (" << FileLayer().CurrentOperation
        << "); run the integrity check\n";
    // A normal status is replaced, because the posting did not run to its end and must not look
    // like success.
    return end.status == platform::kExitNormal ? platform::kExitAborted : end.status;
  } catch (const platform::RuntimeError& error) {
    CloseAllFiles();
    err << "cashbook: run-time error " << error.number << ": " << error.message << "\n";
    return platform::kExitRuntimeError;
  }
}

}  // namespace cashbook
