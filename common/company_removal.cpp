#include "common/company_removal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <vector>

#include "common/company_files.h"
#include "common/company_setup.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "common/mtd_connection.h"
#include "common/records.h"
#include "common/year_end_guard.h"
#include "platform/console.h"
#include "platform/escaped_text.h"
#include "platform/files.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kRecord = CompanyRecord::kSize;
constexpr const char* kMarkPrefix = "REMOVE-";
constexpr const char* kMarkSuffix = ".MARK";
// The largest control file: the header and 32766 company records.
constexpr std::size_t kLargestControlFile = 32767 * kRecord;

std::string Failure(int number, const std::string& what) { return platform::ErrorDescription(number) + " " + what; }

// The console's date and time ("2024-04-12 09:30:00"), as the year end's
// backups are stamped.
std::string Now() {
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  const int seconds = static_cast<int>(platform::CurrentConsole().TimeOfDay()) % 86400;
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d", today.year % 10000, today.month % 100,
                today.day % 100, seconds / 3600, seconds / 60 % 60, seconds % 60);
  return text;
}

// Runs in the installation folder for the time it lives; "" and "." are
// the folder the process is in.
class InFolder {
 public:
  explicit InFolder(const std::string& home) {
    if (home.empty() || home == ".") return;
    std::error_code failure;
    previous_ = fs::current_path(failure);
    if (failure) {
      error_ = "Cannot tell the current folder: " + failure.message();
      return;
    }
    fs::current_path(home, failure);
    if (failure) {
      error_ = "Cannot enter " + home + ": " + failure.message();
      previous_.clear();
    }
  }
  ~InFolder() {
    std::error_code ignored;
    if (!previous_.empty()) fs::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;
  const std::string& error() const { return error_; }

 private:
  fs::path previous_;
  std::string error_;
};

// Writes a whole file afresh and flushes it to the disk.
int WriteSyncedFile(const std::string& name, const std::string& bytes) {
  const int number = platform::FreeFileNumber();
  if (number > platform::kMaxFileNumber) return platform::error::kTooManyFiles;
  if (const int failure = platform::OpenFile(number, name, platform::FileMode::Output, 0)) return failure;
  int failure = platform::WriteBytes(number, bytes);
  if (failure == 0) failure = platform::SyncFile(number);
  const int closing = platform::CloseFile(number);
  return failure ? failure : closing;
}

// The control file's bytes, with its company count.
struct ControlList {
  std::string bytes;
  int count = 0;  // companies: records 2 to count + 1

  std::string Record(int record) const {
    return bytes.substr(static_cast<std::size_t>(record - 1) * kRecord, kRecord);
  }
  std::string Code(int record) const {
    CompanyRecord company;
    Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()) + static_cast<std::size_t>(record - 1) * kRecord,
           company);
    return TextOf(company.companyCode);
  }
  // The records that hold `code`.
  std::vector<int> RecordsOf(const std::string& code) const {
    std::vector<int> records;
    for (int record = 2; record < 2 + count; ++record) {
      if (Code(record) == code) records.push_back(record);
    }
    return records;
  }
};

Status ReadControlList(const std::string& controlFile, ControlList& list) {
  list = ControlList{};
  if (const int failure = platform::ReadWholeFile(controlFile, list.bytes, kLargestControlFile + 1)) {
    return Status::Error(Failure(failure, "reading " + controlFile));
  }
  if (list.bytes.size() < kRecord) return Status::Error("The control file has no header record");
  ControlHeader header;
  Decode(reinterpret_cast<const std::uint8_t*>(list.bytes.data()), header);
  const int present = static_cast<int>(list.bytes.size() / kRecord) - 1;
  list.count = std::min(std::max(0, header.nextFreeRecord - 2), present);
  return Status::Ok();
}

// The header with `count` companies; only the count changes, the rest of
// the header stays byte for byte.
std::string HeaderWithCount(const ControlList& list, int count) {
  ControlHeader header;
  Decode(reinterpret_cast<const std::uint8_t*>(list.bytes.data()), header);
  header.nextFreeRecord = static_cast<std::int16_t>(count + 2);
  std::string encoded(kRecord, '\0');
  Encode(header, reinterpret_cast<std::uint8_t*>(encoded.data()));
  return encoded.substr(0, 2) + list.bytes.substr(2, kRecord - 2);
}

// Replaces the control file in one step: the new list is written beside
// it, flushed, renamed over it, and the folder flushed.  `committed` says
// whether the rename was made (the new list is the one in place), also
// when the flush after it failed.
Status ReplaceControlFile(const std::string& controlFile, const std::string& bytes, bool& committed) {
  committed = false;
  const std::string temporary = controlFile + ".NEW";
  if (const int failure = WriteSyncedFile(temporary, bytes)) {
    platform::DeleteFile(temporary);
    return Status::Error(Failure(failure, "writing " + temporary));
  }
  if (const int failure = platform::CopyFileMode(controlFile, temporary)) {
    platform::DeleteFile(temporary);
    return Status::Error(Failure(failure, "setting the permissions of " + temporary));
  }
  if (const int failure = platform::RenameFile(temporary, controlFile)) {
    platform::DeleteFile(temporary);
    return Status::Error(Failure(failure, "replacing " + controlFile));
  }
  committed = true;
  const auto slash = controlFile.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : controlFile.substr(0, slash);
  if (const int failure = platform::SyncFolder(folder)) {
    return Status::Error(Failure(failure, "flushing the folder " + folder));
  }
  return Status::Ok();
}

Status WriteRemovalMark(const std::string& code, const std::string& backupFolder) {
  const std::string name = RemovalMarkName(code);
  const std::string temporary = name + ".NEW";
  const std::string text =
      "stage remove\ncompany " + code + "\nbackup " + backupFolder + "\nstarted " + Now() + "\n";
  if (const int failure = WriteSyncedFile(temporary, text)) {
    platform::DeleteFile(temporary);
    return Status::Error(Failure(failure, "writing " + temporary));
  }
  if (const int failure = platform::RenameFile(temporary, name)) {
    platform::DeleteFile(temporary);
    return Status::Error(Failure(failure, "writing " + name));
  }
  if (const int failure = platform::SyncFolder(".")) {
    return Status::Error(Failure(failure, "flushing the installation folder"));
  }
  return Status::Ok();
}

// Deletes a file when it is there.
Status DeleteIfPresent(const std::string& name) {
  if (!platform::FileExists(name)) return Status::Ok();
  if (const int failure = platform::DeleteFile(name)) return Status::Error(Failure(failure, "deleting " + name));
  return Status::Ok();
}

// The part of a removal after the control file no longer lists the
// company: every file of its own (the books, and the text files kept
// beside them, which a later company of the code must not find) and its
// year-end mark deleted, the folders flushed, the removal's mark last.
// Repeatable: what is gone already is passed over.
Status FinishRemoval(const std::string& code) {
  for (const CompanyFile& file : CompanyOwnFiles()) {
    if (Status deleted = DeleteIfPresent(std::string(kDataDirectory) + file.stem + code); !deleted) return deleted;
  }
  if (Status deleted = DeleteIfPresent(YearEndMarkName(code)); !deleted) return deleted;
  for (const char* folder : {kDataDirectory, "."}) {
    if (const int failure = platform::SyncFolder(folder)) {
      return Status::Error(Failure(failure, std::string("flushing the folder ") + folder));
    }
  }
  if (Status deleted = DeleteIfPresent(RemovalMarkName(code)); !deleted) return deleted;
  if (const int failure = platform::SyncFolder(".")) {
    return Status::Error(Failure(failure, "flushing the installation folder"));
  }
  return Status::Ok();
}

// Undoes a removal stopped before the control file was replaced: the
// company is intact, only what the removal made beside it goes.
void UndoRemoval(const std::string& code) {
  (void)DeleteIfPresent(std::string(kControlStem) + ".NEW");
  (void)DeleteIfPresent(RemovalMarkName(code) + ".NEW");
  if (DeleteIfPresent(RemovalMarkName(code))) platform::SyncFolder(".");
}

// The codes of the removal marks in the installation folder.
std::vector<std::string> MarkedCodes() {
  std::vector<std::string> codes;
  std::error_code failure;
  for (fs::directory_iterator it(".", failure), end; !failure && it != end; it.increment(failure)) {
    const std::string name = it->path().filename().string();
    const std::size_t prefix = std::strlen(kMarkPrefix);
    const std::size_t suffix = std::strlen(kMarkSuffix);
    // A mark, or one that was being written when the removal stopped.
    const bool mark = name.size() == prefix + 4 + suffix || name.size() == prefix + 4 + suffix + 4;
    if (!mark || name.rfind(kMarkPrefix, 0) != 0 || name.compare(prefix + 4, suffix, kMarkSuffix) != 0 ||
        (name.size() > prefix + 4 + suffix && name.compare(prefix + 4 + suffix, 4, ".NEW") != 0)) {
      continue;
    }
    codes.push_back(name.substr(prefix, 4));
  }
  std::sort(codes.begin(), codes.end());
  codes.erase(std::unique(codes.begin(), codes.end()), codes.end());
  return codes;
}

// FinishInterruptedRemovals in the installation folder.
Status FinishRemovalsHere() {
  const std::vector<std::string> codes = MarkedCodes();
  if (codes.empty()) return Status::Ok();
  ControlList list;
  if (Status read = ReadControlList(kControlStem, list); !read) return read;
  for (const std::string& code : codes) {
    if (!ValidateCompanyPaths(kDataDirectory, code)) continue;
    if (!list.RecordsOf(code).empty()) {
      UndoRemoval(code);
      continue;
    }
    // The control file without the company may not be on the disk yet.
    if (const int failure = platform::SyncFolder(".")) {
      return Status::Error(Failure(failure, "flushing the installation folder"));
    }
    if (Status finished = FinishRemoval(code); !finished) {
      return Status::Error("The removal of company " + code + " cannot be finished: " + finished.text());
    }
  }
  return Status::Ok();
}

}  // namespace

std::string RemovalMarkName(const std::string& companyCode) { return kMarkPrefix + companyCode + kMarkSuffix; }

Status FinishInterruptedRemovals(const std::string& home) {
  InFolder folder(home);
  if (!folder.error().empty()) return Status::Error(folder.error());
  return FinishRemovalsHere();
}

Status LockCompanyList(CompanyLockSet& locks, const std::string& program) {
  if (Status setup = locks.Take(kSetupLockFile, program); !setup) {
    return Status::Error("Another copy is setting up a company: " + setup.text());
  }
  if (Status finished = FinishRemovalsHere(); !finished) return finished;
  ControlList list;
  if (Status read = ReadControlList(kControlStem, list); !read) return read;
  // Every company: a change of the list moves the later ones to other
  // records, which a program running on them must not see happen.
  for (int record = 2; record < 2 + list.count; ++record) {
    const std::string code = list.Code(record);
    if (!ValidateCompanyPaths(kDataDirectory, code)) continue;
    if (Status locked = locks.Take(CompanyLockFileName(kDataDirectory, code), program); !locked) return locked;
  }
  return Status::Ok();
}

Status RemoveCompany(const std::string& home, const std::string& companyCode, std::string& backupFolder) {
  backupFolder.clear();
  InFolder folder(home);
  if (!folder.error().empty()) return Status::Error(folder.error());
  CompanyLockSet locks;
  if (Status locked = LockCompanyList(locks, "SETUPPGM"); !locked) return locked;
  ControlList list;
  if (Status read = ReadControlList(kControlStem, list); !read) return read;
  const std::vector<int> records = list.RecordsOf(companyCode);
  if (records.empty()) {
    return Status::Error("There is no company " + platform::EscapedForMessage(companyCode), kRemovalRefused);
  }
  if (records.size() > 1) {
    // Both listings would lose the one set of files they share.
    return Status::Error("Company " + companyCode + " is listed more than once (companies " +
                             std::to_string(records[0] - 1) + " and " + std::to_string(records[1] - 1) +
                             "); nothing removed",
                         kRemovalRefused);
  }
  const int companyRecord = records[0];
  if (Status paths = ValidateCompanyPaths(kDataDirectory, companyCode); !paths) return paths;

  // The backup, then the mark that names it: from here on a stop is
  // finished or undone by the next change of the list.
  CompanyFileSet files;
  files.dataDirectory = kDataDirectory;
  files.companyCode = companyCode;
  files.controlFile = kControlStem;
  files.companyRecord = companyRecord;
  std::string backup;
  if (Status backedUp = BackUpCompany(files, backup); !backedUp) {
    return Status::Error("No backup, nothing removed: " + backedUp.text());
  }
  auto undo = [&](const Status& why) {
    UndoRemoval(companyCode);
    // The company stays as it was: its backup is not needed.
    platform::RemoveTree(backup);
    return Status::Error("Nothing removed: " + why.text());
  };
  if (Status marked = WriteRemovalMark(companyCode, backup); !marked) return undo(marked);

  // The list without the company, in one step.
  std::string without = HeaderWithCount(list, list.count - 1);
  for (int record = 2; record < 2 + list.count; ++record) {
    if (record != companyRecord) without += list.Record(record);
  }
  bool committed = false;
  if (Status replaced = ReplaceControlFile(kControlStem, without, committed); !replaced) {
    if (!committed) return undo(replaced);
    backupFolder = backup;
    return Status::Error("Company " + companyCode + " is removed, but " + replaced.text() +
                         "; its files are deleted at the next change of the companies");
  }
  backupFolder = backup;
  if (Status finished = FinishRemoval(companyCode); !finished) {
    return Status::Error("Company " + companyCode + " is removed, but " + finished.text() +
                         "; its files are deleted at the next change of the companies");
  }
  return Status::Ok();
}

Status InsertCompanyRecord(const std::string& controlFile, int companyRecord, const std::string& record) {
  if (record.size() != kRecord) return Status::Error("a control record is " + std::to_string(kRecord) + " bytes");
  ControlList list;
  if (Status read = ReadControlList(controlFile, list); !read) return read;
  CompanyRecord company;
  Decode(reinterpret_cast<const std::uint8_t*>(record.data()), company);
  const std::string code = TextOf(company.companyCode);
  if (!list.RecordsOf(code).empty()) return Status::Error("company " + code + " is listed already");
  if (list.count + 2 > 32767) return Status::Error("The control file is full");
  const int place = std::clamp(companyRecord, 2, list.count + 2);
  std::string with = HeaderWithCount(list, list.count + 1);
  for (int at = 2; at < 2 + list.count; ++at) {
    if (at == place) with += record;
    with += list.Record(at);
  }
  if (place == list.count + 2) with += record;
  bool committed = false;
  return ReplaceControlFile(controlFile, with, committed);
}

}  // namespace cashbook
