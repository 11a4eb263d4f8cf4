/*
 * Adds up the cashbook entries of a tax period by income tax category, and converts the tax years,
 * quarters and dates this needs. BuildPeriodSummary feeds each book to one SummaryBuilder, which
 * walks from account to page to entry to analysis line and gathers a figure for each nominal code.
 * Once the last book is in, the figures are sorted, their private shares worked out and the
 * category totals made. Figures are keyed by code because account numbers may differ between
 * books, and the first book given decides the chart order. Dates are YYYYMMDD numbers, so they
 * compare in calendar order, with 0 for none.
 */
#include "common/itsa_summary.h"

#include <cctype>
#include <cstdio>
#include <algorithm>
#include <map>
#include <set>

#include "common/company_details.h"
#include "services/dates.h"

namespace cashbook::itsa {
namespace {

// False for empty text, so a true result means stoi has digits to read.
bool Digits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string Trimmed(const std::string& text) {
  std::size_t end = text.size();
  while (end > 0 && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(0, end);
}

bool ValidDay(int year, int month, int day) { return IsValidDate({year, month, day}); }

// The share of `amount` (pence) at `percent`, rounded half away from zero.
long long Share(long long amount, int percent) {
  // Integer division cuts towards zero, so half is added to the size and the sign put back: 1005
  // at 50 % is 50250, giving 503, and -1005 gives -503.
  const long long scaled = amount * percent;
  return scaled >= 0 ? (scaled + 50) / 100 : -((-scaled + 50) / 100);
}

// Call Add for each book, then Finish once: Finish adds into the category totals, so a second call
// would count them twice. The map and the books are held by reference or pointer and must outlive
// the builder's use.
class SummaryBuilder {
 public:
  SummaryBuilder(const CategoryMap& map, const Period& period, bool netOfVat) : map_(map) {
    summary_.period = period;
    summary_.netOfVat = netOfVat;
  }

  void Add(const CompanyBook& book) {
    if (first_ == nullptr) first_ = &book;
    book_ = &book;
    // Looked up afresh for each book, since the numbers belong to that book's own chart.
    transferOut_ = TransferAccount(StoredTransferOutAccount(book.company), "TRO");
    transferIn_ = TransferAccount(StoredTransferInAccount(book.company), "TRI");
    const Period year = FinancialYearOf(book.company);
    if (year.start != 0 && (yearBegin_ == 0 || year.start < yearBegin_)) yearBegin_ = year.start;
    for (int account = 1; account <= kAccountCount; ++account) {
      int number = account;
      // Pages already visited, so that a damaged chain leading back to itself ends instead of
      // counting its entries again.
      std::set<int> seen;
      while (number > 0 && number < static_cast<int>(book.pages.size()) && seen.insert(number).second) {
        const PageRecord& page = book.pages[static_cast<std::size_t>(number)];
        Chain(true, page.firstReceipt, page.receiptTally);
        Chain(false, page.firstPayment, page.paymentTally);
        number = page.nextPage;
      }
    }
  }

  PeriodSummary Finish() {
    // Chart order of the first book (the current year); a code only a
    // closed year has, after them, by its number there.
    std::map<std::string, int> chartOrder;
    if (first_ != nullptr) {
      for (int number = 1; number <= kNominalCount; ++number) {
        const NominalRecord& account = first_->nominals[static_cast<std::size_t>(number)];
        // try_emplace keeps the first, lowest number when two accounts in use share a code.
        if (InUse(account)) chartOrder.try_emplace(Trimmed(TextOf(account.code)), number);
      }
    }
    std::stable_sort(order_.begin(), order_.end(), [&](const std::string& a, const std::string& b) {
      const auto rank = [&](const std::string& code) {
        const auto found = chartOrder.find(code);
        // A code missing from the first chart ranks past the chart's last number: number 5 in a
        // closed year becomes kNominalCount + 5.
        return found != chartOrder.end() ? found->second : kNominalCount + figures_[code].number;
      };
      return rank(a) < rank(b);
    });
    for (const std::string& code : order_) {
      AccountFigure& figure = figures_[code];
      if (IsExpense(figure.category.category)) {
        // Taken as the remainder, so both parts add up to the amount: 10001 pence at 80 % allows
        // 8001 and leaves 2000 disallowable.
        figure.disallowable = figure.amount - Share(figure.amount, figure.category.allowablePercent);
      }
      CategoryFigure& total = summary_.categories[static_cast<std::size_t>(figure.category.category)];
      total.amount += figure.amount;
      total.disallowable += figure.disallowable;
      summary_.accounts.push_back(figure);
    }
    summary_.booksBegin = yearBegin_ != 0 ? yearBegin_ : entryBegin_;
    return summary_;
  }

 private:
  // The account of one half of a transfer between the company's own
  // accounts: the one the company record names, or the chart's `code`.
  int TransferAccount(int stored, const char* code) const {
    // A recorded number counts only if it points to an account in use; otherwise the chart is
    // searched by code. The result 0 matches no line, because Line refuses numbers below 1.
    if (stored >= 1 && stored <= kNominalCount && InUse(book_->nominals[static_cast<std::size_t>(stored)])) {
      return stored;
    }
    for (int number = 1; number <= kNominalCount; ++number) {
      const NominalRecord& account = book_->nominals[static_cast<std::size_t>(number)];
      if (InUse(account) && Trimmed(TextOf(account.code)) == code) return number;
    }
    return 0;
  }

  void Chain(bool receipts, int first, int tally) {
    const auto& trans = book_->trans;
    int number = first;
    // The tally limits the walk even if the links form a loop, and a link outside the file ends it
    // early.
    for (int count = 0; count < tally && number > 0 && number < static_cast<int>(trans.size()); ++count) {
      const TranRecord& entry = trans[static_cast<std::size_t>(number)];
      Entry(receipts, entry);
      number = entry.next;
    }
  }

  void Entry(bool receipts, const TranRecord& entry) {
    // Last year's items carried unpresented were counted in last year.
    if (entry.pageNumber < 1) return;
    const FullDate date = FullDateOfStored(entry.date);
    if (date == 0) return;
    // Noted before the period test, because booksBegin tells how far back the books go, not where
    // the period's entries start.
    if (entryBegin_ == 0 || date < entryBegin_) entryBegin_ = date;
    if (date < summary_.period.start || date > summary_.period.end) return;
    const auto& trans = book_->trans;
    // A split entry is counted through its analysis lines alone; adding the entry itself too would
    // count the money twice.
    if (entry.analysisLink > 0) {
      int number = entry.analysisLink;
      for (std::size_t count = 0; count < kAnalysisBlock && number > 0 && number < static_cast<int>(trans.size());
           ++count) {
        const TranRecord& line = trans[static_cast<std::size_t>(number)];
        Line(receipts, line);
        number = line.next;
      }
    } else {
      Line(receipts, entry);
    }
  }

  void Line(bool receipts, const TranRecord& line) {
    const int nominal = line.nominalAccount;
    if (nominal < 1 || nominal > kNominalCount) return;
    const NominalRecord& account = book_->nominals[static_cast<std::size_t>(nominal)];
    if (!InUse(account)) return;
    const std::string code = Trimmed(TextOf(account.code));
    // The first line met for a code fixes its name, number and category; later lines, also from
    // another book, only add to the amount and the count.
    auto [found, added] = figures_.try_emplace(code);
    AccountFigure& figure = found->second;
    if (added) {
      figure.code = code;
      figure.name = Trimmed(TextOf(account.name));
      figure.number = nominal;
      // Money moved between the company's own accounts is neither income
      // nor a cost, whatever category its accounts were given.
      const bool transfer = nominal == transferOut_ || nominal == transferIn_;
      figure.category = transfer ? AccountCategory{} : CategoryOf(map_, code, TextOf(account.group));
      order_.push_back(code);
    }
    const long long amount = summary_.netOfVat ? static_cast<long long>(line.gross) - line.vat : line.gross;
    // Money in raises income and lowers a cost; money out the reverse.
    const bool expense = IsExpense(figure.category.category);
    // Receipt to turnover: true != false, added. Receipt to an expense: true != true is false,
    // taken off. Payments give the opposite. Accounts not reported are signed like income.
    figure.amount += receipts != expense ? amount : -amount;
    ++figure.entries;
  }

  const CategoryMap& map_;
  const CompanyBook* first_ = nullptr;
  const CompanyBook* book_ = nullptr;
  int transferOut_ = 0;  // nominal accounts of the two halves of a transfer in book_
  int transferIn_ = 0;
  PeriodSummary summary_;
  std::map<std::string, AccountFigure> figures_;
  // Codes in the order first met, which the stable sort keeps for equal ranks.
  std::vector<std::string> order_;
  FullDate yearBegin_ = 0;   // the earliest financial year's first day
  FullDate entryBegin_ = 0;  // the earliest entry, for books whose year is not recorded
};

}  // namespace

bool ParseTaxYear(const std::string& text, int& firstYear) {
  // The length is checked first, so that the fixed positions exist. "2026-27" passes and "2026-28"
  // fails the test of the second year; `firstYear` is set only on success.
  if (text.size() != 7 || text[4] != '-' || !Digits(text.substr(0, 4)) || !Digits(text.substr(5, 2))) return false;
  const int first = std::stoi(text.substr(0, 4));
  const int second = std::stoi(text.substr(5, 2));
  if (first < 2000 || first > 2098 || second != (first + 1) % 100) return false;
  firstYear = first;
  return true;
}

std::string TaxYearText(int firstYear) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d", firstYear, (firstYear + 1) % 100);
  return text;
}

// "ab 12 34 56 c" becomes "AB123456C". `nino` is left alone when the form is wrong.
bool ParseNino(const std::string& typed, std::string& nino) {
  std::string text;
  for (char c : typed) {
    if (c == ' ') continue;
    text += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  if (text.size() != 9) return false;
  for (int i = 0; i < 2; ++i) {
    if (text[static_cast<std::size_t>(i)] < 'A' || text[static_cast<std::size_t>(i)] > 'Z') return false;
  }
  if (!Digits(text.substr(2, 6))) return false;
  if (text[8] < 'A' || text[8] > 'D') return false;
  nino = text;
  return true;
}

// `quarter` must be 1 to 4, as it indexes the table of ends unchecked. For 2026, quarter 3 ends on
// 20270105 by tax quarters but on 20261231 by calendar quarters, where only quarter 4 reaches into
// the next year.
Period QuarterPeriod(int firstYear, int quarter, bool calendarQuarters) {
  const FullDate year = firstYear * 10000;
  const FullDate next = (firstYear + 1) * 10000;
  Period period;
  if (calendarQuarters) {
    period.start = year + 401;
    static constexpr FullDate kEnds[] = {630, 930, 1231, 331};
    period.end = (quarter == 4 ? next : year) + kEnds[quarter - 1];
  } else {
    period.start = year + 406;
    static constexpr FullDate kEnds[] = {705, 1005, 105, 405};
    period.end = (quarter >= 3 ? next : year) + kEnds[quarter - 1];
  }
  return period;
}

std::string IsoText(FullDate date) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", date / 10000, date / 100 % 100, date % 100);
  return text;
}

std::string DottedText(FullDate date) {
  char text[16];
  std::snprintf(text, sizeof text, "%02d.%02d.%04d", date % 100, date / 100 % 100, date / 10000);
  return text;
}

FullDate FullDateOfStored(std::int32_t stored) {
  if (stored <= 0 || stored > 991231) return 0;
  // Leading zeros are not stored: 105 is year 00, month 1, day 5, so 20000105. 260406 gives
  // 20260406 and 500101 gives 19500101.
  const int yy = stored / 10000;
  const int month = stored / 100 % 100;
  const int day = stored % 100;
  const int year = yy >= 50 ? 1900 + yy : 2000 + yy;
  // An impossible day such as 260231 counts as no date, and the builder then passes over the
  // entry.
  if (!ValidDay(year, month, day)) return 0;
  return year * 10000 + month * 100 + day;
}

// The year is pages 1 to 12: the first day of the first and the last day of the twelfth. Without a
// recorded start both dates are 0, which Add tests before using them.
Period FinancialYearOf(const CompanyRecord& company) {
  const CompanyDetails details = GetCompanyDetails(company);
  if (!details.HasYearStart()) return {};
  return {FullDateOfStored(FirstDateOfPage(details, 1)), FullDateOfStored(LastDateOfPage(details, 12))};
}

// The order of `books` matters, as the first sets the chart order and the names; the pointers must
// not be null.
PeriodSummary BuildPeriodSummary(const std::vector<const CompanyBook*>& books, const CategoryMap& map,
                                 const Period& period, bool netOfVat) {
  SummaryBuilder builder(map, period, netOfVat);
  for (const CompanyBook* book : books) builder.Add(*book);
  return builder.Finish();
}

bool VatRegistered(const CompanyRecord& company) {
  const CompanyDetails details = GetCompanyDetails(company);
  // A recorded flag outweighs the number, so a business marked as not registered stays so even
  // with a VAT number on record.
  return details.vatRegisteredRecorded ? details.vatRegistered : !details.vatNumber.empty();
}

}  // namespace cashbook::itsa
