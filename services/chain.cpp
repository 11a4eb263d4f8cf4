#include "services/chain.h"

#include <array>
#include <string_view>
#include <utility>

#include "platform/control.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

// Which of the two program diskettes holds each program.
constexpr std::array<std::pair<std::string_view, std::string_view>, 9> kDisketteTable = {{
    {"CASHBOOK", "PROGRAM DISK 1"},
    {"TXENTRY", "PROGRAM DISK 1"},
    {"NOMEDIT", "PROGRAM DISK 2"},
    {"SETUPPGM", "PROGRAM DISK 1"},
    {"BKVERIFY", "PROGRAM DISK 2"},
    {"AUXPGM", "PROGRAM DISK 1"},
    {"NOMHIST", "PROGRAM DISK 2"},
    {"VATWORK", "PROGRAM DISK 2"},
    {"YEAREND", "PROGRAM DISK 2"},
}};

}  // namespace

bool AskForDiskette(const std::string& label) {
  const std::string key = AskInBox({11, 23, 6, 40, 11, 24, 2, 35},
                                   {{12, 26, "Please insert " + label + " into~B~"},
                                    {13, 26, "diskette drive then press any key"}},
                                   [] { return GetKey(); });
  return key == key::kEscape;
}

void ClearToPlainScreen() {
  SetPlainColour(7, 0);
  PrintAt(1, 1, " ");
  // A negative attribute blanks with the attribute shown at (1, 1).
  ClearWindow(1, 1, 25, 80, -1);
  MoveCursor(1, 1);
}

ChainState& Chain() {
  return CurrentRun().Part<ChainState>();
}

std::string DisketteLabel(const std::string& program) {
  for (const auto& [name, label] : kDisketteTable) {
    if (name == program) return std::string(label);
  }
  return "";
}

void ChainTo(const std::string& program) {
  Chain().DiskLabel = DisketteLabel(program);
  // The package's programs run as modules of this process: the program
  // runner replaces the running one when the request reaches it.
  throw platform::ChainRequest{program};
}

}  // namespace cashbook
