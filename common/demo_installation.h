// The demo installation: two companies with a year of cashbook entries,
// built through the posting library.  The main program creates it on first
// use; tests and benchmarks build fixtures with it.  The books are those of
// the last complete financial year (April to March) before a reference
// date, the system date unless one is given, at today's UK VAT rates (20 %
// standard, 5 % reduced).  The same entry count, seed and year always give
// the same bytes.
//
//   DIR/CONTROL                control header + the two company records,
//                              with their financial year start and VAT
//                              registration (common/company_details.h)
//   DIR/DATA/<STEM>DEMO        "Demo Trading Ltd": ten accounts, 64 nominal
//                              accounts, 12 monthly pages (April to March),
//                              splits, banking groups, presented and
//                              unpresented items, UP, VATCONT
//   DIR/DATA/<STEM>SHOP        "Corner Shop": three accounts, two pages
//   DIR/PRINTERS.DRV ...       the shipped installation files
#pragma once

#include <cstdint>
#include <string>

#include "common/posting.h"
#include "platform/shipped_files.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kDemoCompanyCode = "DEMO";
inline constexpr const char* kSmallCompanyCode = "SHOP";
constexpr int kDemoDefaultEntries = 600;
constexpr int kDemoPages = 12;

// The calendar year in which the demo's financial year starts: the last
// year, April to March, that ended before `referenceDate` (YYYYMMDD; 0 =
// the system date).  20261221 gives 2025 (April 2025 to March 2026).
int DemoYearStart(int referenceDate);
// The system date as YYYYMMDD (local time).
int TodayAsReferenceDate();

// The demo company with exactly `entries` transaction records (0 to
// 32767), including its carried items and analysis lines.
void BuildDemoCompany(CompanyBook& book, int entries, std::uint64_t seed, int referenceDate = 0);
// The small second company.
void BuildSmallCompany(CompanyBook& book, int referenceDate = 0);

// Writes the whole demo installation into `dir` (created when missing) and
// copies the shipped files found in `shareDir` (PRINTERS.DRV, IOERROR.HLP,
// NOM.SCC, NOM.SCM).  An error with the message on failure.
Status BuildDemoInstallation(const std::string& dir, int entries, std::uint64_t seed,
                             const std::string& shareDir = platform::ShippedFilesFolder(), int referenceDate = 0);

}  // namespace cashbook
