// Builds the manual page cashbook(1) at build time:
//
//   cashbook-man-page TEMPLATE OUTPUT
//
// reads the hand-written page TEMPLATE and writes it to OUTPUT with the
// command forms and the options of the command line filled in.
#include <iostream>
#include <string>

#include "platform/files.h"
#include "programs/cashbook/man_page.h"

int main(int argc, char** argv) {
  using namespace cashbook;
  if (argc != 3) {
    std::cerr << "usage: cashbook-man-page TEMPLATE OUTPUT\n";
    return 64;
  }
  std::string page;
  if (const Status read = platform::ReadFileText(argv[1], 1 << 20, page); !read) {
    std::cerr << "cashbook-man-page: " << read.text() << "\n";
    return 66;
  }
  if (const int failure = platform::ReplaceWholeFile(argv[2], ManPage(page))) {
    std::cerr << "cashbook-man-page: cannot write " << argv[2] << ": " << platform::ErrorDescription(failure)
              << "\n";
    return 73;
  }
  return 0;
}
