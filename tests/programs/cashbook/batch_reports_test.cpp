// The batch commands: the integrity check that only reports, and the
// reports written to standard output or a file, run on a small company.
#include "programs/cashbook/batch_reports.h"

#include <gtest/gtest.h>

// Requests are written with designated initializers naming only the
// options a case gives; the others keep their defaults.
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "platform/control.h"
#include "tests/support/status_check.h"
#include "platform/files.h"
#include "platform/printer.h"
#include "services/csv.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/support/program_harness.h"
#include "tests/support/file_snapshot.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// Runs the batch check and report commands inside the test process and judges them by exit status,
// by the text on their two streams and by the files they leave. Report and Check hand a command
// string streams and return what it wrote, with its status, as an Outcome. Most tests build a
// company in a temporary installation, take a Snapshot, run commands and compare a second Snapshot
// to show that nothing on disk changed. Where damage is wanted, Patch or a file removal comes
// first and the Snapshot after it. TMPDIR and injected faults belong to the whole process, so the
// tests that set them also undo them.
struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
};

// Takes the request by value so that a company of 0 can become 1 without touching the caller's
// copy. A test of the missing company number therefore has to call RunReportCommand itself.
Outcome Report(ReportRequest request) {
  if (request.company == 0) request.company = 1;
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = RunReportCommand(request, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Passes the number through unchanged, because 0 is a meaningful value here: it checks every
// company of the installation, as the two-company test shows.
Outcome Check(int company) {
  std::ostringstream out;
  std::ostringstream err;
  Outcome outcome;
  outcome.status = RunCheckCommand(company, out, err);
  outcome.out = out.str();
  outcome.err = err.str();
  return outcome;
}

// Every file of the installation with its bytes.
testing::FileSnapshot Snapshot(const testing::TempInstallation& home) { return testing::FilesUnder(home.path()); }

// Changes a 16- or 32-bit field of record `record` (1-based) of a file.
void Patch(const std::string& file, int recordSize, int record, int offset, std::int32_t value, int width) {
  // The whole file is read, altered in memory and written back. It must already hold the record in
  // full, since the bytes are set by index and the string is not extended.
  std::string bytes = ReadFileBytes(file);
  // Records count from 1 but offsets from 0: record 2 of 64 bytes with offset 32 gives (2 - 1) *
  // 64 + 32 = byte 96.
  const std::size_t at = static_cast<std::size_t>((record - 1) * recordSize + offset);
  // Stores the low byte first, whatever the byte order of the machine: 28301 is 6E8D in
  // hexadecimal, so a width of 4 writes 8D 6E 00 00, and the value 3 with a width of 2 writes 03
  // 00.
  for (int i = 0; i < width; ++i) bytes[at + static_cast<std::size_t>(i)] = static_cast<char>((value >> (8 * i)) & 0xFF);
  WriteFileBytes(file, bytes);
}

TEST(BatchCheck, CleanCompanyThenDamageFoundWithoutRepair) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const auto before = Snapshot(home);
  // The undamaged company is checked first, so that the errors found later can only come from the
  // two patches.
  Outcome clean = Check(1);
  EXPECT_EQ(clean.status, platform::kExitNormal) << clean.out << clean.err;
  EXPECT_NE(clean.out.find("Company 1 Report, \"Test\" ~Ltd~: no errors found"), std::string::npos) << clean.out;
  EXPECT_EQ(Snapshot(home), before);

  // Page 1 of account 1: a receipt tally one short; nominal 2 a penny out.
  Patch(home.File("DATA/PAGERPT1"), 64, 1, 8, 3, 2);
  // Amounts are held in pence, so 28301 stands for 283.01, and the check below must report the
  // difference as 0.01.
  Patch(home.File("DATA/NOMINALRPT1"), 64, 2, 32, 28301, 4);
  // A new snapshot is needed because the patches themselves changed two files; comparing with the
  // earlier one would fail even if the check wrote nothing.
  const auto damaged = Snapshot(home);
  Outcome found = Check(0);
  EXPECT_EQ(found.status, kExitFindings);
  // One error for each patch: a higher count would mean that one piece of damage was also reported
  // somewhere else.
  EXPECT_NE(found.out.find("2 error(s) found"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("BANK ACCOUNT 1 PAGE 1: ERROR: INCORRECT RECEIPT TALLY"), std::string::npos) << found.out;
  EXPECT_NE(found.out.find("NOMINAL 002 PUR: ERROR: NOMINAL TOTAL HAS ERROR OF £ 0.01"), std::string::npos)
      << found.out;
  // The damage must still be there afterwards, which shows that the check reports errors without
  // mending them.
  EXPECT_EQ(Snapshot(home), damaged) << "the check changed a file";
}

// --check --all: an error found in any company sets the exit status,
// whichever company comes after it.
TEST(BatchCheck, AnErrorInAnyCompanyOfAllIsTheExitStatus) {
  // The name only labels a failure; damagedFirst decides the order of the companies and, with it,
  // their numbers.
  struct Case {
    const char* name;
    bool damagedFirst;
  };
  // Both orders are needed. A status overwritten by the last company would go unnoticed with the
  // damaged one last, and a status kept from the first company would go unnoticed with the damaged
  // one first.
  for (const Case& test : {Case{"damaged company, then a clean one", true},
                           Case{"clean company, then a damaged one", false}}) {
    SCOPED_TRACE(test.name);
    testing::TempInstallation home;
    CompanyBook damaged;
    report_fixture::BuildBook(damaged);
    CompanyBook clean;
    // The second company has no entries and a code of its own, so its files stand beside those of
    // the first without sharing a name.
    StartCompanyBook(clean, "SCND", "Second Ltd");
    const std::vector<CompanyBook> books =
        test.damagedFirst ? std::vector<CompanyBook>{damaged, clean} : std::vector<CompanyBook>{clean, damaged};
    ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), books)));
    // File names carry the company's code and not its number, so the same path reaches the damaged
    // company in either order.
    Patch(home.File("DATA/PAGERPT1"), 64, 1, 8, 3, 2);
    const Outcome found = Check(0);
    EXPECT_EQ(found.status, kExitFindings) << found.out;
    // Companies are numbered from 1 in the order they were given to WriteInstallation, so the
    // numbers swap with damagedFirst.
    const std::string cleanNumber = test.damagedFirst ? "2" : "1";
    const std::string damagedNumber = test.damagedFirst ? "1" : "2";
    // The clean company must be reported as well, which shows that an error in one company does
    // not end the run over the others.
    EXPECT_NE(found.out.find("Company " + cleanNumber + " Second Ltd: no errors found"), std::string::npos)
        << found.out;
    // Only the page tally was patched here, hence one error where the test above expects two.
    EXPECT_NE(found.out.find("Company " + damagedNumber + " Report, \"Test\" ~Ltd~: 1 error(s) found"),
              std::string::npos)
        << found.out;
  }
}

// The batch commands only read: every report and the check leave every
// file as it was, and a file the company must have that is missing is
// named, never made (a report of an empty nominal file would say the
// accounts hold nothing; a check of one would find no errors).
TEST(BatchReports, EveryReportOnlyReads) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const auto before = Snapshot(home);
  for (const char* name : {"vat", "history", "unpresented", "nominal", "vat-return", "journal"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Report({.name = name});
    EXPECT_EQ(outcome.status, platform::kExitNormal) << outcome.err;
    // Compared after each report and not once at the end, so that the trace names the report that
    // wrote something.
    EXPECT_EQ(Snapshot(home), before);
  }
}

TEST(BatchReports, MissingFileIsNamedNotMade) {
  for (const char* stem : {"NOMINAL", "VATRATE", "PAGE", "TRAN"}) {
    SCOPED_TRACE(stem);
    testing::TempInstallation home;
    CompanyBook book;
    report_fixture::InstallBook(home, book);
    const std::string file = (fs::path(home.path()) / "DATA" / (std::string(stem) + "RPT1")).string();
    fs::remove(file);
    // Taken after the removal, so that a file made again by either command would show up as a
    // difference.
    const auto before = Snapshot(home);

    // The nominal report is asked for whichever file is gone, so it has to refuse even when the
    // missing file is the page or transaction file.
    const Outcome report = Report({.name = "nominal"});
    EXPECT_EQ(report.status, platform::kExitRuntimeError);
    EXPECT_NE(report.err.find(std::string(" FILE DATA/") + stem + "RPT1 IS MISSING"), std::string::npos) << report.err;
    const Outcome check = Check(1);
    // The two commands differ here: for the check a missing file is a finding, listed on standard
    // output, while the report above stops with a runtime error and names the file on the error
    // stream.
    EXPECT_EQ(check.status, kExitFindings);
    EXPECT_NE(check.out.find(std::string(" FILE DATA/") + stem + "RPT1 IS MISSING"), std::string::npos) << check.out;
    EXPECT_FALSE(fs::exists(file));
    EXPECT_EQ(Snapshot(home), before);
  }
}

TEST(BatchCheck, UnknownCompanyIsABadRequest) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  // Only company 1 is installed, so 2 is refused as a usage error and not counted as a finding.
  EXPECT_EQ(Check(2).status, platform::kExitUsage);
}

TEST(BatchReports, VatReportToStandardOutputAndFileAlike) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const auto before = Snapshot(home);
  const Outcome shown = Report({.name = "vat", .selection = "1"});
  ASSERT_EQ(shown.status, platform::kExitNormal) << shown.err;
  // Hand-worked: output VAT 21.00, input VAT 55.00; outputs 180.00, inputs
  // 311.50 of which 2.50 exempt.
  for (const char* expected : {"REPORT, \"TEST\" ~LTD~", "(Pages 1 to 2 in the cashbook)",
                               "TOTAL OUTPUT VAT                               21.00",
                               "TOTAL INPUT VAT                                55.00",
                               "NET DUE TO CUSTOMS AND EXCISE                 -34.00",
                               "TOTAL OUTPUTS (INCLUDES EXEMPT)               180.00",
                               "DEDUCTIBLE INPUTS (EXCLUDES EXEMPT)           309.00"}) {
    // The net figure is 21.00 - 55.00 = -34.00 and the deductible inputs are 311.50 - 2.50 =
    // 309.00. The spaces inside the expected strings count too, so a shifted amount column fails
    // the test.
    EXPECT_NE(shown.out.find(expected), std::string::npos) << expected << "\n" << shown.out;
  }
  EXPECT_EQ(shown.out.find('\r'), std::string::npos);
  // This comparison has to come before the second report, whose output file is written inside the
  // installation and would count as a change.
  EXPECT_EQ(Snapshot(home), before);

  const std::string file = home.File("vat.txt");
  const Outcome written = Report({.name = "vat", .output = file, .selection = "1"});
  ASSERT_EQ(written.status, platform::kExitNormal) << written.err;
  EXPECT_TRUE(written.out.empty());
  // Byte for byte the same, so the line endings of the file are also those shown on standard
  // output.
  EXPECT_EQ(ReadFileBytes(file), shown.out);
}

// The temporary folder of a test, put back when it ends.
class TemporaryFolder {
 public:
  // Copies the old value into a string before setting the new one, because the pointer from getenv
  // may no longer be valid after setenv.
  explicit TemporaryFolder(const std::string& folder) {
    if (const char* old = std::getenv("TMPDIR"); old != nullptr) previous_ = old;
    ::setenv("TMPDIR", folder.c_str(), 1);
  }
  ~TemporaryFolder() {
    // A variable that was not set before is removed again, since leaving it set but empty would
    // not be the same state.
    if (previous_) {
      ::setenv("TMPDIR", previous_->c_str(), 1);
    } else {
      ::unsetenv("TMPDIR");
    }
  }

 private:
  // Empty when TMPDIR was not set at all, which keeps that case apart from a variable set to an
  // empty string.
  std::optional<std::string> previous_;
};

TEST(BatchReports, TheReportsTemporaryFileIsRemovedAfterTheReport) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const std::string folder = home.File("tmp");
  // The folder has to exist before the reports run; the next test shows that a report fails when
  // it does not.
  fs::create_directory(folder);
  // Declared after home and so destroyed before it: TMPDIR is put back while the installation
  // object still exists.
  const TemporaryFolder temporary(folder);
  for (const char* format : {"text", "pdf", "csv"}) {
    SCOPED_TRACE(format);
    const Outcome outcome = Report({.name = "vat", .format = format, .selection = "1"});
    EXPECT_EQ(outcome.status, platform::kExitNormal) << outcome.err;
    EXPECT_FALSE(outcome.out.empty());
    // The folder was made for this test and starts empty, so anything found in it was left by the
    // report just run. Checking on each pass ties a leftover to its format.
    EXPECT_TRUE(fs::is_empty(folder));
  }
}

TEST(BatchReports, ATemporaryFileThatCannotBeMadeEndsTheReportWithTheReason) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  // Chooses a setting that can be recognised afterwards, so that a printer setting changed for the
  // report and not put back would be noticed.
  platform::SetPrinterSetting({platform::PrinterSetting::Folder, "PRINTOUT"});
  const platform::PrinterSetting printer = platform::GetPrinterSetting();
  const auto before = Snapshot(home);
  const std::string file = home.File("vat.txt");
  {
    // The folder is never created. The inner block ends the change of TMPDIR before the last
    // request, which needs a working temporary folder.
    const TemporaryFolder temporary(home.File("no-such-folder"));
    const Outcome outcome = Report({.name = "vat", .output = file, .selection = "1"});
    EXPECT_EQ(outcome.status, platform::kExitCannotWrite);
    // The whole text is compared, so the message must name the folder, give the reason and be the
    // only thing on the error stream.
    EXPECT_EQ(outcome.err, "cashbook: cannot make the report's temporary file in " + home.File("no-such-folder") +
                               ": File not found\n");
    EXPECT_TRUE(outcome.out.empty());
  }
  // Nothing written, and the printer the settings name is the printer still.
  EXPECT_FALSE(fs::exists(file));
  EXPECT_EQ(Snapshot(home), before);
  EXPECT_EQ(platform::GetPrinterSetting().kind, printer.kind);
  EXPECT_EQ(platform::GetPrinterSetting().target, printer.target);
  // The same request now succeeds, which shows that the failure came from the folder alone and
  // left nothing behind that blocks a later report.
  const Outcome again = Report({.name = "vat", .output = file, .selection = "1"});
  EXPECT_EQ(again.status, platform::kExitNormal) << again.err;
  EXPECT_TRUE(fs::exists(file));
}

TEST(BatchReports, NothingToReport) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const Outcome none = Report({.name = "vat", .selection = "3"});  // 000 to 000
  // A report with nothing to show ends with the findings status and not as a failure, and gives
  // its reason on the error stream, leaving standard output empty.
  EXPECT_EQ(none.status, kExitFindings);
  EXPECT_NE(none.err.find("No VAT figures for specified pages"), std::string::npos) << none.err;
  EXPECT_TRUE(none.out.empty());
  EXPECT_EQ(Report({.name = "unpresented", .account = "2"}).status, kExitFindings);
}

TEST(BatchReports, HistoryOfChosenPagesLeavesStoredSettings) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const auto before = Snapshot(home);
  // A range of one page: entries of page 2 must appear and those of page 1 must not.
  const Outcome page2 = Report({.name = "history", .code = "PUR", .pages = "2-2"});
  ASSERT_EQ(page2.status, platform::kExitNormal) << page2.err;
  EXPECT_NE(page2.out.find("HISTORY OF PUR PAYMENTS"), std::string::npos) << page2.out;
  EXPECT_NE(page2.out.find("Refund"), std::string::npos);
  EXPECT_NE(page2.out.find("Trade ex"), std::string::npos);  // the cash account too
  EXPECT_EQ(page2.out.find("Supplier"), std::string::npos);  // page 1
  // Dates are typed as day, month and year, and the > includes the day itself: Landlord of
  // 21.04.25 is listed, while Supplier of 20.04.25 is left out.
  const Outcome dated = Report({.name = "history", .code = "P?R", .date = ">210425", .pages = "all"});
  ASSERT_EQ(dated.status, platform::kExitNormal) << dated.err;
  EXPECT_EQ(dated.out.find("Supplier"), std::string::npos);  // 20.04.25
  EXPECT_NE(dated.out.find("Landlord"), std::string::npos);  // 21.04.25, split line
  EXPECT_EQ(Snapshot(home), before);
}

// A CSV report that a file error stops part way leaves no collector of
// rows behind (it would point into the stopped command's frame), and the
// next CSV report is whole.
TEST(BatchReports, AReportStoppedPartWayLeavesNoRowCollector) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  const ReportRequest history = {.name = "history", .format = "csv", .code = "PUR", .pages = "all"};
  // The undisturbed output is the yardstick for the reports run after each fault.
  const Outcome whole = Report(history);
  ASSERT_EQ(whole.status, platform::kExitNormal) << whole.err;
  int stopped = 0;
  // Faults after the company's tables are loaded, in the report's walk.
  for (const int nth : {520, 560, 600, 640}) {
    SCOPED_TRACE(nth);
    // Makes the file operation with this number, counted from here, fail with a device error.
    platform::InjectFault(nth, platform::error::kDeviceIo);
    const Outcome outcome = Report(history);
    // Withdraws a fault that was not reached; otherwise it could strike the comparison report
    // below.
    platform::InjectFault(0, 0);
    EXPECT_EQ(CollectedRows(), nullptr);
    // The status is counted and not required on each pass, because a fault numbered beyond the
    // last operation of the report never happens.
    if (outcome.status == platform::kExitRuntimeError) ++stopped;
    EXPECT_EQ(Report(history).out, whole.out);
  }
  // Without this the test would pass even if all four faults fell after the end of the report and
  // nothing had been stopped.
  EXPECT_GT(stopped, 0) << "no fault fell inside the report";
}

TEST(BatchReports, UnpresentedListingWritesNoPresentation) {
  testing::TempInstallation home;
  CompanyBook book;
  const auto records = report_fixture::InstallBook(home, book);
  const auto before = Snapshot(home);
  const Outcome listed = Report({.name = "unpresented", .account = "1"});
  ASSERT_EQ(listed.status, platform::kExitNormal) << listed.err;
  EXPECT_NE(listed.out.find("UNPRESENTED ITEMS"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("P 0002 100005"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("R UP/I PI9"), std::string::npos) << listed.out;
  // Matched in the reconciliation running: presented, but still "X" on file.
  EXPECT_EQ(listed.out.find("100003"), std::string::npos) << listed.out;
  EXPECT_NE(listed.out.find("RECONCILIATION REPORT"), std::string::npos);
  // A completed reconciliation turns the mark X into Y on file; the listing must treat the item as
  // presented without storing that.
  EXPECT_EQ(Snapshot(home), before);
  // The command works on the files and not on this object, so this line confirms the starting
  // point: the cheque missing from the listing really was written with the mark X.
  EXPECT_EQ(book.trans[static_cast<std::size_t>(records.matchedCheque)].presentation, 'X');
}

TEST(BatchReports, BadRequestsAreRefusedWithAReason) {
  struct Case {
    // Each request names its company itself, because the test does not go through Report, which
    // would turn the 0 of one case into 1 and hide the error.
    ReportRequest request;
    // A part of the message that is enough to tell which rule refused the request.
    const char* reason;
  };
  const Case cases[] = {
      {{.name = "ledger", .company = 1}, "--report needs one of"},
      {{.name = "vat", .format = "xml", .company = 1}, "is written as"},
      {{.name = "vat", .company = 0}, "needs --company"},
      {{.name = "vat", .company = 1, .selection = "14"}, "1 to 13"},
      {{.name = "vat", .company = 1, .selection = "x"}, "1 to 13"},
      {{.name = "vat", .company = 1, .account = "1"}, "takes no --account"},
      {{.name = "history", .company = 1, .code = "ABCD"}, "--code"},
      {{.name = "history", .company = 1, .date = "310299"}, "--dated needs a date"},
      {{.name = "vat", .company = 1, .date = "010425"}, "takes no --dated"},
      {{.name = "history", .company = 1, .pages = "3-"}, "--pages"},
      {{.name = "history", .company = 1, .pages = "some"}, "--pages"},
      {{.name = "unpresented", .company = 1, .account = "6"}, "--account"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.reason);
    // Each request is tried twice, first on the validator for its reason and then on the command
    // for its exit status, so the command cannot skip the validation unnoticed.
    const Status valid = ValidateReportRequest(test.request);
    EXPECT_FALSE(valid.ok());
    EXPECT_NE(valid.text().find(test.reason), std::string::npos) << valid.text();
    std::ostringstream out;
    std::ostringstream err;
    // No installation is set up in this test, so the usage status has to come from the request
    // alone.
    EXPECT_EQ(RunReportCommand(test.request, out, err), platform::kExitUsage);
  }
}

}  // namespace
}  // namespace cashbook

namespace cashbook {
namespace {

// --report find lists the entries of the year that match, with their
// accounts and pages, as text or CSV; a split is found by one of its
// lines' amounts.
TEST(BatchReports, FindListsTheMatchingEntriesWithTheirPages) {
  testing::TempInstallation home;
  CompanyBook book;
  report_fixture::InstallBook(home, book);
  struct Case {
    const char* name;
    ReportRequest request;
    int status;
    // Parts of the output and not whole lines: in the CSV case the transaction number falls
    // between two parts and is left open.
    std::vector<const char*> shown;  // in this order
  };
  const Case cases[] = {
      {"by payee, case ignored", {.name = "find", .payee = "owner"}, platform::kExitNormal,
       {"B1  001  R 16.04.25 Owner", "B1  001  P 22.04.25 Owner", "2 entries"}},
      {"by amount, a split's line too", {.name = "find", .amount = "21.00"}, platform::kExitNormal,
       {"B1  001  P 21.04.25 Landlord", "SPL", "B1  002  R 10.05.25 Reduced buyer", "2 entries"}},
      {"by reference", {.name = "find", .reference = "100004"}, platform::kExitNormal,
       {"B1  002  P 11.05.25 Refund", "1 entry"}},
      {"as CSV", {.name = "find", .format = "csv", .payee = "stamps"}, platform::kExitNormal,
       {"account,page,transaction,side,date,payee,reference,comment,gross,vat,nominal\r\n",
        "C1,1,", ",P,23/04/2025,Stamps,,,2.50,0.00,RNT\r\n"}},
      {"nothing matches", {.name = "find", .payee = "nobody"}, kExitFindings, {}},
  };
  const auto before = Snapshot(home);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Outcome outcome = Report(c.request);
    EXPECT_EQ(outcome.status, c.status) << outcome.err;
    std::size_t at = 0;
    for (const char* part : c.shown) {
      // Each search starts where the last part was found, so parts that are all present but in the
      // wrong order fail.
      const std::size_t found = outcome.out.find(part, at);
      ASSERT_NE(found, std::string::npos) << part << "\n" << outcome.out;
      at = found;
    }
  }
  EXPECT_EQ(Snapshot(home), before);

  // In turn: a search without anything to search for, an amount that is not a number, a search
  // option given to another report, and a format that find does not offer.
  const ReportRequest refused[] = {{.name = "find"}, {.name = "find", .amount = "12,50x"},
                                   {.name = "vat", .payee = "Owner"}, {.name = "find", .format = "pdf", .payee = "x"}};
  // Report fills in company 1, so these refusals cannot be due to a missing company number.
  for (const ReportRequest& request : refused) EXPECT_EQ(Report(request).status, platform::kExitUsage) << request.name;
}

}  // namespace
}  // namespace cashbook
