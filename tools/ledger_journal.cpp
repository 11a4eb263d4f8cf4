#include "tools/ledger_journal.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "common/journal_text.h"

namespace cashbook {

namespace {

// Account name parts keep only characters that mean nothing to either
// tool: letters, digits, blanks and a few marks.
std::string AccountPart(const std::string& text) {
  // Works byte by byte, so a two-byte UTF-8 character becomes two underscores. A colon is replaced
  // too, because it would split the name into a further account level.
  std::string part;
  for (char c : text) {
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == ' ' ||
                       c == '-' || c == '.' || c == '&' || c == '\'' || c == '/';
    part += plain ? c : '_';
  }
  return part;
}

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

// The account number counts from 1 and must be in range, as it is not checked here; accounts is
// indexed from 0, unlike nominals and vatRates, which are indexed by the number itself.
std::string CashAccountName(const CompanyBook& book, int account) {
  std::string name = AccountPart(JournalText(TextOf(book.company.accounts[account - 1].name)));
  if (name.empty()) name = "Account";
  const bool bank = account <= kBankAccountCount;
  return std::string(bank ? "Bank:" : "Cash:") + AccountDigit(account) + " " + name;
}

// A number that is out of range, not in use or without a code still gets a name, such as
// "Nominal:#57", so its amount is not lost from the transaction.
std::string NominalName(const CompanyBook& book, int number) {
  if (number >= 1 && number <= kNominalCount && InUse(book.nominals[number])) {
    const std::string code = AccountPart(JournalText(TextOf(book.nominals[number].code)));
    if (!code.empty()) return "Nominal:" + code;
  }
  return "Nominal:#" + std::to_string(number);
}

std::string VatName(const CompanyBook& book, int code) {
  if (code >= 1 && code <= kVatCodeCount) {
    const std::string name = AccountPart(JournalText(TextOf(book.vatRates[code].name)));
    return "VAT:" + TwoDigits(code) + (name.empty() ? "" : " " + name);
  }
  return "VAT:Code " + std::to_string(code);
}

// Postings of one transaction, merged by account in the order first met.
struct JournalPosting {
  std::string account;
  // Positive is a debit, negative a credit.
  long long pence = 0;
};

void AddTo(std::vector<JournalPosting>& postings, const std::string& account, long long pence) {
  for (JournalPosting& posting : postings) {
    if (posting.account == account) {
      posting.pence += pence;
      return;
    }
  }
  postings.push_back({account, pence});
}

// Returns null for 0, the end of a chain, as well as for numbers beyond the records; the walks
// stop on it.
const TranRecord* Record(const CompanyBook& book, int number) {
  if (number < 1 || number >= static_cast<int>(book.trans.size())) return nullptr;
  return &book.trans[static_cast<std::size_t>(number)];
}

class Writer {
 public:
  Writer(const CompanyBook& book, JournalCounts& counts) : book_(book), counts_(counts) {}

  std::string Write() {
    for (int account = 1; account <= kAccountCount; ++account) {
      if (account <= kBankAccountCount) WritePage(account, book_.unpresented[account]);
      // Pages of the account along their links, never more than the page
      // file holds.
      int number = account;
      for (std::size_t visited = 0; number > 0 && visited < book_.pages.size(); ++visited) {
        if (number >= static_cast<int>(book_.pages.size())) break;
        const PageRecord& page = book_.pages[static_cast<std::size_t>(number)];
        WritePage(account, page);
        number = page.nextPage;
      }
    }
    // The transactions in date order (the tools' `check ordereddates`),
    // in the order of the books among those of one day.
    std::stable_sort(transactions_.begin(), transactions_.end(),
                     [](const Dated& a, const Dated& b) { return a.date < b.date; });
    std::string text = "; " + JournalText(TextOf(book_.company.name)) + " (" + JournalText(book_.companyCode) +
                       "): cashbook entries as a journal\n\n";
    for (const Dated& transaction : transactions_) text += transaction.text;
    return text;
  }

 private:
  void WritePage(int account, const PageRecord& page) {
    WriteChain(account, 'R', page.firstReceipt, page.receiptTally);
    WriteChain(account, 'P', page.firstPayment, page.paymentTally);
  }

  // The tally limits the walk even if the links form a cycle. Group state starts afresh on each
  // chain: entries after a "B" are tagged "-" until an "E" closes the group.
  void WriteChain(int account, char chain, int first, int tally) {
    bool inGroup = false;
    int number = first;
    for (int count = 0; count < tally; ++count) {
      const TranRecord* entry = Record(book_, number);
      if (entry == nullptr) return;
      std::string group;
      if (entry->bankingGroup == 'B') {
        group = "B";
        inGroup = true;
      } else if (entry->bankingGroup == 'E') {
        group = "E";
        inGroup = false;
      } else if (inGroup) {
        group = "-";
      }
      WriteEntry(account, chain, *entry, group);
      number = entry->next;
    }
  }

  void WriteEntry(int account, char chain, const TranRecord& entry, const std::string& group) {
    // Receipts bring money in: the cash side is debited and the nominal
    // account and VAT credited; payments the other way round.
    const long long sign = chain == 'R' ? 1 : -1;
    std::vector<JournalPosting> postings;
    postings.push_back({CashAccountName(book_, account), sign * entry.gross});
    if (entry.analysisLink > 0) {
      long long analysed = 0;
      int number = entry.analysisLink;
      for (std::size_t count = 0; count < book_.trans.size(); ++count) {
        const TranRecord* line = Record(book_, number);
        if (line == nullptr) break;
        AddTo(postings, NominalName(book_, line->nominalAccount),
              -sign * (static_cast<long long>(line->gross) - line->vat));
        AddTo(postings, VatName(book_, line->vatCode), -sign * static_cast<long long>(line->vat));
        analysed += line->gross;
        number = line->next;
        if (number == 0) break;
      }
      // A head whose amount is not the sum of its lines still balances.
      if (analysed != entry.gross) AddTo(postings, "Suspense:Split difference", sign * (analysed - entry.gross));
    } else {
      AddTo(postings, NominalName(book_, entry.nominalAccount),
            -sign * (static_cast<long long>(entry.gross) - entry.vat));
      AddTo(postings, VatName(book_, entry.vatCode), -sign * static_cast<long long>(entry.vat));
    }

    std::string text;
    const bool validDate = AppendJournalTitle(text, entry, lastDate_);
    text += "\n";
    if (!validDate) text += "    ; date " + std::to_string(entry.date) + " is not a day of the calendar\n";
    const std::string comment = JournalText(TextOf(entry.comment));
    if (!comment.empty()) text += "    ; " + comment + "\n";
    if (!group.empty()) text += "    ; Group: " + group + "\n";
    for (const JournalPosting& posting : postings) {
      const std::string amount = JournalAmount(posting.pence);
      std::string line = "    " + posting.account;
      const std::size_t width = 4 + 40;
      line += std::string(line.size() + 2 < width ? width - line.size() : 2, ' ');
      line += std::string(amount.size() < 12 ? 12 - amount.size() : 0, ' ') + amount;
      text += line + "\n";
    }
    text += "\n";
    // An entry whose date is no day of the calendar stands under the date
    // it was written with, the one before it in the books.
    transactions_.push_back({lastDate_, std::move(text)});
    ++counts_.transactions;
    counts_.postings += static_cast<int>(postings.size());
  }

  const CompanyBook& book_;
  JournalCounts& counts_;
  // A transaction's text and the date it is written with, "YYYY/MM/DD".
  struct Dated {
    std::string date;
    std::string text;
  };
  std::vector<Dated> transactions_;
  std::string lastDate_ = "1900/01/01";
};

}  // namespace

std::string LedgerJournal(const CompanyBook& book, JournalCounts* counts) {
  JournalCounts local;
  // Counts are added to what the caller's object already holds, not reset.
  Writer writer(book, counts != nullptr ? *counts : local);
  return writer.Write();
}

}  // namespace cashbook
