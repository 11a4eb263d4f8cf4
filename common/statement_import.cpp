#include "common/statement_import.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unordered_map>
#include <ostream>
#include <sstream>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/books.h"
#include "common/books_check.h"
#include "common/data_files.h"
#include "common/entry_form.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/statement_rules.h"
#include "common/unfinished_write.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/shipped_files.h"
#include "platform/output_target.h"
#include "services/csv.h"

namespace cashbook {
namespace {

constexpr std::size_t kLargestMemoryFile = 64u << 20;

// FNV-1a, 64 bits: a stable hash (std::hash may differ between builds,
// and the memory outlives the program).
std::string Hash(const std::string& text) {
  // These constants and the byte order are part of the memory file's format: changing either would
  // make the rows already stored unrecognisable. The multiplication wraps at 64 bits, which is
  // well defined for unsigned numbers.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Sixteen lower-case hexadecimal digits.
  std::string out(16, '0');
  // The lowest four bits go into the last character and the hash is then shifted, so the text
  // reads from the highest digit down. Small values keep their leading zeros, and the length stays
  // at 16.
  for (int digit = 15; digit >= 0; --digit, hash >>= 4) out[static_cast<std::size_t>(digit)] = "0123456789abcdef"[hash & 15];
  return out;
}

std::string MemoryFileName() { return CompanyFileName(kImportMemoryStem); }

// The range is tested before the name is read, since the number is used directly as an index. A
// slot whose name is blank counts as not in use.
bool IsBankAccountInUse(int account) {
  return account >= 1 && account <= kBankAccountCount &&
         !TrimRight(TextOf(Shared().accounts[static_cast<std::size_t>(account)].name)).empty();
}

// The sign picks the column and is then dropped, so -1250 appears as a positive amount on the left
// with ten blanks on the right.
std::string AmountColumns(std::int32_t amount) {
  // Paid out, then paid in, as the reconciliation screens show them.
  const std::string blank(10, ' ');
  return amount < 0 ? MoneyText(-amount, 10) + " " + blank : blank + " " + MoneyText(amount, 10);
}

// Gives exactly `width` characters, so that columns line up: "12" at width 5 gets three blanks,
// and longer text loses its end. Cutting by bytes is right here because code page 437 uses one
// byte for each character.
std::string Cut(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

// An entry of the books in a line of text: its page, date, amount and payee.
std::string CandidateText(const StatementImport& import, int index) {
  const BookItem& item = import.items[static_cast<std::size_t>(index)];
  std::string text = (item.pageRecord > 0 ? "page " + ZeroPadded(item.pageNumber, 4) : std::string("UP/I")) + " " +
                     DateText(item.date) + " " + TrimRight(item.payee);
  const std::string amount = MoneyText(item.amount, 10);
  return text + " " + amount.substr(amount.find_first_not_of(' '));
}

std::string SummaryLine(const StatementImport& import, std::size_t index) {
  const BankStatementLine& line = import.statement.lines[index];
  const LineMatch& match = import.matches[index];
  std::string text = "  line " + Cut(std::to_string(line.fileLine), 5) + DateText(line.date) + " " +
                     AmountColumns(line.amount) + "  " + Cut(line.reference, 9) + " " +
                     TrimRight(Cut(line.description, 24));
  if (match.item >= 0) {
    const BookItem& item = import.items[static_cast<std::size_t>(match.item)];
    text += "\n        books: " + std::string(item.pageRecord > 0 ? "page " + ZeroPadded(item.pageNumber, 4) : "UP/I     ") +
            " " + DateText(item.date) + " " + AmountColumns(item.chain == 'P' ? -item.amount : item.amount) + "  " +
            Cut(item.reference, 9) + " " + TrimRight(item.payee) + (item.group ? " (banking group)" : "");
  }
  if (match.kind == MatchKind::kNotCertain) {
    text += "\n        " + std::string(match.candidates.size() == 1 ? "1 entry" : std::to_string(match.candidates.size()) + " entries") +
            " could be it";
    if (match.candidates.size() == 1) text += ": " + CandidateText(import, match.candidates[0]);
  }
  if (match.kind == MatchKind::kPossibleMatch) {
    text += "\n        may be it, by " + std::string(match.rule);
    if (!match.together.empty()) {
      text += ", with line";
      if (match.together.size() > 1) text += "s";
      for (std::size_t k = 0; k < match.together.size(); ++k) {
        text += (k == 0 ? " " : ", ") +
                std::to_string(import.statement.lines[static_cast<std::size_t>(match.together[k])].fileLine);
      }
    }
    text += "; not marked, not written for --post";
  }
  return text;
}

// What a line seen by an earlier import is now, in the summary.
const char* SeenOutcome(MatchKind kind) {
  switch (kind) {
    case MatchKind::kAmountDiffers: return "an amount that differs";
    case MatchKind::kNotCertain: return "not certain";
    case MatchKind::kNotFound: return "not found in the books";
    case MatchKind::kPresentedBefore: return "presented before";
    case MatchKind::kPossibleMatch: return "a possible match";
    case MatchKind::kMatched: return "not marked";
    case MatchKind::kAlreadyImported: break;
  }
  return "";
}

// A text cell of the --post CSV file: guarded against a spreadsheet's
// formulas (which --post takes off again) and quoted when it must be.
std::string TextCell(const std::string& cp437) { return CsvField(CsvSafeText(platform::Cp437ToUtf8(cp437))); }

// A statement's text for a text field: a line break or tab inside a
// quoted field of the bank's file becomes a blank, since --post takes no
// control character.
std::string WithoutControls(std::string text) {
  for (char& c : text) {
    if (static_cast<unsigned char>(c) < ' ' || c == 127) c = ' ';
  }
  return text;
}

}  // namespace

void EnsureStatementImportFiles() {
  namespace fs = std::filesystem;
  for (const char* name : {kStatementProfilesFileName, "STMTIMP.HLP"}) {
    // Whatever has the name (a link to nothing too) is left alone; the
    // copy is made whole beside and renamed, never through a link.
    std::error_code code;
    if (fs::exists(fs::symlink_status(name, code))) continue;
    std::string bytes;
    const std::string shipped = (fs::path(platform::ShippedFilesFolder()) / name).string();
    if (platform::ReadFileText(shipped, kLargestMemoryFile, bytes)) (void)platform::ReplaceWholeFile(name, bytes);
  }
}

// CSV lines carry no transaction id, so two equal payments on one day would share a key. Numbering
// the equal ones keeps them apart: equal lines at indexes 2, 5 and 9 get 1, 2 and 3. The numbers
// stay the same in a later run if the file holds the same equal lines.
std::vector<int> StatementLinePositions(const BankStatement& statement) {
  std::vector<int> positions(statement.lines.size(), 0);
  // OFX keys use the bank's own id, so the positions stay 0 and are not looked at.
  if (statement.ofx) return positions;
  // The lines in order of date, amount and description, file order among
  // equals: a run of equal lines is numbered 1 up.
  std::vector<std::size_t> order(statement.lines.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const auto same = [&](std::size_t a, std::size_t b) {
    const BankStatementLine& x = statement.lines[a];
    const BankStatementLine& y = statement.lines[b];
    return x.date == y.date && x.amount == y.amount && x.description == y.description;
  };
  // std::sort does not keep equal elements in order, so the index decides last. Without it the
  // numbering of equal lines could differ from file order.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const BankStatementLine& x = statement.lines[a];
    const BankStatementLine& y = statement.lines[b];
    if (x.date != y.date) return x.date < y.date;
    if (x.amount != y.amount) return x.amount < y.amount;
    if (const int order = x.description.compare(y.description); order != 0) return order < 0;
    return a < b;
  });
  // Each line looks at the one sorted just before it, whose position is already set. Sorted lines
  // A, A, B therefore get 1, 2, 1.
  for (std::size_t k = 0; k < order.size(); ++k) {
    positions[order[k]] = k > 0 && same(order[k - 1], order[k]) ? positions[order[k - 1]] + 1 : 1;
  }
  return positions;
}

// A CSV line dated 240305 for -1250 at position 2 gives "C:240305:-1250:", the hash of the
// description, then ":2". The reference is not part of the key. The first letter keeps the two
// formats apart, so a line imported from CSV is not recognised when it comes again from OFX.
std::string StatementLineKey(const BankStatement& statement, std::size_t line, int position) {
  const BankStatementLine& entry = statement.lines[line];
  std::string key = statement.ofx ? "O:" : "C:";
  // Enough for the longest CSV key without growing: 2 for the prefix, 6 for the date, 11 for the
  // amount, 16 for the hash, 3 colons and up to 10 digits of position make 48.
  key.reserve(48);
  key += std::to_string(entry.date);
  key += ':';
  key += std::to_string(entry.amount);
  key += ':';
  // Hashing gives the id a fixed length and keeps blanks and line ends in it from upsetting the
  // memory file, which is read row by row.
  if (statement.ofx) return key + Hash(entry.fitid);
  key += Hash(entry.description);
  key += ':';
  key += std::to_string(position);
  return key;
}

// Needs keyPositions filled for the same statement, as PrepareStatementImport does.
std::string ImportLineKey(const StatementImport& import, std::size_t line) {
  return StatementLineKey(import.statement, line, import.keyPositions[line]);
}

std::string StatementLogLine(int account, const std::string& key, LogOutcome outcome, int record) {
  std::string line = std::to_string(account) + ' ' + key;
  switch (outcome) {
    case LogOutcome::kMarked: return record > 0 ? line + " marked " + std::to_string(record) : line;
    case LogOutcome::kSeen: return line + " seen";
    case LogOutcome::kRejected: return line + " rejected " + std::to_string(record);
  }
  return line;
}

bool ParseStatementLogLine(const std::string& text, int account, std::string& key, LogOutcome& outcome,
                           int& record) {
  const std::string prefix = std::to_string(account) + " ";
  if (text.compare(0, prefix.size(), prefix) != 0) return false;
  std::istringstream words(text.substr(prefix.size()));
  std::string word;
  std::string number;
  if (!(words >> key)) return false;
  record = 0;
  outcome = LogOutcome::kMarked;
  if (!(words >> word)) return true;  // marked, the entry not named
  if (word == "seen") {
    outcome = LogOutcome::kSeen;
    return true;
  }
  if (word != "marked" && word != "rejected") return false;
  outcome = word == "marked" ? LogOutcome::kMarked : LogOutcome::kRejected;
  if (!(words >> number) || number.empty() || number.size() > 9 ||
      !std::all_of(number.begin(), number.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return false;
  }
  record = std::stoi(number);
  return true;
}

Status LoadImportMemory(int account, ImportMemory& memory) {
  memory = ImportMemory{};
  // Through the platform: a FIFO or folder in its place is refused at
  // once; a missing memory is an empty one.
  std::string text;
  if (const Status read = platform::ReadFileText(MemoryFileName(), kLargestMemoryFile, text); !read) {
    if (read.code() == platform::error::kFileNotFound) return Status::Ok();
    return Status::Error(read.text() + ": the lines imported before cannot be read", read.code());
  }
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::string key;
    LogOutcome outcome = LogOutcome::kSeen;
    int record = 0;
    if (!ParseStatementLogLine(line, account, key, outcome, record)) continue;
    switch (outcome) {
      case LogOutcome::kSeen: memory.seen.insert(key); break;
      case LogOutcome::kMarked:
        memory.marked.insert(key);
        if (record > 0) memory.markedEntry[key] = record;
        break;
      case LogOutcome::kRejected: memory.rejected.emplace(key, record); break;
    }
  }
  // A line marked after it was seen counts as marked.
  for (const std::string& key : memory.marked) memory.seen.erase(key);
  return Status::Ok();
}

namespace {

// The lines go in whole or not at all, and are on the disk before the
// marks they stand for are written.
Status AppendToMemory(const std::string& text) {
  if (text.empty()) return Status::Ok();
  long long before = 0;
  if (const int failure = platform::AppendToFile(MemoryFileName(), text, true, before)) {
    return Status::Error(WriteFailureText(MemoryFileName(), failure) + ": the imported lines cannot be remembered",
                         failure);
  }
  return Status::Ok();
}

// Appends lines to the memory: `count` lines, the text of each given by
// `lineOf(i)`; all of them or none (AppendToMemory).
template <typename LineOf>
Status AppendLogLines(std::size_t count, const LineOf& lineOf) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += lineOf(i) + '\n';
  return AppendToMemory(text);
}

// The signed amount of a key ("C:date:amount:..."); 0 when it has none.
std::int32_t KeyAmount(const std::string& key) {
  const std::size_t first = key.find(':');
  const std::size_t second = first == std::string::npos ? first : key.find(':', first + 1);
  const std::size_t third = second == std::string::npos ? second : key.find(':', second + 1);
  if (third == std::string::npos) return 0;
  return static_cast<std::int32_t>(std::strtol(key.c_str() + second + 1, nullptr, 10));
}

// What the memory tells the matching: the lines imported before, the
// entries other lines presented (an entry the log names whose side and
// amount are still the line's, so a record reused for another entry is
// not taken for it), and the entries rejected per line.
MatchHistory HistoryOf(const StatementImport& import, const ImportMemory& memory, std::vector<bool> imported) {
  MatchHistory history;
  history.alreadyImported = std::move(imported);
  if (memory.markedEntry.empty() && memory.rejected.empty()) return history;
  std::unordered_map<int, std::vector<int>> itemsOfRecord;
  for (std::size_t i = 0; i < import.items.size(); ++i) itemsOfRecord[import.items[i].record].push_back(static_cast<int>(i));
  history.presentedByOtherLine.assign(import.items.size(), false);
  for (const auto& [key, record] : memory.markedEntry) {
    const std::int32_t amount = KeyAmount(key);
    const auto found = itemsOfRecord.find(record);
    if (found == itemsOfRecord.end()) continue;
    for (int item : found->second) {
      const BookItem& entry = import.items[static_cast<std::size_t>(item)];
      if (entry.amount == (amount < 0 ? -amount : amount) && entry.chain == (amount < 0 ? 'P' : 'R')) {
        history.presentedByOtherLine[static_cast<std::size_t>(item)] = true;
      }
    }
  }
  if (!memory.rejected.empty()) {
    history.rejected.assign(import.statement.lines.size(), {});
    for (std::size_t i = 0; i < import.statement.lines.size(); ++i) {
      const auto [first, last] = memory.rejected.equal_range(ImportLineKey(import, i));
      for (auto it = first; it != last; ++it) {
        const auto found = itemsOfRecord.find(it->second);
        if (found == itemsOfRecord.end()) continue;
        history.rejected[i].insert(history.rejected[i].end(), found->second.begin(), found->second.end());
      }
    }
  }
  return history;
}

}  // namespace

Status RememberImportedLines(int account, const std::vector<std::string>& keys, bool marked) {
  return AppendLogLines(keys.size(), [&](std::size_t i) {
    return StatementLogLine(account, keys[i], marked ? LogOutcome::kMarked : LogOutcome::kSeen);
  });
}

namespace {

// A profile named that the installation's profiles file lacks (a file
// copied before the package shipped it) and the package's own has: the
// message says where its section is to be copied from.
Status WithShippedProfileHint(const Status& status, const std::string& profileName) {
  if (profileName.empty() || status.text().rfind("no statement profile named ", 0) != 0) return status;
  const std::string shipped = (std::filesystem::path(platform::ShippedFilesFolder()) / kStatementProfilesFileName).string();
  std::string text;
  std::vector<StatementProfile> profiles;
  if (!platform::ReadFileText(shipped, kLargestMemoryFile, text) || !ParseStatementProfiles(text, profiles) ||
      FindStatementProfile(profiles, profileName) == nullptr) {
    return status;
  }
  return Status::Error(status.text() + "; the package's profiles have it: copy its section from " + shipped +
                           " into the installation's " + kStatementProfilesFileName,
                       status.code());
}

// The lines as the matching reads their texts, when a statement rule
// names someone the bank's description does not.  An entry posted from a
// line that a rule filled carries the rule's payee ("Lloyds Bank" for
// ACCOUNT FEE NOV 2026): without it the entry shares no word with its own
// line, and the line would never be more than "not certain" of it.  So a
// line not certain whose rule names a payee is matched again as if its
// description also said that payee.  Only those lines are looked at (the
// rules are not tried on every line of a long statement), and the
// statement's own lines, and the keys of the statement log, stay as the
// bank wrote them.  False when no line changes; a rules file that cannot
// be read changes none (the import that writes --unmatched-out reports
// it).
bool NameRulePayees(const std::vector<BankStatementLine>& lines, const std::vector<LineMatch>& matches,
                    std::vector<BankStatementLine>& named) {
  if (std::none_of(matches.begin(), matches.end(),
                   [](const LineMatch& match) { return match.kind == MatchKind::kNotCertain; })) {
    return false;
  }
  StatementRules rules;
  if (!LoadStatementRules(rules) ||
      std::none_of(rules.rules.begin(), rules.rules.end(), [](const StatementRule& rule) { return !rule.payee.empty(); })) {
    return false;
  }
  // A rule whose nominal account is not in use fills nothing.
  LoadNominalTable();
  bool changed = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (matches[i].kind != MatchKind::kNotCertain) continue;
    const int rule = MatchingRule(rules, lines[i].description, lines[i].amount > 0 ? 'R' : 'P');
    if (rule < 0 || rules.rules[static_cast<std::size_t>(rule)].payee.empty()) continue;
    if (!changed) named = lines;
    named[i].description += " " + rules.rules[static_cast<std::size_t>(rule)].payee;
    changed = true;
  }
  return changed;
}

}  // namespace

Status PrepareStatementImport(const std::string& fileName, const std::string& profileName, int account,
                              StatementImport& import) {
  import = StatementImport{};
  import.account = account;
  import.fileName = fileName;
  if (Status status = ReadStatementFile(fileName, profileName, kStatementProfilesFileName, import.statement,
                                        &import.dateWindowDays, &import.profile);
      !status) {
    return WithShippedProfileHint(status, profileName);
  }
  import.profileByHeadings = profileName.empty() && import.statement.format == StatementFormat::kCsv &&
                             !import.profile.empty() && import.profile != kDefaultStatementProfile;
  import.keyPositions = StatementLinePositions(import.statement);
  ImportMemory memory;
  if (Status status = LoadImportMemory(account, memory); !status) return status;
  const std::size_t count = import.statement.lines.size();
  std::vector<bool> imported(count, false);
  import.seenBefore.assign(count, false);
  // The keys are made as they are needed, never held for every line.
  if (!memory.marked.empty() || !memory.seen.empty()) {
    for (std::size_t i = 0; i < count; ++i) {
      const std::string key = ImportLineKey(import, i);
      imported[i] = memory.marked.count(key) > 0;
      import.seenBefore[i] = !imported[i] && memory.seen.count(key) > 0;
    }
  }
  import.items = ReadBookItems(account);
  import.history = HistoryOf(import, memory, std::move(imported));
  import.matches = MatchStatement(import.statement.lines, import.items, import.history, import.dateWindowDays);
  if (std::vector<BankStatementLine> named; NameRulePayees(import.statement.lines, import.matches, named)) {
    import.matches = MatchStatement(named, import.items, import.history, import.dateWindowDays);
  }
  return Status::Ok();
}

// Other kinds stay at -1 even when their match names an item, so differing amounts are not marked
// without a decision by the caller.
std::vector<int> CertainPairs(const StatementImport& import) {
  std::vector<int> pairs(import.matches.size(), -1);
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    if (import.matches[i].kind == MatchKind::kMatched) pairs[i] = import.matches[i].item;
  }
  return pairs;
}

Status MarkAndRemember(const StatementImport& import, const std::vector<int>& pairs, int& marked,
                       const std::vector<std::vector<int>>& rejections) {
  marked = 0;
  // The lines to remember, by index (their log lines are made as they are
  // written), and the items to mark.
  std::vector<std::size_t> remembered;
  std::vector<std::size_t> toMark;
  std::vector<std::size_t> seen;
  // Per item: 0 not met yet, 1 marked by this import, 2 refused.
  std::vector<char> done(import.items.size(), 0);
  for (std::size_t i = 0; i < import.statement.lines.size(); ++i) {
    const int item = i < pairs.size() ? pairs[i] : -1;
    bool marks = false;
    if (item >= 0 && static_cast<std::size_t>(item) < import.items.size()) {
      char& state = done[static_cast<std::size_t>(item)];
      if (state == 0) {
        state = CanMarkItem(import.items[static_cast<std::size_t>(item)]) ? 1 : 2;
        marks = state == 1;
        if (marks) toMark.push_back(static_cast<std::size_t>(item));
      } else if (state == 1) {
        // A second line on one item: only the lines that sum to a group.
        const LineMatch& match = import.matches[i];
        marks = match.kind == MatchKind::kPossibleMatch && match.item == item && !match.together.empty();
      }
    }
    if (marks) {
      remembered.push_back(i);
    } else if (import.matches[i].kind != MatchKind::kAlreadyImported &&
               !(i < import.seenBefore.size() && import.seenBefore[i])) {
      seen.push_back(i);
    }
  }
  std::vector<std::pair<std::size_t, int>> rejected;
  for (std::size_t i = 0; i < rejections.size() && i < import.statement.lines.size(); ++i) {
    for (int item : rejections[i]) {
      if (item >= 0 && static_cast<std::size_t>(item) < import.items.size()) rejected.emplace_back(i, item);
    }
  }
  // The memory first: a memory that cannot be written leaves every entry
  // as it was, and a mark is never without its line.
  const int account = import.account;
  std::string text;
  for (const std::size_t line : remembered) {
    const int record = import.items[static_cast<std::size_t>(pairs[line])].record;
    text += StatementLogLine(account, ImportLineKey(import, line), LogOutcome::kMarked, record) + '\n';
  }
  for (const std::size_t line : seen) {
    text += StatementLogLine(account, ImportLineKey(import, line), LogOutcome::kSeen) + '\n';
  }
  for (const auto& [line, item] : rejected) {
    text += StatementLogLine(account, ImportLineKey(import, line), LogOutcome::kRejected,
                             import.items[static_cast<std::size_t>(item)].record) +
            '\n';
  }
  if (Status status = AppendToMemory(text); !status) return status;
  for (const std::size_t item : toMark) marked += MarkMatchedItem(import.items[item]) ? 1 : 0;
  return Status::Ok();
}

int AddPostedItem(StatementImport& import, int record) {
  TranRecord entry;
  if (record < 1 || record > Shared().tranRecordCount) return -1;
  GetTran(record, entry);
  const int account = import.account;
  if (entry.accountKind != AccountKind(account) || entry.accountDigit != AccountDigit(account) || entry.pageNumber < 1 ||
      (entry.presentation != ' ' && entry.presentation != '\0') || entry.bankingGroup == 'B' ||
      entry.bankingGroup == 'E') {
    return -1;
  }
  BookItem item;
  item.record = record;
  item.lastRecord = record;
  item.pageRecord = PageRecordNumber(entry.pageNumber, account);
  item.pageNumber = entry.pageNumber;
  item.chain = entry.chain;
  item.date = entry.date;
  item.amount = entry.gross;
  if (item.amount < 0) {
    // A negative entry is money the other way (see ReadBookItems).
    item.negative = true;
    item.chain = entry.chain == 'R' ? 'P' : 'R';
    item.amount = -item.amount;
  }
  item.reference = TrimRight(TextOf(entry.reference));
  item.reference.erase(0, std::min(item.reference.find_first_not_of(' '), item.reference.size()));
  item.payee = TrimRight(TextOf(entry.payee));
  item.payee.erase(0, std::min(item.payee.find_first_not_of(' '), item.payee.size()));
  item.presentation = ' ';
  import.items.push_back(item);
  return static_cast<int>(import.items.size()) - 1;
}

// A line seen earlier and still unpaired is old news and counts as imported. Once it is paired in
// this run it counts under its own kind again.
bool CountsAsImported(const StatementImport& import, const std::vector<int>& pairs, std::size_t line) {
  if (import.matches[line].kind == MatchKind::kAlreadyImported) return true;
  const bool paired = line < pairs.size() && pairs[line] >= 0;
  return line < import.seenBefore.size() && import.seenBefore[line] && !paired;
}

// Day numbers are compared because YYMMDD does not sort across the century: 991231 is larger than
// 000101 though earlier. Lines may come in any date order; a statement without lines gives 0.
std::int32_t LastStatementDate(const BankStatement& statement) {
  std::int32_t last = 0;
  int lastDay = 0;
  for (const BankStatementLine& line : statement.lines) {
    const int day = DayNumber(line.date);
    if (last == 0 || day > lastDay) {
      last = line.date;
      lastDay = day;
    }
  }
  return last;
}

std::vector<int> UnshownItems(const StatementImport& import, const std::vector<int>& pairs) {
  std::vector<int> out;
  // Needed before front() below, which must not be called on an empty vector.
  if (import.statement.lines.empty()) return out;
  int first = DayNumber(import.statement.lines.front().date);
  int last = first;
  for (const BankStatementLine& line : import.statement.lines) {
    first = std::min(first, DayNumber(line.date));
    last = std::max(last, DayNumber(line.date));
  }
  std::vector<bool> paired(import.items.size(), false);
  for (int item : pairs) {
    if (item >= 0 && static_cast<std::size_t>(item) < paired.size()) paired[static_cast<std::size_t>(item)] = true;
  }
  for (std::size_t i = 0; i < import.items.size(); ++i) {
    const BookItem& item = import.items[i];
    const int day = DayNumber(item.date);
    // Both end days count. For a statement running from 3 to 28 March, an unpaired entry of the
    // 28th is listed and one of the 29th is not.
    if (IsUnpresented(item) && !paired[i] && day >= first && day <= last) out.push_back(static_cast<int>(i));
  }
  return out;
}

namespace {

// A stream of code page 437 text, as every text of the books, handed on a
// line at a time in the character set of the user's locale.
class LocaleLines {
 public:
  explicit LocaleLines(std::ostream& out) : out_(out) {}
  ~LocaleLines() { Flush(); }
  template <typename T>
  LocaleLines& operator<<(const T& value) {
    buffer_ << value;
    if (buffer_.tellp() > 4096) Flush();
    return *this;
  }
  void Flush() {
    out_ << platform::Cp437ForLocale(buffer_.str());
    buffer_.str("");
  }

 private:
  std::ostream& out_;
  std::ostringstream buffer_;
};

}  // namespace

void WriteImportSummary(const StatementImport& import, const std::vector<int>& pairs, int marked, std::ostream& terminal) {
  LocaleLines out(terminal);
  struct Section {
    MatchKind kind;
    const char* title;
  };
  const Section sections[] = {
      {MatchKind::kMatched, "Matched"},
      {MatchKind::kAmountDiffers, "Amount differs"},
      {MatchKind::kNotCertain, "Not certain (not marked)"},
      {MatchKind::kPossibleMatch, "Possible match (not marked)"},
      {MatchKind::kNotFound, "Not found in the books"},
      {MatchKind::kPresentedBefore, "Presented before"},
      {MatchKind::kAlreadyImported, "Already imported"},
  };
  const std::string accountName = TrimRight(TextOf(Shared().accounts[static_cast<std::size_t>(import.account)].name));
  out << "Statement " << import.fileName << ": " << import.statement.lines.size() << " lines for bank account "
      << import.account << " " << accountName << "\n";
  if (import.profileByHeadings) out << "Read through profile " << import.profile << ", whose headings the file has\n";
  // The outcome of each line as the summary counts it.
  std::vector<MatchKind> outcomes(import.matches.size());
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    outcomes[i] = CountsAsImported(import, pairs, i) ? MatchKind::kAlreadyImported : import.matches[i].kind;
  }
  for (const Section& section : sections) {
    out << section.title << ": " << std::count(outcomes.begin(), outcomes.end(), section.kind) << "\n";
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
      if (outcomes[i] != section.kind) continue;
      out << SummaryLine(import, i);
      if (import.matches[i].kind != MatchKind::kAlreadyImported && section.kind == MatchKind::kAlreadyImported) {
        out << "\n        seen before, still " << SeenOutcome(import.matches[i].kind);
      }
      out << "\n";
    }
  }
  out << "Marked presented (X): " << marked << "\n";
  if (import.statement.hasClosingBalance) {
    const std::string balance = MoneyText(import.statement.closingBalance, 12);
    out << "Closing balance per statement file: " << balance.substr(balance.find_first_not_of(' ')) << "\n";
  }
}

std::string UnmatchedPostingCsv(const StatementImport& import, const std::vector<int>& pairs) {
  return UnmatchedPostingCsv(import, pairs, StatementRules{});
}

std::string UnmatchedPostingCsv(const StatementImport& import, const std::vector<int>& pairs,
                                const StatementRules& rules) {
  entryform::FormSession payees;
  {
    Books books;
    books.Open("");
    entryform::RememberPayees(books, payees);
  }
  // The row of --post for line i.
  const auto row = [&](std::size_t i) {
    const BankStatementLine& line = import.statement.lines[i];
    const std::string description = WithoutControls(line.description);
    // The rules first, then the payee's last posting (the payee field
    // holds 20 characters: the description's first ones are what the
    // bank calls the other side); with neither the nominal stays empty.
    const LineFill fill = FillForLine(rules, payees, description, line.amount > 0 ? 'R' : 'P');
    const std::string reference = WithoutControls(line.chequeNumber.empty() ? line.reference : line.chequeNumber);
    const std::string fullDate = SlashedDateText(line.date);
    const std::string nominal =
        fill.nominal > 0 ? TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(fill.nominal)].code)) : "";
    // Money in to a payments account is a refund: a negative payment (and
    // money out to a receipts account a negative receipt), as --post
    // takes it.
    const char side = line.amount > 0 ? 'R' : 'P';
    const bool refund = fill.nominal > 0 && NominalSide(fill.nominal) == (side == 'R' ? 'P' : 'R');
    const std::int32_t gross = line.amount > 0 ? line.amount : -line.amount;
    return fullDate + ",B" + std::to_string(import.account) + "," +
           (refund ? (side == 'R' ? "P" : "R") : std::string(1, side)) + "," + TextCell(fill.payee) + "," +
           TextCell(reference.substr(0, 9)) + ",," + PoundsText(static_cast<std::int64_t>(refund ? -gross : gross)) +
           "," + (fill.nominal > 0 && fill.vatCode > 0 ? std::to_string(fill.vatCode) : "") + ",," +
           TextCell(nominal) + ",,,," + TextCell(description) + "," + TextCell(FillSourceText(rules, fill)) + "\n";
  };
  const auto open = [&](std::size_t i, MatchKind kind) {
    return import.matches[i].kind == kind && !(i < pairs.size() && pairs[i] >= 0);
  };
  std::string csv =
      "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,filled_from\n";
  for (std::size_t i = 0; i < import.statement.lines.size(); ++i) {
    if (open(i, MatchKind::kNotFound)) csv += row(i);
  }
  bool headed = false;
  for (std::size_t i = 0; i < import.statement.lines.size(); ++i) {
    if (!open(i, MatchKind::kNotCertain)) continue;
    if (!headed) {
      csv += "# Not certain: each may be an entry of the books named under it.  Take the \"# \" off a row\n"
             "# that is not in the books to post it; the others are paired in the review.\n";
      headed = true;
    }
    csv += "# " + row(i);
    std::string could = "#   could be:";
    for (int candidate : import.matches[i].candidates) {
      could += " " + platform::Cp437ToUtf8(CandidateText(import, candidate)) + ";";
    }
    could.back() = '\n';
    csv += WithoutControls(could.substr(0, could.size() - 1)) + "\n";
  }
  return csv;
}

int ImportStatementCommand(const std::string& fileName, int account, const std::string& profileName,
                           std::ostream& out, std::ostream& err, const std::string& unmatchedOut) {
  if (!IsBankAccountInUse(account)) {
    err << "cashbook: --account " << account << " is not a bank account of this company (1 to 5, named)\n";
    return platform::kExitUsage;
  }
  if (!unmatchedOut.empty()) {
    // Refused before any file is read or made.
    const platform::OutputCheck check = platform::CheckOutputTarget(unmatchedOut, platform::OutputKind::File);
    if (check.Refused()) {
      err << "cashbook: not written: " << check.Text() << "; nothing was marked\n";
      return kExitCannotWrite;
    }
  }
  // Nothing is marked on books a posting was stopped in the middle of.
  if (const Status refused = RefuseUnfinishedWrite(); !refused) {
    err << "cashbook: " << refused.text() << "\n";
    return platform::kExitYearEndInterrupted;
  }
  EnsureStatementImportFiles();
  OpenDataFiles();
  // Nothing is marked on books whose chains cannot be walked.
  if (const Status sound = CheckBooksBeforeWriting(); !sound) {
    err << "cashbook: " << sound.text() << "; nothing was marked\n";
    return kExitBadStatement;
  }
  StatementImport import;
  const Status status = PrepareStatementImport(fileName, profileName, account, import);
  if (!status) {
    err << "cashbook: " << status.text() << "\n";
    return kExitBadStatement;
  }
  const std::vector<int> pairs = CertainPairs(import);
  std::string unmatched;
  if (!unmatchedOut.empty()) {
    LoadNominalTable();
    LoadVatTable();
    StatementRules rules;
    if (const Status read = LoadStatementRules(rules); !read) {
      err << "cashbook: " << read.text() << "; nothing was marked\n";
      return kExitBadStatement;
    }
    unmatched = UnmatchedPostingCsv(import, pairs, rules);
    // Written before anything is marked, so that a file that cannot be
    // written leaves the books as they were.
    int fd = -1;
    platform::OutputCheck check;
    int failure = platform::OpenOutputFile(unmatchedOut, platform::OutputMode::Replace, fd, check);
    if (failure == 0) failure = platform::WriteAll(fd, unmatched);
    if (fd >= 0 && platform::CloseOutputFile(fd) != 0 && failure == 0) failure = platform::error::kDeviceIo;
    if (check.Refused()) {
      err << "cashbook: not written: " << check.Text() << "; nothing was marked\n";
      return kExitCannotWrite;
    }
    if (failure != 0) {
      err << "cashbook: " << unmatchedOut << ": cannot be written; nothing was marked\n";
      return kExitCannotWrite;
    }
  }
  int marked = 0;
  if (const Status remembered = MarkAndRemember(import, pairs, marked); !remembered) {
    err << "cashbook: " << remembered.text() << "; nothing was marked\n";
    return kExitCannotWrite;
  }
  // The marks are on the disk before the summary says they are made.
  if (const Status synced = SyncDataFiles(); !synced) {
    err << "cashbook: the marks are not safely on the disk (" << synced.text() << "); run the Data Integrity Check\n";
    return platform::kExitAborted;
  }
  WriteImportSummary(import, pairs, marked, out);
  if (!unmatchedOut.empty()) {
    // Rows after the header: those of a line not found, and the comment
    // rows of a line not certain ("# " and a date).
    std::size_t rows = 0;
    std::size_t uncertain = 0;
    for (std::size_t at = unmatched.find('\n'); at != std::string::npos && at + 1 < unmatched.size();
         at = unmatched.find('\n', at + 1)) {
      const char* row = unmatched.c_str() + at + 1;
      if (row[0] != '#') {
        ++rows;
      } else if (row[1] == ' ' && std::isdigit(static_cast<unsigned char>(row[2]))) {
        ++uncertain;
      }
    }
    out << "Lines not found written for --post to " << unmatchedOut << ": " << rows << "\n";
    if (uncertain > 0) out << "Lines not certain written there as comments: " << uncertain << "\n";
  }
  return platform::kExitNormal;
}

}  // namespace cashbook
