#include "programs/txentry/post_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <fstream>
#include <map>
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
#include "platform/files.h"
#include "services/csv.h"
#include "services/file_layer.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook::txentry {
namespace {

constexpr std::size_t kLargestFile = 64u << 20;
// The postings are written out whenever this many new transaction records
// (512 KB of the file) are held: each write-out leaves the next rows of
// the file in the books, under its mark.
constexpr int kBatchRecords = 4096;

const std::array<const char*, 12> kColumns = {"date",  "account", "side",    "payee", "reference", "comment",
                                              "gross", "vat_code", "vat",    "nominal", "split",   "group"};
enum Column { kDate, kAccount, kSide, kPayee, kReference, kComment, kGross, kVatCode, kVat, kNominal, kSplit, kGroup };

// One row of the file; the reader keeps one and reuses its fields, so that
// a file of any length is read without a string per field.
struct Row {
  int line = 0;
  std::size_t count = 0;                 // fields in use
  std::vector<std::string_view> fields;  // fields[0 .. count), into the file or `held`
  std::vector<std::string> held;         // fields that are not a piece of the file as it stands
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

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

  // The next row that is not blank.  False at the end of the file, and
  // when the file ends inside a quoted field (with `error`).
  bool Next(Row& row, std::string& error);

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

bool RowReader::Next(Row& row, std::string& error) {
  const std::size_t size = text_.size();
  const char* const base = text_.data();
  while (at_ < size) {
    row.line = line_;
    row.count = 0;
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
      return true;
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
      error = std::to_string(row.line) + ": a quoted field is not closed";
      return false;
    }
    // A last line without a line end that holds nothing at all (not even
    // an empty quoted field's comma) is no row.
    if (!ended && field->empty() && row.count == 1) return false;
    EndField(*field, wasQuoted);
    Held(row);
    if (row.count == 1 && row.fields[0].empty()) continue;  // a blank line
    return true;
  }
  return false;
}

int RowReader::UnclosedQuoteLine() {
  Row row;
  std::string error;
  while (Next(row, error)) {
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
bool ParseMoney(std::string_view written, std::int32_t& pence, std::string& why) {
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
      why = "is not an amount";
      return false;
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
    why = "is not an amount";
    return false;
  }
  if (fractionSize > 2) {
    why = "has more than two decimals";
    return false;
  }
  while (at < wholeEnd && text[at] == '0') ++at;  // leading zeros
  if (wholeEnd - at > 7) {
    why = "is too large";
    return false;
  }
  long long value = 0;
  for (std::size_t i = at; i < wholeEnd; ++i) value = value * 10 + (text[i] - '0');
  long long fraction = 0;
  for (std::size_t i = 0; i < 2; ++i) {
    fraction = fraction * 10 + (fractionAt + i < text.size() ? text[fractionAt + i] - '0' : 0);
  }
  value = value * 100 + fraction;
  pence = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

int ParseAccount(std::string_view text) {
  const std::string upper = Upper(std::string(text));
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
      if (InUse(table[n])) codes_.emplace(Upper(TrimRight(TextOf(table[n].code))), n);
    }
  }

  // The account of a code or number, or 0.
  int Find(std::string_view text) const {
    const std::string code = Upper(std::string(text));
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
bool ReadRow(const Row& row, const std::array<int, kColumns.size()>& at, const NominalCodes& nominals,
             Posting& posting, AnalysisLine& line, std::string& splitId, std::string& groupId, std::string& error) {
  auto field = [&](Column column) { return row.fields[static_cast<std::size_t>(at[column])]; };
  // A field as it stands, for the messages.
  auto shown = [&](Column column) { return std::string(field(column)); };
  auto fail = [&](const std::string& why) {
    error = std::to_string(row.line) + ": " + why;
    return false;
  };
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
      return true;
    }
    if (const std::string why = platform::Utf8FieldToCp437(value, out); !why.empty()) {
      return fail(std::string(kColumns[column]) + " " + why);
    }
    if (out.size() > width) {
      return fail(std::string(kColumns[column]) + " is longer than " + std::to_string(width) + " characters");
    }
    return true;
  };
  if (!ParseDate(field(kDate), posting.date)) return fail("date \"" + shown(kDate) + "\" is not DD/MM/YYYY or YYYY-MM-DD");
  posting.account = ParseAccount(field(kAccount));
  if (posting.account == 0) return fail("account \"" + shown(kAccount) + "\" is not 1 to 10 or B1 to C5");
  const std::string side = Upper(shown(kSide));
  if (side != "R" && side != "P") return fail("side \"" + shown(kSide) + "\" is not R or P");
  posting.chain = side[0];
  if (!text(kPayee, 20, posting.payee) || !text(kReference, 9, posting.reference) ||
      !text(kComment, 30, posting.comment)) {
    return false;
  }
  std::string why;
  if (!ParseMoney(field(kGross), posting.gross, why)) return fail("gross \"" + shown(kGross) + "\" " + why);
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
  } else if (!ParseMoney(field(kVat), posting.vat, why)) {
    return fail("vat \"" + shown(kVat) + "\" " + why);
  }
  line = {posting.nominalAccount, posting.gross, posting.vat, posting.vatCode, posting.comment};
  splitId = field(kSplit);
  groupId = field(kGroup);
  if (!splitId.empty() && !groupId.empty()) return fail("a row is either part of a split or of a group, not both");
  return true;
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
  }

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

}  // namespace

bool ScanPostingFile(std::string_view bytes, const Books& books, const std::function<bool(const FileEntry&)>& use,
                     ScanTotals& totals, std::string& error) {
  totals = ScanTotals{};
  int& records = totals.records;
  error.clear();
  std::size_t badAt = 0;
  if (!ValidUtf8(bytes, badAt)) {
    const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(badAt), '\n'));
    error = std::to_string(line) + ": the file is not UTF-8 text";
    return false;
  }
  if (bytes.substr(0, 3) == "\xEF\xBB\xBF") bytes.remove_prefix(3);
  RowReader reader(bytes);
  // A quoted field left open runs to the end of the file, and that is what
  // is reported, whatever the rows before it hold.
  auto refuse = [&](std::string why) {
    if (const int line = reader.UnclosedQuoteLine(); line > 0) {
      error = std::to_string(line) + ": a quoted field is not closed";
    } else {
      error = std::move(why);
    }
    return false;
  };
  Row header;
  if (!reader.Next(header, error)) {
    if (!error.empty()) return false;
    error = "1: the file has no header row";
    return false;
  }
  std::array<int, kColumns.size()> at;
  at.fill(-1);
  // The columns --unmatched-out adds: a rule to keep, the bank's
  // description it is made from, and what filled the row (ignored).
  int ruleAt = -1, descriptionAt = -1, filledFromAt = -1;
  for (std::size_t i = 0; i < header.count; ++i) {
    const std::string name = Lower(std::string(header.fields[i]));
    const auto found = std::find(kColumns.begin(), kColumns.end(), name);
    int* optional = name == "rule" ? &ruleAt : name == "description" ? &descriptionAt
                                   : name == "filled_from"           ? &filledFromAt
                                                                     : nullptr;
    if (optional != nullptr) {
      if (*optional >= 0) return refuse(std::to_string(header.line) + ": column \"" + name + "\" is named twice");
      *optional = static_cast<int>(i);
      continue;
    }
    if (found == kColumns.end()) {
      return refuse(std::to_string(header.line) + ": unknown column \"" + std::string(header.fields[i]) + "\"");
    }
    if (at[static_cast<std::size_t>(found - kColumns.begin())] >= 0) {
      return refuse(std::to_string(header.line) + ": column \"" + name + "\" is named twice");
    }
    at[static_cast<std::size_t>(found - kColumns.begin())] = static_cast<int>(i);
  }
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    if (at[c] < 0) return refuse(std::to_string(header.line) + ": missing column \"" + kColumns[c] + "\"");
  }

  const NominalCodes nominals;
  std::vector<FiledVatPeriod> filedPeriods;
  if (const Status read = LoadFiledVatPeriods(filedPeriods); !read) {
    return refuse(std::to_string(header.line) + ": " + read.text());
  }
  // The entry being read; it is checked and handed on once a row that
  // does not continue it (or the end of the file) shows it complete.
  FileEntry entry;
  bool open = false;
  std::string openSplit, openGroup;
  std::unordered_set<std::string> usedSplits, usedGroups;
  auto closeEntry = [&]() -> bool {
    if (!open) return true;
    auto fail = [&](const std::string& why) { return refuse(std::to_string(entry.line) + ": " + why); };
    if (!openSplit.empty()) {
      if (entry.split.size() < 2) return fail("split \"" + openSplit + "\" has only one line");
      if (entry.split.size() > static_cast<std::size_t>(kAnalysisBlock)) {
        return fail("split \"" + openSplit + "\" has more than 6 lines");
      }
    }
    if (!openGroup.empty() && entry.members.size() < 2) return fail("group \"" + openGroup + "\" has only one receipt");
    Status status = entry.members.empty() ? books.Check(entry.posting, entry.split) : Status::Ok();
    for (const Posting& member : entry.members) {
      if (!status) break;
      status = books.Check(member, {});
    }
    if (!status) return fail(status.text());
    // No posting into a VAT period whose return was filed.
    if (!filedPeriods.empty()) {
      const std::int32_t date = entry.members.empty() ? entry.posting.date : entry.members.front().date;
      if (const auto period = FiledPeriodOfDate(filedPeriods, books.Details(), date)) {
        return fail(FiledPeriodText(*period));
      }
    }
    records += entry.members.empty() ? (entry.split.empty() ? 1 : 1 + kAnalysisBlock)
                                     : static_cast<int>(entry.members.size());
    open = false;
    if (!use(entry)) {
      error.clear();
      return false;
    }
    return true;
  };

  Row row;
  int lastLine = header.line;
  Posting posting;
  AnalysisLine line;
  std::string splitId, groupId;
  while (reader.Next(row, error)) {
    lastLine = row.line;
    if (row.count != header.count) {
      return refuse(std::to_string(row.line) + ": " + std::to_string(row.count) + " fields where the header has " +
                    std::to_string(header.count));
    }
    posting = Posting{};
    line = AnalysisLine{};
    if (!ReadRow(row, at, nominals, posting, line, splitId, groupId, error)) return refuse(error);
    auto fail = [&](const std::string& why) { return refuse(std::to_string(row.line) + ": " + why); };
    std::string rule, description;
    if (ruleAt >= 0) rule = std::string(CsvUnguardedText(row.fields[static_cast<std::size_t>(ruleAt)]));
    if (!rule.empty() && (!splitId.empty() || !groupId.empty())) {
      return fail("a rule is kept for a single entry, not for a split or a group");
    }
    if (!rule.empty() && descriptionAt >= 0) {
      if (const std::string why = platform::Utf8FieldToCp437(
              CsvUnguardedText(row.fields[static_cast<std::size_t>(descriptionAt)]), description);
          !why.empty()) {
        return fail("description " + why);
      }
    }
    const bool continuesSplit = !splitId.empty() && splitId == openSplit;
    const bool continuesGroup = !groupId.empty() && groupId == openGroup;
    if (continuesSplit) {
      const Posting& head = entry.posting;
      if (posting.date != head.date || posting.account != head.account || posting.chain != head.chain) {
        return fail("the lines of split \"" + splitId + "\" differ in date, account or side");
      }
      entry.split.push_back(line);
      continue;
    }
    if (continuesGroup) {
      const Posting& first = entry.members.front();
      if (posting.account != first.account || PageOfDate(books.Details(), posting.date) !=
                                                   PageOfDate(books.Details(), first.date)) {
        return fail("the receipts of group \"" + groupId + "\" differ in account or period");
      }
      if (posting.chain != 'R') return fail("group \"" + groupId + "\" holds a payment: a group is receipts only");
      entry.members.push_back(posting);
      continue;
    }
    if (!closeEntry()) return false;
    openSplit = splitId;
    openGroup = groupId;
    if (!splitId.empty() && !usedSplits.insert(splitId).second) {
      return fail("split \"" + splitId + "\" appears again after other rows");
    }
    if (!groupId.empty() && !usedGroups.insert(groupId).second) {
      return fail("group \"" + groupId + "\" appears again after other rows");
    }
    if (!groupId.empty()) {
      if (posting.chain != 'R') return fail("group \"" + groupId + "\" holds a payment: a group is receipts only");
      if (posting.account > kBankAccountCount) return fail("group \"" + groupId + "\" is on a cash account");
    }
    entry.line = row.line;
    entry.rule = std::move(rule);
    entry.description = std::move(description);
    entry.split.clear();
    entry.members.clear();
    if (!splitId.empty()) entry.split.push_back(std::move(line));
    if (!groupId.empty()) entry.members.push_back(posting);
    entry.posting = std::move(posting);
    open = true;
  }
  if (!error.empty()) return false;  // a quoted field left open
  if (!closeEntry()) return false;
  totals.lastLine = lastLine;
  return true;
}

bool CheckPostingFile(std::string_view bytes, const Books& books, const std::function<void(const FileEntry&)>& keep,
                      std::string& error) {
  ScanTotals totals;
  auto use = [&](const FileEntry& entry) {
    if (keep) keep(entry);
    return true;
  };
  if (!ScanPostingFile(bytes, books, use, totals, error)) return false;
  if (Status status = books.CheckRoom(totals.records); !status) {
    error = std::to_string(totals.lastLine) + ": " + status.text();
    return false;
  }
  return true;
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

}  // namespace

int PostFileCommand(const std::string& fileName, std::ostream& out, std::ostream& err) {
  std::string bytes;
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
    // Every row is read and checked before anything is written, and the
    // entries are kept packed; then the file's text is let go and the
    // entries are posted in order.
    std::string error;
    PackedEntries packed(bytes.size());
    // The statement rules the rows ask to keep, checked with the rows.
    std::vector<StatementRule> toKeep;
    std::string ruleError;
    auto keep = [&](const FileEntry& entry) {
      packed.Add(entry);
      if (entry.rule.empty() || !ruleError.empty()) return;
      StatementRule rule;
      rule.side = entry.posting.chain;
      const std::string& text = entry.description.empty() ? entry.posting.payee : entry.description;
      rule.pattern = entry.rule == "Y" || entry.rule == "y" ? PatternForDescription(text) : entry.rule;
      if (entry.posting.payee != DefaultPayee(text)) rule.payee = entry.posting.payee;
      rule.nominal = TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(entry.posting.nominalAccount)].code));
      rule.vatCode = entry.posting.vatCode;
      if (const std::string why = StatementRuleRefusal(rule); !why.empty()) {
        ruleError = std::to_string(entry.line) + ": the rule cannot be kept: " + why;
      }
      toKeep.push_back(rule);
    };
    if (!CheckPostingFile(bytes, books, keep, error) || !ruleError.empty()) {
      CloseAllFiles();
      err << fileName << ":" << (error.empty() ? ruleError : error) << "\n";
      return kExitBadFile;
    }
    StatementRules rules;
    if (!toKeep.empty()) {
      if (const Status read = LoadStatementRules(rules); !read) {
        CloseAllFiles();
        err << fileName << ": " << read.text() << "; nothing was posted\n";
        return kExitBadFile;
      }
    }
    std::string().swap(bytes);
    int posted = 0, splits = 0, groups = 0;
    int lastLine = 0;
    int rows = 0;
    std::string failure;
    if (const Status begun = books.BeginBatch(fileName); !begun) {
      CloseAllFiles();
      err << fileName << ": " << begun.text() << "\n";
      return platform::kExitAborted;
    }
    FileEntry entry;
    while (failure.empty() && packed.Next(entry)) {
      lastLine = entry.line;
      int record = 0;
      const Status status = entry.members.empty() ? books.Post(entry.posting, entry.split, record)
                                                  : books.PostGroup(entry.members, record);
      if (!status) {
        failure = std::to_string(entry.line) + ": " + status.text();
        break;
      }
      // The rows of the file in the order they are posted: each write-out
      // then leaves the first rows of the file in the books.
      rows += !entry.members.empty() ? static_cast<int>(entry.members.size())
                                     : (entry.split.empty() ? 1 : static_cast<int>(entry.split.size()));
      books.SetBatchRows(rows);
      if (books.BatchedRecords() >= kBatchRecords) {
        if (const Status written = books.FlushBatch(); !written) {
          failure = std::to_string(entry.line) + ": " + written.text();
          break;
        }
      }
      posted += entry.members.empty() ? 1 : static_cast<int>(entry.members.size());
      splits += entry.split.empty() ? 0 : 1;
      groups += entry.members.empty() ? 0 : 1;
    }
    const Status written = books.EndBatch();
    if (failure.empty() && !written) failure = std::to_string(lastLine) + ": " + written.text();
    if (!failure.empty()) {
      // Checked above; only a file error gets here.
      CloseAllFiles();
      err << fileName << ":" << failure << StoppedText(fileName, books) << "\n";
      return platform::kExitAborted;
    }
    // EndBatch has flushed what the posting wrote to the disk before its
    // mark went, so the success reported here is on the disk.
    CloseAllFiles();
    out << "Posted " << posted << (posted == 1 ? " entry" : " entries") << " (" << splits << " split, " << groups
        << " paying-in " << (groups == 1 ? "slip" : "slips") << "); pages opened: " << books.PagesOpened()
        << "; pages in use: " << books.OpenPages() << "\n";
    if (!toKeep.empty()) {
      for (const StatementRule& rule : toKeep) KeepStatementRule(rules, rule);
      if (const Status saved = SaveStatementRules(rules); !saved) {
        err << fileName << ": the entries are posted, but " << saved.text() << "\n";
        return platform::kExitCannotWrite;
      }
      out << "Statement rules kept: " << toKeep.size() << "\n";
    }
    return platform::kExitNormal;
  } catch (const platform::PackageEnd& end) {
    const FileLayerState& layer = FileLayer();
    err << fileName << ": " << FailureText(layer.CurrentOperation, layer.LastError) << StoppedText(fileName, books)
        << "\n";
    return end.status == platform::kExitNormal ? platform::kExitAborted : end.status;
  } catch (const platform::RuntimeError& error) {
    CloseAllFiles();
    if (error.number == platform::error::kDiskFull && error.message.rfind("writing", 0) == 0) {
      err << fileName << ": " << FailureText(error.message, error.number);
    } else {
      err << fileName << ": run-time error " << error.number << ": " << error.message;
    }
    err << StoppedText(fileName, books) << "\n";
    return platform::kExitRuntimeError;
  }
}

}  // namespace cashbook::txentry
