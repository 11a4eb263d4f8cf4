// The company's connection to the tax authority's API: the addresses and
// client credentials, the tokens of the sign-in (kept owner-only in
// DATA/MTDTOKEN<CODE>), their refresh, the fraud-prevention headers on
// every call and the MTD log (DATA/MTDLOG<CODE>) of every request and
// reply, with no token or secret in it.
#include "common/mtd_connection.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

#include "common/company_setup.h"
#include "common/installation.h"
#include "common/mtd_fraud_headers.h"
#include "platform/device_facts.h"
#include "platform/files.h"
#include "platform/http_client.h"

namespace cashbook::mtd {
namespace {

namespace fs = std::filesystem;

constexpr long kDefaultConnectTimeoutMs = 15000;
constexpr long kDefaultRequestTimeoutMs = 60000;
constexpr long kDefaultSignInTimeoutMs = 10 * 60 * 1000;
// A token this close to its end is refreshed before it is used.
constexpr long long kExpiryMarginMs = 60 * 1000;
constexpr std::size_t kLargestTokenFile = 64 * 1024;

std::string WithoutTrailingSlash(std::string url) {
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

std::string Environment(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

std::string InHome(const std::string& home, const std::string& name) {
  return (fs::path(home.empty() ? "." : home) / name).string();
}

// The tokens of a company's sign-in.
struct Tokens {
  std::string accessToken;
  std::string refreshToken;
  long long expiresAtMs = 0;
  std::string scope;
};

Status LoadTokens(const std::string& file, Tokens& tokens) {
  std::string text;
  if (Status read = platform::ReadFileText(file, kLargestTokenFile, text); !read) return read;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const auto equals = line.find('=');
    if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
    const std::string name = line.substr(0, equals);
    const std::string value = line.substr(equals + 1);
    if (name == "access_token") tokens.accessToken = value;
    if (name == "refresh_token") tokens.refreshToken = value;
    if (name == "expires_at_ms") tokens.expiresAtMs = std::atoll(value.c_str());
    if (name == "scope") tokens.scope = value;
  }
  if (tokens.accessToken.empty() && tokens.refreshToken.empty()) {
    return Status::Error(file + " holds no sign-in");
  }
  return Status::Ok();
}

Status SaveTokens(const std::string& file, const std::string& companyCode, const Tokens& tokens) {
  std::ostringstream out;
  out << "# Making Tax Digital sign-in of company " << companyCode
      << ": kept by the package, readable by its owner only.\n"
      << "access_token=" << tokens.accessToken << "\n"
      << "refresh_token=" << tokens.refreshToken << "\n"
      << "expires_at_ms=" << tokens.expiresAtMs << "\n"
      << "scope=" << tokens.scope << "\n";
  if (const int failure = platform::ReplaceOwnerOnlyFile(file, out.str())) {
    return Status::Error("Cannot keep the sign-in in " + file + ": " + platform::ErrorDescription(failure), failure);
  }
  return Status::Ok();
}

// One value on one log line: line ends shown as \n so that a line of the
// log is always one line.
std::string OneLine(const std::string& text) {
  std::string out;
  for (char c : text) {
    if (c == '\n') {
      out += "\\n";
    } else if (c != '\r') {
      out += c;
    }
  }
  return out;
}

bool SecretHeader(const std::string& name) {
  std::string lower;
  for (char c : name) lower += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return lower == "authorization" || lower == "cookie" || lower == "set-cookie" ||
         lower.find("token") != std::string::npos || lower.find("secret") != std::string::npos;
}

std::string HeaderLines(const char* mark, const platform::HttpHeaders& headers) {
  std::string lines;
  for (const auto& [name, value] : headers) {
    lines += std::string(mark) + " " + name + ": " + (SecretHeader(name) ? "(not logged)" : OneLine(value)) + "\n";
  }
  return lines;
}

// Appends an entry to the MTD log; an error names the log.
Status AppendLog(const std::string& logFile, const std::string& entry) {
  if (const int failure = platform::AppendToFile(logFile, entry)) {
    return Status::Error("Cannot write the MTD log " + logFile + ": " + platform::ErrorDescription(failure), failure);
  }
  return Status::Ok();
}

std::string RequestEntry(const platform::HttpRequest& request, bool redactBody) {
  std::string entry = UtcTimestamp(platform::WallClockMilliseconds()) + " request " + request.method + " " +
                      OneLine(request.url) + "\n" + HeaderLines(">", request.headers);
  if (!request.body.empty()) {
    entry += redactBody ? "> (body not logged: it holds the client secret and a code or token)\n"
                        : "> " + OneLine(request.body) + "\n";
  }
  return entry;
}

std::string ReplyEntry(const platform::HttpRequest& request, const Status& sent,
                       const platform::HttpResponse& response, bool redactBody) {
  std::string entry = UtcTimestamp(platform::WallClockMilliseconds()) + " reply " + request.method + " " +
                      OneLine(request.url) + "\n";
  if (!sent) return entry + "< no answer: " + OneLine(sent.text()) + "\n\n";
  entry += "< HTTP " + std::to_string(response.status) + "\n" + HeaderLines("<", response.headers);
  // A refusal of the token endpoint holds no token: its words are kept.
  const bool granted = response.status >= 200 && response.status <= 299;
  if (!response.body.empty()) {
    entry += redactBody && granted ? "< (body not logged: it holds tokens)\n" : "< " + OneLine(response.body) + "\n";
  }
  return entry + "\n";
}

// Sends a request with its log entries: the request is logged before it
// goes (a request that cannot be logged is not sent), the reply after.
Status SendLogged(const std::string& logFile, const platform::HttpRequest& request, platform::HttpResponse& response,
                  bool redactBodies) {
  if (Status logged = AppendLog(logFile, RequestEntry(request, redactBodies)); !logged) {
    return Status::Error(logged.text() + "; nothing was sent", logged.code());
  }
  const Status sent = platform::SendHttpRequest(request, response);
  // The reply has come (or not) whatever the log says now: a log that
  // fails only here does not turn an answer into a failure.
  (void)AppendLog(logFile, ReplyEntry(request, sent, response, redactBodies));
  return sent;
}

// The API's own words about a refusal: its `code` and `message`, and those
// of each of its `errors`; for the token endpoint `error` and
// `error_description`.  "" when the body says nothing readable.
std::string ApiErrorText(const std::string& body) {
  const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
  if (!parsed.is_object()) return "";
  auto words = [](const nlohmann::json& item) {
    std::string code;
    std::string message;
    if (item.contains("code") && item["code"].is_string()) code = item["code"].get<std::string>();
    if (item.contains("error") && item["error"].is_string()) code = item["error"].get<std::string>();
    if (item.contains("message") && item["message"].is_string()) message = item["message"].get<std::string>();
    if (item.contains("error_description") && item["error_description"].is_string()) {
      message = item["error_description"].get<std::string>();
    }
    std::string text = code;
    if (!message.empty()) text += (text.empty() ? "" : ": ") + message;
    if (item.contains("path") && item["path"].is_string()) text += " (" + item["path"].get<std::string>() + ")";
    return text;
  };
  std::string text = words(parsed);
  if (parsed.contains("errors") && parsed["errors"].is_array()) {
    for (const nlohmann::json& item : parsed["errors"]) {
      if (!item.is_object()) continue;
      const std::string more = words(item);
      if (!more.empty()) text += (text.empty() ? "" : "; ") + more;
    }
  }
  return text;
}

std::string HttpErrorText(long status, const std::string& body, const std::string& host) {
  const std::string words = ApiErrorText(body);
  const std::string said = words.empty() ? "" : ": " + words;
  if (status >= 500) {
    return "The tax authority's service at " + host + " failed (HTTP " + std::to_string(status) + said +
           "); try again later";
  }
  return "The tax authority refused the request (HTTP " + std::to_string(status) + said + ")";
}

platform::HttpRequest NewRequest(const ConnectionOptions& options) {
  platform::HttpRequest request;
  request.connectTimeoutMs = options.connectTimeoutMs > 0 ? options.connectTimeoutMs : kDefaultConnectTimeoutMs;
  request.totalTimeoutMs = options.requestTimeoutMs > 0 ? options.requestTimeoutMs : kDefaultRequestTimeoutMs;
  return request;
}

std::string FormBody(const platform::HttpHeaders& fields) {
  std::string body;
  for (const auto& [name, value] : fields) {
    if (!body.empty()) body += '&';
    body += platform::PercentEncode(name) + "=" + platform::PercentEncode(value);
  }
  return body;
}

std::string SignInCommand(const ConnectionOptions& options) {
  return "cashbook --company " + std::to_string(options.company) + " --mtd-login";
}

// Posts a grant to the token endpoint and reads the tokens it gives.
Status RequestTokens(const ConnectionOptions& options, const ConnectionSetup& setup,
                     const platform::HttpHeaders& grant, Tokens& tokens) {
  platform::HttpRequest request = NewRequest(options);
  request.method = "POST";
  request.url = setup.apiUrl + "/oauth/token";
  request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}, {"Accept", "application/json"}};
  platform::HttpHeaders fields = grant;
  fields.emplace_back("client_id", setup.clientId);
  fields.emplace_back("client_secret", setup.clientSecret);
  request.body = FormBody(fields);
  platform::HttpResponse response;
  if (Status sent = SendLogged(setup.logFile, request, response, true); !sent) return sent;
  const std::string host = platform::UrlHost(request.url);
  if (response.status < 200 || response.status > 299) {
    return Status::Error(HttpErrorText(response.status, response.body, host), static_cast<int>(response.status));
  }
  const nlohmann::json parsed = nlohmann::json::parse(response.body, nullptr, false);
  if (!parsed.is_object() || !parsed.contains("access_token") || !parsed["access_token"].is_string()) {
    return Status::Error("The tax authority's token service at " + host + " answered without an access token");
  }
  tokens.accessToken = parsed["access_token"].get<std::string>();
  // A refresh may give no new refresh token: the old one stays.
  if (parsed.contains("refresh_token") && parsed["refresh_token"].is_string()) {
    tokens.refreshToken = parsed["refresh_token"].get<std::string>();
  }
  long long lifetimeSeconds = 4 * 3600;
  if (parsed.contains("expires_in") && parsed["expires_in"].is_number()) {
    lifetimeSeconds = parsed["expires_in"].get<long long>();
  }
  tokens.expiresAtMs = platform::WallClockMilliseconds() + lifetimeSeconds * 1000;
  if (parsed.contains("scope") && parsed["scope"].is_string()) tokens.scope = parsed["scope"].get<std::string>();
  return Status::Ok();
}

class ApiConnection : public Connection {
 public:
  ApiConnection(ConnectionOptions options, ConnectionSetup setup, Tokens tokens, std::string deviceId)
      : options_(std::move(options)), setup_(std::move(setup)), tokens_(std::move(tokens)),
        deviceId_(std::move(deviceId)) {}

  Status Send(const ApiCall& call, ApiReply& reply) override {
    reply = ApiReply();
    bool refreshed = false;
    if (tokens_.accessToken.empty() || platform::WallClockMilliseconds() + kExpiryMarginMs >= tokens_.expiresAtMs) {
      if (Status renewed = Refresh(); !renewed) return renewed;
      refreshed = true;
    }
    platform::HttpResponse response;
    if (Status sent = SendOnce(call, response); !sent) return sent;
    if (response.status == 401 && !refreshed) {
      // The token may have been withdrawn before its time: refreshed
      // once, the call is made once more.
      if (Status renewed = Refresh(); !renewed) return renewed;
      if (Status sent = SendOnce(call, response); !sent) return sent;
    }
    reply.status = response.status;
    reply.body = response.body;
    reply.correlationId = response.Header("X-CorrelationId");
    if (response.status >= 200 && response.status <= 299) return Status::Ok();
    std::string text = HttpErrorText(response.status, response.body, platform::UrlHost(setup_.apiUrl));
    if (response.status == 401) text += "; sign in again with " + SignInCommand(options_);
    return Status::Error(text, static_cast<int>(response.status));
  }

 private:
  Status SendOnce(const ApiCall& call, platform::HttpResponse& response) {
    platform::HttpRequest request = NewRequest(options_);
    request.method = call.method;
    request.url = setup_.apiUrl + call.path;
    request.headers.emplace_back("Accept", call.accept);
    request.headers.emplace_back("Authorization", "Bearer " + tokens_.accessToken);
    if (!call.body.empty()) request.headers.emplace_back("Content-Type", "application/json");
    for (auto& header : FraudPreventionHeaders(platform::GatherDeviceFacts(), deviceId_, VendorFacts())) {
      request.headers.push_back(std::move(header));
    }
    request.body = call.body;
    return SendLogged(setup_.logFile, request, response, false);
  }

  Status Refresh() {
    if (tokens_.refreshToken.empty()) {
      return Status::Error("The sign-in of company " + setup_.companyCode + " has expired: sign in again with " +
                           SignInCommand(options_));
    }
    // Another copy of the package (or another connection) may have
    // renewed the sign-in meanwhile: a refresh token is good for one use,
    // so the tokens it kept are taken rather than refreshed again.
    Tokens kept;
    if (LoadTokens(setup_.tokenFile, kept).ok() && kept.refreshToken != tokens_.refreshToken &&
        !kept.accessToken.empty() && kept.accessToken != tokens_.accessToken &&
        platform::WallClockMilliseconds() + kExpiryMarginMs < kept.expiresAtMs) {
      tokens_ = kept;
      return Status::Ok();
    }
    Tokens renewed = tokens_;
    const Status granted =
        RequestTokens(options_, setup_, {{"grant_type", "refresh_token"}, {"refresh_token", tokens_.refreshToken}},
                      renewed);
    if (!granted) {
      if (granted.code() >= 400 && granted.code() <= 499) {
        return Status::Error("The sign-in of company " + setup_.companyCode + " could not be renewed (" +
                                 granted.text() + "): sign in again with " + SignInCommand(options_),
                             granted.code());
      }
      return granted;
    }
    tokens_ = renewed;
    return SaveTokens(setup_.tokenFile, setup_.companyCode, tokens_);
  }

  ConnectionOptions options_;
  ConnectionSetup setup_;
  Tokens tokens_;
  std::string deviceId_;
};

// The value of a query parameter of a request target, decoded; "" when
// absent.
std::string QueryValue(const std::string& target, const std::string& name) {
  const auto question = target.find('?');
  if (question == std::string::npos) return "";
  std::string query = target.substr(question + 1);
  std::size_t start = 0;
  while (start <= query.size()) {
    const auto end = query.find('&', start);
    const std::string pair = query.substr(start, end == std::string::npos ? std::string::npos : end - start);
    const auto equals = pair.find('=');
    if (platform::PercentDecode(pair.substr(0, equals), true) == name) {
      return equals == std::string::npos ? "" : platform::PercentDecode(pair.substr(equals + 1), true);
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return "";
}

std::string HexText(const std::string& bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string text;
  for (unsigned char c : bytes) {
    text += kHex[c >> 4];
    text += kHex[c & 15];
  }
  return text;
}

std::string HtmlEscaped(const std::string& text) {
  std::string out;
  for (char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

}  // namespace

Status InstallationDeviceId(const std::string& file, std::string& deviceId) {
  std::string text;
  if (platform::FileExists(file)) {
    if (Status read = platform::ReadFileText(file, 4096, text); !read) return read;
    const auto end = text.find_first_of("\r\n");
    if (end != std::string::npos) text.resize(end);
    if (text.size() == 36 && text[8] == '-' && text[13] == '-' && text[18] == '-' && text[23] == '-') {
      deviceId = text;
      return Status::Ok();
    }
    // A damaged id is made afresh rather than sent as it is.
  }
  deviceId = UuidFromBytes(platform::RandomBytes(16));
  if (const int failure = platform::ReplaceWholeFile(file, deviceId + "\n")) {
    return Status::Error("Cannot keep the device id in " + file + ": " + platform::ErrorDescription(failure), failure);
  }
  return Status::Ok();
}

Status ResolveConnectionSetup(const ConnectionOptions& options, bool needClient, ConnectionSetup& setup) {
  setup = ConnectionSetup();
  std::vector<std::string> codes;
  if (Status read = ReadCompanyCodes(options.home.empty() ? "." : options.home, codes); !read) return read;
  if (options.company < 1 || options.company > static_cast<int>(codes.size())) {
    return Status::Error("There is no company " + std::to_string(options.company) + " in this installation");
  }
  setup.companyCode = codes[static_cast<std::size_t>(options.company - 1)];
  const InstallationSettings settings = LoadInstallationSettings(options.home.empty() ? "." : options.home);
  const bool sandbox = settings.mtdService == "sandbox";
  setup.apiUrl = WithoutTrailingSlash(!options.baseUrl.empty() ? options.baseUrl
                                      : sandbox                ? kSandboxApiUrl
                                                               : kLiveApiUrl);
  // A stand-in on this computer serves the sign-in pages beside the API.
  setup.authUrl = WithoutTrailingSlash(!options.authUrl.empty()   ? options.authUrl
                                       : !options.baseUrl.empty() ? options.baseUrl
                                       : sandbox                  ? kSandboxAuthUrl
                                                                  : kLiveAuthUrl);
  for (const std::string* url : {&setup.apiUrl, &setup.authUrl}) {
    if (Status checked = platform::CheckRequestUrl(*url); !checked) return checked;
  }
  setup.clientId = Environment("CASHBOOK_MTD_CLIENT_ID");
  if (setup.clientId.empty()) setup.clientId = settings.mtdClientId;
  setup.clientSecret = Environment("CASHBOOK_MTD_CLIENT_SECRET");
  if (setup.clientSecret.empty()) setup.clientSecret = settings.mtdClientSecret;
  if (needClient && (setup.clientId.empty() || setup.clientSecret.empty())) {
    return Status::Error(std::string("No ") + (setup.clientId.empty() ? "client id" : "client secret") +
                         " for Making Tax Digital: the package ships none. Register the application with HMRC's "
                         "Developer Hub and give its client id and secret in CASHBOOK_MTD_CLIENT_ID and "
                         "CASHBOOK_MTD_CLIENT_SECRET, or on the settings screen (S on the main menu)");
  }
  setup.redirectPort = options.redirectPort < 0       ? 0
                       : options.redirectPort > 0       ? options.redirectPort
                       : settings.mtdRedirectPort > 0 ? settings.mtdRedirectPort
                                                      : kDefaultRedirectPort;
  setup.tokenFile = InHome(options.home, std::string(kDataDirectory) + kMtdTokenStem + setup.companyCode);
  setup.logFile = InHome(options.home, std::string(kDataDirectory) + kMtdLogStem + setup.companyCode);
  setup.deviceIdFile = InHome(options.home, kMtdDeviceFile);
  return Status::Ok();
}

Status OpenConnection(const ConnectionOptions& options, std::unique_ptr<Connection>& connection) {
  connection.reset();
  ConnectionSetup setup;
  if (Status resolved = ResolveConnectionSetup(options, true, setup); !resolved) return resolved;
  Tokens tokens;
  if (!platform::FileExists(setup.tokenFile)) {
    return Status::Error("Company " + setup.companyCode + " has not signed in to Making Tax Digital: run " +
                         SignInCommand(options));
  }
  if (Status loaded = LoadTokens(setup.tokenFile, tokens); !loaded) {
    return Status::Error("The sign-in of company " + setup.companyCode + " cannot be read (" + loaded.text() +
                         "): run " + SignInCommand(options));
  }
  std::string deviceId;
  if (Status device = InstallationDeviceId(setup.deviceIdFile, deviceId); !device) return device;
  connection = std::make_unique<ApiConnection>(options, std::move(setup), std::move(tokens), std::move(deviceId));
  return Status::Ok();
}

Status SignIn(const ConnectionOptions& options, const std::function<void(const std::string&)>& show) {
  ConnectionSetup setup;
  if (Status resolved = ResolveConnectionSetup(options, true, setup); !resolved) return resolved;
  std::string deviceId;
  if (Status device = InstallationDeviceId(setup.deviceIdFile, deviceId); !device) return device;
  // The tokens file must be writable before anyone is sent to sign in.
  if (!platform::MayWrite(setup.tokenFile)) {
    return Status::Error("Cannot keep the sign-in in " + setup.tokenFile + ": " +
                         platform::ErrorDescription(platform::error::kPermissionDenied));
  }
  platform::LoopbackListener listener;
  if (Status listening = listener.Listen(setup.redirectPort); !listening) return listening;
  const std::string redirectUri = "http://localhost:" + std::to_string(listener.Port()) + kRedirectPath;
  const std::string state = HexText(platform::RandomBytes(16));
  std::string scopes;
  for (char c : std::string(kSignInScopes)) scopes += c == ' ' ? '+' : c;
  const std::string address = setup.authUrl + "/oauth/authorize?response_type=code&client_id=" +
                              platform::PercentEncode(setup.clientId) + "&scope=" + scopes +
                              "&state=" + state + "&redirect_uri=" + platform::PercentEncode(redirectUri);
  (void)AppendLog(setup.logFile, UtcTimestamp(platform::WallClockMilliseconds()) + " sign-in of company " +
                                     setup.companyCode + " started, answer awaited at " + redirectUri + "\n\n");
  show("Sign in to HMRC for company " + setup.companyCode + " (" + std::to_string(options.company) +
       ") at this address, in a web browser on this computer:\n\n" + address + "\n");
  if (options.openBrowser && (!Environment("DISPLAY").empty() || !Environment("WAYLAND_DISPLAY").empty()) &&
      platform::ProgramOnPath("xdg-open")) {
    if (platform::StartDetached({"xdg-open", address})) show("(opened in the web browser)");
  }
  show("Waiting for the sign-in to finish ...");
  const long timeoutMs = options.signInTimeoutMs > 0 ? options.signInTimeoutMs : kDefaultSignInTimeoutMs;
  // One time limit for the whole wait, however many stray requests (a
  // browser's favicon, an old window) come in meanwhile.
  const long long deadline = platform::WallClockMilliseconds() + timeoutMs;
  const std::string limit = timeoutMs % 60000 == 0 ? std::to_string(timeoutMs / 60000) + " minutes"
                                                   : std::to_string((timeoutMs + 999) / 1000) + " seconds";
  std::string code;
  for (;;) {
    std::string method;
    std::string target;
    const long left = static_cast<long>(std::max<long long>(0, deadline - platform::WallClockMilliseconds()));
    // A screen waits in short slices, so that the user can give up.
    constexpr long kSliceMs = 200;
    const bool sliced = static_cast<bool>(options.keepWaiting) && left > kSliceMs;
    if (Status answered = listener.Await(sliced ? kSliceMs : left, method, target); !answered) {
      if (sliced && answered.code() == platform::http_error::kTimeout) {
        if (!options.keepWaiting()) return Status::Error("The sign-in was given up; run it again to sign in");
        continue;
      }
      return Status::Error("The sign-in did not finish within " + limit + " (nothing came back to " + redirectUri +
                           "); run it again to sign in");
    }
    const std::string path = target.substr(0, target.find('?'));
    if (path != kRedirectPath) {
      listener.Answer(404, "<p>Nothing here.</p>");
      continue;
    }
    // An answer that does not carry this sign-in's state did not come
    // from this sign-in (an old window, another page): it is refused and
    // the real one still awaited.
    if (QueryValue(target, "state") != state) {
      listener.Answer(400, "<p>This answer does not belong to the sign-in Cashbook is waiting for.</p>");
      (void)AppendLog(setup.logFile, UtcTimestamp(platform::WallClockMilliseconds()) +
                                         " sign-in answer without this sign-in's state ignored\n\n");
      continue;
    }
    if (const std::string error = QueryValue(target, "error"); !error.empty()) {
      const std::string why = QueryValue(target, "error_description");
      listener.Answer(200, "<p>The sign-in was not completed (" + HtmlEscaped(error) +
                               "). You may close this window.</p>");
      return Status::Error("The sign-in was not completed: " + error + (why.empty() ? "" : " (" + why + ")"));
    }
    code = QueryValue(target, "code");
    if (code.empty()) {
      listener.Answer(400, "<p>The answer carries no authorisation code.</p>");
      return Status::Error("The sign-in's answer carried no authorisation code");
    }
    break;
  }
  Tokens tokens;
  const Status granted = RequestTokens(
      options, setup, {{"grant_type", "authorization_code"}, {"code", code}, {"redirect_uri", redirectUri}}, tokens);
  if (!granted) {
    listener.Answer(200, "<p>Cashbook could not finish the sign-in: " + HtmlEscaped(granted.text()) + "</p>");
    return granted;
  }
  if (Status saved = SaveTokens(setup.tokenFile, setup.companyCode, tokens); !saved) {
    listener.Answer(200, "<p>Cashbook could not keep the sign-in: " + HtmlEscaped(saved.text()) + "</p>");
    return saved;
  }
  listener.Answer(200, "<h1>Signed in</h1><p>Cashbook is signed in to HMRC for company " +
                           HtmlEscaped(setup.companyCode) + ". You may close this window.</p>");
  (void)AppendLog(setup.logFile, UtcTimestamp(platform::WallClockMilliseconds()) + " sign-in of company " +
                                     setup.companyCode + " finished\n\n");
  show("Signed in: company " + setup.companyCode + " may now use Making Tax Digital (sign-in kept in " +
       setup.tokenFile + ")");
  return Status::Ok();
}

}  // namespace cashbook::mtd
