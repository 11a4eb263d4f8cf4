#include "platform/status.h"

#include <gtest/gtest.h>

namespace cashbook {
namespace {

TEST(StatusTest, OkAndErrorsCarryTheirNumberAndText) {
  const Status ok = Status::Ok();
  EXPECT_TRUE(ok.ok());
  EXPECT_TRUE(static_cast<bool>(ok));
  EXPECT_EQ(ok.code(), 0);

  const Status denied = Status::Error("Cannot write DATA/TRANDEMO: Permission denied", 13);
  EXPECT_FALSE(denied.ok());
  EXPECT_FALSE(static_cast<bool>(denied));
  EXPECT_EQ(denied.code(), 13);
  EXPECT_EQ(denied.text(), "Cannot write DATA/TRANDEMO: Permission denied");

  // An error is never mistaken for success, whatever number it is given.
  EXPECT_FALSE(Status::Error("failed", 0).ok());
  EXPECT_EQ(Status::Error("failed").code(), 1);
}

}  // namespace
}  // namespace cashbook
