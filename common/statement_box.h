// The shadowed box of bank statement lines, shared by the reconciliation's
// entry screen and the statement import's review list.
#pragma once

#include <string>

namespace cashbook {

// The box of rows 5 to 21 under the program frame, with the column
// headings (mark-up) on row 6 and the rule below them.
void DrawStatementBox(const std::string& headings);

}  // namespace cashbook
