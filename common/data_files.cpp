#include "common/data_files.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/company_files.h"
#include "common/company_lock.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "services/file_layer.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook {

namespace {

constexpr int kControlRecordLength = CompanyRecord::kSize;
// The open-file table keeps 64 characters of a name; the longest company
// file name is the directory plus the longest stem of the company's own
// files and the 4-character code.
constexpr std::size_t kMaxFileName = 64;

std::string Number(int value) { return std::to_string(value); }

// Signed decimal conversion with a leading blank for positive numbers.
std::string SignedNumber(int value) { return value >= 0 ? " " + std::to_string(value) : std::to_string(value); }

// Does not return, and the callers count on that: after the range test they go straight on to the
// transfer. With a page limit of 100, page 0 gives "page record 0 is out of range (1 to 99)".
[[noreturn]] void RecordOutOfRange(const std::string& what, int recordNumber, int low, int high) {
  platform::RaiseRuntimeError(kRecordOutOfRange, what + " record " + Number(recordNumber) + " is out of range (" +
                                                     Number(low) + " to " + Number(high) + ")");
}

// The transfer after a successful check.  The check has just made the same
// access, so a failure here is a fault outside the layer's handlers.
// Reads a whole record of the file's layout (the file must be open with its
// length: the read fills every byte).
template <std::size_t kSize>
void ReadOrStop(int fileNumber, int recordNumber, std::array<std::uint8_t, kSize>& bytes) {
  const int error = platform::ReadRecord(fileNumber, recordNumber, bytes.data(), bytes.size());
  if (error != 0) {
    platform::RaiseRuntimeError(error, "reading record " + Number(recordNumber) + " of file #" + Number(fileNumber) +
                                           ": " + platform::ErrorDescription(error));
  }
}


template <typename Record>
bool ReadChecked(int fileNumber, int recordNumber, Record& record) {
  if (CheckGet(fileNumber, recordNumber) != 0) return false;
  RecordBytes<Record> bytes;  // filled whole by the read
  ReadOrStop(fileNumber, recordNumber, bytes);
  Decode(bytes.data(), record);
  return true;
}

// False covers two cases that the caller cannot tell apart: the check refused the record, so
// nothing was sent, or the write after it failed.
template <typename Record>
bool WriteChecked(int fileNumber, int recordNumber, const Record& record) {
  if (CheckPut(fileNumber, recordNumber) != 0) return false;
  const RecordBytes<Record> bytes = EncodeRecord(record);
  return PutAfterCheck(fileNumber, recordNumber, bytes.data()) == 0;
}

bool HasControlCharacter(const std::string& text) {
  // The loop variable is unsigned on purpose. Where plain char is signed, a byte from 128 up would
  // be negative, compare below 32 and be taken for a control character.
  for (unsigned char c : text) {
    if (c < 32 || c == 127) return true;
  }
  return false;
}

// A directory prefix that stays inside the installation folder: relative,
// no "..", no DOS drive or backslash (which this platform would take as
// part of a name), no control characters.
Status ValidatePrefix(const std::string& prefix, const std::string& what) {
  if (HasControlCharacter(prefix)) return Status::Error(what + " contains a control character");
  if (!prefix.empty() && prefix[0] == '/') return Status::Error(what + " \"" + prefix + "\" is an absolute path");
  if (prefix.find('\\') != std::string::npos || prefix.find(':') != std::string::npos) {
    return Status::Error(what + " \"" + prefix + "\" contains a drive or backslash");
  }
  std::size_t start = 0;
  while (start <= prefix.size()) {
    std::size_t end = prefix.find('/', start);
    if (end == std::string::npos) end = prefix.size();
    if (prefix.compare(start, end - start, "..") == 0 && end - start == 2) {
      return Status::Error(what + " \"" + prefix + "\" leaves the installation folder");
    }
    start = end + 1;
  }
  if (prefix.size() + LongestCompanyStem() + 4 > kMaxFileName) {
    return Status::Error(what + " \"" + prefix + "\" is too long");
  }
  return Status::Ok();
}

// Spelled out as ranges rather than with the library's character classes, so the answer does not
// depend on the locale. Dot, slash, blank and "~" are not in the set.
bool ValidCodeCharacter(char c) {
  if (c >= 'A' && c <= 'Z') return true;
  if (c >= 'a' && c <= 'z') return true;
  if (c >= '0' && c <= '9') return true;
  return c == '_' || c == '-' || c == '$' || c == '#' || c == '&' || c == '@' || c == '!';
}

// A company code as a message shows it: every character that cannot be
// part of a code becomes "?", so that neither a control character nor a
// "~" (which would start a mark-up code on the screen) reaches the screen.
std::string ShownCode(std::string code) {
  for (char& c : code) {
    if (!ValidCodeCharacter(c)) c = '?';
  }
  return code;
}

void RequireValidPaths() {
  const SharedState& state = Shared();
  const Status paths = ValidateCompanyPaths(state.dataDirectory, state.companyCode);
  Status valid = paths;
  if (valid) valid = ValidatePrefix(state.controlDirectory, "control directory");
  if (valid) valid = ValidatePrefix(state.controlSuffix, "control name suffix");
  if (valid && state.controlSuffix.find('/') != std::string::npos) {
    valid = Status::Error("control name suffix \"" + state.controlSuffix + "\" contains a path separator");
  }
  if (!valid) {
    platform::RaiseRuntimeError(platform::error::kBadFileName, "refusing to open the data files: " + valid.text());
  }
}

}  // namespace

std::string CompanyFileName(const std::string& stem) {
  const SharedState& state = Shared();
  // Nothing is put between the parts, so the directory must bring its own final slash: "data/"
  // with TRAN and code AB01 gives "data/TRANAB01", while "data" would give "dataTRANAB01".
  return state.dataDirectory + stem + state.companyCode;
}

std::string ControlFileName() {
  const SharedState& state = Shared();
  return state.controlDirectory + kControlStem + state.controlSuffix;
}

Status ValidateCompanyPaths(const std::string& dataDirectory, const std::string& companyCode) {
  if (Status prefix = ValidatePrefix(dataDirectory, "data directory"); !prefix) return prefix;
  if (companyCode.size() != 4) {
    return Status::Error("company code \"" + ShownCode(companyCode) + "\" is not 4 characters");
  }
  for (char c : companyCode) {
    if (!ValidCodeCharacter(c)) {
      return Status::Error("company code \"" + ShownCode(companyCode) +
                           "\" contains a character that cannot be part of a file name");
    }
  }
  return Status::Ok();
}

Status CompanyFilesWritable() {
  const SharedState& state = Shared();
  if (!state.closedYearBackup.empty()) return Status::Error(kClosedYearReadOnly);
  std::vector<std::string> names = {ControlFileName(), state.dataDirectory.empty() ? "." : state.dataDirectory};
  for (const char* stem : {kTranStem, kPageStem, kNominalStem, kVatRateStem, kUnpresentedStem, kVatControlStem,
                           kYearEndWorkStem}) {
    names.push_back(CompanyFileName(stem));
  }
  for (const std::string& name : names) {
    if (!platform::MayWrite(name)) return Status::Error("The installation is read-only for this user");
  }
  return Status::Ok();
}

void OpenDataFiles() {
  RequireValidPaths();
  SharedState& state = Shared();
  state.dataFilesReadOnly = false;
  // The books of a closed year are only read where their backup keeps
  // them: nothing there is made or written.
  platform::SetReadOnlyFolder(state.closedYearBackup);
  state.controlFile = static_cast<std::int16_t>(OpenRandom(ControlFileName(), kControlRecordLength));
  state.tranFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kTranStem), TranRecord::kSize));
  state.pageFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kPageStem), PageRecord::kSize));
  state.nominalFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kNominalStem), NominalRecord::kSize));
  state.vatFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kVatRateStem), VatRateRecord::kSize));
}

void OpenDataFilesForReading(ControlFileAccess control) {
  RequireValidPaths();
  SharedState& state = Shared();
  state.dataFilesReadOnly = true;
  platform::SetReadOnlyFolder(state.closedYearBackup);
  state.controlFile = static_cast<std::int16_t>(control == ControlFileAccess::ReadWrite
                                                    ? OpenRandom(ControlFileName(), kControlRecordLength)
                                                    : OpenRandomReadOnly(ControlFileName(), kControlRecordLength));
  state.tranFile = static_cast<std::int16_t>(OpenRandomReadOnly(CompanyFileName(kTranStem), TranRecord::kSize));
  state.pageFile = static_cast<std::int16_t>(OpenRandomReadOnly(CompanyFileName(kPageStem), PageRecord::kSize));
  state.nominalFile =
      static_cast<std::int16_t>(OpenRandomReadOnly(CompanyFileName(kNominalStem), NominalRecord::kSize));
  state.vatFile = static_cast<std::int16_t>(OpenRandomReadOnly(CompanyFileName(kVatRateStem), VatRateRecord::kSize));
}

std::vector<std::string> RequiredFileFaults() {
  RequireValidPaths();
  struct Required {
    const char* what;
    std::string name;
    bool holdsRecords;
  };
  const Required files[] = {
      {"CONTROL", ControlFileName(), true},
      {"TRANSACTION", CompanyFileName(kTranStem), false},
      {"PAGE", CompanyFileName(kPageStem), false},
      {"NOMINAL", CompanyFileName(kNominalStem), true},
      {"VAT RATE", CompanyFileName(kVatRateStem), true},
  };
  std::vector<std::string> faults;
  for (const Required& file : files) {
    if (!platform::FileExists(file.name)) {
      faults.push_back(std::string("ERROR: ") + file.what + " FILE " + file.name + " IS MISSING");
    } else if (file.holdsRecords && platform::FileSize(file.name) == 0) {
      faults.push_back(std::string("ERROR: ") + file.what + " FILE " + file.name + " IS EMPTY");
    }
  }
  return faults;
}

// ---------------------------------------------------------------------------
// Company records.

void GetCompany(int recordNumber, CompanyRecord& image) {
  SharedState& state = Shared();
  if (recordNumber < 1 || recordNumber >= state.controlRecordLimit) {
    RecordOutOfRange("company", recordNumber, 1, state.controlRecordLimit - 1);
  }
  if (CheckGet(state.controlFile, recordNumber) != 0) return;
  // Two copies of the package share the control file: the record is read
  // as it is on the disk now, not as it was when the file was opened.
  platform::RefreshRecord(state.controlFile, recordNumber);
  RecordBytes<CompanyRecord> bytes;
  ReadOrStop(state.controlFile, recordNumber, bytes);
  Decode(bytes.data(), image);
  for (int account = 1; account <= kAccountCount; ++account) state.accounts[account] = image.accounts[account - 1];
}

bool PutCompany(int recordNumber, CompanyRecord& image) {
  SharedState& state = Shared();
  if (recordNumber < 1 || recordNumber > state.controlRecordLimit) {
    RecordOutOfRange("company", recordNumber, 1, state.controlRecordLimit);
  }
  if (CheckPut(state.controlFile, recordNumber) != 0) return false;
  // Must come before the encoding, since the account table holds the current values and whatever
  // the image had in these entries is replaced.
  for (int account = 1; account <= kAccountCount; ++account) image.accounts[account - 1] = state.accounts[account];
  const RecordBytes<CompanyRecord> bytes = EncodeRecord(image);
  return PutAfterCheck(state.controlFile, recordNumber, bytes.data()) == 0;
}

Status SaveCompanyFields(const std::string& program, unsigned fields) {
  SharedState& state = Shared();
  if (!state.closedYearBackup.empty()) return Status::Error(kClosedYearReadOnly);
  const std::string lockName = CompanyLockFileName(state.dataDirectory, state.companyCode);
  CompanyLockFile lock;
  if (HeldCompanyLock() != lockName) {
    CompanyLockHolder holder;
    std::string error;
    switch (lock.Take(lockName, program, holder, error)) {
      case LockResult::Taken: break;
      case LockResult::Held: return Status::Error(CompanyInUseMessage(holder), kCompanyLockHeld);
      case LockResult::Failed: {
        std::string message = "Cannot lock the company: " + error;
        if (message.size() > 58) message.resize(58);
        return Status::Error(message);
      }
    }
  }
  // Under the lock: the record must still be this company's.  A removal
  // replaces the control file whole, so a file opened before it is read
  // and written no more.
  if (Status there = CheckSharedCompany(); !there) return there;
  if (!platform::SameFileAsNamed(state.controlFile, ControlFileName())) {
    platform::CloseFile(state.controlFile);
    state.controlFile = static_cast<std::int16_t>(OpenRandom(ControlFileName(), kControlRecordLength));
  }
  // What this program changed, then the record as it stands now.
  const CompanyRecord changed = state.company;
  AccountEntry changedAccounts[kAccountCount + 1];
  for (int account = 1; account <= kAccountCount; ++account) changedAccounts[account] = state.accounts[account];
  CompanyRecord fresh = state.company;
  GetCompany(state.companyRecordNumber, fresh);  // also refreshes the account table
  for (int account = 1; account <= kAccountCount; ++account) {
    AccountEntry& entry = state.accounts[account];
    const AccountEntry& mine = changedAccounts[account];
    if (fields & kSearchSettingFields) {
      entry.nominalSearch = mine.nominalSearch;
      entry.searchRange = mine.searchRange;
      entry.firstPage = mine.firstPage;
      entry.lastPage = mine.lastPage;
    }
    if (fields & kYearEndFields) entry.openingBalance = mine.openingBalance;
  }
  if (fields & kVatSelectionField) fresh.vatReportSelection = changed.vatReportSelection;
  if (fields & kDefaultAccountFields) {
    fresh.defaultReceiptsAccount = changed.defaultReceiptsAccount;
    fresh.defaultPaymentsAccount = changed.defaultPaymentsAccount;
  }
  if (fields & kYearEndFields) {
    const CompanyDetails year = GetCompanyDetails(changed);
    SetYearStart(fresh, year.yearStartYear, year.yearStartMonth);
    fresh.nextFreePage = changed.nextFreePage;
    fresh.nextFreeTransaction = changed.nextFreeTransaction;
    fresh.vatReportSelection = changed.vatReportSelection;
  }
  state.company = fresh;
  PutCompany(state.companyRecordNumber, state.company);
  return Status::Ok();
}

// ---------------------------------------------------------------------------
// Transaction and page records.

namespace {

// What a TranReadCache knows: `read[n]` says that record n of transaction
// file `file` has been read through the file layer (or written), so that
// the copy of the file held in memory may give it again.
struct TranCacheState {
  bool active = false;
  int file = 0;
  std::vector<char> read;
};

TranCacheState& TranCache() { return CurrentRun().Part<TranCacheState>(); }

// The cache when it may note record `recordNumber` (1 or more) of the open
// transaction file, else null.
TranCacheState* CacheFor(int recordNumber) {
  TranCacheState& cache = TranCache();
  if (!cache.active) return nullptr;
  const int file = Shared().tranFile;
  if (cache.file != file) {
    // Another file under the number (the files were opened again): what
    // was read was read from another file.
    cache.file = file;
    std::fill(cache.read.begin(), cache.read.end(), 0);
  }
  const auto at = static_cast<std::size_t>(recordNumber);
  if (at >= cache.read.size()) {
    // Room for the whole file at once, not record by record.
    const auto count = static_cast<std::size_t>(std::max<int>(Shared().tranRecordCount, 0));
    cache.read.resize(std::max(at, count) + 1, 0);
  }
  return &cache;
}

}  // namespace

TranReadCache::TranReadCache() {
  TranCacheState& cache = TranCache();
  cache = TranCacheState{};
  // Every traced read is to be seen in the trace.
  cache.active = FileLayer().TraceChannel == 0;
  cache.file = Shared().tranFile;
}

TranReadCache::~TranReadCache() { TranCache() = TranCacheState{}; }

bool TranReadCache::ReadWholeFile(const std::function<void(int record, const TranRecord& entry)>& each) {
  const SharedState& state = Shared();
  const int count = state.tranRecordCount;
  if (count < 1) return true;
  TranCacheState* cache = CacheFor(count);
  // With the trace on, the records are read where they are needed, each
  // read traced there.
  if (cache == nullptr) return false;
  bool whole = true;
  // 512 records (64 KiB) a transfer.
  constexpr int kBlock = 512;
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kBlock) * TranRecord::kSize);
  for (int first = 1; first <= count; first += kBlock) {
    const int records = std::min(kBlock, count - first + 1);
    if (CheckGet(state.tranFile, first) != 0) {
      whole = false;
      continue;
    }
    const std::size_t size = static_cast<std::size_t>(records) * TranRecord::kSize;
    // The check has just made the same access: a failure here is a fault
    // outside the layer's handlers, as for a single record.
    if (const int error = platform::ReadRecords(state.tranFile, first, records, bytes.data(), size)) {
      platform::RaiseRuntimeError(error, "reading records " + Number(first) + " to " + Number(first + records - 1) +
                                             " of file #" + Number(state.tranFile) + ": " +
                                             platform::ErrorDescription(error));
    }
    std::fill_n(cache->read.begin() + first, records, 1);
    if (each) {
      TranRecord entry;
      for (int index = 0; index < records; ++index) {
        Decode(bytes.data() + static_cast<std::size_t>(index) * TranRecord::kSize, entry);
        each(first + index, entry);
      }
    }
  }
  return whole;
}

bool GetTran(int recordNumber, TranRecord& record) {
  const SharedState& state = Shared();
  if (recordNumber < 1 || recordNumber > state.tranRecordCount) {
    record = TranRecord{};
    return true;
  }
  TranCacheState& cache = TranCache();
  if (!cache.active) return ReadChecked(state.tranFile, recordNumber, record);
  const auto at = static_cast<std::size_t>(recordNumber);
  if (cache.file == state.tranFile && at < cache.read.size() && cache.read[at]) {
    if (const std::uint8_t* bytes = platform::HeldRecord(state.tranFile, recordNumber)) {
      Decode(bytes, record);
      return true;
    }
  }
  if (!ReadChecked(state.tranFile, recordNumber, record)) return false;
  CacheFor(recordNumber)->read[at] = 1;
  return true;
}

namespace {

// Notes records firstRecord to firstRecord + count - 1 as written (the
// copy held in memory has what was written), or, when the write failed,
// as to be read again through the file layer.
void NoteWritten(int firstRecord, std::size_t count, bool written) {
  if (count == 0) return;
  TranCacheState* cache = CacheFor(firstRecord + static_cast<int>(count) - 1);
  if (cache == nullptr) return;
  std::fill_n(cache->read.begin() + firstRecord, count, written ? 1 : 0);
}

}  // namespace

bool PutTran(int recordNumber, const TranRecord& record) {
  const SharedState& state = Shared();
  if (recordNumber < 1 || recordNumber > state.tranRecordCount) {
    TraceLine("Ignoring request to WRITE TRANSACTION RECORD" + SignedNumber(recordNumber));
    return true;
  }
  const bool written = WriteChecked(state.tranFile, recordNumber, record);
  NoteWritten(recordNumber, 1, written);
  return written;
}

bool PutTrans(int firstRecord, const std::vector<TranRecord>& records) {
  if (records.empty()) return true;
  const SharedState& state = Shared();
  const int lastRecord = firstRecord + static_cast<int>(records.size()) - 1;
  if (firstRecord < 1 || lastRecord > state.tranRecordCount) {
    bool written = true;
    for (std::size_t index = 0; index < records.size(); ++index) {
      written = PutTran(firstRecord + static_cast<int>(index), records[index]) && written;
    }
    return written;
  }
  if (CheckPut(state.tranFile, firstRecord) != 0) {
    NoteWritten(firstRecord, records.size(), false);
    return false;
  }
  // One buffer for every such write, so that a run of them (a batch
  // posting) does not map and clear fresh pages each time.
  static std::vector<std::uint8_t> bytes;
  bytes.assign(records.size() * TranRecord::kSize, 0);
  for (std::size_t index = 0; index < records.size(); ++index) {
    Encode(records[index], bytes.data() + index * TranRecord::kSize);
  }
  const bool written =
      PutAfterCheck(state.tranFile, firstRecord, bytes.data(), static_cast<int>(records.size())) == 0;
  NoteWritten(firstRecord, records.size(), written);
  return written;
}

bool GetPage(int recordNumber, PageRecord& record) {
  const SharedState& state = Shared();
  // An out-of-range page ends the program, whereas GetTran answers with a blank record. The page
  // limit is excluded for reading and writing alike.
  if (recordNumber < 1 || recordNumber >= state.pageRecordLimit) {
    RecordOutOfRange("page", recordNumber, 1, state.pageRecordLimit - 1);
  }
  return ReadChecked(state.pageFile, recordNumber, record);
}

bool PutPage(int recordNumber, const PageRecord& record) {
  const SharedState& state = Shared();
  if (recordNumber < 1 || recordNumber >= state.pageRecordLimit) {
    RecordOutOfRange("page", recordNumber, 1, state.pageRecordLimit - 1);
  }
  return WriteChecked(state.pageFile, recordNumber, record);
}

namespace {

// The unpresented-items file is open only for one transfer; the page file
// is closed meanwhile and opened again afterwards (possibly under another
// file number).
template <typename Transfer>
void WithUnpresentedFile(Transfer transfer) {
  SharedState& state = Shared();
  if (state.dataFilesReadOnly) {
    // Read only: the file is never created, and the page file opened again
    // for reading only.
    int pageFile = state.pageFile;
    CloseFile(pageFile);
    int unpresentedFile = OpenRandomReadOnly(CompanyFileName(kUnpresentedStem), PageRecord::kSize);
    if (unpresentedFile > 0) transfer(unpresentedFile);
    CloseFile(unpresentedFile);
    state.pageFile = static_cast<std::int16_t>(OpenRandomReadOnly(CompanyFileName(kPageStem), PageRecord::kSize));
    return;
  }
  int pageFile = state.pageFile;
  CloseFile(pageFile);
  int unpresentedFile = OpenRandom(CompanyFileName(kUnpresentedStem), PageRecord::kSize);
  // A failed open has already been reported by the layer; there is nothing
  // to check or transfer on a negative number.
  if (unpresentedFile > 0) transfer(unpresentedFile);
  CloseFile(unpresentedFile);
  state.pageFile = static_cast<std::int16_t>(OpenRandom(CompanyFileName(kPageStem), PageRecord::kSize));
}

}  // namespace

bool GetPageOrUp(int recordNumber, PageRecord& record) {
  // A company with no unpresented-items file has no items carried
  // forward: its records read as pages with empty chains, and a reader
  // does not create the file.
  if (recordNumber < 0 && Shared().dataFilesReadOnly && !platform::FileExists(CompanyFileName(kUnpresentedStem))) {
    record = PageRecord{};
    return true;
  }
  if (recordNumber < 0) {
    bool read = false;
    WithUnpresentedFile([&](int file) { read = ReadChecked(file, -recordNumber, record); });
    return read;
  }
  return GetPage(recordNumber, record);
}

bool PutPageOrUp(int recordNumber, const PageRecord& record) {
  if (recordNumber < 0) {
    bool written = false;
    WithUnpresentedFile([&](int file) { written = WriteChecked(file, -recordNumber, record); });
    return written;
  }
  return PutPage(recordNumber, record);
}

// ---------------------------------------------------------------------------
// Nominal and VAT rate records and tables.

namespace {

// Writes exactly three characters and no terminating zero, so the target needs room for at least
// three.
void SetMarker(char* marker) {
  marker[0] = '*';
  marker[1] = '*';
  marker[2] = '*';
}

}  // namespace

void LoadNominalTable() {
  SharedState& state = Shared();
  ShowMessage("Reading Nominal Code File ....");
  for (int number = 1; number <= kNominalCount; ++number) {
    RecordBytes<NominalRecord> bytes;
    ReadOrStop(state.nominalFile, number, bytes);
    Decode(bytes.data(), state.nominalTable[number]);
  }
  SetMarker(state.nominalMarker.data());
}

void LoadVatTable() {
  SharedState& state = Shared();
  ShowMessage("Reading VAT Rate File ....");
  for (int code = 1; code <= kVatCodeCount; ++code) ReadChecked(state.vatFile, code, state.vatTable[code]);
  SetMarker(state.vatMarker.data());
}

void SaveVatTable() {
  const SharedState& state = Shared();
  ShowMessage("Writing VAT Rate File ....");
  for (int code = 1; code <= kVatCodeCount; ++code) WriteChecked(state.vatFile, code, state.vatTable[code]);
}

void GetNominal(int recordNumber, NominalRecord& record) {
  if (recordNumber < 1 || recordNumber > kNominalCount) RecordOutOfRange("nominal", recordNumber, 1, kNominalCount);
  // The result of the check is not passed on. After a refused read the record still holds what the
  // caller put in it.
  ReadChecked(Shared().nominalFile, recordNumber, record);
}

bool PutNominal(int recordNumber, const NominalRecord& record) {
  if (recordNumber < 1 || recordNumber > kNominalCount) RecordOutOfRange("nominal", recordNumber, 1, kNominalCount);
  return WriteChecked(Shared().nominalFile, recordNumber, record);
}

Status SyncDataFiles() {
  const SharedState& state = Shared();
  const std::pair<int, std::string> files[] = {
      {state.tranFile, CompanyFileName(kTranStem)},       {state.pageFile, CompanyFileName(kPageStem)},
      {state.nominalFile, CompanyFileName(kNominalStem)}, {state.vatFile, CompanyFileName(kVatRateStem)},
      {state.controlFile, ControlFileName()},
  };
  for (const auto& [number, name] : files) {
    if (number <= 0 || !platform::IsOpen(number)) continue;
    if (const int failure = platform::SyncFile(number)) {
      return Status::Error("cannot flush " + platform::OpenFailureText(name, failure), failure);
    }
  }
  return Status::Ok();
}

}  // namespace cashbook
