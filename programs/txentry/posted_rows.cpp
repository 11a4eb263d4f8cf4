/*
 * Keeps a log of rows posted from files and answers whether a row, or a whole file, was posted
 * before. Load replays the log line by line and asks the open books about rows that were announced
 * but not confirmed. A run then goes StartRun, Add for its rows, Announce before the books are
 * written, and Confirm after. StartRun and Add only gather text in memory; Announce and Confirm
 * each append it in one write. A row is recognised by its key text, which RowKey builds and
 * IdentityOf takes apart, so the two must agree field for field.
 */
#include "programs/txentry/posted_rows.h"

#include <cstdio>
#include <cstdlib>
#include <limits>

#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "services/dates.h"
#include "services/money.h"

namespace cashbook::txentry {
namespace {

// A memory of millions of rows is far beyond any company's year.
constexpr std::size_t kLargestMemory = 1u << 30;

// Each line starts with '#', which Load skips; Lead writes this once, ahead of the first append to
// an empty or absent file.
constexpr const char* kHeader =
    "# Cashbook: the rows posted from files with cashbook --post, so that no file\r\n"
    "# is posted twice by mistake.  Written by the package; see its README.\r\n"
    "#   F RUN HASH DATE TIME ROWS NAME       a run starts posting a file\r\n"
    "#   R RUN LINE RECORD PART ROW           a row about to be posted\r\n"
    "#   B RUN                                the R lines before are in the books\r\n"
    "#   E RUN ENTRIES DATE TIME              the run ended\r\n"
    "#   K RUN LINE in|out                    an R line without its B, settled\r\n"
    "#   ROW = DATE ACCOUNT SIDE GROSS POSITION PAYEE REFERENCE\r\n";

// Written after a line that an interruption cut short, so that the line
// is passed over quietly from then on.
constexpr const char* kCutShortNote = "# the line above was cut short by an interruption and is not read";

// Makes the text one field without blanks, since Fields splits at blanks: "A B" becomes "A%20B"
// and "50%" becomes "50%25". Empty text becomes "-" so that the field still has a visible place.
std::string Escaped(const std::string& text) {
  if (text.empty()) return "-";
  // A real "-" must be told apart from the mark for empty text, or Unescaped would give it back as
  // nothing.
  if (text == "-") return "%2D";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 33 || byte > 126 || c == '%') {
      char hex[4];
      std::snprintf(hex, sizeof hex, "%%%02X", byte);
      out += hex;
    } else {
      out += c;
    }
  }
  return out;
}

bool Unescaped(const std::string& field, std::string& text) {
  text.clear();
  if (field == "-") return true;
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '%') {
      text += field[i];
      continue;
    }
    // Two digits must follow the '%': with "%2", i + 2 is 2 and the size is 2, so the field is
    // refused.
    if (i + 2 >= field.size()) return false;
    const std::string hex = field.substr(i + 1, 2);
    char* end = nullptr;
    const long value = std::strtol(hex.c_str(), &end, 16);
    if (hex.size() != 2 || end != hex.c_str() + 2) return false;
    text += static_cast<char>(value);
    i += 2;
  }
  return true;
}

// Splits at each single blank, so two blanks in a row or one at the end give an empty field, and
// an empty line gives one empty field. The field counts tested in Load and IdentityOf rely on
// this.
std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::size_t start = 0;
  while (start <= line.size()) {
    const std::size_t blank = line.find(' ', start);
    const std::size_t end = blank == std::string::npos ? line.size() : blank;
    fields.push_back(line.substr(start, end - start));
    if (blank == std::string::npos) break;
    start = blank + 1;
  }
  return fields;
}

// The whole text must be used up, so "12x" is refused. A minus sign is accepted; callers that need
// a positive number test for it themselves.
bool Number(const std::string& text, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtoll(text.c_str(), &end, 10);
  return end == text.c_str() + text.size();
}

// Reads pounds with exactly two characters after the point into pence: in "-12.50" the point is at
// 3 and the size is 6, which gives 12 * 100 + 50 and then -1250. Amounts beyond 2147483647 pence,
// of either sign, are refused.
bool PenceOf(const std::string& text, std::int32_t& pence) {
  const std::size_t point = text.find('.');
  if (point == std::string::npos || text.size() != point + 3) return false;
  // The sign is taken from the text because the whole part of "-0.50" is 0 and could not carry it.
  const bool negative = !text.empty() && text[0] == '-';
  long long whole = 0, fraction = 0;
  const std::string wholeText = text.substr(negative ? 1 : 0, point - (negative ? 1 : 0));
  if (!Number(wholeText, whole) || whole < 0 || !Number(text.substr(point + 1), fraction) || fraction < 0) return false;
  const long long value = whole * 100 + fraction;
  if (value > 2147483647LL) return false;
  pence = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

// Bank accounts come first in the numbering and cash accounts follow: with five bank accounts, 5
// is B5 and 7 is C2. IdentityOf reverses this.
std::string AccountText(int account) {
  return std::string(account <= kBankAccountCount ? "B" : "C") +
         std::to_string(account <= kBankAccountCount ? account : account - kBankAccountCount);
}

std::string DateField(std::int32_t date) {
  return IsoDateText(DateOfStored(date));
}

// The identity of a row from the fields of its key (fields[from] is its
// date); false when they are not a row.
bool IdentityOf(const std::vector<std::string>& fields, std::size_t from, RowIdentity& row) {
  // A key has seven fields. It starts at 5 in an R line of the log and at 0 in a bare key, as
  // InBooks passes it.
  if (fields.size() != from + 7) return false;
  const std::string& date = fields[from];
  long long year = 0, month = 0, day = 0;
  if (date.size() != 10 || date[4] != '-' || date[7] != '-' || !Number(date.substr(0, 4), year) ||
      !Number(date.substr(5, 2), month) || !Number(date.substr(8, 2), day)) {
    return false;
  }
  // Drops the century to reach the stored form that InBooks compares with the transaction's date:
  // 2024-03-31 becomes 240331.
  row.date = static_cast<std::int32_t>(year % 100 * 10000 + month * 100 + day);
  const std::string& account = fields[from + 1];
  if (account.size() != 2 || (account[0] != 'B' && account[0] != 'C') || account[1] < '1' || account[1] > '5') {
    return false;
  }
  row.account = (account[0] == 'B' ? 0 : kBankAccountCount) + (account[1] - '0');
  if (fields[from + 2] != "R" && fields[from + 2] != "P") return false;
  row.side = fields[from + 2][0];
  long long position = 0;
  // The position is checked but not kept in the row, as it only tells like rows of a file apart.
  // RowPositions counts from 1, so 0 is refused.
  return PenceOf(fields[from + 3], row.gross) && Number(fields[from + 4], position) && position > 0 &&
         Unescaped(fields[from + 5], row.payee) && Unescaped(fields[from + 6], row.reference);
}

// Puts the blanks back that Fields removed, so the key read from the log equals the text RowKey
// made and can be looked up as it is.
std::string Joined(const std::vector<std::string>& fields, std::size_t from) {
  std::string text;
  for (std::size_t i = from; i < fields.size(); ++i) {
    if (i > from) text += ' ';
    text += fields[i];
  }
  return text;
}

}  // namespace

// A 64-bit FNV-1a hash of the file's bytes, by which EndedRunOf finds an earlier run of the same
// content whatever the file was called.
std::string FileHash(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  std::string out(16, '0');
  // Fills from the last digit backwards, lowest four bits first, so leading zeros stay and the
  // text is 16 digits long whatever the value.
  for (int digit = 15; digit >= 0; --digit, hash >>= 4) {
    out[static_cast<std::size_t>(digit)] = "0123456789abcdef"[hash & 15];
  }
  return out;
}

// The order and spelling of these fields are also the log's format: changing them would leave rows
// already remembered unmatched. Trailing padding of payee and reference is trimmed so that it
// makes no difference to the key.
std::string RowKey(const RowIdentity& row, int position) {
  return DateField(row.date) + " " + AccountText(row.account) + " " + row.side + " " + PoundsText(row.gross) + " " +
         std::to_string(position) + " " + Escaped(TrimRight(row.payee)) + " " + Escaped(TrimRight(row.reference));
}

// Numbers like rows in the order they come: two identical rows get 1 and 2, hence different keys,
// and are not taken for one row posted twice. The same file counted afresh gives the same numbers
// again.
int RowPositions::Next(const RowIdentity& row) {
  // The key without a position names the row's kind; its hash stands for
  // it (two kinds of row of one file sharing a 64-bit hash is beyond any
  // chance that matters).
  const std::string kind = RowKey(row, 0);
  std::uint64_t hash = 14695981039346656037ull;
  for (const unsigned char c : kind) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return ++seen_[hash];
}

// Starts from a clean state; an absent file is an empty memory, not an error. R lines wait in
// `pending` until a B or K line settles them, and those left at the end are looked up in the
// books, which must therefore be open. Lines that cannot be read are noted by number and do not
// stop the load.
Status PostedRows::Load(const std::string& fileName, const Books& books) {
  *this = PostedRows{};
  fileName_ = fileName;
  std::string bytes;
  if (platform::FolderExists(fileName)) return Status::Error(fileName + " is a folder, not the memory of posted rows");
  if (platform::FileExists(fileName)) {
    if (const int failure = platform::ReadWholeFile(fileName, bytes, kLargestMemory); failure != 0) {
      return Status::Error(fileName + " cannot be read (" + platform::ErrorDescription(failure) + ")");
    }
  }
  empty_ = bytes.empty();
  endsWithLineEnd_ = bytes.empty() || bytes.back() == '\n';
  // The R lines not yet confirmed, by run and line.
  std::map<std::pair<int, int>, Pending> pending;
  std::size_t at = 0;
  int lineNumber = 0;
  while (at < bytes.size()) {
    ++lineNumber;
    const std::size_t end = bytes.find('\n', at);
    if (end == std::string::npos) {
      // An append cut short: what it announced was never written.
      unreadLines_.push_back(lineNumber);
      break;
    }
    std::string line = bytes.substr(at, end - at);
    at = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // The note excuses only the line directly above it. Anywhere else it falls through to the '#'
    // test and is skipped as a comment.
    if (line == kCutShortNote && !unreadLines_.empty() && unreadLines_.back() == lineNumber - 1) {
      unreadLines_.pop_back();
      continue;
    }
    if (line.empty() || line[0] == '#') continue;
    const std::vector<std::string> fields = Fields(line);
    long long run = 0;
    bool read = fields.size() >= 2 && fields[0].size() == 1 && Number(fields[1], run) && run > 0;
    const int number = static_cast<int>(run);
    if (read && fields[0] == "F" && fields.size() == 7) {
      Run& started = runs_[number];
      started.number = number;
      started.hash = fields[2];
      started.when = fields[3] + " " + fields[4];
      read = Unescaped(fields[6], started.name);
    } else if (read && fields[0] == "R") {
      long long lineInFile = 0, record = 0, part = 0;
      RowIdentity row;
      read = Number(fields[2], lineInFile) && Number(fields[3], record) && Number(fields[4], part) &&
             IdentityOf(fields, 5, row);
      if (read) {
        pending[{number, static_cast<int>(lineInFile)}] = {number, static_cast<int>(lineInFile),
                                                          static_cast<int>(record), static_cast<int>(part),
                                                          Joined(fields, 5)};
      }
    } else if (read && fields[0] == "B" && fields.size() == 2) {
      // The map is ordered by run and then line, so for run 3 the range from {3, lowest} up to {4,
      // lowest} holds the waiting rows of that run and no others.
      const auto first = pending.lower_bound({number, std::numeric_limits<int>::min()});
      const auto last = pending.lower_bound({number + 1, std::numeric_limits<int>::min()});
      // emplace leaves a key that is already there, so a row posted again stays credited to the
      // run first recorded for it.
      for (auto row = first; row != last; ++row) posted_.emplace(row->second.key, row->second.run);
      pending.erase(first, last);
    } else if (read && fields[0] == "E" && fields.size() == 5) {
      long long entries = 0;
      read = Number(fields[2], entries);
      runs_[number].number = number;
      runs_[number].entries = static_cast<int>(entries);
      runs_[number].ended = true;
    } else if (read && fields[0] == "K" && fields.size() == 4 && (fields[3] == "in" || fields[3] == "out")) {
      long long lineInFile = 0;
      read = Number(fields[2], lineInFile);
      // A K line for a row that is no longer waiting changes nothing.
      const auto row = read ? pending.find({number, static_cast<int>(lineInFile)}) : pending.end();
      if (row != pending.end()) {
        if (fields[3] == "in") posted_.emplace(row->second.key, row->second.run);
        pending.erase(row);
      }
    } else {
      read = false;
    }
    if (!read) unreadLines_.push_back(lineNumber);
  }
  // The rows of an interrupted run: the books say whether they are in.
  ChainCache chains;
  // The verdicts are kept as K lines for StartRun to stage. Once they are written, later loads
  // take them from the log and need not ask the books again.
  for (const auto& [place, row] : pending) {
    const bool in = InBooks(books, row, chains);
    if (in) posted_.emplace(row.key, row.run);
    settled_ += "K " + std::to_string(row.run) + " " + std::to_string(row.line) + (in ? " in" : " out") + "\r\n";
  }
  // The highest run number seen; StartRun adds one to it, so a new run does not share its number
  // with a run read here.
  if (!runs_.empty()) run_ = runs_.rbegin()->first;
  return Status::Ok();
}

// Tells whether an announced row reached the books, by looking at the record number its R line
// foretold. That record may be absent or hold another entry, so account, side, page, date, payee,
// reference and gross must all agree.
bool PostedRows::InBooks(const Books& books, const Pending& row, ChainCache& chains) const {
  RowIdentity identity;
  if (!IdentityOf(Fields(row.key), 0, identity)) return false;
  TranRecord tran;
  if (row.record < 1 || row.record > Shared().tranRecordCount || !GetTran(row.record, tran)) return false;
  if (tran.accountKind != AccountKind(identity.account) || tran.accountDigit != AccountDigit(identity.account) ||
      tran.pageNumber < 1 || tran.chain != identity.side) {
    return false;
  }
  // On its page's chain (each chain walked once for all the rows).
  const int pageRecord = PageRecordNumber(tran.pageNumber, identity.account);
  // Being linked into the page's chain is tested as well as the record's content, since a record
  // can be written without being reached from its page. `walked` also marks an empty chain, which
  // would otherwise be walked for each row.
  auto& chain = chains[{pageRecord, tran.chain}];
  if (!chain.walked) {
    for (const int record : books.ChainRecords(pageRecord, tran.chain)) chain.records.insert(record);
    chain.walked = true;
  }
  if (chain.records.count(row.record) == 0) return false;
  if (tran.date != identity.date || TrimRight(TextOf(tran.payee)) != TrimRight(identity.payee) ||
      TrimRight(TextOf(tran.reference)) != TrimRight(identity.reference)) {
    return false;
  }
  // Part 0 is a row with a record of its own and no analysis lines. Part 1 and up is a line of a
  // split, whose gross is compared with that line and not with the entry's record.
  if (row.part == 0) return tran.analysisLink <= 0 && tran.gross == identity.gross;
  // The split's analysis line, through the links of its block.
  int line = tran.analysisLink;
  TranRecord analysis;
  // Part 3 is reached by following `next` twice from the first line. The limit of kAnalysisBlock
  // steps ends the walk even if the links run in a circle.
  for (int index = 1; line > 0 && index <= kAnalysisBlock; ++index) {
    if (!GetTran(line, analysis)) return false;
    if (index == row.part) return analysis.gross == identity.gross;
    line = analysis.next;
  }
  return false;
}

// Runs without an E line are passed over, so an interrupted file does not count as posted whole.
// Of several ended runs with this hash, the lowest number is returned.
const PostedRows::Run* PostedRows::EndedRunOf(const std::string& hash) const {
  for (const auto& [number, run] : runs_) {
    if (run.ended && run.hash == hash) return &run;
  }
  return nullptr;
}

// Null means the row is not remembered. When the row is known but its run is not, a blank Run is
// returned so that the answer still reads as posted.
const PostedRows::Run* PostedRows::PostedBy(const std::string& key) const {
  const auto found = posted_.find(key);
  if (found == posted_.end()) return nullptr;
  const auto run = runs_.find(found->second);
  static const Run unknown;
  return run == runs_.end() ? &unknown : &run->second;
}

// `now` must be a date and a time with one blank between them, as Load expects seven fields in an
// F line and five in an E line. Nothing is written to the file here.
void PostedRows::StartRun(const std::string& hash, int rows, const std::string& name, const std::string& now) {
  ++run_;
  // The lines go out in one append: what the file needs before them, the
  // rows Load settled, the run's start and its rows.
  staged_ = Lead() + settled_;
  std::string().swap(settled_);
  staged_ += "F " + std::to_string(run_) + " " + hash + " " + now + " " + std::to_string(rows) + " " +
            Escaped(name) + "\r\n";
  announced_ = false;
}

void PostedRows::Add(int line, int record, int part, const std::string& key) {
  rowsStaged_ = true;
  staged_ += "R " + std::to_string(run_) + " " + std::to_string(line) + " " + std::to_string(record) + " " +
             std::to_string(part) + " " + key + "\r\n";
}

// The bytes the file needs before the next line can be added. An empty file counts as ending with
// a line end, so the header and the note are not both given.
std::string PostedRows::Lead() const {
  std::string bytes;
  if (empty_) bytes = kHeader;
  // A line cut short by an interruption stays a line of its own.
  if (!endsWithLineEnd_) bytes += std::string("\r\n") + kCutShortNote + "\r\n";
  return bytes;
}

Status PostedRows::Append(const std::string& bytes) {
  int failure = platform::AppendToFile(fileName_, bytes);
  // A file made now is on the disk only once its folder is.
  if (failure == 0 && empty_) {
    const auto slash = fileName_.find_last_of('/');
    failure = platform::SyncFolder(slash == std::string::npos ? "." : fileName_.substr(0, slash));
  }
  if (failure != 0) {
    return Status::Error(fileName_ + ": the rows posted cannot be remembered (" +
                         platform::ErrorDescription(failure) + ")");
  }
  // Changed only after the append has succeeded; from then on Lead returns nothing, and the header
  // is not written twice.
  empty_ = false;
  endsWithLineEnd_ = true;
  return Status::Ok();
}

// To be called before the rows are posted: if the run is interrupted after this, its R lines have
// no B and the next Load settles them from the books. With no rows added nothing is written, and
// Confirm then writes nothing either. After a failed append the staged text is kept.
Status PostedRows::Announce() {
  if (!rowsStaged_) return Status::Ok();
  if (Status status = Append(staged_); !status) return status;
  announced_ = true;
  std::string().swap(staged_);
  rowsStaged_ = false;
  return Status::Ok();
}

// B stands before E, so an append cut short between them still confirms the rows, while the run
// does not count as ended. If this fails, the rows stay unconfirmed in the log and the next Load
// looks them up in the books.
Status PostedRows::Confirm(int entries, const std::string& now) {
  if (!announced_) return Status::Ok();
  return Append(Lead() + "B " + std::to_string(run_) + "\r\nE " + std::to_string(run_) + " " + std::to_string(entries) + " " +
                now + "\r\n");
}

}  // namespace cashbook::txentry
