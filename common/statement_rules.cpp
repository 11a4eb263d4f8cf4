/*
 * Keeps the rules by which the statement import fills in payee, nominal account and VAT code, and
 * chooses the rule for a statement line. Loading reads the whole file, splits it into
 * bar-separated fields and checks each rule; saving writes the heading and all rules back as one
 * file. Text is UTF-8 in the file and code page 437 in memory, converted in both directions.
 * FillForLine brings the parts together: the best matching rule, else the last posting with the
 * payee, else the payee alone. Accounts are looked up in the shared nominal table at matching
 * time, so that table must be filled first.
 */
#include "common/statement_rules.h"

#include <algorithm>
#include <cctype>
#include <sstream>
#include <tuple>

#include "common/bar_fields.h"
#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/entry_form.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

// 4 MiB, the size limit handed to the file reader.
constexpr std::size_t kLargestRulesFile = 4u << 20;
constexpr std::size_t kPayeeWidth = 20;

// Goes at the top of each saved file. Every line must start with "#", or it would be read back as
// a rule.
const char* const kRulesHeading =
    "# Rules of the bank statement import: a statement line not found in the\n"
    "# books whose description matches a pattern is posted with the payee,\n"
    "# nominal account and VAT code of its rule.  One rule a line:\n"
    "#\n"
    "#   SIDE | PATTERN | PAYEE | NOMINAL | VAT CODE\n"
    "#\n"
    "# SIDE is R (paid in), P (paid out) or * (either).  PATTERN is matched\n"
    "# against the whole description, case and runs of blanks ignored: *\n"
    "# stands for any text, ? for any one character.  PAYEE empty: the\n"
    "# description's first 20 characters.  NOMINAL is the account's code.\n"
    "# VAT CODE empty: the nominal account's code.  Where several rules\n"
    "# match, the one with the longest pattern (not counting * and ?) wins.\n"
    "# Lines starting with # are comments.  Kept by the statement review\n"
    "# (N, then Y to keep a rule; F2 lists the rules to add, change or\n"
    "# delete) and by --post (column rule); the file may be edited here too.\n";

// Upper case, blanks at the ends cut and runs of blanks made one.
std::string Normalised(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  bool blank = false;
  for (char c : text) {
    if (c == ' ' || c == '\t') {
      // A blank is only noted here and written before the next visible character, so blanks at
      // either end never reach the result: "  Card   shop " becomes "CARD SHOP".
      blank = !out.empty();
      continue;
    }
    if (blank) out += ' ';
    blank = false;
    out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return out;
}

bool HasControl(const std::string& text) {
  // Without the cast, letters above 127 in code page 437 would be negative where char is signed
  // and would count as control characters.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 32 || c == 127; });
}

// Wildcard match of normalised texts: "*" any run, "?" any one character.
// The usual backtracking to the last "*": linear for patterns of one star,
// quadratic at worst.
bool Wildcard(const std::string& pattern, const std::string& text) {
  std::size_t p = 0, t = 0;
  std::size_t star = std::string::npos, resume = 0;
  while (t < text.size()) {
    if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == text[t])) {
      ++p;
      ++t;
    } else if (p < pattern.size() && pattern[p] == '*') {
      // Remembers the star and where the text after it starts; at first the star stands for
      // nothing.
      star = p++;
      resume = t;
    } else if (star != std::string::npos) {
      // On a mismatch the last star takes one more character and the rest of the pattern is tried
      // again. "A*C" against "ABBC": C fails at the first B and at the second, then meets the C,
      // so the star has taken "BB".
      p = star + 1;
      t = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

// The weight by which rules compete: "CARD SHOP*" weighs 8, as blanks do not count either.
std::size_t Particularity(const std::string& pattern) {
  return static_cast<std::size_t>(
      std::count_if(pattern.begin(), pattern.end(), [](char c) { return c != '*' && c != '?' && c != ' '; }));
}

// The nominal account a rule names: its code exactly (case ignored) or its
// number; 0 when it is not in use.
int RuleNominal(const std::string& written) {
  const std::string wanted = ToUpper(Trim(written, kBlanksAndTabs));
  if (wanted.empty()) return 0;
  const auto& table = Shared().nominalTable;
  // Codes are tried before numbers, so an account whose code is "12" wins over account number 12.
  // Entry 0 of the table is not looked at, which leaves 0 free to mean "none".
  for (int n = 1; n <= kNominalCount; ++n) {
    if (InUse(table[static_cast<std::size_t>(n)]) && ToUpper(TrimRight(TextOf(table[static_cast<std::size_t>(n)].code))) == wanted) {
      return n;
    }
  }
  if (wanted.size() <= 3 && std::all_of(wanted.begin(), wanted.end(), ::isdigit)) {
    const int number = std::stoi(wanted);
    if (number >= 1 && number <= kNominalCount && InUse(table[static_cast<std::size_t>(number)])) return number;
  }
  return 0;
}

std::string FileName() { return CompanyFileName(kStatementRulesStem); }

}  // namespace

// Returns the reason a rule cannot be kept, or an empty text when it can. Whether the nominal
// account exists is not tested here: RuleNominal decides that when a rule is matched.
std::string StatementRuleRefusal(const StatementRule& rule) {
  if (rule.side != 'R' && rule.side != 'P' && rule.side != '*') return "the side is not R, P or *";
  for (const std::string* field : {&rule.pattern, &rule.payee, &rule.nominal}) {
    if (field->find('|') != std::string::npos) return "a field holds \"|\", which separates the fields";
    if (HasControl(*field)) return "a field holds a control character";
  }
  if (Normalised(rule.pattern).empty()) return "the pattern is empty";
  if (Trim(rule.nominal, kBlanksAndTabs).empty()) return "the nominal account is missing";
  if (rule.payee.size() > kPayeeWidth) return "the payee is longer than 20 characters";
  // 0 is allowed and means that the nominal account's own code is used.
  if (rule.vatCode < 0 || rule.vatCode > kVatCodeCount) return "the VAT code is not 1 to 10";
  return "";
}

Status ParseStatementRules(const std::string& text, const std::string& name, StatementRules& rules) {
  rules = StatementRules{};
  std::vector<BarFieldsLine> lines;
  if (Status split = SplitBarFieldLines(text, name, lines); !split) return split;
  // Rules gather here and are handed over only when the whole file has passed, so after an error
  // the caller's list is empty, never half filled.
  StatementRules read;
  for (BarFieldsLine& record : lines) {
    const std::vector<std::string>& fields = record.fields;
    auto fail = [&](const std::string& why) { return BarFieldError(name, record.number, why); };
    if (fields.size() != 5) {
      return fail(std::to_string(fields.size()) + " fields where a rule has 5: SIDE | PATTERN | PAYEE | NOMINAL | VAT CODE");
    }
    StatementRule rule;
    const std::string side = ToUpper(fields[0]);
    if (side.size() != 1) return fail("the side \"" + fields[0] + "\" is not R, P or *");
    rule.side = side[0];
    // Converted before StatementRuleRefusal runs, because the payee limit of 20 counts bytes: an
    // accented letter takes two in UTF-8 but one in code page 437.
    for (auto [utf8, out, what] : {std::tuple{&fields[1], &rule.pattern, "the pattern"},
                                   std::tuple{&fields[2], &rule.payee, "the payee"},
                                   std::tuple{&fields[3], &rule.nominal, "the nominal account"}}) {
      if (const std::string why = platform::Utf8FieldToCp437(*utf8, *out); !why.empty()) {
        return fail(std::string(what) + " " + why);
      }
    }
    if (!fields[4].empty()) {
      const std::string& code = fields[4];
      if (code.size() > 2 || !std::all_of(code.begin(), code.end(), ::isdigit)) {
        return fail("the VAT code \"" + code + "\" is not 1 to 10");
      }
      rule.vatCode = std::stoi(code);
      // A written 0 must be refused here, since the later check takes 0 as "no code given". That
      // check also sets the upper limit.
      if (rule.vatCode < 1) return fail("the VAT code \"" + code + "\" is not 1 to 10");
    }
    if (const std::string why = StatementRuleRefusal(rule); !why.empty()) return fail(why);
    read.rules.push_back(std::move(rule));
  }
  rules = std::move(read);
  return Status::Ok();
}

std::string FormatStatementRules(const StatementRules& rules) {
  std::string text = kRulesHeading;
  for (const StatementRule& rule : rules.rules) {
    // VAT code 0 is written as an empty field, which reads back as 0.
    text += std::string(1, rule.side) + " | " + platform::Cp437ToUtf8(rule.pattern) + " | " +
            platform::Cp437ToUtf8(rule.payee) + " | " + platform::Cp437ToUtf8(rule.nominal) + " | " +
            (rule.vatCode > 0 ? std::to_string(rule.vatCode) : "") + "\n";
  }
  return text;
}

bool PatternMatches(const std::string& pattern, const std::string& description) {
  return Wildcard(Normalised(pattern), Normalised(description));
}

int MatchingRule(const StatementRules& rules, const std::string& description, char side) {
  const std::string text = Normalised(description);
  int best = -1;
  std::size_t bestWeight = 0;
  for (std::size_t i = 0; i < rules.rules.size(); ++i) {
    const StatementRule& rule = rules.rules[i];
    if (rule.side != '*' && rule.side != side) continue;
    const std::size_t weight = Particularity(rule.pattern);
    // The cheap weight test comes before the match. On equal weight the earlier rule stays, so the
    // order of the list matters. The test on `best` lets a pattern of weight 0, such as "*", win
    // when nothing else has matched.
    if (best >= 0 && weight <= bestWeight) continue;
    // A rule whose nominal account is not in use is passed over, so a less particular rule can
    // still apply.
    if (!Wildcard(Normalised(rule.pattern), text) || RuleNominal(rule.nominal) == 0) continue;
    best = static_cast<int>(i);
    bestWeight = weight;
  }
  return best;
}

// Keeps the words up to the first one with a digit, as such words tend to change from line to
// line: "CARD SHOP 1234 LONDON" gives "CARD SHOP*". The first word stays even with digits, so that
// the pattern is not a bare "*"; only a blank description gives that.
std::string PatternForDescription(const std::string& description) {
  std::istringstream words(Normalised(description));
  std::string word, pattern;
  while (words >> word) {
    if (!pattern.empty() && std::any_of(word.begin(), word.end(), ::isdigit)) break;
    // A character that separates the file's fields stands as "any one".
    std::replace(word.begin(), word.end(), '|', '?');
    // A star left in the word would stand for any text; as "?" it still matches the original
    // character but holds a single place.
    std::replace(word.begin(), word.end(), '*', '?');
    pattern += (pattern.empty() ? "" : " ") + word;
  }
  return pattern + "*";
}

Status LoadStatementRules(StatementRules& rules) {
  rules = StatementRules{};
  std::string text;
  if (const Status read = platform::ReadFileText(FileName(), kLargestRulesFile, text); !read) {
    // A company without a rules file simply has no rules; other read failures go back to the
    // caller.
    if (read.code() == platform::error::kFileNotFound) return Status::Ok();
    return read;
  }
  return ParseStatementRules(text, FileName(), rules);
}

Status SaveStatementRules(const StatementRules& rules) {
  // A result other than 0 is the failure's code, passed on in the status beside its text.
  if (const int failure = platform::ReplaceWholeFile(FileName(), FormatStatementRules(rules))) {
    return Status::Error(WriteFailureText(FileName(), failure) + ": the rules are not kept", failure);
  }
  return Status::Ok();
}

int KeepStatementRule(StatementRules& rules, const StatementRule& rule) {
  for (std::size_t i = 0; i < rules.rules.size(); ++i) {
    StatementRule& old = rules.rules[i];
    // Sides must be equal and patterns equal once normalised: "card  shop*" replaces "CARD SHOP*"
    // of the same side, but a rule for R and one for * stand side by side. Replacing in place
    // keeps the rule's position. Only the list in memory changes; saving is a separate call.
    if (old.side == rule.side && Normalised(old.pattern) == Normalised(rule.pattern)) {
      old = rule;
      return static_cast<int>(i);
    }
  }
  rules.rules.push_back(rule);
  return static_cast<int>(rules.rules.size()) - 1;
}

std::string DefaultPayee(const std::string& description) { return TrimRight(description.substr(0, kPayeeWidth)); }

LineFill FillForLine(const StatementRules& rules, const entryform::FormSession& session, const std::string& description,
                     char side) {
  LineFill fill;
  fill.payee = DefaultPayee(description);
  if (const int index = MatchingRule(rules, description, side); index >= 0) {
    const StatementRule& rule = rules.rules[static_cast<std::size_t>(index)];
    fill.from = LineFill::From::kRule;
    fill.rule = index;
    if (!rule.payee.empty()) fill.payee = rule.payee;
    // Not 0 here, because MatchingRule passes over rules without a usable account. The table
    // lookup on the next line depends on that.
    fill.nominal = RuleNominal(rule.nominal);
    fill.vatCode = rule.vatCode > 0 ? rule.vatCode : Shared().nominalTable[static_cast<std::size_t>(fill.nominal)].vatCode;
    return fill;
  }
  // Reached only when no rule matched, so the history is searched by the payee cut from the
  // description.
  const entryform::PayeeMemory last = entryform::LastPostingOf(session, fill.payee);
  if (last.nominal > 0) {
    fill.from = LineFill::From::kHistory;
    fill.nominal = last.nominal;
    fill.vatCode = last.vatCode > 0 ? last.vatCode : Shared().nominalTable[static_cast<std::size_t>(last.nominal)].vatCode;
    fill.historyRecord = last.record;
  }
  return fill;
}

// Needs the same list, unchanged, that the fill was made from, as `fill.rule` is an index into it.
// Rules are shown counting from 1, so index 0 reads "rule 1".
std::string FillSourceText(const StatementRules& rules, const LineFill& fill) {
  switch (fill.from) {
    case LineFill::From::kRule:
      return "rule " + std::to_string(fill.rule + 1) + " " + rules.rules[static_cast<std::size_t>(fill.rule)].pattern;
    case LineFill::From::kHistory: return "last posting with the payee";
    case LineFill::From::kNothing: break;
  }
  return "nothing: choose the nominal account";
}

}  // namespace cashbook
