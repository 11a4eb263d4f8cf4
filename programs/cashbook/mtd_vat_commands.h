// The command-line forms of VAT through Making Tax Digital:
//
//   cashbook [--home DIR] --company N --mtd-obligations
//            [--from YYYY-MM-DD --to YYYY-MM-DD] [--status O|F] [--format text|csv]
//   cashbook [--home DIR] --company N --mtd-submit-vat --selection K --period-key KEY [--yes]
//
// --mtd-obligations lists HMRC's VAT periods of the company (by default
// those of its financial year; --status O alone: every open one).
// --mtd-submit-vat sends the VAT return of selection K as period KEY with
// the steps of programs/vatwork/mtd_vat.h: the nine boxes and HMRC's
// declaration are printed, and the return is sent after "yes" typed at the
// terminal, or at once with --yes; without a terminal and without --yes
// nothing is sent.
//
// Exit statuses: 0 done (the return sent and its receipt kept); 1 the
// question answered no, nothing sent; 2 the return was sent but its
// receipt could not be kept (the receipt is printed: keep it); 4 another
// copy holds the company; 64 bad options (also no --yes without a terminal
// on standard input and output); 65 refused, nothing sent: before any
// request (no valid VAT registration number, a key filed or sent before,
// figures past the API's ranges, no figures), or a key HMRC does not list
// as open; 69 HMRC could not be reached or refused the call (not signed
// in, an HTTP error with its code and message): nothing is marked.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <string>

#include "common/mtd_connection.h"
#include "platform/status.h"
#include "programs/cashbook/batch_reports.h"

namespace cashbook {

constexpr int kExitDeclined = 1;
constexpr int kExitMtdRefused = 65;
constexpr int kExitMtdFailed = 69;

struct MtdVatRequest {
  enum class Command { kNone, kObligations, kSubmit };
  Command command = Command::kNone;
  int company = 0;  // 1 = the first company of the installation
  // --mtd-obligations
  std::string from;
  std::string to;
  std::string status;  // "O", "F" or "" (both)
  std::string format = "text";
  // --mtd-submit-vat
  int selection = 0;
  std::string periodKey;
  bool yes = false;
  // Where the connection goes: home and company are filled in by the
  // command; the API and sign-in addresses as given.
  mtd::ConnectionOptions connection;

  bool Given() const { return command != Command::kNone; }
  bool operator==(const MtdVatRequest&) const = default;
};

// One argument of the command line at argv[i] (and its value, i moved
// past it), one of --mtd-obligations, --mtd-submit-vat, --from, --to,
// --status, --yes.  An error for a value missing, for the second of the
// two commands, and for an argument that is none of these ("unknown
// argument ...").
Status ParseMtdVatArgument(int argc, char** argv, int& i, MtdVatRequest& request);

// Once every argument is read: with an MTD VAT command, takes the
// --selection, --period-key and --format that were read as report options
// (and clears them there), and checks the command's options; without one,
// refuses its options.  An error with a message for the user.
Status FinishMtdVatOptions(MtdVatRequest& request, ReportRequest& report, int company);

using ConnectionOpener =
    std::function<Status(const mtd::ConnectionOptions&, std::unique_ptr<mtd::Connection>&)>;

// Runs the command in the installation of the current directory: opens
// the company, checks what needs no request, opens the connection with
// `open`, and goes on with the functions below.  `terminal` is where the
// submission's question is answered, nullptr when there is no terminal.
int RunMtdVatCommand(const MtdVatRequest& request, std::ostream& out, std::ostream& err, std::istream* terminal,
                     const ConnectionOpener& open = mtd::OpenConnection);

}  // namespace cashbook
