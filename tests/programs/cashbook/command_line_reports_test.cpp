// --check and --report from outside, as a nightly job runs them: exit
// statuses and output of the cashbook binary on a demo installation.
#include <gtest/gtest.h>

#include <string>

#include "common/demo_installation.h"
#include "platform/control.h"
#include "programs/cashbook/batch_reports.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;


// Every test gets a fixture of its own, so SetUp builds a new demo installation in home_ each
// time. That lets one test damage the data files without the others seeing it.
class ReportCommandLineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status built = BuildDemoInstallation(home_.path(), 300, 7);
    ASSERT_TRUE(built.ok()) << built.text();
  }

  // Out() and Err() read back the two files named here, so they speak for the latest run and mean
  // nothing before the first.
  int Run(const std::string& arguments) {
    return testing::RunCashbook(home_.path(), arguments, home_.File("stdout.txt"), home_.File("stderr.txt"));
  }
  std::string Out() { return ReadFileBytes(home_.File("stdout.txt")); }
  std::string Err() { return ReadFileBytes(home_.File("stderr.txt")); }

  testing::TempInstallation home_;
};

TEST_F(ReportCommandLineTest, CheckOfEveryCompanyCleanThenDamaged) {
  ASSERT_EQ(Run("--check --all"), platform::kExitNormal) << Out() << Err();
  EXPECT_NE(Out().find("Company 1 Demo Trading Ltd: no errors found"), std::string::npos) << Out();
  EXPECT_NE(Out().find("Company 2 "), std::string::npos) << Out();

  // The first receipt of page 1, account 1 names a nominal account that
  // cannot exist.
  const std::string pages = ReadFileBytes(home_.File("DATA/PAGEDEMO"));
  // The transaction number is a 16-bit little-endian value: bytes 0x2C 0x01 give 44 + 256 = 300.
  // The unsigned casts keep a byte of 0x80 or more from turning negative and spoiling the result.
  const int first = static_cast<unsigned char>(pages[4]) | static_cast<unsigned char>(pages[5]) << 8;
  // Transactions are numbered from 1 in records of 128 bytes, so number 3 starts at byte 256 and
  // its nominal account at 309.
  std::string trans = ReadFileBytes(home_.File("DATA/TRANDEMO"));
  // 501 = 0x01F5, little-endian at offset 53.
  trans[static_cast<std::size_t>((first - 1) * 128 + 53)] = static_cast<char>(0xF5);
  trans[static_cast<std::size_t>((first - 1) * 128 + 54)] = 0x01;
  WriteFileBytes(home_.File("DATA/TRANDEMO"), trans);
  EXPECT_EQ(Run("--check --company 1"), kExitFindings) << Out() << Err();
  EXPECT_NE(Out().find("INVALID NOMINAL ACCOUNT ON TRANSACTION"), std::string::npos) << Out();
  // The check only reports: the damaged bytes must still be there afterwards, unrepaired.
  EXPECT_EQ(ReadFileBytes(home_.File("DATA/TRANDEMO")), trans);
}

TEST_F(ReportCommandLineTest, ReportToStandardOutput) {
  ASSERT_EQ(Run("--company 1 --report vat"), platform::kExitNormal) << Err();
  EXPECT_NE(Out().find("VAT REPORT"), std::string::npos);
  EXPECT_NE(Out().find("NET DUE TO CUSTOMS AND EXCISE"), std::string::npos);
}

TEST_F(ReportCommandLineTest, BadOptionsExit64) {
  // Each set is incomplete or contradicts itself: no company, two scopes at once, a page range
  // from 0, or an option without the one it belongs to.
  for (const char* arguments : {"--check", "--check --all --company 1", "--company 1 --report vat --format xml",
                                "--report vat", "--company 1 --report history --pages 0-3",
                                "--check --report vat --company 1", "--company 1 --format csv",
                                "--all --company 1"}) {
    SCOPED_TRACE(arguments);
    EXPECT_EQ(Run(arguments), platform::kExitUsage);
    EXPECT_NE(Err().find("cashbook: "), std::string::npos) << Err();
  }
  // The options are well formed here, but an unknown company still ends with the usage status.
  EXPECT_EQ(Run("--check --company 9"), platform::kExitUsage);
}

}  // namespace
}  // namespace cashbook
