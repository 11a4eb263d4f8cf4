#include "common/entry_find.h"

#include <algorithm>
#include <cctype>

#include "common/data_files.h"
#include "common/records.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

std::string Folded(const std::string& text) { return Trim(ToUpper(text), kBlanks); }

bool Holds(const std::string& field, const std::string& part) {
  return part.empty() || Folded(field).find(Folded(part)) != std::string::npos;
}

}  // namespace

std::vector<BookEntry> FindEntries(const Books& books, const EntryQuery& query) {
  std::vector<BookEntry> found;
  for (int account = 1; account <= kAccountCount; ++account) {
    for (int page = 1; page <= books.OpenPages(); ++page) {
      std::vector<BookEntry> onPage;
      for (const char chain : {'R', 'P'}) {
        for (const int record : books.ChainRecords(PageRecordNumber(page, account), chain)) {
          BookEntry entry;
          if (!books.Read(record, entry)) continue;
          const TranRecord& tran = entry.tran;
          if (!Holds(TextOf(tran.payee), query.payee) || !Holds(TextOf(tran.reference), query.reference)) continue;
          if (query.byAmount) {
            bool matches = tran.gross == query.amount;
            for (const AnalysisLine& line : entry.split) matches = matches || line.gross == query.amount;
            if (!matches) continue;
          }
          onPage.push_back(entry);
        }
      }
      std::stable_sort(onPage.begin(), onPage.end(),
                       [](const BookEntry& a, const BookEntry& b) { return a.tran.date < b.tran.date; });
      found.insert(found.end(), onPage.begin(), onPage.end());
    }
  }
  return found;
}

}  // namespace cashbook
