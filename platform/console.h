// The console stands in for the PC's keyboard, clock, speaker and display
// adapter.  Two backends exist: the terminal (ncursesw) and the headless
// console used by tests and batch runs (scripted keys, a fake clock, a
// readable screen).  Logic reaches them only through this interface.
#pragma once

#include <memory>
#include <string>

namespace cashbook::platform {

// A day of the calendar (year with four digits).
struct CalendarDate {
  int year = 0;
  int month = 0;
  int day = 0;
  bool operator==(const CalendarDate&) const = default;
};

// Today's date from the system clock.
CalendarDate SystemDate();
// The system clock's time of day in seconds since midnight (local time).
double SystemTimeOfDay();

// "YYYY-MM-DD HH:MM:SS" of a date and a time of day in seconds since
// midnight (a fraction of a second is dropped).
std::string DateTimeText(const CalendarDate& date, double timeOfDay);

class Console {
 public:
  virtual ~Console() = default;

  // Reads one raw key: one character, or character 0 followed by the scan
  // code of an extended key.  `waiting` is true when the caller waits for
  // a key (GetKey's loop): the backend may block for a short slice and a
  // scripted key becomes available.  A poll that must not wait passes
  // false: headless, it sees only keys marked as already typed.
  virtual bool ReadKey(std::string& raw, bool waiting) = 0;

  // Time of day in seconds since midnight (fractional).
  virtual double TimeOfDay() = 0;

  // Today's date: the system date in the terminal, the run's date headless.
  virtual CalendarDate Today() = 0;

  // Lets `seconds` pass without reading keys (real or fake time).
  virtual void Sleep(double seconds) = 0;

  // Shows the video buffer.  Backends send only what changed; `force`
  // redraws everything.
  virtual void Present(bool force) = 0;

  // The speaker: Beep's two short tones.
  virtual void Beep() = 0;

  // Starts the operating system's command interpreter and waits for it.
  // The terminal is given back to the shell meanwhile.  Returns its status.
  virtual int RunShell() = 0;

  // Gives the terminal back in its original state.  Safe to call twice.
  virtual void Shutdown() = 0;
};

Console& CurrentConsole();

// The current console's date and time as DateTimeText: the system clock's
// in the terminal and in batch runs, the run's date and fake clock in a
// headless run (when something was done, for a record that outlives the
// run: the audit log, the lock file, the list of posted files).
std::string ConsoleDateTime();

// Replaces the console; the previous one is shut down first.
void InstallConsole(std::unique_ptr<Console> console);

// Called by the toolkit after it has drawn: presents the screen when some
// time has passed since the last presentation, so that progress messages
// of long walks appear without costing a redraw per character.
void ScreenChanged();

}  // namespace cashbook::platform
