// End-to-end tests in a real terminal: a command runs in a detached tmux
// session of 80x25 on a private tmux server (socket "cashbook-test-<pid>-<n>"),
// keys are sent to it and the screen is read back as text.
//
//   CASHBOOK_SKIP_WITHOUT_TMUX();
//   TmuxSession session({CASHBOOK_BINARY_DIR "/cashbook", "--demo", "--home", folder});
//   ASSERT_TRUE(session.WaitFor("SELECT COMPANY"));
//   session.SendKeys({"F1"});          // tmux key names: Enter Escape F1
//   session.SendText("1234");          // typed as it stands
//   session.SendBytes("\x1b[1;5D");    // raw bytes, as a terminal sends
//   TmuxScreen cells = session.CaptureCells();  // with colours
//   EXPECT_EQ(session.WaitForExit(), 0);
//
// Waiting is for a condition (text on the screen, the command's end)
// with a generous limit, never a timed assertion.  The command sees
// TERM=tmux-256color, a UTF-8 locale and CASHBOOK_SILENT=1.  After
// Escape, wait for the screen to react before sending the next key: an
// Escape followed at once by "[" or "O" is the start of a key sequence.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cashbook::testing {

// Whether a tmux command is installed.
bool TmuxAvailable();

#define CASHBOOK_SKIP_WITHOUT_TMUX()                                \
  do {                                                              \
    if (!::cashbook::testing::TmuxAvailable()) {                    \
      GTEST_SKIP() << "tmux is not installed";                      \
    }                                                               \
  } while (false)

// One cell of the screen as tmux shows it.
struct TmuxCell {
  std::string text = " ";  // the character, UTF-8
  int foreground = -1;     // ANSI colour number (0-7, 8-15 bright); -1 default
  int background = -1;
  bool bold = false;
  bool underline = false;
  bool reverse = false;
  bool blink = false;
};
using TmuxScreen = std::vector<std::vector<TmuxCell>>;  // [row - 1][col - 1]

// The cell at row and column (1-based); a blank default cell outside.
TmuxCell CellAt(const TmuxScreen& screen, int row, int col);

struct TmuxOptions {
  int columns = 80;
  int rows = 25;
  std::string directory;                 // working directory; "" = the test's
  std::vector<std::string> environment;  // more "NAME=value" for the command
  std::string term = "tmux-256color";    // TERM inside the session
};

class TmuxSession {
 public:
  // Starts `command` (program and arguments, no shell) in a new session.
  explicit TmuxSession(const std::vector<std::string>& command, const TmuxOptions& options = {});
  ~TmuxSession();  // kills the session and its server
  TmuxSession(const TmuxSession&) = delete;
  TmuxSession& operator=(const TmuxSession&) = delete;

  bool started() const { return started_; }

  // Keys by tmux's names ("Enter", "Escape", "F1", "Up", "C-Left",
  // "BSpace", "DC", "IC", "PPage", "NPage") or single characters.
  bool SendKeys(const std::vector<std::string>& keys);
  // Text typed literally, character by character.
  bool SendText(const std::string& text);
  // Bytes written to the program's terminal input unchanged.
  bool SendBytes(const std::string& bytes);

  // Changes the window size, as a user dragging the terminal would.
  bool Resize(int columns, int rows);

  // The screen as UTF-8 text, one line per row, trailing blanks removed.
  std::string Capture();
  // One row (1-based) of the last Capture, or "" outside it.
  std::string Row(int row);
  // The screen with colours and attributes.
  TmuxScreen CaptureCells();

  // Waits until the screen contains `text` (UTF-8).  On failure the result
  // carries the last screen.
  ::testing::AssertionResult WaitFor(const std::string& text, double seconds = 10);
  // Waits until the screen no longer contains `text`.
  ::testing::AssertionResult WaitForGone(const std::string& text, double seconds = 10);
  // Waits for the command to end; its exit status (128 + the signal when a
  // signal ended it), or -1 when it did not end in time.
  int WaitForExit(double seconds = 10);

  // Ends the session and the program in it.
  void Kill();

 private:
  std::string target() const { return session_; }

  std::string socket_;
  std::string session_;
  std::string statusFile_;
  std::string socketPath_;
  bool started_ = false;
  std::string lastScreen_;
};

}  // namespace cashbook::testing
