#include "programs/nomhist/search.h"

#include <algorithm>
#include <memory>
#include <unordered_map>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "programs/nomhist/report.h"
#include "services/csv.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::nomhist {
namespace {


// The three characters of a code as one number, so that the per-entry
// test is a single comparison.
std::uint32_t CodeKey(const std::array<char, 3>& code) {
  return static_cast<std::uint32_t>(static_cast<unsigned char>(code[0])) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[1])) << 8) |
         (static_cast<std::uint32_t>(static_cast<unsigned char>(code[2])) << 16);
}

// Page records already visited on one walk, so that a damaged chain that
// loops back ends instead of going round for ever.
class VisitedPages {
 public:
  VisitedPages() : seen_(static_cast<std::size_t>(Shared().pageRecordLimit > 0 ? Shared().pageRecordLimit : 0), false) {}
  // True when `record` was seen before; marks it otherwise.  Numbers
  // outside the page file are left to GetPage, which refuses them.
  bool Revisit(int record) {
    if (record < 1 || record >= static_cast<int>(seen_.size())) return false;
    if (seen_[record]) return true;
    seen_[record] = true;
    return false;
  }

 private:
  std::vector<bool> seen_;
};

// The page chain of one account, read as far as the search has needed it.
// Locating page p reads from the account's first page record along the
// next-page links until a record with page number p or the chain's end;
// the records read stay here, so later pages continue where the walk
// stopped and earlier ones are found again without reading.
class AccountPages {
 public:
  // An account of a company with no pages yet has no first page record.
  explicit AccountPages(int account) : nextRecord_(account < Shared().pageRecordLimit ? account : 0) {}

  const PageRecord* Locate(int page) {
    if (const auto found = firstOfPage_.find(page); found != firstOfPage_.end()) return &pages_[found->second];
    while (nextRecord_ != 0) {
      if (visited_.Revisit(nextRecord_)) break;
      PageRecord record;
      GetPage(nextRecord_, record);
      pages_.push_back(record);
      firstOfPage_.emplace(record.pageNumber, pages_.size() - 1);
      nextRecord_ = record.nextPage;
      if (record.pageNumber == page) return &pages_.back();
    }
    nextRecord_ = 0;
    return nullptr;
  }

 private:
  int nextRecord_;
  VisitedPages visited_;
  std::vector<PageRecord> pages_;
  std::unordered_map<int, std::size_t> firstOfPage_;
};

// A record that may be reported: it names a nominal account in use.  The
// records themselves are read again when they are reported, so that the
// plan of a whole year stays small.
struct Candidate {
  std::uint32_t codeKey = 0;  // code of the nominal account it names
  std::int32_t walked = 0;    // record of the entry walked on the page
  std::int32_t matched = 0;   // record tested: the entry or one of its analysis lines
};

struct PlannedPage {
  int account = 0;
  int page = 0;
  std::size_t firstCandidate = 0;
  std::size_t endCandidate = 0;
};

// Every searched page of one side (receipts or payments) walked once: the
// records on the pages that name a nominal account in use.  The data does
// not change during a search, so each nominal account reported filters
// this list instead of walking every chain again.
struct SidePlan {
  bool built = false;
  std::vector<Candidate> candidates;
  std::vector<PlannedPage> pages;
};

class SearchWalk {
 public:
  explicit SearchWalk(const BalanceTable& balances) : balances_(balances) {
    for (int account = 1; account <= kAccountCount; ++account) chains_[account] = std::make_unique<AccountPages>(account);
    const int count = Shared().tranRecordCount;
    analysisStamp_.assign(static_cast<std::size_t>(count > 0 ? count + 1 : 1), 0);
  }

  const SidePlan& Plan(bool receipts) {
    SidePlan& plan = receipts ? receipts_ : payments_;
    if (!plan.built) Build(plan, receipts);
    return plan;
  }

 private:
  void Build(SidePlan& plan, bool receipts) {
    plan.built = true;
    const auto& accounts = Shared().accounts;
    for (int account = 1; account <= kAccountCount; ++account) {
      if (accounts[account].nominalSearch != 'Y') continue;
      const PageSpan span = SearchedPages(accounts[account], balances_[account].currentPage);
      for (int page = span.first; page <= span.last; ++page) {
        const PageRecord* record = chains_[account]->Locate(page);
        if (record == nullptr) break;  // later pages of this account are not tried
        PlannedPage planned{account, page, plan.candidates.size(), 0};
        WalkChain(plan, receipts ? record->firstReceipt : record->firstPayment,
                  receipts ? record->receiptTally : record->paymentTally);
        planned.endCandidate = plan.candidates.size();
        if (planned.endCandidate > planned.firstCandidate) plan.pages.push_back(planned);
      }
    }
  }

  // Walks as many entries as the tally counts from the first one, so that
  // a chain linked back into itself still ends.  A link of 0 (or a record
  // outside the file) reads as a blank record, which matches nothing and
  // links nowhere, so the walk can end there.
  void WalkChain(SidePlan& plan, int first, int tally) {
    int record = first;
    TranRecord entry;
    for (int taken = 0; taken < tally && record != 0; ++taken) {
      GetTran(record, entry);
      if (entry.analysisLink > 0) {
        WalkAnalysis(plan, record, entry.analysisLink);
      } else {
        AddCandidate(plan, entry, record, record);
      }
      record = entry.next;
    }
  }

  // The analysis lines of a split entry, from its analysis link along the
  // lines' next links to 0.  A line met a second time ends the walk.
  void WalkAnalysis(SidePlan& plan, int walked, int link) {
    ++stampGeneration_;
    TranRecord line;
    while (link != 0) {
      if (link > 0 && link < static_cast<int>(analysisStamp_.size())) {
        if (analysisStamp_[link] == stampGeneration_) break;
        analysisStamp_[link] = stampGeneration_;
      }
      GetTran(link, line);
      AddCandidate(plan, line, walked, link);
      link = line.next;
    }
  }

  // `tested` is the record read from `matched`.
  void AddCandidate(SidePlan& plan, const TranRecord& tested, int walked, int matched) {
    const int nominal = tested.nominalAccount;
    if (nominal < 1 || nominal > kNominalCount) return;
    const NominalRecord& account = Shared().nominalTable[nominal];
    if (!InUse(account)) return;
    plan.candidates.push_back({CodeKey(account.code), walked, matched});
  }

  const BalanceTable& balances_;
  std::array<std::unique_ptr<AccountPages>, kAccountCount + 1> chains_;
  std::vector<std::uint32_t> analysisStamp_;
  std::uint32_t stampGeneration_ = 0;
  SidePlan receipts_;
  SidePlan payments_;
};

// Escape typed since the last look stops the search; any other key typed
// meanwhile is dropped.
bool EscapeTyped() {
  const std::string key = PollKey();
  return key == key::kEscape;
}

void ReportNominal(const NominalRecord& nominal, const DateCondition& date, SearchWalk& walk) {
  const bool receipts = IsReceiptsGroup(TextOf(nominal.group));
  SetNominalHeadings(TextOf(nominal.code), receipts);
  const std::uint32_t key = CodeKey(nominal.code);
  const SidePlan& plan = walk.Plan(receipts);
  NominalTally tally;
  TranRecord walked;
  TranRecord line;
  for (const PlannedPage& page : plan.pages) {
    if (Print().PrintCancelled == -1) break;
    PageTally pageTally;
    StartPage(pageTally);
    const std::string accountName = TextOf(Shared().accounts[page.account].name);
    for (std::size_t i = page.firstCandidate; i < page.endCandidate; ++i) {
      const Candidate& candidate = plan.candidates[i];
      if (candidate.codeKey != key) continue;
      GetTran(candidate.walked, walked);
      if (!DateQualifies(date, walked.date)) continue;
      const TranRecord* matched = &walked;
      if (candidate.matched != candidate.walked) {
        GetTran(candidate.matched, line);
        matched = &line;
      }
      PrintEntry(pageTally, {&walked, matched}, accountName, page.page);
      if (ReportRows* rows = CollectedRows()) {
        rows->rows.push_back(HistoryCsvRow(nominal, receipts, page.account, page.page, {&walked, matched}));
      }
    }
    ClosePage(pageTally, tally);
  }
  if (tally.matches > 0) PrintGrandTotal(tally);
}

}  // namespace

DateCondition ParseDateCondition(const std::string& text) {
  DateCondition condition;
  const char first = text.empty() ? '\0' : text[0];
  if (!text.empty() && first != '=' && first != '<' && first != '>') {
    condition.date = DateFromText(text);
    condition.op = '=';
  } else {
    condition.date = DateFromText(text.empty() ? text : text.substr(1));
    condition.op = first;
  }
  if (condition.date == 0) condition.op = 0;
  return condition;
}

bool DateQualifies(const DateCondition& condition, std::int32_t date) {
  if (condition.date == 0) return true;
  switch (condition.op) {
    case '=':
      return date == condition.date;
    case '>':
      return date >= condition.date;
    case '<':
      return date <= condition.date;
    default:
      return true;
  }
}

bool PatternMatches(const std::string& code, const std::string& pattern) {
  for (std::size_t i = 0; i < 3; ++i) {
    const char wanted = i < pattern.size() ? pattern[i] : ' ';
    const char held = i < code.size() ? code[i] : ' ';
    if (wanted != '?' && wanted != held) return false;
  }
  return true;
}

BalanceTable BuildBalanceTable() {
  BalanceTable table{};
  for (int account = 1; account <= kAccountCount; ++account) {
    // A company whose pages have not been opened yet has no page record of
    // the account: its balance is the opening balance.
    if (account >= Shared().pageRecordLimit) {
      const std::int32_t opening = Shared().accounts[static_cast<std::size_t>(account)].openingBalance;
      table[account].opening = opening;
      table[account].current = opening;
      table[account].currentPage = 0;
      continue;
    }
    VisitedPages visited;
    visited.Revisit(account);
    PageRecord page;
    GetPage(account, page);
    table[account].opening = page.openingBalance;
    while (page.nextPage != 0 && !visited.Revisit(page.nextPage)) {
      const int next = page.nextPage;
      GetPage(next, page);
    }
    table[account].current = page.closingBalance;
    table[account].currentPage = page.pageNumber;
  }
  return table;
}

PageSpan SearchedPages(const AccountEntry& account, int currentPage) {
  switch (account.searchRange) {
    case 'A':
      return {1, currentPage};
    case 'S':
      return {account.firstPage > 1 ? account.firstPage : 1, account.lastPage > 1 ? account.lastPage : 1};
    default:
      return {currentPage, currentPage};
  }
}

namespace {

// "Searching for CODE - Please Wait".  The code is text, not mark-up: a
// "~" in it is drawn as it is, over the blank that stood in for it.
void ShowSearchingMessage(const std::string& code) {
  const std::string lead = "Searching for ";
  std::string blanked = code;
  std::replace(blanked.begin(), blanked.end(), '~', ' ');
  ShowMessage(lead + blanked + " - Please Wait");
  if (code.find('~') == std::string::npos) return;
  const std::string row = platform::ScreenRowText(platform::Video(), 25);
  const auto at = row.find(lead);
  if (at == std::string::npos) return;
  const int savedRow = CursorRow();
  const int savedCol = CursorCol();
  const std::string letter = CurrentColour();
  SetColour("h");
  MoveCursor(25, static_cast<int>(at + lead.size()) + 1);
  WriteText(code);
  SetColour(letter);
  MoveCursor(savedRow, savedCol);
}

}  // namespace

void RunSearch(const SearchCriteria& criteria, const BalanceTable& balances) {
  auto& print = Print();
  ShowSearchingMessage(criteria.code);
  ChoosePrintOutput();
  BeginPrintRun();
  SetUpReport(TextOf(Shared().company.name), Shared().headings[3]);
  if (ReportRows* rows = CollectedRows()) rows->heading = HistoryCsvHeading();

  SearchWalk walk(balances);
  const auto& table = Shared().nominalTable;
  for (int nominal = 1; nominal <= kNominalCount; ++nominal) {
    if (print.PrintCancelled == -1 || EscapeTyped()) break;
    const NominalRecord& record = table[nominal];
    if (!InUse(record) || !PatternMatches(TextOf(record.code), criteria.code)) continue;
    ReportNominal(record, criteria.date, walk);
  }
  ClosePrintOutput();
  EndPrintRun();
}

}  // namespace cashbook::nomhist
