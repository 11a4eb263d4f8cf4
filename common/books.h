// Posting on a company's real data files: receipts and payments, split
// entries, banking groups (paying-in slips) and transfers, corrections and
// removals, all through the record routines of common/data_files.h on the
// files that OpenDataFiles opened, with the nominal and VAT rate tables of
// the SharedState loaded.  The posting program's screens and the batch
// posting from a file both go through here, so the data they leave is one
// and the same.
//
// What every operation keeps (and the integrity check verifies):
//   - Page n of every account is the n-th month of the financial year.  An
//     entry dated in a period whose page is not open yet opens the pages up
//     to it in all ten accounts together (page p of account a is record
//     10 * (p - 1) + a, linked to the account's previous and next pages,
//     opening balance = previous page's closing balance).
//   - Every entry carries its identity and a transaction number (its record
//     number), hangs at the end of its page's receipt or payment chain and
//     is counted in the page's tally, totals, VAT, first and last markers,
//     dates and closing balance; the later pages' balances follow.
//   - Nominal account totals and VAT totals follow every change, in the
//     file and in the SharedState's nominal table.
//   - The company record's next free page and transaction numbers.
//   - A split entry is a head with nominal account -1 and a block of six
//     analysis records from its analysis link; unused lines have zero
//     amounts, VAT code 0 and nominal account 0.
//   - A banking group is consecutive receipts of one bank account, the
//     first marked 'B' and the last 'E'.
//
// The order of the writes is chosen so that an interruption at any write
// (a failing disk, a killed process) leaves an entry either absent or
// reachable on its chain, which the integrity check then counts in
// completely: the audit log line first; new records, beyond what any
// chain reaches; then the next free numbers; then the link that puts the
// entry on its chain; then the page totals, the later pages and the
// nominal totals, which the integrity check recomputes from the chains.
//
// Every posting, correction and removal also appends its lines to the
// company's audit log DATA/LOG<CODE>: one line an entry, a split's
// analysis lines (and, for a correction, its old lines) each on a line of
// their own.  The lines are appended and flushed before the first record
// of their write-out: a log that cannot be written fails the operation
// with nothing of it in the books.  Each write-out is framed by the mark
// of common/unfinished_write.h, which lets the integrity check finish or
// take back a write-out that was stopped halfway, so that log and books
// always agree.  A single operation is a write-out of its own; a batch
// (below) writes out several thousand entries at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "common/audit_log.h"  // EntryText, for the engine's users
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/posting.h"
#include "common/write_behind.h"
#include "platform/status.h"
#include "services/dates.h"
#include "services/money.h"

namespace cashbook {

// Error numbers of the Status results.
namespace books_error {
constexpr int kInvalid = 1;        // the entry is refused as it stands
constexpr int kFileFull = 2;       // the transaction file has no room
constexpr int kNoYear = 3;         // the financial year is not known
constexpr int kFileError = 4;      // a file error was ignored on the way
constexpr int kDamaged = 5;        // the books cannot be walked (common/books_check.h)
constexpr int kLogError = 6;       // the audit log or the mark could not be written: nothing posted
}  // namespace books_error

inline const std::string kFileFullMessage = "The transaction file is full - run the year end first";

// A file-full refusal when the year has no entries yet.
inline std::string YearTooLargeMessage(int records) {
  return "A year holds at most 32767 entries in the transaction file (a split takes 7): these need " +
         std::to_string(records);
}

// Largest amount a field holds (the money editors' 7 integer digits).
constexpr std::int32_t kLargestAmount = 999999999;

// Sides of the nominal groups: receipts TI, OI, OR and payments TP, EX,
// OP.  An entry on the other side of its account's group (a refund to a
// customer paid out of the bank, a credit note from a supplier paid in) is
// entered as a negative entry of the group's side, so that every total of
// the account (nominal report, history, VAT boxes) nets it off.  Accounts
// without a group take either side.
//
// The side ('R' or 'P') of nominal account `nominal`'s group, 0 for an
// account without one (or not in use).
char NominalSide(int nominal);
// True when the entry (a single entry, or a split whose every analysis
// line is of the other side) belongs on the other side: see TurnToOtherSide.
bool BelongsOnOtherSide(const Posting& posting, const std::vector<AnalysisLine>& split);
// The entry as a negative entry of the other side: chain turned, gross
// and VAT (of the head and of every line) negated.
void TurnToOtherSide(Posting& posting, std::vector<AnalysisLine>& split);
// The question the entry form asks for such an entry: "A refund to a
// customer is a negative receipt - post it so [Y/N]?" for a payment to a
// receipts account, "A refund from a supplier is a negative payment -
// post it so [Y/N]?" for a receipt to a payments account.
std::string OtherSideQuestion(char chain);
// Why an entry stands on the wrong side, naming the account and what it
// takes instead ("" when it fits): "A payment to SAL (group TI) is entered
// as a negative receipt"; for a split, of its first line that does not fit.
std::string WrongSideText(const Posting& posting, const std::vector<AnalysisLine>& split);

// What entries add to the 32-bit totals of the books before they are
// written: the page totals and VAT totals, the balances of every later
// page, and the nominal totals and VAT totals.  Kept in 64 bits, so that
// Books::CheckLimits can refuse an entry whose totals would leave the
// signed 32-bit range of pence that the files hold.
struct TotalChanges {
  // (account, page, chain) -> gross and VAT added to the page's totals.
  std::map<std::tuple<int, int, char>, std::pair<std::int64_t, std::int64_t>> pages;
  // (account, page) -> change of the page's closing balance (and of every
  // later page's balances).
  std::map<std::pair<int, int>, std::int64_t> balances;
  // nominal account -> gross and VAT added to its totals.
  std::map<int, std::pair<std::int64_t, std::int64_t>> nominals;

  // Adds an entry on `page` of `account` (times `sign`: -1 takes it off).
  void Add(int account, int page, char chain, const TranRecord& head, const std::vector<AnalysisLine>& split,
           int sign = 1);
  void Add(const TotalChanges& other);
  bool empty() const { return pages.empty() && nominals.empty(); }
};

// The changes of `takenOff` (an entry taken off) on totals `added` does
// not change: what a correction leaves behind where the entry was.
TotalChanges TotalsLeftBehind(const TotalChanges& takenOff, const TotalChanges& added);

// "21474836.47", the largest total a 32-bit field of pence holds.
constexpr std::int64_t kLargestTotal = 2147483647;
constexpr std::int64_t kSmallestTotal = -2147483648LL;


// An entry as it stands in the books.
struct BookEntry {
  int record = 0;        // transaction record of the entry (the head of a split)
  int pageRecord = 0;
  int account = 0;
  int page = 0;
  TranRecord tran{};
  std::vector<AnalysisLine> split;  // the used analysis lines of a split entry
};

class Books {
 public:
  Books() = default;
  Books(const Books&) = delete;
  Books& operator=(const Books&) = delete;

  // After OpenDataFiles, LoadNominalTable and LoadVatTable: finds the open
  // pages of every account and the financial year.  A company without a
  // recorded year start takes it from the month of the earliest entry on
  // its first pages; without any entry the year stays unknown and every
  // posting is refused with a message that says so.  `logName` is the
  // audit log ("" = none; normally CompanyFileName("LOG")).
  void Open(const std::string& logName);

  bool YearKnown() const { return details_.HasYearStart(); }
  const CompanyDetails& Details() const { return details_; }
  // "01.04.25 to 31.03.26"
  std::string YearText() const;
  // Pages open in every account (the smallest count of any account).
  int OpenPages() const;
  int PagesOpened() const { return pagesOpened_; }
  // Transaction records still free.
  int FreeRecords() const;

  // The page (1 to 12) of a date, or 0 outside the financial year.
  int PageOf(std::int32_t date) const;
  // Why a date cannot be posted: "" for a date of the financial year; for
  // a date of a year closed by a year end, a text that names that year and
  // where it can be read (common/closed_years.h; `onScreen` for the
  // message line's shorter form); otherwise the year's dates.
  std::string DateRefusal(std::int32_t date, bool onScreen = false) const;
  // The closed years whose backups are kept, latest first (found by Open).
  const std::vector<ClosedYear>& ClosedYears() const { return closedYears_; }

  // The check of common/books_check.h that every writer runs before its
  // first write: Post, PostGroup, PostTransfer, Correct and Remove refuse
  // with its Status (books_error::kDamaged) and write nothing when the
  // books it would build on cannot be walked.  Run once after Open; the
  // operations keep the books it found sound.
  Status CheckBeforeWriting();

  // Checks an entry without writing anything: account in use, chain, a
  // date in the financial year, amounts, VAT code, nominal account in use,
  // a VAT code of the account's section and no VAT on a code whose rate is
  // 0 (common/vat_codes.h);
  // for a split 2 to 6 analysis lines (the head's gross and VAT are their
  // sums and are filled in by Post).
  Status Check(const Posting& posting, const std::vector<AnalysisLine>& split) const;

  // Posts one entry (split when `split` is not empty).  `record` receives
  // the entry's transaction record.
  Status Post(const Posting& posting, const std::vector<AnalysisLine>& split, int& record);
  // Posts a banking group: two or more receipts of one bank account in one
  // period; the group's presentation status is the first member's.
  Status PostGroup(const std::vector<Posting>& members, int& firstRecord);
  // A transfer between two of the company's own accounts, as one step: a
  // payment of `amount` on `fromAccount` analysed to the transfer-out
  // account and a receipt on `toAccount` analysed to the transfer-in
  // account, both with VAT code 10 and no VAT.  Each half carries the
  // record of the other (TransferPartner).
  Status PostTransfer(int fromAccount, int toAccount, std::int32_t date, std::int32_t amount,
                      const std::string& reference, const std::string& comment, int& paymentRecord,
                      int& receiptRecord);
  // The two halves of a transfer as PostTransfer posts them, checked,
  // without writing anything.
  Status TransferHalves(int fromAccount, int toAccount, std::int32_t date, std::int32_t amount,
                        const std::string& reference, const std::string& comment, Posting& payment,
                        Posting& receipt) const;
  // The nominal accounts of the two halves: the ones chosen in the company
  // details, else the chart's TRO and TRI; 0 when there is none.
  int TransferOutAccount() const;
  int TransferInAccount() const;
  // Takes off every transfer half on a chain whose other half is on no
  // chain (a transfer interrupted between its halves), so that the
  // transfer is absent as a whole; `removed` receives their numbers
  // ("#00012"), and the audit log a REMOVE line for each.
  Status TakeOffLoneTransferHalves(std::vector<std::string>& removed);
  // The records of those halves, without changing anything.  `known`,
  // when given, may tell a record's next link and transfer partner
  // (returning true) as a caller that read the records already holds
  // them; a record it does not know is read.
  using KnownLinks = std::function<bool(int record, int& next, int& partner)>;
  std::vector<int> LoneTransferHalves(const KnownLinks& known = nullptr) const;

  // Refuses entries whose changes (`entry`, on top of `before`: the entries
  // taken off by a correction, or the rows of a posting file checked
  // before) would take a page total, a page's VAT total, a balance or a
  // nominal total outside the signed 32-bit range of pence: the message
  // names that total and the largest amount that still fits ("B1 page 1
  // receipts total would pass 21474836.47: at most 1474836.49 fits").  Post,
  // PostGroup, PostTransfer and Correct call it before they write.
  Status CheckLimits(const TotalChanges& before, const TotalChanges& entry) const;
  // The changes of a posting (its page from its date).
  TotalChanges ChangesOf(const Posting& posting, const std::vector<AnalysisLine>& split) const;

  // Room for `records` more transaction records (the file-full check).
  Status CheckRoom(int records) const;

  // Reads an entry that stands on a page chain.
  Status Read(int record, BookEntry& entry) const;
  // Changes an entry to `posting` (and `split`).  Within its page and chain
  // the entry keeps its record; a change of account, side or period moves
  // it to the end of the new chain under a new record, and `record`
  // receives that.  A banking group member keeps its account, side and
  // period.
  Status Correct(int& record, const Posting& posting, const std::vector<AnalysisLine>& split);
  // Takes an entry off its chain; its records stay, unreferenced.  A
  // banking group member's neighbours take over the group's marks.
  Status Remove(int record);

  // The first entry of the same account and side with the same gross
  // amount and payee (ignoring case and blanks at the ends) dated within
  // three days either side, or 0.  `except` is left out (a corrected entry).
  int FindDuplicate(const Posting& posting, int except = 0) const;

  // The records on a chain of a page record, in chain order (at most the
  // tally, so that a damaged chain ends).
  std::vector<int> ChainRecords(int pageRecord, char chain) const;

  // The next cheque number for a payment on an account: one more than the
  // highest numeric reference among its payments, or "" when there is none.
  std::string NextChequeNumber(int account) const;

  // Many postings in a row (posting from a file).  After BeginBatch the
  // records the operations change are held in memory and written out
  // together by FlushBatch (call it every few thousand records: see
  // BatchedRecords) and by EndBatch.  The files then hold byte for byte
  // what the same operations leave one at a time, and each write-out keeps
  // the order that makes an interruption safe: under its mark, the audit
  // log lines of its entries; the new transaction records and the new
  // pages, beyond every chain; then the company record's next free
  // numbers; then the links that put the entries on their chains; then
  // the pages' markers, totals and balances and the nominal totals (see
  // common/unfinished_write.h for what the integrity check makes of a
  // write-out stopped on the way).  A batch that is not written out (a
  // file error, the program ended) leaves its entries absent.  The entries
  // are written out in the order they were posted, so the books hold the
  // first rows of a file at every moment.
  //
  // `source` names the file the batch posts (for the mark and the
  // messages); SetBatchRows tells how many of its data rows the entries
  // held so far cover, so that each write-out's mark says which rows are
  // in the books before and after it.
  // A batch with a source keeps its mark from BeginBatch to EndBatch
  // (between write-outs it says which rows are in the books); BeginBatch
  // fails, with nothing written, when the mark cannot be written.
  Status BeginBatch(const std::string& source = "");
  void SetBatchRows(int rows) { rowsHeld_ = rows; }
  int BatchedRecords() const;  // new transaction records held
  Status FlushBatch();
  Status EndBatch();
  // The rows of the batch's file in the books once the integrity check has
  // settled a write-out that failed (the rows of the write-outs before, and
  // of the failed one when it got past its commit point).
  int RowsInBooks() const { return flushCommitted_ ? rowsFlushing_ : rowsFlushed_; }

 private:
  Status PostOne(const Posting& posting, const std::vector<AnalysisLine>& split, int partner, int& record);
  bool Failed() const;
  Status FileError() const;
  Status EnsurePages(int page);
  Status AppendEntries(int account, int page, std::vector<TranRecord>& records, int& first);
  Status FollowBalances(int pageRecord);
  Status RecomputeDates(PageRecord& page) const;
  Status AddToNominals(const std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>>& changes);
  Status WriteCompany();
  Status FindOnChain(int record, BookEntry& entry) const;
  // Runs one operation (which calls the public operation again, now inside
  // the batch) as a write-out of its own; inside an open batch each
  // operation runs as it stands.  An operation that fails before anything of it
  // reached the files leaves the books, the tables and this object as
  // they were; after a failure on the way (the mark stays, for the
  // integrity check) every later operation is refused.
  template <typename Body>
  Status Operation(const Body& body);
  // One write-out of the batch (FlushBatch).
  Status WriteOut();
  // The mark of a batch from a file between its write-outs: nothing is
  // being written, the rows written out so far are in the books.
  Status MarkSettled();
  void Log(const std::string& action, const std::string& text);
  void LogLines(const char* action, const std::vector<AnalysisLine>& lines);
  // A log line in two steps, so that its text is appended in place:
  // StartLogLine gives the line with its time, user and action (null when
  // there is no log), EndLogLine ends it and writes it (or leaves it in
  // the batch).
  std::string* StartLogLine(const std::string& action, std::size_t& start);
  void EndLogLine(std::string& line, std::size_t start);
  // The record transfers of the operations: through the batch while one
  // is open, else straight to the files (as GetTran, PutTran, ...).
  bool ReadTran(int record, TranRecord& tran) const;
  bool WriteTran(int record, const TranRecord& tran);
  bool ReadPage(int record, PageRecord& page) const;
  bool WritePage(int record, const PageRecord& page, bool newPage = false);
  void ReadNominal(int nominal, NominalRecord& record) const;
  bool WriteNominal(int nominal, const NominalRecord& record);

  // The records a batch holds (a single operation is a batch of its own);
  // filled by the reads too, hence mutable.
  mutable WriteBehind batch_;

  CompanyDetails details_;
  std::vector<ClosedYear> closedYears_;
  std::vector<int> accountPages_ = std::vector<int>(kAccountCount + 1, 0);
  int pagesOpened_ = 0;
  int ignoredAtOpen_ = 0;
  bool foundSound_ = false;  // CheckBeforeWriting found nothing since Open
  std::string logName_;
  std::string markName_;  // the unfinished-write mark; "" without a log
  std::string user_;
  bool stopped_ = false;  // a write-out failed on the way
  // Of the batch's write-outs: what reached the files of the last one
  // (anything at all; everything up to its commit point).
  bool flushWrote_ = false;
  bool flushCommitted_ = false;
  std::string source_;
  int rowsHeld_ = 0;      // rows of the source held or written
  int rowsFlushed_ = 0;   // rows written out completely
  int rowsFlushing_ = 0;  // rows once the current write-out is complete
};

// The halves of a transfer: byte 93 of each transaction record holds 'T'
// and bytes 94-95 the record of the other half (a 16-bit number); 0 for
// an entry that is not a transfer half.
constexpr char kTransferMark = 'T';
int TransferPartner(const TranRecord& tran);
void SetTransferPartner(TranRecord& tran, int partner);
// The transfer account: `stored` when it names an account in use, else
// the account of the chart with code `chartCode`, else 0.
int TransferAccount(int stored, const std::string& chartCode);


}  // namespace cashbook
