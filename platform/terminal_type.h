// Whether the terminal named by TERM can show the package: terminfo knows
// it and it can move its cursor.  Kept apart from the terminal console,
// since <term.h> defines a macro for every terminfo capability.
#pragma once

namespace cashbook::platform {

// Looks TERM up in terminfo for the terminal on `fd` and forgets it again.
bool TerminalTypeUsable(int fd);

}  // namespace cashbook::platform
