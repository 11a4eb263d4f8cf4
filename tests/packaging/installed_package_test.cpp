// The package as it is installed: the install rules put the executables,
// the shipped files, the manual pages and the README under a prefix; a
// copy moved anywhere finds its own shipped files beside its executable;
// the version is one everywhere.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/shipped_files.h"
#include "programs/cashbook/options.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;

int RunCommand(const std::string& command) {
  const int status = std::system(command.c_str());
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ShippedFiles, FolderBesideTheExecutable) {
  TempInstallation root;
  const fs::path top = root.path();
  fs::create_directories(top / "usr/bin");
  fs::create_directories(top / "usr/share/cashbook");
  fs::create_directories(top / "build/share");
  fs::create_directories(top / "both/bin");
  fs::create_directories(top / "both/bin/share");
  fs::create_directories(top / "both/share/cashbook");
  fs::create_directories(top / "bare/bin");
  const struct {
    const char* executableFolder;
    const char* expected;
  } cases[] = {
      {"usr/bin", "usr/share/cashbook"},       // installed
      {"build", "build/share"},                // the build tree
      {"both/bin", "both/share/cashbook"},     // installed wins
      {"bare/bin", "bare/share/cashbook"},     // neither: where it is looked for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.executableFolder);
    EXPECT_EQ(platform::ShippedFilesFolderFor((top / c.executableFolder).string()), (top / c.expected).string());
  }
}

TEST(ShippedFiles, TheBuildTreeFindsItsShareFolder) {
  EXPECT_EQ(fs::path(platform::ShippedFilesFolder()), fs::path(CASHBOOK_SHARE_DIR));
}

TEST(PackageVersion, IsTheProjectsAndTheDebianChangelogs) {
  EXPECT_EQ(PackageVersion(), CASHBOOK_VERSION);
  const std::string changelog = ReadFileBytes(std::string(CASHBOOK_SOURCE_DIR) + "/debian/changelog");
  EXPECT_EQ(changelog.substr(0, changelog.find(')') + 1), "cashbook (" + std::string(CASHBOOK_VERSION) + ")");
}

// Installed under one prefix and moved to another, the package still
// finds its shipped files (and not those of the build): a new
// installation gets the moved copy's starter chart.
TEST(InstalledPackage, WorksWhereverItIsMoved) {
  TempInstallation root;
  const std::string first = root.File("first");
  const std::string moved = root.File("moved");
  const std::string install = std::string(CASHBOOK_CMAKE_COMMAND) + " --install " + CASHBOOK_BINARY_DIR +
                              " --prefix " + first + " >" + root.File("install.log") + " 2>&1";
  ASSERT_EQ(RunCommand(install), 0)
      << ReadFileBytes(root.File("install.log"));
  fs::rename(first, moved);

  for (const char* file : {"bin/cashbook", "bin/cashbook-demo", "share/man/man1/cashbook.1",
                           "share/man/man1/cashbook-demo.1", "share/doc/cashbook/README.md"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::path(moved) / file)) << file;
  }
  const fs::path share = fs::path(moved) / "share/cashbook";
  for (const auto& entry : fs::directory_iterator(CASHBOOK_SHARE_DIR)) {
    const fs::path installed = share / entry.path().filename();
    EXPECT_EQ(ReadFileBytes(installed.string()), ReadFileBytes(entry.path().string())) << installed;
  }
  const std::string chart = ReadFileBytes((share / "STARTER.CHT").string()) + "# the moved copy's chart\n";
  WriteFileBytes((share / "STARTER.CHT").string(), chart);

  const std::string cashbook = moved + "/bin/cashbook";
  ASSERT_EQ(RunCommand(cashbook + " --version >" + root.File("version.txt")), 0);
  EXPECT_EQ(ReadFileBytes(root.File("version.txt")), "cashbook " + std::string(CASHBOOK_VERSION) + "\n");

  const std::string books = root.File("books");
  ASSERT_EQ(RunCommand(cashbook + " --home " + books + " --new-company SHOP --name 'The Shop' --bank Current=100.00 >" +
                root.File("out.txt") + " 2>&1"),
            0)
      << ReadFileBytes(root.File("out.txt"));
  EXPECT_EQ(ReadFileBytes(books + "/STARTER.CHT"), chart);
  EXPECT_EQ(RunCommand(cashbook + " --home " + books + " --check --company 1 >" + root.File("out.txt") + " 2>&1"), 0)
      << ReadFileBytes(root.File("out.txt"));

  ASSERT_EQ(RunCommand(moved + "/bin/cashbook-demo " + root.File("demo") + " --entries 20 --date 20261221 2>" +
                root.File("out.txt")),
            0)
      << ReadFileBytes(root.File("out.txt"));
  EXPECT_EQ(ReadFileBytes(root.File("demo") + "/STARTER.CHT"), chart);
}

}  // namespace
}  // namespace cashbook
