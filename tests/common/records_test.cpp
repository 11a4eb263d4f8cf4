#include "common/records.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "common/shared_state.h"

namespace cashbook {
namespace {

// Bytes that exercise every bit pattern, NUL bytes and high characters
// included; different seeds give different images.
template <std::size_t N>
std::array<std::uint8_t, N> PatternBytes(int seed) {
  std::array<std::uint8_t, N> bytes{};
  std::uint32_t state = 2166136261u ^ static_cast<std::uint32_t>(seed);
  for (std::size_t i = 0; i < N; ++i) {
    state = state * 16777619u + 12345u;
    bytes[i] = static_cast<std::uint8_t>(state >> 24);
    if (i % 7 == 3) bytes[i] = 0;  // never-written stretches
  }
  return bytes;
}

template <typename Record>
void ExpectRoundTrip(int seed) {
  const auto original = PatternBytes<Record::kSize>(seed);
  Record record;
  Decode(original.data(), record);
  EXPECT_EQ(EncodeRecord(record), original) << "seed " << seed;
}

TEST(RecordsTest, EveryRecordTypeRoundTripsByteForByte) {
  for (int seed = 0; seed < 20; ++seed) {
    ExpectRoundTrip<ControlHeader>(seed);
    ExpectRoundTrip<AccountEntry>(seed);
    ExpectRoundTrip<CompanyRecord>(seed);
    ExpectRoundTrip<TranRecord>(seed);
    ExpectRoundTrip<PageRecord>(seed);
    ExpectRoundTrip<NominalRecord>(seed);
    ExpectRoundTrip<VatRateRecord>(seed);
    ExpectRoundTrip<VatControlRecord>(seed);
  }
}

TEST(RecordsTest, SizesMatchTheFiles) {
  EXPECT_EQ(ControlHeader::kSize, 512);
  EXPECT_EQ(CompanyRecord::kSize, 512);
  EXPECT_EQ(AccountEntry::kSize, 30);
  EXPECT_EQ(TranRecord::kSize, 128);
  EXPECT_EQ(PageRecord::kSize, 64);
  EXPECT_EQ(NominalRecord::kSize, 64);
  EXPECT_EQ(VatRateRecord::kSize, 32);
}

// One field set on an all-zero record must appear at its offset, little
// endian, and nowhere else.
struct FieldCase {
  const char* name;
  std::function<std::vector<std::uint8_t>()> encode;  // the encoded record
  std::size_t offset;
  std::vector<std::uint8_t> bytes;
};

template <typename Record>
std::function<std::vector<std::uint8_t>()> With(std::function<void(Record&)> set) {
  return [set] {
    Record record;
    set(record);
    const auto bytes = EncodeRecord(record);
    return std::vector<std::uint8_t>(bytes.begin(), bytes.end());
  };
}

class RecordFieldTest : public ::testing::TestWithParam<FieldCase> {};

TEST_P(RecordFieldTest, LandsAtItsOffset) {
  const FieldCase& c = GetParam();
  const std::vector<std::uint8_t> encoded = c.encode();
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    const bool inside = i >= c.offset && i < c.offset + c.bytes.size();
    const std::uint8_t expected = inside ? c.bytes[i - c.offset] : 0;
    ASSERT_EQ(encoded[i], expected) << "byte " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RecordFieldTest,
    ::testing::Values(
        FieldCase{"HeaderNextFreeRecord", With<ControlHeader>([](auto& r) { r.nextFreeRecord = 0x0102; }), 0, {2, 1}},
        FieldCase{"AccountOpeningBalance", With<AccountEntry>([](auto& r) { r.openingBalance = -2; }), 20,
                  {0xFE, 0xFF, 0xFF, 0xFF}},
        FieldCase{"AccountLastPage", With<AccountEntry>([](auto& r) { r.lastPage = 7; }), 28, {7, 0}},
        FieldCase{"CompanyBankTwoName", With<CompanyRecord>([](auto& r) { r.accounts[1].name[0] = 'B'; }), 62, {'B'}},
        FieldCase{"CompanyCashOneSearch", With<CompanyRecord>([](auto& r) { r.accounts[5].nominalSearch = 'Y'; }),
                  182 + 24, {'Y'}},
        FieldCase{"CompanyDefaultPayments", With<CompanyRecord>([](auto& r) { r.defaultPaymentsAccount = 25; }), 334,
                  {25, 0}},
        FieldCase{"CompanyNextFreePage", With<CompanyRecord>([](auto& r) { r.nextFreePage = 0x1234; }), 339,
                  {0x34, 0x12}},
        FieldCase{"CompanyNextFreeTransaction", With<CompanyRecord>([](auto& r) { r.nextFreeTransaction = 301; }),
                  341, {0x2D, 0x01}},
        FieldCase{"CompanyVatSelection", With<CompanyRecord>([](auto& r) { r.vatReportSelection = 13; }), 343,
                  {13, 0}},
        FieldCase{"CompanyCode", With<CompanyRecord>([](auto& r) { SetText(r.companyCode, "DEMO"); }), 345,
                  {'D', 'E', 'M', 'O'}},
        FieldCase{"TranPageNumber", With<TranRecord>([](auto& r) { r.pageNumber = -1; }), 0, {0xFF, 0xFF}},
        FieldCase{"TranAccountDigit", With<TranRecord>([](auto& r) { r.accountDigit = '3'; }), 4, {'3'}},
        FieldCase{"TranDate", With<TranRecord>([](auto& r) { r.date = 940415; }), 10, {0x7F, 0x59, 0x0E, 0x00}},
        FieldCase{"TranGross", With<TranRecord>([](auto& r) { r.gross = 11750; }), 34, {0xE6, 0x2D, 0, 0}},
        FieldCase{"TranVatCode", With<TranRecord>([](auto& r) { r.vatCode = 10; }), 51, {10, 0}},
        FieldCase{"TranNominalSplitHead", With<TranRecord>([](auto& r) { r.nominalAccount = -1; }), 53, {0xFF, 0xFF}},
        FieldCase{"TranPrevious", With<TranRecord>([](auto& r) { r.previous = 300; }), 85, {0x2C, 0x01}},
        FieldCase{"TranNext", With<TranRecord>([](auto& r) { r.next = 2; }), 87, {2, 0}},
        FieldCase{"TranAnalysisLink", With<TranRecord>([](auto& r) { r.analysisLink = 9; }), 89, {9, 0}},
        FieldCase{"TranPresentation", With<TranRecord>([](auto& r) { r.presentation = 'M'; }), 91, {'M'}},
        FieldCase{"TranBankingGroup", With<TranRecord>([](auto& r) { r.bankingGroup = 'E'; }), 92, {'E'}},
        FieldCase{"PageLastPayment", With<PageRecord>([](auto& r) { r.lastPayment = 5; }), 12, {5, 0}},
        FieldCase{"PageClosingBalance", With<PageRecord>([](auto& r) { r.closingBalance = 1; }), 28, {1, 0, 0, 0}},
        FieldCase{"PagePaymentsVat", With<PageRecord>([](auto& r) { r.paymentsVat = 256; }), 44, {0, 1, 0, 0}},
        FieldCase{"PageNextPage", With<PageRecord>([](auto& r) { r.nextPage = 11; }), 50, {11, 0}},
        FieldCase{"NominalVatCode", With<NominalRecord>([](auto& r) { r.vatCode = 4; }), 30, {4, 0}},
        FieldCase{"NominalVatTotal", With<NominalRecord>([](auto& r) { r.vatTotal = -1; }), 36,
                  {0xFF, 0xFF, 0xFF, 0xFF}},
        FieldCase{"NominalPrintIfZero", With<NominalRecord>([](auto& r) { r.printIfZero = 'Y'; }), 41, {'Y'}},
        FieldCase{"VatRate", With<VatRateRecord>([](auto& r) { r.rate = 1750; }), 3, {0xD6, 0x06}},
        FieldCase{"VatName", With<VatRateRecord>([](auto& r) { r.name[9] = 'Z'; }), 14, {'Z'}},
        FieldCase{"VatSelectionFinish", With<VatControlRecord>([](auto& r) { r.finishPage = 12; }), 2, {12, 0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecordsTest, TextHelpersPadCutAndTrim) {
  std::array<char, 5> field{};
  SetText(field, "AB");
  EXPECT_EQ(TextOf(field), "AB   ");
  SetText(field, "ABCDEFG");
  EXPECT_EQ(TextOf(field), "ABCDE");
  EXPECT_EQ(TrimRight(std::string("AB \0 ", 5)), "AB");
  NominalRecord unused;
  EXPECT_FALSE(InUse(unused));
  unused.code[2] = ' ';
  EXPECT_TRUE(InUse(unused));
}

TEST(RecordsTest, AccountNumbering) {
  EXPECT_EQ(AccountKind(5), 'B');
  EXPECT_EQ(AccountKind(6), 'C');
  EXPECT_EQ(AccountDigit(5), '5');
  EXPECT_EQ(AccountDigit(6), '1');
  EXPECT_EQ(AccountDigit(10), '5');
  EXPECT_EQ(PageRecordNumber(1, 1), 1);
  EXPECT_EQ(PageRecordNumber(3, 2), 22);
  EXPECT_EQ(PageRecordNumber(2, 10), 20);
}

// ---------------------------------------------------------------------------

SharedState DistinctState() {
  SharedState state;
  SetText(state.nominalMarker, "***");
  for (int n = 0; n <= kNominalCount; ++n) {
    const auto bytes = PatternBytes<NominalRecord::kSize>(n);
    Decode(bytes.data(), state.nominalTable[n]);
  }
  state.vatMarker[0] = '*';
  for (int c = 0; c <= kVatCodeCount; ++c) {
    const auto bytes = PatternBytes<VatRateRecord::kSize>(1000 + c);
    Decode(bytes.data(), state.vatTable[c]);
  }
  for (int a = 0; a <= kAccountCount; ++a) {
    const auto bytes = PatternBytes<AccountEntry::kSize>(2000 + a);
    Decode(bytes.data(), state.accounts[a]);
  }
  state.controlFile = 1;
  state.tranFile = 2;
  state.pageFile = -53;
  state.nominalFile = 4;
  state.vatFile = 5;
  state.companyCode = "DEMO";
  state.dataDirectory = "DATA/";
  const auto company = PatternBytes<CompanyRecord::kSize>(3000);
  Decode(company.data(), state.company);
  state.companyRecordNumber = 2;
  state.controlRecordLimit = 4;
  const auto page = PatternBytes<PageRecord::kSize>(4000);
  Decode(page.data(), state.pageBuffer);
  state.pageRecordNumber = -3;
  state.pageRecordLimit = 121;
  state.tranRecordCount = 32767;
  state.startedFromMenu = "Y";
  state.functionCode = "7";
  state.controlDirectory = "";
  state.controlSuffix = "X";
  state.systemDirectory = "SYS/";
  state.headings = {"CASHBOOK", "Demo Trading Ltd  ", std::string("DE\0MO", 5), "20.12.24"};
  state.printerCheck = "Y";
  state.keypad = "N";
  state.printerName = "EPSON FX";
  state.displaySwitch = "C";
  state.printToPort = -1;
  state.keyCodes = {key::kEscape, key::kTimeout, key::kEnter, key::kF1, key::kF10};
  return state;
}

TEST(SharedStateTest, RoundTripsThroughItsByteLayout) {
  const SharedState state = DistinctState();
  const std::vector<std::uint8_t> bytes = EncodeSharedState(state);
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(kSharedStateSize));
  SharedState decoded;
  ASSERT_TRUE(DecodeSharedState(bytes, decoded));
  EXPECT_EQ(EncodeSharedState(decoded), bytes);
  // Spot checks that the fields went where they belong.
  EXPECT_EQ(EncodeRecord(decoded.nominalTable[500]), EncodeRecord(state.nominalTable[500]));
  EXPECT_EQ(EncodeRecord(decoded.company), EncodeRecord(state.company));
  EXPECT_EQ(decoded.pageFile, -53);
  EXPECT_EQ(decoded.tranRecordCount, 32767);
  EXPECT_EQ(decoded.controlSuffix, "X");
  EXPECT_EQ(decoded.headings[1], "Demo Trading Ltd  ");
  EXPECT_EQ(decoded.headings[2], std::string("DE\0MO", 5));
  EXPECT_EQ(decoded.printToPort, -1);
  EXPECT_EQ(decoded.keyCodes.Nul, key::kTimeout);
  EXPECT_EQ(decoded.keyCodes.F10, key::kF10);
}

TEST(SharedStateTest, RefusesDamagedImagesAndLeavesTheStateAlone) {
  const SharedState state = DistinctState();
  std::vector<std::uint8_t> bytes = EncodeSharedState(state);
  SharedState target;
  target.companyCode = "KEEP";

  std::vector<std::uint8_t> shorter(bytes.begin(), bytes.end() - 1);
  EXPECT_FALSE(DecodeSharedState(shorter, target));

  // The first text field (the company code) claims more than its width.
  const std::size_t codeField = NominalRecord::kSize * (kNominalCount + 2) + VatRateRecord::kSize * (kVatCodeCount + 2) +
                                AccountEntry::kSize * (kAccountCount + 1) + 5 * 2;
  EXPECT_EQ(bytes[codeField], 4);
  bytes[codeField] = kSharedTextWidth + 1;
  EXPECT_FALSE(DecodeSharedState(bytes, target));
  EXPECT_EQ(target.companyCode, "KEEP");
}

TEST(SharedStateTest, LongTextsAreCutToTheWidth) {
  SharedState state;
  state.dataDirectory = std::string(kSharedTextWidth + 10, 'D');
  SharedState decoded;
  ASSERT_TRUE(DecodeSharedState(EncodeSharedState(state), decoded));
  EXPECT_EQ(decoded.dataDirectory, std::string(kSharedTextWidth, 'D'));
}

}  // namespace
}  // namespace cashbook
