#include "platform/headless.h"

#include <cstdlib>

#include "platform/control.h"
#include "platform/video.h"

namespace cashbook::platform {

void HeadlessConsole::SetScript(std::vector<ScriptItem> script) {
  script_ = std::move(script);
  next_ = 0;
}

bool HeadlessConsole::AppendScript(std::string_view text) {
  std::vector<ScriptItem> items;
  if (!ParseKeyScript(text, items)) return false;
  script_.erase(script_.begin(), script_.begin() + static_cast<std::ptrdiff_t>(next_));
  next_ = 0;
  script_.insert(script_.end(), items.begin(), items.end());
  return true;
}

bool HeadlessConsole::HaveItem() {
  if (next_ < script_.size()) return true;
  if (!stream_) return false;
  // The items taken are dropped, so that a long script never piles up.
  script_.clear();
  next_ = 0;
  if (stream_->Next(script_)) return true;
  stream_.reset();
  return false;
}

bool HeadlessConsole::ReadKey(std::string& raw, bool waiting) {
  if (!waiting) {
    // A poll that does not wait sees only a key marked as already typed.
    if (HaveItem() && script_[next_].kind == ScriptItem::Kind::Key &&
        script_[next_].typed) {
      raw = script_[next_++].raw;
      return true;
    }
    return false;
  }
  while (HaveItem()) {
    const ScriptItem& item = script_[next_++];
    switch (item.kind) {
      case ScriptItem::Kind::Screen:
        if (screenSink_) screenSink_();
        continue;
      case ScriptItem::Kind::Wait:
        clock_ += item.seconds;
        return false;  // time passed with no key; the caller checks its limits
      case ScriptItem::Kind::Key:
        raw = item.raw;
        // The keyboard flips the insert toggle itself.
        if (raw.size() == 2 && raw[0] == '\0' && raw[1] == scan::kIns) {
          Bios().insertOn = !Bios().insertOn;
        }
        return true;
    }
  }
  throw ScriptExhausted{};
}

int HeadlessConsole::RunShell() {
  ++shellRuns_;
  if (shellCommand_.empty()) return 0;
  return std::system(shellCommand_.c_str());
}

HeadlessConsole* CurrentHeadless() { return dynamic_cast<HeadlessConsole*>(&CurrentConsole()); }

}  // namespace cashbook::platform
