// Stored text fields as journal text for ledger and hledger.
#pragma once

#include <string>

namespace cashbook {

// A stored text field as one line of journal text: trailing blanks and NUL
// bytes removed, code page 437 turned into UTF-8, and runs of blanks, tabs
// and other control characters made one blank (two blanks end an account
// name in a journal, and a line break would end the transaction).
std::string JournalText(const std::string& field);

}  // namespace cashbook
