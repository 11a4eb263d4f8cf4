/*
 * Turns facts about the computer, the installation's device id and the vendor's details into the
 * list of HTTP headers that go with an API call. FraudPreventionHeaders appends them in a fixed
 * order and leaves out optional ones whose facts are empty or not positive. The helpers above it
 * do the formatting: keys and values are percent-encoded first and the separators added
 * afterwards, so text must not be encoded again once joined. UuidFromBytes stands apart and
 * formats bytes supplied by its caller. Nothing here keeps state between calls.
 */
#include "common/mtd_fraud_headers.h"

#include <cstdio>
#include <ctime>

namespace cashbook::mtd {

using platform::PercentEncode;

std::string UtcTimestamp(long long milliseconds) {
  long long seconds = milliseconds / 1000;
  long long rest = milliseconds % 1000;
  // Division rounds towards zero, so a time before 1970 leaves a negative remainder. Borrowing a
  // second keeps the milliseconds within 0 to 999: -1 becomes second -1 and 999 ms, shown as
  // 1969-12-31T23:59:59.999Z.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  const std::time_t when = static_cast<std::time_t>(seconds);
  std::tm utc{};
  gmtime_r(&when, &utc);
  char text[80];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, static_cast<int>(rest));
  return text;
}

std::string TimezoneText(int utcOffsetMinutes) {
  // The sign is taken from the whole offset because the hours alone can lose it: -30 has 0 hours
  // but must give "UTC-00:30".
  const char sign = utcOffsetMinutes < 0 ? '-' : '+';
  const int minutes = utcOffsetMinutes < 0 ? -utcOffsetMinutes : utcOffsetMinutes;
  char text[16];
  std::snprintf(text, sizeof text, "UTC%c%02d:%02d", sign, minutes / 60, minutes % 60);
  return text;
}

std::string KeyValueStructure(const platform::HttpHeaders& pairs) {
  std::string text;
  for (const auto& [key, value] : pairs) {
    if (!text.empty()) text += '&';
    // A "&" or "=" inside a value is encoded ("a&b" gives "a%26b"), so it cannot be mistaken for a
    // separator.
    text += PercentEncode(key) + "=" + PercentEncode(value);
  }
  return text;
}

namespace {

std::string EncodedList(const std::vector<std::string>& items) {
  std::string text;
  for (const std::string& item : items) {
    if (!text.empty()) text += ',';
    text += PercentEncode(item);
  }
  return text;
}

// A scaling factor as the shortest decimal: 1, 1.25, 2.
std::string Decimal(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.4f", value);
  std::string shown = text;
  while (!shown.empty() && shown.back() == '0') shown.pop_back();
  // The point stops the loop above, so zeros of the whole part survive: "10.0000" becomes "10."
  // and then "10", while "1.2500" ends as "1.25".
  if (!shown.empty() && shown.back() == '.') shown.pop_back();
  return shown;
}

}  // namespace

platform::HttpHeaders FraudPreventionHeaders(const platform::DeviceFacts& device, const std::string& deviceId,
                                             const VendorFacts& vendor) {
  platform::HttpHeaders headers;
  headers.emplace_back("Gov-Client-Connection-Method", "DESKTOP_APP_DIRECT");
  headers.emplace_back("Gov-Client-Device-ID", deviceId);
  if (!device.userName.empty()) headers.emplace_back("Gov-Client-User-IDs", KeyValueStructure({{"os", device.userName}}));
  headers.emplace_back("Gov-Client-Timezone", TimezoneText(device.utcOffsetMinutes));
  // The addresses and the time they were gathered go together or not at all.
  if (!device.localIps.empty()) {
    headers.emplace_back("Gov-Client-Local-IPs", EncodedList(device.localIps));
    headers.emplace_back("Gov-Client-Local-IPs-Timestamp", UtcTimestamp(device.localIpsTimeMs));
  }
  if (!device.macAddresses.empty()) headers.emplace_back("Gov-Client-MAC-Addresses", EncodedList(device.macAddresses));
  if (!device.screens.empty()) {
    std::string screens;
    for (const platform::ScreenFacts& screen : device.screens) {
      if (!screens.empty()) screens += ',';
      // Each screen is already encoded, so the structures are joined here directly; EncodedList
      // would encode their "=" and "&" a second time.
      screens += KeyValueStructure({{"width", std::to_string(screen.width)},
                                    {"height", std::to_string(screen.height)},
                                    {"scaling-factor", Decimal(screen.scalingFactor)},
                                    {"colour-depth", std::to_string(screen.colourDepth)}});
    }
    headers.emplace_back("Gov-Client-Screens", screens);
  }
  if (device.windowWidth > 0 && device.windowHeight > 0) {
    headers.emplace_back("Gov-Client-Window-Size", KeyValueStructure({{"width", std::to_string(device.windowWidth)},
                                                                      {"height", std::to_string(device.windowHeight)}}));
  }
  platform::HttpHeaders agent = {{"os-family", device.osFamily.empty() ? "Linux" : device.osFamily},
                                 {"os-version", device.osVersion}};
  if (!device.deviceManufacturer.empty()) agent.emplace_back("device-manufacturer", device.deviceManufacturer);
  if (!device.deviceModel.empty()) agent.emplace_back("device-model", device.deviceModel);
  headers.emplace_back("Gov-Client-User-Agent", KeyValueStructure(agent));
  if (!vendor.multiFactor.empty()) headers.emplace_back("Gov-Client-Multi-Factor", KeyValueStructure(vendor.multiFactor));
  if (!vendor.licenseIds.empty()) headers.emplace_back("Gov-Vendor-License-IDs", KeyValueStructure(vendor.licenseIds));
  headers.emplace_back("Gov-Vendor-Version", KeyValueStructure({{"cashbook", vendor.version}}));
  headers.emplace_back("Gov-Vendor-Product-Name", PercentEncode(vendor.productName));
  return headers;
}

std::string UuidFromBytes(const std::string& sixteenBytes) {
  unsigned char bytes[16] = {0};
  // Input past 16 bytes is ignored and missing bytes stay zero. The unsigned cast keeps bytes from
  // 0x80 up at two hex digits when printed.
  for (std::size_t i = 0; i < 16 && i < sixteenBytes.size(); ++i) bytes[i] = static_cast<unsigned char>(sixteenBytes[i]);
  // Only the high four bits are replaced: 0xB7 becomes 0x47.
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0F) | 0x40);  // version 4
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3F) | 0x80);  // the RFC 4122 variant
  // Holds 32 hex digits, 4 hyphens and the closing null.
  char text[37];
  std::snprintf(text, sizeof text, "%02x%02x%02x%02x-%02x%02x-%02x%02x-%02x%02x-%02x%02x%02x%02x%02x%02x", bytes[0],
                bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8], bytes[9], bytes[10],
                bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

}  // namespace cashbook::mtd
