// Program chaining (unit PGMCHAIN): a program never returns to its caller;
// it hands control to the next program of the package.  On a two-diskette
// installation the next program may be on the other diskette: the program
// runner then asks the user to insert it (AskForDiskette) and tries again.
#pragma once

#include <string>

namespace cashbook {

struct ChainState {
  // The diskette label of the last chain request.
  std::string DiskLabel;
};
ChainState& Chain();

// The diskette that holds a program ("PROGRAM DISK 1" or "PROGRAM DISK 2");
// empty for a name that is not in the table.
std::string DisketteLabel(const std::string& program);

// Ends the running program and asks for `program` ("CASHBOOK", "NOMHIST",
// ...) to start in its place: remembers its diskette label and raises the
// request to the program runner, which starts it.  Does not return.
[[noreturn]] void ChainTo(const std::string& program);

// The diskette prompt the runner shows while a requested program is not
// installed: "Please insert <label> into" over the running screen, which
// is restored after the key.  Returns true when the key was Escape.
bool AskForDiskette(const std::string& label);

// Leaves a cleared screen in light grey on black (the package ends after
// Escape at the diskette prompt).
void ClearToPlainScreen();

}  // namespace cashbook
