/*
 * Puts the program on a clean headless screen and compares what it draws with text files kept
 * under tests/. A test calls FreshScreen first and draws; the global video buffer is then rendered
 * to text and compared with the golden file byte for byte. Console, BIOS data, video memory and
 * program state are globals, so the resets in FreshScreen are what keep one test from seeing
 * another's screen. A mismatch is reported as a list of the rows that differ.
 */
#include "tests/support/screen_golden.h"
#include "tests/support/program_harness.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <vector>

#include "platform/console.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook::testing {
namespace {

constexpr const char* kAttributeSeparator = "---- attributes: background|foreground ----\n";

std::filesystem::path GoldenFilePath(const std::string& goldenPath) {
  return std::filesystem::path(CASHBOOK_SOURCE_DIR) / "tests" / goldenPath;
}

// Just the exact value "1" switches to rewriting; "0", "yes" or an unset variable leave the
// comparison on.
bool UpdatingGoldenFiles() {
  const char* value = std::getenv("CASHBOOK_UPDATE_GOLDEN");
  return value != nullptr && std::string(value) == "1";
}

// A final newline adds no empty line: "a\nb\n" and "a\nb" both give two lines.
std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

// Row by row: "row 5" counts within the screen text, then again within the
// attribute grid, so that a row number always names a screen row.
std::string LineDiff(const std::string& expected, const std::string& actual) {
  const std::vector<std::string> want = SplitLines(expected);
  const std::vector<std::string> got = SplitLines(actual);
  std::ostringstream out;
  std::string section;
  int row = 0;
  const std::size_t count = std::max(want.size(), got.size());
  for (std::size_t i = 0; i < count; ++i) {
    const std::string* wantLine = i < want.size() ? &want[i] : nullptr;
    const std::string* gotLine = i < got.size() ? &got[i] : nullptr;
    // The expected line decides where the attribute section starts; the actual line does so only
    // once the expected text has run out.
    const std::string& marker = wantLine ? *wantLine : *gotLine;
    // SplitLines has taken the newline off, so it is put back to match the constant.
    if (marker + "\n" == kAttributeSeparator) {
      section = "attributes ";
      row = 0;
    } else {
      ++row;
    }
    if (wantLine && gotLine && *wantLine == *gotLine) continue;
    out << section << "row " << row << ":\n"
        << "  expected |" << (wantLine ? *wantLine : std::string("<no line>")) << "|\n"
        << "  actual   |" << (gotLine ? *gotLine : std::string("<no line>")) << "|\n";
  }
  return out.str();
}

}  // namespace

platform::HeadlessConsole& FreshScreen(bool colourAdapter) {
  auto console = std::make_unique<platform::HeadlessConsole>();
  // The reference is taken before the pointer is moved away; it stays good because the move hands
  // over ownership without moving the console itself.
  platform::HeadlessConsole& installed = *console;
  ApplyTestDate(installed);
  platform::InstallConsole(std::move(console));
  platform::Bios() = platform::BiosData{};
  platform::SetAdapter(colourAdapter);
  auto& video = platform::Video();
  video = platform::VideoMemory{};
  for (int row = 1; row <= platform::kScreenRows; ++row) {
    for (int col = 1; col <= platform::kScreenCols; ++col) platform::PutCell(row, col, ' ', 0x07);
  }
  ResetProgramState();
  ScreenInit();
  return installed;
}

std::string ScreenGoldenText(GoldenParts parts) {
  std::string text = platform::RenderScreenText(platform::Video());
  if (parts == kTextAndAttributes) {
    text += kAttributeSeparator;
    text += platform::RenderScreenAttributes(platform::Video());
  }
  return text;
}

::testing::AssertionResult MatchesGoldenScreen(const std::string& goldenPath, GoldenParts parts) {
  return MatchesGoldenFile(goldenPath, ScreenGoldenText(parts));
}

::testing::AssertionResult MatchesGoldenFile(const std::string& goldenPath, const std::string& actual) {
  const std::filesystem::path path = GoldenFilePath(goldenPath);
  if (UpdatingGoldenFiles()) {
    std::filesystem::create_directories(path.parent_path());
    // Binary mode, here and when reading, keeps the bytes unchanged, so line ends compare as they
    // were written.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    file << actual;
    // A failed open leaves the stream in a failed state too, so this check also covers a path that
    // cannot be opened.
    if (!file) return ::testing::AssertionFailure() << "cannot write golden file " << path;
    return ::testing::AssertionSuccess() << "golden file " << path << " rewritten";
  }
  std::ifstream file(path, std::ios::binary);
  if (!file) {
    return ::testing::AssertionFailure()
           << "golden file " << path << " is missing; run with CASHBOOK_UPDATE_GOLDEN=1 to create it."
           << " Actual:\n"
           << actual;
  }
  std::ostringstream contents;
  contents << file.rdbuf();
  const std::string expected = contents.str();
  if (expected == actual) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "differs from golden file " << path << "\n"
                                       << LineDiff(expected, actual)
                                       << "(run with CASHBOOK_UPDATE_GOLDEN=1 to accept the actual output)";
}

}  // namespace cashbook::testing
