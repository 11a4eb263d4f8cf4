#include "common/company_details.h"

#include <cstdint>

#include "common/byte_order.h"
#include "services/dates.h"

namespace cashbook {

namespace {

// unused349 starts at record offset 349.
constexpr int Index(int offset) { return offset - kCompanyDetailsOffset; }

std::uint8_t* Bytes(CompanyRecord& company) { return reinterpret_cast<std::uint8_t*>(company.unused349.data()); }
const std::uint8_t* Bytes(const CompanyRecord& company) {
  return reinterpret_cast<const std::uint8_t*>(company.unused349.data());
}

// Year and month of page `page` (1-based).
void MonthOfPage(const CompanyDetails& details, int page, int& year, int& month) {
  const int index = details.yearStartMonth - 1 + page - 1;
  year = details.yearStartYear + index / 12;
  month = index % 12 + 1;
}

}  // namespace

CompanyDetails GetCompanyDetails(const CompanyRecord& company) {
  const std::uint8_t* bytes = Bytes(company);
  CompanyDetails details;
  details.yearStartYear = DecodeFixed16(bytes + Index(kYearStartYearOffset));
  details.yearStartMonth = DecodeFixed16(bytes + Index(kYearStartMonthOffset));
  std::string number(reinterpret_cast<const char*>(bytes + Index(kVatNumberOffset)), kVatNumberWidth);
  details.vatNumber = TrimRight(number);
  const char registered = static_cast<char>(bytes[Index(kVatRegisteredOffset)]);
  details.vatRegisteredRecorded = registered == 'Y' || registered == 'N';
  details.vatRegistered = registered == 'Y';
  return details;
}

void SetCompanyDetails(CompanyRecord& company, const CompanyDetails& details) {
  std::uint8_t* bytes = Bytes(company);
  EncodeFixed16(bytes + Index(kYearStartYearOffset), static_cast<std::int16_t>(details.yearStartYear));
  EncodeFixed16(bytes + Index(kYearStartMonthOffset), static_cast<std::int16_t>(details.yearStartMonth));
  for (int i = 0; i < kVatNumberWidth; ++i) {
    bytes[Index(kVatNumberOffset) + i] =
        static_cast<std::uint8_t>(i < static_cast<int>(details.vatNumber.size()) ? details.vatNumber[i] : ' ');
  }
  bytes[Index(kVatRegisteredOffset)] = static_cast<std::uint8_t>(details.vatRegistered ? 'Y' : 'N');
}

void SetYearStart(CompanyRecord& company, int year, int month) {
  std::uint8_t* bytes = Bytes(company);
  EncodeFixed16(bytes + Index(kYearStartYearOffset), static_cast<std::int16_t>(year));
  EncodeFixed16(bytes + Index(kYearStartMonthOffset), static_cast<std::int16_t>(month));
}

int StoredTransferOutAccount(const CompanyRecord& company) {
  return DecodeFixed16(reinterpret_cast<const std::uint8_t*>(company.unused30.data()));
}

int StoredTransferInAccount(const CompanyRecord& company) {
  return DecodeFixed16(reinterpret_cast<const std::uint8_t*>(company.unused336.data()));
}

void SetTransferAccounts(CompanyRecord& company, int outAccount, int inAccount) {
  EncodeFixed16(reinterpret_cast<std::uint8_t*>(company.unused30.data()), static_cast<std::int16_t>(outAccount));
  EncodeFixed16(reinterpret_cast<std::uint8_t*>(company.unused336.data()), static_cast<std::int16_t>(inAccount));
}

int PageOfDate(const CompanyDetails& details, std::int32_t date) {
  if (!details.HasYearStart() || date < 0) return 0;
  const int year = FullYear(static_cast<int>(date / 10000));
  const int month = static_cast<int>(date / 100 % 100);
  const int day = static_cast<int>(date % 100);
  if (month < 1 || month > 12 || day < 1 || day > DaysInMonth(year, month)) return 0;
  const int index = (year - details.yearStartYear) * 12 + (month - details.yearStartMonth);
  return index >= 0 && index < 12 ? index + 1 : 0;
}

std::int32_t FirstDateOfPage(const CompanyDetails& details, int page) {
  int year = 0, month = 0;
  MonthOfPage(details, page, year, month);
  return (year % 100) * 10000 + month * 100 + 1;
}

std::int32_t LastDateOfPage(const CompanyDetails& details, int page) {
  int year = 0, month = 0;
  MonthOfPage(details, page, year, month);
  return (year % 100) * 10000 + month * 100 + DaysInMonth(year, month);
}

}  // namespace cashbook
