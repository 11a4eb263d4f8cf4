// A print command that reads nothing, in a real terminal: the report must
// not freeze the package, and leaving the package must not wait for the
// command.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "common/demo_installation.h"
#include "tests/support/program_harness.h"
#include "tests/support/tmux.h"

namespace cashbook {
namespace {

using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::TmuxSession;
using testing::WriteFileBytes;

TEST(PrintCommandInTerminal, CommandThatReadsNothingOpensTheErrorBoxAndDoesNotHoldTheExit) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TempInstallation home;
  // Books large enough that the "???" history fills the pipe many times.
  const Status built = BuildDemoInstallation(home.path(), 3000, 3);
  ASSERT_TRUE(built.ok()) << built.text();
  // The command and a helper it starts in the background: neither reads.
  WriteFileBytes(home.File("CASHBOOK.INI"),
                 "print_to_port=1\n"
                 "printer_output=command:sleep 3600 </dev/null & echo $! >HELPER.PID; wait\n");

  // The stall and the grace at leaving are the package's; here they are
  // short, so that the test does not sit through them.
  testing::TmuxOptions options;
  options.environment = {"CASHBOOK_PRINT_STALL_MS=200", "CASHBOOK_PRINT_GRACE_MS=200"};
  TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--home", home.path()}, options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
  session.SendText("1");
  session.SendKeys({"Enter"});
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendText("4");
  ASSERT_TRUE(session.WaitFor("(S)elect accounts to search"));
  session.SendText("SYYYYYYYYYY");
  ASSERT_TRUE(session.WaitFor("(S)elect accounts to search"));
  session.SendText("RAAAAAAAAAA");
  ASSERT_TRUE(session.WaitFor("(S)elect accounts to search"));
  session.SendText("F???");
  session.SendKeys({"Enter"});
  session.SendKeys({"Enter"});
  // The command takes nothing: the box comes once the stall time is over.
  ASSERT_TRUE(session.WaitFor("*** Printer Error ***", 30));
  EXPECT_TRUE(session.WaitFor("The print command takes nothing more"));
  session.SendText("Q");
  ASSERT_TRUE(session.WaitFor("(S)elect accounts to search", 30));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Retain current specification settings"));
  session.SendText("N");
  ASSERT_TRUE(session.WaitFor("MAIN MENU"));
  session.SendKeys({"Escape"});
  ASSERT_TRUE(session.WaitFor("Leave the cashbook package"));
  session.SendText("Y");
  // The terminal comes back after the short grace, not after an hour.
  EXPECT_EQ(session.WaitForExit(15), 0);

  // The command's whole process group went with it.
  const std::string helper = ReadFileBytes(home.File("HELPER.PID"));
  ASSERT_FALSE(helper.empty());
  const pid_t pid = static_cast<pid_t>(std::atol(helper.c_str()));
  ASSERT_GT(pid, 0);
  // Ended by the package.  Its parent went with it, so whoever adopts it
  // collects it, which may take a while: one that has ended and waits to
  // be collected (a zombie, state Z) is gone too.
  auto ended = [pid] {
    if (kill(pid, 0) != 0 && errno == ESRCH) return true;
    const std::string stat = ReadFileBytes("/proc/" + std::to_string(pid) + "/stat");
    const std::size_t name = stat.rfind(')');
    return name != std::string::npos && name + 2 < stat.size() && (stat[name + 2] == 'Z' || stat[name + 2] == 'X');
  };
  bool gone = false;
  for (int wait = 0; wait < 100 && !gone; ++wait) {
    gone = ended();
    if (!gone) usleep(20000);
  }
  EXPECT_TRUE(gone) << "the print command's helper " << pid << " still runs";
}

}  // namespace
}  // namespace cashbook
