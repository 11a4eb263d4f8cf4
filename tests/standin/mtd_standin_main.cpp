// mtd-standin: the tests' stand-in for the tax authority's Making Tax
// Digital API, run on its own so that the package's MTD commands can be
// tried by hand against it.
//
//   mtd-standin [--port P] [--log FILE] [--client-id ID] [--client-secret S]
//               [--token-lifetime SECONDS] [--lenient] [--fail KIND[:COUNT]]...
//
// --fail makes the next API requests fail: KIND is 401 (a token refused,
// as when withdrawn early), 400 (INVALID_REQUEST), 500, timeout (never
// answers) or close (closes the connection without a word).
//
// It serves until interrupted (Ctrl-C), printing each request it sees
// (and appending it to the --log file).
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>
#include <unistd.h>

#include "tests/support/mtd_standin.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;
void OnSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
  int port = 8270;
  std::string log;
  std::string clientId = "standin-client-id";
  std::string clientSecret = "standin-client-secret";
  int lifetime = 14400;
  bool lenient = false;
  std::vector<std::pair<cashbook::testing::StandinFailure, int>> failures;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> std::string {
      if (i + 1 >= argc) {
        std::cerr << "mtd-standin: " << arg << " needs a value\n";
        std::exit(64);
      }
      return argv[++i];
    };
    if (arg == "--port") {
      port = std::atoi(value().c_str());
    } else if (arg == "--log") {
      log = value();
    } else if (arg == "--client-id") {
      clientId = value();
    } else if (arg == "--client-secret") {
      clientSecret = value();
    } else if (arg == "--token-lifetime") {
      lifetime = std::atoi(value().c_str());
    } else if (arg == "--lenient") {
      lenient = true;
    } else if (arg == "--fail") {
      const std::string given = value();
      const auto colon = given.find(':');
      const std::string kind = given.substr(0, colon);
      const int count = colon == std::string::npos ? 1 : std::atoi(given.c_str() + colon + 1);
      using cashbook::testing::StandinFailure;
      const std::pair<const char*, StandinFailure> kinds[] = {
          {"401", StandinFailure::kUnauthorized}, {"400", StandinFailure::kBadRequest},
          {"500", StandinFailure::kServerError}, {"timeout", StandinFailure::kNoAnswer},
          {"close", StandinFailure::kClose}};
      bool known = false;
      for (const auto& [name, failure] : kinds) {
        if (kind == name && count > 0) {
          failures.emplace_back(failure, count);
          known = true;
        }
      }
      if (!known) {
        std::cerr << "mtd-standin: --fail takes 401, 400, 500, timeout or close, with :COUNT\n";
        return 64;
      }
    } else {
      std::cerr << "usage: mtd-standin [--port P] [--log FILE] [--client-id ID] [--client-secret S]\n"
                   "                   [--token-lifetime SECONDS] [--lenient] [--fail KIND[:COUNT]]...\n";
      return arg == "--help" ? 0 : 64;
    }
  }
  cashbook::testing::MtdStandin standin;
  standin.SetClient(clientId, clientSecret);
  standin.SetTokenLifetime(lifetime);
  standin.SetStrictFraudHeaders(!lenient);
  if (!log.empty()) standin.SetLogFile(log);
  for (const auto& [failure, count] : failures) standin.FailNext(failure, count);
  if (cashbook::Status started = standin.Start(port); !started) {
    std::cerr << "mtd-standin: " << started.text() << "\n";
    return 1;
  }
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::cout << "MTD stand-in on " << standin.BaseUrl() << " (client id " << clientId << ", secret " << clientSecret
            << ")\n"
            << "Try: CASHBOOK_MTD_CLIENT_ID=" << clientId << " CASHBOOK_MTD_CLIENT_SECRET=" << clientSecret
            << " cashbook --company 1 --mtd-login --mtd-base-url " << standin.BaseUrl() << "\n"
            << std::flush;
  std::size_t shown = 0;
  while (stopRequested == 0) {
    ::usleep(200 * 1000);
    const auto requests = standin.Requests();
    for (; shown < requests.size(); ++shown) {
      std::cout << cashbook::testing::MtdStandin::Describe(requests[shown]) << "\n" << std::flush;
    }
  }
  standin.Stop();
  return 0;
}
