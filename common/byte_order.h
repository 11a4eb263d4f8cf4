// Little-endian fixed-width integers in byte buffers, the byte order of
// every data file.  Encoding goes through shifts so that the result does
// not depend on the host's own byte order or alignment.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace cashbook {

inline void EncodeFixed16(std::uint8_t* buffer, std::int16_t value) {
  const auto bits = static_cast<std::uint16_t>(value);
  buffer[0] = static_cast<std::uint8_t>(bits & 0xFF);
  buffer[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
}

inline void EncodeFixed32(std::uint8_t* buffer, std::int32_t value) {
  const auto bits = static_cast<std::uint32_t>(value);
  buffer[0] = static_cast<std::uint8_t>(bits & 0xFF);
  buffer[1] = static_cast<std::uint8_t>((bits >> 8) & 0xFF);
  buffer[2] = static_cast<std::uint8_t>((bits >> 16) & 0xFF);
  buffer[3] = static_cast<std::uint8_t>((bits >> 24) & 0xFF);
}

inline std::int16_t DecodeFixed16(const std::uint8_t* buffer) {
  const auto bits = static_cast<std::uint16_t>(buffer[0] | (buffer[1] << 8));
  return static_cast<std::int16_t>(bits);
}

inline std::int32_t DecodeFixed32(const std::uint8_t* buffer) {
  const std::uint32_t bits = static_cast<std::uint32_t>(buffer[0]) |
                             (static_cast<std::uint32_t>(buffer[1]) << 8) |
                             (static_cast<std::uint32_t>(buffer[2]) << 16) |
                             (static_cast<std::uint32_t>(buffer[3]) << 24);
  return static_cast<std::int32_t>(bits);
}

// Fixed-width byte fields (texts and unused stretches) are copied as they
// stand, NUL bytes included.
template <std::size_t N>
inline void EncodeBytes(std::uint8_t* buffer, const std::array<char, N>& field) {
  std::memcpy(buffer, field.data(), N);
}

template <std::size_t N>
inline void DecodeBytes(const std::uint8_t* buffer, std::array<char, N>& field) {
  std::memcpy(field.data(), buffer, N);
}

inline void EncodeChar(std::uint8_t* buffer, char value) { buffer[0] = static_cast<std::uint8_t>(value); }
inline char DecodeChar(const std::uint8_t* buffer) { return static_cast<char>(buffer[0]); }

}  // namespace cashbook
