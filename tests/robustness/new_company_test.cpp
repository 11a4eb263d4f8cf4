// A company set up but without its first cashbook page yet (nothing posted)
// is a normal state of the books: every function program must run on it
// and come back to the main menu, never stop on a page record that does
// not exist.
//
// Setting up on a failing disk: whichever file operation (open, write,
// flush, rename, removal) fails, the installation is left as it was (its
// control file and starter chart byte for byte, no files of the new
// code), and the next set-up works; or the company is complete.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/company_setup.h"
#include "common/installation.h"
#include "common/posting.h"
#include "platform/control.h"
#include "platform/files.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

namespace cashbook {
namespace {

struct ProgramKeys {
  const char* name;
  const char* program;
  const char* functionCode;
  const char* keys;  // keys that end at the main menu
};

class NewCompanyTest : public ::testing::TestWithParam<ProgramKeys> {};

TEST_P(NewCompanyTest, RunsAndReturnsToTheMenu) {
  testing::TempInstallation home;
  CompanyBook book;
  testing::StartTestCompany(book, "NEWC", "New Company Ltd", {testing::kCurrentAccount, {6, "Petty Cash", 5000}});
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));

  const ProgramKeys& keys = GetParam();
  testing::PrepareCompany(1, keys.functionCode);
  const testing::ProgramRun run = testing::RunProgram(keys.program, std::string(keys.keys) + "{Screen}");
  EXPECT_EQ(run.runtimeError, 0) << run.runtimeMessage << "\n" << run.finalScreen;
  ASSERT_FALSE(run.screens.empty()) << run.finalScreen;
  EXPECT_NE(run.screens.back().find("MAIN MENU"), std::string::npos) << run.screens.back();
}

INSTANTIATE_TEST_SUITE_P(
    Programs, NewCompanyTest,
    ::testing::Values(ProgramKeys{"IntegrityCheck", "BKVERIFY", "1", "Yx"},
                      ProgramKeys{"Reconciliation", "BKVERIFY", "7", "{Esc}{Esc}"},
                      ProgramKeys{"NominalHistory", "NOMHIST", "4", "{Esc}"},
                      ProgramKeys{"VatReport", "VATWORK", "3", "P{Esc}x{Esc}"},
                      ProgramKeys{"NominalMaintenance", "NOMEDIT", "5", "{Esc}"},
                      ProgramKeys{"YearEnd", "YEAREND", "6", "YYYx"}),
    [](const auto& info) { return std::string(info.param.name); });

namespace fs = std::filesystem;

// Every regular file under `folder` and its bytes, by the name inside it;
// lock files, which a lock leaves behind empty, are not the books.
std::map<std::string, std::string> InstallationFiles(const std::string& folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = fs::relative(entry.path(), folder).string();
    if (name.rfind("DATA/LOCK", 0) == 0) continue;
    files[name] = entry.is_regular_file() ? testing::ReadFileBytes(entry.path().string()) : "(folder)";
  }
  return files;
}

NewCompany SampleCompany(const std::string& home) {
  NewCompany company;
  company.code = "NEWC";
  company.name = "New Company Ltd";
  company.yearStartYear = 2025;
  company.yearStartMonth = 4;
  company.accounts[0] = {"Current Account", 150000};
  company.accounts[5] = {"Petty Cash", 2000};
  EXPECT_TRUE(testing::IsOk(ReadStarterChart(home, company.chart)));
  company.defaultReceiptsAccount = SuggestedReceiptsAccount(company.chart);
  company.defaultPaymentsAccount = SuggestedPaymentsAccount(company.chart);
  return company;
}

// The new company is listed, and its files are the ones a set-up without
// a fault writes.
void ExpectCompanyComplete(const std::string& home, const std::map<std::string, std::string>& completeFiles) {
  std::vector<std::string> codes;
  ASSERT_TRUE(testing::IsOk(ReadCompanyCodes(home, codes)));
  EXPECT_EQ(codes.back(), "NEWC");
  const auto files = InstallationFiles(home);
  std::string differing;
  for (const auto& [name, bytes] : completeFiles) {
    if (!files.count(name) || files.at(name) != bytes) differing += " " + name;
  }
  for (const auto& [name, bytes] : files) {
    if (!completeFiles.count(name)) differing += " +" + name;
  }
  EXPECT_EQ(differing, "") << "the files differ from a set-up without faults";
}

// A folder for a sweep's copies, on a memory file system when there is
// one: a sweep flushes files to the disk some thousand times.
class SweepFolder {
 public:
  SweepFolder() {
    std::error_code code;
    const std::string base = fs::is_directory("/dev/shm", code) ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/cashbook-sweep-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) ADD_FAILURE() << "cannot create " << pattern;
    path_ = pattern;
  }
  ~SweepFolder() {
    std::error_code code;
    fs::remove_all(path_, code);
  }
  std::string File(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

struct SetUpSweep {
  int operations = 0;  // file operations of a set-up without faults
  int failed = 0;      // faults that made the set-up fail
};

// Runs `setUp` on a fresh copy of `pristine` with the nth file operation
// failing, for n = 1, 2, ... until a run meets no fault.
template <typename SetUp>
SetUpSweep Sweep(const std::string& pristine, const std::string& work, SetUp setUp) {
  SetUpSweep sweep;
  // A run without faults: the complete company.
  fs::remove_all(work);
  fs::copy(pristine, work, fs::copy_options::recursive);
  EXPECT_TRUE(testing::IsOk(setUp(work)));
  const auto completeFiles = InstallationFiles(work);
  const auto pristineFiles = InstallationFiles(pristine);
  for (int n = 1; n < 500; ++n) {
    SCOPED_TRACE("file operation " + std::to_string(n) + " fails");
    fs::remove_all(work);
    fs::copy(pristine, work, fs::copy_options::recursive);
    platform::InjectFault(n, platform::error::kDeviceIo);
    const Status status = setUp(work);
    const bool met = !platform::FaultPending();
    platform::InjectFault(0, 0);
    platform::CloseAllFiles();
    if (!met) {
      sweep.operations = n - 1;
      EXPECT_TRUE(testing::IsOk(status));
      break;
    }
    if (status) {
      ExpectCompanyComplete(work, completeFiles);
      continue;
    }
    ++sweep.failed;
    const auto after = InstallationFiles(work);
    // As it was; for a first set-up, at most the start of an installation
    // without companies (no control file, or one with none in it).
    if (pristineFiles.count("CONTROL")) {
      EXPECT_TRUE(after == pristineFiles) << status.text();
    } else if (after.count("CONTROL")) {
      std::vector<std::string> codes;
      EXPECT_TRUE(testing::IsOk(ReadCompanyCodes(work, codes)));
      EXPECT_TRUE(codes.empty());
      EXPECT_EQ(after.at("STARTER.CHT"), testing::ReadFileBytes(std::string(CASHBOOK_SHARE_DIR) + "/STARTER.CHT"));
    }
    for (const auto& [name, bytes] : after) EXPECT_EQ(name.find("NEWC"), std::string::npos) << name << ": " << status.text();
    // The next set-up works.
    EXPECT_TRUE(testing::IsOk(setUp(work)));
    ExpectCompanyComplete(work, completeFiles);
  }
  return sweep;
}

TEST(NewCompanyOnAFailingDisk, LeavesTheInstallationAsItWasOrTheCompanyComplete) {
  testing::TempInstallation home;
  CompanyBook book;
  testing::StartTestCompany(book, "OLDC", "Old Company Ltd", {testing::kCurrentAccount});
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  ASSERT_TRUE(testing::IsOk(CreateInstallation(home.path())));
  const SweepFolder folder;
  const std::string pristine = folder.File("pristine");
  const std::string work = folder.File("work");
  fs::create_directory(pristine);
  for (const char* name : {"CONTROL", "DATA", "STARTER.CHT", "PRINTOUT", "BACKUP"}) {
    fs::copy(home.File(name), pristine + "/" + name, fs::copy_options::recursive);
  }
  const NewCompany company = SampleCompany(home.path());
  const SetUpSweep sweep = Sweep(pristine, work, [&](const std::string& folder) {
    int number = 0;
    return AddNewCompany(folder, company, number);
  });
  // The reads, the staged files, their flushes and renames, and the
  // control file's record, count and flushes.
  EXPECT_GT(sweep.operations, 25);
  EXPECT_GT(sweep.failed, 20);
}

TEST(NewCompanyOnAFailingDisk, AFirstSetUpThatFailsLeavesNoHalfInstallation) {
  testing::TempInstallation home;
  const SweepFolder folder;
  const std::string pristine = folder.File("empty");
  fs::create_directory(pristine);
  const NewCompany company = SampleCompany(CASHBOOK_SHARE_DIR);
  const SetUpSweep sweep = Sweep(pristine, folder.File("work"), [&](const std::string& installation) {
    if (!HasInstallation(installation)) {
      if (Status made = CreateInstallation(installation); !made) return made;
    }
    int number = 0;
    return AddNewCompany(installation, company, number);
  });
  EXPECT_GT(sweep.operations, 25);
}

}  // namespace
}  // namespace cashbook
