// Test support for anything that draws on the screen.
//
//   auto& console = cashbook::testing::FreshScreen();     // colour adapter
//   ... draw ...
//   EXPECT_TRUE(cashbook::testing::MatchesGoldenScreen("toolkit/golden/frame.screen",
//                                                      cashbook::testing::kTextAndAttributes));
//
// Golden paths are relative to tests/.  A golden screen file holds the 25
// rows of text and, when attributes are compared, a separator line and the
// 25 rows of attributes (background digits | foreground digits).  Run the
// tests with CASHBOOK_UPDATE_GOLDEN=1 to write the files from the actual
// screens; a mismatch shows each differing row, expected against actual.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "platform/headless.h"

namespace cashbook::testing {

// Installs a new headless console, sets a colour (or monochrome) adapter,
// blanks the video buffer (light grey on black, cursor at row 1 column 1),
// resets the whole program state and runs ScreenInit.  Returns the console
// for its beep counter and key script.
platform::HeadlessConsole& FreshScreen(bool colourAdapter = true);

enum GoldenParts { kTextOnly, kTextAndAttributes };

// The screen as stored in a golden screen file.
std::string ScreenGoldenText(GoldenParts parts);

// Compares the current screen with the golden screen file.
::testing::AssertionResult MatchesGoldenScreen(const std::string& goldenPath,
                                               GoldenParts parts = kTextOnly);

// Compares any text (a report, a printer stream shown as lines) with a
// golden file, the same way.
::testing::AssertionResult MatchesGoldenFile(const std::string& goldenPath, const std::string& actual);

}  // namespace cashbook::testing
