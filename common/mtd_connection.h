// A connection to the tax authority's Making Tax Digital API for one
// company.  The VAT and income tax commands talk to the API only through
// this interface, so that they can be tried against a fake connection and
// the network side (HTTPS, sign-in, fraud-prevention headers, the MTD log)
// stays in one place.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/status.h"

namespace cashbook::mtd {

// One call of the API: the method, the path below the API's base address
// with its query ("/organisations/vat/123456789/obligations?status=O"), the
// media type the API asks for in Accept ("application/vnd.hmrc.1.0+json")
// and the JSON body, sent as application/json when not empty.
struct ApiCall {
  std::string method;  // "GET", "POST" or "PUT"
  std::string path;
  std::string accept;
  std::string body;
};

// What the API answered: the HTTP status (0 when nothing was answered),
// the body as received and the correlation id the API gives each reply.
struct ApiReply {
  long status = 0;
  std::string body;
  std::string correlationId;
};

// A signed-in connection.  Send adds the fraud-prevention headers and the
// access token (refreshing the token once when it has expired or the API
// refuses it with 401) and writes the call and its reply, without tokens,
// to the company's MTD log.  It is ok when the API answered 2xx; otherwise
// (no connection, a timeout, no sign-in, an HTTP error) it returns an error
// whose text can be shown as it stands, the API's `code` and `message`
// included for an HTTP error, with `reply` filled as far as the API
// answered.
class Connection {
 public:
  virtual ~Connection() = default;
  virtual Status Send(const ApiCall& call, ApiReply& reply) = 0;
};

// Where and for whom a connection is opened.  Empty addresses take the
// installation's settings (the live service by default); when only the API
// address is given the sign-in pages follow it too.
struct ConnectionOptions {
  std::string home;     // installation folder
  int company = 0;      // company number
  std::string baseUrl;  // --mtd-base-url
  std::string authUrl;  // --mtd-auth-url
  // The port on 127.0.0.1 that awaits the sign-in's answer (--mtd-port;
  // 0: the settings' port, or kDefaultRedirectPort; negative: any free
  // port, for tests, as the live service takes registered ports only).
  int redirectPort = 0;
  // Whether SignIn may open the authorisation address in a browser
  // (xdg-open, when a display is there); tests and batch runs say no.
  bool openBrowser = true;
  // Time limits in milliseconds (0: the defaults): to reach the server,
  // for a whole request, and for the bookkeeper to finish signing in.
  long connectTimeoutMs = 0;
  long requestTimeoutMs = 0;
  long signInTimeoutMs = 0;
  // A screen's sign-in: asked about once a second while the answer is
  // awaited (it may read a key); false cancels the sign-in.  Empty on the
  // command line, which waits for the whole time limit.
  std::function<bool()> keepWaiting;

  // Equal when they connect alike; how a screen waits is not compared.
  bool operator==(const ConnectionOptions& other) const {
    return home == other.home && company == other.company && baseUrl == other.baseUrl &&
           authUrl == other.authUrl && redirectPort == other.redirectPort && openBrowser == other.openBrowser &&
           connectTimeoutMs == other.connectTimeoutMs && requestTimeoutMs == other.requestTimeoutMs &&
           signInTimeoutMs == other.signInTimeoutMs;
  }
};

// The live service and its sandbox, the port of the sign-in's answer.
constexpr const char* kLiveApiUrl = "https://api.service.hmrc.gov.uk";
constexpr const char* kLiveAuthUrl = "https://www.tax.service.gov.uk";
constexpr const char* kSandboxApiUrl = "https://test-api.service.hmrc.gov.uk";
constexpr const char* kSandboxAuthUrl = "https://test-www.tax.service.gov.uk";
constexpr int kDefaultRedirectPort = 8271;
// The path of the redirect address the application is registered with:
// http://localhost:PORT/cashbook/signed-in.
constexpr const char* kRedirectPath = "/cashbook/signed-in";
// The scopes asked for at sign-in (VAT and income tax self assessment).
constexpr const char* kSignInScopes = "read:vat write:vat read:self-assessment write:self-assessment";

// The company files of Making Tax Digital (the stem and the company code,
// in DATA/): the sign-in's tokens, owner-only, and the log of every
// request and reply.  The installation's device id is kMtdDeviceFile.
inline constexpr const char* kMtdTokenStem = "MTDTOKEN";
inline constexpr const char* kMtdLogStem = "MTDLOG";
inline constexpr const char* kMtdDeviceFile = "MTDDEVICE";

// The API and sign-in addresses, the client credentials and the files of
// a company's connection, as OpenConnection and SignIn take them from the
// options, the environment and the settings.
struct ConnectionSetup {
  std::string apiUrl;   // without a trailing "/"
  std::string authUrl;
  std::string clientId;
  std::string clientSecret;
  int redirectPort = kDefaultRedirectPort;
  std::string companyCode;
  std::string tokenFile;     // <home>/DATA/MTDTOKEN<CODE>, owner-only
  std::string logFile;       // <home>/DATA/MTDLOG<CODE>
  std::string deviceIdFile;  // <home>/MTDDEVICE
};
// An error when the company does not exist, an address is refused, or
// (with `needClient`) the client id or secret is missing.
Status ResolveConnectionSetup(const ConnectionOptions& options, bool needClient, ConnectionSetup& setup);

// The installation's device id (Gov-Client-Device-ID): a UUID made the
// first time and kept in `file` from then on.
Status InstallationDeviceId(const std::string& file, std::string& deviceId);

// Opens the company's connection from the tokens kept by SignIn; an error
// naming the command to run when the company has not signed in.
Status OpenConnection(const ConnectionOptions& options, std::unique_ptr<Connection>& connection);

// Runs the sign-in of a desktop application for the company (authorisation
// address shown through `show`, the redirect awaited on 127.0.0.1, the code
// exchanged for tokens, the tokens kept for the company, owner-only).
Status SignIn(const ConnectionOptions& options, const std::function<void(const std::string&)>& show);

}  // namespace cashbook::mtd
