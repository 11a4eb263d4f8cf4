/*
 * Reads a QIF bank or card file line by line into a BankStatement. The first character of a line
 * says what it holds: "!" lines are headers that switch between account details, which are passed
 * over, and transactions, whose fields gather in one QifRecord until a "^" line closes it. The
 * closed record is then checked and becomes a statement line. The profile supplies only the order
 * of day and month and a name for messages. The first error ends the read, and lines added before
 * it stay in the statement.
 */
#include "common/statement_qif.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/statement_text.h"

namespace cashbook {
namespace {

using namespace statement_text;

// The transaction being gathered, its fields kept as text until "^". `line` is where it began and
// is used in messages; `open` is true from its first field to its "^".
struct QifRecord {
  int line = 0;
  bool open = false;
  std::string date, amountT, amountU, payee, memo, number;
};

// Checks a closed record and adds it to the statement, or only counts it when its amount is zero.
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
  // T is preferred and U stands in when T is missing or empty.
  const std::string& amountText = record.amountT.empty() ? record.amountU : record.amountT;
  if (amountText.empty()) return Status::Error(prefix + "a transaction without its amount (T)");
  if (const Status parsed = ParseStatementAmount(amountText, line.amount); !parsed) {
    return Status::Error(prefix + "the amount " + Shown(amountText) + parsed.text());
  }
  // When both are given they must agree. The parsed amounts are compared, not the texts, so a mere
  // difference in writing does not count.
  if (!record.amountT.empty() && !record.amountU.empty()) {
    std::int32_t other = 0;
    if (!ParseStatementAmount(record.amountU, other).ok() || other != line.amount) {
      return Status::Error(prefix + "the amounts T " + Shown(record.amountT) + " and U " + Shown(record.amountU) +
                           " differ");
    }
  }
  // Tested after the date and amount checks, so a zero transaction with a bad date is still an
  // error.
  if (line.amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  std::string description = record.payee;
  // Payee "SHOP" with memo "REF 12" gives "SHOP REF 12"; a memo that repeats the payee is not
  // added twice.
  if (!record.memo.empty() && record.memo != record.payee) {
    description += description.empty() ? record.memo : " " + record.memo;
  }
  line.description = ToCashbookText(description, utf8);
  line.reference = ToCashbookText(record.number, utf8);
  // Only money going out can be a cheque here, and only when N is all digits. The number stays
  // text, which keeps leading zeros.
  if (line.amount < 0 && AllDigits(record.number)) line.chequeNumber = record.number;
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

}  // namespace

bool ParseQifDate(const std::string& text, bool dayFirst, std::int32_t& date) {
  // Three groups of digits, parted by "/", "-", "." or "'" (Quicken's mark
  // of a year 2000 or later), blanks allowed before a group.
  int numbers[3] = {0, 0, 0};
  std::size_t lengths[3] = {0, 0, 0};
  bool apostrophe = false;
  std::size_t at = 0;
  const std::string value = Trim(text);
  for (int group = 0; group < 3; ++group) {
    if (group > 0) {
      if (at >= value.size() || std::string("/-.'").find(value[at]) == std::string::npos) return false;
      // Only a mark before the third group, the year, counts: "12/25'24".
      if (value[at] == '\'') apostrophe = group == 2;
      ++at;
    }
    while (at < value.size() && value[at] == ' ') ++at;
    // Four digits at most per group keep the number small. A fifth is left unread and fails as a
    // separator or at the end-of-text test.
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
    // "12/25'24" with the month first gives day 25, month 12, year 24. Whether such a day and
    // month exist is not tested here; the numbers go on to MakeDate.
    day = dayFirst ? numbers[0] : numbers[1];
    month = dayFirst ? numbers[1] : numbers[0];
    year = numbers[2];
    // Two-digit years below 50 fall in the 2000s, the others in the 1900s: 49 is 2049 and 50 is
    // 1950. With the apostrophe 50 is 2050.
    if (lengths[2] == 2) year += apostrophe || year < 50 ? 2000 : 1900;
  }
  return MakeDate(day, month, year, date);
}

Status ReadQifStatement(const std::string& fileBytes, const StatementProfile& profile, BankStatement& statement) {
  statement = BankStatement{};
  statement.format = StatementFormat::kQif;
  const std::string_view bytes = WithoutBom(fileBytes);
  if (Status status = CheckText(bytes); !status) return status;
  bool utf8 = false;
  if (Status status = TextIsUtf8(bytes, utf8); !status) return status;
  const std::size_t day = profile.dateFormat.find("DD");
  // "DD/MM/YYYY" finds DD at 0 and MM at 3, so the day is first; "MM/DD/YYYY" finds them the other
  // way round. A format without DD counts as day first.
  const bool dayFirst = day == std::string::npos || day < profile.dateFormat.find("MM");
  bool sawType = false;
  bool inAccount = false;
  QifRecord record;
  int lineNumber = 0;
  for (std::size_t start = 0; start < bytes.size();) {
    std::size_t stop = bytes.find('\n', start);
    if (stop == std::string_view::npos) stop = bytes.size();
    const std::string text = Trim(std::string(bytes.substr(start, stop - start)));
    start = stop + 1;
    ++lineNumber;
    const std::string prefix = LinePrefix(lineNumber);
    if (text.empty()) continue;
    if (text.front() == '!') {
      const std::string upper = Upper(text);
      // These two headers are passed over before the open-record test, so they are no error even
      // within a transaction.
      if (upper.rfind("!OPTION:", 0) == 0 || upper.rfind("!CLEAR:", 0) == 0) continue;
      if (record.open) return Status::Error(LinePrefix(record.line) + "a transaction is not closed with \"^\"");
      if (upper == "!ACCOUNT") {
        inAccount = true;
        continue;
      }
      if (upper.rfind("!TYPE:", 0) != 0) {
        return Status::Error(prefix + "the QIF header " + Shown(text) + " is not known");
      }
      const std::string type = Trim(upper.substr(6));
      if (type != "BANK" && type != "CCARD") {
        return Status::Error(prefix + "a QIF list of type " + Shown(Trim(text.substr(6))) +
                             " is not supported (bank and card statements are: !Type:Bank, !Type:CCard)");
      }
      // A second list would mix two accounts' transactions in one statement.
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
    // The first line after a header or a "^" opens a new record, clearing the old fields. A "^"
    // with nothing before it therefore opens and closes an empty record, which fails for want of a
    // date.
    if (!record.open) {
      record = QifRecord{};
      record.open = true;
      record.line = lineNumber;
    }
    const std::string value = Trim(text.substr(1));
    switch (text.front()) {
      // A repeated letter replaces the earlier value. Split lines begin with other letters and so
      // cannot overwrite the transaction's own amount or memo.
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
  // An empty file, or one with account details alone, ends here.
  if (!sawType) return Status::Error("not a QIF bank file (no !Type:Bank header)");
  return Status::Ok();
}

}  // namespace cashbook
