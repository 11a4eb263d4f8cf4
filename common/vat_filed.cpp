#include "common/vat_filed.h"

#include <cstdio>
#include <sstream>
#include <utility>

#include "common/closed_years.h"
#include "common/data_files.h"
#include "platform/console.h"
#include "platform/files.h"

namespace cashbook {
namespace {

constexpr std::size_t kLargestFile = 1u << 20;

const char* const kFileHeading =
    "# VAT periods filed: KEY YYYY-MM FIRST LAST YYYY-MM-DD\n"
    "# (period key, first month of the financial year, first and last page, date filed)\n"
    "# A return sent to HMRC from the package: its period line, then its receipt\n"
    "# SENT KEY PROCESSING-DATE FORM-BUNDLE PAYMENT-INDICATOR CHARGE-REFERENCE (- = not given)\n";

constexpr const char* kSentWord = "SENT";

bool ValidKey(const std::string& key) {
  if (key.size() != 4) return false;
  for (char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#')) return false;
  }
  return true;
}

// One line of the file, or nothing when it is no period.
std::optional<FiledVatPeriod> ParseLine(const std::string& line) {
  if (line.empty() || line[0] == '#') return std::nullopt;
  std::istringstream fields(line);
  FiledVatPeriod period;
  std::string year, rest;
  if (!(fields >> period.key >> year >> period.firstPage >> period.lastPage >> period.filedOn) || (fields >> rest)) {
    return std::nullopt;
  }
  if (!ValidKey(period.key) || year.size() != 7 || year[4] != '-' ||
      std::sscanf(year.c_str(), "%4d-%2d", &period.yearStartYear, &period.yearStartMonth) != 2) {
    return std::nullopt;
  }
  if (period.yearStartMonth < 1 || period.yearStartMonth > 12 || period.firstPage < 1 ||
      period.lastPage < period.firstPage || period.filedOn.size() != 10) {
    return std::nullopt;
  }
  return period;
}

// A receipt field as one word of the file: "-" when empty; a blank or a
// control character (never in HMRC's fields) would split the line, so it
// is kept as "?".
std::string ReceiptWord(const std::string& value) {
  if (value.empty()) return "-";
  std::string word = value.substr(0, 64);
  for (char& c : word) {
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) c = '?';
  }
  return word;
}

std::string FieldOfWord(const std::string& word) { return word == "-" ? "" : word; }

// A SENT line: the key and the receipt, or nothing when it is none.
std::optional<std::pair<std::string, VatReceipt>> ParseSentLine(const std::string& line) {
  std::istringstream fields(line);
  std::string word, key, processingDate, formBundle, indicator, charge, rest;
  if (!(fields >> word >> key >> processingDate >> formBundle >> indicator >> charge) || (fields >> rest) ||
      word != kSentWord || !ValidKey(key)) {
    return std::nullopt;
  }
  VatReceipt receipt{FieldOfWord(processingDate), FieldOfWord(formBundle), FieldOfWord(indicator),
                     FieldOfWord(charge)};
  return std::make_pair(key, receipt);
}

std::string LineOf(const FiledVatPeriod& period) {
  char text[64];
  std::snprintf(text, sizeof text, "%s %04d-%02d %d %d %s\n", period.key.c_str(), period.yearStartYear,
                period.yearStartMonth, period.firstPage, period.lastPage, period.filedOn.c_str());
  std::string line = text;
  if (period.sent) {
    const VatReceipt& receipt = period.receipt;
    line += std::string(kSentWord) + " " + period.key + " " + ReceiptWord(receipt.processingDate) + " " +
            ReceiptWord(receipt.formBundleNumber) + " " + ReceiptWord(receipt.paymentIndicator) + " " +
            ReceiptWord(receipt.chargeReference) + "\n";
  }
  return line;
}

std::string FileName() { return CompanyFileName(kVatFiledStem); }

}  // namespace

Status LoadFiledVatPeriods(std::vector<FiledVatPeriod>& periods) {
  periods.clear();
  std::string bytes;
  if (const int failure = platform::ReadWholeFile(FileName(), bytes, kLargestFile); failure != 0) {
    // No record yet: no period filed.
    if (failure == platform::error::kFileNotFound) return Status::Ok();
    return Status::Error("The record of filed VAT periods " + FileName() + " cannot be read (" +
                         platform::ErrorDescription(failure) + ")");
  }
  std::istringstream lines(bytes);
  std::string line;
  while (std::getline(lines, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (std::optional<FiledVatPeriod> period = ParseLine(line)) {
      periods.push_back(*period);
    } else if (const auto sent = ParseSentLine(line)) {
      // The receipt of the period line of its key before it.
      for (auto it = periods.rbegin(); it != periods.rend(); ++it) {
        if (it->key != sent->first) continue;
        it->sent = true;
        it->receipt = sent->second;
        break;
      }
    }
  }
  return Status::Ok();
}

std::vector<FiledVatPeriod> LoadFiledVatPeriods() {
  std::vector<FiledVatPeriod> periods;
  if (!LoadFiledVatPeriods(periods)) periods.clear();
  return periods;
}

std::optional<FiledVatPeriod> FiledPeriodOfDate(const std::vector<FiledVatPeriod>& periods,
                                                const CompanyDetails& year, std::int32_t date) {
  const int page = PageOfDate(year, date);
  if (page == 0) return std::nullopt;
  for (const FiledVatPeriod& period : periods) {
    if (period.yearStartYear == year.yearStartYear && period.yearStartMonth == year.yearStartMonth &&
        page >= period.firstPage && page <= period.lastPage) {
      return period;
    }
  }
  return std::nullopt;
}

std::string FiledPeriodText(const FiledVatPeriod& period, bool onScreen) {
  if (onScreen) return "Return " + period.key + " sent: adjustments belong in an open period";
  return "The VAT return for " + period.key + " was sent: an adjustment belongs in an open period";
}

std::string FiledOnText(const FiledVatPeriod& period) {
  const std::string& on = period.filedOn;  // YYYY-MM-DD
  return on.substr(8, 2) + "." + on.substr(5, 2) + "." + on.substr(0, 4);
}

std::optional<FiledVatPeriod> FindFiledVatPeriod(const std::vector<FiledVatPeriod>& periods, const std::string& key) {
  for (const FiledVatPeriod& period : periods) {
    if (period.key == key) return period;
  }
  return std::nullopt;
}

std::string FiledBeforeText(const FiledVatPeriod& period) {
  if (!period.sent) return "Period " + period.key + " was filed before, on " + FiledOnText(period);
  std::string text = "Period " + period.key + " was sent to HMRC on " + FiledOnText(period);
  if (!period.receipt.formBundleNumber.empty()) text += " (form bundle " + period.receipt.formBundleNumber + ")";
  return text;
}

Status MarkVatPeriodFiled(const std::string& key, int firstPage, int lastPage, const CompanyDetails& year,
                          const VatReceipt* receipt) {
  if (!ValidKey(key)) return Status::Error("A period key has 4 capital letters, digits or #");
  if (!year.HasYearStart()) return Status::Error("The start of the financial year is not recorded");
  if (firstPage < 1 || lastPage < firstPage) return Status::Error("The period has no pages");
  std::vector<FiledVatPeriod> periods;
  if (const Status loaded = LoadFiledVatPeriods(periods); !loaded) return loaded;
  if (const auto before = FindFiledVatPeriod(periods, key)) return Status::Error(FiledBeforeText(*before));
  std::string bytes;
  if (const int failure = platform::ReadWholeFile(FileName(), bytes, kLargestFile);
      failure != 0 && failure != platform::error::kFileNotFound) {
    return Status::Error("The record of filed VAT periods " + FileName() + " cannot be read (" +
                         platform::ErrorDescription(failure) + ")");
  }
  if (bytes.empty()) bytes = kFileHeading;
  if (bytes.back() != '\n') bytes += '\n';
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  char filedOn[16];
  std::snprintf(filedOn, sizeof filedOn, "%04d-%02d-%02d", today.year, today.month, today.day);
  FiledVatPeriod period{key, year.yearStartYear, year.yearStartMonth, firstPage, lastPage, filedOn};
  if (receipt != nullptr) {
    period.sent = true;
    period.receipt = *receipt;
  }
  bytes += LineOf(period);
  if (const int failure = platform::ReplaceWholeFile(FileName(), bytes); failure != 0) {
    return Status::Error("The record of filed VAT periods " + FileName() + " cannot be written (" +
                         platform::ErrorDescription(failure) + ")");
  }
  return Status::Ok();
}

std::vector<std::string> FiledPeriodLines(const std::vector<FiledVatPeriod>& periods) {
  std::vector<std::string> lines;
  if (periods.empty()) return lines;
  lines.push_back("");
  lines.push_back("PERIODS RETURNED");
  for (const FiledVatPeriod& period : periods) {
    std::string line = period.key + "  " + FinancialYearName(period.yearStartYear, period.yearStartMonth) +
                       " pages " + std::to_string(period.firstPage) + " to " + std::to_string(period.lastPage) +
                       (period.sent ? "  sent " : "  filed ") + FiledOnText(period);
    if (period.sent && !period.receipt.formBundleNumber.empty()) {
      line += "  form bundle " + period.receipt.formBundleNumber.substr(0, 20);
    }
    lines.push_back(line);
  }
  return lines;
}

}  // namespace cashbook
