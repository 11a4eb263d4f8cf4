#include "programs/cashbook/journal.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <vector>

#include "common/company_details.h"
#include "common/journal_text.h"

namespace cashbook {
namespace {

// A part of an account name: ":" would start a sub-account, brackets and
// parentheses at the start mean a virtual posting, ";" a comment, "@" a
// price; they become "-".
std::string AccountPart(const std::string& text) {
  std::string part;
  for (char c : JournalText(text)) {
    const bool special = c == ':' || c == ';' || c == '(' || c == ')' || c == '[' || c == ']' || c == '@' ||
                         c == '*' || c == '!' || c == '"' || c == '#' || c == '|' || c == '=' || c == '\\';
    part += special ? '-' : c;
  }
  return part;
}

std::string GroupAccount(const std::string& group) {
  const std::string code = TrimRight(group);
  if (code == "TI" || code == "OI") return "Income";
  if (code == "TP" || code == "EX") return "Expenses";
  if (code == "OR") return "Other Receipts";
  if (code == "OP") return "Other Payments";
  return "Unallocated";
}

struct Posting {
  std::string account;
  long long pence = 0;
  std::string comment;
};

class Journal {
 public:
  explicit Journal(const CompanyBook& book) : book_(book) { NameAccounts(); }

  std::string Write() {
    WriteOpeningBalances();
    for (int account = 1; account <= kAccountCount; ++account) {
      int number = account;
      std::set<int> seen;
      while (number > 0 && number < static_cast<int>(book_.pages.size()) && seen.insert(number).second) {
        const PageRecord& page = book_.pages[static_cast<std::size_t>(number)];
        WriteChain(account, true, page.firstReceipt, page.receiptTally);
        WriteChain(account, false, page.firstPayment, page.paymentTally);
        number = page.nextPage;
      }
    }
    // The transactions in date order (the tools' `check ordereddates`),
    // in the order of the books among those of one day.
    std::stable_sort(transactions_.begin(), transactions_.end(),
                     [](const Dated& a, const Dated& b) { return a.date < b.date; });
    std::string text = "; " + JournalText(TextOf(book_.company.name)) + " (" + JournalText(book_.companyCode) +
                       "): the cashbook as a journal\n\n";
    for (const Dated& transaction : transactions_) text += transaction.text;
    return text;
  }

  const std::string& NominalAccount(int number) const {
    static const std::string none;
    const auto found = nominalNames_.find(number);
    return found == nominalNames_.end() ? none : found->second;
  }

 private:
  // Names from the chart; a name used twice in one group, or empty, takes
  // the account code after it.
  void NameAccounts() {
    std::map<std::string, int> uses;
    auto base = [&](int n) {
      const NominalRecord& nominal = book_.nominals[static_cast<std::size_t>(n)];
      std::string name = AccountPart(TextOf(nominal.name));
      return GroupAccount(TextOf(nominal.group)) + ":" + name;
    };
    for (int n = 1; n <= kNominalCount; ++n) {
      if (InUse(book_.nominals[static_cast<std::size_t>(n)])) ++uses[base(n)];
    }
    for (int n = 1; n <= kNominalCount; ++n) {
      const NominalRecord& nominal = book_.nominals[static_cast<std::size_t>(n)];
      if (!InUse(nominal)) continue;
      std::string name = base(n);
      const std::string code = AccountPart(TextOf(nominal.code));
      if (name.back() == ':') {
        name += code.empty() ? "#" + std::to_string(n) : code;
      } else if (uses[name] > 1) {
        name += " - " + (code.empty() ? "#" + std::to_string(n) : code);
      }
      nominalNames_[n] = name;
    }
    std::map<std::string, int> cashUses;
    for (int account = 1; account <= kAccountCount; ++account) {
      const std::string kind = account <= kBankAccountCount ? "Assets:Bank:" : "Assets:Cash:";
      std::string name = AccountPart(TextOf(book_.company.accounts[static_cast<std::size_t>(account - 1)].name));
      if (name.empty()) name = "Account " + std::string(1, AccountDigit(account));
      cashNames_[static_cast<std::size_t>(account)] = kind + name;
      ++cashUses[kind + name];
    }
    for (int account = 1; account <= kAccountCount; ++account) {
      std::string& name = cashNames_[static_cast<std::size_t>(account)];
      if (cashUses[name] > 1) name += " " + std::string(1, AccountDigit(account));
    }
  }

  std::string Nominal(int number) {
    const std::string& name = NominalAccount(number);
    return name.empty() ? "Unallocated:#" + std::to_string(number) : name;
  }

  // The opening balance of every account in use, on the first day of the
  // financial year when it is recorded, else on the earliest entry's date.
  void WriteOpeningBalances() {
    std::vector<Posting> postings;
    for (int account = 1; account <= kAccountCount; ++account) {
      const AccountEntry& entry = book_.company.accounts[static_cast<std::size_t>(account - 1)];
      if (TrimRight(TextOf(entry.name)).empty() || entry.openingBalance == 0) continue;
      postings.push_back({cashNames_[static_cast<std::size_t>(account)], entry.openingBalance, ""});
    }
    if (postings.empty()) return;
    std::string date;
    const CompanyDetails details = GetCompanyDetails(book_.company);
    if (!(details.HasYearStart() && JournalDate(FirstDateOfPage(details, 1), date))) {
      std::int32_t earliest = 0;
      for (std::size_t n = 1; n < book_.trans.size(); ++n) {
        // Items carried from last year (page -1) are older than the year.
        if (book_.trans[n].pageNumber < 1) continue;
        const std::int32_t d = book_.trans[n].date;
        std::string ignored;
        if (JournalDate(d, ignored) && (earliest == 0 || d < earliest)) earliest = d;
      }
      if (!JournalDate(earliest, date)) date = "2000/01/01";
    }
    std::string text = date + " * Opening balances\n";
    for (const Posting& posting : postings) WritePosting(text, posting);
    text += "    Equity:Opening Balances\n\n";
    transactions_.push_back({date, std::move(text)});
    lastDate_ = date;
  }

  void WriteChain(int account, bool receipts, int first, int tally) {
    int number = first;
    for (int count = 0; count < tally && number > 0 && number < static_cast<int>(book_.trans.size()); ++count) {
      const TranRecord& entry = book_.trans[static_cast<std::size_t>(number)];
      WriteEntry(account, receipts, entry);
      number = entry.next;
    }
  }

  void AddTo(std::vector<Posting>& postings, const std::string& account, long long pence,
             const std::string& comment) {
    for (Posting& posting : postings) {
      if (posting.account == account && posting.comment == comment) {
        posting.pence += pence;
        return;
      }
    }
    postings.push_back({account, pence, comment});
  }

  void WriteEntry(int account, bool receipts, const TranRecord& entry) {
    // Receipts bring money in: the cash account up, the nominal account
    // credited; payments the other way round.
    const long long sign = receipts ? 1 : -1;
    std::vector<Posting> postings;
    std::vector<Posting> vat;
    const std::string vatAccount = receipts ? "(Liabilities:VAT:Output)" : "(Liabilities:VAT:Input)";
    auto addLine = [&](const TranRecord& line) {
      const std::string code = "vatcode: " + std::to_string(line.vatCode);
      AddTo(postings, Nominal(line.nominalAccount), -sign * line.gross, code);
      if (line.vat != 0) AddTo(vat, vatAccount, -sign * line.vat, code);
    };
    long long analysed = 0;
    if (entry.analysisLink > 0) {
      int number = entry.analysisLink;
      for (std::size_t count = 0; count < book_.trans.size() && number > 0 &&
                                  number < static_cast<int>(book_.trans.size());
           ++count) {
        const TranRecord& line = book_.trans[static_cast<std::size_t>(number)];
        addLine(line);
        analysed += line.gross;
        number = line.next;
      }
    } else {
      addLine(entry);
      analysed = entry.gross;
    }
    // The cash side takes what the nominal side holds, so that the
    // transaction balances; a split head that differs from its lines is
    // said so in a comment.
    postings.insert(postings.begin(), {cashNames_[static_cast<std::size_t>(account)], sign * analysed, ""});
    std::vector<Posting> kept;
    for (const Posting& posting : postings) {
      if (posting.pence != 0) kept.push_back(posting);
    }
    if (kept.empty() && vat.empty()) return;

    std::string text;
    const bool validDate = AppendJournalTitle(text, entry, lastDate_);
    const std::string comment = JournalText(TextOf(entry.comment));
    if (!comment.empty()) text += "  ; " + comment;
    text += "\n";
    if (!validDate) text += "    ; the date " + std::to_string(entry.date) + " is not a day of the calendar\n";
    if (entry.analysisLink > 0 && analysed != entry.gross) {
      text += "    ; the split entry's total " + JournalAmount(entry.gross) + " differs from its lines\n";
    }
    for (const Posting& posting : kept) WritePosting(text, posting);
    for (const Posting& posting : vat) WritePosting(text, posting);
    text += "\n";
    // An entry whose date is no day of the calendar stands under the date
    // it was written with, the one before it in the books.
    transactions_.push_back({lastDate_, std::move(text)});
  }

  static void WritePosting(std::string& text, const Posting& posting) {
    const std::string amount = JournalAmount(posting.pence);
    std::string line = "    " + posting.account;
    constexpr std::size_t kWidth = 50;
    line += std::string(line.size() + 2 < kWidth ? kWidth - line.size() : 2, ' ');
    line += std::string(amount.size() < 12 ? 12 - amount.size() : 0, ' ') + amount;
    if (!posting.comment.empty()) line += "  ; " + posting.comment;
    text += line + "\n";
  }

  const CompanyBook& book_;
  std::map<int, std::string> nominalNames_;
  std::array<std::string, kAccountCount + 1> cashNames_{};
  // A transaction's text and the date it is written with, "YYYY/MM/DD".
  struct Dated {
    std::string date;
    std::string text;
  };
  std::vector<Dated> transactions_;
  std::string lastDate_ = "2000/01/01";
};

}  // namespace

std::string CashbookJournal(const CompanyBook& book) { return Journal(book).Write(); }

std::string JournalNominalAccount(const CompanyBook& book, int number) {
  const std::string name = Journal(book).NominalAccount(number);
  return name.empty() ? "Unallocated:#" + std::to_string(number) : name;
}

}  // namespace cashbook
