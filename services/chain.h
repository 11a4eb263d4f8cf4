// Program chaining (unit PGMCHAIN): a program never returns to its caller;
// it hands control to the next program of the package.  On a two-diskette
// installation the next program may be on the other diskette: the user is
// asked to insert it and the start is tried again.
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

// Starts `program` ("CASHBOOK", "NOMHIST", ...) in place of the running
// program.  When it is not installed, the diskette prompt asks for its
// diskette and any key tries again; Escape clears the screen and ends the
// package.  Does not return.
[[noreturn]] void ChainTo(const std::string& program);

}  // namespace cashbook
