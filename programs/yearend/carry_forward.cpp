#include "programs/yearend/carry_forward.h"

#include "common/books.h"

#include <array>
#include <cstdint>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "common/data_files.h"
#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/file_layer.h"

namespace cashbook::yearend {
namespace {

constexpr double kLargestGroupAmount = 999999999;

// Money and counts wrap like the 16- and 32-bit fields of the files.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Subtract32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}
std::int16_t Increment16(std::int16_t value) {
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value) + 1U);
}

enum class Side { Receipts, Payments };

struct CarryState {
  int workFile = 0;
  // Counting: the walk is made without writing anything, to learn how many
  // records the carried items need before the year end changes a file.
  bool counting = false;
  // Last year's brought-forward pages, read beforehand when counting (the
  // unpresented-items file is then not opened, which would create it).
  const std::array<PageRecord, kBankAccountCount + 1>* lastYearsPages = nullptr;
  std::int64_t nextRecord = 1;  // the TRAN2 record written next
  // Entries met on the chain being walked: marks[n] == walkNumber.  A walk
  // ends at an entry it meets again, so that no item is carried twice.
  std::vector<int> marks;
  int walkNumber = 0;
  int lastReceiptWritten = 0;
  int lastPaymentWritten = 0;
  // The last item put on each chain of the account being carried, held
  // until the next item gives its forward link (or the account ends), so
  // that every record of the work file is written once.
  struct HeldItem {
    bool held = false;
    std::int64_t record = 0;
    TranRecord entry;
  };
  HeldItem heldReceipt;
  HeldItem heldPayment;
  std::int32_t earliestDate = 0;
  std::int32_t latestDate = 0;
  // The brought-forward page of each bank account, [a] for account a.
  std::array<PageRecord, kBankAccountCount + 1> broughtForward{};
  // The same page's totals summed in 64 bits while counting: receipts,
  // receipts VAT, payments, payments VAT.
  std::array<std::array<std::int64_t, 4>, kBankAccountCount + 1> wideTotals{};
};

// A link that names a record of the transaction file.  Reading any other
// number gives a blank record, which is no entry: the walk ends there.
bool NamesRecord(int link) { return link >= 1 && link <= Shared().tranRecordCount; }

int CarriedNominal(Side side) {
  const SharedState& shared = Shared();
  if (side == Side::Receipts) {
    return TextOf(shared.nominalTable[kBankInTransitAccount].code) == "BIT" ? kBankInTransitAccount : 98;
  }
  return TextOf(shared.nominalTable[kUnpresentedAccount].code) == "UNP" ? kUnpresentedAccount : 99;
}

std::int32_t GroupAmount(double sum) {
  if (sum > kLargestGroupAmount) return static_cast<std::int32_t>(kLargestGroupAmount);
  // Only damaged amounts reach below the range of a long.
  if (sum < std::numeric_limits<std::int32_t>::min()) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(sum);
}

// One chain of one page being walked: where the walk stands and how many
// entries of the page's tally have been handled.
struct ChainWalk {
  CarryState& state;
  int link = 0;
  int handled = 0;
  int tally = 0;
  // The link names an entry not yet met on this walk.
  bool Continues() const {
    return NamesRecord(link) && state.marks[static_cast<std::size_t>(link)] != state.walkNumber;
  }
  bool Going() const { return handled < tally && Continues(); }
  // Reads the entry the walk stands on and marks it as met.
  void Read(TranRecord& entry) const {
    state.marks[static_cast<std::size_t>(link)] = state.walkNumber;
    GetTran(link, entry);
  }
};

// Merges the members after a "B" member into `entry`: up to and including
// the first member marked "E", even when the page's tally ends inside the
// group; in a damaged group, up to the end of the chain or an entry met
// again.
void MergeBankingGroup(TranRecord& entry, ChainWalk& walk) {
  double sum = entry.gross;
  while (walk.Continues()) {
    ++walk.handled;
    TranRecord member;
    walk.Read(member);
    sum += member.gross;
    walk.link = member.next;
    if (member.bankingGroup == 'E') break;
  }
  entry.gross = GroupAmount(sum);
  entry.vat = 0;
  entry.vatCode = -1;
  entry.bankingGroup = ' ';
}

// Handles the entry the walk stands on (already counted as handled).
void HandleEntry(CarryState& state, int account, Side side, ChainWalk& walk) {
  TranRecord entry;
  walk.Read(entry);
  const int analysisLink = entry.analysisLink;
  walk.link = entry.next;
  if (entry.presentation == 'Y' || entry.presentation == 'M') return;
  if (entry.bankingGroup == 'B') MergeBankingGroup(entry, walk);

  const int needed = analysisLink > 0 ? 1 + kAnalysisBlock : 1;
  if (state.counting) {
    state.nextRecord += needed;
    auto& wide = state.wideTotals[static_cast<std::size_t>(account)];
    wide[side == Side::Receipts ? 0 : 2] += entry.gross;
    wide[side == Side::Receipts ? 1 : 3] += entry.vat;
    return;
  }
  // 16-bit record numbers: the year end counts the records first and does
  // not start when they would not fit, so this is only a guard.
  if (state.nextRecord + needed - 1 > kMaxTransactionRecords) return;

  PageRecord& page = state.broughtForward[account];
  const bool receipts = side == Side::Receipts;
  std::int16_t& first = receipts ? page.firstReceipt : page.firstPayment;
  std::int16_t& last = receipts ? page.lastReceipt : page.lastPayment;
  std::int16_t& tally = receipts ? page.receiptTally : page.paymentTally;
  std::int32_t& total = receipts ? page.receiptsTotal : page.paymentsTotal;
  std::int32_t& vat = receipts ? page.receiptsVat : page.paymentsVat;
  int& lastWritten = receipts ? state.lastReceiptWritten : state.lastPaymentWritten;

  const auto next = static_cast<std::int16_t>(state.nextRecord);
  if (tally == 0) {
    first = next;
    last = next;
    entry.previous = 0;
  } else {
    last = next;
    entry.previous = static_cast<std::int16_t>(lastWritten);
  }
  tally = Increment16(tally);
  total = Add32(total, entry.gross);
  vat = Add32(vat, entry.vat);

  if (state.earliestDate == 0) {
    state.earliestDate = entry.date;
    state.latestDate = entry.date;
  } else {
    if (entry.date < state.earliestDate) state.earliestDate = entry.date;
    if (entry.date > state.latestDate) state.latestDate = entry.date;
  }

  if (analysisLink > 0) entry.analysisLink = static_cast<std::int16_t>(state.nextRecord + 1);
  entry.pageNumber = -1;
  entry.next = 0;
  entry.nominalAccount = static_cast<std::int16_t>(CarriedNominal(side));
  CarryState::HeldItem& held = receipts ? state.heldReceipt : state.heldPayment;
  if (held.held) {
    held.entry.next = next;
    PutWorkRecord(state.workFile, static_cast<int>(held.record), held.entry);
  }
  held = {true, state.nextRecord, entry};
  lastWritten = static_cast<int>(state.nextRecord);
  ++state.nextRecord;

  if (analysisLink > 0) {
    for (int line = 0; line < kAnalysisBlock; ++line) {
      TranRecord analysis;
      GetTran(analysisLink + line, analysis);
      analysis.next = static_cast<std::int16_t>(line < kAnalysisBlock - 1 ? state.nextRecord + 1 : 0);
      PutWorkRecord(state.workFile, state.nextRecord, analysis);
      ++state.nextRecord;
    }
  }
}

void CarryChain(CarryState& state, int account, Side side, int firstEntry, int tally) {
  ++state.walkNumber;
  ChainWalk walk{state, firstEntry, 0, tally};
  while (walk.Going()) {
    ++walk.handled;
    HandleEntry(state, account, side, walk);
  }
}

// One pass over a page chain starting at page record `start` (-a for the
// brought-forward page of last year, a for the account's first page).
void CarryPages(CarryState& state, int account, int start) {
  std::set<int> walked;
  int record = start;
  while (walked.insert(record).second) {
    // A page whose read failed (and was ignored) reads as an empty last
    // page, not as the page before it again.
    PageRecord page{};
    if (record < 0 && state.lastYearsPages != nullptr) {
      page = (*state.lastYearsPages)[static_cast<std::size_t>(-record)];
    } else {
      GetPageOrUp(record, page);
    }
    if (page.firstReceipt > 0) CarryChain(state, account, Side::Receipts, page.firstReceipt, page.receiptTally);
    if (page.firstPayment > 0) CarryChain(state, account, Side::Payments, page.firstPayment, page.paymentTally);
    if (page.nextPage == 0) break;
    record = page.nextPage;
  }
}

[[noreturn]] void TransferFailed(int error, const char* what, int recordNumber, int fileNumber) {
  platform::RaiseRuntimeError(error, std::string(what) + " record " + std::to_string(recordNumber) + " of file #" +
                                         std::to_string(fileNumber) + ": " + platform::ErrorDescription(error));
}

}  // namespace

void GetWorkRecord(int fileNumber, int recordNumber, TranRecord& record) {
  if (CheckGet(fileNumber, recordNumber) != 0) return;
  RecordBytes<TranRecord> bytes{};
  if (const int error = platform::ReadRecord(fileNumber, recordNumber, bytes.data())) {
    TransferFailed(error, "reading", recordNumber, fileNumber);
  }
  Decode(bytes.data(), record);
}

void PutWorkRecord(int fileNumber, int recordNumber, const TranRecord& record) {
  if (CheckPut(fileNumber, recordNumber) != 0) return;
  const RecordBytes<TranRecord> bytes = EncodeRecord(record);
  // A write that fails after its check goes to the error dialog too; an
  // Ignore there makes the year end give the company back (yearend.cpp).
  PutAfterCheck(fileNumber, recordNumber, bytes.data());
}

namespace {

std::int64_t WalkAllAccounts(CarryState& state) {
  state.marks.assign(static_cast<std::size_t>(Shared().tranRecordCount) + 1, 0);
  for (int account = 1; account <= kBankAccountCount; ++account) {
    state.lastReceiptWritten = 0;
    state.lastPaymentWritten = 0;
    state.earliestDate = 0;
    state.latestDate = 0;
    PageRecord& page = state.broughtForward[account];
    page.pageNumber = -1;
    page.accountKind = 'B';
    page.accountDigit = std::to_string(account).back();

    CarryPages(state, account, -account);
    CarryPages(state, account, account);
    // The last item of each chain ends it.
    for (CarryState::HeldItem* held : {&state.heldReceipt, &state.heldPayment}) {
      if (held->held) PutWorkRecord(state.workFile, static_cast<int>(held->record), held->entry);
      *held = CarryState::HeldItem{};
    }

    page.earliestDate = state.earliestDate;
    page.latestDate = state.latestDate;
    page.openingBalance = 0;
    page.closingBalance = Subtract32(page.receiptsTotal, page.paymentsTotal);
    if (!state.counting) PutPageOrUp(-account, page);
  }
  return state.nextRecord - 1;
}

}  // namespace

std::int64_t CountCarriedRecords(const std::array<PageRecord, kBankAccountCount + 1>& lastYearsPages) {
  CarryState state;
  state.counting = true;
  state.lastYearsPages = &lastYearsPages;
  return WalkAllAccounts(state);
}

std::string CarriedTotalsRefusal(const std::array<PageRecord, kBankAccountCount + 1>& lastYearsPages) {
  CarryState state;
  state.counting = true;
  state.lastYearsPages = &lastYearsPages;
  WalkAllAccounts(state);
  static constexpr const char* kNames[] = {"receipts total", "receipts VAT total", "payments total",
                                           "payments VAT total"};
  for (int account = 1; account <= kBankAccountCount; ++account) {
    const auto& wide = state.wideTotals[static_cast<std::size_t>(account)];
    for (int index = 0; index < 4; ++index) {
      if (wide[index] >= kSmallestTotal && wide[index] <= kLargestTotal) continue;
      return "The " + std::string(kNames[index]) + " of the items carried forward on bank account " +
             std::to_string(account) + " would be " + PoundsText(wide[index]) + ", beyond the " +
             PoundsText(wide[index] > 0 ? kLargestTotal : kSmallestTotal) + " a total can hold.";
    }
    const std::int64_t balance = wide[0] - wide[2];
    if (balance < kSmallestTotal || balance > kLargestTotal) {
      return "The balance of the items carried forward on bank account " + std::to_string(account) + " would be " +
             PoundsText(balance) + ", beyond the " + PoundsText(balance > 0 ? kLargestTotal : kSmallestTotal) +
             " a balance can hold.";
    }
  }
  return "";
}

int CarryForwardUnpresentedItems(int workFile) {
  CarryState state;
  state.workFile = workFile;
  return static_cast<int>(WalkAllAccounts(state));
}

}  // namespace cashbook::yearend
