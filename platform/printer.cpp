#include "platform/printer.h"

#include <fcntl.h>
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

#include "platform/files.h"
#include "platform/pdf_writer.h"
#include "platform/print_document.h"

namespace cashbook::platform {
namespace {

PrinterSetting& Setting() {
  static PrinterSetting setting;
  return setting;
}

// A PDF print run being gathered: its spool file and the PDF it becomes.
struct PdfRun {
  int fd = -1;
  std::string spool;
  std::string target;
};
std::vector<PdfRun>& PdfRuns() {
  static std::vector<PdfRun> runs;
  return runs;
}

std::string& PrintRunName() {
  static std::string name = "PRINT";
  return name;
}

std::string& LastFile() {
  static std::string file;
  return file;
}

// Process ids of the print commands not yet waited for.
std::vector<pid_t>& Commands() {
  static std::vector<pid_t> commands;
  return commands;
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

int OpenAppended(const std::string& path, int& fd) {
  fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) {
    const int number = ErrorFromErrno(errno);
    fd = -1;
    return number;
  }
  return 0;
}

// A new file in the folder, named by the program and the date and time; a
// second run in the same second gets "-2", "-3" ... appended.  A missing
// folder is made first (a new installation's PRINTOUT, or one the user
// removed).  `created` receives its name, which is also the run's last file.
int OpenInFolder(const std::string& folder, int& fd, const std::string& extension, std::string& created) {
  std::error_code failure;
  if (!std::filesystem::is_directory(folder, failure)) {
    std::filesystem::create_directories(folder, failure);
  }
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
  std::string prefix = folder;
  if (!prefix.empty() && prefix.back() != '/') prefix += '/';
  prefix += PrintRunName() + "-" + stamp;
  for (int attempt = 1; attempt <= 1000; ++attempt) {
    const std::string path = prefix + (attempt == 1 ? "" : "-" + std::to_string(attempt)) + extension;
    fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd >= 0) {
      created = path;
      LastFile() = path;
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

// Starts the command with its standard input reading from a pipe and
// returns the pipe's writing end.
int OpenCommand(const std::string& command, int& fd) {
  fd = -1;
  // A command that ends early must turn the next write into an error the
  // printer error box can offer to retry, not end this program.
  ::signal(SIGPIPE, SIG_IGN);
  ReapEndedCommands();
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return ErrorFromErrno(errno);
  const pid_t pid = ::fork();
  if (pid < 0) {
    const int number = ErrorFromErrno(errno);
    ::close(ends[0]);
    ::close(ends[1]);
    return number;
  }
  if (pid == 0) {
    // The child: the pipe is its input, its output is discarded, and it
    // keeps none of this program's files.
    ::dup2(ends[0], STDIN_FILENO);
    const int null = ::open("/dev/null", O_WRONLY);
    if (null >= 0) {
      ::dup2(null, STDOUT_FILENO);
      ::dup2(null, STDERR_FILENO);
    }
    const long limit = std::min(::sysconf(_SC_OPEN_MAX), 65536L);
    for (int other = 3; other < limit; ++other) ::close(other);
    ::signal(SIGPIPE, SIG_DFL);
    ::execl("/bin/sh", "sh", "-c", command.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(ends[0]);
  Commands().push_back(pid);
  fd = ends[1];
  return 0;
}

// A PDF run: the bytes go to a spool file next to the PDF, which is drawn
// when the device closes.  In a folder the PDF's name is reserved at once
// (an empty file) so that two runs never get the same one.
int OpenPdf(const PrinterSetting& setting, int& fd) {
  PdfRun run;
  if (setting.kind == PrinterSetting::PdfFolder) {
    int reserved = -1;
    if (const int failure = OpenInFolder(setting.target, reserved, ".pdf", run.target)) return failure;
    ::close(reserved);
  } else {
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
  std::string bytes;
  int failure = 0;
  {
    const int in = ::open(run.spool.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return ErrorFromErrno(errno);
    char buffer[65536];
    for (;;) {
      const ssize_t got = ::read(in, buffer, sizeof buffer);
      if (got < 0 && errno == EINTR) continue;
      if (got < 0) failure = ErrorFromErrno(errno);
      if (got <= 0) break;
      bytes.append(buffer, static_cast<std::size_t>(got));
    }
    ::close(in);
  }
  ::unlink(run.spool.c_str());
  if (failure) return failure;
  std::string pdf;
  std::string error;
  if (!RenderPdf(ReadPrintedPages(bytes, GetPrinterCodes()), pdf, error)) return error::kDeviceIo;
  // Written beside the PDF and renamed over it, so that a reader never
  // sees half a file.
  const std::string temporary = run.target + ".new";
  const int out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return ErrorFromErrno(errno);
  std::size_t written = 0;
  while (written < pdf.size()) {
    const ssize_t put = ::write(out, pdf.data() + written, pdf.size() - written);
    if (put < 0 && errno == EINTR) continue;
    if (put <= 0) {
      failure = ErrorFromErrno(errno);
      break;
    }
    written += static_cast<std::size_t>(put);
  }
  if (::close(out) != 0 && !failure) failure = ErrorFromErrno(errno);
  if (!failure && ::rename(temporary.c_str(), run.target.c_str()) != 0) failure = ErrorFromErrno(errno);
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

void SetPrinterSetting(const PrinterSetting& setting) { Setting() = setting; }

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

int ClosePrinterDevice(int fd) {
  int failure = 0;
  if (fd >= 0 && ::close(fd) != 0 && errno != EINTR) failure = ErrorFromErrno(errno);
  auto& runs = PdfRuns();
  const auto run = std::find_if(runs.begin(), runs.end(), [fd](const PdfRun& each) { return each.fd == fd; });
  if (run == runs.end()) return failure;
  const PdfRun finished = *run;
  runs.erase(run);
  const int drawn = FinishPdf(finished);
  return failure ? failure : drawn;
}

bool PrinterDeviceReady() {
  const PrinterSetting& setting = Setting();
  if (setting.target.empty()) return false;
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

void SetPrintRunName(const std::string& name) { PrintRunName() = name.empty() ? "PRINT" : name; }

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
  }
  return setting.target;
}

void WaitForPrintCommands() {
  for (const pid_t pid : Commands()) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
  }
  Commands().clear();
}

}  // namespace cashbook::platform
