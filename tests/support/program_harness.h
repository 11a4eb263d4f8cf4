// Running whole programs headless in tests: a temporary installation
// folder that is the current directory while the test runs, and a runner
// that starts a program with a key script and collects how it ended, the
// screens recorded with {Screen} and the final screen.
//
//   TempInstallation home;                       // cd into a fresh folder
//   ... build company files with the posting library ...
//   PrepareCompany(1, "7");                      // as the menu would
//   ProgramRun run = RunProgram("BKVERIFY", "Y{Screen}{Esc}");
//   EXPECT_EQ(run.status, platform::kExitScriptExhausted);
#pragma once

#include <string>
#include <vector>

#include "platform/console.h"

namespace cashbook::platform {
class HeadlessConsole;
}

namespace cashbook::testing {

class TempInstallation {
 public:
  TempInstallation();
  ~TempInstallation();
  TempInstallation(const TempInstallation&) = delete;
  TempInstallation& operator=(const TempInstallation&) = delete;

  const std::string& path() const { return path_; }
  // Absolute name of a file inside the installation.
  std::string File(const std::string& name) const;

 private:
  std::string path_;
  std::string previous_;
};

struct ProgramRun {
  int status = 0;              // platform exit status (kExitNormal, ...)
  int runtimeError = 0;        // the run-time error number, when one ended it
  std::string runtimeMessage;
  std::vector<std::string> screens;  // one per {Screen}, 25 lines each
  std::string finalScreen;
  int beeps = 0;
};

// Fills the SharedState for company `company` (1 = control record 2) with
// `functionCode`, as the main menu does; fails the test on an error.  With
// a date, the programs of this test run on that day (SetTestDate).
void PrepareCompany(int company, const std::string& functionCode);
void PrepareCompany(int company, const std::string& functionCode, platform::CalendarDate today);

// The programs of this test run on `today` (the date panel of every
// heading, the names of backups), as a headless run given --date does: the
// headless console in use now and those that RunProgram and FreshScreen
// install take it.  Each TempInstallation starts on the system date.
void SetTestDate(platform::CalendarDate today);
// Gives `console` this test's date, if one was set.
void ApplyTestDate(platform::HeadlessConsole& console);

// Runs `program` and whatever it chains to with keys from `script` (key
// script notation) until the package ends or the script runs out.
ProgramRun RunProgram(const std::string& program, const std::string& script);

std::string ReadFileBytes(const std::string& name);
void WriteFileBytes(const std::string& name, const std::string& bytes);

}  // namespace cashbook::testing
