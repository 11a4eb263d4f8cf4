/*
 * Turns raw printer bytes into plain text that tests can compare, whole or line by line.
 */
#include "tests/support/printer_output.h"

#include <sstream>

namespace cashbook::testing {

std::string ReadablePrinterOutput(const std::string& bytes) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(bytes[i]);
    // Only the pair ends a line: a CR without LF shows as <13>, and a lone LF as <10>.
    if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
      text += '\n';
      ++i;
    } else if (c < 32) {
      text += "<" + std::to_string(c) + ">";
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

std::string PrinterText(const TempInstallation& home, const std::string& name) {
  return ReadablePrinterOutput(ReadFileBytes(home.File(name)));
}

// A final newline adds no empty line, and empty text gives no lines.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

}  // namespace cashbook::testing
