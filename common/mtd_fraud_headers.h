// The fraud-prevention headers of the tax authority's API for a desktop
// program that calls the API itself (connection method
// DESKTOP_APP_DIRECT), built from the facts the platform gathers.
//
// Encoding, as the authority's guide sets it out:
//   - every value, and every key of a key=value structure, is
//     percent-encoded (all but A-Z a-z 0-9 - . _ ~);
//   - a structure is key=value pairs joined by "&"
//     ("os-family=Linux&os-version=6.1.0");
//   - a list is its encoded items joined by "," (a list of structures
//     too: "width=1920&height=1080&...,width=1280&...");
//   - a time is UTC with milliseconds, "2027-01-03T23:05:00.123Z";
//   - the time zone is "UTC+hh:mm" or "UTC-hh:mm".
// A header whose facts are not known on this computer (no screen behind a
// terminal over ssh, no window size in pixels) is left out, not guessed.
#pragma once

#include <string>

#include "platform/device_facts.h"
#include "platform/http_client.h"

namespace cashbook::mtd {

// The version sent as Gov-Vendor-Version ("cashbook=1.0.0").
constexpr const char* kPackageVersion = "1.0.0";
constexpr const char* kProductName = "Cashbook";

struct VendorFacts {
  std::string version = kPackageVersion;
  std::string productName = kProductName;
  // Gov-Vendor-License-IDs: software name to a hashed licence key; the
  // package is free software with no licence keys, so normally empty.
  platform::HttpHeaders licenseIds;
  // Gov-Client-Multi-Factor: "type", "timestamp", "unique-reference" of a
  // multi-factor check the package made itself; empty: none made.
  platform::HttpHeaders multiFactor;
};

// "2027-01-03T23:05:00.123Z" for milliseconds since 1970 (UTC).
std::string UtcTimestamp(long long milliseconds);
// "UTC+01:00", "UTC-05:30", "UTC+00:00".
std::string TimezoneText(int utcOffsetMinutes);
// A key=value structure, keys and values percent-encoded, joined by "&".
std::string KeyValueStructure(const platform::HttpHeaders& pairs);

// The headers in the order the guide lists them.
platform::HttpHeaders FraudPreventionHeaders(const platform::DeviceFacts& device, const std::string& deviceId,
                                             const VendorFacts& vendor);

// A version 4 UUID from 16 random bytes ("beec798b-b366-47fa-b1f8-92cede14a1ce").
std::string UuidFromBytes(const std::string& sixteenBytes);

}  // namespace cashbook::mtd
