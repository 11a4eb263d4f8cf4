// Files as the programs knew them under DOS: numbered files (1, 2, ...)
// opened for random access with a fixed record length, or as sequential
// text files for reading or writing.  Every failure is a run-time error
// number in the classic numbering; the table in files.cpp maps operating
// system errors onto it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/status.h"

namespace cashbook::platform {

namespace error {
constexpr int kOutOfMemory = 7;
constexpr int kDeviceTimeout = 24;  // the printer took nothing for a while
constexpr int kDeviceFault = 25;    // the print command failed
constexpr int kBadFileNumber = 52;
constexpr int kFileNotFound = 53;
constexpr int kBadFileMode = 54;
constexpr int kFileAlreadyOpen = 55;
constexpr int kDeviceIo = 57;
constexpr int kFileAlreadyExists = 58;
constexpr int kBadRecordLength = 59;
constexpr int kDiskFull = 61;
constexpr int kInputPastEnd = 62;
constexpr int kBadRecordNumber = 63;
constexpr int kBadFileName = 64;
constexpr int kTooManyFiles = 67;
constexpr int kDeviceUnavailable = 68;
constexpr int kPermissionDenied = 70;
constexpr int kDiskNotReady = 71;
constexpr int kPathFileAccess = 75;
constexpr int kPathNotFound = 76;
}  // namespace error

// Run-time error number of an errno value (one table for every operation;
// an errno the table does not know is a device I/O error).
int ErrorFromErrno(int errnoValue);
// A short English description of a run-time error number.
std::string ErrorDescription(int number);

constexpr int kMaxFileNumber = 15;  // numbers the platform can hold open

// RandomReadOnly: a random file opened for reading only and never created
// (a missing file fails with kFileNotFound); it is then a Random file whose
// writes and write checks fail with kPermissionDenied.
enum class FileMode { Random, Input, Output, RandomReadOnly };

// Lowest file number not in use (1 upwards); kMaxFileNumber + 1 when none.
int FreeFileNumber();

// Each operation returns 0 on success or a run-time error number.
//
// Random: opened for reading and writing, created when missing; record
// length 1-32767.  An existing file this user may only read is opened for
// reading: its writes and write checks fail with kPermissionDenied.  The whole file is held in memory while it is open, so
// reads are copies; every write goes to the disk at once and updates the
// copy.  Input: a sequential text file.  Output: a sequential text file,
// replacing an existing one.  A name beginning with "LPT1:" is the printer
// device (output only).  A file open for output cannot be opened again,
// and no file open in any mode can be opened for output or deleted
// (kFileAlreadyOpen).
int OpenFile(int number, const std::string& name, FileMode mode, int recordLength);
int CloseFile(int number);  // the number is free afterwards, even on an error
void CloseAllFiles();
bool IsOpen(int number);

// Random access, records numbered from 1.  A record beyond the end reads
// as NUL bytes; writing beyond the end extends the file.
int ReadRecord(int number, int record, std::uint8_t* buffer);
// ReadRecord into a buffer of `size` bytes, which must be the file's record
// length (kBadRecordLength otherwise, and nothing is read): a record of
// one layout is never read from a file open with another.
int ReadRecord(int number, int record, std::uint8_t* buffer, std::size_t size);
// Reads `count` consecutive records from `record` on in one transfer into
// a buffer of `size` bytes, which must be `count` times the record length
// (kBadRecordLength otherwise).  The records beyond the end read as NUL
// bytes.  One operation for the fault injection.
int ReadRecords(int number, int record, int count, std::uint8_t* buffer, std::size_t size);
// The bytes of record `record` of an open random file as the copy held in
// memory has them, or null when the file is not held in memory, or the
// record is not wholly in it.  No transfer and no operation of the fault
// injection: for a record already read through ReadRecord, read again.
const std::uint8_t* HeldRecord(int number, int record);
// What ReadRecord of the record would report, without giving its bytes:
// the same checks, counted the same way by fault injection.
int TryReadRecord(int number, int record);
int WriteRecord(int number, int record, const std::uint8_t* buffer);
// Writes `count` consecutive records from `record` on in one transfer.
int WriteRecords(int number, int record, int count, const std::uint8_t* buffer);
// Positions the file at a record without transferring anything (the file
// layer's trial access before a write).
int SeekRecord(int number, int record);
// Reads a record's bytes again from the disk into the copy held in memory,
// so that the next ReadRecord sees what another process wrote meanwhile
// (the control record, which two copies of the package share).  Not
// counted by the fault injection: a failure leaves the copy as it was.
int RefreshRecord(int number, int record);

// Sequential text.  Lines end at CR LF or LF (neither is part of the line);
// a last line without a line end is still a line.
int ReadLine(int number, std::string& line);  // kInputPastEnd at the end
int ReadByte(int number, std::uint8_t& byte);  // kInputPastEnd at the end
// The next bytes of an input file, at most `maxBytes` of them (a file copied
// in pieces); `bytes` is empty at the end of the file.
int ReadBlock(int number, std::string& bytes, std::size_t maxBytes);
bool AtEndOfFile(int number);
int WriteBytes(int number, const std::string& bytes);
// Lets an output file that is a disk file hold its output and hand it to
// the system in large writes (a print run's report): a failure may then be
// reported by a later WriteBytes, by FlushOutput, SyncFile or CloseFile.
void HoldOutput(int number);
// Writes what is held for an output file (a print run's end checks it).
int FlushOutput(int number);
// Writes what is held for every output file, reporting nothing (the
// program is about to wait for a key); a failure is reported later.
void FlushAllOutput();

// The end of a print run on the printer device: for a print command, its
// input is closed and its end waited for (a few seconds); 0 when it ended
// well, kDeviceTimeout while it still runs (call again to wait again),
// kDeviceFault when it failed (PrinterFailureText says how).  Files and
// folders have nothing to finish.  Other files: kBadFileMode.
int FinishPrinterOutput(int number);
// Starts the print command again and sends it everything the run sent so
// far (after a failure that FinishPrinterOutput reported).
int RepeatPrinterOutput(int number);

int FileHandle(int number);         // the operating system handle, or -1
// Whether open file `number` is still the file `name` names now (not
// replaced by another file of that name meanwhile).  True for a file that
// is not open or not on the disk (nothing to compare).
bool SameFileAsNamed(int number, const std::string& name);
long long FileLength(int number);   // current length in bytes, or -1
int RecordLength(int number);       // 0 unless open for random access

int DeleteFile(const std::string& name);
bool FileExists(const std::string& name);
// The size in bytes of a file by name; -1 when there is none (or a folder).
long long FileSize(const std::string& name);
// Whether this user may write the file (or, when it does not exist yet,
// make it in its folder).
bool MayWrite(const std::string& name);
// Reads a whole (binary) file by name, at most `maxBytes` of it.
int ReadWholeFile(const std::string& name, std::string& contents, std::size_t maxBytes);

// Reads at most `size` bytes at `offset` of the file `name` (fewer at its
// end, none beyond it) without making it a numbered file: a few bytes that
// another copy of the package may change at any time, read as they are
// now (the control file's list of companies).  Anything but a regular
// file is refused (kBadFileMode).  Not counted by the fault injection: it
// is made before every program, where a fault meant for the program must
// not fall.
int ReadFileRange(const std::string& name, std::uint64_t offset, std::size_t size, std::string& bytes);
// Writes `bytes` at `offset` of the existing regular file `name` without
// making it a numbered file, and flushes them to the disk before it
// returns (one company record of the control file, which another copy of
// the package may have open).  Anything but a regular file is refused
// (kBadFileMode), and so is a file in the read-only folder.  Not counted
// by the fault injection, as ReadFileRange.
int WriteFileRange(const std::string& name, std::uint64_t offset, const std::string& bytes);

// Replaces a whole (small) file: the bytes go into name + ".new", made
// afresh (never through a symbolic link), writable by the owner only, or
// also by the group when the folder is group-writable, flushed and renamed
// over the file.  On a failure the ".new" file is removed and the file
// keeps what it had.  Without `sync` the bytes are not flushed before the
// rename (the file is either the old or the new one for every process;
// only a power cut may lose the new one).
int ReplaceWholeFile(const std::string& name, const std::string& contents, bool sync = true);
// The same for a file that holds a secret (sign-in tokens, a client
// secret): made with mode 0600 from the start, whatever the folder allows,
// and always flushed before the rename.
int ReplaceOwnerOnlyFile(const std::string& name, const std::string& contents);

// The mode for a file the package creates in `folder`: 0644, or 0664 when
// the folder is group-writable (an installation shared by a group).
unsigned NewFileMode(const std::string& folder);

// Gives file `name` the permissions (and, where this user may, the group)
// of file `model`: a file written afresh to be renamed over another keeps
// what the old one allowed (an installation shared by a group).
int CopyFileMode(const std::string& model, const std::string& name);

// Flushes a file's data to the disk (year end's backup).
int SyncFile(int number);

// Sets the length of a random file, cutting records off its end or adding
// NUL bytes (a step undone: a record appended by a set-up that failed).
int SetFileLength(int number, long long length);

// Appends `bytes` to a regular file, made when missing (mode as
// NewFileMode of its folder), and flushes them to the disk before it
// returns: a log's line is on the disk before the change it records is
// reported.  As every open of this unit, the open never waits (a FIFO in
// the file's place does not block) and anything but a regular file is
// refused: kPathFileAccess for a folder, kBadFileMode for a FIFO, device
// or socket; a symbolic link out of the installation is refused with
// kPermissionDenied.  A write that fails part way is cut back to the old
// length, so the file never keeps part of the bytes.  Empty `bytes`
// only check that the file can be appended to (it is made when missing).
// The same as the appending form below with `sync` (one fault-injection
// operation of kind Append).
int AppendToFile(const std::string& name, const std::string& bytes);

// Why a file could not be opened or read, for a message that names it:
// "NAME is a folder, not a file", "NAME is not a regular file (a FIFO,
// device or socket)", or "NAME: " and the error's description.
std::string OpenFailureText(const std::string& name, int number);

// ReadWholeFile for a reader that reports in words: the status's text
// names the file and says why (OpenFailureText), and its code is the
// run-time error number; a file longer than `maxBytes` is refused ("NAME
// is larger than N bytes") rather than cut short.
Status ReadFileText(const std::string& name, std::size_t maxBytes, std::string& contents);

// Appends `bytes` to a (text) file by name, made when missing (mode as
// NewFileMode), never through a symbolic link, and a regular file only (a
// FIFO, device or socket is refused at once).  Either every byte is added
// or none is: after a short or failed write the file is cut back to its
// length before.  With `sync` the file is flushed to the disk before the
// append counts as done.  `lengthBefore` receives the length it had.
int AppendToFile(const std::string& name, const std::string& bytes, bool sync, long long& lengthBefore);
// Cuts a regular file (not open for random access) back to `length` bytes.
int TruncateFile(const std::string& name, long long length);
// The length of a regular file by name, or -1 when it cannot be read.
long long FileSizeOf(const std::string& name);

// Folders and whole-file replacement (the year end's backup and restore).
// RenameFile puts `from` in place of `to` in one step: `to` is either the
// old file or the new one, never a mixture.  RemoveTree removes a folder
// and everything in it (a missing folder is no error).  SyncFolder
// flushes what a folder holds (new names, renames, removals), or a file
// named by path, to the disk.  MakeFolder fails with kFileAlreadyExists
// when the name is taken.
int RenameFile(const std::string& from, const std::string& to);
int RemoveTree(const std::string& folder);
int SyncFolder(const std::string& path);
int MakeFolder(const std::string& folder);
bool FolderExists(const std::string& folder);
// MakeFolders makes a folder and every folder above it that is missing;
// a folder already there is no error, anything else in its place is.
// RemoveFolder removes an empty folder (kPathFileAccess while it holds
// anything).  CopyFile copies a regular file to a name not yet taken
// (kFileAlreadyExists when it is), with the permissions of the original.
// Each is one operation of the fault injection, and each is refused with
// kPermissionDenied in the read-only folder.
int MakeFolders(const std::string& folder);
int RemoveFolder(const std::string& folder);
int CopyFile(const std::string& from, const std::string& to);

// An empty file of this run's own in the temporary folder ($TMPDIR when
// it is set, else /tmp), readable and writable by its owner only, and
// removed when the object goes.  Not one of the counted operations of
// the fault injection below.
class TemporaryFile {
 public:
  TemporaryFile() = default;
  ~TemporaryFile();
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  // Makes the file, its name beginning with `prefix` ("cashbook-report-").
  // 0, or a run-time error number (the folder cannot be written, does not
  // exist ...); `Folder()` names the folder for a message.
  int Make(const std::string& prefix);
  // The file's name, "" until it is made.
  const std::string& Path() const { return path_; }
  // The folder it is (or was to be) made in.
  static std::string Folder();

 private:
  std::string path_;
};

// A folder whose files are only read ("" for none; relative to the
// current folder, as the names given to these operations are): the books
// of a closed year, read where their backup keeps them.  A random file in
// it is opened for reading and never made: a missing one reads as an
// empty file (every record NUL bytes) and stays missing; its writes and
// write checks fail with kPermissionDenied.  Output opens, deletes,
// renames, new folders, removals and whole-file replacements in it fail
// with kPermissionDenied as well.
void SetReadOnlyFolder(const std::string& folder);
const std::string& ReadOnlyFolder();
// Whether `name` lies in the read-only folder.
bool InReadOnlyFolder(const std::string& name);

// Fault injection for tests: the Nth file operation from now (1 = the
// next) fails with `errorNumber` and does nothing else; 0 disarms.  The
// operations counted are the opens, closes, reads, writes, seeks, deletes,
// syncs, renames, folder operations and ReadWholeFile; the queries
// (IsOpen, FileLength, FileExists ...) are not.  With a kind other than
// Any only the operations of that kind are counted.
// Append counts the appends of AppendToFile only.
enum class FaultKind { Any, Rename, RemoveTree, SyncFolder, SyncFile, Append };
// As the error number: the process is killed (SIGKILL) at that operation,
// before the operation does anything (kill -9 or a power cut in the middle
// of a step; a test forks the process it kills).
constexpr int kFaultKillsProcess = -9;
// The same, halfway through a record write or an append: the first half of
// its bytes reach the file (a torn write).  Any other operation is killed
// before it does anything.
constexpr int kFaultTornWrite = -10;
void InjectFault(int nthOperation, int errorNumber, FaultKind kind = FaultKind::Any);
// True while an injected fault has not yet been met.
bool FaultPending();

}  // namespace cashbook::platform
