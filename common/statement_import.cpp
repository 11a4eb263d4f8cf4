#include "common/statement_import.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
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
#include "platform/output_target.h"
#include "services/csv.h"

namespace cashbook {
namespace {

constexpr std::size_t kLargestMemoryFile = 64u << 20;

// FNV-1a, 64 bits: a stable hash (std::hash may differ between builds,
// and the memory outlives the program).
std::string Hash(const std::string& text) {
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  // Sixteen lower-case hexadecimal digits.
  std::string out(16, '0');
  for (int digit = 15; digit >= 0; --digit, hash >>= 4) out[static_cast<std::size_t>(digit)] = "0123456789abcdef"[hash & 15];
  return out;
}

std::string MemoryFileName() { return CompanyFileName(kImportMemoryStem); }

bool IsBankAccountInUse(int account) {
  return account >= 1 && account <= kBankAccountCount &&
         !TrimRight(TextOf(Shared().accounts[static_cast<std::size_t>(account)].name)).empty();
}

std::string AmountColumns(std::int32_t amount) {
  // Paid out, then paid in, as the reconciliation screens show them.
  const std::string blank(10, ' ');
  return amount < 0 ? MoneyText(-amount, 10) + " " + blank : blank + " " + MoneyText(amount, 10);
}

std::string Cut(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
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
    text += "\n        " + std::to_string(match.candidates.size()) + " entries could be it";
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

std::string PoundsText(std::int32_t pence) {
  char text[24];
  std::snprintf(text, sizeof text, "%d.%02d", pence / 100, pence % 100);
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
    const std::string shipped = (fs::path(CASHBOOK_SHARE_DIR) / name).string();
    if (platform::ReadFileText(shipped, kLargestMemoryFile, bytes)) (void)platform::ReplaceWholeFile(name, bytes);
  }
}

std::vector<int> StatementLinePositions(const BankStatement& statement) {
  std::vector<int> positions(statement.lines.size(), 0);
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
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    const BankStatementLine& x = statement.lines[a];
    const BankStatementLine& y = statement.lines[b];
    if (x.date != y.date) return x.date < y.date;
    if (x.amount != y.amount) return x.amount < y.amount;
    if (const int order = x.description.compare(y.description); order != 0) return order < 0;
    return a < b;
  });
  for (std::size_t k = 0; k < order.size(); ++k) {
    positions[order[k]] = k > 0 && same(order[k - 1], order[k]) ? positions[order[k - 1]] + 1 : 1;
  }
  return positions;
}

std::string StatementLineKey(const BankStatement& statement, std::size_t line, int position) {
  const BankStatementLine& entry = statement.lines[line];
  std::string key = statement.ofx ? "O:" : "C:";
  key.reserve(48);
  key += std::to_string(entry.date);
  key += ':';
  key += std::to_string(entry.amount);
  key += ':';
  if (statement.ofx) return key + Hash(entry.fitid);
  key += Hash(entry.description);
  key += ':';
  key += std::to_string(position);
  return key;
}

std::string ImportLineKey(const StatementImport& import, std::size_t line) {
  return StatementLineKey(import.statement, line, import.keyPositions[line]);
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
  const std::string prefix = std::to_string(account) + " ";
  const std::string seenMark = " seen";
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.compare(0, prefix.size(), prefix) != 0) continue;
    std::string key = line.substr(prefix.size());
    if (key.size() > seenMark.size() && key.compare(key.size() - seenMark.size(), seenMark.size(), seenMark) == 0) {
      key.resize(key.size() - seenMark.size());
      memory.seen.insert(key);
    } else {
      memory.marked.insert(key);
    }
  }
  // A line marked after it was seen counts as marked.
  for (const std::string& key : memory.marked) memory.seen.erase(key);
  return Status::Ok();
}

namespace {

// Appends lines to the memory: the key of each of `count` lines given by
// `keyOf(i)`.
template <typename KeyOf>
void AddKeys(std::string& text, int account, std::size_t count, const KeyOf& keyOf, bool marked) {
  for (std::size_t i = 0; i < count; ++i) {
    text += std::to_string(account) + ' ' + keyOf(i) + (marked ? "" : " seen") + '\n';
  }
}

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

template <typename KeyOf>
Status RememberKeys(int account, std::size_t count, const KeyOf& keyOf, bool marked) {
  std::string text;
  AddKeys(text, account, count, keyOf, marked);
  return AppendToMemory(text);
}

}  // namespace

Status RememberImportedLines(int account, const std::vector<std::string>& keys, bool marked) {
  return RememberKeys(account, keys.size(), [&](std::size_t i) -> const std::string& { return keys[i]; }, marked);
}

Status PrepareStatementImport(const std::string& fileName, const std::string& profileName, int account,
                              StatementImport& import) {
  import = StatementImport{};
  import.account = account;
  import.fileName = fileName;
  if (Status status = ReadStatementFile(fileName, profileName, kStatementProfilesFileName, import.statement,
                                        &import.dateWindowDays);
      !status) {
    return status;
  }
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
  import.matches = MatchStatement(import.statement.lines, import.items, imported, import.dateWindowDays);
  return Status::Ok();
}

std::vector<int> CertainPairs(const StatementImport& import) {
  std::vector<int> pairs(import.matches.size(), -1);
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    if (import.matches[i].kind == MatchKind::kMatched) pairs[i] = import.matches[i].item;
  }
  return pairs;
}

Status MarkAndRemember(const StatementImport& import, const std::vector<int>& pairs, int& marked) {
  marked = 0;
  // The lines to remember, by index (their keys are made as they are
  // written), and the items to mark.
  std::vector<std::size_t> remembered;
  std::vector<std::size_t> toMark;
  std::vector<std::size_t> seen;
  std::vector<bool> used(import.items.size(), false);
  for (std::size_t i = 0; i < import.statement.lines.size(); ++i) {
    const int item = i < pairs.size() ? pairs[i] : -1;
    bool markable = false;
    if (item >= 0 && static_cast<std::size_t>(item) < import.items.size() && !used[static_cast<std::size_t>(item)]) {
      used[static_cast<std::size_t>(item)] = true;
      markable = CanMarkItem(import.items[static_cast<std::size_t>(item)]);
    }
    if (markable) {
      remembered.push_back(i);
      toMark.push_back(static_cast<std::size_t>(item));
    } else if (import.matches[i].kind != MatchKind::kAlreadyImported &&
               !(i < import.seenBefore.size() && import.seenBefore[i])) {
      seen.push_back(i);
    }
  }
  // The memory first: a memory that cannot be written leaves every entry
  // as it was, and a mark is never without its line.
  const auto keyOf = [&](const std::vector<std::size_t>& lines) {
    return [&](std::size_t i) { return ImportLineKey(import, lines[i]); };
  };
  std::string text;
  AddKeys(text, import.account, remembered.size(), keyOf(remembered), true);
  AddKeys(text, import.account, seen.size(), keyOf(seen), false);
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
  item.reference = TrimRight(TextOf(entry.reference));
  item.reference.erase(0, std::min(item.reference.find_first_not_of(' '), item.reference.size()));
  item.payee = TrimRight(TextOf(entry.payee));
  item.payee.erase(0, std::min(item.payee.find_first_not_of(' '), item.payee.size()));
  item.presentation = ' ';
  import.items.push_back(item);
  return static_cast<int>(import.items.size()) - 1;
}

bool CountsAsImported(const StatementImport& import, const std::vector<int>& pairs, std::size_t line) {
  if (import.matches[line].kind == MatchKind::kAlreadyImported) return true;
  const bool paired = line < pairs.size() && pairs[line] >= 0;
  return line < import.seenBefore.size() && import.seenBefore[line] && !paired;
}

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
    if (IsUnpresented(item) && !paired[i] && day >= first && day <= last) out.push_back(static_cast<int>(i));
  }
  return out;
}

void WriteImportSummary(const StatementImport& import, const std::vector<int>& pairs, int marked, std::ostream& out) {
  struct Section {
    MatchKind kind;
    const char* title;
  };
  const Section sections[] = {
      {MatchKind::kMatched, "Matched"},
      {MatchKind::kAmountDiffers, "Amount differs"},
      {MatchKind::kNotCertain, "Not certain (not marked)"},
      {MatchKind::kNotFound, "Not found in the books"},
      {MatchKind::kPresentedBefore, "Presented before"},
      {MatchKind::kAlreadyImported, "Already imported"},
  };
  const std::string accountName = TrimRight(TextOf(Shared().accounts[static_cast<std::size_t>(import.account)].name));
  out << "Statement " << import.fileName << ": " << import.statement.lines.size() << " lines for bank account "
      << import.account << " " << accountName << "\n";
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
  txentry::FormSession payees;
  {
    Books books;
    books.Open("");
    txentry::RememberPayees(books, payees);
  }
  std::string csv =
      "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group,rule,description,filled_from\n";
  for (std::size_t i = 0; i < import.statement.lines.size(); ++i) {
    if (import.matches[i].kind != MatchKind::kNotFound || (i < pairs.size() && pairs[i] >= 0)) continue;
    const BankStatementLine& line = import.statement.lines[i];
    const std::string description = WithoutControls(line.description);
    // The rules first, then the payee's last posting (the payee field
    // holds 20 characters: the description's first ones are what the
    // bank calls the other side); with neither the nominal stays empty.
    const LineFill fill = FillForLine(rules, payees, description, line.amount > 0 ? 'R' : 'P');
    const std::string reference = WithoutControls(line.chequeNumber.empty() ? line.reference : line.chequeNumber);
    const std::string date = DateText(line.date);  // DD.MM.YY
    const int yy = line.date / 10000;
    const std::string fullDate = date.substr(0, 2) + "/" + date.substr(3, 2) + "/" + std::to_string(yy < 50 ? 2000 + yy : 1900 + yy);
    const std::string nominal =
        fill.nominal > 0 ? TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(fill.nominal)].code)) : "";
    csv += fullDate + ",B" + std::to_string(import.account) + "," + (line.amount > 0 ? "R" : "P") + "," +
           TextCell(fill.payee) + "," + TextCell(reference.substr(0, 9)) + ",," +
           PoundsText(line.amount > 0 ? line.amount : -line.amount) + "," +
           (fill.nominal > 0 && fill.vatCode > 0 ? std::to_string(fill.vatCode) : "") + ",," + TextCell(nominal) +
           ",,,," + TextCell(description) + "," + TextCell(FillSourceText(rules, fill)) + "\n";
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
    const auto rows = std::count(unmatched.begin(), unmatched.end(), '\n') - 1;
    out << "Lines not found written for --post to " << unmatchedOut << ": " << rows << "\n";
  }
  return platform::kExitNormal;
}

}  // namespace cashbook
