// The manual page cashbook(1): built from the command line's table, so it
// lists every option; it names every exit status the package's headers
// define; and groff formats it without a warning.
#include "programs/cashbook/man_page.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <set>
#include <string>

#include "programs/cashbook/options.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;

const std::string kBuiltPage = std::string(CASHBOOK_BINARY_DIR) + "/man/cashbook.1";
const std::string kTemplate = std::string(CASHBOOK_SOURCE_DIR) + "/doc/cashbook.1.in";

bool Have(const std::string& program) {
  return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The output of a shell command (standard error too), and its status.
std::string Output(const std::string& command, int& status) {
  // The process id keeps test processes running at the same time from writing to each other's
  // file; calls within one process reuse the name in turn, each removing the file after reading
  // it.
  const std::string file = (fs::temp_directory_path() / ("man-page-test-" + std::to_string(getpid()))).string();
  const int raw = std::system((command + " >" + file + " 2>&1").c_str());
  // std::system returns a wait status, not an exit code; a command ended by a signal gives -1,
  // which cannot pass for success.
  status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  std::string text = ReadFileBytes(file);
  fs::remove(file);
  return text;
}

TEST(ManPage, BuiltPageIsTheTemplateWithTheTable) {
  const std::string built = ReadFileBytes(kBuiltPage);
  ASSERT_FALSE(built.empty()) << kBuiltPage;
  // Rebuilding the page in memory and comparing every byte also catches a built page left stale
  // after the template or the option table changed.
  EXPECT_EQ(built, ManPage(ReadFileBytes(kTemplate)));
  EXPECT_EQ(built.find('@'), std::string::npos) << "a placeholder was left";
  EXPECT_NE(built.find("\"cashbook " + std::string(PackageVersion()) + "\""), std::string::npos);
}

TEST(ManPage, ListsEveryOptionOfTheTable) {
  const std::string page = ReadFileBytes(kBuiltPage);
  for (const OptionRow& row : OptionTable()) {
    // The closing \fR ends the match at the full name, so an option that is only the beginning of
    // a longer one is not found by mistake. The 4 added below skips ".TP" and its newline.
    const std::size_t at = page.find(".TP\n\\fB" + RoffText(row.names.front()) + "\\fR");
    ASSERT_NE(at, std::string::npos) << row.names.front();
    // Its other names on the same line.
    const std::string line = page.substr(at + 4, page.find('\n', at + 4) - at - 4);
    for (std::size_t i = 1; i < row.names.size(); ++i) {
      EXPECT_NE(line.find(", \\fB" + RoffText(row.names[i]) + "\\fR"), std::string::npos) << line;
    }
  }
  for (int group = 0; group <= static_cast<int>(OptionGroup::kMtd); ++group) {
    const std::string heading(OptionGroupHeading(static_cast<OptionGroup>(group)));
    EXPECT_NE(page.find(".SS " + heading + "\n"), std::string::npos) << heading;
  }
}

// Every exit status a header of the package defines (kExit... = N) has its
// paragraph under EXIT STATUS.
TEST(ManPage, NamesEveryExitStatusTheHeadersDefine) {
  const std::string page = ReadFileBytes(kBuiltPage);
  const std::size_t start = page.find(".SH EXIT STATUS");
  ASSERT_NE(start, std::string::npos);
  // Searching from start + 1 passes over this section's own heading. If no section follows, find
  // gives npos and substr stops at the end of the page.
  const std::string section = page.substr(start, page.find(".SH ", start + 1) - start);
  // Only this exact spelling on one line is recognised: "constexpr int kExitSample = 64;" yields
  // the name and "64", while a name with a digit or underscore is passed over.
  const std::regex constant("constexpr int (kExit[A-Za-z]+) = ([0-9]+);");
  std::set<std::string> values;
  for (const char* layer : {"platform", "services", "common", "programs"}) {
    for (const auto& entry : fs::recursive_directory_iterator(std::string(CASHBOOK_SOURCE_DIR) + "/" + layer)) {
      if (entry.path().extension() != ".h") continue;
      const std::string text = ReadFileBytes(entry.path().string());
      for (std::sregex_iterator it(text.begin(), text.end(), constant), end; it != end; ++it) {
        values.insert((*it)[2]);
        // The newline after the number keeps status 6 from being satisfied by a paragraph for 64.
        EXPECT_NE(section.find(".TP\n.B " + (*it)[2].str() + "\n"), std::string::npos)
            << (*it)[1] << " = " << (*it)[2] << " in " << entry.path();
      }
    }
  }
  // Without this, a pattern that matched nothing would let the test pass with no status checked.
  EXPECT_TRUE(values.count("0") && values.count("64")) << "the exit statuses were not found";
}

TEST(ManPage, FormatsWithoutWarnings) {
  if (!Have("groff")) GTEST_SKIP() << "groff is not installed (Debian package groff-base)";
  for (const std::string& page : {kBuiltPage, std::string(CASHBOOK_SOURCE_DIR) + "/doc/cashbook-demo.1"}) {
    SCOPED_TRACE(page);
    int status = 0;
    // -z suppresses the formatted page and -ww turns on all warnings, so whatever Output captures
    // is a diagnostic.
    const std::string warnings = Output("groff -man -Tutf8 -ww -z " + page, status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    // The -P options have the terminal driver leave out escape sequences and overstriking, which
    // could otherwise break up the bold heading searched for below.
    const std::string shown = Output("groff -man -Tutf8 -P-cbou " + page, status);
    EXPECT_NE(shown.find("EXIT STATUS"), std::string::npos);
  }
}

TEST(ManPage, RoffTextKeepsTextLiteral) {
  EXPECT_EQ(RoffText("--home"), "\\-\\-home");
  EXPECT_EQ(RoffText("a\\b"), "a\\eb");
  // A dot or apostrophe at the start of a line would be read as a request; the zero-width \& in
  // front makes it ordinary text.
  EXPECT_EQ(RoffText(".hidden"), "\\&.hidden");
  EXPECT_EQ(RoffText("'quoted"), "\\&'quoted");
}

}  // namespace
}  // namespace cashbook
