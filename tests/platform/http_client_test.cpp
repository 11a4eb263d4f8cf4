// The HTTPS client's rules on addresses, its failures in words, and the
// loopback listener of the sign-in.
#include "platform/http_client.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "tests/support/mtd_standin.h"

namespace cashbook::platform {
namespace {

TEST(HttpClient, AddressesTakenAndRefused) {
  struct Row {
    const char* url;
    bool taken;
  } rows[] = {
      {"https://api.service.hmrc.gov.uk/organisations/vat/1/obligations", true},
      {"https://test-api.service.hmrc.gov.uk", true},
      {"http://127.0.0.1:8270/oauth/token", true},
      {"http://localhost:8270", true},
      {"http://[::1]:8270/x", true},
      {"http://api.service.hmrc.gov.uk/", false},  // plain http off this computer
      {"http://127.0.0.1.example.com/", false},
      {"ftp://127.0.0.1/", false},
      {"file:///etc/passwd", false},
      {"api.service.hmrc.gov.uk", false},
      {"https://exa mple.com/", false},
      {"", false},
  };
  for (const Row& row : rows) {
    const Status checked = CheckRequestUrl(row.url);
    EXPECT_EQ(checked.ok(), row.taken) << row.url << ": " << checked.text();
    if (!row.taken) {
      EXPECT_EQ(checked.code(), http_error::kRefusedUrl) << row.url;
    }
  }
  HttpResponse response;
  HttpRequest request;
  request.url = "http://example.com/";
  const Status refused = SendHttpRequest(request, response);
  EXPECT_NE(refused.text().find("not a secure address"), std::string::npos) << refused.text();
}

TEST(HttpClient, NoServerIsNoConnection) {
  // A port that was free a moment ago: nothing listens there.
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  HttpRequest request;
  request.url = "http://127.0.0.1:" + std::to_string(ntohs(address.sin_port)) + "/";
  HttpResponse response;
  const Status failed = SendHttpRequest(request, response);
  EXPECT_EQ(failed.code(), http_error::kNoConnection) << failed.text();
  EXPECT_NE(failed.text().find("No connection to 127.0.0.1"), std::string::npos) << failed.text();
  EXPECT_EQ(response.status, 0);
}

TEST(HttpClient, UnknownHostIsSaidSo) {
  HttpRequest request;
  request.url = "https://no-such-host.invalid/";
  request.connectTimeoutMs = 3000;
  request.totalTimeoutMs = 3000;
  HttpResponse response;
  const Status failed = SendHttpRequest(request, response);
  // Without a name server at all the look-up may run out of time instead.
  EXPECT_TRUE(failed.code() == http_error::kHostNotFound || failed.code() == http_error::kTimeout) << failed.text();
  if (failed.code() == http_error::kHostNotFound) {
    EXPECT_NE(failed.text().find("Cannot find the host no-such-host.invalid"), std::string::npos);
  }
}

TEST(HttpClient, AServerWithoutTlsFailsTheSecureConnection) {
  testing::MtdStandin standin;
  ASSERT_TRUE(standin.Start().ok());
  HttpRequest request;
  request.url = "https://127.0.0.1:" + std::to_string(standin.Port()) + "/oauth/token";
  request.totalTimeoutMs = 10000;
  HttpResponse response;
  const Status failed = SendHttpRequest(request, response);
  EXPECT_FALSE(failed.ok());
  EXPECT_EQ(failed.code(), http_error::kSecureConnection) << failed.text();
  EXPECT_NE(failed.text().find("The secure connection to 127.0.0.1 failed, nothing was sent"), std::string::npos)
      << failed.text();
}

TEST(HttpClient, RedirectsAreHandedBackNotFollowed) {
  testing::MtdStandin standin;
  ASSERT_TRUE(standin.Start().ok());
  HttpRequest request;
  request.url = standin.BaseUrl() +
                "/oauth/authorize?response_type=code&client_id=standin-client-id&scope=read:vat&state=s1&"
                "redirect_uri=http%3A%2F%2Flocalhost%3A1%2Fback";
  HttpResponse response;
  ASSERT_TRUE(SendHttpRequest(request, response).ok());
  EXPECT_EQ(response.status, 303);
  EXPECT_EQ(response.Header("location").rfind("http://localhost:1/back?code=", 0), 0u) << response.Header("Location");
  EXPECT_NE(response.Header("Location").find("&state=s1"), std::string::npos);
  EXPECT_EQ(standin.Requests().size(), 1u);
}

TEST(HttpClient, ListenerAnswersOneRequestAndTellsItsTarget) {
  LoopbackListener listener;
  ASSERT_TRUE(listener.Listen(0).ok());
  ASSERT_GT(listener.Port(), 0);
  HttpResponse response;
  std::thread browser([&] {
    HttpRequest request;
    request.url = "http://127.0.0.1:" + std::to_string(listener.Port()) + "/cashbook/signed-in?code=a%20b&state=x";
    (void)SendHttpRequest(request, response);
  });
  std::string method;
  std::string target;
  ASSERT_TRUE(listener.Await(10000, method, target).ok());
  listener.Answer(200, "<p>Done</p>");
  browser.join();
  EXPECT_EQ(method, "GET");
  EXPECT_EQ(target, "/cashbook/signed-in?code=a%20b&state=x");
  EXPECT_EQ(response.status, 200);
  EXPECT_NE(response.body.find("<p>Done</p>"), std::string::npos);
  // Nobody else comes: the wait ends.
  EXPECT_EQ(listener.Await(50, method, target).code(), http_error::kTimeout);
  // The port is taken while it listens.
  LoopbackListener second;
  const Status taken = second.Listen(listener.Port());
  EXPECT_FALSE(taken.ok());
  EXPECT_NE(taken.text().find("choose another port"), std::string::npos) << taken.text();
}

}  // namespace
}  // namespace cashbook::platform
