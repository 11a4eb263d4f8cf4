// The Making Tax Digital connection against the stand-in server on
// 127.0.0.1: the sign-in from the authorisation address to the kept
// tokens, calls with their headers, the refresh of tokens (expired, and
// refused once with 401), the failures (400 with the API's code, 5xx, no
// answer, a closed connection), the owner-only token file and a log
// without tokens.
#include "common/mtd_connection.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <regex>
#include <thread>

#include "common/demo_installation.h"
#include "platform/files.h"
#include "platform/http_client.h"
#include "tests/support/mtd_standin.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"

namespace cashbook::mtd {
namespace {

using testing::MtdStandin;
using testing::ReadFileBytes;
using testing::StandinFailure;
using testing::StandinRequest;
using testing::TempInstallation;
using testing::WriteFileBytes;

const ApiCall kObligations = {"GET", "/organisations/vat/123456782/obligations?status=O",
                              "application/vnd.hmrc.1.0+json", ""};

// The value of a query parameter in a URL, decoded.
std::string Parameter(const std::string& url, const std::string& name) {
  // The leading [?&] keeps a name from matching the tail of a longer one: "state" is not found in
  // "?xstate=1". The name goes into the pattern unescaped, so it must hold no regex characters. An
  // absent parameter and an empty one both give "".
  const std::regex pattern("[?&]" + name + "=([^&]*)");
  std::smatch match;
  if (!std::regex_search(url, match, pattern)) return "";
  return platform::PercentDecode(match[1], true);
}

// A redirect comes back as it is, not followed, so the caller can check the 303 and read its
// Location. A failed exchange is recorded with EXPECT, because ASSERT cannot be used in a function
// that returns a value; the caller then gets whatever response there is.
platform::HttpResponse Get(const std::string& url) {
  platform::HttpRequest request;
  request.url = url;
  request.totalTimeoutMs = 5000;
  platform::HttpResponse response;
  const Status sent = platform::SendHttpRequest(request, response);
  EXPECT_TRUE(testing::IsOk(sent)) << url;
  return response;
}

class MtdConnectionTest : public ::testing::Test {
 protected:
  // The environment is cleared first, so that the client can only come from the settings file
  // written below. The client's lines are added after the demo settings, which stay in force.
  void SetUp() override {
    ::unsetenv("CASHBOOK_MTD_CLIENT_ID");
    ::unsetenv("CASHBOOK_MTD_CLIENT_SECRET");
    const Status built = BuildDemoInstallation(home_.path(), 20, 3);
    ASSERT_TRUE(built.ok()) << built.text();
    // The client's credentials as the settings screen keeps them.
    WriteFileBytes(home_.File("CASHBOOK.INI"), ReadFileBytes(home_.File("CASHBOOK.INI")) +
                                                   "mtd_client_id=standin-client-id\n"
                                                   "mtd_client_secret=standin-client-secret\n");
    ASSERT_TRUE(testing::IsOk(standin_.Start()));
    options_.home = home_.path();
    options_.company = 1;
    options_.baseUrl = standin_.BaseUrl();
    options_.redirectPort = -1;
    // No real browser is opened: the thread in SignInAsBrowser plays it.
    options_.openBrowser = false;
    // The "within 3 seconds" expected in FailuresAreToldWithTheApiWords comes from this value;
    // change both together.
    options_.requestTimeoutMs = 3000;
    options_.signInTimeoutMs = 20000;
  }
  void TearDown() override {
    if (browser_.joinable()) browser_.join();
    standin_.Stop();
  }

  // The sign-in, with a browser played by a thread: an answer carrying
  // another state first (refused), then the authorisation address on the
  // stand-in, whose redirect is followed back to the package.
  Status SignInAsBrowser(const std::string& redirectQueryInstead = "") {
    shown_.clear();
    // The callback may be given several texts. All are gathered in shown_, but only the first one
    // with an address starts the browser.
    return SignIn(options_, [this, redirectQueryInstead](const std::string& text) {
      shown_ += text + "\n";
      const auto start = text.find("http");
      // Assigning to a thread that is still joinable would terminate the program, so a running
      // browser is left alone. A test must therefore join browser_ before it signs in again, or
      // the second sign-in gets no browser.
      if (start == std::string::npos || browser_.joinable()) return;
      // The address runs to the end of its line. Without a newline, find gives npos, and npos less
      // start is still longer than the text, so substr takes all that remains.
      const std::string address = text.substr(start, text.find('\n', start) - start);
      // The address and the query are captured by value, because the thread outlives this callback
      // and its text. The members the thread writes are to be read only after a join.
      browser_ = std::thread([this, address, redirectQueryInstead] {
        const std::string redirect = Parameter(address, "redirect_uri");
        strangerStatus_ = Get(redirect + "?code=forged&state=not-this-one").status;
        if (!redirectQueryInstead.empty()) {
          page_ = Get(redirect + "?" + redirectQueryInstead + "&state=" + Parameter(address, "state")).body;
          return;
        }
        const platform::HttpResponse authorised = Get(address);
        authorisedStatus_ = authorised.status;
        page_ = Get(authorised.Header("Location")).body;
      });
    });
  }

  // Joins the browser so that page_ and the two statuses can be read. A failing ASSERT leaves only
  // this method, so the calling test goes on after the recorded failure, and TearDown does the
  // join.
  void SignInWell() {
    ASSERT_TRUE(testing::IsOk(SignInAsBrowser()));
    browser_.join();
  }

  std::string TokenFile() const { return home_.File("DATA/MTDTOKENDEMO"); }
  std::string LogText() const { return ReadFileBytes(home_.File("DATA/MTDLOGDEMO")); }

  // The token file's line `name=...` value.
  std::string TokenValue(const std::string& name) const {
    // Recasts the file as a query so that Parameter can read it: "a=1\nb=2\n" becomes "?a=1&b=2&".
    // The added "?" lets the first line match too. Values are percent-decoded on the way.
    return Parameter("?" + std::regex_replace(ReadFileBytes(TokenFile()), std::regex("\n"), "&"), name);
  }

  // The requests the stand-in saw, as "METHOD path -> status".
  std::vector<std::string> Seen() const {
    std::vector<std::string> lines;
    for (const StandinRequest& request : standin_.Requests()) {
      // The query is cut off, so the expected lists hold only paths. A target without "?" is kept
      // whole, since substr then gets npos.
      lines.push_back(request.method + " " + request.target.substr(0, request.target.find('?')) + " -> " +
                      std::to_string(request.status));
    }
    return lines;
  }

  TempInstallation home_;
  MtdStandin standin_;
  ConnectionOptions options_;
  std::thread browser_;
  std::string shown_;
  std::string page_;
  long strangerStatus_ = 0;
  long authorisedStatus_ = 0;
};

TEST_F(MtdConnectionTest, SignInKeepsTokensOwnerOnlyAndACallCarriesThem) {
  SignInWell();
  EXPECT_EQ(strangerStatus_, 400);  // an answer of another sign-in is refused
  EXPECT_EQ(authorisedStatus_, 303);
  EXPECT_NE(page_.find("Signed in"), std::string::npos);
  EXPECT_NE(shown_.find("/oauth/authorize?response_type=code&client_id=standin-client-id&scope=read:vat+write:vat+"
                        "read:self-assessment+write:self-assessment&state="),
            std::string::npos)
      << shown_;

  struct stat status {};
  ASSERT_EQ(::stat(TokenFile().c_str(), &status), 0);
  // The mask drops the file type bits that st_mode also holds, leaving the permissions alone.
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  const std::string access = TokenValue("access_token");
  const std::string refresh = TokenValue("refresh_token");
  EXPECT_TRUE(standin_.AccessTokenValid(access));
  EXPECT_FALSE(refresh.empty());

  std::unique_ptr<Connection> connection;
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, connection)));
  ApiReply reply;
  ASSERT_TRUE(testing::IsOk(connection->Send(kObligations, reply)));
  EXPECT_EQ(reply.status, 200);
  EXPECT_NE(reply.body.find("\"periodKey\""), std::string::npos);
  EXPECT_FALSE(reply.correlationId.empty());

  const std::vector<StandinRequest> requests = standin_.Requests();
  // The whole list is compared, so an unneeded refresh or a repeated call would fail here too.
  ASSERT_EQ(Seen(), (std::vector<std::string>{"GET /oauth/authorize -> 303", "POST /oauth/token -> 200",
                                              "GET /organisations/vat/123456782/obligations -> 200"}));
  const StandinRequest& call = requests.back();
  EXPECT_EQ(call.Header("Authorization"), "Bearer " + access);
  EXPECT_EQ(call.Header("Accept"), "application/vnd.hmrc.1.0+json");
  EXPECT_EQ(call.Header("Gov-Client-Connection-Method"), "DESKTOP_APP_DIRECT");
  EXPECT_TRUE(call.headerProblems.empty());
  // The device file ends its value with a newline, which a header cannot carry, so one is added
  // for the comparison.
  EXPECT_EQ(call.Header("Gov-Client-Device-ID") + "\n", ReadFileBytes(home_.File("MTDDEVICE")));
  EXPECT_EQ(call.Header("Gov-Vendor-Version"), "cashbook=1.0.0");

  // The log has every exchange, and no token, code or secret.
  const std::string log = LogText();
  EXPECT_NE(log.find("request POST " + standin_.BaseUrl() + "/oauth/token"), std::string::npos);
  EXPECT_NE(log.find("reply GET " + standin_.BaseUrl() + "/organisations/vat/123456782/obligations"), std::string::npos);
  EXPECT_NE(log.find("< HTTP 200"), std::string::npos);
  EXPECT_NE(log.find("> Authorization: (not logged)"), std::string::npos);
  EXPECT_NE(log.find("> Gov-Client-Device-ID: "), std::string::npos);
  for (const std::string& secret : {access, refresh, std::string("standin-client-secret"), std::string("code-")}) {
    EXPECT_EQ(log.find(secret), std::string::npos) << secret;
  }
}

TEST_F(MtdConnectionTest, ExpiredTokenIsRefreshedBeforeTheCall) {
  // Set before the sign-in, so that the very first tokens are already expired when they are kept.
  standin_.SetTokenLifetime(0);
  SignInWell();
  const std::string firstRefresh = TokenValue("refresh_token");
  std::unique_ptr<Connection> connection;
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, connection)));
  ApiReply reply;
  ASSERT_TRUE(testing::IsOk(connection->Send(kObligations, reply)));
  const std::vector<std::string> seen = Seen();
  // Two requests of the sign-in, the refresh and the call. The size is asserted because the lines
  // below index into the list; a 401 before the refresh would make it five.
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[2], "POST /oauth/token -> 200");
  EXPECT_EQ(seen[3], "GET /organisations/vat/123456782/obligations -> 200");
  EXPECT_NE(standin_.Requests()[2].body.find("grant_type=refresh_token"), std::string::npos);
  // The new tokens are kept, owner-only still.
  EXPECT_NE(TokenValue("refresh_token"), firstRefresh);
  EXPECT_TRUE(standin_.AccessTokenValid(TokenValue("access_token")));
  struct stat status {};
  ASSERT_EQ(::stat(TokenFile().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(MtdConnectionTest, RefusedTokenIsRefreshedOnceAndTheCallMadeAgain) {
  SignInWell();
  std::unique_ptr<Connection> connection;
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, connection)));
  // Set after the sign-in, so that the refusal falls on the call and not on the sign-in's own
  // requests.
  standin_.FailNext(StandinFailure::kUnauthorized);
  ApiReply reply;
  ASSERT_TRUE(testing::IsOk(connection->Send(kObligations, reply)));
  EXPECT_EQ(reply.status, 200);
  std::vector<std::string> seen = Seen();
  // Drops the two requests of the sign-in.
  seen.erase(seen.begin(), seen.begin() + 2);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /organisations/vat/123456782/obligations -> 401",
                                            "POST /oauth/token -> 200",
                                            "GET /organisations/vat/123456782/obligations -> 200"}));

  // Refused again after the refresh: no second refresh, a clear word.
  standin_.FailNext(StandinFailure::kUnauthorized, 2);
  // Both refusals fall on the call and its repeat, while the refresh between them succeeds. That
  // adds three requests to the five already seen, hence the eight below.
  const Status refused = connection->Send(kObligations, reply);
  EXPECT_FALSE(refused.ok());
  EXPECT_EQ(reply.status, 401);
  EXPECT_NE(refused.text().find("INVALID_CREDENTIALS"), std::string::npos) << refused.text();
  EXPECT_NE(refused.text().find("--mtd-login"), std::string::npos) << refused.text();
  EXPECT_EQ(Seen().size(), 8u);
}

// Two connections of one company (two copies of the package): the one
// refused after the other renewed the sign-in takes the kept tokens
// instead of spending the used refresh token.
TEST_F(MtdConnectionTest, ASignInRenewedElsewhereIsTakenNotRefreshedAgain) {
  SignInWell();
  std::unique_ptr<Connection> first;
  std::unique_ptr<Connection> second;
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, first)));
  // Opened before the first connection renews the tokens, so the second still sends the old access
  // token and meets a 401.
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, second)));
  standin_.FailNext(StandinFailure::kUnauthorized);
  ApiReply reply;
  ASSERT_TRUE(testing::IsOk(first->Send(kObligations, reply)));
  // The stand-in withdrew the old access token with the refresh.
  ASSERT_TRUE(testing::IsOk(second->Send(kObligations, reply)));
  std::vector<std::string> seen = Seen();
  // Five requests come before the second connection's: two of the sign-in, then the first one's
  // refused call, refresh and repeat. What is left must hold no POST to the token endpoint.
  seen.erase(seen.begin(), seen.begin() + 5);
  EXPECT_EQ(seen, (std::vector<std::string>{"GET /organisations/vat/123456782/obligations -> 401",
                                            "GET /organisations/vat/123456782/obligations -> 200"}));
}

TEST_F(MtdConnectionTest, RefreshRefusedAsksForANewSignIn) {
  SignInWell();
  std::string tokens = ReadFileBytes(TokenFile());
  tokens = std::regex_replace(tokens, std::regex("refresh_token=[^\n]*"), "refresh_token=withdrawn");
  tokens = std::regex_replace(tokens, std::regex("expires_at_ms=[^\n]*"), "expires_at_ms=0");
  WriteFileBytes(TokenFile(), tokens);
  std::unique_ptr<Connection> connection;
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, connection)));
  ApiReply reply;
  const Status refused = connection->Send(kObligations, reply);
  EXPECT_FALSE(refused.ok());
  EXPECT_NE(refused.text().find("could not be renewed"), std::string::npos) << refused.text();
  EXPECT_NE(refused.text().find("invalid_grant"), std::string::npos) << refused.text();
  EXPECT_NE(refused.text().find("cashbook --company 1 --mtd-login"), std::string::npos) << refused.text();
  EXPECT_EQ(Seen().back(), "POST /oauth/token -> 400");  // the call itself was never made
  // The refusal's words are in the log; the withdrawn token is not.
  EXPECT_NE(LogText().find("unknown or used refresh token"), std::string::npos);
  EXPECT_EQ(LogText().find("withdrawn"), std::string::npos);
}

TEST_F(MtdConnectionTest, FailuresAreToldWithTheApiWords) {
  SignInWell();
  std::unique_ptr<Connection> connection;
  ASSERT_TRUE(testing::IsOk(OpenConnection(options_, connection)));
  struct Row {
    StandinFailure failure;
    long status;
    // For an HTTP failure this equals the HTTP status. Without an answer the reply's status is 0,
    // and only this code tells a timeout from a closed connection.
    int code;  // Status code of the failure
    const char* words;
  } rows[] = {
      {StandinFailure::kBadRequest, 400, 400, "refused the request (HTTP 400: DATE_RANGE_TOO_LARGE: The date range is too large)"},
      {StandinFailure::kServerError, 500, 500, "failed (HTTP 500: INTERNAL_SERVER_ERROR: An internal server error occurred); try again later"},
      {StandinFailure::kNoAnswer, 0, platform::http_error::kTimeout, "did not answer within 3 seconds"},
      {StandinFailure::kClose, 0, platform::http_error::kClosed, "closed the connection without a whole answer"},
  };
  for (const Row& row : rows) {
    // The code and message are passed for every row, but only the bad request is expected to
    // repeat them; the server error has words of its own.
    standin_.FailNext(row.failure, 1, "DATE_RANGE_TOO_LARGE", "The date range is too large");
    // A new reply for each row, so that one row's status cannot pass for the next one's.
    ApiReply reply;
    const Status failed = connection->Send(kObligations, reply);
    EXPECT_FALSE(failed.ok());
    EXPECT_EQ(failed.code(), row.code) << failed.text();
    EXPECT_EQ(reply.status, row.status);
    EXPECT_NE(failed.text().find(row.words), std::string::npos) << failed.text();
  }
  // Each failure is in the log, and the connection still works.
  EXPECT_NE(LogText().find("< no answer: 127.0.0.1 did not answer"), std::string::npos);
  ApiReply reply;
  EXPECT_TRUE(testing::IsOk(connection->Send(kObligations, reply)));
}

TEST_F(MtdConnectionTest, SignInRefusedOrUnfinished) {
  ASSERT_FALSE(platform::FileExists(TokenFile()));
  // The plus signs in the description must come back as spaces in the message checked below.
  const Status denied = SignInAsBrowser("error=access_denied&error_description=The+user+said+no");
  browser_.join();
  EXPECT_FALSE(denied.ok());
  EXPECT_NE(denied.text().find("access_denied (The user said no)"), std::string::npos) << denied.text();
  EXPECT_NE(page_.find("not completed"), std::string::npos);
  EXPECT_FALSE(platform::FileExists(TokenFile()));

  std::unique_ptr<Connection> connection;
  const Status none = OpenConnection(options_, connection);
  EXPECT_FALSE(none.ok());
  EXPECT_NE(none.text().find("has not signed in to Making Tax Digital: run cashbook --company 1 --mtd-login"),
            std::string::npos)
      << none.text();

  // Nobody comes back: the wait ends.
  options_.signInTimeoutMs = 300;
  // The callback ignores the address, so no browser ever answers and the 300 ms run out.
  const Status late = SignIn(options_, [](const std::string&) {});
  EXPECT_FALSE(late.ok());
  EXPECT_NE(late.text().find("did not finish"), std::string::npos) << late.text();

  // A screen's sign-in is asked between short waits and can be given up
  // long before the time limit.
  options_.signInTimeoutMs = 600000;
  int asked = 0;
  // Answers true twice and false the third time, so exactly three questions are expected. With a
  // limit of ten minutes, a prompt end can only come from this answer.
  options_.keepWaiting = [&asked] { return ++asked < 3; };
  const Status givenUp = SignIn(options_, [](const std::string&) {});
  EXPECT_FALSE(givenUp.ok());
  EXPECT_NE(givenUp.text().find("given up"), std::string::npos) << givenUp.text();
  EXPECT_EQ(asked, 3);
  EXPECT_FALSE(platform::FileExists(TokenFile()));
}

TEST_F(MtdConnectionTest, TheClientComesFromTheEnvironmentOrTheSettings) {
  // Replaces the whole settings file, removing the client that SetUp added.
  WriteFileBytes(home_.File("CASHBOOK.INI"), "display=C\n");
  ConnectionSetup setup;
  // With true a missing client is an error; the addresses test passes false and needs no client in
  // the settings.
  const Status missing = ResolveConnectionSetup(options_, true, setup);
  EXPECT_FALSE(missing.ok());
  EXPECT_NE(missing.text().find("CASHBOOK_MTD_CLIENT_ID"), std::string::npos) << missing.text();
  EXPECT_NE(missing.text().find("settings screen"), std::string::npos);

  ::setenv("CASHBOOK_MTD_CLIENT_ID", "standin-client-id", 1);
  ::setenv("CASHBOOK_MTD_CLIENT_SECRET", "standin-client-secret", 1);
  SignInWell();
  EXPECT_TRUE(standin_.AccessTokenValid(TokenValue("access_token")));
  ::unsetenv("CASHBOOK_MTD_CLIENT_ID");
  ::unsetenv("CASHBOOK_MTD_CLIENT_SECRET");

  // A wrong secret: the token endpoint's own words.
  WriteFileBytes(home_.File("CASHBOOK.INI"), "mtd_client_id=standin-client-id\nmtd_client_secret=wrong\n");
  // The authorisation still succeeds, as the secret is only put to the test when the code is
  // exchanged for tokens. The environment was cleared above so that the wrong secret in the file
  // is the one used.
  const Status wrong = SignInAsBrowser();
  browser_.join();
  EXPECT_NE(wrong.text().find("HTTP 401: invalid_client"), std::string::npos) << wrong.text();
}

TEST_F(MtdConnectionTest, AddressesFollowTheOptionsAndTheSettings) {
  // An empty base address leaves the choice to mtd_service; a given one overrides it. With no
  // sign-in address of its own, the base address serves for both, as in the third row. A trailing
  // slash is dropped.
  struct Row {
    const char* service;  // the settings' mtd_service
    const char* baseUrl;
    const char* authUrl;
    const char* api;
    const char* auth;
  } rows[] = {
      {"live", "", "", kLiveApiUrl, kLiveAuthUrl},
      {"sandbox", "", "", kSandboxApiUrl, kSandboxAuthUrl},
      {"sandbox", "http://127.0.0.1:9/", "", "http://127.0.0.1:9", "http://127.0.0.1:9"},
      {"live", "https://api.example.test", "https://www.example.test/", "https://api.example.test",
       "https://www.example.test"},
  };
  for (const Row& row : rows) {
    WriteFileBytes(home_.File("CASHBOOK.INI"), std::string("mtd_service=") + row.service + "\n");
    options_.baseUrl = row.baseUrl;
    options_.authUrl = row.authUrl;
    ConnectionSetup setup;
    ASSERT_TRUE(testing::IsOk(ResolveConnectionSetup(options_, false, setup)));
    EXPECT_EQ(setup.apiUrl, row.api);
    EXPECT_EQ(setup.authUrl, row.auth);
    EXPECT_EQ(setup.logFile, home_.File("DATA/MTDLOGDEMO"));
  }
  // Plain http is refused for this host, though the third row above had it accepted for 127.0.0.1.
  // The sign-in address left over from the last row is https, so the base address alone causes the
  // refusal.
  options_.baseUrl = "http://api.example.test";
  ConnectionSetup setup;
  const Status plain = ResolveConnectionSetup(options_, false, setup);
  EXPECT_FALSE(plain.ok());
  EXPECT_NE(plain.text().find("not a secure address"), std::string::npos) << plain.text();
  // Cleared so that the unknown company is the only reason left to refuse.
  options_.baseUrl = "";
  options_.company = 9;
  EXPECT_FALSE(ResolveConnectionSetup(options_, false, setup).ok());
}

}  // namespace
}  // namespace cashbook::mtd
