// Program screen (units SCR00, SCR90, SCR65, SCR85, SCR95, SCR160, SCR30,
// SCR50, SCR120, SCR35, VAR05, SCR15, SCR20, SCR25): the colour letters,
// marked-up positioned output, the message line, centring, the standard
// screen frame, the beep and the cursor.  Rows 1-25, columns 1-80.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace cashbook {

struct ColourPair {
  std::int16_t foreground = 0;  // 0-15
  std::int16_t background = 0;  // 0-7
};

// Toolkit state of the running program; zero at program start.
struct ScreenState {
  std::int16_t ColourDisplay = 0;   // -1 colour adapter, 0 monochrome
  std::uint16_t VideoSegment = 0;   // B800 colour, B000 monochrome
  // ColourTable[scheme][letter]: scheme 0 colour, 1 mono; letter a = 0.
  std::array<std::array<ColourPair, 26>, 2> ColourTable{};
  std::int16_t currentLetter = 0;   // index of the current colour letter
  std::uint8_t attribute = 0;       // the colour of all following output
};
ScreenState& Screen();

void ScreenInit();
void DetectDisplay();
void DefaultColours(const std::string& ignored = "");
void DefineColour(const std::string& letter, int colourFg, int colourBg, int monoFg, int monoBg);
// "" re-applies the current letter; "?" writes the current letter into
// spec; "-x" applies x temporarily; otherwise the last character becomes
// current and is applied.
void SetColour(std::string& spec);
void SetColour(const char* spec);  // convenience for literal forms except "?"
std::string CurrentColour();
// Sets the colour of following output directly (foreground, background);
// used where the programs give plain colour numbers.
void SetPlainColour(int foreground, int background);

void PrintAt(int row, int col, const std::string& text);
int VisibleLength(const std::string& text);
void ShowMessage(const std::string& text);
void PrintCentred(int row, int left, int right, const std::string& text, const std::string& fill);
void DrawScreenFrame(const std::string& subtitle, const std::string& panel2, const std::string& panel3,
                     const std::string& panel4, const std::string& panel5);
void Beep();
void CursorOff();
void CursorOn();
void SetCursorShape(int startLine, int endLine);

// Cursor placement (1-based) without output.
void MoveCursor(int row, int col);
int CursorRow();
int CursorCol();

// Writes a text at the cursor in the current output colour, no mark-up;
// the cursor moves along and wraps as the PC screen does.
void WriteText(const std::string& text);

}  // namespace cashbook
