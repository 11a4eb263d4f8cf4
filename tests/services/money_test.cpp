/*
 * Checks how PoundsText writes a count of pence as pounds.
 */
#include "services/money.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace cashbook {
namespace {

// MoneyText and MoneyTextReal have their table in
// tests/common/cashbook_routines_test.cpp.
TEST(MoneyTest, PoundsText) {
  // -5 needs its sign written apart, as -5 / 100 is 0 in whole numbers, and INT64_MIN has no
  // positive counterpart in 64 bits.
  struct Row {
    std::int64_t pence;
    const char* text;
  } rows[] = {
      {0, "0.00"},
      {5, "0.05"},
      {-5, "-0.05"},
      {-150, "-1.50"},
      {123456, "1234.56"},
      {2147483647, "21474836.47"},
      {-2147483648LL, "-21474836.48"},
      {-1073741823400LL, "-10737418234.00"},
      {INT64_MIN, "-92233720368547758.08"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.pence);
    EXPECT_EQ(PoundsText(row.pence), row.text);
  }
}

}  // namespace
}  // namespace cashbook
