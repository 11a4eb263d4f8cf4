// Text from outside the package (a script's bytes, a lock holder's name,
// a file name given on the command line) made safe for a message on
// standard error or the screen: it cannot move the cursor, change colours
// or clear the terminal.
#pragma once

#include <string>
#include <string_view>

namespace cashbook::platform {

// Control characters and bytes above 126 as \xNN, a backslash as \\;
// everything else as it stands.
std::string EscapedForMessage(std::string_view text);

}  // namespace cashbook::platform
