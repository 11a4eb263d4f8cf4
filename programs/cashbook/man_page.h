// The manual page cashbook(1) in roff: the hand-written page (doc/
// cashbook.1.in) with the command forms, the list of options and the
// version filled in from the command line's table, so that the page lists
// exactly the options the package takes.
#pragma once

#include <string>
#include <string_view>

namespace cashbook {

// `page` with each of these lines replaced:
//   @SYNOPSIS@  the command forms, one block each
//   @OPTIONS@   every option of the table, under its group's heading
// and every @VERSION@ by the package's version.
std::string ManPage(std::string_view page);

// Text as roff shows it literally: backslashes and hyphens escaped, a
// leading '.' or '\'' kept from being read as a request.
std::string RoffText(std::string_view text);

}  // namespace cashbook
