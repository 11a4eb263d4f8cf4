// scripts/run, the README's command to start the package: it builds what
// running needs and nothing else, then starts the package with the
// arguments given.  A stand-in cmake records what it is asked to build.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

void WriteScript(const std::string& path, const std::string& text) {
  testing::WriteFileBytes(path, "#!/bin/sh\n" + text);
  ::chmod(path.c_str(), 0755);
}

TEST(RunScript, BuildsOnlyThePackageThenStartsIt) {
  testing::TempInstallation home;
  const std::string bin = home.File("bin");
  const std::string build = home.File("build");
  fs::create_directories(bin);
  fs::create_directories(build);
  const std::string log = home.File("cmake.log");
  WriteScript(bin + "/cmake", "echo \"$@\" >>'" + log + "'\n");
  testing::WriteFileBytes(build + "/build.ninja", "");  // configured already
  WriteScript(build + "/cashbook", "echo \"started $*\" >>'" + log + "'\n");

  const std::string command = "PATH='" + bin + "':\"$PATH\" BUILD_DIR='" + build + "' " +
                              CASHBOOK_SOURCE_DIR "/scripts/run --demo >/dev/null 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0);
  EXPECT_EQ(testing::ReadFileBytes(log), "--build " + build + " --target cashbook\nstarted --demo\n");
}

}  // namespace
}  // namespace cashbook
