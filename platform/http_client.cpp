/*
 * Sends HTTP requests through libcurl, receives one browser answer at a time on a loopback port,
 * and has helpers for percent-coding and for starting other programs. A request passes the address
 * check before a transfer handle is made; callbacks then fill the response while libcurl runs, and
 * a failed transfer becomes a Status with a readable reason. All libcurl calls go through one
 * table of function pointers that the first use fills, so each entry point that needs the library
 * gets the table first and reports its absence. The listener keeps two sockets between calls:
 * Listen must come before Await, and Answer replies to the connection that Await left open.
 */
#include "platform/http_client.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <type_traits>

namespace cashbook::platform {
namespace {

// Changes ASCII letters only and does not depend on the locale, so the result for scheme, host and
// header names is the same on every system. Bytes above 127 pass through unchanged.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Compares without regard to ASCII case, as HTTP header names require. The length test comes
// first, so the loop can index both strings with one counter.
bool SameWord(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

// Strips CR and LF as well as blanks, which removes the line end that libcurl leaves on each
// header line. Text made of nothing but white space gives an empty string; without that early
// return, substr would be called with npos and throw.
std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) return "";
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

// libcurl is loaded when the first address is checked or the first
// request is sent, not when the package starts: it brings some thirty
// libraries (TLS, Kerberos, LDAP, ...), whose loading and relocation took
// longer than the whole of a short run such as the integrity check.
struct Curl {
  // Each pointer takes its type from the declaration in curl.h, so calls through the table are
  // checked against the real signatures. A new libcurl function needs both a field here and a load
  // line in LoadCurl.
  decltype(&::curl_global_init) globalInit = nullptr;
  decltype(&::curl_easy_init) easyInit = nullptr;
  decltype(&::curl_easy_setopt) easySetopt = nullptr;
  decltype(&::curl_easy_perform) easyPerform = nullptr;
  decltype(&::curl_easy_getinfo) easyGetinfo = nullptr;
  decltype(&::curl_easy_cleanup) easyCleanup = nullptr;
  decltype(&::curl_easy_strerror) easyStrerror = nullptr;
  decltype(&::curl_slist_append) slistAppend = nullptr;
  decltype(&::curl_slist_free_all) slistFreeAll = nullptr;
  decltype(&::curl_url) url = nullptr;
  decltype(&::curl_url_set) urlSet = nullptr;
  decltype(&::curl_url_get) urlGet = nullptr;
  decltype(&::curl_url_cleanup) urlCleanup = nullptr;
  decltype(&::curl_free) free = nullptr;
};

// The name carries the ABI number 4, which must match the curl headers that the pointer types
// above come from.
constexpr const char* kCurlLibrary = "libcurl.so.4";

// libcurl's functions, loaded and initialised once; null with the reason
// in `error` when the library or one of its functions is missing.  The
// library stays loaded until the process ends.
const Curl* LoadCurl(std::string& error) {
  static Curl library;
  static std::string failure;
  static std::once_flag once;
  static bool loaded = false;
  // The first call does the work and later calls reuse its outcome. The lambda returns normally on
  // failure too, so a failed load counts as done: it is not tried again, and each later caller
  // gets the same stored reason.
  std::call_once(once, [] {
    void* const handle = dlopen(kCurlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* reason = dlerror();
      failure = std::string("The HTTPS client could not be started: the library ") + kCurlLibrary +
                " could not be loaded (Debian package libcurl4)" +
                (reason != nullptr ? std::string(": ") + reason : std::string());
      return;
    }
    bool complete = true;
    // Looks up one function and casts the address to the field's own pointer type; decltype of the
    // parameter is a reference, which has to be stripped for the cast. Only the first missing name
    // is kept for the message, because complete is already false for the ones after it.
    auto load = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(handle, name));
      if (function == nullptr && complete) {
        complete = false;
        failure = std::string("The HTTPS client could not be started: the library ") + kCurlLibrary +
                  " lacks the function " + name;
      }
    };
    load(library.globalInit, "curl_global_init");
    load(library.easyInit, "curl_easy_init");
    load(library.easySetopt, "curl_easy_setopt");
    load(library.easyPerform, "curl_easy_perform");
    load(library.easyGetinfo, "curl_easy_getinfo");
    load(library.easyCleanup, "curl_easy_cleanup");
    load(library.easyStrerror, "curl_easy_strerror");
    load(library.slistAppend, "curl_slist_append");
    load(library.slistFreeAll, "curl_slist_free_all");
    load(library.url, "curl_url");
    load(library.urlSet, "curl_url_set");
    load(library.urlGet, "curl_url_get");
    load(library.urlCleanup, "curl_url_cleanup");
    load(library.free, "curl_free");
    if (!complete) return;
    // Runs inside call_once because curl_global_init has to come before other libcurl use and is
    // not safe to run from several threads at once in every libcurl.
    library.globalInit(CURL_GLOBAL_DEFAULT);
    loaded = true;
  });
  if (!loaded) {
    error = failure;
    return nullptr;
  }
  return &library;
}

// The scheme and host of a URL by libcurl's own parser, so that what is
// checked is what libcurl will connect to.
bool SplitUrl(const Curl& curl, const std::string& url, std::string& scheme, std::string& host) {
  CURLU* handle = curl.url();
  if (handle == nullptr) return false;
  // With flags 0 libcurl does not guess a scheme, so "example.com/x" is refused here and does not
  // turn into an http address.
  bool ok = curl.urlSet(handle, CURLUPART_URL, url.c_str(), 0) == CURLUE_OK;
  char* part = nullptr;
  if (ok && curl.urlGet(handle, CURLUPART_SCHEME, &part, 0) == CURLUE_OK) {
    scheme = part;
    curl.free(part);
  } else {
    ok = false;
  }
  // Reset so that the second curl_url_get starts from null and the string already freed cannot be
  // used again.
  part = nullptr;
  if (ok && curl.urlGet(handle, CURLUPART_HOST, &part, 0) == CURLUE_OK) {
    host = part;
    curl.free(part);
  } else {
    ok = false;
  }
  curl.urlCleanup(handle);
  // libcurl returns an IPv6 host in brackets. "[::1]" becomes "::1", the form that IsLoopbackHost
  // compares with and that reads well in messages.
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  for (char& c : scheme) c = Lower(c);
  return ok;
}

// May run many times for one response, each time with the next piece, so it appends. libcurl takes
// a return value other than the number of bytes offered as an error and ends the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* target) {
  static_cast<std::string*>(target)->append(data, size * count);
  return size * count;
}

size_t CollectHeader(char* data, size_t size, size_t count, void* target) {
  auto& headers = *static_cast<HttpHeaders*>(target);
  const std::string line = Trimmed(std::string(data, size * count));
  // A new status line (after a 100 Continue) starts the headers afresh.
  if (line.rfind("HTTP/", 0) == 0) {
    headers.clear();
  } else if (const auto colon = line.find(':'); colon != std::string::npos) {
    headers.emplace_back(Trimmed(line.substr(0, colon)), Trimmed(line.substr(colon + 1)));
  }
  return size * count;
}

// Whole seconds are written as such and anything else stays in milliseconds, so no limit is
// rounded in a message: 1000 gives "1 second", 30000 gives "30 seconds", 1500 gives "1500 ms".
std::string Seconds(long milliseconds) {
  const long whole = milliseconds / 1000;
  if (milliseconds % 1000 == 0) return std::to_string(whole) + (whole == 1 ? " second" : " seconds");
  return std::to_string(milliseconds) + " ms";
}

// Sorts libcurl's many codes into the few kinds in http_error. The texts separate failures before
// the request went out from those where it may have arrived, which matters to anyone about to
// repeat a request that changes something.
Status TransferFailure(const Curl& curl, CURLcode code, const std::string& host, const char* detail,
                       const HttpRequest& request) {
  // The error buffer holds the more exact text but can be left empty; libcurl's general text for
  // the code then takes its place.
  const std::string why = detail != nullptr && *detail != '\0' ? detail : curl.easyStrerror(code);
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return Status::Error("Cannot find the host " + host +
                               " (no such name, or no network): check the address and the network connection",
                           http_error::kHostNotFound);
    case CURLE_COULDNT_CONNECT:
      return Status::Error("No connection to " + host + ": the server cannot be reached (" + why + ")",
                           http_error::kNoConnection);
    // libcurl uses the same code for the connect limit and the total limit, so the message names
    // both.
    case CURLE_OPERATION_TIMEDOUT:
      return Status::Error(host + " did not answer within " + Seconds(request.totalTimeoutMs) +
                               " (or could not be reached within " + Seconds(request.connectTimeoutMs) +
                               "); the request may or may not have arrived",
                           http_error::kTimeout);
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
      return Status::Error("The secure connection to " + host + " failed, nothing was sent: " + why,
                           http_error::kSecureConnection);
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
    case CURLE_PARTIAL_FILE:
      return Status::Error(host + " closed the connection without a whole answer (" + why +
                               "); the request may or may not have arrived",
                           http_error::kClosed);
    default: return Status::Error("The request to " + host + " failed: " + why, http_error::kOther);
  }
}

}  // namespace

// Returns the first match when a header occurs more than once. An absent header and one with an
// empty value both give an empty string.
std::string HttpResponse::Header(const std::string& name) const {
  for (const auto& [key, value] : headers) {
    if (SameWord(key, name)) return value;
  }
  return "";
}

// Gives an empty string both for an address that cannot be parsed and when libcurl cannot be
// loaded; callers that need the reason use CheckRequestUrl.
std::string UrlHost(const std::string& url) {
  std::string error;
  const Curl* curl = LoadCurl(error);
  if (curl == nullptr) return "";
  std::string scheme;
  std::string host;
  return SplitUrl(*curl, url, scheme, host) ? host : "";
}

bool IsLoopbackHost(const std::string& host) {
  std::string lower;
  for (char c : host) lower += Lower(c);
  return lower == "127.0.0.1" || lower == "::1" || lower == "localhost";
}

// Decides whether an address may be used at all, without any network traffic. https is accepted
// for any host, http only for this computer, where the unencrypted request does not cross a
// network; other schemes are refused.
Status CheckRequestUrl(const std::string& url) {
  std::string error;
  const Curl* curl = LoadCurl(error);
  if (curl == nullptr) return Status::Error(error, http_error::kOther);
  std::string scheme;
  std::string host;
  // White space is tested on the raw text before libcurl sees it. A copied address with a stray
  // blank or line end is therefore refused, not trimmed.
  if (url.find_first_of(" \t\r\n") != std::string::npos || !SplitUrl(*curl, url, scheme, host) || host.empty()) {
    return Status::Error("\"" + url + "\" is not a web address (https://host/...)", http_error::kRefusedUrl);
  }
  if (scheme == "https") return Status::Ok();
  if (scheme == "http") {
    if (IsLoopbackHost(host)) return Status::Ok();
    return Status::Error("\"" + url + "\" is not a secure address: only https:// is used, http:// only on this "
                             "computer (127.0.0.1, ::1, localhost)",
                         http_error::kRefusedUrl);
  }
  return Status::Error("\"" + url + "\" is not a web address (https://host/...)", http_error::kRefusedUrl);
}

// Ok means that an HTTP answer came back, whatever its code: a 404 or 500 is Ok with
// response.status set, and the caller has to look at it. On failure response.status is 0, while
// the body may hold the part that had arrived.
Status SendHttpRequest(const HttpRequest& request, HttpResponse& response) {
  // Clears what an earlier request left behind, since the callbacks append to the body and the
  // headers.
  response = HttpResponse();
  if (Status checked = CheckRequestUrl(request.url); !checked) return checked;
  std::string error;
  const Curl* library = LoadCurl(error);
  if (library == nullptr) return Status::Error(error, http_error::kOther);
  const Curl& client = *library;
  CURL* curl = client.easyInit();
  if (curl == nullptr) return Status::Error("The HTTPS client could not be started", http_error::kOther);
  const std::string host = UrlHost(request.url);
  // libcurl writes into this buffer during the transfer, so it has to live until the handle is
  // cleaned up. It starts empty so that TransferFailure can tell whether a text was written.
  char detail[CURL_ERROR_SIZE] = {0};
  curl_slist* headers = nullptr;
  for (const auto& [name, value] : request.headers) {
    // The append returns the head of the list, which must be kept for the next call and for
    // freeing. libcurl copies the string, so the temporary may go.
    headers = client.slistAppend(headers, (name + ": " + value).c_str());
  }
  // No "Expect: 100-continue" round trip before a body.
  headers = client.slistAppend(headers, "Expect:");
  // curl_easy_setopt is variadic, so the compiler converts nothing to the type an option expects.
  // Number options need a long, hence the L suffixes, and the large size option needs a
  // curl_off_t.
  client.easySetopt(curl, CURLOPT_URL, request.url.c_str());
  client.easySetopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // A redirect is returned to the caller as a 3xx answer. If libcurl followed it, the request
  // could go to an address that never passed CheckRequestUrl.
  client.easySetopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  // Checks the certificate against the trusted authorities; the value 2 on the next line also
  // requires it to name the host being called. Both are needed to know who answers.
  client.easySetopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  client.easySetopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  // Keeps libcurl from using signals for its timeouts, which would disturb the rest of the
  // process, above all one with several threads.
  client.easySetopt(curl, CURLOPT_NOSIGNAL, 1L);
  client.easySetopt(curl, CURLOPT_CONNECTTIMEOUT_MS, request.connectTimeoutMs);
  client.easySetopt(curl, CURLOPT_TIMEOUT_MS, request.totalTimeoutMs);
  client.easySetopt(curl, CURLOPT_ERRORBUFFER, detail);
  client.easySetopt(curl, CURLOPT_HTTPHEADER, headers);
  client.easySetopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  client.easySetopt(curl, CURLOPT_WRITEDATA, &response.body);
  client.easySetopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  client.easySetopt(curl, CURLOPT_HEADERDATA, &response.headers);
  if (request.method == "GET") {
    client.easySetopt(curl, CURLOPT_HTTPGET, 1L);
  } else {
    // Replaces only the method word in the request. The options below decide whether a body goes
    // with it.
    client.easySetopt(curl, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    // POST and PUT send a body even when it is empty, so the server sees a length of 0. Another
    // method, such as DELETE, gets one only when there is something to send.
    if (request.method == "POST" || request.method == "PUT" || !request.body.empty()) {
      // libcurl keeps this pointer and does not copy the data, so request.body must stay unchanged
      // until the transfer ends. The explicit size on the next line lets the body contain zero
      // bytes.
      client.easySetopt(curl, CURLOPT_POSTFIELDS, request.body.data());
      client.easySetopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    }
  }
  const CURLcode code = client.easyPerform(curl);
  Status status;
  if (code == CURLE_OK) {
    client.easyGetinfo(curl, CURLINFO_RESPONSE_CODE, &response.status);
  } else {
    status = TransferFailure(client, code, host, detail, request);
    response.status = 0;
  }
  // The handle refers to the header list during the transfer, so the list is freed only once the
  // transfer is over, on success and failure alike.
  client.slistFreeAll(headers);
  client.easyCleanup(curl);
  return status;
}

// Leaves the unreserved characters of URLs as they are and writes every other byte as % and two
// hex digits. It works byte by byte, so a UTF-8 é (C3 A9) becomes "%C3%A9"; a space becomes "%20",
// never "+".
std::string PercentEncode(const std::string& text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The unsigned type matters: with a signed char, bytes above 127 would be negative and c >> 4
  // would index outside kHex.
  for (unsigned char c : text) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

// Decodes in a single pass, so "%2541" gives "%41" and not "A". Set plusIsSpace for form-style
// query values, where "+" stands for a blank; elsewhere a plus is an ordinary character.
std::string PercentDecode(const std::string& text, bool plusIsSpace) {
  auto hex = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must exist and be hex, otherwise the % is copied as it stands: "100%" and "%2G"
    // come out unchanged. For "%41" the value is 4 * 16 + 1 = 65, the letter A, and i then skips
    // the two digits.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 &&
        hex(text[i + 2]) >= 0) {
      out += static_cast<char>(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else if (text[i] == '+' && plusIsSpace) {
      out += ' ';
    } else {
      out += text[i];
    }
  }
  return out;
}

LoopbackListener::~LoopbackListener() { Close(); }

// Can be called repeatedly: the descriptors are set to -1, so a second call or the destructor does
// not close a number that the system may have given to another file by then.
void LoopbackListener::Close() {
  if (clientFd_ >= 0) ::close(clientFd_);
  if (listenFd_ >= 0) ::close(listenFd_);
  clientFd_ = -1;
  listenFd_ = -1;
}

// Calling it again drops the earlier sockets first. With port 0 the system picks a free port, and
// port_ then holds the real number.
Status LoopbackListener::Listen(int port) {
  Close();
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return Status::Error(std::string("Cannot open a socket: ") + std::strerror(errno));
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 4) != 0) {
    // Saved before Close, whose own system calls could overwrite errno. The number is also the
    // Status code, so a caller can recognise a port in use.
    const int failure = errno;
    Close();
    return Status::Error("Cannot listen on 127.0.0.1 port " + std::to_string(port) + ": " + std::strerror(failure) +
                             (failure == EADDRINUSE ? " (another program uses it; choose another port)" : ""),
                         failure);
  }
  // Asks for the bound address again, because with port 0 the number is known only after bind.
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  return Status::Ok();
}

// Waits for one well-formed request line and returns its method and target. On Ok the connection
// stays open for Answer; a connection never answered is closed by the next Await or by Close.
// Requests that cannot be read get a 400 and the wait goes on.
Status LoopbackListener::Await(long timeoutMs, std::string& method, std::string& target) {
  if (listenFd_ < 0) return Status::Error("Nothing listens for the sign-in's answer");
  // A fixed end on the steady clock: interrupted waits and useless connections use up the same
  // allowance, and setting the system time does not move it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto left = [&] {
    const auto rest = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Never below 0, because poll takes a negative timeout as waiting without end.
    return static_cast<int>(std::max<long long>(0, rest.count()));
  };
  for (;;) {
    if (clientFd_ >= 0) {
      ::close(clientFd_);
      clientFd_ = -1;
    }
    pollfd waiting{listenFd_, POLLIN, 0};
    const int ready = ::poll(&waiting, 1, left());
    // A signal only interrupts the wait; the next round polls again with the time still left.
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return Status::Error("No answer came back from the sign-in page in time", http_error::kTimeout);
    clientFd_ = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (clientFd_ < 0) continue;
    // The request's head: at most 16 KiB, within the time left.
    std::string head;
    while (head.find("\r\n\r\n") == std::string::npos && head.size() < 16384) {
      pollfd reading{clientFd_, POLLIN, 0};
      // A connection may stay silent for at most 5 seconds, so one that was opened but sends
      // nothing cannot use up the whole wait.
      if (::poll(&reading, 1, std::min(left(), 5000)) <= 0) break;
      char buffer[2048];
      const ssize_t got = ::read(clientFd_, buffer, sizeof buffer);
      if (got <= 0) break;
      head.append(buffer, static_cast<std::size_t>(got));
    }
    const auto lineEnd = head.find("\r\n");
    // When no line end came, lineEnd is npos and the whole text is taken; the test below then
    // rejects it.
    const std::string line = head.substr(0, lineEnd);
    const auto firstSpace = line.find(' ');
    const auto secondSpace = firstSpace == std::string::npos ? std::string::npos : line.find(' ', firstSpace + 1);
    // Three parts are required. "GET /cb?code=x HTTP/1.1" has its spaces at 3 and 14, which gives
    // the method "GET" and, from position 4 with length 10, the target "/cb?code=x". The target is
    // still percent-encoded.
    if (lineEnd == std::string::npos || secondSpace == std::string::npos ||
        line.compare(secondSpace + 1, 5, "HTTP/") != 0) {
      Answer(400, "<p>Not understood.</p>");
      if (left() == 0) return Status::Error("No answer came back from the sign-in page in time", http_error::kTimeout);
      continue;
    }
    method = line.substr(0, firstSpace);
    target = line.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    return Status::Ok();
  }
}

// Sends one complete page and closes the connection, so a second call without another Await does
// nothing. The html goes into the page as it stands, so plain text must be escaped by the caller.
// A status other than 200 or 404 is sent with the words "Bad Request".
void LoopbackListener::Answer(int status, const std::string& html) {
  if (clientFd_ < 0) return;
  const char* reason = status == 200 ? "OK" : status == 404 ? "Not Found" : "Bad Request";
  const std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>Cashbook</title></head><body>" +
                           html + "</body></html>\n";
  const std::string reply = "HTTP/1.1 " + std::to_string(status) + " " + reason +
                            "\r\nContent-Type: text/html; charset=utf-8\r\nContent-Length: " +
                            std::to_string(page.size()) + "\r\nConnection: close\r\nCache-Control: no-store\r\n\r\n" +
                            page;
  std::size_t sent = 0;
  while (sent < reply.size()) {
    // send may take only part of the data, so the loop goes on from sent. MSG_NOSIGNAL turns a
    // browser that has already gone into an error return; otherwise SIGPIPE would by default end
    // the whole program.
    const ssize_t wrote = ::send(clientFd_, reply.data() + sent, reply.size() - sent, MSG_NOSIGNAL);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
  ::close(clientFd_);
  clientFd_ = -1;
}

// Searches as execvp does, so a caller can tell beforehand whether StartDetached is likely to find
// the program. A name with a slash is a path and is tested directly, without the search.
bool ProgramOnPath(const std::string& name) {
  if (name.empty()) return false;
  if (name.find('/') != std::string::npos) return ::access(name.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The limit includes size() itself, so that an empty last entry is seen: "/usr/bin:" gives
  // "/usr/bin" and then "", which stands for the current folder like any other empty entry.
  while (start <= folders.size()) {
    const auto end = folders.find(':', start);
    std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (folder.empty()) folder = ".";
    if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// The first argument is the program and is looked up on PATH; no shell is involved, so blanks and
// quotes in arguments need no escaping. Ok says only that the first fork worked: a program that
// cannot be executed ends its own process with 127, which is not reported here.
Status StartDetached(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return Status::Error("No program to start");
  std::vector<char*> argv;
  // The pointers borrow the caller's strings, which outlive the fork. The array is built before
  // it, so the child does not have to allocate memory, and the null added below marks its end for
  // execvp.
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  // Started twice removed, so that nobody has to wait for it: the middle
  // process ends at once and is waited for here.
  const pid_t middle = ::fork();
  if (middle < 0) return Status::Error("Cannot start " + arguments[0] + ": " + std::strerror(errno));
  if (middle == 0) {
    ::setsid();
    // The middle process leaves here and the grandchild goes on, to be adopted and later reaped by
    // the system. Not being the session's leader, it cannot gain a controlling terminal by opening
    // one. _exit skips the exit handlers and buffered output copied from the parent.
    if (::fork() != 0) ::_exit(0);
    // Input and output go nowhere, so the started program can neither write over the screen nor
    // take keys meant for this one.
    const int nowhere = ::open("/dev/null", O_RDWR);
    if (nowhere >= 0) {
      ::dup2(nowhere, 0);
      ::dup2(nowhere, 1);
      ::dup2(nowhere, 2);
    }
    ::execvp(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  // Collects the middle process so that no zombie remains, and tries again when a signal
  // interrupts the wait. It is short, because that process ends right after its own fork.
  while (::waitpid(middle, &status, 0) < 0 && errno == EINTR) {
  }
  return Status::Ok();
}

}  // namespace cashbook::platform
