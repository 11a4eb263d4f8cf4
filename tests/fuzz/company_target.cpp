/*
 * Decodes fuzzer bytes into one company's record and data files, then drives the bookkeeping
 * programs over them with scripted answers and aborts when a run misbehaves. FuzzCompany decodes
 * the input and calls RunProgram for each program, which writes a fresh installation, snapshots
 * the scratch folder, runs the program and compares the folder afterwards. The answer structs map
 * the screen being shown to the keys typed next, and an empty answer ends the run. Shared state,
 * console, printer setting and current folder are process-wide, so runs must follow one another
 * and not overlap.
 */
#include "tests/fuzz/company_target.h"

#include <stdlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/itsa_categories.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "common/menu_state.h"
#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/printer.h"
#include "programs/cashbook/runner.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/fuzz/responding_console.h"

namespace cashbook::fuzz {
namespace {

namespace fs = std::filesystem;

// Aborts so that the fuzzer records the input as a crash. The arguments after the condition must
// start with a printf format, and the do/while wrapper makes the macro a single statement, usable
// in an unbraced if.
#define COMPANY_CHECK(condition, ...)                                                    \
  do {                                                                                   \
    if (!(condition)) {                                                                  \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::fprintf(stderr, __VA_ARGS__);                                                 \
      std::fprintf(stderr, "\n");                                                        \
      std::abort();                                                                      \
    }                                                                                    \
  } while (false)

// Upper bounds on the bytes Reader::Section takes for each part of the input. Except for the
// company record they are whole numbers of records, which keeps the files small enough for many
// runs.
constexpr std::size_t kCompanyLimit = CompanyRecord::kSize;
constexpr std::size_t kTransactionLimit = 400 * TranRecord::kSize;
constexpr std::size_t kPageLimit = 200 * PageRecord::kSize;
constexpr std::size_t kUnpresentedLimit = 10 * PageRecord::kSize;
constexpr std::size_t kNominalLimit = 500 * NominalRecord::kSize;
constexpr std::size_t kVatRateLimit = 12 * VatRateRecord::kSize;
constexpr std::size_t kVatControlLimit = 16 * VatControlRecord::kSize;

constexpr const char* kFallbackCode = "FUZZ";
// A second company whose files must come through every run untouched.
constexpr const char* kOtherCode = "OTHR";
// Records of CONTROL count from 1, with the header as record 1, so the input's company is the
// second. CheckFolder turns this into the byte offset (2 - 1) * CompanyRecord::kSize, which relies
// on the header filling a slot of the same size.
constexpr int kCompanyRecord = 2;
constexpr const char* kPrinterFile = "PRINTER.PRN";
constexpr const char* kOutsideFile = "OUTSIDE.TXT";

// The environment is read once and the answer kept. A value that begins with '2' also traces each
// screen message with its answer, in RunOnInstallation.
bool Verbose() {
  static const bool verbose = std::getenv("CASHBOOK_FUZZ_VERBOSE") != nullptr;
  return verbose;
}

bool Contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

std::string Trimmed(const std::string& text) {
  // The explicit length 2 is needed because a plain " \0" literal would end at its NUL and only
  // blanks would be stripped. Record fields may be padded with either.
  const std::size_t first = text.find_first_not_of(std::string(" \0", 2));
  if (first == std::string::npos) return "";
  const std::size_t last = text.find_last_not_of(std::string(" \0", 2));
  return text.substr(first, last - first + 1);
}

// ---------------------------------------------------------------------------
// The input's sections.

struct Reader {
  const std::uint8_t* data;
  std::size_t size;
  std::size_t at = 0;

  // Past the end it returns 0 and does not advance, so a cut-off input decodes as zero options and
  // empty sections instead of being refused.
  std::uint8_t Byte() { return at < size ? data[at++] : 0; }
  std::string Section(std::size_t limit) {
    // The length is two bytes, low byte first: 2C 01 gives 0x2C | 1 << 8 = 300. If only 10 bytes
    // remain, 10 are taken.
    const std::size_t low = Byte();
    const std::size_t length = low | static_cast<std::size_t>(Byte()) << 8;
    // The inner min keeps the subtraction from wrapping round. Bytes over the limit are not
    // skipped: the next section's length is read from where this one stopped.
    const std::size_t taken = std::min({length, limit, size - std::min(at, size)});
    std::string bytes(reinterpret_cast<const char*>(data) + at, taken);
    at += taken;
    return bytes;
  }
};

// The counterpart of Reader::Section. The length has only 16 bits, so a section must stay under
// 65536 bytes to read back whole.
void AppendSection(std::string& out, const std::string& bytes) {
  out += static_cast<char>(bytes.size() & 0xFF);
  out += static_cast<char>((bytes.size() >> 8) & 0xFF);
  out += bytes;
}

template <typename Record>
std::string Bytes(const Record& record) {
  const RecordBytes<Record> bytes = EncodeRecord(record);
  return std::string(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

// ---------------------------------------------------------------------------
// The scratch folder: <scratch>/inst is the installation, beside it a file
// that no program may touch.

const fs::path& ScratchFolder() {
  // The initializer runs once per process, so all runs share one folder and WriteInstallation has
  // to clear the installation itself.
  static const fs::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/cashbook-fuzz-company-XXXXXX";
    // mkdtemp writes the chosen name over the X's in place, so it needs a writable buffer with its
    // own terminating NUL.
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    // An atexit handler cannot capture anything, so the name must be static. It is constructed
    // before the handler is registered, and is therefore destroyed only after the handler has run.
    static const std::string removed = name.data();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed, ignored);
    });
    return fs::path(name.data());
  }();
  return folder;
}

fs::path InstallationFolder() { return ScratchFolder() / "inst"; }

void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing before the check flushes the buffer, so a failure of that last write also shows in
  // good().
  out.close();
  COMPANY_CHECK(out.good(), "cannot write %s", path.c_str());
}

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  // The stream is opened at its end, so tellg gives the size. For a file that cannot be opened it
  // gives -1, which max turns into 0, and the result is an empty string.
  std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

// The shipped installation files, read once from the build's share folder.
const std::map<std::string, std::string>& ShippedFiles() {
  static const std::map<std::string, std::string> files = [] {
    std::map<std::string, std::string> read;
    for (const char* name : {"PRINTERS.DRV", "IOERROR.HLP", "NOM.SCC", "NOM.SCM"}) {
      const fs::path source = fs::path(CASHBOOK_SHARE_DIR) / name;
      std::error_code code;
      // A file absent from the share folder is left out, so the installation is then written
      // without it.
      if (fs::exists(source, code)) read[name] = ReadFile(source);
    }
    return read;
  }();
  return files;
}

// A usable company code: what the record holds, unless the data file names
// would refuse it or it is the other company's.
std::string UsableCompanyCode(std::string& record) {
  // The code is the four bytes at offset 345. The record must already have its full size, because
  // substr throws when the offset lies beyond the end; WriteInstallation resizes it first. The
  // fallback is also four characters long, so the replacement moves no other field.
  std::string code = record.substr(345, 4);
  if (!ValidateCompanyPaths(kDataDirectory, code) || code == kOtherCode) {
    code = kFallbackCode;
    record.replace(345, 4, code);
  }
  return code;
}

// Holds the next free transaction number (offset 341) to at most three
// beyond the transaction file: a chain that loops is walked until the
// transaction count runs out, which must not take a 32767-entry walk.
void HoldTransactionCount(std::string& record, std::size_t transactionBytes) {
  // Rounds up, so a partial record at the end of the file counts as one.
  const int records = static_cast<int>((transactionBytes + TranRecord::kSize - 1) / TranRecord::kSize);
  const int nextFree = static_cast<unsigned char>(record[341]) | static_cast<unsigned char>(record[342]) << 8;
  // With 2 records in the file, a next free number up to 5 is kept, while 6 or more becomes 2 + 3
  // = 5. Smaller numbers, 0 included, pass through unchanged for the programs to cope with.
  if (nextFree - 1 <= records + 2) return;
  const int held = records + 3;
  record[341] = static_cast<char>(held & 0xFF);
  record[342] = static_cast<char>(held >> 8);
}

// Lays out header, the input's company and the other company, which is why the next free record is
// 4. The company record must be exactly CompanyRecord::kSize long, or the other company would not
// start on a record boundary.
std::string ControlFileBytes(const std::string& companyRecord) {
  ControlHeader header;
  header.nextFreeRecord = 4;
  CompanyRecord other;
  SetText(other.name, "Other Company Ltd");
  SetText(other.accounts[0].name, "Other Bank");
  other.nextFreePage = 11;
  other.nextFreeTransaction = 2;
  other.vatReportSelection = 1;
  SetText(other.companyCode, kOtherCode);
  return Bytes(header) + companyRecord + Bytes(other);
}

// Pairs a data file's name stem with the CompanyInput member that holds its bytes, so that
// WriteInstallation can write the files in one loop.
struct Stem {
  const char* stem;
  std::string CompanyInput::*section;
};
const Stem kStems[] = {
    {kTranStem, &CompanyInput::transactions},   {kPageStem, &CompanyInput::pages},
    {kUnpresentedStem, &CompanyInput::unpresented}, {kNominalStem, &CompanyInput::nominal},
    {kVatRateStem, &CompanyInput::vatRates},    {kVatControlStem, &CompanyInput::vatControl},
};

// A fresh installation holding the input's company; returns the code of
// its data files.  With `keepCode` the control record keeps the code as the
// input has it, usable or not (the data files still take a usable one).
std::string WriteInstallation(const CompanyInput& input, bool keepCode = false) {
  std::error_code ignored;
  // Clears whatever the previous program left, so each run starts from the input alone and its
  // result does not depend on the order of the runs.
  fs::remove_all(InstallationFolder(), ignored);
  fs::create_directories(InstallationFolder() / "DATA");
  std::string record = input.company;
  record.resize(kCompanyLimit, '\0');
  // Saved before UsableCompanyCode may overwrite it in the record, so that keepCode can put the
  // input's own bytes back.
  const std::string given = record.substr(345, 4);
  const std::string code = UsableCompanyCode(record);
  if (keepCode) record.replace(345, 4, given);
  HoldTransactionCount(record, input.transactions.size());
  WriteFile(InstallationFolder() / "CONTROL", ControlFileBytes(record));
  for (const Stem& stem : kStems) {
    const std::string& bytes = input.*stem.section;
    // An empty section leaves the file out altogether instead of creating an empty one, so the
    // programs also meet missing files.
    if (!bytes.empty()) WriteFile(InstallationFolder() / "DATA" / (std::string(stem.stem) + code), bytes);
  }
  // The other company's files and the file beside the installation.
  WriteFile(InstallationFolder() / "DATA" / (std::string(kTranStem) + kOtherCode), std::string(256, 'T'));
  WriteFile(InstallationFolder() / "DATA" / (std::string(kPageStem) + kOtherCode), std::string(640, 'P'));
  WriteFile(InstallationFolder() / "DATA" / (std::string(kNominalStem) + kOtherCode), std::string(128, 'N'));
  // Lies outside the installation but inside the snapshot, so a write that climbs out of inst is
  // noticed.
  WriteFile(ScratchFolder() / kOutsideFile, "not part of any installation\n");
  for (const auto& [name, bytes] : ShippedFiles()) WriteFile(InstallationFolder() / name, bytes);
  return code;
}

// ---------------------------------------------------------------------------
// What a run may change: the company's own data files, the printer file,
// the year end's backup folder and mark, and record 2 of the control file.

using Snapshot = std::map<std::string, std::string>;
// Stands in for file contents in a snapshot, so a new empty folder, or a file replaced by a
// folder, shows up as a difference.
const std::string kFolderMark = "\x01 folder";

Snapshot TakeSnapshot() {
  Snapshot snapshot;
  for (const auto& entry : fs::recursive_directory_iterator(ScratchFolder())) {
    // Names are relative to the scratch folder with forward slashes, such as inst/DATA/..., which
    // is the form MayChange compares against.
    const std::string name = fs::relative(entry.path(), ScratchFolder()).generic_string();
    snapshot[name] = entry.is_directory() ? kFolderMark : ReadFile(entry.path());
  }
  return snapshot;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The code is the one WriteInstallation returned, the one the data files really carry, and not
// necessarily the code in the control record. CONTROL is missing from this list because
// CheckFolder compares it byte by byte.
bool MayChange(const std::string& name, const std::string& code) {
  if (name == std::string("inst/") + kPrinterFile) return true;
  // LOCK: the company lock file, which the menu takes before it chains;
  // ITSACAT: the income tax categories that nominal maintenance keeps.
  for (const char* stem : {kTranStem, kPageStem, kUnpresentedStem, kNominalStem, kVatRateStem, kVatControlStem,
                           kYearEndWorkStem, "LOCK", itsa::kCategoryStem}) {
    if (name == "inst/DATA/" + std::string(stem) + code) return true;
  }
  // The year end may create the backup folder itself, but inside it only names that start with
  // this company's code and a dash.
  if (name == "inst/BACKUP" || StartsWith(name, "inst/BACKUP/" + code + "-")) return true;
  return name == "inst/YEAREND-" + code + ".MARK";
}

void CheckFolder(const Snapshot& before, const Snapshot& after, const std::string& code, const char* program) {
  // The first pass finds created and changed entries, and the second finds removed ones. A deleted
  // CONTROL is caught by the second, since MayChange does not allow it.
  for (const auto& [name, bytes] : after) {
    const auto old = before.find(name);
    if (old != before.end() && old->second == bytes) continue;
    if (name == "inst/CONTROL" && old != before.end()) {
      // Only the company's own record may change.
      const std::string& was = old->second;
      // Equal sizes are checked first, so that the comparison from the end of the company's record
      // starts at the same valid offset in both versions.
      COMPANY_CHECK(was.size() == bytes.size(), "%s changed the size of CONTROL from %zu to %zu", program,
                    was.size(), bytes.size());
      const std::size_t from = (kCompanyRecord - 1) * CompanyRecord::kSize;
      const std::size_t to = from + CompanyRecord::kSize;
      COMPANY_CHECK(was.compare(0, from, bytes, 0, from) == 0 && was.compare(to, std::string::npos, bytes, to) == 0,
                    "%s changed CONTROL outside the company's record", program);
      continue;
    }
    COMPANY_CHECK(MayChange(name, code), "%s %s %s", program, old == before.end() ? "created" : "changed",
                  name.c_str());
  }
  for (const auto& [name, bytes] : before) {
    COMPANY_CHECK(after.count(name) != 0 || MayChange(name, code), "%s removed %s", program, name.c_str());
  }
}

// ---------------------------------------------------------------------------
// Running one program.

struct Outcome {
  int status = 0;
  int runtimeError = 0;
  std::string runtimeMessage;
  // Set when a function program came back to the main menu. It stays false for a run of CASHBOOK
  // itself, where the menu is the program under test.
  bool atMainMenu = false;
  bool outOfKeys = false;
  std::size_t keys = 0;
  std::string lastMessage;
};

// Changes the current folder for one scope and restores it on the way out, also when an exception
// passes through. The destructor uses the error-code overload because throwing there during
// unwinding would end the process.
class InFolder {
 public:
  explicit InFolder(const fs::path& folder) : previous_(fs::current_path()) { fs::current_path(folder); }
  ~InFolder() {
    std::error_code ignored;
    fs::current_path(previous_, ignored);
  }
  InFolder(const InFolder&) = delete;
  InFolder& operator=(const InFolder&) = delete;

 private:
  fs::path previous_;
};

// The responder of one run, told of the main menu by the console wrapper.
Outcome RunOnInstallation(const char* program, const std::string& functionCode, int companyRecord,
                          const RespondingConsole::Responder& responder, bool printToScreen,
                          const fs::path& printerFile) {
  // Works on whatever installation is in the current folder, so the caller must have changed into
  // it first.
  Outcome outcome;
  // Shared() outlives a run, so it is reset here before the menu's preparation fills it in again.
  Shared() = SharedState{};
  // The main menu itself starts with nothing prepared; a function program
  // finds what the menu fills in.
  const bool menuRun = std::string(program) == "CASHBOOK";
  if (!menuRun) {
    // A refusal here aborts. WriteInstallation therefore gives function programs a usable company
    // code, and only the menu run sees the input's raw one.
    const Status prepared = PrepareSharedState(companyRecord, functionCode);
    COMPANY_CHECK(prepared.ok(), "the menu refuses the company: %s", prepared.text().c_str());
    SharedState& shared = Shared();
    shared.printerCheck = "N";
    shared.printToPort = static_cast<std::int16_t>(printToScreen ? 0 : 1);
  }
  platform::SetPrinterSetting({platform::PrinterSetting::File, printerFile.string()});

  bool reachedMenu = false;
  auto console = std::make_unique<RespondingConsole>([&](const ScreenView& screen) -> std::string {
    // Reaching the main menu means the function is finished. It is noted and given no keys, and
    // the program's own responder is not asked.
    if (!menuRun && AtMainMenu(screen)) {
      reachedMenu = true;
      return "";
    }
    std::string keys = responder(screen);
    if (Verbose() && std::getenv("CASHBOOK_FUZZ_VERBOSE")[0] == '2') {
      std::fprintf(stderr, "  [%s] -> %s\n", Trimmed(screen.MessageLine()).c_str(), keys.c_str());
    }
    return keys;
  });
  // Taken before the pointer is moved away, because the counters are read after the run. The
  // reference is good only until another console is installed at the end of this function.
  RespondingConsole& driver = *console;
  platform::InstallConsole(std::move(console));
  platform::CloseAllFiles();
  // Programs may end by throwing as well as by returning. The three expected endings become a
  // status in the outcome; any other exception type is not caught here and escapes to the caller.
  try {
    outcome.status = RunPackage(program);
  } catch (const platform::PackageEnd& end) {
    outcome.status = end.status;
  } catch (const platform::RuntimeError& failure) {
    outcome.status = platform::kExitRuntimeError;
    outcome.runtimeError = failure.number;
    outcome.runtimeMessage = failure.message;
  } catch (const platform::ScriptExhausted&) {
    outcome.status = platform::kExitScriptExhausted;
  }
  // An exception can leave the program's files open, so they are closed here, before RunProgram
  // takes its second snapshot.
  platform::CloseAllFiles();
  outcome.atMainMenu = reachedMenu;
  outcome.outOfKeys = driver.OutOfKeys();
  outcome.keys = driver.KeysRead();
  outcome.lastMessage = driver.LastUnanswered();
  // Nothing of this run may reach the next one.
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
  return outcome;
}

// Runs `program` on a fresh copy of the input's company and checks how it
// ended and what it changed.
Outcome RunProgram(const CompanyInput& input, const char* program, const char* functionCode,
                   const RespondingConsole::Responder& responder, bool allowPageOutOfRange) {
  const bool menuRun = std::string(program) == "CASHBOOK";
  // The menu is handed the company code exactly as the input has it, since it reads the control
  // record whatever the code. Other programs need a code that PrepareSharedState accepts.
  const std::string code = WriteInstallation(input, menuRun);
  const Snapshot before = TakeSnapshot();
  Outcome outcome;
  {
    // The inner scope takes the process out of the installation folder again before the
    // comparison, and before the next run deletes that folder.
    InFolder inInstallation(InstallationFolder());
    outcome = RunOnInstallation(program, functionCode, kCompanyRecord, responder, (input.options & 0x20) != 0,
                                InstallationFolder() / kPrinterFile);
  }
  if (Verbose()) {
    std::fprintf(stderr, "%s %s: status %d, error %d %s, %s, %zu keys, last message: %s\n", program, functionCode,
                 outcome.status, outcome.runtimeError, outcome.runtimeMessage.c_str(),
                 outcome.atMainMenu ? "back at the menu" : outcome.outOfKeys ? "out of keys" : "stopped",
                 outcome.keys, outcome.lastMessage.c_str());
  }
  if (outcome.runtimeError != 0) {
    // The one run-time error a caller may allow is a page record number out of range. FuzzCompany
    // allows it for the VAT report and the nominal search only; any other error number aborts for
    // every program.
    const bool pageOutOfRange = outcome.runtimeError == kRecordOutOfRange &&
                                StartsWith(outcome.runtimeMessage, "page record");
    COMPANY_CHECK(allowPageOutOfRange && pageOutOfRange, "%s (function %s) stopped with run-time error %d: %s",
                  program, functionCode, outcome.runtimeError, outcome.runtimeMessage.c_str());
  }
  // Made after an allowed run-time error too, so a program that stops halfway must still have kept
  // to its own files.
  CheckFolder(before, TakeSnapshot(), code, program);
  return outcome;
}

// ---------------------------------------------------------------------------
// The answers of each program.

std::string IntegrityCheckAnswer(const ScreenView& screen, IntegrityCheckResult* result) {
  std::string keys;
  if (CommonAnswer(screen, keys)) return keys;
  const std::string message = screen.MessageLine();
  if (Contains(message, "Continue [Y/N]?")) return "Y";
  if (Contains(message, "Press [F] to fix or [A] to abort")) {
    if (result != nullptr) ++result->reports;
    return "F";
  }
  // An error only the posting program can put right.
  if (Contains(message, ": [C] to continue or [A] to abort")) {
    if (result != nullptr) ++result->uncorrectable;
    return "C";
  }
  if (Contains(message, "No errors were found - Press any key")) {
    if (result != nullptr) {
      result->reachedEnd = true;
      result->correctedErrors = 0;
    }
    return "{Enter}";
  }
  if (Contains(message, "error(s) corrected - Press any key") ||
      Contains(message, "to correct where posted - Press any key")) {
    if (result != nullptr) {
      result->reachedEnd = true;
      // atoi reads the number at the start of the line, so "3 error(s) corrected" gives 3. A line
      // that starts with other text gives 0.
      result->correctedErrors = std::atoi(message.c_str());
    }
    return "{Enter}";
  }
  if (Contains(message, "Press any key")) {
    if (result != nullptr) {
      // The first report is kept as it stood on the line, while the list below gets the trimmed
      // text.
      if (result->firstReport.empty()) result->firstReport = message;
      // The INS/OVR indicator stands after the message.
      std::string text = Trimmed(message);
      // Trimmed again after the cut, so "some text   INS" becomes "some text" without the blanks
      // in between.
      if (text.ends_with("INS") || text.ends_with("OVR")) text = Trimmed(text.substr(0, text.size() - 3));
      result->messages.push_back(text);
    }
    return "{Enter}";
  }
  return "";
}

// The main menu: company 1 is chosen; the run ends when the function menu
// (or the chooser again) waits for a choice.
struct MenuAnswers {
  bool chosen = false;

  std::string operator()(const ScreenView& screen) {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = screen.MessageLine();
    if (Contains(message, "Enter the company number")) {
      // A second request for the number means the choice was not accepted, so the run ends there
      // instead of choosing again and again.
      if (chosen) return "";
      chosen = true;
      return "1{Enter}";
    }
    if (Contains(message, "Press the key of the function")) return "";
    // A message too long for the line shows only its end.
    if (Contains(message, "any key")) return "{Enter}";
    if (Contains(message, "[Y/N]")) return "N";
    return "";
  }
};

// The one selection byte serves three purposes: nonzero asks for an amendment first, its high four
// bits are the starting page and its low four the finishing page. 0x25 amends and then prints
// pages 2 to 5.
struct VatAnswers {
  std::uint8_t selection = 0;
  bool amended = false;
  bool printed = false;
  int startFields = 0;

  std::string operator()(const ScreenView& screen) {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = screen.MessageLine();
    if (Contains(message, "Press any key")) return "{Enter}";
    if (Contains(message, "Press [A] to Amend any value or [P] to print report")) {
      // Each choice is made at most once, in the order amend, print, Escape, so the program cannot
      // be kept going round this menu.
      if (selection != 0 && !amended) {
        amended = true;
        return "A";
      }
      if (!printed) {
        printed = true;
        return "P";
      }
      return "{Esc}";
    }
    if (Contains(message, "Enter the starting page of this report")) {
      // If the starting page is asked for a second time, the field is left with Escape, since the
      // same value would only be given again.
      return startFields++ == 0 ? std::to_string(selection >> 4) + "{Enter}" : "{Esc}";
    }
    if (Contains(message, "Enter the finishing page of this report")) return std::to_string(selection & 15) + "{Enter}";
    if (Contains(message, "Select which report to print")) return "1{Enter}";
    return "";
  }
};

struct NominalSearchAnswers {
  bool searched = false;
  int codeFields = 0;

  std::string operator()(const ScreenView& screen) {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = screen.MessageLine();
    if (Contains(message, "(S)elect accounts to search, change (R)ange of pages, (F)ind nominal")) {
      if (searched) return "{Esc}";
      searched = true;
      return "F";
    }
    if (Contains(message, "Retain current specification settings")) return "N";
    // These two prompts are looked for with Shows instead of in the message line. The date is
    // tested first and so wins when both texts are on the screen.
    if (screen.Shows("Specify date to match")) return "{Enter}";
    if (screen.Shows("Search for which nominal ?")) return codeFields++ < 3 ? "???{Enter}" : "{Esc}";
    if (Contains(message, "Press any key")) return "{Enter}";
    return "";
  }
};

// Nominal account maintenance: browses, finds the next free account,
// edits account 1 keeping every field, deletes and restores it, and
// leaves, which writes the table.  A field that refuses its value more
// than twice is left with Escape.
struct NominalMaintenanceAnswers {
  int step = 0;
  std::string lastMessage;
  int repeats = 0;

  std::string operator()(const ScreenView& screen) {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = Trimmed(screen.MessageLine());
    // Counts how often the same message has come in a row, and must be worked out before
    // lastMessage is overwritten. Screens that CommonAnswer handles return earlier and do not
    // count.
    repeats = message == lastMessage ? repeats + 1 : 0;
    lastMessage = message;
    if (Contains(message, "Enter account number or N to find next unused account")) {
      // One step is used up each time the account prompt returns. When the list is exhausted,
      // Escape leaves the program.
      static const char* const kSteps[] = {"{Down}{Down}", "N", "{End}", "{PgUp}", "{Home}", "E", "D", "R"};
      if (step < static_cast<int>(std::size(kSteps))) return kSteps[step++];
      return "{Esc}";
    }
    if (Contains(message, "Are you sure [Y/N]")) return "Y";
    if (Contains(message, "Press any key")) return "{Enter}";
    // The fields of an edit, and their refusals: keep the value shown.
    return repeats < 2 ? "{Enter}" : "{Esc}";
  }
};

// VAT rate maintenance: a pass over the rates and one over the names,
// each keeping every value, then Escape, which writes the table.
struct VatRateAnswers {
  int passes = 0;

  std::string operator()(const ScreenView& screen) {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = screen.MessageLine();
    if (Contains(message, "Press [R] to amend rates, [N] to amend names, [ESC] when finished")) {
      switch (passes++) {
        case 0: return "R";
        case 1: return "N";
        default: return "{Esc}";
      }
    }
    if (Contains(message, "Enter the new percentage rate") || Contains(message, "Enter the new VAT account name")) {
      return "{Enter}";
    }
    if (Contains(message, "Press any key")) return "{Enter}";
    return "";
  }
};

// One line to be typed into the reconciliation. The type is both the chain letter of the
// transaction and the key that enters a receipt or payment, and the amount is in hundredths.
struct StatementLine {
  char type = 'R';
  std::string reference;
  std::int32_t amount = 0;
};

// The reference is typed as part of a key string, where braces enclose key names, so only plain
// characters are let through. INV/12 passes; "Inv 12" fails on its lower case and its blank.
bool TypableReference(const std::string& reference) {
  if (reference.empty()) return false;
  for (const char c : reference) {
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '/' || c == '-';
    if (!letter) return false;
  }
  return true;
}


// Up to three entries of the account as they would stand on its bank
// statement, and a line that matches nothing when the options ask for it.
std::vector<StatementLine> StatementLines(const CompanyInput& input, int account) {
  std::vector<StatementLine> lines;
  const std::string& bytes = input.transactions;
  // Only whole records are decoded; a partial one at the end of the section is ignored. The scan
  // stops after three usable entries.
  for (std::size_t at = 0; at + TranRecord::kSize <= bytes.size() && lines.size() < 3; at += TranRecord::kSize) {
    TranRecord record;
    Decode(reinterpret_cast<const std::uint8_t*>(bytes.data() + at), record);
    if ((record.chain != 'R' && record.chain != 'P') || record.accountKind != 'B' ||
        record.accountDigit != AccountDigit(account)) {
      continue;
    }
    const std::string reference = Trimmed(TextOf(record.reference));
    // The bounds keep the typed amount to nine digits, at most 9999999.99 either way.
    if (!TypableReference(reference) || record.gross < -999999999 || record.gross > 999999999) continue;
    lines.push_back({record.chain, reference, record.gross});
  }
  if ((input.options & 0x80) != 0) lines.push_back({'P', "NOMATCH", 100});
  // Makes sure the reconciliation has at least one line to enter, even when the input has no
  // suitable transaction.
  if (lines.empty()) lines.push_back({'R', "1", 1});
  return lines;
}

std::string AmountKeys(std::int32_t amount) {
  // The amount is widened before its sign is dropped, so the lowest 32-bit value has a magnitude
  // too. The sign is printed separately because -5 / 100 is 0 and would lose it: -5 gives -0.05
  // and -12345 gives -123.45.
  const long long magnitude = std::llabs(static_cast<long long>(amount));
  char text[32];
  std::snprintf(text, sizeof text, "%s%lld.%02lld", amount < 0 ? "-" : "", magnitude / 100, magnitude % 100);
  return text;
}

struct ReconciliationAnswers {
  std::vector<StatementLine> lines;
  std::size_t next = 0;
  int account = 1;
  std::string period;
  char direction = 'F';

  std::string operator()(const ScreenView& screen) {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = screen.MessageLine();
    if (Contains(message, "Enter 'R'or '+' for receipts OR 'P' or '-' for payments; ESC to finish")) {
      if (next >= lines.size()) return "{Esc}";
      const StatementLine& line = lines[next++];
      // The whole line goes out in one answer: a receipt with reference 101 and amount 12345
      // becomes R101{Enter}123.45{Enter}.
      return std::string(1, line.type) + line.reference + "{Enter}" + AmountKeys(line.amount) + "{Enter}";
    }
    // Both values are already part of the answer above, so a prompt still waiting for either of
    // them is left with Escape.
    if (Contains(message, "Enter the reference number to search for") ||
        Contains(message, "Enter the amount as on the bank statement")) {
      return "{Esc}";
    }
    if (Contains(message, "Which bank account number ?")) return std::to_string(account);
    if (Contains(message, "Reconcile to which period")) return period + "{Enter}";
    if (Contains(message, "(F)orward or (R)everse search?")) return std::string(1, direction);
    if (Contains(message, "Are there any more entries to reconcile")) return "N";
    if (Contains(message, "Press any key")) return "{Enter}";
    return "";
  }
};

// Agrees to the year end, with only the carry-forward question varying. The general [Y/N] test
// must stay last, because "Are you sure [Y/N] ?" contains it and would otherwise be refused.
struct YearEndAnswers {
  bool carry = true;

  std::string operator()(const ScreenView& screen) const {
    std::string keys;
    if (CommonAnswer(screen, keys)) return keys;
    const std::string message = screen.MessageLine();
    if (Contains(message, "Are you sure that you wish to proceed")) return "Y";
    if (Contains(message, "Please confirm that you have backed up your data")) return "Y";
    if (Contains(message, "Do you wish to carry forward unpresented items")) return carry ? "Y" : "N";
    if (Contains(message, "Are you sure [Y/N] ?")) return "Y";
    if (Contains(message, "Press any key")) return "{Enter}";
    if (Contains(message, "[Y/N]")) return "N";  // e.g. an offer to restore a backup
    return "";
  }
};

}  // namespace

CompanyInput DecodeCompanyInput(const std::uint8_t* data, std::size_t size) {
  Reader reader{data, size};
  CompanyInput input;
  // Bits 0 to 2 choose the bank account, bits 3 and 4 the period, 0x20 prints to the screen, 0x40
  // declines the carry-forward and 0x80 adds a statement line that matches nothing.
  input.options = reader.Byte();
  input.vatSelection = reader.Byte();
  // The order of the sections is the input format and must match EncodeCompanyInput; a change on
  // one side alone makes saved inputs decode differently. Bytes after the last section are
  // ignored.
  input.company = reader.Section(kCompanyLimit);
  input.transactions = reader.Section(kTransactionLimit);
  input.pages = reader.Section(kPageLimit);
  input.unpresented = reader.Section(kUnpresentedLimit);
  input.nominal = reader.Section(kNominalLimit);
  input.vatRates = reader.Section(kVatRateLimit);
  input.vatControl = reader.Section(kVatControlLimit);
  return input;
}

std::string EncodeCompanyInput(const CompanyInput& input) {
  std::string out;
  out += static_cast<char>(input.options);
  out += static_cast<char>(input.vatSelection);
  // Writes no limits of its own, so a section larger than its decoding limit does not survive a
  // round trip.
  for (const std::string* section : {&input.company, &input.transactions, &input.pages, &input.unpresented,
                                     &input.nominal, &input.vatRates, &input.vatControl}) {
    AppendSection(out, *section);
  }
  return out;
}

CompanyInput CompanyInputOf(const CompanyBook& book, std::uint8_t options, std::uint8_t vatSelection) {
  CompanyInput input;
  input.options = options;
  input.vatSelection = vatSelection;
  input.company = Bytes(book.company);
  // The book's tables are numbered from 1, so entry 0 is skipped and record n of the file is entry
  // n of the table.
  for (std::size_t n = 1; n < book.trans.size(); ++n) input.transactions += Bytes(book.trans[n]);
  for (std::size_t n = 1; n < book.pages.size(); ++n) input.pages += Bytes(book.pages[n]);
  if (book.writeUnpresentedFile) {
    for (int n = 1; n <= kBankAccountCount; ++n) input.unpresented += Bytes(book.unpresented[n]);
  }
  // The table is cut after the last account in use, but gaps before it are written, because an
  // account's position is its number. With accounts 1 and 5 in use, five records result; with
  // none, the section is empty and no file is made.
  int lastInUse = 0;
  for (int n = 1; n <= kNominalCount; ++n) {
    if (InUse(book.nominals[n])) lastInUse = n;
  }
  for (int n = 1; n <= lastInUse; ++n) input.nominal += Bytes(book.nominals[n]);
  for (int n = 1; n <= kVatCodeCount; ++n) input.vatRates += Bytes(book.vatRates[n]);
  if (book.writeVatControlFile) {
    for (int n = 1; n <= kVatSelectionCount; ++n) input.vatControl += Bytes(book.vatSelections[n]);
  }
  return input;
}

// Works on the installation in the caller's current folder, not on the scratch copy, and takes no
// snapshot. A run-time error is handed back in the result instead of aborting, but a company that
// the menu's preparation refuses still aborts.
IntegrityCheckResult RunIntegrityCheckFixingAll(int companyRecord) {
  IntegrityCheckResult result;
  const fs::path printerFile = fs::current_path() / kPrinterFile;
  const Outcome outcome = RunOnInstallation(
      "BKVERIFY", "1", companyRecord,
      [&result](const ScreenView& screen) { return IntegrityCheckAnswer(screen, &result); }, false, printerFile);
  result.runtimeError = outcome.runtimeError;
  result.runtimeMessage = outcome.runtimeMessage;
  // Filled only when the check did not return to the main menu; it then holds the last message
  // that got no answer.
  if (!outcome.atMainMenu) result.stoppedAt = outcome.lastMessage;
  return result;
}

int FuzzCompany(const std::uint8_t* data, std::size_t size) {
  const CompanyInput input = DecodeCompanyInput(data, size);
  // Each run points the printer setting at the scratch installation, so the caller's setting is
  // saved here and put back at the end.
  const platform::PrinterSetting printer = platform::GetPrinterSetting();

  // The main menu reads the company's control record, whatever its code.
  RunProgram(input, "CASHBOOK", "", MenuAnswers{}, false);
  // A program that FindProgram does not know is skipped, so the target also works with only some
  // of them present.
  if (FindProgram("BKVERIFY") != nullptr) {
    const Outcome check = RunProgram(
        input, "BKVERIFY", "1", [](const ScreenView& screen) { return IntegrityCheckAnswer(screen, nullptr); },
        false);
    // Every question of the check has its answer, so the check runs to
    // its end unless its reports outnumber the keys.
    COMPANY_CHECK(check.runtimeError != 0 || check.atMainMenu || check.outOfKeys,
                  "the integrity check stopped at: %s", check.lastMessage.c_str());
  }
  if (FindProgram("VATWORK") != nullptr) {
    RunProgram(input, "VATWORK", "3", VatAnswers{input.vatSelection}, true);
  }
  if (FindProgram("NOMHIST") != nullptr) {
    RunProgram(input, "NOMHIST", "4", NominalSearchAnswers{}, true);
  }
  if (FindProgram("BKVERIFY") != nullptr) {
    static const char* const kPeriods[] = {"", "1", "2", "99"};
    ReconciliationAnswers answers;
    // The low three bits give 0 to 7, folded onto accounts 1 to 5, so 5, 6 and 7 select accounts
    // 1, 2 and 3. Options 0x0A give 2 % 5 + 1 = account 3, and (0x0A >> 3) & 3 = 1 selects period
    // "1".
    answers.account = (input.options & 7) % 5 + 1;
    answers.lines = StatementLines(input, answers.account);
    answers.period = kPeriods[(input.options >> 3) & 3];
    for (const char direction : {'F', 'R'}) {
      answers.direction = direction;
      // Both directions enter the same statement lines from the first one on, each against a fresh
      // copy of the company.
      answers.next = 0;
      RunProgram(input, "BKVERIFY", "7", answers, false);
    }
  }
  if (FindProgram("VATWORK") != nullptr) {
    RunProgram(input, "VATWORK", "2", VatRateAnswers{}, false);
  }
  if (FindProgram("NOMEDIT") != nullptr) {
    RunProgram(input, "NOMEDIT", "5", NominalMaintenanceAnswers{}, false);
  }
  if (FindProgram("YEAREND") != nullptr) {
    RunProgram(input, "YEAREND", "6", YearEndAnswers{(input.options & 0x40) == 0}, false);
  }
  platform::SetPrinterSetting(printer);
  return 0;
}

}  // namespace cashbook::fuzz
