// The text of the audit log DATA/LOG<CODE>, which every posting,
// correction and removal of the books engine (common/books.h) appends to.
// A line is
//
//   "2025-04-12 14:03:27 JANE POST B1 page 3 R #00012 12.04.25 J. Smith ..."
//    date       time     user action text
//
// ended by CR LF; control characters inside a data text become blanks, so
// that every line of the log is one line.  Which lines an operation
// writes, and when (held with its write-out's records and appended before
// them), is the engine's; this unit makes their text.
#pragma once

#include <cstddef>
#include <string>

#include "common/posting.h"
#include "common/records.h"

namespace cashbook {

// The code of a nominal account as the log and the engine's messages name
// it: "SAL"; "split" for a split entry's head (-1); the number itself for
// one outside the chart.
std::string NominalCode(int nominal);

// Text of an entry for the audit log and messages: "B1 page 3 R #00012
// 12.04.25 J. Smith ref 000123 117.50 VAT 17.50 code 1 nominal SAL".
std::string EntryText(const TranRecord& tran, int nominalOrMinus);
// EntryText appended to `text` (the audit log takes one for every posting).
void AppendEntryText(std::string& text, const TranRecord& tran, int nominalOrMinus);

// A split's analysis line: "SAL 100.00 VAT 17.50 code 1".
std::string AnalysisLineText(const AnalysisLine& line);

// A log line in two steps, so that its text is appended in place at the
// end of `log`: StartAuditLine appends the time, the user and the action
// and returns where the line starts; FinishAuditLine turns the control
// characters of the line into blanks and ends it.
std::size_t StartAuditLine(std::string& log, const std::string& user, const std::string& action);
void FinishAuditLine(std::string& line, std::size_t start);

}  // namespace cashbook
