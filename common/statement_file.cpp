#include "common/statement_file.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/statement_text.h"
#include "platform/files.h"
#include "services/csv.h"
#include "services/dates.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

using namespace statement_text;

constexpr std::size_t kLargestStatementFile = 64u << 20;
constexpr std::size_t kLargestProfilesFile = 1u << 20;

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
  std::int32_t amount = 0;
  if (columns.amount >= 0) {
    const std::string text = field(columns.amount);
    if (const Status parsed = ParseStatementAmount(text, amount); !parsed) {
      return Status::Error(prefix + "the amount " + Shown(text) + parsed.text());
    }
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
    if (const Status parsed = in.empty() ? Status::Ok() : ParseStatementAmount(in, paidIn); !parsed) {
      return Status::Error(prefix + "the amount paid in " + Shown(in) + parsed.text());
    }
    if (const Status parsed = out.empty() ? Status::Ok() : ParseStatementAmount(out, paidOut); !parsed) {
      return Status::Error(prefix + "the amount paid out " + Shown(out) + parsed.text());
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

}  // namespace

std::string ChequeNumberByPattern(const std::string& text, const std::string& pattern) {
  std::string digits;
  if (!PatternFits(text, pattern, &digits)) return std::string();
  return digits;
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
