/*
 * Runs cashbook programs inside a test, with scripted keys and a throwaway installation as the
 * current folder. A TempInstallation comes first, since its constructor clears the test date and
 * changes folder; PrepareCompany then sets the shared state, and RunProgram plays the script and
 * gathers screens, status and beeps. The test date and current folder are process-wide, so two
 * installations cannot be used side by side.
 */
#include "tests/support/program_harness.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "common/installation.h"
#include "common/menu_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "programs/cashbook/runner.h"

namespace cashbook::testing {

namespace fs = std::filesystem;

namespace {
// Empty means no test date was set, and ApplyTestDate then leaves the console's date alone.
std::optional<platform::CalendarDate>& TestDate() {
  static std::optional<platform::CalendarDate> date;
  return date;
}
}  // namespace

// Reaches a console already installed; one made later by RunProgram picks the date up there.
void SetTestDate(platform::CalendarDate today) {
  TestDate() = today;
  if (platform::HeadlessConsole* console = platform::CurrentHeadless()) ApplyTestDate(*console);
}

void ApplyTestDate(platform::HeadlessConsole& console) {
  if (TestDate()) console.SetToday(*TestDate());
}

TempInstallation::TempInstallation() {
  TestDate().reset();
  if (platform::HeadlessConsole* console = platform::CurrentHeadless()) console->SetToday(platform::SystemDate());
  previous_ = fs::current_path().string();
  // mkdtemp overwrites the six X's in place, so it needs this writable string. If it fails, path_
  // stays empty and the destructor deletes nothing.
  std::string pattern = (fs::temp_directory_path() / "cashbook-test-XXXXXX").string();
  char* made = mkdtemp(pattern.data());
  if (made == nullptr) {
    ADD_FAILURE() << "cannot create a temporary folder";
    return;
  }
  path_ = made;
  fs::create_directories(fs::path(path_) / "DATA");
  fs::current_path(path_);
  if (const Status copied = CopyShippedFiles(path_); !copied) ADD_FAILURE() << copied.text();
}

TempInstallation::~TempInstallation() {
  platform::CloseAllFiles();
  // The error_code overloads keep a failed cleanup from throwing out of the destructor.
  std::error_code code;
  fs::current_path(previous_, code);
  if (!path_.empty() && std::getenv("CASHBOOK_KEEP_TEST_FILES") == nullptr) {
    fs::remove_all(path_, code);
  }
}

std::string TempInstallation::File(const std::string& name) const {
  return (fs::path(path_) / name).string();
}

void PrepareCompany(int company, const std::string& functionCode) {
  // Company counts from 0 here but is passed on from 1: company 0 becomes 1.
  const Status prepared = PrepareSharedState(company + 1, functionCode);
  ASSERT_TRUE(prepared.ok()) << prepared.text();
}

void PrepareCompany(int company, const std::string& functionCode, platform::CalendarDate today) {
  SetTestDate(today);
  PrepareCompany(company, functionCode);
}

ProgramRun RunProgram(const std::string& program, const std::string& script) {
  ProgramRun run;
  auto console = std::make_unique<platform::HeadlessConsole>();
  if (!console->AppendScript(script)) {
    ADD_FAILURE() << "bad key script: " << script;
    return run;
  }
  // Ownership moves to InstallConsole below, so this plain pointer is kept to read the beeps after
  // the run.
  platform::HeadlessConsole* headless = console.get();
  ApplyTestDate(*headless);
  headless->SetScreenSink([&run] { run.screens.push_back(platform::RenderScreenText(platform::Video())); });
  platform::InstallConsole(std::move(console));
  try {
    run.status = RunPackage(program);
  } catch (const platform::PackageEnd& end) {
    run.status = end.status;
  } catch (const platform::RuntimeError& error) {
    run.status = platform::kExitRuntimeError;
    run.runtimeError = error.number;
    run.runtimeMessage = error.message;
  } catch (const platform::ScriptExhausted&) {
    run.status = platform::kExitScriptExhausted;
  }
  platform::CloseAllFiles();
  run.finalScreen = platform::RenderScreenText(platform::Video());
  run.beeps = headless->Beeps();
  return run;
}

// A file that cannot be opened gives an empty string, just as an empty file does.
std::string ReadFileBytes(const std::string& name) {
  std::ifstream in(name, std::ios::binary);
  std::ostringstream buffer;
  buffer << in.rdbuf();
  return buffer.str();
}

void WriteFileBytes(const std::string& name, const std::string& bytes) {
  std::ofstream out(name, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace cashbook::testing
