// A stand-in for HMRC's API behind mtd::Connection: it keeps every call
// made and answers each with the next reply of its script, as the VAT
// (MTD) API v1.0 documents them; a call beyond the script is answered as
// a network failure.  Its opener hands out connections to it, as
// mtd::OpenConnection would, and counts how often it was asked.
#pragma once

#include <deque>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/mtd_connection.h"
#include "platform/status.h"

namespace cashbook::testing {

struct FakeReply {
  long status = 200;
  std::string body;
};

class FakeHmrc {
 public:
  std::vector<mtd::ApiCall> calls;
  std::vector<mtd::ConnectionOptions> opened;
  std::deque<FakeReply> replies;
  // When not empty, opening a connection fails with this text.
  std::string openRefusal;
  // Runs when a call arrives, before it is answered (a test's way to
  // change the world while HMRC works).
  std::function<void(const mtd::ApiCall&)> onCall;

  void Answer(long status, const std::string& body) { replies.push_back({status, body}); }

  // The connection's error text: the API's code and message.
  Status Send(const mtd::ApiCall& call, mtd::ApiReply& reply) {
    calls.push_back(call);
    if (onCall) onCall(call);
    if (replies.empty()) {
      reply = mtd::ApiReply{};
      return Status::Error("HMRC could not be reached (no answer within 30 seconds)");
    }
    const FakeReply next = replies.front();
    replies.pop_front();
    reply.status = next.status;
    reply.body = next.body;
    reply.correlationId = "fake-" + std::to_string(calls.size());
    if (next.status >= 200 && next.status < 300) return Status::Ok();
    return Status::Error("HMRC answered " + std::to_string(next.status) + ": " + next.body);
  }

  auto Opener() {
    return [this](const mtd::ConnectionOptions& options, std::unique_ptr<mtd::Connection>& connection) {
      opened.push_back(options);
      if (!openRefusal.empty()) return Status::Error(openRefusal);
      connection = std::make_unique<Connection>(*this);
      return Status::Ok();
    };
  }

 private:
  class Connection : public mtd::Connection {
   public:
    explicit Connection(FakeHmrc& hmrc) : hmrc_(hmrc) {}
    Status Send(const mtd::ApiCall& call, mtd::ApiReply& reply) override { return hmrc_.Send(call, reply); }

   private:
    FakeHmrc& hmrc_;
  };
};

// The obligations answer of the API: {"obligations":[...]}.
inline std::string ObligationsBody(const std::vector<std::vector<std::string>>& rows) {
  std::string body = "{\"obligations\":[";
  for (std::size_t i = 0; i < rows.size(); ++i) {
    const auto& row = rows[i];  // key, start, end, due, status[, received]
    body += std::string(i == 0 ? "" : ",") + "{\"periodKey\":\"" + row[0] + "\",\"start\":\"" + row[1] +
            "\",\"end\":\"" + row[2] + "\",\"due\":\"" + row[3] + "\",\"status\":\"" + row[4] + "\"" +
            (row.size() > 5 ? ",\"received\":\"" + row[5] + "\"" : "") + "}";
  }
  return body + "]}";
}

inline const char* const kReceiptBody =
    "{\"processingDate\":\"2025-07-20T10:12:33.000Z\",\"paymentIndicator\":\"BANK\","
    "\"formBundleNumber\":\"123456789012\",\"chargeRefNumber\":\"XM002610011594\"}";

}  // namespace cashbook::testing
