/*
 * Turns the bytes of a CAMT.053 file into a BankStatement in one forward pass. ReadCamtStatement
 * checks the text, then hands WalkXml two callbacks that keep a path of open elements and collect
 * raw texts into one CamtEntry or CamtBalance at a time. When an Ntry element ends,
 * FinishCamtEntry checks what was collected and appends at most one line. The closing balance is
 * converted only after the whole walk, once the file is known to concern a single account. An
 * error at any step ends the reading, and lines already collected are dropped.
 */
#include "common/statement_camt.h"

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

// CAMT.053: a small strict XML reader.  Elements, attributes (passed
// over), text with the five entities of XML and character references,
// CDATA, comments and processing instructions; a document type
// declaration is refused, so no entity can be declared, let alone one
// that reaches outside the file.

struct CamtEntry {
  int line = 0;
  int transactions = 0;  // TxDtls seen: only the first one's details count
  // Texts exactly as the file gives them; FinishCamtEntry checks and converts them once the whole
  // entry has been read.
  std::string amount, indicator, status, bookingDate, valueDate, serviceRef, entryRef, info;
  std::string endToEnd, cheque, remittance, creditor, debtor;
};

// One Bal element while it is being read. Its type may be any balance code, so the reader copies
// out only the one it wants.
struct CamtBalance {
  std::string type, amount, indicator, date;
  int line = 0;
};

// Replaces the references in `text`. `line` is the line the text starts on and is counted up at
// each newline, so an error names the line of the bad reference.
Status DecodeXmlText(const std::string& text, int line, std::string& out) {
  out.clear();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') ++line;
    if (text[i] != '&') {
      out += text[i];
      continue;
    }
    const std::size_t semicolon = text.find(';', i);
    // At most 9 characters may stand between "&" and ";". That is enough for "#x10FFFF", and it
    // also keeps `code` below from overflowing: 7 hexadecimal digits give at most 0xFFFFFFF.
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
      // "&#x41;" gives the digits "41" read in base 16, which is 65 or "A"; "&#65;" gives the same
      // in base 10. Only a small "x" marks hexadecimal.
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
    // Continues after the semicolon, so what was put out is not decoded again: "&amp;lt;" becomes
    // the text "&lt;", not "<".
    i = semicolon;
  }
  return Status::Ok();
}

// Every byte from 0x80 up counts as a name character, so names with multi-byte UTF-8 letters are
// read whole.
bool IsXmlNameChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == ':' || c == '_' || c == '-' || c == '.' ||
         static_cast<unsigned char>(c) >= 0x80;
}

// Calls `start(name)`, `end(name, text)` with the element's local name
// (its namespace prefix taken off) and the text directly inside it.
template <typename Start, typename End>
Status WalkXml(const std::string& bytes, Start&& start, End&& end) {
  constexpr std::size_t kDeepest = 64;
  // Kept with their prefixes so that an end tag must repeat its start tag exactly, although the
  // callbacks see local names only.
  std::vector<std::string> open;  // the qualified names, outermost first
  std::string text, decoded;
  int textLine = 1;
  int line = 1;
  bool sawRoot = false;
  const std::size_t size = bytes.size();
  // Adds the newlines of [from, to) to `line`. Each move of `i` past bytes that may hold a newline
  // needs this call, or later messages name the wrong line.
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
        // The text of one element can come in pieces, split by comments or CDATA sections; the
        // line of the first piece is the one kept.
        if (text.empty()) textLine = line;
        text.append(bytes, i, next - i);
      }
      countLines(i, next);
      i = next;
      continue;
    }
    // The line where this mark-up begins; `line` itself moves on as soon as the mark-up is passed.
    const int tagLine = line;
    // Moves `i` and the line count past the next `closing`, or fails when there is none.
    const auto skipTo = [&](const char* closing, const char* what) {
      const std::size_t stop = bytes.find(closing, i);
      if (stop == std::string::npos) return Status::Error(LinePrefix(tagLine) + what + " is not closed");
      const std::size_t after = stop + std::strlen(closing);
      countLines(i, after);
      i = after;
      return Status::Ok();
    };
    // Comments and CDATA sections also begin with "<!", so both must be tried before the test
    // below that refuses every other "<!".
    if (bytes.compare(i, 4, "<!--") == 0) {
      if (Status status = skipTo("-->", "a comment"); !status) return status;
      continue;
    }
    if (bytes.compare(i, 9, "<![CDATA[") == 0) {
      // Taken before skipTo moves `i`. For "<![CDATA[A&B]]>" at 0, `from` is 9 and `i` becomes 15,
      // so the content is the 3 bytes from 9.
      const std::size_t from = i + 9;
      if (Status status = skipTo("]]>", "a CDATA section"); !status) return status;
      if (open.empty()) return Status::Error(LinePrefix(tagLine) + "text outside the document's element");
      if (text.empty()) textLine = tagLine;
      // Marked so that its "&" and "<" are kept as they stand.
      std::string raw = bytes.substr(from, i - 3 - from);
      // DecodeXmlText runs over the joined text later and gives meaning to "&" alone, so only that
      // is escaped: A&B goes in as A&amp;B and comes out as A&B.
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
    // Looks for the ">" that ends the tag. Quoted values are jumped over whole, so a ">" or "/"
    // inside one does not count.
    for (;;) {
      if (at >= size) return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
      const char c = bytes[at];
      if (c == '"' || c == '\'') {
        const std::size_t quote = bytes.find(c, at + 1);
        if (quote == std::string::npos) return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
        // find gives npos, the largest value, when no "<" follows, so the test is then false.
        if (bytes.find('<', at + 1) < quote) return Status::Error(LinePrefix(tagLine) + "a \"<\" within a value");
        at = quote + 1;
        continue;
      }
      if (c == '<') return Status::Error(LinePrefix(tagLine) + "a tag is not closed with \">\"");
      if (c == '>') break;
      if (c == '/' && !closing && at + 1 < size && bytes[at + 1] == '>') {
        empty = true;
        // Steps onto the ">", so that `at + 1` is the first byte after the tag for both kinds of
        // ending.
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
      if (Status status = DecodeXmlText(Trim(text), textLine, decoded); !status) return status;
      text.clear();
      open.pop_back();
      if (Status status = end(local, decoded, tagLine); !status) return status;
      continue;
    }
    if (open.empty() && sawRoot) return Status::Error(LinePrefix(tagLine) + "a second document element");
    if (open.size() >= kDeepest) return Status::Error(LinePrefix(tagLine) + "the elements are nested too deep");
    sawRoot = true;
    // A start tag drops the text before it. A parent is therefore left with what follows its last
    // child, normally blanks, which reach `end` as an empty text.
    text.clear();
    open.push_back(name);
    if (Status status = start(local, tagLine); !status) return status;
    // An element such as <Sts/> gets its end call at once, so `start` and `end` always come in
    // pairs and a caller's path stays in step.
    if (empty) {
      open.pop_back();
      if (Status status = end(local, std::string(), tagLine); !status) return status;
    }
  }
  if (!open.empty()) return Status::Error("the element <" + open.back().substr(0, 30) + "> is not closed");
  if (!sawRoot) return Status::Error("no XML element in the file");
  return Status::Ok();
}

// Called when an Ntry element ends. Adds a line, counts a zero amount, or passes over an entry
// that is not booked; an entry without a status is taken as booked.
Status FinishCamtEntry(const CamtEntry& entry, bool utf8, BankStatement& statement) {
  const std::string prefix = LinePrefix(entry.line);
  // Pending and information-only entries are not on the statement yet.
  if (!entry.status.empty() && Upper(entry.status) != "BOOK") return Status::Ok();
  BankStatementLine line;
  line.fileLine = entry.line;
  const std::string& date = entry.bookingDate.empty() ? entry.valueDate : entry.bookingDate;
  if (date.empty()) return Status::Error(prefix + "an entry without its booking date (BookgDt)");
  // Accepts a date alone or one followed by a time or zone: of "2024-03-05T10:15:00" the first 10
  // characters are read and the eleventh must be one of T, +, - or Z.
  if (date.size() < 10 || !ParseStatementDate(date.substr(0, 10), "YYYY-MM-DD", line.date) ||
      (date.size() > 10 && date[10] != 'T' && date[10] != '+' && date[10] != '-' && date[10] != 'Z')) {
    return Status::Error(prefix + "the date " + Shown(date) + " is not a date (YYYY-MM-DD)");
  }
  if (entry.amount.empty()) return Status::Error(prefix + "an entry without its amount (Amt)");
  if (const Status parsed = ParseStatementAmount(entry.amount, line.amount); !parsed) {
    return Status::Error(prefix + "the amount " + Shown(entry.amount) + parsed.text());
  }
  // The text is searched as well as the value, because a plus sign, or a minus before zero, does
  // not show in the number.
  if (line.amount < 0 || entry.amount.find_first_of("+-()") != std::string::npos) {
    return Status::Error(prefix + "the amount " + Shown(entry.amount) + " has a sign (CdtDbtInd gives it)");
  }
  // From here on money paid out is negative and money paid in positive; the choice of party and
  // the cheque number below depend on that sign.
  if (entry.indicator == "DBIT") {
    line.amount = -line.amount;
  } else if (entry.indicator != "CRDT") {
    return Status::Error(prefix + "the entry's CdtDbtInd " + Shown(entry.indicator) + " is neither CRDT nor DBIT");
  }
  const std::string& id = entry.serviceRef.empty() ? entry.entryRef : entry.serviceRef;
  if (id.empty()) return Status::Error(prefix + "an entry without its reference (AcctSvcrRef)");
  // Tested after the other checks, so a zero entry must still have a valid date, indicator and
  // reference.
  if (line.amount == 0) {
    ++statement.zeroAmountLines;
    return Status::Ok();
  }
  line.fitid = id;
  // The other party: who was paid for money paid out, who paid for money
  // paid in; then what the payment was for.
  std::string description = line.amount < 0 ? entry.creditor : entry.debtor;
  // With no name for the expected party, the other one is better than a blank.
  if (description.empty()) description = line.amount < 0 ? entry.debtor : entry.creditor;
  std::string detail = entry.remittance.empty() ? entry.info : entry.remittance;
  // A detail equal to the name is not repeated; otherwise "J SMITH" and "INV 42" become "J SMITH
  // INV 42".
  if (!detail.empty() && detail != description) description += description.empty() ? detail : " " + detail;
  line.description = ToCashbookText(Trim(description), utf8);
  std::string cheque;
  // Keeps the digits only, leading zeros included: "CHQ-000123" gives "000123".
  for (char c : entry.cheque) {
    if (std::isdigit(static_cast<unsigned char>(c))) cheque += c;
  }
  // A cheque number counts only for money paid out. Otherwise the end-to-end reference is used,
  // unless it is the standard's placeholder for none.
  if (line.amount < 0 && !cheque.empty()) {
    line.chequeNumber = cheque;
    line.reference = cheque;
  } else if (Upper(entry.endToEnd) != "NOTPROVIDED") {
    line.reference = ToCashbookText(entry.endToEnd, utf8);
  }
  statement.lines.push_back(std::move(line));
  return Status::Ok();
}

}  // namespace

// Replaces whatever `statement` held. It is filled during the walk, so each failure after lines
// may have been added must empty it again.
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
  // The open elements below `depth`, joined with "/": inside an entry at depth 4, a cheque
  // number's path is "NtryDtls/TxDtls/Refs/ChqNb".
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
        // Pushed before the tests, so the sizes below include this element: Stmt is at 3, Ntry and
        // Bal at 4.
        path.push_back(name);
        if (path.size() == 3 && inStatement()) {
          ++statements;
          // Cleared so that a statement without an account does not take over the one before it;
          // it is listed as the empty account.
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
        // The ending element is still on `path` here, so the relative paths below end in its own
        // name.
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
          // The count is 1 only until a second TxDtls starts, so later transactions of a batch
          // cannot overwrite the first one's details.
          if (entry.transactions == 1 && at.rfind(details, 0) == 0) {
            const std::string field = at.substr(details.size());
            if (field == "Refs/EndToEndId") entry.endToEnd = text;
            if (field == "Refs/ChqNb") entry.cheque = text;
            // The limit is tested before a piece is added, so the text can pass 200: pieces of 190
            // and 140 give 331 with the blank.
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
        // Equal sizes mean that the Ntry itself is ending, not something inside it. The depth is
        // set back to 0 so that what follows is not read as part of the entry.
        if (entryDepth > 0 && path.size() == entryDepth) {
          entryDepth = 0;
          status = FinishCamtEntry(entry, utf8, statement);
        } else if (balanceDepth > 0 && path.size() == balanceDepth) {
          balanceDepth = 0;
          // Other balances are dropped. With several statements in the file, the last closing
          // balance read is the one that stays.
          if (balance.type == "CLBD") closing = balance;
        } else if (path.size() == 3 && inStatement()) {
          // Several statements of one account (one a day) are read as one;
          // of several accounts, never.
          if (std::find(accounts.begin(), accounts.end(), account) == accounts.end()) accounts.push_back(account);
        }
        (void)name;
        // Popped last, since the tests above need the ending element still counted.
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
  // The closing balance is optional, but one that is present and cannot be read refuses the whole
  // file, lines included.
  if (!closing.amount.empty()) {
    const Status parsed = ParseStatementAmount(closing.amount, statement.closingBalance);
    if (!parsed || statement.closingBalance < 0) {
      const std::string shown = Shown(closing.amount);
      statement = BankStatement{};
      return Status::Error(LinePrefix(closing.line) + "the closing balance " + shown +
                           (parsed.ok() ? " has a sign (CdtDbtInd gives it)" : parsed.text()));
    }
    // The amount itself has no sign, so 250.00 marked DBIT is stored as an overdrawn, negative
    // balance.
    if (closing.indicator == "DBIT") statement.closingBalance = -statement.closingBalance;
    statement.hasClosingBalance = true;
    // The balance's date is only extra information: one that is missing or unreadable does not
    // refuse the file.
    if (closing.date.size() >= 10) {
      (void)ParseStatementDate(closing.date.substr(0, 10), "YYYY-MM-DD", statement.closingBalanceDate);
    }
  }
  statement.format = StatementFormat::kCamt;
  statement.ofx = true;
  return Status::Ok();
}

}  // namespace cashbook
