// terminal-probe: the terminal console on its own.  Draws the standard
// screen frame and a colour chart, then shows the raw bytes of every key
// the console decodes (one character, or 00 and the scan code) on row 12
// and the number of keys read on row 13, until "q" is pressed; "!" starts
// the shell and shows its exit status on row 14 when it ends.  Used to check a terminal by hand and by the
// terminal end-to-end test.
//
//   terminal-probe [--mono]     --mono: monochrome adapter attributes
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>

#include "platform/console.h"
#include "platform/key_decoder.h"
#include "platform/control.h"
#include "platform/terminal.h"
#include "platform/video.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace {

using namespace cashbook;

// Each PC foreground on black, then white on each background, so that
// the palette can be compared with what the terminal shows.
void DrawColourChart() {
  PrintAt(15, 3, "Foregrounds:");
  for (int colour = 0; colour < 16; ++colour) {
    SetPlainColour(colour, colour == 0 ? 7 : 0);
    PrintAt(15, 17 + colour, std::string(1, "0123456789ABCDEF"[colour]));
  }
  SetPlainColour(7, 0);
  PrintAt(16, 3, "Backgrounds:");
  for (int colour = 0; colour < 8; ++colour) {
    SetPlainColour(15, colour);
    PrintAt(16, 17 + colour, std::string(1, static_cast<char>('0' + colour)));
  }
  SetPlainColour(7, 0);
}

}  // namespace

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mono") == 0) {
      platform::SetAdapter(false);
    } else {
      std::cerr << "usage: terminal-probe [--mono]\n";
      return platform::kExitUsage;
    }
  }
  if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
    std::cerr << "terminal-probe: needs a terminal\n";
    return platform::kExitUsage;
  }
  platform::InstallConsole(std::make_unique<platform::TerminalConsole>());
  platform::InstallTerminalSignalHandlers();
  ScreenInit();
  DrawScreenFrame("TERMINAL PROBE", "CASHBOOK", "PROBE", "TEST", "ONE");
  SetPlainColour(7, 0);
  PrintAt(10, 3, "Press keys to see their raw bytes; ! starts the shell; q ends.");
  DrawColourChart();
  ShowInsertState();
  platform::ScreenChanged();

  platform::Console& console = platform::CurrentConsole();
  int keysRead = 0;
  for (;;) {
    std::string raw;
    if (!console.ReadKey(raw, true)) continue;
    ++keysRead;
    SetPlainColour(7, 0);
    PrintAt(12, 1, "~E~");
    PrintAt(12, 3, "Raw key: " + platform::HexBytes(raw));
    PrintAt(13, 3, "Keys read: " + std::to_string(keysRead));
    ShowInsertState();
    if (raw == "q") break;
    if (raw == "!") {
      const int status = console.RunShell();
      PrintAt(14, 3, "Shell status: " + std::to_string(status) + "~E~");
    }
  }
  console.Shutdown();
  return platform::kExitNormal;
}
