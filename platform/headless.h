// The headless console: the video buffer with no terminal, keys from a
// script, a fake clock that only {Wait N} and Sleep advance, and counters
// that tests assert on.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/key_script.h"

namespace cashbook::platform {

class HeadlessConsole : public Console {
 public:
  HeadlessConsole() = default;
  explicit HeadlessConsole(std::vector<ScriptItem> script) : script_(std::move(script)) {}

  bool ReadKey(std::string& raw, bool waiting) override;
  double TimeOfDay() override { return clock_; }
  CalendarDate Today() override { return today_; }
  void Sleep(double seconds) override { clock_ += seconds; }
  void Present(bool) override {}
  void Beep() override { ++beeps_; }
  int RunShell() override;
  void Shutdown() override {}

  // Replaces the remaining script.
  void SetScript(std::vector<ScriptItem> script);
  // Keys from a script file read as a stream, after the items held.
  void SetScriptStream(std::unique_ptr<KeyScriptStream> stream) { stream_ = std::move(stream); }
  // Appends keys in script notation; returns false on a syntax error.
  bool AppendScript(std::string_view text);
  bool ScriptDone() const { return next_ >= script_.size() && !stream_; }

  void SetTimeOfDay(double seconds) { clock_ = seconds; }
  // The date of the run (headings, backup names); the system date unless set.
  void SetToday(CalendarDate date) { today_ = date; }
  int Beeps() const { return beeps_; }
  void ResetBeeps() { beeps_ = 0; }

  // Receives the screen for every {Screen} item.
  void SetScreenSink(std::function<void()> sink) { screenSink_ = std::move(sink); }
  // The command D in the error dialog runs instead of a shell (tests).
  void SetShellCommand(std::string command) { shellCommand_ = std::move(command); }
  int ShellRuns() const { return shellRuns_; }

 private:
  // Makes sure an item is held when the stream has more; false at the end.
  bool HaveItem();

  std::vector<ScriptItem> script_;
  std::size_t next_ = 0;
  std::unique_ptr<KeyScriptStream> stream_;
  // The fake day starts at 09:00:00.75: like a real clock it is seldom on
  // a whole second, so code that rounds the time meets the fraction.
  double clock_ = 9 * 3600.0 + 0.75;
  CalendarDate today_ = SystemDate();
  int beeps_ = 0;
  int shellRuns_ = 0;
  std::string shellCommand_;
  std::function<void()> screenSink_;
};

// The headless console in use, or nullptr when the terminal is in use.
HeadlessConsole* CurrentHeadless();

}  // namespace cashbook::platform
