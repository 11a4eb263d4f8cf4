// Program screen (units SCR00, SCR90, SCR65, SCR85, SCR95, SCR160, SCR30,
// SCR50, SCR120, SCR35, VAR05, SCR15, SCR20, SCR25): the colour letters,
// marked-up positioned output, the message line, centring, the standard
// screen frame, the beep and the cursor.  Rows 1-25, columns 1-80.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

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
  // The colour of all following output.  A freshly started program writes
  // light grey on black, as the PC does after power-on.
  std::uint8_t attribute = 0x07;
  // Set when a character was written in the bottom-right cell: the cursor
  // stays there and the screen scrolls only when the next character comes,
  // so that filling row 25 up to column 80 never scrolls the screen.
  bool pendingWrap = false;
  // Set while a refused value's message stands on the message line (see
  // ShowRefusal).
  bool refusalShown = false;
};
ScreenState& Screen();

// Run-time error that ends the program on a programming error in a screen
// call (an unknown mark-up code, an unknown region handle).
constexpr int kIllegalFunctionCall = 5;

void ScreenInit();
void DetectDisplay();
void DefaultColours(const std::string& ignored = "");
void DefineColour(const std::string& letter, int colourFg, int colourBg, int monoFg, int monoBg);
// "" re-applies the current letter; "?" writes the current letter into
// spec; "-x" applies x temporarily; otherwise the last character becomes
// current and is applied.
void SetColour(std::string& spec);
// For literals and other read-only specs; "?" then has nowhere to write.
void SetColour(const std::string& spec);
std::string CurrentColour();
// Sets the colour of following output directly (foreground, background);
// used where the programs give plain colour numbers.
void SetPlainColour(int foreground, int background);
// The same with a pair for each adapter, as the dialogs give their colours
// ("colour 12 on 0, monochrome 2 on 0").
void SetAdapterColour(int colourFg, int colourBg, int monoFg, int monoBg);

// Row or column 0 keeps the cursor's row or column.  Codes between two
// tildes: a-z colour letter (not made current), B beep, E erase to the end
// of the line, L next line below (row, col), S:nn blank nn cells, U:nn blank
// up to column nn, M:nn move nn columns left.  An unknown code ends the
// program; a code without its closing tilde is acted on and then written
// as ordinary text.
void PrintAt(int row, int col, const std::string& text);

// A line of text and colour letters ("~q~Page ~r~001") drawn again and
// again with only its characters changing, such as a progress line shown
// after every record.  The mark-up is read once; Draw then copies the
// cells, and leaves the screen, the cursor and the output colour exactly
// as PrintAt of the same text does.  Only colour letter codes may appear
// in the text (any other code ends the program, as in PrintAt).
class ColouredLine {
 public:
  explicit ColouredLine(std::string_view markedUp);
  // The visible characters, one per cell.
  std::string_view Characters() const { return characters_; }
  int Length() const { return static_cast<int>(characters_.size()); }
  // Changes the character of cell `at` (0 = the first) of the line.
  void Put(int at, char character) {
    characters_[static_cast<std::size_t>(at)] = character;
    cells_[2 * static_cast<std::size_t>(at)] = static_cast<std::uint8_t>(character);
  }
  // The same text as mark-up, as PrintAt would be given it.
  std::string MarkedUp() const;
  void Draw(int row, int col) const;

 private:
  std::string characters_;
  // Per cell the colour letter index 0-25, or -1 for the output colour
  // in force when the line is drawn.
  std::vector<std::int8_t> letters_;
  // The same as runs of cells of one colour letter.
  struct Run {
    int start = 0;
    int length = 0;
    int letter = -1;
    // The attribute last written into the cells of the run.
    mutable int attribute = -1;
  };
  std::vector<Run> runs_;
  // The cells as they go into video memory: character and attribute.
  mutable std::vector<std::uint8_t> cells_;
  // The last colour letter of the text, which stays in force after it;
  // -1 when there is none.
  int finalLetter_ = -1;
};
int VisibleLength(const std::string& text);
void ShowMessage(const std::string& text);
// A refused value: `text` on the message line, where it stays while the
// field is edited again; the next ShowPromptUnlessRefused leaves it
// standing, the one after that shows its prompt again.
void ShowRefusal(const std::string& text);
// A field's prompt on the message line, unless a refusal stands there.
void ShowPromptUnlessRefused(const std::string& text);
// The message line holds no refusal any more (a question or a notice took
// its place): the next ShowPromptUnlessRefused shows its prompt.
void ForgetRefusal();
void PrintCentred(int row, int left, int right, const std::string& text, const std::string& fill);
void DrawScreenFrame(const std::string& subtitle, const std::string& panel2, const std::string& panel3,
                     const std::string& panel4, const std::string& panel5);
void Beep();
void CursorOff();
void CursorOn();
void SetCursorShape(int startLine, int endLine);

// Cursor placement (1-based) without output; values outside the screen
// are brought to its nearest edge.
void MoveCursor(int row, int col);
int CursorRow();
int CursorCol();

// Writes a text at the cursor in the current output colour, no mark-up;
// the cursor moves along and wraps as the PC screen does.
void WriteText(const std::string& text);
// Moves the cursor to the start of the next row, scrolling the screen up
// one row from row 25 (the end of a printed line).
void NewLine();

}  // namespace cashbook
