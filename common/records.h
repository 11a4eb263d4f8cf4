// Record layouts of the cashbook data files.  Each record is a plain struct
// in memory and is encoded and decoded field by field at fixed offsets, in
// little-endian byte order (common/byte_order.h).  Text fields are code
// page 437 bytes kept exactly as stored: blank padded on the right when
// written by the programs, possibly NUL bytes where a field was never
// written.  Unused stretches are kept too, so that every record survives a
// read and a write byte for byte.
//
// Integers: "int" is 16-bit signed, "long" 32-bit signed.  Money is a long
// counting pence; dates are longs holding the decimal number YYMMDD.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "toolkit/text.h"

namespace cashbook {

// ---------------------------------------------------------------------------
// Text field helpers.

// The field's bytes as a string of exactly N characters.
template <std::size_t N>
std::string TextOf(const std::array<char, N>& field) {
  return std::string(field.data(), N);
}

// Stores `text` cut or blank padded to the field's width.
template <std::size_t N>
void SetText(std::array<char, N>& field, const std::string& text) {
  const std::size_t used = text.size() < N ? text.size() : N;
  std::copy_n(text.data(), used, field.data());
  std::fill(field.begin() + static_cast<std::ptrdiff_t>(used), field.end(), ' ');
}

// TrimRight (toolkit/text.h) takes a text field's padding of blanks and
// NUL bytes off.

// Accounts 1 to 5 are the bank accounts (kind 'B', digit '1'..'5'), 6 to 10
// the cash accounts (kind 'C', digit = account - 5).
constexpr int kAccountCount = 10;
constexpr int kBankAccountCount = 5;
constexpr char AccountKind(int account) { return account <= kBankAccountCount ? 'B' : 'C'; }
constexpr char AccountDigit(int account) {
  return static_cast<char>('0' + (account <= kBankAccountCount ? account : account - kBankAccountCount));
}
// Page p of account a is page record 10 * (p - 1) + a.
constexpr int PageRecordNumber(int page, int account) { return kAccountCount * (page - 1) + account; }

// ---------------------------------------------------------------------------
// ControlHeader: record 1 of the control file, 512 bytes.
//
//   offset width type  field
//        0     2 int   nextFreeRecord: next free record of the control file;
//                      company profiles = nextFreeRecord - 2
//        2     2 int   reserved
//        4     4 -     reservedBytes
//        8   504 -     unused
struct ControlHeader {
  static constexpr int kSize = 512;
  std::int16_t nextFreeRecord = 0;
  std::int16_t reserved = 0;
  std::array<char, 4> reservedBytes{};
  std::array<char, 504> unused{};
};

// ---------------------------------------------------------------------------
// AccountEntry: 30 bytes, the same in the company record and in the shared
// state's account table.
//
//   offset width type  field
//        0    20 text  name (blank = account not in use)
//       20     4 long  openingBalance for the financial year, pence
//       24     1 text  nominalSearch: 'Y' include in a nominal search, 'N' not
//       25     1 text  searchRange: 'A' all pages, 'C' current page,
//                      'S' the pages firstPage to lastPage
//       26     2 int   firstPage of the specific range
//       28     2 int   lastPage of the specific range
struct AccountEntry {
  static constexpr int kSize = 30;
  std::array<char, 20> name{};
  std::int32_t openingBalance = 0;
  char nominalSearch = 0;
  char searchRange = 0;
  std::int16_t firstPage = 0;
  std::int16_t lastPage = 0;
};

// ---------------------------------------------------------------------------
// CompanyRecord: records 2 onward of the control file, 512 bytes.
//
//   offset width type  field
//        0    30 text  name (company name)
//       30     2 -     unused30 (the transfer-out account: common/company_details.h)
//       32   300 10 x AccountEntry: accounts[0..4] = bank accounts 1 to 5 at
//                      32 + 30 * (j - 1); accounts[5..9] = cash accounts 1 to
//                      5 at 182 + 30 * (j - 1); so accounts[a - 1] is account a
//      332     2 int   defaultReceiptsAccount (nominal account number)
//      334     2 int   defaultPaymentsAccount (nominal account number)
//      336     3 -     unused336 (336-337 the transfer-in account)
//      339     2 int   nextFreePage: next free page record of the page file
//      341     2 int   nextFreeTransaction: next free transaction record
//      343     2 int   vatReportSelection: current VAT report selection 1..13
//      345     4 text  companyCode: the code appended to the company's file
//                      names (read by the main menu)
//      349   163 -     unused349
struct CompanyRecord {
  static constexpr int kSize = 512;
  std::array<char, 30> name{};
  std::array<char, 2> unused30{};
  std::array<AccountEntry, kAccountCount> accounts{};
  std::int16_t defaultReceiptsAccount = 0;
  std::int16_t defaultPaymentsAccount = 0;
  std::array<char, 3> unused336{};
  std::int16_t nextFreePage = 0;
  std::int16_t nextFreeTransaction = 0;
  std::int16_t vatReportSelection = 0;
  std::array<char, 4> companyCode{};
  std::array<char, 163> unused349{};
};

// ---------------------------------------------------------------------------
// TranRecord: one receipt, payment or analysis line, 128 bytes.
//
//   offset width type  field
//        0     2 int   pageNumber within the account (1, 2 ...); -1 for an
//                      item carried forward from the previous year
//        2     1 text  chain: 'R' receipt, 'P' payment
//        3     1 text  accountKind: 'B' bank, 'C' cash
//        4     1 text  accountDigit: '1' to '5' within its kind
//        5     5 text  transactionNumber as printed in reports
//       10     4 long  date, YYMMDD
//       14    20 text  payee (payments) or source (receipts)
//       34     4 long  gross amount in pence, VAT included
//       38     4 long  vat amount in pence
//       42     9 text  reference: cheque number or paying-in reference
//       51     2 int   vatCode 1 to 10
//       53     2 int   nominalAccount 1 to 500; -1 in the head of a split entry
//       55    30 text  comment
//       85     2 int   previous entry in the chain; 0 for the first
//       87     2 int   next entry in the chain (in an analysis line: the next
//                      analysis line of the same entry); 0 for the last
//       89     2 int   analysisLink: 0 own nominal account; > 0 first analysis
//                      line of a split entry
//       91     1 text  presentation: ' ' unpresented, 'X' matched now,
//                      'Y' presented, 'M' presented (posting program)
//       92     1 text  bankingGroup: 'B' first, 'E' last member, ' ' otherwise
//       93    35 -     unused; the posting routines keep the halves of a
//                      transfer in its first three bytes: 93 'T', 94-95
//                      (int) the record of the other half (see
//                      TransferPartner in common/books.h)
struct TranRecord {
  static constexpr int kSize = 128;
  std::int16_t pageNumber = 0;
  char chain = 0;
  char accountKind = 0;
  char accountDigit = 0;
  std::array<char, 5> transactionNumber{};
  std::int32_t date = 0;
  std::array<char, 20> payee{};
  std::int32_t gross = 0;
  std::int32_t vat = 0;
  std::array<char, 9> reference{};
  std::int16_t vatCode = 0;
  std::int16_t nominalAccount = 0;
  std::array<char, 30> comment{};
  std::int16_t previous = 0;
  std::int16_t next = 0;
  std::int16_t analysisLink = 0;
  char presentation = 0;
  char bankingGroup = 0;
  std::array<char, 35> unused{};
};

// ---------------------------------------------------------------------------
// PageRecord: one cashbook page of one account, 64 bytes.  Also the format
// of the unpresented-items file.
//
//   offset width type  field
//        0     2 int   pageNumber within the account
//        2     1 text  accountKind: 'B' bank, 'C' cash
//        3     1 text  accountDigit: '1' to '5' within its kind
//        4     2 int   firstReceipt (TranRecord number; 0 = no receipts)
//        6     2 int   lastReceipt
//        8     2 int   receiptTally: receipts on the chain
//       10     2 int   firstPayment (0 = no payments)
//       12     2 int   lastPayment
//       14     2 int   paymentTally
//       16     4 long  earliestDate of the entries on the page
//       20     4 long  latestDate of the entries on the page
//       24     4 long  openingBalance of the page
//       28     4 long  closingBalance = opening + receipts - payments
//       32     4 long  receiptsTotal (gross)
//       36     4 long  receiptsVat
//       40     4 long  paymentsTotal (gross)
//       44     4 long  paymentsVat
//       48     2 int   previousPage record of the same account (0 = first)
//       50     2 int   nextPage record of the same account (0 = last)
//       52    12 -     unused
struct PageRecord {
  static constexpr int kSize = 64;
  std::int16_t pageNumber = 0;
  char accountKind = 0;
  char accountDigit = 0;
  std::int16_t firstReceipt = 0;
  std::int16_t lastReceipt = 0;
  std::int16_t receiptTally = 0;
  std::int16_t firstPayment = 0;
  std::int16_t lastPayment = 0;
  std::int16_t paymentTally = 0;
  std::int32_t earliestDate = 0;
  std::int32_t latestDate = 0;
  std::int32_t openingBalance = 0;
  std::int32_t closingBalance = 0;
  std::int32_t receiptsTotal = 0;
  std::int32_t receiptsVat = 0;
  std::int32_t paymentsTotal = 0;
  std::int32_t paymentsVat = 0;
  std::int16_t previousPage = 0;
  std::int16_t nextPage = 0;
  std::array<char, 12> unused{};
};

// ---------------------------------------------------------------------------
// NominalRecord: record n of the nominal file is nominal account n (1..500),
// 64 bytes.
//
//   offset width type  field
//        0     3 text  code; three NUL bytes = record not in use
//        3     2 text  group: "TI", "OI", "OR" (receipts), "TP", "EX", "OP"
//                      (payments) or blank
//        5    25 text  name of the account
//       30     2 int   vatCode: default VAT code 1..10 (0 in a new record)
//       32     4 long  total: sum of the gross amounts analysed to it
//       36     4 long  vatTotal: sum of the VAT amounts analysed to it
//       40     1 text  fixedAccount: 'Y' marks a fixed account
//       41     1 text  printIfZero: 'Y' print even when zero, 'N' not
//       42    22 -     unused
struct NominalRecord {
  static constexpr int kSize = 64;
  std::array<char, 3> code{};
  std::array<char, 2> group{};
  std::array<char, 25> name{};
  std::int16_t vatCode = 0;
  std::int32_t total = 0;
  std::int32_t vatTotal = 0;
  char fixedAccount = 0;
  char printIfZero = 0;
  std::array<char, 22> unused{};
};

// A nominal record is in use unless its code is three NUL bytes.
bool InUse(const NominalRecord& record);

// ---------------------------------------------------------------------------
// VatRateRecord: record c of the VAT rate file is VAT code c (1..10),
// 32 bytes.
//
//   offset width type  field
//        0     3 text  shortCode, printed in the VAT column of reports
//        3     2 int   rate in hundredths of a percent (1750 = 17.50 %)
//        5    10 text  name of the rate
//       15    17 -     unused
struct VatRateRecord {
  static constexpr int kSize = 32;
  std::array<char, 3> shortCode{};
  std::int16_t rate = 0;
  std::array<char, 10> name{};
  std::array<char, 17> unused{};
};

// ---------------------------------------------------------------------------
// VatControlRecord: record n (1..13) of the VAT report control file is
// report selection n, 16 bytes.
//
//   offset width type  field
//        0     2 int   startPage of the selection
//        2     2 int   finishPage of the selection
//        4    12 -     reserved, kept as read
struct VatControlRecord {
  static constexpr int kSize = 16;
  std::int16_t startPage = 0;
  std::int16_t finishPage = 0;
  std::array<char, 12> reserved{};
};

// ---------------------------------------------------------------------------
// Encoding.  Encode writes exactly kSize bytes; Decode reads exactly kSize
// bytes.  Decoding and encoding again gives the same bytes.
void Encode(const ControlHeader& record, std::uint8_t* buffer);
void Encode(const AccountEntry& record, std::uint8_t* buffer);
void Encode(const CompanyRecord& record, std::uint8_t* buffer);
void Encode(const TranRecord& record, std::uint8_t* buffer);
void Encode(const PageRecord& record, std::uint8_t* buffer);
void Encode(const NominalRecord& record, std::uint8_t* buffer);
void Encode(const VatRateRecord& record, std::uint8_t* buffer);
void Encode(const VatControlRecord& record, std::uint8_t* buffer);

void Decode(const std::uint8_t* buffer, ControlHeader& record);
void Decode(const std::uint8_t* buffer, AccountEntry& record);
void Decode(const std::uint8_t* buffer, CompanyRecord& record);
void Decode(const std::uint8_t* buffer, TranRecord& record);
void Decode(const std::uint8_t* buffer, PageRecord& record);
void Decode(const std::uint8_t* buffer, NominalRecord& record);
void Decode(const std::uint8_t* buffer, VatRateRecord& record);
void Decode(const std::uint8_t* buffer, VatControlRecord& record);

// Byte images of whole records.
template <typename Record>
using RecordBytes = std::array<std::uint8_t, Record::kSize>;

template <typename Record>
RecordBytes<Record> EncodeRecord(const Record& record) {
  RecordBytes<Record> bytes{};
  Encode(record, bytes.data());
  return bytes;
}

template <typename Record>
Record DecodeRecord(const RecordBytes<Record>& bytes) {
  Record record;
  Decode(bytes.data(), record);
  return record;
}

}  // namespace cashbook
