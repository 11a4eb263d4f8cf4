// The stand-in server's own rules, which the end-to-end tests of the VAT
// and income tax commands lean on: what it accepts and refuses of a VAT
// return and a cumulative period summary, and its obligations.
#include "tests/support/mtd_standin.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/mtd_fraud_headers.h"
#include "platform/device_facts.h"

namespace cashbook::testing {
namespace {

using nlohmann::json;

class MtdStandinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(standin_.Start().ok());
    platform::HttpResponse authorised = Send("GET",
                                             "/oauth/authorize?response_type=code&client_id=standin-client-id&"
                                             "scope=read:vat+write:vat&state=s&redirect_uri=http%3A%2F%2Flocalhost%3A1%2Fb",
                                             "", "", false);
    const std::string location = authorised.Header("Location");
    const std::string code = location.substr(location.find("code=") + 5, location.find("&state") - location.find("code=") - 5);
    platform::HttpResponse granted =
        Send("POST", "/oauth/token",
             "grant_type=authorization_code&code=" + code +
                 "&redirect_uri=http%3A%2F%2Flocalhost%3A1%2Fb&client_id=standin-client-id&client_secret=standin-client-secret",
             "", false);
    ASSERT_EQ(granted.status, 200) << granted.body;
    token_ = json::parse(granted.body)["access_token"].get<std::string>();
  }

  platform::HttpResponse Send(const std::string& method, const std::string& target, const std::string& body,
                              const std::string& accept, bool api = true) {
    platform::HttpRequest request;
    request.method = method;
    request.url = standin_.BaseUrl() + target;
    request.body = body;
    if (api) {
      request.headers = mtd::FraudPreventionHeaders(platform::GatherDeviceFacts(),
                                                    "beec798b-b366-47fa-b1f8-92cede14a1ce", {});
      request.headers.emplace_back("Authorization", "Bearer " + token_);
      request.headers.emplace_back("Accept", accept);
      request.headers.emplace_back("Content-Type", "application/json");
    } else {
      request.headers.emplace_back("Content-Type", "application/x-www-form-urlencoded");
    }
    platform::HttpResponse response;
    EXPECT_TRUE(platform::SendHttpRequest(request, response).ok());
    return response;
  }

  static std::string CodeOf(const platform::HttpResponse& response) {
    const json body = json::parse(response.body, nullptr, false);
    if (!body.is_object()) return "";
    if (body.contains("errors")) return body["errors"][0]["code"].get<std::string>();
    return body.value("code", "");
  }

  MtdStandin standin_;
  std::string token_;
};

const char* kGoodReturn =
    R"({"periodKey":"26A1","vatDueSales":1250.50,"vatDueAcquisitions":0.00,"totalVatDue":1250.50,)"
    R"("vatReclaimedCurrPeriod":300.25,"netVatDue":950.25,"totalValueSalesExVAT":6252,)"
    R"("totalValuePurchasesExVAT":1501,"totalValueGoodsSuppliedExVAT":0,"totalAcquisitionsExVAT":0,"finalised":true})";

std::string Changed(const std::string& body, const std::string& from, const std::string& to) {
  std::string changed = body;
  changed.replace(changed.find(from), from.size(), to);
  return changed;
}

TEST_F(MtdStandinTest, VatReturnsCheckedAsTheSandboxDoes) {
  const std::string vat = "/organisations/vat/123456782/returns";
  struct Row {
    const char* name;
    std::string body;
    long status;
    const char* code;
  } rows[] = {
      {"three decimals", Changed(kGoodReturn, "1250.50,\"vatDueAcq", "1250.505,\"vatDueAcq"), 400, "INVALID_MONETARY_AMOUNT"},
      {"pence on a whole-pound box", Changed(kGoodReturn, "6252", "6252.40"), 400, "INVALID_MONETARY_AMOUNT"},
      {"negative net VAT", Changed(kGoodReturn, "\"netVatDue\":950.25", "\"netVatDue\":-950.25"), 400, "INVALID_MONETARY_AMOUNT"},
      {"past the range", Changed(kGoodReturn, "6252", "99999999999999"), 400, "INVALID_MONETARY_AMOUNT"},
      {"box missing", Changed(kGoodReturn, "\"totalAcquisitionsExVAT\":0,", ""), 400, "INVALID_REQUEST"},
      {"box as text", Changed(kGoodReturn, "\"vatDueAcquisitions\":0.00", "\"vatDueAcquisitions\":\"0\""), 400, "INVALID_MONETARY_AMOUNT"},
      {"total not the sum", Changed(kGoodReturn, "\"totalVatDue\":1250.50", "\"totalVatDue\":1250.51"), 400, "VAT_TOTAL_VALUE"},
      {"net not the difference", Changed(kGoodReturn, "950.25", "950.26"), 400, "VAT_NET_VALUE"},
      {"not finalised", Changed(kGoodReturn, "true", "false"), 403, "NOT_FINALISED"},
      {"unknown period", Changed(kGoodReturn, "26A1", "99Z9"), 400, "PERIOD_KEY_INVALID"},
      {"good", kGoodReturn, 201, ""},
      {"again", kGoodReturn, 403, "DUPLICATE_SUBMISSION"},
  };
  for (const Row& row : rows) {
    const platform::HttpResponse response = Send("POST", vat, row.body, "application/vnd.hmrc.1.0+json");
    EXPECT_EQ(response.status, row.status) << row.name << ": " << response.body;
    EXPECT_EQ(CodeOf(response), row.code) << row.name << ": " << response.body;
    if (row.status == 201) {
      const json receipt = json::parse(response.body);
      for (const char* field : {"processingDate", "paymentIndicator", "formBundleNumber", "chargeRefNumber"}) {
        EXPECT_TRUE(receipt.contains(field)) << field;
      }
    }
  }
  EXPECT_EQ(standin_.SubmittedReturns(), std::vector<std::string>{kGoodReturn});
  // The period is fulfilled now.
  const platform::HttpResponse fulfilled = Send("GET", "/organisations/vat/123456782/obligations?from=2026-04-01&to=2026-06-30&status=F",
                                                "", "application/vnd.hmrc.1.0+json");
  EXPECT_EQ(fulfilled.status, 200);
  EXPECT_NE(fulfilled.body.find("\"periodKey\":\"26A1\""), std::string::npos) << fulfilled.body;
  EXPECT_EQ(Send("GET", "/organisations/vat/123456782/obligations?from=2025-01-01&to=2026-06-30", "",
                 "application/vnd.hmrc.1.0+json").status, 400);  // more than a year
  EXPECT_EQ(Send("GET", vat, "", "application/json").status, 406);
}

TEST_F(MtdStandinTest, CumulativeSummaryCheckedAgainstTheSchema) {
  const std::string good =
      R"({"periodDates":{"periodStartDate":"2026-04-06","periodEndDate":"2026-07-05"},)"
      R"("periodIncome":{"turnover":10000.00,"other":12.34},)"
      R"("periodExpenses":{"costOfGoods":2500.00,"carVanTravelExpenses":800.00},)"
      R"("periodDisallowableExpenses":{"carVanTravelExpensesDisallowable":200.00}})";
  const std::string path = "/individuals/business/self-employment/AA123456A/XAIS12345678910/cumulative/";
  struct Row {
    const char* name;
    std::string taxYear;
    std::string body;
    long status;
    const char* code;
  } rows[] = {
      {"good", "2026-27", good, 204, ""},
      {"calendar quarters", "2026-27", Changed(good, "2026-04-06", "2026-04-01"), 204, ""},
      {"three decimals", "2026-27", Changed(good, "12.34", "12.345"), 400, "FORMAT_VALUE"},
      {"negative turnover", "2026-27", Changed(good, "10000.00", "-1.00"), 400, "FORMAT_VALUE"},
      {"unknown field", "2026-27", Changed(good, "\"other\"", "\"others\""), 400, "RULE_INCORRECT_OR_EMPTY_BODY_SUBMITTED"},
      {"both kinds of expenses", "2026-27", Changed(good, "\"costOfGoods\"", "\"consolidatedExpenses\":1,\"costOfGoods\""), 400,
       "RULE_BOTH_EXPENSES_SUPPLIED"},
      {"end before start", "2026-27", Changed(good, "2026-07-05", "2026-04-05"), 400, "RULE_END_BEFORE_START"},
      {"not from the year's start", "2026-27", Changed(good, "2026-04-06", "2026-05-06"), 400,
       "RULE_START_AND_END_DATE_NOT_ALLOWED"},
      {"bad date", "2026-27", Changed(good, "2026-07-05", "2026-07-32"), 400, "FORMAT_END_DATE"},
      {"two-year range", "2026-28", good, 400, "RULE_TAX_YEAR_RANGE_INVALID"},
      {"before cumulative updates", "2024-25", good, 400, "RULE_TAX_YEAR_NOT_SUPPORTED"},
  };
  for (const Row& row : rows) {
    const platform::HttpResponse response = Send("PUT", path + row.taxYear, row.body, "application/vnd.hmrc.5.0+json");
    EXPECT_EQ(response.status, row.status) << row.name << ": " << response.body;
    EXPECT_EQ(CodeOf(response), row.code) << row.name << ": " << response.body;
  }
  EXPECT_EQ(standin_.SubmittedSummaries().size(), 2u);
  EXPECT_EQ(Send("PUT", path + "2026-27", good, "application/vnd.hmrc.4.0+json").status, 406);
  EXPECT_EQ(Send("PUT", "/individuals/business/self-employment/AA12345/XAIS12345678910/cumulative/2026-27", good,
                 "application/vnd.hmrc.5.0+json").status, 400);
  const platform::HttpResponse list =
      Send("GET", "/individuals/business/details/AA123456A/list", "", "application/vnd.hmrc.1.0+json");
  EXPECT_EQ(list.status, 200);
  EXPECT_NE(list.body.find("\"businessId\":\"XAIS12345678910\""), std::string::npos);
}

TEST_F(MtdStandinTest, WithoutAValidTokenOrFraudHeadersNothingIsServed) {
  token_ = "not-a-token";
  EXPECT_EQ(Send("GET", "/organisations/vat/123456782/obligations?status=O", "", "application/vnd.hmrc.1.0+json").status,
            401);
  platform::HttpRequest bare;
  bare.url = standin_.BaseUrl() + "/organisations/vat/123456782/obligations?status=O";
  platform::HttpResponse response;
  ASSERT_TRUE(platform::SendHttpRequest(bare, response).ok());
  EXPECT_EQ(response.status, 401);
}

}  // namespace
}  // namespace cashbook::testing
