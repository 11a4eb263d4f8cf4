// Posting receipts and payments from a CSV file (cashbook --post FILE):
// the batch form of the posting program, through the same posting code.
//
// The file is UTF-8 text with a header row naming the columns, in any
// order:
//
//   date       DD/MM/YYYY (also D/M/YYYY, as spreadsheets write it) or
//              YYYY-MM-DD, inside the financial year
//   account    1 to 10, or B1 to B5 (bank) and C1 to C5 (cash)
//   side       R (receipt) or P (payment)
//   payee      payee or source, up to 20 characters
//   reference  up to 9 characters
//   comment    up to 30 characters
//   gross      pounds with at most two decimals, VAT included; commas
//              between thousands ("1,250.00") are taken out
//   vat_code   1 to 10; empty = the nominal account's VAT code
//   vat        pounds; empty = computed from the rate of the VAT code
//   nominal    nominal account code or number
//   split      rows next to each other with the same id form one split
//              entry (2 to 6 rows, one analysis line each); empty = none
//   group      receipts next to each other with the same id form one
//              banking group (a paying-in slip); empty = none
//   to_account (may be left out) the receiving account of a transfer
//
// A transfer row has side T: `account` pays `gross` to `to_account`, the
// paying half to the transfer-out account and the receiving half to the
// transfer-in account (Books::PostTransfer); payee, vat_code, vat,
// nominal, split and group stay empty.  A row whose side does not fit its
// nominal account's group (a payment to a receipts account) is refused
// with the row to write instead: a refund is a negative entry of the
// group's side.
//
// and, optionally, the columns --unmatched-out adds:
//
//   rule         Y keeps a statement rule for the row's entry once it is
//                posted (pattern made from the description), any other
//                text keeps one with that pattern; empty = none
//   description  the statement line's text, for the rule's pattern
//   filled_from  what filled the row in; ignored
//
// Fields may be quoted ("..." with "" for a quote).  Every row is checked
// before anything is written; the first bad row is reported as
// "FILE:LINE: reason" and nothing changes.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "common/books.h"
#include "platform/exit_status.h"

namespace cashbook::txentry {

constexpr int kExitBadFile = platform::kExitDataError;  // the file's data is refused (EX_DATAERR)

// One entry of the file: a single entry, a split entry (lines) or a
// banking group (members).
struct FileEntry {
  int line = 0;  // of its first row
  std::vector<int> rowLines;  // of each of its rows
  Posting posting;
  std::vector<AnalysisLine> split;
  std::vector<Posting> members;
  int transferTo = 0;  // a transfer: `posting` is its paying half on posting.account
  // The optional column rule: "" none, Y a rule made from `description`
  // (the optional column of that name, else the payee), any other text
  // the pattern of the rule kept (common/statement_rules.h).
  std::string rule;
  std::string description;  // code page 437
};

struct ScanTotals {
  int records = 0;   // transaction records the entries take
  int lastLine = 0;  // line of the last row
};

// Reads and checks the file against the open books, handing each entry
// to `use` in file order once it is complete and checked (a row that does
// not continue it shows it complete); the file is read as it goes,
// holding one entry at a time.  Returns false with `error` = "LINE:
// reason" for the first bad row, or with `error` empty when `use`
// returned false.  Rows after a bad one are not read, and the room in the
// transaction file is not checked: see CheckPostingFile.  An entry for
// which `passOver` (when given) returns true is not posted: it is not
// checked against the books nor counted in `totals.records`, and is
// handed on all the same.
bool ScanPostingFile(std::string_view bytes, const Books& books, const std::function<bool(const FileEntry&)>& use,
                     ScanTotals& totals, std::string& error,
                     const std::function<bool(const FileEntry&)>& passOver = nullptr);

// Reads and checks the whole file, and that the transaction file has room
// for it, handing each entry to `keep` (when given) as ScanPostingFile
// does: the caller uses none of them before this returns ok.  An error
// "LINE: reason" for the first bad row.
Status CheckPostingFile(std::string_view bytes, const Books& books, const std::function<void(const FileEntry&)>& keep,
                        const std::function<bool(const FileEntry&)>& passOver = nullptr);

// What --post does with rows posted before from a file (remembered in
// DATA/POSTED<CODE>: programs/txentry/posted_rows.h).
enum class PostedBefore {
  kRefuse,  // a file posted before, or any row of it, refuses the file
  kSkip,    // --skip-posted: only the rows not posted before are posted
  kAgain,   // --again: every row is posted, knowingly
};

// The whole command on the company of the SharedState, its data files not
// yet open: opens them, reads and checks the file, posts every entry and
// reports.  Returns the exit status: 0 posted, kExitBadFile refused,
// kExitAborted when a file error stopped it.
int PostFileCommand(const std::string& fileName, std::ostream& out, std::ostream& err,
                    PostedBefore postedBefore = PostedBefore::kRefuse);

}  // namespace cashbook::txentry
