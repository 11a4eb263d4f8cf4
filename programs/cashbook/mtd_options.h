// The command-line options of Making Tax Digital that every MTD command
// shares (the addresses of the API and of the sign-in pages, the sign-in's
// port), and the sign-in command --mtd-login.
//
//   cashbook [--home DIR] --company N --mtd-login
//            [--mtd-base-url URL] [--mtd-auth-url URL] [--mtd-port P] [--mtd-no-browser]
#pragma once

#include <ostream>
#include <string>

#include "common/mtd_connection.h"
#include "platform/status.h"

namespace cashbook {

struct MtdCommandLine {
  bool login = false;                  // --mtd-login
  bool connectionOptionGiven = false;  // any of the shared options below
  mtd::ConnectionOptions connection;   // --mtd-base-url, --mtd-auth-url, --mtd-port, --mtd-no-browser
  bool operator==(const MtdCommandLine&) const = default;
};

// Takes argv[i], one of the options above, with its value (i then points
// at the value).  An error for a missing or bad value and for an argument
// that is none of them ("unknown argument ...").
Status ParseMtdOption(int argc, char** argv, int& i, MtdCommandLine& mtd);

// The options' combination, once all are read: --mtd-login needs
// --company N.  `otherMtdCommand` says another MTD command was given (the
// shared options go with it).
Status CheckMtdOptions(const MtdCommandLine& mtd, int company, bool otherMtdCommand);

// --mtd-login: signs company N of the installation in `home` in.  The
// address to open and the progress go to `out`, a failure to `err`;
// returns the exit status.
int MtdLoginCommand(const std::string& home, int company, const MtdCommandLine& mtd, std::ostream& out,
                    std::ostream& err);

}  // namespace cashbook
