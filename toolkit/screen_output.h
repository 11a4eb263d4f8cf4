// Character output shared by the screen units: writes into the video
// buffer at the cursor without presenting the screen, so that one drawing
// operation presents once when it is done.
#pragma once

#include <string_view>

namespace cashbook::screen_output {

// Writes text at the cursor in the current output colour.  After column 80
// the cursor goes on at column 1 of the next row; a character written after
// the bottom-right cell first scrolls the screen up one row.
void Emit(std::string_view text);
void EmitBlanks(int count);
// The cursor to column 1 of the next row, scrolling up one row from row 25.
void EmitNewLine();

}  // namespace cashbook::screen_output
