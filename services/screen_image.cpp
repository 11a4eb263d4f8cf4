#include "services/screen_image.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "toolkit/areas.h"

namespace cashbook {
namespace {

constexpr int kLargestImage = 0xFFFF;  // the length field is 16 bits

}  // namespace

bool LoadScreenImage(const std::string& name, int slot, std::string& error) {
  if (slot < 0 || slot > 7) {
    error = "No screen slot " + std::to_string(slot);
    return false;
  }
  std::string bytes;
  if (const int failure =
          platform::ReadWholeFile(name, bytes, kMemoryImageHeaderBytes + kLargestImage)) {
    error = platform::ErrorDescription(failure);
    return false;
  }
  if (bytes.size() < static_cast<std::size_t>(kMemoryImageHeaderBytes) ||
      static_cast<std::uint8_t>(bytes[0]) != kMemoryImageMark) {
    error = "Not a screen image";
    return false;
  }
  const std::size_t length = static_cast<std::uint8_t>(bytes[5]) |
                             static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[6])) << 8;
  if (bytes.size() - kMemoryImageHeaderBytes < length) {
    error = "Screen image cut short";
    return false;
  }
  std::uint8_t* target = Areas().ScreenStore.data() + static_cast<std::size_t>(slot) * kSlotBytes;
  const std::size_t taken = std::min<std::size_t>(length, kSlotBytes);
  std::memcpy(target, bytes.data() + kMemoryImageHeaderBytes, taken);
  std::memset(target + taken, 0, kSlotBytes - taken);
  error.clear();
  return true;
}

std::string MemoryImageBytes(const std::string& cells) {
  const std::size_t length = std::min<std::size_t>(cells.size(), kLargestImage);
  std::string bytes;
  bytes += static_cast<char>(kMemoryImageMark);
  // Segment B800 hex, offset 0: where the colour text screen lies.  The
  // loader ignores both.
  bytes += '\0';
  bytes += static_cast<char>(0xB8);
  bytes.append(2, '\0');
  bytes += static_cast<char>(length & 0xFF);
  bytes += static_cast<char>((length >> 8) & 0xFF);
  bytes.append(cells, 0, length);
  return bytes;
}

}  // namespace cashbook
