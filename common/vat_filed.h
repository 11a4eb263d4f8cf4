// The VAT periods whose return was filed.  Filing a return (the VAT
// return screen's export answered Y, the batch export with --mark-filed,
// a Making Tax Digital submission) records the period's key and pages, so
// that the figures sent stay what the books give: an entry on those pages
// is then corrected, removed or posted only after a question on the
// screens, and never by --post.  An adjustment belongs in an open period.
//
// The record is the text file "VATFILED" + company code in the data
// directory, written whole through the platform's file replacement (a new
// file renamed into place, so that it is the old or the new one, never a
// mixture).  Lines starting with "#" are comments; every other line is one
// filed period, five fields separated by a blank:
//
//   KEY YYYY-MM FIRST LAST YYYY-MM-DD
//   18A1 2025-04 1 3 2025-07-20
//
// KEY is HMRC's period key (four capital letters, digits or "#"), YYYY-MM
// the first month of the financial year whose pages these are, FIRST and
// LAST the pages of the period (1 to 12, the months of that year), and the
// date the period was marked filed.  A line that cannot be read is kept in
// the file and counts for nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kVatFiledStem = "VATFILED";

// HMRC's answer to a VAT return sent through Making Tax Digital.  Every
// field is text without blanks as HMRC gave it ("" when not given).
struct VatReceipt {
  std::string processingDate;    // 2025-07-20T10:12:33.000Z
  std::string formBundleNumber;  // 123456789012
  std::string paymentIndicator;  // DD or BANK
  std::string chargeReference;   // XM002610011594
};

struct FiledVatPeriod {
  std::string key;
  int yearStartYear = 0;
  int yearStartMonth = 0;
  int firstPage = 0;
  int lastPage = 0;
  std::string filedOn;  // YYYY-MM-DD
  // Sent from the package: HMRC's receipt (its SENT line).
  bool sent = false;
  VatReceipt receipt;
};

// The periods filed by the company of the SharedState, in the order filed
// (none when the file is missing or cannot be read).
std::vector<FiledVatPeriod> LoadFiledVatPeriods();
// The same, failing when the file is there but cannot be read, for the
// writers that must not pass a filed period by (--post).
Status LoadFiledVatPeriods(std::vector<FiledVatPeriod>& periods);

// The filed period of `periods` that holds date `date` (YYMMDD) of the
// financial year `year`, if any.
std::optional<FiledVatPeriod> FiledPeriodOfDate(const std::vector<FiledVatPeriod>& periods,
                                                const CompanyDetails& year, std::int32_t date);

// What a change to a filed period is told: "The VAT return for 18A1 was
// sent: an adjustment belongs in an open period"; `onScreen` gives the
// shorter "Return 18A1 sent: adjustments belong in an open period" that
// leaves room on the message line for the question after it.
std::string FiledPeriodText(const FiledVatPeriod& period, bool onScreen = false);

// "20.07.2025" of a period's filing date.
std::string FiledOnText(const FiledVatPeriod& period);

// Records pages `firstPage` to `lastPage` of the financial year `year` as
// the filed period `key`, dated today (the console's date), with HMRC's
// receipt when `receipt` is given (the return was sent from the package).
// A key filed before is not filed again: the status says when it was
// (FiledBeforeText) and nothing is written.
Status MarkVatPeriodFiled(const std::string& key, int firstPage, int lastPage, const CompanyDetails& year,
                          const VatReceipt* receipt = nullptr);

// The filed period of key `key`, if any.
std::optional<FiledVatPeriod> FindFiledVatPeriod(const std::vector<FiledVatPeriod>& periods, const std::string& key);

// Why a key filed before is not filed or sent again: "Period 18A1 was
// filed before, on 20.07.2025", or for a return sent from the package
// "Period 18A1 was sent to HMRC on 20.07.2025 (form bundle 123456789012)".
std::string FiledBeforeText(const FiledVatPeriod& period);

// The periods as lines for the printed VAT return: a heading and one line
// a period ("18A1  2025-26 pages 1 to 3  filed 20.07.2025"), or none.
std::vector<std::string> FiledPeriodLines(const std::vector<FiledVatPeriod>& periods);

}  // namespace cashbook
