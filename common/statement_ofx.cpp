/*
 * Reads a bank's OFX download, in the older tagged form or as XML, into a BankStatement. One pass
 * over the bytes splits them into tags and the text between them: a tag switches the state kept in
 * OfxReading, and the text after an opening tag is stored as that element's value. Values stay raw
 * text until their transaction closes, when they are checked, converted and added to the
 * statement; the ledger balance waits until the end of the file. The first error stops the reading
 * and goes back to the caller as a Status, mostly with the line it stands on. Since lines are
 * added as they are read, the statement is complete only when the Status is Ok.
 */
#include "common/statement_ofx.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/statement_text.h"
#include "platform/cp437.h"

namespace cashbook {
namespace {

using namespace statement_text;

// Replaces entities in one pass and never scans a replacement again, so "&amp;lt;" becomes "&lt;"
// and not "<". Whatever is not a known entity keeps its "&" and is copied on as plain text, so a
// payee such as "A & B" comes through unchanged.
std::string DecodeEntities(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semicolon = text.find(';', i);
    // A semicolon further off than this belongs to later text, not to an entity: at most seven
    // characters may stand between "&" and ";".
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
      // Six digits at most keep the sum below well within 32 bits, so the range check after the
      // loop sees the true value.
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
        // "#x41" gives 4 * 16 + 1 = 65 and "#65" gives 6 * 10 + 5 = 65, both the letter A.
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
    // The loop's ++i then steps past the semicolon.
    i = semicolon;
  }
  return out;
}

// OFX dates: YYYYMMDD, then optionally the time and zone, which a
// cashbook date has no room for.
bool ParseOfxDate(const std::string& text, std::int32_t& date) {
  // Checking the eight digits first is what lets std::stoi below run without throwing.
  if (text.size() < 8 || !AllDigits(text.substr(0, 8))) return false;
  // After the day may come a digit of the time, a "." or a "[" opening the zone:
  // "20240315120000[0:GMT]" is read as 15 March 2024, while "20240315X" is refused.
  if (text.size() > 8 && !std::isdigit(static_cast<unsigned char>(text[8])) && text[8] != '[' && text[8] != '.') {
    return false;
  }
  return MakeDate(std::stoi(text.substr(6, 2)), std::stoi(text.substr(4, 2)), std::stoi(text.substr(0, 4)), date);
}

// OFX amounts use a point, or in some countries a comma, for the decimals.
Status ParseOfxAmount(const std::string& text, std::int32_t& pence) {
  std::string value = text;
  // A comma counts as the decimal sign only when there is no point, and only the first is changed:
  // "12,50" becomes "12.50". "1,234.56" and "1,234,56" both still hold a comma afterwards and are
  // refused. The error text starts with a blank because callers put it straight after the amount
  // they show.
  if (value.find('.') == std::string::npos) {
    const std::size_t comma = value.find(',');
    if (comma != std::string::npos) value[comma] = '.';
  }
  if (value.find(',') != std::string::npos) return Status::Error(" is not an amount");
  return ParseStatementAmount(value, pence);
}

// The fields of one STMTTRN as the file gives them, entities decoded; an empty string means the
// element was missing or had no value. `line` is where the opening tag stands, for error messages.
struct OfxTransaction {
  int line = 0;
  std::string posted, amount, fitid, cheque, name, memo, refnum;
};

// Called when a transaction closes, as its elements may come in any order. Date, amount and id are
// each required and checked in that order, so the first one at fault is the one reported.
Status FinishOfxTransaction(const OfxTransaction& transaction, bool utf8, BankStatement& statement) {
  const std::string prefix = LinePrefix(transaction.line);
  BankStatementLine line;
  line.fileLine = transaction.line;
  if (transaction.posted.empty()) return Status::Error(prefix + "a transaction without its date (DTPOSTED)");
  if (!ParseOfxDate(transaction.posted, line.date)) {
    return Status::Error(prefix + "the date " + Shown(transaction.posted) + " is not a date (YYYYMMDD)");
  }
  if (transaction.amount.empty()) return Status::Error(prefix + "a transaction without its amount (TRNAMT)");
  if (const Status parsed = ParseOfxAmount(transaction.amount, line.amount); !parsed) {
    return Status::Error(prefix + "the amount " + Shown(transaction.amount) + parsed.text());
  }
  if (transaction.fitid.empty()) return Status::Error(prefix + "a transaction without its id (FITID)");
  // Zero amounts are counted but give no line. This comes after the checks, so a zero transaction
  // with a bad date still fails the file.
  if (line.amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  line.fitid = transaction.fitid;
  if (!transaction.cheque.empty()) {
    // Cheque numbers are digits; some banks pad them or add a letter.
    std::string digits;
    // "000123A" gives the cheque number "000123": leading zeros stay, and the matching sets them
    // aside. The reference below takes the cheque text as the bank wrote it.
    for (char c : transaction.cheque) {
      if (std::isdigit(static_cast<unsigned char>(c))) digits += c;
    }
    line.chequeNumber = digits;
  }
  std::string description = transaction.name;
  // Some banks repeat the name in the memo; it is then taken once. Name "ACME" with memo "INV 12"
  // gives "ACME INV 12", and a memo alone stands by itself.
  if (!transaction.memo.empty() && transaction.memo != transaction.name) {
    description += description.empty() ? transaction.memo : " " + transaction.memo;
  }
  line.description = ToCashbookText(description, utf8);
  line.reference = ToCashbookText(!transaction.cheque.empty() ? transaction.cheque : transaction.refnum, utf8);
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

// What the reader has seen of the file so far: the statements, the
// transaction, ledger balance or status of the bank being read, and the
// element whose value text may follow.
struct OfxReading {
  bool utf8 = false;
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
  // The older form of OFX need not close its value elements, so a value is known by the opening
  // tag before it and not by a closing one. Empty when the next text belongs to no element.
  std::string openTag;
};

// The text after a tag, on line `textLine`: the value of the element just
// opened, taken when it is a field of what is being read.
void TakeOfxValue(OfxReading& reading, const std::string& value, int textLine) {
  const std::string& openTag = reading.openTag;
  if (value.empty() || openTag.empty()) return;
  // The same element names occur in several places, so the enclosing element decides. BALAMT and
  // DTASOF also stand in the available balance, and outside LEDGERBAL they are passed over.
  if (reading.inTransaction) {
    OfxTransaction& transaction = reading.transaction;
    if (openTag == "DTPOSTED") transaction.posted = value;
    if (openTag == "TRNAMT") transaction.amount = value;
    if (openTag == "FITID") transaction.fitid = value;
    if (openTag == "CHECKNUM") transaction.cheque = value;
    if (openTag == "NAME") transaction.name = value;
    if (openTag == "MEMO") transaction.memo = value;
    if (openTag == "REFNUM") transaction.refnum = value;
  } else if (reading.inStatus) {
    if (openTag == "CODE") reading.statusCode = value;
    if (openTag == "SEVERITY") reading.statusSeverity = Upper(value);
    if (openTag == "MESSAGE") reading.statusMessage = value;
  } else if (reading.inLedgerBalance) {
    if (openTag == "BALAMT") reading.balanceAmount = value;
    if (openTag == "DTASOF") reading.balanceDate = value;
    if (openTag == "BALAMT") reading.balanceLine = textLine;
  }
}

// The bank's answer to the download, once its STATUS closes: an error (a
// closed account, a date range it cannot give) leaves no statement to
// read, and is told in the bank's own words.
Status CheckOfxStatus(const OfxReading& reading) {
  const std::string& code = reading.statusCode;
  // The severity decides when there is one, so a warning with a code other than 0 does not stop
  // the import. Without a severity, a code other than "0" counts as an error.
  const bool failed =
      reading.statusSeverity == "ERROR" || (reading.statusSeverity.empty() && !code.empty() && code != "0");
  if (!failed) return Status::Ok();
  // The bank's own words, as printable text of a sensible length.
  std::string shown;
  for (char c : reading.statusMessage.substr(0, 160)) shown += std::isprint(static_cast<unsigned char>(c)) ? c : '?';
  const std::string codeShown = code.empty()                               ? std::string("(no code)")
                                : AllDigits(code) && code.size() <= 6 ? code
                                                                      : Shown(code);
  return Status::Error(LinePrefix(reading.statusLine) + "the bank reports error " + codeShown +
                       (shown.empty() ? std::string() : ": " + shown));
}

// A tag on line `tagLine`, its name in capitals: a statement, a
// transaction, the ledger balance or the bank's status opened or closed.
Status TakeOfxTag(OfxReading& reading, const std::string& tag, bool closing, int tagLine, BankStatement& statement) {
  OfxTransaction& transaction = reading.transaction;
  // A closing tag clears this, so text after "</NAME>" is not taken as a name.
  reading.openTag = closing ? std::string() : tag;
  if (tag == "OFX") reading.sawOfx = true;
  if (!closing && (tag == "STMTRS" || tag == "CCSTMTRS")) ++reading.statements;
  if (tag == "STMTTRN") {
    if (!closing) {
      if (reading.inTransaction) {
        return Status::Error(LinePrefix(transaction.line) + "a transaction (STMTTRN) is not closed");
      }
      reading.inTransaction = true;
      // Starts from empty fields; otherwise a transaction without a FITID would take over the one
      // before it and pass the check.
      transaction = OfxTransaction{};
      transaction.line = tagLine;
    } else {
      if (!reading.inTransaction) return Status::Error(LinePrefix(tagLine) + "</STMTTRN> without its <STMTTRN>");
      reading.inTransaction = false;
      if (Status status = FinishOfxTransaction(transaction, reading.utf8, statement); !status) return status;
    }
  } else if (reading.inTransaction && closing && (tag == "BANKTRANLIST" || tag == "STMTRS" || tag == "CCSTMTRS")) {
    return Status::Error(LinePrefix(transaction.line) + "a transaction (STMTTRN) is not closed");
  }
  if (tag == "LEDGERBAL") reading.inLedgerBalance = !closing;
  // A file usually holds several STATUS elements, one for the sign-on and one for the statement,
  // so each starts afresh and is judged when it closes.
  if (tag == "STATUS" && !closing) {
    reading.inStatus = true;
    reading.statusCode.clear();
    reading.statusSeverity.clear();
    reading.statusMessage.clear();
    reading.statusLine = tagLine;
  } else if (tag == "STATUS" && reading.inStatus) {
    reading.inStatus = false;
    return CheckOfxStatus(reading);
  }
  return Status::Ok();
}

// After the last tag: every transaction closed, one account's statement,
// and its ledger balance when the file gives one.
Status FinishOfxStatement(const OfxReading& reading, BankStatement& statement) {
  // Catches a file cut off in the middle of a transaction, before the more general complaints
  // below.
  if (reading.inTransaction) {
    return Status::Error(LinePrefix(reading.transaction.line) + "a transaction (STMTTRN) is not closed");
  }
  if (!reading.sawOfx) return Status::Error("not an OFX file (no <OFX> element)");
  if (reading.statements > 1) {
    return Status::Error("the file holds the statements of " + std::to_string(reading.statements) +
                         " accounts: download one account at a time");
  }
  if (reading.statements == 0) return Status::Error("the file holds no statement (no STMTRS or CCSTMTRS)");
  // The balance is optional: without it hasClosingBalance stays as it was. A balance without a
  // date is accepted, but a date that cannot be read is an error.
  if (!reading.balanceAmount.empty()) {
    if (const Status parsed = ParseOfxAmount(reading.balanceAmount, statement.closingBalance); !parsed) {
      return Status::Error(LinePrefix(reading.balanceLine) + "the closing balance " + Shown(reading.balanceAmount) +
                           parsed.text());
    }
    statement.hasClosingBalance = true;
    if (!reading.balanceDate.empty() && !ParseOfxDate(reading.balanceDate, statement.closingBalanceDate)) {
      return Status::Error(LinePrefix(reading.balanceLine) + "the balance date " + Shown(reading.balanceDate) +
                           " is not a date");
    }
  }
  statement.format = StatementFormat::kOfx;
  statement.ofx = true;
  return Status::Ok();
}

}  // namespace

// Judges by the first 2048 bytes, in capitals, so that lower-case files are known too. Three signs
// count: the "OFXHEADER:" line at the start, an XML declaration with an "<?OFX" instruction, or an
// <OFX> element anywhere in that stretch.
bool LooksLikeOfx(const std::string& bytes) {
  const std::string head = Upper(std::string(WithoutBom(bytes).substr(0, 2048)));
  std::size_t at = 0;
  while (at < head.size() && std::isspace(static_cast<unsigned char>(head[at]))) ++at;
  if (head.compare(at, 10, "OFXHEADER:") == 0) return true;
  if (head.compare(at, 5, "<?XML") == 0 && head.find("<?OFX") != std::string::npos) return true;
  return head.find("<OFX>") != std::string::npos;
}

// Clears the statement first, so nothing of an earlier reading remains. For "<NAME>ACME<MEMO>INV
// 12", the tag NAME sets openTag, "ACME" is stored under it, and MEMO then replaces it, with no
// closing tag needed.
Status ReadOfxStatement(const std::string& fileBytes, BankStatement& statement) {
  statement = BankStatement{};
  const std::string bytes(WithoutBom(fileBytes));
  if (Status status = CheckText(bytes); !status) return status;
  OfxReading reading;
  if (Status status = TextIsUtf8(bytes, reading.utf8); !status) return status;
  const std::size_t start = bytes.find('<');
  if (start == std::string::npos || !LooksLikeOfx(bytes)) return Status::Error("not an OFX file (no <OFX> element)");

  int line = 1;
  // The header lines before the first tag are skipped but still counted, so that reported lines
  // agree with the file as an editor shows it.
  for (std::size_t i = 0; i < start; ++i) line += bytes[i] == '\n' ? 1 : 0;
  std::size_t i = start;
  const std::size_t size = bytes.size();
  while (i < size) {
    if (bytes[i] != '<') {
      std::size_t next = bytes.find('<', i);
      if (next == std::string::npos) next = size;
      const std::string text = bytes.substr(i, next - i);
      // Kept before the line breaks are counted, so an error points to where the text starts.
      const int textLine = line;
      for (char c : text) line += c == '\n' ? 1 : 0;
      // Entities are decoded only after the text has been cut at "<", so a "&lt;" in a payee's
      // name cannot be taken for a tag.
      TakeOfxValue(reading, DecodeEntities(Trim(text)), textLine);
      reading.openTag.clear();
      i = next;
      continue;
    }
    // Comments and processing instructions carry nothing of the statement.
    if (bytes.compare(i, 4, "<!--") == 0) {
      // Comments need their own search for "-->", because a ">" inside one would end an ordinary
      // tag too early. One that is never closed runs to the end of the file.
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
    // A "<" before the next ">" means the earlier tag was left open, as in "<NAME<MEMO>".
    if (tag.find('<') != std::string::npos) return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
    for (char c : tag) line += c == '\n' ? 1 : 0;
    i = close + 1;
    if (!tag.empty() && (tag.front() == '?' || tag.front() == '!')) continue;
    const bool closing = !tag.empty() && tag.front() == '/';
    if (closing) tag = tag.substr(1);
    // An XML element closed in itself, such as "<MEMO/>", is handled as an opening tag with no
    // value.
    if (!tag.empty() && tag.back() == '/') tag.pop_back();
    // Attributes (XML only) follow the name after a blank.
    tag = Upper(Trim(tag.substr(0, tag.find_first_of(" \t\r\n"))));
    if (tag.empty()) return Status::Error(LinePrefix(tagLine) + "an empty tag");
    if (Status status = TakeOfxTag(reading, tag, closing, tagLine, statement); !status) return status;
  }
  return FinishOfxStatement(reading, statement);
}

}  // namespace cashbook
