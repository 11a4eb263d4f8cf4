#include "platform/files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <memory>
#include <new>
#include <utility>
#include <vector>

#include "platform/printer.h"

namespace cashbook::platform {
namespace {

// errno values and the run-time errors they become.  Every failure of this
// unit goes through this one table.
struct ErrnoMapping {
  int errnoValue;
  int number;
};
constexpr ErrnoMapping kErrnoTable[] = {
    {ENOENT, error::kFileNotFound},
    {ENOTDIR, error::kPathNotFound},
    {ELOOP, error::kPathNotFound},
    {EACCES, error::kPermissionDenied},
    {EPERM, error::kPermissionDenied},
    {EROFS, error::kPermissionDenied},  // the write-protected diskette
    {ETXTBSY, error::kPermissionDenied},
    {EBUSY, error::kPermissionDenied},  // sharing conflict
    {EISDIR, error::kPathFileAccess},
    {EEXIST, error::kFileAlreadyExists},
    {ENOSPC, error::kDiskFull},
    {EDQUOT, error::kDiskFull},
    {EFBIG, error::kDiskFull},
    {EIO, error::kDeviceIo},
    {EPIPE, error::kDeviceIo},  // the printer went away
    {EMFILE, error::kTooManyFiles},
    {ENFILE, error::kTooManyFiles},
    {ENAMETOOLONG, error::kBadFileName},
    {EINVAL, error::kBadFileName},
    {EBADF, error::kBadFileNumber},
    {ENXIO, error::kDeviceUnavailable},
    {ENODEV, error::kDeviceUnavailable},
    {ENOMEM, error::kOutOfMemory},
    {EAGAIN, error::kDiskNotReady},
};

struct ErrorText {
  int number;
  const char* text;
};
constexpr ErrorText kErrorTexts[] = {
    {error::kOutOfMemory, "Out of memory"},
    {error::kDeviceTimeout, "Device timeout"},
    {error::kDeviceFault, "Device fault"},
    {error::kBadFileNumber, "Bad file name or number"},
    {error::kFileNotFound, "File not found"},
    {error::kBadFileMode, "Bad file mode"},
    {error::kFileAlreadyOpen, "File already open"},
    {error::kDeviceIo, "Device I/O error"},
    {error::kFileAlreadyExists, "File already exists"},
    {error::kBadRecordLength, "Bad record length"},
    {error::kDiskFull, "Disk full"},
    {error::kInputPastEnd, "Input past end of file"},
    {error::kBadRecordNumber, "Bad record number"},
    {error::kBadFileName, "Bad file name"},
    {error::kTooManyFiles, "Too many files"},
    {error::kDeviceUnavailable, "Device unavailable"},
    {error::kPermissionDenied, "Permission denied"},
    {error::kDiskNotReady, "Disk not ready"},
    {error::kPathFileAccess, "Path/File access error"},
    {error::kPathNotFound, "Path not found"},
};

constexpr int kMaxRecordLength = 32767;
// Random files up to this size are held in memory while open; a larger one
// (never met in a company's data) is read and written on the disk directly.
constexpr long long kCacheLimit = 64LL * 1024 * 1024;
constexpr std::size_t kInputBufferBytes = 8192;
const char kPrinterPrefix[] = "LPT1:";

// The bytes of a random file while it is open.  Numbers open on the same
// file share one copy, so a write through one is seen through the other.
// An allocator whose construction without a value leaves a byte as it is:
// the copy of a file is sized and at once filled by reading the file, so
// zeroing it first would only write every page twice.  Growth with an
// explicit value (resize(n, 0)) still fills.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}
  template <typename U>
  void construct(U* place) noexcept {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    ::new (static_cast<void*>(place)) U(std::forward<Args>(args)...);
  }
  // A copy of some megabytes (a year's transaction file) is read into
  // fresh memory at every open: in large pages where the system offers
  // them, it takes a few page faults instead of one for every 4 KiB.
  static constexpr std::size_t kLargePage = 2 * 1024 * 1024;
  T* allocate(std::size_t count) {
    const std::size_t bytes = count * sizeof(T);
    if (bytes < kLargePage) return std::allocator<T>::allocate(count);
    void* place = ::operator new(bytes, std::align_val_t(kLargePage));
    (void)::madvise(place, bytes, MADV_HUGEPAGE);
    return static_cast<T*>(place);
  }
  void deallocate(T* place, std::size_t count) {
    if (count * sizeof(T) < kLargePage) {
      std::allocator<T>::deallocate(place, count);
      return;
    }
    ::operator delete(place, std::align_val_t(kLargePage));
  }
};

struct RandomCopy {
  std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>> bytes;
  bool held = true;  // false: the file is too large, use the disk
};

struct OpenFileRecord {
  bool open = false;
  FileMode mode = FileMode::Random;
  bool printer = false;
  int fd = -1;
  int recordLength = 0;
  bool readOnly = false;  // a random file this user may only read
  dev_t device = 0;
  ino_t inode = 0;
  std::shared_ptr<RandomCopy> copy;  // random files
  // Sequential input: bytes read from the disk and not yet consumed.
  std::vector<std::uint8_t> input;
  std::size_t inputPosition = 0;
  bool inputEnded = false;
  int pendingError = 0;  // a read error met while looking ahead
  // Sequential output: bytes written by the program and not yet handed to
  // the system, so that a report goes out in large writes instead of one
  // system call per line.
  std::string output;
  // Output is held only for a file the program asked to (HoldOutput) and
  // only when it is a disk file; a printer pipe or device gets every
  // write at once, so that its failure meets the line that caused it.
  bool holdOutput = false;
  bool holdDecided = false;
};

// Output is handed to the system once this much is held, when the file is
// closed, and whenever the program waits for a key.
constexpr std::size_t kOutputBufferSize = 64 * 1024;

struct FilesState {
  std::array<OpenFileRecord, kMaxFileNumber + 1> files{};  // 0 unused
  std::string readOnlyFolder;  // lexically normal, no trailing slash
  int faultCountdown = 0;
  int faultError = 0;
  FaultKind faultKind = FaultKind::Any;
};

[[gnu::always_inline]] inline FilesState& Files() {
  static FilesState state;
  return state;
}

// Counts one operation against an injected fault; returns the error to
// fail with, or 0.  Inline: every record transfer asks, and almost always
// no fault is armed.
[[gnu::always_inline]] inline int DueFault(FaultKind kind = FaultKind::Any) {
  auto& state = Files();
  if (state.faultCountdown <= 0) [[likely]] return 0;
  if (state.faultKind != FaultKind::Any && state.faultKind != kind) return 0;
  if (--state.faultCountdown > 0) return 0;
  if (state.faultError == kFaultKillsProcess) ::kill(::getpid(), SIGKILL);
  return state.faultError;
}

// A due kFaultTornWrite of an operation that is no write: the process is
// killed there.
int NoTornWrite(int fault) {
  if (fault == kFaultTornWrite) ::kill(::getpid(), SIGKILL);
  return fault;
}

int LastErrno() { return ErrorFromErrno(errno); }

// The error of a failed open, stat or unlink of `name`: a missing file in
// a folder that does not exist is "Path not found", as on the PC.
int NameFailure(const std::string& name) {
  const int saved = errno;
  if (saved == ENOENT) {
    const auto slash = name.find_last_of('/');
    if (slash != std::string::npos && slash > 0) {
      const std::string folder = name.substr(0, slash);
      struct stat info {};
      if (::stat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return error::kPathNotFound;
    }
  }
  return ErrorFromErrno(saved);
}

void IgnoreBrokenPipes() {
  static bool done = false;
  if (done) return;
  std::signal(SIGPIPE, SIG_IGN);
  done = true;
}

bool StartsWithPrinter(const std::string& name) {
  return name.compare(0, sizeof kPrinterPrefix - 1, kPrinterPrefix) == 0;
}

[[gnu::always_inline]] inline OpenFileRecord* Record(int number) {
  if (number < 1 || number > kMaxFileNumber) return nullptr;
  auto& record = Files().files[static_cast<std::size_t>(number)];
  return record.open ? &record : nullptr;
}

// The open file of `number` in `mode`, or the error for the attempt
// (inline: it comes before every record transfer).
[[gnu::always_inline]] inline int Expect(int number, FileMode mode, OpenFileRecord*& out) {
  out = Record(number);
  if (!out) return error::kBadFileNumber;
  if (out->mode != mode) return error::kBadFileMode;
  return 0;
}

// The open file (other than `except`) on the same disk file, or nullptr.
OpenFileRecord* OpenOnSameFile(dev_t device, ino_t inode, int except) {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    auto& other = Files().files[static_cast<std::size_t>(n)];
    if (n == except || !other.open || other.printer) continue;
    if (other.device == device && other.inode == inode) return &other;
  }
  return nullptr;
}

// The copy of a random file already open under another number, if any.
std::shared_ptr<RandomCopy> SharedCopy(dev_t device, ino_t inode) {
  for (const auto& other : Files().files) {
    if (other.open && other.copy && other.device == device && other.inode == inode) {
      return other.copy;
    }
  }
  return nullptr;
}

// Reads exactly `count` bytes at `offset`, fewer only at the end of file.
int ReadAt(int fd, std::uint8_t* buffer, std::size_t count, off_t offset, std::size_t& got) {
  got = 0;
  while (got < count) {
    const ssize_t n = ::pread(fd, buffer + got, count - got, offset + static_cast<off_t>(got));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrno();
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return 0;
}

// Writes all of `count` bytes at `offset`; `done` tells how many reached
// the file when it fails.
int WriteAt(int fd, const std::uint8_t* buffer, std::size_t count, off_t offset, std::size_t& done) {
  done = 0;
  while (done < count) {
    const ssize_t n = ::pwrite(fd, buffer + done, count - done, offset + static_cast<off_t>(done));
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrno();
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int WriteAll(int fd, const char* data, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const ssize_t n = ::write(fd, data + done, count - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return LastErrno();
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

// Reads the whole random file into its copy (or decides it is too large).
int LoadCopy(int fd, RandomCopy& copy) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return LastErrno();
  if (info.st_size > kCacheLimit) {
    copy.held = false;
    return 0;
  }
  copy.bytes.resize(static_cast<std::size_t>(info.st_size));
  std::size_t got = 0;
  if (const int failure = ReadAt(fd, copy.bytes.data(), copy.bytes.size(), 0, got)) return failure;
  copy.bytes.resize(got);
  return 0;
}

int OpenPrinter(OpenFileRecord& record, FileMode mode) {
  if (mode != FileMode::Output) return error::kBadFileMode;
  int fd = -1;
  if (const int failure = OpenPrinterDevice(fd)) return failure;
  if (fd < 0) return error::kDeviceUnavailable;
  record.fd = fd;
  record.printer = true;
  return 0;
}

// A name that is a symbolic link to nothing, or to a file outside the
// installation (the current folder): writing through it would make or
// change a file that is not the installation's.
bool LinksOutsideInstallation(const std::string& name) {
  struct stat link {};
  if (::lstat(name.c_str(), &link) != 0 || !S_ISLNK(link.st_mode)) return false;
  char* target = ::realpath(name.c_str(), nullptr);
  if (target == nullptr) return true;
  char* home = ::realpath(".", nullptr);
  const std::string resolved = target;
  const std::string folder = home != nullptr ? std::string(home) + "/" : "";
  std::free(target);
  std::free(home);
  return folder.empty() || resolved.compare(0, folder.size(), folder) != 0;
}

// A random file of the read-only folder: opened for reading only, and a
// missing one is an empty copy with no file behind it (nothing is made).
int OpenReadOnlyRandom(OpenFileRecord& record, const std::string& name) {
  struct stat before {};
  if (::stat(name.c_str(), &before) != 0) {
    if (errno != ENOENT) return NameFailure(name);
    record.readOnly = true;
    record.copy = std::make_shared<RandomCopy>();
    return 0;
  }
  if (S_ISDIR(before.st_mode)) return error::kPathFileAccess;
  if (!S_ISREG(before.st_mode)) return error::kBadFileMode;
  int fd;
  do {
    fd = ::open(name.c_str(), O_CLOEXEC | O_NONBLOCK | O_RDONLY);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NameFailure(name);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    const int failure = S_ISREG(info.st_mode) ? LastErrno() : error::kBadFileMode;
    ::close(fd);
    return failure;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  record.fd = fd;
  record.readOnly = true;
  record.device = info.st_dev;
  record.inode = info.st_ino;
  if (const auto shared = SharedCopy(info.st_dev, info.st_ino)) {
    record.copy = shared;
    return 0;
  }
  record.copy = std::make_shared<RandomCopy>();
  if (const int failure = LoadCopy(fd, *record.copy)) {
    ::close(fd);
    record.copy.reset();
    return failure;
  }
  return 0;
}

int OpenDiskFile(OpenFileRecord& record, int number, const std::string& name, FileMode mode) {
  if (InReadOnlyFolder(name)) {
    if (mode == FileMode::Output) return error::kPermissionDenied;
    if (mode == FileMode::Random) return OpenReadOnlyRandom(record, name);
  }
  if (mode != FileMode::Input && LinksOutsideInstallation(name)) return error::kPermissionDenied;
  struct stat before {};
  const bool exists = ::stat(name.c_str(), &before) == 0;
  if (exists && S_ISDIR(before.st_mode)) return error::kPathFileAccess;
  if (exists) {
    // Output would replace a file that is in use; any open of a file that
    // is being written would see half of it.
    const OpenFileRecord* other = OpenOnSameFile(before.st_dev, before.st_ino, number);
    if (other && (mode == FileMode::Output || other->mode == FileMode::Output)) {
      return error::kFileAlreadyOpen;
    }
  }
  if (exists && !S_ISREG(before.st_mode)) return error::kBadFileMode;  // a FIFO, device or socket
  // Not blocking in the open: a FIFO put in the file's place meanwhile
  // would wait there for a writer or a reader.
  int flags = O_CLOEXEC | O_NONBLOCK;
  switch (mode) {
    case FileMode::Random: flags |= O_RDWR | O_CREAT; break;
    case FileMode::Input:
    case FileMode::RandomReadOnly: flags |= O_RDONLY; break;
    case FileMode::Output: flags |= O_WRONLY | O_CREAT | O_TRUNC; break;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), flags, 0666);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && mode == FileMode::Random && exists && (errno == EACCES || errno == EROFS)) {
    // A user who may only read the installation still reads it: the file
    // is open for reading, and a write to it is refused (the write check
    // reports it before anything is transferred).
    do {
      fd = ::open(name.c_str(), O_CLOEXEC | O_NONBLOCK | O_RDONLY);
    } while (fd < 0 && errno == EINTR);
    if (fd >= 0) record.readOnly = true;
  }
  if (fd < 0) return NameFailure(name);
  if (mode == FileMode::RandomReadOnly) record.readOnly = true;
  struct stat info {};
  if (::fstat(fd, &info) != 0) {
    const int failure = LastErrno();
    ::close(fd);
    return failure;
  }
  if (S_ISDIR(info.st_mode)) {
    ::close(fd);
    return error::kPathFileAccess;
  }
  if (!S_ISREG(info.st_mode)) {
    ::close(fd);
    return error::kBadFileMode;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  record.fd = fd;
  record.device = info.st_dev;
  record.inode = info.st_ino;
  if (mode == FileMode::Random || mode == FileMode::RandomReadOnly) {
    if (const auto shared = SharedCopy(info.st_dev, info.st_ino)) {
      record.copy = shared;
    } else {
      record.copy = std::make_shared<RandomCopy>();
      if (const int failure = LoadCopy(fd, *record.copy)) {
        ::close(fd);
        record.copy.reset();
        return failure;
      }
    }
  }
  return 0;
}

// Makes sure unread input is buffered; false at the end of the file.
bool FillInput(OpenFileRecord& file) {
  if (file.inputPosition < file.input.size()) return true;
  if (file.inputEnded || file.pendingError) return false;
  file.input.resize(kInputBufferBytes);
  file.inputPosition = 0;
  for (;;) {
    const ssize_t n = ::read(file.fd, file.input.data(), file.input.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      file.pendingError = LastErrno();
      file.input.clear();
      return false;
    }
    file.input.resize(static_cast<std::size_t>(n));
    if (n == 0) file.inputEnded = true;
    return n > 0;
  }
}

// Hands the held output to the system.  What was written leaves the
// buffer; on a failure the rest stays to be written by the next attempt.
int FlushHeldOutput(OpenFileRecord& record) {
  std::size_t done = 0;
  int failure = 0;
  while (done < record.output.size()) {
    const ssize_t n = ::write(record.fd, record.output.data() + done, record.output.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      failure = LastErrno();
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  record.output.erase(0, done);
  return failure;
}

int ReleaseRecord(OpenFileRecord& record) {
  int failure = 0;
  if (record.fd >= 0 && !record.output.empty()) failure = FlushHeldOutput(record);
  if (record.printer) {
    // The printer device may have work to finish (a PDF to draw); fd is -1
    // after a finished print command.
    failure = ClosePrinterDevice(record.fd);
  } else if (record.fd >= 0 && ::close(record.fd) != 0 && errno != EINTR && failure == 0) {
    failure = LastErrno();
  }
  record = OpenFileRecord{};
  return failure;
}

}  // namespace

int ErrorFromErrno(int errnoValue) {
  for (const auto& mapping : kErrnoTable) {
    if (mapping.errnoValue == errnoValue) return mapping.number;
  }
  return error::kDeviceIo;
}

std::string ErrorDescription(int number) {
  for (const auto& entry : kErrorTexts) {
    if (entry.number == number) return entry.text;
  }
  return "Error " + std::to_string(number);
}

int FreeFileNumber() {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    if (!Files().files[static_cast<std::size_t>(n)].open) return n;
  }
  return kMaxFileNumber + 1;
}

int OpenFile(int number, const std::string& name, FileMode mode, int recordLength) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  IgnoreBrokenPipes();
  if (number < 1 || number > kMaxFileNumber) return error::kBadFileNumber;
  auto& record = Files().files[static_cast<std::size_t>(number)];
  if (record.open) return error::kFileAlreadyOpen;
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  const bool random = mode == FileMode::Random || mode == FileMode::RandomReadOnly;
  if (random && (recordLength < 1 || recordLength > kMaxRecordLength)) return error::kBadRecordLength;
  OpenFileRecord opened;
  const int failure = StartsWithPrinter(name) ? OpenPrinter(opened, mode)
                                              : OpenDiskFile(opened, number, name, mode);
  if (failure) return failure;
  opened.open = true;
  // A read-only random file is a random file whose writes are refused.
  opened.mode = random ? FileMode::Random : mode;
  opened.recordLength = random ? recordLength : 0;
  record = std::move(opened);
  return 0;
}

int CloseFile(int number) {
  // As with the system's close, the number is free afterwards even when
  // the close fails.
  const int fault = NoTornWrite(DueFault());
  OpenFileRecord* record = Record(number);
  if (!record) return fault ? fault : error::kBadFileNumber;
  const int failure = ReleaseRecord(*record);
  return fault ? fault : failure;
}

void CloseAllFiles() {
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    auto& record = Files().files[static_cast<std::size_t>(n)];
    if (record.open) ReleaseRecord(record);
  }
}

bool IsOpen(int number) { return Record(number) != nullptr; }

namespace {

// ReadRecord of an open random file, `record` >= 1.
[[gnu::always_inline]] inline int ReadOpenRecord(OpenFileRecord* file, int record, std::uint8_t* buffer) {
  const auto length = static_cast<std::size_t>(file->recordLength);
  const long long offset = static_cast<long long>(record - 1) * file->recordLength;
  std::size_t got = 0;
  if (file->copy->held) {
    const auto& bytes = file->copy->bytes;
    if (offset < static_cast<long long>(bytes.size())) {
      got = std::min(length, bytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(buffer, bytes.data() + offset, got);
    }
  } else {
    std::vector<std::uint8_t> scratch(length);
    if (const int failure = ReadAt(file->fd, scratch.data(), length, static_cast<off_t>(offset), got)) {
      return failure;
    }
    std::memcpy(buffer, scratch.data(), got);
  }
  // The part of a record beyond the end of the file reads as NUL bytes.
  if (got < length) std::memset(buffer + got, 0, length - got);
  return 0;
}

}  // namespace

int ReadRecord(int number, int record, std::uint8_t* buffer) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (record < 1) return error::kBadRecordNumber;
  return ReadOpenRecord(file, record, buffer);
}

int ReadRecord(int number, int record, std::uint8_t* buffer, std::size_t size) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (static_cast<std::size_t>(file->recordLength) != size) return error::kBadRecordLength;
  if (record < 1) return error::kBadRecordNumber;
  return ReadOpenRecord(file, record, buffer);
}

int ReadRecords(int number, int record, int count, std::uint8_t* buffer, std::size_t size) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (record < 1 || count < 1) return error::kBadRecordNumber;
  const auto length = static_cast<std::size_t>(file->recordLength) * static_cast<std::size_t>(count);
  if (length != size) return error::kBadRecordLength;
  const long long offset = static_cast<long long>(record - 1) * file->recordLength;
  std::size_t got = 0;
  if (file->copy->held) {
    const auto& bytes = file->copy->bytes;
    if (offset < static_cast<long long>(bytes.size())) {
      got = std::min(length, bytes.size() - static_cast<std::size_t>(offset));
      std::memcpy(buffer, bytes.data() + offset, got);
    }
  } else if (const int failure = ReadAt(file->fd, buffer, length, static_cast<off_t>(offset), got)) {
    return failure;
  }
  if (got < length) std::memset(buffer + got, 0, length - got);
  return 0;
}

const std::uint8_t* HeldRecord(int number, int record) {
  OpenFileRecord* file = nullptr;
  if (Expect(number, FileMode::Random, file) != 0 || record < 1 || !file->copy->held) return nullptr;
  const auto length = static_cast<std::size_t>(file->recordLength);
  const auto offset = static_cast<std::size_t>(record - 1) * length;
  const auto& bytes = file->copy->bytes;
  if (offset + length > bytes.size()) return nullptr;
  return bytes.data() + offset;
}

int TryReadRecord(int number, int record) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (record < 1) return error::kBadRecordNumber;
  // A record held in memory can be read; one on the disk is read to see.
  if (file->copy->held) return 0;
  std::vector<std::uint8_t> scratch(static_cast<std::size_t>(file->recordLength));
  std::size_t got = 0;
  return ReadAt(file->fd, scratch.data(), scratch.size(),
                static_cast<off_t>(static_cast<long long>(record - 1) * file->recordLength), got);
}

int WriteRecord(int number, int record, const std::uint8_t* buffer) { return WriteRecords(number, record, 1, buffer); }

int WriteRecords(int number, int record, int count, const std::uint8_t* buffer) {
  const int fault = DueFault();
  if (fault != 0 && fault != kFaultTornWrite) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (record < 1 || count < 1) return error::kBadRecordNumber;
  if (file->readOnly) return error::kPermissionDenied;
  const auto length = static_cast<std::size_t>(file->recordLength) * static_cast<std::size_t>(count);
  const long long offset = static_cast<long long>(record - 1) * file->recordLength;
  RandomCopy& copy = *file->copy;
  if (copy.held && offset + static_cast<long long>(length) > kCacheLimit) {
    copy.held = false;
    copy.bytes = {};
  }
  std::size_t done = 0;
  if (fault == kFaultTornWrite) {
    (void)WriteAt(file->fd, buffer, length / 2, static_cast<off_t>(offset), done);
    ::kill(::getpid(), SIGKILL);
  }
  const int failure = WriteAt(file->fd, buffer, length, static_cast<off_t>(offset), done);
  // The copy follows exactly what reached the disk, even on a failure.
  if (copy.held && done > 0) {
    const auto end = static_cast<std::size_t>(offset) + done;
    if (copy.bytes.size() < end) copy.bytes.resize(end, 0);
    std::memcpy(copy.bytes.data() + offset, buffer, done);
  }
  return failure;
}

int SeekRecord(int number, int record) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (record < 1) return error::kBadRecordNumber;
  if (file->readOnly) return error::kPermissionDenied;
  return 0;
}

int RefreshRecord(int number, int record) {
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (record < 1) return error::kBadRecordNumber;
  RandomCopy& copy = *file->copy;
  if (!copy.held) return 0;  // read from the disk every time anyway
  const auto length = static_cast<std::size_t>(file->recordLength);
  const auto offset = static_cast<std::size_t>(record - 1) * length;
  std::vector<std::uint8_t> fresh(length);
  std::size_t got = 0;
  if (const int failure = ReadAt(file->fd, fresh.data(), length, static_cast<off_t>(offset), got)) return failure;
  if (got == 0 && offset >= copy.bytes.size()) return 0;
  if (copy.bytes.size() < offset + got) copy.bytes.resize(offset + got, 0);
  std::memcpy(copy.bytes.data() + offset, fresh.data(), got);
  return 0;
}

int ReadLine(int number, std::string& line) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Input, file)) return failure;
  if (!FillInput(*file)) {
    if (const int failure = file->pendingError) return failure;
    return error::kInputPastEnd;
  }
  std::string text;
  while (FillInput(*file)) {
    const auto begin = file->input.begin() + static_cast<std::ptrdiff_t>(file->inputPosition);
    const auto newline = std::find(begin, file->input.end(), '\n');
    text.append(begin, newline);
    file->inputPosition = static_cast<std::size_t>(newline - file->input.begin());
    if (newline != file->input.end()) {
      ++file->inputPosition;
      if (!text.empty() && text.back() == '\r') text.pop_back();
      line = std::move(text);
      return 0;
    }
  }
  if (const int failure = file->pendingError) return failure;
  line = std::move(text);  // the last line had no line end
  return 0;
}

int ReadByte(int number, std::uint8_t& byte) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Input, file)) return failure;
  if (!FillInput(*file)) {
    if (const int failure = file->pendingError) return failure;
    return error::kInputPastEnd;
  }
  byte = file->input[file->inputPosition++];
  return 0;
}

int ReadBlock(int number, std::string& bytes, std::size_t maxBytes) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Input, file)) return failure;
  // What a line or byte read left buffered comes first.
  if (file->inputPosition < file->input.size()) {
    const std::size_t count = std::min(maxBytes, file->input.size() - file->inputPosition);
    const auto begin = file->input.begin() + static_cast<std::ptrdiff_t>(file->inputPosition);
    bytes.assign(begin, begin + static_cast<std::ptrdiff_t>(count));
    file->inputPosition += count;
    return 0;
  }
  if (const int failure = file->pendingError) {
    bytes.clear();
    return failure;
  }
  if (file->inputEnded || maxBytes == 0) {
    bytes.clear();
    return 0;
  }
  // A string handed back block after block is sized once, not filled for
  // every block.
  bytes.resize(maxBytes);
  for (;;) {
    const ssize_t n = ::read(file->fd, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      bytes.clear();
      return LastErrno();
    }
    bytes.resize(static_cast<std::size_t>(n));
    if (n == 0) file->inputEnded = true;
    return 0;
  }
}

bool AtEndOfFile(int number) {
  OpenFileRecord* file = nullptr;
  if (Expect(number, FileMode::Input, file)) return true;
  // A read error is not the end: the next read reports it.
  return !FillInput(*file) && file->pendingError == 0;
}

int WriteBytes(int number, const std::string& bytes) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Output, file)) return failure;
  // A print command (a pipe, never held) may stall or end: the printer
  // device reports that.
  if (file->printer && !file->holdOutput) return WritePrinterDevice(file->fd, bytes);
  if (!file->holdOutput) {
    file->output = bytes;
    const int failure = FlushHeldOutput(*file);
    file->output.clear();
    return failure;
  }
  file->output += bytes;
  if (file->output.size() < kOutputBufferSize) return 0;
  const int failure = FlushHeldOutput(*file);
  if (failure != 0) {
    // The caller sends these bytes again or gives them up: they leave the
    // buffer, and what is held from before stays for the next attempt.
    file->output.resize(file->output.size() >= bytes.size() ? file->output.size() - bytes.size() : 0);
  }
  return failure;
}

void HoldOutput(int number) {
  OpenFileRecord* file = Record(number);
  if (!file || file->mode != FileMode::Output || file->holdDecided) return;
  file->holdDecided = true;
  struct stat info {};
  file->holdOutput = ::fstat(file->fd, &info) == 0 && S_ISREG(info.st_mode);
}

int FlushOutput(int number) {
  OpenFileRecord* file = Record(number);
  if (!file || file->output.empty()) return 0;
  return FlushHeldOutput(*file);
}

void FlushAllOutput() {
  for (auto& record : Files().files) {
    // A failure leaves the bytes held; the next write or the file's own
    // flush reports it.
    if (record.open && !record.output.empty()) FlushHeldOutput(record);
  }
}

int FinishPrinterOutput(int number) {
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Output, file)) return failure;
  if (!file->printer) return error::kBadFileMode;
  return FinishPrinterDevice(file->fd);
}

int RepeatPrinterOutput(int number) {
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Output, file)) return failure;
  if (!file->printer) return error::kBadFileMode;
  return RepeatPrinterDevice(file->fd);
}

int FileHandle(int number) {
  const OpenFileRecord* file = Record(number);
  return file ? file->fd : -1;
}

bool SameFileAsNamed(int number, const std::string& name) {
  const OpenFileRecord* file = Record(number);
  if (!file || file->fd < 0 || file->printer) return true;
  struct stat opened {};
  struct stat named {};
  if (::fstat(file->fd, &opened) != 0) return true;
  if (::stat(name.c_str(), &named) != 0) return false;
  return opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

long long FileLength(int number) {
  const OpenFileRecord* file = Record(number);
  if (!file) return -1;
  if (file->copy && file->copy->held) return static_cast<long long>(file->copy->bytes.size());
  struct stat info {};
  if (::fstat(file->fd, &info) != 0) return -1;
  // Output is written at the end of the file.
  return static_cast<long long>(info.st_size) + static_cast<long long>(file->output.size());
}

int RecordLength(int number) {
  const OpenFileRecord* file = Record(number);
  return file ? file->recordLength : 0;
}

int DeleteFile(const std::string& name) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(name)) return error::kPermissionDenied;
  struct stat info {};
  if (::stat(name.c_str(), &info) != 0) return NameFailure(name);
  if (S_ISDIR(info.st_mode)) return error::kPathFileAccess;
  if (OpenOnSameFile(info.st_dev, info.st_ino, 0)) return error::kFileAlreadyOpen;
  if (::unlink(name.c_str()) != 0) return NameFailure(name);
  return 0;
}

int RenameFile(const std::string& from, const std::string& to) {
  if (const int fault = NoTornWrite(DueFault(FaultKind::Rename))) return fault;
  if (from.empty() || to.empty() || from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return error::kBadFileName;
  }
  if (InReadOnlyFolder(from) || InReadOnlyFolder(to)) return error::kPermissionDenied;
  if (::rename(from.c_str(), to.c_str()) != 0) return NameFailure(errno == ENOENT ? from : to);
  return 0;
}

int RemoveTree(const std::string& folder) {
  if (const int fault = NoTornWrite(DueFault(FaultKind::RemoveTree))) return fault;
  if (folder.empty() || folder.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(folder)) return error::kPermissionDenied;
  std::error_code code;
  std::filesystem::remove_all(folder, code);
  if (code) return ErrorFromErrno(code.value());
  return 0;
}

int SyncFolder(const std::string& path) {
  if (const int fault = NoTornWrite(DueFault(FaultKind::SyncFolder))) return fault;
  const std::string name = path.empty() ? "." : path;
  if (name.find('\0') != std::string::npos) return error::kBadFileName;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NameFailure(name);
  int failure = 0;
  // Some file systems cannot flush a folder; there is nothing more to do.
  if (::fsync(fd) != 0 && errno != EINVAL) failure = LastErrno();
  ::close(fd);
  return failure;
}

int MakeFolder(const std::string& folder) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (folder.empty() || folder.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(folder)) return error::kPermissionDenied;
  if (::mkdir(folder.c_str(), 0777) != 0) {
    if (errno == EEXIST) return error::kFileAlreadyExists;
    return NameFailure(folder);
  }
  return 0;
}

int MakeFolders(const std::string& folder) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (folder.empty() || folder.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(folder)) return error::kPermissionDenied;
  std::error_code code;
  std::filesystem::create_directories(folder, code);
  if (code) return ErrorFromErrno(code.value());
  return 0;
}

int RemoveFolder(const std::string& folder) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (folder.empty() || folder.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(folder)) return error::kPermissionDenied;
  if (::rmdir(folder.c_str()) != 0) {
    if (errno == ENOTEMPTY || errno == EEXIST) return error::kPathFileAccess;
    return NameFailure(folder);
  }
  return 0;
}

int CopyFile(const std::string& from, const std::string& to) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (from.empty() || to.empty() || from.find('\0') != std::string::npos || to.find('\0') != std::string::npos) {
    return error::kBadFileName;
  }
  if (InReadOnlyFolder(to)) return error::kPermissionDenied;
  std::error_code code;
  std::filesystem::copy_file(from, to, code);
  if (code) return ErrorFromErrno(code.value());
  return 0;
}

bool FolderExists(const std::string& folder) {
  struct stat info {};
  return !folder.empty() && ::stat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

bool MayWrite(const std::string& name) {
  if (::access(name.c_str(), W_OK) == 0) return true;
  if (errno != ENOENT) return false;
  // A file not made yet: its folder must take it.
  const auto slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  return ::access(folder.c_str(), W_OK | X_OK) == 0;
}

bool FileExists(const std::string& name) {
  struct stat info {};
  return !name.empty() && ::stat(name.c_str(), &info) == 0 && !S_ISDIR(info.st_mode);
}

long long FileSize(const std::string& name) {
  struct stat info {};
  if (name.empty() || ::stat(name.c_str(), &info) != 0 || S_ISDIR(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

int ReadWholeFile(const std::string& name, std::string& contents, std::size_t maxBytes) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  // A socket cannot even be opened: what is in the file's place is told
  // before the open is tried.
  struct stat before {};
  if (::stat(name.c_str(), &before) == 0) {
    if (S_ISDIR(before.st_mode)) return error::kPathFileAccess;
    if (!S_ISREG(before.st_mode)) return error::kBadFileMode;
  }
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NameFailure(name);
  struct stat info {};
  int refused = 0;
  if (::fstat(fd, &info) != 0) {
    refused = LastErrno();
  } else if (S_ISDIR(info.st_mode)) {
    refused = error::kPathFileAccess;
  } else if (!S_ISREG(info.st_mode)) {
    refused = error::kBadFileMode;  // a FIFO, device or socket
  }
  if (refused) {
    ::close(fd);
    return refused;
  }
  ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
  // Room for what the file holds now (it may grow while it is read), so
  // that a generous limit costs nothing for a small file.
  const std::size_t expected =
      std::min<std::size_t>(maxBytes, static_cast<std::size_t>(std::max<off_t>(info.st_size, 0)) + 1);
  std::string bytes(expected, '\0');
  std::size_t got = 0;
  int failure = 0;
  while (got < maxBytes) {
    if (got == bytes.size()) bytes.resize(std::min(maxBytes, bytes.size() * 2));
    const ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = LastErrno();
      break;
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  if (failure) return failure;
  bytes.resize(got);
  contents = std::move(bytes);
  return 0;
}

unsigned NewFileMode(const std::string& folder) {
  struct stat info {};
  const std::string name = folder.empty() ? "." : folder;
  if (::stat(name.c_str(), &info) == 0 && (info.st_mode & S_IWGRP) != 0) return 0664;
  return 0644;
}

int ReadFileRange(const std::string& name, std::uint64_t offset, std::size_t size, std::string& bytes) {
  bytes.clear();
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  int fd;
  do {
    fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NameFailure(name);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return error::kBadFileMode;
  }
  bytes.resize(size);
  std::size_t got = 0;
  int failure = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, size - got, static_cast<off_t>(offset + got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) failure = LastErrno();
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  return failure;
}

int WriteFileRange(const std::string& name, std::uint64_t offset, const std::string& bytes) {
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(name)) return error::kPermissionDenied;
  // A FIFO without a reader would fail the open with another error: what
  // is no regular file is named so before the open (and again after it).
  struct stat named {};
  if (::stat(name.c_str(), &named) == 0 && !S_ISREG(named.st_mode)) return error::kBadFileMode;
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NameFailure(name);
  struct stat info {};
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return error::kBadFileMode;
  }
  std::size_t done = 0;
  int failure = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::pwrite(fd, bytes.data() + done, bytes.size() - done, static_cast<off_t>(offset + done));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      failure = LastErrno();
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  if (failure == 0 && ::fsync(fd) != 0) failure = LastErrno();
  ::close(fd);
  return failure;
}

int CopyFileMode(const std::string& model, const std::string& name) {
  if (const int fault = DueFault()) return fault;
  struct stat old {};
  if (::stat(model.c_str(), &old) != 0) return NameFailure(model);
  struct stat now {};
  if (::stat(name.c_str(), &now) != 0) return NameFailure(name);
  // The group first: changing it may clear the set-group bit.
  if (now.st_gid != old.st_gid && ::chown(name.c_str(), static_cast<uid_t>(-1), old.st_gid) != 0) {
    // Not a group of this user: the folder's own rules decide.
  }
  if (::chmod(name.c_str(), old.st_mode & 07777) != 0) return NameFailure(name);
  return 0;
}

namespace {

int ReplaceWithMode(const std::string& name, const std::string& contents, bool sync, bool ownerOnly) {
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(name)) return error::kPermissionDenied;
  const std::string temporary = name + ".new";
  const auto slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  // Whatever a failed save left, or a link someone put in its place.
  ::unlink(temporary.c_str());
  const mode_t mode = ownerOnly ? 0600 : NewFileMode(folder);
  int fd;
  do {
    fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return NameFailure(temporary);
  // An injected fault stands for the write that fails (a full disk).
  int failure = NoTornWrite(DueFault());
  if (failure == 0) failure = WriteAll(fd, contents.data(), contents.size());
  // The mode whatever the umask; if it cannot be set, the umask's
  // narrower one stays, which is no failure.
  if (failure == 0 && ::fchmod(fd, mode) != 0) {
  }
  if (failure == 0 && sync && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failure = LastErrno();
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = LastErrno();
  if (failure == 0 && ::rename(temporary.c_str(), name.c_str()) != 0) failure = LastErrno();
  if (failure != 0) ::unlink(temporary.c_str());
  return failure;
}

}  // namespace

int ReplaceWholeFile(const std::string& name, const std::string& contents, bool sync) {
  return ReplaceWithMode(name, contents, sync, false);
}

int ReplaceOwnerOnlyFile(const std::string& name, const std::string& contents) {
  return ReplaceWithMode(name, contents, true, true);
}

int SyncFile(int number) {
  if (const int fault = NoTornWrite(DueFault(FaultKind::SyncFile))) return fault;
  OpenFileRecord* file = Record(number);
  if (!file) return error::kBadFileNumber;
  // Held output first: a sync covers everything written so far.
  if (!file->output.empty()) {
    if (const int failure = FlushHeldOutput(*file)) return failure;
  }
  if (file->printer) return 0;
  if (::fsync(file->fd) != 0) {
    if (errno == EINVAL || errno == EROFS) return 0;  // not a disk file
    return LastErrno();
  }
  return 0;
}

int SetFileLength(int number, long long length) {
  if (const int fault = DueFault()) return fault;
  OpenFileRecord* file = nullptr;
  if (const int failure = Expect(number, FileMode::Random, file)) return failure;
  if (length < 0) return error::kBadRecordNumber;
  if (file->readOnly) return error::kPermissionDenied;
  int result;
  do {
    result = ::ftruncate(file->fd, static_cast<off_t>(length));
  } while (result != 0 && errno == EINTR);
  if (result != 0) return LastErrno();
  RandomCopy& copy = *file->copy;
  if (copy.held && length > kCacheLimit) {
    copy.held = false;
    copy.bytes = {};
  } else if (copy.held) {
    copy.bytes.resize(static_cast<std::size_t>(length), 0);
  }
  return 0;
}

int AppendToFile(const std::string& name, const std::string& bytes, bool sync, long long& lengthBefore) {
  lengthBefore = 0;
  const int fault = DueFault(FaultKind::Append);
  if (fault != 0 && fault != kFaultTornWrite) return fault;
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(name)) return error::kPermissionDenied;
  const auto slash = name.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : name.substr(0, slash + 1);
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC,
                NewFileMode(folder));
  } while (fd < 0 && errno == EINTR);
  if (fd < 0 && errno == EISDIR) return error::kPathFileAccess;
  if (fd < 0) return errno == ENXIO ? error::kBadFileMode : NameFailure(name);
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = LastErrno();
  } else if (S_ISDIR(info.st_mode)) {
    failure = error::kPathFileAccess;
  } else if (!S_ISREG(info.st_mode)) {
    failure = error::kBadFileMode;  // a FIFO, device or socket
  }
  if (failure == 0) {
    lengthBefore = static_cast<long long>(info.st_size);
    if (fault == kFaultTornWrite) {
      (void)WriteAll(fd, bytes.data(), bytes.size() / 2);
      ::kill(::getpid(), SIGKILL);
    }
    failure = WriteAll(fd, bytes.data(), bytes.size());
    if (failure == 0 && sync && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) failure = LastErrno();
    // All or nothing: what a failed write added goes again.
    if (failure != 0) (void)::ftruncate(fd, static_cast<off_t>(lengthBefore));
  }
  if (::close(fd) != 0 && failure == 0 && errno != EINTR) failure = LastErrno();
  return failure;
}

std::string OpenFailureText(const std::string& name, int number) {
  if (number == error::kPathFileAccess) return name + " is a folder, not a file";
  if (number == error::kBadFileMode) return name + " is not a regular file (a FIFO, device or socket)";
  return name + ": " + ErrorDescription(number);
}

Status ReadFileText(const std::string& name, std::size_t maxBytes, std::string& contents) {
  std::string bytes;
  const std::size_t limit = maxBytes == static_cast<std::size_t>(-1) ? maxBytes : maxBytes + 1;
  if (const int failure = ReadWholeFile(name, bytes, limit)) return Status::Error(OpenFailureText(name, failure), failure);
  if (bytes.size() > maxBytes) {
    return Status::Error(name + " is larger than " + std::to_string(maxBytes) + " bytes", error::kBadRecordLength);
  }
  contents = std::move(bytes);
  return Status::Ok();
}

void SetReadOnlyFolder(const std::string& folder) {
  std::string normal = folder.empty() ? "" : std::filesystem::path(folder).lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  Files().readOnlyFolder = normal;
}

const std::string& ReadOnlyFolder() { return Files().readOnlyFolder; }

bool InReadOnlyFolder(const std::string& name) {
  const std::string& folder = Files().readOnlyFolder;
  if (folder.empty() || name.empty()) return false;
  const std::string normal = std::filesystem::path(name).lexically_normal().string();
  if (normal.compare(0, folder.size(), folder) != 0) return false;
  return normal.size() == folder.size() || normal[folder.size()] == '/';
}

int TruncateFile(const std::string& name, long long length) {
  if (const int fault = NoTornWrite(DueFault())) return fault;
  if (name.empty() || name.find('\0') != std::string::npos) return error::kBadFileName;
  if (InReadOnlyFolder(name)) return error::kPermissionDenied;
  int fd;
  do {
    fd = ::open(name.c_str(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return errno == ENXIO ? error::kBadFileMode : NameFailure(name);
  struct stat info {};
  int failure = 0;
  if (::fstat(fd, &info) != 0) {
    failure = LastErrno();
  } else if (!S_ISREG(info.st_mode)) {
    failure = error::kBadFileMode;
  } else if (::ftruncate(fd, static_cast<off_t>(length)) != 0 || ::fsync(fd) != 0) {
    failure = LastErrno();
  }
  ::close(fd);
  return failure;
}

long long FileSizeOf(const std::string& name) {
  struct stat info {};
  if (name.empty() || ::lstat(name.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return -1;
  return static_cast<long long>(info.st_size);
}

int AppendToFile(const std::string& name, const std::string& bytes) {
  if (LinksOutsideInstallation(name)) return error::kPermissionDenied;
  long long lengthBefore = 0;
  return AppendToFile(name, bytes, true, lengthBefore);
}

bool FaultPending() { return Files().faultCountdown > 0; }

void InjectFault(int nthOperation, int errorNumber, FaultKind kind) {
  auto& state = Files();
  state.faultCountdown = nthOperation > 0 ? nthOperation : 0;
  state.faultError = errorNumber;
  state.faultKind = kind;
}

std::string TemporaryFile::Folder() {
  const char* folder = std::getenv("TMPDIR");
  return folder != nullptr && *folder != '\0' ? folder : "/tmp";
}

int TemporaryFile::Make(const std::string& prefix) {
  if (!path_.empty()) {
    ::unlink(path_.c_str());
    path_.clear();
  }
  std::string folder = Folder();
  if (folder.back() != '/') folder += '/';
  std::string name = folder + prefix + "XXXXXX";
  if (name.find('\0') != std::string::npos) return error::kBadFileName;
  int fd;
  do {
    fd = ::mkostemp(name.data(), O_CLOEXEC);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return ErrorFromErrno(errno);
  ::close(fd);
  path_ = name;
  return 0;
}

TemporaryFile::~TemporaryFile() {
  if (!path_.empty()) ::unlink(path_.c_str());
}

}  // namespace cashbook::platform
