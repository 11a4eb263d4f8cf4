#include "platform/terminal_type.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#include <ncursesw/term.h>
#else
#include <curses.h>
#include <term.h>
#endif

namespace cashbook::platform {

bool TerminalTypeUsable(int fd) {
  // With an error variable, setupterm reports instead of ending the
  // process, and a failed lookup leaves nothing allocated behind.
  int lookup = 0;
  if (setupterm(nullptr, fd, &lookup) != OK) return false;
  const char* move = tigetstr(const_cast<char*>("cup"));
  const bool usable = move != nullptr && move != reinterpret_cast<char*>(-1);
  del_curterm(cur_term);
  return usable;
}

}  // namespace cashbook::platform
