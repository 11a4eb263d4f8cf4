#include "common/statement_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "services/csv.h"
#include "services/dates.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

// The largest amount a cashbook entry holds, in pence.
constexpr std::int64_t kLargestAmount = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kLargestStatementFile = 64u << 20;
constexpr std::size_t kLargestProfilesFile = 1u << 20;

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
  }
  return true;
}

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

// A text as the file gave it, shown in a message: cut, and with control
// characters made visible.
std::string Shown(const std::string& text) {
  std::string out;
  for (char c : text.substr(0, 30)) out += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  if (text.size() > 30) out += "...";
  return "\"" + out + "\"";
}

// Whether the file's text is UTF-8 (or else Latin-1, as older bank
// exports are).  A file that is well-formed UTF-8 is UTF-8; one with no
// UTF-8 sequence of two or more bytes at all is Latin-1; one that mixes
// UTF-8 sequences with bytes that are none (an overlong form, a surrogate,
// a byte F5 to FF, a sequence cut short) is refused at the first of them,
// since neither reading would give the bank's text.
Status TextIsUtf8(std::string_view bytes, bool& utf8) {
  const std::size_t bad = platform::InvalidUtf8At(bytes);
  utf8 = bad == std::string_view::npos;
  if (utf8) return Status::Ok();
  // The part before the first bad byte is UTF-8: it holds a sequence of
  // UTF-8 when it holds any byte above 127; after it, a lead byte with
  // the continuation bytes it needs counts too.
  bool sawUtf8 = std::any_of(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad),
                             [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
  for (std::size_t i = bad; !sawUtf8 && i < bytes.size(); ++i) {
    if (static_cast<unsigned char>(bytes[i]) < 0xC2) continue;
    sawUtf8 = platform::InvalidUtf8At(bytes.substr(i, 4)) != 0;
  }
  if (!sawUtf8) return Status::Ok();
  const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
  return Status::Error(LinePrefix(line) + "the text is not valid UTF-8 (the rest of the file is UTF-8)");
}

// Refuses bytes that are no text file: NUL bytes (a spreadsheet, a UTF-16
// export) or other control characters.
Status CheckText(std::string_view bytes) {
  if (bytes.substr(0, 2) == "\xFF\xFE" || bytes.substr(0, 2) == "\xFE\xFF" ||
      (bytes.size() >= 2 && (bytes[0] == '\0' || bytes[1] == '\0'))) {
    return Status::Error("the file is not a text file (it may be UTF-16: save it as UTF-8 CSV)");
  }
  int line = 1;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\n') ++line;
    if (c < 0x20 && c != '\n' && c != '\r' && c != '\t' && c != '\f') {
      return Status::Error(LinePrefix(line) + "the file is not a text file (control character " + std::to_string(c) +
                           ")");
    }
    if (c == 0x7F) return Status::Error(LinePrefix(line) + "the file is not a text file (control character 127)");
  }
  return Status::Ok();
}

// Text of the file in code page 437: from UTF-8 when the whole file is
// UTF-8, from Latin-1 otherwise.
std::string ToCashbookText(const std::string& text, bool utf8) {
  std::string out;
  if (utf8) {
    platform::Utf8ToCp437(text, out);
    return out;
  }
  std::string asUtf8;
  for (char c : text) platform::AppendUtf8(asUtf8, static_cast<unsigned char>(c));
  platform::Utf8ToCp437(asUtf8, out);
  return out;
}

std::string_view WithoutBom(std::string_view bytes) {
  if (bytes.size() >= 3 && bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) return bytes.substr(3);
  return bytes;
}

int MonthOfName(const std::string& letters) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static constexpr const char* kFull[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                          "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  const std::string upper = ToUpper(letters);
  for (int m = 0; m < 12; ++m) {
    if (upper == kMonths[m] || upper == kFull[m] || (m == 8 && upper == "SEPT")) return m + 1;
  }
  return 0;
}

bool MakeDate(int day, int month, int year, std::int32_t& date) {
  if (year < 1950 || year > 2049 || month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return false;
  date = (year % 100) * 10000 + month * 100 + day;
  return true;
}

// A line's text against a pattern of "*" (any text), "?" (one character)
// and "%" (one or more digits), case not mattering.  `canMatch[p][t]`
// tells whether pattern[p..] fits text[t..]; filled from the end, so the
// work is the pattern's length times the text's, never more.  The digits
// that "%" stands for are given back in `digits` (the longest run that
// lets the rest fit).
bool PatternFits(const std::string& text, const std::string& pattern, std::string* digits = nullptr) {
  const std::size_t n = text.size();
  const std::size_t m = pattern.size();
  std::vector<std::vector<char>> canMatch(m + 1, std::vector<char>(n + 1, 0));
  canMatch[m][n] = 1;
  const auto same = [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  };
  for (std::size_t p = m; p-- > 0;) {
    for (std::size_t t = n + 1; t-- > 0;) {
      const char c = pattern[p];
      bool fits = false;
      if (c == '*') {
        fits = canMatch[p + 1][t] || (t < n && canMatch[p][t + 1]);
      } else if (c == '%') {
        // One digit, then either the rest of the pattern or more digits.
        fits = t < n && std::isdigit(static_cast<unsigned char>(text[t])) &&
               (canMatch[p + 1][t + 1] || canMatch[p][t + 1]);
      } else if (t < n) {
        fits = (c == '?' || same(c, text[t])) && canMatch[p + 1][t + 1];
      }
      canMatch[p][t] = fits ? 1 : 0;
    }
  }
  if (!canMatch[0][0]) return false;
  if (digits == nullptr) return true;
  digits->clear();
  // Walk forward along a fitting path, taking the digits at "%".
  std::size_t t = 0;
  for (std::size_t p = 0; p < m; ++p) {
    const char c = pattern[p];
    if (c == '*') {
      while (!canMatch[p + 1][t]) ++t;
    } else if (c == '%') {
      std::size_t end = t;
      while (end < n && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
      while (!canMatch[p + 1][end]) --end;
      *digits = text.substr(t, end - t);
      t = end;
    } else {
      ++t;
    }
  }
  return true;
}

// The words of a list "CR, Credit".
std::vector<std::string> WordList(const std::string& text) {
  std::vector<std::string> words;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t comma = text.find(',', start);
    if (comma == std::string::npos) comma = text.size();
    const std::string word = Trim(text.substr(start, comma - start), kWhiteSpace);
    if (!word.empty()) words.push_back(ToUpper(word));
    start = comma + 1;
  }
  return words;
}

// A time after a date: "10:15", "10:15:30", "10:15:30.123", with "T" or
// blanks before it, an "AM" / "PM" and a zone ("Z", "+01:00") after.
bool IsTimeOfDay(const std::string& text) {
  std::size_t at = 0;
  const std::size_t size = text.size();
  if (at < size && (text[at] == 'T' || text[at] == 't')) {
    ++at;
  } else {
    if (at >= size || text[at] != ' ') return false;
    while (at < size && text[at] == ' ') ++at;
  }
  int groups = 0;
  while (groups < 3) {
    std::size_t digits = 0;
    while (at < size && std::isdigit(static_cast<unsigned char>(text[at])) && digits < 2) ++at, ++digits;
    if (digits == 0) return false;
    ++groups;
    if (at < size && text[at] == ':' && groups < 3) {
      ++at;
      continue;
    }
    break;
  }
  if (groups < 2) return false;
  if (at < size && text[at] == '.') {
    ++at;
    std::size_t digits = 0;
    while (at < size && std::isdigit(static_cast<unsigned char>(text[at]))) ++at, ++digits;
    if (digits == 0) return false;
  }
  while (at < size && text[at] == ' ') ++at;
  const std::string rest = ToUpper(text.substr(at));
  if (rest.empty() || rest == "AM" || rest == "PM" || rest == "Z") return true;
  if ((rest[0] == '+' || rest[0] == '-') && rest.size() >= 3 && rest.size() <= 6) {
    return std::all_of(rest.begin() + 1, rest.end(),
                       [](char c) { return std::isdigit(static_cast<unsigned char>(c)) || c == ':'; });
  }
  return false;
}

// ---------------------------------------------------------------------------
// CSV.

// The error code of a heading the profile looks for and the file lacks,
// which the caller answers with the headings found.
constexpr int kHeadingNotFound = 2;

bool RowIsEmpty(const CsvRecord& row) {
  for (const std::string& field : row.fields) {
    if (!Trim(field, kWhiteSpace).empty()) return false;
  }
  return true;
}

// The column index (0 up) of a profile's column: its number, or the
// heading that names it.  -1 when the profile has no such column.
Status ResolveColumn(const std::string& column, const std::string& role, const CsvRecord* header, int& index) {
  index = -1;
  if (column.empty()) return Status::Ok();
  if (AllDigits(column)) {
    index = std::stoi(column.substr(0, 4)) - 1;
    if (index < 0) return Status::Error("the " + role + " column number must be 1 or more");
    return Status::Ok();
  }
  if (header == nullptr) return Status::Error("the profile names the " + role + " column but has no heading line");
  for (std::size_t i = 0; i < header->fields.size(); ++i) {
    std::string heading = Trim(header->fields[i], kWhiteSpace);
    if (!heading.empty() && heading.front() == '\'') heading = Trim(heading.substr(1), kWhiteSpace);
    if (ToUpper(heading) == ToUpper(column) || ToUpper(Trim(header->fields[i], kWhiteSpace)) == ToUpper(column)) {
      index = static_cast<int>(i);
      return Status::Ok();
    }
  }
  return Status::Error(LinePrefix(header->line) + "no column headed \"" + column + "\" for the " + role,
                       kHeadingNotFound);
}

struct Columns {
  int date = -1, description = -1, reference = -1, cheque = -1, amount = -1, paidIn = -1, paidOut = -1, sign = -1;
};

const std::string* FieldOf(const CsvRecord& row, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= row.fields.size()) return nullptr;
  return &row.fields[static_cast<std::size_t>(index)];
}

// A field's text, trimmed, and without the apostrophe that spreadsheets
// put before a number kept as text ("'000123") when the profile says so.
std::string FieldText(const CsvRecord& row, int index, const StatementProfile& profile) {
  const std::string* field = FieldOf(row, index);
  if (field == nullptr) return std::string();
  std::string text = Trim(*field, kWhiteSpace);
  if (profile.stripApostrophe && !text.empty() && text.front() == '\'') text = Trim(text.substr(1), kWhiteSpace);
  return text;
}

bool IsWordOf(const std::string& text, const std::vector<std::string>& words) {
  const std::string upper = ToUpper(text);
  return std::find(words.begin(), words.end(), upper) != words.end();
}

Status ReadCsvRow(const CsvRecord& row, const Columns& columns, const StatementProfile& profile, bool utf8,
                  BankStatement& statement) {
  const std::string prefix = LinePrefix(row.line);
  int needed = 0;
  for (int index : {columns.date, columns.description, columns.reference, columns.cheque, columns.amount,
                    columns.paidIn, columns.paidOut, columns.sign}) {
    if (index + 1 > needed) needed = index + 1;
  }
  if (static_cast<int>(row.fields.size()) < needed) {
    return Status::Error(prefix + std::to_string(row.fields.size()) + " columns where the profile needs " +
                         std::to_string(needed));
  }
  const auto field = [&](int index) { return FieldText(row, index, profile); };
  BankStatementLine line;
  line.fileLine = row.line;
  const std::string dateText = field(columns.date);
  if (!ParseStatementDate(dateText, profile.dateFormat, line.date)) {
    // A date-time column: the date, then a time that is passed over.
    bool read = false;
    if (profile.dateTime) {
      for (std::size_t cut = 1; cut < dateText.size() && !read; ++cut) {
        read = (dateText[cut] == ' ' || dateText[cut] == 'T' || dateText[cut] == 't') &&
               IsTimeOfDay(dateText.substr(cut)) &&
               ParseStatementDate(dateText.substr(0, cut), profile.dateFormat, line.date);
      }
    }
    if (!read) {
      return Status::Error(prefix + "the date " + Shown(dateText) + " is not a date of the form " +
                           profile.dateFormat + (profile.dateTime ? " (and a time)" : ""));
    }
  }
  std::string error;
  std::int32_t amount = 0;
  if (columns.amount >= 0) {
    const std::string text = field(columns.amount);
    if (!ParseStatementAmount(text, amount, error)) return Status::Error(prefix + "the amount " + Shown(text) + error);
    if (columns.sign >= 0) {
      // An unsigned amount whose way the sign column tells.
      const std::string sign = field(columns.sign);
      if (amount < 0) {
        return Status::Error(prefix + "the amount " + Shown(text) + " has a sign of its own beside the sign column");
      }
      if (IsWordOf(sign, profile.paidOutWords)) {
        amount = -amount;
      } else if (!IsWordOf(sign, profile.paidInWords)) {
        return Status::Error(prefix + "the sign " + Shown(sign) + " is neither " + profile.paidInWords.front() +
                             " (paid in) nor " + profile.paidOutWords.front() + " (paid out)");
      }
    } else if (!profile.paidInPositive) {
      amount = -amount;
    }
  } else {
    const std::string in = field(columns.paidIn);
    const std::string out = field(columns.paidOut);
    std::int32_t paidIn = 0;
    std::int32_t paidOut = 0;
    if (!in.empty() && !ParseStatementAmount(in, paidIn, error)) {
      return Status::Error(prefix + "the amount paid in " + Shown(in) + error);
    }
    if (!out.empty() && !ParseStatementAmount(out, paidOut, error)) {
      return Status::Error(prefix + "the amount paid out " + Shown(out) + error);
    }
    if (in.empty() && out.empty()) return Status::Error(prefix + "neither an amount paid in nor one paid out");
    if (paidIn != 0 && paidOut != 0) return Status::Error(prefix + "an amount both paid in and paid out");
    // Some banks show money paid out as a negative number in its column.
    if (paidIn < 0 || paidOut < 0) return Status::Error(prefix + "a negative amount in a paid-in or paid-out column");
    amount = paidIn != 0 ? paidIn : -paidOut;
  }
  if (amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  line.amount = amount;
  if (columns.description >= 0) line.description = ToCashbookText(field(columns.description), utf8);
  if (columns.reference >= 0) line.reference = ToCashbookText(field(columns.reference), utf8);
  if (columns.cheque >= 0) {
    const std::string cheque = field(columns.cheque);
    if (!cheque.empty() && !AllDigits(cheque)) {
      return Status::Error(prefix + "the cheque number " + Shown(cheque) + " is not a number");
    }
    line.chequeNumber = cheque;
  } else if (amount < 0) {
    // The cheque number within the description ("CHQ 000123"); failing
    // that, a payment whose reference is a number is taken as a cheque of
    // that number.
    if (!profile.chequePattern.empty()) {
      line.chequeNumber = ChequeNumberByPattern(field(columns.description), profile.chequePattern);
    }
    if (line.chequeNumber.empty() && AllDigits(line.reference)) line.chequeNumber = line.reference;
  }
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

// Row `wanted` (1 up) of a CSV file split at `separator`; false when the
// file has no such row, or a fault of its CSV comes before it.
bool CsvRowAt(std::string_view bytes, int wanted, char separator, CsvRecord& out) {
  bool found = false;
  (void)ReadCsv(WithoutBom(bytes), separator, [&](const CsvRecord& row) {
    if (row.line < wanted) return Status::Ok();
    if (row.line == wanted) {
      out = row;
      found = true;
    }
    return Status::Error("stop");
  });
  return found;
}

// Whether a heading row is the whole heading line the profile names in
// `headings`: the same headings in the same order, case, blanks around
// them, a leading apostrophe and empty fields at the end (a trailing
// separator) aside.
bool RowHasHeadings(const CsvRecord& row, const StatementProfile& profile) {
  if (profile.headings.empty()) return false;
  std::vector<std::string> fields;
  for (const std::string& field : row.fields) {
    std::string heading = Trim(field, kWhiteSpace);
    if (!heading.empty() && heading.front() == '\'') heading = Trim(heading.substr(1), kWhiteSpace);
    fields.push_back(ToUpper(heading));
  }
  while (!fields.empty() && fields.back().empty()) fields.pop_back();
  return fields == profile.headings;
}

// How far down a file a profile's `headings` are looked for.
constexpr int kHeadingsSearchLines = 30;

// The row of a profile's `headings`: at its header_line, or else the first
// row below skip_top, among the first lines of the file, that holds them,
// so that a bank that puts a line more or less above its headings (an
// empty line, the account's name) is still read.  False when the profile
// has no `headings` or the file does not hold them there.
bool HeadingsRowOf(std::string_view bytes, const StatementProfile& profile, CsvRecord& out) {
  if (profile.headings.empty() || profile.headerLine == 0) return false;
  const int last = std::max(profile.headerLine, kHeadingsSearchLines);
  bool found = false;
  (void)ReadCsv(WithoutBom(bytes), profile.separator, [&](const CsvRecord& row) {
    if (row.line > last) return Status::Error("stop");
    if (row.line <= profile.skipTop || !RowHasHeadings(row, profile)) return Status::Ok();
    if (!found || row.line == profile.headerLine) out = row;
    found = true;
    return row.line >= profile.headerLine ? Status::Error("stop") : Status::Ok();
  });
  return found;
}

// ---------------------------------------------------------------------------
// OFX.

std::string DecodeEntities(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semicolon = text.find(';', i);
    if (semicolon == std::string::npos || semicolon - i > 8) {
      out += text[i];
      continue;
    }
    const std::string name = text.substr(i + 1, semicolon - i - 1);
    std::string replacement;
    if (name == "amp") {
      replacement = "&";
    } else if (name == "lt") {
      replacement = "<";
    } else if (name == "gt") {
      replacement = ">";
    } else if (name == "quot") {
      replacement = "\"";
    } else if (name == "apos") {
      replacement = "'";
    } else if (name.size() > 1 && name[0] == '#') {
      const bool hex = name[1] == 'x' || name[1] == 'X';
      const std::string digits = name.substr(hex ? 2 : 1);
      if (digits.empty() || digits.size() > 6) {
        out += text[i];
        continue;
      }
      char32_t code = 0;
      bool good = true;
      for (char c : digits) {
        const int value = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (value < 0) {
          good = false;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<char32_t>(value);
      }
      if (!good || code == 0 || code > 0x10FFFF) {
        out += text[i];
        continue;
      }
      platform::AppendUtf8(replacement, code);
    } else {
      out += text[i];
      continue;
    }
    out += replacement;
    i = semicolon;
  }
  return out;
}

// OFX dates: YYYYMMDD, then optionally the time and zone, which a
// cashbook date has no room for.
bool ParseOfxDate(const std::string& text, std::int32_t& date) {
  if (text.size() < 8 || !AllDigits(text.substr(0, 8))) return false;
  if (text.size() > 8 && !std::isdigit(static_cast<unsigned char>(text[8])) && text[8] != '[' && text[8] != '.') {
    return false;
  }
  return MakeDate(std::stoi(text.substr(6, 2)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(0, 4)), date);
}

// OFX amounts use a point, or in some countries a comma, for the decimals.
bool ParseOfxAmount(const std::string& text, std::int32_t& pence, std::string& error) {
  std::string value = text;
  if (value.find('.') == std::string::npos) {
    const std::size_t comma = value.find(',');
    if (comma != std::string::npos) value[comma] = '.';
  }
  if (value.find(',') != std::string::npos) {
    error = " is not an amount";
    return false;
  }
  return ParseStatementAmount(value, pence, error);
}

struct OfxTransaction {
  int line = 0;
  std::string posted, amount, fitid, cheque, name, memo, refnum;
};

Status FinishOfxTransaction(const OfxTransaction& transaction, bool utf8, BankStatement& statement) {
  const std::string prefix = LinePrefix(transaction.line);
  BankStatementLine line;
  line.fileLine = transaction.line;
  if (transaction.posted.empty()) return Status::Error(prefix + "a transaction without its date (DTPOSTED)");
  if (!ParseOfxDate(transaction.posted, line.date)) {
    return Status::Error(prefix + "the date " + Shown(transaction.posted) + " is not a date (YYYYMMDD)");
  }
  if (transaction.amount.empty()) return Status::Error(prefix + "a transaction without its amount (TRNAMT)");
  std::string error;
  if (!ParseOfxAmount(transaction.amount, line.amount, error)) {
    return Status::Error(prefix + "the amount " + Shown(transaction.amount) + error);
  }
  if (transaction.fitid.empty()) return Status::Error(prefix + "a transaction without its id (FITID)");
  if (line.amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  line.fitid = transaction.fitid;
  if (!transaction.cheque.empty()) {
    // Cheque numbers are digits; some banks pad them or add a letter.
    std::string digits;
    for (char c : transaction.cheque) {
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    line.chequeNumber = digits;
  }
  std::string description = transaction.name;
  if (!transaction.memo.empty() && transaction.memo != transaction.name) {
    description += description.empty() ? transaction.memo : " " + transaction.memo;
  }
  line.description = ToCashbookText(description, utf8);
  line.reference = ToCashbookText(!transaction.cheque.empty() ? transaction.cheque : transaction.refnum, utf8);
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

}  // namespace

bool ParseStatementDate(const std::string& text, const std::string& format, std::int32_t& date) {
  const std::string value = Trim(text, kWhiteSpace);
  int day = -1, month = -1, year = -1;
  std::size_t at = 0;
  auto digits = [&](std::size_t least, std::size_t most, int& out) {
    std::size_t count = 0;
    int number = 0;
    while (count < most && at < value.size() && std::isdigit(static_cast<unsigned char>(value[at]))) {
      number = number * 10 + (value[at] - '0');
      ++at;
      ++count;
    }
    out = number;
    return count >= least;
  };
  for (std::size_t f = 0; f < format.size();) {
    const std::string rest = format.substr(f);
    if (rest.rfind("YYYY", 0) == 0) {
      if (!digits(4, 4, year)) return false;
      f += 4;
    } else if (rest.rfind("YY", 0) == 0) {
      int two = 0;
      if (!digits(2, 2, two)) return false;
      year = FullYear(two);
      f += 2;
    } else if (rest.rfind("MMM", 0) == 0) {
      std::string letters;
      while (at < value.size() && std::isalpha(static_cast<unsigned char>(value[at]))) letters += value[at++];
      month = MonthOfName(letters);
      if (month == 0) return false;
      f += 3;
    } else if (rest.rfind("MM", 0) == 0) {
      if (!digits(1, 2, month)) return false;
      f += 2;
    } else if (rest.rfind("DD", 0) == 0) {
      if (!digits(1, 2, day)) return false;
      f += 2;
    } else {
      if (at >= value.size() || value[at] != format[f]) return false;
      ++at;
      ++f;
    }
  }
  if (at != value.size()) return false;
  return MakeDate(day, month, year, date);
}

bool ParseStatementAmount(const std::string& text, std::int32_t& pence, std::string& error) {
  std::string value = Trim(text, kWhiteSpace);
  bool negative = false;
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    negative = true;
    value = Trim(value.substr(1, value.size() - 2), kWhiteSpace);
  }
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = negative != (value.front() == '-');
    value = Trim(value.substr(1), kWhiteSpace);
  } else if (!value.empty() && value.back() == '-') {
    negative = !negative;
    value = Trim(value.substr(0, value.size() - 1), kWhiteSpace);
  }
  // The pound sign in UTF-8, Latin-1 and code page 437.
  for (const char* pound : {"\xC2\xA3", "\xA3", "\x9C"}) {
    const std::string sign = pound;
    if (value.compare(0, sign.size(), sign) == 0) {
      value = Trim(value.substr(sign.size()), kWhiteSpace);
      break;
    }
  }
  if (!value.empty() && value.front() == '-' && !negative) {
    negative = true;
    value = value.substr(1);
  }
  // The whole pounds, with or without thousands separators ("1,234"),
  // then a point and at most two decimals.
  const std::size_t point = value.find('.');
  std::string pounds = value.substr(0, point);
  const std::string fraction = point == std::string::npos ? std::string() : value.substr(point + 1);
  if (pounds.find(',') != std::string::npos) {
    std::string plain;
    std::size_t group = pounds.find(',');
    bool grouped = group >= 1 && group <= 3 && AllDigits(pounds.substr(0, group));
    plain = pounds.substr(0, group);
    while (grouped && group != std::string::npos) {
      const std::size_t next = pounds.find(',', group + 1);
      const std::string digits = pounds.substr(group + 1, next == std::string::npos ? std::string::npos : next - group - 1);
      grouped = digits.size() == 3 && AllDigits(digits);
      plain += digits;
      group = next;
    }
    if (!grouped) {
      error = " is not an amount";
      return false;
    }
    pounds = plain;
  }
  if ((!pounds.empty() && !AllDigits(pounds)) || (!fraction.empty() && !AllDigits(fraction)) ||
      (pounds.empty() && fraction.empty())) {
    error = value.empty() ? " is empty" : " is not an amount";
    return false;
  }
  if (fraction.size() > 2) {
    error = " has more than two decimals";
    return false;
  }
  if (pounds.size() > 10) {
    error = " is too large for the cashbook";
    return false;
  }
  const std::int64_t whole = pounds.empty() ? 0 : std::stoll(pounds);
  std::int64_t decimals = fraction.empty() ? 0 : std::stoll(fraction);
  if (fraction.size() == 1) decimals *= 10;
  const std::int64_t total = whole * 100 + decimals;
  if (total > kLargestAmount) {
    error = " is too large for the cashbook";
    return false;
  }
  pence = static_cast<std::int32_t>(negative ? -total : total);
  return true;
}

bool ParseQifDate(const std::string& text, bool dayFirst, std::int32_t& date) {
  // Three groups of digits, parted by "/", "-", "." or "'" (Quicken's mark
  // of a year 2000 or later), blanks allowed before a group.
  int numbers[3] = {0, 0, 0};
  std::size_t lengths[3] = {0, 0, 0};
  bool apostrophe = false;
  std::size_t at = 0;
  const std::string value = Trim(text, kWhiteSpace);
  for (int group = 0; group < 3; ++group) {
    if (group > 0) {
      if (at >= value.size() || std::string("/-.'").find(value[at]) == std::string::npos) return false;
      if (value[at] == '\'') apostrophe = group == 2;
      ++at;
    }
    while (at < value.size() && value[at] == ' ') ++at;
    while (at < value.size() && std::isdigit(static_cast<unsigned char>(value[at])) && lengths[group] < 4) {
      numbers[group] = numbers[group] * 10 + (value[at++] - '0');
      ++lengths[group];
    }
    if (lengths[group] == 0) return false;
  }
  if (at != value.size()) return false;
  int year = 0, month = 0, day = 0;
  if (lengths[0] == 4) {
    // 2024-12-25 whatever the order of the others.
    if (lengths[1] > 2 || lengths[2] > 2) return false;
    year = numbers[0];
    month = numbers[1];
    day = numbers[2];
  } else {
    if (lengths[0] > 2 || lengths[1] > 2 || (lengths[2] != 2 && lengths[2] != 4)) return false;
    day = dayFirst ? numbers[0] : numbers[1];
    month = dayFirst ? numbers[1] : numbers[0];
    year = numbers[2];
    if (lengths[2] == 2) year = apostrophe ? 2000 + year : FullYear(year);
  }
  return MakeDate(day, month, year, date);
}

std::string ChequeNumberByPattern(const std::string& text, const std::string& pattern) {
  std::string digits;
  if (!PatternFits(text, pattern, &digits)) return std::string();
  return digits;
}

Status ParseStatementProfiles(const std::string& text, std::vector<StatementProfile>& profiles, int* dateWindowDays) {
  profiles.clear();
  StatementProfile* current = nullptr;
  bool currentHasSettings = false;
  std::vector<int> sectionLines;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int lineNumber = static_cast<int>(index) + 1;
    std::string line = lines[index];
    // A "#" starts a comment, except within double quotes (a heading such
    // as "Cheque #") and as the value "separator = #".
    bool quoted = false;
    for (std::size_t at = 0; at < line.size(); ++at) {
      if (line[at] == '"') quoted = !quoted;
      if (line[at] == '#' && !quoted && Trim(line.substr(0, at), kWhiteSpace).rfind("separator", 0) != 0) {
        line.resize(at);
        break;
      }
    }
    line = Trim(line, kWhiteSpace);
    if (line.empty()) continue;
    const std::string prefix = kStatementProfilesFileName + std::string(" ") + LinePrefix(lineNumber);
    if (line.front() == '[') {
      if (line.back() != ']') return Status::Error(prefix + "a profile name must end with \"]\"");
      const std::string name = Trim(line.substr(1, line.size() - 2), kWhiteSpace);
      if (name.empty()) return Status::Error(prefix + "a profile without a name");
      for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
          return Status::Error(prefix + "a profile name holds only letters, digits, \"-\" and \"_\"");
        }
      }
      if (FindStatementProfile(profiles, name) != nullptr) {
        return Status::Error(prefix + "a second profile named " + name);
      }
      profiles.push_back(StatementProfile{});
      profiles.back().name = name;
      current = &profiles.back();
      currentHasSettings = false;
      sectionLines.push_back(lineNumber);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return Status::Error(prefix + "expected \"key = value\"");
    const std::string key = ToLower(Trim(line.substr(0, equals), kWhiteSpace));
    std::string value = Trim(line.substr(equals + 1), kWhiteSpace);
    if (!value.empty() && value.front() == '"') {
      if (value.size() < 2 || value.back() != '"' || value.find('"', 1) != value.size() - 1) {
        return Status::Error(prefix + "a value in quotes must end with its quote");
      }
      value = value.substr(1, value.size() - 2);
    }
    const auto yesNo = [&](bool& flag) {
      const std::string answer = ToLower(value);
      if (answer != "yes" && answer != "no") return Status::Error(prefix + key + " must be yes or no");
      flag = answer == "yes";
      return Status::Ok();
    };
    const auto lineCount = [&](int& count) {
      if (!AllDigits(value) || value.size() > 3) return Status::Error(prefix + key + " must be a number of lines");
      count = std::stoi(value);
      return Status::Ok();
    };
    if (current == nullptr && key == "date_window") {
      if (!AllDigits(value) || value.size() > 2 || std::stoi(value) > 60) {
        return Status::Error(prefix + "date_window must be a number of days from 0 to 60");
      }
      if (dateWindowDays != nullptr) *dateWindowDays = std::stoi(value);
      continue;
    }
    if (current == nullptr) return Status::Error(prefix + "a setting before the first [profile]");
    // A profile the same as another takes every setting from it.
    if (!current->sameAs.empty()) {
      return Status::Error(prefix + "profile " + current->name + " is the same as " + current->sameAs +
                           " and takes no settings of its own");
    }
    if (key == "same_as") {
      if (currentHasSettings) {
        return Status::Error(prefix + "same_as goes alone: profile " + current->name + " has settings of its own");
      }
      const StatementProfile* original = FindStatementProfile(profiles, value);
      if (original == current || original == nullptr) {
        return Status::Error(prefix + "same_as names a profile above this one, and there is none named " +
                             (value.empty() ? std::string("\"\"") : value));
      }
      const std::string name = current->name;
      const std::string layout = LayoutName(*original);
      *current = *original;
      current->name = name;
      current->sameAs = layout;
      continue;
    }
    currentHasSettings = true;
    if (key == "header_line") {
      if (!AllDigits(value) || value.size() > 3) return Status::Error(prefix + "header_line must be a line number");
      current->headerLine = std::stoi(value);
    } else if (key == "date") {
      current->date = value;
    } else if (key == "description") {
      current->description = value;
    } else if (key == "reference") {
      current->reference = value;
    } else if (key == "cheque") {
      current->cheque = value;
    } else if (key == "amount") {
      current->amount = value;
    } else if (key == "paid_in") {
      current->paidIn = value;
    } else if (key == "paid_out") {
      current->paidOut = value;
    } else if (key == "date_format") {
      // The format must be able to read some date, or every line fails.
      if (value.find("DD") == std::string::npos || value.find("MM") == std::string::npos ||
          value.find("YY") == std::string::npos) {
        return Status::Error(prefix + "date_format needs DD, MM (or MMM) and YY (or YYYY)");
      }
      current->dateFormat = value;
    } else if (key == "separator") {
      const std::string name = ToLower(value);
      if (name == "tab") {
        current->separator = '\t';
      } else if (name == "semicolon") {
        current->separator = ';';
      } else if (name == "comma") {
        current->separator = ',';
      } else if (value.size() == 1 && value[0] != '"' && !std::isalnum(static_cast<unsigned char>(value[0]))) {
        current->separator = value[0];
      } else {
        return Status::Error(prefix + "separator must be one character, \"tab\" or \"semicolon\"");
      }
    } else if (key == "sign") {
      const std::string sign = ToLower(value);
      if (sign == "paid_in_positive") {
        current->paidInPositive = true;
      } else if (sign == "paid_out_positive") {
        current->paidInPositive = false;
      } else {
        return Status::Error(prefix + "sign must be paid_in_positive or paid_out_positive");
      }
      current->signSet = true;
    } else if (key == "sign_column") {
      current->signColumn = value;
    } else if (key == "paid_in_words" || key == "paid_out_words") {
      std::vector<std::string> words = WordList(value);
      if (words.empty()) return Status::Error(prefix + key + " needs at least one word");
      (key == "paid_in_words" ? current->paidInWords : current->paidOutWords) = std::move(words);
    } else if (key == "date_time") {
      if (Status status = yesNo(current->dateTime); !status) return status;
    } else if (key == "strip_apostrophe") {
      if (Status status = yesNo(current->stripApostrophe); !status) return status;
    } else if (key == "skip_top") {
      if (Status status = lineCount(current->skipTop); !status) return status;
    } else if (key == "skip_bottom") {
      if (Status status = lineCount(current->skipBottom); !status) return status;
    } else if (key == "end_at") {
      if (value.empty()) return Status::Error(prefix + "end_at needs the text of the line that ends the statement");
      current->endAt = value;
    } else if (key == "cheque_pattern") {
      if (std::count(value.begin(), value.end(), '%') != 1) {
        return Status::Error(prefix + "cheque_pattern needs one \"%\" where the cheque number stands");
      }
      current->chequePattern = value;
    } else if (key == "headings") {
      current->headings.clear();
      for (std::size_t start = 0; start <= value.size();) {
        std::size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        current->headings.push_back(ToUpper(Trim(value.substr(start, comma - start), kWhiteSpace)));
        start = comma + 1;
      }
      while (!current->headings.empty() && current->headings.back().empty()) current->headings.pop_back();
      if (current->headings.empty()) return Status::Error(prefix + "headings needs the layout's heading line");
    } else if (key == "format") {
      const std::string format = ToLower(value);
      if (format != "csv" && format != "qif") return Status::Error(prefix + "format must be csv or qif");
      current->qif = format == "qif";
    } else {
      return Status::Error(prefix + "unknown setting \"" + key + "\"");
    }
  }
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const StatementProfile& profile = profiles[i];
    const std::string prefix =
        kStatementProfilesFileName + std::string(" ") + LinePrefix(sectionLines[i]) + "profile " + profile.name + ": ";
    if (profile.qif) continue;  // a QIF file names its fields itself
    if (profile.date.empty()) return Status::Error(prefix + "no date column");
    const bool split = !profile.paidIn.empty() || !profile.paidOut.empty();
    if (profile.amount.empty() && !(split && !profile.paidIn.empty() && !profile.paidOut.empty())) {
      return Status::Error(prefix + "needs an amount column, or both paid_in and paid_out");
    }
    if (!profile.amount.empty() && split) {
      return Status::Error(prefix + "has an amount column and paid_in / paid_out columns");
    }
    if (!profile.signColumn.empty() && profile.amount.empty()) {
      return Status::Error(prefix + "a sign_column goes with an amount column");
    }
    if (!profile.signColumn.empty() && profile.signSet) {
      return Status::Error(prefix + "has both a sign_column and a sign");
    }
    for (const std::string& word : profile.paidInWords) {
      if (IsWordOf(word, profile.paidOutWords)) {
        return Status::Error(prefix + "the word " + word + " is both in paid_in_words and in paid_out_words");
      }
    }
    if (profile.headerLine > 0 && profile.skipTop >= profile.headerLine) {
      return Status::Error(prefix + "skip_top passes over the heading line");
    }
    if (!profile.headings.empty() && profile.headerLine == 0) {
      return Status::Error(prefix + "headings goes with a heading line (header_line)");
    }
  }
  return Status::Ok();
}

const std::string& LayoutName(const StatementProfile& profile) {
  return profile.sameAs.empty() ? profile.name : profile.sameAs;
}

const StatementProfile* FindStatementProfile(const std::vector<StatementProfile>& profiles, const std::string& name) {
  for (const StatementProfile& profile : profiles) {
    if (ToUpper(profile.name) == ToUpper(name)) return &profile;
  }
  return nullptr;
}

bool LooksLikeOfx(const std::string& bytes) {
  const std::string head = ToUpper(std::string(WithoutBom(bytes).substr(0, 2048)));
  std::size_t at = 0;
  while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
  if (head.compare(at, 10, "OFXHEADER:") == 0) return true;
  if (head.compare(at, 5, "<?XML") == 0 && head.find("<?OFX") != std::string::npos) return true;
  return head.find("<OFX>") != std::string::npos;
}

Status ReadCsvStatement(const std::string& fileBytes, const StatementProfile& profile, BankStatement& statement) {
  statement = BankStatement{};
  if (profile.qif) return Status::Error("profile " + profile.name + " is for QIF files, and this is no QIF file");
  const std::string_view bytes = WithoutBom(fileBytes);
  if (Status status = CheckText(bytes); !status) return status;
  // A profile that knows its heading line reads it where the file has it.
  if (CsvRecord headings; HeadingsRowOf(bytes, profile, headings) && headings.line != profile.headerLine) {
    StatementProfile moved = profile;
    moved.headerLine = headings.line;
    return ReadCsvStatement(fileBytes, moved, statement);
  }
  bool utf8 = false;
  if (Status status = TextIsUtf8(bytes, utf8); !status) return status;
  // The whole file is split once to find a fault of its CSV anywhere
  // before any row is read, to count the rows and to find the lines left
  // at the bottom; then again to read them one by one, so that the rows
  // are never held all at once.
  std::size_t rowCount = 0;
  std::vector<int> lastLines;  // the last skip_bottom lines that are not empty
  std::size_t oldest = 0;
  if (Status status = ReadCsv(bytes, profile.separator, [&](const CsvRecord& row) {
        ++rowCount;
        if (profile.skipBottom > 0 && !RowIsEmpty(row)) {
          if (lastLines.size() < static_cast<std::size_t>(profile.skipBottom)) {
            lastLines.push_back(row.line);
          } else {
            lastLines[oldest] = row.line;
            oldest = (oldest + 1) % lastLines.size();
          }
        }
        return Status::Ok();
      });
      !status) {
    return status;
  }
  // Rows from this line on are the bottom lines passed over.
  int bottomFrom = std::numeric_limits<int>::max();
  if (profile.skipBottom > 0 && !lastLines.empty()) bottomFrom = *std::min_element(lastLines.begin(), lastLines.end());

  Columns columns;
  struct Wanted {
    const std::string& column;
    const char* role;
    int& index;
  };
  const Wanted wanted[] = {
      {profile.date, "date", columns.date},
      {profile.description, "description", columns.description},
      {profile.reference, "reference", columns.reference},
      {profile.cheque, "cheque number", columns.cheque},
      {profile.amount, "amount", columns.amount},
      {profile.paidIn, "paid in", columns.paidIn},
      {profile.paidOut, "paid out", columns.paidOut},
      {profile.signColumn, "sign", columns.sign},
  };
  const auto resolveColumns = [&](const CsvRecord* header) {
    for (const Wanted& column : wanted) {
      if (Status status = ResolveColumn(column.column, column.role, header, column.index); !status) return status;
    }
    return Status::Ok();
  };
  const Status noHeading = Status::Error(LinePrefix(profile.headerLine) + "no heading line where profile " +
                                         profile.name + " expects it",
                                         kHeadingNotFound);
  bool beforeHeading = profile.headerLine > 0;
  if (!beforeHeading) {
    if (Status status = resolveColumns(nullptr); !status) return status;
  }
  bool ended = false;
  std::string lineText;
  statement.lines.reserve(rowCount);
  if (Status status = ReadCsv(bytes, profile.separator, [&](const CsvRecord& row) {
        if (ended || row.line <= profile.skipTop || row.line >= bottomFrom) return Status::Ok();
        if (beforeHeading) {
          // The lines above the heading line are passed over.
          if (row.line < profile.headerLine) return Status::Ok();
          if (row.line != profile.headerLine) return noHeading;
          beforeHeading = false;
          return resolveColumns(&row);
        }
        if (RowIsEmpty(row)) return Status::Ok();
        if (!profile.endAt.empty()) {
          // A footer or a line of totals ends the statement.
          lineText.clear();
          for (std::size_t i = 0; i < row.fields.size(); ++i) {
            if (i > 0) lineText += profile.separator;
            lineText += row.fields[i];
          }
          if (PatternFits(Trim(lineText, kWhiteSpace), profile.endAt)) {
            ended = true;
            return Status::Ok();
          }
        }
        return ReadCsvRow(row, columns, profile, utf8, statement);
      });
      !status) {
    statement = BankStatement{};  // a bad file gives no lines at all
    return status;
  }
  if (beforeHeading) return noHeading;
  // One amount column whose amounts carry no sign: the file may give the
  // sign elsewhere (a CR/DR column, a card statement's charges), and
  // reading every line as paid in would turn payments into receipts.
  if (columns.amount >= 0 && columns.sign < 0 && !profile.signSet && !statement.lines.empty() &&
      std::none_of(statement.lines.begin(), statement.lines.end(),
                   [](const BankStatementLine& line) { return line.amount < 0; })) {
    const int first = statement.lines.front().fileLine;
    statement = BankStatement{};
    return Status::Error(LinePrefix(first) + "no amount of the file has a sign, so what was paid in cannot be told "
                         "from what was paid out: name a profile with a sign_column, or one that says which way "
                         "the amounts go (sign = paid_in_positive or paid_out_positive)");
  }
  return Status::Ok();
}

Status ReadOfxStatement(const std::string& fileBytes, BankStatement& statement) {
  statement = BankStatement{};
  const std::string bytes(WithoutBom(fileBytes));
  if (Status status = CheckText(bytes); !status) return status;
  bool utf8 = false;
  if (Status status = TextIsUtf8(bytes, utf8); !status) return status;
  const std::size_t start = bytes.find('<');
  if (start == std::string::npos || !LooksLikeOfx(bytes)) return Status::Error("not an OFX file (no <OFX> element)");

  int line = 1;
  for (std::size_t i = 0; i < start; ++i) line += bytes[i] == '\n' ? 1 : 0;
  bool sawOfx = false;
  int statements = 0;
  bool inTransaction = false;
  bool inLedgerBalance = false;
  bool inStatus = false;
  std::string statusCode, statusSeverity, statusMessage;
  int statusLine = 0;
  OfxTransaction transaction;
  std::string balanceAmount, balanceDate;
  int balanceLine = 0;
  std::string openTag;  // the element whose value text may follow
  std::size_t i = start;
  const std::size_t size = bytes.size();
  while (i < size) {
    if (bytes[i] != '<') {
      std::size_t next = bytes.find('<', i);
      if (next == std::string::npos) next = size;
      const std::string text = bytes.substr(i, next - i);
      const int textLine = line;
      for (char c : text) line += c == '\n' ? 1 : 0;
      const std::string value = DecodeEntities(Trim(text, kWhiteSpace));
      if (!value.empty() && !openTag.empty()) {
        if (inTransaction) {
          if (openTag == "DTPOSTED") transaction.posted = value;
          if (openTag == "TRNAMT") transaction.amount = value;
          if (openTag == "FITID") transaction.fitid = value;
          if (openTag == "CHECKNUM") transaction.cheque = value;
          if (openTag == "NAME") transaction.name = value;
          if (openTag == "MEMO") transaction.memo = value;
          if (openTag == "REFNUM") transaction.refnum = value;
        } else if (inStatus) {
          if (openTag == "CODE") statusCode = value;
          if (openTag == "SEVERITY") statusSeverity = ToUpper(value);
          if (openTag == "MESSAGE") statusMessage = value;
        } else if (inLedgerBalance) {
          if (openTag == "BALAMT") balanceAmount = value;
          if (openTag == "DTASOF") balanceDate = value;
          if (openTag == "BALAMT") balanceLine = textLine;
        }
      }
      openTag.clear();
      i = next;
      continue;
    }
    // Comments and processing instructions carry nothing of the statement.
    if (bytes.compare(i, 4, "<!--") == 0) {
      const std::size_t end = bytes.find("-->", i);
      const std::size_t stop = end == std::string::npos ? size : end + 3;
      for (std::size_t k = i; k < stop; ++k) line += bytes[k] == '\n' ? 1 : 0;
      i = stop;
      continue;
    }
    const std::size_t close = bytes.find('>', i);
    if (close == std::string::npos) return Status::Error(LinePrefix(line) + "a tag is not closed with \">\"");
    std::string tag = bytes.substr(i + 1, close - i - 1);
    const int tagLine = line;
    if (tag.find('<') != std::string::npos) return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
    for (char c : tag) line += c == '\n' ? 1 : 0;
    i = close + 1;
    if (!tag.empty() && (tag.front() == '?' || tag.front() == '!')) continue;
    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing) tag = tag.substr(1);
    if (!tag.empty() && tag.back() == '/') tag.pop_back();
    // Attributes (XML only) follow the name after a blank.
    tag = ToUpper(Trim(tag.substr(0, tag.find_first_of(" \t\r\n")), kWhiteSpace));
    if (tag.empty()) return Status::Error(LinePrefix(tagLine) + "an empty tag");
    openTag = closing ? std::string() : tag;
    if (tag == "OFX") sawOfx = true;
    if (!closing && (tag == "STMTRS" || tag == "CCSTMTRS")) ++statements;
    if (tag == "STMTTRN") {
      if (!closing) {
        if (inTransaction) return Status::Error(LinePrefix(transaction.line) + "a transaction (STMTTRN) is not closed");
        inTransaction = true;
        transaction = OfxTransaction{};
        transaction.line = tagLine;
      } else {
        if (!inTransaction) return Status::Error(LinePrefix(tagLine) + "</STMTTRN> without its <STMTTRN>");
        inTransaction = false;
        if (Status status = FinishOfxTransaction(transaction, utf8, statement); !status) return status;
      }
    } else if (inTransaction && closing && (tag == "BANKTRANLIST" || tag == "STMTRS" || tag == "CCSTMTRS")) {
      return Status::Error(LinePrefix(transaction.line) + "a transaction (STMTTRN) is not closed");
    }
    if (tag == "LEDGERBAL") inLedgerBalance = !closing;
    if (tag == "STATUS" && !closing) {
      inStatus = true;
      statusCode.clear();
      statusSeverity.clear();
      statusMessage.clear();
      statusLine = tagLine;
    } else if (tag == "STATUS" && inStatus) {
      // The bank's answer to the download: an error (a closed account, a
      // date range it cannot give) leaves no statement to read.
      inStatus = false;
      const bool failed = statusSeverity == "ERROR" ||
                          (statusSeverity.empty() && !statusCode.empty() && statusCode != "0");
      if (failed) {
        // The bank's own words, as printable text of a sensible length.
        std::string shown;
        for (char c : statusMessage.substr(0, 160)) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
        const std::string code = statusCode.empty()                               ? std::string("(no code)")
                                 : AllDigits(statusCode) && statusCode.size() <= 6 ? statusCode
                                                                                   : Shown(statusCode);
        return Status::Error(LinePrefix(statusLine) + "the bank reports error " + code +
                             (shown.empty() ? std::string() : ": " + shown));
      }
    }
  }
  if (inTransaction) return Status::Error(LinePrefix(transaction.line) + "a transaction (STMTTRN) is not closed");
  if (!sawOfx) return Status::Error("not an OFX file (no <OFX> element)");
  if (statements > 1) {
    return Status::Error("the file holds the statements of " + std::to_string(statements) +
                         " accounts: download one account at a time");
  }
  if (statements == 0) return Status::Error("the file holds no statement (no STMTRS or CCSTMTRS)");
  if (!balanceAmount.empty()) {
    std::string error;
    if (!ParseOfxAmount(balanceAmount, statement.closingBalance, error)) {
      return Status::Error(LinePrefix(balanceLine) + "the closing balance " + Shown(balanceAmount) + error);
    }
    statement.hasClosingBalance = true;
    if (!balanceDate.empty() && !ParseOfxDate(balanceDate, statement.closingBalanceDate)) {
      return Status::Error(LinePrefix(balanceLine) + "the balance date " + Shown(balanceDate) + " is not a date");
    }
  }
  statement.format = StatementFormat::kOfx;
  statement.ofx = true;
  return Status::Ok();
}

StatementFileKind DetectStatementFileKind(const std::string& fileBytes, std::string* kind) {
  const auto unsupported = [&](const char* what) {
    if (kind != nullptr) *kind = what;
    return StatementFileKind::kUnsupported;
  };
  const std::string_view bytes = WithoutBom(fileBytes);
  if (bytes.compare(0, 5, "%PDF-") == 0) return unsupported("a PDF file");
  if (bytes.compare(0, 4, "PK\x03\x04") == 0) return unsupported("a spreadsheet (XLSX) or other zip file");
  if (bytes.compare(0, 4, "\xD0\xCF\x11\xE0") == 0) return unsupported("an Excel 97-2003 workbook (XLS)");
  if (LooksLikeOfx(fileBytes)) return StatementFileKind::kOfx;
  std::size_t at = 0;
  while (at < bytes.size() && std::isspace(static_cast<unsigned char>(bytes[at]))) ++at;
  const std::string head = ToUpper(std::string(bytes.substr(at, 4096)));
  for (const char* qif : {"!TYPE:", "!ACCOUNT", "!OPTION:", "!CLEAR:"}) {
    if (head.rfind(qif, 0) == 0) return StatementFileKind::kQif;
  }
  if (head.rfind(":20:", 0) == 0 || head.rfind("{1:", 0) == 0) return unsupported("a SWIFT MT940 statement");
  if (head.rfind("<", 0) == 0) {
    if (head.find("<HTML") != std::string::npos || head.rfind("<!DOCTYPE HTML", 0) == 0) {
      return unsupported("a web page (HTML)");
    }
    if (head.find("CAMT.053") != std::string::npos || head.find("BKTOCSTMRSTMT") != std::string::npos) {
      return StatementFileKind::kCamt053;
    }
    if (head.find("CAMT.052") != std::string::npos) return unsupported("a CAMT.052 account report");
    if (head.find("CAMT.054") != std::string::npos) return unsupported("a CAMT.054 notification");
    return unsupported("an XML file that is no OFX or CAMT.053 statement");
  }
  return StatementFileKind::kCsv;
}

bool StatementFileNeedsProfile(const std::string& bytes) {
  const StatementFileKind kind = DetectStatementFileKind(bytes);
  return kind == StatementFileKind::kCsv || kind == StatementFileKind::kQif;
}

namespace {

// ---------------------------------------------------------------------------
// QIF.

struct QifRecord {
  int line = 0;
  bool open = false;
  std::string date, amountT, amountU, payee, memo, number;
};

Status FinishQifRecord(const QifRecord& record, const StatementProfile& profile, bool dayFirst, bool utf8,
                       BankStatement& statement) {
  const std::string prefix = LinePrefix(record.line);
  BankStatementLine line;
  line.fileLine = record.line;
  if (record.date.empty()) return Status::Error(prefix + "a transaction without its date (D)");
  if (!ParseQifDate(record.date, dayFirst, line.date)) {
    return Status::Error(prefix + "the date " + Shown(record.date) + " is not a date with the " +
                         (dayFirst ? "day" : "month") + " first (as profile " + profile.name + " reads it)");
  }
  const std::string& amountText = record.amountT.empty() ? record.amountU : record.amountT;
  if (amountText.empty()) return Status::Error(prefix + "a transaction without its amount (T)");
  std::string error;
  if (!ParseStatementAmount(amountText, line.amount, error)) {
    return Status::Error(prefix + "the amount " + Shown(amountText) + error);
  }
  if (!record.amountT.empty() && !record.amountU.empty()) {
    std::int32_t other = 0;
    if (!ParseStatementAmount(record.amountU, other, error) || other != line.amount) {
      return Status::Error(prefix + "the amounts T " + Shown(record.amountT) + " and U " + Shown(record.amountU) +
                           " differ");
    }
  }
  if (line.amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  std::string description = record.payee;
  if (!record.memo.empty() && record.memo != record.payee) {
    description += description.empty() ? record.memo : " " + record.memo;
  }
  line.description = ToCashbookText(description, utf8);
  line.reference = ToCashbookText(record.number, utf8);
  if (line.amount < 0 && AllDigits(record.number)) line.chequeNumber = record.number;
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// CAMT.053: a small strict XML reader.  Elements, attributes (passed
// over), text with the five entities of XML and character references,
// CDATA, comments and processing instructions; a document type
// declaration is refused, so no entity can be declared, let alone one
// that reaches outside the file.

struct CamtEntry {
  int line = 0;
  int transactions = 0;  // TxDtls seen: only the first one's details count
  std::string amount, indicator, status, bookingDate, valueDate, serviceRef, entryRef, info;
  std::string endToEnd, cheque, remittance, creditor, debtor;
};

struct CamtBalance {
  std::string type, amount, indicator, date;
  int line = 0;
};

Status DecodeXmlText(const std::string& text, int line, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semicolon = text.find(';', i);
    if (semicolon == std::string::npos || semicolon - i > 10) {
      return Status::Error(LinePrefix(line) + "a \"&\" that starts no entity");
    }
    const std::string name = text.substr(i + 1, semicolon - i - 1);
    if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "amp") {
      out += '&';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (name.size() >= 2 && name[0] == '#') {
      const bool hex = name[1] == 'x';
      const std::string digits = name.substr(hex ? 2 : 1);
      long code = 0;
      for (char c : digits) {
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                          : hex && std::isxdigit(static_cast<unsigned char>(c))
                              ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                              : -1;
        if (digit < 0) {
          return Status::Error(LinePrefix(line) + "the character reference &" + name + "; is not a number");
        }
        code = code * (hex ? 16 : 10) + digit;
      }
      if (digits.empty() || code < 0x20 || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
        return Status::Error(LinePrefix(line) + "the character reference &" + name + "; is no character");
      }
      platform::AppendUtf8(out, static_cast<char32_t>(code));
    } else {
      return Status::Error(LinePrefix(line) + "the entity &" + name.substr(0, 10) + "; is not known");
    }
    i = semicolon;
  }
  return Status::Ok();
}

bool IsXmlNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Calls `start(name)`, `end(name, text)` with the element's local name
// (its namespace prefix taken off) and the text directly inside it.
template <typename Start, typename End>
Status WalkXml(const std::string& bytes, Start&& start, End&& end) {
  constexpr std::size_t kDeepest = 64;
  std::vector<std::string> open;  // the qualified names, outermost first
  std::string text, decoded;
  int textLine = 1;
  int line = 1;
  bool sawRoot = false;
  const std::size_t size = bytes.size();
  const auto countLines = [&](std::size_t from, std::size_t to) {
    line += static_cast<int>(std::count(bytes.begin() + static_cast<std::ptrdiff_t>(from),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(to), '\n'));
  };
  std::size_t i = 0;
  while (i < size) {
    if (bytes[i] != '<') {
      std::size_t next = bytes.find('<', i);
      if (next == std::string::npos) next = size;
      if (open.empty()) {
        for (std::size_t k = i; k < next; ++k) {
          if (!std::isspace(static_cast<unsigned char>(bytes[k]))) {
            return Status::Error(LinePrefix(line) + "text outside the document's element");
          }
        }
      } else {
        if (text.empty()) textLine = line;
        text.append(bytes, i, next - i);
      }
      countLines(i, next);
      i = next;
      continue;
    }
    const int tagLine = line;
    const auto skipTo = [&](const char* closing, const char* what) {
      const std::size_t stop = bytes.find(closing, i);
      if (stop == std::string::npos) return Status::Error(LinePrefix(tagLine) + what + " is not closed");
      const std::size_t after = stop + std::strlen(closing);
      countLines(i, after);
      i = after;
      return Status::Ok();
    };
    if (bytes.compare(i, 4, "<!--") == 0) {
      if (Status status = skipTo("-->", "a comment"); !status) return status;
      continue;
    }
    if (bytes.compare(i, 9, "<![CDATA[") == 0) {
      const std::size_t from = i + 9;
      if (Status status = skipTo("]]>", "a CDATA section"); !status) return status;
      if (open.empty()) return Status::Error(LinePrefix(tagLine) + "text outside the document's element");
      if (text.empty()) textLine = tagLine;
      // Marked so that its "&" and "<" are kept as they stand.
      std::string raw = bytes.substr(from, i - 3 - from);
      std::string escaped;
      for (char c : raw) escaped += c == '&' ? std::string("&amp;") : std::string(1, c);
      text += escaped;
      continue;
    }
    if (bytes.compare(i, 2, "<!") == 0) {
      return Status::Error(LinePrefix(tagLine) + "a document type declaration (<!DOCTYPE>) is not accepted");
    }
    if (bytes.compare(i, 2, "<?") == 0) {
      if (Status status = skipTo("?>", "a processing instruction"); !status) return status;
      continue;
    }
    const bool closing = bytes.compare(i, 2, "</") == 0;
    std::size_t at = i + (closing ? 2 : 1);
    const std::size_t nameStart = at;
    while (at < size && IsXmlNameChar(bytes[at])) ++at;
    const std::string name = bytes.substr(nameStart, at - nameStart);
    if (name.empty()) return Status::Error(LinePrefix(tagLine) + "a \"<\" that starts no element");
    // Attributes are passed over, their quoted values with them.
    bool empty = false;
    for (;;) {
      if (at >= size) return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
      const char c = bytes[at];
      if (c == '"' || c == '\'') {
        const std::size_t quote = bytes.find(c, at + 1);
        if (quote == std::string::npos) return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
        if (bytes.find('<', at + 1) < quote) return Status::Error(LinePrefix(tagLine) + "a \"<\" within a value");
        at = quote + 1;
        continue;
      }
      if (c == '<') return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
      if (c == '>') break;
      if (c == '/' && !closing && at + 1 < size && bytes[at + 1] == '>') {
        empty = true;
        ++at;
        break;
      }
      ++at;
    }
    countLines(i, at + 1);
    i = at + 1;
    const std::size_t colon = name.rfind(':');
    const std::string local = colon == std::string::npos ? name : name.substr(colon + 1);
    if (closing) {
      if (open.empty() || open.back() != name) {
        return Status::Error(LinePrefix(tagLine) + "</" + name.substr(0, 30) + "> does not close " +
                             (open.empty() ? std::string("an element") : "<" + open.back().substr(0, 30) + ">"));
      }
      if (Status status = DecodeXmlText(Trim(text, kWhiteSpace), textLine, decoded); !status) return status;
      text.clear();
      open.pop_back();
      if (Status status = end(local, decoded, tagLine); !status) return status;
      continue;
    }
    if (open.empty() && sawRoot) return Status::Error(LinePrefix(tagLine) + "a second document element");
    if (open.size() >= kDeepest) return Status::Error(LinePrefix(tagLine) + "the elements are nested too deep");
    sawRoot = true;
    text.clear();
    open.push_back(name);
    if (Status status = start(local, tagLine); !status) return status;
    if (empty) {
      open.pop_back();
      if (Status status = end(local, std::string(), tagLine); !status) return status;
    }
  }
  if (!open.empty()) return Status::Error("the element <" + open.back().substr(0, 30) + "> is not closed");
  if (!sawRoot) return Status::Error("no XML element in the file");
  return Status::Ok();
}

Status FinishCamtEntry(const CamtEntry& entry, bool utf8, BankStatement& statement) {
  const std::string prefix = LinePrefix(entry.line);
  // Pending and information-only entries are not on the statement yet.
  if (!entry.status.empty() && ToUpper(entry.status) != "BOOK") return Status::Ok();
  BankStatementLine line;
  line.fileLine = entry.line;
  const std::string& date = entry.bookingDate.empty() ? entry.valueDate : entry.bookingDate;
  if (date.empty()) return Status::Error(prefix + "an entry without its booking date (BookgDt)");
  if (date.size() < 10 || !ParseStatementDate(date.substr(0, 10), "YYYY-MM-DD", line.date) ||
      (date.size() > 10 && date[10] != 'T' && date[10] != '+' && date[10] != '-' && date[10] != 'Z')) {
    return Status::Error(prefix + "the date " + Shown(date) + " is not a date (YYYY-MM-DD)");
  }
  if (entry.amount.empty()) return Status::Error(prefix + "an entry without its amount (Amt)");
  std::string error;
  if (!ParseStatementAmount(entry.amount, line.amount, error)) {
    return Status::Error(prefix + "the amount " + Shown(entry.amount) + error);
  }
  if (line.amount < 0 || entry.amount.find_first_of("+-()") != std::string::npos) {
    return Status::Error(prefix + "the amount " + Shown(entry.amount) + " has a sign (CdtDbtInd gives it)");
  }
  if (entry.indicator == "DBIT") {
    line.amount = -line.amount;
  } else if (entry.indicator != "CRDT") {
    return Status::Error(prefix + "the entry's CdtDbtInd " + Shown(entry.indicator) + " is neither CRDT nor DBIT");
  }
  const std::string& id = entry.serviceRef.empty() ? entry.entryRef : entry.serviceRef;
  if (id.empty()) return Status::Error(prefix + "an entry without its reference (AcctSvcrRef)");
  if (line.amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  line.fitid = id;
  // The other party: who was paid for money paid out, who paid for money
  // paid in; then what the payment was for.
  std::string description = line.amount < 0 ? entry.creditor : entry.debtor;
  if (description.empty()) description = line.amount < 0 ? entry.debtor : entry.creditor;
  std::string detail = entry.remittance.empty() ? entry.info : entry.remittance;
  if (!detail.empty() && detail != description) description += description.empty() ? detail : " " + detail;
  line.description = ToCashbookText(Trim(description, kWhiteSpace), utf8);
  std::string cheque;
  for (char c : entry.cheque) {
    if (std::isdigit(static_cast<unsigned char>(c))) cheque += c;
  }
  if (line.amount < 0 && !cheque.empty()) {
    line.chequeNumber = cheque;
    line.reference = cheque;
  } else if (ToUpper(entry.endToEnd) != "NOTPROVIDED") {
    line.reference = ToCashbookText(entry.endToEnd, utf8);
  }
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

}  // namespace

Status ReadQifStatement(const std::string& fileBytes, const StatementProfile& profile, BankStatement& statement) {
  statement = BankStatement{};
  statement.format = StatementFormat::kQif;
  const std::string_view bytes = WithoutBom(fileBytes);
  if (Status status = CheckText(bytes); !status) return status;
  bool utf8 = false;
  if (Status status = TextIsUtf8(bytes, utf8); !status) return status;
  const std::size_t day = profile.dateFormat.find("DD");
  const bool dayFirst = day == std::string::npos || day < profile.dateFormat.find("MM");
  bool sawType = false;
  bool inAccount = false;
  QifRecord record;
  int lineNumber = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t stop = bytes.find('\n', start);
    if (stop == std::string_view::npos) stop = bytes.size();
    const std::string text = Trim(std::string(bytes.substr(start, stop - start)), kWhiteSpace);
    start = stop + 1;
    ++lineNumber;
    const std::string prefix = LinePrefix(lineNumber);
    if (text.empty()) continue;
    if (text.front() == '!') {
      const std::string upper = ToUpper(text);
      if (upper.rfind("!OPTION:", 0) == 0 || upper.rfind("!CLEAR:", 0) == 0) continue;
      if (record.open) return Status::Error(LinePrefix(record.line) + "a transaction is not closed with \"^\"");
      if (upper == "!ACCOUNT") {
        inAccount = true;
        continue;
      }
      if (upper.rfind("!TYPE:", 0) != 0) {
        return Status::Error(prefix + "the QIF header " + Shown(text) + " is not known");
      }
      const std::string type = Trim(upper.substr(6), kWhiteSpace);
      if (type != "BANK" && type != "CCARD") {
        return Status::Error(prefix + "a QIF list of type " + Shown(Trim(text.substr(6), kWhiteSpace)) +
                             " is not supported (bank and card statements are: !Type:Bank, !Type:CCard)");
      }
      if (sawType) return Status::Error(prefix + "the file holds the statements of more than one account: "
                                        "download one account at a time");
      sawType = true;
      continue;
    }
    if (inAccount) {
      // The account's own details (N name, T type ...) up to its "^".
      if (text == "^") inAccount = false;
      continue;
    }
    if (!sawType) return Status::Error(prefix + "a transaction before the file's !Type:Bank header");
    if (!record.open) {
      record = QifRecord{};
      record.open = true;
      record.line = lineNumber;
    }
    const std::string value = Trim(text.substr(1), kWhiteSpace);
    switch (text.front()) {
      case 'D': record.date = value; break;
      case 'T': record.amountT = value; break;
      case 'U': record.amountU = value; break;
      case 'P': record.payee = value; break;
      case 'M': record.memo = value; break;
      case 'N': record.number = value; break;
      case '^':
        record.open = false;
        if (Status status = FinishQifRecord(record, profile, dayFirst, utf8, statement); !status) return status;
        break;
      default:
        break;  // category, cleared mark, address, splits: not for the cashbook
    }
  }
  if (record.open) return Status::Error(LinePrefix(record.line) + "a transaction is not closed with \"^\"");
  if (!sawType) return Status::Error("not a QIF bank file (no !Type:Bank header)");
  return Status::Ok();
}

Status ReadCamtStatement(const std::string& fileBytes, BankStatement& statement) {
  statement = BankStatement{};
  statement.format = StatementFormat::kCamt;
  const std::string bytes(WithoutBom(fileBytes));
  if (Status status = CheckText(bytes); !status) return status;
  // ISO 20022 messages are UTF-8, and character references are made into
  // UTF-8 too: bytes of another code are refused, never guessed at.
  const bool utf8 = true;
  if (const std::size_t bad = platform::InvalidUtf8At(bytes); bad != std::string::npos) {
    const int line =
        1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(bad), '\n'));
    return Status::Error(LinePrefix(line) + "the text is not UTF-8, as a CAMT.053 file must be");
  }
  // Where the reader is: the local names of the open elements.
  std::vector<std::string> path;
  CamtEntry entry;
  CamtBalance balance, closing;
  std::string account;
  std::vector<std::string> accounts;
  int statements = 0;
  std::size_t entryDepth = 0;  // path size at the Ntry element, 0 outside one
  std::size_t balanceDepth = 0;
  const auto relative = [&](std::size_t depth) {
    std::string out;
    for (std::size_t k = depth; k < path.size(); ++k) out += (out.empty() ? "" : "/") + path[k];
    return out;
  };
  const auto inStatement = [&] { return path.size() >= 3 && path[1] == "BkToCstmrStmt" && path[2] == "Stmt"; };
  Status walked = WalkXml(
      bytes,
      [&](const std::string& name, int line) {
        if (path.empty() && name != "Document") {
          return Status::Error(LinePrefix(line) + "not a CAMT.053 statement (its element is <" + name.substr(0, 30) +
                               ">, not <Document>)");
        }
        path.push_back(name);
        if (path.size() == 3 && inStatement()) {
          ++statements;
          account.clear();
        } else if (path.size() == 4 && inStatement() && name == "Ntry") {
          entry = CamtEntry{};
          entry.line = line;
          entryDepth = path.size();
        } else if (path.size() == 4 && inStatement() && name == "Bal") {
          balance = CamtBalance{};
          balance.line = line;
          balanceDepth = path.size();
        } else if (entryDepth > 0 && name == "TxDtls") {
          ++entry.transactions;
        }
        return Status::Ok();
      },
      [&](const std::string& name, const std::string& text, int) {
        if (text.empty()) {
          // An element of elements: nothing of its own to take.
        } else if (entryDepth > 0 && path.size() > entryDepth) {
          const std::string at = relative(entryDepth);
          if (at == "Amt") entry.amount = text;
          if (at == "CdtDbtInd") entry.indicator = text;
          if (at == "Sts" || at == "Sts/Cd") entry.status = text;
          if (at == "BookgDt/Dt" || at == "BookgDt/DtTm") entry.bookingDate = text;
          if (at == "ValDt/Dt" || at == "ValDt/DtTm") entry.valueDate = text;
          if (at == "AcctSvcrRef") entry.serviceRef = text;
          if (at == "NtryRef") entry.entryRef = text;
          if (at == "AddtlNtryInf") entry.info = text;
          const std::string details = "NtryDtls/TxDtls/";
          if (entry.transactions == 1 && at.rfind(details, 0) == 0) {
            const std::string field = at.substr(details.size());
            if (field == "Refs/EndToEndId") entry.endToEnd = text;
            if (field == "Refs/ChqNb") entry.cheque = text;
            if (field == "RmtInf/Ustrd" && entry.remittance.size() < 200) {
              entry.remittance += (entry.remittance.empty() ? "" : " ") + text;
            }
            if (field == "RltdPties/Cdtr/Nm" || field == "RltdPties/Cdtr/Pty/Nm") entry.creditor = text;
            if (field == "RltdPties/Dbtr/Nm" || field == "RltdPties/Dbtr/Pty/Nm") entry.debtor = text;
          }
        } else if (balanceDepth > 0 && path.size() > balanceDepth) {
          const std::string at = relative(balanceDepth);
          if (at == "Tp/CdOrPrtry/Cd") balance.type = text;
          if (at == "Amt") balance.amount = text;
          if (at == "CdtDbtInd") balance.indicator = text;
          if (at == "Dt/Dt" || at == "Dt/DtTm") balance.date = text;
        } else if (inStatement() && path.size() > 3) {
          const std::string at = relative(3);
          if (at == "Acct/Id/IBAN" || at == "Acct/Id/Othr/Id") account = text;
        }
        Status status;
        if (entryDepth > 0 && path.size() == entryDepth) {
          entryDepth = 0;
          status = FinishCamtEntry(entry, utf8, statement);
        } else if (balanceDepth > 0 && path.size() == balanceDepth) {
          balanceDepth = 0;
          if (balance.type == "CLBD") closing = balance;
        } else if (path.size() == 3 && inStatement()) {
          // Several statements of one account (one a day) are read as one;
          // of several accounts, never.
          if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) accounts.push_back(account);
        }
        (void)name;
        path.pop_back();
        return status;
      });
  if (!walked) {
    statement = BankStatement{};
    return walked;
  }
  if (statements == 0) return Status::Error("the file holds no statement (no BkToCstmrStmt/Stmt)");
  if (accounts.size() > 1) {
    statement = BankStatement{};
    return Status::Error("the file holds the statements of " + std::to_string(accounts.size()) +
                         " accounts: download one account at a time");
  }
  if (!closing.amount.empty()) {
    std::string error;
    if (!ParseStatementAmount(closing.amount, statement.closingBalance, error) || statement.closingBalance < 0) {
      const std::string shown = Shown(closing.amount);
      statement = BankStatement{};
      return Status::Error(LinePrefix(closing.line) + "the closing balance " + shown +
                           (error.empty() ? " has a sign (CdtDbtInd gives it)" : error));
    }
    if (closing.indicator == "DBIT") statement.closingBalance = -statement.closingBalance;
    statement.hasClosingBalance = true;
    if (closing.date.size() >= 10) {
      (void)ParseStatementDate(closing.date.substr(0, 10), "YYYY-MM-DD", statement.closingBalanceDate);
    }
  }
  statement.format = StatementFormat::kCamt;
  statement.ofx = true;
  return Status::Ok();
}

namespace {

// "a", "a and b", "a, b and c".
std::string NameList(const std::vector<std::string>& names) {
  std::string list;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) list += i + 1 == names.size() ? " and " : ", ";
    list += names[i];
  }
  return list;
}

// What a CSV file's headings are and which profile finds the most of its
// columns among them, for the message of a file the profile does not fit.
// A profile whose `headings` are the file's comes first; among the others
// the larger share of its columns found, then the more columns found.
// Profiles that tie are all named, one for each layout, since each may
// read the file otherwise (a card's charges positive, a bank's signed).
std::string HeadingsHint(const std::string& bytes, const std::vector<StatementProfile>& profiles,
                         const StatementProfile& tried) {
  std::string hint;
  CsvRecord headings;
  if (CsvRowAt(bytes, tried.headerLine > 0 ? tried.headerLine : 1, tried.separator, headings)) {
    std::string names;
    std::size_t shown = 0;
    for (const std::string& field : headings.fields) {
      if (Trim(field, kWhiteSpace).empty()) continue;
      if (++shown > 12) {
        names += ", ...";
        break;
      }
      names += (names.empty() ? "" : ", ") + Shown(Trim(field, kWhiteSpace));
    }
    if (!names.empty()) hint = "the headings on line " + std::to_string(headings.line) + " are " + names;
  }
  struct Fit {
    const StatementProfile* profile;
    bool known;  // the file's headings are the profile's `headings`
    int found;
    int wanted;
  };
  // a ranks above b: -1; the same: 0; below: 1.
  const auto compare = [](const Fit& a, const Fit& b) {
    if (a.known != b.known) return a.known ? -1 : 1;
    const int left = a.found * b.wanted;
    const int right = b.found * a.wanted;
    if (left != right) return left > right ? -1 : 1;
    if (a.found != b.found) return a.found > b.found ? -1 : 1;
    return 0;
  };
  std::vector<Fit> best;
  for (const StatementProfile& profile : profiles) {
    if (profile.qif || profile.headerLine == 0) continue;
    CsvRecord row;
    const bool known = HeadingsRowOf(bytes, profile, row);
    if (!known && !CsvRowAt(bytes, profile.headerLine, profile.separator, row)) continue;
    Fit fit{&profile, known, 0, 0};
    for (const std::string* column : {&profile.date, &profile.description, &profile.reference, &profile.cheque,
                                      &profile.amount, &profile.paidIn, &profile.paidOut, &profile.signColumn}) {
      if (column->empty() || AllDigits(*column)) continue;
      ++fit.wanted;
      int index = -1;
      if (ResolveColumn(*column, "", &row, index)) ++fit.found;
    }
    if (fit.wanted == 0) continue;
    const int order = best.empty() ? -1 : compare(fit, best.front());
    if (order < 0) best.clear();
    if (order > 0) continue;
    // One profile for each layout: the others read the file as it does.
    const bool layoutNamed = std::any_of(best.begin(), best.end(), [&](const Fit& other) {
      return LayoutName(*other.profile) == LayoutName(profile);
    });
    if (!layoutNamed) best.push_back(fit);
  }
  std::vector<std::string> names;
  for (const Fit& fit : best) {
    if (LayoutName(*fit.profile) != LayoutName(tried)) names.push_back(fit.profile->name);
  }
  const std::string join = hint.empty() ? "" : "; ";
  if (!best.empty() && names.empty()) {
    hint += join + std::string("no other profile finds more of its columns: add one for this layout to ") +
            kStatementProfilesFileName;
  } else if (!best.empty() && (best.front().found > 0 || best.front().known)) {
    const Fit& first = best.front();
    const bool one = names.size() == 1;
    if (first.known) {
      hint += join + (one ? "they are the headings of profile " : "they are the headings of profiles ") +
              NameList(names);
    } else {
      hint += join + (one ? "the nearest profile is " : "the nearest profiles are ") + NameList(names) +
              (first.found == first.wanted
                   ? std::string(one ? ", which finds all its columns" : ", which find all their columns")
                   : (one ? ", which finds " : ", which find ") + std::to_string(first.found) +
                         (one ? " of its " : " of their ") + std::to_string(first.wanted) + " columns");
    }
  } else {
    hint += join + std::string("no profile fits: add one for this layout to ") + kStatementProfilesFileName;
  }
  return hint;
}

}  // namespace

std::vector<const StatementProfile*> ProfilesKnowingHeadings(const std::string& bytes,
                                                             const std::vector<StatementProfile>& profiles) {
  std::vector<const StatementProfile*> known;
  for (const StatementProfile& profile : profiles) {
    if (profile.qif || profile.headerLine == 0 || profile.headings.empty()) continue;
    CsvRecord row;
    if (HeadingsRowOf(bytes, profile, row)) known.push_back(&profile);
  }
  return known;
}

Status ReadStatementFile(const std::string& fileName, const std::string& profileName, const std::string& profilesFile,
                         BankStatement& statement, int* dateWindowDays, std::string* profileUsed) {
  if (profileUsed != nullptr) profileUsed->clear();
  // Through the platform: a FIFO, folder, device or socket in the file's
  // place is refused at once, never waited on.
  std::string bytes;
  if (const Status read = platform::ReadFileText(fileName, kLargestStatementFile, bytes); !read) {
    if (read.code() == platform::error::kFileNotFound || read.code() == platform::error::kPathNotFound) {
      return Status::Error(fileName + ": cannot be read");
    }
    return read;
  }
  if (bytes.empty()) return Status::Error(fileName + ": the file is empty");
  std::string kindName;
  const StatementFileKind kind = DetectStatementFileKind(bytes, &kindName);
  if (kind == StatementFileKind::kUnsupported) {
    return Status::Error(fileName + ": " + kindName +
                         " is not supported (download the statement as CSV, OFX, QIF or CAMT.053)");
  }
  const bool byProfile = kind == StatementFileKind::kCsv || kind == StatementFileKind::kQif;

  // OFX and CAMT.053 need no profile; the profiles file, when there is
  // one, still gives the date window.
  std::string profilesText;
  std::vector<StatementProfile> profiles;
  const Status profilesRead = platform::ReadFileText(profilesFile, kLargestProfilesFile, profilesText);
  const bool profilesMissing = profilesRead.code() == platform::error::kFileNotFound;
  if (profilesRead) {
    if (Status parsed = ParseStatementProfiles(profilesText, profiles, dateWindowDays); !parsed) return parsed;
  } else if (!profilesMissing) {
    // Something that is not a file in its place is never taken for none.
    return Status::Error(profilesRead.text() + ": the statement profiles cannot be read", profilesRead.code());
  } else if (byProfile) {
    return Status::Error(profilesFile + ": the statement profiles cannot be read");
  }
  Status status;
  if (kind == StatementFileKind::kOfx) {
    status = ReadOfxStatement(bytes, statement);
  } else if (kind == StatementFileKind::kCamt053) {
    status = ReadCamtStatement(bytes, statement);
  } else {
    const bool qif = kind == StatementFileKind::kQif;
    std::string name = !profileName.empty() ? profileName : qif ? "qif" : kDefaultStatementProfile;
    if (profileName.empty() && !qif) {
      // No profile named: the one whose layout has the file's headings.
      const std::vector<const StatementProfile*> known = ProfilesKnowingHeadings(bytes, profiles);
      std::vector<std::string> layouts;
      std::vector<std::string> names;
      for (const StatementProfile* profile : known) {
        if (std::find(layouts.begin(), layouts.end(), LayoutName(*profile)) != layouts.end()) continue;
        layouts.push_back(LayoutName(*profile));
        names.push_back(profile->name);
      }
      if (names.size() > 1) {
        CsvRecord row;
        (void)HeadingsRowOf(bytes, *known.front(), row);
        return Status::Error(fileName + ": " + LinePrefix(row.line) +
                             "the headings are those of profiles " + NameList(names) +
                             ", which read the lines differently: name the profile to read the file with");
      }
      if (!known.empty()) name = known.front()->name;
    }
    const StatementProfile* profile = FindStatementProfile(profiles, name);
    StatementProfile dayFirst;  // a QIF file without a profile: day first
    dayFirst.name = "qif";
    if (profile == nullptr && qif && profileName.empty()) profile = &dayFirst;
    if (profile == nullptr) {
      std::string known;
      for (const StatementProfile& p : profiles) known += (known.empty() ? "" : ", ") + p.name;
      return Status::Error("no statement profile named " + name + " (there are: " + known + ")");
    }
    if (profileUsed != nullptr) *profileUsed = profile->name;
    if (qif) {
      status = ReadQifStatement(bytes, *profile, statement);
    } else {
      status = ReadCsvStatement(bytes, *profile, statement);
      if (!status && status.code() == kHeadingNotFound) {
        status = Status::Error(status.text() + " (" + HeadingsHint(bytes, profiles, *profile) + ")");
      }
    }
  }
  if (!status) return Status::Error(fileName + ": " + status.text(), status.code());
  return Status::Ok();
}

}  // namespace cashbook
