// The terminal console in a real terminal: terminal-probe runs in tmux,
// draws the standard frame and shows the raw bytes of each key it reads.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "tests/support/tmux.h"

namespace cashbook::testing {
namespace {

const std::string kProbe = CASHBOOK_BINARY_DIR "/terminal-probe";

std::string Repeat(const std::string& text, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += text;
  return out;
}

TEST(TerminalTmuxTest, DrawsFrameAndReportsKeys) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession session({kProbe});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("TERMINAL PROBE"));
  session.Capture();
  EXPECT_EQ(session.Row(1).substr(0, 10), " \u2554\u2550\u2550") << session.Row(1);
  EXPECT_EQ(session.Row(1).substr(session.Row(1).size() - 6), "\u2550\u2557") << session.Row(1);
  EXPECT_EQ(session.Row(2).substr(0, 4), " \u2551") << session.Row(2);
  EXPECT_NE(session.Row(2).find("CASHBOOK"), std::string::npos) << session.Row(2);
  EXPECT_NE(session.Row(2).find("\u2502 PROBE \u2502 TEST \u2502 ONE \u2551"), std::string::npos)
      << session.Row(2);
  EXPECT_EQ(session.Row(24), Repeat("\u2550", 80));
  EXPECT_NE(session.Row(25).find(" OVR"), std::string::npos) << session.Row(25);

  // One row per key: how it is sent, and the raw key shown.  Each row's
  // expected text differs from the one before, so every wait sees a new
  // key arrive.
  struct KeyRow {
    const char* name;
    std::function<bool()> send;
    std::string shown;
  };
  const std::vector<KeyRow> rows = {
      {"F1", [&] { return session.SendKeys({"F1"}); }, "Raw key: 00 3B"},
      {"x", [&] { return session.SendText("x"); }, "Raw key: 78"},
      {"Ctrl+Left by tmux", [&] { return session.SendKeys({"C-Left"}); }, "Raw key: 00 73"},
      {"Enter", [&] { return session.SendKeys({"Enter"}); }, "Raw key: 0D"},
      {"Backspace (DEL)", [&] { return session.SendKeys({"BSpace"}); }, "Raw key: 08"},
      {"Ctrl+Backspace (BS)", [&] { return session.SendBytes("\b"); }, "Raw key: 7F"},
      {"lone Escape", [&] { return session.SendKeys({"Escape"}); }, "Raw key: 1B"},
      {"Ctrl+Enter (modifyOtherKeys)", [&] { return session.SendBytes("\x1b[27;5;13~"); },
       "Raw key: 0A"},
      {"rxvt Ctrl+End", [&] { return session.SendBytes("\x1b[8^"); }, "Raw key: 00 75"},
      {"linux F5", [&] { return session.SendBytes("\x1b[[E"); }, "Raw key: 00 3F"},
      {"e acute", [&] { return session.SendText("\u00e9"); }, "Raw key: 82"},
      {"F10", [&] { return session.SendKeys({"F10"}); }, "Raw key: 00 44"},
  };
  for (const KeyRow& row : rows) {
    ASSERT_TRUE(row.send()) << row.name;
    EXPECT_TRUE(session.WaitFor(row.shown)) << row.name;
  }

  // Sequences that are no key are swallowed: only the key after them
  // counts, and each key above arrived exactly once.
  ASSERT_TRUE(session.SendBytes("\x1b[200~" "\x1b[?1;2c" "\x1b[I" "z"));
  EXPECT_TRUE(session.WaitFor("Raw key: 7A"));
  session.Capture();
  EXPECT_EQ(session.Row(13), "  Keys read: " + std::to_string(rows.size() + 1));

  // Ins flips the insert toggle, which the indicator shows.
  ASSERT_TRUE(session.SendKeys({"IC"}));
  EXPECT_TRUE(session.WaitFor("Raw key: 00 52"));
  EXPECT_TRUE(session.WaitFor(" INS"));

  ASSERT_TRUE(session.SendText("q"));
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(TerminalTmuxTest, ShellGetsTerminalAndScreenComesBack) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxOptions options;
  options.environment = {"SHELL=/bin/sh", "PS1=shell-prompt>"};
  TmuxSession session({kProbe}, options);
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("TERMINAL PROBE"));
  ASSERT_TRUE(session.SendText("!"));
  ASSERT_TRUE(session.WaitFor("shell-prompt>"));
  EXPECT_TRUE(session.WaitFor("Type exit to return to the cashbook"));
  EXPECT_TRUE(session.WaitForGone("TERMINAL PROBE"));
  // The shell has a cooked terminal: the line is echoed as typed.
  ASSERT_TRUE(session.SendText("echo typed-in-shell; exit 3"));
  ASSERT_TRUE(session.WaitFor("typed-in-shell; exit 3"));
  ASSERT_TRUE(session.SendKeys({"Enter"}));
  EXPECT_TRUE(session.WaitFor("Shell status: 3"));
  session.Capture();
  EXPECT_EQ(session.Row(24), Repeat("\u2550", 80));
  EXPECT_NE(session.Row(4).find("TERMINAL PROBE"), std::string::npos);
  // Keys reach the probe again.
  ASSERT_TRUE(session.SendKeys({"F1"}));
  EXPECT_TRUE(session.WaitFor("Raw key: 00 3B"));
  ASSERT_TRUE(session.SendText("q"));
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(TerminalTmuxTest, SmallWindowAsksForMoreRoomAndFrameReturns) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession session({kProbe});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("TERMINAL PROBE"));
  ASSERT_TRUE(session.Resize(79, 25));
  EXPECT_TRUE(session.WaitFor("80 columns and 25 lines."));
  EXPECT_TRUE(session.WaitForGone("TERMINAL PROBE"));
  ASSERT_TRUE(session.Resize(100, 30));
  EXPECT_TRUE(session.WaitFor("TERMINAL PROBE"));
  session.Capture();
  EXPECT_EQ(session.Row(24), Repeat("\u2550", 80));
  EXPECT_EQ(session.Row(26), "");
  ASSERT_TRUE(session.SendText("q"));
  EXPECT_EQ(session.WaitForExit(), 0);
}

// PC colour n as the ANSI colour number the terminal is asked for.
constexpr int kAnsiOfPc[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};

TEST(TerminalTmuxTest, ShowsPcColoursInTerminalOrder) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession session({kProbe});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("Backgrounds:"));
  const TmuxScreen screen = session.CaptureCells();
  // Row 15 holds foregrounds 0-15 from column 17, row 16 backgrounds 0-7.
  for (int colour = 1; colour < 16; ++colour) {
    const TmuxCell cell = CellAt(screen, 15, 17 + colour);
    EXPECT_EQ(cell.foreground, kAnsiOfPc[colour]) << "foreground " << colour;
    EXPECT_EQ(cell.background, 0) << "foreground " << colour;
  }
  for (int colour = 1; colour < 8; ++colour) {
    const TmuxCell cell = CellAt(screen, 16, 17 + colour);
    EXPECT_EQ(cell.background, kAnsiOfPc[colour]) << "background " << colour;
    EXPECT_EQ(cell.foreground, 15) << "background " << colour;
  }
  // The frame: black on red.
  EXPECT_EQ(CellAt(screen, 1, 2).text, "\u2554");
  EXPECT_EQ(CellAt(screen, 1, 2).foreground, 0);
  EXPECT_EQ(CellAt(screen, 1, 2).background, 1);
  ASSERT_TRUE(session.SendText("q"));
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(TerminalTmuxTest, MonochromeAdapterUsesAttributesNotColours) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  TmuxSession session({kProbe, "--mono"});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("TERMINAL PROBE"));
  const TmuxScreen screen = session.CaptureCells();
  // Frame letter a: black on light grey, i.e. reverse video.
  const TmuxCell frame = CellAt(screen, 1, 2);
  EXPECT_EQ(frame.text, "\u2554");
  EXPECT_TRUE(frame.reverse);
  EXPECT_EQ(frame.foreground, -1);
  EXPECT_EQ(frame.background, -1);
  // Subtitle letter f: intense underline (foreground 9).
  const TmuxCell subtitle = CellAt(screen, 4, 34);
  EXPECT_EQ(subtitle.text, "T");
  EXPECT_TRUE(subtitle.underline);
  EXPECT_TRUE(subtitle.bold);
  EXPECT_FALSE(subtitle.reverse);
  // Double rule letter g: intense (foreground 10), not underlined.
  const TmuxCell rule = CellAt(screen, 24, 1);
  EXPECT_EQ(rule.text, "\u2550");
  EXPECT_TRUE(rule.bold);
  EXPECT_FALSE(rule.underline);
  EXPECT_EQ(rule.foreground, -1);
  ASSERT_TRUE(session.SendText("q"));
  EXPECT_EQ(session.WaitForExit(), 0);
}

TEST(TerminalTmuxTest, SignalGivesTerminalBack) {
  CASHBOOK_SKIP_WITHOUT_TMUX();
  // The probe runs under a shell that reports how it ended and whether the
  // terminal has the shell's settings again (echo on, not "-echo").
  const std::string pidFile = ::testing::TempDir() + "terminal_probe_" +
                              std::to_string(getpid()) + ".pid";
  std::remove(pidFile.c_str());
  TmuxSession session({"/bin/sh", "-c",
                       kProbe + " </dev/tty & echo $! >" + pidFile +
                           "; wait $!; echo status=$?; stty -a | grep -q ' echo ' && echo echo-is-on; sleep 60"});
  ASSERT_TRUE(session.started());
  ASSERT_TRUE(session.WaitFor("TERMINAL PROBE"));
  std::ifstream in(pidFile);
  int pid = 0;
  ASSERT_TRUE(in >> pid);
  ASSERT_EQ(kill(pid, SIGTERM), 0);
  EXPECT_TRUE(session.WaitFor("status=143"));
  EXPECT_TRUE(session.WaitFor("echo-is-on"));
  EXPECT_TRUE(session.WaitForGone("TERMINAL PROBE"));
  std::remove(pidFile.c_str());
}

}  // namespace
}  // namespace cashbook::testing
