#include "programs/txentry/post_file.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <fstream>
#include <map>
#include <sstream>

#include "common/data_files.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook::txentry {
namespace {

constexpr std::size_t kLargestFile = 64u << 20;

const std::array<const char*, 12> kColumns = {"date",  "account", "side",    "payee", "reference", "comment",
                                              "gross", "vat_code", "vat",    "nominal", "split",   "group"};
enum Column { kDate, kAccount, kSide, kPayee, kReference, kComment, kGross, kVatCode, kVat, kNominal, kSplit, kGroup };

struct Row {
  int line = 0;
  std::vector<std::string> fields;
};

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}
std::string Upper(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}
std::string Trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

bool ValidUtf8(const std::string& bytes, std::size_t& badAt) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
    if (extra < 0 || (extra == 1 && c < 0xC2) || i + 1 + static_cast<std::size_t>(extra) > bytes.size()) {
      badAt = i;
      return false;
    }
    for (int k = 1; k <= extra; ++k) {
      if ((static_cast<unsigned char>(bytes[i + static_cast<std::size_t>(k)]) >> 6) != 2) {
        badAt = i;
        return false;
      }
    }
    i += 1 + static_cast<std::size_t>(extra);
  }
  return true;
}

// Splits the file into rows of fields (RFC 4180 quoting); records the line
// each row starts on.  Blank lines are skipped.
bool SplitRows(const std::string& text, std::vector<Row>& rows, std::string& error) {
  Row row;
  std::string field;
  bool quoted = false;
  bool fieldWasQuoted = false;
  int line = 1;
  row.line = 1;
  auto endRow = [&]() {
    row.fields.push_back(fieldWasQuoted ? field : Trim(field));
    field.clear();
    fieldWasQuoted = false;
    const bool blank = row.fields.size() == 1 && row.fields[0].empty();
    if (!blank) rows.push_back(row);
    row = Row{};
    row.line = line;
  };
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (quoted) {
      if (c == '"') {
        if (i + 1 < text.size() && text[i + 1] == '"') {
          field += '"';
          ++i;
        } else {
          quoted = false;
        }
      } else {
        if (c == '\n') ++line;
        field += c;
      }
      continue;
    }
    if (c == '"' && Trim(field).empty()) {
      quoted = true;
      fieldWasQuoted = true;
      field.clear();
    } else if (c == ',') {
      row.fields.push_back(fieldWasQuoted ? field : Trim(field));
      field.clear();
      fieldWasQuoted = false;
    } else if (c == '\n') {
      ++line;
      endRow();
    } else if (c == '\r') {
      // part of a CR LF line end
    } else {
      field += c;
    }
  }
  if (quoted) {
    error = std::to_string(row.line) + ": a quoted field is not closed";
    return false;
  }
  if (!field.empty() || !row.fields.empty()) endRow();
  return true;
}

bool ParseDate(const std::string& text, std::int32_t& date) {
  int day = 0, month = 0, year = 0;
  auto digits = [](const std::string& part) {
    return !part.empty() && std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if (text.size() == 10 && text[2] == '/' && text[5] == '/') {
    if (!digits(text.substr(0, 2)) || !digits(text.substr(3, 2)) || !digits(text.substr(6, 4))) return false;
    day = std::stoi(text.substr(0, 2));
    month = std::stoi(text.substr(3, 2));
    year = std::stoi(text.substr(6, 4));
  } else if (text.size() == 10 && text[4] == '-' && text[7] == '-') {
    if (!digits(text.substr(0, 4)) || !digits(text.substr(5, 2)) || !digits(text.substr(8, 2))) return false;
    year = std::stoi(text.substr(0, 4));
    month = std::stoi(text.substr(5, 2));
    day = std::stoi(text.substr(8, 2));
  } else {
    return false;
  }
  if (year < 1950 || year > 2049) return false;
  date = (year % 100) * 10000 + month * 100 + day;
  return CheckedDayNumber(date) >= 0;
}

// Pounds with at most two decimals into pence.
bool ParseMoney(const std::string& text, std::int32_t& pence, std::string& why) {
  std::string digits = text;
  bool negative = false;
  if (!digits.empty() && (digits[0] == '-' || digits[0] == '+')) {
    negative = digits[0] == '-';
    digits.erase(0, 1);
  }
  const auto point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string fraction = point == std::string::npos ? "" : digits.substr(point + 1);
  auto allDigits = [](const std::string& part) {
    return std::all_of(part.begin(), part.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  if ((whole.empty() && fraction.empty()) || !allDigits(whole) || !allDigits(fraction)) {
    why = "is not an amount";
    return false;
  }
  if (fraction.size() > 2) {
    why = "has more than two decimals";
    return false;
  }
  while (fraction.size() < 2) fraction += '0';
  whole.erase(0, std::min(whole.find_first_not_of('0'), whole.size()));
  if (whole.size() > 7) {
    why = "is too large";
    return false;
  }
  const long long value = (whole.empty() ? 0 : std::stoll(whole)) * 100 + std::stoll(fraction);
  pence = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

int ParseAccount(const std::string& text) {
  const std::string upper = Upper(text);
  if (upper.size() == 2 && (upper[0] == 'B' || upper[0] == 'C') && upper[1] >= '1' && upper[1] <= '5') {
    return (upper[0] == 'B' ? 0 : kBankAccountCount) + (upper[1] - '0');
  }
  if (!upper.empty() && upper.size() <= 2 && std::all_of(upper.begin(), upper.end(), ::isdigit)) {
    const int number = std::stoi(upper);
    return number >= 1 && number <= kAccountCount ? number : 0;
  }
  return 0;
}

int ParseNominal(const std::string& text) {
  const auto& table = Shared().nominalTable;
  const std::string code = Upper(text);
  for (int n = 1; n <= kNominalCount; ++n) {
    if (InUse(table[n]) && Upper(TrimRight(TextOf(table[n].code))) == code) return n;
  }
  if (!code.empty() && code.size() <= 3 && std::all_of(code.begin(), code.end(), ::isdigit)) {
    const int number = std::stoi(code);
    if (number >= 1 && number <= kNominalCount && InUse(table[number])) return number;
  }
  return 0;
}

// One row read into a posting and its own analysis line.
bool ReadRow(const Row& row, const std::array<int, kColumns.size()>& at, Posting& posting, AnalysisLine& line,
             std::string& splitId, std::string& groupId, std::string& error) {
  auto field = [&](Column column) -> const std::string& { return row.fields[static_cast<std::size_t>(at[column])]; };
  auto fail = [&](const std::string& why) {
    error = std::to_string(row.line) + ": " + why;
    return false;
  };
  auto text = [&](Column column, std::size_t width, std::string& out) {
    if (!platform::Utf8ToCp437(field(column), out)) {
      return fail(std::string(kColumns[column]) + " \"" + field(column) + "\" has characters the cashbook cannot hold");
    }
    for (char c : out) {
      if (static_cast<unsigned char>(c) < 32) return fail(std::string(kColumns[column]) + " holds a control character");
    }
    if (out.size() > width) {
      return fail(std::string(kColumns[column]) + " is longer than " + std::to_string(width) + " characters");
    }
    return true;
  };
  if (!ParseDate(field(kDate), posting.date)) return fail("date \"" + field(kDate) + "\" is not DD/MM/YYYY or YYYY-MM-DD");
  posting.account = ParseAccount(field(kAccount));
  if (posting.account == 0) return fail("account \"" + field(kAccount) + "\" is not 1 to 10 or B1 to C5");
  const std::string side = Upper(field(kSide));
  if (side != "R" && side != "P") return fail("side \"" + field(kSide) + "\" is not R or P");
  posting.chain = side[0];
  if (!text(kPayee, 20, posting.payee) || !text(kReference, 9, posting.reference) ||
      !text(kComment, 30, posting.comment)) {
    return false;
  }
  std::string why;
  if (!ParseMoney(field(kGross), posting.gross, why)) return fail("gross \"" + field(kGross) + "\" " + why);
  posting.nominalAccount = ParseNominal(field(kNominal));
  if (posting.nominalAccount == 0) return fail("nominal \"" + field(kNominal) + "\" has not been created");
  const NominalRecord& nominal = Shared().nominalTable[posting.nominalAccount];
  if (field(kVatCode).empty()) {
    posting.vatCode = nominal.vatCode;
    if (posting.vatCode < 1 || posting.vatCode > kVatCodeCount) {
      return fail("nominal " + field(kNominal) + " has no VAT code: give vat_code");
    }
  } else {
    const std::string& code = field(kVatCode);
    if (code.size() > 2 || !std::all_of(code.begin(), code.end(), ::isdigit) || std::stoi(code) < 1 ||
        std::stoi(code) > kVatCodeCount) {
      return fail("vat_code \"" + code + "\" is not 1 to 10");
    }
    posting.vatCode = std::stoi(code);
  }
  if (field(kVat).empty()) {
    posting.vat = VatInGross(posting.gross, Shared().vatTable[posting.vatCode].rate);
  } else if (!ParseMoney(field(kVat), posting.vat, why)) {
    return fail("vat \"" + field(kVat) + "\" " + why);
  }
  line = {posting.nominalAccount, posting.gross, posting.vat, posting.vatCode, posting.comment};
  splitId = field(kSplit);
  groupId = field(kGroup);
  if (!splitId.empty() && !groupId.empty()) return fail("a row is either part of a split or of a group, not both");
  return true;
}

}  // namespace

bool ReadPostingFile(const std::string& bytes, const Books& books, std::vector<FileEntry>& entries,
                     std::string& error) {
  entries.clear();
  std::size_t badAt = 0;
  if (!ValidUtf8(bytes, badAt)) {
    const int line = 1 + static_cast<int>(std::count(bytes.begin(), bytes.begin() + static_cast<long>(badAt), '\n'));
    error = std::to_string(line) + ": the file is not UTF-8 text";
    return false;
  }
  std::string text = bytes;
  if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
  std::vector<Row> rows;
  if (!SplitRows(text, rows, error)) return false;
  if (rows.empty()) {
    error = "1: the file has no header row";
    return false;
  }
  std::array<int, kColumns.size()> at;
  at.fill(-1);
  for (std::size_t i = 0; i < rows[0].fields.size(); ++i) {
    const std::string name = Lower(rows[0].fields[i]);
    const auto found = std::find(kColumns.begin(), kColumns.end(), name);
    if (found == kColumns.end()) {
      error = std::to_string(rows[0].line) + ": unknown column \"" + rows[0].fields[i] + "\"";
      return false;
    }
    if (at[static_cast<std::size_t>(found - kColumns.begin())] >= 0) {
      error = std::to_string(rows[0].line) + ": column \"" + name + "\" is named twice";
      return false;
    }
    at[static_cast<std::size_t>(found - kColumns.begin())] = static_cast<int>(i);
  }
  for (std::size_t c = 0; c < kColumns.size(); ++c) {
    if (at[c] < 0) {
      error = std::to_string(rows[0].line) + ": missing column \"" + kColumns[c] + "\"";
      return false;
    }
  }

  std::string openSplit, openGroup;
  std::map<std::string, bool> usedSplits, usedGroups;
  int records = 0;
  auto closeEntry = [&]() -> bool {
    if (entries.empty()) return true;
    FileEntry& last = entries.back();
    auto fail = [&](const std::string& why) {
      error = std::to_string(last.line) + ": " + why;
      return false;
    };
    if (!openSplit.empty()) {
      if (last.split.size() < 2) return fail("split \"" + openSplit + "\" has only one line");
      if (last.split.size() > static_cast<std::size_t>(kAnalysisBlock)) {
        return fail("split \"" + openSplit + "\" has more than 6 lines");
      }
    }
    if (!openGroup.empty() && last.members.size() < 2) return fail("group \"" + openGroup + "\" has only one receipt");
    Status status = last.members.empty() ? books.Check(last.posting, last.split) : Status::Ok();
    for (const Posting& member : last.members) {
      if (!status) break;
      status = books.Check(member, {});
    }
    if (!status) return fail(status.text());
    records += last.members.empty() ? (last.split.empty() ? 1 : 1 + kAnalysisBlock)
                                    : static_cast<int>(last.members.size());
    return true;
  };

  for (std::size_t r = 1; r < rows.size(); ++r) {
    const Row& row = rows[r];
    if (row.fields.size() != rows[0].fields.size()) {
      error = std::to_string(row.line) + ": " + std::to_string(row.fields.size()) + " fields where the header has " +
              std::to_string(rows[0].fields.size());
      return false;
    }
    Posting posting;
    AnalysisLine line;
    std::string splitId, groupId;
    if (!ReadRow(row, at, posting, line, splitId, groupId, error)) return false;
    auto fail = [&](const std::string& why) {
      error = std::to_string(row.line) + ": " + why;
      return false;
    };
    const bool continuesSplit = !splitId.empty() && splitId == openSplit;
    const bool continuesGroup = !groupId.empty() && groupId == openGroup;
    if (continuesSplit) {
      const Posting& head = entries.back().posting;
      if (posting.date != head.date || posting.account != head.account || posting.chain != head.chain) {
        return fail("the lines of split \"" + splitId + "\" differ in date, account or side");
      }
      entries.back().split.push_back(line);
      continue;
    }
    if (continuesGroup) {
      const Posting& first = entries.back().members.front();
      if (posting.account != first.account || PageOfDate(books.Details(), posting.date) !=
                                                   PageOfDate(books.Details(), first.date)) {
        return fail("the receipts of group \"" + groupId + "\" differ in account or period");
      }
      if (posting.chain != 'R') return fail("group \"" + groupId + "\" holds a payment: a group is receipts only");
      entries.back().members.push_back(posting);
      continue;
    }
    if (!closeEntry()) return false;
    openSplit = splitId;
    openGroup = groupId;
    if (!splitId.empty() && !usedSplits.emplace(splitId, true).second) {
      return fail("split \"" + splitId + "\" appears again after other rows");
    }
    if (!groupId.empty() && !usedGroups.emplace(groupId, true).second) {
      return fail("group \"" + groupId + "\" appears again after other rows");
    }
    if (!groupId.empty()) {
      if (posting.chain != 'R') return fail("group \"" + groupId + "\" holds a payment: a group is receipts only");
      if (posting.account > kBankAccountCount) return fail("group \"" + groupId + "\" is on a cash account");
    }
    FileEntry entry;
    entry.line = row.line;
    entry.posting = posting;
    if (!splitId.empty()) entry.split.push_back(line);
    if (!groupId.empty()) entry.members.push_back(posting);
    entries.push_back(entry);
  }
  if (!closeEntry()) return false;
  if (Status status = books.CheckRoom(records); !status) {
    error = std::to_string(rows.back().line) + ": " + status.text();
    return false;
  }
  return true;
}

int PostFileCommand(const std::string& fileName, std::ostream& out, std::ostream& err) {
  std::string bytes;
  if (platform::ReadWholeFile(fileName, bytes, kLargestFile) != 0) {
    err << fileName << ": cannot be read\n";
    return kExitBadFile;
  }
  ResetProgramState();
  ScreenInit();
  try {
    OpenDataFiles();
    LoadNominalTable();
    LoadVatTable();
    // The audit log is opened with its first line: a refused file leaves
    // no trace in it.
    Books books;
    books.Open(CompanyFileName("LOG"));
    std::vector<FileEntry> entries;
    std::string error;
    if (!ReadPostingFile(bytes, books, entries, error)) {
      CloseAllFiles();
      err << fileName << ":" << error << "\n";
      return kExitBadFile;
    }
    int posted = 0, splits = 0, groups = 0;
    for (const FileEntry& entry : entries) {
      int record = 0;
      const Status status = entry.members.empty() ? books.Post(entry.posting, entry.split, record)
                                                  : books.PostGroup(entry.members, record);
      if (!status) {
        // Checked above; only a file error gets here.
        CloseAllFiles();
        err << fileName << ":" << entry.line << ": " << status.text() << "\n";
        return platform::kExitAborted;
      }
      posted += entry.members.empty() ? 1 : static_cast<int>(entry.members.size());
      splits += entry.split.empty() ? 0 : 1;
      groups += entry.members.empty() ? 0 : 1;
    }
    CloseAllFiles();
    out << "Posted " << posted << (posted == 1 ? " entry" : " entries") << " (" << splits << " split, " << groups
        << " paying-in " << (groups == 1 ? "slip" : "slips") << "); pages opened: " << books.PagesOpened()
        << "; pages in use: " << books.OpenPages() << "\n";
    return platform::kExitNormal;
  } catch (const platform::PackageEnd& end) {
    const FileLayerState& layer = FileLayer();
    err << fileName << ": a file error stopped the posting (" << layer.CurrentOperation << ", error "
        << layer.LastError << "); run the Data Integrity Check\n";
    return end.status == platform::kExitNormal ? platform::kExitAborted : end.status;
  } catch (const platform::RuntimeError& error) {
    CloseAllFiles();
    err << fileName << ": run-time error " << error.number << ": " << error.message
        << "; run the Data Integrity Check\n";
    return platform::kExitRuntimeError;
  }
}

}  // namespace cashbook::txentry
