#include "services/screen_image.h"

#include <algorithm>
#include <cstring>

#include "platform/files.h"
#include "toolkit/areas.h"

namespace cashbook {
namespace {

constexpr int kLargestImage = 0xFFFF;  // the length field is 16 bits

}  // namespace

Status LoadScreenImage(const std::string& name, int slot) {
  if (slot < 0 || slot > 7) {
    return Status::Error("No screen slot " + std::to_string(slot));
  }
  std::string bytes;
  if (const int failure =
          platform::ReadWholeFile(name, bytes, kMemoryImageHeaderBytes + kLargestImage)) {
    return Status::Error(platform::ErrorDescription(failure));
  }
  if (bytes.size() < static_cast<std::size_t>(kMemoryImageHeaderBytes) ||
      static_cast<std::uint8_t>(bytes[0]) != kMemoryImageMark) {
    return Status::Error("Not a screen image");
  }
  const std::size_t length = static_cast<std::uint8_t>(bytes[5]) |
                             static_cast<std::size_t>(static_cast<std::uint8_t>(bytes[6])) << 8;
  if (bytes.size() - kMemoryImageHeaderBytes < length) {
    return Status::Error("Screen image cut short");
  }
  std::uint8_t* target = Areas().ScreenStore.data() + static_cast<std::size_t>(slot) * kSlotBytes;
  const std::size_t taken = std::min<std::size_t>(length, kSlotBytes);
  std::memcpy(target, bytes.data() + kMemoryImageHeaderBytes, taken);
  std::memset(target + taken, 0, kSlotBytes - taken);
  return Status::Ok();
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
