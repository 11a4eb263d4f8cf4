#include "services/print_run.h"

#include <algorithm>
#include <filesystem>
#include <cmath>
#include <vector>

#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/print_document.h"
#include "platform/printer.h"
#include "services/file_layer.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

constexpr const char* kDriverFileName = "PRINTERS.DRV";
constexpr const char* kLineEnd = "\r\n";
constexpr int kDriverRecordValues = 7;
constexpr int kScreenPageLines = 20;  // body rows 2-21 of a screen run
constexpr int kPromptRow = 23;

bool OnScreen() { return Print().OutputChannel == 0; }

// value / 2 rounded to the nearest integer, halves to the even one.
int HalfToEven(int value) {
  if (value % 2 == 0) return value / 2;
  const int low = (value - 1) / 2;
  return low % 2 == 0 ? low : low + 1;
}

bool IsBlank(const std::string& text) { return text.find_first_not_of(' ') == std::string::npos; }

// ---------------------------------------------------------------------------
// Driver file values.

// Splits the driver file into its values: commas and line ends separate
// values; a value that begins with a double quote runs to the closing
// quote and may contain commas; blanks around unquoted values are dropped.
// A line with nothing on it gives no value.  Character 26 (the DOS end of
// file mark) ends the file.
void SplitDriverLine(const std::string& line, std::vector<std::string>& values) {
  if (IsBlank(line)) return;
  std::size_t position = 0;
  for (;;) {
    while (position < line.size() && line[position] == ' ') ++position;
    std::string value;
    if (position < line.size() && line[position] == '"') {
      const auto close = line.find('"', position + 1);
      if (close == std::string::npos) {
        // An unclosed quote runs to the end of the line.
        value = line.substr(position + 1);
        position = line.size();
      } else {
        value = line.substr(position + 1, close - position - 1);
        position = close + 1;
      }
      const auto comma = line.find(',', position);
      position = comma == std::string::npos ? line.size() : comma;
    } else {
      const auto comma = line.find(',', position);
      const auto end = comma == std::string::npos ? line.size() : comma;
      value = TrimRight(line.substr(position, end - position), kBlanks);
      position = end;
    }
    values.push_back(value);
    if (position >= line.size()) return;
    ++position;  // past the comma
  }
}

// The number at the start of a text: optional sign, digits, optional
// decimals.  Sets `valid` when there was at least one digit.
double LeadingValue(const std::string& text, bool& valid) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';
  double value = 0;
  valid = false;
  while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
    value = value * 10 + (text[i++] - '0');
    valid = true;
    if (value > 1e9) break;  // far beyond any character code or record count
  }
  if (i < text.size() && text[i] == '.') {
    double scale = 0.1;
    for (++i; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, scale /= 10) {
      value += (text[i] - '0') * scale;
      valid = true;
    }
  }
  return negative ? -value : value;
}

// ---------------------------------------------------------------------------
// Dialogs.

// "Stop Printing [Y/N] ? Y": Y (or Enter) cancels the run; N or Escape
// lets it go on.  Returns true when the run was cancelled.
bool AskStopQuestion() {
  const std::string answer = AskInBox({11, 25, 3, 31, 11, 26, 1, 25}, {{12, 28, "Stop Printing [Y/N] ? Y~M:1~"}}, [] {
    SetAdapterColour(14, 0, 2, 0);
    CursorOn();
    return GetAnswer("~YN");
  });
  Print().PrintCancelled = answer == "Y" ? -1 : 0;
  return Print().PrintCancelled == -1;
}

// Polls the keyboard without waiting; Escape asks the stop question.
// Returns true when the run is cancelled.
bool EscapeStopsRun() {
  // A run kept for the viewer reads no key: what is typed meanwhile is for
  // the viewer.
  if (Print().viewing) return false;
  if (PollKey() == key::kEscape) return AskStopQuestion();
  return false;
}

// Waits for a key at a screen prompt; Escape asks the stop question and
// then waits again.  Returns true when the run was cancelled.
bool WaitForKeyOrStop() {
  for (;;) {
    if (GetKey() != key::kEscape) return false;
    if (AskStopQuestion()) return true;
  }
}

enum class ErrorAnswer { Retry, Quit };

// The printer error box: R retries the failed output, Q quits the run,
// A or Escape ends the program with the error.  A print command's reason
// for failing, when there is one, is shown on the row below the box.
ErrorAnswer AskPrinterError(int errorNumber) {
  std::string reason = platform::PrinterFailureText();
  if (reason.empty()) {
    const std::string answer = AskInBox({11, 25, 6, 31, 11, 26, 3, 25},
                                        {{12, 28, " *** Printer Error ***~B~"},
                                         {13, 30, "Press [R] to Retry"},
                                         {14, 30, "Press [Q] to Quit"}},
                                        [] { return GetAnswer("~QRA~"); });
    if (answer == "R") return ErrorAnswer::Retry;
    if (answer == "Q") return ErrorAnswer::Quit;
    platform::RaiseRuntimeError(errorNumber, platform::ErrorDescription(errorNumber));
  }
  // The command's own words: shown as text, never as mark-up, on a row of
  // its own below the box with the screen beneath blanked.
  for (char& c : reason) {
    if (static_cast<unsigned char>(c) < 32 || c == 127 || c == '~') c = '?';
  }
  if (reason.size() > 78) reason.resize(78);
  std::string row(80, ' ');
  row.replace((80 - reason.size()) / 2, reason.size(), reason);
  const std::string answer = AskInBox({11, 1, 7, 80, 11, 26, 3, 25},
                                      {{12, 28, " *** Printer Error ***~B~"},
                                       {13, 30, "Press [R] to Retry"},
                                       {14, 30, "Press [Q] to Quit"},
                                       {17, 1, row}},
                                      [] { return GetAnswer("~QRA~"); });
  if (answer == "R") return ErrorAnswer::Retry;
  if (answer == "Q") return ErrorAnswer::Quit;
  platform::RaiseRuntimeError(errorNumber, platform::ErrorDescription(errorNumber));
}

// Sends bytes to the printer unless the run is cancelled; a failure opens
// the printer error box, whose Retry sends the same bytes again.
void SendToPrinter(const std::string& bytes);

// A text line for the printer with its line end: code page 437 and CR LF,
// or for a UTF-8 text driver the same characters in UTF-8 and LF.  Control
// codes pass unchanged either way.
void SendLineToPrinter(std::string_view text) {
  // One buffer for every line of the run, so that a line costs no
  // allocation.
  static std::string line;
  line.clear();
  if (!Print().TextInUtf8) {
    line.append(text);
    line += kLineEnd;
  } else {
    platform::AppendCp437AsUtf8(line, text, true);
    line += '\n';
  }
  SendToPrinter(line);
}

void SendToPrinter(const std::string& bytes) {
  auto& state = Print();
  if (bytes.empty()) return;
  // A report file takes its lines in large writes.
  platform::HoldOutput(state.OutputChannel);
  while (state.PrintCancelled != -1) {
    const int result = platform::WriteBytes(state.OutputChannel, bytes);
    if (result == 0) return;
    if (AskPrinterError(result) == ErrorAnswer::Quit) state.PrintCancelled = -1;
  }
}

// "Printed to PRINTOUT/VATWORK-20261220-143205.txt - Press any key" on the
// message line, so that the user can find the report; the line comes back
// as it was after the key.  A print command says nothing: its output is
// wherever the command puts it.
void SayWherePrinted(bool cancelled) {
  std::string file = platform::LastPrintFile();
  if (file.empty()) return;
  // A run given up before anything reached its new file leaves no file
  // (the device removes it when it closes): there is nothing to find.
  std::error_code missing;
  const auto size = std::filesystem::file_size(file, missing);
  if (cancelled && (missing || size == 0)) return;
  const std::string lead = cancelled ? "Stopped; printed so far to " : "Printed to ";
  const std::string tail = " - Press any key";
  const std::size_t room = 74 - lead.size() - tail.size();
  if (file.size() > room) file = "..." + file.substr(file.size() - (room - 3));
  // A file name is text, not mark-up.
  std::replace(file.begin(), file.end(), '~', '?');
  const int row = CursorRow();
  const int col = CursorCol();
  int height = 1;
  int width = 80;
  const std::string handle = SaveRegion(25, 1, height, width, 0);
  CursorOff();
  ShowMessage(lead + file + tail);
  GetKey();
  int restoredRow = 0;
  int restoredCol = 0;
  RestoreRegion("-" + handle, restoredRow, restoredCol);
  MoveCursor(row, col);
}

// ---------------------------------------------------------------------------
// Screen output.

void ShowPrompt(const std::string& text) {
  SetAdapterColour(0, 11, 10, 0);
  PrintAt(kPromptRow, 1, text);
}

void ClearPromptRow() {
  SetPlainColour(0, 0);
  PrintAt(kPromptRow, 1, "~E~");
}

// Writes a line of a screen run at (row, 1): the part inside DoubleOn ...
// DoubleOff is letter-spaced to imitate double-width print.  The codes
// themselves are not shown, and nothing goes beyond column 80.
std::string DoubleWidthText(const std::string& line) {
  const auto& state = Print();
  std::string shown;
  if (state.DoubleOn.empty()) {
    shown = line;
  } else {
    bool doubled = false;
    std::size_t i = 0;
    while (i < line.size()) {
      if (!doubled && line.compare(i, state.DoubleOn.size(), state.DoubleOn) == 0) {
        doubled = true;
        i += state.DoubleOn.size();
      } else if (doubled && !state.DoubleOff.empty() &&
                 line.compare(i, state.DoubleOff.size(), state.DoubleOff) == 0) {
        doubled = false;
        i += state.DoubleOff.size();
      } else {
        shown += line[i++];
        if (doubled) shown += ' ';
      }
    }
  }
  if (shown.size() > 80) shown.resize(80);
  return shown;
}

void ShowDoubleWidthForm(int row, const std::string& line) {
  MoveCursor(row, 1);
  // Report text is written as it stands: a tilde in it is not mark-up.
  WriteText(DoubleWidthText(line));
}

// ---------------------------------------------------------------------------
// The viewer of a run kept whole: 20 lines a page between the rules of a
// screen run, the message line saying where it is.

constexpr int kViewerLines = kScreenPageLines;

void ViewKeptRun() {
  auto& state = Print();
  const std::vector<std::string>& lines = state.viewedLines;
  const int pages = std::max<int>(1, (static_cast<int>(lines.size()) + kViewerLines - 1) / kViewerLines);
  SaveScreen(kPrintRunSlot);
  ClearWindow(1, 1, 23, 80, 0);
  SetAdapterColour(12, 0, 2, 0);
  const std::string rule(80, '\x04');
  MoveCursor(1, 1);
  WriteText(rule);
  MoveCursor(22, 1);
  WriteText(rule);
  CursorOff();
  int page = 0;
  for (;;) {
    ClearWindow(2, 1, 21, 80, 0);
    SetAdapterColour(14, 0, 10, 0);
    for (int row = 0; row < kViewerLines; ++row) {
      const std::size_t index = static_cast<std::size_t>(page * kViewerLines + row);
      if (index >= lines.size()) break;
      MoveCursor(row + 2, 1);
      WriteText(lines[index]);
    }
    ShowMessage("Page " + std::to_string(page + 1) + " of " + std::to_string(pages) +
                " - PgUp PgDn Home End - ESC ends");
    const std::string pressed = GetKey();
    if (pressed == key::kPgDn || pressed == key::kDown || pressed == key::kEnter || pressed == " ") {
      if (page + 1 < pages) ++page;
      else Beep();
    } else if (pressed == key::kPgUp || pressed == key::kUp) {
      if (page > 0) --page;
      else Beep();
    } else if (pressed == key::kHome) {
      page = 0;
    } else if (pressed == key::kEnd) {
      page = pages - 1;
    } else if (pressed == key::kEscape) {
      ShowMessage("Leave the report [Y/N] ? Y~M:1~");
      CursorOn();
      const std::string answer = GetAnswer("~YN");
      CursorOff();
      if (answer != "N") break;
    } else {
      Beep();
    }
  }
  RestoreScreen(kPrintRunSlot);
  state.viewedLines.clear();
  state.viewedLines.shrink_to_fit();
}

// ---------------------------------------------------------------------------
// Pages.

// Replaces the print mark-up of a line: "~DN~" and "~DF~" become the
// double-width codes on the printer and disappear on the screen, "~~" is a
// "~" of the text (PrintText); every other code disappears.  A tilde
// without a closing one stays as text.
std::string TranslateMarkUp(const std::string& line) {
  const auto& state = Print();
  std::string result;
  std::size_t position = 0;
  for (;;) {
    const auto open = line.find('~', position);
    if (open == std::string::npos) break;
    const auto close = line.find('~', open + 1);
    if (close == std::string::npos) break;
    result.append(line, position, open - position);
    const std::string code = line.substr(open + 1, close - open - 1);
    if (code.empty()) result += '~';
    if (!OnScreen()) {
      if (code == "DN") result += state.DoubleOn;
      if (code == "DF") result += state.DoubleOff;
    }
    position = close + 1;
  }
  if (position == 0) return line;  // no code: the line as it stands
  result.append(line, position, std::string::npos);
  return result;
}

// Writes "Page nnn" into heading line 2 from column 73, only within the
// line's existing length.
void NumberHeading() {
  auto& state = Print();
  std::string digits = "000" + std::to_string(state.PageNumber);
  const std::string text = "Page " + digits.substr(digits.size() - 3);
  std::string& heading = state.Headings[1];
  for (std::size_t i = 0; i < text.size() && 72 + i < heading.size(); ++i) heading[72 + i] = text[i];
}

int HeadingsUsed() { return std::clamp<int>(Print().HeadingCount, 0, kMaxHeadings); }

// Starts a new page.  Returns true when the run was cancelled meanwhile.
bool StartNewPage() {
  auto& state = Print();
  if (state.viewing) {
    // Kept for the viewer: the page starts where the last one ended.
  } else if (OnScreen()) {
    if (state.LinesLeft != kNothingPrinted) {
      ShowPrompt("End Of Page~E~");
      if (state.PageNumbering == -1) PrintAt(0, 0, " " + std::to_string(state.PageNumber));
      PrintAt(0, 0, ". Press any key to continue   (ESC - Cancel)");
      if (WaitForKeyOrStop()) return true;
      ClearPromptRow();
      ClearWindow(2, 1, 21, 80, 0);
      state.ScreenLineCount = 0;
    }
  } else {
    SendToPrinter(state.PageStartCode);
  }
  if (state.PageNumbering == -1) {
    state.PageNumber = state.LinesLeft == kNewSection ? 1 : static_cast<std::int16_t>(state.PageNumber + 1);
    NumberHeading();
  }
  const int headings = HeadingsUsed();
  state.LinesLeft = static_cast<std::int16_t>(state.PageLength - headings - 3);
  // A page always has room for at least one body line.
  if (state.LinesLeft < 1) state.LinesLeft = 1;
  for (int i = 0; i < headings; ++i) {
    if (EscapeStopsRun()) return true;
    std::string heading = TrimRight(state.Headings[i], kBlanks);
    heading = CentreHeading(heading);
    if (state.viewing) {
      state.viewedLines.push_back(DoubleWidthText(heading));
    } else if (OnScreen()) {
      SetAdapterColour(15, 0, 10, 0);
      ShowDoubleWidthForm(i + 2, heading);
    } else {
      SendLineToPrinter(heading);
    }
  }
  state.ScreenLineCount = static_cast<std::int16_t>(state.ScreenLineCount + headings);
  state.bodyLineSent = false;
  return state.PrintCancelled == -1;
}

// One line after the page break has been decided (steps 3 to 7).
void OutputLine(const std::string& line) {
  auto& state = Print();
  // Most lines hold no mark-up and are used as they are.
  std::string translated;
  const bool marked = line.find('~') != std::string::npos;
  if (marked) translated = TranslateMarkUp(line);
  const std::string& text = marked ? translated : line;
  if (state.viewing) {
    --state.LinesLeft;
    state.viewedLines.push_back(IsBlank(text) ? std::string() : DoubleWidthText(text));
    return;
  }
  if (OnScreen()) ++state.ScreenLineCount;
  if (EscapeStopsRun()) return;
  --state.LinesLeft;
  if (OnScreen() && state.ScreenLineCount > kScreenPageLines) {
    ShowPrompt("Press any key to display more (ESC - Cancel)~E~");
    if (WaitForKeyOrStop()) return;
    ClearPromptRow();
    ScrollWindow(2, 1, 21, 80, 10);
    state.ScreenLineCount = 11;
  }
  if (IsBlank(text)) {
    // Not drawn on the screen; on the printer only below a printed line.
    if (!OnScreen() && state.bodyLineSent) SendLineToPrinter("");
    return;
  }
  if (OnScreen()) {
    SetAdapterColour(14, 0, 10, 0);
    ShowDoubleWidthForm(state.ScreenLineCount + 1, text);
  } else {
    const auto last = text.find_last_not_of(' ');
    SendLineToPrinter(std::string_view(text).substr(0, last == std::string::npos ? 0 : last + 1));
    state.bodyLineSent = true;
  }
}

void PrintOneLine(const std::string& line) {
  auto& state = Print();
  if (state.PrintCancelled == -1) return;
  if (state.KeepTogether > 0 && state.LinesLeft > 0 && state.KeepTogether > state.LinesLeft) {
    // The block does not fit: fill the page with empty lines and
    // "Continued ..." on its last line, and start the block on a new page.
    state.KeepTogether = 0;
    while (state.LinesLeft > 1) {
      OutputLine("");
      if (state.PrintCancelled == -1) return;
    }
    state.LinesLeft = 1;
    OutputLine("Continued ...");
    if (state.PrintCancelled == -1) return;
    if (StartNewPage()) return;
  } else {
    state.KeepTogether = 0;
    if (state.LinesLeft < 1 && StartNewPage()) return;
  }
  OutputLine(line);
}

}  // namespace

PrintState& Print() {
  return CurrentRun().Part<PrintState>();
}

std::string DecodePrinterCodes(const std::string& value) {
  std::string codes;
  int position = 0;
  do {
    const std::string piece = NextToken(value, ",", position);
    bool valid = false;
    const double number = LeadingValue(piece, valid);
    if (!valid) continue;
    const double rounded = std::nearbyint(number);
    // Codes beyond one byte cannot be sent as one character.
    if (rounded > 0 && rounded <= 255) codes += static_cast<char>(static_cast<unsigned char>(rounded));
  } while (position != 0);
  return codes;
}

namespace {

// The values of the driver file and the number of whole records in it.
std::size_t ReadDriverValues(std::vector<std::string>& values) {
  values.clear();
  int file = OpenInput(kDriverFileName);
  if (file <= 0) return 0;
  std::string line;
  while (platform::ReadLine(file, line) == 0) {
    const auto endOfFile = line.find('\x1A');
    const bool last = endOfFile != std::string::npos;
    if (last) line.resize(endOfFile);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    SplitDriverLine(line, values);
    if (last) break;
  }
  CloseFile(file);
  if (values.empty()) return 0;
  bool valid = false;
  const double count = LeadingValue(values[0], valid);
  // Records follow the count; a record cut short by the end of the file
  // is not used.
  const std::size_t available = (values.size() - 1) / kDriverRecordValues;
  return count < 1 ? 0 : std::min<std::size_t>(available, static_cast<std::size_t>(count));
}

}  // namespace

std::vector<PrinterDriverEntry> ReadPrinterDriverEntries() {
  std::vector<std::string> values;
  const std::size_t records = ReadDriverValues(values);
  std::vector<PrinterDriverEntry> entries;
  for (std::size_t i = 0; i < records; ++i) {
    const std::string* record = &values[1 + i * kDriverRecordValues];
    entries.push_back({record[0], record[6]});
  }
  return entries;
}

void LoadPrinterDriver() {
  std::vector<std::string> values;
  const std::size_t records = ReadDriverValues(values);
  auto& state = Print();
  for (std::size_t i = 0; i < records; ++i) {
    const std::string* record = &values[1 + i * kDriverRecordValues];
    const bool matches = record[6] == state.PrinterName;
    if (i == 0 || matches) {
      state.DoubleOn = DecodePrinterCodes(record[2]);
      state.DoubleOff = DecodePrinterCodes(record[3]);
      state.HighlightOn = DecodePrinterCodes(record[4]);
      state.HighlightOff = DecodePrinterCodes(record[5]);
      state.PageStartCode = DecodePrinterCodes(record[1]);
      state.TextInUtf8 = IsUtf8PrinterName(record[6]);
    }
    if (matches) {
      state.PrinterLabel = record[0];
      break;
    }
  }
}

bool IsUtf8PrinterName(const std::string& name) {
  return name.size() >= 4 && name.compare(name.size() - 4, 4, "UTF8") == 0;
}

int PrinterReady() {
  if (Print().CheckPrinter != -1) return -1;
  return platform::PrinterDeviceReady() ? -1 : 0;
}

void BeginPrintRun() {
  auto& state = Print();
  // Only a run on the printer device says where it went; a program may
  // also print into a file it opened itself.
  state.printedToDevice = state.OutputChannel > 0 && state.OutputChannel <= kHighestLayerFile &&
                          FileLayer().table[static_cast<std::size_t>(state.OutputChannel)].name.rfind("LPT1:", 0) == 0;
  // A PDF is drawn from the run's code page 437 bytes, whatever the text
  // driver would write into a plain file.
  const auto kind = platform::GetPrinterSetting().kind;
  if (state.printedToDevice &&
      (kind == platform::PrinterSetting::Pdf || kind == platform::PrinterSetting::PdfFolder)) {
    state.TextInUtf8 = false;
  }
  state.viewing = OnScreen() && state.ViewWholeRun;
  state.ViewWholeRun = false;
  state.viewedLines.clear();
  if (OnScreen()) {
    // A run kept for the viewer draws nothing until it is whole.
    if (!state.viewing && SlotFlag(kPrintRunSlot) != 'P') {
      SlotFlag(kPrintRunSlot) = 'P';
      SaveScreen(kPrintRunSlot);
      ClearWindow(1, 1, 23, 80, 0);
      SetAdapterColour(12, 0, 2, 0);
      const std::string rule(80, '\x04');
      MoveCursor(1, 1);
      WriteText(rule);
      MoveCursor(22, 1);
      WriteText(rule);
    }
    // The highlight codes are for the printer only.  Kept aside once, so
    // that a second run before the end does not lose them.
    if (!state.highlightsKeptAside) {
      state.KeptHighlightOn = state.HighlightOn;
      state.KeptHighlightOff = state.HighlightOff;
      state.highlightsKeptAside = true;
    }
    state.HighlightOn.clear();
    state.HighlightOff.clear();
  } else {
    // An output that reads the run back (PDF) needs the codes it is sent.
    platform::SetPrinterCodes(
        {state.PageStartCode, state.DoubleOn, state.DoubleOff, state.HighlightOn, state.HighlightOff});
  }
  state.PrintCancelled = 0;
  state.PageNumbering = -1;
  state.PageLength = 66;
  state.LinesLeft = kNothingPrinted;
  state.PageNumber = 0;
  state.ScreenLineCount = 0;
  state.bodyLineSent = false;
}

void PrintLine(std::string& line) {
  PrintOneLine(line);
  line.clear();
}

void PrintLine(const std::string& line) { PrintOneLine(line); }

void EndPrintRun() {
  auto& state = Print();
  // The report's output held back is written now, so that a failure on
  // the way meets the printer error box like any other.
  while (state.OutputChannel > 0 && state.PrintCancelled != -1) {
    const int result = platform::FlushOutput(state.OutputChannel);
    if (result == 0) break;
    if (AskPrinterError(result) == ErrorAnswer::Quit) state.PrintCancelled = -1;
  }
  if (state.viewing) {
    state.viewing = false;
    ViewKeptRun();
    if (state.highlightsKeptAside) {
      state.HighlightOn = state.KeptHighlightOn;
      state.HighlightOff = state.KeptHighlightOff;
      state.highlightsKeptAside = false;
    }
  }
  if (SlotFlag(kPrintRunSlot) == 'P') {
    ShowPrompt(state.PrintCancelled == -1
                   ? "This print-run has been cancelled - Press any key to continue~E~"
                   : "This print-run has ended - Press any key to continue~E~");
    GetKey();
    RestoreScreen(kPrintRunSlot);
    SlotFlag(kPrintRunSlot) = 'Y';
    if (state.highlightsKeptAside) {
      state.HighlightOn = state.KeptHighlightOn;
      state.HighlightOff = state.KeptHighlightOff;
      state.highlightsKeptAside = false;
    }
  }
  ClosePrintOutput();
}

void ClosePrintOutput() {
  auto& state = Print();
  int channel = state.OutputChannel;
  if (channel > 0 && state.PrintCancelled != -1) {
    // A print command's report is printed only when the command ends well.
    int result = platform::FinishPrinterOutput(channel);
    if (result == platform::error::kBadFileMode) result = 0;  // not the printer
    bool finishing = true;
    while (result != 0) {
      if (AskPrinterError(result) == ErrorAnswer::Quit) {
        state.PrintCancelled = -1;
        break;
      }
      if (finishing && result == platform::error::kDeviceTimeout) {
        // Still at work: Retry waits for it again.
        result = platform::FinishPrinterOutput(channel);
        continue;
      }
      // Failed: Retry gives a new command the whole run.
      result = platform::RepeatPrinterOutput(channel);
      finishing = result == 0;
      if (finishing) result = platform::FinishPrinterOutput(channel);
    }
  }
  CloseFile(channel);
  state.OutputChannel = static_cast<std::int16_t>(channel);
  if (state.printedToDevice) {
    state.printedToDevice = false;
    // A run that printed nothing (the search found no entry) has no report
    // to point to.
    if (state.LinesLeft != kNothingPrinted && state.sayWherePrinted) SayWherePrinted(state.PrintCancelled == -1);
  }
}

void NewReportSection() { Print().LinesLeft = kNewSection; }

std::string PrintText(const std::string& text) {
  if (text.find('~') == std::string::npos) return text;
  std::string marked;
  marked.reserve(text.size() + 8);
  for (char c : text) {
    marked += c;
    if (c == '~') marked += '~';
  }
  return marked;
}

std::string CentreHeading(std::string& text) {
  if (text.rfind("~C~", 0) != 0) return text;
  text.erase(0, 3);
  const auto& state = Print();
  const int length = static_cast<int>(text.size());
  if (length <= 40 && !state.DoubleOn.empty()) {
    return std::string(40 - length, ' ') + state.DoubleOn + text + state.DoubleOff;
  }
  const int blanks = length >= 80 ? 0 : HalfToEven(80 - length);
  return std::string(blanks, ' ') + text;
}

std::string CentreHeading(const std::string& text) {
  std::string copy = text;
  return CentreHeading(copy);
}

std::string DoubleSpaces(int n) {
  if (n <= 0) return "";
  if (!Print().DoubleOn.empty() && !OnScreen()) return std::string(HalfToEven(n), ' ');
  return std::string(n, ' ');
}

}  // namespace cashbook
