#include "services/error_dialog.h"

#include "platform/console.h"
#include "platform/control.h"
#include "services/file_layer.h"
#include "services/screen_image.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

constexpr int kDialogSlot = 6;  // the screen before the dialog
constexpr int kShellSlot = 0;   // the screen before the shell
constexpr int kHelpSlot = 7;    // the help screen once loaded
constexpr int kHelpRows = 20;
constexpr char kHelpLoaded = 'H';
// Where the cursor rests after the line of choices.
constexpr int kChoicesRow = 25;
constexpr int kChoicesEndCol = 43;
constexpr int kHelpMessageRow = 22;

// True when the key code's last character is one of `letters`.
bool EndsInOneOf(const std::string& keyCode, const std::string& letters) {
  return !keyCode.empty() && letters.find(keyCode.back()) != std::string::npos;
}

// Blanks the whole screen in the colour of the following output.
void ClearScreen() {
  MoveCursor(1, 1);
  WriteText(" ");
  ClearWindow(1, 1, 25, 80, -1);
}

// The error line on row 23 and the choices on row 25.  The operation and
// module texts are written as they are, never read as mark-up.
void ShowErrorLines(int errorNumber) {
  const FileLayerState& layer = FileLayer();
  // The number as a number is shown: with its leading blank (or minus).
  const std::string number = errorNumber < 0 ? std::to_string(errorNumber)
                                             : " " + std::to_string(errorNumber);
  PrintAt(23, 1, "~l~Error~m~" + number + " ~l~occured while ~m~");
  WriteText(layer.CurrentOperation);
  PrintAt(0, 0, "~l~ in ~m~");
  WriteText(layer.ModuleName);
  PrintAt(0, 0, "~l~ module.");
  PrintAt(kChoicesRow, 72, "<~m~F1~l~> Help");
  PrintAt(kChoicesRow, 1,
          "(~m~A~l~)bort, (~m~R~l~)etry, (~m~I~l~)gnore or (~m~D~l~)os Shell ~l~");
}

// Tells that the help screen cannot be shown; the dialog goes on.
void ShowHelpUnavailable(const std::string& reason) {
  const int row = CursorRow();
  const int col = CursorCol();
  PrintAt(kHelpMessageRow, 1, "~l~The help screen ~m~");
  WriteText(kErrorHelpFile);
  PrintAt(0, 0, "~l~ cannot be shown: ~m~");
  WriteText(reason);
  PrintAt(0, 0, "~l~~E~");
  Beep();
  MoveCursor(row, col);
}

// Shows the help over rows 1-20 until a, r, i, d or F1; returns the key
// that closed it, or "" when the help could not be shown.
std::string ShowHelp() {
  if (SlotFlag(kHelpSlot) != kHelpLoaded) {
    if (const Status loaded = LoadScreenImage(kErrorHelpFile, kHelpSlot); !loaded) {
      ShowHelpUnavailable(loaded.text());
      return "";
    }
    SlotFlag(kHelpSlot) = kHelpLoaded;
  }
  SwapScreenRows(kHelpSlot, 1, kHelpRows);
  std::string key;
  do {
    key = ToLower(GetKey());
  } while (key != key::kF1 && !EndsInOneOf(key, "arid"));
  SwapScreenRows(kHelpSlot, 1, kHelpRows);
  return key;
}

void RunDosShell() {
  SaveScreen(kShellSlot);
  ClearScreen();
  platform::CurrentConsole().RunShell();
  MoveCursor(kChoicesRow, kChoicesEndCol);
  RestoreScreen(kShellSlot);
  // The shell has drawn on the terminal: show the whole screen again.
  platform::CurrentConsole().Present(true);
}

}  // namespace

std::string ErrorDialog(int pendingError) {
  const int cursorRow = CursorRow();
  const int cursorCol = CursorCol();
  SaveScreen(kDialogSlot);
  Beep();
  FileLayerState& layer = FileLayer();
  layer.ErrorFlag = "Y";
  layer.LastError = static_cast<std::int16_t>(pendingError);
  ListOpenFiles();
  ShowErrorLines(pendingError);

  for (;;) {
    std::string key = ToUpper(GetKey());
    if (key == key::kF1) {
      const std::string closing = ShowHelp();
      // A letter that closed the help is the answer; anything else (F1, a
      // cursor key) goes back to waiting.
      if (closing.size() != 1 || !EndsInOneOf(closing, "arid")) continue;
      key = ToUpper(closing);
    }
    if (key == "A" || key == "R" || key == "I") {
      RestoreScreen(kDialogSlot);
      MoveCursor(cursorRow, cursorCol);
      if (key == "A") {
        CloseAllFiles();
        platform::EndPackage(platform::kExitAborted);
      }
      return key;
    }
    if (key == "D") RunDosShell();
    // Any other key, including function and cursor keys whose code ends
    // in one of the letters, is passed over.
  }
}

}  // namespace cashbook
