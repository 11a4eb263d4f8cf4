// The demo installation: two companies with a year of cashbook entries,
// built through the posting library.  The main program creates it on first
// use; tests and benchmarks build fixtures with it.  The same entry count
// and seed always give the same bytes.
//
//   DIR/CONTROL                control header + the two company records
//   DIR/DATA/<STEM>DEMO        "Demo Trading Ltd": ten accounts, 64 nominal
//                              accounts, 12 monthly pages (April 1994 to
//                              March 1995), splits, banking groups,
//                              presented and unpresented items, UP, VATCONT
//   DIR/DATA/<STEM>SHOP        "Corner Shop": three accounts, two pages
//   DIR/PRINTERS.DRV ...       the shipped installation files
#pragma once

#include <cstdint>
#include <string>

#include "common/posting.h"

namespace cashbook {

inline constexpr const char* kDemoCompanyCode = "DEMO";
inline constexpr const char* kSmallCompanyCode = "SHOP";
constexpr int kDemoDefaultEntries = 600;
constexpr int kDemoPages = 12;

// The demo company with exactly `entries` transaction records (0 to
// 32767), including its carried items and analysis lines.
void BuildDemoCompany(CompanyBook& book, int entries, std::uint64_t seed);
// The small second company.
void BuildSmallCompany(CompanyBook& book);

// Writes the whole demo installation into `dir` (created when missing) and
// copies the shipped files found in `shareDir` (PRINTERS.DRV, IOERROR.HLP,
// NOM.SCC, NOM.SCM).  Returns false with a message on failure.
bool BuildDemoInstallation(const std::string& dir, int entries, std::uint64_t seed, std::string& error,
                           const std::string& shareDir = CASHBOOK_SHARE_DIR);

}  // namespace cashbook
