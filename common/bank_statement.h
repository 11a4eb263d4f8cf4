// A bank statement as the readers give it, whatever kind of file it came
// from (CSV, OFX, QIF, CAMT.053), and the date and amount texts that every
// reader takes in.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

// One line of a bank statement file.
struct BankStatementLine {
  int fileLine = 0;          // where it starts in the file (1 up)
  std::int32_t date = 0;     // YYMMDD
  std::int32_t amount = 0;   // pence; > 0 paid in, < 0 paid out
  std::string description;   // code page 437, trimmed
  std::string reference;     // code page 437, trimmed
  std::string chequeNumber;  // digits only; empty when not a cheque
  std::string fitid;         // the bank's transaction id (OFX, CAMT.053)
};

enum class StatementFormat { kCsv, kOfx, kQif, kCamt };

struct BankStatement {
  StatementFormat format = StatementFormat::kCsv;
  // True when every line carries the bank's own id in `fitid` (OFX FITID,
  // CAMT.053 AcctSvcrRef), by which the import remembers it.
  bool ofx = false;
  std::vector<BankStatementLine> lines;  // in file order, no zero amounts
  int zeroAmountLines = 0;               // lines with a zero amount, passed over
  // The closing (ledger) balance when the file gives one (OFX LEDGERBAL,
  // CAMT.053 CLBD).
  bool hasClosingBalance = false;
  std::int32_t closingBalance = 0;
  std::int32_t closingBalanceDate = 0;  // YYMMDD, 0 when not given
};

// A date by a profile's date format; false when it is not one or lies
// outside 1950 to 2049 (the years of a cashbook date).
bool ParseStatementDate(const std::string& text, const std::string& format, std::int32_t& date);
// An amount such as "1,234.56", "-12.5", "£12.00", "(3.00)" in pence; an
// error whose text is the reason, to follow the amount shown in a message
// (" has more than two decimals", " is not an amount", " is too large ...").
Status ParseStatementAmount(const std::string& text, std::int32_t& pence);

}  // namespace cashbook
