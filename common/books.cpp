/*
 * Posts, corrects and removes cashbook entries so that page chains, page totals, running balances,
 * nominal totals and the free-record counters change together. Open comes first, as it counts the
 * pages the rest relies on. An operation called without an open batch goes through Operation,
 * which opens one, calls the same method again and writes the result out. Inside the batch the
 * checks come before the changes, and records are read and written through batch_. WriteOut then
 * puts what is held into the files in a fixed order, with a mark from which an interrupted
 * write-out can be recognised.
 */
#include "common/books.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>

#include "common/audit_log.h"
#include "common/books_check.h"
#include "common/cashbook_routines.h"
#include "common/company_lock.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/vat_codes.h"
#include "common/write_behind.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "toolkit/text.h"

namespace cashbook {

namespace {

constexpr int kHighestPage = 12;  // the months of one financial year

// Adds as unsigned numbers, because overflow of signed ones is undefined in C++: the largest
// 32-bit value plus 1 wraps to the smallest. CheckLimits refuses entries that would take a stored
// total that far, so the wrap is a fallback and not a way to count.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
// The counterpart of Add32, wrapping in the same way, so that taking an amount off undoes adding
// it even across the end of the range.
std::int32_t Subtract32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The last five digits of a number, with leading zeros (a negative
// number keeps its sign when it has fewer than five digits).
std::string FiveDigits(int value) {
  // Digits are filled in from the right and stop at five: 12 gives "00012" and 123456 gives
  // "23456".
  if (value >= 0) {
    std::string digits(5, '0');
    for (int index = 4; index >= 0 && value > 0; --index) {
      digits[static_cast<std::size_t>(index)] = static_cast<char>('0' + value % 10);
      value /= 10;
    }
    return digits;
  }
  // The zeros go in front of the sign, so -12 becomes "00-12".
  std::string digits = std::to_string(value);
  while (digits.size() < 5) digits.insert(digits.begin(), '0');
  return digits.substr(digits.size() - 5);
}

// The kind and the digit as one short name, such as "B1". The string is made first because adding
// two characters would add their codes.
std::string AccountName(int account) {
  return std::string(1, AccountKind(account)) + AccountDigit(account);
}

// The form in which FindDuplicate compares payees, so that capitals and outer blanks make no
// difference.
std::string Folded(const std::string& text) { return ToUpper(Trim(text)); }

// A message that begins a line begins with a capital.
std::string Sentence(std::string text) {
  if (!text.empty()) text[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  return text;
}

// The range is tested before the table is touched, so 0, the -1 of a split's head and numbers
// outside the chart can be passed in and count as not in use.
bool NominalInUse(int nominal) {
  return nominal >= 1 && nominal <= kNominalCount && InUse(Shared().nominalTable[nominal]);
}

// An account is in use when its name holds at least one character other than a blank or a zero
// byte.
bool AccountInUse(int account) {
  if (account < 1 || account > kAccountCount) return false;
  const auto& name = Shared().accounts[account].name;
  return std::any_of(name.begin(), name.end(), [](char c) { return c != ' ' && c != '\0'; });
}

// The head record of a posting; links, identity and number are set later.
TranRecord HeadRecord(const Posting& posting, const std::vector<AnalysisLine>& split) {
  // Posting, correcting and ChangesOf all build the head here, so the amounts tested against the
  // limits are the amounts that are written.
  TranRecord record;
  record.chain = posting.chain;
  record.accountKind = AccountKind(posting.account);
  record.accountDigit = AccountDigit(posting.account);
  record.date = posting.date;
  SetText(record.payee, posting.payee);
  SetText(record.reference, posting.reference);
  SetText(record.comment, posting.comment);
  record.gross = posting.gross;
  record.vat = posting.vat;
  record.vatCode = static_cast<std::int16_t>(posting.vatCode);
  record.nominalAccount = static_cast<std::int16_t>(posting.nominalAccount);
  record.presentation = posting.presentation == 0 ? ' ' : posting.presentation;
  record.bankingGroup = ' ';
  // The lines decide the amounts of a split and the posting's own gross, VAT and nominal account
  // are replaced: lines of 100.00 and 50.00 give a head of 150.00 with nominal account -1, the
  // value that marks a split.
  if (!split.empty()) {
    record.gross = 0;
    record.vat = 0;
    for (const AnalysisLine& line : split) {
      record.gross = Add32(record.gross, line.gross);
      record.vat = Add32(record.vat, line.vat);
    }
    record.nominalAccount = -1;
  }
  return record;
}

// The records of an entry: the head, then for a split its block of six.
std::vector<TranRecord> EntryRecords(const Posting& posting, const std::vector<AnalysisLine>& split) {
  // The block has its full size however few lines are used, so a split entry takes one head plus
  // kAnalysisBlock records. CheckRoom counts them and AppendEntries steps over them by that size.
  std::vector<TranRecord> records{HeadRecord(posting, split)};
  if (!split.empty()) {
    for (int index = 0; index < kAnalysisBlock; ++index) {
      records.push_back(TranRecord{});  // filled in once the numbers are known
    }
  }
  return records;
}

// Sets the numbers of an entry's records starting at `first`: transaction
// numbers, the analysis link and the analysis lines.
void NumberEntry(std::vector<TranRecord>& records, std::size_t at, int first,
                 const std::vector<AnalysisLine>& split) {
  // `first` must be the record number AppendEntries will give the head, the one after the present
  // record count. With first 41 the head is numbered "00041", links to 42 and its block fills 42
  // to 47; unused places get a null line.
  TranRecord& head = records[at];
  SetText(head.transactionNumber, FiveDigits(first));
  if (split.empty()) return;
  head.analysisLink = static_cast<std::int16_t>(first + 1);
  const int used = static_cast<int>(split.size());
  for (int index = 0; index < kAnalysisBlock; ++index) {
    records[at + 1 + static_cast<std::size_t>(index)] =
        AnalysisRecord(head, index < used ? &split[static_cast<std::size_t>(index)] : nullptr, first + 1 + index, index,
                       used);
  }
}

// Nominal changes of an entry: its own account, or its analysis lines.
using NominalChanges = std::vector<std::pair<int, std::pair<std::int64_t, std::int64_t>>>;

// Gives the changes as account, gross and VAT, with sign 1 to add an entry and -1 to take it off.
// The amounts are widened to 64 bits before the sign is applied, so that turning the smallest
// 32-bit value round cannot overflow.
void AddChanges(NominalChanges& changes, const TranRecord& head, const std::vector<AnalysisLine>& split, int sign) {
  // The head of a split is passed over, as its amounts are the sum of the lines and would be
  // counted twice.
  if (head.analysisLink > 0 || !split.empty()) {
    for (const AnalysisLine& line : split) {
      changes.push_back({line.nominalAccount, {sign * static_cast<std::int64_t>(line.gross),
                                               sign * static_cast<std::int64_t>(line.vat)}});
    }
    return;
  }
  changes.push_back({head.nominalAccount, {sign * static_cast<std::int64_t>(head.gross),
                                           sign * static_cast<std::int64_t>(head.vat)}});
}

}  // namespace

// ---------------------------------------------------------------------------
// Opening.

void Books::Open(const std::string& logName) {
  SharedState& shared = Shared();
  details_ = GetCompanyDetails(shared.company);
  // Failed compares with this count, so errors met before the opening are not held against this
  // engine.
  ignoredAtOpen_ = FileLayer().ignoredErrors;
  logName_ = logName;
  // Without a log there is no mark either; the empty name is what later steps test.
  markName_ = logName.empty() ? "" : UnfinishedWriteName();
  user_ = CurrentUserName();
  pagesOpened_ = 0;
  foundSound_ = false;
  stopped_ = false;
  batch_.Close();

  // The pages every account reaches along its chain from its first page.
  // A page file left longer by an interrupted opening is not trusted
  // beyond what the chains reach; the next opening writes those pages anew.
  const int limit = shared.pageRecordLimit;
  std::int32_t earliest = 0;
  for (int account = 1; account <= kAccountCount; ++account) {
    int count = 0;
    int record = account;
    // The guard of twice the months ends the walk should the links run on. A page counts only when
    // its record number, page number, kind and digit are all the ones expected at this place in
    // the chain; the first mismatch ends the account's count.
    while (record < limit && count < kHighestPage * 2) {
      PageRecord page;
      if (record != PageRecordNumber(count + 1, account) || !GetPage(record, page)) break;
      if (page.pageNumber != count + 1 || page.accountKind != AccountKind(account) ||
          page.accountDigit != AccountDigit(account)) {
        break;
      }
      ++count;
      // Page 1 alone is asked, and only when it holds entries. The dates are compared as day
      // numbers because the stored YYMMDD does not sort across a century: 991231 is a larger
      // number than 101, the first of January 2000.
      if (count == 1 && (page.receiptTally > 0 || page.paymentTally > 0) && page.earliestDate > 0 &&
          (earliest == 0 || CheckedDayNumber(page.earliestDate) < CheckedDayNumber(earliest))) {
        earliest = page.earliestDate;
      }
      record = page.nextPage;
      if (record == 0) break;
    }
    accountPages_[static_cast<std::size_t>(account)] = count;
  }
  // A missing year start is taken from the earliest entry: 250412 gives year 25, widened by
  // FullYear, and month 4. This fills the engine's copy in details_ and does not change the
  // company record.
  if (!details_.HasYearStart() && CheckedDayNumber(earliest) >= 0) {
    details_.yearStartYear = FullYear(static_cast<int>(earliest / 10000));
    details_.yearStartMonth = static_cast<int>(earliest / 100 % 100);
  }
  // Comes after the year start is settled, because details_ is what it is given to tell the
  // present year by.
  closedYears_ = FindClosedYears(shared.companyCode, details_);
}

std::string Books::YearText() const {
  if (!YearKnown()) return "";
  return DateText(FirstDateOfPage(details_, 1)) + " to " + DateText(LastDateOfPage(details_, kHighestPage));
}

// The pages open for all accounts, so the smallest count decides. Element 0 belongs to no account
// and is passed over, or it would count as an account too.
int Books::OpenPages() const {
  return *std::min_element(accountPages_.begin() + 1, accountPages_.end());
}

// Counts the records in the file and not the entries on the chains: Remove leaves its record where
// it is, so taking an entry off does not raise this number.
int Books::FreeRecords() const { return kMaxTransactionRecords - Shared().tranRecordCount; }

int Books::PageOf(std::int32_t date) const { return PageOfDate(details_, date); }

// An empty text means the date is accepted. A date in a closed year gets a refusal of its own
// before the general one, so that the user learns why it is outside.
std::string Books::DateRefusal(std::int32_t date, bool onScreen) const {
  if (PageOf(date) != 0) return "";
  for (const ClosedYear& year : closedYears_) {
    if (PageOfDate(year.start, date) != 0) return ClosedYearRefusal(date, year, onScreen);
  }
  return "The date must lie in the financial year " + YearText();
}

// The file layer counts the errors it passes over. A difference from the count at Open shows that
// something went wrong since, whichever call met it, which is why the writes below are followed by
// this question and not by a test of their own result.
bool Books::Failed() const { return FileLayer().ignoredErrors != ignoredAtOpen_; }

Status Books::FileError() const {
  return Status::Error("A file error stopped the posting - run the Data Integrity Check", books_error::kFileError);
}

static_assert(books_error::kDamaged == kDamagedBooksError, "one error number for damaged books");

Status Books::CheckBeforeWriting() {
  // A sound result is remembered until the next Open, so the check runs once for many postings. A
  // failed one is not remembered and is run again at the next attempt.
  if (foundSound_) return Status::Ok();
  // The walk reads the files themselves: before any batch holds a change.
  if (Status status = CheckBooksBeforeWriting(); !status) return status;
  foundSound_ = true;
  return Status::Ok();
}

Status Books::CheckRoom(int records) const {
  // `records` counts file records and not entries: a split entry needs its head and the whole
  // analysis block. Callers ask before they change anything, so a full file refuses an entry
  // whole.
  if (records > FreeRecords()) {
    // Without an entry in the file a year end would free nothing: what
    // does not fit is more than a year's file holds.
    if (Shared().tranRecordCount == 0) {
      return Status::Error(YearTooLargeMessage(records), books_error::kFileFull);
    }
    return Status::Error(kFileFullMessage, books_error::kFileFull);
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Checks.

Status Books::Check(const Posting& posting, const std::vector<AnalysisLine>& split) const {
  // Changes nothing, so an entry can be tried before any of it is held. It has to pass before
  // CheckLimits is asked, since that one uses the account and the page as indexes without testing
  // them.
  auto refuse = [](const std::string& text) { return Status::Error(text, books_error::kInvalid); };
  if (posting.account < 1 || posting.account > kAccountCount) return refuse("There is no account " +
                                                                            std::to_string(posting.account));
  if (!AccountInUse(posting.account)) {
    return refuse("Account " + AccountName(posting.account) + " is not in use");
  }
  if (posting.chain != 'R' && posting.chain != 'P') return refuse("An entry is a receipt (R) or a payment (P)");
  if (!YearKnown()) {
    return Status::Error("The start of the financial year is not recorded - set it in the company details",
                         books_error::kNoYear);
  }
  if (CheckedDayNumber(posting.date) < 0) return refuse("That is not a valid date");
  if (const std::string refusal = DateRefusal(posting.date); !refusal.empty()) return refuse(refusal);
  auto checkAmounts = [&](std::int32_t gross, std::int32_t vat, int vatCode, int nominal,
                          const std::string& what) -> Status {
    if (gross < -kLargestAmount || gross > kLargestAmount) return refuse(what + "amount is too large");
    if (vat < -kLargestAmount || vat > kLargestAmount) return refuse(what + "VAT is too large");
    // VAT lies on the same side of zero as the gross and is no larger: 117.50 allows 0 to 117.50,
    // and a refund of -117.50 allows -117.50 to 0.
    if ((gross >= 0 && (vat < 0 || vat > gross)) || (gross < 0 && (vat > 0 || vat < gross))) {
      return refuse(what + "VAT must lie between 0 and the gross amount");
    }
    if (vatCode < 1 || vatCode > kVatCodeCount) return refuse(what + "VAT code must be 1 to 10");
    if (!NominalInUse(nominal)) {
      return refuse(what + "nominal account " + std::to_string(nominal) + " has not been created");
    }
    if (const std::string why = EntryVatRefusal(nominal, vatCode, vat); !why.empty()) return refuse(what + why);
    return Status::Ok();
  };
  // Asked before the amounts, so that a refund entered on the wrong side is told how to enter it
  // and not that a figure is wrong.
  if (const std::string wrongSide = WrongSideText(posting, split); !wrongSide.empty()) return refuse(wrongSide);
  if (split.empty()) {
    if (posting.gross == 0) return refuse("The amount must not be 0");
    return checkAmounts(posting.gross, posting.vat, posting.vatCode, posting.nominalAccount, "The ");
  }
  if (split.size() < 2 || split.size() > static_cast<std::size_t>(kAnalysisBlock)) {
    return refuse("A split entry has 2 to 6 analysis lines");
  }
  // Summed in 64 bits, because six lines that each pass may together be more than 32 bits hold;
  // the total is tested after the loop.
  std::int64_t gross = 0;
  std::int64_t vat = 0;
  for (std::size_t index = 0; index < split.size(); ++index) {
    const AnalysisLine& line = split[index];
    const Status status =
        checkAmounts(line.gross, line.vat, line.vatCode, line.nominalAccount,
                     "Line " + std::to_string(index + 1) + ": the ");
    if (!status) return status;
    gross += line.gross;
    vat += line.vat;
  }
  // A line of a split may be 0 and lines may have opposite signs, but an entry whose lines cancel
  // out altogether is refused.
  if (gross == 0) return refuse("The amount must not be 0");
  if (gross < -kLargestAmount || gross > kLargestAmount || vat < -kLargestAmount || vat > kLargestAmount) {
    return refuse("The split entry's total is too large");
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Pages.

Status Books::WriteCompany() {
  SharedState& shared = Shared();
  // In a batch the record is only marked as changed and WriteOut writes it from the shared state
  // later. Callers therefore set the fields in shared.company first and leave them there.
  if (batch_.IsOpen()) {
    batch_.ChangeCompany();
    return Status::Ok();
  }
  PutCompany(shared.companyRecordNumber, shared.company);
  return Failed() ? FileError() : Status::Ok();
}

// Opens pages up to `page` for all accounts together, so that they stay at the same count. Callers
// pass a page PageOf gave for a date that was accepted. Nothing is written when all accounts have
// reached it already.
Status Books::EnsurePages(int page) {
  SharedState& shared = Shared();
  bool anyNew = false;
  for (int account = 1; account <= kAccountCount; ++account) {
    if (accountPages_[static_cast<std::size_t>(account)] < page) anyNew = true;
  }
  if (!anyNew) return Status::Ok();
  // New pages are made only in records that hold no page: a record
  // beyond the page file, or one that holds nothing (an opening that was
  // interrupted before it linked its pages leaves such records).  Any
  // other record holds a page some chain no longer reaches, with its
  // entries: writing a blank page over it would lose them.
  for (int account = 1; account <= kAccountCount; ++account) {
    // A pass that only reads: all records the new pages would take are looked at before the first
    // is written, so a refusal leaves nothing half opened. Record numbers at or past the limit are
    // outside the file, and the loop leaves the account there.
    for (int number = accountPages_[static_cast<std::size_t>(account)] + 1; number <= page; ++number) {
      const int record = PageRecordNumber(number, account);
      if (record >= shared.pageRecordLimit) break;
      PageRecord held;
      if (!ReadPage(record, held)) return FileError();
      if (!HoldsNoPage(held, number, account)) {
        return Status::Error(std::string(AccountKind(account) == 'B' ? "BANK" : "CASH") + " ACCOUNT " +
                                 AccountDigit(account) + " PAGE " + std::to_string(number) + ": PAGE RECORD " +
                                 std::to_string(record) + " HOLDS A PAGE NO CHAIN REACHES" + kRunTheCheckFirst,
                             books_error::kDamaged);
      }
    }
  }
  // One past the record of the last account on the last page, which is the highest record used.
  // The limit is not lowered when the file is longer already.
  const int limit = PageRecordNumber(page, kAccountCount) + 1;
  shared.pageRecordLimit = static_cast<std::int16_t>(std::max<int>(shared.pageRecordLimit, limit));

  // 1. The new pages, beyond every chain.
  std::vector<int> lastBefore(kAccountCount + 1, 0);
  for (int account = 1; account <= kAccountCount; ++account) {
    const int have = accountPages_[static_cast<std::size_t>(account)];
    lastBefore[static_cast<std::size_t>(account)] = have;
    // An account without a page starts from its own opening balance, the others from the closing
    // balance of their last page. A new page has no entries, so it opens and closes with the same
    // figure: after a close of 250.00 all new pages show 250.00.
    std::int32_t balance = shared.accounts[account].openingBalance;
    if (have > 0) {
      PageRecord last;
      if (!ReadPage(PageRecordNumber(have, account), last)) return FileError();
      balance = last.closingBalance;
    }
    for (int number = have + 1; number <= page; ++number) {
      PageRecord fresh;
      fresh.pageNumber = static_cast<std::int16_t>(number);
      fresh.accountKind = AccountKind(account);
      fresh.accountDigit = AccountDigit(account);
      fresh.openingBalance = balance;
      fresh.closingBalance = balance;
      fresh.previousPage = static_cast<std::int16_t>(number > 1 ? PageRecordNumber(number - 1, account) : 0);
      // The new pages are linked among themselves here, and 0 ends the chain. The old last page
      // does not point to them yet, so until step 3 a walk from page 1 does not find them.
      fresh.nextPage = static_cast<std::int16_t>(number < page ? PageRecordNumber(number + 1, account) : 0);
      // The last argument marks a new page, which the write-out puts in the files before the pages
      // that link to it.
      WritePage(PageRecordNumber(number, account), fresh, true);
      if (Failed()) return FileError();
    }
  }
  // 2. The next free page record.
  const int oldOpen = OpenPages();
  shared.company.nextFreePage = static_cast<std::int16_t>(std::max<int>(limit, shared.company.nextFreePage));
  if (Status status = WriteCompany(); !status) return status;
  // 3. The links from each account's last page to its new ones.
  for (int account = 1; account <= kAccountCount; ++account) {
    const int have = lastBefore[static_cast<std::size_t>(account)];
    // An account that had no page needs no link: its first page stands in the record with the
    // account's own number, where Open begins its walk.
    if (have > 0 && have < page) {
      const int record = PageRecordNumber(have, account);
      PageRecord last;
      if (!ReadPage(record, last)) return FileError();
      last.nextPage = static_cast<std::int16_t>(PageRecordNumber(have + 1, account));
      WritePage(record, last);
      if (Failed()) return FileError();
    }
    accountPages_[static_cast<std::size_t>(account)] = std::max(have, page);
  }
  pagesOpened_ += std::max(0, OpenPages() - oldOpen);
  Log("OPEN", "pages " + std::to_string(oldOpen + 1) + " to " + std::to_string(page) + " of all accounts");
  return Status::Ok();
}

// Carries a changed closing balance through the later pages. The page named must have its new
// closing balance stored already, as the walk starts from what is read there.
Status Books::FollowBalances(int pageRecord) {
  PageRecord page;
  if (!ReadPage(pageRecord, page)) return FileError();
  std::int32_t balance = page.closingBalance;
  int record = page.nextPage;
  for (int guard = 0; record > 0 && record < Shared().pageRecordLimit && guard < kHighestPage * 2; ++guard) {
    PageRecord later;
    if (!ReadPage(record, later)) return FileError();
    // With 50.00 carried in, receipts of 100.00 and payments of 30.00 the page closes at 120.00. A
    // page that shows the right figures is not written again, but the walk goes on to the end of
    // the chain.
    const std::int32_t closing = Subtract32(Add32(balance, later.receiptsTotal), later.paymentsTotal);
    if (later.openingBalance != balance || later.closingBalance != closing) {
      later.openingBalance = balance;
      later.closingBalance = closing;
      WritePage(record, later);
      if (Failed()) return FileError();
    }
    balance = closing;
    record = later.nextPage;
  }
  return Status::Ok();
}

// Finds the dates afresh from the entries, because a page does not tell which date comes next once
// its earliest or latest entry has gone. The walk uses the first markers and tallies of `page` as
// handed in, so a caller sets those and writes the changed entries before calling.
Status Books::RecomputeDates(PageRecord& page) const {
  bool any = false;
  std::int32_t earliest = 0;
  std::int32_t latest = 0;
  for (char chain : {'R', 'P'}) {
    int record = chain == 'R' ? page.firstReceipt : page.firstPayment;
    const int tally = chain == 'R' ? page.receiptTally : page.paymentTally;
    for (int count = 0; record > 0 && count < tally; ++count) {
      TranRecord entry;
      if (!ReadTran(record, entry)) return FileError();
      if (!any || entry.date < earliest) earliest = entry.date;
      if (!any || entry.date > latest) latest = entry.date;
      any = true;
      record = entry.next;
    }
  }
  // A page without entries on either chain gets 0 for both dates.
  page.earliestDate = earliest;
  page.latestDate = latest;
  return Status::Ok();
}

Status Books::AddToNominals(const NominalChanges& changes) {
  // The changes summed by account, in account order.
  NominalChanges totals = changes;
  if (totals.size() > 1) {
    std::sort(totals.begin(), totals.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  // Neighbours with the same account are merged in place, `kept` being the length of the merged
  // part. A correction that takes 100.00 off an account and puts 120.00 on it thus becomes one
  // change of 20.00 and one write.
  std::size_t kept = 0;
  for (std::size_t index = 0; index < totals.size(); ++index) {
    if (kept > 0 && totals[kept - 1].first == totals[index].first) {
      totals[kept - 1].second.first += totals[index].second.first;
      totals[kept - 1].second.second += totals[index].second.second;
    } else {
      totals[kept++] = totals[index];
    }
  }
  totals.resize(kept);
  for (const auto& [nominal, amounts] : totals) {
    // Changes that cancel out need no write, and numbers outside the chart have no record to
    // change.
    if (nominal < 1 || nominal > kNominalCount || (amounts.first == 0 && amounts.second == 0)) continue;
    NominalRecord record;
    ReadNominal(nominal, record);
    if (Failed()) return FileError();
    record.total = Add32(record.total, static_cast<std::int32_t>(amounts.first));
    record.vatTotal = Add32(record.vatTotal, static_cast<std::int32_t>(amounts.second));
    WriteNominal(nominal, record);
    if (Failed()) return FileError();
    // The table in memory follows the stored record at once, ahead of the write-out. Operation
    // keeps the old totals to put them back if nothing reaches the files.
    NominalRecord& slot = Shared().nominalTable[nominal];
    slot.total = record.total;
    slot.vatTotal = record.vatTotal;
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Posting.

template <typename Body>
Status Books::Operation(const Body& body) {
  // Runs one operation as a batch of its own. After a failure that may have left the files half
  // written, stopped_ refuses further work until the books are opened again.
  if (stopped_) return FileError();
  // What the operation may change in memory, put back when nothing of it
  // reached the files.
  SharedState& shared = Shared();
  // These counters are changed in memory while the body runs, before anything is in the files. A
  // field that an operation newly changes in the shared state has to be kept and put back here
  // too.
  const CompanyRecord company = shared.company;
  const std::int16_t tranRecordCount = shared.tranRecordCount;
  const std::int16_t pageRecordLimit = shared.pageRecordLimit;
  const std::vector<int> accountPages = accountPages_;
  const int pagesOpened = pagesOpened_;
  // Only the two totals are kept, since AddToNominals changes nothing else in the table. Index 0
  // is left unused to match the account numbers.
  std::vector<std::pair<std::int32_t, std::int32_t>> nominalTotals(kNominalCount + 1);
  for (int nominal = 1; nominal <= kNominalCount; ++nominal) {
    nominalTotals[static_cast<std::size_t>(nominal)] = {shared.nominalTable[nominal].total,
                                                        shared.nominalTable[nominal].vatTotal};
  }
  (void)BeginBatch();  // no source: no mark to write, never fails
  // The body is the method that called, entered a second time; with the batch now open it goes
  // past its first line and does the work. A refusal from it means that nothing is flushed.
  Status status = body();
  if (status) status = FlushBatch();
  // The write-out had begun to change the files, so memory is not turned back to figures the files
  // may no longer hold.
  if (!status && flushWrote_) {
    stopped_ = true;
  } else if (!status) {
    // FlushBatch stops the engine on any failed write-out. Here nothing was written to the books,
    // so the stop is lifted and the next operation may go ahead from the restored state.
    stopped_ = false;
    shared.company = company;
    shared.tranRecordCount = tranRecordCount;
    shared.pageRecordLimit = pageRecordLimit;
    accountPages_ = accountPages;
    pagesOpened_ = pagesOpened;
    for (int nominal = 1; nominal <= kNominalCount; ++nominal) {
      shared.nominalTable[nominal].total = nominalTotals[static_cast<std::size_t>(nominal)].first;
      shared.nominalTable[nominal].vatTotal = nominalTotals[static_cast<std::size_t>(nominal)].second;
    }
  }
  batch_.Close();
  return status;
}

// Writes `records` (one entry, or the members of a banking group, each
// head possibly followed by its analysis block; heads already numbered
// and linked among themselves) at the end of the transaction file, then
// hangs the heads on the end of their chain of page `page`.
Status Books::AppendEntries(int account, int page, std::vector<TranRecord>& records, int& first) {
  SharedState& shared = Shared();
  const int pageRecord = PageRecordNumber(page, account);
  // All records of one call go on one chain, that of the first record.
  const char chain = records.front().chain;
  PageRecord pageRecordData;
  if (!ReadPage(pageRecord, pageRecordData)) return FileError();
  // The last marker counts only when the tally is above 0; on an empty chain the first head gets 0
  // as its previous link.
  const int lastBefore = chain == 'R' ? pageRecordData.lastReceipt : pageRecordData.lastPayment;
  const int tallyBefore = chain == 'R' ? pageRecordData.receiptTally : pageRecordData.paymentTally;
  // The caller has already numbered the heads from this same count, so no record may be added
  // between the numbering and this call.
  first = shared.tranRecordCount + 1;

  // Heads (a split head is followed by its analysis block): the first
  // links back to the chain's last entry, each to the one before it; the
  // last ends the chain.
  std::vector<std::size_t> heads;
  // Finds the heads by stepping over analysis blocks: an ordinary entry takes one record, a split
  // one plus kAnalysisBlock. A split at index 0 puts the next head at index 7, as the block is six
  // records.
  for (std::size_t index = 0; index < records.size();) {
    heads.push_back(index);
    index += records[index].analysisLink > 0 || records[index].nominalAccount == -1 ? 1 + kAnalysisBlock : 1;
  }
  std::int64_t gross = 0;
  std::int64_t vat = 0;
  for (std::size_t h = 0; h < heads.size(); ++h) {
    TranRecord& head = records[heads[h]];
    head.pageNumber = static_cast<std::int16_t>(page);
    // Links are record numbers, hence `first` plus the index. With first 41 and three ordinary
    // entries, 42 points back to 41 and on to 43, 41 points back to the old last entry and 43 on
    // to 0.
    head.previous = static_cast<std::int16_t>(h == 0 ? (tallyBefore > 0 ? lastBefore : 0)
                                                     : first + static_cast<int>(heads[h - 1]));
    head.next = static_cast<std::int16_t>(h + 1 < heads.size() ? first + static_cast<int>(heads[h + 1]) : 0);
    gross += head.gross;
    vat += head.vat;
  }
  // The heads have their page already; this pass gives it to the analysis records, which are on no
  // chain but belong to the same page.
  for (std::size_t index = 0; index < records.size(); ++index) records[index].pageNumber = static_cast<std::int16_t>(page);

  // 1. The records, beyond every chain.
  const int count = static_cast<int>(records.size());
  // Raised in memory before the company record and the mark are made, which take their figures
  // from it; Operation turns it back when the write-out does not begin.
  shared.tranRecordCount = static_cast<std::int16_t>(shared.tranRecordCount + count);
  for (int index = 0; index < count; ++index) {
    WriteTran(first + index, records[static_cast<std::size_t>(index)]);
    if (Failed()) return FileError();
  }
  // 2. The next free transaction record.  (32768 is held as -32768.)
  shared.company.nextFreeTransaction = static_cast<std::int16_t>(static_cast<std::uint16_t>(first + count));
  if (Status status = WriteCompany(); !status) return status;
  // 3. The link that puts the entries on the chain.
  if (tallyBefore > 0) {
    // Read again through the batch, since an earlier entry of the same batch may be the one at the
    // end of the chain and not be in the files yet.
    TranRecord last;
    if (!ReadTran(lastBefore, last)) return FileError();
    last.next = static_cast<std::int16_t>(first);
    WriteTran(lastBefore, last);
    if (Failed()) return FileError();
  }
  // 4. The page: markers, tally, totals, dates, closing balance.
  const int lastHead = first + static_cast<int>(heads.back());
  const int added = static_cast<int>(heads.size());
  // Asked of both chains before the tallies change, because the dates of a page cover receipts and
  // payments together.
  const bool emptyPage = pageRecordData.receiptTally == 0 && pageRecordData.paymentTally == 0;
  if (chain == 'R') {
    if (tallyBefore == 0) pageRecordData.firstReceipt = static_cast<std::int16_t>(first);
    pageRecordData.lastReceipt = static_cast<std::int16_t>(lastHead);
    pageRecordData.receiptTally = static_cast<std::int16_t>(tallyBefore + added);
    pageRecordData.receiptsTotal = Add32(pageRecordData.receiptsTotal, static_cast<std::int32_t>(gross));
    pageRecordData.receiptsVat = Add32(pageRecordData.receiptsVat, static_cast<std::int32_t>(vat));
  } else {
    if (tallyBefore == 0) pageRecordData.firstPayment = static_cast<std::int16_t>(first);
    pageRecordData.lastPayment = static_cast<std::int16_t>(lastHead);
    pageRecordData.paymentTally = static_cast<std::int16_t>(tallyBefore + added);
    pageRecordData.paymentsTotal = Add32(pageRecordData.paymentsTotal, static_cast<std::int32_t>(gross));
    pageRecordData.paymentsVat = Add32(pageRecordData.paymentsVat, static_cast<std::int32_t>(vat));
  }
  for (std::size_t h : heads) {
    const std::int32_t date = records[h].date;
    // The first entry of an empty page sets the dates outright; the minimum with the 0 of an empty
    // page would stay 0.
    if (emptyPage && h == heads.front()) {
      pageRecordData.earliestDate = date;
      pageRecordData.latestDate = date;
    } else {
      pageRecordData.earliestDate = std::min(pageRecordData.earliestDate, date);
      pageRecordData.latestDate = std::max(pageRecordData.latestDate, date);
    }
  }
  // Worked out from the totals instead of adding the entry to the old balance, so the page agrees
  // with its own figures whatever the old one was.
  pageRecordData.closingBalance = Subtract32(Add32(pageRecordData.openingBalance, pageRecordData.receiptsTotal),
                                             pageRecordData.paymentsTotal);
  WritePage(pageRecord, pageRecordData);
  if (Failed()) return FileError();
  // 5. The later pages' balances.
  return FollowBalances(pageRecord);
}

Status Books::Post(const Posting& posting, const std::vector<AnalysisLine>& split, int& record) {
  // Without a batch the call comes back to this method through Operation, so a posting outside a
  // batch is written out before it returns and one inside a batch is merely held.
  if (!batch_.IsOpen()) return Operation([&] { return Post(posting, split, record); });
  // Stays 0 on a refusal; the record number is given once all parts of the entry have been held.
  record = 0;
  if (Status status = CheckBeforeWriting(); !status) return status;
  // This order matters: Check makes sure that the account and the date are valid before ChangesOf
  // and CheckLimits look up pages with them. PostOne repeats none of these tests.
  if (Status status = Check(posting, split); !status) return status;
  if (Status status = CheckLimits({}, ChangesOf(posting, split)); !status) return status;
  return PostOne(posting, split, 0, record);
}

// Expects an entry that has passed Check and CheckLimits. `partner` is the record of the other
// half of a transfer, or 0 for an ordinary entry.
Status Books::PostOne(const Posting& posting, const std::vector<AnalysisLine>& split, int partner, int& record) {
  record = 0;
  std::vector<TranRecord> records = EntryRecords(posting, split);
  SetTransferPartner(records.front(), partner);
  if (Status status = CheckRoom(static_cast<int>(records.size())); !status) return status;
  const int page = PageOf(posting.date);
  if (Status status = EnsurePages(page); !status) return status;
  // Numbered last, just before AppendEntries, from the record count that call will start from.
  NumberEntry(records, 0, Shared().tranRecordCount + 1, split);
  int first = 0;
  if (Status status = AppendEntries(posting.account, page, records, first); !status) return status;
  NominalChanges changes;
  AddChanges(changes, records.front(), split, 1);
  if (Status status = AddToNominals(changes); !status) return status;
  record = first;
  std::size_t start = 0;
  // No pointer comes back when the books were opened without a log, and the text is then not even
  // made.
  if (std::string* line = StartLogLine("POST", start)) {
    AppendEntryText(*line, records.front(), records.front().nominalAccount);
    EndLogLine(*line, start);
  }
  LogLines("  LINE", split);
  return Status::Ok();
}

// Posts the receipts of one paying-in slip as neighbours on one chain, in the order given, and
// returns the record of the first.
Status Books::PostGroup(const std::vector<Posting>& members, int& firstRecord) {
  if (!batch_.IsOpen()) return Operation([&] { return PostGroup(members, firstRecord); });
  firstRecord = 0;
  if (Status status = CheckBeforeWriting(); !status) return status;
  auto refuse = [](const std::string& text) { return Status::Error(text, books_error::kInvalid); };
  if (members.size() < 2) return refuse("A paying-in slip has two or more receipts");
  const int account = members.front().account;
  if (account < 1 || account > kBankAccountCount) return refuse("A paying-in slip is for a bank account");
  for (const Posting& member : members) {
    if (Status status = Check(member, {}); !status) return status;
    if (member.account != account) return refuse("All receipts of a paying-in slip are on one account");
    if (member.chain != 'R') return refuse("A paying-in slip holds receipts only");
    // The members are hung on the chain of a single page with one update of its totals, so they
    // must share the page as well as the account.
    if (PageOf(member.date) != PageOf(members.front().date)) {
      return refuse("All receipts of a paying-in slip lie in one period");
    }
  }
  // The slip is tested as one sum: receipts that would each fit alone could together pass a limit.
  TotalChanges slip;
  for (const Posting& member : members) slip.Add(ChangesOf(member, {}));
  if (Status status = CheckLimits({}, slip); !status) return status;
  if (Status status = CheckRoom(static_cast<int>(members.size())); !status) return status;
  const int page = PageOf(members.front().date);
  if (Status status = EnsurePages(page); !status) return status;
  std::vector<TranRecord> records;
  const int first = Shared().tranRecordCount + 1;
  for (std::size_t index = 0; index < members.size(); ++index) {
    TranRecord record = HeadRecord(members[index], {});
    // The slip is presented as a whole, so the first member's mark is given to all of them,
    // whatever the others carry.
    record.presentation = members.front().presentation == 0 ? ' ' : members.front().presentation;
    // Marks the ends of the group: three receipts get B, blank and E, two get B and E. Remove
    // moves these marks when an end member is taken off.
    record.bankingGroup = index == 0 ? 'B' : (index + 1 == members.size() ? 'E' : ' ');
    SetText(record.transactionNumber, FiveDigits(first + static_cast<int>(index)));
    records.push_back(record);
  }
  int posted = 0;
  if (Status status = AppendEntries(account, page, records, posted); !status) return status;
  NominalChanges changes;
  // Gathered for all members first, so that receipts to the same nominal account are merged into
  // one write.
  for (const TranRecord& record : records) AddChanges(changes, record, {}, 1);
  if (Status status = AddToNominals(changes); !status) return status;
  firstRecord = posted;
  for (const TranRecord& record : records) {
    std::size_t start = 0;
    if (std::string* line = StartLogLine("POST", start)) {
      AppendEntryText(*line, record, record.nominalAccount);
      *line += " slip ";
      *line += record.bankingGroup;
      EndLogLine(*line, start);
    }
  }
  return Status::Ok();
}

Status Books::TransferHalves(int fromAccount, int toAccount, std::int32_t date, std::int32_t amount,
                             const std::string& reference, const std::string& comment, Posting& payment,
                             Posting& receipt) const {
  // Builds and checks both halves without posting, so a transfer whose second half would be
  // refused does not get as far as its first.
  if (fromAccount == toAccount) return Status::Error("A transfer needs two different accounts", books_error::kInvalid);
  for (int account : {fromAccount, toAccount}) {
    if (account < 1 || account > kAccountCount) {
      return Status::Error("There is no account " + std::to_string(account), books_error::kInvalid);
    }
  }
  if (amount <= 0) return Status::Error("The amount of a transfer must be above 0", books_error::kInvalid);
  const int outAccount = TransferOutAccount();
  const int inAccount = TransferInAccount();
  if (outAccount == 0 || inAccount == 0) {
    return Status::Error("Choose the transfer accounts (TRO and TRI) in the company details first",
                         books_error::kInvalid);
  }
  // The paying half is a payment from the first account to the transfer-out nominal account, with
  // no VAT and the last VAT code.
  payment = Posting{};
  payment.account = fromAccount;
  payment.chain = 'P';
  payment.date = date;
  payment.payee = "Transfer to " + TrimRight(TextOf(Shared().accounts[toAccount].name));
  payment.gross = amount;
  payment.vat = 0;
  payment.vatCode = kVatCodeCount;
  payment.nominalAccount = outAccount;
  payment.reference = reference;
  payment.comment = comment;
  // Copied from the payment, so date, amount, reference and comment cannot differ between the
  // halves; account, side, payee and nominal account are set anew.
  receipt = payment;
  receipt.account = toAccount;
  receipt.chain = 'R';
  receipt.payee = "Transfer from " + TrimRight(TextOf(Shared().accounts[fromAccount].name));
  receipt.nominalAccount = inAccount;
  if (Status status = Check(payment, {}); !status) return status;
  return Check(receipt, {});
}

Status Books::PostTransfer(int fromAccount, int toAccount, std::int32_t date, std::int32_t amount,
                           const std::string& reference, const std::string& comment, int& paymentRecord,
                           int& receiptRecord) {
  // Both halves in one write-out: an interruption leaves both or neither.
  if (!batch_.IsOpen()) {
    return Operation([&] {
      return PostTransfer(fromAccount, toAccount, date, amount, reference, comment, paymentRecord, receiptRecord);
    });
  }
  paymentRecord = 0;
  receiptRecord = 0;
  if (Status status = CheckBeforeWriting(); !status) return status;
  Posting payment;
  Posting receipt;
  if (Status status = TransferHalves(fromAccount, toAccount, date, amount, reference, comment, payment, receipt);
      !status) {
    return status;
  }
  // The receipt is tested with the payment counted as already made, so a total touched by both
  // halves is judged by the two together.
  const TotalChanges paid = ChangesOf(payment, {});
  if (Status status = CheckLimits({}, paid); !status) return status;
  if (Status status = CheckLimits(paid, ChangesOf(receipt, {})); !status) return status;
  if (Status status = CheckRoom(2); !status) return status;
  // Both halves carry each other's record.  An interruption between the
  // two leaves the paying half on its chain with a partner on none, which
  // the integrity check takes off again (TakeOffLoneTransferHalves), so
  // that a transfer is in the books whole or not at all.
  if (Status status = EnsurePages(PageOf(date)); !status) return status;
  // The payment has no split and takes one record, so the receipt will be the one after it. With
  // first 41 the payment names 42 as its partner, and the receipt then names 41.
  const int first = Shared().tranRecordCount + 1;
  if (Status status = PostOne(payment, {}, first + 1, paymentRecord); !status) return status;
  return PostOne(receipt, {}, paymentRecord, receiptRecord);
}

int Books::TransferOutAccount() const { return TransferAccount(StoredTransferOutAccount(Shared().company), "TRO"); }
int Books::TransferInAccount() const { return TransferAccount(StoredTransferInAccount(Shared().company), "TRI"); }

// The stored choice wins while that account is in use. Otherwise the first account in use with the
// given code is taken, and 0 means there is none, which TransferHalves turns into a refusal.
int TransferAccount(int stored, const std::string& chartCode) {
  if (NominalInUse(stored)) return stored;
  for (int nominal = 1; nominal <= kNominalCount; ++nominal) {
    if (NominalInUse(nominal) && NominalCode(nominal) == chartCode) return nominal;
  }
  return 0;
}

// The partner stands in three bytes: a mark, then the record number with the low byte first, so
// 300 is held as 44 and 1 (44 + 1 * 256). The bytes are read as unsigned, or one from 128 up would
// spread its sign into the other. Without the mark the result is 0.
int TransferPartner(const TranRecord& tran) {
  if (tran.unused[0] != kTransferMark) return 0;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(static_cast<unsigned char>(tran.unused[1]) |
                                                              static_cast<unsigned char>(tran.unused[2]) << 8));
}

// A partner of 0 or less clears all three bytes, mark included, and the entry then reads as an
// ordinary one.
void SetTransferPartner(TranRecord& tran, int partner) {
  tran.unused[0] = partner > 0 ? kTransferMark : '\0';
  tran.unused[1] = static_cast<char>(partner > 0 ? partner & 0xFF : 0);
  tran.unused[2] = static_cast<char>(partner > 0 ? (partner >> 8) & 0xFF : 0);
}

std::vector<int> Books::LoneTransferHalves(const KnownLinks& known) const {
  // Every entry on a chain, each read once along its chain, then the
  // halves whose partner is on none.
  std::vector<char> onChain(static_cast<std::size_t>(Shared().tranRecordCount) + 1, 0);
  // Halves are gathered on the walk and judged after it, because a partner may be on the chain of
  // an account that has not been walked yet.
  struct Half {
    int record;
    int partner;  // 0: the record could not be read on the walk
  };
  std::vector<Half> halves;
  for (int account = 1; account <= kAccountCount; ++account) {
    for (int page = 1; page <= accountPages_[static_cast<std::size_t>(account)]; ++page) {
      const int pageRecord = PageRecordNumber(page, account);
      if (pageRecord < 1 || pageRecord >= Shared().pageRecordLimit) continue;
      PageRecord stored;
      if (!ReadPage(pageRecord, stored)) continue;
      for (char chain : {'R', 'P'}) {
        // The chain as ChainRecords walks it.
        int record = chain == 'R' ? stored.firstReceipt : stored.firstPayment;
        const int tally = chain == 'R' ? stored.receiptTally : stored.paymentTally;
        for (int count = 0; record > 0 && count < tally; ++count) {
          // A link can point past the records of the file; such a number has no place in onChain
          // and is not noted.
          const bool inFile = record < static_cast<int>(onChain.size());
          if (inFile) onChain[static_cast<std::size_t>(record)] = 1;
          int next = 0;
          int partner = 0;
          // The caller may supply links it knows already, which spares reading the record; without
          // that, or for a record it does not know, the record is read below.
          if (known && known(record, next, partner)) {
            if (inFile && partner != 0) halves.push_back({record, partner});
            record = next;
            continue;
          }
          TranRecord tran;
          if (!ReadTran(record, tran)) {
            // Without the record its next link is unknown too, so this chain ends here. The record
            // is noted with partner 0 and looked at once more after the walk.
            if (inFile) halves.push_back({record, 0});
            break;
          }
          if (inFile && TransferPartner(tran) != 0) halves.push_back({record, TransferPartner(tran)});
          record = tran.next;
        }
      }
    }
  }
  std::vector<int> lone;
  for (Half half : halves) {
    if (half.partner == 0) {
      // Read again: only a transfer half counts.
      TranRecord tran;
      if (!ReadTran(half.record, tran) || TransferPartner(tran) == 0) continue;
      half.partner = TransferPartner(tran);
    }
    const int partner = half.partner;
    // A half is lone when its partner's number is outside the file or when no walk came past it.
    if (partner < 1 || partner >= static_cast<int>(onChain.size()) || !onChain[static_cast<std::size_t>(partner)]) {
      lone.push_back(half.record);
    }
  }
  return lone;
}

Status Books::TakeOffLoneTransferHalves(std::vector<std::string>& removed) {
  removed.clear();
  const std::vector<int> lone = LoneTransferHalves();
  // A chain known only in part (a record that could not be read) is no
  // ground for taking anything off.
  if (Failed()) return FileError();
  // The list was made before the first removal. Each removal runs as an operation of its own
  // unless a batch is open, and the first failure ends the loop.
  for (int record : lone) {
    TranRecord tran;
    if (!ReadTran(record, tran)) return FileError();
    removed.push_back("#" + TrimRight(TextOf(tran.transactionNumber)));
    if (Status status = Remove(record); !status) return status;
  }
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Reading, correcting and removing.

std::vector<int> Books::ChainRecords(int pageRecord, char chain) const {
  // Record numbers in chain order. The tally bounds the walk, so links that run in a circle cannot
  // hold it. A page or record that cannot be read gives a shorter list and no error, so a caller
  // that needs the whole chain has to ask Failed.
  std::vector<int> records;
  if (pageRecord < 1 || pageRecord >= Shared().pageRecordLimit) return records;
  PageRecord page;
  if (!ReadPage(pageRecord, page)) return records;
  int record = chain == 'R' ? page.firstReceipt : page.firstPayment;
  const int tally = chain == 'R' ? page.receiptTally : page.paymentTally;
  for (int count = 0; record > 0 && count < tally; ++count) {
    records.push_back(record);
    TranRecord entry;
    if (!ReadTran(record, entry)) break;
    record = entry.next;
  }
  return records;
}

// Finds an entry from its record number and fills `entry` only when the record is truly on a
// chain.
Status Books::FindOnChain(int record, BookEntry& entry) const {
  TranRecord tran;
  if (record < 1 || record > Shared().tranRecordCount || !ReadTran(record, tran)) {
    return Status::Error("There is no entry " + std::to_string(record), books_error::kInvalid);
  }
  int account = 0;
  // The record names its account by kind and digit; the number is found by comparing these with
  // all accounts, and 0 means none fits.
  for (int a = 1; a <= kAccountCount; ++a) {
    if (AccountKind(a) == tran.accountKind && AccountDigit(a) == tran.accountDigit) account = a;
  }
  if (account == 0 || tran.pageNumber < 1 || tran.pageNumber > accountPages_[static_cast<std::size_t>(account)] ||
      (tran.chain != 'R' && tran.chain != 'P')) {
    return Status::Error("Entry " + std::to_string(record) + " is not on a cashbook page", books_error::kInvalid);
  }
  const int pageRecord = PageRecordNumber(tran.pageNumber, account);
  const std::vector<int> chain = ChainRecords(pageRecord, tran.chain);
  // The fields alone do not prove that an entry is in the books: a removed one stays in the file
  // with its account, page and side, and only the walk shows that no link leads to it.
  if (std::find(chain.begin(), chain.end(), record) == chain.end()) {
    return Status::Error("Entry " + std::to_string(record) + " is not on a cashbook page", books_error::kInvalid);
  }
  entry = BookEntry{};
  entry.record = record;
  entry.pageRecord = pageRecord;
  entry.account = account;
  entry.page = tran.pageNumber;
  entry.tran = tran;
  if (tran.analysisLink > 0) {
    int line = tran.analysisLink;
    // Follows the links of the analysis lines, with the size of the block as a bound, and ends at
    // a link of 0.
    for (int steps = 0; line > 0 && steps < kAnalysisBlock; ++steps) {
      TranRecord analysis;
      if (!ReadTran(line, analysis)) return FileError();
      entry.split.push_back({analysis.nominalAccount, analysis.gross, analysis.vat, analysis.vatCode,
                             TrimRight(TextOf(analysis.comment))});
      line = analysis.next;
    }
  }
  return Status::Ok();
}

Status Books::Read(int record, BookEntry& entry) const { return FindOnChain(record, entry); }

// Changes an entry in place when it keeps its page, or else removes it and posts it anew. `record`
// is both input and output, because the second way gives the entry another number.
Status Books::Correct(int& record, const Posting& posting, const std::vector<AnalysisLine>& split) {
  if (!batch_.IsOpen()) return Operation([&] { return Correct(record, posting, split); });
  if (Status status = CheckBeforeWriting(); !status) return status;
  BookEntry old;
  if (Status status = FindOnChain(record, old); !status) return status;
  if (Status status = Check(posting, split); !status) return status;
  {
    // The new entry is tested as if the old one were off already: raising 100.00 to 120.00 needs
    // room for 20.00 and not for 120.00.
    TotalChanges takenOff;
    takenOff.Add(old.account, old.page, old.tran.chain, old.tran, old.split, -1);
    const TotalChanges added = ChangesOf(posting, split);
    if (Status status = CheckLimits(takenOff, added); !status) return status;
    // The totals the old entry leaves and the new one does not reach (a
    // move to another page, account or nominal account).
    if (Status status = CheckLimits({}, TotalsLeftBehind(takenOff, added)); !status) return status;
  }
  const int newPage = PageOf(posting.date);
  // Account, side and period decide which chain an entry is on. A change of one of them cannot be
  // made by rewriting the record.
  const bool moves = posting.account != old.account || posting.chain != old.tran.chain || newPage != old.page;
  const std::string before = EntryText(old.tran, old.tran.nominalAccount);
  if (moves) {
    // The members of a slip are neighbours on one chain between the B and the E mark, which a
    // member posted elsewhere would break.
    if (old.tran.bankingGroup != ' ' && old.tran.bankingGroup != 0) {
      return Status::Error("An entry of a paying-in slip keeps its account, side and period", books_error::kInvalid);
    }
    // Asked before the old entry is taken off, because a full file discovered afterwards would
    // leave a caller's batch holding the removal without the new entry.
    if (Status status = CheckRoom(split.empty() ? 1 : 1 + kAnalysisBlock); !status) return status;
    Posting moved = posting;
    // A presentation of 0 means not given, and the old mark is kept.
    if (moved.presentation == 0) moved.presentation = old.tran.presentation;
    // With the batch open, both calls hold their changes in it and are written out together. The
    // log then shows a REMOVE and a POST line for the move and no CORRECT line. The new entry has
    // no transfer partner.
    if (Status status = Remove(record); !status) return status;
    int newRecord = 0;
    if (Status status = Post(moved, split, newRecord); !status) return status;
    record = newRecord;
    return Status::Ok();
  }

  // In place.  A split gets a fresh analysis block, so that the head's
  // one write switches from the old lines to the new ones.
  SharedState& shared = Shared();
  // Starts from the old record, so that the transaction number, the chain links, the slip mark and
  // the transfer partner stay; the fields the user can change are copied over from the new head.
  TranRecord tran = old.tran;
  const TranRecord newHead = HeadRecord(posting, split);
  tran.date = newHead.date;
  tran.payee = newHead.payee;
  tran.reference = newHead.reference;
  tran.comment = newHead.comment;
  tran.gross = newHead.gross;
  tran.vat = newHead.vat;
  tran.vatCode = newHead.vatCode;
  tran.nominalAccount = newHead.nominalAccount;
  if (posting.presentation != 0) tran.presentation = posting.presentation;
  // An entry that is no longer a split loses its link here. The old analysis lines stay in the
  // file, where nothing points to them.
  tran.analysisLink = 0;
  if (!split.empty()) {
    if (Status status = CheckRoom(kAnalysisBlock); !status) return status;
    // With 60 records in the file the new block takes 61 to 66, the head then links to 61, and 67
    // becomes the next free record.
    const int block = shared.tranRecordCount + 1;
    std::vector<TranRecord> lines;
    const int used = static_cast<int>(split.size());
    for (int index = 0; index < kAnalysisBlock; ++index) {
      lines.push_back(AnalysisRecord(tran, index < used ? &split[static_cast<std::size_t>(index)] : nullptr,
                                     block + index, index, used));
    }
    shared.tranRecordCount = static_cast<std::int16_t>(shared.tranRecordCount + kAnalysisBlock);
    for (int index = 0; index < kAnalysisBlock; ++index) {
      WriteTran(block + index, lines[static_cast<std::size_t>(index)]);
      if (Failed()) return FileError();
    }
    shared.company.nextFreeTransaction =
        static_cast<std::int16_t>(static_cast<std::uint16_t>(block + kAnalysisBlock));
    if (Status status = WriteCompany(); !status) return status;
    tran.analysisLink = static_cast<std::int16_t>(block);
  }
  WriteTran(record, tran);
  if (Failed()) return FileError();

  PageRecord page;
  if (!ReadPage(old.pageRecord, page)) return FileError();
  // The page's totals move by the difference: from 100.00 to 120.00 adds 20.00. The tally stays,
  // as the entry keeps its place on the chain.
  const std::int32_t grossChange = Subtract32(tran.gross, old.tran.gross);
  const std::int32_t vatChange = Subtract32(tran.vat, old.tran.vat);
  if (tran.chain == 'R') {
    page.receiptsTotal = Add32(page.receiptsTotal, grossChange);
    page.receiptsVat = Add32(page.receiptsVat, vatChange);
  } else {
    page.paymentsTotal = Add32(page.paymentsTotal, grossChange);
    page.paymentsVat = Add32(page.paymentsVat, vatChange);
  }
  // Must follow the write of the entry, since the walk reads the new date from the record.
  if (Status status = RecomputeDates(page); !status) return status;
  page.closingBalance = Subtract32(Add32(page.openingBalance, page.receiptsTotal), page.paymentsTotal);
  WritePage(old.pageRecord, page);
  if (Failed()) return FileError();
  if (Status status = FollowBalances(old.pageRecord); !status) return status;

  NominalChanges changes;
  // Old amounts off and new ones on in a single list, so accounts whose figures do not change
  // cancel out and are not written.
  AddChanges(changes, old.tran, old.split, -1);
  AddChanges(changes, tran, split, 1);
  if (Status status = AddToNominals(changes); !status) return status;
  Log("CORRECT", before + " -> " + EntryText(tran, tran.nominalAccount));
  // A split's lines, as they were and as they are now.
  LogLines("  OLD", old.split);
  LogLines("  LINE", split);
  return Status::Ok();
}

// Takes the entry off its chain and out of the totals. Its own record is not changed or freed, so
// the file does not get shorter.
Status Books::Remove(int record) {
  if (!batch_.IsOpen()) return Operation([&] { return Remove(record); });
  if (Status status = CheckBeforeWriting(); !status) return status;
  BookEntry old;
  if (Status status = FindOnChain(record, old); !status) return status;
  {
    TotalChanges takenOff;
    // Taking off can pass a limit as well: without a large negative receipt the receipts total is
    // higher than before.
    takenOff.Add(old.account, old.page, old.tran.chain, old.tran, old.split, -1);
    if (Status status = CheckLimits({}, takenOff); !status) return status;
  }
  // The other half of a transfer stays, as an entry of its own.
  if (const int partner = TransferPartner(old.tran); partner > 0 && partner <= Shared().tranRecordCount) {
    // The partner is changed only if it names this record in return, so that a stale link does not
    // touch an unrelated entry.
    TranRecord other;
    if (ReadTran(partner, other) && TransferPartner(other) == record) {
      SetTransferPartner(other, 0);
      WriteTran(partner, other);
      if (Failed()) return FileError();
    }
  }
  const TranRecord& tran = old.tran;
  // The neighbours are taken from the walk and not from the record's own links, so they are the
  // entries that really stand before and after it; 0 stands for an end of the chain.
  const std::vector<int> chain = ChainRecords(old.pageRecord, tran.chain);
  const auto at = std::find(chain.begin(), chain.end(), record);
  const int previous = at == chain.begin() ? 0 : *(at - 1);
  const int next = at + 1 == chain.end() ? 0 : *(at + 1);

  // Neighbours: links, and the marks of a banking group that loses its
  // first or last member.
  TranRecord before{};
  TranRecord after{};
  if (previous > 0 && !ReadTran(previous, before)) return FileError();
  if (next > 0 && !ReadTran(next, after)) return FileError();
  // The next member becomes the first of the slip and takes over its presentation. If it was the
  // last one, a single receipt is left, which is no slip, and its mark becomes blank.
  if (tran.bankingGroup == 'B' && next > 0) {
    after.bankingGroup = after.bankingGroup == 'E' ? ' ' : 'B';
    after.presentation = tran.presentation;
  }
  // The same at the other end: the member before becomes the last, or an ordinary entry if it was
  // the first.
  if (tran.bankingGroup == 'E' && previous > 0) before.bankingGroup = before.bankingGroup == 'B' ? ' ' : 'E';
  if (next > 0) {
    after.previous = static_cast<std::int16_t>(previous);
    WriteTran(next, after);
    if (Failed()) return FileError();
  }
  if (previous > 0) {
    before.next = static_cast<std::int16_t>(next);
    WriteTran(previous, before);
    if (Failed()) return FileError();
  }
  PageRecord page;
  if (!ReadPage(old.pageRecord, page)) return FileError();
  if (tran.chain == 'R') {
    // The markers move only when an end of the chain goes. Removing the only entry leaves both at
    // 0 and the tally at 0.
    if (previous == 0) page.firstReceipt = static_cast<std::int16_t>(next);
    if (next == 0) page.lastReceipt = static_cast<std::int16_t>(previous);
    page.receiptTally = static_cast<std::int16_t>(page.receiptTally - 1);
    page.receiptsTotal = Subtract32(page.receiptsTotal, tran.gross);
    page.receiptsVat = Subtract32(page.receiptsVat, tran.vat);
  } else {
    if (previous == 0) page.firstPayment = static_cast<std::int16_t>(next);
    if (next == 0) page.lastPayment = static_cast<std::int16_t>(previous);
    page.paymentTally = static_cast<std::int16_t>(page.paymentTally - 1);
    page.paymentsTotal = Subtract32(page.paymentsTotal, tran.gross);
    page.paymentsVat = Subtract32(page.paymentsVat, tran.vat);
  }
  // Needs the neighbours' links, the first marker and the tally as they are after the removal, all
  // of which are set above.
  if (Status status = RecomputeDates(page); !status) return status;
  page.closingBalance = Subtract32(Add32(page.openingBalance, page.receiptsTotal), page.paymentsTotal);
  WritePage(old.pageRecord, page);
  if (Failed()) return FileError();
  if (Status status = FollowBalances(old.pageRecord); !status) return status;
  NominalChanges changes;
  AddChanges(changes, tran, old.split, -1);
  if (Status status = AddToNominals(changes); !status) return status;
  Log("REMOVE", EntryText(tran, tran.nominalAccount));
  return Status::Ok();
}

// The first record, in page order, on the same account and side with the same gross, the same
// payee apart from capitals, and a date within three days either way; 0 when there is none.
// `except` keeps an entry that is being corrected from matching itself.
int Books::FindDuplicate(const Posting& posting, int except) const {
  const int day = CheckedDayNumber(posting.date);
  if (day < 0 || posting.account < 1 || posting.account > kAccountCount) return 0;
  const std::string payee = Folded(posting.payee);
  const int pages = accountPages_[static_cast<std::size_t>(posting.account)];
  for (int page = 1; page <= pages; ++page) {
    for (int record : ChainRecords(PageRecordNumber(page, posting.account), posting.chain)) {
      if (record == except) continue;
      TranRecord entry;
      if (!ReadTran(record, entry)) continue;
      const int other = CheckedDayNumber(entry.date);
      // Day numbers count across the end of a month, so 30 April and 2 May are two days apart
      // although they are on different pages.
      if (other < 0 || other < day - 3 || other > day + 3) continue;
      if (entry.gross == posting.gross && Folded(TextOf(entry.payee)) == payee) return record;
    }
  }
  return 0;
}

// One more than the highest payment reference that consists of digits alone, over all open pages
// of the account. An empty text means that there is nothing to suggest.
std::string Books::NextChequeNumber(int account) const {
  if (account < 1 || account > kAccountCount) return "";
  long long highest = 0;
  const int pages = accountPages_[static_cast<std::size_t>(account)];
  for (int page = 1; page <= pages; ++page) {
    for (int record : ChainRecords(PageRecordNumber(page, account), 'P')) {
      TranRecord entry;
      if (!ReadTran(record, entry)) continue;
      const std::string reference = Trim(TextOf(entry.reference));
      // At most nine digits: longer references are passed over, and the result is kept to nine
      // digits as well.
      if (reference.empty() || reference.size() > 9 ||
          !std::all_of(reference.begin(), reference.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        continue;
      }
      highest = std::max(highest, std::stoll(reference));
    }
  }
  if (highest == 0 || highest >= 999999999) return "";
  // Leading zeros are not kept: after "000123" comes "124".
  return std::to_string(highest + 1);
}

// ---------------------------------------------------------------------------
// Audit log.

void Books::Log(const std::string& action, const std::string& text) {
  // For a line whose text is ready. A posting writes its text straight into the log with the two
  // calls below, which spares a string for each entry of a long batch.
  std::size_t start = 0;
  if (std::string* line = StartLogLine(action, start)) {
    *line += text;
    EndLogLine(*line, start);
  }
}

void Books::LogLines(const char* action, const std::vector<AnalysisLine>& lines) {
  for (const AnalysisLine& line : lines) Log(action, AnalysisLineText(line));
}

// Every operation runs inside a batch (Operation), so the lines are held
// with its records and written out first (FlushBatch).
std::string* Books::StartLogLine(const std::string& action, std::size_t& start) {
  // Without a log the caller gets no pointer and skips the line. Otherwise it appends its text to
  // the string pointed to and hands the same `start` to EndLogLine, so that the line is finished
  // from where it began.
  if (logName_.empty()) return nullptr;
  start = StartAuditLine(batch_.Log(), user_, action);
  return &batch_.Log();
}

void Books::EndLogLine(std::string& line, std::size_t start) { FinishAuditLine(line, start); }

// ---------------------------------------------------------------------------
// Batches.

Status Books::BeginBatch(const std::string& source) {
  // `source` names the file a batch comes from and is empty for a single operation; MarkSettled,
  // WriteOut and EndBatch tell the two kinds apart by it. The row counts start afresh with the
  // batch.
  batch_.Begin();
  source_ = source;
  rowsHeld_ = 0;
  rowsFlushed_ = 0;
  rowsFlushing_ = 0;
  flushWrote_ = false;
  flushCommitted_ = false;
  // A batch from a file is under its mark from the start to the end, so
  // that a run stopped anywhere sends the next writer to the check, which
  // names the rows in the books.
  if (Status status = MarkSettled(); !status) {
    // Without its mark the batch must not start, so it is closed again before a row can be held.
    batch_.Close();
    return status;
  }
  return Status::Ok();
}

Status Books::MarkSettled() {
  // Writes a mark that says nothing is under way: the log sizes before and after are equal, and so
  // are the row counts. Only a batch from a file, in books with a log, needs one.
  if (markName_.empty() || source_.empty()) return Status::Ok();
  UnfinishedWrite mark;
  // A log that does not exist yet counts as empty, whatever negative size is reported for it.
  mark.logBefore = std::max(0LL, platform::FileSizeOf(logName_));
  mark.logAfter = mark.logBefore;
  mark.transactionsAfter = Shared().tranRecordCount;
  mark.source = source_;
  mark.rowsBefore = rowsFlushed_;
  mark.rowsAfter = rowsFlushed_;
  if (Status status = WriteUnfinishedWrite(markName_, mark); !status) {
    return Status::Error(Sentence(WriteFailureText(markName_, status.code()) + " - nothing was posted"),
                         books_error::kLogError);
  }
  return Status::Ok();
}

int Books::BatchedRecords() const { return batch_.NewRecords(); }

namespace {

// The data files a write-out changes, flushed to the disk before its
// mark goes.
int SyncWrittenFiles() {
  // Gives the first failure's number, or 0 when all files are flushed. The control file comes
  // last.
  for (const char* stem : {kTranStem, kPageStem, kNominalStem}) {
    if (const int failure = platform::SyncFolder(CompanyFileName(stem))) return failure;
  }
  return platform::SyncFolder(ControlFileName());
}

}  // namespace

// A failed write-out stops the engine for the rest of the batch, since later rows would build on
// changes whose state in the files is unknown. Operation lifts the stop when nothing was written.
Status Books::FlushBatch() {
  if (!batch_.IsOpen()) return Status::Ok();
  if (stopped_) return FileError();
  const Status status = WriteOut();
  if (!status) stopped_ = true;
  return status;
}

Status Books::WriteOut() {
  SharedState& shared = Shared();
  // Both flags stay as they are when a step below fails, so the caller can tell how far the
  // write-out came: not begun, begun, or past the commit point.
  flushWrote_ = false;
  flushCommitted_ = false;
  rowsFlushing_ = rowsHeld_;
  const auto failed = [this] { return Failed(); };
  if (batch_.Empty()) {
    // Rows that left nothing to write count as dealt with all the same.
    rowsFlushed_ = rowsHeld_;
    return Status::Ok();
  }
  // A single operation is on the disk, with its log line, before it
  // returns.  A batch from a file is flushed once, at its end (EndBatch):
  // each write-out is as safe against a stopped process either way, and a
  // flush after every write-out would make a long file many times slower
  // to post.
  const bool durable = source_.empty();
  // 0. The mark, with the images of everything written after the commit
  // point (the new records and the log lines are in their own files).
  // In a batch it replaces the mark of the write-out before, which holds
  // until then: that write-out is complete in the files.
  if (!markName_.empty()) {
    UnfinishedWrite mark;
    // The mark gives the size of the log before and after: a log of 5000 bytes with 240 held is to
    // end at 5240, which shows later whether the lines arrived.
    mark.logBefore = std::max(0LL, platform::FileSizeOf(logName_));
    mark.logAfter = mark.logBefore + static_cast<long long>(batch_.Log().size());
    mark.transactionsAfter = shared.tranRecordCount;
    mark.countersChange = batch_.CompanyChanged();
    // Read as unsigned, because 32768 is stored as -32768 in the 16-bit field.
    mark.nextFreePage = static_cast<std::uint16_t>(shared.company.nextFreePage);
    mark.nextFreeTransaction = static_cast<std::uint16_t>(shared.company.nextFreeTransaction);
    mark.source = source_;
    mark.rowsBefore = rowsFlushed_;
    mark.rowsAfter = rowsHeld_;
    // Must come before the mark is written, as the mark can finish a write-out only with the
    // images it holds.
    batch_.AddImages(mark);
    if (Status status = WriteUnfinishedWrite(markName_, mark, durable); !status) {
      return Status::Error(Sentence(WriteFailureText(markName_, status.code()) + " - nothing was posted"),
                           books_error::kLogError);
    }
  }
  // 1. The audit log, appended whole or not at all, and flushed: the
  // write-out is in the books only with its lines.
  if (!batch_.Log().empty() && !logName_.empty()) {
    long long before = 0;
    if (const int failure = platform::AppendToFile(logName_, batch_.Log(), durable, before)) {
      // The log is as it was and nothing else was written: the books hold
      // what the write-outs before left, whole (in a batch the mark now
      // says so: its lines never reached the log).
      if (durable && platform::FileSizeOf(logName_) <= before) (void)platform::DeleteFile(markName_);
      return Status::Error(Sentence(WriteFailureText(logName_, failure) + " - nothing was posted"),
                           books_error::kLogError);
    }
  }
  // Set before the first write to the data files, because even a write that fails may have changed
  // something. From here a failure stops the engine and does not turn memory back.
  flushWrote_ = true;
  // 2. The new transaction records, in one write, beyond every chain.
  if (!batch_.PutNewRecords(failed)) return FileError();
  // The commit point: from here the integrity check finishes the write-out
  // from its mark.
  flushCommitted_ = true;
  // 3. The new pages, which no chain of pages reaches yet.
  if (!batch_.PutNewPages(failed)) return FileError();
  // 4. The next free page and transaction numbers.
  if (batch_.CompanyChanged()) {
    // Written from the shared state, where the operations left the new counters; the batch itself
    // noted only that they changed.
    PutCompany(shared.companyRecordNumber, shared.company);
    if (Failed()) return FileError();
  }
  // 5. The links that put the new entries on their chains.
  if (!batch_.PutChangedRecords(failed)) return FileError();
  // 6. The pages: links to the new pages, markers, tallies, totals,
  // dates and balances.
  if (!batch_.PutChangedPages(failed)) return FileError();
  // 7. The nominal totals.
  if (!batch_.PutChangedNominals(failed)) return FileError();
  // 8. A single operation: on the disk, then its mark goes.
  if (!markName_.empty() && durable) {
    // The files are flushed before the mark is deleted. The other way round, a stop between the
    // two could leave unfinished files with nothing to show it.
    if (const int failure = SyncWrittenFiles()) {
      return Status::Error("The books cannot be flushed to the disk (" + platform::ErrorDescription(failure) +
                               ") - run the Data Integrity Check",
                           books_error::kFileError);
    }
    (void)platform::DeleteFile(markName_);
  }
  // What is held now stands in the files.
  batch_.Written();
  // Moved on after the last step, so the next mark counts its rows from a write-out that is
  // complete.
  rowsFlushed_ = rowsHeld_;
  flushWrote_ = false;
  flushCommitted_ = false;
  return Status::Ok();
}

Status Books::EndBatch() {
  // Writes out what is still held. If that fails the mark stays, so that the integrity check finds
  // it.
  Status status = FlushBatch();
  // Every write-out complete: on the disk, log and books, then the
  // batch's mark goes.
  if (status && !markName_.empty() && !source_.empty() && batch_.IsOpen()) {
    int failure = SyncWrittenFiles();
    // The write-outs of a batch from a file append to the log without flushing it, so the log is
    // flushed here together with the data files.
    if (failure == 0 && platform::FileExists(logName_)) failure = platform::SyncFolder(logName_);
    if (failure != 0) {
      // The mark is left in place and the engine stops, because it is not known what has reached
      // the disk.
      stopped_ = true;
      status = Status::Error("The books cannot be flushed to the disk (" + platform::ErrorDescription(failure) +
                                 ") - run the Data Integrity Check",
                             books_error::kFileError);
    } else {
      (void)platform::DeleteFile(markName_);
    }
  }
  batch_.Close();
  // An operation that follows is a single one again and is flushed by its own write-out.
  source_.clear();
  return status;
}


// This and the five methods below pass through the batch, so that later steps of an operation see
// what earlier ones hold: AppendEntries reads pages that EnsurePages has just made and that are
// not in the files yet.
bool Books::ReadTran(int record, TranRecord& tran) const { return batch_.ReadTran(record, tran); }
bool Books::WriteTran(int record, const TranRecord& tran) { return batch_.WriteTran(record, tran); }
bool Books::ReadPage(int record, PageRecord& page) const { return batch_.ReadPage(record, page); }
bool Books::WritePage(int record, const PageRecord& page, bool newPage) {
  return batch_.WritePage(record, page, newPage);
}
void Books::ReadNominal(int nominal, NominalRecord& record) const { batch_.ReadNominal(nominal, record); }
bool Books::WriteNominal(int nominal, const NominalRecord& record) { return batch_.WriteNominal(nominal, record); }

}  // namespace cashbook

// ---------------------------------------------------------------------------
// Sides of the nominal groups.

namespace cashbook {

// The side an account belongs on, from its group: R for receipts, P for payments. With 0, for an
// account not in use or in another group, both sides are accepted, as 0 equals neither letter.
char NominalSide(int nominal) {
  if (!NominalInUse(nominal)) return 0;
  const auto& group = Shared().nominalTable[nominal].group;
  const std::string text(group.data(), group.size());
  if (text == "TI" || text == "OI" || text == "OR") return 'R';
  if (text == "TP" || text == "EX" || text == "OP") return 'P';
  return 0;
}

namespace {

char OtherSide(char chain) { return chain == 'R' ? 'P' : 'R'; }

// The group of an account for messages: "SAL (group TI)".
std::string AccountWithGroup(int nominal) {
  // Reads the table without a range test; the callers come here with accounts for which
  // NominalSide gave a side, which are in use.
  const auto& group = Shared().nominalTable[nominal].group;
  return NominalCode(nominal) + " (group " + std::string(group.data(), group.size()) + ")";
}

std::string SideWord(char chain) { return chain == 'R' ? "receipt" : "payment"; }

}  // namespace

// True when the whole posting can be turned round. For a split all lines must belong on the other
// side; a mixed one cannot be turned and is left for WrongSideText to refuse.
bool BelongsOnOtherSide(const Posting& posting, const std::vector<AnalysisLine>& split) {
  if (posting.chain != 'R' && posting.chain != 'P') return false;
  const char other = OtherSide(posting.chain);
  if (split.empty()) return NominalSide(posting.nominalAccount) == other;
  return std::all_of(split.begin(), split.end(),
                     [&](const AnalysisLine& line) { return NominalSide(line.nominalAccount) == other; });
}

// A payment of 50.00 with 5.00 VAT becomes a receipt of -50.00 with -5.00 VAT, and the lines of a
// split change sign with it. After BelongsOnOtherSide has said yes, the turned posting passes
// WrongSideText.
void TurnToOtherSide(Posting& posting, std::vector<AnalysisLine>& split) {
  posting.chain = OtherSide(posting.chain);
  posting.gross = -posting.gross;
  posting.vat = -posting.vat;
  for (AnalysisLine& line : split) {
    line.gross = -line.gross;
    line.vat = -line.vat;
  }
}

// `chain` is the side the entry was typed on, before it is turned.
std::string OtherSideQuestion(char chain) {
  return chain == 'P' ? "A refund to a customer is a negative receipt - post it so [Y/N]?"
                      : "A refund from a supplier is a negative payment - post it so [Y/N]?";
}

// An empty text means that no account is on the wrong side. In a split the first such line is
// named and is asked for as an entry of its own, because one entry has one side for all its lines.
std::string WrongSideText(const Posting& posting, const std::vector<AnalysisLine>& split) {
  if (posting.chain != 'R' && posting.chain != 'P') return "";
  const char other = OtherSide(posting.chain);
  auto text = [&](int nominal) {
    return "A " + SideWord(posting.chain) + " to " + AccountWithGroup(nominal) + " is entered as a negative " +
           SideWord(other);
  };
  if (split.empty()) return NominalSide(posting.nominalAccount) == other ? text(posting.nominalAccount) : "";
  for (std::size_t index = 0; index < split.size(); ++index) {
    if (NominalSide(split[index].nominalAccount) == other) {
      return "Line " + std::to_string(index + 1) + ": " + text(split[index].nominalAccount) + " of its own";
    }
  }
  return "";
}

// ---------------------------------------------------------------------------
// Limits of the 32-bit totals.


void TotalChanges::Add(int account, int page, char chain, const TranRecord& head, const std::vector<AnalysisLine>& split,
                       int sign) {
  // Adds an entry to the sums with sign 1, or takes it off with -1. The sums are 64 bits wide, so
  // they cannot wrap before they are compared with the 32-bit limits.
  const std::int64_t gross = sign * static_cast<std::int64_t>(head.gross);
  const std::int64_t vat = sign * static_cast<std::int64_t>(head.vat);
  auto& onPage = pages[{account, page, chain}];
  onPage.first += gross;
  onPage.second += vat;
  // Receipts raise a balance and payments lower it: adding a payment of 40.00 gives -40.00, and
  // taking it off again gives 40.00.
  balances[{account, page}] += chain == 'R' ? gross : -gross;
  // The nominal change of a split comes from its lines; the -1 of its head is no account.
  if (split.empty()) {
    auto& nominal = nominals[head.nominalAccount];
    nominal.first += gross;
    nominal.second += vat;
    return;
  }
  for (const AnalysisLine& line : split) {
    auto& nominal = nominals[line.nominalAccount];
    nominal.first += sign * static_cast<std::int64_t>(line.gross);
    nominal.second += sign * static_cast<std::int64_t>(line.vat);
  }
}

// Sums key by key; a key not seen before starts from zero.
void TotalChanges::Add(const TotalChanges& other) {
  for (const auto& [key, amounts] : other.pages) {
    pages[key].first += amounts.first;
    pages[key].second += amounts.second;
  }
  for (const auto& [key, change] : other.balances) balances[key] += change;
  for (const auto& [key, amounts] : other.nominals) {
    nominals[key].first += amounts.first;
    nominals[key].second += amounts.second;
  }
}

// CheckLimits looks only at totals that the entry it is given changes. A total the old entry
// leaves and the new one does not touch would go untested, so Correct has these tested by
// themselves.
TotalChanges TotalsLeftBehind(const TotalChanges& takenOff, const TotalChanges& added) {
  TotalChanges rest;
  for (const auto& [key, amounts] : takenOff.pages) {
    if (!added.pages.count(key)) rest.pages[key] = amounts;
  }
  for (const auto& [key, change] : takenOff.balances) {
    const int account = key.first;
    // Balances are matched by account and not by page, unlike the page totals above: once the new
    // entry is on the account at all, none of its balances are listed here.
    const bool accountReached = std::any_of(added.balances.begin(), added.balances.end(),
                                            [account](const auto& item) { return item.first.first == account; });
    if (!accountReached) rest.balances[key] = change;
  }
  for (const auto& [key, amounts] : takenOff.nominals) {
    if (!added.nominals.count(key)) rest.nominals[key] = amounts;
  }
  return rest;
}

// For a posting that has passed Check, since the page is looked up from its date.
TotalChanges Books::ChangesOf(const Posting& posting, const std::vector<AnalysisLine>& split) const {
  TotalChanges changes;
  changes.Add(posting.account, PageOf(posting.date), posting.chain, HeadRecord(posting, split), split);
  return changes;
}

namespace {

// A total that `entry` would take from `base` (stored, plus the changes
// before it) to outside the 32-bit range: the refusal naming it and the
// largest amount of the entry that still fits.
Status RefuseBeyond(const std::string& what, std::int64_t base, std::int64_t change) {
  // When the base is 100.00 below the largest total, a change of 150.00 is refused with the
  // message that at most 100.00 fits.
  const std::int64_t after = base + change;
  if (after >= kSmallestTotal && after <= kLargestTotal) return Status::Ok();
  // The room left, as an amount of the entry (a payment lowers a
  // balance, so the room is given without its sign).
  std::int64_t fits = after > kLargestTotal ? kLargestTotal - base : kSmallestTotal - base;
  // A base already past the limit leaves room only in the other direction, which for this entry
  // means 0.
  if ((change > 0 && fits < 0) || (change < 0 && fits > 0)) fits = 0;
  if (fits < 0) fits = -fits;
  // Short enough for the message line of the entry form.
  return Status::Error(what + " would pass " + PoundsText(after > kLargestTotal ? kLargestTotal : kSmallestTotal) +
                           ": at most " + PoundsText(fits) + " fits",
                       books_error::kInvalid);
}

}  // namespace

Status Books::CheckLimits(const TotalChanges& before, const TotalChanges& entry) const {
  // `before` holds changes to count on top of the stored figures and `entry` the ones to be
  // judged. A total that `entry` does not change is not refused, even if `before` changes it.
  TotalChanges all = before;
  all.Add(entry);
  // Page totals and VAT totals.
  for (const auto& [key, amounts] : entry.pages) {
    const auto [account, page, chain] = key;
    if (amounts.first == 0 && amounts.second == 0) continue;
    PageRecord stored;
    // A page that is not open yet is counted from a blank record, as EnsurePages makes it only
    // after the limits are passed.
    if (page >= 1 && page <= accountPages_[static_cast<std::size_t>(account)]) {
      if (!ReadPage(PageRecordNumber(page, account), stored)) return FileError();
    }
    std::int64_t baseGross = chain == 'R' ? stored.receiptsTotal : stored.paymentsTotal;
    std::int64_t baseVat = chain == 'R' ? stored.receiptsVat : stored.paymentsVat;
    if (const auto found = before.pages.find(key); found != before.pages.end()) {
      baseGross += found->second.first;
      baseVat += found->second.second;
    }
    const std::string where = AccountName(account) + " page " + std::to_string(page) +
                              (chain == 'R' ? " receipts" : " payments");
    if (Status status = RefuseBeyond(where + " total", baseGross, amounts.first); !status) return status;
    if (Status status = RefuseBeyond(where + " VAT", baseVat, amounts.second); !status) return status;
  }
  // Balances: every page from the first one changed to the last one open
  // (or to the last one the entries open).
  std::map<int, int> lastPage;
  for (const auto& [key, change] : all.balances) {
    // Both sets of changes can name a page beyond the open ones, so the highest of the three
    // numbers is the end of the walk.
    lastPage[key.first] = std::max({lastPage[key.first], key.second, accountPages_[static_cast<std::size_t>(key.first)]});
  }
  for (const auto& [account, last] : lastPage) {
    const int number = account;
    const bool touched = std::any_of(entry.balances.begin(), entry.balances.end(), [number](const auto& item) {
      return item.first.first == number && item.second != 0;
    });
    if (!touched) continue;
    const int open = accountPages_[static_cast<std::size_t>(account)];
    // Used until a stored page gives its own closing balance. Pages not open yet carry on with the
    // last one read, just as EnsurePages will open them.
    std::int64_t closing = Shared().accounts[account].openingBalance;
    std::int64_t baseChange = 0;
    std::int64_t entryChange = 0;
    for (int page = 1; page <= last; ++page) {
      if (page <= open) {
        PageRecord stored;
        if (!ReadPage(PageRecordNumber(page, account), stored)) return FileError();
        closing = stored.closingBalance;
      }
      // The changes add up from page to page, as an entry shifts its own page's balance and all
      // later ones. With five pages open, 50.00 received on page 3 is tested against the balances
      // of pages 3, 4 and 5.
      if (const auto found = before.balances.find({account, page}); found != before.balances.end()) {
        baseChange += found->second;
      }
      if (const auto found = entry.balances.find({account, page}); found != entry.balances.end()) {
        entryChange += found->second;
      }
      // Pages before the entry's first change keep their balance and are passed over.
      if (entryChange == 0) continue;
      const Status status = RefuseBeyond(AccountName(account) + " balance after page " + std::to_string(page),
                                         closing + baseChange, entryChange);
      if (!status) return status;
    }
  }
  // Nominal totals.
  for (const auto& [nominal, amounts] : entry.nominals) {
    if (nominal < 1 || nominal > kNominalCount || (amounts.first == 0 && amounts.second == 0)) continue;
    NominalRecord stored;
    // Read through the batch, so the totals include entries of the same batch that are not in the
    // files yet.
    ReadNominal(nominal, stored);
    std::int64_t baseGross = stored.total;
    std::int64_t baseVat = stored.vatTotal;
    if (const auto found = before.nominals.find(nominal); found != before.nominals.end()) {
      baseGross += found->second.first;
      baseVat += found->second.second;
    }
    const std::string code = NominalCode(nominal);
    if (Status status = RefuseBeyond("Nominal " + code + " total", baseGross, amounts.first); !status) return status;
    if (Status status = RefuseBeyond("Nominal " + code + " VAT", baseVat, amounts.second); !status) return status;
  }
  return Status::Ok();
}

}  // namespace cashbook
