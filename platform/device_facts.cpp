#include "platform/device_facts.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <pwd.h>
#include <sys/ioctl.h>
#include <sys/random.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/files.h"

namespace cashbook::platform {
namespace {

std::string FirstLine(const std::string& file) {
  std::string bytes;
  if (ReadFileRange(file, 0, 4096, bytes) != 0) return "";
  const auto end = bytes.find('\n');
  if (end != std::string::npos) bytes.resize(end);
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\r' || bytes.back() == '\t')) bytes.pop_back();
  return bytes;
}

std::string UserName() {
  if (const passwd* entry = ::getpwuid(::geteuid()); entry != nullptr && entry->pw_name != nullptr) {
    return entry->pw_name;
  }
  const char* user = std::getenv("USER");
  return user != nullptr ? user : "";
}

int UtcOffsetMinutes() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  return static_cast<int>(local.tm_gmtoff / 60);
}

void ReadInterfaces(DeviceFacts& facts) {
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return;
  for (const ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next) {
    if (entry->ifa_addr == nullptr || (entry->ifa_flags & IFF_LOOPBACK) != 0) continue;
    const int family = entry->ifa_addr->sa_family;
    char text[INET6_ADDRSTRLEN] = {0};
    if (family == AF_INET) {
      const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
      if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr) facts.localIps.push_back(text);
    } else if (family == AF_INET6) {
      const auto* address = reinterpret_cast<const sockaddr_in6*>(entry->ifa_addr);
      if (::inet_ntop(AF_INET6, &address->sin6_addr, text, sizeof text) != nullptr) facts.localIps.push_back(text);
    } else if (family == AF_PACKET) {
      const auto* link = reinterpret_cast<const sockaddr_ll*>(entry->ifa_addr);
      if (link->sll_halen != 6) continue;
      bool zero = true;
      for (int i = 0; i < 6; ++i) zero = zero && link->sll_addr[i] == 0;
      if (zero) continue;
      char mac[18];
      std::snprintf(mac, sizeof mac, "%02x:%02x:%02x:%02x:%02x:%02x", link->sll_addr[0], link->sll_addr[1],
                    link->sll_addr[2], link->sll_addr[3], link->sll_addr[4], link->sll_addr[5]);
      facts.macAddresses.push_back(mac);
    }
  }
  ::freeifaddrs(list);
  for (auto* values : {&facts.localIps, &facts.macAddresses}) {
    std::sort(values->begin(), values->end());
    values->erase(std::unique(values->begin(), values->end()), values->end());
  }
}

// The connected displays the kernel's display drivers know, each by its
// preferred (first) mode "1920x1080".
std::vector<ScreenFacts> ConnectedScreens() {
  std::vector<ScreenFacts> screens;
  const std::string root = "/sys/class/drm";
  DIR* folder = ::opendir(root.c_str());
  if (folder == nullptr) return screens;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(folder)) {
    const std::string name = entry->d_name;
    if (name.rfind("card", 0) == 0 && name.find('-') != std::string::npos) names.push_back(name);
  }
  ::closedir(folder);
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (FirstLine(root + "/" + name + "/status") != "connected") continue;
    const std::string mode = FirstLine(root + "/" + name + "/modes");
    int width = 0;
    int height = 0;
    if (std::sscanf(mode.c_str(), "%dx%d", &width, &height) == 2 && width > 0 && height > 0) {
      screens.push_back({width, height, 1, 24});
    }
  }
  return screens;
}

}  // namespace

long long WallClockMilliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string RandomBytes(std::size_t count) {
  std::string bytes(count, '\0');
  std::size_t filled = 0;
  while (filled < count) {
    const ssize_t got = ::getrandom(bytes.data() + filled, count - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled < count) {
    // No random source answered: the clock and the process stand in, so
    // that two calls still differ.
    unsigned long long seed = static_cast<unsigned long long>(WallClockMilliseconds()) ^
                              (static_cast<unsigned long long>(::getpid()) << 32);
    for (std::size_t i = filled; i < count; ++i) {
      seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
      bytes[i] = static_cast<char>(seed >> 56);
    }
  }
  return bytes;
}

DeviceFacts GatherDeviceFacts() {
  DeviceFacts facts;
  facts.userName = UserName();
  facts.utcOffsetMinutes = UtcOffsetMinutes();
  ReadInterfaces(facts);
  facts.localIpsTimeMs = WallClockMilliseconds();
  facts.screens = ConnectedScreens();
  winsize size{};
  for (int fd : {STDOUT_FILENO, STDIN_FILENO, STDERR_FILENO}) {
    if (::ioctl(fd, TIOCGWINSZ, &size) == 0 && size.ws_xpixel > 0 && size.ws_ypixel > 0) {
      facts.windowWidth = size.ws_xpixel;
      facts.windowHeight = size.ws_ypixel;
      break;
    }
  }
  utsname system{};
  if (::uname(&system) == 0) {
    facts.osFamily = system.sysname;
    facts.osVersion = system.release;
  }
  facts.deviceManufacturer = FirstLine("/sys/class/dmi/id/sys_vendor");
  facts.deviceModel = FirstLine("/sys/class/dmi/id/product_name");
  return facts;
}

}  // namespace cashbook::platform
