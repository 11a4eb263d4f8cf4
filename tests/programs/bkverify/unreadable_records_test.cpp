// A record that cannot be read, with Ignore chosen in the error dialog,
// must never lead the integrity check to write over the books: whatever
// single file operation fails (the check before a transfer, with Ignore, or
// the transfer itself, which stops the program), a sound company's files
// stay byte for byte as they were.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "common/demo_installation.h"
#include "platform/control.h"
#include "platform/files.h"
#include "programs/cashbook/runner.h"
#include "tests/fuzz/responding_console.h"
#include "tests/support/program_harness.h"

namespace cashbook::bkverify {
namespace {

using testing::ReadFileBytes;
using testing::TempInstallation;

std::map<std::string, std::string> CompanyFiles(const TempInstallation& home) {
  std::map<std::string, std::string> files;
  for (const char* stem : {"TRAN", "PAGE", "UP", "NOMINAL", "VATRATE"}) {
    files[stem] = ReadFileBytes(home.File(std::string("DATA/") + stem + kDemoCompanyCode));
  }
  return files;
}

TEST(IntegrityCheckUnreadable, NoSingleFailedOperationMakesItWriteOverTheBooks) {
  TempInstallation home;
  const Status built = BuildDemoInstallation(home.path(), 40, 5);
  ASSERT_TRUE(built.ok()) << built.text();
  const auto original = CompanyFiles(home);

  int faultsMet = 0;
  for (int operation = 1;; ++operation) {
    testing::PrepareCompany(1, "1");
    bool dialogSeen = false;
    auto console = std::make_unique<fuzz::RespondingConsole>([&](const fuzz::ScreenView& screen) {
      if (screen.Shows("(A)bort, (R)etry, (I)gnore")) {
        dialogSeen = true;
        return std::string("I");
      }
      if (screen.MessageLine().find("Continue [Y/N]") != std::string::npos) return std::string("Y");
      if (screen.MessageLine().find("Press [F] to fix") != std::string::npos) return std::string("F");
      if (fuzz::AtMainMenu(screen)) return std::string();
      return std::string("x");  // "Press any key" and the like
    });
    platform::InstallConsole(std::move(console));
    platform::InjectFault(operation, platform::error::kDeviceIo);
    try {
      RunPackage("BKVERIFY");
    } catch (const platform::ScriptExhausted&) {
    } catch (const platform::PackageEnd&) {
    } catch (const platform::RuntimeError& runtimeError) {
      // A transfer that fails after its check succeeded is outside the
      // layer's handler and stops the program; the books are still checked.
      EXPECT_EQ(runtimeError.number, platform::error::kDeviceIo) << runtimeError.message;
    }
    const bool beyondTheRun = platform::FaultPending();
    platform::InjectFault(0, 0);
    platform::CloseAllFiles();
    if (beyondTheRun) break;  // the run used fewer operations: all were tried
    if (dialogSeen) ++faultsMet;
    const auto after = CompanyFiles(home);
    for (const auto& [stem, bytes] : original) {
      ASSERT_EQ(after.at(stem), bytes) << stem << " changed when operation " << operation << " failed";
    }
  }
  EXPECT_GT(faultsMet, 100);
}

}  // namespace
}  // namespace cashbook::bkverify
