// make-screen-image SOURCE OUTPUT
//
// Builds a memory-image file (FD hex, segment, offset, length, then the
// screen cells; see services/screen_image.h) from a readable source, so
// that the installation's screens ("IOERROR.HLP", "NOM.SCC", "NOM.SCM")
// are kept as text.
//
// Source format (UTF-8):
//
//   # a comment (in the header and the attribute section)
//   default 1F        attribute of every cell not given otherwise: two hex
//                     digits, background then foreground (1F = white on
//                     blue); 07 when not given
//   key h 1E          mask character h stands for attribute 1E
//   free _            the character _ in a text row marks a free value
//                     position: a cell the program fills in later; the
//                     image holds a blank there (in the cell's attribute)
//   rows 20           the image holds 20 rows (160 bytes each); default:
//                     as many rows as the text section has
//   @text             the screen rows follow, row 1 first, one line each,
//                     at most 25 rows of at most 80 characters; shorter
//                     rows are filled with blanks.  Every character must
//                     exist in code page 437.
//   @attributes       optional: one mask line per screen row, each
//                     character a key (or a blank for the default
//                     attribute); a mask shorter than its row leaves the
//                     rest at the default.  Lines beginning with "#" here
//                     are comments.
//
// A text row is taken exactly as written, so it may begin with "#" or "@";
// only a line that is exactly "@attributes" ends the text section.

#include <cstdio>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/cp437.h"
#include "services/screen_image.h"

namespace {

constexpr int kRows = 25;
constexpr int kCols = 80;

struct Source {
  std::uint8_t defaultAttribute = 0x07;
  std::map<char, std::uint8_t> keys;
  int freeCharacter = -1;  // code page 437 code, or -1 for none
  int rows = 0;            // 0: as many as the text section has
  std::vector<std::string> text;   // code page 437, one per row
  std::vector<std::string> masks;  // one per row, may be fewer
};

bool ParseAttribute(const std::string& digits, std::uint8_t& attribute) {
  if (digits.size() != 2) return false;
  unsigned value = 0;
  for (char c : digits) {
    value <<= 4;
    if (c >= '0' && c <= '9') value |= static_cast<unsigned>(c - '0');
    else if (c >= 'A' && c <= 'F') value |= static_cast<unsigned>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') value |= static_cast<unsigned>(c - 'a' + 10);
    else return false;
  }
  attribute = static_cast<std::uint8_t>(value);
  return true;
}

bool ParseDirective(const std::string& line, Source& source, std::string& error) {
  std::istringstream words(line);
  std::string word;
  words >> word;
  if (word == "default") {
    std::string digits;
    words >> digits;
    if (!ParseAttribute(digits, source.defaultAttribute)) {
      error = "default needs two hex digits";
      return false;
    }
  } else if (word == "key") {
    std::string key, digits;
    words >> key >> digits;
    std::uint8_t attribute = 0;
    if (key.size() != 1 || key == " " || !ParseAttribute(digits, attribute)) {
      error = "key needs one character and two hex digits";
      return false;
    }
    source.keys[key[0]] = attribute;
  } else if (word == "free") {
    std::string marker, code;
    words >> marker;
    if (!cashbook::platform::Utf8ToCp437(marker, code) || code.size() != 1) {
      error = "free needs one character";
      return false;
    }
    source.freeCharacter = static_cast<std::uint8_t>(code[0]);
  } else if (word == "rows") {
    if (!(words >> source.rows) || source.rows < 1 || source.rows > kRows) {
      error = "rows needs a number from 1 to 25";
      return false;
    }
  } else {
    error = "unknown directive '" + word + "'";
    return false;
  }
  std::string rest;
  if (words >> rest && rest[0] != '#') {
    error = "unexpected '" + rest + "'";
    return false;
  }
  return true;
}

bool ReadSource(std::istream& in, Source& source, std::string& error) {
  enum class Section { Header, Text, Attributes } section = Section::Header;
  std::string line;
  int lineNumber = 0;
  while (std::getline(in, line)) {
    ++lineNumber;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    if (section == Section::Text && line == "@attributes") {
      section = Section::Attributes;
      continue;
    }
    switch (section) {
      case Section::Header: {
        const auto first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#') break;
        if (line == "@text") {
          section = Section::Text;
          break;
        }
        if (!ParseDirective(line.substr(first), source, error)) {
          error = where + error;
          return false;
        }
        break;
      }
      case Section::Text: {
        std::string row;
        if (!cashbook::platform::Utf8ToCp437(line, row)) {
          error = where + "a character that code page 437 does not have";
          return false;
        }
        if (row.size() > static_cast<std::size_t>(kCols)) {
          error = where + "more than 80 characters";
          return false;
        }
        if (source.text.size() == static_cast<std::size_t>(kRows)) {
          error = where + "more than 25 rows";
          return false;
        }
        source.text.push_back(row);
        break;
      }
      case Section::Attributes: {
        if (!line.empty() && line[0] == '#') break;
        if (line.size() > static_cast<std::size_t>(kCols)) {
          error = where + "mask longer than 80 characters";
          return false;
        }
        for (char c : line) {
          if (c != ' ' && !source.keys.count(c)) {
            error = where + "mask character '" + std::string(1, c) + "' has no key";
            return false;
          }
        }
        if (source.masks.size() == static_cast<std::size_t>(kRows)) {
          error = where + "more than 25 mask rows";
          return false;
        }
        source.masks.push_back(line);
        break;
      }
    }
  }
  if (section == Section::Header) {
    error = "no @text section";
    return false;
  }
  return true;
}

std::string Cells(const Source& source) {
  const int rows = source.rows ? source.rows : static_cast<int>(source.text.size());
  std::string cells;
  for (int row = 0; row < rows; ++row) {
    const std::string text = row < static_cast<int>(source.text.size()) ? source.text[row] : "";
    const std::string mask = row < static_cast<int>(source.masks.size()) ? source.masks[row] : "";
    for (int col = 0; col < kCols; ++col) {
      char character = col < static_cast<int>(text.size()) ? text[col] : ' ';
      if (source.freeCharacter >= 0 && static_cast<std::uint8_t>(character) == source.freeCharacter) {
        character = ' ';
      }
      std::uint8_t attribute = source.defaultAttribute;
      if (col < static_cast<int>(mask.size()) && mask[col] != ' ') attribute = source.keys.at(mask[col]);
      cells += character;
      cells += static_cast<char>(attribute);
    }
  }
  return cells;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: make-screen-image SOURCE OUTPUT\n";
    return 64;
  }
  std::ifstream in(argv[1], std::ios::binary);
  if (!in) {
    std::cerr << argv[1] << ": cannot be read\n";
    return 1;
  }
  Source source;
  std::string error;
  if (!ReadSource(in, source, error)) {
    std::cerr << argv[1] << ": " << error << "\n";
    return 1;
  }
  const std::string image = cashbook::MemoryImageBytes(Cells(source));
  const std::string temporary = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(image.data(), static_cast<std::streamsize>(image.size()));
    if (!out) {
      std::cerr << argv[2] << ": cannot be written\n";
      return 1;
    }
  }
  if (std::rename(temporary.c_str(), argv[2]) != 0) {
    std::cerr << argv[2] << ": cannot be written\n";
    std::remove(temporary.c_str());
    return 1;
  }
  return 0;
}
