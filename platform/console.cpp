#include "platform/console.h"

#include <chrono>

#include "platform/headless.h"

namespace cashbook::platform {
namespace {

std::unique_ptr<Console>& Slot() {
  static std::unique_ptr<Console> console;
  return console;
}

}  // namespace

Console& CurrentConsole() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<HeadlessConsole>();
  return *slot;
}

void InstallConsole(std::unique_ptr<Console> console) {
  auto& slot = Slot();
  if (slot) slot->Shutdown();
  slot = std::move(console);
}

void ScreenChanged() {
  using Clock = std::chrono::steady_clock;
  static Clock::time_point last{};
  const auto now = Clock::now();
  if (now - last < std::chrono::milliseconds(40)) return;
  last = now;
  CurrentConsole().Present(false);
}

}  // namespace cashbook::platform
