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

namespace cashbook {

struct MtdCommandLine {
  bool login = false;                  // --mtd-login
  bool connectionOptionGiven = false;  // any of the shared options below
  mtd::ConnectionOptions connection;   // --mtd-base-url, --mtd-auth-url, --mtd-port, --mtd-no-browser
  bool operator==(const MtdCommandLine&) const = default;
};

enum class MtdOptionResult { kNotMine, kTaken, kFailed };

// Takes argv[i] when it is an MTD option, with its value (i then points at
// the value); kFailed with `error` set for a missing or bad value.
MtdOptionResult ParseMtdOption(int argc, char** argv, int& i, MtdCommandLine& mtd, std::string& error);

// The options' combination, once all are read: --mtd-login needs
// --company N.  `otherMtdCommand` says another MTD command was given (the
// shared options go with it).
bool CheckMtdOptions(const MtdCommandLine& mtd, int company, bool otherMtdCommand, std::string& error);

// --mtd-login: signs company N of the installation in `home` in.  The
// address to open and the progress go to `out`, a failure to `err`;
// returns the exit status.
int MtdLoginCommand(const std::string& home, int company, const MtdCommandLine& mtd, std::ostream& out,
                    std::ostream& err);

}  // namespace cashbook
