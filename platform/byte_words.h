// Eight bytes of text tested at once, for the loops that pass over long
// plain stretches (report lines, journal and log texts): a word is loaded
// from any position and asked whether any of its bytes is of a kind.  A
// "yes" may be wrong only in the bytes after one that really is of the
// kind, so a caller that looks at such a word byte by byte stays exact.
#pragma once

#include <cstdint>
#include <cstring>

namespace cashbook::platform {

constexpr std::uint64_t kEachByte = 0x0101010101010101ULL;
constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

// The eight bytes at `bytes` (which need not be aligned).
inline std::uint64_t LoadWord(const char* bytes) {
  std::uint64_t word = 0;
  std::memcpy(&word, bytes, sizeof word);
  return word;
}

// Whether any byte is 128 or above.
inline bool AnyHighByte(std::uint64_t word) { return (word & kHighBits) != 0; }

// Whether any byte below 128 is below `limit` (at most 128): the byte's
// difference from the limit sets its high bit.
inline bool AnyByteBelow(std::uint64_t word, unsigned char limit) {
  return ((word - kEachByte * limit) & ~word & kHighBits) != 0;
}

// Whether any byte equals `value`: it becomes zero under the exclusive or.
inline bool AnyByteEqual(std::uint64_t word, unsigned char value) {
  const std::uint64_t folded = word ^ (kEachByte * value);
  return ((folded - kEachByte) & ~folded & kHighBits) != 0;
}

}  // namespace cashbook::platform
