#include "common/statement_match.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"

namespace cashbook {
namespace {

constexpr std::int32_t kGroupCap = 999999999;

std::string Trimmed(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && (text[begin] == ' ' || text[begin] == '\0')) ++begin;
  while (end > begin && (text[end - 1] == ' ' || text[end - 1] == '\0')) --end;
  return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Letters and digits only, in capitals: "J. Smith & Co" and "J SMITH AND
// CO" still differ, but blanks and punctuation do not count.
std::string Letters(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// A cheque number without its leading zeros; empty when not all digits.
std::string ChequeKey(const std::string& text) {
  const std::string trimmed = Trimmed(text);
  if (trimmed.empty()) return "";
  for (char c : trimmed) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return "";
  }
  const std::size_t first = trimmed.find_first_not_of('0');
  return first == std::string::npos ? "0" : trimmed.substr(first);
}

bool ReadEntry(int record, TranRecord& entry) {
  entry = TranRecord{};
  if (record < 1 || record > Shared().tranRecordCount) return false;
  GetTran(record, entry);
  return entry.chain != '\0' || entry.accountKind != '\0' || entry.accountDigit != '\0';
}

void ReadChain(const PageRecord& page, int pageRecord, char chain, std::vector<BookItem>& items) {
  int record = chain == 'R' ? page.firstReceipt : page.firstPayment;
  const int tally = chain == 'R' ? page.receiptTally : page.paymentTally;
  bool inGroup = false;
  double groupSum = 0;
  BookItem group;
  for (int walked = 0; walked < tally; ++walked) {
    TranRecord entry;
    if (!ReadEntry(record, entry)) break;
    const int current = record;
    record = entry.next;
    BookItem item;
    item.record = current;
    item.lastRecord = current;
    item.pageRecord = pageRecord;
    item.pageNumber = pageRecord > 0 ? pageRecord / 10 + 1 : 0;
    item.chain = chain;
    item.date = entry.date;
    item.amount = entry.gross;
    item.reference = Trimmed(TextOf(entry.reference));
    item.payee = Trimmed(TextOf(entry.payee));
    item.presentation = entry.presentation == '\0' ? ' ' : entry.presentation;
    if (entry.bankingGroup == 'B') {
      inGroup = true;
      groupSum = entry.gross;
      group = item;
      group.group = true;
      continue;
    }
    if (inGroup) {
      groupSum += entry.gross;
      if (entry.bankingGroup != 'E') continue;
      inGroup = false;
      group.amount = groupSum > kGroupCap ? kGroupCap : static_cast<std::int32_t>(groupSum);
      if (!item.reference.empty()) group.reference = item.reference;
      group.date = entry.date;
      group.lastRecord = current;
      items.push_back(group);
      continue;
    }
    if (item.amount < 0) {
      // Money the other way: a negative receipt is paid out.
      item.negative = true;
      item.chain = chain == 'R' ? 'P' : 'R';
      item.amount = -item.amount;
    }
    items.push_back(item);
  }
}

struct Key {
  char chain;
  std::int64_t value;
};

// One item in an index: 16 bytes.
struct IndexEntry {
  std::int64_t value;
  std::int32_t item;
  char chain;
};

bool KeyBefore(const IndexEntry& entry, const Key& key) {
  return entry.chain != key.chain ? entry.chain < key.chain : entry.value < key.value;
}
bool KeyAfter(const Key& key, const IndexEntry& entry) {
  return key.chain != entry.chain ? key.chain < entry.chain : key.value < entry.value;
}

// The items of one key in an index, by date.
using Bucket = std::span<const IndexEntry>;

// Item indexes by a key, each bucket sorted by date (items of one date in
// the order they were added).  The entries of all buckets are kept in one
// array sorted by key, a bucket being the run of one key: 16 bytes an item
// instead of a hash table of vectors.
class Index {
 public:
  void Reserve(std::size_t count) { entries_.reserve(count); }
  void Add(const Key& key, int item) { entries_.push_back({key.value, item, key.chain}); }
  void Sort(const std::vector<int>& days) {
    // Items are added in ascending order, so the item breaks a tie of date
    // as the order of adding would.
    std::sort(entries_.begin(), entries_.end(), [&](const IndexEntry& a, const IndexEntry& b) {
      if (a.chain != b.chain) return a.chain < b.chain;
      if (a.value != b.value) return a.value < b.value;
      const int dayA = days[static_cast<std::size_t>(a.item)];
      const int dayB = days[static_cast<std::size_t>(b.item)];
      return dayA != dayB ? dayA < dayB : a.item < b.item;
    });
  }
  // The bucket of a key; empty when no item has it.
  Bucket Find(const Key& key) const {
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), key, KeyBefore);
    const auto last = std::upper_bound(first, entries_.end(), key, KeyAfter);
    return {entries_.data() + (first - entries_.begin()), static_cast<std::size_t>(last - first)};
  }

 private:
  std::vector<IndexEntry> entries_;
};

std::int64_t TextKey(const std::string& text) { return static_cast<std::int64_t>(std::hash<std::string>()(text) >> 1); }

struct Indexes {
  Index byAmount;     // unpresented, (chain, amount)
  Index byCheque;     // unpresented payments, (P, cheque number)
  Index byReference;  // unpresented, (chain, reference in capitals)
  Index presentedByAmount;
  Index presentedByCheque;
  Index presentedByReference;
  std::vector<int> days;
};

Indexes BuildIndexes(const std::vector<BookItem>& items) {
  Indexes indexes;
  indexes.days.reserve(items.size());
  // Each index is given the room it takes, counted first.
  std::size_t amounts = 0, cheques = 0, references = 0;
  std::size_t presentedAmounts = 0, presentedCheques = 0, presentedReferences = 0;
  for (const BookItem& item : items) {
    const bool open = IsUnpresented(item);
    ++(open ? amounts : presentedAmounts);
    if (item.chain == 'P' && !ChequeKey(item.reference).empty()) ++(open ? cheques : presentedCheques);
    if (!item.reference.empty()) ++(open ? references : presentedReferences);
  }
  indexes.byAmount.Reserve(amounts);
  indexes.byCheque.Reserve(cheques);
  indexes.byReference.Reserve(references);
  indexes.presentedByAmount.Reserve(presentedAmounts);
  indexes.presentedByCheque.Reserve(presentedCheques);
  indexes.presentedByReference.Reserve(presentedReferences);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BookItem& item = items[i];
    indexes.days.push_back(DayNumber(item.date));
    const int index = static_cast<int>(i);
    const bool open = IsUnpresented(item);
    (open ? indexes.byAmount : indexes.presentedByAmount).Add({item.chain, item.amount}, index);
    const std::string cheque = ChequeKey(item.reference);
    if (item.chain == 'P' && !cheque.empty()) {
      (open ? indexes.byCheque : indexes.presentedByCheque).Add({'P', TextKey(cheque)}, index);
    }
    if (!item.reference.empty()) {
      (open ? indexes.byReference : indexes.presentedByReference)
          .Add({item.chain, TextKey(Upper(item.reference))}, index);
    }
  }
  for (Index* index : {&indexes.byAmount, &indexes.byCheque, &indexes.byReference, &indexes.presentedByAmount,
                       &indexes.presentedByCheque, &indexes.presentedByReference}) {
    index->Sort(indexes.days);
  }
  return indexes;
}

class Matcher {
 public:
  Matcher(const std::vector<BookItem>& items, int window)
      : items_(items), window_(window), indexes_(BuildIndexes(items)), claimed_(items.size(), false) {}

  void Claim(int item) { claimed_[static_cast<std::size_t>(item)] = true; }

  // The outcome for one line with the items claimed so far left out.
  LineMatch Propose(const BankStatementLine& line) const {
    const char chain = line.amount > 0 ? 'R' : 'P';
    const std::int32_t amount = line.amount > 0 ? line.amount : -line.amount;
    const int day = DayNumber(line.date);
    const std::string cheque = chain == 'P' ? ChequeKey(line.chequeNumber) : "";
    const std::string reference = Upper(Trimmed(line.reference));

    // 1. Cheques by number and amount.
    if (!cheque.empty()) {
      const std::vector<int> numbered = Open(indexes_.byCheque.Find({'P', TextKey(cheque)}), [&](const BookItem& item) {
        return ChequeKey(item.reference) == cheque;
      });
      if (!numbered.empty()) {
        std::vector<int> exact;
        for (int i : numbered) {
          if (items_[static_cast<std::size_t>(i)].amount == amount) exact.push_back(i);
        }
        if (exact.size() == 1) return Match(exact[0], "cheque");
        if (exact.size() > 1) return NotCertain(exact, day);
        return Differs(Nearest(numbered, day), "cheque");
      }
    }

    // 2. Amount within the date window, reference or payee to choose.
    const std::vector<int> inWindow = Window(indexes_.byAmount.Find({chain, amount}), day, true);
    if (inWindow.size() == 1) return Match(inWindow[0], "amount and date");
    if (inWindow.size() > 1) {
      std::vector<int> chosen;
      if (!reference.empty()) {
        for (int i : inWindow) {
          if (Upper(items_[static_cast<std::size_t>(i)].reference) == reference) chosen.push_back(i);
        }
      }
      const bool byReference = !chosen.empty();
      if (chosen.empty()) {
        const std::string description = Letters(line.description);
        for (int i : inWindow) {
          const std::string payee = Letters(items_[static_cast<std::size_t>(i)].payee);
          if (payee.size() >= 3 && description.find(payee) != std::string::npos) chosen.push_back(i);
        }
      }
      if (chosen.size() == 1) return Match(chosen[0], byReference ? "amount, date and reference" : "amount, date and payee");
      return NotCertain(inWindow, day);
    }

    // 3. The reference at any date.
    if (!reference.empty()) {
      const std::vector<int> referenced =
          Open(indexes_.byReference.Find({chain, TextKey(reference)}),
               [&](const BookItem& item) { return Upper(item.reference) == reference; });
      std::vector<int> exact;
      for (int i : referenced) {
        if (items_[static_cast<std::size_t>(i)].amount == amount) exact.push_back(i);
      }
      if (exact.size() == 1) return Match(exact[0], "reference");
      if (exact.size() > 1) return NotCertain(exact, day);
      if (!referenced.empty()) return Differs(Nearest(referenced, day), "reference");
    }

    // 4. An item presented before.
    bool presented = !Window(indexes_.presentedByAmount.Find({chain, amount}), day, false).empty();
    if (!presented && !cheque.empty()) {
      presented = HasAmount(indexes_.presentedByCheque.Find({'P', TextKey(cheque)}), amount,
                            [&](const BookItem& item) { return ChequeKey(item.reference) == cheque; });
    }
    if (!presented && !reference.empty()) {
      presented = HasAmount(indexes_.presentedByReference.Find({chain, TextKey(reference)}), amount,
                            [&](const BookItem& item) { return Upper(item.reference) == reference; });
    }
    LineMatch result;
    result.kind = presented ? MatchKind::kPresentedBefore : MatchKind::kNotFound;
    return result;
  }

 private:
  template <typename Test>
  std::vector<int> Open(Bucket bucket, const Test& test) const {
    std::vector<int> out;
    for (const IndexEntry& entry : bucket) {
      const int i = entry.item;
      if (!claimed_[static_cast<std::size_t>(i)] && test(items_[static_cast<std::size_t>(i)])) out.push_back(i);
    }
    return out;
  }

  template <typename Test>
  bool HasAmount(Bucket bucket, std::int32_t amount, const Test& test) const {
    for (const IndexEntry& entry : bucket) {
      const BookItem& item = items_[static_cast<std::size_t>(entry.item)];
      if (item.amount == amount && test(item)) return true;
    }
    return false;
  }

  // The items of a date-sorted bucket within the window of `day`.
  std::vector<int> Window(Bucket bucket, int day, bool unclaimedOnly) const {
    std::vector<int> out;
    const auto dayOf = [&](const IndexEntry& entry) { return indexes_.days[static_cast<std::size_t>(entry.item)]; };
    auto first = std::lower_bound(bucket.begin(), bucket.end(), day - window_,
                                  [&](const IndexEntry& entry, int wanted) { return dayOf(entry) < wanted; });
    for (auto it = first; it != bucket.end() && dayOf(*it) <= day + window_; ++it) {
      if (!unclaimedOnly || !claimed_[static_cast<std::size_t>(it->item)]) out.push_back(it->item);
    }
    return out;
  }

  int Nearest(const std::vector<int>& candidates, int day) const {
    int best = candidates.front();
    for (int i : candidates) {
      if (std::abs(indexes_.days[static_cast<std::size_t>(i)] - day) <
          std::abs(indexes_.days[static_cast<std::size_t>(best)] - day)) {
        best = i;
      }
    }
    return best;
  }

  static LineMatch Match(int item, const char* rule) {
    LineMatch match;
    match.kind = MatchKind::kMatched;
    match.item = item;
    match.rule = rule;
    return match;
  }
  static LineMatch Differs(int item, const char* rule) {
    LineMatch match;
    match.kind = MatchKind::kAmountDiffers;
    match.item = item;
    match.rule = rule;
    return match;
  }
  LineMatch NotCertain(std::vector<int> candidates, int day) const {
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
      return std::abs(indexes_.days[static_cast<std::size_t>(a)] - day) <
             std::abs(indexes_.days[static_cast<std::size_t>(b)] - day);
    });
    LineMatch match;
    match.kind = MatchKind::kNotCertain;
    match.candidates = std::move(candidates);
    return match;
  }

  const std::vector<BookItem>& items_;
  int window_;
  Indexes indexes_;
  std::vector<bool> claimed_;
};

}  // namespace

bool IsUnpresented(const BookItem& item) { return item.presentation == ' '; }

int DayNumber(std::int32_t date) {
  // Days from civil (proleptic Gregorian), with YY read as 1950 to 2049.
  const int yy = date / 10000;
  int year = yy >= 50 ? 1900 + yy : 2000 + yy;
  const int month = date / 100 % 100;
  const int day = date % 100;
  year -= month <= 2 ? 1 : 0;
  const int era = year / 400;
  const int yearOfEra = year - era * 400;
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097 + dayOfEra;
}

std::vector<BookItem> ReadBookItems(int account) {
  std::vector<BookItem> items;
  if (account < 1 || account > kBankAccountCount) return items;
  // The unpresented-items record, then the pages in chain order, each with
  // its page record number.
  std::vector<std::pair<PageRecord, int>> pages;
  PageRecord page{};
  GetPageOrUp(-account, page);
  pages.emplace_back(page, -account);
  const int limit = Shared().pageRecordLimit;
  int record = account;
  for (int visited = 0; record >= 1 && record < limit && visited < limit; ++visited) {
    page = PageRecord{};
    GetPage(record, page);
    pages.emplace_back(page, record);
    record = page.nextPage;
  }
  // Room for the items as the tallies count them, rather than a vector
  // grown by doubling (a bank account of a large company has tens of
  // thousands); an item takes at least one transaction record.
  std::int64_t entries = 0;
  for (const auto& [each, number] : pages) {
    entries += std::max<int>(each.receiptTally, 0) + std::max<int>(each.paymentTally, 0);
  }
  items.reserve(static_cast<std::size_t>(std::min<std::int64_t>(entries, std::max<int>(Shared().tranRecordCount, 0))));
  for (const auto& [each, number] : pages) {
    ReadChain(each, number, 'R', items);
    ReadChain(each, number, 'P', items);
  }
  return items;
}

std::vector<LineMatch> MatchStatement(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                                      const std::vector<bool>& alreadyImported, int dateWindowDays) {
  std::vector<LineMatch> results(lines.size());
  std::vector<bool> settled(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < alreadyImported.size() && alreadyImported[i]) {
      results[i].kind = MatchKind::kAlreadyImported;
      settled[i] = true;
    }
  }
  Matcher matcher(items, dateWindowDays);
  // Rounds: each takes the certain matches whose item no other line wants;
  // the items taken narrow the candidates of the lines still open.  Only a
  // line that is not certain can become certain when items are taken, so
  // after the first round only those are looked at again.
  for (bool progress = true, first = true; progress; first = false) {
    progress = false;
    std::vector<int> wanted(items.size(), 0);  // per item: the lines proposing it
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || (!first && results[i].kind != MatchKind::kNotCertain)) continue;
      results[i] = matcher.Propose(lines[i]);
      if (results[i].kind == MatchKind::kMatched) ++wanted[static_cast<std::size_t>(results[i].item)];
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || results[i].kind != MatchKind::kMatched) continue;
      if (wanted[static_cast<std::size_t>(results[i].item)] > 1) {
        // Two lines want one item: neither is certain.
        const int item = results[i].item;
        results[i] = LineMatch{};
        results[i].kind = MatchKind::kNotCertain;
        results[i].candidates = {item};
        continue;
      }
      matcher.Claim(results[i].item);
      settled[i] = true;
      progress = true;
    }
  }
  return results;
}

bool MarkMatchedItem(const BookItem& item) {
  TranRecord entry;
  if (!ReadEntry(item.record, entry)) return false;
  if (entry.presentation != ' ' && entry.presentation != '\0') return false;
  if (item.group ? entry.bankingGroup != 'B' : (entry.bankingGroup == 'B' || entry.gross != (item.negative ? -item.amount : item.amount))) {
    return false;
  }
  entry.presentation = 'X';
  PutTran(item.record, entry);
  return true;
}

}  // namespace cashbook
