// Statement import: a bank statement file read, matched to the books of
// one bank account, the chosen matches marked "X", and every marked line
// remembered so that importing the same or an overlapping file again marks
// nothing twice.
//
// The memory is the text file "STMTLOG" + company code in the data
// directory, the statement log, one line per remembered statement line:
//
//   <account> <key> marked <record>     its match, the entry (or the banking
//                                       group's "B" member) at transaction
//                                       record <record>, was marked
//   <account> <key>                     marked, the entry not named (logs
//                                       written before entries were named)
//   <account> <key> seen                imported and left unmatched
//   <account> <key> rejected <record>   the bookkeeper rejected the entry at
//                                       <record> for this line
//
// where the key is, for an OFX line, "O:" + date + ":" + amount + ":" + a
// hash of the bank's transaction id (banks reuse ids, so the date and
// amount belong to the key), and for a CSV line "C:" + date + ":" +
// amount + ":" + a hash of the description + ":" + its position among the
// identical lines of that day (two coffees of the same price on one day
// are two lines).  Dates are YYMMDD and amounts signed pence.  A key holds
// no blank, so the words after it are the outcome.
//
// A line whose match is marked is remembered so; it is never matched
// again, and the entry it names is presented by that line only: another
// line of the same amount is a new one.  Every other line of an import
// that went through (the batch import, or the review ended with F10) is
// remembered as seen: it is matched afresh by a later import, so that a
// bank charge posted since is found and marked then, but until it is
// marked such a line counts among the lines already imported.  A
// rejection holds for every later import of the line: the entry is never
// proposed for it again.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "common/statement_file.h"
#include "common/statement_match.h"
#include "common/statement_rules.h"
#include "platform/control.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kImportMemoryStem = "STMTLOG";

// The place of each line of a CSV statement among the identical lines of
// its day (1 up, in file order); all 0 for an OFX statement.
std::vector<int> StatementLinePositions(const BankStatement& statement);
// The key of line `line`, as described above, given its place.
std::string StatementLineKey(const BankStatement& statement, std::size_t line, int position);

// Copies the statement profiles and the import's help screen shipped with
// the package into the installation in the current directory when it has
// none (an installation made before statement import came lacks them);
// a profiles file the bookkeeper has edited is never replaced.
void EnsureStatementImportFiles();

// The keys remembered for a bank account, and remembering more.
struct ImportMemory {
  std::unordered_set<std::string> marked;  // lines whose match was marked
  std::unordered_set<std::string> seen;    // lines imported and left unmatched
  // Marked lines whose entry the log names: key and transaction record.
  std::unordered_map<std::string, int> markedEntry;
  // Entries rejected for a line: key and transaction record.
  std::unordered_multimap<std::string, int> rejected;
};
// A missing memory is an empty one; anything but a regular file in its
// place is an error naming it.
Status LoadImportMemory(int account, ImportMemory& memory);
Status RememberImportedLines(int account, const std::vector<std::string>& keys, bool marked = true);

// One line of the statement log (a marked line without its entry, record
// 0, in the older form), and reading one back (false when it is not a
// line of `account`, or not a line of the log at all).
enum class LogOutcome { kMarked, kSeen, kRejected };
std::string StatementLogLine(int account, const std::string& key, LogOutcome outcome, int record = 0);
bool ParseStatementLogLine(const std::string& text, int account, std::string& key, LogOutcome& outcome, int& record);

// A statement read and matched, not yet marked.
struct StatementImport {
  int account = 0;
  std::string fileName;
  // The profile that read a CSV or QIF file, and whether it was chosen by
  // the file's headings (no profile named).
  std::string profile;
  bool profileByHeadings = false;
  int dateWindowDays = kDefaultDateWindowDays;
  BankStatement statement;
  std::vector<int> keyPositions;     // per line: StatementLinePositions
  std::vector<BookItem> items;       // the account's items
  std::vector<LineMatch> matches;    // per line
  std::vector<bool> seenBefore;      // per line: imported before and left unmatched
  MatchHistory history;              // what the statement log gave the matching
};

// The key of line `line` of an import.
std::string ImportLineKey(const StatementImport& import, std::size_t line);

// Reads the file (profiles from the installation's STATEMENT.PRF in the
// current directory), and matches it against bank account `account` of
// the company whose data files are open.  On a bad file nothing is read
// from the books and the status names the line.
Status PrepareStatementImport(const std::string& fileName, const std::string& profileName, int account,
                              StatementImport& import);

// Marks the items paired with lines (`pairs[i]` the item index for line i,
// -1 for none) and remembers those lines; `marked` receives how many
// entries were marked.  An item that is no longer unpresented is skipped.
// Lines that sum to a banking group (a possible match) may share its
// item: it is marked once and every such line remembered as marked.  The
// other lines not marked before are remembered as seen, and the items in
// `rejections[i]` (when given) as rejected for line i.  The lines are
// appended to the memory first: when they cannot be, nothing is marked
// and the error says why.
Status MarkAndRemember(const StatementImport& import, const std::vector<int>& pairs, int& marked,
                       const std::vector<std::vector<int>>& rejections = {});

// Adds the entry at transaction record `record` (just posted for a line
// not found in the books) to the import's items; returns its index, or -1
// when the record is not an unpresented entry of the import's account.
int AddPostedItem(StatementImport& import, int record);

// True when line `line` counts as already imported in the summary: marked
// before, or seen before and still not matched.
bool CountsAsImported(const StatementImport& import, const std::vector<int>& pairs, std::size_t line);

// The certain matches of an import as pairs for MarkAndRemember.
std::vector<int> CertainPairs(const StatementImport& import);

// Items of the books that the statement does not show: unpresented,
// dated within the statement's first and last date, and not paired.
std::vector<int> UnshownItems(const StatementImport& import, const std::vector<int>& pairs);

// The statement's last date (0 for a statement without lines).
std::int32_t LastStatementDate(const BankStatement& statement);

// The summary of a batch import, written to `out` a line at a time:
// counts and the lines of each outcome.  `pairs` are the pairs marked
// (CertainPairs for the batch import).
void WriteImportSummary(const StatementImport& import, const std::vector<int>& pairs, int marked, std::ostream& out);

// The lines not found in the books as a CSV file that --post takes: a
// header row, then one row per line with its date, account, side, payee
// (the description), reference, gross amount, and the nominal account
// code and VAT code of the last posting with that payee (both empty when
// the payee is not known, for the bookkeeper to fill in).  The lines that
// are not certain follow in a section of comment lines ("#", which --post
// passes over): each row as it would be posted, with the entries it could
// be on the comment line after it; taking the "# " off a row posts it.
// Possible matches are left out: they are the review's to decide.
std::string UnmatchedPostingCsv(const StatementImport& import, const std::vector<int>& pairs);
// The same with the company's rules (common/statement_rules.h) filling the
// payee, nominal and VAT code first; three more columns follow: `rule`
// (empty, for the bookkeeper: Y keeps a rule for the row when --post posts
// it), `description` (the line's whole text, which a kept rule's pattern
// is made from) and `filled_from` (which rule or history filled the row;
// --post ignores it).
std::string UnmatchedPostingCsv(const StatementImport& import, const std::vector<int>& pairs,
                                const StatementRules& rules);

// The command line's --import-statement on the company whose SharedState
// is prepared: reads, matches, marks the certain matches, prints the
// summary on `out`.  Exit status 0; 65 with the message on `err` and
// nothing marked when the file is bad; 64 for an account that is not a
// bank account in use.
// With `unmatchedOut` not empty, the lines not found in the books are
// written there (UnmatchedPostingCsv) before anything is marked; exit
// status kExitCannotWrite and nothing marked when it cannot be written or
// the output rule refuses it (platform/output_target.h: checked before
// any file is read or made).
int ImportStatementCommand(const std::string& fileName, int account, const std::string& profileName,
                           std::ostream& out, std::ostream& err, const std::string& unmatchedOut = "");

constexpr int kExitBadStatement = platform::kExitDataError;
constexpr int kExitCannotWrite = platform::kExitCannotWrite;  // the --unmatched-out file

}  // namespace cashbook
