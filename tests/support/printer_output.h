// Printed output as tests read it: the printer stream of a print run made
// readable (CR LF ends a line, other control characters show as <n>), the
// printer file of an installation, and text split into lines.
#pragma once

#include <string>
#include <vector>

#include "tests/support/program_harness.h"

namespace cashbook::testing {

std::string ReadablePrinterOutput(const std::string& bytes);
// The readable contents of the printer file `name` in the installation.
std::string PrinterText(const TempInstallation& home, const std::string& name = "PRINTER.PRN");
std::vector<std::string> Lines(const std::string& text);

}  // namespace cashbook::testing
