#include "platform/printer.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <vector>

#include "platform/console.h"
#include "platform/files.h"
#include "platform/output_target.h"
#include "platform/pdf_writer.h"
#include "platform/print_document.h"

namespace cashbook::platform {
namespace {

// The print command of the run now open, if any.  A print run at a time
// is open; the run's bytes are kept so that a failed command can be given
// the whole run again.
struct CommandRun {
  pid_t pid = -1;        // -1 once waited for
  int status = 0;        // wait status, once waited for
  int input = -1;        // the pipe's writing end, -1 once closed
  int errors = -1;       // the command's standard error (an unlinked file)
  std::string command;
  std::string sent;      // every byte the command has taken
  std::string pending;   // a write that stalled, and how much of it went
  std::size_t pendingSent = 0;
  std::string failure;   // why it failed, for the printer error box
};

// The file of the folder run now open, removed at its close when nothing
// reached it (a full disk, a run given up before its first line).
struct FolderFile {
  int fd = -1;
  std::string path;
};

// A PDF print run being gathered: its spool file and the PDF it becomes.
struct PdfRun {
  int fd = -1;
  std::string spool;
  std::string target;
};

// Everything this unit keeps, in one place.  The platform lies below the
// program runner's ProgramRunState, so the unit owns its state and says
// what holds for how long.
struct PrinterState {
  // The package's: where the printer's output goes and why it may not go
  // there, set from the settings (the main menu, the settings screen, the
  // command line) and kept for every program until they change.
  PrinterSetting setting;
  std::string refusal;
  // Print commands whose run is over but which may still be working; they
  // are waited for (or ended) when the package ends, whatever program runs
  // then.
  std::vector<pid_t> commands;
  // The running program's (started afresh by SetPrintRunName, which the
  // program runner calls before each program): its name for the files of
  // folder runs, and the last file a run made.
  std::string runName = "PRINT";
  std::string lastFile;
  // The print run open now.  Every run is closed before a program ends
  // (all files are closed before a chain), which leaves these empty.
  CommandRun command;
  FolderFile folder;
  std::vector<PdfRun> pdfRuns;
};

PrinterState& State() {
  static PrinterState state;
  return state;
}

std::string& Refusal() { return State().refusal; }
PrinterSetting& Setting() { return State().setting; }
CommandRun& Current() { return State().command; }
FolderFile& FolderRun() { return State().folder; }
std::vector<PdfRun>& PdfRuns() { return State().pdfRuns; }
std::string& PrintRunName() { return State().runName; }
std::string& LastFile() { return State().lastFile; }
std::vector<pid_t>& Commands() { return State().commands; }

// The process's file mode mask (read by setting it and putting it back).
mode_t CurrentUmask() {
  const mode_t mask = ::umask(022);
  ::umask(mask);
  return mask;
}

std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// Collects print commands that have ended, so that none is left behind.
void ReapEndedCommands() {
  auto& commands = Commands();
  commands.erase(std::remove_if(commands.begin(), commands.end(),
                                [](pid_t pid) {
                                  int status = 0;
                                  return waitpid(pid, &status, WNOHANG) != 0;
                                }),
                 commands.end());
}

// A length of time in milliseconds from the environment variable `name`,
// or `otherwise` when it is not set or not a number from 1 to 600000.
long long MillisecondsFromEnvironment(const char* name, long long otherwise) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return otherwise;
  char* end = nullptr;
  errno = 0;
  const long long milliseconds = std::strtoll(value, &end, 10);
  if (errno != 0 || *end != '\0' || milliseconds < 1 || milliseconds > 600000) return otherwise;
  return milliseconds;
}

// Milliseconds of a monotonic clock.
long long NowMilliseconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Whether the current command has ended (collecting its status), waiting
// at most `milliseconds`.
bool CommandEnded(CommandRun& run, long long milliseconds) {
  if (run.pid < 0) return true;
  const long long deadline = NowMilliseconds() + milliseconds;
  for (;;) {
    int status = 0;
    const pid_t done = ::waitpid(run.pid, &status, WNOHANG);
    if (done == run.pid || (done < 0 && errno == ECHILD)) {
      run.status = done == run.pid ? status : 0;
      run.pid = -1;
      return true;
    }
    if (NowMilliseconds() >= deadline) return false;
    ::usleep(10000);
  }
}

// The first line the command wrote to its standard error.
std::string FirstErrorLine(int fd) {
  if (fd < 0) return "";
  char buffer[256];
  const ssize_t n = ::pread(fd, buffer, sizeof buffer, 0);
  if (n <= 0) return "";
  std::string line(buffer, static_cast<std::size_t>(n));
  const auto end = line.find_first_of("\r\n");
  if (end != std::string::npos) line.resize(end);
  return line;
}

void CloseErrors(CommandRun& run) {
  if (run.errors >= 0) ::close(run.errors);
  run.errors = -1;
}

// Leaves the current command to end by itself; it is waited for when the
// package ends.
void LetGo(CommandRun& run) {
  if (run.input >= 0) ::close(run.input);
  run.input = -1;
  CloseErrors(run);
  if (run.pid > 0) Commands().push_back(run.pid);
  run = CommandRun{};
}

// Starts the command with its standard input reading from a pipe whose
// writing end (non-blocking) becomes `run.input`.
int StartCommand(CommandRun& run) {
  // A command that ends early must turn the next write into an error the
  // printer error box can offer to retry, not end this program.
  ::signal(SIGPIPE, SIG_IGN);
  ReapEndedCommands();
  char errorsName[] = "/tmp/cashbook-print-XXXXXX";
  const int errors = ::mkostemp(errorsName, O_CLOEXEC);
  if (errors >= 0) ::unlink(errorsName);
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) {
    const int number = ErrorFromErrno(errno);
    if (errors >= 0) ::close(errors);
    return number;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int number = ErrorFromErrno(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    if (errors >= 0) ::close(errors);
    return number;
  }
  if (pid == 0) {
    // The child: a process group of its own (so that it and whatever it
    // starts can be ended together), the pipe as its input, its output
    // discarded, its errors kept, and none of this program's files.
    ::setpgid(0, 0);
    ::dup2(ends[0], STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) ::dup2(null, STDOUT_FILENO);
    if (errors >= 0) {
      ::dup2(errors, STDERR_FILENO);
    } else if (null >= 0) {
      ::dup2(null, STDERR_FILENO);
    }
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int other = 3; other < limit; ++other) ::close(other);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", run.command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::setpgid(pid, pid);  // also here, whichever runs first
  ::close(ends[0]);
  ::fcntl(ends[1], F_SETFL, ::fcntl(ends[1], F_GETFL) | O_NONBLOCK);
  run.pid = pid;
  run.status = 0;
  run.input = ends[1];
  run.errors = errors;
  run.pending.clear();
  run.pendingSent = 0;
  run.failure.clear();
  return 0;
}

int OpenCommand(const std::string& command, int& fd) {
  fd = -1;
  CommandRun& run = Current();
  LetGo(run);
  run.command = command;
  if (const int failure = StartCommand(run)) return failure;
  fd = run.input;
  return 0;
}

// Writes to the command's pipe without ever blocking for longer than
// the stall time without progress.
int WriteToCommand(CommandRun& run, const std::string& bytes) {
  std::size_t done = 0;
  if (!run.pending.empty() && run.pending == bytes) done = run.pendingSent;
  run.pending.clear();
  run.pendingSent = 0;
  const long long stall = PrinterStallMilliseconds();
  long long lastProgress = NowMilliseconds();
  while (done < bytes.size()) {
    const ssize_t n = ::write(run.input, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      run.sent.append(bytes, done, static_cast<std::size_t>(n));
      done += static_cast<std::size_t>(n);
      lastProgress = NowMilliseconds();
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      if (errno == EPIPE) run.failure = "The print command has ended";
      return ErrorFromErrno(errno);
    }
    const long long waited = NowMilliseconds() - lastProgress;
    if (waited >= stall) {
      run.pending = bytes;
      run.pendingSent = done;
      run.failure = "The print command takes nothing more";
      return error::kDeviceTimeout;
    }
    pollfd ready{run.input, POLLOUT, 0};
    ::poll(&ready, 1, static_cast<int>(stall - waited));
  }
  return 0;
}

// Every print run's file or folder passes the output rule when it opens
// (platform/output_target.h), whatever was judged when it was set.
int OpenAppended(const std::string& path, int& fd) {
  OutputCheck check;
  const int result = OpenOutputFile(path, OutputMode::Append, fd, check);
  return result == kOutputRefused ? error::kPermissionDenied : result;
}

// A new file in the folder, named by the program and the date and time; a
// second run in the same second gets "-2", "-3" ... appended.  A missing
// folder is made first (a new installation's PRINTOUT, or one the user
// removed).  `created` receives its name, which is also the run's last file.
int OpenInFolder(const std::string& folder, int& fd, const std::string& extension, std::string& created) {
  fd = -1;
  if (CheckOutputTarget(folder, OutputKind::Folder).Refused()) return error::kPermissionDenied;
  std::error_code failure;
  if (!std::filesystem::is_directory(folder, failure)) {
    std::filesystem::create_directories(folder, failure);
  }
  // The console's date and time: a headless run's files are named by its
  // date and fake clock, as its screens are.
  Console& console = CurrentConsole();
  const CalendarDate today = console.Today();
  const long long second = static_cast<long long>(console.TimeOfDay());
  char stamp[48];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02lld%02lld%02lld", today.year, today.month, today.day,
                second / 3600 % 24, second / 60 % 60, second % 60);
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  prefix += PrintRunName() + "-" + stamp;
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string path = prefix + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + extension;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      created = path;
      LastFile() = path;
      FolderRun() = {fd, path};
      return 0;
    }
    if (errno != EEXIST) {
      const int number = ErrorFromErrno(errno);
      fd = -1;
      return number;
    }
  }
  fd = -1;
  return error::kFileAlreadyExists;
}

// A PDF run: the bytes go to a spool file next to the PDF, which is drawn
// when the device closes.  In a folder the PDF's name is reserved at once
// (an empty file) so that two runs never get the same one.
int OpenPdf(const PrinterSetting& setting, int& fd) {
  PdfRun run;
  if (setting.kind == PrinterSetting::PdfFolder) {
    int reserved = -1;
    if (const int failure = OpenInFolder(setting.target, reserved, ".pdf", run.target)) return failure;
    // The reserved name stays, empty, until the PDF is drawn over it.
    FolderRun() = FolderFile{};
    ::close(reserved);
  } else {
    if (CheckOutputTarget(setting.target, OutputKind::File).Refused()) return error::kPermissionDenied;
    run.target = setting.target;
    LastFile() = setting.target;
  }
  std::string pattern = run.target + ".spool-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  fd = ::mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) {
    const int number = ErrorFromErrno(errno);
    if (setting.kind == PrinterSetting::PdfFolder) ::unlink(run.target.c_str());
    fd = -1;
    return number;
  }
  run.fd = fd;
  run.spool = name.data();
  PdfRuns().push_back(run);
  return 0;
}

int FinishPdf(const PdfRun& run) {
  // The PDF replaces the file its name leads to, if the rule still lets
  // it: the name may have become a link since the run began.
  const OutputCheck check = CheckOutputTarget(run.target, OutputKind::File);
  if (check.Refused()) {
    ::unlink(run.spool.c_str());
    return error::kPermissionDenied;
  }
  // Written beside the PDF, in a file of its own making, as it is drawn
  // and renamed over it, so that a reader never sees half a file.
  std::string pattern = check.resolved + ".new-XXXXXX";
  std::vector<char> name(pattern.begin(), pattern.end());
  name.push_back('\0');
  const int out = ::mkostemp(name.data(), O_CLOEXEC);
  if (out < 0) {
    const int number = ErrorFromErrno(errno);
    ::unlink(run.spool.c_str());
    return number;
  }
  ::fchmod(out, 0644 & ~CurrentUmask());
  const std::string temporary = name.data();
  int failure = 0;
  const auto write = [&](std::string_view bytes) {
    std::size_t written = 0;
    while (written < bytes.size()) {
      const ssize_t put = ::write(out, bytes.data() + written, bytes.size() - written);
      if (put < 0 && errno == EINTR) continue;
      if (put <= 0) {
        failure = ErrorFromErrno(errno);
        return false;
      }
      written += static_cast<std::size_t>(put);
    }
    return true;
  };
  const bool drawn = RenderPdfFromFile(run.spool, GetPrinterCodes(), write).ok();
  ::unlink(run.spool.c_str());
  if (!drawn && !failure) failure = error::kDeviceIo;
  if (::close(out) != 0 && !failure) failure = ErrorFromErrno(errno);
  if (!failure && ::rename(temporary.c_str(), check.resolved.c_str()) != 0) failure = ErrorFromErrno(errno);
  if (failure) ::unlink(temporary.c_str());
  return failure;
}

bool Writable(const std::string& path) { return ::access(path.c_str(), W_OK) == 0; }

bool IsDirectory(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string FolderOf(const std::string& path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// The program a command line starts: its first word after any leading
// VARIABLE=value assignments.
std::string CommandProgram(const std::string& command) {
  std::size_t position = 0;
  for (;;) {
    position = command.find_first_not_of(" \t", position);
    if (position == std::string::npos) return "";
    const auto end = command.find_first_of(" \t", position);
    const std::string word = command.substr(position, end == std::string::npos ? std::string::npos : end - position);
    if (word.find('=') == std::string::npos || word.find('/') != std::string::npos) return word;
    if (end == std::string::npos) return "";
    position = end;
  }
}

bool ProgramExists(const std::string& program) {
  if (program.empty()) return false;
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  const std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const auto colon = directories.find(':', start);
    std::string directory = directories.substr(start, colon == std::string::npos ? std::string::npos : colon - start);
    if (directory.empty()) directory = ".";
    const std::string candidate = directory + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0 && !IsDirectory(candidate)) return true;
    if (colon == std::string::npos) return false;
    start = colon + 1;
  }
}

}  // namespace

void SetPrinterSetting(const PrinterSetting& setting) {
  Setting() = setting;
  Refusal().clear();
}

void SetPrinterRefusal(const std::string& reason) { Refusal() = reason; }
const std::string& PrinterRefusal() { return Refusal(); }

const PrinterSetting& GetPrinterSetting() { return Setting(); }

bool ParsePrinterSetting(const std::string& text, PrinterSetting& setting) {
  const auto colon = text.find(':');
  if (colon == std::string::npos) return false;
  std::string kind = Trimmed(text.substr(0, colon));
  std::transform(kind.begin(), kind.end(), kind.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  const std::string target = Trimmed(text.substr(colon + 1));
  if (target.empty()) return false;
  PrinterSetting parsed;
  if (kind == "file") {
    parsed.kind = PrinterSetting::File;
  } else if (kind == "folder") {
    parsed.kind = PrinterSetting::Folder;
  } else if (kind == "command") {
    parsed.kind = PrinterSetting::Command;
  } else if (kind == "pdf") {
    parsed.kind = PrinterSetting::Pdf;
  } else if (kind == "pdffolder") {
    parsed.kind = PrinterSetting::PdfFolder;
  } else {
    return false;
  }
  parsed.target = target;
  setting = parsed;
  return true;
}

int OpenPrinterDevice(int& fd) {
  const PrinterSetting& setting = Setting();
  fd = -1;
  LastFile().clear();
  if (!Refusal().empty()) return error::kPermissionDenied;
  if (setting.target.empty()) return error::kDeviceUnavailable;
  switch (setting.kind) {
    case PrinterSetting::File: {
      const int result = OpenAppended(setting.target, fd);
      if (result == 0) LastFile() = setting.target;
      return result;
    }
    case PrinterSetting::Folder: {
      std::string created;
      return OpenInFolder(setting.target, fd, ".txt", created);
    }
    case PrinterSetting::Command:
      return OpenCommand(setting.target, fd);
    case PrinterSetting::Pdf:
    case PrinterSetting::PdfFolder:
      return OpenPdf(setting, fd);
  }
  return error::kDeviceUnavailable;
}

bool PrinterDeviceReady() {
  const PrinterSetting& setting = Setting();
  if (setting.target.empty() || !Refusal().empty()) return false;
  switch (setting.kind) {
    case PrinterSetting::File:
    case PrinterSetting::Pdf:
      if (IsDirectory(setting.target)) return false;
      if (::access(setting.target.c_str(), F_OK) == 0 && !Writable(setting.target)) return false;
      return Writable(FolderOf(setting.target));
    case PrinterSetting::Folder:
    case PrinterSetting::PdfFolder: {
      // A missing folder is made when the run opens, if its parent allows.
      if (!IsDirectory(setting.target)) {
        std::string parent = setting.target;
        while (parent.size() > 1 && parent.back() == '/') parent.pop_back();
        return Writable(FolderOf(parent));
      }
      return ::access(setting.target.c_str(), W_OK | X_OK) == 0;
    }
    case PrinterSetting::Command:
      return ProgramExists(CommandProgram(setting.target));
  }
  return false;
}

int WritePrinterDevice(int fd, const std::string& bytes) {
  if (fd < 0) return error::kBadFileNumber;
  CommandRun& run = Current();
  if (fd == run.input) return WriteToCommand(run, bytes);
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0) {
      if (errno == EINTR) continue;
      return ErrorFromErrno(errno);
    }
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

int FinishPrinterDevice(int& fd) {
  CommandRun& run = Current();
  if (fd >= 0 && fd != run.input) return 0;  // a file: nothing to finish
  if (fd < 0 && run.command.empty()) return 0;
  if (run.input >= 0) {
    // The end of the input tells the command the run is complete.
    ::close(run.input);
    run.input = -1;
  }
  fd = -1;
  if (!CommandEnded(run, PrinterStallMilliseconds())) {
    run.failure = "The print command has not finished";
    return error::kDeviceTimeout;
  }
  const int status = run.status;
  const bool good = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (good) {
    run.failure.clear();
    return 0;
  }
  run.failure = FirstErrorLine(run.errors);
  if (run.failure.empty()) {
    run.failure = WIFEXITED(status) ? "The print command failed with status " + std::to_string(WEXITSTATUS(status))
                                    : "The print command was ended by signal " + std::to_string(WTERMSIG(status));
  }
  return error::kDeviceFault;
}

int RepeatPrinterDevice(int& fd) {
  CommandRun& run = Current();
  if (run.command.empty()) return error::kBadFileNumber;
  if (run.input >= 0) ::close(run.input);
  run.input = -1;
  CloseErrors(run);
  if (run.pid > 0) {
    // Still running (Retry after "has not finished"): end it first.
    ::kill(-run.pid, SIGTERM);
    if (!CommandEnded(run, 1000)) {
      ::kill(-run.pid, SIGKILL);
      CommandEnded(run, 1000);
    }
  }
  const std::string everything = std::move(run.sent);
  run.sent.clear();
  fd = -1;
  if (const int failure = StartCommand(run)) return failure;
  fd = run.input;
  return WriteToCommand(run, everything);
}

std::string PrinterFailureText() { return Current().failure; }

int ClosePrinterDevice(int fd) {
  CommandRun& run = Current();
  if (fd >= 0 && fd == run.input) {
    LetGo(run);
    return 0;
  }
  FolderFile& folderFile = FolderRun();
  if (fd >= 0 && fd == folderFile.fd) {
    struct stat info {};
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) ::unlink(folderFile.path.c_str());
    folderFile = FolderFile{};
  }
  int failure = 0;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failure = ErrorFromErrno(errno);
  // A PDF run is drawn into its file now.
  auto& runs = PdfRuns();
  const auto pdf = std::find_if(runs.begin(), runs.end(), [fd](const PdfRun& each) { return each.fd == fd; });
  if (pdf == runs.end()) return failure;
  const PdfRun finished = *pdf;
  runs.erase(pdf);
  const int drawn = FinishPdf(finished);
  return failure ? failure : drawn;
}

void SetPrintRunName(const std::string& name) {
  PrintRunName() = name.empty() ? "PRINT" : name;
  LastFile().clear();
}

const std::string& LastPrintFile() { return LastFile(); }

std::string PrinterDestinationText() {
  const PrinterSetting& setting = Setting();
  std::error_code failure;
  const std::string absolute = std::filesystem::absolute(setting.target, failure).string();
  const std::string where = failure || absolute == setting.target ? "" : " (" + absolute + ")";
  switch (setting.kind) {
    case PrinterSetting::File:
      return "the file " + setting.target + where;
    case PrinterSetting::Folder:
      return "the folder " + setting.target + where;
    case PrinterSetting::Command:
      return "the command " + setting.target;
    case PrinterSetting::Pdf:
      return "the PDF file " + setting.target + where;
    case PrinterSetting::PdfFolder:
      return "the PDF folder " + setting.target + where;
  }
  return setting.target;
}

long long PrinterStallMilliseconds() {
  return MillisecondsFromEnvironment("CASHBOOK_PRINT_STALL_MS", kPrinterStallSeconds * 1000LL);
}

long long PrintCommandGraceMilliseconds() {
  return MillisecondsFromEnvironment("CASHBOOK_PRINT_GRACE_MS", kPrintCommandGraceSeconds * 1000LL);
}

void WaitForPrintCommands() {
  CommandRun& run = Current();
  if (run.pid > 0 && run.input >= 0) {
    // A run still open (tests wait for a command that ends by itself):
    // its status is kept for the end of the run.
    CommandEnded(run, PrintCommandGraceMilliseconds());
  }
  if (run.pid > 0 && run.input < 0) LetGo(run);
  const long long grace = PrintCommandGraceMilliseconds();
  const long long deadline = NowMilliseconds() + grace;
  auto& commands = Commands();
  for (int round = 0; round < 3 && !commands.empty(); ++round) {
    commands.erase(std::remove_if(commands.begin(), commands.end(),
                                  [&](pid_t pid) {
                                    for (;;) {
                                      int status = 0;
                                      const pid_t done = ::waitpid(pid, &status, WNOHANG);
                                      if (done != 0) return true;  // ended, or not ours
                                      if (NowMilliseconds() >= deadline + round * 1000LL) return false;
                                      ::usleep(10000);
                                    }
                                  }),
                   commands.end());
    // Still running: a command that does not read its input, or that
    // hangs.  The whole process group goes, the shell and what it started.
    for (const pid_t pid : commands) ::kill(-pid, round == 0 ? SIGTERM : SIGKILL);
  }
  commands.clear();
}

}  // namespace cashbook::platform
