#include "toolkit/screen.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "platform/console.h"
#include "platform/control.h"
#include "platform/video.h"
#include "toolkit/areas.h"
#include "toolkit/screen_output.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

using platform::kScreenCols;
using platform::kScreenRows;

constexpr int kColourScheme = 0;
constexpr int kMonoScheme = 1;
constexpr int kLetterCount = 26;
constexpr int kMessageRow = 25;
constexpr int kMessageWidth = 74;

// Index 0-25 of a colour letter, or -1 for a character that is none.
int LetterIndex(char letter) {
  const int index = static_cast<unsigned char>(letter) - 'a';
  return index >= 0 && index < kLetterCount ? index : -1;
}

int ActiveScheme() { return Screen().ColourDisplay != 0 ? kColourScheme : kMonoScheme; }

std::uint8_t AttributeOf(const ColourPair& pair) {
  return static_cast<std::uint8_t>((pair.background * 16 + pair.foreground) & 0xFF);
}

void ApplyLetter(int index) {
  if (index < 0) return;
  Screen().attribute = AttributeOf(Screen().ColourTable[ActiveScheme()][index]);
}

void ClampCursor() {
  auto& video = platform::Video();
  video.cursorRow = std::clamp(video.cursorRow, 1, kScreenRows);
  video.cursorCol = std::clamp(video.cursorCol, 1, kScreenCols);
}

void ScrollWholeScreenUp() {
  auto& cells = platform::Video().cells;
  std::memmove(cells.data(), cells.data() + platform::kRowBytes,
               platform::kScreenBytes - platform::kRowBytes);
  for (int col = 1; col <= kScreenCols; ++col) {
    platform::PutCell(kScreenRows, col, ' ', Screen().attribute);
  }
}

void EmitCharacter(std::uint8_t character) {
  auto& video = platform::Video();
  auto& state = Screen();
  ClampCursor();
  if (state.pendingWrap) {
    state.pendingWrap = false;
    if (video.cursorRow == kScreenRows && video.cursorCol == kScreenCols) {
      ScrollWholeScreenUp();
      video.cursorCol = 1;
    }
  }
  platform::PutCell(video.cursorRow, video.cursorCol, character, state.attribute);
  if (video.cursorCol < kScreenCols) {
    ++video.cursorCol;
  } else if (video.cursorRow < kScreenRows) {
    ++video.cursorRow;
    video.cursorCol = 1;
  } else {
    state.pendingWrap = true;
  }
}

// Writes characters from `next` on as EmitCharacter does one by one, up
// to `end` or, with `stopAtTilde`, up to the first tilde; returns where it
// stopped.  Every character that lands left of column 80 with no wrap
// pending only fills its cell and moves the cursor on, so such runs are
// copied straight into the row; the character in column 80 takes the
// general way (it wraps or scrolls).
const char* EmitRun(const char* next, const char* end, bool stopAtTilde) {
  auto& video = platform::Video();
  auto& state = Screen();
  while (next < end) {
    if (stopAtTilde && *next == '~') return next;
    ClampCursor();
    if (state.pendingWrap || video.cursorCol >= kScreenCols) {
      EmitCharacter(static_cast<std::uint8_t>(*next++));
      continue;
    }
    const std::uint8_t attribute = state.attribute;
    std::uint8_t* cell = video.cells.data() + platform::CellOffset(video.cursorRow, video.cursorCol);
    const char* stop = next + std::min<std::ptrdiff_t>(end - next, kScreenCols - video.cursorCol);
    if (stopAtTilde) {
      const void* tilde = std::memchr(next, '~', static_cast<std::size_t>(stop - next));
      if (tilde != nullptr) stop = static_cast<const char*>(tilde);
    }
    // A plain loop of its own, which the compiler turns into vector stores.
    const std::ptrdiff_t count = stop - next;
    for (std::ptrdiff_t k = 0; k < count; ++k) {
      cell[2 * k] = static_cast<std::uint8_t>(next[k]);
      cell[2 * k + 1] = attribute;
    }
    next = stop;
    video.cursorCol += static_cast<int>(count);
  }
  return next;
}

// The number in characters 3-4 of a code ("S:12" gives 12), read as a
// BASIC number: leading blanks skipped, an optional sign, digits and a
// decimal point, anything after that ignored; rounded half to even.
int CodeNumber(std::string_view code) {
  const std::string_view digits = code.size() > 2 ? code.substr(2, 2) : std::string_view();
  std::size_t i = 0;
  while (i < digits.size() && (digits[i] == ' ' || digits[i] == '\t')) ++i;
  bool negative = false;
  if (i < digits.size() && (digits[i] == '-' || digits[i] == '+')) {
    negative = digits[i] == '-';
    ++i;
  }
  double value = 0;
  while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') {
    value = value * 10 + (digits[i] - '0');
    ++i;
  }
  if (i < digits.size() && digits[i] == '.') {
    ++i;
    double scale = 0.1;
    while (i < digits.size() && digits[i] >= '0' && digits[i] <= '9') {
      value += scale * (digits[i] - '0');
      scale /= 10;
      ++i;
    }
  }
  // Two characters hold at most one decimal, so halves are exact.
  int whole = static_cast<int>(value);
  const double fraction = value - whole;
  if (fraction > 0.5 || (fraction == 0.5 && whole % 2 != 0)) ++whole;
  return negative ? -whole : whole;
}

// Half of an integer, rounded to the nearest integer with halves going to
// the even one.
int HalfRoundedToEven(int value) {
  const int floorHalf = value >= 0 ? value / 2 : -((-value + 1) / 2);
  if (value % 2 == 0) return floorHalf;
  return floorHalf % 2 == 0 ? floorHalf : floorHalf + 1;
}

void MoveCursorTo(int row, int col) {
  auto& video = platform::Video();
  video.cursorRow = std::clamp(row, 1, kScreenRows);
  video.cursorCol = std::clamp(col, 1, kScreenCols);
  Screen().pendingWrap = false;
}

// Position of the next tilde, or npos.  The texts are short and the tildes
// close together, so a plain scan beats a library search call.
std::size_t FindTilde(std::string_view text) {
  const char* found = std::find(text.data(), text.data() + text.size(), '~');
  return found == text.data() + text.size() ? std::string_view::npos : static_cast<std::size_t>(found - text.data());
}

// A mark-up code ends the program when its action character is unknown.
[[noreturn]] void UnknownCode(char action, const std::string& text) {
  platform::ScreenChanged();
  platform::RaiseRuntimeError(kIllegalFunctionCall, std::string("PrintAt: unknown mark-up code \"~") +
                                                        action + "\" in \"" + text + "\"");
}

void WriteMarkedUp(int row, int col, const std::string& text) {
  if (row > 0) MoveCursorTo(row, CursorCol());
  if (col > 0) MoveCursorTo(CursorRow(), col);
  int lineCount = 1;
  // The text is scanned in place: a view of what is still to be written.
  std::string_view remaining = text;
  for (;;) {
    const char* const tilde = EmitRun(remaining.data(), remaining.data() + remaining.size(), true);
    remaining.remove_prefix(static_cast<std::size_t>(tilde - remaining.data()));
    if (remaining.empty()) return;
    remaining.remove_prefix(1);
    if (remaining.empty()) return;  // a lone tilde at the end shows nothing

    const char action = remaining[0];
    const int savedRow = CursorRow();
    const int savedCol = CursorCol();
    if (LetterIndex(action) >= 0) {
      ApplyLetter(LetterIndex(action));
    } else {
      switch (action) {
        case 'B':
          Beep();
          break;
        case 'E':
          screen_output::EmitBlanks(kScreenCols + 1 - savedCol);
          MoveCursorTo(savedRow, savedCol);
          break;
        case 'L':
          MoveCursorTo(row > 0 ? row + lineCount : savedRow + 1, col > 0 ? col : 1);
          ++lineCount;
          break;
        case 'S':
          screen_output::EmitBlanks(CodeNumber(remaining));
          MoveCursorTo(savedRow, savedCol);
          break;
        case 'U': {
          const int upTo = CodeNumber(remaining);
          if (savedCol < upTo) {
            screen_output::EmitBlanks(upTo - savedCol + 1);
            MoveCursorTo(savedRow, savedCol);
          }
          break;
        }
        case 'M':
          MoveCursorTo(savedRow, savedCol - CodeNumber(remaining));
          break;
        default:
          UnknownCode(action, text);
      }
    }
    const std::size_t closing = FindTilde(remaining);
    if (closing != std::string_view::npos) remaining.remove_prefix(closing + 1);
  }
}

}  // namespace

namespace screen_output {

void Emit(std::string_view text) { EmitRun(text.data(), text.data() + text.size(), false); }

void EmitBlanks(int count) {
  static constexpr char kBlanks[] = "                                                                                ";
  constexpr int kChunk = static_cast<int>(sizeof kBlanks) - 1;
  while (count > 0) {
    const int chunk = std::min(count, kChunk);
    EmitRun(kBlanks, kBlanks + chunk, false);
    count -= chunk;
  }
}

void EmitNewLine() {
  ClampCursor();
  auto& video = platform::Video();
  Screen().pendingWrap = false;
  if (video.cursorRow == kScreenRows) {
    ScrollWholeScreenUp();
  } else {
    ++video.cursorRow;
  }
  video.cursorCol = 1;
}

}  // namespace screen_output

ScreenState& Screen() {
  return CurrentRun().Part<ScreenState>();
}

void ScreenInit() {
  DetectDisplay();
  DefaultColours("");
  ResetRegions();
}

void DetectDisplay() {
  auto& state = Screen();
  if ((platform::Bios().equipment & 0x30) == 0x30) {
    state.ColourDisplay = 0;
    state.VideoSegment = 0xB000;
  } else {
    state.ColourDisplay = -1;
    state.VideoSegment = 0xB800;
  }
}

void DefaultColours(const std::string& /*ignored*/) {
  struct Default {
    char letter;
    ColourPair colour, mono;
  };
  // a-n have fixed roles: a frame lines, b-e title panels, f subtitle,
  // g double rule, h message line, i INS/OVR, j-k field editing, l-m error
  // dialog, n screen saver.  q-z belong to the programs.
  static constexpr Default kDefaults[] = {
      {'a', {0, 4}, {0, 7}},   {'b', {15, 4}, {0, 7}},  {'c', {14, 4}, {0, 7}},
      {'d', {15, 4}, {0, 7}},  {'e', {15, 4}, {0, 7}},  {'f', {11, 0}, {9, 0}},
      {'g', {15, 0}, {10, 0}}, {'h', {15, 4}, {0, 7}},  {'i', {15, 4}, {0, 7}},
      {'j', {2, 0}, {10, 0}},  {'k', {2, 0}, {2, 0}},   {'l', {2, 0}, {2, 0}},
      {'m', {2, 0}, {10, 0}},  {'n', {2, 0}, {2, 0}},   {'o', {14, 0}, {2, 0}},
      {'p', {11, 0}, {10, 0}}, {'q', {0, 0}, {4, 0}},
  };
  auto& table = Screen().ColourTable;
  for (auto& scheme : table) scheme.fill(ColourPair{0, 0});
  for (const Default& entry : kDefaults) {
    const int index = LetterIndex(entry.letter);
    table[kColourScheme][index] = entry.colour;
    table[kMonoScheme][index] = entry.mono;
  }
}

void DefineColour(const std::string& letter, int colourFg, int colourBg, int monoFg, int monoBg) {
  if (letter.empty()) return;
  const int index = LetterIndex(letter[0]);
  if (index < 0) return;
  auto& table = Screen().ColourTable;
  table[kColourScheme][index] = {static_cast<std::int16_t>(colourFg), static_cast<std::int16_t>(colourBg)};
  table[kMonoScheme][index] = {static_cast<std::int16_t>(monoFg), static_cast<std::int16_t>(monoBg)};
}

void SetColour(std::string& spec) {
  auto& state = Screen();
  if (spec.empty()) {
    ApplyLetter(state.currentLetter);
  } else if (spec == "?") {
    spec = std::string(1, static_cast<char>('a' + state.currentLetter));
  } else if (spec[0] == '-') {
    ApplyLetter(LetterIndex(spec.back()));
  } else {
    // A character that is no colour letter changes nothing.
    const int index = LetterIndex(spec.back());
    if (index < 0) return;
    state.currentLetter = static_cast<std::int16_t>(index);
    ApplyLetter(index);
  }
}

void SetColour(const std::string& spec) {
  std::string text(spec);
  SetColour(text);
}

std::string CurrentColour() {
  std::string spec = "?";
  SetColour(spec);
  return spec;
}

void SetPlainColour(int foreground, int background) {
  Screen().attribute = AttributeOf({static_cast<std::int16_t>(foreground), static_cast<std::int16_t>(background)});
}

void SetAdapterColour(int colourFg, int colourBg, int monoFg, int monoBg) {
  if (Screen().ColourDisplay != 0) {
    SetPlainColour(colourFg, colourBg);
  } else {
    SetPlainColour(monoFg, monoBg);
  }
}

void PrintAt(int row, int col, const std::string& text) {
  WriteMarkedUp(row, col, text);
  platform::ScreenChanged();
}

ColouredLine::ColouredLine(std::string_view markedUp) {
  int letter = -1;
  std::size_t at = 0;
  while (at < markedUp.size()) {
    if (markedUp[at] != '~') {
      characters_ += markedUp[at];
      letters_.push_back(static_cast<std::int8_t>(letter));
      ++at;
      continue;
    }
    // "~x~": a colour letter; the same reading as PrintAt's.
    if (at + 1 >= markedUp.size()) break;
    const char action = markedUp[at + 1];
    if (LetterIndex(action) < 0) UnknownCode(action, std::string(markedUp));
    letter = LetterIndex(action);
    finalLetter_ = letter;
    // Without its closing tilde the code is acted on and the rest is text.
    const std::size_t closing = markedUp.find('~', at + 1);
    at = closing == std::string_view::npos ? at + 1 : closing + 1;
  }
  for (std::size_t k = 0; k < letters_.size(); ++k) {
    if (runs_.empty() || runs_.back().letter != letters_[k]) {
      runs_.push_back(Run{static_cast<int>(k), 0, letters_[k]});
    }
    ++runs_.back().length;
  }
  cells_.assign(2 * characters_.size(), 0);
  for (std::size_t k = 0; k < characters_.size(); ++k) cells_[2 * k] = static_cast<std::uint8_t>(characters_[k]);
}

std::string ColouredLine::MarkedUp() const {
  std::string text;
  int letter = -1;
  for (std::size_t k = 0; k < characters_.size(); ++k) {
    if (letters_[k] != letter) {
      letter = letters_[k];
      text += '~';
      text += static_cast<char>('a' + letter);
      text += '~';
    }
    text += characters_[k];
  }
  if (finalLetter_ != letter && finalLetter_ >= 0) {
    text += '~';
    text += static_cast<char>('a' + finalLetter_);
    text += '~';
  }
  return text;
}

void ColouredLine::Draw(int row, int col) const {
  const int length = Length();
  // A line that reaches column 80 may wrap or scroll: PrintAt's own way.
  // So does a tilde among the characters, which PrintAt would read as a
  // code, and a row or column 0 (the cursor's own).
  if (row < 1 || row > kScreenRows || col < 1 || col + length > kScreenCols ||
      characters_.find('~') != std::string::npos) {
    PrintAt(row, col, MarkedUp());
    return;
  }
  auto& state = Screen();
  const auto& table = state.ColourTable[ActiveScheme()];
  const std::uint8_t before = state.attribute;
  MoveCursorTo(row, col);
  // The attributes are looked up at every draw (the colour letters may
  // have been defined again); the cells change only when they differ.
  for (const Run& run : runs_) {
    const int attribute = run.letter < 0 ? before : AttributeOf(table[static_cast<std::size_t>(run.letter)]);
    if (attribute == run.attribute) continue;
    run.attribute = attribute;
    for (int k = run.start; k < run.start + run.length; ++k) {
      cells_[2 * static_cast<std::size_t>(k) + 1] = static_cast<std::uint8_t>(attribute);
    }
  }
  if (!cells_.empty()) {
    std::memcpy(platform::Video().cells.data() + platform::CellOffset(row, col), cells_.data(), cells_.size());
  }
  platform::Video().cursorCol = col + length;
  if (finalLetter_ >= 0) state.attribute = AttributeOf(table[static_cast<std::size_t>(finalLetter_)]);
  platform::ScreenChanged();
}

int VisibleLength(const std::string& text) {
  int length = 0;
  bool inside = false;
  for (const char character : text) {
    if (character == '~') {
      inside = !inside;
    } else if (!inside) {
      ++length;
    }
  }
  return length;
}

void ShowRefusal(const std::string& text) {
  ShowMessage(text);
  Screen().refusalShown = true;
}

void ShowPromptUnlessRefused(const std::string& text) {
  if (!Screen().refusalShown) ShowMessage(text);
  Screen().refusalShown = false;
}

void ForgetRefusal() { Screen().refusalShown = false; }

void ShowMessage(const std::string& text) {
  const int savedRow = CursorRow();
  const int savedCol = CursorCol();
  CursorOff();
  std::string savedLetter = CurrentColour();
  SetColour("h");
  const bool beeps = text.size() >= 3 && text.compare(text.size() - 3, 3, "~B~") == 0;
  if (VisibleLength(text) == kMessageWidth) {
    PrintAt(kMessageRow, 1, text);
  } else if (beeps) {
    PrintCentred(kMessageRow, 1, kMessageWidth, text.substr(0, text.size() - 3), "h");
    Beep();
  } else {
    PrintCentred(kMessageRow, 1, kMessageWidth, text, "h");
  }
  SetColour(savedLetter);
  MoveCursorTo(savedRow, savedCol);
  platform::ScreenChanged();
}

namespace {

// PrintCentred, with the text written as mark-up or as plain text.
void Centre(int row, int left, int right, const std::string& text, const std::string& fill, bool markUp) {
  const int offset = HalfRoundedToEven(right - left - static_cast<int>(text.size()) + 1);
  if (fill == "D") {
    ClearWindow(row, left, row, right, -1);
  } else if (!fill.empty()) {
    // One blank at (row, left) in the fill colour; the blanking below then
    // takes its attribute from that cell.
    if (fill == "0") {
      SetPlainColour(0, 0);
    } else if (fill != "C") {
      SetColour("-" + fill);
    }
    MoveCursorTo(row, left);
    screen_output::Emit(" ");
    SetColour("");
    ClearWindow(row, left, row, right, -1);
  }
  if (markUp) {
    WriteMarkedUp(row, std::max(1, left + offset), text);
  } else {
    MoveCursorTo(row, std::max(1, left + offset));
    screen_output::Emit(text);
  }
  platform::ScreenChanged();
}

}  // namespace

void PrintCentred(int row, int left, int right, const std::string& text, const std::string& fill) {
  Centre(row, left, right, text, fill, true);
}

void DrawScreenFrame(const std::string& subtitle, const std::string& panel2, const std::string& panel3,
                     const std::string& panel4, const std::string& panel5) {
  // The panels hold the heading texts (company name, code, date), which
  // are data: a "~" in them is text, not mark-up.
  const std::string doubleRule(76, '\xCD');
  SetColour("a");
  WriteMarkedUp(1, 1, " \xC9" + doubleRule + "\xBB ");
  WriteMarkedUp(2, 1, " \xBA" + std::string(76, ' ') + "\xBA ");
  WriteMarkedUp(3, 1, " \xC8" + doubleRule + "\xBC ");

  auto divider = [](int col) {
    if (col < 1 || col > kScreenCols) return;
    SetColour("a");
    WriteMarkedUp(1, col, "\xD1");
    WriteMarkedUp(2, col, "\xB3");
    WriteMarkedUp(3, col, "\xCF");
  };
  int x = 76 - static_cast<int>(panel5.size());
  divider(x);
  SetColour("d");
  Centre(2, x + 2, 78, panel5, "C", false);

  int right = x - 2;
  x = x - static_cast<int>(panel4.size()) - 3;
  divider(x);
  SetColour("e");
  Centre(2, x + 2, right, panel4, "C", false);

  right = x - 2;
  x = x - static_cast<int>(panel3.size()) - 3;
  divider(x);
  SetColour("c");
  Centre(2, x + 2, right, panel3, "C", false);

  SetColour("b");
  Centre(2, 4, x - 3, panel2, "C", false);

  SetColour("f");
  PrintCentred(4, 1, 80, subtitle, "0");
  SetColour("g");
  WriteMarkedUp(24, 1, std::string(80, '\xCD'));
  SetColour("h");
  WriteMarkedUp(25, 1, std::string(kMessageWidth, ' '));
  SetColour("i");
  WriteMarkedUp(25, 76, " OVR ");
  platform::ScreenChanged();
}

void Beep() { platform::CurrentConsole().Beep(); }

void CursorOff() {
  platform::Video().cursorVisible = false;
  platform::ScreenChanged();
}

void CursorOn() {
  platform::Video().cursorVisible = true;
  platform::ScreenChanged();
}

void SetCursorShape(int startLine, int endLine) {
  // The monochrome character cell is twice as tall as the colour one.
  const int scale = Screen().ColourDisplay == 0 ? 2 : 1;
  platform::Video().cursorStartLine = startLine * scale;
  platform::Video().cursorEndLine = endLine * scale;
  platform::ScreenChanged();
}

void MoveCursor(int row, int col) { MoveCursorTo(row, col); }

int CursorRow() { return std::clamp(platform::Video().cursorRow, 1, kScreenRows); }

int CursorCol() { return std::clamp(platform::Video().cursorCol, 1, kScreenCols); }

void WriteText(const std::string& text) {
  screen_output::Emit(text);
  platform::ScreenChanged();
}

void NewLine() {
  screen_output::EmitNewLine();
  platform::ScreenChanged();
}

}  // namespace cashbook
