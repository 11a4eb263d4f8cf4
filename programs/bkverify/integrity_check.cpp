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
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/help_screen.h"
#include "services/file_layer.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::bkverify {
namespace {

constexpr const char* kPound = "\x9C";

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
};

const ChainTexts kReceiptTexts = {
    "ERROR: FIRST RECEIPT MARKER NOT FLAGGED",
    "ERROR: LAST RECEIPT MARKER NOT FLAGGED",
    "ERROR: INCORRECT RECEIPT TALLY",
    "ERROR: RECEIPTS TOTAL HAS ERROR OF \x9C ",
    "ERROR: RECEIPTS VAT HAS ERROR OF \x9C ",
};

const ChainTexts kPaymentTexts = {
    "ERROR: FIRST PAYMENT MARKER NOT FLAGGED",
    "ERROR: LAST PAYMENT MARKER NOT FLAGGED",
    "ERROR: INCORRECT PAYMENT TALLY",
    "ERROR: PAYMENTS TOTAL HAS ERROR OF \x9C ",
    "ERROR: PAYMENTS VAT HAS ERROR OF \x9C ",
};

constexpr const char* kInvalidIdentity = "ERROR: INVALID I.D. ON TRANSACTION";
// An entry or analysis line names a nominal account that cannot exist; it
// is left out of the nominal totals.  The check cannot know which account
// was meant, so the entry has to be put right where it was posted.
constexpr const char* kInvalidNominal = "ERROR: INVALID NOMINAL ACCOUNT ON TRANSACTION";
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
void WriteTran(const IntegrityCheckState& check, int number, const TranRecord& record) {
  if (!ReportOnly(check)) PutTran(number, record);
}
void WritePage(const IntegrityCheckState& check, int number, const PageRecord& record) {
  if (!ReportOnly(check)) PutPageOrUp(number, record);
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

// Reads the current entry and makes its identity agree with the page and
// chain it hangs on.  Entries with a negative analysis link are not
// compared.
void ValidateEntry(IntegrityCheckState& check) {
  if (!GetTran(check.current, check.entry)) {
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
// outside 0 to 500 is reported and left out.
void AddToNominal(IntegrityCheckState& check, int nominalAccount, std::int32_t gross, std::int32_t vat) {
  if (nominalAccount < 0 || nominalAccount > kNominalCount) {
    ReportUncorrectable(check, kInvalidNominal);
    return;
  }
  check.nominalTotals[nominalAccount] = AddPence(check.nominalTotals[nominalAccount], gross);
  check.nominalVat[nominalAccount] = AddPence(check.nominalVat[nominalAccount], vat);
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

  if (check.entry.analysisLink == 0) {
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
  while (link != 0 && Visit(check.analysisWalk, link)) {
    if (!GetTran(link, line)) {
      check.pageUnreadable = check.walkIncomplete = true;
      break;
    }
    AddToNominal(check, line.nominalAccount, line.gross, line.vat);
    link = line.next;
    if (++visited >= WalkLimit()) break;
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

// Walks one chain of the page (check.chain 'R' or 'P') and checks its
// first entry's previous link, its last marker, tally, total and VAT.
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
  if (fields.first <= 0) return;

  count = 1;
  check.current = fields.first;
  StartWalk(check.chainWalk);
  Visit(check.chainWalk, check.current);
  ValidateEntry(check);
  if (check.pageUnreadable) return;
  if (check.entry.previous != 0) {
    ReportError(check, texts.firstMarker);
    check.entry.previous = 0;
    WriteTran(check, check.current, check.entry);
  }
  AnalyseEntry(check);
  total = check.entry.gross;
  vat = check.entry.vat;
  // Set when the last entry's next link leads back to an entry of the
  // chain or to a record the file does not hold: the chain ends there, and
  // the last-marker repair makes that entry the last.
  bool linkBeyondChain = false;
  for (;;) {
    ShowProgress(check);
    const int next = check.entry.next;
    if (next == 0) break;
    if (!NamesTransaction(next) || Visited(check.chainWalk, next)) {
      linkBeyondChain = true;
      break;
    }
    // More entries than the file has records: the last resort against a
    // cycle.  The walk stops here and the tally or last-marker check
    // reports it.
    if (count >= WalkLimit()) break;
    check.current = next;
    Visit(check.chainWalk, next);
    ValidateEntry(check);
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
bool CheckPage(IntegrityCheckState& check) {
  check.receiptCount = 0;
  check.paymentCount = 0;
  check.carriedBalance = check.page.closingBalance;
  check.pageUnreadable = false;
  if (!GetPageOrUp(check.pageRecord, check.page)) {
    check.walkIncomplete = true;
    return false;
  }
  if (check.pageCounter > 1) {
    check.page.openingBalance = check.carriedBalance;
  } else if (check.pageCounter == 1) {
    check.page.openingBalance = Shared().accounts[static_cast<std::size_t>(check.account)].openingBalance;
  }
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
  if (!check.pageUnreadable) RepairPageFields(check);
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

// The pages of the account from its first page record along the next-page
// links until a 0 link.  A link that names no page record of the file (a
// negative one would name an unpresented-items record, one beyond the file
// would stop the program) or leads back to a page already examined (which
// would go round for ever) cannot be followed: it is reported and, when
// let, linked to the record where the next page stands when that record
// holds it, or else set to 0, which ends the chain at the last page that
// could be read.  A chain cut so leaves the pages after it unchecked and
// the nominal comparison is not made.  An account whose first page record
// is not in the file (a company with no pages yet) has no pages.
void CheckPages(IntegrityCheckState& check) {
  const int limit = Shared().pageRecordLimit;
  if (check.account >= limit) return;
  std::vector<bool> examined(static_cast<std::size_t>(limit), false);
  auto followable = [&](int record) {
    return record >= 1 && record < limit && !examined[static_cast<std::size_t>(record)];
  };
  check.pageRecord = check.account;
  check.pageCounter = 1;
  for (;;) {
    examined[static_cast<std::size_t>(check.pageRecord)] = true;
    // An unreadable page ends the walk: its next-page link is unknown.
    if (!CheckPage(check)) break;
    int next = check.page.nextPage;
    bool cut = false;
    if (next != 0 && !followable(next)) {
      const bool backwards = next >= 1 && next < limit;
      ReportError(check, backwards ? kPageLinkLoops : kPageLinkOutOfRange);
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
    check.pageRecord = next;
  }
}

// The company record's next free page and transaction records against the
// records the files hold (the limits of the SharedState come from the
// files).  A full transaction file's next free number, 32768, is held in
// the 16-bit field as -32768: both are compared as unsigned.
void CheckNextFreeRecords(IntegrityCheckState& check) {
  SharedState& shared = Shared();
  const int pages = shared.pageRecordLimit;
  const int transactions = shared.tranRecordCount + 1;
  bool changed = false;
  if (static_cast<std::uint16_t>(shared.company.nextFreePage) != pages) {
    ReportError(check, kNextFreePage);
    shared.company.nextFreePage = static_cast<std::int16_t>(pages);
    changed = true;
  }
  if (static_cast<std::uint16_t>(shared.company.nextFreeTransaction) != transactions) {
    ReportError(check, kNextFreeTransaction);
    shared.company.nextFreeTransaction = static_cast<std::int16_t>(static_cast<std::uint16_t>(transactions));
    changed = true;
  }
  if (changed && !ReportOnly(check)) PutCompany(shared.companyRecordNumber, shared.company);
}

void CheckAccounts(IntegrityCheckState& check) {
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

int CheckWithoutRepairs(std::vector<std::string>& findings, std::vector<std::string>* warnings) {
  OpenDataFiles();
  IntegrityCheckState check;
  check.findings = &findings;
  CheckNextFreeRecords(check);
  CheckAccounts(check);
  CheckNominalTotals(check);
  const BooksReview review = ReviewBooks();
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
  OpenDataFiles();
  PrintAt(6, 1, "~q~Number of company profiles =~r~" + SignedNumberText(profiles));
  PrintAt(9, 1, "~r~CHECKING:");

  IntegrityCheckState check;
  // A transfer stopped between its halves is taken off before the walk,
  // which then puts the totals right.
  std::vector<std::string> removed;
  TakeOffLoneTransferHalves(removed);
  for (const std::string& half : removed) {
    ShowMessage("A transfer half without its other half was taken off: " + half + " - Press any key~B~");
    GetKey();
    ++check.correctedErrors;
  }
  CheckNextFreeRecords(check);
  CheckAccounts(check);
  CheckNominalTotals(check);
  const BooksReview review = ReviewBooks();
  for (const ReviewFinding& error : review.errors) {
    ShowMessage(error.screen + " - Press any key~B~");
    GetKey();
    ++check.uncorrectedErrors;
  }
  for (const ReviewFinding& warning : review.warnings) {
    ShowMessage(warning.screen + " - Press any key~B~");
    GetKey();
  }

  ShowMessage(EndingText(check.correctedErrors, check.uncorrectedErrors));
  GetKey();
  ReturnToMenu();
}

}  // namespace cashbook::bkverify
