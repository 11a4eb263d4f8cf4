// What the tax authority's fraud-prevention rules ask a desktop program
// to tell about the computer it runs on, gathered from the system: the
// user, the time zone, the network interfaces, the screens and window, the
// operating system.  Whatever cannot be known here is left empty (a
// terminal over ssh has no screen to measure); the headers built from
// these facts leave such a header out rather than send a guess.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace cashbook::platform {

struct ScreenFacts {
  int width = 0;  // pixels
  int height = 0;
  double scalingFactor = 1;
  int colourDepth = 24;  // bits per pixel
};

struct DeviceFacts {
  std::string userName;               // the operating system's user
  int utcOffsetMinutes = 0;           // local time minus UTC, now
  std::vector<std::string> localIps;  // the interfaces' addresses but loopback
  long long localIpsTimeMs = 0;       // when they were read (ms since 1970, UTC)
  std::vector<std::string> macAddresses;  // "ea:43:1a:5d:21:45", loopback and zero ones left out
  std::vector<ScreenFacts> screens;   // connected displays, when known
  int windowWidth = 0;                // the terminal window in pixels, 0: unknown
  int windowHeight = 0;
  std::string osFamily;   // uname: "Linux"
  std::string osVersion;  // uname: the release
  std::string deviceManufacturer;  // from the firmware tables, when readable
  std::string deviceModel;
};

DeviceFacts GatherDeviceFacts();

// The system clock in milliseconds since 1970-01-01 UTC.
long long WallClockMilliseconds();

// `count` bytes from the system's random source (for a device id, the
// `state` of a sign-in).
std::string RandomBytes(std::size_t count);

}  // namespace cashbook::platform
