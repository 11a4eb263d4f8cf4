/*
 * Copies a company's files into a backup folder before a year end and puts them back on request.
 * BeginYearEnd makes the backup and then writes a mark naming it; FinishYearEnd flushes the files
 * and removes the mark. RestoreBackup checks a whole backup in memory, takes the company's lock,
 * writes a mark of its own and then changes files, removing the mark last. A mark found later
 * therefore means a year end or restore that is running or was stopped, and ListBackups tells the
 * two apart by the lock. A folder counts as a backup once its manifest, written last, is there.
 */
#include "common/year_end_guard.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <map>
#include <sstream>

#include "common/closed_years.h"
#include "common/company_files.h"
#include "common/company_lock.h"
#include "common/company_removal.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/escaped_text.h"
#include "platform/files.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

// ParseManifest compares this whole line, so changing it makes the backups already on disk
// unreadable.
constexpr const char* kManifestFirstLine = "cashbook backup 1";
// The control file is a row of records of this size. Record 1 is the header and companies start at
// record 2, which is why a company record number below 2 is refused in several places.
constexpr int kControlRecordSize = CompanyRecord::kSize;
constexpr int kCompanyCodeOffset = 345;  // of the company record
constexpr int kCompanyNameWidth = 30;
// The highest record number ParseManifest takes; it also keeps the later conversion to int in
// range.
constexpr int kMaxCompanyRecord = 32767;

// The files of a company's own that a backup holds: all but the secret
// ones (common/company_files.h).  A backup copies those that exist and
// notes the others as absent.
std::vector<CompanyFile> BackedUpFiles() {
  std::vector<CompanyFile> files;
  for (const CompanyFile& file : CompanyOwnFiles()) {
    if (file.kind != CompanyFileKind::Secret) files.push_back(file);
  }
  return files;
}

// The own file of `code` that a backup's file `name` is a copy of; false
// for a name outside the backed-up set.
bool BackedUpFileNamed(const std::string& name, const std::string& code, CompanyFile& found) {
  for (const CompanyFile& file : BackedUpFiles()) {
    if (name == file.stem + code) {
      found = file;
      return true;
    }
  }
  return false;
}

// ---------------------------------------------------------------------------
// Small helpers.

std::string JoinPath(const std::string& folder, const std::string& name) {
  // An empty folder gives the bare name, a path relative to the working directory, instead of one
  // starting at the root.
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string Failure(int number, const std::string& what) { return platform::ErrorDescription(number) + " " + what; }

constexpr std::uint64_t kChecksumStart = 14695981039346656037ULL;

// Adds bytes to a checksum, so that a file copied in pieces is summed as it
// goes.
std::uint64_t AddToChecksum(std::uint64_t hash, const std::string& bytes) {
  // The state after one piece is the start for the next, so the result does not depend on where
  // the pieces are cut. That lets LoadBackup sum a file in one go and compare it with the sum
  // CopySyncedFile made block by block. The multiplication wraps around in 64 bits.
  for (unsigned char c : bytes) {
    hash ^= c;
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::string ChecksumText(std::uint64_t hash) {
  // Sixteen digits and the closing zero byte. Leading zeros are kept, because ValidChecksumText
  // wants exactly 16 lowercase digits.
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
  return text;
}

std::string ChecksumText(const std::string& bytes) { return ChecksumText(AddToChecksum(kChecksumStart, bytes)); }

// The local time now, for the manifest ("2024-04-12 09:30:00") and for a
// folder name ("20240412-093000").
struct Stamp {
  std::string readable;
  std::string compact;
};

// The console's date and time of day, so that a headless run given a date
// names its backups the same way every time.
Stamp Now() {
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  // The remainder keeps the clock within one day. 34200 seconds gives 34200 / 3600 = 9 hours, 570
  // % 60 = 30 minutes and 0 seconds: "09:30:00" and "093000". The remainders on the date below
  // keep its fields at their fixed widths in the same way.
  const int seconds = static_cast<int>(platform::CurrentConsole().TimeOfDay()) % 86400;
  char readable[32];
  char compact[32];
  std::snprintf(readable, sizeof readable, "%04d-%02d-%02d %02d:%02d:%02d", today.year % 10000, today.month % 100,
                today.day % 100, seconds / 3600, seconds / 60 % 60, seconds % 60);
  std::snprintf(compact, sizeof compact, "%04d%02d%02d-%02d%02d%02d", today.year % 10000, today.month % 100,
                today.day % 100, seconds / 3600, seconds / 60 % 60, seconds % 60);
  return {readable, compact};
}


// Reads a whole file through the platform layer.
int ReadBytes(const std::string& name, std::string& bytes) {
  std::error_code code;
  const auto size = fs::file_size(name, code);
  // When the size cannot be had, a file that is there counts as a device error and one that is not
  // as missing.
  if (code) return platform::FileExists(name) ? platform::error::kDeviceIo : platform::error::kFileNotFound;
  // One byte more than the size shows a file that grew meanwhile.
  const int failure = platform::ReadWholeFile(name, bytes, static_cast<std::size_t>(size) + 1);
  if (failure) return failure;
  // Fewer or more bytes than the size taken before the read mean that the file changed in between,
  // and the content is not to be relied on.
  return bytes.size() == size ? 0 : platform::error::kDeviceIo;
}

// Writes a whole file through the platform layer (replacing it) and
// flushes it to the disk.
int WriteSyncedFile(const std::string& name, const std::string& bytes) {
  const int number = platform::FreeFileNumber();
  if (number > platform::kMaxFileNumber) return platform::error::kTooManyFiles;
  if (const int failure = platform::OpenFile(number, name, platform::FileMode::Output, 0)) return failure;
  // The file is closed even after a failed write or flush, so that its number becomes free again.
  // The first failure is the one reported; a failure to close counts when nothing went wrong
  // before it.
  int failure = platform::WriteBytes(number, bytes);
  if (failure == 0) failure = platform::SyncFile(number);
  const int closing = platform::CloseFile(number);
  return failure ? failure : closing;
}

// A data file is copied into the backup in pieces of this size, so that a
// transaction file of megabytes is never held whole.
constexpr std::size_t kCopyBlockBytes = 64 * 1024;

// The size and sum of the bytes actually read. An empty file leaves both at these starting values.
struct CopiedFile {
  std::uint64_t size = 0;
  std::uint64_t checksum = kChecksumStart;
};

// Copies a file through the platform layer into `copy` (replacing it),
// summing what it copies, and flushes the copy to the disk.  A failure to
// read is reported in `readFailure`, one to write in `writeFailure`; a
// file whose size changed while it was copied is a read failure.
void CopySyncedFile(const std::string& source, const std::string& copy, CopiedFile& copied, int& readFailure,
                    int& writeFailure) {
  readFailure = 0;
  writeFailure = 0;
  copied = CopiedFile{};
  std::error_code code;
  // Taken before the copy and compared with the bytes copied at the end.
  const auto size = fs::file_size(source, code);
  if (code) {
    readFailure = platform::FileExists(source) ? platform::error::kDeviceIo : platform::error::kFileNotFound;
    return;
  }
  const int input = platform::FreeFileNumber();
  if (input > platform::kMaxFileNumber) {
    readFailure = platform::error::kTooManyFiles;
    return;
  }
  if ((readFailure = platform::OpenFile(input, source, platform::FileMode::Input, 0)) != 0) return;
  // Asked for after the source is open, so that the two files get different numbers.
  const int output = platform::FreeFileNumber();
  if (output > platform::kMaxFileNumber) {
    writeFailure = platform::error::kTooManyFiles;
  } else if ((writeFailure = platform::OpenFile(output, copy, platform::FileMode::Output, 0)) == 0) {
    std::string block;
    for (;;) {
      // An empty block without a failure is the end of the file. Either failure leaves the loop
      // too, and the flush after it is then skipped.
      if ((readFailure = platform::ReadBlock(input, block, kCopyBlockBytes)) != 0 || block.empty()) break;
      copied.size += block.size();
      copied.checksum = AddToChecksum(copied.checksum, block);
      if ((writeFailure = platform::WriteBytes(output, block)) != 0) break;
    }
    if (readFailure == 0 && writeFailure == 0) writeFailure = platform::SyncFile(output);
    // Closed on success and failure alike. An error on closing is reported when no earlier write
    // error stands, since the last bytes may fail to reach the disk only then.
    const int closing = platform::CloseFile(output);
    if (writeFailure == 0) writeFailure = closing;
  }
  platform::CloseFile(input);
  // The size is compared after a copy that otherwise succeeded, so that this error does not hide
  // the real one.
  if (readFailure == 0 && writeFailure == 0 && copied.size != size) readFailure = platform::error::kDeviceIo;
}

// Accepts a relative path with "/" between its parts that cannot climb out of the working
// directory. Control characters are refused because the name stands on a line of its own in the
// manifest, where a line break would split it. A name ending in "/" would be a folder.
bool ValidControlFileName(const std::string& name) {
  if (name.empty() || name[0] == '/' || name.find('\\') != std::string::npos) return false;
  for (unsigned char c : name) {
    if (c < 32 || c == 127) return false;
  }
  std::size_t start = 0;
  // Goes through the parts between slashes. "A/../B" is refused for its second part, while "A..B"
  // passes, as the dots are not a whole part. After the last part start is one past the size,
  // which ends the loop.
  while (start <= name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    if (end - start == 2 && name.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return name.back() != '/';
}

std::string CodeInRecord(const std::string& record) {
  // The code takes the bytes 345 to 348, so a record shorter than 349 bytes has none and gives an
  // empty text.
  if (record.size() < static_cast<std::size_t>(kCompanyCodeOffset + 4)) return "";
  return record.substr(kCompanyCodeOffset, 4);
}

// The record of the control file that lists company `code` (below the
// header's count), 0 when none does, kListedTwice when more than one do.
constexpr int kListedTwice = -1;
// Searches the control file's content as already read into memory. A file without even a whole
// header lists nobody.
int ListedRecord(const std::string& control, const std::string& code) {
  if (control.size() < static_cast<std::size_t>(kControlRecordSize)) return 0;
  ControlHeader header;
  Decode(reinterpret_cast<const std::uint8_t*>(control.data()), header);
  const int present = static_cast<int>(control.size() / kControlRecordSize);
  int listed = 0;
  // The header's count and the whole records really present both bound the search: records from
  // nextFreeRecord on are not in use, and a count larger than the file must not lead beyond its
  // end. With nextFreeRecord 5 and three records present, 2 and 3 are looked at.
  for (int record = 2; record < header.nextFreeRecord && record <= present; ++record) {
    const std::size_t start = static_cast<std::size_t>(record - 1) * kControlRecordSize;
    // The search goes on after a match, because a second record with the same code makes it
    // unclear which one a restore should overwrite.
    if (CodeInRecord(control.substr(start, kControlRecordSize)) != code) continue;
    if (listed != 0) return kListedTwice;
    listed = record;
  }
  return listed;
}

// ---------------------------------------------------------------------------
// The manifest.

struct ManifestFile {
  std::string name;
  std::uint64_t size = 0;
  std::string checksum;
  bool present = false;  // false: the file did not exist
};

// A companyRecord of 0 means that no "record" line was read; ParseManifest refuses such a
// manifest.
struct Manifest {
  std::string companyCode;
  int companyRecord = 0;
  std::string dataDirectory;
  std::string controlFile;
  std::string made;
  std::vector<ManifestFile> files;
  std::uint64_t controlSize = 0;
  std::string controlChecksum;
};

// Each line is a word, a blank and its value, which ParseManifest splits again at the first blank.
// The directory, control file and time may therefore contain blanks. The closing "end" line shows
// that the text was not cut short.
std::string ManifestText(const Manifest& manifest) {
  std::ostringstream out;
  out << kManifestFirstLine << "\n"
      << "company " << manifest.companyCode << "\n"
      << "record " << manifest.companyRecord << "\n"
      << "data " << manifest.dataDirectory << "\n"
      << "control " << manifest.controlFile << "\n"
      << "made " << manifest.made << "\n";
  for (const ManifestFile& file : manifest.files) {
    if (file.present) {
      out << "file " << file.name << " " << file.size << " " << file.checksum << "\n";
    } else {
      out << "absent " << file.name << "\n";
    }
  }
  out << "control-record " << manifest.controlSize << " " << manifest.controlChecksum << "\n"
      << "end\n";
  return out.str();
}

bool ParseNumber(const std::string& text, std::uint64_t& value) {
  // Twelve digits at most keep the value far below the 64-bit limit, so the sum below cannot
  // overflow. Signs, blanks and an empty text are refused.
  if (text.empty() || text.size() > 12) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  return true;
}

bool ValidChecksumText(const std::string& text) {
  return text.size() == 16 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// Parses and checks a manifest; a manifest that names a file outside the
// company's file set, misses one, or lacks its last line is refused.
Status ParseManifest(const std::string& text, Manifest& manifest) {
  // Works in two passes: the lines are first taken one by one in whatever order they come, then
  // the whole is checked for completeness and against the company's file set. Restoring builds its
  // target paths from these fields, so nothing of the manifest may be used before this returns Ok.
  manifest = Manifest{};
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kManifestFirstLine) {
    return Status::Error("its manifest is not a cashbook backup manifest");
  }
  bool ended = false;
  bool haveControl = false;
  while (std::getline(in, line)) {
    if (ended) {
      return Status::Error("its manifest goes on after its end");
    }
    const auto space = line.find(' ');
    // Without a blank, find gives npos and the whole line becomes the word, as with "end".
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::istringstream fields(rest);
    if (word == "end") {
      ended = true;
    } else if (word == "company") {
      manifest.companyCode = rest;
    } else if (word == "record") {
      std::uint64_t value = 0;
      if (!ParseNumber(rest, value) || value < 2 || value > kMaxCompanyRecord) {
        return Status::Error("its manifest has a bad control record number");
      }
      manifest.companyRecord = static_cast<int>(value);
    } else if (word == "data") {
      manifest.dataDirectory = rest;
    } else if (word == "control") {
      manifest.controlFile = rest;
    } else if (word == "made") {
      manifest.made = rest;
    } else if (word == "file" || word == "absent") {
      ManifestFile file;
      file.present = word == "file";
      std::string size;
      fields >> file.name;
      if (file.present) fields >> size >> file.checksum;
      std::string extra;
      // Reading one field more must fail; if it succeeds, the line has too many. A "file" line has
      // exactly three fields and an "absent" line one, so a file name containing a blank cannot
      // pass.
      if (file.name.empty() || (fields >> extra) ||
          (file.present && (!ParseNumber(size, file.size) || !ValidChecksumText(file.checksum)))) {
        return Status::Error("its manifest has a bad line: " + line);
      }
      manifest.files.push_back(file);
    } else if (word == "control-record") {
      std::string size;
      fields >> size >> manifest.controlChecksum;
      if (!ParseNumber(size, manifest.controlSize) || !ValidChecksumText(manifest.controlChecksum)) {
        return Status::Error("its manifest has a bad line: " + line);
      }
      haveControl = true;
    } else {
      return Status::Error("its manifest has an unknown line: " + line);
    }
  }
  // The control record's number, its line and the last line are each needed. A text cut off at any
  // point lacks at least "end".
  if (!ended || !haveControl || manifest.companyRecord == 0) {
    return Status::Error("its manifest is incomplete (the backup was not finished)");
  }
  // The directory and code become parts of the paths a restore writes to and deletes from, so they
  // are held to the same rules as when the backup was made.
  if (const Status paths = ValidateCompanyPaths(manifest.dataDirectory, manifest.companyCode); !paths) {
    return Status::Error("its manifest names an unusable company: " + paths.text());
  }
  if (!ValidControlFileName(manifest.controlFile)) {
    return Status::Error("its manifest names an unusable control file");
  }
  // RestoreBackup writes exactly one record of this size from the loaded bytes, so a shorter copy
  // would be read past its end.
  if (manifest.controlSize != kControlRecordSize) {
    return Status::Error("its control record is not " + std::to_string(kControlRecordSize) + " bytes");
  }
  // The company's files, each at most once: the record files always, the
  // others in the backups made since they joined the set.
  for (const CompanyFile& file : BackedUpFiles()) {
    const std::string name = file.stem + manifest.companyCode;
    const auto count = std::count_if(manifest.files.begin(), manifest.files.end(),
                                     [&](const ManifestFile& listed) { return listed.name == name; });
    // Twice is wrong for any file. Not listed at all is accepted for the files without
    // inEveryBackup, which older backups do not know; RestoreBackup then gets no entry for them.
    if (count > 1 || (count == 0 && file.inEveryBackup)) {
      return Status::Error("its manifest does not list " + name + " exactly once");
    }
  }
  for (const ManifestFile& listed : manifest.files) {
    CompanyFile file{};
    // With this check a restore can touch no file beyond the company's own set, whatever the
    // manifest says.
    if (!BackedUpFileNamed(listed.name, manifest.companyCode, file)) {
      return Status::Error("its manifest names " + listed.name + ", which is no file of company " +
                           manifest.companyCode);
    }
  }
  return Status::Ok();
}

// A backup read whole and checked against its manifest.
struct LoadedBackup {
  std::string folder;
  Manifest manifest;
  std::vector<std::string> contents;  // parallel to manifest.files
  std::string controlRecord;
};

// Everything is read and checked before the caller changes anything, so a damaged copy is found
// while the company's present files are still untouched. The price is that the whole backup is
// held in memory.
Status LoadBackup(const std::string& folder, LoadedBackup& backup) {
  backup = LoadedBackup{};
  backup.folder = folder;
  std::string text;
  const std::string manifestName = JoinPath(folder, kBackupManifest);
  if (!platform::FileExists(manifestName)) {
    // A folder without a manifest is a backup that stopped halfway, which is told apart from a
    // mistyped name.
    return Status::Error(platform::FolderExists(folder) ? "it has no manifest (the backup was not finished)"
                                                        : "there is no such backup");
  }
  if (const int failure = ReadBytes(manifestName, text)) {
    return Status::Error(Failure(failure, "reading " + manifestName));
  }
  if (Status parsed = ParseManifest(text, backup.manifest); !parsed) return parsed;
  for (const ManifestFile& file : backup.manifest.files) {
    std::string bytes;
    if (file.present) {
      const std::string name = JoinPath(folder, file.name);
      if (const int failure = ReadBytes(name, bytes)) {
        return Status::Error(Failure(failure, "reading " + name));
      }
      if (bytes.size() != file.size || ChecksumText(bytes) != file.checksum) {
        return Status::Error("its copy of " + file.name + " is damaged");
      }
    }
    // An absent file adds an empty text, which keeps contents in step with manifest.files;
    // RestoreBackup uses one index for both.
    backup.contents.push_back(std::move(bytes));
  }
  const std::string recordName = JoinPath(folder, kBackupControlRecord);
  if (const int failure = ReadBytes(recordName, backup.controlRecord)) {
    return Status::Error(Failure(failure, "reading " + recordName));
  }
  if (backup.controlRecord.size() != backup.manifest.controlSize ||
      ChecksumText(backup.controlRecord) != backup.manifest.controlChecksum) {
    return Status::Error("its copy of the control record is damaged");
  }
  // A matching checksum shows that the copy is the one written, not whose record it is. The code
  // inside it has to agree with the manifest as well.
  if (CodeInRecord(backup.controlRecord) != backup.manifest.companyCode) {
    return Status::Error("its control record is not that of company " + backup.manifest.companyCode);
  }
  return Status::Ok();
}

// The folder of a backup named on the command line or in a mark.
std::string BackupFolderOf(const std::string& backup) {
  // Slashes at the end are dropped first, so that "NAME/" counts as a bare name and is looked for
  // in the backup folder. A name with a slash further in is taken as a path as it stands. Marks
  // and listed folders go through the same rule before ListBackups compares them.
  std::string folder = backup;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (folder.find('/') == std::string::npos) folder = JoinPath(kBackupFolder, folder);
  return folder;
}

// ---------------------------------------------------------------------------
// The company lock: a restore must not run while another copy of the
// package works on the company (whose mark is then that of a year end
// still running).

// ---------------------------------------------------------------------------
// The mark.

std::string MarkText(const YearEndMark& mark) {
  // Three lines of a word and its value, which ParseMark reads back.
  return std::string("stage ") + (mark.stage == MarkStage::Restore ? "restore" : "year-end") + "\n" + "backup " +
         mark.backupFolder + "\n" + "started " + mark.started + "\n";
}

// Tolerant by design of its loop: lines without a blank and unknown words are passed over, and
// fields not found keep what the caller set. A stage other than "restore" counts as a year end.
void ParseMark(const std::string& text, YearEndMark& mark) {
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    if (space == std::string::npos) continue;
    const std::string word = line.substr(0, space);
    const std::string rest = line.substr(space + 1);
    if (word == "stage") mark.stage = rest == "restore" ? MarkStage::Restore : MarkStage::YearEnd;
    if (word == "backup") mark.backupFolder = rest;
    if (word == "started") mark.started = rest;
  }
}

// Removes the mark and flushes the installation folder.
Status RemoveMark(const std::string& companyCode) {
  const std::string name = YearEndMarkName(companyCode);
  // A mark already gone counts as success, so that finishing can be repeated.
  if (!platform::FileExists(name)) return Status::Ok();
  if (const int failure = platform::DeleteFile(name)) return Status::Error(Failure(failure, "removing " + name));
  // The removal is an entry in the folder, so the folder itself is flushed; otherwise the mark
  // could be back after a power failure.
  if (const int failure = platform::SyncFolder(".")) {
    return Status::Error(Failure(failure, "flushing the installation folder"));
  }
  return Status::Ok();
}

// Makes the folder of a new backup; "-2", "-3" ... when the name is taken.
Status MakeBackupFolder(const std::string& companyCode, std::string& folder) {
  const int made = platform::MakeFolder(kBackupFolder);
  // A failure to make the parent folder does not matter when it is already there, the usual case
  // after the first backup.
  if (made != 0 && !platform::FolderExists(kBackupFolder)) {
    return Status::Error(Failure(made, "creating the folder " + std::string(kBackupFolder)));
  }
  const std::string base = JoinPath(kBackupFolder, companyCode + "-" + Now().compact);
  for (int attempt = 1; attempt < 1000; ++attempt) {
    folder = attempt == 1 ? base : base + "-" + std::to_string(attempt);
    // Making the folder is itself the test whether the name is free, so two backups in the same
    // second cannot end up in one folder. The first try has no suffix, the second ends in "-2",
    // and after "-999" it gives up.
    const int failure = platform::MakeFolder(folder);
    if (failure == 0) return Status::Ok();
    if (failure != platform::error::kFileAlreadyExists) {
      return Status::Error(Failure(failure, "creating the folder " + folder));
    }
  }
  return Status::Error("too many backups named " + base);
}

Status CopyIntoBackup(const CompanyFileSet& files, const std::string& folder) {
  Manifest manifest;
  manifest.companyCode = files.companyCode;
  manifest.companyRecord = files.companyRecord;
  manifest.dataDirectory = files.dataDirectory;
  manifest.controlFile = files.controlFile;
  manifest.made = Now().readable;

  // The control record first: without it there is no backup at all.
  std::string control;
  if (const int failure = ReadBytes(files.controlFile, control)) {
    return Status::Error(Failure(failure, "reading " + files.controlFile));
  }
  // Record n starts at (n - 1) times the record size, so record 3 follows two whole records. A
  // start beyond the file's end gives an empty record, which the check of the code below then
  // turns away.
  const std::size_t start = static_cast<std::size_t>(files.companyRecord - 1) * kControlRecordSize;
  std::string record = start < control.size() ? control.substr(start, kControlRecordSize) : "";
  // A last record cut short by the end of the file is filled with zero bytes, because
  // ParseManifest accepts a control record of the full size only.
  record.resize(kControlRecordSize, '\0');
  if (CodeInRecord(record) != files.companyCode) {
    return Status::Error("control record " + std::to_string(files.companyRecord) + " is not that of company " +
                         files.companyCode);
  }

  for (const CompanyFile& own : BackedUpFiles()) {
    ManifestFile file;
    file.name = own.stem + files.companyCode;
    const std::string source = files.dataDirectory + file.name;
    // A file that does not exist is no error: its entry keeps present at false and goes into the
    // manifest as "absent".
    if (platform::FileExists(source)) {
      const std::string copy = JoinPath(folder, file.name);
      CopiedFile copied;
      int readFailure = 0;
      int writeFailure = 0;
      CopySyncedFile(source, copy, copied, readFailure, writeFailure);
      if (readFailure) {
        return Status::Error(Failure(readFailure, "reading " + source));
      }
      if (writeFailure) {
        return Status::Error(Failure(writeFailure, "writing " + copy));
      }
      file.present = true;
      file.size = copied.size;
      // The sum is of the bytes as they were read from the source, so a copy that differs on the
      // disk is found when the backup is loaded.
      file.checksum = ChecksumText(copied.checksum);
    }
    manifest.files.push_back(file);
  }
  const std::string recordCopy = JoinPath(folder, kBackupControlRecord);
  if (const int failure = WriteSyncedFile(recordCopy, record)) {
    return Status::Error(Failure(failure, "writing " + recordCopy));
  }
  manifest.controlSize = record.size();
  manifest.controlChecksum = ChecksumText(record);
  // The manifest last: it makes the folder a backup.
  const std::string manifestName = JoinPath(folder, kBackupManifest);
  if (const int failure = WriteSyncedFile(manifestName, ManifestText(manifest))) {
    return Status::Error(Failure(failure, "writing " + manifestName));
  }
  // From the inside out: the new folder's entries, then its own entry in the backup folder, then
  // that folder's entry in the installation folder.
  for (const std::string& path : {folder, std::string(kBackupFolder), std::string(".")}) {
    if (const int failure = platform::SyncFolder(path)) {
      return Status::Error(Failure(failure, "flushing the folder " + path));
    }
  }
  return Status::Ok();
}

}  // namespace

// Used by a restore and, as a probe, by ListBackups. When this process already holds the company's
// lock, it answers Ok and leaves `lock` untouched.
Status LockCompany(const std::string& dataDirectory, const std::string& companyCode, CompanyLockFile& lock) {
  const std::string name = CompanyLockFileName(dataDirectory, companyCode);
  if (HeldCompanyLock() == name) return Status::Ok();
  CompanyLockHolder holder;
  std::string reason;
  switch (lock.Take(name, "RESTORE", holder, reason)) {
    case LockResult::Taken: return Status::Ok();
    case LockResult::Held:
      // The code kCompanyLockHeld sets "in use by another" apart from a lock that failed for other
      // reasons; ListBackups relies on the difference.
      return Status::Error("the company is in use: " + CompanyInUseMessage(holder), kCompanyLockHeld);
    case LockResult::Failed: break;
  }
  return Status::Error("the company cannot be locked: " + reason);
}

// ---------------------------------------------------------------------------

CompanyFileSet SharedCompanyFiles() {
  // The fields follow the order of CompanyFileSet: directory, code, control file, record number.
  const SharedState& shared = Shared();
  return {shared.dataDirectory, shared.companyCode, ControlFileName(), shared.companyRecordNumber};
}

// A name without a folder, so the mark lies in the installation folder and not in the data
// directory. Company ABCD has "YEAREND-ABCD.MARK".
std::string YearEndMarkName(const std::string& companyCode) { return "YEAREND-" + companyCode + ".MARK"; }

// Paths, control file name and record number are checked before a folder is made, so that a
// refusal leaves nothing behind. On success `folder` names the finished backup.
Status BackUpCompany(const CompanyFileSet& files, std::string& folder) {
  folder.clear();
  if (Status paths = ValidateCompanyPaths(files.dataDirectory, files.companyCode); !paths) return paths;
  // Record 1 is the control file's header, so a company's number is at least 2.
  if (!ValidControlFileName(files.controlFile) || files.companyRecord < 2) {
    return Status::Error("the company's control record is unknown");
  }
  if (Status made = MakeBackupFolder(files.companyCode, folder); !made) return made;
  Status copied = CopyIntoBackup(files, folder);
  if (copied) return copied;
  // A half-made backup is no backup; if it cannot be removed it has no
  // manifest, and is listed as unfinished.
  platform::RemoveTree(folder);
  folder.clear();
  return copied;
}

Status WriteYearEndMark(const std::string& companyCode, const YearEndMark& mark) {
  // Written beside the mark and renamed over it, so that a failure leaves
  // either no mark or the one before, never half a mark.
  const std::string name = YearEndMarkName(companyCode);
  const std::string temporary = name + ".NEW";
  if (const int failure = WriteSyncedFile(temporary, MarkText(mark))) {
    platform::DeleteFile(temporary);
    return Status::Error(Failure(failure, "writing " + temporary));
  }
  // The new text is on the disk before the rename, so the name never points to content still
  // unwritten. The folder is flushed afterwards to make the rename itself last.
  if (const int failure = platform::RenameFile(temporary, name)) {
    return Status::Error(Failure(failure, "writing " + name));
  }
  if (const int failure = platform::SyncFolder(".")) {
    return Status::Error(Failure(failure, "flushing the installation folder"));
  }
  return Status::Ok();
}

// The answer depends on the mark's existence, not on its content: a mark that cannot be read still
// gives true, with the fields at their defaults, since the interruption it stands for is real.
bool FindYearEndMark(const std::string& companyCode, YearEndMark& mark) {
  mark = YearEndMark{};
  const std::string name = YearEndMarkName(companyCode);
  if (!platform::FileExists(name)) return false;
  std::string text;
  if (ReadBytes(name, text) == 0) ParseMark(text, mark);
  return true;
}

// The backup comes first, so that a mark of this stage names a finished backup. If writing the
// mark fails, the backup stays and `folder` still names it. The caller must not change the books
// unless this returns Ok.
Status BeginYearEnd(const CompanyFileSet& files, std::string& folder) {
  if (Status made = BackUpCompany(files, folder); !made) return made;
  YearEndMark mark;
  mark.stage = MarkStage::YearEnd;
  mark.backupFolder = folder;
  mark.started = Now().readable;
  return WriteYearEndMark(files.companyCode, mark);
}

Status FinishYearEnd(const CompanyFileSet& files) {
  // Goes through all own files, including the secret ones that backups leave out, because the year
  // end must stand on the disk as a whole before its mark goes.
  for (const CompanyFile& file : CompanyOwnFiles()) {
    const std::string name = files.dataDirectory + file.stem + files.companyCode;
    if (!platform::FileExists(name)) continue;
    if (const int failure = platform::SyncFolder(name)) {
      return Status::Error(Failure(failure, "flushing " + name));
    }
  }
  for (const std::string& path : {files.dataDirectory, files.controlFile}) {
    if (const int failure = platform::SyncFolder(path)) {
      return Status::Error(Failure(failure, "flushing " + (path.empty() ? std::string(".") : path)));
    }
  }
  // Last, because any failure above leaves the mark in place and the backup is then still offered
  // for restoring.
  return RemoveMark(files.companyCode);
}

// Loads the backup with the same checks a restore makes, then drops it; nothing of the company is
// touched and no lock is taken.
Status CheckBackup(const std::string& backup) {
  LoadedBackup loaded;
  return LoadBackup(BackupFolderOf(backup), loaded);
}

// The order matters: load and check, lock, find the control record, write the mark, replace the
// files, write the control record, remove the mark. An error before the mark leaves the company's
// files as they were. One after it leaves the mark, and the same backup can be restored again from
// the start.
Status RestoreBackup(const std::string& backup) {
  const std::string folder = BackupFolderOf(backup);
  LoadedBackup loaded;
  if (Status loadedWhole = LoadBackup(folder, loaded); !loadedWhole) {
    return Status::Error(folder + ": " + loadedWhole.text());
  }
  const Manifest& manifest = loaded.manifest;
  CompanyLockFile lock;
  if (Status locked = LockCompany(manifest.dataDirectory, manifest.companyCode, lock); !locked) return locked;

  // The control record goes back into the record that lists the company;
  // a company no longer listed (removed) goes back into its place in the
  // list, which then changes: the setup lock and every company's lock
  // first, and removals stopped earlier finished.
  std::string control;
  if (const int failure = ReadBytes(manifest.controlFile, control)) {
    return Status::Error(Failure(failure, "reading " + manifest.controlFile));
  }
  // Declared out here and not in the branch below, because the locks have to last until
  // InsertCompanyRecord has changed the list at the end.
  CompanyLockSet listLocks;
  int listedAt = ListedRecord(control, manifest.companyCode);
  if (listedAt == kListedTwice) {
    return Status::Error("company " + manifest.companyCode + " is listed more than once in " + manifest.controlFile);
  }
  if (listedAt == 0) {
    if (Status locked = LockCompanyList(listLocks, "RESTORE"); !locked) return locked;
    // The first read was made without the list's locks, so another copy of the package may have
    // changed the list since. The file is read again under them, and a company that has turned up
    // in the meantime stops the restore.
    if (const int failure = ReadBytes(manifest.controlFile, control)) {
      return Status::Error(Failure(failure, "reading " + manifest.controlFile));
    }
    listedAt = ListedRecord(control, manifest.companyCode);
    if (listedAt != 0) return Status::Error("company " + manifest.companyCode + " was listed meanwhile");
  }

  // From here on the company's files change: an interrupted restore is
  // offered again.
  YearEndMark mark;
  mark.stage = MarkStage::Restore;
  mark.backupFolder = folder;
  mark.started = Now().readable;
  if (Status marked = WriteYearEndMark(manifest.companyCode, mark); !marked) return marked;

  bool listsUnfinishedWrite = false;
  for (std::size_t index = 0; index < manifest.files.size(); ++index) {
    const ManifestFile& file = manifest.files[index];
    const std::string target = manifest.dataDirectory + file.name;
    CompanyFile own{};
    // Sets own.kind for the test below. The name is known to match, as ParseManifest has refused
    // names outside the set.
    BackedUpFileNamed(file.name, manifest.companyCode, own);
    // Remembers that the manifest speaks of this file, present or absent; this loop then deals
    // with it and the step after the loop is not needed.
    if (file.name == kUnfinishedWriteStem + manifest.companyCode) listsUnfinishedWrite = true;
    // What HMRC has received stays received: the company's record of it
    // is put back only when it has none (a removed company).
    if (own.kind == CompanyFileKind::Record && (!file.present || platform::FileExists(target))) continue;
    // A file that did not exist at the time of the backup must not exist afterwards either, or
    // records of the undone year end would mix with the old ones.
    if (!file.present) {
      if (!platform::FileExists(target)) continue;
      if (const int failure = platform::DeleteFile(target)) {
        return Status::Error(Failure(failure, "deleting " + target));
      }
      continue;
    }
    // Written and flushed beside the target and then renamed over it, so that a stop in between
    // leaves the old file or the new one whole.
    const std::string temporary = target + ".RESTORE";
    if (const int failure = WriteSyncedFile(temporary, loaded.contents[index])) {
      return Status::Error(Failure(failure, "writing " + temporary));
    }
    if (const int failure = platform::RenameFile(temporary, target)) {
      return Status::Error(Failure(failure, "replacing " + target));
    }
  }
  // A posting stopped after the backup was made is no part of the books
  // put back: its mark, which the integrity check would finish from, goes
  // also when the backup is older than the marks' place in backups.
  const std::string unfinished = manifest.dataDirectory + kUnfinishedWriteStem + manifest.companyCode;
  if (!listsUnfinishedWrite && platform::FileExists(unfinished)) {
    if (const int failure = platform::DeleteFile(unfinished)) {
      return Status::Error(Failure(failure, "deleting " + unfinished));
    }
  }
  if (const int failure = platform::SyncFolder(manifest.dataDirectory)) {
    return Status::Error(Failure(failure, "flushing the folder " + manifest.dataDirectory));
  }

  // The company was not in the list, so its record is inserted at the place it had; the list locks
  // taken above are still held.
  if (listedAt == 0) {
    if (Status inserted = InsertCompanyRecord(manifest.controlFile, manifest.companyRecord, loaded.controlRecord);
        !inserted) {
      return Status::Error("writing the control record into " + manifest.controlFile + ": " + inserted.text());
    }
    return RemoveMark(manifest.companyCode);
  }
  const int number = platform::FreeFileNumber();
  if (number > platform::kMaxFileNumber) {
    return Status::Error(Failure(platform::error::kTooManyFiles, "opening " + manifest.controlFile));
  }
  // Opened for random access, so that this one record is overwritten and the other companies'
  // records stay as they are.
  int failure = platform::OpenFile(number, manifest.controlFile, platform::FileMode::Random, kControlRecordSize);
  if (failure == 0) {
    // The record goes to where the company is listed now, not to the number in the manifest. If it
    // was record 5 at the backup and stands at 4 today, 4 is written.
    failure = platform::WriteRecord(number, listedAt,
                                    reinterpret_cast<const std::uint8_t*>(loaded.controlRecord.data()));
    if (failure == 0) failure = platform::SyncFile(number);
    const int closing = platform::CloseFile(number);
    if (failure == 0) failure = closing;
  }
  if (failure) {
    return Status::Error(Failure(failure, "writing the control record into " + manifest.controlFile));
  }
  // Reached after files and control record have been written and flushed; from here on the restore
  // no longer counts as interrupted.
  return RemoveMark(manifest.companyCode);
}

// Describes the folders without changing them. A folder with a missing or refused manifest is
// still returned, with usable left false, so that the user sees it.
std::vector<BackupSummary> ListBackups() {
  std::vector<BackupSummary> backups;
  std::error_code code;
  if (!fs::is_directory(kBackupFolder, code)) return backups;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(kBackupFolder, code)) {
    if (entry.is_directory(code)) names.push_back(entry.path().filename().string());
  }
  // Names start with the company code, then date and time with leading zeros, so sorting them as
  // text groups the companies and puts each one's backups in order of time.
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    BackupSummary summary;
    summary.folder = JoinPath(kBackupFolder, name);
    std::string text;
    const std::string manifestName = JoinPath(summary.folder, kBackupManifest);
    Manifest manifest;
    // The manifest is read and checked here, but not the copies against their checksums, which
    // would mean reading every backup whole; CheckBackup does that for a single one.
    if (platform::FileExists(manifestName) && ReadBytes(manifestName, text) == 0 &&
        ParseManifest(text, manifest).ok()) {
      summary.usable = true;
      summary.companyCode = manifest.companyCode;
      summary.made = manifest.made;
      std::string record;
      if (ReadBytes(JoinPath(summary.folder, kBackupControlRecord), record) == 0) {
        // The name is the first 30 bytes of the company record, less its trailing padding. The
        // shorter length guards against a record copy smaller than that, as its size is not
        // checked here.
        summary.companyName = TrimRight(record.substr(0, std::min<std::size_t>(record.size(), kCompanyNameWidth)));
      }
      YearEndMark mark;
      // A company has one mark, naming one folder, so of several backups of a company just that
      // one is pending.
      summary.pending =
          FindYearEndMark(manifest.companyCode, mark) && BackupFolderOf(mark.backupFolder) == summary.folder;
      if (summary.pending) {
        // A copy of the package holding the company is still at work on
        // it: its year end is running, not interrupted.
        CompanyLockFile probe;
        // Anything but a lock held elsewhere leaves running false, also a lock that could not be
        // taken for another reason; the backup is then shown as interrupted.
        summary.running = LockCompany(manifest.dataDirectory, manifest.companyCode, probe).code() == kCompanyLockHeld;
      }
    }
    backups.push_back(summary);
  }
  return backups;
}

int ListBackupsCommand(std::ostream& out) {
  const std::vector<BackupSummary> backups = ListBackups();
  if (backups.empty()) {
    out << "There are no backups in " << kBackupFolder << "/\n";
    return platform::kExitNormal;
  }
  // Which backup holds which closed year (the latest backup of a year).
  const std::map<std::string, CompanyDetails> closedYears = ClosedYearsByBackup();
  for (const BackupSummary& backup : backups) {
    out << backup.folder;
    if (!backup.usable) {
      out << "  (incomplete: not usable)\n";
      continue;
    }
    // These texts come out of the backup's files, so they are escaped before they reach the
    // terminal.
    out << "  company " << platform::EscapedForMessage(backup.companyCode) << " "
        << platform::EscapedForMessage(backup.companyName) << "  made " << platform::EscapedForMessage(backup.made);
    if (const auto closed = closedYears.find(backup.folder); closed != closedYears.end()) {
      out << "  (closed year " << FinancialYearName(closed->second.yearStartYear, closed->second.yearStartMonth)
          << ": --year " << FinancialYearOption(closed->second.yearStartYear, closed->second.yearStartMonth) << ")";
    }
    // A running backup is pending too, so running is asked first; otherwise the user would be told
    // to restore over a year end still at work.
    if (backup.running) {
      out << "  (its year end or restore is in progress)";
    } else if (backup.pending) {
      out << "  (its year end or restore was interrupted: restore this one)";
    }
    out << "\n";
  }
  return platform::kExitNormal;
}

int RestoreBackupCommand(const std::string& backup, std::ostream& out, std::ostream& err) {
  // RestoreBackup's status text already says what failed, so it is passed on behind one fixed
  // opening, to `err` and with the error exit code.
  if (const Status restored = RestoreBackup(backup); !restored) {
    err << "cashbook: the backup was not restored: " << platform::EscapedForMessage(restored.text()) << "\n";
    return platform::kExitRuntimeError;
  }
  out << "Restored " << platform::EscapedForMessage(BackupFolderOf(backup)) << "\n";
  return platform::kExitNormal;
}

}  // namespace cashbook
