// Statement import: a bank statement file read, matched to the books of
// one bank account, the chosen matches marked "X", and every marked line
// remembered so that importing the same or an overlapping file again marks
// nothing twice.
//
// The memory is the text file "STMTLOG" + company code in the data
// directory, one line per remembered statement line:
//
//   <account> <key>
//
// where the key is, for an OFX line, "O:" + date + ":" + amount + ":" + a
// hash of the bank's transaction id (banks reuse ids, so the date and
// amount belong to the key), and for a CSV line "C:" + date + ":" +
// amount + ":" + a hash of the description + ":" + its position among the
// identical lines of that day (two coffees of the same price on one day
// are two lines).  Dates are YYMMDD and amounts signed pence.
//
// A line is remembered when its match is marked.  Lines left unmatched are
// not: once the bookkeeper has posted them, a later import matches them.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <unordered_set>
#include <vector>

#include "common/statement_file.h"
#include "common/statement_match.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kImportMemoryStem = "STMTLOG";

// One key per line of the statement, as described above.
std::vector<std::string> StatementLineKeys(const BankStatement& statement);

// Copies the statement profiles and the import's help screen shipped with
// the package into the installation in the current directory when it has
// none (an installation made before statement import came lacks them);
// a profiles file the bookkeeper has edited is never replaced.
void EnsureStatementImportFiles();

// The keys remembered for a bank account, and remembering more.
std::unordered_set<std::string> LoadImportMemory(int account);
Status RememberImportedLines(int account, const std::vector<std::string>& keys);

// A statement read and matched, not yet marked.
struct StatementImport {
  int account = 0;
  std::string fileName;
  int dateWindowDays = kDefaultDateWindowDays;
  BankStatement statement;
  std::vector<std::string> keys;     // per line
  std::vector<BookItem> items;       // the account's items
  std::vector<LineMatch> matches;    // per line
};

// Reads the file (profiles from the installation's STATEMENT.PRF in the
// current directory), and matches it against bank account `account` of
// the company whose data files are open.  On a bad file nothing is read
// from the books and the status names the line.
Status PrepareStatementImport(const std::string& fileName, const std::string& profileName, int account,
                              StatementImport& import);

// Marks the items paired with lines (`pairs[i]` the item index for line i,
// -1 for none) and remembers those lines; returns how many were marked.
// An item that is no longer unpresented is skipped and its line not
// remembered.
int MarkAndRemember(const StatementImport& import, const std::vector<int>& pairs);

// The certain matches of an import as pairs for MarkAndRemember.
std::vector<int> CertainPairs(const StatementImport& import);

// Items of the books that the statement does not show: unpresented,
// dated within the statement's first and last date, and not paired.
std::vector<int> UnshownItems(const StatementImport& import, const std::vector<int>& pairs);

// The statement's last date (0 for a statement without lines).
std::int32_t LastStatementDate(const BankStatement& statement);

// The summary of a batch import: counts and the lines of each outcome.
std::vector<std::string> ImportSummaryLines(const StatementImport& import, int marked);

// The command line's --import-statement on the company whose SharedState
// is prepared: reads, matches, marks the certain matches, prints the
// summary on `out`.  Exit status 0; 65 with the message on `err` and
// nothing marked when the file is bad; 64 for an account that is not a
// bank account in use.
int ImportStatementCommand(const std::string& fileName, int account, const std::string& profileName,
                           std::ostream& out, std::ostream& err);

constexpr int kExitBadStatement = 65;

}  // namespace cashbook
