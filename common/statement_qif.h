// QIF files of one bank or card account (!Type:Bank, !Type:CCard).
#pragma once

#include <cstdint>
#include <string>

#include "common/bank_statement.h"
#include "common/statement_profiles.h"
#include "platform/status.h"

namespace cashbook {

// A QIF file of one bank (or card) account; the profile's date_format
// tells whether the day or the month comes first.
Status ReadQifStatement(const std::string& bytes, const StatementProfile& profile, BankStatement& statement);
// A QIF date ("25/12/2024", "12/25'24", "2024-12-25") with the day first
// or the month first.
bool ParseQifDate(const std::string& text, bool dayFirst, std::int32_t& date);

}  // namespace cashbook
