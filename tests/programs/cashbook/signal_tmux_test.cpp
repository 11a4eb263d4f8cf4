// The package ended by a signal in a real terminal: the cashbook binary
// runs in tmux under a shell that reports how it ended and whether the
// terminal has its settings back.  The signal comes while the program waits
// for a key, at several points of the integrity check of a company whose
// nominal file was damaged on purpose; whatever was written before the
// signal must be in the files, nothing else may have changed, and the
// company's lock must be free again.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

#include "common/byte_order.h"
#include "common/company_lock.h"
#include "common/demo_installation.h"
#include "common/records.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

constexpr int kNominalTotalOffset = 32;

// Adds 1.00 to the total of the first nominal account that has one;
// returns the damaged file.  The integrity check reports it as one error.
std::string DamageNominalTotal(const std::string& file) {
  std::string bytes = ReadFileBytes(file);
  for (std::size_t at = 0; at + NominalRecord::kSize <= bytes.size(); at += NominalRecord::kSize) {
    auto* total = reinterpret_cast<std::uint8_t*>(bytes.data()) + at + kNominalTotalOffset;
    const std::int32_t value = DecodeFixed32(total);
    if (at == 0 || value == 0) continue;
    EncodeFixed32(total, value + 100);
    WriteFileBytes(file, bytes);
    return bytes;
  }
  ADD_FAILURE() << "no nominal account with a total in " << file;
  return bytes;
}

struct SignalCase {
  const char* name;
  int signalNumber;
  // Keys by tmux name or literal text, each followed by a text to wait for
  // on the screen, from the main menu of company 1 to where the signal
  // comes.
  std::vector<std::pair<std::string, const char*>> steps;
  bool repaired;  // the nominal file is sound again when the signal comes
};

class SignalInTerminal : public ::testing::TestWithParam<SignalCase> {};

TEST_P(SignalInTerminal, EndsAtOnceKeepingWhatWasWritten) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  const SignalCase& row = GetParam();
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 200, 3);
  ASSERT_TRUE(built.ok()) << built.text();
  const std::string nominalFile = home.File("DATA/NOMINALDEMO");
  const std::string sound = ReadFileBytes(nominalFile);
  const std::string damaged = DamageNominalTotal(nominalFile);
  const std::string transactions = ReadFileBytes(home.File("DATA/TRANDEMO"));
  const std::string pages = ReadFileBytes(home.File("DATA/PAGEDEMO"));

  const std::string pidFile = home.File("cashbook.pid");
  testing::TmuxSession session(
      {"/bin/sh", "-c",
       std::string(CASHBOOK_BINARY_DIR) + "/cashbook --home " + home.path() + " </dev/tty & echo $! >" +
           pidFile + "; wait $!; echo status=$?; stty -a | grep -q ' echo ' && echo echo-is-on; sleep 60"});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  for (const auto& [keys, waitFor] : row.steps) {
    if (keys == "Enter" || keys == "Escape") {
      session.SendKeys({keys});
    } else {
      session.SendText(keys);
    }
    ASSERT_TRUE(session.WaitFor(waitFor)) << keys;
  }

  std::ifstream in(pidFile);
  int pid = 0;
  ASSERT_TRUE(in >> pid);
  ASSERT_EQ(kill(pid, row.signalNumber), 0);
  EXPECT_TRUE(session.WaitFor("status=" + std::to_string(128 + row.signalNumber)));
  EXPECT_TRUE(session.WaitFor("echo-is-on"));
  // The program's screen went with the terminal modes.
  EXPECT_TRUE(session.WaitForGone("MAIN MENU"));
  EXPECT_TRUE(session.WaitForGone("╔"));

  EXPECT_EQ(ReadFileBytes(nominalFile), row.repaired ? sound : damaged);
  EXPECT_EQ(ReadFileBytes(home.File("DATA/TRANDEMO")), transactions);
  EXPECT_EQ(ReadFileBytes(home.File("DATA/PAGEDEMO")), pages);
  CompanyLockFile lock;
  CompanyLockHolder holder;
  std::string error;
  EXPECT_EQ(lock.Take(home.File("DATA/LOCKDEMO"), "BKVERIFY", holder, error), LockResult::Taken)
      << "held by process " << holder.pid;
}

const std::pair<std::string, const char*> kStartCheck = {"1", "Continue [Y/N]"};
const std::pair<std::string, const char*> kRunCheck = {"Y", "NOMINAL TOTAL HAS ERROR"};
const std::pair<std::string, const char*> kAnswerReport = {"x", "Press [F] to fix or [A] to abort"};
const std::pair<std::string, const char*> kRepair = {"F", "1 error(s) corrected - Press any key"};

const SignalCase kSignalCases[] = {
    {"InterruptAtTheMainMenu", SIGINT, {}, false},
    {"HangUpAtTheReport", SIGHUP, {kStartCheck, kRunCheck}, false},
    {"TerminateAfterTheRepair", SIGTERM, {kStartCheck, kRunCheck, kAnswerReport, kRepair}, true},
};

INSTANTIATE_TEST_SUITE_P(Signals, SignalInTerminal, ::testing::ValuesIn(kSignalCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
