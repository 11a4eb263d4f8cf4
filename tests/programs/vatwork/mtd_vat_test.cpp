// VAT through Making Tax Digital: the API's ranges checked on the body as
// it would be sent, and the screens — H on the VAT return screen and the
// Making Tax Digital screen of the main menu — driven by scripted keys
// against a stand-in for HMRC.
#include "programs/vatwork/mtd_vat.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/shared_state.h"
#include "common/vat_filed.h"
#include "platform/files.h"
#include "programs/cashbook/batch_reports.h"
#include "tests/programs/cashbook/report_fixture.h"
#include "tests/programs/vatwork/fake_mtd_connection.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"

#pragma GCC diagnostic ignored "-Wmissing-field-initializers"

namespace cashbook {
namespace {

using testing::FakeHmrc;
using testing::ObligationsBody;
using testing::ReadFileBytes;

// A body as the VAT return report writes its fields, with one changed.
std::string Body(const std::string& field, const std::string& value) {
  // The standing values agree with each other: Box 3 is 100.00 + 0.50 = 100.50 and Box 5 is 100.50
  // - 40 = 60.5. A change to one of Boxes 1 to 5 alone therefore upsets a sum as well. A `field`
  // that names no entry, such as "", leaves the body as it stands.
  const std::pair<std::string, std::string> fields[] = {
      {"periodKey", "\"25A1\""},       {"vatDueSales", "100.00"},
      {"vatDueAcquisitions", "0.50"},  {"totalVatDue", "100.50"},
      {"vatReclaimedCurrPeriod", "40"}, {"netVatDue", "60.5"},
      {"totalValueSalesExVAT", "500"}, {"totalValuePurchasesExVAT", "200"},
      {"totalValueGoodsSuppliedExVAT", "0"}, {"totalAcquisitionsExVAT", "0"},
      {"finalised", "true"}};
  std::string body = "{";
  for (const auto& [name, standing] : fields) {
    // Anything longer than the opening brace means a field stands before this one, so the comma
    // goes in front and none trails at the end.
    if (body.size() > 1) body += ",";
    // The value goes in raw, so the caller decides its JSON type: 100.00 is a number, while
    // "100.00" with its own quotes is text.
    body += "\"" + name + "\":" + (name == field ? value : standing);
  }
  return body + "}";
}

TEST(SubmissionBody, TheApisRangesAreCheckedOnTheBodyAsSent) {
  struct Case {
    const char* name;
    std::string body;
    std::string problem;  // "" = taken
  };
  // The money fields move together so that Boxes 3 and 5 stay sums.
  const auto money = [](const std::string& sales, const std::string& total, const std::string& net) {
    // Boxes 2 and 4 keep 0.50 and 40, so a consistent set has total = sales + 0.50 and net = total
    // - 40: sales of 99999999999.49 give 99999999999.99 and 99999999959.99. The lengths 20 and 16
    // cover the quoted name, the colon and the standing value; they must change whenever Body's
    // standing amounts do.
    std::string body = Body("vatDueSales", sales);
    body.replace(body.find("\"totalVatDue\":100.50"), 20, "\"totalVatDue\":" + total);
    body.replace(body.find("\"netVatDue\":60.5"), 16, "\"netVatDue\":" + net);
    return body;
  };
  // Each problem is a piece of the expected text, not the whole. Box 5 has a narrower range than
  // Box 1, so the largest sales VAT, itself in range, is still refused for the net it leads to.
  // The total 18446744073709551615 is 2^64 - 1: converted to a signed 64-bit integer it would
  // become -1 and slip into the range.
  const Case cases[] = {
      {"as the report writes it", Body("", ""), ""},
      {"the largest sales VAT", money("9999999999999.49", "9999999999999.99", "9999999999959.99"),
       "netVatDue) 9999999999959.99 is past HMRC's range 0.00 to 99999999999.99"},
      {"sales VAT a penny past", money("10000000000000.00", "10000000000000.50", "10000000000000.50"),
       "Box 1 (vatDueSales) 10000000000000.00 is past HMRC's range -9999999999999.99 to 9999999999999.99"},
      {"the largest net due", money("99999999999.49", "99999999999.99", "99999999959.99"), ""},
      {"negative sales VAT", money("-9999999999999.99", "-9999999999999.49", "9999999999999.49"),
       "netVatDue) 9999999999999.49 is past"},
      {"net due a penny past", money("100000000039.50", "100000000040.00", "100000000000.00"),
       "Box 5 (netVatDue) 100000000000.00 is past HMRC's range 0.00 to 99999999999.99"},
      {"a negative net due", Body("netVatDue", "-60.5"), "Box 5 (netVatDue) -60.50 is past HMRC's range 0.00"},
      {"net due not the difference", Body("netVatDue", "60.49"),
       "Box 5 (netVatDue) is not the difference of Box 3 and Box 4"},
      {"total VAT not the sum", Body("totalVatDue", "100.49"), "Box 3 (totalVatDue) is not Box 1 + Box 2"},
      {"reclaimed past", Body("vatReclaimedCurrPeriod", "-10000000000000"), "Box 4 (vatReclaimedCurrPeriod)"},
      {"the largest sales total", Body("totalValueSalesExVAT", "9999999999999"), ""},
      {"the smallest purchases total", Body("totalValuePurchasesExVAT", "-9999999999999"), ""},
      {"sales total a pound past", Body("totalValueSalesExVAT", "10000000000000"),
       "Box 6 (totalValueSalesExVAT) 10000000000000 is past HMRC's range -9999999999999 to 9999999999999"},
      {"acquisitions a pound below", Body("totalAcquisitionsExVAT", "-10000000000000"), "Box 9"},
      {"a total far past", Body("totalValueGoodsSuppliedExVAT", "18446744073709551615"), "Box 8"},
      {"a total with pence", Body("totalValueSalesExVAT", "500.5"), "Box 6 (totalValueSalesExVAT) is not whole pounds"},
      {"an amount as text", Body("vatDueSales", "\"100.00\""), "Box 1 (vatDueSales) is no amount"},
      {"not finalised", Body("finalised", "false"), "not finalised"},
      {"a bad key", Body("periodKey", "\"25a1\""), "period key"},
      {"no object", "[1]", "no JSON object"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string problem = mtdvat::SubmissionBodyProblem(c.body);
    // A case that should be taken needs its own comparison: find("") matches at 0 in every string,
    // so the search below would pass whatever problem was reported.
    if (c.problem.empty()) {
      EXPECT_EQ(problem, "") << c.body;
    } else {
      EXPECT_NE(problem.find(c.problem), std::string::npos) << problem << "\n" << c.body;
    }
  }
  // The boxes of the books go through the very body the report writes.
  vatreturn::NineBoxes boxes;
  // Boxes 1 to 5 are in pence and 6 to 9 in whole pounds: 2100 is 21.00, but 180 is 180 pounds.
  // Box 5 is 2100 - 5500 = -3400, and the body is still taken because SubmissionJson writes the
  // net as its size, 34.00; a minus sign there would be refused, as in the case above.
  boxes.box1 = 2100;
  boxes.box4 = 5500;
  boxes.box3 = 2100;
  boxes.box5 = -3400;
  boxes.box6 = 180;
  EXPECT_EQ(mtdvat::SubmissionBodyProblem(vatreturn::SubmissionJson(boxes, "25A1")), "");
  // One pound past the largest total of 9999999999999, to show that the range also holds for a
  // body built from boxes.
  boxes.box7 = 10000000000000;
  EXPECT_NE(mtdvat::SubmissionBodyProblem(vatreturn::SubmissionJson(boxes, "25A1")).find("Box 7"), std::string::npos);
}

// ---------------------------------------------------------------------------
// The screens.

constexpr const char* kFiledFile = "DATA/VATFILEDRPT1";

// The report fixture's company, year from April 2025, VAT number
// 123456789; the screens reach `hmrc` until the test ends.
struct ScreenCompany {
  // Declared first, so it is built before the other members and destroyed after them.
  testing::TempInstallation home;
  CompanyBook book;
  // The opener and the sign-in set up below hold pointers into this object, so a ScreenCompany
  // must stay where it was built: neither copied nor moved.
  FakeHmrc hmrc;
  // Holds the company number of each sign-in asked for, not the lines that were shown.
  std::vector<std::string> signInShown;

  ScreenCompany() {
    report_fixture::BuildBook(book);
    CompanyDetails details = GetCompanyDetails(book.company);
    // With the year starting in April 2025, pages 1 and 2 are April and May, so selection 1 covers
    // 01.04.2025 to 31.05.2025. That is the span of period 25A1 in AnswerOpenPeriods, which is why
    // the screen can offer that key.
    details.yearStartYear = 2025;
    details.yearStartMonth = 4;
    details.vatNumber = "123456789";
    details.vatRegistered = true;
    details.vatRegisteredRecorded = true;
    SetCompanyDetails(book.company, details);
    // The details must be set before this, since the programs read the company from the written
    // files and not from `book`. A test that changes `book` later has to write the installation
    // again.
    const Status written = WriteInstallation(home.path(), {book});
    // EXPECT and not ASSERT, because gtest's fatal assertions cannot be used in a constructor.
    EXPECT_TRUE(written) << written.text();
    testing::FreshScreen();
    // A reference to settings that outlive this object; the destructor has to put them back.
    mtdvat::ScreenConnection& screen = mtdvat::ScreenConnectionSettings();
    screen.open = hmrc.Opener();
    // Succeeds at once with no browser or network, after passing two lines through `show` as a
    // real sign-in would, so that a test can look for them on the screen.
    screen.signIn = [this](const mtd::ConnectionOptions& options, const std::function<void(const std::string&)>& show) {
      signInShown.push_back(std::to_string(options.company));
      show("Open this address in your web browser to sign in to HMRC:");
      show("http://127.0.0.1:5123/oauth/authorize?response_type=code&client_id=abc&state=xyz");
      return Status::Ok();
    };
  }
  // Both functions stored in the settings point into this object; left in place, a later test
  // would call into a destroyed one.
  ~ScreenCompany() { mtdvat::ScreenConnectionSettings() = mtdvat::ScreenConnection{}; }

  // Queues one reply, which one request uses up, so a test calls this once for each time the
  // screen asks for the open periods, and in step with its other answers.
  void AnswerOpenPeriods() {
    hmrc.Answer(200, ObligationsBody({{"25A1", "2025-04-01", "2025-05-31", "2025-07-07", "O"},
                                      {"25A2", "2025-06-01", "2025-08-31", "2025-10-07", "O"}}));
  }
};

bool Shows(const std::string& screen, const std::string& text) { return screen.find(text) != std::string::npos; }

TEST(VatReturnScreenToHmrc, HSendsTheReturnAfterTheBoxesAndTheDeclaration) {
  ScreenCompany company;
  testing::PrepareCompany(1, "B");
  // Replies are handed out in the order queued: the open periods for the GET, then the receipt for
  // the POST.
  company.AnswerOpenPeriods();
  company.hmrc.Answer(201, testing::kReceiptBody);
  // The period of the selection's months is offered: Enter takes it.
  const testing::ProgramRun run =
      testing::RunProgram("VATRETN", "{Screen}H{Screen}{Enter}{Screen}Y{Screen}x{Screen}{Esc}");
  // One screen for each {Screen} key: the boxes, the periods, the question, the receipt and the
  // boxes again once x has dismissed the receipt. It is an ASSERT because the indexes below would
  // run past the end if the program stopped early.
  ASSERT_EQ(run.screens.size(), 5u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  EXPECT_TRUE(Shows(run.screens[0], "H To HMRC")) << run.screens[0];
  const std::string& periods = run.screens[1];
  EXPECT_TRUE(Shows(periods, "Open VAT periods at HMRC")) << periods;
  EXPECT_TRUE(Shows(periods, "25A1  01.04.2025 to 31.05.2025  due 07.07.2025")) << periods;
  EXPECT_TRUE(Shows(periods, "25A2  01.06.2025 to 31.08.2025  due 07.10.2025")) << periods;
  EXPECT_TRUE(Shows(periods, "Period key : 25A1")) << periods;
  const std::string& question = run.screens[2];
  EXPECT_TRUE(Shows(question, "Period 25A1  01.04.2025 to 31.05.2025  VAT number 123456789"))
      << question;
  EXPECT_TRUE(Shows(question, "Box 5  Net VAT to reclaim (Box 3 - Box 4)")) << question;
  // Box 3 less Box 4 is 21.00 - 55.00 = -34.00, shown without its sign and with the direction in
  // words.
  EXPECT_TRUE(Shows(question, "34.00  TO RECLAIM")) << question;
  // HMRC's declaration, whole, over the box's last rows.
  EXPECT_TRUE(Shows(question, "When you submit this VAT information you are making a legal")) << question;
  EXPECT_TRUE(Shows(question, "declaration that the information is true and complete. A false")) << question;
  EXPECT_TRUE(Shows(question, "declaration can result in prosecution.")) << question;
  // The answer stands at N, so sending takes a deliberate Y.
  EXPECT_TRUE(Shows(question, "Send this VAT return for 25A1 to HMRC [Y/N] ? N")) << question;
  const std::string& receipt = run.screens[3];
  EXPECT_TRUE(Shows(receipt, "VAT return 25A1 received by HMRC")) << receipt;
  EXPECT_TRUE(Shows(receipt, "Form bundle number : 123456789012")) << receipt;
  EXPECT_TRUE(Shows(receipt, "Charge reference   : XM002610011594")) << receipt;
  EXPECT_TRUE(Shows(receipt, "Return 25A1 sent to HMRC - Press any key")) << receipt;
  EXPECT_TRUE(Shows(run.screens[4], "Box 1  VAT due on sales")) << "the boxes again:\n" << run.screens[4];

  // Exactly one request for the periods and one for the return: showing the boxes, the question
  // and the receipt calls nobody.
  ASSERT_EQ(company.hmrc.calls.size(), 2u);
  EXPECT_EQ(company.hmrc.calls[0].path, "/organisations/vat/123456789/obligations?status=O");
  EXPECT_EQ(company.hmrc.calls[1].path, "/organisations/vat/123456789/returns");
  // The line joins the key to the receipt's processing date, form bundle number, payment indicator
  // and charge reference. The newlines at both ends make the match cover a whole line, so an extra
  // field would fail it.
  const std::string record = ReadFileBytes(company.home.File(kFiledFile));
  EXPECT_NE(record.find("\nSENT 25A1 2025-07-20T10:12:33.000Z 123456789012 BANK XM002610011594\n"),
            std::string::npos)
      << record;

  // Sent: H again asks HMRC, but the key is refused before any POST.
  company.AnswerOpenPeriods();
  const testing::ProgramRun again = testing::RunProgram("VATRETN", "H{Enter}{Screen}x{Esc}");
  ASSERT_EQ(again.screens.size(), 1u) << again.finalScreen;
  EXPECT_TRUE(Shows(again.screens[0], "Period 25A1 was sent to HMRC on ")) << again.screens[0];
  // Two calls from the first run and one GET from this one.
  EXPECT_EQ(company.hmrc.calls.size(), 3u);
  EXPECT_EQ(company.hmrc.calls[2].method, "GET");

  // What was sent is the VAT return report's JSON, byte for byte.
  std::ostringstream json;
  std::ostringstream err;
  // Without markFiled the report still writes its JSON, although 25A1 is already recorded as sent.
  ASSERT_EQ(RunReportCommand({.name = "vat-return", .format = "json", .company = 1, .selection = "1",
                              .periodKey = "25A1"},
                             json, err),
            0)
      << err.str();
  EXPECT_EQ(company.hmrc.calls[1].body, json.str());
}

TEST(VatReturnScreenToHmrc, NothingIsSentOrMarkedUnlessYAndHmrcTakesIt) {
  struct Case {
    const char* name;
    std::string keys;
    std::vector<testing::FakeReply> after;  // the answers after the open periods
    std::size_t calls;
    std::string said;
  };
  // `calls` counts requests of both kinds: 1 is the list of periods alone, 2 means the return was
  // posted too. A typed key takes the place of the offered 25A1, and 25A3 is turned down from the
  // list already fetched, without a further request.
  const Case cases[] = {
      {"N at the question", "H{Enter}N{Screen}x{Esc}", {}, 1, "Nothing was sent"},
      {"Escape at the key", "H{Esc}{Screen}{Esc}", {}, 1, "S Selection  P Print"},
      {"a key not open", "H25A3{Enter}{Screen}{Esc}{Esc}", {}, 1, "HMRC lists no open period 25A3"},
      {"HMRC's duplicate answer",
       "H{Enter}Y{Screen}x{Esc}",
       {{403, R"({"code":"DUPLICATE_SUBMISSION","message":"The VAT return was already submitted for the given period."})"}},
       2, "DUPLICATE_SUBMISSION"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Built anew for each case, so that the call count and the filed record start empty.
    ScreenCompany company;
    testing::PrepareCompany(1, "B");
    company.AnswerOpenPeriods();
    for (const testing::FakeReply& reply : c.after) company.hmrc.Answer(reply.status, reply.body);
    const testing::ProgramRun run = testing::RunProgram("VATRETN", c.keys);
    ASSERT_EQ(run.screens.size(), 1u) << run.finalScreen;
    EXPECT_TRUE(Shows(run.screens[0], c.said)) << run.screens[0];
    EXPECT_EQ(company.hmrc.calls.size(), c.calls);
    // This holds for the duplicate answer too: a POST that HMRC refuses leaves no record behind.
    EXPECT_FALSE(platform::FileExists(company.home.File(kFiledFile)));
  }
}

TEST(VatReturnScreenToHmrc, ACompanyWithoutAVatNumberIsToldBeforeAnyRequest) {
  ScreenCompany company;
  CompanyDetails details = GetCompanyDetails(company.book.company);
  details.vatNumber = "";
  SetCompanyDetails(company.book.company, details);
  // The constructor has already written the company with its number, so the change must be written
  // again to reach the program.
  ASSERT_TRUE(WriteInstallation(company.home.path(), {company.book}).ok());
  testing::PrepareCompany(1, "B");
  const testing::ProgramRun run = testing::RunProgram("VATRETN", "H{Screen}x{Esc}");
  ASSERT_EQ(run.screens.size(), 1u) << run.finalScreen;
  EXPECT_TRUE(Shows(run.screens[0], "VAT registration number is not recorded")) << run.screens[0];
  // Stricter than finding no calls: the number is checked before a connection is even opened. No
  // replies are queued either, so a request would show up as a network failure.
  EXPECT_TRUE(company.hmrc.opened.empty());
  EXPECT_TRUE(company.hmrc.calls.empty());
}

TEST(MakingTaxDigitalScreen, SignsInListsTheObligationsAndSendsAReturn) {
  ScreenCompany company;
  testing::PrepareCompany(1, "M");
  // Replies in the order the keys use them: O takes this list, V the open periods, and Y the
  // receipt.
  company.hmrc.Answer(200, ObligationsBody({{"25A1", "2025-04-01", "2025-05-31", "2025-07-07", "O"},
                                            {"24A4", "2025-01-01", "2025-03-31", "2025-05-07", "F", "2025-05-01"}}));
  company.AnswerOpenPeriods();
  company.hmrc.Answer(201, testing::kReceiptBody);
  // After V the first Enter takes the selection offered, the second the period key, and Y sends.
  // Each x dismisses a message or page before the next menu key.
  const testing::ProgramRun run = testing::RunProgram(
      "MTD", "{Screen}{F1}{Screen}xI{Screen}xO{Screen}xV{Screen}{Enter}{Enter}Y{Screen}x{Esc}");
  ASSERT_EQ(run.screens.size(), 6u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  const std::string& state = run.screens[0];
  EXPECT_TRUE(Shows(state, "MAKING TAX DIGITAL")) << state;
  EXPECT_TRUE(Shows(state, "VAT registration number : 123456789")) << state;
  EXPECT_TRUE(Shows(state, "HMRC sign-in            : Signed in")) << state;
  EXPECT_TRUE(Shows(state, "I Sign in  O Obligations  V Send a VAT return  F1 Help  ESC Return")) << state;
  // Only the top line is searched, so the words must be in the help page's heading and not merely
  // somewhere in its text.
  EXPECT_TRUE(Shows(run.screens[1].substr(0, run.screens[1].find('\n')), "Making Tax Digital")) << run.screens[1];
  EXPECT_TRUE(Shows(run.screens[2], "http://127.0.0.1:5123/oauth/authorize?response_type=code")) << run.screens[2];
  EXPECT_TRUE(Shows(run.screens[2], "Signed in to HMRC - Press any key")) << run.screens[2];
  ASSERT_EQ(company.signInShown.size(), 1u);
  EXPECT_EQ(company.signInShown[0], "1");
  const std::string& obligations = run.screens[3];
  EXPECT_TRUE(Shows(obligations, "VAT obligations 01.04.2025 to 31.03.2026")) << obligations;
  EXPECT_TRUE(Shows(obligations, "25A1   01.04.2025   31.05.2025   07.07.2025   Open")) << obligations;
  // The status letters O and F become words, and the sixth value of the row, the received date,
  // fills the last column. This period ends before the year in the heading begins, yet it is
  // listed, so the screen shows what HMRC returns without filtering it by date.
  EXPECT_TRUE(Shows(obligations, "24A4   01.01.2025   31.03.2025   07.05.2025   Fulfilled  01.05.2025"))
      << obligations;
  EXPECT_TRUE(Shows(run.screens[4], "Enter the VAT report selection to send, 1 to 13 :")) << run.screens[4];
  EXPECT_TRUE(Shows(run.screens[5], "Form bundle number : 123456789012")) << run.screens[5];

  ASSERT_EQ(company.hmrc.calls.size(), 3u);
  // The dates asked for are the company's whole year from its start month: April 2025 to March
  // 2026. Sending asks by status instead, whatever the year.
  EXPECT_EQ(company.hmrc.calls[0].path, "/organisations/vat/123456789/obligations?from=2025-04-01&to=2026-03-31");
  EXPECT_EQ(company.hmrc.calls[1].path, "/organisations/vat/123456789/obligations?status=O");
  EXPECT_EQ(company.hmrc.calls[2].method, "POST");
  EXPECT_NE(ReadFileBytes(company.home.File(kFiledFile)).find("\nSENT 25A1 "), std::string::npos);
}

TEST(MakingTaxDigitalScreen, EscapeGivesUpASignInStillWaiting) {
  ScreenCompany company;
  testing::PrepareCompany(1, "M");
  // A sign-in that waits for the browser until it is told to stop.
  int asked = 0;
  // Replaces the sign-in that ScreenCompany installed, so it must come after `company` is built.
  // `asked` is captured by reference and outlives the program run below.
  mtdvat::ScreenConnectionSettings().signIn = [&asked](const mtd::ConnectionOptions& options,
                                                       const std::function<void(const std::string&)>& show) {
    show("Waiting for the sign-in to finish ...");
    // Calling an empty std::function throws, so a screen that passes no keepWaiting is reported as
    // an error, which fails the checks below.
    if (!options.keepWaiting) return Status::Error("the screen cannot give up");
    while (options.keepWaiting()) ++asked;
    return Status::Error("The sign-in was given up; run it again to sign in");
  };
  // x, y and Escape are read by keepWaiting while the sign-in is still running. The x after the
  // second {Screen} dismisses the message, and the last Escape leaves the program.
  const testing::ProgramRun run = testing::RunProgram("MTD", "I{Screen}xy{Esc}{Screen}x{Esc}");
  ASSERT_EQ(run.screens.size(), 2u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  EXPECT_TRUE(Shows(run.screens[0], "ESC gives up")) << run.screens[0];
  EXPECT_EQ(asked, 2);  // x and y passed over, Escape gave up
  EXPECT_TRUE(Shows(run.screens[1], "Not signed in: The sign-in was given up")) << run.screens[1];
}

TEST(MakingTaxDigitalScreen, NotSignedInIsSaidAndTheMainMenuOpensIt) {
  ScreenCompany company;
  company.hmrc.openRefusal = "Not signed in to HMRC: press I, or run cashbook --company 1 --mtd-login";
  // Cleared so that the company comes from the menu's own choice and not from state left by an
  // earlier test; the other tests call PrepareCompany instead.
  Shared() = SharedState{};
  // From the main menu: company 1, then M.
  const testing::ProgramRun run = testing::RunProgram("CASHBOOK", "1{Enter}M{Screen}O{Screen}{Esc}{Esc}{Screen}");
  ASSERT_EQ(run.screens.size(), 3u) << run.status << " " << run.runtimeMessage << run.finalScreen;
  EXPECT_TRUE(Shows(run.screens[0], "MAKING TAX DIGITAL")) << run.screens[0];
  // The refusal appears when the screen opens, before any key is pressed there, and O then gives
  // it again.
  EXPECT_TRUE(Shows(run.screens[0], "Not signed in to HMRC: press I")) << run.screens[0];
  EXPECT_TRUE(Shows(run.screens[1], "Not signed in to HMRC")) << run.screens[1];
  EXPECT_TRUE(Shows(run.screens[2], "M   Making Tax Digital")) << run.screens[2];
  // The opener refuses before it makes a connection, so there is nothing a request could be sent
  // through.
  EXPECT_TRUE(company.hmrc.calls.empty());
}

}  // namespace
}  // namespace cashbook
