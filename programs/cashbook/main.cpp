// The cashbook executable: starts the package on an installation, in the
// terminal or headless from a key script.

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

#include "common/closed_years.h"
#include "common/company_lock.h"
#include "common/data_files.h"
#include "common/demo_installation.h"
#include "common/installation.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/statement_import.h"
#include "common/year_end_guard.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/escaped_text.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "platform/output_target.h"
#include "platform/printer.h"
#include "platform/snapshot.h"
#include "platform/terminal.h"
#include "programs/cashbook/options.h"
#include "programs/cashbook/runner.h"
#include "programs/cashbook/batch_reports.h"
#include "programs/cashbook/mtd_itsa_commands.h"
#include "programs/cashbook/mtd_options.h"
#include "programs/cashbook/mtd_vat_commands.h"
#include "programs/vatwork/mtd_vat.h"
#include "programs/setuppgm/setup_command.h"
#include "programs/txentry/post_file.h"
#include "common/schedule.h"

namespace {

using namespace cashbook;
namespace fs = std::filesystem;

std::string DefaultHome(bool demo) {
  const char* dataHome = std::getenv("XDG_DATA_HOME");
  fs::path base;
  if (dataHome != nullptr && *dataHome != '\0') {
    base = dataHome;
  } else {
    const char* home = std::getenv("HOME");
    base = fs::path(home != nullptr ? home : ".") / ".local" / "share";
  }
  return (base / (demo ? "cashbook-demo" : "cashbook")).string();
}

void AppendScreen(const std::string& file) {
  if (file.empty()) return;
  int fd = -1;
  platform::OutputCheck check;
  int failure = platform::OpenOutputFile(file, platform::OutputMode::Append, fd, check);
  if (failure == 0) {
    failure = platform::WriteAll(fd, platform::RenderScreenText(platform::Video()) + "\f\n");
    if (const int closed = platform::CloseOutputFile(fd); failure == 0) failure = closed;
  }
  // The run goes on; its caller learns that the file is not whole.
  if (failure != 0) {
    std::cerr << "cashbook: cannot write the screen file " << platform::EscapedForMessage(file) << ": "
              << (failure == platform::kOutputRefused ? check.Text() : platform::ErrorDescription(failure)) << "\n";
  }
}

// The program a link named after it starts (e.g. a link BKVERIFY), or "".
std::string ProgramOfLinkName(const char* argv0) {
  std::string name = fs::path(argv0).filename().string();
  for (char& c : name) c = static_cast<char>(std::toupper(c));
  if (name == "CASHBOOK") return "";
  return FindProgram(name) != nullptr ? name : "";
}

// --import-statement: matches a bank statement file to the books of one
// bank account without a screen, marks the certain matches and prints the
// summary.  The company is locked as for the reconciliation.
int ImportStatement(const Options& options) {
  // No key reaches a batch run: a file error dialog ends it at once.
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::vector<platform::ScriptItem>{}));
  if (const Status prepared = PrepareSharedState(options.company + 1, "9"); !prepared) {
    std::cerr << "cashbook: " << prepared.text() << "\n";
    return platform::kExitUsage;
  }
  if (const Status locked = LockCompanyForProgram("BKVERIFY"); !locked) {
    std::cerr << "cashbook: " << locked.text() << "\n";
    return platform::kExitCompanyInUse;
  }
  // As with --run: nothing is marked on half-rebuilt files.
  const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("BKVERIFY");
  if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
    ReleaseCompanyLock();
    std::cerr << "cashbook: " << notice.text << "\n";
    return platform::kExitYearEndInterrupted;
  }
  int status = platform::kExitRuntimeError;
  try {
    status = ImportStatementCommand(options.importStatement, options.account, options.profile, std::cout, std::cerr,
                                    options.unmatchedOut);
  } catch (const platform::ScriptExhausted&) {
    std::cerr << "cashbook: a data file could not be read or written; nothing more was marked\n";
  } catch (const platform::RuntimeError& runtimeError) {
    std::cerr << "cashbook: run-time error " << runtimeError.number << ": " << runtimeError.message << "\n";
  }
  platform::CloseAllFiles();
  ReleaseCompanyLock();
  return status;
}

// Company N made ready for a batch posting as for the posting program:
// the SharedState, the company lock (held until the caller releases it),
// no posting onto the half-rebuilt files of an interrupted year end, and
// a console whose only key is Abort (a file error on the way is answered
// so: there is nobody to ask) with the system's time of day for the audit
// log's lines and, with `today`, the system's date.  Returns 0, or the
// exit status with the message on standard error.
int PrepareBatchPosting(const Options& options, bool today) {
  if (const Status prepared = PrepareSharedState(options.company + 1, "8"); !prepared) {
    std::cerr << "cashbook: " << prepared.text() << "\n";
    return platform::kExitUsage;
  }
  if (const Status locked = LockCompanyForProgram("TXENTRY"); !locked) {
    std::cerr << "cashbook: " << locked.text() << "\n";
    return platform::kExitCompanyInUse;
  }
  const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("TXENTRY");
  if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
    ReleaseCompanyLock();
    std::cerr << "cashbook: " << notice.text << "\n";
    return platform::kExitYearEndInterrupted;
  }
  std::vector<platform::ScriptItem> abort;
  (void)platform::ParseKeyScript("A", abort);  // a script of one plain key is always good
  auto console = std::make_unique<platform::HeadlessConsole>(std::move(abort));
  console->SetTimeOfDay(platform::SystemTimeOfDay());
  if (today) console->SetToday(platform::SystemDate());
  platform::InstallConsole(std::move(console));
  return platform::kExitNormal;
}

// --post FILE: the entries of a CSV file posted to company N.
int PostCommand(const Options& options) {
  if (const int refused = PrepareBatchPosting(options, false)) return refused;
  const int status = txentry::PostFileCommand(options.postFile, std::cout, std::cerr, options.postedBefore);
  ReleaseCompanyLock();
  return status;
}

// --post-due: the standing orders and direct debits due up to --until (or
// today) posted to company N.
int PostDueCommandLine(const Options& options) {
  if (const int refused = PrepareBatchPosting(options, true)) return refused;
  CalendarDate until;
  if (!options.until.empty()) ParseIsoDate(options.until, until);
  const int status = PostDueCommand(until, std::cout, std::cerr);
  ReleaseCompanyLock();
  return status;
}

int Run(const Options& options, const std::string& linkProgram) {
  std::string first = "CASHBOOK";
  if (!linkProgram.empty()) {
    // Started by its own name: the shared state was not filled by the
    // menu, so the program goes straight to the main menu.
    first = linkProgram;
  } else if (!options.runProgram.empty()) {
    if (FindProgram(options.runProgram) == nullptr) {
      std::cerr << "cashbook: no program " << platform::EscapedForMessage(options.runProgram)
                << " in this installation\n";
      return platform::kExitUsage;
    }
    if (!options.year.empty()) {
      // A closed year is read in its backup: nothing there is written,
      // so no lock is taken and no interrupted year end stands in the way.
      YearOpening opening = YearOpening::NoCompany;
      const Status prepared = PrepareYearState(options.company + 1, options.runCode, options.year, opening);
      switch (opening) {
        case YearOpening::Current: break;
        case YearOpening::Closed: return RunPackage(options.runProgram);
        case YearOpening::NoCompany:
        case YearOpening::UnknownYear:
          std::cerr << "cashbook: " << prepared.text() << "\n";
          return platform::kExitUsage;
        case YearOpening::DamagedBackup:
          std::cerr << "cashbook: " << prepared.text() << "\n";
          return platform::kExitRuntimeError;
      }
    }
    if (const Status prepared = PrepareSharedState(options.company + 1, options.runCode); !prepared) {
      std::cerr << "cashbook: " << prepared.text() << "\n";
      return platform::kExitUsage;
    }
    if (ProgramWritesCompany(options.runProgram)) {
      if (const Status writable = CompanyFilesWritable(); !writable) {
        std::cerr << "cashbook: " << options.runProgram << " cannot run: " << writable.text() << "\n";
        return platform::kExitRuntimeError;
      }
    }
    // A batch run that writes the company's files takes its lock as the
    // main menu would, so that it never runs beside a bookkeeper's program.
    if (const Status locked = LockCompanyForProgram(options.runProgram); !locked) {
      std::cerr << "cashbook: " << locked.text() << "\n";
      return platform::kExitCompanyInUse;
    }
    // The company record as it is now that the lock is held.
    if (const Status prepared = PrepareSharedState(options.company + 1, options.runCode); !prepared) {
      ReleaseCompanyLock();
      std::cerr << "cashbook: " << prepared.text() << "\n";
      return platform::kExitUsage;
    }
    // As in the main menu: no program writes over half-rebuilt files.
    const InterruptedYearEndNotice notice = CheckInterruptedYearEnd(options.runProgram);
    if (notice.verdict == InterruptedYearEndVerdict::Refuse) {
      ReleaseCompanyLock();
      std::cerr << "cashbook: " << notice.text << "\n";
      return platform::kExitYearEndInterrupted;
    }
    if (notice.verdict == InterruptedYearEndVerdict::Warn) std::cerr << "cashbook: warning: " << notice.text << "\n";
    first = options.runProgram;
  }
  return RunPackage(first);
}

// File arguments are relative to where the command was given; the
// package itself runs inside the installation folder.
void MakePathsAbsolute(Options& options) {
  for (std::string* path : {&options.home, &options.keysFile, &options.screenOut,
                            &options.printerOut, &options.importStatement, &options.postFile,
                            &options.unmatchedOut, &options.report.output, &options.itsa.output}) {
    // "--output -" is standard output.
    if ((path == &options.report.output || path == &options.itsa.output) && *path == "-") continue;
    if (!path->empty()) *path = fs::absolute(*path).string();
  }
}

// No output of this run lands on the installation's own files, and a
// screen file that cannot be written is said now, not found empty
// afterwards.  Returns 0 or the exit status, with the message said.
int CheckRunOutputs(const Options& options) {
  ProtectInstallationFiles(options.home);
  for (const std::string* output : {&options.printerOut, &options.screenOut}) {
    if (output->empty()) continue;
    const platform::OutputCheck check = platform::CheckOutputTarget(*output, platform::OutputKind::File);
    if (check.Refused()) {
      std::cerr << "cashbook: not written: " << check.Text() << "\n";
      return platform::kExitCannotWrite;
    }
  }
  if (!options.screenOut.empty()) {
    // Opened (made when missing) as each screen is later appended to it.
    int fd = -1;
    platform::OutputCheck check;
    int failure = platform::OpenOutputFile(options.screenOut, platform::OutputMode::Append, fd, check);
    if (failure == 0) failure = platform::CloseOutputFile(fd);
    if (failure != 0) {
      std::cerr << "cashbook: cannot write the screen file " << platform::EscapedForMessage(options.screenOut)
                << ": " << (failure == platform::kOutputRefused ? check.Text() : platform::ErrorDescription(failure))
                << "\n";
      return platform::kExitUsage;
    }
  }
  return platform::kExitNormal;
}

// The key script is checked whole before anything starts (or changes);
// it is then read as a stream, so that a script of any size runs in
// constant memory.
int OpenKeyScript(const Options& options, platform::KeyScriptStream& script) {
  if (!options.headless) return platform::kExitNormal;
  if (const Status opened = script.Open(options.keysFile); !opened) {
    std::cerr << "cashbook: " << opened.text() << "\n";
    return platform::kExitUsage;
  }
  if (const Status checked = script.Check(); !checked) {
    std::cerr << "cashbook: key script: " << checked.text() << "\n";
    return platform::kExitUsage;
  }
  return platform::kExitNormal;
}

int MakeDemoWhenMissing(const Options& options) {
  if (!options.demo || fs::exists(fs::path(options.home) / "CONTROL")) return platform::kExitNormal;
  std::cerr << "Creating the demo installation in " << options.home << " ...\n";
  if (const Status built = BuildDemoInstallation(options.home, 600, 1); !built) {
    std::cerr << "cashbook: " << built.text() << "\n";
    return platform::kExitRuntimeError;
  }
  return platform::kExitNormal;
}

// A home made for this run is removed again when it is left empty (the
// main menu's offer of a new installation answered N).  A folder that
// cannot be removed is left with a warning; the run has ended as it has.
struct RemoveIfUnused {
  std::string folder;
  ~RemoveIfUnused() {
    std::error_code ignored;
    if (folder.empty() || !fs::is_empty(folder, ignored)) return;
    if (const int failure = platform::RemoveFolder(folder)) {
      std::cerr << "cashbook: warning: the unused folder " << folder
                << " could not be removed: " << platform::ErrorDescription(failure) << "\n";
    }
  }
};

// The package runs inside the installation folder.  A home without an
// installation: the main menu offers to make one there, so the folder
// itself is made now (and noted in `made` for removal when unused).
int EnterInstallation(const Options& options, RemoveIfUnused& made) {
  const bool listOrRestore = options.listBackups || !options.restore.empty();
  if ((listOrRestore || !options.importStatement.empty() || !options.postFile.empty() || options.postDue ||
       options.mtdVat.Given() || options.itsa.command != itsa::Command::kNone) &&
      !HasInstallation(options.home)) {
    std::cerr << "cashbook: there is no installation in " << options.home << "\n";
    return platform::kExitUsage;
  }
  std::error_code code;
  if (!fs::exists(options.home, code)) {
    if (const int failure = platform::MakeFolders(options.home)) {
      std::cerr << "cashbook: cannot create " << options.home << ": " << platform::ErrorDescription(failure) << "\n";
      return platform::kExitRuntimeError;
    }
    made.folder = options.home;
  }
  fs::current_path(options.home, code);
  if (code) {
    std::cerr << "cashbook: cannot enter " << options.home << ": " << code.message() << "\n";
    return platform::kExitRuntimeError;
  }
  // The installation's own files, now that its folder is known for sure.
  ProtectInstallationFiles();
  return platform::kExitNormal;
}

// --mtd-itsa-update and --mtd-businesses: the connection is opened only
// when a call is to be made (never for --dry-run).
int ItsaCommand(const Options& options) {
  mtd::ConnectionOptions connection = options.itsa.connection;
  connection.home = options.home;
  connection.company = options.company;
  return itsa::RunCommand(options.itsa, options.company, std::cout, std::cerr,
                          [&](std::unique_ptr<mtd::Connection>& opened) {
                            return mtd::OpenConnection(connection, opened);
                          });
}

// The commands that run without a console: year-end backups listed or put
// back, statement import, postings, checks and reports.  Their exit
// status, or none when the options ask for none of them.
std::optional<int> RunBatchCommand(const Options& options) {
  if (options.listBackups) return ListBackupsCommand(std::cout);
  if (!options.restore.empty()) return RestoreBackupCommand(options.restore, std::cout, std::cerr);
  if (!options.importStatement.empty()) return ImportStatement(options);
  if (!options.postFile.empty()) return PostCommand(options);
  if (options.postDue) return PostDueCommandLine(options);
  if (options.mtdVat.Given()) {
    // The question before a return is sent needs someone who sees the
    // boxes and can answer: a terminal on both sides.
    const bool terminal = platform::OnTerminal();
    return RunMtdVatCommand(options.mtdVat, std::cout, std::cerr, terminal ? &std::cin : nullptr);
  }
  if (options.itsa.command != itsa::Command::kNone) return ItsaCommand(options);
  if (options.mtd.login) return MtdLoginCommand(options.home, options.company, options.mtd, std::cout, std::cerr);
  if (options.check) return RunCheckCommand(options.company, std::cout, std::cerr, options.year);
  if (!options.report.name.empty()) return RunReportCommand(options.report, std::cout, std::cerr);
  return std::nullopt;
}

// The overrides of the settings file and the console of a run of the
// package: the terminal, or the key script of a headless run.
int InstallRunConsole(const Options& options, std::unique_ptr<platform::KeyScriptStream> script) {
  // The screens reach HMRC at the addresses the command line gives.
  mtdvat::ScreenConnectionSettings().options = options.mtdVat.connection;
  if (options.mono) {
    platform::SetAdapter(false);
    SetMonochromeOverride(true);
  }
  if (!options.printerOut.empty()) SetPrinterOverride(options.printerOut);
  if (options.headless) {
    if (options.printerOut.empty()) {
      // A run without a terminal says on standard error too that the
      // settings' printer output is not used.
      const std::string notice = IgnoredPrinterOutputNotice(LoadInstallationSettings());
      if (!notice.empty()) std::cerr << "cashbook: " << notice << "\n";
    }
    auto console = std::make_unique<platform::HeadlessConsole>();
    console->SetScriptStream(std::move(script));
    if (options.dateGiven) console->SetToday(options.date);
    const std::string screenOut = options.screenOut;
    console->SetScreenSink([screenOut] { AppendScreen(screenOut); });
    platform::InstallConsole(std::move(console));
    return platform::kExitNormal;
  }
  if (!platform::OnTerminal()) {
    std::cerr << "cashbook: needs a terminal (or --headless --keys FILE)\n";
    return platform::kExitUsage;
  }
  platform::InstallConsole(std::make_unique<platform::TerminalConsole>());
  platform::InstallTerminalSignalHandlers();
  return platform::kExitNormal;
}

// Runs the package on the installed console until it ends, and gives the
// terminal back before anything is reported.
int RunOnConsole(const Options& options, const char* argv0) {
  const std::string linkProgram = ProgramOfLinkName(argv0);
  int status = platform::kExitNormal;
  std::string report;
  try {
    status = Run(options, linkProgram);
  } catch (const platform::PackageEnd& end) {
    status = end.status;
  } catch (const platform::RuntimeError& runtimeError) {
    status = platform::kExitRuntimeError;
    report = "cashbook: run-time error " + std::to_string(runtimeError.number) + ": " +
             runtimeError.message;
  } catch (const platform::ScriptExhausted&) {
    status = platform::kExitScriptExhausted;
    report = "cashbook: the key script ran out while the program waited for a key";
  } catch (const platform::ChainRequest& chain) {
    status = platform::kExitRuntimeError;
    report = "cashbook: chain to " + chain.program + " outside a program";
  }
  platform::CloseAllFiles();
  // Print commands fed by the last print runs finish their work.
  platform::WaitForPrintCommands();
  if (options.headless) AppendScreen(options.screenOut);
  platform::CurrentConsole().Shutdown();
  if (!report.empty()) std::cerr << report << "\n";
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (const Status parsed = ParseOptions(argc, argv, options); !parsed) {
    std::cerr << "cashbook: " << parsed.text() << "\n";
    WriteUsage(std::cerr);
    return platform::kExitUsage;
  }
  if (options.help) {
    WriteHelp(std::cout);
    return platform::kExitNormal;
  }
  if (options.version) {
    std::cout << "cashbook " << PackageVersion() << "\n";
    return platform::kExitNormal;
  }
  if (options.home.empty()) options.home = DefaultHome(options.demo);
  MakePathsAbsolute(options);
  if (const int refused = CheckRunOutputs(options)) return refused;
  auto script = std::make_unique<platform::KeyScriptStream>();
  if (const int refused = OpenKeyScript(options, *script)) return refused;
  if (const int failed = MakeDemoWhenMissing(options)) return failed;
  if (!options.setup.empty()) return SetupCommand(options.home, options.setup, std::cout, std::cerr);

  RemoveIfUnused removeIfUnused;
  if (const int refused = EnterInstallation(options, removeIfUnused)) return refused;
  if (const std::optional<int> status = RunBatchCommand(options)) return *status;
  if (const int refused = InstallRunConsole(options, std::move(script))) return refused;
  return RunOnConsole(options, argv[0]);
}
