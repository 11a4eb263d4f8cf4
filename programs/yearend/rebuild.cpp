#include "programs/yearend/rebuild.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <set>
#include <utility>
#include <vector>

#include "common/books.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/files.h"
#include "programs/yearend/carry_forward.h"
#include "services/file_layer.h"
#include "toolkit/screen.h"

namespace cashbook::yearend {
namespace {

// The page file after a year end holds the first page of each account.
constexpr int kRebuiltPageLimit = kAccountCount + 1;

// Deletes a company file by name; a failure goes to the error dialog like
// every other file operation.
void DeleteByName(const std::string& name) {
  Guarded("deleting '" + name + "'", [&] { return platform::DeleteFile(name); });
}

// Walks a page chain from `first` through the page file; false when a
// link names no page of the file or comes back to a page already walked.
bool PageChainSound(int first, int limit) {
  std::vector<bool> walked(static_cast<std::size_t>(limit), false);
  int record = first;
  for (;;) {
    walked[static_cast<std::size_t>(record)] = true;
    PageRecord page{};
    GetPage(record, page);
    const int next = page.nextPage;
    if (next == 0) return true;
    if (next < 1 || next >= limit || walked[static_cast<std::size_t>(next)]) return false;
    record = next;
  }
}

// The brought-forward pages of last year as the file holds them; records
// the file does not have read as empty pages.  Read by name so that a
// missing file is not created.
std::array<PageRecord, kBankAccountCount + 1> LastYearsPages() {
  std::array<PageRecord, kBankAccountCount + 1> pages{};
  const std::string name = CompanyFileName(kUnpresentedStem);
  std::error_code code;
  const auto size = std::filesystem::file_size(name, code);
  if (code) return pages;
  std::string bytes;
  const std::size_t wanted = std::min<std::size_t>(size, kBankAccountCount * PageRecord::kSize);
  if (platform::ReadWholeFile(name, bytes, wanted) != 0) return pages;
  for (int account = 1; account <= kBankAccountCount; ++account) {
    RecordBytes<PageRecord> image{};
    const std::size_t start = static_cast<std::size_t>(account - 1) * PageRecord::kSize;
    if (start >= bytes.size()) break;
    std::memcpy(image.data(), bytes.data() + start, std::min<std::size_t>(PageRecord::kSize, bytes.size() - start));
    Decode(image.data(), pages[account]);
  }
  return pages;
}

// The closing balance of the last page of an account.  The walk stops at
// a page it has seen, so that a damaged chain cannot make it run on.
std::int32_t LastClosingBalance(int account) {
  SharedState& shared = Shared();
  std::set<int> walked;
  int record = account;
  for (;;) {
    walked.insert(record);
    GetPageOrUp(record, shared.pageBuffer);
    const int next = shared.pageBuffer.nextPage;
    if (next < 1 || next >= shared.pageRecordLimit || walked.count(next) != 0) break;
    record = next;
  }
  return shared.pageBuffer.closingBalance;
}

// The start of the year being closed: as the company record holds it,
// or, where it was never recorded, the month of the earliest entry on the
// first pages (the rule by which the books find the year of such a
// company).  Not recorded = 0 when neither is known.
CompanyDetails ClosingYearStart() {
  CompanyDetails details = GetCompanyDetails(Shared().company);
  if (details.HasYearStart()) return details;
  std::int32_t earliest = 0;
  for (int account = 1; account <= kAccountCount; ++account) {
    PageRecord page{};
    if (!GetPage(account, page) || page.pageNumber != 1) continue;
    if ((page.receiptTally > 0 || page.paymentTally > 0) && CheckedDayNumber(page.earliestDate) >= 0 &&
        (earliest == 0 || CheckedDayNumber(page.earliestDate) < CheckedDayNumber(earliest))) {
      earliest = page.earliestDate;
    }
  }
  if (earliest == 0) return details;
  details.yearStartYear = FullYear(static_cast<int>(earliest / 10000));
  details.yearStartMonth = static_cast<int>(earliest / 100 % 100);
  return details;
}

// Step A, with carry forward: TRAN2 filled and UP records 1 to 5 written.
int CarryForward(int& workFile) {
  workFile = OpenRandom(CompanyFileName(kYearEndWorkStem), TranRecord::kSize);
  return CarryForwardUnpresentedItems(workFile);
}

// Step B.
void DeleteTransactions(bool carry) {
  SharedState& shared = Shared();
  ShowMessage("Deleting transactions ....");
  int tranFile = shared.tranFile;
  CloseFile(tranFile);
  shared.tranFile = static_cast<std::int16_t>(tranFile);
  DeleteByName(CompanyFileName(kTranStem));
  if (!carry) {
    // Opened first so that a missing file exists to be deleted.
    int unpresentedFile = OpenRandom(CompanyFileName(kUnpresentedStem), PageRecord::kSize);
    CloseFile(unpresentedFile);
    DeleteByName(CompanyFileName(kUnpresentedStem));
  }
}

// Step C: the new TRAN holds exactly the carried records 1 to `carried`.
void BringForwardItems(int& workFile, int carried) {
  SharedState& shared = Shared();
  ShowMessage("Bringing forward unpresented items ....");
  shared.tranFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kTranStem), TranRecord::kSize));
  for (int record = 1; record <= carried; ++record) {
    TranRecord entry;
    GetWorkRecord(workFile, record, entry);
    PutWorkRecord(shared.tranFile, record, entry);
  }
  CloseFile(workFile);
  DeleteByName(CompanyFileName(kYearEndWorkStem));
}

// Step D.
void BringForwardBalances(int carried) {
  SharedState& shared = Shared();
  ShowMessage("Bringing forward account balances ....");
  std::array<std::int32_t, kAccountCount + 1> closing{};
  for (int account = 1; account <= kAccountCount; ++account) closing[account] = LastClosingBalance(account);
  const CompanyDetails closingYear = ClosingYearStart();

  int pageFile = shared.pageFile;
  CloseFile(pageFile);
  shared.pageFile = static_cast<std::int16_t>(pageFile);
  DeleteByName(CompanyFileName(kPageStem));
  shared.pageFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kPageStem), PageRecord::kSize));
  shared.pageRecordLimit = kRebuiltPageLimit;

  // Offsets 52 to 63 of the buffer keep what the last page read left there.
  PageRecord& buffer = shared.pageBuffer;
  buffer.firstReceipt = 0;
  buffer.lastReceipt = 0;
  buffer.receiptTally = 0;
  buffer.firstPayment = 0;
  buffer.lastPayment = 0;
  buffer.paymentTally = 0;
  buffer.earliestDate = 0;
  buffer.latestDate = 0;
  buffer.receiptsTotal = 0;
  buffer.receiptsVat = 0;
  buffer.paymentsTotal = 0;
  buffer.paymentsVat = 0;
  buffer.previousPage = 0;
  buffer.nextPage = 0;
  for (int account = 1; account <= kAccountCount; ++account) {
    buffer.pageNumber = 1;
    buffer.accountKind = AccountKind(account);
    buffer.accountDigit = AccountDigit(account);
    buffer.openingBalance = closing[account];
    buffer.closingBalance = closing[account];
    PutPageOrUp(account, buffer);
    shared.accounts[account].openingBalance = closing[account];
  }

  shared.company.nextFreePage = kRebuiltPageLimit;
  // 32768 after a full file is kept as the 16-bit field holds it.
  shared.company.nextFreeTransaction = static_cast<std::int16_t>(static_cast<std::uint16_t>(carried + 1));
  shared.company.vatReportSelection = 1;
  // The next year opens: its start goes into the same company record
  // write as the new opening balances, so that the books and the year
  // always agree (an interrupted year end puts the whole record back).
  if (closingYear.HasYearStart()) {
    SetYearStart(shared.company, closingYear.yearStartYear + 1, closingYear.yearStartMonth);
  }
  (void)SaveCompanyFields("YEAREND", kYearEndFields);
}

}  // namespace

Status PageChainsAllowYearEnd() {
  const int limit = Shared().pageRecordLimit;
  if (limit <= kAccountCount) {
    return Status::Error("There are no cashbook pages - there is no year to close");
  }
  for (int account = 1; account <= kAccountCount; ++account) {
    if (!PageChainSound(account, limit)) {
      return Status::Error("Page chain of account " + std::to_string(account) + " damaged, run the integrity check");
    }
  }
  // A brought-forward page is one record: a next-page link would lead the
  // carry forward into the account's pages, whose items it carries anyway.
  const auto lastYear = LastYearsPages();
  for (int account = 1; account <= kBankAccountCount; ++account) {
    if (lastYear[account].nextPage != 0) {
      return Status::Error("Unpresented page " + std::to_string(account) + " damaged, run the integrity check");
    }
  }
  return Status::Ok();
}

int AccountWithUnfinishedReconciliation() {
  const SharedState& shared = Shared();
  auto marked = [&](const PageRecord& page) {
    for (const auto& [first, tally] : {std::pair{page.firstReceipt, page.receiptTally},
                                       std::pair{page.firstPayment, page.paymentTally}}) {
      int record = first;
      for (int n = 0; n < tally && record > 0 && record <= shared.tranRecordCount; ++n) {
        TranRecord entry;
        GetTran(record, entry);
        if (entry.presentation == 'X') return true;
        record = entry.next;
      }
    }
    return false;
  };
  const auto lastYear = LastYearsPages();
  for (int account = 1; account <= kBankAccountCount; ++account) {
    if (marked(lastYear[account])) return account;
    // The page chains are sound (PageChainsAllowYearEnd).
    int record = account;
    while (record >= 1 && record < shared.pageRecordLimit) {
      PageRecord page{};
      GetPage(record, page);
      if (marked(page)) return account;
      record = page.nextPage;
    }
  }
  return 0;
}

std::string CarriedTotalsBeyondLimits() { return CarriedTotalsRefusal(LastYearsPages()); }

bool CarriedItemsFit(std::int64_t& needed) {
  needed = CountCarriedRecords(LastYearsPages());
  return needed <= kMaxTransactionRecords;
}

void ClearNominalAccounts() {
  SharedState& shared = Shared();
  ShowMessage("Clearing nominal accounts ....");
  for (int number = 1; number <= kNominalCount; ++number) {
    NominalRecord& slot = shared.nominalTable[number];
    GetNominal(number, slot);
    slot.total = 0;
    slot.vatTotal = 0;
    PutNominal(number, slot);
  }
}

int RebuildDataFiles(bool carry) {
  int workFile = 0;
  const int carried = carry ? CarryForward(workFile) : 0;
  DeleteTransactions(carry);
  if (carry) BringForwardItems(workFile, carried);
  Shared().tranRecordCount = static_cast<std::int16_t>(carried);
  BringForwardBalances(carried);
  return carried;
}

}  // namespace cashbook::yearend
