// --mtd-obligations and --mtd-submit-vat against a stand-in for HMRC's
// API: the requests made (path, query, Accept, the body byte for byte the
// VAT return report's JSON), the receipt kept with the period, every
// refusal made before any request, and HMRC's errors leaving nothing
// marked.
#include "programs/cashbook/mtd_vat_commands.h"
#include "programs/vatwork/mtd_vat.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <functional>

#include <sstream>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/data_files.h"
#include "common/vat_filed.h"
#include "platform/control.h"
#include "platform/files.h"
#include "programs/cashbook/mtd_itsa_commands.h"
#include "programs/cashbook/mtd_options.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/programs/vatwork/fake_mtd_connection.h"
#include "tests/support/program_harness.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cashbook {
namespace {

using testing::FakeHmrc;
using testing::ObligationsBody;
using testing::ReadFileBytes;

constexpr const char* kVrn = "123456789";
// Relative to the installation's home. Tests use it both to read the record and to show that it
// was not created.
constexpr const char* kFiledFile = "DATA/VATFILEDRPT1";

// The report fixture's company, its year from April 2025, VAT registered
// with number `vrn`.  Selection 1 is pages 1 to 2 (April and May 2025):
// Box 1 21.00, Box 4 55.00, 34.00 to reclaim.
struct Company {
  testing::TempInstallation home;
  CompanyBook book;

  // The details are set before the book is written, so they are on disk when a command loads the
  // company. EXPECT is used because a constructor cannot return early, as ASSERT would need to.
  explicit Company(const std::string& vrn = kVrn) {
    report_fixture::BuildBook(book);
    CompanyDetails details = GetCompanyDetails(book.company);
    details.yearStartYear = 2025;
    details.yearStartMonth = 4;
    details.vatNumber = vrn;
    details.vatRegistered = true;
    details.vatRegisteredRecorded = true;
    SetCompanyDetails(book.company, details);
    const Status written = WriteInstallation(home.path(), {book});
    EXPECT_TRUE(written) << written.text();
  }
};

struct CommandRun {
  int status = 0;
  std::string out;
  std::string err;
};

// A null `terminal` stands for a run without one, where no question can be asked. `hmrc` keeps the
// openings and the calls, so the caller looks there for what was asked of HMRC.
CommandRun RunCommand(const MtdVatRequest& request, FakeHmrc& hmrc, std::istream* terminal = nullptr) {
  std::ostringstream out;
  std::ostringstream err;
  CommandRun run;
  run.status = RunMtdVatCommand(request, out, err, terminal, hmrc.Opener());
  run.out = out.str();
  run.err = err.str();
  return run;
}

MtdVatRequest Obligations() {
  MtdVatRequest request;
  request.command = MtdVatRequest::Command::kObligations;
  request.company = 1;
  return request;
}

// Confirmed in advance by `yes`, so that a test of something else does not stop at the question.
// Tests about the question set it back to false.
MtdVatRequest Submit(const std::string& key = "25A1", int selection = 1) {
  MtdVatRequest request;
  request.command = MtdVatRequest::Command::kSubmit;
  request.company = 1;
  request.selection = selection;
  request.periodKey = key;
  request.yes = true;
  return request;
}

// HMRC's open periods: 25A1 for April and May 2025, 25A2 after it.
void AnswerOpenPeriods(FakeHmrc& hmrc) {
  // Answers are used in the order they are queued, one per call. A submission asks for the open
  // periods first, so this goes in before the answer to the POST.
  hmrc.Answer(200, ObligationsBody({{"25A1", "2025-04-01", "2025-05-31", "2025-07-07", "O"},
                                    {"25A2", "2025-06-01", "2025-08-31", "2025-10-07", "O"}}));
}

std::string ReportJson(const std::string& key, const std::string& selection) {
  std::ostringstream out;
  std::ostringstream err;
  EXPECT_EQ(RunReportCommand({.name = "vat-return", .format = "json", .company = 1, .selection = selection,
                              .periodKey = key},
                             out, err),
            0)
      << err.str();
  return out.str();
}

TEST(MtdObligations, AskForTheDatesGivenOrTheFinancialYear) {
  // Not used by name, but needed: its constructor writes the installation that the commands read,
  // and its home must last as long as the test.
  Company company;
  struct Case {
    const char* name;
    std::string from, to, status;
    std::string path;
  };
  const std::string base = std::string("/organisations/vat/") + kVrn + "/obligations";
  // Without dates the range is the company's financial year, here April 2025 to March 2026, and F
  // only adds the status. Status O is different: it sends no dates, so an open period of another
  // year is listed too.
  const Case cases[] = {
      {"the financial year", "", "", "", base + "?from=2025-04-01&to=2026-03-31"},
      {"the year's fulfilled", "", "", "F", base + "?from=2025-04-01&to=2026-03-31&status=F"},
      {"every open one", "", "", "O", base + "?status=O"},
      {"dates given", "2025-01-01", "2025-12-31", "", base + "?from=2025-01-01&to=2025-12-31"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHmrc hmrc;
    // An empty list is enough, as this test is about the request. A fresh FakeHmrc for each row
    // keeps the count of calls at one.
    hmrc.Answer(200, ObligationsBody({}));
    MtdVatRequest request = Obligations();
    request.from = c.from;
    request.to = c.to;
    request.status = c.status;
    const CommandRun run = RunCommand(request, hmrc);
    EXPECT_EQ(run.status, 0) << run.err;
    ASSERT_EQ(hmrc.calls.size(), 1u);
    EXPECT_EQ(hmrc.calls[0].method, "GET");
    EXPECT_EQ(hmrc.calls[0].path, c.path);
    EXPECT_EQ(hmrc.calls[0].accept, "application/vnd.hmrc.1.0+json");
    EXPECT_EQ(hmrc.calls[0].body, "");
    ASSERT_EQ(hmrc.opened.size(), 1u);
    EXPECT_EQ(hmrc.opened[0].company, 1);
    EXPECT_FALSE(hmrc.opened[0].home.empty());
  }
}

TEST(MtdObligations, ListThePeriodsWithWhatThisPackageRecorded) {
  Company company;
  // Makes company 1 the current one in this process, so that the period is marked in its record
  // just as a user's own marking would be.
  testing::PrepareCompany(1, "B");
  CompanyDetails year;
  year.yearStartYear = 2025;
  year.yearStartMonth = 4;
  ASSERT_TRUE(MarkVatPeriodFiled("25A1", 1, 2, year).ok());
  // Used twice because an answer is spent by the call that takes it, and the text and CSV runs use
  // separate fakes.
  const auto answer = [](FakeHmrc& hmrc) {
    hmrc.Answer(200, ObligationsBody({{"25A1", "2025-04-01", "2025-05-31", "2025-07-07", "F", "2025-06-30"},
                                      {"25A2", "2025-06-01", "2025-08-31", "2025-10-07", "O"}}));
  };
  FakeHmrc hmrc;
  answer(hmrc);
  const CommandRun text = RunCommand(Obligations(), hmrc);
  ASSERT_EQ(text.status, 0) << text.err;
  EXPECT_NE(text.out.find("Period  Start       End         Due         Status     Received    Recorded here\n"),
            std::string::npos)
      << text.out;
  // "filed " comes from the package's own record, the other columns from HMRC. The date after it
  // is the day of the test run, so the comparison stops before it.
  EXPECT_NE(text.out.find("25A1    2025-04-01  2025-05-31  2025-07-07  Fulfilled  2025-06-30  filed "),
            std::string::npos)
      << text.out;
  // The line ends straight after "Open": a period neither received nor recorded here leaves no
  // trailing blanks. In the CSV the same two columns are present but empty.
  EXPECT_NE(text.out.find("25A2    2025-06-01  2025-08-31  2025-10-07  Open\n"), std::string::npos) << text.out;

  FakeHmrc csvHmrc;
  answer(csvHmrc);
  MtdVatRequest csv = Obligations();
  csv.format = "csv";
  const CommandRun rows = RunCommand(csv, csvHmrc);
  ASSERT_EQ(rows.status, 0) << rows.err;
  const auto parsed = report_fixture::ParseCsv(rows.out);
  ASSERT_EQ(parsed.size(), 3u) << rows.out;
  EXPECT_EQ(parsed[0][0], "Period key");
  EXPECT_EQ(parsed[2], (std::vector<std::string>{"25A2", "2025-06-01", "2025-08-31", "2025-10-07", "Open", "", ""}));
}

TEST(MtdObligations, HmrcsAnswersOtherThanAList) {
  Company company;
  struct Case {
    const char* name;
    long status;
    std::string body;
    int exit;
    std::string said;  // on standard output for 0, standard error otherwise
  };
  // A 404 with NOT_FOUND means that there is nothing to list, so it exits with 0 and speaks on
  // standard output. A 200 is not enough by itself: without "obligations", or with a period that
  // has no key, the answer counts as failed.
  const Case cases[] = {
      {"no data found", 404, R"({"code":"NOT_FOUND","message":"The remote endpoint has indicated that no data can be found"})",
       0, "HMRC lists no VAT period in these dates"},
      {"a date range refused", 400, R"({"code":"DATE_RANGE_TOO_LARGE","message":"The date of the requested return cannot be further than four years from the current date."})",
       kExitMtdFailed, "DATE_RANGE_TOO_LARGE"},
      {"a server error", 500, R"({"code":"INTERNAL_SERVER_ERROR","message":"Internal server error"})", kExitMtdFailed,
       "INTERNAL_SERVER_ERROR"},
      {"no list in the answer", 200, R"({"obligation":[]})", kExitMtdFailed, "holds no list of obligations"},
      {"an obligation without its key", 200, R"({"obligations":[{"status":"O"}]})", kExitMtdFailed,
       "without its period key"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeHmrc hmrc;
    hmrc.Answer(c.status, c.body);
    const CommandRun run = RunCommand(Obligations(), hmrc);
    EXPECT_EQ(run.status, c.exit) << run.err;
    // The exit status decides which stream must hold the words, so a message on the wrong one
    // fails the row; the other stream is shown to help find it.
    EXPECT_NE((c.exit == 0 ? run.out : run.err).find(c.said), std::string::npos) << run.out << run.err;
  }
  // Not signed in: the connection's reason, and no call.
  FakeHmrc unsigned_;
  // Here opening the connection fails, not a call. The reason must still reach the user, since it
  // names the command that helps.
  unsigned_.openRefusal = "The company has not signed in to HMRC: run cashbook --company 1 --mtd-login";
  const CommandRun run = RunCommand(Obligations(), unsigned_);
  EXPECT_EQ(run.status, kExitMtdFailed);
  EXPECT_NE(run.err.find("--mtd-login"), std::string::npos) << run.err;
  EXPECT_TRUE(unsigned_.calls.empty());
}

TEST(MtdSubmitVat, SendsTheReportsOwnBodyAndKeepsTheReceiptWithThePeriod) {
  Company company;
  // Made by the report command for the same pages and key, before anything is sent. Comparing the
  // POST body with it shows that a user can look at the report and know what HMRC will receive.
  const std::string json = ReportJson("25A1", "1");
  FakeHmrc hmrc;
  AnswerOpenPeriods(hmrc);
  // Queued second, so it answers the POST and not the question about open periods.
  hmrc.Answer(201, testing::kReceiptBody);
  const CommandRun run = RunCommand(Submit(), hmrc);
  ASSERT_EQ(run.status, 0) << run.err << run.out;
  ASSERT_EQ(hmrc.calls.size(), 2u);
  EXPECT_EQ(hmrc.calls[0].method, "GET");
  EXPECT_EQ(hmrc.calls[0].path, std::string("/organisations/vat/") + kVrn + "/obligations?status=O");
  const mtd::ApiCall& post = hmrc.calls[1];
  EXPECT_EQ(post.method, "POST");
  EXPECT_EQ(post.path, std::string("/organisations/vat/") + kVrn + "/returns");
  EXPECT_EQ(post.accept, "application/vnd.hmrc.1.0+json");
  EXPECT_EQ(post.body, json);

  // What was shown before it went: the boxes and HMRC's declaration.
  EXPECT_NE(run.out.find("Box 5  Net VAT to reclaim (Box 3 - Box 4)"), std::string::npos) << run.out;
  // Box 1 less Box 4 is 21.00 - 55.00 = -34.00. Box 5 shows the amount without a sign, and the
  // words beside it give the direction.
  EXPECT_NE(run.out.find("34.00  TO RECLAIM"), std::string::npos) << run.out;
  // HMRC's declaration whole, wrapped at blanks.
  std::string declaration;
  // Undoes the wrapping: each line loses its indent of two blanks and is joined to the one before
  // by a single blank, until an empty line ends the text. The result can then be compared with the
  // constant in one go, wherever the lines were broken.
  for (std::size_t at = run.out.find("  When you submit"); at != std::string::npos && at < run.out.size();) {
    const std::size_t end = run.out.find('\n', at);
    const std::string line = run.out.substr(at, end - at);
    if (line.empty()) break;
    declaration += (declaration.empty() ? "" : " ") + line.substr(2);
    at = end + 1;
  }
  EXPECT_EQ(declaration, mtdvat::kDeclaration) << run.out;
  EXPECT_EQ(run.out.find("Note: "), std::string::npos) << "the period is the pages' months";
  // The receipt, printed and kept.
  for (const char* field : {"Processing date    : 2025-07-20T10:12:33.000Z", "Payment indicator  : BANK",
                            "Form bundle number : 123456789012", "Charge reference   : XM002610011594"}) {
    EXPECT_NE(run.out.find(field), std::string::npos) << field << "\n" << run.out;
  }
  const std::string record = ReadFileBytes(company.home.File(kFiledFile));
  // The leading newline ties the match to the start of a line. The fields are the key, the month
  // the year starts, and the first and last page.
  EXPECT_NE(record.find("\n25A1 2025-04 1 2 "), std::string::npos) << record;
  EXPECT_NE(record.find("\nSENT 25A1 2025-07-20T10:12:33.000Z 123456789012 BANK XM002610011594\n"),
            std::string::npos)
      << record;
  // The record is now read back through the package's own loader, which works on the current
  // company, so company 1 must be selected first.
  testing::PrepareCompany(1, "B");
  const std::vector<FiledVatPeriod> periods = LoadFiledVatPeriods();
  // One period, though the file has two lines for it: the SENT line adds the receipt to 25A1 and
  // does not count as a period of its own.
  ASSERT_EQ(periods.size(), 1u);
  EXPECT_TRUE(periods[0].sent);
  EXPECT_EQ(periods[0].receipt.chargeReference, "XM002610011594");
  // The closed-period rule: a date of May 2025 lies in the period sent.
  CompanyDetails year;
  year.yearStartYear = 2025;
  year.yearStartMonth = 4;
  // Dates are yymmdd: 15 May 2025 lies on page 2 and is covered, while 15 June lies on page 3 and
  // is still free.
  EXPECT_TRUE(FiledPeriodOfDate(periods, year, 250515).has_value());
  EXPECT_FALSE(FiledPeriodOfDate(periods, year, 250615).has_value());

  // The same key again: refused before any request, saying when.
  FakeHmrc again;
  // Good answers are queued although none should be used. If the command did go to HMRC it would
  // succeed, so the empty lists below show that the refusal came from the package's own record.
  AnswerOpenPeriods(again);
  again.Answer(201, testing::kReceiptBody);
  const CommandRun second = RunCommand(Submit(), again);
  EXPECT_EQ(second.status, kExitMtdRefused);
  EXPECT_NE(second.err.find("Period 25A1 was sent to HMRC on "), std::string::npos) << second.err;
  EXPECT_NE(second.err.find("(form bundle 123456789012)"), std::string::npos) << second.err;
  EXPECT_TRUE(again.calls.empty());
  EXPECT_TRUE(again.opened.empty());
  EXPECT_EQ(ReadFileBytes(company.home.File(kFiledFile)), record);
}

// Everything the books alone can refuse is refused before the connection
// is opened: no call, nothing written.
TEST(MtdSubmitVat, RefusedBeforeAnyRequest) {
  struct Case {
    const char* name;
    std::string vrn;
    MtdVatRequest request;
    bool fileBefore;  // 25A1 marked filed first
    int exit;
    std::string said;
  };
  MtdVatRequest noYes = Submit();
  noYes.yes = false;
  // The number must be nine digits and nothing else: eight are too few, and "GB1234567" has nine
  // characters but starts with letters. The last row ends in a usage error because what is missing
  // is an option, not something in the books.
  const Case cases[] = {
      {"no VAT number", "", Submit(), false, kExitMtdRefused, "VAT registration number is not recorded"},
      {"eight digits", "12345678", Submit(), false, kExitMtdRefused, "12345678 is not 9 digits"},
      {"GB in front", "GB1234567", Submit(), false, kExitMtdRefused, "is not 9 digits"},
      {"a key filed before", kVrn, Submit(), true, kExitMtdRefused, "Period 25A1 was filed before, on "},
      {"no figures on the pages", kVrn, Submit("25A1", 5), false, kExitMtdRefused,
       "No VAT figures for the pages of selection 5"},
      {"no --yes without a terminal", kVrn, noYes, false, platform::kExitUsage, "without a terminal give --yes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Company company(c.vrn);
    // Marks the period by hand, without a receipt from HMRC. That is why this row expects "was
    // filed before", where a period that was sent is reported with its form bundle.
    if (c.fileBefore) {
      testing::PrepareCompany(1, "B");
      CompanyDetails year = GetCompanyDetails(Shared().company);
      ASSERT_TRUE(MarkVatPeriodFiled("25A1", 1, 2, year).ok());
    }
    // A missing file counts as empty text, so one comparison after the run covers both a file that
    // should not appear and a file that should not change.
    const std::string before =
        platform::FileExists(company.home.File(kFiledFile)) ? ReadFileBytes(company.home.File(kFiledFile)) : "";
    FakeHmrc hmrc;
    AnswerOpenPeriods(hmrc);
    hmrc.Answer(201, testing::kReceiptBody);
    const CommandRun run = RunCommand(c.request, hmrc);
    EXPECT_EQ(run.status, c.exit) << run.err;
    EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
    EXPECT_TRUE(hmrc.opened.empty());
    EXPECT_TRUE(hmrc.calls.empty());
    const std::string after =
        platform::FileExists(company.home.File(kFiledFile)) ? ReadFileBytes(company.home.File(kFiledFile)) : "";
    EXPECT_EQ(after, before);
    // The obligations need the number too.
    if (c.vrn != kVrn) {
      const CommandRun listed = RunCommand(Obligations(), hmrc);
      EXPECT_EQ(listed.status, kExitMtdRefused);
      EXPECT_NE(listed.err.find("VAT registration number"), std::string::npos) << listed.err;
      EXPECT_TRUE(hmrc.calls.empty());
    }
  }
}

// HMRC took the return but the record of filed periods cannot be written:
// the receipt is printed all the same, and the status says what to do.
TEST(MtdSubmitVat, AReceiptThatCannotBeKeptIsPrintedAndSaid) {
  Company company;
  FakeHmrc hmrc;
  AnswerOpenPeriods(hmrc);
  hmrc.Answer(201, testing::kReceiptBody);
  // Acts on the POST and not before: the record is checked before the connection is opened, so
  // blocking it earlier would stop the command too soon. A directory standing at the file's path
  // makes the write fail.
  hmrc.onCall = [&company](const mtd::ApiCall& call) {
    // While the return is on its way the record becomes unreadable.
    if (call.method == "POST") std::filesystem::create_directories(company.home.File(kFiledFile));
  };
  const CommandRun run = RunCommand(Submit(), hmrc);
  // Not the status of a failed submission: HMRC has the return, and a user who took this for a
  // failure might send it again. The message points to --mark-filed, which brings the local record
  // into line.
  EXPECT_EQ(run.status, platform::kExitRuntimeError);
  EXPECT_EQ(hmrc.calls.size(), 2u);
  EXPECT_NE(run.out.find("Form bundle number : 123456789012"), std::string::npos) << run.out;
  EXPECT_NE(run.err.find("the return was sent, but its receipt could not be kept"), std::string::npos) << run.err;
  EXPECT_NE(run.err.find("--mark-filed"), std::string::npos) << run.err;
}

// The executable: no --yes and no terminal sends nothing; the options are
// refused with the usage.
TEST(MtdSubmitVat, TheExecutableAsksForYesWithoutATerminal) {
  Company company;
  const std::string binary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook --home " + company.home.path();
  // Runs the built program, so that main's own choice of terminal and its check of the options are
  // covered too. Standard input is /dev/null, which is no terminal.
  const auto run = [&](const std::string& arguments) {
    const int status = std::system((binary + " " + arguments + " </dev/null >" + company.home.File("out.txt") +
                                    " 2>" + company.home.File("err.txt"))
                                       .c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  };
  EXPECT_EQ(run("--company 1 --mtd-submit-vat --selection 1 --period-key 25A1"), platform::kExitUsage);
  EXPECT_NE(ReadFileBytes(company.home.File("err.txt")).find("without a terminal give --yes; nothing was sent"),
            std::string::npos);
  // A submission cannot be combined with a report, nor the obligations with posting. No receipt or
  // mark may remain after the three runs, as the last check shows.
  EXPECT_EQ(run("--company 1 --mtd-submit-vat --selection 1 --period-key 25A1 --report vat"), platform::kExitUsage);
  EXPECT_EQ(run("--company 1 --mtd-obligations --post-due"), platform::kExitUsage);
  EXPECT_NE(ReadFileBytes(company.home.File("err.txt")).find("run on their own"), std::string::npos);
  EXPECT_FALSE(platform::FileExists(company.home.File(kFiledFile)));
}

// HMRC's refusals and failures: shown with code and message, the POST made
// only after the key was found open, and nothing marked.
TEST(MtdSubmitVat, HmrcsErrorsLeaveNothingMarked) {
  struct Case {
    const char* name;
    std::vector<testing::FakeReply> replies;
    // One call means that it stopped after asking for the open periods; two mean that the POST was
    // made and failed.
    std::size_t calls;  // made before it stopped
    int exit;
    std::vector<std::string> said;
  };
  const std::string open =
      ObligationsBody({{"25A1", "2025-04-01", "2025-05-31", "2025-07-07", "O"}});
  // The status tells who said no: kExitMtdRefused where the package stops because the key is not
  // among the open periods, kExitMtdFailed where HMRC answers with an error or not at all. For a
  // duplicate the message adds that HMRC already holds the return.
  const Case cases[] = {
      {"a duplicate",
       {{200, open}, {403, R"({"code":"DUPLICATE_SUBMISSION","message":"The VAT return was already submitted for the given period."})"}},
       2, kExitMtdFailed,
       {"DUPLICATE_SUBMISSION", "already submitted for the given period", "HMRC holds a return for 25A1 already",
        "Nothing is marked"}},
      {"a body refused",
       {{200, open}, {400, R"({"code":"INVALID_REQUEST","message":"Invalid request"})"}},
       2, kExitMtdFailed, {"INVALID_REQUEST", "Nothing is marked"}},
      {"no answer to the POST", {{200, open}}, 2, kExitMtdFailed, {"could not be reached", "Nothing is marked"}},
      {"the key not open",
       {{200, ObligationsBody({{"25A2", "2025-06-01", "2025-08-31", "2025-10-07", "O"}})}},
       1, kExitMtdRefused, {"HMRC lists no open period 25A1 (open: 25A2)", "nothing was sent"}},
      {"no period open", {{404, R"({"code":"NOT_FOUND","message":"not found"})"}}, 1, kExitMtdRefused,
       {"(no period is open)"}},
      {"the open periods not read", {{503, R"({"code":"SERVER_ERROR","message":"Service unavailable"})"}}, 1,
       kExitMtdFailed, {"open periods could not be read", "SERVER_ERROR", "nothing was sent"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Company company;
    FakeHmrc hmrc;
    // Queued in the order of the calls: first the answer about open periods, then, where the row
    // has one, the answer to the POST.
    for (const testing::FakeReply& reply : c.replies) hmrc.Answer(reply.status, reply.body);
    const CommandRun run = RunCommand(Submit(), hmrc);
    EXPECT_EQ(run.status, c.exit) << run.err;
    EXPECT_EQ(hmrc.calls.size(), c.calls);
    for (const std::string& text : c.said) EXPECT_NE(run.err.find(text), std::string::npos) << text << "\n" << run.err;
    EXPECT_FALSE(platform::FileExists(company.home.File(kFiledFile)));
  }
}

TEST(MtdSubmitVat, TheTerminalsAnswerDecides) {
  struct Case {
    const char* answer;
    int exit;
    std::size_t calls;
  };
  // Anything but a yes declines, including a bare Enter and the end of input, which is the empty
  // string. A declined run still shows one call, because the open periods are read before the
  // question is put.
  const Case cases[] = {{"yes\n", 0, 2}, {"Y\n", 0, 2}, {"no\n", kExitDeclined, 1}, {"\n", kExitDeclined, 1},
                        {"", kExitDeclined, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.answer);
    Company company;
    FakeHmrc hmrc;
    AnswerOpenPeriods(hmrc);
    hmrc.Answer(201, testing::kReceiptBody);
    MtdVatRequest request = Submit();
    request.yes = false;
    // Standing in for the terminal, this stream makes the command ask; with a null pointer it
    // would refuse instead.
    std::istringstream terminal(c.answer);
    const CommandRun run = RunCommand(request, hmrc, &terminal);
    EXPECT_EQ(run.status, c.exit) << run.err;
    EXPECT_EQ(hmrc.calls.size(), c.calls);
    EXPECT_NE(run.out.find("Type yes to send it"), std::string::npos);
    // The question comes after the boxes and the declaration.
    EXPECT_LT(run.out.find("prosecution."), run.out.find("Type yes"));
    // The record of filed periods exists exactly when the command ended with 0.
    EXPECT_EQ(platform::FileExists(company.home.File(kFiledFile)), c.exit == 0);
  }
}

TEST(MtdSubmitVat, APeriodOfOtherMonthsIsSaidBeforeTheQuestion) {
  Company company;
  FakeHmrc hmrc;
  // HMRC's period runs to the end of June while the pages stop at the end of May. This is a note
  // and not a refusal: the user may still go on. No answer to a POST is queued, as the terminal
  // says no.
  hmrc.Answer(200, ObligationsBody({{"25A1", "2025-04-01", "2025-06-30", "2025-08-07", "O"}}));
  MtdVatRequest request = Submit();
  request.yes = false;
  std::istringstream terminal("no\n");
  const CommandRun run = RunCommand(request, hmrc, &terminal);
  EXPECT_EQ(run.status, kExitDeclined);
  EXPECT_NE(run.out.find("Note: Period 25A1 runs 01.04.2025 to 30.06.2025: the pages are 01.04.2025 to 31.05.2025"),
            std::string::npos)
      << run.out;
  EXPECT_LT(run.out.find("Note: "), run.out.find("Type yes"));
}

TEST(MtdVatOptions, TheCommandLineIsCheckedBeforeAnythingRuns) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    int company;
    ReportRequest report;
    std::string error;  // "" = accepted
  };
  // 1 January 2025 to 2 January 2026 is 365 + 2 = 367 days, both ends counted, one more than
  // allowed. The selection, key and format come in through the report options, which is why those
  // rows fill in a ReportRequest and not `args`.
  const Case cases[] = {
      {"obligations", {"--mtd-obligations"}, 1, {}, ""},
      {"dates and status", {"--mtd-obligations", "--from", "2025-04-01", "--to", "2026-03-31", "--status", "F"}, 1,
       {}, ""},
      {"csv", {"--mtd-obligations"}, 1, {.format = "csv"}, ""},
      {"submit", {"--mtd-submit-vat", "--yes"}, 1, {.selection = "2", .periodKey = "25A2"}, ""},
      {"no company", {"--mtd-obligations"}, 0, {}, "--mtd-obligations needs --company N"},
      {"two commands", {"--mtd-obligations", "--mtd-submit-vat"}, 1, {}, "are two commands"},
      {"from alone", {"--mtd-obligations", "--from", "2025-04-01"}, 1, {}, "--from and --to go together"},
      {"a bad date", {"--mtd-obligations", "--from", "2025-02-30", "--to", "2025-03-31"}, 1, {},
       "--from needs a date"},
      {"from after to", {"--mtd-obligations", "--from", "2025-05-01", "--to", "2025-04-01"}, 1, {},
       "--from is after --to"},
      {"367 days", {"--mtd-obligations", "--from", "2025-01-01", "--to", "2026-01-02"}, 1, {}, "at most 366 days"},
      {"a status X", {"--mtd-obligations", "--status", "X"}, 1, {}, "--status needs O or F"},
      {"pdf", {"--mtd-obligations"}, 1, {.format = "pdf"}, "written as: text csv"},
      {"yes with obligations", {"--mtd-obligations", "--yes"}, 1, {}, "takes --from, --to"},
      {"with a report", {"--mtd-obligations"}, 1, {.name = "vat"}, "runs on its own"},
      {"no selection", {"--mtd-submit-vat"}, 1, {.periodKey = "25A1"}, "needs --selection K"},
      {"selection 14", {"--mtd-submit-vat"}, 1, {.selection = "14", .periodKey = "25A1"}, "needs --selection K"},
      {"no key", {"--mtd-submit-vat"}, 1, {.selection = "1"}, "needs --period-key KEY"},
      {"a small letter", {"--mtd-submit-vat"}, 1, {.selection = "1", .periodKey = "25a1"}, "needs --period-key KEY"},
      {"dates with submit", {"--mtd-submit-vat", "--from", "2025-04-01", "--to", "2025-06-30"}, 1,
       {.selection = "1", .periodKey = "25A1"}, "takes --selection K"},
      {"--yes alone", {"--yes"}, 1, {}, "go with --mtd-obligations or --mtd-submit-vat"},
      {"a value missing", {"--mtd-obligations", "--from"}, 1, {}, "--from needs a value"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> args = {"cashbook"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    MtdVatRequest request;
    // A copy, because FinishMtdVatOptions changes it: it moves the values over to the VAT request.
    ReportRequest report = c.report;
    Status status;
    // Stops at the first refusal, so `status` keeps the text the user would see. The parser moves
    // `i` on over each value it takes.
    for (int i = 1; i < static_cast<int>(argv.size()) && status.ok(); ++i) {
      const std::string argument = argv[static_cast<std::size_t>(i)];
      status = ParseMtdVatArgument(static_cast<int>(argv.size()), argv.data(), i, request);
      // Guards the table itself: an option the parser does not know would end the loop with an
      // error that has nothing to do with what the row is about.
      ASSERT_NE(status.text(), "unknown argument " + argument) << "not taken: " << argument;
    }
    if (status.ok()) status = FinishMtdVatOptions(request, report, c.company);
    if (c.error.empty()) {
      EXPECT_TRUE(status.ok()) << status.text();
      // An accepted command leaves the report options empty again, with the format back at "text"
      // even in the csv row. Otherwise main could take them for options of a report.
      EXPECT_EQ(report.selection, "") << "taken from the report options";
      EXPECT_EQ(report.format, "text");
    } else {
      EXPECT_FALSE(status.ok());
      EXPECT_NE(status.text().find(c.error), std::string::npos) << status.text();
    }
  }
}

// Each Making Tax Digital parser takes its own options only: another
// command's option, or a value missing at the end, is refused by name.
TEST(MtdVatOptions, EachParserRefusesWhatIsNotItsOwn) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    std::string error;
  };
  // Each option stands last, without its value. Its owner therefore answers "needs a value", and
  // the other parsers must answer "unknown argument", the words by which a caller knows to try the
  // next parser.
  const std::vector<Row> rows = {
      {"a report option", {"--report"}, "unknown argument --report"},
      {"an income tax option", {"--nino"}, "unknown argument --nino"},
      {"the shared port", {"--mtd-port"}, "unknown argument --mtd-port"},
  };
  using Parser = std::function<Status(int, char**, int&)>;
  MtdVatRequest vat;
  itsa::Options itsaOptions;
  MtdCommandLine shared;
  // Wrapped to one signature because each parser fills a different type. `i` is passed on by
  // reference, as the parsers advance it themselves.
  const std::vector<std::pair<const char*, Parser>> parsers = {
      {"VAT", [&](int argc, char** argv, int& i) { return ParseMtdVatArgument(argc, argv, i, vat); }},
      {"income tax", [&](int argc, char** argv, int& i) { return itsa::ParseOption(argc, argv, i, itsaOptions); }},
      {"shared", [&](int argc, char** argv, int& i) { return ParseMtdOption(argc, argv, i, shared); }},
  };
  for (const auto& [parserName, parse] : parsers) {
    for (const Row& row : rows) {
      std::vector<std::string> args = {"cashbook"};
      args.insert(args.end(), row.args.begin(), row.args.end());
      std::vector<char*> argv;
      for (std::string& arg : args) argv.push_back(arg.data());
      int i = 1;
      const Status status = parse(static_cast<int>(argv.size()), argv.data(), i);
      // Two of the nine pairs are a parser with its own option: income tax with --nino and shared
      // with --mtd-port. The VAT parser owns none of the three, so it must refuse each row as
      // unknown.
      const bool own = (std::string(parserName) == "income tax" && row.args[0] == "--nino") ||
                       (std::string(parserName) == "shared" && row.args[0] == "--mtd-port");
      if (own) {
        EXPECT_EQ(status.text(), row.args[0] + " needs a value") << parserName << ", " << row.name;
      } else {
        EXPECT_EQ(status.text(), row.error) << parserName << ", " << row.name;
      }
      EXPECT_FALSE(status.ok()) << parserName << ", " << row.name;
    }
  }
}

}  // namespace
}  // namespace cashbook
