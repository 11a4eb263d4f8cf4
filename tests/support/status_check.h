// A Status as a GoogleTest assertion, so that a failure shows its text:
//
//   ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
#pragma once

#include <gtest/gtest.h>

#include "platform/status.h"

namespace cashbook::testing {

inline ::testing::AssertionResult IsOk(const Status& status) {
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "error " << status.code() << ": " << status.text();
}

}  // namespace cashbook::testing
