#include "common/unpresented_items.h"

#include <cstdint>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/reconciliation_search.h"
#include "services/csv.h"
#include "services/print_run.h"
#include "toolkit/screen.h"

namespace cashbook::reconcile {
namespace {

void PadTo(std::string& text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
}

// True when an entry of the page's chains is marked presented or matched.
// The chains are followed along their links; a cycle ends after as many
// entries as the transaction file holds.
bool HasMarkedItem(const PageRecord& page) {
  for (int first : {static_cast<int>(page.firstReceipt), static_cast<int>(page.firstPayment)}) {
    int record = first;
    TranRecord entry;
    for (int walked = 0; walked < Shared().tranRecordCount && ReadChainEntry(record, entry); ++walked) {
      if (entry.presentation == 'M' || entry.presentation == 'X' || entry.presentation == 'Y') return true;
      record = entry.next;
    }
  }
  return false;
}

// Presents and lists one chain of a page (or, with `carried`, of the
// unpresented-items record), tally entries along the next links.
void PresentChain(const PageRecord& page, int pageRecord, char chain, bool carried, UnpresentedTotals& totals,
                  bool markPresented) {
  const bool receipts = chain == 'R';
  int record = receipts ? page.firstReceipt : page.firstPayment;
  int remaining = receipts ? page.receiptTally : page.paymentTally;
  // On while the members after a matched "B" member are presented with it.
  bool groupFlag = false;
  TranRecord entry;
  while (remaining > 0 && ReadChainEntry(record, entry)) {
    --remaining;
    if (entry.presentation == 'X' || groupFlag) {
      if (entry.bankingGroup == 'B') groupFlag = true;
      if (entry.bankingGroup == 'E') groupFlag = false;
      entry.presentation = 'Y';
      if (markPresented) PutTran(record, entry);
    }
    if (IsPresented(entry.presentation)) {
      if (carried) {
        (receipts ? totals.carriedReceipts : totals.carriedPayments) += entry.gross;
      } else {
        (receipts ? totals.currentPresentedReceipts : totals.currentPresentedPayments) += entry.gross;
      }
      record = entry.next;
      continue;
    }

    // An unpresented item; a "B" member stands for its whole group, which
    // is listed once with the members' sum and the "E" member's reference.
    std::int64_t amount = entry.gross;
    std::string reference = TextOf(entry.reference);
    int next = entry.next;
    if (entry.bankingGroup == 'B') {
      double sum = entry.gross;
      TranRecord member = entry;
      TranRecord following;
      while (member.bankingGroup != 'E' && remaining > 0 && ReadChainEntry(member.next, following)) {
        member = following;
        --remaining;
        sum += member.gross;
      }
      amount = GroupAmount(sum);
      reference = TextOf(member.reference);
      next = member.next;
    }
    if (carried) {
      ++totals.carriedUnpresentedCount;
      (receipts ? totals.carriedReceipts : totals.carriedPayments) += amount;
      (receipts ? totals.carriedUnpresentedReceipts : totals.carriedUnpresentedPayments) += amount;
    } else {
      ++totals.currentUnpresentedCount;
      (receipts ? totals.currentUnpresentedReceipts : totals.currentUnpresentedPayments) += amount;
    }
    PrintLine(UnpresentedItemLine(chain, carried, pageRecord, reference, entry.date, amount));
    if (ReportRows* rows = CollectedRows()) {
      rows->rows.push_back({receipts ? "receipt" : "payment", carried ? "UP/I" : std::to_string(pageRecord / 10 + 1),
                            CsvText(reference), SlashedDateText(entry.date), receipts ? "" : PoundsText(amount),
                            receipts ? PoundsText(amount) : "", ""});
    }
    record = next;
  }
}

void PresentPage(int pageRecord, bool carried, UnpresentedTotals& totals, PageRecord& page, bool markPresented) {
  page = PageRecord{};
  GetPageOrUp(pageRecord, page);
  PresentChain(page, pageRecord, 'R', carried, totals, markPresented);
  PresentChain(page, pageRecord, 'P', carried, totals, markPresented);
}

std::string ReportLine(std::string label, std::int64_t value) {
  PadTo(label, 60);
  return label + TotalText(value, 10);
}

}  // namespace

int FindPeriodPage(int account, int period) {
  PageRecord page{};
  int last = 0;
  int record = account;
  for (int visited = 0; IsPageRecordNumber(record) && visited < PageWalkBound(); ++visited) {
    page = PageRecord{};
    GetPage(record, page);
    if (period > 0 && page.pageNumber == period) return record;
    last = record;
    record = page.nextPage;
  }
  // No page of that number: back from the last page to one with a marked
  // item, or to the first page.
  record = last;
  for (int visited = 0; record != 0 && visited < PageWalkBound(); ++visited) {
    page = PageRecord{};
    GetPage(record, page);
    if (HasMarkedItem(page) || !IsPageRecordNumber(page.previousPage)) return record;
    record = page.previousPage;
  }
  return record;
}

std::string UnpresentedItemLine(char chain, bool carried, int pageRecord, const std::string& reference,
                                std::int32_t date, std::int64_t amount) {
  std::string shown = reference.substr(0, 9);
  PadTo(shown, 9);
  for (char& c : shown) {
    if (c == '\0') c = ' ';
  }
  std::string text = std::string(1, chain) + " ";
  text += carried ? std::string("UP/I") : ZeroPadded(pageRecord / 10 + 1, 4);
  text += " " + shown + "  " + DateText(date);
  text += std::string(chain == 'R' ? 13 : 2, ' ');
  // The reference is the file's text, whatever it holds.
  return PrintText(text + TotalText(amount, 10));
}

void PresentAndListItems(int account, int periodPageRecord, UnpresentedTotals& totals, bool markPresented) {
  PageRecord page{};
  PresentPage(-account, true, totals, page, markPresented);
  if (totals.carriedUnpresentedCount > 1) {
    PrintLine(std::string(28, ' ') + "---------- ----------");
    PrintLine(std::string(5, ' ') + "FROM PREVIOUS YEAR" + std::string(5, ' ') +
              TotalText(totals.carriedUnpresentedPayments, 10) + " " +
              TotalText(totals.carriedUnpresentedReceipts, 10));
    PrintLine(std::string(28, ' ') + "---------- ----------");
  }
  PrintLine(std::string());

  int record = account;
  for (int visited = 0;
       record != 0 && record <= periodPageRecord && IsPageRecordNumber(record) && visited < PageWalkBound();
       ++visited) {
    PresentPage(record, false, totals, page, markPresented);
    record = page.nextPage;
  }

  if (totals.currentUnpresentedCount == 0 && totals.carriedUnpresentedCount == 0) {
    PrintLine(CentreHeading(std::string("~C~NO UNPRESENTED ITEMS FOUND")));
    return;
  }
  PrintLine(std::string(28, ' ') + "========== ==========");
  PrintLine(std::string(7, ' ') + "CURRENT TOTAL" + std::string(8, ' ') +
            TotalText(totals.carriedUnpresentedPayments + totals.currentUnpresentedPayments, 10) + " " +
            TotalText(totals.carriedUnpresentedReceipts + totals.currentUnpresentedReceipts, 10));
  PrintLine(std::string(28, ' ') + "========== ==========");
}

std::vector<std::string> UnpresentedHeadings(int account) {
  return {
      CompanyHeading(),
      DateHeading(),
      AccountHeading(account, " - UNPRESENTED ITEMS"),
      std::string(80, '-'),
      "                                   CASHBOOK",
      "  Page Reference    Date     Payments   Receipts",
      std::string(80, '-'),
      "",
  };
}

std::vector<std::string> ReportHeadings(int account) {
  return {
      CompanyHeading(), DateHeading(), AccountHeading(account, " - RECONCILIATION REPORT"), std::string(80, '-'), "",
  };
}

std::vector<ReconciliationFigure> ReconciliationFigures(std::int32_t openingBalance, const UnpresentedTotals& totals,
                                                        int periodPageRecord) {
  const std::int64_t opening = openingBalance;
  const std::int64_t lodgements = totals.currentUnpresentedReceipts + totals.currentPresentedReceipts;
  const std::int64_t payments = totals.currentUnpresentedPayments + totals.currentPresentedPayments;
  const std::int64_t endBalance = opening + lodgements - payments;
  const std::int64_t inTransit = totals.currentUnpresentedReceipts + totals.carriedUnpresentedReceipts;
  const std::int64_t unpresentedCheques = totals.currentUnpresentedPayments + totals.carriedUnpresentedPayments;
  return {
      {"Statement balance at start", opening - totals.carriedReceipts + totals.carriedPayments},
      {"Bankings in transit at start", totals.carriedReceipts},
      {"Unpresented cheques at start", totals.carriedPayments},
      {"Cashbook balance at start", opening},
      {"Total lodgements in the cashbook", lodgements},
      {"Total payments in the cashbook", payments},
      {"Cashbook balance at end (page " + std::to_string(periodPageRecord / 10 + 1) + ")", endBalance},
      {"Bankings in transit at close", inTransit},
      {"Unpresented cheques at close", unpresentedCheques},
      {"Statement balance at close", endBalance - inTransit + unpresentedCheques},
  };
}

std::vector<std::string> ReconciliationReportLines(std::int32_t openingBalance, const UnpresentedTotals& totals,
                                                   int periodPageRecord) {
  const std::vector<ReconciliationFigure> figures = ReconciliationFigures(openingBalance, totals, periodPageRecord);
  auto figure = [&](std::size_t n) { return figures[n].amount; };
  const int pageNumber = periodPageRecord / 10 + 1;
  const std::string rule(60, ' ');
  return {
      ReportLine(std::string(10, ' ') + "STATEMENT BALANCE AT START", figure(0)),
      ReportLine(std::string(6, ' ') + "ADD Bankings in transit at start", figure(1)),
      ReportLine(std::string(5, ' ') + "LESS Unpresented cheques at start", figure(2)),
      rule + "----------",
      ReportLine(std::string(10, ' ') + "CASHBOOK BALANCE AT START", figure(3)),
      "",
      ReportLine(std::string(6, ' ') + "ADD Total lodgements in the cashbook", figure(4)),
      ReportLine(std::string(5, ' ') + "LESS Total payments   in the cashbook", figure(5)),
      rule + "----------",
      ReportLine(std::string(10, ' ') + "CASHBOOK BALANCE AT END (PAGE " + std::to_string(pageNumber) + ")",
                 figure(6)),
      "",
      ReportLine(std::string(5, ' ') + "LESS Bankings in transit at close", figure(7)),
      ReportLine(std::string(6, ' ') + "ADD Unpresented cheques at close", figure(8)),
      rule + "==========",
      ReportLine(std::string(10, ' ') + "STATEMENT BALANCE AT CLOSE", figure(9)),
      rule + "==========",
  };
}

void ListUnpresentedItemsAndReport(int account, int period, bool markPresented) {
  ShowMessage("Searching - Please wait ....");
  const int periodPageRecord = FindPeriodPage(account, period);
  SetPrintHeadings(UnpresentedHeadings(account));
  if (ReportRows* rows = CollectedRows()) {
    rows->heading = {"Line", "Page", "Reference", "Date", "Payments", "Receipts", "Amount"};
  }
  UnpresentedTotals totals;
  PresentAndListItems(account, periodPageRecord, totals, markPresented);

  SetPrintHeadings(ReportHeadings(account));
  NewReportSection();
  const std::int32_t opening = account >= 1 && account <= kAccountCount
                                   ? Shared().accounts[static_cast<std::size_t>(account)].openingBalance
                                   : 0;
  for (const std::string& line : ReconciliationReportLines(opening, totals, periodPageRecord)) PrintLine(line);
  if (ReportRows* rows = CollectedRows()) {
    for (const ReconciliationFigure& figure : ReconciliationFigures(opening, totals, periodPageRecord)) {
      rows->rows.push_back({figure.label, "", "", "", "", "", PoundsText(figure.amount)});
    }
  }
}

}  // namespace cashbook::reconcile
