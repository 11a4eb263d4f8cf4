/*
 * Plays the tax service's HTTP interface on the loopback address, so that a client can be tested
 * over a real socket. Start opens the socket and a thread running Serve, which takes one
 * connection at a time: Handle reads the request, Route has Authorize, Token or Api make the
 * reply, and the request is recorded before the answer goes out. A client gets a code from
 * Authorize and trades it at Token for the access token that Api asks for. Codes, tokens, queued
 * failures, obligations and submissions are shared with the test's thread under mutex_. Stop joins
 * the thread before it closes the descriptors.
 */
#include "tests/support/mtd_standin.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <cmath>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

namespace cashbook::testing {
namespace {

using nlohmann::json;

// Changes A to Z only and leaves other bytes alone, whatever the locale. Header names are compared
// through it, since HTTP ignores their case.
std::string LowerText(const std::string& text) {
  std::string out;
  for (char c : text) out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return out;
}

// The first match wins. An absent header and an empty one both give "", so a caller that must tell
// them apart asks HasHeader as well.
std::string HeaderOf(const platform::HttpHeaders& headers, const std::string& name) {
  for (const auto& [key, value] : headers) {
    if (LowerText(key) == LowerText(name)) return value;
  }
  return "";
}

bool HasHeader(const platform::HttpHeaders& headers, const std::string& name) {
  for (const auto& header : headers) {
    if (LowerText(header.first) == LowerText(name)) return true;
  }
  return false;
}

// Empty parts are kept: "/a/b" split at the slash gives "", "a" and "b", and an empty text gives
// one empty part. The result therefore has at least one element, which Handle relies on for its
// first line and Api for its part numbers.
std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const auto end = text.find(separator, start);
    parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return parts;
}

// Percent-encoded as the guide asks: unreserved characters and %XX only.
bool WellEncoded(const std::string& text) {
  // The empty text matches too, so a caller that needs a value has to test for emptiness itself.
  static const std::regex kEncoded("^([A-Za-z0-9._~-]|%[0-9A-Fa-f]{2})*$");
  return std::regex_match(text, kEncoded);
}

// key=value&key=value, each part well encoded; the keys decoded.
bool Structure(const std::string& text, std::map<std::string, std::string>& pairs) {
  if (text.empty()) return false;
  for (const std::string& pair : Split(text, '&')) {
    const auto equals = pair.find('=');
    // Position 0 would mean an empty key. A second equals sign lands in the value and fails the
    // encoding test, as it is not an unreserved character.
    if (equals == std::string::npos || equals == 0) return false;
    const std::string key = pair.substr(0, equals);
    const std::string value = pair.substr(equals + 1);
    if (!WellEncoded(key) || !WellEncoded(value)) return false;
    // Decoding comes after the splitting, so an encoded %26 or %3D inside a value is not taken for
    // a separator. When a later pair fails, the pairs before it stay in the map, so the map counts
    // only when the result is true.
    pairs[platform::PercentDecode(key, false)] = platform::PercentDecode(value, false);
  }
  return true;
}

bool Whole(const std::string& text) {
  // One to nine digits. The empty text fails, so a key that is missing from a map, read with [],
  // fails as well.
  return !text.empty() && text.size() < 10 && std::all_of(text.begin(), text.end(), [](char c) {
    return c >= '0' && c <= '9';
  });
}

bool Number(const std::string& text) {
  // "2" and "1.25" pass; ".5", "1." and "-1" do not.
  static const std::regex kNumber("^[0-9]+(\\.[0-9]+)?$");
  return std::regex_match(text, kNumber);
}

bool ValidDate(const std::string& text) {
  static const std::regex kDate("^(\\d{4})-(\\d{2})-(\\d{2})$");
  std::smatch match;
  if (!std::regex_match(text, match, kDate)) return false;
  const int year = std::stoi(match[1]);
  const int month = std::stoi(match[2]);
  const int day = std::stoi(match[3]);
  // February has 29 days here, which leaves the leap year as the one special case: 2025-02-29
  // passes the table and is turned down by the last line.
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1 || day > kDays[month - 1]) return false;
  // 2000 is a leap year because 400 divides it; 2100 is not, because 100 does and 400 does not.
  const bool leap = year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
  return !(month == 2 && day == 29 && !leap);
}

// Days since 1970 of a valid date (for ranges).
long DayNumber(const std::string& date) {
  // The fixed positions and std::stoi need a text that ValidDate has accepted.
  int year = std::stoi(date.substr(0, 4));
  const int month = std::stoi(date.substr(5, 2));
  const int day = std::stoi(date.substr(8, 2));
  // The year is counted from March, so that a leap day is the last day of its year and does not
  // shift the months after it. January and February belong to the year before.
  year -= month <= 2;
  // Division rounds towards zero, so a negative year is moved down first: year -1 gives era -1,
  // not 0.
  const int era = (year >= 0 ? year : year - 399) / 400;
  const int yearOfEra = year - era * 400;
  // Traced for 1970-01-01: the year becomes 1969, era 4, yearOfEra 369, dayOfYear (153 * 10 + 2) /
  // 5 + 1 - 1 = 306, dayOfEra 135080, and 4 * 146097 + 135080 - 719468 = 0.
  const int dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  return era * 146097L + dayOfEra - 719468L;
}

json ErrorBody(const std::string& code, const std::string& message) { return {{"code", code}, {"message", message}}; }

// The number tokens of a JSON text by the name before them, as written
// (the schema's decimal places are a matter of the text, not the value).
std::map<std::string, std::string> NumberTexts(const std::string& body) {
  std::map<std::string, std::string> numbers;
  // Names of letters followed by an unquoted number; a number sent as a string is not found, and
  // the callers report it as a fault.
  static const std::regex kNamedNumber("\"([A-Za-z]+)\"\\s*:\\s*(-?[0-9][0-9.eE+-]*)");
  for (auto it = std::sregex_iterator(body.begin(), body.end(), kNamedNumber); it != std::sregex_iterator(); ++it) {
    // Keeps "10.50" as it was sent, where the parsed value would have lost the last zero. The map
    // knows no nesting: if a name comes twice, the later text stands.
    numbers[(*it)[1]] = (*it)[2];
  }
  return numbers;
}

// Whether the number as written has at most `decimals` places, no
// exponent, and lies in [low, high].
bool MoneyInRange(const json& value, const std::string& text, int decimals, double low, double high) {
  if (!value.is_number()) return false;
  if (text.find_first_of("eE") != std::string::npos) return false;
  const auto point = text.find('.');
  // Counts the characters after the point: "12.345" has 6 - 2 - 1 = 3 and fails for two decimals.
  // "100.00" fails for none, although its value is whole.
  if (point != std::string::npos && static_cast<int>(text.size() - point - 1) > decimals) return false;
  if (point != std::string::npos && decimals == 0) return false;
  const double number = value.get<double>();
  // The slack counts for small numbers only. Near 99999999999.99 neighbouring doubles lie further
  // apart than 1e-9, so it is rounded away there and the limit is met by equality.
  return number >= low - 1e-9 && number <= high + 1e-9;
}

std::string NowTimestamp() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  // Taken from the same clock reading as the seconds, so the two parts cannot fall on different
  // sides of a full second.
  const int millis = static_cast<int>(
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count() % 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[80];
  // Fixed widths keep the text in the form 2025-04-01T09:05:00.007Z; SubmitReturn cuts the date
  // out as its first ten characters.
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900, utc.tm_mon + 1,
                utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec, millis);
  return text;
}

std::vector<StandinObligation> DefaultObligations() {
  // Calendar quarters from April 2025 to March 2027, due one month and
  // seven days after their end, all open.
  std::vector<StandinObligation> list;
  const char* quarters[][4] = {
      {"25A1", "2025-04-01", "2025-06-30", "2025-08-07"}, {"25A2", "2025-07-01", "2025-09-30", "2025-11-07"},
      {"25A3", "2025-10-01", "2025-12-31", "2026-02-07"}, {"25A4", "2026-01-01", "2026-03-31", "2026-05-07"},
      {"26A1", "2026-04-01", "2026-06-30", "2026-08-07"}, {"26A2", "2026-07-01", "2026-09-30", "2026-11-07"},
      {"26A3", "2026-10-01", "2026-12-31", "2027-02-07"}, {"26A4", "2027-01-01", "2027-03-31", "2027-05-07"}};
  // Status "O" with an empty received date; SubmitReturn fills both in when the return for the
  // period arrives.
  for (const auto& quarter : quarters) list.push_back({quarter[0], quarter[1], quarter[2], quarter[3], "O", ""});
  return list;
}

}  // namespace

std::string StandinRequest::Header(const std::string& name) const { return HeaderOf(headers, name); }

// Collects the problems instead of stopping at the first, and an empty list means that none was
// found. Headers asked for through `need` must be there; the others are checked when they are
// sent.
std::vector<std::string> FraudHeaderProblems(const platform::HttpHeaders& headers) {
  std::vector<std::string> problems;
  // Notes a missing header and returns "" for it. The conditions below ask HasHeader again, so
  // that a missing header is reported once and not also as a malformed one.
  auto need = [&](const char* name) {
    if (!HasHeader(headers, name)) problems.push_back(std::string(name) + " is missing");
    return HeaderOf(headers, name);
  };
  if (const std::string method = need("Gov-Client-Connection-Method");
      HasHeader(headers, "Gov-Client-Connection-Method") && method != "DESKTOP_APP_DIRECT") {
    problems.push_back("Gov-Client-Connection-Method is not DESKTOP_APP_DIRECT: " + method);
  }
  static const std::regex kUuid("^[0-9a-fA-F]{8}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{4}-[0-9a-fA-F]{12}$");
  if (const std::string id = need("Gov-Client-Device-ID"); HasHeader(headers, "Gov-Client-Device-ID") &&
                                                           !std::regex_match(id, kUuid)) {
    problems.push_back("Gov-Client-Device-ID is not a UUID: " + id);
  }
  if (const std::string users = need("Gov-Client-User-IDs"); HasHeader(headers, "Gov-Client-User-IDs")) {
    std::map<std::string, std::string> pairs;
    // Reading "os" with [] adds an empty entry when it is absent, so a missing user and an empty
    // one fail alike. Structure has to run first, as it fills the map.
    if (!Structure(users, pairs) || pairs["os"].empty()) {
      problems.push_back("Gov-Client-User-IDs is no key=value structure with the os user: " + users);
    }
  }
  // The offset is always written in full, with hours up to 14: "UTC+00:00" and "UTC-05:30" pass,
  // "UTC", "UTC+1:00" and "UTC+15:00" do not.
  static const std::regex kZone("^UTC[+-](0[0-9]|1[0-4]):[0-5][0-9]$");
  if (const std::string zone = need("Gov-Client-Timezone"); HasHeader(headers, "Gov-Client-Timezone") &&
                                                           !std::regex_match(zone, kZone)) {
    problems.push_back("Gov-Client-Timezone is not UTC+hh:mm: " + zone);
  }
  static const std::regex kTimestamp("^\\d{4}-\\d{2}-\\d{2}T\\d{2}:\\d{2}:\\d{2}\\.\\d{3}Z$");
  if (HasHeader(headers, "Gov-Client-Local-IPs")) {
    // The commas between addresses are sent as they are, so the list is split before its items are
    // decoded. An empty header gives one empty item, which is reported as no address.
    for (const std::string& item : Split(HeaderOf(headers, "Gov-Client-Local-IPs"), ',')) {
      const std::string address = platform::PercentDecode(item, false);
      // Sixteen bytes hold an IPv6 address, the longer of the two kinds that inet_pton writes
      // here.
      unsigned char bytes[16];
      // A bare colon is not well encoded, so an IPv6 address has to arrive with its colons as %3A.
      if (!WellEncoded(item) || (inet_pton(AF_INET, address.c_str(), bytes) != 1 &&
                                 inet_pton(AF_INET6, address.c_str(), bytes) != 1)) {
        problems.push_back("Gov-Client-Local-IPs holds no encoded IP address: " + item);
      }
    }
    // Needed only together with the addresses: a client that sends no Local-IPs header is not
    // asked for their time.
    const std::string when = need("Gov-Client-Local-IPs-Timestamp");
    if (HasHeader(headers, "Gov-Client-Local-IPs-Timestamp") && !std::regex_match(when, kTimestamp)) {
      problems.push_back("Gov-Client-Local-IPs-Timestamp is not yyyy-MM-ddThh:mm:ss.sssZ: " + when);
    }
  }
  if (HasHeader(headers, "Gov-Client-MAC-Addresses")) {
    // Matched against the decoded text, while the item as sent must be well encoded:
    // 00%3A11%3A22%3A33%3A44%3A55 passes, the same address with bare colons does not.
    static const std::regex kMac("^[0-9a-fA-F]{2}(:[0-9a-fA-F]{2}){5}$");
    for (const std::string& item : Split(HeaderOf(headers, "Gov-Client-MAC-Addresses"), ',')) {
      if (!WellEncoded(item) || !std::regex_match(platform::PercentDecode(item, false), kMac)) {
        problems.push_back("Gov-Client-MAC-Addresses holds no encoded MAC address: " + item);
      }
    }
  }
  if (HasHeader(headers, "Gov-Client-Screens")) {
    for (const std::string& item : Split(HeaderOf(headers, "Gov-Client-Screens"), ',')) {
      std::map<std::string, std::string> pairs;
      // One structure for each screen, such as
      // width=1920&height=1080&scaling-factor=1.25&colour-depth=24. The scaling factor alone may
      // have a fraction. A screen with several faults gives one problem.
      if (!Structure(item, pairs) || !Whole(pairs["width"]) || !Whole(pairs["height"]) ||
          !Number(pairs["scaling-factor"]) || !Whole(pairs["colour-depth"])) {
        problems.push_back("Gov-Client-Screens holds a screen without width, height, scaling-factor and "
                           "colour-depth: " + item);
      }
    }
  }
  if (HasHeader(headers, "Gov-Client-Window-Size")) {
    std::map<std::string, std::string> pairs;
    if (!Structure(HeaderOf(headers, "Gov-Client-Window-Size"), pairs) || !Whole(pairs["width"]) ||
        !Whole(pairs["height"])) {
      problems.push_back("Gov-Client-Window-Size is not width=..&height=..");
    }
  }
  if (const std::string agent = need("Gov-Client-User-Agent"); HasHeader(headers, "Gov-Client-User-Agent")) {
    std::map<std::string, std::string> pairs;
    if (!Structure(agent, pairs) || pairs["os-family"].empty() || pairs["os-version"].empty()) {
      problems.push_back("Gov-Client-User-Agent is no structure with os-family and os-version: " + agent);
    }
  }
  // Of these two optional headers only the key=value shape is checked, not which keys they hold.
  for (const char* name : {"Gov-Client-Multi-Factor", "Gov-Vendor-License-IDs"}) {
    std::map<std::string, std::string> pairs;
    if (HasHeader(headers, name) && !Structure(HeaderOf(headers, name), pairs)) {
      problems.push_back(std::string(name) + " is no key=value structure");
    }
  }
  if (const std::string version = need("Gov-Vendor-Version"); HasHeader(headers, "Gov-Vendor-Version")) {
    std::map<std::string, std::string> pairs;
    // Structure returns true only after storing a pair, so begin() is valid once the first test
    // has passed; the order of the two tests matters. With several pairs, the one whose key sorts
    // first is looked at.
    if (!Structure(version, pairs) || pairs.begin()->second.empty()) {
      problems.push_back("Gov-Vendor-Version is no software=version structure: " + version);
    }
  }
  if (const std::string product = need("Gov-Vendor-Product-Name");
      HasHeader(headers, "Gov-Vendor-Product-Name") && (product.empty() || !WellEncoded(product))) {
    problems.push_back("Gov-Vendor-Product-Name is empty or not percent-encoded: " + product);
  }
  return problems;
}

// Ready for use without any setter: the default quarters and one self-employment business are in
// place. Nothing listens until Start.
MtdStandin::MtdStandin() : obligations_(DefaultObligations()) {
  businesses_ = {{"XAIS12345678910", "self-employment", "Demo Trading"}};
}

// A std::thread destroyed while joinable ends the program, and the server thread uses the members
// of this object, so it has to be finished first.
MtdStandin::~MtdStandin() { Stop(); }

// Once this returns Ok the socket is already listening, so a client may connect at once, even
// before the thread has reached its first poll. Port 0 has the system choose a free port.
Status MtdStandin::Start(int port) {
  // Close-on-exec keeps programs started by the test from inheriting the socket, which would hold
  // the port after Stop.
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) return Status::Error("stand-in: no socket");
  // Lets the same port be bound again soon after a Stop, while old connections still linger in the
  // system.
  const int on = 1;
  ::setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  // Bound to the loopback address alone, so other machines cannot reach it.
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(listenFd_, 16) != 0) {
    ::close(listenFd_);
    listenFd_ = -1;
    return Status::Error("stand-in: cannot listen on 127.0.0.1 port " + std::to_string(port));
  }
  // Reads the address back, since with port 0 the number is known only after the bind.
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Stop writes a byte into this pipe to wake the thread out of a poll that has no time limit.
  if (::pipe2(wakeFds_, O_CLOEXEC) != 0) return Status::Error("stand-in: no pipe");
  // Must come before the thread starts: after an earlier Stop the flag is still true, and Serve
  // would return at once.
  stopping_ = false;
  thread_ = std::thread([this] { Serve(); });
  return Status::Ok();
}

// A second call does nothing: the thread is no longer joinable and the descriptors are -1.
void MtdStandin::Stop() {
  if (thread_.joinable()) {
    // Set before the byte is written, so that the woken thread finds the flag already true.
    stopping_ = true;
    const char byte = 0;
    (void)!::write(wakeFds_[1], &byte, 1);
    // The thread polls the descriptors closed below. Closed before the join, their numbers could
    // be given to other files while it still uses them.
    thread_.join();
  }
  for (int* fd : {&listenFd_, &wakeFds_[0], &wakeFds_[1]}) {
    if (*fd >= 0) ::close(*fd);
    *fd = -1;
  }
}

void MtdStandin::SetClient(const std::string& id, const std::string& secret) {
  std::lock_guard<std::mutex> lock(mutex_);
  clientId_ = id;
  clientSecret_ = secret;
}

void MtdStandin::SetTokenLifetime(int seconds) {
  // The number is only reported, as expires_in in the replies of Token. Tokens are not timed here:
  // an access token ends when a refresh withdraws it.
  std::lock_guard<std::mutex> lock(mutex_);
  tokenLifetime_ = seconds;
}

void MtdStandin::SetStrictFraudHeaders(bool strict) {
  std::lock_guard<std::mutex> lock(mutex_);
  strictFraudHeaders_ = strict;
}

void MtdStandin::FailNext(StandinFailure failure, int count, const std::string& code, const std::string& message) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Added behind the failures already waiting, and used up one for each request that reaches Api;
  // the two /oauth endpoints do not touch the queue. Code and message are kept once, so a later
  // call also changes the text of bad requests still waiting.
  for (int i = 0; i < count; ++i) failures_.push_back(failure);
  failureCode_ = code;
  failureMessage_ = message;
}

void MtdStandin::SetLogFile(const std::string& file) {
  std::lock_guard<std::mutex> lock(mutex_);
  logFile_ = file;
}

void MtdStandin::SetObligations(std::vector<StandinObligation> obligations) {
  std::lock_guard<std::mutex> lock(mutex_);
  obligations_ = std::move(obligations);
}

void MtdStandin::SetBusinesses(std::vector<StandinBusiness> businesses) {
  std::lock_guard<std::mutex> lock(mutex_);
  businesses_ = std::move(businesses);
}

std::vector<StandinRequest> MtdStandin::Requests() const {
  // The caller gets a copy made under the lock and can look through it while the server thread
  // goes on adding requests.
  std::lock_guard<std::mutex> lock(mutex_);
  return requests_;
}

std::vector<std::string> MtdStandin::SubmittedReturns() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::string> bodies;
  // In the order of arrival, each body as the client sent it.
  for (const auto& entry : returns_) bodies.push_back(entry.second);
  return bodies;
}

std::vector<std::string> MtdStandin::SubmittedSummaries() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return summaries_;
}

bool MtdStandin::AccessTokenValid(const std::string& token) const {
  std::lock_guard<std::mutex> lock(mutex_);
  // A token counts as valid while it is in the list; the next successful refresh at Token empties
  // that list.
  return std::find(accessTokens_.begin(), accessTokens_.end(), token) != accessTokens_.end();
}

std::string MtdStandin::Describe(const StandinRequest& request) {
  std::string text = request.method + " " + request.target + "\n";
  for (const auto& [name, value] : request.headers) {
    std::string shown = value;
    // The scheme stays readable while the token itself is replaced, so the log still shows whether
    // a bearer token was sent.
    if (LowerText(name) == "authorization") shown = value.rfind("Bearer ", 0) == 0 ? "Bearer (token)" : "(other)";
    text += "  " + name + ": " + shown + "\n";
  }
  if (!request.body.empty()) {
    std::string body = request.body;
    // The client secret and the tokens of the token endpoint's form.
    static const std::regex kSecret("(client_secret|refresh_token|code)=[^&]*");
    // "code=abc&grant_type=x" becomes "code=(hidden)&grant_type=x": the match stops at the next
    // ampersand and the field names stay.
    body = std::regex_replace(body, kSecret, "$1=(hidden)");
    text += "  body: " + body + "\n";
  }
  for (const std::string& problem : request.headerProblems) text += "  fraud header problem: " + problem + "\n";
  // Handle sets status 0 for a request that was left without an answer or cut off.
  text += "  -> " + (request.status == 0 ? std::string("no answer") : std::to_string(request.status)) + "\n";
  return text;
}

void MtdStandin::Serve() {
  while (!stopping_) {
    pollfd waiting[2] = {{listenFd_, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    // Waits without a time limit, for a connection or for the byte from Stop. An interrupted poll
    // returns -1 and simply goes round again.
    if (::poll(waiting, 2, -1) < 0) continue;
    // The byte is not read out of the pipe, so the pipe stays readable. That also breaks off the
    // waits inside Handle, which watch the same descriptor.
    if (stopping_ || (waiting[1].revents & POLLIN) != 0) break;
    if ((waiting[0].revents & POLLIN) == 0) continue;
    const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    // Runs to its end before the next accept; other clients wait in the listen queue. A request
    // that is left unanswered on purpose holds them up until its client gives up or Stop is
    // called.
    Handle(client);
    ::close(client);
  }
}

void MtdStandin::Handle(int client) {
  // The head, then a body of Content-Length bytes (the client never
  // sends chunks).
  std::string data;
  auto readMore = [&](int timeoutMs) {
    pollfd ready[2] = {{client, POLLIN, 0}, {wakeFds_[0], POLLIN, 0}};
    if (::poll(ready, 2, timeoutMs) <= 0 || (ready[1].revents & POLLIN) != 0) return false;
    char buffer[8192];
    const ssize_t got = ::read(client, buffer, sizeof buffer);
    if (got <= 0) return false;
    data.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  while (data.find("\r\n\r\n") == std::string::npos) {
    // The five seconds count for each read, not for the whole request. After a true result `data`
    // holds at least one byte, which the test of data[0] below needs.
    if (data.size() > 65536 || !readMore(5000)) return;
    // Not HTTP at all (a TLS hello): closed at once.
    if (data[0] < 'A' || data[0] > 'Z') return;
  }
  const auto headEnd = data.find("\r\n\r\n");
  StandinRequest request;
  // Split at the line feed, so each line still ends in a carriage return, which is taken off where
  // the line is used.
  const std::vector<std::string> lines = Split(data.substr(0, headEnd), '\n');
  const std::vector<std::string> first = Split(lines[0].substr(0, lines[0].find('\r')), ' ');
  // Method, target and version, as in "GET /path HTTP/1.1". Anything else is dropped without an
  // answer and without being recorded.
  if (first.size() != 3) return;
  request.method = first[0];
  request.target = first[1];
  std::size_t length = 0;
  for (std::size_t i = 1; i < lines.size(); ++i) {
    std::string line = lines[i];
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto colon = line.find(':');
    if (colon == std::string::npos) continue;
    std::string value = line.substr(colon + 1);
    // For a value that is empty or all spaces the search gives npos, and erase then clears the
    // whole text.
    value.erase(0, value.find_first_not_of(' '));
    request.headers.emplace_back(line.substr(0, colon), value);
    // Without this header the length stays 0, and the request is taken to have no body.
    if (LowerText(line.substr(0, colon)) == "content-length") length = std::stoul(value);
  }
  // The 4 is the blank line that ends the head: with a head of 100 bytes and a length of 20,
  // reading goes on until 124 bytes are there. Part of the body may have arrived along with the
  // head.
  while (data.size() < headEnd + 4 + length) {
    if (!readMore(5000)) return;
  }
  request.body = data.substr(headEnd + 4, length);

  // Called without the lock, because the functions behind it lock mutex_ themselves and a
  // std::mutex must not be locked twice by one thread. It also fills in headerProblems, so the
  // request can be recorded only afterwards.
  Reply reply = Route(request);
  request.status = reply.silent || reply.close ? 0 : reply.status;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Recorded before the answer is sent: a test whose client has its reply finds the request in
    // Requests() at once.
    requests_.push_back(request);
    if (!logFile_.empty()) {
      std::ofstream log(logFile_, std::ios::app);
      log << Describe(request) << "\n";
    }
  }
  if (reply.close) return;
  if (reply.silent) {
    // Never answers: waits for the client to give up (or the stand-in to
    // stop).
    while (readMore(-1)) {
    }
    return;
  }
  static const std::map<int, std::string> kReasons = {
      {200, "OK"}, {201, "Created"}, {204, "No Content"}, {303, "See Other"}, {400, "Bad Request"},
      {401, "Unauthorized"}, {403, "Forbidden"}, {404, "Not Found"}, {406, "Not Acceptable"},
      {500, "Internal Server Error"}};
  const auto reason = kReasons.find(reply.status);
  // A status that the table does not know still gets a valid status line, with the word "Status"
  // as its reason.
  std::string out = "HTTP/1.1 " + std::to_string(reply.status) + " " +
                    (reason != kReasons.end() ? reason->second : std::string("Status")) + "\r\n";
  if (!reply.body.empty()) out += "Content-Type: application/json\r\n";
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // The same counter numbers codes, tokens and receipts, so these ids are distinct but do not
    // run on without gaps.
    out += "X-CorrelationId: standin-" + std::to_string(++counter_) + "\r\n";
  }
  for (const auto& [name, value] : reply.headers) out += name + ": " + value + "\r\n";
  // Each connection carries one request; the header tells the client so, and Serve closes the
  // socket after Handle returns.
  out += "Content-Length: " + std::to_string(reply.body.size()) + "\r\nConnection: close\r\n\r\n" + reply.body;
  std::size_t sent = 0;
  while (sent < out.size()) {
    // May take only part of the text, hence the loop. MSG_NOSIGNAL turns a client that has hung up
    // into an error here; the SIGPIPE would otherwise end the whole test program.
    const ssize_t wrote = ::send(client, out.data() + sent, out.size() - sent, MSG_NOSIGNAL);
    if (wrote <= 0) break;
    sent += static_cast<std::size_t>(wrote);
  }
}

MtdStandin::Reply MtdStandin::Route(StandinRequest& request) {
  // Without a question mark find gives npos, and substr then keeps the whole target. An /oauth
  // path with another method goes on to Api.
  const std::string path = request.target.substr(0, request.target.find('?'));
  if (path == "/oauth/authorize" && request.method == "GET") return Authorize(request);
  if (path == "/oauth/token" && request.method == "POST") return Token(request);
  return Api(request);
}

namespace {

std::map<std::string, std::string> FormFields(const std::string& text) {
  std::map<std::string, std::string> fields;
  if (text.empty()) return fields;
  for (const std::string& pair : Split(text, '&')) {
    // A pair without an equals sign becomes a key with an empty value, since substr up to npos
    // takes all of it. Unlike Structure nothing is refused, and a key that comes twice keeps its
    // last value.
    const auto equals = pair.find('=');
    fields[platform::PercentDecode(pair.substr(0, equals), true)] =
        equals == std::string::npos ? "" : platform::PercentDecode(pair.substr(equals + 1), true);
  }
  return fields;
}

}  // namespace

// Consent is given at once, without a sign-in page: a correct request is answered with the
// redirect that carries the code. A refusal is a plain 400 and does not redirect.
MtdStandin::Reply MtdStandin::Authorize(const StandinRequest& request) {
  const auto question = request.target.find('?');
  auto query = FormFields(question == std::string::npos ? "" : request.target.substr(question + 1));
  std::lock_guard<std::mutex> lock(mutex_);
  auto refuse = [](const std::string& text) { return Reply{400, {}, json{{"error", "invalid_request"},
                                                                           {"error_description", text}}.dump()}; };
  if (query["response_type"] != "code") return refuse("response_type must be code");
  if (query["client_id"] != clientId_) return refuse("unknown client_id");
  // The state goes back unchanged in the redirect, so that the client can match the answer with
  // its own request.
  if (query["state"].empty()) return refuse("state is missing");
  const std::string& redirect = query["redirect_uri"];
  // rfind with position 0 tests for a prefix. The prefix ends in a colon, so the address has to
  // name a port.
  if (redirect.rfind("http://localhost:", 0) != 0 && redirect.rfind("http://127.0.0.1:", 0) != 0) {
    return refuse("redirect_uri must be an http://localhost address");
  }
  const std::set<std::string> known = {"read:vat", "write:vat", "read:self-assessment", "write:self-assessment"};
  // A missing scope gives one empty part, which is not a known scope, so it is refused too.
  for (const std::string& scope : Split(query["scope"], ' ')) {
    if (known.count(scope) == 0) return refuse("unknown scope " + scope);
  }
  const std::string code = "code-" + std::to_string(++counter_) + "-" + std::to_string(port_);
  // The redirect address is kept with the code because Token wants to see the same one again.
  codes_.emplace_back(code, redirect);
  Reply reply{303, {}, ""};
  // A redirect address that already has a query gets its new fields behind an ampersand, not
  // behind a second question mark.
  reply.headers.emplace_back("Location", redirect + (redirect.find('?') == std::string::npos ? "?" : "&") +
                                             "code=" + platform::PercentEncode(code) +
                                             "&state=" + platform::PercentEncode(query["state"]));
  return reply;
}

// The client is checked before the grant, so a wrong secret uses up neither a code nor a refresh
// token. Both grants end in a new pair of tokens.
MtdStandin::Reply MtdStandin::Token(const StandinRequest& request) {
  auto form = FormFields(request.body);
  std::lock_guard<std::mutex> lock(mutex_);
  auto refuse = [](int status, const std::string& error, const std::string& text) {
    return Reply{status, {}, json{{"error", error}, {"error_description", text}}.dump()};
  };
  // Compared as a prefix, so a charset given after the type is allowed.
  if (HeaderOf(request.headers, "Content-Type").rfind("application/x-www-form-urlencoded", 0) != 0) {
    return refuse(400, "invalid_request", "the body must be form-encoded");
  }
  if (form["client_id"] != clientId_ || form["client_secret"] != clientSecret_) {
    return refuse(401, "invalid_client", "unknown client or wrong secret");
  }
  if (form["grant_type"] == "authorization_code") {
    const auto found = std::find_if(codes_.begin(), codes_.end(), [&](const auto& entry) {
      return entry.first == form["code"];
    });
    if (found == codes_.end()) return refuse(400, "invalid_grant", "unknown or used authorisation code");
    // Comes before the erase: a wrong redirect address leaves the code in place for another try.
    if (found->second != form["redirect_uri"]) return refuse(400, "invalid_grant", "redirect_uri differs");
    // A code works once; sent again, it is no longer found above.
    codes_.erase(found);
  } else if (form["grant_type"] == "refresh_token") {
    const auto found = std::find(refreshTokens_.begin(), refreshTokens_.end(), form["refresh_token"]);
    if (found == refreshTokens_.end()) return refuse(400, "invalid_grant", "unknown or used refresh token");
    // Refresh tokens work once as well, so the client must store the new one from the reply.
    refreshTokens_.erase(found);
    // The access tokens given before are withdrawn with it.
    accessTokens_.clear();
  } else {
    return refuse(400, "unsupported_grant_type", "grant_type must be authorization_code or refresh_token");
  }
  const std::string access = "access-" + std::to_string(++counter_) + "-" + std::to_string(port_);
  const std::string refresh = "refresh-" + std::to_string(++counter_) + "-" + std::to_string(port_);
  // Added to those already there: a second sign-in leaves the tokens of the first in force, unlike
  // a refresh.
  accessTokens_.push_back(access);
  refreshTokens_.push_back(refresh);
  return Reply{200,
               {},
               json{{"access_token", access},
                    {"refresh_token", refresh},
                    {"expires_in", tokenLifetime_},
                    {"scope", "read:vat write:vat read:self-assessment write:self-assessment"},
                    {"token_type", "bearer"}}
                   .dump()};
}

// The order decides which answer a faulty request gets: first a queued failure, then the bearer
// token, the fraud headers in strict mode, the path with its Accept header, and last the checks of
// the endpoint.
MtdStandin::Reply MtdStandin::Api(StandinRequest& request) {
  const std::string path = request.target.substr(0, request.target.find('?'));
  const auto question = request.target.find('?');
  const std::string query = question == std::string::npos ? "" : request.target.substr(question + 1);
  {
    // Held for this block only, since the endpoint functions called further down lock mutex_
    // themselves.
    std::lock_guard<std::mutex> lock(mutex_);
    if (!failures_.empty()) {
      const StandinFailure failure = failures_.front();
      // Taken off before it is played, whatever the token or path of the request, so a retry meets
      // the next failure or the normal answer.
      failures_.erase(failures_.begin());
      switch (failure) {
        case StandinFailure::kUnauthorized:
          return Reply{401, {}, ErrorBody("INVALID_CREDENTIALS", "Invalid Authentication information provided").dump()};
        case StandinFailure::kBadRequest: return Reply{400, {}, ErrorBody(failureCode_, failureMessage_).dump()};
        case StandinFailure::kServerError:
          return Reply{500, {}, ErrorBody("INTERNAL_SERVER_ERROR", "An internal server error occurred").dump()};
        case StandinFailure::kNoAnswer: return Reply{0, {}, "", true, false};
        case StandinFailure::kClose: return Reply{0, {}, "", false, true};
      }
    }
    const std::string authorization = HeaderOf(request.headers, "Authorization");
    // The seven characters of "Bearer " are cut off for the search. The prefix test stands first,
    // so that substr is not reached with a shorter text.
    if (authorization.rfind("Bearer ", 0) != 0 ||
        std::find(accessTokens_.begin(), accessTokens_.end(), authorization.substr(7)) == accessTokens_.end()) {
      return Reply{401, {}, ErrorBody("INVALID_CREDENTIALS", "Invalid Authentication information provided").dump()};
    }
    // Kept with the request even when strict mode is off: the call goes through, and the test can
    // still read the problems from Requests().
    request.headerProblems = FraudHeaderProblems(request.headers);
    if (strictFraudHeaders_ && !request.headerProblems.empty()) {
      json errors = json::array();
      for (const std::string& problem : request.headerProblems) errors.push_back(ErrorBody("INVALID_HEADER", problem));
      json body = ErrorBody("INVALID_HEADER", "The fraud prevention headers are missing or invalid");
      body["errors"] = errors;
      return Reply{400, {}, body.dump()};
    }
  }
  const std::vector<std::string> parts = Split(path, '/');  // "", "organisations", ...
  const std::string accept = HeaderOf(request.headers, "Accept");
  auto wrongAccept = [] {
    return Reply{406, {}, ErrorBody("ACCEPT_HEADER_INVALID", "The accept header is missing or invalid").dump()};
  };
  // The leading slash gives an empty first part, so /organisations/vat/123456789/returns has five,
  // with the VRN in parts[3].
  if (parts.size() == 5 && parts[1] == "organisations" && parts[2] == "vat") {
    // Checked before the last part and the method: an unknown resource below vat gets 406 with a
    // wrong Accept header and 404 with the right one.
    if (accept != "application/vnd.hmrc.1.0+json") return wrongAccept();
    if (parts[4] == "obligations" && request.method == "GET") return Obligations(parts[3], query);
    if (parts[4] == "returns" && request.method == "POST") return SubmitReturn(parts[3], request.body);
  }
  if (parts.size() == 6 && parts[1] == "individuals" && parts[2] == "business" && parts[3] == "details" &&
      parts[5] == "list" && request.method == "GET") {
    // This endpoint accepts two versions; the other two take one each.
    if (accept != "application/vnd.hmrc.1.0+json" && accept != "application/vnd.hmrc.2.0+json") return wrongAccept();
    return Businesses(parts[4]);
  }
  if (parts.size() == 8 && parts[1] == "individuals" && parts[2] == "business" && parts[3] == "self-employment" &&
      parts[6] == "cumulative" && request.method == "PUT") {
    if (accept != "application/vnd.hmrc.5.0+json") return wrongAccept();
    // The parts handed over are the NINO, the business id and the tax year; parts[6] between them
    // is the fixed word "cumulative".
    return CumulativeSummary(parts[4], parts[5], parts[7], request.body);
  }
  return Reply{404, {}, ErrorBody("MATCHING_RESOURCE_NOT_FOUND", "A resource with the name in the request can not "
                                                                 "be found in the API").dump()};
}

MtdStandin::Reply MtdStandin::Obligations(const std::string& vrn, const std::string& query) {
  static const std::regex kVrn("^[0-9]{9}$");
  if (!std::regex_match(vrn, kVrn)) return Reply{400, {}, ErrorBody("VRN_INVALID", "The provided VRN is invalid.").dump()};
  auto fields = FormFields(query);
  const std::string status = fields["status"];
  if (!status.empty() && status != "O" && status != "F") {
    return Reply{400, {}, ErrorBody("INVALID_STATUS", "Invalid status").dump()};
  }
  // Asked with count before the dates are read with [], which would add the missing keys.
  const bool haveFrom = fields.count("from") != 0;
  const bool haveTo = fields.count("to") != 0;
  // Open obligations may be asked for without dates; any other query needs both. When both are
  // missing, the missing `from` is the one reported.
  if (status != "O" && (!haveFrom || !haveTo)) {
    return Reply{400, {}, ErrorBody(haveFrom ? "MISSING_DATE_TO" : "MISSING_DATE_FROM",
                                    "from and to are needed unless status is O").dump()};
  }
  if (haveFrom && !ValidDate(fields["from"])) return Reply{400, {}, ErrorBody("INVALID_DATE_FROM", "Invalid date from").dump()};
  if (haveTo && !ValidDate(fields["to"])) return Reply{400, {}, ErrorBody("INVALID_DATE_TO", "Invalid date to").dump()};
  if (haveFrom && haveTo) {
    // Both dates have passed ValidDate by now, as DayNumber requires. 2025-01-01 to 2026-01-01 is
    // 365 days and allowed; 2024-01-01 to 2025-01-01 is 366, because of the leap day, and refused.
    const long days = DayNumber(fields["to"]) - DayNumber(fields["from"]);
    if (days < 0) return Reply{400, {}, ErrorBody("INVALID_DATE_RANGE", "Invalid date range").dump()};
    if (days > 365) return Reply{400, {}, ErrorBody("DATE_RANGE_TOO_LARGE", "The date range is too large").dump()};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  json list = json::array();
  for (const StandinObligation& obligation : obligations_) {
    if (!status.empty() && obligation.status != status) continue;
    // Dates written yyyy-mm-dd sort as text in the order of time. A period is listed when it
    // overlaps the range, even by one day: from 2025-06-30 still finds the quarter that ends then.
    if (haveFrom && obligation.end < fields["from"]) continue;
    if (haveTo && obligation.start > fields["to"]) continue;
    json item = {{"periodKey", obligation.periodKey}, {"start", obligation.start}, {"end", obligation.end},
                 {"due", obligation.due}, {"status", obligation.status}};
    if (obligation.status == "F") item["received"] = obligation.received;
    list.push_back(item);
  }
  // Finding nothing is a 404 here, not an empty list, so the client has to take this code as "no
  // obligations".
  if (list.empty()) return Reply{404, {}, ErrorBody("NOT_FOUND", "The requested resource could not be found").dump()};
  return Reply{200, {}, json{{"obligations", list}}.dump()};
}

// Checks in stages: the form of the fields, the sums, the declaration, then the period. Nothing is
// stored until all have passed, so a refused return can be sent again.
MtdStandin::Reply MtdStandin::SubmitReturn(const std::string& vrn, const std::string& body) {
  static const std::regex kVrn("^[0-9]{9}$");
  if (!std::regex_match(vrn, kVrn)) return Reply{400, {}, ErrorBody("VRN_INVALID", "The provided VRN is invalid.").dump()};
  // With exceptions switched off, a text that is not JSON gives a discarded value, which the
  // is_object test turns down together with arrays and plain values.
  const json parsed = json::parse(body, nullptr, false);
  if (!parsed.is_object()) {
    return Reply{400, {}, ErrorBody("INVALID_REQUEST", "Invalid request: the body is not JSON").dump()};
  }
  // Taken from the raw body, because the number of decimals written cannot be told from a parsed
  // double.
  const std::map<std::string, std::string> numbers = NumberTexts(body);
  json errors = json::array();
  auto fault = [&](const std::string& code, const std::string& message, const std::string& field) {
    errors.push_back({{"code", code}, {"message", message}, {"path", "/" + field}});
  };
  static const std::set<std::string> kFields = {
      "periodKey", "vatDueSales", "vatDueAcquisitions", "totalVatDue", "vatReclaimedCurrPeriod", "netVatDue",
      "totalValueSalesExVAT", "totalValuePurchasesExVAT", "totalValueGoodsSuppliedExVAT", "totalAcquisitionsExVAT",
      "finalised"};
  for (const auto& item : parsed.items()) {
    if (kFields.count(item.key()) == 0) fault("INVALID_REQUEST", "unknown field", item.key());
  }
  for (const std::string& field : kFields) {
    if (!parsed.contains(field)) fault("INVALID_REQUEST", "field missing", field);
  }
  if (parsed.contains("periodKey") && (!parsed["periodKey"].is_string() || parsed["periodKey"].get<std::string>().size() != 4)) {
    fault("PERIOD_KEY_INVALID", "Invalid period key", "periodKey");
  }
  auto money = [&](const char* field, int decimals, double low, double high, const char* code) {
    // An absent field has already been reported as missing and gets no second fault.
    if (!parsed.contains(field)) return;
    const auto text = numbers.find(field);
    if (text == numbers.end() || !MoneyInRange(parsed[field], text->second, decimals, low, high)) {
      // The cast drops the pence of the limits, so the message says 99999999999 where
      // 99999999999.99 is allowed.
      fault(code, std::string("please provide a numeric field with at most ") + std::to_string(decimals) +
                      " decimal places between " + std::to_string(static_cast<long long>(low)) + " and " +
                      std::to_string(static_cast<long long>(high)),
            field);
    }
  };
  for (const char* field : {"vatDueSales", "vatDueAcquisitions", "totalVatDue", "vatReclaimedCurrPeriod"}) {
    money(field, 2, -9999999999999.99, 9999999999999.99, "INVALID_MONETARY_AMOUNT");
  }
  // Not below zero: the net is the distance between two totals, and the sum check below takes the
  // absolute value in the same way.
  money("netVatDue", 2, 0, 99999999999.99, "INVALID_MONETARY_AMOUNT");
  for (const char* field : {"totalValueSalesExVAT", "totalValuePurchasesExVAT", "totalValueGoodsSuppliedExVAT",
                            "totalAcquisitionsExVAT"}) {
    money(field, 0, -9999999999999, 9999999999999, "INVALID_MONETARY_AMOUNT");
  }
  if (parsed.contains("finalised") && !parsed["finalised"].is_boolean()) {
    fault("INVALID_REQUEST", "finalised must be true or false", "finalised");
  }
  // The faults are sent together. Past this point each field is there with its right type, so the
  // get calls below cannot fail.
  if (!errors.empty()) {
    json reply = ErrorBody("INVALID_REQUEST", "Invalid request");
    reply["errors"] = errors;
    return Reply{400, {}, reply.dump()};
  }
  // Sums are compared in whole pence, as doubles are not exact: 0.29 * 100 gives
  // 28.999999999999996, which llround makes 29.
  auto pence = [&](const char* field) { return std::llround(parsed[field].get<double>() * 100); };
  if (pence("totalVatDue") != pence("vatDueSales") + pence("vatDueAcquisitions")) {
    return Reply{400, {}, ErrorBody("VAT_TOTAL_VALUE", "totalVatDue should be equal to vatDueSales + vatDueAcquisitions").dump()};
  }
  // Holds in both directions: 100.00 due and 130.00 reclaimed need a net of 30.00, the same as
  // 130.00 due and 100.00 reclaimed.
  if (pence("netVatDue") != std::llabs(pence("totalVatDue") - pence("vatReclaimedCurrPeriod"))) {
    return Reply{400, {}, ErrorBody("VAT_NET_VALUE", "netVatDue should be the difference between the largest and the "
                                                     "smallest values among totalVatDue and vatReclaimedCurrPeriod").dump()};
  }
  if (!parsed["finalised"].get<bool>()) {
    return Reply{403, {}, ErrorBody("NOT_FINALISED", "The return cannot be accepted without a declaration it is finalised").dump()};
  }
  const std::string periodKey = parsed["periodKey"].get<std::string>();
  std::lock_guard<std::mutex> lock(mutex_);
  const auto obligation = std::find_if(obligations_.begin(), obligations_.end(),
                                       [&](const StandinObligation& item) { return item.periodKey == periodKey; });
  if (obligation == obligations_.end()) {
    return Reply{400, {}, ErrorBody("PERIOD_KEY_INVALID", "Invalid period key").dump()};
  }
  // A duplicate is judged by the returns received here, not by the status of the obligation.
  for (const auto& entry : returns_) {
    if (entry.first == periodKey) {
      return Reply{403, {}, ErrorBody("DUPLICATE_SUBMISSION", "The VAT return was already submitted for the given period.").dump()};
    }
  }
  // Keeps the body as it was sent, so that a test can compare the very text through
  // SubmittedReturns.
  returns_.emplace_back(periodKey, body);
  const std::string now = NowTimestamp();
  // From now on Obligations lists the period as "F" with today's date in UTC, and a query for open
  // ones leaves it out.
  obligation->status = "F";
  obligation->received = now.substr(0, 10);
  char bundle[16];
  // Padded with zeros to twelve digits: with the counter at 1 this gives 000256660291. The counter
  // is raised here, and the charge and receipt numbers below use the same value.
  std::snprintf(bundle, sizeof bundle, "%012d", 256660290 + ++counter_);
  json receipt = {{"processingDate", now}, {"paymentIndicator", "BANK"}, {"formBundleNumber", bundle}};
  // A charge reference comes only when something is owed; a client must cope with a receipt that
  // has none.
  if (pence("totalVatDue") > pence("vatReclaimedCurrPeriod")) {
    receipt["chargeRefNumber"] = "XQ" + std::to_string(4000000 + counter_) + "CB";
  }
  Reply reply{201, {}, receipt.dump()};
  reply.headers = {{"Receipt-ID", "standin-receipt-" + std::to_string(counter_)}, {"Receipt-Timestamp", now}};
  return reply;
}

MtdStandin::Reply MtdStandin::Businesses(const std::string& nino) {
  static const std::regex kNino("^[A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z][0-9]{6}[A-D]$");
  if (!std::regex_match(nino, kNino)) return Reply{400, {}, ErrorBody("FORMAT_NINO", "The provided NINO is invalid").dump()};
  std::lock_guard<std::mutex> lock(mutex_);
  // Made as an array from the start, so that no businesses give [] and not null. Unlike
  // Obligations, an empty list is answered with 200.
  json list = json::array();
  for (const StandinBusiness& business : businesses_) {
    json item = {{"typeOfBusiness", business.typeOfBusiness}, {"businessId", business.businessId}};
    // A business without a name is sent without the field, not with an empty one.
    if (!business.tradingName.empty()) item["tradingName"] = business.tradingName;
    list.push_back(item);
  }
  return Reply{200, {}, json{{"listOfBusinesses", list}}.dump()};
}

// The values of the path are checked one by one and the first bad one is the answer; only then is
// the body read, and its faults are gathered before replying.
MtdStandin::Reply MtdStandin::CumulativeSummary(const std::string& nino, const std::string& businessId,
                                                const std::string& taxYear, const std::string& body) {
  static const std::regex kNino("^[A-CEGHJ-PR-TW-Z][A-CEGHJ-NPR-TW-Z][0-9]{6}[A-D]$");
  static const std::regex kBusinessId("^X[A-Z0-9]IS[0-9]{11}$");
  static const std::regex kTaxYear("^(20[0-9]{2})-([0-9]{2})$");
  auto refuse = [](const std::string& code, const std::string& message) {
    return Reply{400, {}, ErrorBody(code, message).dump()};
  };
  if (!std::regex_match(nino, kNino)) return refuse("FORMAT_NINO", "The provided NINO is invalid");
  if (!std::regex_match(businessId, kBusinessId)) return refuse("FORMAT_BUSINESS_ID", "The provided Business ID format is invalid");
  std::smatch year;
  if (!std::regex_match(taxYear, year, kTaxYear)) return refuse("FORMAT_TAX_YEAR", "The provided tax year is invalid");
  const int firstYear = std::stoi(year[1]);
  // "2025-26" fits, as 2026 % 100 is 26; the remainder also covers the turn of a century, 2099-00.
  // "2025-27" is refused.
  if ((firstYear + 1) % 100 != std::stoi(year[2])) {
    return refuse("RULE_TAX_YEAR_RANGE_INVALID", "A tax year range of one year is required");
  }
  if (firstYear < 2025) return refuse("RULE_TAX_YEAR_NOT_SUPPORTED", "The tax year specified does not lie within the supported range");
  {
    // Released again before the body is checked; the lock is taken a second time only to store the
    // summary.
    std::lock_guard<std::mutex> lock(mutex_);
    const bool known = std::any_of(businesses_.begin(), businesses_.end(),
                                   [&](const StandinBusiness& business) { return business.businessId == businessId; });
    if (!known) return Reply{404, {}, ErrorBody("MATCHING_RESOURCE_NOT_FOUND", "Matching resource not found").dump()};
  }
  const json parsed = json::parse(body, nullptr, false);
  // An empty object is refused here like a text that is not JSON.
  if (!parsed.is_object() || parsed.empty()) {
    return refuse("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "An empty or non-matching body was submitted");
  }
  // One flat map is enough for the nested body, because no field name is allowed in two of its
  // objects.
  const std::map<std::string, std::string> numbers = NumberTexts(body);
  json errors = json::array();
  auto fault = [&](const std::string& code, const std::string& message, const std::string& where) {
    errors.push_back({{"code", code}, {"message", message}, {"path", where}});
  };
  static const std::vector<std::string> kExpenses = {
      "costOfGoods", "paymentsToSubcontractors", "wagesAndStaffCosts", "carVanTravelExpenses", "premisesRunningCosts",
      "maintenanceCosts", "adminCosts", "businessEntertainmentCosts", "advertisingCosts", "interestOnBankOtherLoans",
      "financeCharges", "irrecoverableDebts", "professionalFees", "depreciation", "otherExpenses"};
  // Each object of the body with the fields it may hold and their range.
  auto checkObject = [&](const char* name, const std::map<std::string, std::pair<double, double>>& allowed) {
    // An absent object is no fault here; whether dates, income or expenses must be present is
    // settled further down.
    if (!parsed.contains(name)) return;
    const json& object = parsed[name];
    if (!object.is_object() || object.empty()) {
      fault("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "empty or not an object", std::string("/") + name);
      return;
    }
    for (const auto& item : object.items()) {
      const auto range = allowed.find(item.key());
      const std::string where = std::string("/") + name + "/" + item.key();
      if (range == allowed.end()) {
        fault("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "unknown field", where);
        continue;
      }
      const auto text = numbers.find(item.key());
      // A number sent as a string has no entry in `numbers` and gets the same fault as one out of
      // range.
      if (text == numbers.end() || !MoneyInRange(item.value(), text->second, 2, range->second.first, range->second.second)) {
        fault("FORMAT_VALUE", "The value must be between " + std::to_string(static_cast<long long>(range->second.first)) +
                                  " and 99999999999.99 with at most two decimals",
              where);
      }
    }
  };
  constexpr double kMost = 99999999999.99;
  for (const auto& item : parsed.items()) {
    static const std::set<std::string> kObjects = {"periodDates", "periodIncome", "periodExpenses",
                                                   "periodDisallowableExpenses"};
    if (kObjects.count(item.key()) == 0) fault("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "unknown field", "/" + item.key());
  }
  // Income cannot be negative, while the expenses below may go down to the same amount below zero.
  checkObject("periodIncome", {{"turnover", {0, kMost}}, {"other", {0, kMost}}, {"taxTakenOffTradingIncome", {0, kMost}}});
  std::map<std::string, std::pair<double, double>> expenses = {{"consolidatedExpenses", {-kMost, kMost}}};
  std::map<std::string, std::pair<double, double>> disallowable;
  for (const std::string& field : kExpenses) {
    expenses[field] = {-kMost, kMost};
    // Each itemised expense has its partner here, costOfGoods with costOfGoodsDisallowable;
    // consolidatedExpenses has none.
    disallowable[field + "Disallowable"] = {-kMost, kMost};
  }
  checkObject("periodExpenses", expenses);
  checkObject("periodDisallowableExpenses", disallowable);
  if (!parsed.contains("periodDates") || !parsed["periodDates"].is_object()) {
    fault("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "periodDates is missing", "/periodDates");
  } else {
    const json& dates = parsed["periodDates"];
    // Reports a bad date and returns "", so that the checks of the period below run only when both
    // dates are good.
    auto date = [&](const char* field, const char* code) {
      if (!dates.contains(field) || !dates[field].is_string() || !ValidDate(dates[field].get<std::string>())) {
        fault(code, "The date must be in the format YYYY-MM-DD", std::string("/periodDates/") + field);
        return std::string();
      }
      return dates[field].get<std::string>();
    };
    const std::string start = date("periodStartDate", "FORMAT_START_DATE");
    const std::string end = date("periodEndDate", "FORMAT_END_DATE");
    if (dates.size() != 2) fault("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "unknown field", "/periodDates");
    if (!start.empty() && !end.empty()) {
      // For 2025-26 a period starts on 2025-04-06 or 2025-04-01 and ends by 2026-04-05. So
      // 2025-04-06 to 2025-10-05 passes, but 2025-07-06 to 2025-10-05 does not: the figures count
      // from the start of the year, not by quarter.
      const std::string yearStart = std::to_string(firstYear) + "-04-06";
      const std::string calendarStart = std::to_string(firstYear) + "-04-01";
      const std::string yearEnd = std::to_string(firstYear + 1) + "-04-05";
      if (end < start) {
        fault("RULE_END_BEFORE_START", "The period end date is before the period start date", "/periodDates");
      } else if ((start != yearStart && start != calendarStart) || end > yearEnd) {
        fault("RULE_START_AND_END_DATE_NOT_ALLOWED",
              "A cumulative period runs from the start of the tax year to a date within it", "/periodDates");
      }
    }
  }
  // The single total stands for all expenses, so it must be the only field of its object.
  if (parsed.contains("periodExpenses") && parsed["periodExpenses"].is_object() &&
      parsed["periodExpenses"].contains("consolidatedExpenses") && parsed["periodExpenses"].size() > 1) {
    fault("RULE_BOTH_EXPENSES_SUPPLIED", "Both expenses and consolidatedExpenses were supplied", "/periodExpenses");
  }
  // Without itemised expenses there is nothing for the disallowable parts to belong to.
  if (parsed.contains("periodDisallowableExpenses") && parsed.contains("periodExpenses") &&
      parsed["periodExpenses"].is_object() && parsed["periodExpenses"].contains("consolidatedExpenses")) {
    fault("RULE_BOTH_EXPENSES_SUPPLIED", "Disallowable expenses go with itemised expenses only",
          "/periodDisallowableExpenses");
  }
  if (!parsed.contains("periodIncome") && !parsed.contains("periodExpenses")) {
    fault("RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED", "Income or expenses must be given", "/");
  }
  // A single fault is the body itself, with its own code and path; several are put in a list under
  // INVALID_REQUEST. A client has to read both forms.
  if (errors.size() == 1) {
    return Reply{400, {}, errors[0].dump()};
  }
  if (!errors.empty()) {
    json reply = ErrorBody("INVALID_REQUEST", "Invalid request");
    reply["errors"] = errors;
    return Reply{400, {}, reply.dump()};
  }
  std::lock_guard<std::mutex> lock(mutex_);
  // Added behind earlier ones even for the same business and year: unlike a VAT return, a
  // cumulative summary may be sent again with newer totals.
  summaries_.push_back(body);
  // The empty body also keeps Handle from sending a Content-Type.
  return Reply{204, {}, ""};
}

}  // namespace cashbook::testing
