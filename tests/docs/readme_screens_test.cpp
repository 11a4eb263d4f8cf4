// The README opens with the package as a new user sees it: the main menu,
// a function program's screen and a printed report, rendered here from the
// headless screen of the demo installation.  The test fails when the
// README's copies no longer match what the package shows;
// CASHBOOK_UPDATE_GOLDEN=1 writes the current ones into the README.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "common/demo_installation.h"
#include "common/installation.h"
#include "common/shared_state.h"
#include "platform/printer.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

const std::string kReadme = CASHBOOK_SOURCE_DIR "/README.md";
// The date the demo is built from and that the screens show.
constexpr int kReferenceDate = 20261221;
const std::string kShownDate = "21.12.26";

std::string TodayShown() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  // Room for any three numbers, so that nothing is ever cut off.
  char text[40];
  std::snprintf(text, sizeof text, "%02d.%02d.%02d", local.tm_mday, local.tm_mon + 1, local.tm_year % 100);
  return text;
}

// Lines without trailing blanks, form feeds dropped, today's date in the
// title box replaced by the fixed one, fenced for Markdown.
std::string AsBlock(const std::string& text) {
  std::istringstream in(text);
  std::string line, out = "```\n";
  const std::string today = TodayShown();
  while (std::getline(in, line)) {
    for (auto at = line.find('\f'); at != std::string::npos; at = line.find('\f')) line.erase(at, 1);
    for (auto at = line.find(today); at != std::string::npos; at = line.find(today, at + 1)) {
      line.replace(at, today.size(), kShownDate);
    }
    line.erase(line.find_last_not_of(' ') + 1);
    out += line + "\n";
  }
  while (out.size() > 5 && out.compare(out.size() - 2, 2, "\n\n") == 0) out.pop_back();
  return out + "```\n";
}

// The three screens, by their marker names in the README.
std::map<std::string, std::string> RenderScreens() {
  testing::TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), kDemoDefaultEntries, 1, CASHBOOK_SHARE_DIR, kReferenceDate);
  EXPECT_TRUE(built.ok()) << built.text();
  std::map<std::string, std::string> screens;
  Shared() = SharedState{};
  testing::ProgramRun menu = testing::RunProgram("CASHBOOK", "1{Enter}{Screen}");
  EXPECT_EQ(menu.screens.size(), 1u);
  if (!menu.screens.empty()) screens["main-menu"] = AsBlock(menu.screens[0]);

  // The VAT report of the first quarter, printed to a file as the demo's
  // settings print: UTF-8 text.
  Shared() = SharedState{};
  testing::PrepareCompany(1, "3");
  const platform::PrinterSetting saved = platform::GetPrinterSetting();
  platform::SetPrinterSetting({platform::PrinterSetting::File, home.File("REPORT.TXT")});
  Shared().printToPort = -1;
  Shared().printerName = kTextFilePrinterName;
  testing::ProgramRun vat = testing::RunProgram("VATWORK", "{Screen}Px");
  platform::SetPrinterSetting(saved);
  EXPECT_EQ(vat.screens.size(), 1u);
  if (!vat.screens.empty()) screens["vat-report"] = AsBlock(vat.screens[0]);
  screens["printed-report"] = AsBlock(testing::ReadFileBytes(home.File("REPORT.TXT")));
  return screens;
}

TEST(ReadmeScreens, TheReadmeShowsWhatThePackageShows) {
  const std::map<std::string, std::string> screens = RenderScreens();
  std::string readme = testing::ReadFileBytes(kReadme);
  const bool update = std::getenv("CASHBOOK_UPDATE_GOLDEN") != nullptr &&
                      std::string(std::getenv("CASHBOOK_UPDATE_GOLDEN")) == "1";
  for (const auto& [name, block] : screens) {
    SCOPED_TRACE(name);
    const std::string open = "<!-- screen: " + name + " -->\n";
    const std::string close = "<!-- /screen -->";
    const auto start = readme.find(open);
    ASSERT_NE(start, std::string::npos) << "README.md has no " << open;
    const auto from = start + open.size();
    const auto end = readme.find(close, from);
    ASSERT_NE(end, std::string::npos) << "README.md's " << name << " block is not closed";
    if (update) {
      readme.replace(from, end - from, block);
    } else {
      EXPECT_EQ(readme.substr(from, end - from), block)
          << "run the tests with CASHBOOK_UPDATE_GOLDEN=1 to bring README.md up to date";
    }
  }
  if (update) {
    std::ofstream out(kReadme, std::ios::binary | std::ios::trunc);
    out << readme;
  }
}

}  // namespace
}  // namespace cashbook
