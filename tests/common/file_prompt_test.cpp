// The file prompts' names: a relative path is read from the installation
// folder and named in full; the last folder read is offered next.
#include "common/file_prompt.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

TEST(FilePrompt, TypedNamesAreReadFromTheInstallationFolder) {
  testing::TempInstallation home;
  const std::string folder = FolderOfRelativePaths();
  ASSERT_FALSE(folder.empty());
  struct Case {
    const char* typed;
    std::string full;
  };
  const char* userHome = std::getenv("HOME");
  const Case cases[] = {
      {"stmt/june.csv", folder + "/stmt/june.csv"},
      {"./june.csv", folder + "/june.csv"},
      {"/tmp/june.csv", "/tmp/june.csv"},
      {"~/june.csv", userHome != nullptr ? std::string(userHome) + "/june.csv" : "~/june.csv"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(FullPathOfTyped(c.typed), c.full) << c.typed;
}

TEST(FilePrompt, TheFolderOfTheLastFileReadIsOffered) {
  RememberFolderUsed("/srv/statements/2025/june.csv");
  EXPECT_EQ(LastFolderUsed(), "/srv/statements/2025/");
  RememberFolderUsed("/july.csv");
  EXPECT_EQ(LastFolderUsed(), "/");
}

}  // namespace
}  // namespace cashbook
