// OFX bank statement files, version 1 (SGML) and version 2 (XML): the
// transactions of one account's statement (STMTRS or CCSTMTRS), each with
// the bank's id (FITID), and the ledger balance when the file gives it.
// A bank's error status in the file is reported in the bank's words.
#pragma once

#include <string>

#include "common/bank_statement.h"
#include "platform/status.h"

namespace cashbook {

// True when the bytes are an OFX file (an OFX 1 header or an XML prolog
// with an OFX processing instruction, or an <OFX> element near the start).
bool LooksLikeOfx(const std::string& bytes);
Status ReadOfxStatement(const std::string& bytes, BankStatement& statement);

}  // namespace cashbook
