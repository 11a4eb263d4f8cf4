// cashbook --mtd-login run as a bookkeeper would from a shell, against the
// stand-in server: the address printed, the browser's way through the
// stand-in's sign-in page and back, the exit status; and the options'
// refusals.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "common/demo_installation.h"
#include "platform/control.h"
#include "platform/http_client.h"
#include "tests/support/mtd_standin.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using testing::ReadFileBytes;
using testing::TempInstallation;

const std::string kBinary = std::string(CASHBOOK_BINARY_DIR) + "/cashbook";

// Port 0, left by the zeroed address, asks the system to pick a free port, and getsockname tells
// which one it was. The socket is closed again so that cashbook can listen there itself.
int FreePort() {
  const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(probe, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(probe);
  return ntohs(address.sin_port);
}

// The client id and secret go into this process's environment, which the shell and the cashbook
// binary it starts inherit. TearDown removes them so that they do not reach tests that run later
// in the same process.
class MtdLoginTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const Status built = BuildDemoInstallation(home_.path(), 20, 5);
    ASSERT_TRUE(built.ok()) << built.text();
    ASSERT_TRUE(standin_.Start().ok());
    ::setenv("CASHBOOK_MTD_CLIENT_ID", "standin-client-id", 1);
    ::setenv("CASHBOOK_MTD_CLIENT_SECRET", "standin-client-secret", 1);
  }
  void TearDown() override {
    ::unsetenv("CASHBOOK_MTD_CLIENT_ID");
    ::unsetenv("CASHBOOK_MTD_CLIENT_SECRET");
  }

  // Runs the binary with `arguments`; returns its exit status, with its
  // standard error in `errors`.
  int Run(const std::string& arguments, std::string& errors) {
    // Standard output is thrown away, as the refusals tested here are looked for on standard
    // error.
    const std::string command =
        kBinary + " --home " + home_.path() + " " + arguments + " </dev/null >/dev/null 2>" + home_.File("err.txt");
    const int status = std::system(command.c_str());
    errors = ReadFileBytes(home_.File("err.txt"));
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  TempInstallation home_;
  testing::MtdStandin standin_;
};

TEST_F(MtdLoginTest, SignsInFromTheCommandLine) {
  const int port = FreePort();
  // Standard error is joined to standard output, so the checks at the end that nothing secret was
  // printed cover both.
  const std::string command = kBinary + " --home " + home_.path() + " --company 1 --mtd-login --mtd-base-url " +
                              standin_.BaseUrl() + " --mtd-port " + std::to_string(port) +
                              " --mtd-no-browser </dev/null 2>&1";
  FILE* output = ::popen(command.c_str(), "r");
  ASSERT_NE(output, nullptr);
  std::string printed;
  std::thread browser;
  char line[4096];
  // Cashbook prints the address and then waits for the browser, so the answer has to come while
  // this loop is still reading. The loop ends when the program closes its output.
  while (std::fgets(line, sizeof line, output) != nullptr) {
    printed += line;
    const std::string text = line;
    // The first line that starts with "http" is the address to open; once the thread has been
    // started, later ones are left alone.
    if (text.rfind("http", 0) == 0 && !browser.joinable()) {
      const std::string address = text.substr(0, text.find_first_of("\r\n"));
      // A thread, because both requests must run while the main thread keeps emptying the pipe.
      // The address is captured by value, since `text` is gone at the end of the loop's pass.
      browser = std::thread([address] {
        platform::HttpRequest request;
        request.url = address;
        platform::HttpResponse response;
        if (!platform::SendHttpRequest(request, response).ok()) return;
        request.url = response.Header("Location");
        (void)platform::SendHttpRequest(request, response);
      });
    }
  }
  const int status = ::pclose(output);
  // Joined before the next ASSERT: a failed ASSERT returns from the test, and destroying a thread
  // that is still joinable ends the whole program.
  if (browser.joinable()) browser.join();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), platform::kExitNormal) << printed;
  EXPECT_NE(printed.find(standin_.BaseUrl() + "/oauth/authorize?response_type=code&client_id=standin-client-id"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("redirect_uri=http%3A%2F%2Flocalhost%3A" + std::to_string(port) + "%2Fcashbook%2Fsigned-in"),
            std::string::npos)
      << printed;
  EXPECT_NE(printed.find("Signed in: company DEMO"), std::string::npos) << printed;
  struct stat tokens {};
  ASSERT_EQ(::stat(home_.File("DATA/MTDTOKENDEMO").c_str(), &tokens), 0);
  // The mask leaves the permission bits: the owner may read and write the token file, and nobody
  // else may do either.
  EXPECT_EQ(tokens.st_mode & 0777, 0600u);
  // Printed nothing secret.
  const std::string kept = ReadFileBytes(home_.File("DATA/MTDTOKENDEMO"));
  std::smatch access;
  // The real token is taken from the file, so the search below is for the value in use. The match
  // points into `kept`, which must outlive it.
  ASSERT_TRUE(std::regex_search(kept, access, std::regex("access_token=([^\n]+)")));
  EXPECT_EQ(printed.find(access[1].str()), std::string::npos);
  EXPECT_EQ(printed.find("standin-client-secret"), std::string::npos);
}

// Each row fails before a request is made; the check at the end covers the whole test. The client
// id is removed after the rows, so that their refusals cannot come from a missing id.
TEST_F(MtdLoginTest, RefusedOptionsAndMissingClient) {
  struct Row {
    const char* arguments;
    int status;
    const char* message;
  } rows[] = {
      {"--mtd-login", platform::kExitUsage, "--mtd-login needs --company N"},
      {"--company 1 --mtd-login --mtd-base-url http://api.example.com", platform::kExitUsage, "not a secure address"},
      {"--company 1 --mtd-login --mtd-port 80", platform::kExitUsage, "--mtd-port needs a port number"},
      {"--company 1 --check --mtd-base-url https://api.example.com", platform::kExitUsage, "go with an MTD command"},
      {"--company 7 --mtd-login --mtd-no-browser", platform::kExitUsage, "There is no company 7"},
  };
  for (const Row& row : rows) {
    std::string errors;
    EXPECT_EQ(Run(row.arguments, errors), row.status) << row.arguments;
    EXPECT_NE(errors.find(row.message), std::string::npos) << row.arguments << ": " << errors;
  }
  ::unsetenv("CASHBOOK_MTD_CLIENT_ID");
  std::string errors;
  EXPECT_EQ(Run("--company 1 --mtd-login --mtd-no-browser", errors), platform::kExitUsage);
  EXPECT_NE(errors.find("No client id for Making Tax Digital"), std::string::npos) << errors;
  EXPECT_TRUE(standin_.Requests().empty());
}

}  // namespace
}  // namespace cashbook
