// The records a batch of the books engine (common/books.h) has read and
// changed, held in memory until the engine writes them out together: new
// transaction records beyond the file's end, changed ones before it, page
// and nominal records, whether the company record changed, and the audit
// log lines of the held entries.  While it is open every record transfer
// of the engine goes through here; a record not held is read from the
// file (and a page or nominal record then kept as read).  Closed, every
// transfer goes straight to the files.
//
// The order of a write-out is the engine's (Books::WriteOut): this unit
// gives each kind of held record as one step, so that the engine can keep
// its order and stop at the first step that fails.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/records.h"
#include "common/unfinished_write.h"

namespace cashbook {

class WriteBehind {
 public:
  // Starts holding, with nothing held: records beyond the transaction
  // file's present count are new.
  void Begin();
  // Holds nothing and is closed.
  void Close() { *this = WriteBehind{}; }
  bool IsOpen() const { return open_; }

  // The record transfers (as GetTran, PutTran, ...).
  bool ReadTran(int record, TranRecord& tran) const;
  bool WriteTran(int record, const TranRecord& tran);
  bool ReadPage(int record, PageRecord& page);
  // `newPage`: a page no chain of pages reaches yet.
  bool WritePage(int record, const PageRecord& page, bool newPage = false);
  void ReadNominal(int nominal, NominalRecord& record);
  bool WriteNominal(int nominal, const NominalRecord& record);
  void ChangeCompany() { companyChanged_ = true; }
  bool CompanyChanged() const { return companyChanged_; }
  // The audit log lines of the held entries, appended to in place.
  std::string& Log() { return log_; }

  // New transaction records held.
  int NewRecords() const { return static_cast<int>(fresh_.size()); }
  // Nothing to write out.
  bool Empty() const;
  // The images of the changed records (pages, transaction records before
  // the new ones, nominal accounts) for the mark of a write-out.
  void AddImages(UnfinishedWrite& mark) const;

  // Steps of a write-out, each stopping at the first write after which
  // `failed` says a file error was ignored; false then.
  bool PutNewRecords(const std::function<bool()>& failed) const;   // in one write
  bool PutNewPages(const std::function<bool()>& failed) const;
  bool PutChangedRecords(const std::function<bool()>& failed) const;
  bool PutChangedPages(const std::function<bool()>& failed) const;
  bool PutChangedNominals(const std::function<bool()>& failed) const;
  // After a complete write-out: what is held stands in the files.
  void Written();

 private:
  bool open_ = false;
  int firstFresh_ = 0;                 // first record beyond the file's at the last write-out
  std::vector<TranRecord> fresh_;      // records firstFresh_, firstFresh_ + 1, ...
  std::map<int, TranRecord> changed_;  // records before firstFresh_
  std::vector<PageRecord> pages_;      // by record number
  std::vector<char> pageState_;
  std::vector<NominalRecord> nominals_;  // by account number
  std::vector<char> nominalState_;
  bool companyChanged_ = false;
  std::string log_;  // lines to append to the audit log
};

}  // namespace cashbook
