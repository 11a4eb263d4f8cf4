#include "common/statement_match.h"

#include <algorithm>
#include <bit>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

constexpr std::int32_t kGroupCap = 999999999;

// Letters and digits only, in capitals: "J. Smith & Co" and "J SMITH AND
// CO" still differ, but blanks and punctuation do not count.
std::string Letters(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (std::isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

// Words banks write before or after any payee: they tell nothing of who
// the other side is.
bool IsBankWord(const std::string& word) {
  static const char* const kWords[] = {"AND", "BACS", "BGC", "CARD", "CHEQUE", "COUNTER", "CREDIT", "DEBIT",
                                       "DIRECT", "FOR", "FPI", "FPO", "FROM", "LIMITED", "LTD", "PAID", "PAYMENT",
                                       "PAYMENTS", "PLC", "REF", "THE", "TFR", "TRANSFER", "VIA", "WITH"};
  for (const char* each : kWords) {
    if (word == each) return true;
  }
  return false;
}

// The words of a text that may name someone: runs of letters and digits in
// capitals, three or more long, not all digits and not a bank's word.
std::vector<std::string> NameWords(const std::string& text) {
  std::vector<std::string> words;
  std::string word;
  bool letter = false;
  const auto end = [&] {
    if (word.size() >= 3 && letter && !IsBankWord(word)) words.push_back(word);
    word.clear();
    letter = false;
  };
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u)) {
      word += static_cast<char>(std::toupper(u));
      letter = letter || std::isalpha(u);
    } else {
      end();
    }
  }
  end();
  return words;
}

// A statement line's texts as the comparisons take them, made once a line.
struct LineText {
  std::string reference;           // trimmed, in capitals
  std::string letters;             // of the description
  std::vector<std::string> words;  // of the description that may name someone
  explicit LineText(const BankStatementLine& line)
      : reference(ToUpper(Trim(line.reference))), letters(Letters(line.description)), words(NameWords(line.description)) {}
};

// How well a line's text and an item's agree: 0 not at all, more for a
// reference, the payee inside the description, and each shared word.
int AgreementScore(const LineText& line, const BookItem& item) {
  int score = 0;
  if (!line.reference.empty() && ToUpper(item.reference) == line.reference) score += 100;
  const std::string payee = Letters(item.payee);
  if (payee.size() >= 3 && line.letters.find(payee) != std::string::npos) score += 10;
  if (line.words.empty()) return score;
  for (const std::string& word : NameWords(item.payee)) {
    if (std::find(line.words.begin(), line.words.end(), word) != line.words.end()) ++score;
  }
  return score;
}

TextAgreement Compare(const LineText& line, const BookItem& item) {
  if (AgreementScore(line, item) > 0) return TextAgreement::kAgrees;
  // Each side must have a word that may name someone to disagree.
  if (line.words.empty() || NameWords(item.payee).empty()) return TextAgreement::kUnknown;
  return TextAgreement::kDisagrees;
}

// A cheque number without its leading zeros; empty when not all digits.
std::string ChequeKey(const std::string& text) {
  const std::string trimmed = Trim(text);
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
    item.reference = Trim(TextOf(entry.reference));
    item.payee = Trim(TextOf(entry.payee));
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
  // The entries of the keys from `low` to `high` of one chain, in order
  // of key and then date.
  Bucket FindRange(const Key& low, const Key& high) const {
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), low, KeyBefore);
    const auto last = std::upper_bound(first, entries_.end(), high, KeyAfter);
    return {entries_.data() + (first - entries_.begin()), static_cast<std::size_t>(last - first)};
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
          .Add({item.chain, TextKey(ToUpper(item.reference))}, index);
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
  Matcher(const std::vector<BookItem>& items, int window, const MatchHistory& history)
      : items_(items), window_(window), history_(history), indexes_(BuildIndexes(items)), claimed_(items.size(), false) {}

  void Claim(int item) { claimed_[static_cast<std::size_t>(item)] = true; }
  bool Claimed(int item) const { return claimed_[static_cast<std::size_t>(item)]; }

  // True when the bookkeeper rejected the item for line `index`.
  bool Rejected(std::size_t index, int item) const {
    if (index >= history_.rejected.size()) return false;
    const std::vector<int>& rejected = history_.rejected[index];
    return std::find(rejected.begin(), rejected.end(), item) != rejected.end();
  }

  // The outcome for line `index` with the items claimed so far, and those
  // rejected for it, left out.
  LineMatch Propose(const BankStatementLine& line, std::size_t index) const {
    current_ = index;
    const char chain = line.amount > 0 ? 'R' : 'P';
    const std::int32_t amount = line.amount > 0 ? line.amount : -line.amount;
    const int day = DayNumber(line.date);
    const std::string cheque = chain == 'P' ? ChequeKey(line.chequeNumber) : "";
    const std::string reference = ToUpper(Trim(line.reference));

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

    // 2. Amount within the date window: the reference, the date, then the
    // text to choose.
    const std::vector<int> inWindow = Window(indexes_.byAmount.Find({chain, amount}), day, true);
    if (inWindow.empty()) return ByReference(line, chain, amount, day, cheque, reference);
    const LineText text(line);
    if (inWindow.size() == 1) {
      const BookItem& only = items_[static_cast<std::size_t>(inWindow[0])];
      if (Compare(text, only) == TextAgreement::kDisagrees) return NotCertain(inWindow, day);
      return Match(inWindow[0], "amount and date");
    }
    if (!reference.empty()) {
      std::vector<int> chosen;
      for (int i : inWindow) {
        if (ToUpper(items_[static_cast<std::size_t>(i)].reference) == reference) chosen.push_back(i);
      }
      if (chosen.size() == 1) return Match(chosen[0], "amount, date and reference");
    }
    std::vector<int> sameDay;
    for (int i : inWindow) {
      if (indexes_.days[static_cast<std::size_t>(i)] == day) sameDay.push_back(i);
    }
    if (sameDay.size() == 1 &&
        Compare(text, items_[static_cast<std::size_t>(sameDay[0])]) != TextAgreement::kDisagrees) {
      return Match(sameDay[0], "amount and same date");
    }
    // The best agreeing text among the same day's items, then among all.
    for (const std::vector<int>* pool : {static_cast<const std::vector<int>*>(&sameDay), &inWindow}) {
      const int best = BestAgreement(text, *pool);
      if (best >= 0) return Match(best, "amount, date and payee");
    }
    return NotCertain(inWindow, day);
  }

 private:
  // Rules 3 and 4, for a line with no item of its amount in the window.
  LineMatch ByReference(const BankStatementLine& line, char chain, std::int32_t amount, int day,
                        const std::string& cheque, const std::string& reference) const {
    // 3. The reference at any date.
    if (!reference.empty()) {
      const std::vector<int> referenced =
          Open(indexes_.byReference.Find({chain, TextKey(reference)}),
               [&](const BookItem& item) { return ToUpper(item.reference) == reference; });
      std::vector<int> exact;
      for (int i : referenced) {
        if (items_[static_cast<std::size_t>(i)].amount == amount) exact.push_back(i);
      }
      if (exact.size() == 1) return Match(exact[0], "reference");
      if (exact.size() > 1) return NotCertain(exact, day);
      if (!referenced.empty()) return Differs(Nearest(referenced, day), "reference");
    }

    // 4. An item presented before, unless another line presented it.
    bool presented = !Window(indexes_.presentedByAmount.Find({chain, amount}), day, false).empty();
    if (!presented && !cheque.empty()) {
      presented = HasAmount(indexes_.presentedByCheque.Find({'P', TextKey(cheque)}), amount,
                            [&](const BookItem& item) { return ChequeKey(item.reference) == cheque; });
    }
    if (!presented && !reference.empty()) {
      presented = HasAmount(indexes_.presentedByReference.Find({chain, TextKey(reference)}), amount,
                            [&](const BookItem& item) { return ToUpper(item.reference) == reference; });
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
      if (!claimed_[static_cast<std::size_t>(i)] && !Rejected(current_, i) && test(items_[static_cast<std::size_t>(i)])) {
        out.push_back(i);
      }
    }
    return out;
  }

  template <typename Test>
  bool HasAmount(Bucket bucket, std::int32_t amount, const Test& test) const {
    for (const IndexEntry& entry : bucket) {
      const BookItem& item = items_[static_cast<std::size_t>(entry.item)];
      if (item.amount == amount && !PresentedByOtherLine(entry.item) && test(item)) return true;
    }
    return false;
  }

  bool PresentedByOtherLine(int item) const {
    return static_cast<std::size_t>(item) < history_.presentedByOtherLine.size() &&
           history_.presentedByOtherLine[static_cast<std::size_t>(item)];
  }

  // The items of a date-sorted bucket within the window of `day`.
  std::vector<int> Window(Bucket bucket, int day, bool unclaimedOnly) const {
    std::vector<int> out;
    const auto dayOf = [&](const IndexEntry& entry) { return indexes_.days[static_cast<std::size_t>(entry.item)]; };
    auto first = std::lower_bound(bucket.begin(), bucket.end(), day - window_,
                                  [&](const IndexEntry& entry, int wanted) { return dayOf(entry) < wanted; });
    for (auto it = first; it != bucket.end() && dayOf(*it) <= day + window_; ++it) {
      const bool open = unclaimedOnly ? !claimed_[static_cast<std::size_t>(it->item)] && !Rejected(current_, it->item)
                                      : !PresentedByOtherLine(it->item);
      if (open) out.push_back(it->item);
    }
    return out;
  }

  // The item whose text agrees best with the line's, when one does and
  // no other agrees as well; -1 otherwise.
  int BestAgreement(const LineText& line, const std::vector<int>& pool) const {
    int best = -1;
    int bestScore = 0;
    bool tie = false;
    for (int i : pool) {
      const int score = AgreementScore(line, items_[static_cast<std::size_t>(i)]);
      if (score > bestScore) {
        best = i;
        bestScore = score;
        tie = false;
      } else if (score == bestScore && score > 0) {
        tie = true;
      }
    }
    return tie ? -1 : best;
  }

 public:
  // Rule 5b and 5c for a line not found: the items that may be it, best
  // first; the rule in `rule`.
  std::vector<int> PossibleItems(const BankStatementLine& line, std::size_t index, const char*& rule) const {
    current_ = index;
    const char chain = line.amount > 0 ? 'R' : 'P';
    const std::int32_t amount = line.amount > 0 ? line.amount : -line.amount;
    const int day = DayNumber(line.date);
    // The line's texts, made when an item is met to compare them with.
    std::optional<LineText> made;
    const auto text = [&]() -> const LineText& {
      if (!made) made.emplace(line);
      return *made;
    };
    // The items of amounts A - kNearAmountPence to A + kNearAmountPence,
    // in one run of the amount index.
    const Bucket near = indexes_.byAmount.FindRange({chain, std::max<std::int64_t>(1, amount - kNearAmountPence)},
                                                    {chain, static_cast<std::int64_t>(amount) + kNearAmountPence});
    std::vector<int> out;
    // b. The amount at another date, with the text agreeing.
    for (const IndexEntry& entry : near) {
      const int i = entry.item;
      if (entry.value != amount || Claimed(i) || Rejected(index, i)) continue;
      if (Compare(text(), items_[static_cast<std::size_t>(i)]) == TextAgreement::kAgrees) out.push_back(i);
    }
    if (!out.empty()) {
      rule = "amount and payee at another date";
      return SortedByDate(out, day);
    }
    // c. A few pence apart within the window, the text not disagreeing;
    // the nearest amount first, then the nearest date.
    for (const IndexEntry& entry : near) {
      const int i = entry.item;
      if (entry.value == amount || Claimed(i) || Rejected(index, i)) continue;
      if (std::abs(indexes_.days[static_cast<std::size_t>(i)] - day) > window_) continue;
      if (Compare(text(), items_[static_cast<std::size_t>(i)]) != TextAgreement::kDisagrees) out.push_back(i);
    }
    std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
      const auto apart = [&](int i) { return std::abs(items_[static_cast<std::size_t>(i)].amount - amount); };
      if (apart(a) != apart(b)) return apart(a) < apart(b);
      return std::abs(indexes_.days[static_cast<std::size_t>(a)] - day) <
             std::abs(indexes_.days[static_cast<std::size_t>(b)] - day);
    });
    if (!out.empty()) rule = "amount within a few pence";
    return out;
  }

  // Rule 5a: the unclaimed banking groups of `chain` and amount `sum` within
  // the window of `day`.
  std::vector<int> GroupsOf(char chain, std::int64_t sum, int day) const {
    std::vector<int> out;
    if (sum <= 0 || sum > kGroupCap) return out;
    for (int i : Window(indexes_.byAmount.Find({chain, sum}), day, true)) {
      if (items_[static_cast<std::size_t>(i)].group) out.push_back(i);
    }
    return out;
  }

  bool HasGroups() const {
    return std::any_of(items_.begin(), items_.end(), [](const BookItem& item) { return item.group && IsUnpresented(item); });
  }

 private:
  std::vector<int> SortedByDate(std::vector<int> candidates, int day) const {
    std::stable_sort(candidates.begin(), candidates.end(), [&](int a, int b) {
      return std::abs(indexes_.days[static_cast<std::size_t>(a)] - day) <
             std::abs(indexes_.days[static_cast<std::size_t>(b)] - day);
    });
    return candidates;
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
  const MatchHistory& history_;
  Indexes indexes_;
  std::vector<bool> claimed_;
  mutable std::size_t current_ = 0;  // the line being proposed for
};

}  // namespace

bool IsUnpresented(const BookItem& item) { return item.presentation == ' '; }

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

TextAgreement CompareTexts(const BankStatementLine& line, const BookItem& item) { return Compare(LineText(line), item); }

std::vector<LineMatch> MatchStatement(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                                      const std::vector<bool>& alreadyImported, int dateWindowDays) {
  MatchHistory history;
  history.alreadyImported = alreadyImported;
  return MatchStatement(lines, items, history, dateWindowDays);
}

namespace {

// Rule 5a: among the lines not found, those of one day and side whose sum
// is a banking group in the window; each group is offered once.  A line
// whose amount differs from a banking group it names by reference is one
// of its counter credits: it is tried in the sums too, and keeps its
// "amount differs" when no sum is the group's.
void OfferGroupsForSums(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                        const Matcher& matcher, std::vector<LineMatch>& results) {
  if (!matcher.HasGroups()) return;
  // The lines not found, by date and side.
  std::vector<std::size_t> open;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const LineMatch& match = results[i];
    const bool differsFromGroup = match.kind == MatchKind::kAmountDiffers && match.item >= 0 &&
                                  static_cast<std::size_t>(match.item) < items.size() &&
                                  items[static_cast<std::size_t>(match.item)].group;
    if (match.kind == MatchKind::kNotFound || differsFromGroup) open.push_back(i);
  }
  std::stable_sort(open.begin(), open.end(), [&](std::size_t a, std::size_t b) {
    if (lines[a].date != lines[b].date) return lines[a].date < lines[b].date;
    return (lines[a].amount > 0) > (lines[b].amount > 0);
  });
  std::vector<bool> offered;
  for (std::size_t first = 0; first < open.size();) {
    std::size_t last = first;
    const auto sameRun = [&](std::size_t k) {
      return lines[open[k]].date == lines[open[first]].date && (lines[open[k]].amount > 0) == (lines[open[first]].amount > 0);
    };
    while (last < open.size() && sameRun(last)) ++last;
    std::vector<std::size_t> run(open.begin() + static_cast<std::ptrdiff_t>(first), open.begin() + static_cast<std::ptrdiff_t>(last));
    first = last;
    if (run.size() < 2 || run.size() > static_cast<std::size_t>(kMaxSummedLines)) continue;
    const char chain = lines[run[0]].amount > 0 ? 'R' : 'P';
    const int day = DayNumber(lines[run[0]].date);
    // Every choice of two or more of the run, the largest first, each line
    // in one sum at most.
    std::vector<unsigned> masks;
    for (unsigned mask = 1; mask < (1u << run.size()); ++mask) {
      if (std::popcount(mask) >= 2) masks.push_back(mask);
    }
    std::stable_sort(masks.begin(), masks.end(), [](unsigned a, unsigned b) { return std::popcount(a) > std::popcount(b); });
    unsigned used = 0;
    for (unsigned mask : masks) {
      if ((mask & used) != 0) continue;
      std::int64_t sum = 0;
      for (std::size_t k = 0; k < run.size(); ++k) {
        if (mask & (1u << k)) sum += std::abs(static_cast<std::int64_t>(lines[run[k]].amount));
      }
      int group = -1;
      for (int candidate : matcher.GroupsOf(chain, sum, day)) {
        if (static_cast<std::size_t>(candidate) >= offered.size()) offered.resize(static_cast<std::size_t>(candidate) + 1, false);
        if (offered[static_cast<std::size_t>(candidate)]) continue;
        bool rejected = false;
        for (std::size_t k = 0; k < run.size(); ++k) {
          if ((mask & (1u << k)) && matcher.Rejected(run[k], candidate)) rejected = true;
        }
        if (!rejected) {
          group = candidate;
          break;
        }
      }
      if (group < 0) continue;
      offered[static_cast<std::size_t>(group)] = true;
      used |= mask;
      std::vector<int> members;
      for (std::size_t k = 0; k < run.size(); ++k) {
        if (mask & (1u << k)) members.push_back(static_cast<int>(run[k]));
      }
      for (int member : members) {
        LineMatch& match = results[static_cast<std::size_t>(member)];
        match = LineMatch{};
        match.kind = MatchKind::kPossibleMatch;
        match.item = group;
        match.candidates = {group};
        match.rule = "sum of the day's lines";
        for (int other : members) {
          if (other != member) match.together.push_back(other);
        }
      }
    }
  }
}

}  // namespace

std::vector<LineMatch> MatchStatement(const std::vector<BankStatementLine>& lines, const std::vector<BookItem>& items,
                                      const MatchHistory& history, int dateWindowDays) {
  std::vector<LineMatch> results(lines.size());
  std::vector<bool> settled(lines.size(), false);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i < history.alreadyImported.size() && history.alreadyImported[i]) {
      results[i].kind = MatchKind::kAlreadyImported;
      settled[i] = true;
    }
  }
  Matcher matcher(items, dateWindowDays, history);
  // Rounds: each takes the certain matches whose item no other line wants;
  // the items taken narrow the candidates of the lines still open.  Only a
  // line that is not certain can become certain when items are taken, so
  // after the first round only those are looked at again.
  for (bool progress = true, first = true; progress; first = false) {
    progress = false;
    std::vector<int> wanted(items.size(), 0);  // per item: the lines proposing it
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || (!first && results[i].kind != MatchKind::kNotCertain)) continue;
      results[i] = matcher.Propose(lines[i], i);
      if (results[i].kind == MatchKind::kMatched) ++wanted[static_cast<std::size_t>(results[i].item)];
    }
    // Lines that want one item: the only one of them on the item's own
    // date takes it (this week's line of a weekly payment, not next
    // week's); otherwise none of them is certain.
    std::vector<int> sameDateClaims(items.size(), 0);
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || results[i].kind != MatchKind::kMatched) continue;
      const auto item = static_cast<std::size_t>(results[i].item);
      if (wanted[item] > 1 && lines[i].date == items[item].date) ++sameDateClaims[item];
    }
    for (std::size_t i = 0; i < lines.size(); ++i) {
      if (settled[i] || results[i].kind != MatchKind::kMatched) continue;
      const auto wantedItem = static_cast<std::size_t>(results[i].item);
      const bool sameDateWins = wanted[wantedItem] > 1 && sameDateClaims[wantedItem] == 1;
      if (wanted[wantedItem] > 1 && !(sameDateWins && lines[i].date == items[wantedItem].date)) {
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
  // Possible matches among the lines still not found: sums first, then
  // each line alone.
  OfferGroupsForSums(lines, items, matcher, results);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (results[i].kind != MatchKind::kNotFound) continue;
    const char* rule = "";
    std::vector<int> possible = matcher.PossibleItems(lines[i], i, rule);
    if (possible.empty()) continue;
    results[i].kind = MatchKind::kPossibleMatch;
    results[i].item = possible.front();
    results[i].candidates = std::move(possible);
    results[i].rule = rule;
  }
  return results;
}

namespace {

bool MarkableEntry(const BookItem& item, TranRecord& entry) {
  if (!ReadEntry(item.record, entry)) return false;
  if (entry.presentation != ' ' && entry.presentation != '\0') return false;
  // A negative entry (a refund) is matched by its amount as money moves.
  return item.group ? entry.bankingGroup == 'B'
                    : (entry.bankingGroup != 'B' && entry.gross == (item.negative ? -item.amount : item.amount));
}

}  // namespace

bool CanMarkItem(const BookItem& item) {
  TranRecord entry;
  return MarkableEntry(item, entry);
}

bool MarkMatchedItem(const BookItem& item) {
  TranRecord entry;
  if (!MarkableEntry(item, entry)) return false;
  entry.presentation = 'X';
  PutTran(item.record, entry);
  return true;
}

}  // namespace cashbook
