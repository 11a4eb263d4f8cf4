/*
 * Turns the sign-in and connection arguments into an MtdCommandLine and runs the sign-in from it.
 * ParseMtdOption takes one argument at a time, while CheckMtdOptions judges the combination and so
 * belongs after the last argument, when the company and any other command are known.
 * MtdLoginCommand then works on the collected options and reports failures on `err` through its
 * exit status.
 */
#include "programs/cashbook/mtd_options.h"

#include <cstdlib>

#include "common/installation.h"
#include "platform/control.h"
#include "platform/http_client.h"

namespace cashbook {

Status ParseMtdOption(int argc, char** argv, int& i, MtdCommandLine& mtd) {
  const std::string arg = argv[i];
  // Advances the caller's `i` onto the value, so the argument loop does not read it again as an
  // option.
  auto value = [&](std::string& target) {
    if (i + 1 >= argc) return Status::Error(arg + " needs a value");
    target = argv[++i];
    return Status::Ok();
  };
  if (arg == "--mtd-login") {
    mtd.login = true;
    return Status::Ok();
  }
  if (arg == "--mtd-base-url" || arg == "--mtd-auth-url") {
    std::string url;
    if (Status given = value(url); !given) return given;
    // Checked before it is stored: a refused URL leaves the connection options unchanged.
    if (Status checked = platform::CheckRequestUrl(url); !checked) return Status::Error(arg + ": " + checked.text());
    (arg == "--mtd-base-url" ? mtd.connection.baseUrl : mtd.connection.authUrl) = url;
    mtd.connectionOptionGiven = true;
    return Status::Ok();
  }
  if (arg == "--mtd-port") {
    std::string number;
    if (Status given = value(number); !given) return given;
    char* end = nullptr;
    const long port = std::strtol(number.c_str(), &end, 10);
    // The whole text must be a number: "8080x" stops at "x" and is refused. An overflowing number
    // comes back from strtol as LONG_MAX or LONG_MIN, outside the range.
    if (number.empty() || *end != '\0' || port < 1024 || port > 65535) {
      return Status::Error("--mtd-port needs a port number from 1024 to 65535");
    }
    mtd.connection.redirectPort = static_cast<int>(port);
    mtd.connectionOptionGiven = true;
    return Status::Ok();
  }
  if (arg == "--mtd-no-browser") {
    mtd.connection.openBrowser = false;
    mtd.connectionOptionGiven = true;
    return Status::Ok();
  }
  return Status::Error("unknown argument " + arg);
}

Status CheckMtdOptions(const MtdCommandLine& mtd, int company, bool otherMtdCommand) {
  if (mtd.login && company == 0) {
    return Status::Error("--mtd-login needs --company N");
  }
  if (mtd.connectionOptionGiven && !mtd.login && !otherMtdCommand) {
    return Status::Error(
        "--mtd-base-url, --mtd-auth-url, --mtd-port and --mtd-no-browser go with an MTD command (--mtd-login) or the "
        "screens");
  }
  return Status::Ok();
}

int MtdLoginCommand(const std::string& home, int company, const MtdCommandLine& mtd, std::ostream& out,
                    std::ostream& err) {
  if (!HasInstallation(home)) {
    err << "cashbook: there is no installation in " << home << "\n";
    return platform::kExitUsage;
  }
  // A copy, so the home, company and browser changes below stay out of the caller's options.
  mtd::ConnectionOptions options = mtd.connection;
  options.home = home;
  options.company = company;
  // Nothing is asked of a bookkeeper who is not there.
  if (const char* ci = std::getenv("CI"); ci != nullptr && std::string(ci) == "true") options.openBrowser = false;
  mtd::ConnectionSetup setup;
  if (Status resolved = mtd::ResolveConnectionSetup(options, true, setup); !resolved) {
    err << "cashbook: " << resolved.text() << "\n";
    return platform::kExitUsage;
  }
  // Flushed at each message, so the user sees it while SignIn is still running.
  const Status signedIn = mtd::SignIn(options, [&out](const std::string& text) { out << text << "\n" << std::flush; });
  if (!signedIn) {
    err << "cashbook: " << signedIn.text() << "\n";
    return platform::kExitRuntimeError;
  }
  return platform::kExitNormal;
}

}  // namespace cashbook
