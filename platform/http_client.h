// A small HTTPS client (libcurl) for the tax authority's API, and the
// one-shot listener on 127.0.0.1 that receives the browser's redirect of a
// sign-in.
//
// The client always verifies the server's certificate and host name; plain
// http:// is taken only for a loopback host (127.0.0.1, ::1, localhost),
// where a local stand-in server answers, and refused for any other host.
// No redirect is followed: a 3xx reply is handed to the caller as it came.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "platform/status.h"

namespace cashbook::platform {

// The codes of SendHttpRequest's errors, for a caller that tells them
// apart (a timeout may have reached the server, a refused address never).
namespace http_error {
constexpr int kRefusedUrl = 1;
constexpr int kHostNotFound = 2;
constexpr int kNoConnection = 3;
constexpr int kTimeout = 4;
constexpr int kSecureConnection = 5;
constexpr int kClosed = 6;
constexpr int kOther = 7;
}  // namespace http_error

using HttpHeaders = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // GET, POST, PUT, DELETE
  std::string url;
  HttpHeaders headers;
  std::string body;
  long connectTimeoutMs = 10000;  // to reach the server
  long totalTimeoutMs = 60000;    // for the whole exchange
};

struct HttpResponse {
  long status = 0;
  HttpHeaders headers;  // as received, names as the server spelt them
  std::string body;
  // The first header of that name (compared without case), "" when none.
  std::string Header(const std::string& name) const;
};

// Sends `request` and fills `response`.  Ok when the server answered with
// any HTTP status; an error whose text names the host and says what went
// wrong when it did not: no connection, the host not found, no answer in
// time, the secure connection refused (certificate, TLS), or the
// connection closed without an answer.  The address is checked first
// (CheckRequestUrl).
Status SendHttpRequest(const HttpRequest& request, HttpResponse& response);

// Whether a URL may be used: http:// or https:// with a host, and http://
// only for a loopback host.  The text says why not.
Status CheckRequestUrl(const std::string& url);

// The host of an http(s) URL ("" when none), without brackets for IPv6,
// and whether it is a loopback host.
std::string UrlHost(const std::string& url);
bool IsLoopbackHost(const std::string& host);

// Percent-encoding of a URL component or form value: every byte but the
// unreserved A-Z a-z 0-9 - . _ ~ as %XX (upper-case hex); and decoding
// (a "+" as a space when `plusIsSpace`, as in a query or form).
std::string PercentEncode(const std::string& text);
std::string PercentDecode(const std::string& text, bool plusIsSpace);

// Waits on 127.0.0.1 for one HTTP request (a browser sent back to the
// package by a sign-in page) and answers it.
class LoopbackListener {
 public:
  LoopbackListener() = default;
  ~LoopbackListener();
  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  // Listens on 127.0.0.1:port (0: a free port, see Port).
  Status Listen(int port);
  int Port() const { return port_; }
  // Accepts the next request within `timeoutMs` and gives its method and
  // target ("/callback?code=..&state=.."); the connection stays open for
  // Answer.  A request that is no HTTP request is answered 400 and
  // skipped.
  Status Await(long timeoutMs, std::string& method, std::string& target);
  // Answers the request awaited last with a short HTML page and closes
  // its connection.
  void Answer(int status, const std::string& html);
  void Close();

 private:
  int listenFd_ = -1;
  int clientFd_ = -1;
  int port_ = 0;
};

// Starts a program with arguments (no shell between) and does not wait
// for it; its output goes nowhere.  The program is looked for on PATH.
Status StartDetached(const std::vector<std::string>& arguments);
// Whether a program of that name is on PATH.
bool ProgramOnPath(const std::string& name);

}  // namespace cashbook::platform
