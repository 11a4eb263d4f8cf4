/*
 * Holds the books engine's record changes in memory between Begin and a write-out. Reads look
 * among the held records first and fall back to the file layer; writes change the held copy and
 * its state. For a write-out, AddImages copies changed records into the mark, the Put steps send
 * one kind of record after another to the files, and Written then turns what was pending into
 * plain held copies. The Put steps alter no state here, so after a failed step the records still
 * stand as pending.
 */
#include "common/write_behind.h"

#include <algorithm>

#include "common/data_files.h"
#include "common/shared_state.h"
#include "services/file_layer.h"

namespace cashbook {

namespace {

// States of one page or nominal record. Pages use all four; nominal accounts go no further than
// kChanged.
constexpr char kNotHeld = 0;
constexpr char kHeld = 1;     // as in the file
constexpr char kChanged = 2;  // to be written
constexpr char kNewPage = 3;  // to be written, a page no chain of pages reaches yet

template <typename Record>
UnfinishedWrite::Image ImageOf(char kind, int record, const Record& data) {
  const RecordBytes<Record> bytes = EncodeRecord(data);
  return {kind, record, std::string(bytes.begin(), bytes.end())};
}

}  // namespace

void WriteBehind::Begin() {
  *this = WriteBehind{};
  open_ = true;
  firstFresh_ = Shared().tranRecordCount + 1;
  // One element more than there are accounts, so that the account number is the index; element 0
  // stays unused.
  nominals_.resize(kNominalCount + 1);
  nominalState_.assign(kNominalCount + 1, kNotHeld);
}

bool WriteBehind::Empty() const {
  const bool anyPage = std::any_of(pageState_.begin(), pageState_.end(),
                                   [](char state) { return state == kChanged || state == kNewPage; });
  const bool anyNominal = std::any_of(nominalState_.begin(), nominalState_.end(),
                                      [](char state) { return state == kChanged; });
  return fresh_.empty() && changed_.empty() && !anyPage && !anyNominal && !companyChanged_ && log_.empty();
}

void WriteBehind::AddImages(UnfinishedWrite& mark) const {
  for (std::size_t record = 1; record < pageState_.size(); ++record) {
    // A new page gets an image as well as a changed one. Records in fresh_ get none.
    if (pageState_[record] == kNewPage || pageState_[record] == kChanged) {
      mark.images.push_back(ImageOf('P', static_cast<int>(record), pages_[record]));
    }
  }
  for (const auto& [record, tran] : changed_) mark.images.push_back(ImageOf('T', record, tran));
  for (int nominal = 1; nominal <= kNominalCount; ++nominal) {
    if (nominalState_[static_cast<std::size_t>(nominal)] != kChanged) continue;
    mark.images.push_back(ImageOf('N', nominal, nominals_[static_cast<std::size_t>(nominal)]));
  }
}

bool WriteBehind::PutNewRecords(const std::function<bool()>& failed) const {
  if (fresh_.empty()) return true;
  // fresh_ has no holes by record number, so the whole run goes out from firstFresh_ on.
  PutTrans(firstFresh_, fresh_);
  return !failed();
}

bool WriteBehind::PutNewPages(const std::function<bool()>& failed) const {
  for (std::size_t record = 1; record < pageState_.size(); ++record) {
    if (pageState_[record] != kNewPage) continue;
    PutPage(static_cast<int>(record), pages_[record]);
    if (failed()) return false;
  }
  return true;
}

bool WriteBehind::PutChangedRecords(const std::function<bool()>& failed) const {
  for (const auto& [record, tran] : changed_) {
    PutTran(record, tran);
    if (failed()) return false;
  }
  return true;
}

bool WriteBehind::PutChangedPages(const std::function<bool()>& failed) const {
  for (std::size_t record = 1; record < pageState_.size(); ++record) {
    if (pageState_[record] != kChanged) continue;
    PutPage(static_cast<int>(record), pages_[record]);
    if (failed()) return false;
  }
  return true;
}

bool WriteBehind::PutChangedNominals(const std::function<bool()>& failed) const {
  for (int nominal = 1; nominal <= kNominalCount; ++nominal) {
    if (nominalState_[static_cast<std::size_t>(nominal)] != kChanged) continue;
    PutNominal(nominal, nominals_[static_cast<std::size_t>(nominal)]);
    if (failed()) return false;
  }
  return true;
}

// The new records now lie in the file, so firstFresh_ moves past them. Pages and accounts stay
// held to serve later reads, and a page that was new counts as an ordinary one from here on.
void WriteBehind::Written() {
  firstFresh_ = Shared().tranRecordCount + 1;
  fresh_.clear();
  changed_.clear();
  for (char& state : pageState_) state = state == kNotHeld ? kNotHeld : kHeld;
  for (char& state : nominalState_) state = state == kNotHeld ? kNotHeld : kHeld;
  companyChanged_ = false;
  log_.clear();
}

bool WriteBehind::ReadTran(int record, TranRecord& tran) const {
  if (open_ && record >= 1 && record <= Shared().tranRecordCount) {
    if (record >= firstFresh_) {
      // With firstFresh_ at 101, record 103 is fresh_[2].
      const auto index = static_cast<std::size_t>(record - firstFresh_);
      if (index < fresh_.size()) {
        tran = fresh_[index];
        return true;
      }
    } else if (const auto found = changed_.find(record); found != changed_.end()) {
      tran = found->second;
      return true;
    }
  }
  return GetTran(record, tran);
}

bool WriteBehind::WriteTran(int record, const TranRecord& tran) {
  // The shared count has to be raised before a new record is written here: a record beyond it
  // bypasses the held ones and goes straight to the file.
  if (!open_ || record < 1 || record > Shared().tranRecordCount) return PutTran(record, tran);
  if (record >= firstFresh_) {
    const auto index = static_cast<std::size_t>(record - firstFresh_);
    // Records may arrive out of order. If 103 comes first with firstFresh_ at 101, 101 and 102 are
    // held as default records until they are written.
    if (index >= fresh_.size()) fresh_.resize(index + 1);
    fresh_[index] = tran;
  } else {
    changed_[record] = tran;
  }
  return true;
}

bool WriteBehind::ReadPage(int record, PageRecord& page) {
  if (!open_) return GetPage(record, page);
  const auto at = static_cast<std::size_t>(record);
  if (record >= 1 && at < pageState_.size() && pageState_[at] != kNotHeld) {
    page = pages_[at];
    return true;
  }
  // The vectors grow after the read has succeeded, so a failed read leaves nothing held and the
  // next call tries the file again.
  if (!GetPage(record, page)) return false;
  if (at >= pageState_.size()) {
    pages_.resize(at + 1);
    pageState_.resize(at + 1, kNotHeld);
  }
  pages_[at] = page;
  pageState_[at] = kHeld;
  return true;
}

bool WriteBehind::WritePage(int record, const PageRecord& page, bool newPage) {
  if (!open_ || record < 1 || record >= Shared().pageRecordLimit) return PutPage(record, page);
  const auto at = static_cast<std::size_t>(record);
  if (at >= pageState_.size()) {
    pages_.resize(at + 1);
    pageState_.resize(at + 1, kNotHeld);
  }
  pages_[at] = page;
  // A new page stays new however often it is rewritten before the write-out; otherwise PutNewPages
  // would pass it by and PutChangedPages would write it.
  pageState_[at] = newPage || pageState_[at] == kNewPage ? kNewPage : kChanged;
  return true;
}

void WriteBehind::ReadNominal(int nominal, NominalRecord& record) {
  if (!open_ || nominal < 1 || nominal > kNominalCount) {
    GetNominal(nominal, record);
    return;
  }
  const auto at = static_cast<std::size_t>(nominal);
  if (nominalState_[at] != kNotHeld) {
    record = nominals_[at];
    return;
  }
  // GetNominal's result is not looked at, so a failed read is noticed by the count of ignored
  // errors moving. Such a record is handed back but not held, and so cannot be mistaken later for
  // the file's content.
  const int ignored = FileLayer().ignoredErrors;
  GetNominal(nominal, record);
  if (FileLayer().ignoredErrors != ignored) return;
  nominals_[at] = record;
  nominalState_[at] = kHeld;
}

bool WriteBehind::WriteNominal(int nominal, const NominalRecord& record) {
  if (!open_ || nominal < 1 || nominal > kNominalCount) return PutNominal(nominal, record);
  const auto at = static_cast<std::size_t>(nominal);
  nominals_[at] = record;
  nominalState_[at] = kChanged;
  return true;
}

}  // namespace cashbook
