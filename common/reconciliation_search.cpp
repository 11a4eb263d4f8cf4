#include "common/reconciliation_search.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "services/print_run.h"
#include "toolkit/text.h"

namespace cashbook::reconcile {
namespace {

// The banking group being walked.  Forward, a group opens at its "B"
// member and closes at its "E" member; in reverse the other way round.
struct GroupWalk {
  bool open = false;
  double sum = 0;
  int startRecord = 0;    // the member that opened the group
  std::string reference;  // that member's reference, trimmed
};

// Walks one chain of `page` for the line; returns true when the line was
// matched (and marked).  `otherSide` walks the other chain for the
// negative entries there, which are money the line's way: a negative
// receipt (a refund to a customer) is paid out, a negative payment paid in.
bool SearchChain(const PageRecord& page, bool forward, const StatementLine& line, const std::string& wanted,
                 SearchResult& result, bool otherSide = false) {
  const bool receipts = (line.type == 'R') != otherSide;
  int record =
      forward ? (receipts ? page.firstReceipt : page.firstPayment) : (receipts ? page.lastReceipt : page.lastPayment);
  const int tally = receipts ? page.receiptTally : page.paymentTally;
  const char openMark = forward ? 'B' : 'E';
  const char closeMark = forward ? 'E' : 'B';
  GroupWalk group;

  for (int walked = 0; walked < tally; ++walked) {
    TranRecord entry;
    if (!ReadChainEntry(record, entry)) break;
    const int current = record;
    record = forward ? entry.next : entry.previous;

    const std::string own = Trim(TextOf(entry.reference));
    std::string reference;
    std::int32_t amount = 0;
    // The member that carries the status of the candidate: the entry, or
    // the group's "B" member.
    int holderRecord = current;
    if (otherSide) {
      // Negative single entries only; a paying-in slip's members are
      // receipts of money paid in.
      if (entry.gross >= 0 || entry.bankingGroup == 'B' || entry.bankingGroup == 'E' || group.open) continue;
    }
    if (entry.bankingGroup == openMark) {
      group = {true, static_cast<double>(entry.gross), current, own};
      continue;
    }
    if (group.open) {
      group.sum += entry.gross;
      if (entry.bankingGroup != closeMark) continue;
      group.open = false;
      amount = GroupAmount(group.sum);
      // The group's reference is the "E" member's, or the "B" member's
      // when the "E" member has none.
      const std::string& endReference = forward ? own : group.reference;
      const std::string& beginReference = forward ? group.reference : own;
      reference = endReference.empty() ? beginReference : endReference;
      if (forward) holderRecord = group.startRecord;
    } else {
      reference = own;
      amount = otherSide ? -entry.gross : entry.gross;
    }

    if (reference != wanted) continue;
    if (amount != line.amount) {
      result.state = kAmountDiffers;
      result.cashbookAmount = amount;
      continue;
    }
    TranRecord holder = entry;
    // The "B" member is read again for its status; when it cannot be read
    // as a "B" member nothing is written over it.
    if (holderRecord != current && (!ReadChainEntry(holderRecord, holder) || holder.bankingGroup != 'B')) continue;
    if (IsPresented(holder.presentation)) {
      result.state = kAlreadyPresented;
      continue;
    }
    holder.presentation = 'X';
    PutTran(holderRecord, holder);
    result.state = kMatched;
    result.markedRecord = holderRecord;
    return true;
  }
  return false;
}

bool SearchPage(int pageRecord, bool forward, const StatementLine& line, const std::string& wanted,
                SearchResult& result, PageRecord& page) {
  // A page that cannot be read leaves a blank page: empty chains, no
  // further page.
  page = PageRecord{};
  GetPageOrUp(pageRecord, page);
  if (!SearchChain(page, forward, line, wanted, result) && !SearchChain(page, forward, line, wanted, result, true)) {
    return false;
  }
  result.endPageRecord = pageRecord;
  return true;
}

void AppendMoney(std::string& text, std::int32_t amount) { text += MoneyText(amount, 10); }

void PadTo(std::string& text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

void RunBatch(ReconciliationState& state, bool forward) {
  for (int slot = 1; slot <= state.highestSlot && slot <= kStatementSlots; ++slot) {
    const StatementLine& line = state.lines[static_cast<std::size_t>(slot)];
    if (!IsStatementLineUsed(line)) continue;
    const SearchResult result =
        forward ? SearchForward(state.account, state.period, line) : SearchReverse(state.account, state.period, line);
    const std::string text = AnomalyLineText(line, result);
    if (text.empty()) continue;
    CountAnomaly(line, result, state.anomalies);
    PrintLine(text);
  }
}

}  // namespace

bool IsStatementLineUsed(const StatementLine& line) { return line.type == 'R' || line.type == 'P'; }

bool IsPageRecordNumber(int record) { return record >= 1 && record < Shared().pageRecordLimit; }
bool IsTranRecordNumber(int record) { return record >= 1 && record <= Shared().tranRecordCount; }

int PageWalkBound() { return Shared().pageRecordLimit > 1 ? Shared().pageRecordLimit : 1; }

bool IsPresented(char status) { return status == 'Y' || status == 'M'; }

bool ReadChainEntry(int record, TranRecord& entry) {
  entry = TranRecord{};
  if (!IsTranRecordNumber(record)) return false;
  GetTran(record, entry);
  return entry.chain != '\0' || entry.accountKind != '\0' || entry.accountDigit != '\0';
}

std::int32_t GroupAmount(double sum) {
  if (sum > kGroupAmountCap) return kGroupAmountCap;
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

SearchResult SearchForward(int account, int period, const StatementLine& line) {
  SearchResult result;
  const std::string wanted = TrimRight(line.reference);
  const int periodRecord = period > 0 ? PageRecordNumber(period, account) : 0;
  PageRecord page{};
  if (SearchPage(-account, true, line, wanted, result, page)) return result;
  int record = account;
  for (int visited = 0; IsPageRecordNumber(record) && visited < PageWalkBound(); ++visited) {
    if (SearchPage(record, true, line, wanted, result, page)) return result;
    if (period > 0 && record == periodRecord) {
      result.endPageRecord = record;
      return result;
    }
    record = page.nextPage;
  }
  result.endPageRecord = 0;
  return result;
}

int ReverseStartPage(int account, int period) {
  const int periodRecord = period > 0 ? PageRecordNumber(period, account) : 0;
  PageRecord page{};
  int last = 0;
  int record = account;
  for (int visited = 0; IsPageRecordNumber(record) && visited < PageWalkBound(); ++visited) {
    if (record == periodRecord) return record;
    page = PageRecord{};
    GetPage(record, page);
    last = record;
    record = page.nextPage;
  }
  return last;
}

SearchResult SearchReverse(int account, int period, const StatementLine& line) {
  SearchResult result;
  const std::string wanted = TrimRight(line.reference);
  PageRecord page{};
  if (SearchPage(-account, false, line, wanted, result, page)) return result;
  int record = ReverseStartPage(account, period);
  for (int visited = 0; IsPageRecordNumber(record) && visited < PageWalkBound(); ++visited) {
    if (SearchPage(record, false, line, wanted, result, page)) return result;
    record = page.previousPage;
  }
  result.endPageRecord = 0;
  return result;
}

void ForwardSearch(ReconciliationState& state) { RunBatch(state, true); }
void ReverseSearch(ReconciliationState& state) { RunBatch(state, false); }

std::string AnomalyLineText(const StatementLine& line, const SearchResult& result) {
  const std::string wanted = TrimRight(line.reference);
  std::string text(1, line.type);
  if (result.state == kNotFound || result.state == kNotCertainLine || result.state == kPossibleLine) {
    text += std::string(6, ' ') + wanted;
    PadTo(text, 39);
    if (line.type == 'R') text += std::string(11, ' ');
    AppendMoney(text, line.amount);
    PadTo(text, 66);
    // The reference is as typed: text, never mark-up.
    const char* type = result.state == kNotCertainLine ? "NOT CERTAIN"
                       : result.state == kPossibleLine ? "POSSIBLE MATCH"
                                                       : "REF. NOT FOUND";
    return PrintText(text + type);
  }
  if (result.state == kAmountDiffers) {
    text += " " + ZeroPadded(result.endPageRecord / 10 + 1, 4) + " " + wanted;
    PadTo(text, 17);
    if (line.type == 'R') text += std::string(11, ' ');
    AppendMoney(text, result.cashbookAmount);
    text += std::string(12, ' ');
    AppendMoney(text, line.amount);
    PadTo(text, 66);
    return PrintText(text + "AMOUNT DIFFERS");
  }
  return "";
}

void CountAnomaly(const StatementLine& line, const SearchResult& result, AnomalyTotals& totals) {
  if (result.state != kNotFound && result.state != kAmountDiffers && result.state != kNotCertainLine &&
      result.state != kPossibleLine) {
    return;
  }
  ++totals.count;
  const bool receipt = line.type == 'R';
  (receipt ? totals.statementReceipts : totals.statementPayments) += line.amount;
  if (result.state == kAmountDiffers) {
    (receipt ? totals.cashbookReceipts : totals.cashbookPayments) += result.cashbookAmount;
  }
}

std::vector<std::string> AnomalyTotalLines(const AnomalyTotals& totals) {
  const std::string indent(17, ' ');
  return {
      indent + "---------- ---------- ---------- ----------",
      indent + TotalText(totals.cashbookPayments, 10) + " " + TotalText(totals.cashbookReceipts, 10) + " " +
          TotalText(totals.statementPayments, 10) + " " + TotalText(totals.statementReceipts, 10),
      indent + "========== ========== ========== ==========",
  };
}

std::string CompanyHeading() {
  std::string name = TrimRight(TextOf(Shared().company.name));
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return "~C~" + name;
}

std::string DateHeading() { return Shared().headings[3] + std::string(72, ' '); }

std::string AccountHeading(int account, const std::string& title) {
  std::string name;
  if (account >= 1 && account <= kAccountCount) {
    name = Trim(TextOf(Shared().accounts[static_cast<std::size_t>(account)].name));
  }
  return "~C~" + name + title;
}

std::vector<std::string> AnomalyHeadings(int account) {
  return {
      CompanyHeading(),
      DateHeading(),
      AccountHeading(account, " - ANOMALY SCHEDULE"),
      std::string(80, '-'),
      "                        CASHBOOK             STATEMENT",
      "  Page Reference  Payments   Receipts   Payments   Receipts         Anomaly Type",
      std::string(80, '-'),
      "",
  };
}

void SetPrintHeadings(const std::vector<std::string>& headings) {
  auto& print = Print();
  print.HeadingCount = static_cast<std::int16_t>(headings.size());
  for (std::size_t i = 0; i < print.Headings.size(); ++i) {
    print.Headings[i] = i < headings.size() ? headings[i] : std::string();
  }
}

std::string TotalText(std::int64_t amount, int width) {
  if (amount >= std::numeric_limits<std::int32_t>::min() && amount <= std::numeric_limits<std::int32_t>::max()) {
    return MoneyText(static_cast<std::int32_t>(amount), width);
  }
  return MoneyTextReal(static_cast<double>(amount), width);
}

}  // namespace cashbook::reconcile
