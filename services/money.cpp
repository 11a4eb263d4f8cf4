#include "services/money.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace cashbook {
namespace {

constexpr const char* kTooBig = "<TOO BIG>";

// Steps 2 to 5 of the money text: at least three digits, the point before
// the last two, the start of "<TOO BIG>" when it does not fit, blanks on
// the left up to the width.
std::string RightAligned(std::string text, int width) {
  if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
  return text;
}

std::string TooBigText(int width) { return RightAligned(std::string(kTooBig).substr(0, width), width); }

std::string MoneyFromDigits(bool negative, std::string digits, int width) {
  if (width <= 0) return "";
  if (digits.size() < 3) digits.insert(0, 3 - digits.size(), '0');
  const std::size_t pounds = digits.size() - 2;
  std::string text;
  if (negative) text += '-';
  text.append(digits, 0, pounds);
  text += '.';
  text.append(digits, pounds, 2);
  if (static_cast<int>(text.size()) > width) return TooBigText(width);
  return RightAligned(text, width);
}

}  // namespace

std::string PoundsText(std::int64_t pence) {
  const std::uint64_t magnitude = pence < 0 ? 0 - static_cast<std::uint64_t>(pence) : static_cast<std::uint64_t>(pence);
  std::string text = std::to_string(magnitude / 100) + "." + static_cast<char>('0' + magnitude / 10 % 10) +
                     static_cast<char>('0' + magnitude % 10);
  return pence < 0 ? "-" + text : text;
}

std::string MoneyText(std::int32_t amount, int width) {
  if (width <= 0) return "";
  // Reports format an amount for every line, so the text is made in one
  // buffer from the right: pence, the point, pounds (at least "0"), sign.
  char buffer[16];
  char* start = buffer + sizeof buffer;
  unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(static_cast<long long>(amount)));
  *--start = static_cast<char>('0' + magnitude % 10);
  magnitude /= 10;
  *--start = static_cast<char>('0' + magnitude % 10);
  magnitude /= 10;
  *--start = '.';
  do {
    *--start = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
  } while (magnitude > 0);
  if (amount < 0) *--start = '-';
  const int length = static_cast<int>(buffer + sizeof buffer - start);
  if (length > width) return TooBigText(width);
  std::string text(static_cast<std::size_t>(width - length), ' ');
  text.append(start, static_cast<std::size_t>(length));
  return text;
}

std::string MoneyTextReal(double amount, int width) {
  if (width <= 0) return "";
  if (!std::isfinite(amount)) return TooBigText(width);
  const double whole = std::nearbyint(amount);
  // Fixed notation with no decimals writes every digit of the value, so a
  // sum beyond 15 significant digits (or beyond 2^63) is shown exactly as
  // the double holds it, never with an exponent.
  char buffer[400];
  const auto result =
      std::to_chars(buffer, buffer + sizeof buffer, std::fabs(whole), std::chars_format::fixed, 0);
  std::string digits(buffer, result.ptr);
  return MoneyFromDigits(whole < 0, digits, width);
}

}  // namespace cashbook
