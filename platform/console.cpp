#include "platform/console.h"

#include <time.h>

#include <cstdio>
#include <limits>

#include "platform/headless.h"

namespace cashbook::platform {
namespace {

std::unique_ptr<Console>& Slot() {
  static std::unique_ptr<Console> console;
  return console;
}

}  // namespace

CalendarDate SystemDate() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday};
}

double SystemTimeOfDay() {
  const time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec;
}

std::string DateTimeText(const CalendarDate& date, double timeOfDay) {
  const long long second = static_cast<long long>(timeOfDay);
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02lld:%02lld:%02lld", date.year, date.month, date.day,
                second / 3600 % 24, second / 60 % 60, second % 60);
  return text;
}

Console& CurrentConsole() {
  auto& slot = Slot();
  if (!slot) slot = std::make_unique<HeadlessConsole>();
  return *slot;
}

std::string ConsoleDateTime() {
  Console& console = CurrentConsole();
  return DateTimeText(console.Today(), console.TimeOfDay());
}

void InstallConsole(std::unique_ptr<Console> console) {
  auto& slot = Slot();
  if (slot) slot->Shutdown();
  slot = std::move(console);
}

void ScreenChanged() {
  // Called after every drawing operation, often thousands of times a
  // second during a long walk, so the limit reads the coarse monotonic
  // clock (a few nanoseconds; it moves in steps of a few milliseconds,
  // which is fine for a 40 ms limit).
  static long long last = std::numeric_limits<long long>::min() / 2;
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC_COARSE, &now);
  const long long milliseconds = static_cast<long long>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
  if (milliseconds - last < 40) return;
  last = milliseconds;
  CurrentConsole().Present(false);
}

}  // namespace cashbook::platform
