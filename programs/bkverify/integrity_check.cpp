#include "programs/bkverify/integrity_check.h"

#include "programs/bkverify/books_review.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/data_files.h"
#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook::bkverify {
namespace {

// Every report ends with the repair question.
constexpr const char* kRepairQuestion = "This error MAY be fixable : Press [F] to fix or [A] to abort";

// The texts of the two chains: the receipt chain and the payment chain
// report the same faults in their own words.
struct ChainTexts {
  const char* firstMarker;
  const char* lastMarker;
  const char* tally;
  const char* total;
  const char* vat;
  // The page's first-entry field names no entry of the chain; the chain is
  // found again from its last entry back along the previous links.
  const char* firstLink;
  // The walk left the chain before its last entry (a 0 link, a link to no
  // record, back into the chain, to a blank record or into another chain)
  // and the rest of the chain is joined on again from its last entry.
  const char* broken;
  // The chain's entries cannot be found: the page is left as it stands.
  const char* lost;
};

const ChainTexts kReceiptTexts = {
    "ERROR: FIRST RECEIPT MARKER NOT FLAGGED",
    "ERROR: LAST RECEIPT MARKER NOT FLAGGED",
    "ERROR: INCORRECT RECEIPT TALLY",
    "ERROR: RECEIPTS TOTAL HAS ERROR OF \x9C ",
    "ERROR: RECEIPTS VAT HAS ERROR OF \x9C ",
    "ERROR: FIRST RECEIPT LINK BROKEN",
    "ERROR: RECEIPT CHAIN BROKEN",
    "ERROR: RECEIPT CHAIN CANNOT BE REBUILT",
};

const ChainTexts kPaymentTexts = {
    "ERROR: FIRST PAYMENT MARKER NOT FLAGGED",
    "ERROR: LAST PAYMENT MARKER NOT FLAGGED",
    "ERROR: INCORRECT PAYMENT TALLY",
    "ERROR: PAYMENTS TOTAL HAS ERROR OF \x9C ",
    "ERROR: PAYMENTS VAT HAS ERROR OF \x9C ",
    "ERROR: FIRST PAYMENT LINK BROKEN",
    "ERROR: PAYMENT CHAIN BROKEN",
    "ERROR: PAYMENT CHAIN CANNOT BE REBUILT",
};

constexpr const char* kInvalidIdentity = "ERROR: INVALID I.D. ON TRANSACTION";
// An entry or analysis line names a nominal account that cannot exist; it
// is left out of the nominal totals.  The check cannot know which account
// was meant, so the entry has to be put right where it was posted.
constexpr const char* kInvalidNominal = "ERROR: INVALID NOMINAL ACCOUNT ON TRANSACTION";
// An entry or analysis line names a nominal account the chart does not
// hold: its amount would be in no account's total.
constexpr const char* kUnusedNominal = "ERROR: NOMINAL ACCOUNT NOT IN USE ON TRANSACTION";
// A split entry whose analysis link does not lead to its first line: it is
// linked again to the block of lines that carries its identity and adds
// up to its amounts, when there is one.
constexpr const char* kSplitLinkBroken = "ERROR: SPLIT ENTRY ANALYSIS LINK BROKEN";
constexpr const char* kSplitLinesBroken = "ERROR: SPLIT ENTRY ANALYSIS LINES BROKEN";
// The lines of a split add up to other amounts than its head: which is
// right only the posting can say.
constexpr const char* kSplitLinesDoNotAddUp = "ERROR: SPLIT ENTRY LINES DO NOT ADD UP TO THE ENTRY";
constexpr const char* kNotSplit = "ERROR: ANALYSIS LINK ON AN ENTRY THAT IS NOT SPLIT";
constexpr const char* kSplitLinesLost = "ERROR: SPLIT ENTRY ANALYSIS LINES NOT FOUND";
// Page records: a page of the chain that holds another page's number,
// account kind or digit; a link into another account's chain; a page
// record with nothing in it, whose entries and totals nothing on file can
// give back; a page file with no records for books that have entries.
constexpr const char* kInvalidPageIdentity = "ERROR: INVALID I.D. ON PAGE";
constexpr const char* kPreviousPageLink = "ERROR: INCORRECT PREVIOUS PAGE LINK";
constexpr const char* kPageLinkWrongPage = "ERROR: NEXT PAGE LINK LEADS TO ANOTHER PAGE";
constexpr const char* kPageLinkOtherAccount = "ERROR: NEXT PAGE LINK LEADS TO ANOTHER ACCOUNT";
constexpr const char* kBlankPage = "ERROR: PAGE RECORD IS BLANK AND CANNOT BE REBUILT";
constexpr const char* kBlankEmptyPage = "ERROR: PAGE RECORD IS BLANK";
constexpr const char* kTransactionFileEmpty = "ERROR: TRANSACTION FILE IS EMPTY AND CANNOT BE REBUILT";
constexpr const char* kPageFileEmpty = "ERROR: PAGE FILE IS EMPTY AND CANNOT BE REBUILT";
constexpr const char* kOpeningBalance = "ERROR: OPENING BALANCE HAS ERROR OF \x9C ";
// The question after a fault the check cannot repair from the files.
constexpr const char* kCannotRebuildQuestion = "The check cannot rebuild this : [C] to continue or [A] to abort";
// The question after it names the entry by its transaction number.
std::string PostingQuestion(const TranRecord& entry) {
  std::string number = TrimRight(TextOf(entry.transactionNumber));
  // The number is the file's text: shown on the message line, which takes
  // "~" for mark-up, only characters that are plainly part of a number.
  for (char& c : number) {
    if (static_cast<unsigned char>(c) < 32 || c == '~' || static_cast<unsigned char>(c) > 126) c = '?';
  }
  const std::string which = number.empty() ? "the entry" : "entry " + number;
  return "Correct " + which + " where it was posted : [C] to continue or [A] to abort";
}
// A page's next-page link that names no page of the file, or one that
// leads back to a page of the walk.
constexpr const char* kPageLinkOutOfRange = "ERROR: NEXT PAGE LINK OUT OF RANGE";
constexpr const char* kPageLinkLoops = "ERROR: NEXT PAGE LINK LEADS BACK";
// The company record's next-free numbers differ from the records the page
// and transaction files hold.
constexpr const char* kNextFreePage = "ERROR: INCORRECT NEXT FREE PAGE RECORD";
constexpr const char* kNextFreeTransaction = "ERROR: INCORRECT NEXT FREE TRANSACTION RECORD";
// Shown instead of the nominal check when a record of the walk could not be
// read, or a page chain had to be cut: the totals gathered would be short.
constexpr const char* kNominalsNotChecked =
    "Nominal totals NOT checked: a record could not be read - Press any key~B~";
// Repaired without a question; a check that only reports names it.
constexpr const char* kPageFieldsOutOfDate = "PAGE DATES OR CLOSING BALANCE OUT OF DATE";
constexpr const char* kNominalTotal = "ERROR: NOMINAL TOTAL HAS ERROR OF \x9C ";
constexpr const char* kNominalVat = "ERROR: NOMINAL VAT HAS ERROR OF \x9C ";

// The page counter while the unpresented-items record is examined.
constexpr int kUnpresentedPass = -1;

// Nominal check totals are indexed by nominal account number 0 to 500.
constexpr int kNominalSlots = kNominalCount + 1;

// Money fields on file are 32-bit; sums are kept the same width, wrapping
// as the stored fields would, so that a repaired field compares equal to
// its sum on the next run.
std::int32_t AddPence(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t SubtractPence(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// Working state of one run of the check.
struct IntegrityCheckState {
  // The account being examined: number 1 to 10, kind letter, digit, row.
  int account = 0;
  char kind = 'B';
  char digit = '1';
  int row = 0;
  // -1 for the unpresented-items record, otherwise the page number 1, 2 ...
  int pageCounter = 0;
  int pageRecord = 0;
  PageRecord page{};
  TranRecord entry{};
  char chain = 'R';
  int current = 0;
  // Entries actually found on the chains of the page.
  int receiptCount = 0;
  int paymentCount = 0;
  std::int32_t receiptsTotal = 0;
  std::int32_t receiptsVat = 0;
  std::int32_t paymentsTotal = 0;
  std::int32_t paymentsVat = 0;
  // Earliest and latest entry dates of the page; the first entry analysed
  // on a page sets the earliest date.
  std::int32_t earliestDate = 0;
  std::int32_t latestDate = 0;
  bool pageHasEntry = false;
  // Closing balance of the page examined just before.
  std::int32_t carriedBalance = 0;
  // Computed gross total and VAT per nominal account 0 to 500.
  std::array<std::int32_t, kNominalSlots> nominalTotals{};
  std::array<std::int32_t, kNominalSlots> nominalVat{};
  int correctedErrors = 0;
  // Errors reported that the check cannot repair.
  int uncorrectedErrors = 0;
  // Transaction records met on the walk of a chain and on the walk of an
  // analysis block: a record is visited on the current walk when its mark
  // equals the walk's number.  Two sets, so that a record on both (damaged
  // data) cannot wipe out the chain walk's marks.
  struct Walk {
    std::vector<int> marks;
    int number = 0;
  };
  Walk chainWalk;
  Walk analysisWalk;
  // A record of the page could not be read (its read failed and the
  // bookkeeper chose Ignore).  The page is then left as it stands: its
  // chains are known only in part, and a repair would write guesses, or
  // the previous record's content, over the books.
  bool pageUnreadable = false;
  // Some record could not be read during the walk, or a page chain had to
  // be cut, so the gathered nominal totals are incomplete and are not
  // compared.
  bool walkIncomplete = false;
  // The page holds what the check cannot rebuild: it is left as it
  // stands (no repair of its dates and closing balance).
  bool pageLeftAsItIs = false;
  // The closing balance of the page before is known (it is not when that
  // page could not be read or rebuilt): only then is the opening balance
  // compared.
  bool carriedKnown = true;
  // Nominal accounts 1 to 500 in use in the nominal file.
  std::array<bool, kNominalSlots> nominalInUse{};
  // The chains the records of the transaction file name, by account, page
  // number and chain (read once before the walk): a blank page record, or
  // a chain's stale fields, that no record names held nothing.
  std::vector<bool> chainsNamed;
  // Of each record, what the analysis lines are found from, while the
  // first pass reads the file.
  struct Links {
    std::int16_t nominalAccount = 0;
    std::int16_t analysisLink = 0;
    std::array<char, 5> transactionNumber{};
  };
  std::vector<Links> links;
  // Of each record, what the books review sums and follows, kept from the
  // same pass: while nothing is written to the transaction file the
  // review takes them from here instead of reading the records again.
  std::vector<ReviewEntry> reviewEntries;
  // The first pass was made as the file was first read, and nothing was
  // written to the transaction file since.
  bool transactionsNoted = false;
  // The records that are analysis lines of a split head (reached from a
  // head's analysis link and carrying its transaction number): never
  // entries of a chain, whatever identity they carry.
  std::vector<bool> analysisLines;
  // The page record examined before the current one on the account's
  // chain; 0 on page 1.
  int previousPageRecord = 0;
  // The progress line of the account being examined.
  std::optional<ColouredLine> progress;
  int progressAccount = 0;
  // When the line was last drawn (console time of day), and whether its
  // numbers have moved on since.
  double progressDrawnAt = -1;
  bool progressBehind = false;
  // A check that only reports: each discrepancy is collected here with
  // where it was found, and nothing is written to the files.
  std::vector<std::string>* findings = nullptr;
  // A transaction or page record was written (a repair).
  bool booksWritten = false;
  // Before the walk the books held no lone transfer half: unless a repair
  // wrote the books since, the review need not look for them again.
  bool noLoneHalves = false;
};

bool ReportOnly(const IntegrityCheckState& check) { return check.findings != nullptr; }

// Where the check is, for a collected finding.
std::string Location(const IntegrityCheckState& check) {
  std::string text = check.kind == 'B' ? "BANK ACCOUNT " : "CASH ACCOUNT ";
  text += check.digit;
  if (check.pageCounter == -1) {
    text += " UNPRESENTED ITEMS";
  } else {
    text += " PAGE " + std::to_string(check.pageCounter);
  }
  return text;
}

// The repairs: written only when the check may repair.
void WriteTran(IntegrityCheckState& check, int number, const TranRecord& record) {
  if (ReportOnly(check)) return;
  check.booksWritten = true;
  PutTran(number, record);
}
void WritePage(IntegrityCheckState& check, int number, const PageRecord& record) {
  if (ReportOnly(check)) return;
  check.booksWritten = true;
  PutPageOrUp(number, record);
}
void WriteNominal(const IntegrityCheckState& check, int number, const NominalRecord& record) {
  if (!ReportOnly(check)) PutNominal(number, record);
}

// A chain can hold no more entries than the transaction file has records;
// a walk that gets that far without reaching a 0 link goes round a cycle.
// (Each walk also ends at the first record it meets again, so this is only
// the last resort.)
int WalkLimit() { return Shared().tranRecordCount; }

bool NamesTransaction(int record) { return record >= 1 && record <= Shared().tranRecordCount; }

using Walk = IntegrityCheckState::Walk;

constexpr int kPageNumbers = 32768;

std::size_t ChainKey(int account, int pageNumber, char chain) {
  return (static_cast<std::size_t>(account) * kPageNumbers + static_cast<std::size_t>(pageNumber)) * 2 +
         (chain == 'P' ? 1 : 0);
}

int AccountOf(char kind, char digit) {
  for (int account = 1; account <= kAccountCount; ++account) {
    if (kind == AccountKind(account) && digit == AccountDigit(account)) return account;
  }
  return 0;
}

// The first pass over the transaction file, before the walk: which chains
// its records name, and which records are analysis lines (the records of
// a head's block from its analysis link on that carry the head's
// transaction number, the first with no previous line).
void StartTransactionPass(IntegrityCheckState& check) {
  const int count = Shared().tranRecordCount;
  check.chainsNamed.assign(static_cast<std::size_t>(kAccountCount + 1) * kPageNumbers * 2, false);
  check.analysisLines.assign(static_cast<std::size_t>(count) + 1, false);
  check.links.assign(static_cast<std::size_t>(count) + 1, IntegrityCheckState::Links{});
  check.reviewEntries.assign(static_cast<std::size_t>(count) + 1, ReviewEntry{});
}

// One record of the pass, as read.
void NoteTransaction(IntegrityCheckState& check, int record, const TranRecord& entry) {
  if (record < 1 || static_cast<std::size_t>(record) >= check.links.size()) return;
  check.links[static_cast<std::size_t>(record)] = {entry.nominalAccount, entry.analysisLink, entry.transactionNumber};
  check.reviewEntries[static_cast<std::size_t>(record)] = ReviewEntryOf(entry);
  const int account = AccountOf(entry.accountKind, entry.accountDigit);
  // Items carried from last year (page -1) name the unpresented-items
  // record's chains, kept under page 0.
  const int pageNumber = entry.pageNumber == -1 ? 0 : entry.pageNumber;
  if (account != 0 && pageNumber >= 0 && (entry.chain == 'R' || entry.chain == 'P')) {
    check.chainsNamed[ChainKey(account, pageNumber, entry.chain)] = true;
  }
}

// The analysis lines, from the records noted.
void FinishTransactionPass(IntegrityCheckState& check) {
  const int count = static_cast<int>(check.links.size()) - 1;
  const auto& records = check.links;
  // A head is analysed to account -1; a line never is.
  for (int head = 1; head <= count; ++head) {
    const IntegrityCheckState::Links& entry = records[static_cast<std::size_t>(head)];
    const int first = entry.analysisLink;
    if (entry.nominalAccount != -1 || first < 1 || first > count || first == head) continue;
    for (int line = first; line < first + kAnalysisBlock && line <= count; ++line) {
      const IntegrityCheckState::Links& record = records[static_cast<std::size_t>(line)];
      if (line == head || (record.nominalAccount == -1 && record.analysisLink > 0) ||
          record.transactionNumber != entry.transactionNumber) {
        break;
      }
      check.analysisLines[static_cast<std::size_t>(line)] = true;
    }
  }
  check.links = {};
}

// The pass record by record (a record that cannot be read counts as
// blank).
void ReadTransactionFile(IntegrityCheckState& check) {
  StartTransactionPass(check);
  const int count = Shared().tranRecordCount;
  for (int record = 1; record <= count; ++record) {
    TranRecord entry;
    if (GetTran(record, entry)) NoteTransaction(check, record, entry);
  }
  FinishTransactionPass(check);
}

bool ChainNamed(const IntegrityCheckState& check, int account, int pageNumber, char chain) {
  if (pageNumber == -1) pageNumber = 0;
  return pageNumber >= 0 && pageNumber < kPageNumbers && !check.chainsNamed.empty() &&
         check.chainsNamed[ChainKey(account, pageNumber, chain)];
}

bool EntriesNamePage(const IntegrityCheckState& check, int account, int pageNumber) {
  if (pageNumber < 1) return false;
  return ChainNamed(check, account, pageNumber, 'R') || ChainNamed(check, account, pageNumber, 'P');
}

bool IsAnalysisLine(const IntegrityCheckState& check, int record) {
  return record >= 1 && static_cast<std::size_t>(record) < check.analysisLines.size() &&
         check.analysisLines[static_cast<std::size_t>(record)];
}

// Starts a new walk over a chain or an analysis block.
void StartWalk(Walk& walk) {
  if (walk.marks.empty()) walk.marks.assign(static_cast<std::size_t>(Shared().tranRecordCount) + 1, 0);
  ++walk.number;
}

// Marks a record as visited on the walk; false when it was already.
// Numbers outside the file are never marked (they read as blank records).
bool Visit(Walk& walk, int record) {
  if (!NamesTransaction(record)) return true;
  int& mark = walk.marks[static_cast<std::size_t>(record)];
  if (mark == walk.number) return false;
  mark = walk.number;
  return true;
}

bool Visited(const Walk& walk, int record) {
  return NamesTransaction(record) && walk.marks[static_cast<std::size_t>(record)] == walk.number;
}

// The progress line follows every entry, but it is drawn at most once in
// kProgressInterval while the walk runs: a terminal shows the screen only
// every few hundredths of a second, so the numbers of the entries between
// two draws could never be seen, and drawing them was half the check's
// work.  It is drawn whole at the end of each account and before any
// question, so that every screen anyone sees shows the numbers as they
// stand.  Its layout stays for the whole account, so it is read from its
// mark-up once per account and then only its numbers are written into the
// cells.
constexpr double kProgressInterval = 0.02;

void DrawProgress(IntegrityCheckState& check) {
  if (!check.progress || check.progressAccount != check.account) {
    check.progress.emplace(ProgressLineText(check.account, 0, 0, 0, 0, 0));
    check.progressAccount = check.account;
  }
  SetProgressNumbers(*check.progress, check.pageCounter, check.receiptCount, check.page.receiptTally,
                     check.paymentCount, check.page.paymentTally);
  check.progress->Draw(check.row, 11);
  check.progressBehind = false;
}

void ShowProgress(IntegrityCheckState& check) {
  const double now = platform::CurrentConsole().TimeOfDay();
  // The clock of a headless run stands still while the check runs; the
  // time of day also starts again at midnight.
  if (check.progressDrawnAt >= 0 && now >= check.progressDrawnAt && now - check.progressDrawnAt < kProgressInterval) {
    check.progressBehind = true;
    return;
  }
  check.progressDrawnAt = now;
  DrawProgress(check);
}

// Brings the progress line up to date before the screen is looked at.
void CatchUpProgress(IntegrityCheckState& check) {
  if (check.progressBehind) DrawProgress(check);
}

// Shows a discrepancy and asks whether to repair it.  Returns when the
// bookkeeper lets it be repaired (F, or Escape, which the answer always
// accepts); the caller then makes the repair.  A ends the program at once.
void ReportError(IntegrityCheckState& check, const std::string& message, const std::string& where = "") {
  if (ReportOnly(check)) {
    check.findings->push_back((where.empty() ? Location(check) : where) + ": " + message);
    ++check.correctedErrors;
    return;
  }
  CatchUpProgress(check);
  ShowMessage(message + " - Press any key~B~");
  GetKey();
  ShowMessage(kRepairQuestion);
  const std::string answer = GetAnswer("FA~");
  if (answer == "A") {
    MoveCursor(24, 1);
    platform::EndPackage(platform::kExitAborted);
  }
  ++check.correctedErrors;
}

// Shows a discrepancy of the current entry (for an analysis line, of its
// head) that the check cannot repair and says where it must be put right.
// It is not counted as corrected; A ends the program at once.
void ReportUncorrectable(IntegrityCheckState& check, const std::string& message) {
  if (ReportOnly(check)) {
    check.findings->push_back(Location(check) + " TRANSACTION " + TrimRight(TextOf(check.entry.transactionNumber)) +
                              ": " + message + " (to correct where it was posted)");
    ++check.uncorrectedErrors;
    return;
  }
  CatchUpProgress(check);
  ShowMessage(message + " - Press any key~B~");
  GetKey();
  ShowMessage(PostingQuestion(check.entry));
  const std::string answer = GetAnswer("CA~");
  if (answer == "A") {
    MoveCursor(24, 1);
    platform::EndPackage(platform::kExitAborted);
  }
  ++check.uncorrectedErrors;
}

// Shows a fault that nothing left on file can repair (a blank page record,
// an empty page file, a chain whose entries cannot be found): what it
// holds is left as it stands, and the nominal totals, which would be built
// without it, are not compared.  Not counted as corrected; A ends the
// program at once.
void ReportCannotRebuild(IntegrityCheckState& check, const std::string& message, const std::string& where = "") {
  check.walkIncomplete = true;
  if (ReportOnly(check)) {
    check.findings->push_back((where.empty() ? Location(check) : where) + ": " + message);
    ++check.uncorrectedErrors;
    return;
  }
  CatchUpProgress(check);
  ShowMessage(message + " - Press any key~B~");
  GetKey();
  ShowMessage(kCannotRebuildQuestion);
  const std::string answer = GetAnswer("CA~");
  if (answer == "A") {
    MoveCursor(24, 1);
    platform::EndPackage(platform::kExitAborted);
  }
  ++check.uncorrectedErrors;
}

// Reads the current entry and makes its identity agree with the page and
// chain it hangs on.  Entries with a negative analysis link are not
// compared.
// `read`: the entry is in check.entry already, just read from the file.
void ValidateEntry(IntegrityCheckState& check, bool read = false) {
  if (!read && !GetTran(check.current, check.entry)) {
    check.pageUnreadable = check.walkIncomplete = true;
    check.entry = TranRecord{};
    return;
  }
  TranRecord& entry = check.entry;
  if (entry.analysisLink < 0) return;
  const bool differs = (check.pageCounter > 0 && check.pageCounter != entry.pageNumber) ||
                       entry.chain != check.chain || entry.accountKind != check.kind ||
                       entry.accountDigit != check.digit;
  if (!differs) return;
  ReportError(check, kInvalidIdentity, Location(check) + " TRANSACTION " + std::to_string(check.current));
  if (check.pageCounter > 0) entry.pageNumber = static_cast<std::int16_t>(check.pageCounter);
  entry.chain = check.chain;
  entry.accountKind = check.kind;
  entry.accountDigit = check.digit;
  WriteTran(check, check.current, entry);
}

// Adds an amount to the nominal check totals; a nominal account number
// outside 1 to 500 is reported and left out, one the chart does not hold
// is reported (its total is not compared).
void AddToNominal(IntegrityCheckState& check, int nominalAccount, std::int32_t gross, std::int32_t vat) {
  if (nominalAccount < 1 || nominalAccount > kNominalCount) {
    ReportUncorrectable(check, kInvalidNominal);
    return;
  }
  if (!check.nominalInUse[static_cast<std::size_t>(nominalAccount)]) ReportUncorrectable(check, kUnusedNominal);
  check.nominalTotals[nominalAccount] = AddPence(check.nominalTotals[nominalAccount], gross);
  check.nominalVat[nominalAccount] = AddPence(check.nominalVat[nominalAccount], vat);
}

// Whether record `link` is the first analysis line of the split head
// `head` (record `headRecord`): it carries the head's transaction number
// (and, when `withIdentity`, its page, chain and account), it has no
// previous line, and it is not blank (the unused lines of a block are).
bool FirstLineOf(const TranRecord& head, int headRecord, int link, bool withIdentity, TranRecord& line,
                 bool withoutPrevious = true) {
  if (!NamesTransaction(link) || link == headRecord) return false;
  if (!GetTran(link, line)) return false;
  if (withIdentity && (line.pageNumber != head.pageNumber || line.chain != head.chain ||
                       line.accountKind != head.accountKind || line.accountDigit != head.accountDigit)) {
    return false;
  }
  return line.transactionNumber == head.transactionNumber && (!withoutPrevious || line.previous == 0) &&
         (line.nominalAccount != 0 || line.gross != 0 || line.vat != 0);
}

// Whether the lines from `link` on (along their next links, at most a
// block) add up to the head's gross amount and VAT.
bool LinesAddUpToHead(const TranRecord& head, int headRecord, int link) {
  std::int32_t gross = 0;
  std::int32_t vat = 0;
  for (int steps = 0; link != 0 && link != headRecord && steps < kAnalysisBlock; ++steps) {
    TranRecord line{};
    if (!NamesTransaction(link) || !GetTran(link, line)) return false;
    gross = AddPence(gross, line.gross);
    vat = AddPence(vat, line.vat);
    link = line.next;
  }
  return gross == head.gross && vat == head.vat;
}

// Checks the analysis link of the split head in check.entry.  A link that
// leads to the head's first line is kept.  Otherwise the head's lines are
// looked for: in the record after the head (where a posting puts them),
// in the records one bit away from the damaged link, and then anywhere in
// the file; a block is taken only when its first line belongs to the head
// and its lines add up to the head's amounts.  Found: reported and, when
// let, linked.  Not found: reported as not rebuildable, and false (the
// entry then counts in no nominal total).  A head without a link whose
// lines cannot be found goes on as an entry of its own (nominal -1, which
// is reported as invalid).
bool RelinkSplit(IntegrityCheckState& check) {
  TranRecord& head = check.entry;
  const int link = head.analysisLink;
  TranRecord line{};
  if (link > 0 && FirstLineOf(head, check.current, link, false, line)) {
    if (line.analysisLink != 0) {
      ReportError(check, kSplitLinesBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
      line.analysisLink = 0;
      WriteTran(check, link, line);
    }
    return true;
  }
  // The head's own first line with a damaged previous link: its lines add
  // up to the head.  The link is put right.
  if (link > 0 && FirstLineOf(head, check.current, link, false, line, false) &&
      LinesAddUpToHead(head, check.current, link)) {
    ReportError(check, kSplitLinesBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
    line.previous = 0;
    line.analysisLink = 0;
    WriteTran(check, link, line);
    return true;
  }
  auto fits = [&](int candidate) {
    return FirstLineOf(head, check.current, candidate, true, line) &&
           LinesAddUpToHead(head, check.current, candidate);
  };
  int found = 0;
  if (fits(check.current + 1)) found = check.current + 1;
  for (int bit = 0; found == 0 && link > 0 && bit < 15; ++bit) {
    const int candidate = link ^ (1 << bit);
    if (fits(candidate)) found = candidate;
  }
  for (int record = 1; found == 0 && record <= Shared().tranRecordCount; ++record) {
    if (fits(record)) found = record;
  }
  if (found == 0) {
    if (link == 0) return true;
    // An entry analysed to an account of its own (a split head's account
    // is -1) with no lines anywhere: it is no split, its link is damaged.
    if (head.nominalAccount != -1) {
      ReportError(check, kNotSplit, Location(check) + " TRANSACTION " + std::to_string(check.current));
      head.analysisLink = 0;
      WriteTran(check, check.current, head);
      return true;
    }
    ReportCannotRebuild(check, kSplitLinesLost,
                        Location(check) + " TRANSACTION " + std::to_string(check.current));
    return false;
  }
  ReportError(check, kSplitLinkBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
  if (line.analysisLink != 0 && GetTran(found, line)) {
    line.analysisLink = 0;
    WriteTran(check, found, line);
  }
  head.analysisLink = static_cast<std::int16_t>(found);
  if (head.nominalAccount != -1) head.nominalAccount = -1;
  WriteTran(check, check.current, head);
  return true;
}

// Takes the current entry into the page's dates and, outside the
// unpresented-items pass, into the nominal check totals: its own nominal
// account, or the accounts of its analysis lines for a split entry.
void AnalyseEntry(IntegrityCheckState& check) {
  if (check.pageUnreadable) return;
  const std::int32_t date = check.entry.date;
  if (!check.pageHasEntry || date < check.earliestDate) check.earliestDate = date;
  if (date > check.latestDate) check.latestDate = date;
  check.pageHasEntry = true;
  // Items carried from last year were counted in last year's totals.
  if (check.pageCounter == kUnpresentedPass) return;

  // A split head (nominal account -1) that lost its analysis link, and a
  // link that does not lead to the head's first line, are linked again to
  // the head's lines when they can be found.
  const bool splitHead = check.entry.analysisLink > 0 || check.entry.nominalAccount == -1;
  if (splitHead && !RelinkSplit(check)) return;
  // A negative link leads to no lines: the entry stands for itself.
  if (check.entry.analysisLink <= 0) {
    AddToNominal(check, check.entry.nominalAccount, check.entry.gross, check.entry.vat);
    return;
  }
  TranRecord line{};
  int link = check.entry.analysisLink;
  int visited = 0;
  // The block's own walk: a line linked back to a line already added, or
  // to its head, ends it, so that each line counts once.
  StartWalk(check.analysisWalk);
  Visit(check.analysisWalk, check.current);
  const TranRecord head = check.entry;
  // Whether record `record` is the line that follows `lineRecord` in the
  // head's block: the head's transaction number, linked back, not blank.
  auto followsInBlock = [&](int record, int lineRecord, TranRecord& following) {
    return NamesTransaction(record) && !Visited(check.analysisWalk, record) && GetTran(record, following) &&
           following.previous == lineRecord && following.transactionNumber == head.transactionNumber &&
           following.analysisLink == 0 && (following.nominalAccount != 0 || following.gross != 0 || following.vat != 0);
  };
  int lineRecord = 0;
  std::int32_t linesGross = 0;
  std::int32_t linesVat = 0;
  for (;;) {
    if (link == 0) {
      // The lines end.  Short of the head's amounts, with the next line of
      // the block linked back to the last one: a 0 link cut them off.
      TranRecord following{};
      if (lineRecord == 0 || (linesGross == head.gross && linesVat == head.vat) ||
          !followsInBlock(lineRecord + 1, lineRecord, following)) {
        break;
      }
      ReportError(check, kSplitLinesBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
      line.next = static_cast<std::int16_t>(lineRecord + 1);
      WriteTran(check, lineRecord, line);
      link = lineRecord + 1;
    }
    // A line linked back to its head or to a line already added, to no
    // record or to a record that is not the head's next line: the line
    // after it in the block, when it follows this one, is linked on again;
    // otherwise the lines end here.
    TranRecord candidate{};
    bool good = lineRecord == 0 || (NamesTransaction(link) && !Visited(check.analysisWalk, link) &&
                                    GetTran(link, candidate) && candidate.transactionNumber == head.transactionNumber &&
                                    (candidate.nominalAccount != 0 || candidate.gross != 0 || candidate.vat != 0));
    // A line of the head whose previous link or own analysis link is
    // damaged: put right.
    if (good && lineRecord != 0 && (candidate.previous != lineRecord || candidate.analysisLink != 0)) {
      ReportError(check, kSplitLinesBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
      candidate.previous = static_cast<std::int16_t>(lineRecord);
      candidate.analysisLink = 0;
      WriteTran(check, link, candidate);
    }
    if (!good) {
      TranRecord following{};
      const bool follows = followsInBlock(lineRecord + 1, lineRecord, following);
      ReportError(check, kSplitLinesBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
      link = follows ? lineRecord + 1 : 0;
      line.next = static_cast<std::int16_t>(link);
      WriteTran(check, lineRecord, line);
      if (link == 0) break;
    }
    Visit(check.analysisWalk, link);
    if (!GetTran(link, line)) {
      check.pageUnreadable = check.walkIncomplete = true;
      break;
    }
    AddToNominal(check, line.nominalAccount, line.gross, line.vat);
    linesGross = AddPence(linesGross, line.gross);
    linesVat = AddPence(linesVat, line.vat);
    lineRecord = link;
    link = line.next;
    if (++visited >= kAnalysisBlock || visited >= WalkLimit()) {
      if (link != 0) {
        ReportError(check, kSplitLinesBroken, Location(check) + " TRANSACTION " + std::to_string(check.current));
        line.next = 0;
        WriteTran(check, lineRecord, line);
      }
      break;
    }
  }
  if (!check.pageUnreadable && (linesGross != head.gross || linesVat != head.vat)) {
    ReportUncorrectable(check, kSplitLinesDoNotAddUp);
  }
  if (check.pageUnreadable) return;
  ValidateEntry(check);
}

// The fields of one chain of the page.
struct ChainFields {
  std::int16_t& first;
  std::int16_t& last;
  std::int16_t& tally;
  std::int32_t& total;
  std::int32_t& vat;
};

// Reports a money field that differs from its computed sum and, when let,
// stores the sum and writes the page.
void CheckPageMoney(IntegrityCheckState& check, std::int32_t& field, std::int32_t computed, const char* prefix) {
  if (field == computed) return;
  ReportError(check, MoneyErrorText(prefix, field, computed));
  field = computed;
  WritePage(check, check.pageRecord, check.page);
}

// Whether an entry read from the file carries the identity of the chain
// being walked.
// (Items carried from last year, on the unpresented-items record, have
// the page number -1.)
bool OnThisChain(const IntegrityCheckState& check, const TranRecord& entry) {
  return entry.pageNumber == check.pageCounter && entry.chain == check.chain && entry.accountKind == check.kind &&
         entry.accountDigit == check.digit;
}

// Whether record `record`, read into `entry`, is an entry of the chain
// being walked: it carries the chain's identity and is no analysis line
// (the lines of a split carry their head's identity).
bool EntryOfThisChain(const IntegrityCheckState& check, int record, const TranRecord& entry) {
  return OnThisChain(check, entry) && !IsAnalysisLine(check, record);
}

bool IsBlankEntry(const TranRecord& entry) { return EncodeRecord(entry) == RecordBytes<TranRecord>{}; }

// Walks a chain backwards from `start` along the previous links, to join a
// broken chain again from what its entries still say.  Each record met
// must be an entry of this chain that the chain's walk has not met and
// that is not met twice, and its next link must lead to the record walked
// from (for `start`: to `startNext`).  Returns the first record whose
// previous link is `stop` or, when it is not 0, `alsoStop`; 0 when the
// links do not agree or the walk reaches the head (a previous link of 0)
// before.
int WalkBack(IntegrityCheckState& check, int start, int startNext, int stop, int alsoStop) {
  Walk& back = check.analysisWalk;
  StartWalk(back);
  int record = start;
  int after = startNext;
  for (int steps = 0; steps < WalkLimit(); ++steps) {
    if (!NamesTransaction(record) || Visited(check.chainWalk, record) || !Visit(back, record)) return 0;
    TranRecord entry{};
    if (!GetTran(record, entry) || !EntryOfThisChain(check, record, entry) || entry.next != after) return 0;
    if (entry.previous == stop || (alsoStop != 0 && entry.previous == alsoStop)) return record;
    if (entry.previous == 0) return 0;
    after = record;
    record = entry.previous;
  }
  return 0;
}

// The first entry of a chain that neither the page's first-entry nor its
// last-entry field leads to, found among the records of the file: an
// entry of this chain with no previous entry from which the next links
// (each entry linked back to the one before) lead through exactly as many
// entries as the page's tally says, adding up to its total and VAT.
// Returns it when exactly one record does so, else 0.
int FindChainByScan(IntegrityCheckState& check, int tally, std::int32_t total, std::int32_t vat) {
  if (tally <= 0) return 0;
  int found = 0;
  Walk& walk = check.analysisWalk;
  for (int record = 1; record <= Shared().tranRecordCount; ++record) {
    TranRecord entry{};
    if (!GetTran(record, entry) || !EntryOfThisChain(check, record, entry) || entry.previous != 0) continue;
    StartWalk(walk);
    Visit(walk, record);
    int count = 1;
    std::int32_t gross = entry.gross;
    std::int32_t tax = entry.vat;
    int at = record;
    bool whole = true;
    while (entry.next != 0 && whole) {
      const int next = entry.next;
      if (count >= tally || !NamesTransaction(next) || !Visit(walk, next)) {
        whole = false;
        break;
      }
      if (!GetTran(next, entry) || !EntryOfThisChain(check, next, entry) || entry.previous != at) {
        whole = false;
        break;
      }
      gross = AddPence(gross, entry.gross);
      tax = AddPence(tax, entry.vat);
      ++count;
      at = next;
    }
    if (!whole || count != tally || gross != total || tax != vat) continue;
    if (found != 0) return 0;
    found = record;
  }
  return found;
}

// Walks one chain of the page (check.chain 'R' or 'P') and checks its
// first entry's previous link, its last marker, tally, total and VAT.
//
// The walk follows the next links while they lead to an entry of this
// chain: one that carries the chain's identity, or whose previous link
// leads back to the entry before (an entry whose identity alone is
// damaged, which the identity repair puts right).  A link to an entry of
// another chain (or of no chain: a blank record) is never followed: its
// entries would be taken over and given back on every later check.  Where
// the walk stops before the page's last entry, or a link passes over
// entries of the chain, the rest of the chain is joined on again from the
// last entry (or from the entry linked to) back along the previous links,
// when those and the next links agree; a first-entry field that names no
// first entry is found again the same way, or, when the last-entry field
// leads nowhere either, from the one chain of the file that holds the
// page's tally, total and VAT.
void CheckChain(IntegrityCheckState& check, const ChainTexts& texts) {
  const bool receipts = check.chain == 'R';
  PageRecord& page = check.page;
  ChainFields fields = receipts ? ChainFields{page.firstReceipt, page.lastReceipt, page.receiptTally,
                                              page.receiptsTotal, page.receiptsVat}
                                : ChainFields{page.firstPayment, page.lastPayment, page.paymentTally,
                                              page.paymentsTotal, page.paymentsVat};
  int& count = receipts ? check.receiptCount : check.paymentCount;
  std::int32_t& total = receipts ? check.receiptsTotal : check.paymentsTotal;
  std::int32_t& vat = receipts ? check.receiptsVat : check.paymentsVat;
  total = 0;
  vat = 0;
  StartWalk(check.chainWalk);

  // The first entry: the page's field, when it names the first entry of
  // the chain.
  int first = fields.first;
  int head = 0;  // the first entry found from the other links, 0 if none
  bool firstUsable = false;
  if (NamesTransaction(first)) {
    TranRecord entry{};
    if (!GetTran(first, entry)) {
      check.pageUnreadable = check.walkIncomplete = true;
      return;
    }
    if (EntryOfThisChain(check, first, entry)) {
      // An entry in the middle of the chain: the entries before it are
      // found back along the previous links.
      head = entry.previous != 0 ? WalkBack(check, entry.previous, first, 0, 0) : 0;
      firstUsable = head == 0;
    } else if (entry.previous == 0 && !IsBlankEntry(entry) && !IsAnalysisLine(check, first)) {
      // An entry of another identity with no previous entry: this chain's
      // first entry with its identity damaged when the rest of the chain
      // leads back to it (or it is the chain's only entry and holds its
      // figures); otherwise the first entry of another chain.
      const bool only = first == fields.last && entry.next == 0 && fields.tally == 1 &&
                        fields.total == entry.gross && fields.vat == entry.vat;
      firstUsable = only || (first != fields.last && WalkBack(check, fields.last, 0, first, 0) != 0);
      if (!firstUsable) head = WalkBack(check, fields.last, 0, 0, 0);
    } else {
      // A blank record, an analysis line or an entry of another chain: the
      // chain starts after it when the last entry leads back to it.
      head = WalkBack(check, fields.last, 0, 0, IsBlankEntry(entry) ? first : 0);
    }
  } else if (first != 0 || fields.last != 0) {
    head = WalkBack(check, fields.last, 0, 0, 0);
  }
  if (!firstUsable && head == 0 && fields.tally > 0) {
    head = FindChainByScan(check, fields.tally, fields.total, fields.vat);
  }
  if (!firstUsable && head == 0) {
    // No entry of the chain can be found.  When the page's tally or totals
    // say it has entries and records of the file name the chain, they are
    // somewhere, unknown: nothing is made up.  Otherwise the chain is
    // empty, and as for every empty chain its last-entry field, tally and
    // totals are not compared; a first-entry field that names no entry is
    // put to 0.
    const bool figures = fields.tally != 0 || fields.total != 0 || fields.vat != 0;
    if (figures && ChainNamed(check, check.account, check.pageCounter, check.chain)) {
      ReportCannotRebuild(check, texts.lost);
      check.pageLeftAsItIs = true;
      return;
    }
    if (first != 0) {
      ReportError(check, texts.firstLink);
      fields.first = 0;
      WritePage(check, check.pageRecord, page);
    }
    return;
  }
  if (!firstUsable) {
    ReportError(check, texts.firstLink);
    fields.first = static_cast<std::int16_t>(head);
    WritePage(check, check.pageRecord, page);
    first = head;
  }

  count = 1;
  check.current = first;
  Visit(check.chainWalk, check.current);
  ValidateEntry(check);
  if (check.pageUnreadable) return;
  if (check.entry.previous != 0) {
    ReportError(check, texts.firstMarker);
    check.entry.previous = 0;
    WriteTran(check, check.current, check.entry);
  }
  AnalyseEntry(check);
  if (check.pageUnreadable) return;
  total = check.entry.gross;
  vat = check.entry.vat;
  // Set when the last entry's next link leads back to an entry of the
  // chain, to a record the file does not hold or to a record of no chain
  // or another chain: the chain ends there, and the last-marker repair
  // makes that entry the last.
  bool linkBeyondChain = false;
  for (;;) {
    ShowProgress(check);
    int next = check.entry.next;
    bool rejected = false;  // `next` is a record, but not of this chain
    bool usable = false;
    int passedOver = 0;     // the first of entries the link passes over
    TranRecord entry{};     // record `next` as read
    if (next != 0 && NamesTransaction(next) && !Visited(check.chainWalk, next)) {
      if (!GetTran(next, entry)) {
        check.pageUnreadable = check.walkIncomplete = true;
        return;
      }
      usable = EntryOfThisChain(check, next, entry) ||
               (entry.previous == check.current && !IsBlankEntry(entry) && !IsAnalysisLine(check, next));
      rejected = !usable;
      if (usable && entry.previous != check.current && entry.previous != 0) {
        passedOver = WalkBack(check, entry.previous, next, check.current, 0);
      }
    }
    if (next == 0 && check.current == fields.last) break;
    if (!usable || passedOver != 0) {
      const int tail = passedOver != 0 ? passedOver
                                       : WalkBack(check, fields.last, 0, check.current, rejected ? next : 0);
      if (tail == 0) {
        linkBeyondChain = next != 0;
        break;
      }
      ReportError(check, texts.broken);
      check.entry.next = static_cast<std::int16_t>(tail);
      WriteTran(check, check.current, check.entry);
      if (!GetTran(tail, entry)) {
        check.pageUnreadable = check.walkIncomplete = true;
        return;
      }
      if (entry.previous != check.current) {
        entry.previous = static_cast<std::int16_t>(check.current);
        WriteTran(check, tail, entry);
      }
      next = tail;
    }
    // More entries than the file has records: the last resort against a
    // cycle.  The walk stops here and the tally or last-marker check
    // reports it.
    if (count >= WalkLimit()) break;
    check.current = next;
    Visit(check.chainWalk, next);
    check.entry = entry;
    ValidateEntry(check, true);
    AnalyseEntry(check);
    if (check.pageUnreadable) return;
    total = AddPence(total, check.entry.gross);
    vat = AddPence(vat, check.entry.vat);
    ++count;
  }

  if (fields.last != check.current || linkBeyondChain) {
    ReportError(check, texts.lastMarker);
    if (fields.last != check.current) {
      fields.last = static_cast<std::int16_t>(check.current);
      WritePage(check, check.pageRecord, page);
    }
    if (linkBeyondChain) {
      check.entry.next = 0;
      WriteTran(check, check.current, check.entry);
    }
  }
  if (fields.tally != count) {
    ReportError(check, texts.tally);
    fields.tally = static_cast<std::int16_t>(count);
    WritePage(check, check.pageRecord, page);
  }
  CheckPageMoney(check, fields.total, total, texts.total);
  CheckPageMoney(check, fields.vat, vat, texts.vat);
}

// Dates and closing balance follow from the chains and the totals; they
// are repaired without a report.
void RepairPageFields(IntegrityCheckState& check) {
  PageRecord& page = check.page;
  const std::int32_t closing =
      AddPence(SubtractPence(page.openingBalance, page.paymentsTotal), page.receiptsTotal);
  if (page.earliestDate == check.earliestDate && page.latestDate == check.latestDate &&
      page.closingBalance == closing) {
    return;
  }
  if (ReportOnly(check)) {
    check.findings->push_back(Location(check) + ": " + kPageFieldsOutOfDate);
    ++check.correctedErrors;
  }
  page.earliestDate = check.earliestDate;
  page.latestDate = check.latestDate;
  page.closingBalance = closing;
  WritePage(check, check.pageRecord, page);
}

// Examines one page (or the unpresented-items record) of the account.
// Returns false when the page could not be read (the read failed and the
// bookkeeper chose Ignore): the buffer still holds the previous page, so
// nothing is checked or repaired, lest that page's content be written over
// the unreadable record.
bool IsBlankPage(const PageRecord& page) { return EncodeRecord(page) == RecordBytes<PageRecord>{}; }


bool CheckPage(IntegrityCheckState& check) {
  check.receiptCount = 0;
  check.paymentCount = 0;
  check.carriedBalance = check.page.closingBalance;
  check.pageUnreadable = false;
  check.pageLeftAsItIs = false;
  if (!GetPageOrUp(check.pageRecord, check.page)) {
    check.walkIncomplete = true;
    check.carriedKnown = false;
    return false;
  }
  if (check.pageCounter >= 1) {
    // A page record with nothing in it: neither its entries' chains nor
    // its totals can be known, so nothing is made up for it.
    PageRecord& page = check.page;
    const std::string where = Location(check) + " (PAGE RECORD " + std::to_string(check.pageRecord) + ")";
    if (IsBlankPage(page)) {
      ShowProgress(check);
      if (EntriesNamePage(check, check.account, check.pageCounter)) {
        ReportCannotRebuild(check, kBlankPage, where);
        check.carriedKnown = false;
        check.pageLeftAsItIs = true;
        return true;
      }
      // No entry names the page (a page opening that was cut short): it is
      // an empty page, made again in its place in the chain.
      ReportError(check, kBlankEmptyPage, where);
      page.pageNumber = static_cast<std::int16_t>(check.pageCounter);
      page.accountKind = check.kind;
      page.accountDigit = check.digit;
      page.previousPage = static_cast<std::int16_t>(check.previousPageRecord);
      page.openingBalance =
          check.pageCounter == 1 ? Shared().accounts[static_cast<std::size_t>(check.account)].openingBalance
                                 : check.carriedBalance;
      page.closingBalance = page.openingBalance;
      WritePage(check, check.pageRecord, page);
    }
    if (page.pageNumber != check.pageCounter || page.accountKind != check.kind || page.accountDigit != check.digit) {
      ReportError(check, kInvalidPageIdentity, where);
      page.pageNumber = static_cast<std::int16_t>(check.pageCounter);
      page.accountKind = check.kind;
      page.accountDigit = check.digit;
      WritePage(check, check.pageRecord, page);
    }
    // The previous-page link leads to the page examined before (none for
    // page 1): a walk backwards, and a repair of a broken chain, follow it.
    if (page.previousPage != check.previousPageRecord) {
      ReportError(check, kPreviousPageLink, where);
      page.previousPage = static_cast<std::int16_t>(check.previousPageRecord);
      WritePage(check, check.pageRecord, page);
    }
    const std::int32_t opening =
        check.pageCounter == 1 ? Shared().accounts[static_cast<std::size_t>(check.account)].openingBalance
                               : check.carriedBalance;
    if (check.carriedKnown && page.openingBalance != opening) {
      ReportError(check, MoneyErrorText(kOpeningBalance, page.openingBalance, opening));
      page.openingBalance = opening;
      WritePage(check, check.pageRecord, page);
    }
  }
  check.carriedKnown = true;
  ShowProgress(check);
  check.earliestDate = 0;
  check.latestDate = 0;
  check.pageHasEntry = false;
  check.chain = 'R';
  CheckChain(check, kReceiptTexts);
  if (!check.pageUnreadable) {
    check.chain = 'P';
    CheckChain(check, kPaymentTexts);
  }
  if (check.pageLeftAsItIs) check.carriedKnown = false;
  if (!check.pageUnreadable && !check.pageLeftAsItIs) RepairPageFields(check);
  return true;
}

// The unpresented-items record of a bank account: one record, whose
// next-page link is not followed.  It is 0 on a sound file; any other link
// would lead into the page file with the wrong page counter (and make a
// year end carry the account's items twice), so it is reported and set
// to 0.
void CheckUnpresentedItems(IntegrityCheckState& check) {
  // Opening a missing unpresented-items file would create it; a check that
  // only reports leaves the files as they are, and there is nothing to see.
  if (ReportOnly(check) && !platform::FileExists(CompanyFileName(kUnpresentedStem))) return;
  check.pageRecord = -check.account;
  check.pageCounter = kUnpresentedPass;
  if (!CheckPage(check)) return;
  if (check.page.nextPage != 0) {
    ReportError(check, kPageLinkOutOfRange);
    check.page.nextPage = 0;
    WritePage(check, check.pageRecord, check.page);
  }
  PrintAt(check.row, 77, "~s~O.K.");
}

// Whether page record `record` holds page `pageNumber` of the account
// being checked.
bool HoldsPage(const IntegrityCheckState& check, int record, int pageNumber) {
  PageRecord page{};
  if (!GetPage(record, page)) return false;
  return page.pageNumber == pageNumber && page.accountKind == check.kind && page.accountDigit == check.digit;
}

// Whether page record `record`, which the page in record `from` links to,
// is a page of another account: it carries another account's kind or
// digit and does not link back to `from`.  (A page of this chain whose
// identity alone is damaged links back, and the identity repair puts it
// right; a blank record is reported when it is examined.)
bool PageOfAnotherAccount(const IntegrityCheckState& check, int record, int from) {
  PageRecord page{};
  if (!GetPage(record, page) || IsBlankPage(page)) return false;
  if (page.accountKind == check.kind && page.accountDigit == check.digit) return false;
  return page.previousPage != from;
}

// The pages of the account from its first page record along the next-page
// links until a 0 link.  A link that names no page record of the file (a
// negative one would name an unpresented-items record, one beyond the file
// would stop the program) or leads back to a page already examined (which
// would go round for ever) cannot be followed: it is reported and, when
// let, linked to the record where the next page stands when that record
// holds it, or else set to 0, which ends the chain at the last page that
// could be read.  A chain cut so leaves the pages after it unchecked and
// the nominal comparison is not made.  Since page p of account a always
// stands in record 10 * (p - 1) + a, a link that passes that record, leads
// into another account's chain, or is 0 while that record holds page p + 1
// is put back to it.  The page after a blank page record that cannot be
// rebuilt is examined where it stands, without writing a link into the
// blank record.  An account whose first page record is not in the file (a
// company with no pages yet) has no pages.
void CheckPages(IntegrityCheckState& check) {
  const int limit = Shared().pageRecordLimit;
  if (check.account >= limit) return;
  std::vector<bool> examined(static_cast<std::size_t>(limit), false);
  auto followable = [&](int record) {
    return record >= 1 && record < limit && !examined[static_cast<std::size_t>(record)];
  };
  check.pageRecord = check.account;
  check.pageCounter = 1;
  check.carriedKnown = true;
  check.previousPageRecord = 0;
  for (;;) {
    examined[static_cast<std::size_t>(check.pageRecord)] = true;
    // An unreadable page ends the walk: its next-page link is unknown.
    if (!CheckPage(check)) break;
    if (check.pageLeftAsItIs && IsBlankPage(check.page)) {
      // The page after a blank one stands where a posting puts it; it is
      // examined there without writing a link into the blank record.
      const int expected = PageRecordNumber(check.pageCounter + 1, check.account);
      PrintAt(check.row, 77, "~s~CUT ");
      if (!followable(expected) || !HoldsPage(check, expected, check.pageCounter + 1)) break;
      ++check.pageCounter;
      check.previousPageRecord = check.pageRecord;
      check.pageRecord = expected;
      continue;
    }
    int next = check.page.nextPage;
    bool cut = false;
    // A 0 link on a page whose next page stands where a posting puts it:
    // the chain was cut, and is joined again (the next page's previous
    // link is put right when it is examined).
    if (next == 0) {
      const int expected = PageRecordNumber(check.pageCounter + 1, check.account);
      if (followable(expected) && HoldsPage(check, expected, check.pageCounter + 1)) {
        // The pages the page file holds for the account: records a, 10 + a ...
        const int held = (limit - 1 - check.account) / kAccountCount + 1;
        ReportError(check, "ERROR: PAGE CHAIN CUT: PAGES " + std::to_string(check.pageCounter + 1) + " TO " +
                               std::to_string(held) + " NOT LINKED");
        next = expected;
        check.page.nextPage = static_cast<std::int16_t>(next);
        WritePage(check, check.pageRecord, check.page);
      }
    }
    const bool otherAccount = next != 0 && followable(next) && PageOfAnotherAccount(check, next, check.pageRecord);
    // Pages stand where a posting puts them: a link that passes the record
    // of the next page, which holds that page, is put back to it.
    if (next != 0 && followable(next) && !otherAccount) {
      const int expected = PageRecordNumber(check.pageCounter + 1, check.account);
      if (next != expected && followable(expected) && HoldsPage(check, expected, check.pageCounter + 1)) {
        ReportError(check, kPageLinkWrongPage);
        next = expected;
        check.page.nextPage = static_cast<std::int16_t>(next);
        WritePage(check, check.pageRecord, check.page);
      }
    }
    if (next != 0 && (!followable(next) || otherAccount)) {
      const bool backwards = next >= 1 && next < limit;
      ReportError(check, otherAccount ? kPageLinkOtherAccount : backwards ? kPageLinkLoops : kPageLinkOutOfRange);
      const int expected = PageRecordNumber(check.pageCounter + 1, check.account);
      next = followable(expected) && HoldsPage(check, expected, check.pageCounter + 1) ? expected : 0;
      cut = next == 0;
      check.page.nextPage = static_cast<std::int16_t>(next);
      WritePage(check, check.pageRecord, check.page);
    }
    if (next > 0) ++check.pageCounter;
    if (cut) {
      check.walkIncomplete = true;
      PrintAt(check.row, 77, "~s~CUT ");
    } else {
      PrintAt(check.row, 77, "~s~O.K.");
    }
    if (next == 0) break;
    check.previousPageRecord = check.pageRecord;
    check.pageRecord = next;
  }
}

// The company record's next free page and transaction records against the
// records the files hold (the limits of the SharedState come from the
// files).  A full transaction file's next free number, 32768, is held in
// the 16-bit field as -32768: both are compared as unsigned.
void CheckNextFreeRecords(IntegrityCheckState& check, bool pageFileLost, bool transactionFileLost) {
  SharedState& shared = Shared();
  const int pages = shared.pageRecordLimit;
  const int transactions = shared.tranRecordCount + 1;
  bool changed = false;
  // A lost page file keeps the number that says where its pages ended.
  if (!pageFileLost && static_cast<std::uint16_t>(shared.company.nextFreePage) != pages) {
    ReportError(check, kNextFreePage);
    shared.company.nextFreePage = static_cast<std::int16_t>(pages);
    changed = true;
  }
  if (!transactionFileLost && static_cast<std::uint16_t>(shared.company.nextFreeTransaction) != transactions) {
    ReportError(check, kNextFreeTransaction);
    shared.company.nextFreeTransaction = static_cast<std::int16_t>(static_cast<std::uint16_t>(transactions));
    changed = true;
  }
  if (changed && !ReportOnly(check)) PutCompany(shared.companyRecordNumber, shared.company);
}

// Which nominal accounts the chart holds, read once before the walk.
void ReadNominalsInUse(IntegrityCheckState& check) {
  for (int number = 1; number <= kNominalCount; ++number) {
    NominalRecord record{};
    GetNominal(number, record);
    check.nominalInUse[static_cast<std::size_t>(number)] = InUse(record);
  }
}

// A page file with no records is a company with no pages yet, unless the
// other files say there were pages: entries in the transaction file, a
// next free page beyond the first record, or a nominal total.  Then the
// pages are gone, and nothing on file gives them back.
bool PageFileLost() {
  const SharedState& shared = Shared();
  if (shared.pageRecordLimit > 1) return false;
  if (shared.tranRecordCount > 0 || static_cast<std::uint16_t>(shared.company.nextFreePage) > 1) return true;
  for (int number = 1; number <= kNominalCount; ++number) {
    NominalRecord record{};
    GetNominal(number, record);
    if (InUse(record) && (record.total != 0 || record.vatTotal != 0)) return true;
  }
  return false;
}

// A transaction file with no records is a company with no entries yet,
// unless the other files say there were entries: a next free transaction
// beyond the first record, a page with entries on its chains, or a nominal
// total.  Then the entries are gone, and the pages are left as they are.
bool TransactionFileLost() {
  const SharedState& shared = Shared();
  if (shared.tranRecordCount > 0) return false;
  if (static_cast<std::uint16_t>(shared.company.nextFreeTransaction) > 1) return true;
  for (int record = 1; record < shared.pageRecordLimit; ++record) {
    PageRecord page{};
    if (!GetPage(record, page)) continue;
    if (page.firstReceipt != 0 || page.firstPayment != 0 || page.receiptTally != 0 || page.paymentTally != 0) {
      return true;
    }
  }
  for (int number = 1; number <= kNominalCount; ++number) {
    NominalRecord record{};
    GetNominal(number, record);
    if (InUse(record) && (record.total != 0 || record.vatTotal != 0)) return true;
  }
  return false;
}

void CheckAccounts(IntegrityCheckState& check) {
  ReadNominalsInUse(check);
  if (check.transactionsNoted) {
    FinishTransactionPass(check);
  } else {
    ReadTransactionFile(check);
  }
  for (int account = 1; account <= kAccountCount; ++account) {
    check.account = account;
    check.kind = AccountKind(account);
    check.digit = AccountDigit(account);
    check.row = AccountRow(account);
    if (check.kind == 'B') CheckUnpresentedItems(check);
    CheckPages(check);
    DrawProgress(check);
  }
}

// The account being checked, on row 21.  Code, group and name are the
// file's bytes and are written without mark-up: a "~" in them is text.
void ShowNominalLine(int number, const NominalRecord& record) {
  PrintAt(21, 12, ZeroPadded(number, 3) + "  ~r~");
  WriteText(TextOf(record.code));
  PrintAt(0, 0, "~q~  ");
  WriteText(TextOf(record.group) + "  " + TextOf(record.name));
  PrintAt(0, 0, "~E~");
}

// Compares the total and VAT of every nominal account in use with the sums
// gathered from the entries.
void CheckNominalTotals(IntegrityCheckState& check) {
  if (check.walkIncomplete) {
    if (ReportOnly(check)) {
      check.findings->push_back("NOMINAL TOTALS NOT CHECKED: A RECORD COULD NOT BE READ OR A PAGE CHAIN WAS CUT");
      ++check.uncorrectedErrors;
      return;
    }
    ShowMessage(kNominalsNotChecked);
    GetKey();
    return;
  }
  ShowMessage("Checking that nominal totals balance ....");
  PrintAt(21, 1, "~r~CHECKING:");
  SetColour("q");
  for (int number = 1; number <= kNominalCount; ++number) {
    // A fresh record for every account: a read that fails (and is ignored)
    // leaves it blank, so the account is passed over rather than compared
    // with the content of the account before.
    NominalRecord record{};
    GetNominal(number, record);
    if (!InUse(record)) continue;
    ShowNominalLine(number, record);
    const std::int32_t total = check.nominalTotals[static_cast<std::size_t>(number)];
    const std::int32_t vat = check.nominalVat[static_cast<std::size_t>(number)];
    const std::string where = "NOMINAL " + ZeroPadded(number, 3) + " " + TrimRight(TextOf(record.code));
    if (record.total != total) {
      ReportError(check, MoneyErrorText(kNominalTotal, record.total, total), where);
      GetNominal(number, record);
      record.total = total;
      WriteNominal(check, number, record);
    }
    if (record.vatTotal != vat) {
      ReportError(check, MoneyErrorText(kNominalVat, record.vatTotal, vat), where);
      record.vatTotal = vat;
      WriteNominal(check, number, record);
    }
    PrintAt(21, 77, "~s~O.K.~q~");
  }
}

// The number of company profiles from the first bytes of the control
// file's header, read without a read check.
int CompanyProfileCount() {
  int file = OpenRandom(Shared().systemDirectory + kControlStem, ControlHeader::kSize);
  std::int16_t nextFreeRecord = 0;
  if (file > 0) {
    std::array<std::uint8_t, ControlHeader::kSize> bytes{};
    if (platform::ReadRecord(file, 1, bytes.data()) == 0) nextFreeRecord = DecodeFixed16(bytes.data());
    CloseFile(file);
  }
  return nextFreeRecord - 2;
}

}  // namespace

int AccountRow(int account) { return account <= kBankAccountCount ? 8 + account : 9 + account; }

std::string SignedNumberText(int value) {
  return value < 0 ? std::to_string(value) : " " + std::to_string(value);
}

std::string ProgressLineText(int account, int pageCounter, int receiptCount, int receiptTally,
                             int paymentCount, int paymentTally) {
  // Shown after every entry, so it is built in one buffer: each number
  // as ZeroPadded(n, 3) gives it, the last three digits of its magnitude.
  auto appendThreeDigits = [](std::string& text, int value) {
    const long long magnitude = std::llabs(static_cast<long long>(value));
    text += static_cast<char>('0' + magnitude / 100 % 10);
    text += static_cast<char>('0' + magnitude / 10 % 10);
    text += static_cast<char>('0' + magnitude % 10);
  };
  std::string text;
  text.reserve(96);
  text += AccountKind(account) == 'B' ? "~q~BANK ACCOUNT " : "~q~CASH ACCOUNT ";
  text += AccountDigit(account);
  text += " Page ~r~";
  if (pageCounter == kUnpresentedPass) {
    text += "UPI";
  } else {
    appendThreeDigits(text, pageCounter);
  }
  text += "~q~: Receipts ~r~";
  appendThreeDigits(text, receiptCount);
  text += "~q~ of ~r~";
  appendThreeDigits(text, receiptTally);
  text += "~q~; Payments ~r~";
  appendThreeDigits(text, paymentCount);
  text += "~q~ of ~r~";
  appendThreeDigits(text, paymentTally);
  return text;
}

namespace {

// The last three digits of a number's magnitude, as ZeroPadded(n, 3)
// gives them, into cells at..at+2 of the line.
void PutThreeDigits(ColouredLine& line, int at, int value) {
  const unsigned magnitude = static_cast<unsigned>(value < 0 ? -static_cast<long long>(value) : value) % 1000;
  line.Put(at, static_cast<char>('0' + magnitude / 100));
  line.Put(at + 1, static_cast<char>('0' + magnitude / 10 % 10));
  line.Put(at + 2, static_cast<char>('0' + magnitude % 10));
}

// Where the numbers stand among the visible characters of the line.
constexpr int kPageAt = 20;
constexpr int kReceiptCountAt = 34;
constexpr int kReceiptTallyAt = 41;
constexpr int kPaymentCountAt = 55;
constexpr int kPaymentTallyAt = 62;

}  // namespace

void SetProgressNumbers(ColouredLine& line, int pageCounter, int receiptCount, int receiptTally, int paymentCount,
                        int paymentTally) {
  if (pageCounter == kUnpresentedPass) {
    line.Put(kPageAt, 'U');
    line.Put(kPageAt + 1, 'P');
    line.Put(kPageAt + 2, 'I');
  } else {
    PutThreeDigits(line, kPageAt, pageCounter);
  }
  PutThreeDigits(line, kReceiptCountAt, receiptCount);
  PutThreeDigits(line, kReceiptTallyAt, receiptTally);
  PutThreeDigits(line, kPaymentCountAt, paymentCount);
  PutThreeDigits(line, kPaymentTallyAt, paymentTally);
}

std::string MoneyErrorText(const std::string& prefix, std::int32_t stored, std::int32_t computed) {
  const std::int64_t difference = std::llabs(static_cast<std::int64_t>(stored) - static_cast<std::int64_t>(computed));
  // Anything beyond the 32-bit range is far too big for the 10 columns.
  const auto shown = static_cast<std::int32_t>(
      difference > std::numeric_limits<std::int32_t>::max() ? std::numeric_limits<std::int32_t>::max() : difference);
  const std::string amount = MoneyText(shown, 10);
  const std::size_t first = amount.find_first_not_of(' ');
  return prefix + (first == std::string::npos ? std::string() : amount.substr(first));
}

std::string EndingText(int correctedErrors, int uncorrectedErrors) {
  if (uncorrectedErrors > 0) {
    return SignedNumberText(correctedErrors) + " error(s) corrected," + SignedNumberText(uncorrectedErrors) +
           " to correct where posted - Press any key~B~";
  }
  if (correctedErrors == 0) return "No errors were found - Press any key~B~";
  return SignedNumberText(correctedErrors) + " error(s) corrected - Press any key~B~";
}

namespace {

// The checks of the company's files, in order.  A company whose required
// files are not all there is not checked further (opening a missing file
// would create it); one whose page file is lost has its pages left alone.
// Returns whether the files were there to check (and are open).
bool CheckCompany(IntegrityCheckState& check, TranReadCache& transactions) {
  const std::vector<std::string> faults = RequiredFileFaults();
  if (!faults.empty()) {
    for (const std::string& fault : faults) ReportCannotRebuild(check, fault, "COMPANY FILES");
    return false;
  }
  if (ReportOnly(check)) {
    OpenDataFilesForReading();
  } else {
    OpenDataFiles();
  }
  // A write of the books that was stopped halfway is finished or taken
  // back first, so that the walk finds the books and the log as one; a
  // check that repairs nothing only says what it would do.
  for (const std::string& line : SettleUnfinishedWrite(!ReportOnly(check))) {
    if (ReportOnly(check)) {
      check.findings->push_back(line);
      ++check.uncorrectedErrors;
    } else {
      ShowMessage(line.substr(0, 56) + " - Press any key~B~");
      GetKey();
    }
  }
  // Every pass below reads the entries: each record is read from the file
  // once.
  StartTransactionPass(check);
  const bool wholeFileRead =
      transactions.ReadWholeFile([&](int record, const TranRecord& entry) { NoteTransaction(check, record, entry); });
  if (!ReportOnly(check)) {
    // A transfer stopped between its halves (books written before both
    // halves went out in one write) is taken off before the walk, which
    // then puts the totals right.
    std::vector<std::string> removed;
    // The records as the pass read them, when it read them all.
    check.noLoneHalves = TakeOffLoneTransferHalves(removed, wholeFileRead ? &check.reviewEntries : nullptr);
    for (const std::string& half : removed) {
      ShowMessage("A transfer half without its other half was taken off: " + half + " - Press any key~B~");
      GetKey();
      ++check.correctedErrors;
    }
  }
  // Unless halves were taken off, the records are as the pass saw them.
  check.transactionsNoted = wholeFileRead && (ReportOnly(check) || check.noLoneHalves);
  const bool pageFileLost = PageFileLost();
  const bool transactionFileLost = !pageFileLost && TransactionFileLost();
  CheckNextFreeRecords(check, pageFileLost, transactionFileLost);
  if (pageFileLost) {
    ReportCannotRebuild(check, kPageFileEmpty, "COMPANY FILES");
  } else if (transactionFileLost) {
    ReportCannotRebuild(check, kTransactionFileEmpty, "COMPANY FILES");
  } else {
    CheckAccounts(check);
  }
  CheckNominalTotals(check);
  return true;
}

// The records as the first pass read them, for the review: only while no
// record was written since.
const std::vector<ReviewEntry>* HeldEntries(const IntegrityCheckState& check) {
  return check.transactionsNoted && !check.booksWritten ? &check.reviewEntries : nullptr;
}

}  // namespace

int CheckWithoutRepairs(std::vector<std::string>& findings, std::vector<std::string>* warnings) {
  IntegrityCheckState check;
  check.findings = &findings;
  // The walk, the transfer pairing and the review read the same records.
  TranReadCache cache;
  if (!CheckCompany(check, cache)) return check.correctedErrors + check.uncorrectedErrors;
  const BooksReview review = ReviewBooks(check.noLoneHalves && !check.booksWritten, HeldEntries(check));
  for (const ReviewFinding& error : review.errors) findings.push_back(error.text);
  check.uncorrectedErrors += static_cast<int>(review.errors.size());
  for (const ReviewFinding& warning : review.warnings) {
    if (warnings != nullptr) warnings->push_back(warning.text);
  }
  return check.correctedErrors + check.uncorrectedErrors;
}

void RunIntegrityCheck() {
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame("DATA INTEGRITY CHECK");
  ShowMessage("This check may take a while to complete - Continue [Y/N]?");
  PrintAt(25, 67, "~B~");
  if (GetAnswerOrHelp("YN", "BKVERIFY.HLP") != "Y") ReturnToMenu();

  const int profiles = CompanyProfileCount();
  PrintAt(6, 1, "~q~Number of company profiles =~r~" + SignedNumberText(profiles));
  PrintAt(9, 1, "~r~CHECKING:");

  IntegrityCheckState check;
  // A closed year is checked and nothing in it repaired: its books are
  // only read.  What the check finds is shown one by one at the end.
  std::vector<std::string> findings;
  if (ReadingClosedYear()) check.findings = &findings;
  // The walk, the transfer pairing and the review read the same records.
  TranReadCache cache;
  const bool checked = CheckCompany(check, cache);
  const BooksReview review =
      checked ? ReviewBooks(check.noLoneHalves && !check.booksWritten, HeldEntries(check)) : BooksReview{};
  for (const ReviewFinding& error : review.errors) {
    if (check.findings != nullptr) {
      check.findings->push_back(error.text);
    } else {
      ShowMessage(error.screen + " - Press any key~B~");
      GetKey();
    }
    ++check.uncorrectedErrors;
  }
  for (const ReviewFinding& warning : review.warnings) {
    ShowMessage(warning.screen + " - Press any key~B~");
    GetKey();
  }

  if (ReadingClosedYear()) {
    for (const std::string& finding : findings) {
      ShowNotice(finding, " - Press any key~B~");
    }
    ShowMessage(findings.empty() ? std::string("No errors were found - Press any key~B~")
                                 : SignedNumberText(static_cast<int>(findings.size())) +
                                       " error(s) found; a closed year is not repaired - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  ShowMessage(EndingText(check.correctedErrors, check.uncorrectedErrors));
  GetKey();
  ReturnToMenu();
}

}  // namespace cashbook::bkverify
