// What --post has posted from files, remembered so that a file is never
// posted twice by mistake: the text file "POSTED" + company code in the
// data directory.
//
// Every line is one of these, its fields separated by one blank:
//
//   # ...                                  a comment (the header)
//   F RUN HASH DATE TIME ROWS NAME          run RUN starts posting the file
//                                          NAME of ROWS rows whose bytes
//                                          hash to HASH
//   R RUN LINE RECORD PART ROW             a row about to be posted
//   B RUN                                  every R line of RUN before this
//                                          one is in the books
//   E RUN ENTRIES DATE TIME                RUN ended, ENTRIES posted
//   K RUN LINE in|out                      an R line without its B, found
//                                          in the books or not after an
//                                          interruption
//
// RUN counts the runs from 1.  HASH is 64-bit FNV-1a of the file's bytes
// in 16 hexadecimal digits: the file-level check needs only to tell files
// apart (a changed byte always changes it), the rows below decide any
// overlap, and FNV-1a is what the package's other memories use; a
// cryptographic hash would guard against no one.  DATE TIME is
// YYYY-MM-DD HH:MM:SS.  LINE is the row's line in the file, RECORD the
// transaction record of its entry (the head of a split), PART 0 for a
// single entry or a paying-in slip's receipt and 1 to 6 for a split's
// analysis line.  ROW is the row as it is compared with the rows of other
// files:
//
//   DATE ACCOUNT SIDE GROSS POSITION PAYEE REFERENCE
//
// with the date YYYY-MM-DD, the account B1 to C5, the side R or P, the
// gross amount in pounds (-1.50), the row's place among the identical
// rows of its file (1 up: two coffees of one price on one day are two
// rows), and payee and reference as stored, each byte below 33, above
// 126 or "%" written %XX, an empty text "-" (and a text "-" as %2D).
// NAME is escaped the same way.
//
// The order of the writes: the F line and the R lines of every row to be
// posted, each with the record its entry will take, are appended and
// flushed to the disk in one step before anything is written to the
// books; the B and E lines once the last batch is written and the books
// are flushed to the disk.  An interruption between the two leaves
// R lines without their B: the next run looks for each of them in the
// books (its record on a chain with its date, account, side, gross, payee
// and reference), counts it as posted or not by what it finds, and notes
// that with a K line before it writes anything else.  So a row in the
// books is never taken for new, and a row the books lack is never taken
// for posted.  An append cut short leaves a last line without its line
// end, which is not read: a cut R line announced an entry that was never
// written, and after a cut B or E line the rows are looked up as above.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "common/books.h"
#include "common/company_files.h"
#include "platform/status.h"

namespace cashbook::txentry {

inline constexpr const char* kPostedRowsStem = kPostedStem;

// 64-bit FNV-1a of the bytes, 16 lower-case hexadecimal digits.
std::string FileHash(std::string_view bytes);

// A row as --post compares it: its entry's date, account, side, payee and
// reference and its own gross amount.
struct RowIdentity {
  std::int32_t date = 0;  // YYMMDD
  int account = 0;
  char side = 0;
  std::int32_t gross = 0;
  std::string payee;
  std::string reference;
};

// The text of a row for the memory, with its position among the
// identical rows of its file.
std::string RowKey(const RowIdentity& row, int position);

// Counts the identical rows of one file: the position of each row, in
// file order.
class RowPositions {
 public:
  int Next(const RowIdentity& row);

 private:
  std::unordered_map<std::uint64_t, int> seen_;  // by the hash of the row's kind
};

class PostedRows {
 public:
  struct Run {
    int number = 0;
    std::string hash;
    std::string when;  // YYYY-MM-DD HH:MM:SS of its start
    std::string name;
    int entries = 0;
    bool ended = false;
  };

  // Reads the memory (a missing file is an empty memory) and settles the
  // rows an interrupted run left without their B line against `books`.
  // An error when the file cannot be read.
  Status Load(const std::string& fileName, const Books& books);

  // The ended run of a file with this hash, or null.
  const Run* EndedRunOf(const std::string& hash) const;
  // The run that posted a row (a RowKey), or null when it was never
  // posted.
  const Run* PostedBy(const std::string& key) const;
  // Lines of the file that are not read: cut short by an interruption, or
  // damaged.
  const std::vector<int>& UnreadLines() const { return unreadLines_; }

  // A new run of the file; nothing is written before the first Announce.
  // Call it once, after Load.
  void StartRun(const std::string& hash, int rows, const std::string& name, const std::string& now);
  // A row about to be posted as part of the entry at `record`.
  void Add(int line, int record, int part, const std::string& key);
  // Appends and flushes what StartRun and Add gave (after the K lines of
  // the rows Load settled): call it before the books are written.
  Status Announce();
  // Appends and flushes the B line of what was announced and the E line
  // that ends the run: once the books are written and on the disk.
  Status Confirm(int entries, const std::string& now);

  const std::string& FileName() const { return fileName_; }

 private:
  struct Pending {
    int run = 0;
    int line = 0;
    int record = 0;
    int part = 0;
    std::string key;
  };
  struct Chain {
    bool walked = false;
    std::unordered_set<int> records;
  };
  using ChainCache = std::map<std::pair<int, char>, Chain>;
  // Whether the row stands in the books as it was announced.
  bool InBooks(const Books& books, const Pending& row, ChainCache& chains) const;
  // What the file needs before new lines: the header when it is empty,
  // a line end after a line cut short.
  std::string Lead() const;
  Status Append(const std::string& bytes);

  std::string fileName_;
  bool endsWithLineEnd_ = true;
  bool empty_ = true;
  std::map<int, Run> runs_;
  std::unordered_map<std::string, int> posted_;  // key -> run
  std::vector<int> unreadLines_;
  std::string settled_;  // K lines still to write
  int run_ = 0;          // the run of this process, 0 before StartRun
  std::string staged_;   // lines still to announce
  bool rowsStaged_ = false;
  bool announced_ = false;
};

}  // namespace cashbook::txentry
