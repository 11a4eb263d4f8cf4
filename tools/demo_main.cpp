// cashbook-demo DIR [--entries N] [--seed S] [--date YYYYMMDD]
// cashbook-demo --help
//
// Creates a complete demo installation in DIR: the control file, the demo
// company "DEMO" with N transaction records (default 600, at most 32767)
// and the small company "SHOP", plus the shipped installation files.  Their
// books are those of the last complete financial year (April to March)
// before the date (default: today).  The same N, S and year always give the
// same bytes.
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

#include "common/demo_installation.h"
#include "platform/control.h"
#include "platform/shipped_files.h"

namespace {

const char kUsage[] =
    "usage: cashbook-demo DIR [--entries N] [--seed S] [--date YYYYMMDD]\n"
    "  Creates a demo installation in DIR (two companies with a year of books).\n"
    "  --entries N   transaction records of the demo company, 0 to 32767 (default 600)\n"
    "  --seed S      another seed gives other entries (default 1)\n"
    "  --date D      the books are of the last financial year (April to March)\n"
    "                that ended before D (default: today)\n";

int Usage() {
  std::cerr << kUsage;
  return cashbook::platform::kExitUsage;
}

bool ParseNumber(const std::string& text, long long low, long long high, long long& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  const long long parsed = std::strtoll(text.c_str(), &end, 10);
  if (*end != '\0' || parsed < low || parsed > high) return false;
  value = parsed;
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  long long entries = cashbook::kDemoDefaultEntries;
  long long seed = 1;
  long long date = 0;
  for (int index = 1; index < argc; ++index) {
    const std::string arg = argv[index];
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return 0;
    }
    if (arg == "--date" && index + 1 < argc) {
      if (!ParseNumber(argv[++index], 19510101, 20491231, date)) return Usage();
    } else if (arg == "--entries" && index + 1 < argc) {
      if (!ParseNumber(argv[++index], 0, cashbook::kMaxTransactionRecords, entries)) return Usage();
    } else if (arg == "--seed" && index + 1 < argc) {
      if (!ParseNumber(argv[++index], 0, INT64_MAX, seed)) return Usage();
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();
  const cashbook::Status built =
      cashbook::BuildDemoInstallation(dir, static_cast<int>(entries), static_cast<std::uint64_t>(seed),
                                      cashbook::platform::ShippedFilesFolder(), static_cast<int>(date));
  if (!built) {
    std::cerr << "cashbook-demo: " << built.text() << "\n";
    return 1;
  }
  return 0;
}
