#include "common/records.h"

#include "common/byte_order.h"

namespace cashbook {

namespace {

// Offsets of every field, named after the field.  The last offset plus
// its width must give the record size; the static_asserts below hold the
// layouts to that.
namespace control_header {
constexpr int kNextFreeRecord = 0;
constexpr int kReserved = 2;
constexpr int kReservedBytes = 4;
constexpr int kUnused = 8;
static_assert(kUnused + 504 == ControlHeader::kSize);
static_assert(ControlHeader::kSize == 512);
}  // namespace control_header

namespace account_entry {
constexpr int kName = 0;
constexpr int kOpeningBalance = 20;
constexpr int kNominalSearch = 24;
constexpr int kSearchRange = 25;
constexpr int kFirstPage = 26;
constexpr int kLastPage = 28;
static_assert(kLastPage + 2 == AccountEntry::kSize);
static_assert(AccountEntry::kSize == 30);
}  // namespace account_entry

namespace company_record {
constexpr int kName = 0;
constexpr int kUnused30 = 30;
constexpr int kAccounts = 32;  // bank 1..5 at 32, cash 1..5 at 182
constexpr int kDefaultReceiptsAccount = 332;
constexpr int kDefaultPaymentsAccount = 334;
constexpr int kUnused336 = 336;
constexpr int kNextFreePage = 339;
constexpr int kNextFreeTransaction = 341;
constexpr int kVatReportSelection = 343;
constexpr int kCompanyCode = 345;
constexpr int kUnused349 = 349;
static_assert(kAccounts + kAccountCount * AccountEntry::kSize == kDefaultReceiptsAccount);
static_assert(kAccounts + kBankAccountCount * AccountEntry::kSize == 182);
static_assert(kUnused349 + 163 == CompanyRecord::kSize);
static_assert(CompanyRecord::kSize == 512);
}  // namespace company_record

namespace tran_record {
constexpr int kPageNumber = 0;
constexpr int kChain = 2;
constexpr int kAccountKind = 3;
constexpr int kAccountDigit = 4;
constexpr int kTransactionNumber = 5;
constexpr int kDate = 10;
constexpr int kPayee = 14;
constexpr int kGross = 34;
constexpr int kVat = 38;
constexpr int kReference = 42;
constexpr int kVatCode = 51;
constexpr int kNominalAccount = 53;
constexpr int kComment = 55;
constexpr int kPrevious = 85;
constexpr int kNext = 87;
constexpr int kAnalysisLink = 89;
constexpr int kPresentation = 91;
constexpr int kBankingGroup = 92;
constexpr int kUnused = 93;
static_assert(kUnused + 35 == TranRecord::kSize);
static_assert(TranRecord::kSize == 128);
}  // namespace tran_record

namespace page_record {
constexpr int kPageNumber = 0;
constexpr int kAccountKind = 2;
constexpr int kAccountDigit = 3;
constexpr int kFirstReceipt = 4;
constexpr int kLastReceipt = 6;
constexpr int kReceiptTally = 8;
constexpr int kFirstPayment = 10;
constexpr int kLastPayment = 12;
constexpr int kPaymentTally = 14;
constexpr int kEarliestDate = 16;
constexpr int kLatestDate = 20;
constexpr int kOpeningBalance = 24;
constexpr int kClosingBalance = 28;
constexpr int kReceiptsTotal = 32;
constexpr int kReceiptsVat = 36;
constexpr int kPaymentsTotal = 40;
constexpr int kPaymentsVat = 44;
constexpr int kPreviousPage = 48;
constexpr int kNextPage = 50;
constexpr int kUnused = 52;
static_assert(kUnused + 12 == PageRecord::kSize);
static_assert(PageRecord::kSize == 64);
}  // namespace page_record

namespace nominal_record {
constexpr int kCode = 0;
constexpr int kGroup = 3;
constexpr int kName = 5;
constexpr int kVatCode = 30;
constexpr int kTotal = 32;
constexpr int kVatTotal = 36;
constexpr int kFixedAccount = 40;
constexpr int kPrintIfZero = 41;
constexpr int kUnused = 42;
static_assert(kUnused + 22 == NominalRecord::kSize);
static_assert(NominalRecord::kSize == 64);
}  // namespace nominal_record

namespace vat_rate_record {
constexpr int kShortCode = 0;
constexpr int kRate = 3;
constexpr int kName = 5;
constexpr int kUnused = 15;
static_assert(kUnused + 17 == VatRateRecord::kSize);
static_assert(VatRateRecord::kSize == 32);
}  // namespace vat_rate_record

namespace vat_control_record {
constexpr int kStartPage = 0;
constexpr int kFinishPage = 2;
constexpr int kReserved = 4;
static_assert(kReserved + 12 == VatControlRecord::kSize);
}  // namespace vat_control_record

}  // namespace


bool InUse(const NominalRecord& record) {
  return !(record.code[0] == '\0' && record.code[1] == '\0' && record.code[2] == '\0');
}

// ---------------------------------------------------------------------------

void Encode(const ControlHeader& record, std::uint8_t* buffer) {
  using namespace control_header;
  EncodeFixed16(buffer + kNextFreeRecord, record.nextFreeRecord);
  EncodeFixed16(buffer + kReserved, record.reserved);
  EncodeBytes(buffer + kReservedBytes, record.reservedBytes);
  EncodeBytes(buffer + kUnused, record.unused);
}

void Decode(const std::uint8_t* buffer, ControlHeader& record) {
  using namespace control_header;
  record.nextFreeRecord = DecodeFixed16(buffer + kNextFreeRecord);
  record.reserved = DecodeFixed16(buffer + kReserved);
  DecodeBytes(buffer + kReservedBytes, record.reservedBytes);
  DecodeBytes(buffer + kUnused, record.unused);
}

void Encode(const AccountEntry& record, std::uint8_t* buffer) {
  using namespace account_entry;
  EncodeBytes(buffer + kName, record.name);
  EncodeFixed32(buffer + kOpeningBalance, record.openingBalance);
  EncodeChar(buffer + kNominalSearch, record.nominalSearch);
  EncodeChar(buffer + kSearchRange, record.searchRange);
  EncodeFixed16(buffer + kFirstPage, record.firstPage);
  EncodeFixed16(buffer + kLastPage, record.lastPage);
}

void Decode(const std::uint8_t* buffer, AccountEntry& record) {
  using namespace account_entry;
  DecodeBytes(buffer + kName, record.name);
  record.openingBalance = DecodeFixed32(buffer + kOpeningBalance);
  record.nominalSearch = DecodeChar(buffer + kNominalSearch);
  record.searchRange = DecodeChar(buffer + kSearchRange);
  record.firstPage = DecodeFixed16(buffer + kFirstPage);
  record.lastPage = DecodeFixed16(buffer + kLastPage);
}

void Encode(const CompanyRecord& record, std::uint8_t* buffer) {
  using namespace company_record;
  EncodeBytes(buffer + kName, record.name);
  EncodeBytes(buffer + kUnused30, record.unused30);
  for (int i = 0; i < kAccountCount; ++i) Encode(record.accounts[i], buffer + kAccounts + AccountEntry::kSize * i);
  EncodeFixed16(buffer + kDefaultReceiptsAccount, record.defaultReceiptsAccount);
  EncodeFixed16(buffer + kDefaultPaymentsAccount, record.defaultPaymentsAccount);
  EncodeBytes(buffer + kUnused336, record.unused336);
  EncodeFixed16(buffer + kNextFreePage, record.nextFreePage);
  EncodeFixed16(buffer + kNextFreeTransaction, record.nextFreeTransaction);
  EncodeFixed16(buffer + kVatReportSelection, record.vatReportSelection);
  EncodeBytes(buffer + kCompanyCode, record.companyCode);
  EncodeBytes(buffer + kUnused349, record.unused349);
}

void Decode(const std::uint8_t* buffer, CompanyRecord& record) {
  using namespace company_record;
  DecodeBytes(buffer + kName, record.name);
  DecodeBytes(buffer + kUnused30, record.unused30);
  for (int i = 0; i < kAccountCount; ++i) Decode(buffer + kAccounts + AccountEntry::kSize * i, record.accounts[i]);
  record.defaultReceiptsAccount = DecodeFixed16(buffer + kDefaultReceiptsAccount);
  record.defaultPaymentsAccount = DecodeFixed16(buffer + kDefaultPaymentsAccount);
  DecodeBytes(buffer + kUnused336, record.unused336);
  record.nextFreePage = DecodeFixed16(buffer + kNextFreePage);
  record.nextFreeTransaction = DecodeFixed16(buffer + kNextFreeTransaction);
  record.vatReportSelection = DecodeFixed16(buffer + kVatReportSelection);
  DecodeBytes(buffer + kCompanyCode, record.companyCode);
  DecodeBytes(buffer + kUnused349, record.unused349);
}

void Encode(const TranRecord& record, std::uint8_t* buffer) {
  using namespace tran_record;
  EncodeFixed16(buffer + kPageNumber, record.pageNumber);
  EncodeChar(buffer + kChain, record.chain);
  EncodeChar(buffer + kAccountKind, record.accountKind);
  EncodeChar(buffer + kAccountDigit, record.accountDigit);
  EncodeBytes(buffer + kTransactionNumber, record.transactionNumber);
  EncodeFixed32(buffer + kDate, record.date);
  EncodeBytes(buffer + kPayee, record.payee);
  EncodeFixed32(buffer + kGross, record.gross);
  EncodeFixed32(buffer + kVat, record.vat);
  EncodeBytes(buffer + kReference, record.reference);
  EncodeFixed16(buffer + kVatCode, record.vatCode);
  EncodeFixed16(buffer + kNominalAccount, record.nominalAccount);
  EncodeBytes(buffer + kComment, record.comment);
  EncodeFixed16(buffer + kPrevious, record.previous);
  EncodeFixed16(buffer + kNext, record.next);
  EncodeFixed16(buffer + kAnalysisLink, record.analysisLink);
  EncodeChar(buffer + kPresentation, record.presentation);
  EncodeChar(buffer + kBankingGroup, record.bankingGroup);
  EncodeBytes(buffer + kUnused, record.unused);
}

void Decode(const std::uint8_t* buffer, TranRecord& record) {
  using namespace tran_record;
  record.pageNumber = DecodeFixed16(buffer + kPageNumber);
  record.chain = DecodeChar(buffer + kChain);
  record.accountKind = DecodeChar(buffer + kAccountKind);
  record.accountDigit = DecodeChar(buffer + kAccountDigit);
  DecodeBytes(buffer + kTransactionNumber, record.transactionNumber);
  record.date = DecodeFixed32(buffer + kDate);
  DecodeBytes(buffer + kPayee, record.payee);
  record.gross = DecodeFixed32(buffer + kGross);
  record.vat = DecodeFixed32(buffer + kVat);
  DecodeBytes(buffer + kReference, record.reference);
  record.vatCode = DecodeFixed16(buffer + kVatCode);
  record.nominalAccount = DecodeFixed16(buffer + kNominalAccount);
  DecodeBytes(buffer + kComment, record.comment);
  record.previous = DecodeFixed16(buffer + kPrevious);
  record.next = DecodeFixed16(buffer + kNext);
  record.analysisLink = DecodeFixed16(buffer + kAnalysisLink);
  record.presentation = DecodeChar(buffer + kPresentation);
  record.bankingGroup = DecodeChar(buffer + kBankingGroup);
  DecodeBytes(buffer + kUnused, record.unused);
}

void Encode(const PageRecord& record, std::uint8_t* buffer) {
  using namespace page_record;
  EncodeFixed16(buffer + kPageNumber, record.pageNumber);
  EncodeChar(buffer + kAccountKind, record.accountKind);
  EncodeChar(buffer + kAccountDigit, record.accountDigit);
  EncodeFixed16(buffer + kFirstReceipt, record.firstReceipt);
  EncodeFixed16(buffer + kLastReceipt, record.lastReceipt);
  EncodeFixed16(buffer + kReceiptTally, record.receiptTally);
  EncodeFixed16(buffer + kFirstPayment, record.firstPayment);
  EncodeFixed16(buffer + kLastPayment, record.lastPayment);
  EncodeFixed16(buffer + kPaymentTally, record.paymentTally);
  EncodeFixed32(buffer + kEarliestDate, record.earliestDate);
  EncodeFixed32(buffer + kLatestDate, record.latestDate);
  EncodeFixed32(buffer + kOpeningBalance, record.openingBalance);
  EncodeFixed32(buffer + kClosingBalance, record.closingBalance);
  EncodeFixed32(buffer + kReceiptsTotal, record.receiptsTotal);
  EncodeFixed32(buffer + kReceiptsVat, record.receiptsVat);
  EncodeFixed32(buffer + kPaymentsTotal, record.paymentsTotal);
  EncodeFixed32(buffer + kPaymentsVat, record.paymentsVat);
  EncodeFixed16(buffer + kPreviousPage, record.previousPage);
  EncodeFixed16(buffer + kNextPage, record.nextPage);
  EncodeBytes(buffer + kUnused, record.unused);
}

void Decode(const std::uint8_t* buffer, PageRecord& record) {
  using namespace page_record;
  record.pageNumber = DecodeFixed16(buffer + kPageNumber);
  record.accountKind = DecodeChar(buffer + kAccountKind);
  record.accountDigit = DecodeChar(buffer + kAccountDigit);
  record.firstReceipt = DecodeFixed16(buffer + kFirstReceipt);
  record.lastReceipt = DecodeFixed16(buffer + kLastReceipt);
  record.receiptTally = DecodeFixed16(buffer + kReceiptTally);
  record.firstPayment = DecodeFixed16(buffer + kFirstPayment);
  record.lastPayment = DecodeFixed16(buffer + kLastPayment);
  record.paymentTally = DecodeFixed16(buffer + kPaymentTally);
  record.earliestDate = DecodeFixed32(buffer + kEarliestDate);
  record.latestDate = DecodeFixed32(buffer + kLatestDate);
  record.openingBalance = DecodeFixed32(buffer + kOpeningBalance);
  record.closingBalance = DecodeFixed32(buffer + kClosingBalance);
  record.receiptsTotal = DecodeFixed32(buffer + kReceiptsTotal);
  record.receiptsVat = DecodeFixed32(buffer + kReceiptsVat);
  record.paymentsTotal = DecodeFixed32(buffer + kPaymentsTotal);
  record.paymentsVat = DecodeFixed32(buffer + kPaymentsVat);
  record.previousPage = DecodeFixed16(buffer + kPreviousPage);
  record.nextPage = DecodeFixed16(buffer + kNextPage);
  DecodeBytes(buffer + kUnused, record.unused);
}

void Encode(const NominalRecord& record, std::uint8_t* buffer) {
  using namespace nominal_record;
  EncodeBytes(buffer + kCode, record.code);
  EncodeBytes(buffer + kGroup, record.group);
  EncodeBytes(buffer + kName, record.name);
  EncodeFixed16(buffer + kVatCode, record.vatCode);
  EncodeFixed32(buffer + kTotal, record.total);
  EncodeFixed32(buffer + kVatTotal, record.vatTotal);
  EncodeChar(buffer + kFixedAccount, record.fixedAccount);
  EncodeChar(buffer + kPrintIfZero, record.printIfZero);
  EncodeBytes(buffer + kUnused, record.unused);
}

void Decode(const std::uint8_t* buffer, NominalRecord& record) {
  using namespace nominal_record;
  DecodeBytes(buffer + kCode, record.code);
  DecodeBytes(buffer + kGroup, record.group);
  DecodeBytes(buffer + kName, record.name);
  record.vatCode = DecodeFixed16(buffer + kVatCode);
  record.total = DecodeFixed32(buffer + kTotal);
  record.vatTotal = DecodeFixed32(buffer + kVatTotal);
  record.fixedAccount = DecodeChar(buffer + kFixedAccount);
  record.printIfZero = DecodeChar(buffer + kPrintIfZero);
  DecodeBytes(buffer + kUnused, record.unused);
}

void Encode(const VatRateRecord& record, std::uint8_t* buffer) {
  using namespace vat_rate_record;
  EncodeBytes(buffer + kShortCode, record.shortCode);
  EncodeFixed16(buffer + kRate, record.rate);
  EncodeBytes(buffer + kName, record.name);
  EncodeBytes(buffer + kUnused, record.unused);
}

void Decode(const std::uint8_t* buffer, VatRateRecord& record) {
  using namespace vat_rate_record;
  DecodeBytes(buffer + kShortCode, record.shortCode);
  record.rate = DecodeFixed16(buffer + kRate);
  DecodeBytes(buffer + kName, record.name);
  DecodeBytes(buffer + kUnused, record.unused);
}

void Encode(const VatControlRecord& record, std::uint8_t* buffer) {
  using namespace vat_control_record;
  EncodeFixed16(buffer + kStartPage, record.startPage);
  EncodeFixed16(buffer + kFinishPage, record.finishPage);
  EncodeBytes(buffer + kReserved, record.reserved);
}

void Decode(const std::uint8_t* buffer, VatControlRecord& record) {
  using namespace vat_control_record;
  record.startPage = DecodeFixed16(buffer + kStartPage);
  record.finishPage = DecodeFixed16(buffer + kFinishPage);
  DecodeBytes(buffer + kReserved, record.reserved);
}

}  // namespace cashbook
