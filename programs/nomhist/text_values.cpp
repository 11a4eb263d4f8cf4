#include "programs/nomhist/text_values.h"

#include "toolkit/text.h"

#include <cmath>
#include <cstdlib>

namespace cashbook::nomhist {

double NumberValue(const std::string& text) {
  // Blanks are ignored wherever they stand, as the number reader of the
  // field checks always did ("1 2" reads as 12).
  std::string compact;
  for (char c : text) {
    if (c != ' ' && c != '\t' && c != '\n') compact += c;
  }
  std::size_t i = 0;
  std::string number;
  if (i < compact.size() && (compact[i] == '+' || compact[i] == '-')) number += compact[i++];
  bool digits = false;
  while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
    number += compact[i++];
    digits = true;
  }
  if (i < compact.size() && compact[i] == '.') {
    number += compact[i++];
    while (i < compact.size() && compact[i] >= '0' && compact[i] <= '9') {
      number += compact[i++];
      digits = true;
    }
  }
  if (!digits) return 0.0;
  if (i < compact.size() && (compact[i] == 'E' || compact[i] == 'e' || compact[i] == 'D' || compact[i] == 'd')) {
    std::string exponent = "e";
    std::size_t j = i + 1;
    if (j < compact.size() && (compact[j] == '+' || compact[j] == '-')) exponent += compact[j++];
    bool exponentDigits = false;
    while (j < compact.size() && compact[j] >= '0' && compact[j] <= '9') {
      exponent += compact[j++];
      exponentDigits = true;
    }
    if (exponentDigits) number += exponent;
  }
  const double value = std::strtod(number.c_str(), nullptr);
  return std::isfinite(value) ? value : 0.0;
}

int RoundedInteger(double value) {
  if (!(value > -32768.5)) return -32768;
  if (!(value < 32767.5)) return 32767;
  return static_cast<int>(std::nearbyint(value));  // default rounding: halves to even
}

}  // namespace cashbook::nomhist
