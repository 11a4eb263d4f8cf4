#include "tests/fuzz/responding_console.h"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/control.h"
#include "platform/key_script.h"
#include "platform/snapshot.h"
#include "platform/video.h"

namespace cashbook::fuzz {

ScreenView::ScreenView() {
  for (int row = 1; row <= 25; ++row) rows_[static_cast<std::size_t>(row - 1)] = platform::ScreenRowText(platform::Video(), row);
}

bool ScreenView::Shows(const std::string& text) const {
  for (const std::string& row : rows_) {
    if (row.find(text) != std::string::npos) return true;
  }
  return false;
}

RespondingConsole::RespondingConsole(Responder responder, std::size_t keyBudget, std::size_t pollBudget)
    : responder_(std::move(responder)), keyBudget_(keyBudget), pollBudget_(pollBudget) {}

bool RespondingConsole::ReadKey(std::string& raw, bool waiting) {
  if (!waiting) {
    // Nothing is ever typed ahead; a program that only polls must get on
    // with its work, and one that polls for ever is stuck.
    if (++pollsSinceWait_ > pollBudget_) {
      const ScreenView screen;
      std::fprintf(stderr, "responding console: %zu polls without a key wait; message line: %s\n",
                   pollsSinceWait_, screen.MessageLine().c_str());
      std::abort();
    }
    return false;
  }
  pollsSinceWait_ = 0;
  if (keysRead_ >= keyBudget_) {
    stoppedByBudget_ = true;
    throw platform::ScriptExhausted{};
  }
  while (queued_.empty()) {
    const ScreenView screen;
    const std::string keys = responder_(screen);
    if (keys.empty()) {
      stoppedByResponder_ = true;
      lastUnanswered_ = screen.MessageLine();
      throw platform::ScriptExhausted{};
    }
    std::vector<platform::ScriptItem> items;
    if (const Status parsed = platform::ParseKeyScript(keys, items); !parsed) {
      std::fprintf(stderr, "responding console: bad answer %s: %s\n", keys.c_str(), parsed.text().c_str());
      std::abort();
    }
    for (const platform::ScriptItem& item : items) {
      if (item.kind == platform::ScriptItem::Kind::Key) queued_.push_back(item.raw);
    }
  }
  raw = queued_.front();
  queued_.pop_front();
  ++keysRead_;
  // The keyboard flips the insert toggle itself.
  if (raw.size() == 2 && raw[0] == '\0' && raw[1] == platform::scan::kIns) {
    platform::Bios().insertOn = !platform::Bios().insertOn;
  }
  return true;
}

bool CommonAnswer(const ScreenView& screen, std::string& keys) {
  const std::string message = screen.MessageLine();
  if (message.find("(A)bort, (R)etry, (I)gnore or (D)os Shell") != std::string::npos) {
    keys = "I";
    return true;
  }
  if (screen.Shows("*** Printer Error ***")) {
    keys = "Q";
    return true;
  }
  if (screen.Shows("Stop Printing [Y/N] ?")) {
    keys = "N";
    return true;
  }
  // The page prompts of a report shown on the screen stand on row 23.
  if (screen.Shows("Press any key to display more") || screen.Shows("Press any key to continue")) {
    keys = "{Enter}";
    return true;
  }
  return false;
}

bool AtMainMenu(const ScreenView& screen) {
  const std::string message = screen.MessageLine();
  return message.find("Press the key of the function") != std::string::npos ||
         message.find("Enter the company number") != std::string::npos;
}

}  // namespace cashbook::fuzz
