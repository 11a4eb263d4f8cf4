#include "programs/txentry/post_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <sstream>

#include "common/data_files.h"
#include "common/shared_state.h"
#include "common/statement_rules.h"
#include "common/unfinished_write.h"
#include "platform/byte_words.h"
#include "common/vat_filed.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/status.h"
#include "programs/txentry/posted_rows.h"
#include "services/csv.h"
#include "services/file_layer.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"
#include "toolkit/text.h"

namespace cashbook::txentry {
namespace {

constexpr std::size_t kLargestFile = 64u << 20;
// The postings are written out whenever this many new transaction records
// (512 KB of the file) are held: each write-out leaves the next rows of
// the file in the books, under its mark.
constexpr int kBatchRecords = 4096;

// The first twelve columns are needed; to_account (the receiving account
// of a transfer row) may be left out.
const std::array<const char*, 13> kColumns = {"date",    "account", "side",  "payee",   "reference",
                                              "comment", "gross",   "vat_code", "vat", "nominal",
                                              "split",   "group",   "to_account"};
enum Column {
  kDate, kAccount, kSide, kPayee, kReference, kComment, kGross, kVatCode, kVat, kNominal, kSplit, kGroup, kToAccount
};
constexpr std::size_t kNeededColumns = 12;

// One row of the file; the reader keeps one and reuses its fields, so that
// a file of any length is read without a string per field.
struct Row {
  int line = 0;
  std::size_t count = 0;                 // fields in use
  std::vector<std::string_view> fields;  // fields[0 .. count), into the file or `held`
  std::vector<std::string> held;         // fields that are not a piece of the file as it stands
};

bool ValidUtf8(std::string_view bytes, std::size_t& badAt) {
  badAt = platform::InvalidUtf8At(bytes);
  return badAt == std::string_view::npos;
}

// Reads the file row by row into fields (RFC 4180 quoting), each row with
// the line it starts on.  Blank lines are skipped; a carriage return
// outside quotes is dropped (part of a CR LF line end).  The reader holds
// no more than the row it hands out.
class RowReader {
 public:
  explicit RowReader(std::string_view text) : text_(text) {}

  // The next row that is not blank, with `found` true; `found` false at
  // the end of the file.  An error when the file ends inside a quoted
  // field.
  Status Next(Row& row, bool& found);

  // The line of the row that leaves a quoted field open up to the end of
  // the file, or 0 when every quote is closed.  Reads the rest of the
  // file (the reader is at its end afterwards).
  int UnclosedQuoteLine();

 private:
  // The next field of a row read character by character; its text is
  // held in the row (see Held).
  static std::string& NextField(Row& row) {
    if (row.count == row.held.size()) row.held.emplace_back();
    std::string& field = row.held[row.count++];
    field.clear();
    return field;
  }
  // The fields of such a row, once it is complete.
  static void Held(Row& row) {
    if (row.fields.size() < row.count) row.fields.resize(row.count);
    for (std::size_t index = 0; index < row.count; ++index) row.fields[index] = row.held[index];
  }
  static bool Blank(char c) { return c == ' ' || c == '\t'; }
  static bool AllBlank(const std::string& field) { return std::all_of(field.begin(), field.end(), Blank); }
  static void EndField(std::string& field, bool wasQuoted) {
    if (wasQuoted || field.empty() || (!Blank(field.front()) && !Blank(field.back()))) return;
    std::size_t end = field.size();
    while (end > 0 && Blank(field[end - 1])) --end;
    std::size_t start = 0;
    while (start < end && Blank(field[start])) ++start;
    field.erase(end);
    field.erase(0, start);
  }

  // The characters that end a run of plain characters outside quotes.
  static constexpr std::array<bool, 256> kEndsRun = [] {
    std::array<bool, 256> ends{};
    ends[','] = ends['\n'] = ends['\r'] = ends['"'] = true;
    return ends;
  }();

  std::string_view text_;
  std::size_t at_ = 0;
  int line_ = 1;
  int unclosedLine_ = 0;
};

Status RowReader::Next(Row& row, bool& found) {
  found = false;
  const std::size_t size = text_.size();
  const char* const base = text_.data();
  while (at_ < size) {
    row.line = line_;
    row.count = 0;
    // A comment line ("#" first: no date begins so) is passed over whole,
    // quotes and all; the statement import writes the lines it is not
    // certain of so.
    if (base[at_] == '#') {
      const void* end = std::memchr(base + at_, '\n', size - at_);
      at_ = end ? static_cast<std::size_t>(static_cast<const char*>(end) - base) + 1 : size;
      ++line_;
      continue;
    }
    // A line without quotes or carriage returns is one row of fields
    // between commas (the common case, read without looking at every
    // character twice).
    const void* newline = std::memchr(base + at_, '\n', size - at_);
    const std::size_t lineEnd = newline ? static_cast<std::size_t>(static_cast<const char*>(newline) - base) : size;
    if (!std::memchr(base + at_, '"', lineEnd - at_) && !std::memchr(base + at_, '\r', lineEnd - at_)) {
      std::size_t start = at_;
      for (;;) {
        const void* comma = std::memchr(base + start, ',', lineEnd - start);
        const std::size_t end = comma ? static_cast<std::size_t>(static_cast<const char*>(comma) - base) : lineEnd;
        std::size_t first = start;
        std::size_t last = end;
        while (last > first && Blank(base[last - 1])) --last;
        while (first < last && Blank(base[first])) ++first;
        if (row.count == row.fields.size()) row.fields.emplace_back();
        row.fields[row.count++] = text_.substr(first, last - first);
        if (!comma) break;
        start = end + 1;
      }
      if (lineEnd < size) {
        ++line_;
        at_ = lineEnd + 1;
      } else {
        at_ = size;
      }
      if (row.count == 1 && row.fields[0].empty()) continue;  // a blank line
      found = true;
      return Status::Ok();
    }
    std::string* field = &NextField(row);
    bool quoted = false;
    bool wasQuoted = false;
    bool ended = false;
    while (at_ < size) {
      const char c = text_[at_];
      if (quoted) {
        if (c == '"') {
          if (at_ + 1 < size && text_[at_ + 1] == '"') {
            *field += '"';
            at_ += 2;
          } else {
            quoted = false;
            ++at_;
          }
          continue;
        }
        std::size_t end = at_;
        while (end < size && text_[end] != '"') {
          line_ += text_[end] == '\n';
          ++end;
        }
        field->append(text_.substr(at_, end - at_));
        at_ = end;
        continue;
      }
      if (c == '"' && AllBlank(*field)) {
        quoted = true;
        wasQuoted = true;
        field->clear();
        ++at_;
      } else if (c == ',') {
        EndField(*field, wasQuoted);
        field = &NextField(row);
        wasQuoted = false;
        ++at_;
      } else if (c == '\n') {
        ++line_;
        ++at_;
        ended = true;
        break;
      } else if (c == '\r') {
        ++at_;
      } else {
        std::size_t end = at_ + 1;
        while (end < size && !kEndsRun[static_cast<unsigned char>(text_[end])]) ++end;
        field->append(text_.substr(at_, end - at_));
        at_ = end;
      }
    }
    if (quoted) {
      unclosedLine_ = row.line;
      return Status::Error(std::to_string(row.line) + ": a quoted field is not closed");
    }
    // A last line without a line end that holds nothing at all (not even
    // an empty quoted field's comma) is no row.
    if (!ended && field->empty() && row.count == 1) return Status::Ok();
    EndField(*field, wasQuoted);
    Held(row);
    if (row.count == 1 && row.fields[0].empty()) continue;  // a blank line
    found = true;
    return Status::Ok();
  }
  return Status::Ok();
}

int RowReader::UnclosedQuoteLine() {
  Row row;
  bool found = true;
  while (found && Next(row, found).ok()) {
  }
  return unclosedLine_;
}

// The number of `count` decimal digits at `text[at]`, or -1 when one of
// them is not a digit.
int Digits(std::string_view text, std::size_t at, std::size_t count) {
  int value = 0;
  for (std::size_t i = at; i < at + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return -1;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool ParseDate(std::string_view text, std::int32_t& date) {
  int day = 0, month = 0, year = 0;
  const auto firstSlash = text.find('/');
  const auto secondSlash = firstSlash == std::string_view::npos ? firstSlash : text.find('/', firstSlash + 1);
  if (secondSlash != std::string_view::npos) {
    // D/M/YYYY, as spreadsheets write dates: one or two digits for the day
    // and the month.
    const std::size_t dayDigits = firstSlash;
    const std::size_t monthDigits = secondSlash - firstSlash - 1;
    if (dayDigits < 1 || dayDigits > 2 || monthDigits < 1 || monthDigits > 2 || text.size() - secondSlash - 1 != 4) {
      return false;
    }
    day = Digits(text, 0, dayDigits);
    month = Digits(text, firstSlash + 1, monthDigits);
    year = Digits(text, secondSlash + 1, 4);
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    year = Digits(text, 0, 4);
    month = Digits(text, 5, 2);
    day = Digits(text, 8, 2);
  } else {
    return false;
  }
  if (day < 0 || month < 0 || year < 0) return false;
  if (year < 1950 || year > 2049) return false;
  date = (year % 100) * 10000 + month * 100 + day;
  return CheckedDayNumber(date) >= 0;
}

// Pounds with at most two decimals into pence.  Commas that separate
// thousands, as a spreadsheet writes "1,250.00", are taken out first; a
// comma anywhere else makes it no amount.
Status ParseMoney(std::string_view written, std::int32_t& pence) {
  std::string plain;
  if (written.find(',') != std::string_view::npos) {
    const std::size_t signs = !written.empty() && (written[0] == '-' || written[0] == '+') ? 1 : 0;
    const std::size_t point = std::min(written.find('.'), written.size());
    // The whole pounds in groups: one to three characters, then threes.
    bool grouped = true;
    std::size_t groupStart = signs;
    for (std::size_t comma = written.find(',', signs); grouped; comma = written.find(',', groupStart)) {
      const std::size_t groupEnd = std::min(comma, point);
      const std::size_t size = groupEnd - groupStart;
      grouped = groupStart == signs ? size >= 1 && size <= 3 : size == 3;
      if (comma >= point) break;
      groupStart = comma + 1;
    }
    if (!grouped) {
      return Status::Error("is not an amount");
    }
    for (char c : written) {
      if (c != ',') plain += c;
    }
    written = plain;
  }
  const std::string_view text = written;
  std::size_t at = 0;
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    at = 1;
  }
  const auto point = text.find('.', at);
  const std::size_t wholeEnd = point == std::string_view::npos ? text.size() : point;
  const std::size_t fractionAt = point == std::string_view::npos ? text.size() : point + 1;
  auto allDigits = [&](std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i) {
      if (text[i] < '0' || text[i] > '9') return false;
    }
    return true;
  };
  const std::size_t fractionSize = text.size() - fractionAt;
  if ((wholeEnd == at && fractionSize == 0) || !allDigits(at, wholeEnd) || !allDigits(fractionAt, text.size())) {
    return Status::Error("is not an amount");
  }
  if (fractionSize > 2) {
    return Status::Error("has more than two decimals");
  }
  while (at < wholeEnd && text[at] == '0') ++at;  // leading zeros
  if (wholeEnd - at > 7) {
    return Status::Error("is too large");
  }
  long long value = 0;
  for (std::size_t i = at; i < wholeEnd; ++i) value = value * 10 + (text[i] - '0');
  long long fraction = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    fraction = fraction * 10 + (fractionAt + i < text.size() ? text[fractionAt + i] - '0' : 0);
  }
  value = value * 100 + fraction;
  pence = static_cast<std::int32_t>(negative ? -value : value);
  return Status::Ok();
}

int ParseAccount(std::string_view text) {
  const std::string upper = ToUpper(std::string(text));
  if (upper.size() == 2 && (upper[0] == 'B' || upper[0] == 'C') && upper[1] >= '1' && upper[1] <= '5') {
    return (upper[0] == 'B' ? 0 : kBankAccountCount) + (upper[1] - '0');
  }
  if (!upper.empty() && upper.size() <= 2 && Digits(upper, 0, upper.size()) >= 0) {
    const int number = Digits(upper, 0, upper.size());
    return number >= 1 && number <= kAccountCount ? number : 0;
  }
  return 0;
}

// The nominal accounts in use by their codes (upper case, trailing blanks
// cut), built once for the file: the lowest account of a code wins, as a
// search from account 1 upwards would find it.
class NominalCodes {
 public:
  NominalCodes() {
    const auto& table = Shared().nominalTable;
    for (int n = 1; n <= kNominalCount; ++n) {
      if (InUse(table[n])) codes_.emplace(ToUpper(TrimRight(TextOf(table[n].code))), n);
    }
  }

  // The account of a code or number, or 0.
  int Find(std::string_view text) const {
    const std::string code = ToUpper(std::string(text));
    if (const auto found = codes_.find(code); found != codes_.end()) return found->second;
    if (!code.empty() && code.size() <= 3 && Digits(code, 0, code.size()) >= 0) {
      const int number = Digits(code, 0, code.size());
      if (number >= 1 && number <= kNominalCount && InUse(Shared().nominalTable[number])) return number;
    }
    return 0;
  }

 private:
  std::unordered_map<std::string, int> codes_;
};

// One row read into a posting and its own analysis line.
Status ReadRow(const Row& row, const std::array<int, kColumns.size()>& at, const NominalCodes& nominals,
               Posting& posting, AnalysisLine& line, std::string& splitId, std::string& groupId, int& transferTo) {
  auto field = [&](Column column) { return row.fields[static_cast<std::size_t>(at[column])]; };
  // A field as it stands, for the messages.
  auto shown = [&](Column column) { return std::string(field(column)); };
  auto fail = [&](const std::string& why) { return Status::Error(std::to_string(row.line) + ": " + why); };
  auto text = [&](Column column, std::size_t width, std::string& out) {
    // A text that a CSV writer guarded against a spreadsheet's formulas
    // (an apostrophe before "=", "-" ...) is the text without it.
    const std::string_view value = CsvUnguardedText(field(column));
    // Printable ASCII is the same in code page 437.
    if (std::all_of(value.begin(), value.end(), [](char c) { return c >= 32 && c < 127; })) {
      if (value.size() > width) {
        return fail(std::string(kColumns[column]) + " is longer than " + std::to_string(width) + " characters");
      }
      out.assign(value);
      return Status::Ok();
    }
    if (const std::string why = platform::Utf8FieldToCp437(value, out); !why.empty()) {
      return fail(std::string(kColumns[column]) + " " + why);
    }
    if (out.size() > width) {
      return fail(std::string(kColumns[column]) + " is longer than " + std::to_string(width) + " characters");
    }
    return Status::Ok();
  };
  if (!ParseDate(field(kDate), posting.date)) return fail("date \"" + shown(kDate) + "\" is not DD/MM/YYYY or YYYY-MM-DD");
  posting.account = ParseAccount(field(kAccount));
  if (posting.account == 0) return fail("account \"" + shown(kAccount) + "\" is not 1 to 10 or B1 to C5");
  const std::string side = ToUpper(shown(kSide));
  if (side != "R" && side != "P" && side != "T") return fail("side \"" + shown(kSide) + "\" is not R, P or T");
  posting.chain = side == "T" ? 'P' : side[0];
  if (Status payee = text(kPayee, 20, posting.payee); !payee) return payee;
  if (Status reference = text(kReference, 9, posting.reference); !reference) return reference;
  if (Status comment = text(kComment, 30, posting.comment); !comment) return comment;
  if (Status gross = ParseMoney(field(kGross), posting.gross); !gross) {
    return fail("gross \"" + shown(kGross) + "\" " + gross.text());
  }
  const bool toGiven = at[kToAccount] >= 0 && !field(kToAccount).empty();
  transferTo = 0;
  if (side == "T") {
    // A transfer: the payment here and the receipt on to_account, to the
    // transfer accounts, without VAT; the payees are made as the
    // transfer form makes them.
    if (!toGiven) return fail("a transfer (side T) names the account it goes to in to_account");
    transferTo = ParseAccount(field(kToAccount));
    if (transferTo == 0) return fail("to_account \"" + shown(kToAccount) + "\" is not 1 to 10 or B1 to C5");
    for (const Column column : {kPayee, kVatCode, kVat, kNominal, kSplit, kGroup}) {
      if (!field(column).empty()) {
        return fail(std::string("a transfer (side T) leaves ") + kColumns[column] +
                    " empty: its halves go to the transfer accounts");
      }
    }
    splitId.clear();
    groupId.clear();
    return Status::Ok();
  }
  if (toGiven) return fail("to_account is for transfers (side T) only");
  posting.nominalAccount = nominals.Find(CsvUnguardedText(field(kNominal)));
  if (posting.nominalAccount == 0) return fail("nominal \"" + shown(kNominal) + "\" has not been created");
  const NominalRecord& nominal = Shared().nominalTable[posting.nominalAccount];
  if (field(kVatCode).empty()) {
    posting.vatCode = nominal.vatCode;
    if (posting.vatCode < 1 || posting.vatCode > kVatCodeCount) {
      return fail("nominal " + shown(kNominal) + " has no VAT code: give vat_code");
    }
  } else {
    const std::string_view code = field(kVatCode);
    const int number = code.size() > 2 ? -1 : Digits(code, 0, code.size());
    if (number < 1 || number > kVatCodeCount) {
      return fail("vat_code \"" + shown(kVatCode) + "\" is not 1 to 10");
    }
    posting.vatCode = number;
  }
  if (field(kVat).empty()) {
    posting.vat = VatInGross(posting.gross, Shared().vatTable[posting.vatCode].rate);
  } else if (Status vat = ParseMoney(field(kVat), posting.vat); !vat) {
    return fail("vat \"" + shown(kVat) + "\" " + vat.text());
  }
  line = {posting.nominalAccount, posting.gross, posting.vat, posting.vatCode, posting.comment};
  splitId = field(kSplit);
  groupId = field(kGroup);
  if (!splitId.empty() && !groupId.empty()) return fail("a row is either part of a split or of a group, not both");
  return Status::Ok();
}

// The entries of a checked file packed into bytes, to be posted in order
// without reading the file again: a few dozen bytes an entry.
class PackedEntries {
 public:
  explicit PackedEntries(std::size_t expected) { bytes_.reserve(expected); }

  void Add(const FileEntry& entry) {
    Put<std::int32_t>(entry.line);
    PutPosting(entry.posting);
    Put<std::uint8_t>(entry.split.size());  // 2 to 6 lines, or none
    for (const AnalysisLine& line : entry.split) {
      Put<std::int16_t>(line.nominalAccount);
      Put<std::int32_t>(line.gross);
      Put<std::int32_t>(line.vat);
      Put<std::int8_t>(line.vatCode);
      PutText(line.comment);
    }
    Put<std::uint32_t>(entry.members.size());
    for (const Posting& member : entry.members) PutPosting(member);
    Put<std::int8_t>(entry.transferTo);
  }

  // Back to the first entry.
  void Rewind() { at_ = 0; }

  // The next entry, in the order they were added; false after the last.
  bool Next(FileEntry& entry) {
    if (at_ >= bytes_.size()) return false;
    entry.line = Get<std::int32_t>();
    GetPosting(entry.posting);
    entry.split.resize(Get<std::uint8_t>());
    for (AnalysisLine& line : entry.split) {
      line.nominalAccount = Get<std::int16_t>();
      line.gross = Get<std::int32_t>();
      line.vat = Get<std::int32_t>();
      line.vatCode = Get<std::int8_t>();
      GetText(line.comment);
    }
    entry.members.resize(Get<std::uint32_t>());
    for (Posting& member : entry.members) GetPosting(member);
    entry.transferTo = Get<std::int8_t>();
    return true;
  }

 private:
  // Each value in the width it needs once checked (account 1 to 10, VAT
  // code 1 to 10, nominal account 1 to 500, texts of at most 30).
  template <typename T, typename V>
  void Put(V value) {
    const T stored = static_cast<T>(value);
    char raw[sizeof stored];
    std::memcpy(raw, &stored, sizeof stored);
    bytes_.append(raw, sizeof stored);
  }
  template <typename T>
  T Get() {
    T value;
    std::memcpy(&value, bytes_.data() + at_, sizeof value);
    at_ += sizeof value;
    return value;
  }
  void PutText(const std::string& text) {
    Put<std::uint8_t>(text.size());
    bytes_ += text;
  }
  void GetText(std::string& text) {
    const std::size_t size = Get<std::uint8_t>();
    text.assign(bytes_, at_, size);
    at_ += size;
  }
  void PutPosting(const Posting& posting) {
    Put<std::int8_t>(posting.account);
    Put<char>(posting.chain);
    Put<std::int32_t>(posting.date);
    Put<std::int32_t>(posting.gross);
    Put<std::int32_t>(posting.vat);
    Put<std::int8_t>(posting.vatCode);
    Put<std::int16_t>(posting.nominalAccount);
    Put<char>(posting.presentation);
    PutText(posting.payee);
    PutText(posting.reference);
    PutText(posting.comment);
  }
  void GetPosting(Posting& posting) {
    posting.account = Get<std::int8_t>();
    posting.chain = Get<char>();
    posting.date = Get<std::int32_t>();
    posting.gross = Get<std::int32_t>();
    posting.vat = Get<std::int32_t>();
    posting.vatCode = Get<std::int8_t>();
    posting.nominalAccount = Get<std::int16_t>();
    posting.presentation = Get<char>();
    GetText(posting.payee);
    GetText(posting.reference);
    GetText(posting.comment);
  }

  std::string bytes_;
  std::size_t at_ = 0;
};

// ---------------------------------------------------------------------------
// Rows posted before (programs/txentry/posted_rows.h).

// A row posted before, for the message that refuses the file.
struct PostedRow {
  int line = 0;
  std::string when;
  std::string from;
};

// What is to be done with the file's rows: a few bytes a row, so that a
// file of any length is planned in little memory (the rows' keys are made
// again as the entries are posted).
struct FilePlan {
  RowPositions positions;
  std::vector<char> skip;          // per entry: every row posted before, and --skip-posted
  std::vector<int> rowLines;       // per row, in file order
  std::vector<int> rowPositions;   // per row: its place among the identical rows
  int rows = 0;
  int postedRows = 0;
  int skipped = 0;
  std::vector<PostedRow> firstPosted;  // the first few, in file order
  std::vector<std::string> partly;     // entries posted before in part
};

constexpr std::size_t kPostedRowsShown = 10;

// "2027-01-03 21:15:07" as "03.01.27 at 21:15"; "" when not known.
std::string WhenText(const std::string& when) {
  if (when.size() < 16) return "";
  return when.substr(8, 2) + "." + when.substr(5, 2) + "." + when.substr(2, 2) + " at " + when.substr(11, 5);
}

// The rows of an entry as the memory compares them: a split's lines take
// the entry's date, account, side, payee and reference.
std::vector<RowIdentity> RowsOf(const FileEntry& entry) {
  auto identity = [](const Posting& posting, std::int32_t gross) {
    return RowIdentity{posting.date, posting.account, posting.chain, gross, posting.payee, posting.reference};
  };
  std::vector<RowIdentity> rows;
  if (!entry.members.empty()) {
    for (const Posting& member : entry.members) rows.push_back(identity(member, member.gross));
  } else if (!entry.split.empty()) {
    for (const AnalysisLine& line : entry.split) rows.push_back(identity(entry.posting, line.gross));
  } else {
    rows.push_back(identity(entry.posting, entry.posting.gross));
  }
  return rows;
}

// Compares an entry's rows with the memory and notes what is to be done
// with it.  True when every row of it was posted before (and it is not to
// be posted again).
bool PlanEntry(const FileEntry& entry, const PostedRows& memory, PostedBefore postedBefore, FilePlan& plan) {
  const std::vector<RowIdentity> rows = RowsOf(entry);
  int postedHere = 0;
  PostedRow first;
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const int line = i < entry.rowLines.size() ? entry.rowLines[i] : entry.line;
    const int position = plan.positions.Next(rows[i]);
    plan.rowLines.push_back(line);
    plan.rowPositions.push_back(position);
    const PostedRows::Run* run = memory.PostedBy(RowKey(rows[i], position));
    if (!run) continue;
    PostedRow posted{line, run->when, run->name};
    if (postedHere++ == 0) first = posted;
    if (postedBefore == PostedBefore::kRefuse && plan.firstPosted.size() < kPostedRowsShown) {
      plan.firstPosted.push_back(std::move(posted));
    }
  }
  const int count = static_cast<int>(rows.size());
  plan.rows += count;
  plan.postedRows += postedHere;
  const bool whole = postedHere == count;
  plan.skip.push_back(postedBefore == PostedBefore::kSkip && whole);
  if (postedBefore == PostedBefore::kSkip && whole) plan.skipped += postedHere;
  if (postedBefore == PostedBefore::kSkip && postedHere > 0 && !whole) {
    const std::string when = WhenText(first.when);
    plan.partly.push_back(std::to_string(entry.line) + ": the " +
                          (entry.split.empty() ? std::string("paying-in slip") : std::string("split entry")) +
                          " of lines " + std::to_string(plan.rowLines[plan.rowLines.size() - rows.size()]) +
                          " to " + std::to_string(plan.rowLines.back()) + " was posted before in part (line " +
                          std::to_string(first.line) + (when.empty() ? "" : " on " + when) +
                          "); mend the file, or post it whole with --again");
  }
  return postedBefore != PostedBefore::kAgain && whole;
}

// Refuses a file with rows posted before as the mode says, naming them on
// `err`; false when the file is to be posted.
bool ReportPostedBefore(const std::string& fileName, const FilePlan& plan, PostedBefore postedBefore,
                        std::ostream& err) {
  if (postedBefore == PostedBefore::kSkip && !plan.partly.empty()) {
    for (const std::string& text : plan.partly) err << fileName << ":" << text << "\n";
    return true;
  }
  if (postedBefore != PostedBefore::kRefuse || plan.postedRows == 0) return false;
  for (const PostedRow& row : plan.firstPosted) {
    err << fileName << ":" << row.line << ": posted before";
    if (!WhenText(row.when).empty()) err << " on " << WhenText(row.when);
    if (!row.from.empty()) err << " from " << row.from;
    err << "\n";
  }
  const int others = plan.rows - plan.postedRows;
  err << fileName << ": " << plan.postedRows << " of " << plan.rows << (plan.rows == 1 ? " row was" : " rows were")
      << " posted before; nothing is posted (--skip-posted posts only the " << others
      << (others == 1 ? " other" : " others") << ", --again posts every row)\n";
  return true;
}

// The transaction records an entry takes: one, a split's head and its
// block of analysis lines, or one per receipt of a paying-in slip.
int RecordsOf(const FileEntry& entry) {
  if (entry.transferTo > 0) return 2;  // the paying half, then the receiving half
  if (!entry.members.empty()) return static_cast<int>(entry.members.size());
  return entry.split.empty() ? 1 : 1 + kAnalysisBlock;
}

// Remembers every row the plan posts, each with the record its entry
// will take: records are taken one after another from the next free one,
// in file order, as the books post them (an entry's first record is its
// own, a split's head comes before its block, a paying-in slip's receipts
// follow one another).  The books check each entry's record as it is
// posted.  Leaves the entries rewound.
Status AnnounceRows(PostedRows& memory, PackedEntries& packed, const FilePlan& plan) {
  FileEntry entry;
  std::size_t index = 0;
  std::size_t firstRow = 0;  // the plan's first row of the entry
  int record = Shared().tranRecordCount + 1;
  while (packed.Next(entry)) {
    const std::vector<RowIdentity> rows = RowsOf(entry);
    const std::size_t entryRow = firstRow;
    firstRow += rows.size();
    if (plan.skip[index++]) continue;
    for (std::size_t i = 0; i < rows.size(); ++i) {
      const int part = entry.split.empty() ? 0 : static_cast<int>(i) + 1;
      const int at = entry.members.empty() ? record : record + static_cast<int>(i);
      memory.Add(plan.rowLines[entryRow + i], at, part, RowKey(rows[i], plan.rowPositions[entryRow + i]));
    }
    record += RecordsOf(entry);
  }
  packed.Rewind();
  return memory.Announce();
}

// Where each column of a posting file stands by its header row (-1: not
// in the file), and the columns --unmatched-out adds: a rule to keep, the
// bank's description it is made from, and what filled the row (ignored).
struct FileColumns {
  std::array<int, kColumns.size()> at;
  int ruleAt = -1;
  int descriptionAt = -1;
  int filledFromAt = -1;
};

// One pass over a posting file.  The rows are read into entries; an entry
// is complete when a row that does not continue it (or the end of the
// file) comes, and is then checked against the books and the entries of
// the file before it, and handed on.  Each step gives false with the
// reason in `error` ("LINE: reason"); `error` stays empty when `use`
// ended the pass.
class PostingFileScan {
 public:
  PostingFileScan(std::string_view bytes, const Books& books, const std::function<bool(const FileEntry&)>& use,
                  const std::function<bool(const FileEntry&)>& passOver, ScanTotals& totals, std::string& error)
      : reader_(bytes), books_(books), use_(use), passOver_(passOver), totals_(totals), error_(error) {}

  bool Run() {
    if (!ReadHeader()) return false;
    if (const Status read = LoadFiledVatPeriods(filedPeriods_); !read) {
      return Refuse(std::to_string(header_.line) + ": " + read.text());
    }
    int lastLine = header_.line;
    Row row;
    for (bool found = true;;) {
      if (const Status read = reader_.Next(row, found); !read) {
        error_ = read.text();  // a quoted field left open
        return false;
      }
      if (!found) break;
      lastLine = row.line;
      if (!TakeRow(row)) return false;
    }
    if (!CloseEntry()) return false;
    totals_.lastLine = lastLine;
    return true;
  }

 private:
  // A quoted field left open runs to the end of the file, and that is what
  // is reported, whatever the rows before it hold.
  bool Refuse(std::string why) {
    if (const int line = reader_.UnclosedQuoteLine(); line > 0) {
      error_ = std::to_string(line) + ": a quoted field is not closed";
    } else {
      error_ = std::move(why);
    }
    return false;
  }

  // The header row: every column known, none twice, the needed ones all
  // there.
  bool ReadHeader() {
    bool found = false;
    if (const Status read = reader_.Next(header_, found); !read) {
      error_ = read.text();
      return false;
    }
    if (!found) {
      error_ = "1: the file has no header row";
      return false;
    }
    columns_.at.fill(-1);
    const std::string line = std::to_string(header_.line);
    for (std::size_t i = 0; i < header_.count; ++i) {
      const std::string name = ToLower(std::string(header_.fields[i]));
      const auto found = std::find(kColumns.begin(), kColumns.end(), name);
      int* optional = name == "rule"          ? &columns_.ruleAt
                      : name == "description" ? &columns_.descriptionAt
                      : name == "filled_from" ? &columns_.filledFromAt
                                              : nullptr;
      if (optional != nullptr) {
        if (*optional >= 0) return Refuse(line + ": column \"" + name + "\" is named twice");
        *optional = static_cast<int>(i);
        continue;
      }
      if (found == kColumns.end()) {
        return Refuse(line + ": unknown column \"" + std::string(header_.fields[i]) + "\"");
      }
      int& column = columns_.at[static_cast<std::size_t>(found - kColumns.begin())];
      if (column >= 0) return Refuse(line + ": column \"" + name + "\" is named twice");
      column = static_cast<int>(i);
    }
    for (std::size_t c = 0; c < kNeededColumns; ++c) {
      if (columns_.at[c] < 0) return Refuse(line + ": missing column \"" + kColumns[c] + "\"");
    }
    return true;
  }

  // One row: it continues the open split or group, or it closes the open
  // entry and starts the next.
  bool TakeRow(const Row& row) {
    if (row.count != header_.count) {
      return Refuse(std::to_string(row.line) + ": " + std::to_string(row.count) + " fields where the header has " +
                    std::to_string(header_.count));
    }
    posting_ = Posting{};
    line_ = AnalysisLine{};
    int transferTo = 0;
    if (const Status read = ReadRow(row, columns_.at, nominals_, posting_, line_, splitId_, groupId_, transferTo);
        !read) {
      return Refuse(read.text());
    }
    const auto fail = [&](const std::string& why) { return Refuse(std::to_string(row.line) + ": " + why); };
    std::string rule, description;
    if (!ReadRule(row, rule, description, fail)) return false;
    if (!splitId_.empty() && splitId_ == openSplit_) return ContinueSplit(row, fail);
    if (!groupId_.empty() && groupId_ == openGroup_) return ContinueGroup(row, fail);
    if (!CloseEntry()) return false;
    return StartEntry(row, transferTo, std::move(rule), std::move(description), fail);
  }

  // The rule --unmatched-out asks to keep for the row, and the bank's
  // description it is made from.
  template <typename Fail>
  bool ReadRule(const Row& row, std::string& rule, std::string& description, const Fail& fail) const {
    if (columns_.ruleAt >= 0) rule = std::string(CsvUnguardedText(row.fields[static_cast<std::size_t>(columns_.ruleAt)]));
    if (!rule.empty() && (!splitId_.empty() || !groupId_.empty())) {
      return fail("a rule is kept for a single entry, not for a split or a group");
    }
    if (!rule.empty() && columns_.descriptionAt >= 0) {
      if (const std::string why = platform::Utf8FieldToCp437(
              CsvUnguardedText(row.fields[static_cast<std::size_t>(columns_.descriptionAt)]), description);
          !why.empty()) {
        return fail("description " + why);
      }
    }
    return true;
  }

  template <typename Fail>
  bool ContinueSplit(const Row& row, const Fail& fail) {
    const Posting& head = entry_.posting;
    if (posting_.date != head.date || posting_.account != head.account || posting_.chain != head.chain) {
      return fail("the lines of split \"" + splitId_ + "\" differ in date, account or side");
    }
    entry_.split.push_back(line_);
    entry_.rowLines.push_back(row.line);
    return true;
  }

  template <typename Fail>
  bool ContinueGroup(const Row& row, const Fail& fail) {
    const Posting& first = entry_.members.front();
    if (posting_.account != first.account ||
        PageOfDate(books_.Details(), posting_.date) != PageOfDate(books_.Details(), first.date)) {
      return fail("the receipts of group \"" + groupId_ + "\" differ in account or period");
    }
    if (posting_.chain != 'R') return fail("group \"" + groupId_ + "\" holds a payment: a group is receipts only");
    entry_.members.push_back(posting_);
    entry_.rowLines.push_back(row.line);
    return true;
  }

  template <typename Fail>
  bool StartEntry(const Row& row, int transferTo, std::string rule, std::string description, const Fail& fail) {
    openSplit_ = splitId_;
    openGroup_ = groupId_;
    if (!splitId_.empty() && !usedSplits_.insert(splitId_).second) {
      return fail("split \"" + splitId_ + "\" appears again after other rows");
    }
    if (!groupId_.empty() && !usedGroups_.insert(groupId_).second) {
      return fail("group \"" + groupId_ + "\" appears again after other rows");
    }
    if (!groupId_.empty()) {
      if (posting_.chain != 'R') return fail("group \"" + groupId_ + "\" holds a payment: a group is receipts only");
      if (posting_.account > kBankAccountCount) return fail("group \"" + groupId_ + "\" is on a cash account");
    }
    entry_.line = row.line;
    entry_.rowLines.assign(1, row.line);
    entry_.rule = std::move(rule);
    entry_.description = std::move(description);
    entry_.split.clear();
    entry_.members.clear();
    entry_.transferTo = transferTo;
    firstRow_.assign(row.fields.begin(), row.fields.begin() + static_cast<std::ptrdiff_t>(row.count));
    if (!splitId_.empty()) entry_.split.push_back(std::move(line_));
    if (!groupId_.empty()) entry_.members.push_back(posting_);
    entry_.posting = std::move(posting_);
    open_ = true;
    return true;
  }

  // The open entry, complete: its lines or receipts counted, checked
  // against the books and the totals of the entries before it, then
  // handed on.
  bool CloseEntry() {
    if (!open_) return true;
    const auto fail = [&](const std::string& why) { return Refuse(std::to_string(entry_.line) + ": " + why); };
    if (!openSplit_.empty()) {
      if (entry_.split.size() < 2) return fail("split \"" + openSplit_ + "\" has only one line");
      if (entry_.split.size() > static_cast<std::size_t>(kAnalysisBlock)) {
        return fail("split \"" + openSplit_ + "\" has more than 6 lines");
      }
    }
    if (!openGroup_.empty() && entry_.members.size() < 2) {
      return fail("group \"" + openGroup_ + "\" has only one receipt");
    }
    // An entry passed over is not posted: the books need not take it.
    const bool passed = passOver_ && passOver_(entry_);
    TotalChanges changes;
    if (!passed) {
      if (entry_.transferTo <= 0 && entry_.members.empty() && BelongsOnOtherSide(entry_.posting, entry_.split)) {
        return fail(WrongSideText(entry_.posting, entry_.split) + ": write " +
                    (entry_.split.empty() ? "the row as " : "each row of the split so, the first as ") +
                    OtherSideRow());
      }
      if (Status status = ChangesOfEntry(changes); !status) return fail(status.text());
    }
    // The totals with every entry of the file before this one.
    if (Status status = books_.CheckLimits(pending_, changes); !status) return fail(status.text());
    if (!passed) {
      // No posting into a VAT period whose return was filed.
      if (!filedPeriods_.empty()) {
        const std::int32_t date = entry_.members.empty() ? entry_.posting.date : entry_.members.front().date;
        if (const auto period = FiledPeriodOfDate(filedPeriods_, books_.Details(), date)) {
          return fail(FiledPeriodText(*period));
        }
      }
      pending_.Add(changes);
      totals_.records += RecordsOf(entry_);
    }
    open_ = false;
    if (!use_(entry_)) {
      error_.clear();
      return false;
    }
    return true;
  }

  // What the open entry adds to the books' totals, once the books have
  // checked it: a transfer's two halves, a single entry or split, or each
  // receipt of a group.
  Status ChangesOfEntry(TotalChanges& changes) const {
    Status status;
    if (entry_.transferTo > 0) {
      Posting payment, receipt;
      status = books_.TransferHalves(entry_.posting.account, entry_.transferTo, entry_.posting.date,
                                     entry_.posting.gross, entry_.posting.reference, entry_.posting.comment, payment,
                                     receipt);
      if (status) {
        changes.Add(books_.ChangesOf(payment, {}));
        changes.Add(books_.ChangesOf(receipt, {}));
      }
    } else if (entry_.members.empty()) {
      status = books_.Check(entry_.posting, entry_.split);
      if (status) changes = books_.ChangesOf(entry_.posting, entry_.split);
    }
    for (const Posting& member : entry_.members) {
      if (!status) break;
      status = books_.Check(member, {});
      if (status) changes.Add(books_.ChangesOf(member, {}));
    }
    return status;
  }

  // The open entry's first row as a refund of the other side (side turned,
  // gross and VAT negated), as a row of the file to write instead.
  std::string OtherSideRow() const {
    std::vector<std::string> fields = firstRow_;
    std::string& side = fields[static_cast<std::size_t>(columns_.at[kSide])];
    side = ToUpper(side) == "R" ? "P" : "R";
    for (const Column column : {kGross, kVat}) {
      std::string& amount = fields[static_cast<std::size_t>(columns_.at[column])];
      if (amount.empty()) continue;
      amount = amount.front() == '-' ? amount.substr(1) : "-" + amount;
    }
    return CsvRowText(fields);
  }

  RowReader reader_;
  const Books& books_;
  const std::function<bool(const FileEntry&)>& use_;
  const std::function<bool(const FileEntry&)>& passOver_;
  ScanTotals& totals_;
  std::string& error_;

  Row header_;
  FileColumns columns_;
  const NominalCodes nominals_;
  std::vector<FiledVatPeriod> filedPeriods_;
  // The row being read.
  Posting posting_;
  AnalysisLine line_;
  std::string splitId_, groupId_;
  // The entry being read, and the split or group it is.
  FileEntry entry_;
  bool open_ = false;
  std::string openSplit_, openGroup_;
  std::unordered_set<std::string> usedSplits_, usedGroups_;
  // The fields of the open entry's first row, for a refusal that gives
  // the row to write instead.
  std::vector<std::string> firstRow_;
  // What the entries checked so far add to the books' totals.
  TotalChanges pending_;
};

}  // namespace

bool ScanPostingFile(std::string_view bytes, const Books& books, const std::function<bool(const FileEntry&)>& use,
                     ScanTotals& totals, std::string& error,
                     const std::function<bool(const FileEntry&)>& passOver) {
  totals = ScanTotals{};
  error.clear();
  std::size_t badAt = 0;
  if (!ValidUtf8(bytes, badAt)) {
    const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(badAt), '\n'));
    error = std::to_string(line) + ": the file is not UTF-8 text";
    return false;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  PostingFileScan scan(bytes, books, use, passOver, totals, error);
  return scan.Run();
}

Status CheckPostingFile(std::string_view bytes, const Books& books, const std::function<void(const FileEntry&)>& keep,
                        const std::function<bool(const FileEntry&)>& passOver) {
  ScanTotals totals;
  auto use = [&](const FileEntry& entry) {
    if (keep) keep(entry);
    return true;
  };
  if (std::string error; !ScanPostingFile(bytes, books, use, totals, error, passOver)) return Status::Error(error);
  if (Status status = books.CheckRoom(totals.records); !status) {
    return Status::Error(std::to_string(totals.lastLine) + ": " + status.text());
  }
  return Status::Ok();
}

namespace {

// The file a failed operation's text names: "... into file #3 ..." by the
// name it was opened with, or "opening 'DATA/TRANDEMO' ..."; "" for none.
std::string FileNamedIn(const std::string& operation) {
  if (const auto quote = operation.find('\''); quote != std::string::npos) {
    const auto end = operation.find('\'', quote + 1);
    if (end != std::string::npos) return operation.substr(quote + 1, end - quote - 1);
  }
  const auto at = operation.find("file #");
  if (at == std::string::npos) return "";
  std::size_t end = at + 6;
  int number = 0;
  while (end < operation.size() && operation[end] >= '0' && operation[end] <= '9' && number <= kHighestLayerFile) {
    number = number * 10 + (operation[end++] - '0');
  }
  if (number < 1 || number > kHighestLayerFile) return "";
  return TrimRight(FileLayer().table[static_cast<std::size_t>(number)].name);
}

// A failure for the bookkeeper: a full disk named as such with its file.
std::string FailureText(const std::string& operation, int error) {
  const std::string file = FileNamedIn(operation);
  const bool writing = operation.rfind("putting", 0) == 0 || operation.rfind("opening", 0) == 0 ||
                       operation.rfind("writing", 0) == 0;
  if (error == platform::error::kDiskFull && writing && !file.empty()) return WriteFailureText(file, error);
  return "a file error stopped the posting (" + operation + ": " + platform::ErrorDescription(error) + ", error " +
         std::to_string(error) + ")";
}

// What a stopped posting leaves: the rows in the books, and whether the
// integrity check has to settle the write-out first.
std::string StoppedText(const std::string& fileName, const Books& books) {
  std::string text = "; " + RowsInBooksText(fileName, books.RowsInBooks());
  if (platform::FileExists(UnfinishedWriteName())) text += std::string(" - ") + kRunCheckFirst;
  return text;
}


// The steps of PostFileCommand.  Each returns the exit status when the run
// ends there, nothing when it goes on.
using RunEnd = std::optional<int>;

// The file's bytes, refused when it cannot be read or is larger than
// --post reads at once.
RunEnd ReadPostingFileBytes(const std::string& fileName, std::string& bytes, std::ostream& err) {
  // One byte more than the limit shows a file that is larger: it is
  // refused rather than posted in part.
  if (const int failure = platform::ReadWholeFile(fileName, bytes, kLargestFile + 1)) {
    err << platform::OpenFailureText(fileName, failure) << "; nothing was posted\n";
    return kExitBadFile;
  }
  if (bytes.size() > kLargestFile) {
    err << fileName << ": the file is larger than " << (kLargestFile >> 20)
        << " MiB, the most --post reads at once; post it in parts\n";
    return kExitBadFile;
  }
  return std::nullopt;
}

// The company's files and tables, the books found sound to build on, and
// the rows posted from files before, settled against the books.
RunEnd OpenBooksToPost(const std::string& fileName, Books& books, PostedRows& memory, std::ostream& err) {
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  // The audit log is written with the first write-out: a refused file
  // leaves no trace in it.
  books.Open(CompanyFileName("LOG"));
  // Nothing is posted on books whose chains cannot be walked.
  if (const Status sound = books.CheckBeforeWriting(); !sound) {
    CloseAllFiles();
    err << fileName << ": " << sound.text() << "\n";
    return kExitBadFile;
  }
  if (const Status loaded = memory.Load(CompanyFileName(kPostedRowsStem), books); !loaded) {
    CloseAllFiles();
    err << fileName << ": " << loaded.text() << "\n";
    return kExitBadFile;
  }
  for (const int line : memory.UnreadLines()) {
    err << memory.FileName() << ":" << line << ": not read (cut short by an interruption, or damaged)\n";
  }
  return std::nullopt;
}

// A file posted before as a whole, refused unless --again or
// --skip-posted says otherwise.
RunEnd RefuseFilePostedBefore(const std::string& fileName, const PostedRows& memory, const std::string& hash,
                              PostedBefore postedBefore, std::ostream& err) {
  if (postedBefore != PostedBefore::kRefuse) return std::nullopt;
  const PostedRows::Run* run = memory.EndedRunOf(hash);
  if (run == nullptr) return std::nullopt;
  CloseAllFiles();
  err << fileName << ": this file was posted on " << WhenText(run->when) << " (" << run->entries
      << (run->entries == 1 ? " entry" : " entries")
      << "); nothing is posted (--again posts it again, --skip-posted only rows not posted before)\n";
  return kExitBadFile;
}

// The statement rules the rows of a file ask to keep, each checked as its
// row is read; the first that cannot be kept refuses the file.
struct RulesToKeep {
  std::vector<StatementRule> rules;
  std::string error;  // "12: the rule cannot be kept: ..."

  void Take(const FileEntry& entry) {
    if (entry.rule.empty() || !error.empty()) return;
    StatementRule rule;
    rule.side = entry.posting.chain;
    const std::string& text = entry.description.empty() ? entry.posting.payee : entry.description;
    rule.pattern = entry.rule == "Y" || entry.rule == "y" ? PatternForDescription(text) : entry.rule;
    if (entry.posting.payee != DefaultPayee(text)) rule.payee = entry.posting.payee;
    rule.nominal = TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(entry.posting.nominalAccount)].code));
    rule.vatCode = entry.posting.vatCode;
    if (const std::string why = StatementRuleRefusal(rule); !why.empty()) {
      error = std::to_string(entry.line) + ": the rule cannot be kept: " + why;
    }
    rules.push_back(rule);
  }
};

// Every row read and checked before anything is written, the entries kept
// packed, each compared with the rows posted before as it is read, and
// the statement rules to keep loaded.
RunEnd CheckWholeFile(const std::string& fileName, const std::string& bytes, Books& books, PostedRows& memory,
                      PostedBefore postedBefore, PackedEntries& packed, FilePlan& plan, RulesToKeep& toKeep,
                      StatementRules& rules, std::ostream& err) {
  // The batch is opened before the check, so that the records the
  // limits of the totals read are read once and held.
  if (const Status begun = books.BeginBatch(); !begun) {
    CloseAllFiles();
    err << fileName << ": " << begun.text() << "\n";
    return platform::kExitAborted;
  }
  // An entry posted before as a whole is not checked against the books
  // (a bank export that runs back into a closed year).
  auto postedAsAWhole = [&](const FileEntry& entry) {
    return PlanEntry(entry, memory, postedBefore, plan);
  };
  auto keep = [&](const FileEntry& entry) {
    packed.Add(entry);
    toKeep.Take(entry);
  };
  const Status checked = CheckPostingFile(bytes, books, keep, postedAsAWhole);
  if (!checked || !toKeep.error.empty()) {
    CloseAllFiles();
    err << fileName << ":" << (checked.ok() ? toKeep.error : checked.text()) << "\n";
    return kExitBadFile;
  }
  if (ReportPostedBefore(fileName, plan, postedBefore, err)) {
    CloseAllFiles();
    return kExitBadFile;
  }
  if (!toKeep.rules.empty()) {
    if (const Status read = LoadStatementRules(rules); !read) {
      CloseAllFiles();
      err << fileName << ": " << read.text() << "; nothing was posted\n";
      return kExitBadFile;
    }
  }
  return std::nullopt;
}

// What the entries of a run posted.
struct PostedCounts {
  int entries = 0;
  int splits = 0;
  int groups = 0;
  int transfers = 0;

  void Add(const FileEntry& entry) {
    entries += entry.transferTo > 0 ? 2 : entry.members.empty() ? 1 : static_cast<int>(entry.members.size());
    transfers += entry.transferTo > 0 ? 1 : 0;
    splits += entry.split.empty() ? 0 : 1;
    groups += entry.members.empty() ? 0 : 1;
  }
};

// Posts one entry of the file: a transfer, a paying-in slip or a single or
// split entry.  `record` receives its (first) transaction record.
Status PostFileEntry(Books& books, const FileEntry& entry, int& record) {
  int receipt = 0;
  return entry.transferTo > 0
             ? books.PostTransfer(entry.posting.account, entry.transferTo, entry.posting.date, entry.posting.gross,
                                  entry.posting.reference, entry.posting.comment, record, receipt)
         : entry.members.empty() ? books.Post(entry.posting, entry.split, record)
                                 : books.PostGroup(entry.members, record);
}

// The rows of the file an entry takes: one, a split's lines, a slip's
// receipts (as many as RowsOf gives, without building them).
int RowCountOf(const FileEntry& entry) {
  return !entry.members.empty() ? static_cast<int>(entry.members.size())
                                : (entry.split.empty() ? 1 : static_cast<int>(entry.split.size()));
}

// Posts the packed entries in order, in batches, and confirms the run with
// its last batch.
RunEnd PostEntries(const std::string& fileName, Books& books, PostedRows& memory, PackedEntries& packed,
                   const FilePlan& plan, PostedCounts& counts, std::ostream& err) {
  const int& posted = counts.entries;
  int lastLine = 0;
  int rows = 0;
  std::string failure;
  if (const Status begun = books.BeginBatch(fileName); !begun) {
    CloseAllFiles();
    err << fileName << ": " << begun.text() << "\n";
    return platform::kExitAborted;
  }
  // The run is confirmed once its last batch is written (EndBatch has
  // then flushed the books to the disk before their mark went); until
  // then an interruption leaves its rows to be looked up in the books
  // (see programs/txentry/posted_rows.h).
  bool confirmFailed = false;
  auto writeBatch = [&](bool last) -> Status {
    if (Status written = last ? books.EndBatch() : books.FlushBatch(); !written) return written;
    if (!last) return Status::Ok();
    if (Status confirmed = memory.Confirm(posted, platform::ConsoleDateTime()); !confirmed) {
      confirmFailed = true;
      return confirmed;
    }
    return Status::Ok();
  };
  FileEntry entry;
  std::size_t index = 0;
  int expected = Shared().tranRecordCount + 1;  // the record announced for the entry
  while (failure.empty() && packed.Next(entry)) {
    if (plan.skip[index++]) continue;
    lastLine = entry.line;
    int record = 0;
    if (const Status status = PostFileEntry(books, entry, record); !status) {
      failure = std::to_string(entry.line) + ": " + status.text();
      break;
    }
    // The rows of the file in the order they are posted: each write-out
    // then leaves the first rows of the file in the books.
    rows += RowCountOf(entry);
    books.SetBatchRows(rows);
    if (record != expected) {
      // Never met: the rows would be remembered with other records.
      // Nothing of this batch is written.
      CloseAllFiles();
      err << fileName << ":" << entry.line << ": entry posted at record " << record << ", not " << expected
          << " as remembered; the entries before this batch are posted\n";
      return platform::kExitRuntimeError;
    }
    expected += RecordsOf(entry);
    counts.Add(entry);
    if (books.BatchedRecords() >= kBatchRecords) {
      if (const Status written = writeBatch(false); !written) {
        failure = std::to_string(entry.line) + ": " + written.text();
        break;
      }
    }
  }
  if (failure.empty()) {
    if (const Status written = writeBatch(true); !written) failure = std::to_string(lastLine) + ": " + written.text();
  }
  if (!failure.empty()) {
    // Checked above; only a file error gets here.
    CloseAllFiles();
    err << fileName << ":" << failure;
    if (confirmFailed) {
      err << "; all " << posted << (posted == 1 ? " entry is" : " entries are")
          << " posted, and the next --post finds them in the books\n";
    } else {
      err << StoppedText(fileName, books) << "\n";
    }
    return platform::kExitAborted;
  }
  return std::nullopt;
}

// "Posted 12 entries (1 split, 2 paying-in slips); pages opened: ...", and
// the rows skipped as posted before.
void ReportPosted(const PostedCounts& counts, const Books& books, const FilePlan& plan, std::ostream& out) {
  const int posted = counts.entries;
  const int splits = counts.splits;
  const int groups = counts.groups;
  const int transfers = counts.transfers;
  out << "Posted " << posted << (posted == 1 ? " entry" : " entries") << " (" << splits << " split, " << groups
      << " paying-in " << (groups == 1 ? "slip" : "slips")
      << (transfers > 0 ? ", " + std::to_string(transfers) + (transfers == 1 ? " transfer" : " transfers") : "")
      << "); pages opened: " << books.PagesOpened()
      << "; pages in use: " << books.OpenPages() << "\n";
  if (plan.skipped > 0) {
    out << "Skipped " << plan.skipped << (plan.skipped == 1 ? " row" : " rows") << " posted before\n";
  }
}

// The statement rules the rows asked to keep, once their entries are posted.
RunEnd SaveRulesToKeep(const std::string& fileName, const RulesToKeep& toKeep, StatementRules& rules,
                       std::ostream& out, std::ostream& err) {
  if (toKeep.rules.empty()) return std::nullopt;
  for (const StatementRule& rule : toKeep.rules) KeepStatementRule(rules, rule);
  if (const Status saved = SaveStatementRules(rules); !saved) {
    err << fileName << ": the entries are posted, but " << saved.text() << "\n";
    return platform::kExitCannotWrite;
  }
  out << "Statement rules kept: " << toKeep.rules.size() << "\n";
  return std::nullopt;
}

// The end of a run stopped by the file layer or by a run-time error.
int ReportPackageEnd(const std::string& fileName, const Books& books, const platform::PackageEnd& end,
                     std::ostream& err) {
  const FileLayerState& layer = FileLayer();
  err << fileName << ": " << FailureText(layer.CurrentOperation, layer.LastError) << StoppedText(fileName, books)
      << "\n";
  return end.status == platform::kExitNormal ? platform::kExitAborted : end.status;
}

int ReportRuntimeError(const std::string& fileName, const Books& books, const platform::RuntimeError& error,
                       std::ostream& err) {
  CloseAllFiles();
  if (error.number == platform::error::kDiskFull && error.message.rfind("writing", 0) == 0) {
    err << fileName << ": " << FailureText(error.message, error.number);
  } else {
    err << fileName << ": run-time error " << error.number << ": " << error.message;
  }
  err << StoppedText(fileName, books) << "\n";
  return platform::kExitRuntimeError;
}
}  // namespace

int PostFileCommand(const std::string& fileName, std::ostream& out, std::ostream& err, PostedBefore postedBefore) {
  std::string bytes;
  if (const RunEnd end = ReadPostingFileBytes(fileName, bytes, err)) return *end;
  // Nothing is built on a write that was stopped halfway, nor is a second
  // posting run over one left unfinished.
  if (const Status refused = RefuseUnfinishedWrite(); !refused) {
    err << fileName << ": " << refused.text() << "\n";
    return platform::kExitYearEndInterrupted;
  }
  ResetProgramState();
  ScreenInit();
  Books books;
  try {
    PostedRows memory;
    if (const RunEnd end = OpenBooksToPost(fileName, books, memory, err)) return *end;
    const std::string hash = FileHash(bytes);
    if (const RunEnd end = RefuseFilePostedBefore(fileName, memory, hash, postedBefore, err)) return *end;
    // Every row is read and checked before anything is written, and the
    // entries are kept packed; then the file's text is let go and the
    // entries are posted in order.
    PackedEntries packed(bytes.size());
    FilePlan plan;
    RulesToKeep toKeep;
    StatementRules rules;
    if (const RunEnd end =
            CheckWholeFile(fileName, bytes, books, memory, postedBefore, packed, plan, toKeep, rules, err)) {
      return *end;
    }
    std::string().swap(bytes);
    plan.positions = RowPositions();
    // Every row to be posted is remembered, with the record its entry
    // will take, before anything is written to the books.
    memory.StartRun(hash, plan.rows, fileName, platform::ConsoleDateTime());
    if (const Status announced = AnnounceRows(memory, packed, plan); !announced) {
      CloseAllFiles();
      err << fileName << ": " << announced.text() << "; nothing was posted\n";
      return platform::kExitAborted;
    }
    PostedCounts counts;
    if (const RunEnd end = PostEntries(fileName, books, memory, packed, plan, counts, err)) return *end;
    // EndBatch has flushed what the posting wrote to the disk before its
    // mark went, so the success reported here is on the disk.
    CloseAllFiles();
    ReportPosted(counts, books, plan, out);
    if (const RunEnd end = SaveRulesToKeep(fileName, toKeep, rules, out, err)) return *end;
    return platform::kExitNormal;
  } catch (const platform::PackageEnd& end) {
    return ReportPackageEnd(fileName, books, end, err);
  } catch (const platform::RuntimeError& error) {
    return ReportRuntimeError(fileName, books, error, err);
  }
}

}  // namespace cashbook::txentry
