#include "common/statement_match.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <unordered_map>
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
    items.push_back(item);
  }
}

struct Key {
  char chain;
  std::int64_t value;
  bool operator==(const Key& other) const { return chain == other.chain && value == other.value; }
};
struct KeyHash {
  std::size_t operator()(const Key& key) const {
    return std::hash<std::uint64_t>()(static_cast<std::uint64_t>(key.value) * 2u + (key.chain == 'R' ? 1u : 0u));
  }
};

// Item indexes by a key, each bucket sorted by date.
class Index {
 public:
  void Add(const Key& key, int item) { buckets_[key].push_back(item); }
  void Sort(const std::vector<int>& days) {
    for (auto& [key, bucket] : buckets_) {
      std::stable_sort(bucket.begin(), bucket.end(), [&](int a, int b) { return days[a] < days[b]; });
    }
  }
  const std::vector<int>* Find(const Key& key) const {
    const auto found = buckets_.find(key);
    return found == buckets_.end() ? nullptr : &found->second;
  }

 private:
  std::unordered_map<Key, std::vector<int>, KeyHash> buckets_;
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
  std::vector<int> Open(const std::vector<int>* bucket, const Test& test) const {
    std::vector<int> out;
    if (bucket == nullptr) return out;
    for (int i : *bucket) {
      if (!claimed_[static_cast<std::size_t>(i)] && test(items_[static_cast<std::size_t>(i)])) out.push_back(i);
    }
    return out;
  }

  template <typename Test>
  bool HasAmount(const std::vector<int>* bucket, std::int32_t amount, const Test& test) const {
    if (bucket == nullptr) return false;
    for (int i : *bucket) {
      const BookItem& item = items_[static_cast<std::size_t>(i)];
      if (item.amount == amount && test(item)) return true;
    }
    return false;
  }

  // The items of a date-sorted bucket within the window of `day`.
  std::vector<int> Window(const std::vector<int>* bucket, int day, bool unclaimedOnly) const {
    std::vector<int> out;
    if (bucket == nullptr) return out;
    auto first = std::lower_bound(bucket->begin(), bucket->end(), day - window_,
                                  [&](int item, int wanted) { return indexes_.days[static_cast<std::size_t>(item)] < wanted; });
    for (auto it = first; it != bucket->end() && indexes_.days[static_cast<std::size_t>(*it)] <= day + window_; ++it) {
      if (!unclaimedOnly || !claimed_[static_cast<std::size_t>(*it)]) out.push_back(*it);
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
  PageRecord page{};
  GetPageOrUp(-account, page);
  ReadChain(page, -account, 'R', items);
  ReadChain(page, -account, 'P', items);
  const int limit = Shared().pageRecordLimit;
  int record = account;
  for (int visited = 0; record >= 1 && record < limit && visited < limit; ++visited) {
    page = PageRecord{};
    GetPage(record, page);
    ReadChain(page, record, 'R', items);
    ReadChain(page, record, 'P', items);
    record = page.nextPage;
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
    std::unordered_map<int, int> wanted;  // item -> lines proposing it
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || (!first && results[i].kind != MatchKind::kNotCertain)) continue;
      results[i] = matcher.Propose(lines[i]);
      if (results[i].kind == MatchKind::kMatched) ++wanted[results[i].item];
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || results[i].kind != MatchKind::kMatched) continue;
      if (wanted[results[i].item] > 1) {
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
  if (item.group ? entry.bankingGroup != 'B' : (entry.bankingGroup == 'B' || entry.gross != item.amount)) return false;
  entry.presentation = 'X';
  PutTran(item.record, entry);
  return true;
}

}  // namespace cashbook
