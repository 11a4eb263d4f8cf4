// The mark of a write-out of the books that has not finished.  Every
// write of the posting library (common/books.h: one posting, correction or
// removal, or one write-out of a batch posted from a file) writes this
// mark before its first change and removes it after its last record is
// written (a single operation flushes its records to the disk first; a
// batch from a file once at its end).  A mark that is still there means
// the program was stopped halfway (killed, a full disk, Abort in the error
// dialog, a power cut during a single operation): every writer then
// refuses the company until the integrity check has put the write right,
// so that nothing is built on a half-written entry and a second run
// cannot drop what the first left.  In a batch the mark of one write-out
// stays until the next one's replaces it: what it holds is then in the
// files already, and writing it again changes nothing.
//
// The write-out goes in this order (books.h), and the mark holds what the
// check needs to finish it or to take it back:
//   1. the audit log lines of the write-out, appended;
//   2. the new transaction records, beyond every chain;
//   3. everything else: the new pages, the company record's next free
//      numbers, the links that put the entries on their chains, the pages'
//      markers, tallies and totals, the nominal totals.
// Once 1 and 2 are complete (the log is at least `logAfter` long and the
// transaction file holds `transactionsAfter` records) the write-out is
// committed: the check writes every record of 3 from the mark's images
// (written again when they were written already), and books and log agree.
// Before that, no chain reaches anything new: the check cuts the log back
// to `logBefore`, taking away the lines of entries that never reached the
// books; the new records are left unreferenced, as a removal leaves them.
//
// The file, DATA/WRITING<code>, is text (replaced whole, so never torn):
//
//   cashbook unfinished write 1
//   log <logBefore> <logAfter>
//   transactions <transactionsAfter>
//   counters <next free page> <next free transaction>   (when they change)
//   source <posting file>                                (--post only)
//   rows <rowsBefore> <rowsAfter>                        (--post only)
//   T|P|N <record> <record bytes in hexadecimal>         one per image
//   end
//
// T is a transaction record, P a page record, N a nominal record.  The
// rows are the data rows of the posting file whose entries are in the
// books before the write-out (rowsBefore) and once it is committed
// (rowsAfter): a prefix of the file, so that the rest can be posted.
#pragma once

#include <string>
#include <vector>

#include "common/books_check.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kUnfinishedWriteStem = "WRITING";

// The end of every refusal: what the bookkeeper has to do (the words of
// kRunTheCheckFirst, without its " - ").
inline constexpr const char* kRunCheckFirst = kRunTheCheckFirst + 3;
static_assert(kRunTheCheckFirst[0] == ' ' && kRunTheCheckFirst[1] == '-' && kRunTheCheckFirst[2] == ' ');

struct UnfinishedWrite {
  long long logBefore = 0;
  long long logAfter = 0;
  int transactionsAfter = 0;
  bool countersChange = false;
  int nextFreePage = 0;
  int nextFreeTransaction = 0;
  std::string source;
  int rowsBefore = 0;
  int rowsAfter = 0;
  struct Image {
    char kind = 'T';  // 'T' transaction, 'P' page, 'N' nominal
    int record = 0;
    std::string bytes;
  };
  std::vector<Image> images;
};

std::string EncodeUnfinishedWrite(const UnfinishedWrite& mark);
// False when the text is not a whole mark.
bool DecodeUnfinishedWrite(const std::string& text, UnfinishedWrite& mark);

// A failed write named for the bookkeeper: "the disk is full writing
// NAME", or "NAME cannot be written (Device I/O error)".
std::string WriteFailureText(const std::string& name, int error);

// The mark's file of the company of the SharedState.
std::string UnfinishedWriteName();

// Writes the mark, replacing the one before in one step; with `sync` it is
// flushed to the disk before it counts as written.
Status WriteUnfinishedWrite(const std::string& name, const UnfinishedWrite& mark, bool sync = true);

// Whether a write-out whose mark this is got past its commit point: the log
// (`logLength` bytes now) holds its lines and the transaction file
// (`transactionRecords` records now) its new records.
bool WriteCommitted(const UnfinishedWrite& mark, long long logLength, int transactionRecords);

// "rows 1 to 1834 of FILE are in the books" ("no row of FILE is in the
// books" for 0).
std::string RowsInBooksText(const std::string& source, int rows);

// For every writer, before its first write on the company of the
// SharedState (its data files need not be open): an error whose text says
// that a write was interrupted and ends with kRunCheckFirst when the
// company has the mark, else ok.  The text of a --post interruption names
// the rows of its file in the books; `shortText` gives the message-line
// form (at most 60 characters) instead.
Status RefuseUnfinishedWrite(bool shortText = false);

// The integrity check, with the company's data files open and before its
// walk: finishes or takes back an interrupted write-out (see above),
// removes the mark, and returns what it did, one line a message (empty
// when there was no mark).  With `repair` false (a check that only
// reports) it writes nothing and says what it would do.
std::vector<std::string> SettleUnfinishedWrite(bool repair);

}  // namespace cashbook
