// Rules of the bank statement import: a company's list of description
// patterns, each naming the payee, nominal account and VAT code that a
// statement line not found in the books is posted with.  The rules fill
// in the posting form of the review (N) and the file of --unmatched-out;
// a line no rule matches takes what the last posting with its payee used,
// and a line with neither is left without a nominal account (and so
// without a VAT code) for the bookkeeper to choose.  Posting a line keeps
// a rule for it when the bookkeeper says so.
//
// The rules are the text file "RULES" + company code in the data
// directory, UTF-8, one rule a line, fields separated by "|":
//
//   SIDE | PATTERN | PAYEE | NOMINAL | VAT CODE
//
//   SIDE      R (money paid in), P (money paid out) or * (either)
//   PATTERN   the statement line's description, case and runs of blanks
//             ignored; "*" stands for any text (none too), "?" for any
//             one character; without "*" the whole description must match
//   PAYEE     the payee or source posted (20 characters); empty: the
//             description's first 20 characters
//   NOMINAL   the nominal account's code (or number)
//   VAT CODE  1 to 10; empty: the nominal account's VAT code
//
// Lines starting with "#" and blank lines are comments.  When several
// rules match a line, the one whose pattern has the most characters that
// are not "*" or "?" wins (the most particular one), the first in the
// file among equals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

namespace entryform {
struct FormSession;
}

inline constexpr const char* kStatementRulesStem = "RULES";

struct StatementRule {
  char side = '*';      // 'R', 'P' or '*'
  std::string pattern;  // code page 437
  std::string payee;    // code page 437; "" = the description's first 20 characters
  std::string nominal;  // the nominal account's code as written
  int vatCode = 0;      // 0 = the nominal account's
};

struct StatementRules {
  std::vector<StatementRule> rules;
};

// Reads the text of a rules file; `name` names it in the messages.  A bad
// line gives an error "NAME:LINE: reason" and no rules.
Status ParseStatementRules(const std::string& text, const std::string& name, StatementRules& rules);
// The text of a rules file: its header comment, then one line a rule.
std::string FormatStatementRules(const StatementRules& rules);
// Why a rule cannot be kept as it stands ("" when it can): a side other
// than R, P or *, an empty pattern or nominal, a "|" or control character
// in a field, a payee longer than 20 characters, a VAT code out of range.
std::string StatementRuleRefusal(const StatementRule& rule);

// Whether a description matches a pattern (the rules' matching above).
bool PatternMatches(const std::string& pattern, const std::string& description);
// The index of the rule that fills a line of this description and side
// ('R' money in, 'P' money out), or -1.  Rules whose nominal account is not
// in use (the SharedState's nominal table) are passed over.
int MatchingRule(const StatementRules& rules, const std::string& description, char side);

// The pattern a rule kept for a description gets: its words up to the
// first one holding a digit (a date, a card or reference number that
// changes from line to line), at least the first word, then "*".
std::string PatternForDescription(const std::string& description);

// The rules of the company whose data files are open (a missing file is
// none; anything but a regular file in its place, or a bad line, is an
// error naming it), and writing them back whole.
Status LoadStatementRules(StatementRules& rules);
Status SaveStatementRules(const StatementRules& rules);
// Puts `rule` into the list: in place of a rule of the same side and
// pattern (case ignored), or after the last.  Returns its index.
int KeepStatementRule(StatementRules& rules, const StatementRule& rule);

// What a statement line not found in the books is posted with, and where
// that came from.
struct LineFill {
  enum class From { kNothing, kRule, kHistory };
  From from = From::kNothing;
  int rule = -1;       // index of the rule (kRule)
  std::string payee;   // code page 437, 20 characters at most
  int nominal = 0;     // 0 = none: the bookkeeper chooses
  int vatCode = 0;     // 0 = none (it follows the nominal account chosen)
  int historyRecord = 0;  // the entry it came from (kHistory)
};
// The rules first, then the payee's last posting (`session`, filled by
// entryform::RememberPayees), else nothing.
LineFill FillForLine(const StatementRules& rules, const entryform::FormSession& session, const std::string& description,
                     char side);
// Says where a fill came from, for the review's detail row and the
// `filled_from` column of --unmatched-out: "rule 3 ACCOUNT FEE*", "last
// posting with the payee", "nothing: choose the nominal account".
std::string FillSourceText(const StatementRules& rules, const LineFill& fill);

// The payee a line is posted under by default: the description's first 20
// characters, blanks at the end cut.
std::string DefaultPayee(const std::string& description);

}  // namespace cashbook
