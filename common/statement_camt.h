// ISO 20022 CAMT.053 bank statements, read by a small strict XML reader.
#pragma once

#include <string>

#include "common/bank_statement.h"
#include "platform/status.h"

namespace cashbook {

// An ISO 20022 CAMT.053 statement: booked entries only.  The XML may hold
// no document type declaration, so no entity is ever declared or fetched.
Status ReadCamtStatement(const std::string& bytes, BankStatement& statement);

}  // namespace cashbook
