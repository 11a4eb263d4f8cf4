// Memory-image files: a copy of text-screen memory behind a 7-byte header,
// as the PC's memory-save wrote it.
//
//   byte 0      FD hex, the mark of a memory image
//   bytes 1-2   segment where the image was taken (little-endian, ignored)
//   bytes 3-4   offset where the image was taken (little-endian, ignored)
//   bytes 5-6   n, the length of the image in bytes (little-endian)
//   bytes 7...  n bytes of screen cells (character, attribute), 160 a row
//
// Used for the error help screen "IOERROR.HLP" and the screen forms
// "NOM.SCC" and "NOM.SCM".
#pragma once

#include <cstdint>
#include <string>

#include "platform/status.h"

namespace cashbook {

constexpr std::uint8_t kMemoryImageMark = 0xFD;
constexpr int kMemoryImageHeaderBytes = 7;

// Loads the image file `name` into screen slot `slot` (0-7) of the screen
// store.  At most one screen (4000 bytes) is taken; the cells of the slot
// that a shorter image does not cover become 0 (blank on black).  On a
// missing, unreadable or damaged file the slot is left as it was and the
// error tells why.
Status LoadScreenImage(const std::string& name, int slot);

// The file bytes of a memory image holding `cells` (tools and tests).
std::string MemoryImageBytes(const std::string& cells);

}  // namespace cashbook
