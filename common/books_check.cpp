#include "common/books_check.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <limits>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/menu_state.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

namespace {

// Money fields on file are 32-bit; sums wrap as the stored fields would,
// so that a field the integrity check repaired compares equal.
std::int32_t AddPence(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t SubtractPence(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

// The page counter of the unpresented-items record.
constexpr int kUnpresentedPass = -1;

// The texts of the two chains of a page.
struct ChainTexts {
  const char* firstMarker;
  const char* lastMarker;
  const char* tally;
  const char* total;
  const char* vat;
};
constexpr ChainTexts kReceiptTexts = {books_fault::kFirstReceiptMarker, books_fault::kLastReceiptMarker,
                                      books_fault::kReceiptTally, books_fault::kReceiptsTotal,
                                      books_fault::kReceiptsVat};
constexpr ChainTexts kPaymentTexts = {books_fault::kFirstPaymentMarker, books_fault::kLastPaymentMarker,
                                      books_fault::kPaymentTally, books_fault::kPaymentsTotal,
                                      books_fault::kPaymentsVat};

class BooksWalk {
 public:
  BooksWalk(BooksCheckDepth depth, std::size_t most) : everything_(depth == BooksCheckDepth::kEverything), most_(most) {
    const int records = std::max<int>(Shared().tranRecordCount, 0);
    chainMarks_.assign(static_cast<std::size_t>(records) + 1, 0);
    lineMarks_.assign(static_cast<std::size_t>(records) + 1, 0);
  }

  std::vector<BooksFinding> Run() {
    CheckCounters();
    for (int account = 1; account <= kAccountCount; ++account) {
      if (everything_ && account <= kBankAccountCount) CheckUnpresentedItems(account);
      CheckPages(account);
    }
    if (everything_ && !chainsIncomplete_) CheckNominalTotals();
    return std::move(findings_);
  }

 private:
  // The totals a walk of one chain gathers.
  struct ChainSums {
    bool walked = false;  // the chain has a first entry
    int count = 0;
    std::int32_t total = 0;
    std::int32_t vat = 0;
  };

  void Add(const std::string& where, const std::string& message, bool structural = true) {
    if (structural) chainsIncomplete_ = true;
    if (findings_.size() < most_) findings_.push_back({where, message});
  }

  static bool NamesTransaction(int record) { return record >= 1 && record <= Shared().tranRecordCount; }

  // The company record's next free numbers against the files (the limits
  // of the SharedState are what the files hold).  A full transaction
  // file's 32768 is held as -32768: both are compared as unsigned.
  void CheckCounters() {
    const SharedState& shared = Shared();
    if (static_cast<std::uint16_t>(shared.company.nextFreePage) != shared.pageRecordLimit) {
      Add("COMPANY RECORD", books_fault::kNextFreePage);
    }
    if (static_cast<std::uint16_t>(shared.company.nextFreeTransaction) != shared.tranRecordCount + 1) {
      Add("COMPANY RECORD", books_fault::kNextFreeTransaction);
    }
  }

  static std::string AccountWhere(int account) {
    return std::string(AccountKind(account) == 'B' ? "BANK ACCOUNT " : "CASH ACCOUNT ") + AccountDigit(account);
  }
  static std::string PageWhere(int account, int pageCounter) {
    return AccountWhere(account) +
           (pageCounter == kUnpresentedPass ? " UNPRESENTED ITEMS" : " PAGE " + std::to_string(pageCounter));
  }

  // Pages the page file holds for an account: the p with record
  // 10 * (p - 1) + a below the page record limit.
  static int PagesHeld(int account) {
    const int limit = Shared().pageRecordLimit;
    return account < limit ? (limit - 1 - account) / kAccountCount + 1 : 0;
  }

  // Whether pages `from` to `to` of the account hold nothing (a page
  // record that cannot be read may hold anything).
  bool TailHoldsNothing(int account, int from, int to) {
    for (int page = from; page <= to; ++page) {
      PageRecord record;
      if (!GetPage(PageRecordNumber(page, account), record) || !HoldsNoPage(record, page, account)) return false;
    }
    return true;
  }

  void CheckUnpresentedItems(int account) {
    // Opening a missing unpresented-items file would make it.
    if (!platform::FileExists(CompanyFileName(kUnpresentedStem))) return;
    PageRecord page;
    const std::string where = PageWhere(account, kUnpresentedPass);
    if (!GetPageOrUp(-account, page)) {
      Add(where, books_fault::kUnreadable);
      return;
    }
    CheckPage(account, kUnpresentedPass, page, page.openingBalance);
    // Its next-page link is never followed; any link would lead into the
    // page file (and make a year end carry the account's items twice).
    if (page.nextPage != 0) Add(where, books_fault::kPageLinkOutOfRange);
  }

  void CheckPages(int account) {
    const int held = PagesHeld(account);
    if (held == 0) return;
    const int limit = Shared().pageRecordLimit;
    std::vector<bool> walked(static_cast<std::size_t>(limit), false);
    std::int32_t opening = Shared().accounts[static_cast<std::size_t>(account)].openingBalance;
    int record = account;
    int previousRecord = 0;
    for (int page = 1;; ++page) {
      walked[static_cast<std::size_t>(record)] = true;
      const std::string where = PageWhere(account, page);
      PageRecord stored;
      if (!GetPage(record, stored)) {
        Add(where, books_fault::kUnreadable);
        return;
      }
      if (stored.pageNumber != page || stored.accountKind != AccountKind(account) ||
          stored.accountDigit != AccountDigit(account)) {
        Add(where, books_fault::kPageIdentity);
        return;
      }
      if (everything_) {
        // The year end carries the balances page by page: a page must open
        // where the page before it closed, and lead back to it.
        if (stored.previousPage != previousRecord) Add(where, books_fault::kPreviousPageLink, false);
        if (stored.openingBalance != opening) {
          Add(where, MoneyFaultText(books_fault::kOpeningBalance, stored.openingBalance, opening), false);
        }
      }
      previousRecord = record;
      opening = CheckPage(account, page, stored, opening);
      const int next = stored.nextPage;
      if (next == 0) {
        if (page < held && !TailHoldsNothing(account, page + 1, held)) Add(where, PageChainCutText(page, held));
        return;
      }
      if (next < 1 || next >= limit) {
        Add(where, books_fault::kPageLinkOutOfRange);
        return;
      }
      if (walked[static_cast<std::size_t>(next)]) {
        Add(where, books_fault::kPageLinkLoops);
        return;
      }
      if (next != PageRecordNumber(page + 1, account)) {
        Add(where, books_fault::kPageLinkElsewhere);
        return;
      }
      record = next;
    }
  }

  // One page (or unpresented-items record): both chains, and for the
  // whole check its totals, dates and closing balance.  `opening` is the
  // opening balance the page must have; returns its closing balance as it
  // must be, for the next page.
  std::int32_t CheckPage(int account, int pageCounter, const PageRecord& page, std::int32_t opening) {
    const std::string where = PageWhere(account, pageCounter);
    pageHasEntry_ = false;
    earliest_ = 0;
    latest_ = 0;
    const ChainSums receipts = CheckChain(account, pageCounter, 'R', page.firstReceipt, page.lastReceipt,
                                          page.receiptTally, kReceiptTexts);
    const ChainSums payments = CheckChain(account, pageCounter, 'P', page.firstPayment, page.lastPayment,
                                          page.paymentTally, kPaymentTexts);
    // A chain without a first entry keeps its stored totals, as the
    // integrity check does.
    const std::int32_t receiptsTotal = receipts.walked ? receipts.total : page.receiptsTotal;
    const std::int32_t paymentsTotal = payments.walked ? payments.total : page.paymentsTotal;
    const std::int32_t closing = AddPence(SubtractPence(opening, paymentsTotal), receiptsTotal);
    if (!everything_) return closing;
    if (receipts.walked) {
      if (page.receiptsTotal != receipts.total) {
        Add(where, MoneyFaultText(kReceiptTexts.total, page.receiptsTotal, receipts.total), false);
      }
      if (page.receiptsVat != receipts.vat) {
        Add(where, MoneyFaultText(kReceiptTexts.vat, page.receiptsVat, receipts.vat), false);
      }
    }
    if (payments.walked) {
      if (page.paymentsTotal != payments.total) {
        Add(where, MoneyFaultText(kPaymentTexts.total, page.paymentsTotal, payments.total), false);
      }
      if (page.paymentsVat != payments.vat) {
        Add(where, MoneyFaultText(kPaymentTexts.vat, page.paymentsVat, payments.vat), false);
      }
    }
    if (page.earliestDate != earliest_ || page.latestDate != latest_ || page.closingBalance != closing) {
      Add(where, books_fault::kPageFieldsOutOfDate, false);
    }
    return closing;
  }

  ChainSums CheckChain(int account, int pageCounter, char chain, int first, int last, int tally,
                       const ChainTexts& texts) {
    const std::string where = PageWhere(account, pageCounter);
    ChainSums sums;
    if (first < 0) {
      Add(where, texts.firstMarker);
      return sums;
    }
    if (first == 0) {
      // Without a first entry the chain is empty; a tally that says
      // otherwise would make the next posting link from its last marker.
      if (tally != 0) Add(where, texts.tally);
      return sums;
    }
    sums.walked = true;
    ++chainWalk_;
    int current = first;
    bool beyondChain = false;
    for (;;) {
      TranRecord entry;
      if (!NamesTransaction(current) || !GetTran(current, entry)) {
        Add(where + " TRANSACTION " + std::to_string(current),
            NamesTransaction(current) ? books_fault::kUnreadable : books_fault::kEntryIdentity);
        return sums;
      }
      chainMarks_[static_cast<std::size_t>(current)] = chainWalk_;
      ++sums.count;
      if (entry.analysisLink >= 0 &&
          ((pageCounter > 0 && entry.pageNumber != pageCounter) || entry.chain != chain ||
           entry.accountKind != AccountKind(account) || entry.accountDigit != AccountDigit(account))) {
        Add(where + " TRANSACTION " + std::to_string(current), books_fault::kEntryIdentity);
      }
      if (sums.count == 1 && entry.previous != 0) Add(where, texts.firstMarker);
      if (everything_) Analyse(pageCounter, current, entry, sums);
      const int next = entry.next;
      if (next == 0) break;
      if (!NamesTransaction(next) || chainMarks_[static_cast<std::size_t>(next)] == chainWalk_) {
        beyondChain = true;
        break;
      }
      current = next;
    }
    if (last != current || beyondChain) Add(where, texts.lastMarker);
    if (tally != sums.count) Add(where, texts.tally);
    return sums;
  }

  // An entry into the page's sums and dates and, outside the
  // unpresented-items record, into the nominal sums: its own nominal
  // account, or its analysis lines' (each counted once: the lines' walk
  // ends at a line met again or a link outside the file).
  void Analyse(int pageCounter, int record, const TranRecord& entry, ChainSums& sums) {
    sums.total = AddPence(sums.total, entry.gross);
    sums.vat = AddPence(sums.vat, entry.vat);
    if (!pageHasEntry_ || entry.date < earliest_) earliest_ = entry.date;
    // As the integrity check keeps them: the latest date starts at 0.
    if (entry.date > latest_) latest_ = entry.date;
    pageHasEntry_ = true;
    if (pageCounter == kUnpresentedPass) return;
    if (entry.analysisLink == 0) {
      AddToNominal(record, entry.nominalAccount, entry.gross, entry.vat);
      return;
    }
    // The head's link must lead to its own first line: one that carries
    // the head's transaction number, has no previous line and is not blank.
    TranRecord first{};
    if (entry.analysisLink < 0 || !NamesTransaction(entry.analysisLink) || entry.analysisLink == record ||
        !GetTran(entry.analysisLink, first) || first.transactionNumber != entry.transactionNumber ||
        first.previous != 0 || (first.nominalAccount == 0 && first.gross == 0 && first.vat == 0)) {
      Add("TRANSACTION " + std::to_string(record), books_fault::kSplitLinkBroken, false);
      chainsIncomplete_ = true;
      return;
    }
    ++lineWalk_;
    lineMarks_[static_cast<std::size_t>(record)] = lineWalk_;
    std::int32_t gross = 0;
    std::int32_t vat = 0;
    for (int link = entry.analysisLink;
         NamesTransaction(link) && lineMarks_[static_cast<std::size_t>(link)] != lineWalk_;) {
      lineMarks_[static_cast<std::size_t>(link)] = lineWalk_;
      TranRecord line;
      if (!GetTran(link, line)) {
        Add("TRANSACTION " + std::to_string(link), books_fault::kUnreadable);
        return;
      }
      AddToNominal(record, line.nominalAccount, line.gross, line.vat);
      gross = AddPence(gross, line.gross);
      vat = AddPence(vat, line.vat);
      link = line.next;
    }
    if (gross != entry.gross || vat != entry.vat) {
      Add("TRANSACTION " + std::to_string(record), books_fault::kSplitLinesDoNotAddUp, false);
    }
  }

  void AddToNominal(int record, int nominal, std::int32_t gross, std::int32_t vat) {
    if (nominal < 0 || nominal > kNominalCount) {
      Add("TRANSACTION " + std::to_string(record), books_fault::kInvalidNominal, false);
      return;
    }
    nominalTotals_[static_cast<std::size_t>(nominal)] = AddPence(nominalTotals_[static_cast<std::size_t>(nominal)], gross);
    nominalVat_[static_cast<std::size_t>(nominal)] = AddPence(nominalVat_[static_cast<std::size_t>(nominal)], vat);
  }

  void CheckNominalTotals() {
    for (int number = 1; number <= kNominalCount; ++number) {
      NominalRecord record{};
      GetNominal(number, record);
      if (!InUse(record)) continue;
      const std::string where = "NOMINAL " + ZeroPadded(number, 3) + " " + TrimRight(TextOf(record.code));
      const std::int32_t total = nominalTotals_[static_cast<std::size_t>(number)];
      const std::int32_t vat = nominalVat_[static_cast<std::size_t>(number)];
      if (record.total != total) Add(where, MoneyFaultText(books_fault::kNominalTotal, record.total, total), false);
      if (record.vatTotal != vat) Add(where, MoneyFaultText(books_fault::kNominalVat, record.vatTotal, vat), false);
    }
  }

  const bool everything_;
  const std::size_t most_;
  std::vector<BooksFinding> findings_;
  // A structural fault: the chains are known only in part, so the nominal
  // sums would be short and are not compared.
  bool chainsIncomplete_ = false;
  // Records met on the current chain walk and analysis-line walk: a record
  // is met when its mark equals the walk's number.
  std::vector<int> chainMarks_;
  int chainWalk_ = 0;
  std::vector<int> lineMarks_;
  int lineWalk_ = 0;
  // The page being walked: its dates.
  bool pageHasEntry_ = false;
  std::int32_t earliest_ = 0;
  std::int32_t latest_ = 0;
  std::array<std::int32_t, kNominalCount + 1> nominalTotals_{};
  std::array<std::int32_t, kNominalCount + 1> nominalVat_{};
};

Status FirstFault(const std::vector<BooksFinding>& findings) {
  if (findings.empty()) return Status::Ok();
  return Status::Error(findings.front().Text() + kRunTheCheckFirst, kDamagedBooksError);
}

}  // namespace

std::string PageChainCutText(int lastLinked, int pagesHeld) {
  return "ERROR: PAGE CHAIN CUT: PAGES " + std::to_string(lastLinked + 1) + " TO " + std::to_string(pagesHeld) +
         " NOT LINKED";
}

std::string MoneyFaultText(const std::string& prefix, std::int32_t stored, std::int32_t computed) {
  const std::int64_t difference = std::llabs(static_cast<std::int64_t>(stored) - static_cast<std::int64_t>(computed));
  const auto shown = static_cast<std::int32_t>(std::min<std::int64_t>(difference, std::numeric_limits<std::int32_t>::max()));
  const std::string amount = MoneyText(shown, 10);
  const std::size_t first = amount.find_first_not_of(' ');
  return prefix + (first == std::string::npos ? std::string() : amount.substr(first));
}

bool HoldsNoPage(const PageRecord& record, int page, int account) {
  const bool noIdentity = record.pageNumber == 0 && record.accountKind == 0 && record.accountDigit == 0;
  const bool ownIdentity = record.pageNumber == page && record.accountKind == AccountKind(account) &&
                           record.accountDigit == AccountDigit(account);
  return (noIdentity || ownIdentity) && record.firstReceipt == 0 && record.lastReceipt == 0 &&
         record.receiptTally == 0 && record.firstPayment == 0 && record.lastPayment == 0 &&
         record.paymentTally == 0 && record.receiptsTotal == 0 && record.receiptsVat == 0 &&
         record.paymentsTotal == 0 && record.paymentsVat == 0;
}

std::vector<BooksFinding> FindBooksFaults(BooksCheckDepth depth, std::size_t most) {
  return BooksWalk(depth, most).Run();
}

Status CheckBooksBeforeWriting() { return FirstFault(FindBooksFaults(BooksCheckDepth::kStructure, 1)); }

Status CheckBooksBeforeYearEnd() { return FirstFault(FindBooksFaults(BooksCheckDepth::kEverything, 1)); }

Status CheckCompanyBooksBeforeWriting(const std::string& home, int companyRecord) {
  // The company's files are named relative to the installation folder.
  std::error_code failure;
  const std::filesystem::path previous = std::filesystem::current_path(failure);
  std::filesystem::current_path(home.empty() ? "." : home, failure);
  if (failure) return Status::Error("Cannot enter " + home + ": " + failure.message());
  Status status;
  if (Status prepared = PrepareSharedState(companyRecord, ""); !prepared) {
    status = prepared;
  } else {
    // No program runs here to answer a file error: a file that cannot be
    // opened or read ends the check, and the company is left alone.
    try {
      OpenDataFiles();
      status = CheckBooksBeforeWriting();
    } catch (const platform::ScriptExhausted&) {
      status = Status::Error("a data file of the company cannot be read" + std::string(kRunTheCheckFirst),
                             kDamagedBooksError);
    } catch (const platform::RuntimeError& runtimeError) {
      status = Status::Error("run-time error " + std::to_string(runtimeError.number) + ": " + runtimeError.message,
                             kDamagedBooksError);
    } catch (const platform::PackageEnd&) {
      status = Status::Error("a data file of the company cannot be read" + std::string(kRunTheCheckFirst),
                             kDamagedBooksError);
    }
    CloseAllFiles();
  }
  std::filesystem::current_path(previous, failure);
  return status;
}

void ShowBooksRefusal(const Status& status) {
  std::string text = status.text();
  // The texts hold file bytes (a nominal code): never mark-up.
  for (char& c : text) {
    if (c == '~') c = '?';
  }
  const std::string suffix = kRunTheCheckFirst;
  if (text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0) {
    text.erase(text.size() - suffix.size());
  }
  // The message line holds 74 columns and " - Press any key" takes 16:
  // a fault too long to go with where it is found is shown in two parts.
  constexpr std::size_t kRoom = 74 - 16;
  const std::size_t colon = text.find(": ");
  if (text.size() <= kRoom || colon == std::string::npos) {
    ShowMessage(text.substr(0, kRoom) + " - Press any key~B~");
    GetKey();
  } else {
    ShowMessage(text.substr(colon + 2, kRoom) + " - Press any key~B~");
    GetKey();
    ShowMessage(("The fault is at " + text.substr(0, colon)).substr(0, kRoom) + " - Press any key~B~");
    GetKey();
  }
  ShowMessage("Nothing was changed - run the integrity check first - Press any key~B~");
  GetKey();
}

}  // namespace cashbook
