// A headless console that answers the programs instead of a fixed key
// script.  Whenever a program waits for a key and no answer is queued, a
// responder looks at the screen (the message line and the dialogs that
// cover it) and returns the keys to type next, in key-script notation; an
// empty answer ends the run as an exhausted script does.  Runs on damaged
// data take paths a script cannot foresee (one repair question per fault,
// reports of any length), so the keys follow what the program asks.
//
// The console bounds every run: after `keyBudget` waiting reads it ends the
// run like an exhausted script, and a program that polls the keyboard more
// than `pollBudget` times without ever waiting is stuck in a loop, which
// aborts the process (a finding for the fuzzer and the tests alike).
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <functional>
#include <string>

#include "platform/headless.h"

namespace cashbook::fuzz {

// The screen as the responder sees it, taken when it is made.
class ScreenView {
 public:
  ScreenView();
  // Row 1 to 25 as UTF-8 text.
  const std::string& Row(int row) const { return rows_[static_cast<std::size_t>(row - 1)]; }
  // True when any row contains `text` (UTF-8).
  bool Shows(const std::string& text) const;
  // Row 25, the message line.
  const std::string& MessageLine() const { return Row(25); }

 private:
  std::array<std::string, 25> rows_;
};

class RespondingConsole : public platform::HeadlessConsole {
 public:
  using Responder = std::function<std::string(const ScreenView& screen)>;

  explicit RespondingConsole(Responder responder, std::size_t keyBudget = 20000,
                             std::size_t pollBudget = 2000000);

  bool ReadKey(std::string& raw, bool waiting) override;

  // How the run stopped when it stopped at a key read.
  bool StoppedByResponder() const { return stoppedByResponder_; }  // it had no answer
  bool OutOfKeys() const { return stoppedByBudget_; }               // the key budget ran out
  std::size_t KeysRead() const { return keysRead_; }
  // The message line when the responder last had no answer.
  const std::string& LastUnanswered() const { return lastUnanswered_; }

 private:
  Responder responder_;
  std::size_t keyBudget_;
  std::size_t pollBudget_;
  std::size_t keysRead_ = 0;
  std::size_t pollsSinceWait_ = 0;
  std::deque<std::string> queued_;
  bool stoppedByResponder_ = false;
  bool stoppedByBudget_ = false;
  std::string lastUnanswered_;
};

// The answers every program shares: Ignore in the file error dialog, Q in
// the printer error box, N at the stop-printing question, and any key at
// the page prompts of a report shown on the screen.  Returns true and sets
// `keys` when the screen shows one of them.
bool CommonAnswer(const ScreenView& screen, std::string& keys);

// True when the main menu (or its company chooser) waits for a choice:
// the function program has ended and chained back.
bool AtMainMenu(const ScreenView& screen);

}  // namespace cashbook::fuzz
