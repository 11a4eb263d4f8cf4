// Stored text fields as journal text for ledger and hledger.
#pragma once

#include <cstdint>
#include <string>

#include "common/records.h"

namespace cashbook {

// A stored text field as one line of journal text: trailing blanks and NUL
// bytes removed, code page 437 turned into UTF-8, and runs of blanks, tabs
// and other control characters made one blank (two blanks end an account
// name in a journal, and a line break would end the transaction).
std::string JournalText(const std::string& field);

// Amount in pence as journal text: "-117.50".
std::string JournalAmount(long long pence);

// YYMMDD as "YYYY/MM/DD" (years 50 to 99 are 19xx, 00 to 49 20xx); false
// for a date that is not a day of the calendar (0 included).
bool JournalDate(std::int32_t date, std::string& text);

// A transaction's code: the reference as journal text without the
// parentheses that would end it.
std::string JournalReference(const std::string& field);

// A transaction's description: the payee as journal text, ";" and "|"
// (a comment, the payee and note separator) made ",", "Unnamed" for none.
std::string JournalPayee(const std::string& field);

// Appends the first line of an entry's transaction, without its end: the
// date, the mark of a presented (" *") or matched (" !") entry, the
// reference in parentheses and the payee.  A payee that starts with "(",
// "*" or "!" (which the tools would read as a code or a mark) follows an
// empty code "()" when there is no reference; a comment cannot start in
// it (JournalPayee), nor two blanks (JournalText).  An entry whose date is no day
// of the calendar takes `lastDate`, which a good date replaces; returns
// whether the entry's date was good.
bool AppendJournalTitle(std::string& text, const TranRecord& entry, std::string& lastDate);

}  // namespace cashbook
