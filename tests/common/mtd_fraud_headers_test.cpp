// The fraud-prevention headers: each header's value for known facts (one
// row per header), the encodings they rest on, and the stand-in's checker
// that the end-to-end tests rely on.
#include "common/mtd_fraud_headers.h"

#include <gtest/gtest.h>

#include "tests/support/mtd_standin.h"

namespace cashbook::mtd {
namespace {

// Tests that need other facts copy this and change fields. The user name and the device names hold
// blanks and the second address holds colons, so the expected header values show where
// percent-encoding is applied.
platform::DeviceFacts SampleFacts() {
  platform::DeviceFacts facts;
  facts.userName = "anne smith";
  facts.utcOffsetMinutes = 60;
  facts.localIps = {"10.1.2.3", "2001:db8::8a2e:370:7334"};
  facts.localIpsTimeMs = 1799017500123LL;  // 2027-01-03T23:05:00.123Z
  facts.macAddresses = {"ea:43:1a:5d:21:45", "10:12:cc:fa:33:1b"};
  facts.screens = {{1920, 1080, 1.25, 24}, {3000, 2000, 1, 16}};
  facts.windowWidth = 1256;
  facts.windowHeight = 803;
  facts.osFamily = "Linux";
  facts.osVersion = "6.1.0-28-amd64";
  facts.deviceManufacturer = "Dell Inc.";
  facts.deviceModel = "XPS 13 9380";
  return facts;
}

// Searches front to back and returns the first header whose name matches exactly, case included.
// present tells a header that is missing from one sent with an empty value, since both return "".
std::string ValueOf(const platform::HttpHeaders& headers, const std::string& name, bool& present) {
  for (const auto& [key, value] : headers) {
    if (key == name) {
      present = true;
      return value;
    }
  }
  present = false;
  return "";
}

// A header name with the exact text that FraudPreventionHeaders must give for it.
struct HeaderRow {
  const char* name;
  const char* value;
};

TEST(FraudHeaders, EachHeaderEncodedAsTheGuideSays) {
  VendorFacts vendor;
  vendor.version = "1.0.0";
  vendor.licenseIds = {{"cashbook", "8D7963490527D337"}};
  // The pairs are in a fixed order, and the expected header keeps that order: type, timestamp,
  // unique-reference. The colon in the time must come out as %3A.
  vendor.multiFactor = {{"type", "TOTP"}, {"timestamp", "2027-01-03T23:05Z"}, {"unique-reference", "fc4b5fd6"}};
  const platform::HttpHeaders headers =
      FraudPreventionHeaders(SampleFacts(), "beec798b-b366-47fa-b1f8-92cede14a1ce", vendor);
  // Commas between list items, and the & and = of a structure, stay plain, while the same kind of
  // character inside a value is encoded. So the IPv6 address becomes 2001%3Adb8 and so on, but the
  // comma before it remains.
  const HeaderRow rows[] = {
      {"Gov-Client-Connection-Method", "DESKTOP_APP_DIRECT"},
      {"Gov-Client-Device-ID", "beec798b-b366-47fa-b1f8-92cede14a1ce"},
      {"Gov-Client-User-IDs", "os=anne%20smith"},
      {"Gov-Client-Timezone", "UTC+01:00"},
      {"Gov-Client-Local-IPs", "10.1.2.3,2001%3Adb8%3A%3A8a2e%3A370%3A7334"},
      {"Gov-Client-Local-IPs-Timestamp", "2027-01-03T23:05:00.123Z"},
      {"Gov-Client-MAC-Addresses", "ea%3A43%3A1a%3A5d%3A21%3A45,10%3A12%3Acc%3Afa%3A33%3A1b"},
      {"Gov-Client-Screens",
       "width=1920&height=1080&scaling-factor=1.25&colour-depth=24,width=3000&height=2000&scaling-factor=1&"
       "colour-depth=16"},
      {"Gov-Client-Window-Size", "width=1256&height=803"},
      {"Gov-Client-User-Agent",
       "os-family=Linux&os-version=6.1.0-28-amd64&device-manufacturer=Dell%20Inc.&device-model=XPS%2013%209380"},
      {"Gov-Client-Multi-Factor", "type=TOTP&timestamp=2027-01-03T23%3A05Z&unique-reference=fc4b5fd6"},
      {"Gov-Vendor-License-IDs", "cashbook=8D7963490527D337"},
      {"Gov-Vendor-Version", "cashbook=1.0.0"},
      {"Gov-Vendor-Product-Name", "Cashbook"},
  };
  for (const HeaderRow& row : rows) {
    bool present = false;
    EXPECT_EQ(ValueOf(headers, row.name, present), row.value) << row.name;
    EXPECT_TRUE(present) << row.name;
  }
  // The rows have distinct names and were looked up one by one, so an equal count rules out both
  // an extra header and one sent twice.
  EXPECT_EQ(headers.size(), std::size(rows));
  EXPECT_TRUE(testing::FraudHeaderProblems(headers).empty());
}

TEST(FraudHeaders, UnknownFactsLeaveTheirHeadersOut) {
  platform::DeviceFacts facts = SampleFacts();
  facts.screens.clear();
  // A width of 0 alone must drop the window header, because the height is still 803.
  facts.windowWidth = 0;
  // localIpsTimeMs keeps its value, so this also shows that the timestamp goes out only together
  // with the addresses it belongs to.
  facts.localIps.clear();
  facts.macAddresses.clear();
  // Empty vendor facts are what leave out the multi-factor and licence headers.
  const platform::HttpHeaders headers = FraudPreventionHeaders(facts, "beec798b-b366-47fa-b1f8-92cede14a1ce", {});
  for (const char* name : {"Gov-Client-Screens", "Gov-Client-Window-Size", "Gov-Client-Local-IPs",
                           "Gov-Client-Local-IPs-Timestamp", "Gov-Client-MAC-Addresses", "Gov-Client-Multi-Factor",
                           "Gov-Vendor-License-IDs"}) {
    // Starts as true, so the check passes only if ValueOf really searched and cleared it.
    bool present = true;
    ValueOf(headers, name, present);
    EXPECT_FALSE(present) << name;
  }
  EXPECT_TRUE(testing::FraudHeaderProblems(headers).empty());
}

// The stamps cover a leap day, milliseconds padded to three digits (5 gives .005) and a time
// before 1970. For -1 the division must round down, not towards zero, to reach 23:59:59.999 of the
// day before.
TEST(FraudHeaders, TimesAndZones) {
  struct Row {
    long long milliseconds;
    const char* text;
  } stamps[] = {{0, "1970-01-01T00:00:00.000Z"},
                {1799017500123LL, "2027-01-03T23:05:00.123Z"},
                {1709164800005LL, "2024-02-29T00:00:00.005Z"},
                {-1, "1969-12-31T23:59:59.999Z"}};
  for (const Row& row : stamps) EXPECT_EQ(UtcTimestamp(row.milliseconds), row.text) << row.milliseconds;
  // Offsets are minutes east of UTC. The sign has to be split off before dividing: -570 is 9 x 60
  // + 30 with a minus in front, hence -09:30.
  struct Zone {
    int minutes;
    const char* text;
  } zones[] = {{0, "UTC+00:00"}, {60, "UTC+01:00"}, {-300, "UTC-05:00"}, {330, "UTC+05:30"}, {-570, "UTC-09:30"},
               {840, "UTC+14:00"}};
  for (const Zone& zone : zones) EXPECT_EQ(TimezoneText(zone.minutes), zone.text) << zone.minutes;
}

TEST(FraudHeaders, StructuresEncodeKeysAndValues) {
  // Keys are encoded like values. Were the & and = inside "a&b=c" left plain, a reader would split
  // that one value into two pairs.
  EXPECT_EQ(KeyValueStructure({{"os", "a&b=c"}, {"my app", "x,y"}}), "os=a%26b%3Dc&my%20app=x%2Cy");
  // Letters, digits and - . _ ~ pass unchanged. Encoding works on bytes, so é, two bytes in UTF-8,
  // gives two escapes.
  EXPECT_EQ(platform::PercentEncode("Aa0-._~ /:%é"), "Aa0-._~%20%2F%3A%25%C3%A9");
  // With true as the second argument a plus sign decodes to a blank. The cut-off escape at the
  // end, %2, is kept as it stands.
  EXPECT_EQ(platform::PercentDecode("a%20b+c%2", true), "a b c%2");
}

// All bits set and all bits clear show that the fixed bits are forced both ways: the third group
// begins with 4, and the fourth with binary 10, so ff becomes bf and 00 becomes 80.
TEST(FraudHeaders, DeviceIdIsAVersionFourUuid) {
  const std::string id = UuidFromBytes(std::string(16, '\xff'));
  EXPECT_EQ(id, "ffffffff-ffff-4fff-bfff-ffffffffffff");
  EXPECT_EQ(UuidFromBytes(std::string(16, '\0')), "00000000-0000-4000-8000-000000000000");
  EXPECT_NE(UuidFromBytes(platform::RandomBytes(16)), UuidFromBytes(platform::RandomBytes(16)));
}

// Uses the facts of the machine running the test, so it checks only that the headers are well
// formed, not their values.
TEST(FraudHeaders, GatheredFactsMakeWellFormedHeaders) {
  const platform::DeviceFacts facts = platform::GatherDeviceFacts();
  EXPECT_FALSE(facts.userName.empty());
  EXPECT_FALSE(facts.osFamily.empty());
  const auto problems = testing::FraudHeaderProblems(FraudPreventionHeaders(facts, UuidFromBytes(platform::RandomBytes(16)), {}));
  // The message after << is evaluated only when the check fails, and then problems has a first
  // element to read.
  EXPECT_TRUE(problems.empty()) << problems.front();
}

// The stand-in refuses what the guide does not allow, so that the
// end-to-end tests would catch a header gone wrong.
TEST(FraudHeaders, StandinFindsWrongHeaders) {
  const platform::HttpHeaders good = FraudPreventionHeaders(SampleFacts(), "beec798b-b366-47fa-b1f8-92cede14a1ce", {});
  // Each row replaces or drops one header of a good set; problem is the beginning of the one
  // complaint expected.
  struct Row {
    const char* name;
    const char* value;  // nullptr: left out
    const char* problem;
  } rows[] = {
      {"Gov-Client-Connection-Method", "WEB_APP_VIA_SERVER", "Gov-Client-Connection-Method is not"},
      {"Gov-Client-Device-ID", "my-computer", "Gov-Client-Device-ID is not a UUID"},
      {"Gov-Client-Device-ID", nullptr, "Gov-Client-Device-ID is missing"},
      {"Gov-Client-User-IDs", "os=anne smith", "Gov-Client-User-IDs is no key=value"},
      {"Gov-Client-Timezone", "GMT", "Gov-Client-Timezone is not"},
      {"Gov-Client-Timezone", "UTC+1:00", "Gov-Client-Timezone is not"},
      {"Gov-Client-Local-IPs", "10.1.2.3,2001:db8::1", "Gov-Client-Local-IPs holds no encoded"},
      {"Gov-Client-Local-IPs-Timestamp", "2027-01-03T23:05:00Z", "Gov-Client-Local-IPs-Timestamp is not"},
      {"Gov-Client-Local-IPs-Timestamp", nullptr, "Gov-Client-Local-IPs-Timestamp is missing"},
      {"Gov-Client-MAC-Addresses", "ea:43:1a:5d:21:45", "Gov-Client-MAC-Addresses holds no encoded"},
      {"Gov-Client-Screens", "width=1920&height=1080", "Gov-Client-Screens holds a screen without"},
      {"Gov-Client-Window-Size", "1256x803", "Gov-Client-Window-Size is not"},
      {"Gov-Client-User-Agent", "Linux 6.1", "Gov-Client-User-Agent is no structure"},
      {"Gov-Vendor-Version", "1.0.0", "Gov-Vendor-Version is no software=version"},
      {"Gov-Vendor-Product-Name", "Cash book", "Gov-Vendor-Product-Name is empty or not"},
  };
  for (const Row& row : rows) {
    platform::HttpHeaders changed;
    for (const auto& header : good) {
      // Compares the text, as header.first is a string. Other headers are copied in their old
      // order, so the row's change is the only difference from the good set.
      if (header.first != row.name) {
        changed.push_back(header);
      } else if (row.value != nullptr) {
        changed.emplace_back(header.first, row.value);
      }
    }
    const auto problems = testing::FraudHeaderProblems(changed);
    // Exactly one problem shows that the fault is not blamed on other headers too. ASSERT is
    // needed because the next line reads problems[0].
    ASSERT_EQ(problems.size(), 1u) << row.name << " " << (row.value ? row.value : "(none)");
    // rfind with position 0 can match only at the start, so this is a "begins with" test.
    EXPECT_EQ(problems[0].rfind(row.problem, 0), 0u) << problems[0];
  }
}

}  // namespace
}  // namespace cashbook::mtd
