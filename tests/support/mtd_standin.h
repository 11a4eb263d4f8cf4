// A stand-in for the tax authority's Making Tax Digital API, served over
// HTTP/1.1 on 127.0.0.1 from a thread of its own: the sign-in pages and
// the token endpoint, the VAT obligations and returns, the business
// details list and the self-employment cumulative period summary.  It
// checks each request as the sandbox would (Accept, Authorization, the
// fraud-prevention headers, the body against the published schema),
// answers as the sandbox documents, records every request for a test to
// inspect, and can be told to fail.
//
//   GET  /oauth/authorize?response_type=code&client_id&scope&state&redirect_uri
//        -> 303 to redirect_uri?code=..&state=.. (no page to fill in)
//   POST /oauth/token  grant_type=authorization_code | refresh_token
//   GET  /organisations/vat/{vrn}/obligations?from&to&status
//   POST /organisations/vat/{vrn}/returns
//   GET  /individuals/business/details/{nino}/list
//   PUT  /individuals/business/self-employment/{nino}/{businessId}/cumulative/{taxYear}
#pragma once

#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "platform/status.h"

namespace cashbook::testing {

// One request as the stand-in saw it.
struct StandinRequest {
  std::string method;
  std::string target;  // path and query
  platform::HttpHeaders headers;
  std::string body;
  int status = 0;  // what it answered (0: nothing)
  std::vector<std::string> headerProblems;  // fraud-prevention headers found wrong
  std::string Header(const std::string& name) const;
};

// What the stand-in does with the next API request (not the sign-in's).
enum class StandinFailure {
  kUnauthorized,  // 401 INVALID_CREDENTIALS, as for a token withdrawn early
  kBadRequest,    // 400 with the code and message given
  kServerError,   // 500 INTERNAL_SERVER_ERROR
  kNoAnswer,      // reads the request and never answers
  kClose,         // closes the connection without a word
};

struct StandinObligation {
  std::string periodKey;
  std::string start;  // YYYY-MM-DD
  std::string end;
  std::string due;
  std::string status = "O";  // O open, F fulfilled
  std::string received;      // when fulfilled
};

struct StandinBusiness {
  std::string businessId;
  std::string typeOfBusiness = "self-employment";
  std::string tradingName;
};

class MtdStandin {
 public:
  MtdStandin();
  ~MtdStandin();
  MtdStandin(const MtdStandin&) = delete;
  MtdStandin& operator=(const MtdStandin&) = delete;

  // Serves on 127.0.0.1:port (0: any free port) until Stop.
  Status Start(int port = 0);
  void Stop();
  int Port() const { return port_; }
  std::string BaseUrl() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The application's credentials the stand-in accepts.
  void SetClient(const std::string& id, const std::string& secret);
  // The lifetime the token endpoint gives its access tokens (expires_in).
  void SetTokenLifetime(int seconds);
  // Whether requests with wrong or missing fraud-prevention headers are
  // refused (400 INVALID_HEADER); on by default.
  void SetStrictFraudHeaders(bool strict);
  // The next `count` API requests fail so.
  void FailNext(StandinFailure failure, int count = 1, const std::string& code = "INVALID_REQUEST",
                const std::string& message = "Invalid request");
  // Each request, as described by Describe, appended to `file` too.
  void SetLogFile(const std::string& file);

  void SetObligations(std::vector<StandinObligation> obligations);
  void SetBusinesses(std::vector<StandinBusiness> businesses);

  // Every request seen so far, in order.
  std::vector<StandinRequest> Requests() const;
  // The returns accepted, by period key, as sent.
  std::vector<std::string> SubmittedReturns() const;
  // The cumulative summaries accepted, as sent.
  std::vector<std::string> SubmittedSummaries() const;
  // Whether `token` is an access token the stand-in would take now.
  bool AccessTokenValid(const std::string& token) const;

  // A request as readable text: the request line, the headers (the
  // bearer token and the client secret shown as "(token)" and "(secret)"),
  // the body, and the status answered.
  static std::string Describe(const StandinRequest& request);

 private:
  struct Reply {
    int status = 200;
    platform::HttpHeaders headers;
    std::string body;
    bool silent = false;  // no answer (kNoAnswer)
    bool close = false;   // close without answering (kClose)
  };
  void Serve();
  void Handle(int client);
  Reply Route(StandinRequest& request);
  Reply Authorize(const StandinRequest& request);
  Reply Token(const StandinRequest& request);
  Reply Api(StandinRequest& request);
  Reply Obligations(const std::string& vrn, const std::string& query);
  Reply SubmitReturn(const std::string& vrn, const std::string& body);
  Reply Businesses(const std::string& nino);
  Reply CumulativeSummary(const std::string& nino, const std::string& businessId, const std::string& taxYear,
                          const std::string& body);

  mutable std::mutex mutex_;
  std::thread thread_;
  std::atomic<bool> stopping_{false};
  int listenFd_ = -1;
  int wakeFds_[2] = {-1, -1};
  int port_ = 0;

  std::string clientId_ = "standin-client-id";
  std::string clientSecret_ = "standin-client-secret";
  int tokenLifetime_ = 14400;
  bool strictFraudHeaders_ = true;
  std::vector<StandinFailure> failures_;
  std::string failureCode_;
  std::string failureMessage_;
  std::string logFile_;
  std::vector<StandinObligation> obligations_;
  std::vector<StandinBusiness> businesses_;
  std::vector<StandinRequest> requests_;
  // Codes given at authorize: code -> redirect_uri (used once).
  std::vector<std::pair<std::string, std::string>> codes_;
  std::vector<std::string> accessTokens_;
  std::vector<std::string> refreshTokens_;
  std::vector<std::pair<std::string, std::string>> returns_;  // period key, body
  std::vector<std::string> summaries_;
  int counter_ = 0;
};

// The problems of a request's fraud-prevention headers of the
// desktop-application-direct method, one sentence each (none: all well).
std::vector<std::string> FraudHeaderProblems(const platform::HttpHeaders& headers);

}  // namespace cashbook::testing
