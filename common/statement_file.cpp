#include "common/statement_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"

namespace cashbook {
namespace {

// The largest amount a cashbook entry holds, in pence.
constexpr std::int64_t kLargestAmount = std::numeric_limits<std::int32_t>::max();
constexpr std::size_t kLargestStatementFile = 64u << 20;
constexpr std::size_t kLargestProfilesFile = 1u << 20;

std::string Trim(const std::string& text) {
  std::size_t begin = 0;
  std::size_t end = text.size();
  while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
  while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
  return text.substr(begin, end - begin);
}

std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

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

int DaysIn(int month, int year) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month == 2 && ((year % 4 == 0 && year % 100 != 0) || year % 400 == 0)) return 29;
  return kDays[month - 1];
}

int MonthOfName(const std::string& letters) {
  static constexpr const char* kMonths[] = {"JAN", "FEB", "MAR", "APR", "MAY", "JUN",
                                            "JUL", "AUG", "SEP", "OCT", "NOV", "DEC"};
  static constexpr const char* kFull[] = {"JANUARY", "FEBRUARY", "MARCH",     "APRIL",   "MAY",      "JUNE",
                                          "JULY",    "AUGUST",   "SEPTEMBER", "OCTOBER", "NOVEMBER", "DECEMBER"};
  const std::string upper = Upper(letters);
  for (int m = 0; m < 12; ++m) {
    if (upper == kMonths[m] || upper == kFull[m] || (m == 8 && upper == "SEPT")) return m + 1;
  }
  return 0;
}

bool MakeDate(int day, int month, int year, std::int32_t& date) {
  if (year < 1950 || year > 2049 || month < 1 || month > 12 || day < 1 || day > DaysIn(month, year)) return false;
  date = (year % 100) * 10000 + month * 100 + day;
  return true;
}

// ---------------------------------------------------------------------------
// CSV.

struct CsvRow {
  int line = 0;
  std::vector<std::string> fields;
};

// Splits the text into rows, handing each to `take` as it is split (the
// row is reused for the next one); a quoted field may hold the separator,
// doubled quotes and line ends.  An error of `take` ends the split with it.
template <typename Take>
Status SplitCsv(std::string_view text, char separator, Take&& take) {
  int line = 1;
  std::size_t i = 0;
  const std::size_t size = text.size();
  CsvRow row;
  while (i < size) {
    row.fields.clear();
    row.line = line;
    std::string field;
    bool rowDone = false;
    while (!rowDone) {
      field.clear();
      // Blanks before an opening quote do not count.
      std::size_t start = i;
      while (start < size && text[start] == ' ') ++start;
      if (start < size && text[start] == '"') {
        i = start + 1;
        for (;;) {
          if (i >= size) return Status::Error(LinePrefix(row.line) + "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < size && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        // After the closing quote only blanks may come before the separator.
        while (i < size && (text[i] == ' ' || text[i] == '\t') && text[i] != separator) ++i;
        if (i < size && text[i] != separator && text[i] != '\r' && text[i] != '\n') {
          return Status::Error(LinePrefix(line) + "text after a closing quote");
        }
      } else {
        while (i < size && text[i] != separator && text[i] != '\n' && text[i] != '\r') field += text[i++];
      }
      row.fields.push_back(field);
      if (i < size && text[i] == separator) {
        ++i;
        continue;
      }
      // The end of the row: CR LF, LF, a lone CR or the end of the text.
      if (i < size && text[i] == '\r') ++i;
      if (i < size && text[i] == '\n') ++i;
      ++line;
      rowDone = true;
    }
    if (Status status = take(row); !status) return status;
  }
  return Status::Ok();
}

bool RowIsEmpty(const CsvRow& row) {
  for (const std::string& field : row.fields) {
    if (!Trim(field).empty()) return false;
  }
  return true;
}

// The column index (0 up) of a profile's column: its number, or the
// heading that names it.  -1 when the profile has no such column.
Status ResolveColumn(const std::string& column, const std::string& role, const CsvRow* header, int& index) {
  index = -1;
  if (column.empty()) return Status::Ok();
  if (AllDigits(column)) {
    index = std::stoi(column.substr(0, 4)) - 1;
    if (index < 0) return Status::Error("the " + role + " column number must be 1 or more");
    return Status::Ok();
  }
  if (header == nullptr) return Status::Error("the profile names the " + role + " column but has no heading line");
  for (std::size_t i = 0; i < header->fields.size(); ++i) {
    if (Upper(Trim(header->fields[i])) == Upper(column)) {
      index = static_cast<int>(i);
      return Status::Ok();
    }
  }
  return Status::Error(LinePrefix(header->line) + "no column headed \"" + column + "\" for the " + role +
                       " (is this the right profile?)");
}

struct Columns {
  int date = -1, description = -1, reference = -1, cheque = -1, amount = -1, paidIn = -1, paidOut = -1;
};

const std::string* FieldOf(const CsvRow& row, int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= row.fields.size()) return nullptr;
  return &row.fields[static_cast<std::size_t>(index)];
}

Status ReadCsvRow(const CsvRow& row, const Columns& columns, const StatementProfile& profile, bool utf8,
                  BankStatement& statement) {
  const std::string prefix = LinePrefix(row.line);
  int needed = 0;
  for (int index : {columns.date, columns.description, columns.reference, columns.cheque, columns.amount,
                    columns.paidIn, columns.paidOut}) {
    if (index + 1 > needed) needed = index + 1;
  }
  if (static_cast<int>(row.fields.size()) < needed) {
    return Status::Error(prefix + std::to_string(row.fields.size()) + " columns where the profile needs " +
                         std::to_string(needed));
  }
  BankStatementLine line;
  line.fileLine = row.line;
  const std::string dateText = Trim(*FieldOf(row, columns.date));
  if (!ParseStatementDate(dateText, profile.dateFormat, line.date)) {
    return Status::Error(prefix + "the date " + Shown(dateText) + " is not a date of the form " + profile.dateFormat);
  }
  std::string error;
  std::int32_t amount = 0;
  if (columns.amount >= 0) {
    const std::string text = Trim(*FieldOf(row, columns.amount));
    if (!ParseStatementAmount(text, amount, error)) return Status::Error(prefix + "the amount " + Shown(text) + error);
    if (!profile.paidInPositive) amount = -amount;
  } else {
    const std::string in = Trim(*FieldOf(row, columns.paidIn));
    const std::string out = Trim(*FieldOf(row, columns.paidOut));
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
  if (const std::string* text = FieldOf(row, columns.description)) line.description = ToCashbookText(Trim(*text), utf8);
  if (const std::string* text = FieldOf(row, columns.reference)) line.reference = ToCashbookText(Trim(*text), utf8);
  if (const std::string* text = FieldOf(row, columns.cheque)) {
    const std::string cheque = Trim(*text);
    if (!cheque.empty() && !AllDigits(cheque)) {
      return Status::Error(prefix + "the cheque number " + Shown(cheque) + " is not a number");
    }
    line.chequeNumber = cheque;
  } else if (columns.cheque < 0 && amount < 0 && AllDigits(line.reference)) {
    // Without a cheque column, a payment whose reference is a number is
    // taken as a cheque of that number.
    line.chequeNumber = line.reference;
  }
  statement.lines.push_back(std::move(line));
  return Status::Ok();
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
  const std::string value = Trim(text);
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
      year = two >= 50 ? 1900 + two : 2000 + two;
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
  std::string value = Trim(text);
  bool negative = false;
  if (value.size() >= 2 && value.front() == '(' && value.back() == ')') {
    negative = true;
    value = Trim(value.substr(1, value.size() - 2));
  }
  if (!value.empty() && (value.front() == '-' || value.front() == '+')) {
    negative = negative != (value.front() == '-');
    value = Trim(value.substr(1));
  } else if (!value.empty() && value.back() == '-') {
    negative = !negative;
    value = Trim(value.substr(0, value.size() - 1));
  }
  // The pound sign in UTF-8, Latin-1 and code page 437.
  for (const char* pound : {"\xC2\xA3", "\xA3", "\x9C"}) {
    const std::string sign = pound;
    if (value.compare(0, sign.size(), sign) == 0) {
      value = Trim(value.substr(sign.size()));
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

Status ParseStatementProfiles(const std::string& text, std::vector<StatementProfile>& profiles, int* dateWindowDays) {
  profiles.clear();
  StatementProfile* current = nullptr;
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
    const std::size_t hash = line.find('#');
    // A "#" starts a comment except as the value "separator = #".
    if (hash != std::string::npos && Trim(line.substr(0, hash)).rfind("separator", 0) != 0) line = line.substr(0, hash);
    line = Trim(line);
    if (line.empty()) continue;
    const std::string prefix = kStatementProfilesFileName + std::string(" ") + LinePrefix(lineNumber);
    if (line.front() == '[') {
      if (line.back() != ']') return Status::Error(prefix + "a profile name must end with \"]\"");
      const std::string name = Trim(line.substr(1, line.size() - 2));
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
      sectionLines.push_back(lineNumber);
      continue;
    }
    const std::size_t equals = line.find('=');
    if (equals == std::string::npos) return Status::Error(prefix + "expected \"key = value\"");
    const std::string key = Lower(Trim(line.substr(0, equals)));
    const std::string value = Trim(line.substr(equals + 1));
    if (current == nullptr && key == "date_window") {
      if (!AllDigits(value) || value.size() > 2 || std::stoi(value) > 60) {
        return Status::Error(prefix + "date_window must be a number of days from 0 to 60");
      }
      if (dateWindowDays != nullptr) *dateWindowDays = std::stoi(value);
      continue;
    }
    if (current == nullptr) return Status::Error(prefix + "a setting before the first [profile]");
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
      const std::string name = Lower(value);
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
      const std::string sign = Lower(value);
      if (sign == "paid_in_positive") {
        current->paidInPositive = true;
      } else if (sign == "paid_out_positive") {
        current->paidInPositive = false;
      } else {
        return Status::Error(prefix + "sign must be paid_in_positive or paid_out_positive");
      }
    } else {
      return Status::Error(prefix + "unknown setting \"" + key + "\"");
    }
  }
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const StatementProfile& profile = profiles[i];
    const std::string prefix =
        kStatementProfilesFileName + std::string(" ") + LinePrefix(sectionLines[i]) + "profile " + profile.name + ": ";
    if (profile.date.empty()) return Status::Error(prefix + "no date column");
    const bool split = !profile.paidIn.empty() || !profile.paidOut.empty();
    if (profile.amount.empty() && !(split && !profile.paidIn.empty() && !profile.paidOut.empty())) {
      return Status::Error(prefix + "needs an amount column, or both paid_in and paid_out");
    }
    if (!profile.amount.empty() && split) {
      return Status::Error(prefix + "has an amount column and paid_in / paid_out columns");
    }
  }
  return Status::Ok();
}

const StatementProfile* FindStatementProfile(const std::vector<StatementProfile>& profiles, const std::string& name) {
  for (const StatementProfile& profile : profiles) {
    if (Upper(profile.name) == Upper(name)) return &profile;
  }
  return nullptr;
}

bool LooksLikeOfx(const std::string& bytes) {
  const std::string head = Upper(std::string(WithoutBom(bytes).substr(0, 2048)));
  std::size_t at = 0;
  while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
  if (head.compare(at, 10, "OFXHEADER:") == 0) return true;
  if (head.compare(at, 5, "<?XML") == 0 && head.find("<?OFX") != std::string::npos) return true;
  return head.find("<OFX>") != std::string::npos;
}

Status ReadCsvStatement(const std::string& fileBytes, const StatementProfile& profile, BankStatement& statement) {
  statement = BankStatement{};
  const std::string_view bytes = WithoutBom(fileBytes);
  if (Status status = CheckText(bytes); !status) return status;
  bool utf8 = false;
  if (Status status = TextIsUtf8(bytes, utf8); !status) return status;
  // The whole file is split once to find a fault of its CSV anywhere
  // before any row is read, and to count the rows; then again to read
  // them one by one, so that the rows are never held all at once.
  std::size_t rowCount = 0;
  if (Status status = SplitCsv(bytes, profile.separator, [&](const CsvRow&) {
        ++rowCount;
        return Status::Ok();
      });
      !status) {
    return status;
  }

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
  };
  const auto resolveColumns = [&](const CsvRow* header) {
    for (const Wanted& column : wanted) {
      if (Status status = ResolveColumn(column.column, column.role, header, column.index); !status) return status;
    }
    return Status::Ok();
  };
  const Status noHeading = Status::Error(LinePrefix(profile.headerLine) + "no heading line where profile " +
                                         profile.name + " expects it");
  bool beforeHeading = profile.headerLine > 0;
  if (!beforeHeading) {
    if (Status status = resolveColumns(nullptr); !status) return status;
  }
  statement.lines.reserve(rowCount);
  if (Status status = SplitCsv(bytes, profile.separator, [&](const CsvRow& row) {
        if (beforeHeading) {
          // The lines above the heading line are passed over.
          if (row.line < profile.headerLine) return Status::Ok();
          if (row.line != profile.headerLine) return noHeading;
          beforeHeading = false;
          return resolveColumns(&row);
        }
        if (RowIsEmpty(row)) return Status::Ok();
        return ReadCsvRow(row, columns, profile, utf8, statement);
      });
      !status) {
    return status;
  }
  if (beforeHeading) return noHeading;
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
      const std::string value = DecodeEntities(Trim(text));
      if (!value.empty() && !openTag.empty()) {
        if (inTransaction) {
          if (openTag == "DTPOSTED") transaction.posted = value;
          if (openTag == "TRNAMT") transaction.amount = value;
          if (openTag == "FITID") transaction.fitid = value;
          if (openTag == "CHECKNUM") transaction.cheque = value;
          if (openTag == "NAME") transaction.name = value;
          if (openTag == "MEMO") transaction.memo = value;
          if (openTag == "REFNUM") transaction.refnum = value;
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
    tag = Upper(Trim(tag.substr(0, tag.find_first_of(" \t\r\n"))));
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
  }
  if (inTransaction) return Status::Error(LinePrefix(transaction.line) + "a transaction (STMTTRN) is not closed");
  if (!sawOfx) return Status::Error("not an OFX file (no <OFX> element)");
  if (statements > 1) {
    return Status::Error("the file holds the statements of " + std::to_string(statements) +
                         " accounts: download one account at a time");
  }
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
  statement.ofx = true;
  return Status::Ok();
}

Status ReadStatementFile(const std::string& fileName, const std::string& profileName, const std::string& profilesFile,
                         BankStatement& statement, int* dateWindowDays) {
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
  const bool ofx = LooksLikeOfx(bytes) && profileName.empty();

  // An OFX file needs no profile; the profiles file, when there is one,
  // still gives the date window.
  std::string profilesText;
  std::vector<StatementProfile> profiles;
  const Status profilesRead = platform::ReadFileText(profilesFile, kLargestProfilesFile, profilesText);
  const bool profilesMissing = profilesRead.code() == platform::error::kFileNotFound;
  if (profilesRead) {
    if (Status parsed = ParseStatementProfiles(profilesText, profiles, dateWindowDays); !parsed) return parsed;
  } else if (!profilesMissing) {
    // Something that is not a file in its place is never taken for none.
    return Status::Error(profilesRead.text() + ": the statement profiles cannot be read", profilesRead.code());
  } else if (!ofx) {
    return Status::Error(profilesFile + ": the statement profiles cannot be read");
  }
  Status status;
  if (ofx) {
    status = ReadOfxStatement(bytes, statement);
  } else {
    const std::string name = profileName.empty() ? kDefaultStatementProfile : profileName;
    const StatementProfile* profile = FindStatementProfile(profiles, name);
    if (profile == nullptr) {
      std::string known;
      for (const StatementProfile& p : profiles) known += (known.empty() ? "" : ", ") + p.name;
      return Status::Error("no statement profile named " + name + " (there are: " + known + ")");
    }
    status = ReadCsvStatement(bytes, *profile, statement);
  }
  if (!status) return Status::Error(fileName + ": " + status.text(), status.code());
  return Status::Ok();
}

}  // namespace cashbook
