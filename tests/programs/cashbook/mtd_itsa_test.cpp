// The income tax update from the command line: the options checked, the
// body checked against the API's request schema, the request made (path,
// media type, body) through a fake connection, --dry-run that opens none,
// the business list, and the report of the same figures.
#include "programs/cashbook/mtd_itsa_commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "common/itsa_categories.h"
#include "platform/control.h"
#include "programs/cashbook/batch_reports.h"
#include "tests/common/itsa_fixture.h"
#include "tests/support/program_harness.h"

namespace cashbook::itsa {
namespace {

using nlohmann::json;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// A connection that keeps the calls it is given and answers each with the
// next canned reply (an error status when `fail` says so).
class FakeConnection : public mtd::Connection {
 public:
  // Lives outside the connection because the opener hands each connection over in a unique_ptr,
  // which the command may destroy before it returns. The fixture owns this struct, so a test can
  // still read the calls once the command has ended.
  struct Shared {
    std::vector<mtd::ApiCall> calls;
    std::vector<mtd::ApiReply> replies;
    // Returned by each Send. Left as constructed it counts as success, which the sending tests
    // rely on; set to an error it makes the call fail even when a reply is queued.
    Status failure;
  };
  explicit FakeConnection(Shared& shared) : shared_(shared) {}
  // The call is recorded first, so a test also sees a call that goes on to fail. Replies are taken
  // from the front, one per call; with none queued, `reply` stays as the caller passed it.
  Status Send(const mtd::ApiCall& call, mtd::ApiReply& reply) override {
    shared_.calls.push_back(call);
    if (!shared_.replies.empty()) {
      reply = shared_.replies.front();
      shared_.replies.erase(shared_.replies.begin());
    }
    return shared_.failure;
  }

 private:
  Shared& shared_;
};

struct Outcome {
  int status = 0;
  std::string out;
  std::string err;
  int opened = 0;  // connections opened
};

class ItsaCommand : public ::testing::Test {
 protected:
  // Each test gets its own installation with one trader as company 1. An ASSERT that fails here
  // ends the test before its body runs, so no test works on books that are half written.
  void SetUp() override {
    BuildTrader(book_, true);
    const Status written = WriteInstallation(home_.path(), {book_});
    ASSERT_TRUE(written) << written.text();
    // The last field is the allowable share in per cent. The trader's 22.34 on MOT gives 17.87
    // allowable (80% is 17.872) and leaves 4.47 disallowable, the amounts the tests below look
    // for.
    WriteFileBytes(home_.File("DATA/ITSACATSOLE"), "MOT carVanTravelExpenses 80\n");
  }

  // A complete update that is accepted as it stands, so a test changes just the field it is about.
  // For 2026-27, quarter 1 ends on 5 July 2026 and quarter 2 on 5 October 2026.
  Options Update(const std::string& quarter = "1") {
    Options options;
    options.command = Command::kUpdate;
    options.taxYear = "2026-27";
    options.quarter = quarter;
    options.nino = "QQ123456C";
    options.businessId = "XAIS12345678901";
    return options;
  }

  // Runs the command in this process for company 1. The opener counts how often it is asked for a
  // connection, which lets a test tell "no connection was opened" from "one was opened but nothing
  // was sent".
  Outcome Run(const Options& options) {
    std::ostringstream out, err;
    Outcome outcome;
    outcome.status = RunCommand(options, 1, out, err, [&](std::unique_ptr<mtd::Connection>& connection) {
      ++outcome.opened;
      connection = std::make_unique<FakeConnection>(api_);
      return Status::Ok();
    });
    outcome.out = out.str();
    outcome.err = err.str();
    return outcome;
  }

  testing::TempInstallation home_;
  CompanyBook book_;
  FakeConnection::Shared api_;
};

TEST_F(ItsaCommand, SendsTheCumulativeSummaryAndRecordsIt) {
  // Status 204 with an empty body: success is told by the status alone, and the third field is the
  // correlation id that must turn up both in the printed line and in the record kept on disk.
  api_.replies.push_back({204, "", "c0ffee-1"});
  const Outcome sent = Run(Update());
  ASSERT_EQ(sent.status, platform::kExitNormal) << sent.err;
  ASSERT_EQ(api_.calls.size(), 1u);
  const mtd::ApiCall& call = api_.calls[0];
  EXPECT_EQ(call.method, "PUT");
  EXPECT_EQ(call.path, "/individuals/business/self-employment/QQ123456C/XAIS12345678901/cumulative/2026-27");
  EXPECT_EQ(call.accept, "application/vnd.hmrc.5.0+json");
  const json body = json::parse(call.body);
  // The period starts with the tax year on 6 April; a later quarter moves the end date on, because
  // the figures are cumulative.
  EXPECT_EQ(body["periodDates"]["periodStartDate"], "2026-04-06");
  EXPECT_EQ(body["periodDates"]["periodEndDate"], "2026-07-05");
  EXPECT_DOUBLE_EQ(body["periodIncome"]["turnover"].get<double>(), 85.00);
  EXPECT_DOUBLE_EQ(body["periodIncome"]["other"].get<double>(), 0.37);
  EXPECT_DOUBLE_EQ(body["periodExpenses"]["costOfGoods"].get<double>(), 40.00);
  // The expense goes out whole, 22.34, and its disallowable part, 4.47, is repeated in the second
  // object. The two are not netted: 17.87 appears nowhere in these checks of the body.
  EXPECT_DOUBLE_EQ(body["periodExpenses"]["carVanTravelExpenses"].get<double>(), 22.34);
  EXPECT_DOUBLE_EQ(body["periodDisallowableExpenses"]["carVanTravelExpensesDisallowable"].get<double>(), 4.47);
  // Both objects carry fifteen fields, so the categories of the update are named even where this
  // trader has little to put in them.
  EXPECT_EQ(body["periodExpenses"].size(), 15u);
  EXPECT_EQ(body["periodDisallowableExpenses"].size(), 15u);
  // The body that was really sent goes through the same validator that the schema test below feeds
  // by hand, so the builder and the validator cannot drift apart unnoticed.
  EXPECT_TRUE(ValidateCumulativeSummary(call.body).ok());
  EXPECT_NE(sent.out.find("sent for business XAIS12345678901; correlation id c0ffee-1"), std::string::npos)
      << sent.out;
  const std::string record = ReadFileBytes(home_.File("DATA/ITSASENTSOLE"));
  // The match begins with a blank, so what stands before the tax year on the line is not compared.
  // The newline at the end shows that the correlation id closes the line.
  EXPECT_NE(record.find(" 2026-27 1 2026-04-06 2026-07-05 XAIS12345678901 c0ffee-1\n"), std::string::npos)
      << record;
}

TEST_F(ItsaCommand, DryRunWritesTheBodyAndOpensNoConnection) {
  Options options = Update("2");
  options.dryRun = true;
  const Outcome toStdout = Run(options);
  ASSERT_EQ(toStdout.status, platform::kExitNormal) << toStdout.err;
  EXPECT_EQ(toStdout.opened, 0);
  EXPECT_TRUE(api_.calls.empty());
  // The whole of standard output must parse as JSON: one extra line of text in a dry run would
  // make the parse throw. That is what lets a user pipe the output on.
  EXPECT_EQ(json::parse(toStdout.out)["periodDates"]["periodEndDate"], "2026-10-05");

  // The same options with a file named: the file must hold exactly the bytes that went to standard
  // output before. Neither run may leave a record of sending, which the last check covers for
  // both.
  options.output = home_.File("body.json");
  const Outcome toFile = Run(options);
  ASSERT_EQ(toFile.status, platform::kExitNormal) << toFile.err;
  EXPECT_EQ(toFile.opened, 0);
  EXPECT_EQ(ReadFileBytes(options.output), toStdout.out);
  EXPECT_FALSE(std::filesystem::exists(home_.File("DATA/ITSASENTSOLE")));
}

TEST_F(ItsaCommand, FiguresOutsideTheSchemaAreNotSent) {
  // Refunds to customers beyond the sales: a turnover below 0.
  CompanyBook book;
  BuildTrader(book, true);
  // Amounts are in pence and dates are yymmdd, so this is a payment of 5,000.00 on 1 June 2026,
  // inside quarter 1. Set against sales of 85.00 it gives a turnover of 85.00 - 5,000.00 =
  // -4,915.00.
  PostEntry(book, 1, Entry(1, 'P', 260601, 500000, 0, 10, 1));
  ASSERT_TRUE(WriteInstallation(home_.path(), {book}));
  const Outcome refused = Run(Update());
  EXPECT_EQ(refused.status, kExitRefusedFigures);
  EXPECT_NE(refused.err.find("not sent: periodIncome.turnover is -4915.00"), std::string::npos) << refused.err;
  // The figures are checked before the opener is called, so a refusal costs no sign-in and no
  // request.
  EXPECT_EQ(refused.opened, 0);
  EXPECT_TRUE(api_.calls.empty());
}

TEST_F(ItsaCommand, TheApiRefusingIsReportedAndNothingRecorded) {
  // No reply is queued: the failure comes back as the Status of Send, whose text the command must
  // pass on after "not sent: ".
  api_.failure = Status::Error("HTTP 400 RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED: An empty or non-matching body");
  const Outcome refused = Run(Update());
  EXPECT_EQ(refused.status, kExitNotSent);
  EXPECT_NE(refused.err.find("not sent: HTTP 400 RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED"), std::string::npos)
      << refused.err;
  EXPECT_FALSE(std::filesystem::exists(home_.File("DATA/ITSASENTSOLE")));
}

TEST_F(ItsaCommand, ListsTheBusinesses) {
  // The second business has no tradingName on purpose. It must still be listed, with its last
  // column empty, so its line ends in the two blanks that separate the columns.
  api_.replies.push_back({200,
                          R"({"listOfBusinesses":[{"typeOfBusiness":"self-employment","businessId":"XAIS12345678910",)"
                          R"("tradingName":"Sole Trading"},{"typeOfBusiness":"uk-property","businessId":"XPIS12345678901"}]})",
                          "c1"});
  Options options;
  options.command = Command::kBusinesses;
  options.nino = "QQ123456C";
  const Outcome listed = Run(options);
  ASSERT_EQ(listed.status, platform::kExitNormal) << listed.err;
  ASSERT_EQ(api_.calls.size(), 1u);
  EXPECT_EQ(api_.calls[0].method, "GET");
  EXPECT_EQ(api_.calls[0].path, "/individuals/business/details/QQ123456C/list");
  // This request names version 1.0 of its API where the update names 5.0: the version belongs to
  // each request and is not shared between them.
  EXPECT_EQ(api_.calls[0].accept, "application/vnd.hmrc.1.0+json");
  EXPECT_TRUE(api_.calls[0].body.empty());
  EXPECT_NE(listed.out.find("self-employment          XAIS12345678910  Sole Trading\n"), std::string::npos)
      << listed.out;
  EXPECT_NE(listed.out.find("uk-property              XPIS12345678901  \n"), std::string::npos) << listed.out;

  std::vector<Business> businesses;
  // Text that is not JSON is an error, but an object without the list is taken as no businesses. A
  // caller must therefore expect an empty list after success.
  EXPECT_FALSE(ParseBusinessList("not json", businesses).ok());
  ASSERT_TRUE(ParseBusinessList("{}", businesses).ok());
  EXPECT_TRUE(businesses.empty());
}

TEST_F(ItsaCommand, ReportGivesTheSameFigures) {
  ReportRequest request;
  request.name = "itsa";
  request.company = 1;
  request.taxYear = "2026-27";
  request.quarter = "1";
  std::ostringstream out, err;
  // The report takes no connection. It must agree with the update: turnover 85.00, and for MOT
  // 22.34 split into 17.87 and 4.47, which add up to the whole again.
  ASSERT_EQ(RunReportCommand(request, out, err), platform::kExitNormal) << err.str();
  const std::string text = out.str();
  EXPECT_NE(text.find("INCOME TAX UPDATE 2026-27 QUARTER 1"), std::string::npos) << text;
  EXPECT_NE(text.find("(Entries dated 06.04.2026 to 05.07.2026, net of VAT)"), std::string::npos) << text;
  EXPECT_NE(text.find("Turnover                                          85.00       85.00         0.00"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("  MOT Motor                            80%        22.34       17.87         4.47"),
            std::string::npos)
      << text;
  // The capital account is listed with a single amount and no percentage or split, unlike the MOT
  // line, so a reader can see that the 500.00 was found.
  EXPECT_NE(text.find("  CAP Capital                                    500.00"), std::string::npos) << text;

  request.format = "csv";
  std::ostringstream csv, csvErr;
  ASSERT_EQ(RunReportCommand(request, csv, csvErr), platform::kExitNormal) << csvErr.str();
  // CSV rows share one layout: an account row fills in the account code, its name and the
  // percentage, while a category row leaves the code and the percentage empty. Lines end in CR LF.
  EXPECT_NE(csv.str().find("account,carVanTravelExpenses,MOT,Motor,80,22.34,17.87,4.47\r\n"), std::string::npos)
      << csv.str();
  EXPECT_NE(csv.str().find("category,turnover,,Turnover,,85.00,85.00,0.00\r\n"), std::string::npos) << csv.str();
}

// Bodies the schema refuses, each with the words of its refusal.
TEST(ItsaSchema, RefusesWhatTheApiWouldRefuse) {
  // One member without the outer braces, so that a row can close the object straight after it or
  // add another member. Rows about amounts thus have good dates and can fail only for the reason
  // they name.
  const std::string dates = R"("periodDates":{"periodStartDate":"2026-04-06","periodEndDate":"2026-07-05"})";
  struct Case {
    const char* name;
    std::string body;
    const char* reason;  // "" = accepted
  };
  // The limits are tested close to the edge: 1.005 has one decimal too many, 100000000000 is a
  // penny above the highest amount, and the start date lies one day after the end. The sign
  // depends on the field: consolidatedExpenses takes -12.5, while periodIncome.other refuses
  // -0.01.
  const Case cases[] = {
      {"dates only", "{" + dates + "}", ""},
      {"consolidated", "{" + dates + R"(,"periodExpenses":{"consolidatedExpenses":-12.5}})", ""},
      {"not json", "{", "not valid JSON"},
      {"no dates", R"({"periodIncome":{"turnover":1}})", "periodDates is missing"},
      {"bad date", R"({"periodDates":{"periodStartDate":"2026-02-30","periodEndDate":"2026-07-05"}})",
       "periodStartDate is not a date"},
      {"start after end", R"({"periodDates":{"periodStartDate":"2026-07-06","periodEndDate":"2026-07-05"}})",
       "lies after"},
      {"unknown top field", "{" + dates + R"(,"periodAdjustments":{}})", "no field periodAdjustments"},
      {"unknown expense", "{" + dates + R"(,"periodExpenses":{"drawings":1}})", "periodExpenses has no field drawings"},
      {"three decimals", "{" + dates + R"(,"periodIncome":{"turnover":1.005}})", "more than two decimals"},
      {"negative turnover", "{" + dates + R"(,"periodIncome":{"other":-0.01}})", "periodIncome.other is -0.01"},
      {"too large", "{" + dates + R"(,"periodExpenses":{"adminCosts":100000000000}})",
       "the API takes -99999999999.99 to 99999999999.99"},
      {"string amount", "{" + dates + R"(,"periodExpenses":{"adminCosts":"12.00"}})", "is not a number"},
      {"empty object", "{" + dates + R"(,"periodIncome":{}})", "periodIncome has no fields"},
      {"consolidated beside categories", "{" + dates + R"(,"periodExpenses":{"consolidatedExpenses":1,"adminCosts":1}})",
       "cannot stand beside the expense categories"},
      {"disallowable beside consolidated",
       "{" + dates + R"(,"periodExpenses":{"consolidatedExpenses":1},"periodDisallowableExpenses":{"adminCostsDisallowable":1}})",
       "cannot stand beside periodExpenses.consolidatedExpenses"},
      {"negative subcontractors disallowable",
       "{" + dates + R"(,"periodDisallowableExpenses":{"paymentsToSubcontractorsDisallowable":-1}})",
       "paymentsToSubcontractorsDisallowable is -1.00"},
  };
  for (const Case& row : cases) {
    const Status checked = ValidateCumulativeSummary(row.body);
    // Looks at the first character because `reason` is a plain pointer; comparing it with "" would
    // compare addresses, not text.
    if (*row.reason == '\0') {
      EXPECT_TRUE(checked.ok()) << row.name << ": " << checked.text();
    } else {
      ASSERT_FALSE(checked.ok()) << row.name;
      EXPECT_NE(checked.text().find(row.reason), std::string::npos) << row.name << ": " << checked.text();
    }
  }
}

// The options as main gives them: ParseOption over an argument list,
// then FinishOptions.
std::string OptionError(std::vector<std::string> arguments, bool report = false) {
  // The program name takes place 0, as in a real argv, and must go in before the pointers are
  // collected: an insert can move the strings and leave earlier pointers dangling. The vector is
  // passed by value because argv needs characters that may be written to.
  arguments.insert(arguments.begin(), "cashbook");
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  Options options;
  ReportRequest request;
  if (report) request.name = "itsa";
  for (int i = 1; i < static_cast<int>(argv.size()); ++i) {
    // Copied before the call because ParseOption takes `i` by reference and steps over the
    // option's value; afterwards argv[i] may no longer be the option's name.
    const std::string argument = argv[static_cast<std::size_t>(i)];
    if (const Status parsed = ParseOption(static_cast<int>(argv.size()), argv.data(), i, options); !parsed) {
      // Plays the part of the report options, which own --output: the income tax parser does not
      // know it, so the value goes to the request, where FinishOptions finds it. A row that uses
      // --output has to give a value after it.
      if (argument == "--output" && parsed.text() == "unknown argument --output") {
        request.output = argv[static_cast<std::size_t>(++i)];
        continue;
      }
      return parsed.text();
    }
  }
  // Reached when each option is good by itself. Here the options are checked against one another
  // and against the report's name, with company 1 chosen.
  if (const Status finished = FinishOptions(options, request, 1); !finished) return finished.text();
  return "";
}

TEST(ItsaOptions, CheckedBeforeAnythingIsRead) {
  const std::vector<std::string> update = {"--mtd-itsa-update", "--tax-year", "2026-27", "--quarter", "1",
                                           "--nino", "QQ123456C", "--business-id", "XAIS12345678901"};
  // Appends to an update that is valid, so a row that repeats an option puts a second value behind
  // the good one. That such a row is refused shows that the later value is checked too.
  auto with = [&](std::vector<std::string> more) {
    std::vector<std::string> all = update;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  EXPECT_EQ(OptionError(update), "");
  EXPECT_EQ(OptionError(with({"--dry-run", "--output", "body.json", "--calendar-quarters"})), "");
  // The number is accepted in small letters as well.
  EXPECT_EQ(OptionError({"--mtd-businesses", "--nino", "qq123456c"}), "");
  // Without an update command these two options are valid because the report is named; the refused
  // row below gives --tax-year without either.
  EXPECT_EQ(OptionError({"--tax-year", "2026-27", "--quarter", "4"}, true), "");
  struct Case {
    std::vector<std::string> arguments;
    const char* reason;
  };
  // Each row departs from an accepted command line in one respect. QQ123456E differs from the good
  // number in its last letter alone, and 2026-28 names years that do not follow each other.
  const Case cases[] = {
      {with({"--tax-year", "2026-28"}), "--tax-year needs a tax year"},
      {with({"--quarter", "5"}), "--quarter needs a quarter from 1 to 4"},
      {with({"--nino", "QQ123456E"}), "needs --nino and a National Insurance number"},
      {with({"--business-id", "XAIS123"}), "needs --business-id"},
      {with({"--output", "body.json"}), "--output goes with --dry-run"},
      {with({"--mtd-businesses"}), "cannot be given together"},
      {{"--mtd-itsa-update", "--nino", "QQ123456C", "--business-id", "XAIS12345678901"}, "needs --tax-year"},
      {{"--mtd-businesses", "--nino", "QQ123456C", "--quarter", "1"}, "takes only --nino"},
      {{"--tax-year", "2026-27"}, "go with --mtd-itsa-update or --report itsa"},
      {{"--nino", "QQ123456C"}, "go with --mtd-itsa-update or --mtd-businesses"},
      {{"--mtd-itsa-update", "--tax-year"}, "--tax-year needs a value"},
  };
  for (const Case& row : cases) {
    const std::string error = OptionError(row.arguments);
    EXPECT_NE(error.find(row.reason), std::string::npos) << row.reason << ": " << error;
  }
}

}  // namespace
}  // namespace cashbook::itsa

namespace cashbook::itsa {
namespace {

const std::string kBinary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";
// Twelve columns. The rows given to Post must keep this order and leave unused columns empty:
// "01/04/2025,B1,R,Early,,,50.00,,,SAL,," has eleven commas.
const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

// The cashbook binary on an installation of its own.
class ItsaCommandLine : public ::testing::Test {
 protected:
  // Runs through the shell with no terminal on standard input, so a question cannot hang the test.
  // Each run overwrites out.txt and err.txt, so Out and Err speak of the latest command. A program
  // ended by a signal gives -1, which matches no exit status.
  int Command(const std::string& arguments) {
    const std::string command = kBinary + " --home " + scratch_.File("books") + " " + arguments + " >" +
                                scratch_.File("out.txt") + " 2>" + scratch_.File("err.txt") + " </dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Replaces the whole entries file, so a second call posts its own rows and not the earlier ones
  // again.
  int Post(const std::string& rows) {
    WriteFileBytes(scratch_.File("entries.csv"), kHeader + rows);
    return Command("--company 1 --post " + scratch_.File("entries.csv"));
  }
  std::string Out() const { return ReadFileBytes(scratch_.File("out.txt")); }
  std::string Err() const { return ReadFileBytes(scratch_.File("err.txt")); }

  testing::TempInstallation scratch_;
};

// A trader whose financial year is the calendar year: the tax year
// 2025-26 runs over the year 2025, closed, and the current year 2026.
TEST_F(ItsaCommandLine, ATaxYearOverAClosedYearReadsItsBackup) {
  ASSERT_EQ(Command("--new-company JANY --name 'January Trader' --bank Current=0 --year-start 2025-01"),
            platform::kExitNormal)
      << Err();
  // The first receipt is dated five days before 6 April 2025 and so belongs to the tax year
  // before. Its 50.00 must be missing from the 690.00 expected below.
  ASSERT_EQ(Post("01/04/2025,B1,R,Early,,,50.00,,,SAL,,\n"
                 "10/05/2025,B1,R,Customer,,,600.00,,,SAL,,\n"
                 "12/05/2025,B1,P,Garage,,,100.00,,,MOT,,\n"),
            platform::kExitNormal)
      << Err();
  WriteFileBytes(scratch_.File("keys.txt"), "YYY{Screen}x");
  // The year end has to run between the two postings: it closes 2025 into a backup and makes 2026
  // the current year, to which the next rows belong. Success is read from the saved screens, not
  // from the exit status.
  Command("--run YEAREND --company 1 --date 2026-01-20 --headless --keys " + scratch_.File("keys.txt") +
          " --screen-out " + scratch_.File("screens.txt"));
  ASSERT_NE(ReadFileBytes(scratch_.File("screens.txt")).find("The year end is complete."), std::string::npos);
  // The February receipt still counts for 2025-26, whose last day is 5 April 2026; the one of 10
  // April falls into 2026-27.
  ASSERT_EQ(Post("20/02/2026,B1,R,Customer,,,90.00,,,SAL,,\n"
                 "10/04/2026,B1,R,Later,,,1000.00,,,SAL,,\n"),
            platform::kExitNormal)
      << Err();

  // Quarter 4 covers the whole tax year, so both sources are needed: 600.00 from the closed year's
  // backup and 90.00 from the current books make 690.00. The test writes no category file, so
  // MOT's 80% comes from the package.
  ASSERT_EQ(Command("--company 1 --report itsa --tax-year 2025-26 --quarter 4 --format csv"), platform::kExitNormal)
      << Err();
  EXPECT_NE(Out().find("account,turnover,SAL,Sales - Standard Rate,,690.00,690.00,0.00\r\n"), std::string::npos)
      << Out();
  EXPECT_NE(Out().find("account,carVanTravelExpenses,MOT,Motor Expenses,80,100.00,80.00,20.00\r\n"),
            std::string::npos)
      << Out();

  const std::string update =
      "--company 1 --mtd-itsa-update --tax-year 2025-26 --quarter 4 --nino QQ123456C --business-id XAIS12345678901";
  ASSERT_EQ(Command(update + " --dry-run --output " + scratch_.File("body.json")), platform::kExitNormal) << Err();
  const json body = json::parse(ReadFileBytes(scratch_.File("body.json")));
  EXPECT_EQ(body["periodDates"]["periodStartDate"], "2025-04-06");
  EXPECT_EQ(body["periodDates"]["periodEndDate"], "2026-04-05");
  EXPECT_DOUBLE_EQ(body["periodIncome"]["turnover"].get<double>(), 690.00);

  // Without a connection nothing is sent and nothing recorded.
  EXPECT_EQ(Command(update), kExitNotSent) << Err();
  EXPECT_NE(Err().find("not sent"), std::string::npos) << Err();
  EXPECT_FALSE(std::filesystem::exists(scratch_.File("books/DATA/ITSASENTJANY")));

  EXPECT_EQ(Command("--company 1 --mtd-itsa-update --tax-year 2025-26 --quarter 4 --nino QQ12 "
                    "--business-id XAIS12345678901"),
            platform::kExitUsage);
  // A report without --quarter is a usage error; the quarter is not filled in with a default.
  EXPECT_EQ(Command("--company 1 --report itsa --tax-year 2025-26"), platform::kExitUsage);

  // A closed year whose backup is damaged gives no figures at all; a
  // quarter of the current year alone does not need it.
  std::string backup;
  // One year end has been run, so one backup is expected here. The loop keeps the last entry it
  // meets, and directory order is unspecified.
  for (const auto& entry : std::filesystem::directory_iterator(scratch_.File("books/BACKUP"))) {
    backup = entry.path().string();
  }
  ASSERT_FALSE(backup.empty());
  std::string tran = ReadFileBytes(backup + "/TRANJANY");
  // XOR with a value other than zero changes the byte whatever it was, and the file keeps its
  // length, so the damage has to be found from the content.
  tran[10] = static_cast<char>(tran[10] ^ 0x55);
  WriteFileBytes(backup + "/TRANJANY", tran);
  EXPECT_EQ(Command(update + " --dry-run"), platform::kExitRuntimeError);
  EXPECT_NE(Err().find("the closed year 2025 cannot be read"), std::string::npos) << Err();
  // No partial output: figures from 2026 alone would look like a complete but smaller update.
  EXPECT_TRUE(Out().empty()) << Out();
  // Quarter 1 of 2026-27 lies wholly in the current year, so the damaged backup does not matter
  // and the 1,000.00 of 10 April is reported.
  ASSERT_EQ(Command("--company 1 --report itsa --tax-year 2026-27 --quarter 1 --format csv"), platform::kExitNormal)
      << Err();
  EXPECT_NE(Out().find("category,turnover,,Turnover,,1000.00,1000.00,0.00\r\n"), std::string::npos) << Out();
}

}  // namespace
}  // namespace cashbook::itsa
