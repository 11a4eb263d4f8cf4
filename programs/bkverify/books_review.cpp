/*
 * Adds up the books again from the page and transaction chains and reports what the stored totals
 * cannot show: sums outside the range a total may hold, entries on the opposite side to their
 * nominal account's group, and transfer halves with no partner. The review walks account, page,
 * entry and analysis line, and gathers page sums and nominal sums in the same pass, so nominal
 * totals can be judged only after the last account. Transaction facts come from the caller's
 * vector, indexed by record number, or from the file where a record is not held. A separate
 * routine takes the lone halves off and lists them.
 */
#include "programs/bkverify/books_review.h"

#include <cstdint>
#include <utility>
#include <vector>

#include "common/books.h"
#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "services/file_layer.h"
#include "toolkit/text.h"

namespace cashbook::bkverify {
namespace {

// The sum must arrive in 64 bits: once narrowed to the 32 bits of a stored total it would have
// wrapped, and the test could no longer tell. Both limits are themselves allowed.
bool Fits(std::int64_t total) { return total >= kSmallestTotal && total <= kLargestTotal; }

std::string Where(int account, int page) {
  return std::string(AccountKind(account) == 'B' ? "BANK ACCOUNT " : "CASH ACCOUNT ") + AccountDigit(account) +
         " PAGE " + std::to_string(page);
}

std::string ShortWhere(int account, int page) {
  return std::string(1, AccountKind(account)) + AccountDigit(account) + " PAGE " + std::to_string(page);
}

// Gives the finding in a long and a short form; only the long one quotes the stored figure beside
// the true sum.
ReviewFinding Wrapped(const std::string& where, const std::string& shortWhere, const std::string& what,
                      std::int64_t sum, std::int32_t stored) {
  return {where + ": ERROR: " + what + " OF " + PoundsText(sum) + " HAS WRAPPED ROUND (STORED AS " +
              PoundsText(stored) + ")",
          "ERROR: " + shortWhere + " " + what + " " + PoundsText(sum) + " HAS WRAPPED ROUND"};
}

// The side of a nominal account's group, read from the nominal file (the
// check has no nominal table loaded).
char SideOf(const NominalRecord& record) {
  // A record not in use has no side, whatever its group field still holds. The letters returned
  // are the same as the chain letters in ReviewBooks, which compares the two directly.
  if (!InUse(record)) return 0;
  const std::string group(record.group.data(), record.group.size());
  if (group == "TI" || group == "OI" || group == "OR") return 'R';
  if (group == "TP" || group == "EX" || group == "OP") return 'P';
  return 0;
}


// The chain links and transfer partners of the records held, for the
// search for lone transfer halves.
Books::KnownLinks KnownLinksOf(const std::vector<ReviewEntry>* entries) {
  if (entries == nullptr) return nullptr;
  // The function keeps the pointer, not a copy, so the vector must outlive the search. Slot 0 is
  // never used: a vector of 101 entries answers for records 1 to 100, and false is returned for
  // any other record.
  return [entries](int record, int& next, int& partner) {
    if (record < 1 || static_cast<std::size_t>(record) >= entries->size()) return false;
    const ReviewEntry& facts = (*entries)[static_cast<std::size_t>(record)];
    next = facts.next;
    partner = facts.transferPartner;
    return true;
  };
}

}  // namespace

ReviewEntry ReviewEntryOf(const TranRecord& tran) {
  // The values are matched to ReviewEntry by position, so this order must follow the order of its
  // fields.
  return {tran.gross, tran.vat, tran.nominalAccount, tran.next, tran.analysisLink,
          static_cast<std::int16_t>(TransferPartner(tran))};
}

BooksReview ReviewBooks(bool noLoneHalves, const std::vector<ReviewEntry>* entries) {
  BooksReview review;
  SharedState& shared = Shared();
  // Each nominal record is read when an entry first names it, and the side
  // of its group found then; a number outside the chart names a blank
  // record, of no side.
  std::vector<NominalRecord> nominals(kNominalCount + 1);
  std::vector<char> nominalRead(kNominalCount + 1, 0);
  std::vector<char> sides(kNominalCount + 1, 0);
  const NominalRecord noNominal{};
  // Callers check the range first, as the number is used directly as an index. The mark is set
  // whatever GetNominal did, so each record is asked for once at most.
  auto read = [&](int number) -> std::size_t {
    const auto at = static_cast<std::size_t>(number);
    if (!nominalRead[at]) {
      GetNominal(number, nominals[at]);
      sides[at] = SideOf(nominals[at]);
      nominalRead[at] = 1;
    }
    return at;
  };
  auto nominal = [&](int number) -> const NominalRecord& {
    if (number < 1 || number > kNominalCount) return noNominal;
    return nominals[read(number)];
  };
  auto sideOf = [&](int number) -> char {
    if (number < 1 || number > kNominalCount) return 0;
    return sides[read(number)];
  };
  // Gross and VAT summed per nominal account 1 to 500 (the others are not
  // compared).
  std::vector<std::pair<std::int64_t, std::int64_t>> nominalSums(kNominalCount + 1);
  std::vector<char> nominalNamed(kNominalCount + 1, 0);
  // The lines of the entry in hand: its analysis lines, or the entry.
  std::vector<ReviewEntry> lines;
  const auto factsOf = ReviewEntryOf;
  const auto held = [&](int record) {
    return entries != nullptr && record >= 1 && static_cast<std::size_t>(record) < entries->size();
  };
  // Prefers the held facts and goes to the file only for a record outside the vector; false means
  // that the read failed and facts is unchanged.
  const auto take = [&](int record, ReviewEntry& facts) {
    if (held(record)) {
      facts = (*entries)[static_cast<std::size_t>(record)];
      return true;
    }
    TranRecord tran;
    if (!GetTran(record, tran)) return false;
    facts = factsOf(tran);
    return true;
  };
  const int limit = shared.pageRecordLimit;
  for (int account = 1; account <= kAccountCount; ++account) {
    std::int64_t balance = shared.accounts[account].openingBalance;
    // An account's first page is the page record with the account's own number; later pages are
    // reached through nextPage.
    int record = account;
    for (int pageNumber = 1; record > 0 && record < limit && pageNumber <= 24; ++pageNumber) {
      PageRecord page;
      // A page that does not carry the expected number ends the walk, so a link back to an earlier
      // page cannot have its entries added twice.
      if (!GetPage(record, page) || page.pageNumber != pageNumber) break;
      const std::string where = Where(account, pageNumber);
      std::int64_t sums[2][2] = {{0, 0}, {0, 0}};  // [receipts, payments][gross, VAT]
      for (const char chain : {'R', 'P'}) {
        const int side = chain == 'R' ? 0 : 1;
        int entryRecord = chain == 'R' ? page.firstReceipt : page.firstPayment;
        const int tally = chain == 'R' ? page.receiptTally : page.paymentTally;
        // The page's tally bounds the walk as well as the links, so a chain that loops still ends.
        for (int count = 0; entryRecord > 0 && entryRecord <= shared.tranRecordCount && count < tally; ++count) {
          // The whole record is wanted only for a warning's transaction
          // number; read here when the record is not held.
          TranRecord whole;
          ReviewEntry entry;
          if (held(entryRecord)) {
            entry = (*entries)[static_cast<std::size_t>(entryRecord)];
          } else {
            if (!GetTran(entryRecord, whole)) break;
            entry = factsOf(whole);
          }
          // The page sums take the entry itself, the nominal sums its lines. An entry of 100 split
          // into lines of 60 and 40 adds 100 to the page, and 60 and 40 to the accounts those
          // lines name.
          sums[side][0] += entry.gross;
          sums[side][1] += entry.vat;
          lines.clear();
          if (entry.analysisLink > 0) {
            int line = entry.analysisLink;
            for (int steps = 0; line > 0 && line <= shared.tranRecordCount && steps < kAnalysisBlock; ++steps) {
              ReviewEntry analysis;
              if (!take(line, analysis)) break;
              lines.push_back(analysis);
              line = analysis.next;
            }
          } else {
            lines.push_back(entry);
          }
          for (const ReviewEntry& line : lines) {
            if (line.nominalAccount >= 1 && line.nominalAccount <= kNominalCount) {
              const auto at = static_cast<std::size_t>(line.nominalAccount);
              nominalSums[at].first += line.gross;
              nominalSums[at].second += line.vat;
              nominalNamed[at] = 1;
            }
            const char accountSide = sideOf(line.nominalAccount);
            // For example, a line in the 'R' chain to an account of group "EX" has side 'P' and
            // gives a warning. Accounts of no side and lines of zero gross give none.
            if (accountSide != 0 && accountSide != chain && line.gross != 0) {
              // A held entry has left the whole record blank until now; one that was not held was
              // read above.
              if (held(entryRecord)) GetTran(entryRecord, whole);
              const NominalRecord& account = nominal(line.nominalAccount);
              const std::string code = TrimRight(TextOf(account.code));
              const std::string group(account.group.data(), account.group.size());
              const std::string number = TrimRight(TextOf(whole.transactionNumber));
              const std::string side = chain == 'R' ? "RECEIPT" : "PAYMENT";
              const std::string other = chain == 'R' ? "PAYMENT" : "RECEIPT";
              review.warnings.push_back(
                  {where + ": WARNING: ENTRY " + number + " IS A " + side + " TO " + ToUpper(code) + " (GROUP " + group +
                       "): ENTER IT AS A NEGATIVE " + other,
                   "WARNING: #" + number + " A " + side + " TO " + ToUpper(code) + " (" + group + ") IS A NEGATIVE " +
                       other});
            }
          }
          entryRecord = entry.next;
        }
      }
      const struct {
        const char* what;
        std::int64_t sum;
        std::int32_t stored;
      } totals[] = {{"RECEIPTS TOTAL", sums[0][0], page.receiptsTotal},
                    {"RECEIPTS VAT", sums[0][1], page.receiptsVat},
                    {"PAYMENTS TOTAL", sums[1][0], page.paymentsTotal},
                    {"PAYMENTS VAT", sums[1][1], page.paymentsVat}};
      const std::string shortWhere = ShortWhere(account, pageNumber);
      for (const auto& total : totals) {
        if (!Fits(total.sum)) review.errors.push_back(Wrapped(where, shortWhere, total.what, total.sum, total.stored));
      }
      // Gross alone moves the balance: 1000 brought forward, receipts of 500 and payments of 200
      // give 1300. It is carried on from the fresh sums, so a wrapped stored total does not upset
      // later pages.
      balance += sums[0][0] - sums[1][0];
      if (!Fits(balance)) {
        review.errors.push_back(Wrapped(where, shortWhere, "CLOSING BALANCE", balance, page.closingBalance));
      }
      record = page.nextPage;
    }
  }
  for (int number = 1; number <= kNominalCount; ++number) {
    // An account that no line named has sums of zero, and its record need not be read.
    if (!nominalNamed[static_cast<std::size_t>(number)]) continue;
    const auto& sum = nominalSums[static_cast<std::size_t>(number)];
    const NominalRecord& account = nominal(number);
    const std::string code = ToUpper(TrimRight(TextOf(account.code)));
    const std::string where = "NOMINAL ACCOUNT " + code;
    if (!Fits(sum.first)) review.errors.push_back(Wrapped(where, code, "NOMINAL TOTAL", sum.first, account.total));
    if (!Fits(sum.second)) review.errors.push_back(Wrapped(where, code, "NOMINAL VAT", sum.second, account.vatTotal));
  }
  if (!noLoneHalves) {
    Books books;
    books.Open("");
    for (int half : books.LoneTransferHalves(KnownLinksOf(entries))) {
      TranRecord tran;
      GetTran(half, tran);
      const std::string number = TrimRight(TextOf(tran.transactionNumber));
      review.errors.push_back({"TRANSACTION " + number + ": ERROR: TRANSFER HALF WITHOUT ITS OTHER HALF: " +
                                   EntryText(tran, tran.nominalAccount),
                               "ERROR: #" + number + " IS A TRANSFER HALF WITHOUT ITS OTHER HALF"});
    }
  }
  return review;
}

// True means that no lone half was found and the search added no ignored file error. Once halves
// are found the result is false, even if they are all taken off, so the caller must look at the
// removed list to see what was done.
bool TakeOffLoneTransferHalves(std::vector<std::string>& removed, const std::vector<ReviewEntry>* entries) {
  removed.clear();
  // The counter is only compared with its earlier value, since it may already hold errors from
  // before this call.
  const int ignoredBefore = FileLayer().ignoredErrors;
  Books books;
  books.Open(CompanyFileName("LOG"));
  if (books.LoneTransferHalves(KnownLinksOf(entries)).empty()) return FileLayer().ignoredErrors == ignoredBefore;
  // The nominal codes for the audit log's lines.
  for (int number = 1; number <= kNominalCount; ++number) GetNominal(number, Shared().nominalTable[number]);
  (void)books.TakeOffLoneTransferHalves(removed);
  return false;
}

}  // namespace cashbook::bkverify
