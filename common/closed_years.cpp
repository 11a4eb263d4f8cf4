#include "common/closed_years.h"

#include <algorithm>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/year_end_guard.h"
#include "platform/files.h"

namespace cashbook {

namespace {

std::string TwoDigits(int value) {
  return std::string(1, static_cast<char>('0' + value / 10 % 10)) + static_cast<char>('0' + value % 10);
}

// Months from year 0, to compare year starts.
int MonthIndex(const CompanyDetails& details) { return details.yearStartYear * 12 + details.yearStartMonth - 1; }

}  // namespace

std::vector<ClosedYear> FindClosedYears(const std::string& companyCode, const CompanyDetails& current) {
  std::vector<ClosedYear> years;
  if (!current.HasYearStart()) return years;
  // ListBackups gives the oldest name first, and a name is the time the
  // backup was made: a later backup of the same year replaces an earlier.
  for (const BackupSummary& backup : ListBackups()) {
    if (!backup.usable || backup.pending || backup.companyCode != companyCode) continue;
    std::string bytes;
    if (platform::ReadWholeFile(backup.folder + "/" + kBackupControlRecord, bytes, CompanyRecord::kSize) != 0 ||
        bytes.size() != CompanyRecord::kSize) {
      continue;
    }
    RecordBytes<CompanyRecord> image{};
    std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(image.data()));
    CompanyRecord record;
    Decode(image.data(), record);
    const CompanyDetails saved = GetCompanyDetails(record);
    if (!saved.HasYearStart() || MonthIndex(saved) >= MonthIndex(current)) continue;
    const auto same = std::find_if(years.begin(), years.end(), [&](const ClosedYear& year) {
      return MonthIndex(year.start) == MonthIndex(saved);
    });
    if (same != years.end()) {
      same->backupFolder = backup.folder;
    } else {
      years.push_back({saved, backup.folder});
    }
  }
  std::sort(years.begin(), years.end(),
            [](const ClosedYear& a, const ClosedYear& b) { return MonthIndex(a.start) > MonthIndex(b.start); });
  return years;
}

bool ReadingClosedYear() { return !Shared().closedYearBackup.empty(); }

std::string ClosedYearTitle() {
  if (!ReadingClosedYear()) return "";
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  return "CLOSED YEAR " + FinancialYearName(details.yearStartYear, details.yearStartMonth);
}

bool ProgramReadsClosedYear(const std::string& program, const std::string& functionCode) {
  if (program == "NOMHIST" || program == "NOMREPT" || program == "VATRETN") return true;
  if (program == "VATWORK") return functionCode != "2";
  if (program == "BKVERIFY") return functionCode != "7" && functionCode != "9";
  return false;
}

bool ParseFinancialYearOption(const std::string& text, int& startYear, int& startMonth) {
  if (text.size() != 7 || text[4] != '-') return false;
  for (std::size_t i : {0, 1, 2, 3, 5, 6}) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  const int year = std::stoi(text.substr(0, 4));
  const int month = std::stoi(text.substr(5, 2));
  if (year < 1950 || year > 2049 || month < 1 || month > 12) return false;
  startYear = year;
  startMonth = month;
  return true;
}

std::string YearsThatExist(const CompanyDetails& current, const std::vector<ClosedYear>& closed) {
  std::string text;
  if (current.HasYearStart()) {
    text = FinancialYearOption(current.yearStartYear, current.yearStartMonth) + " (" +
           FinancialYearName(current.yearStartYear, current.yearStartMonth) + ", the current year)";
  }
  for (const ClosedYear& year : closed) {
    if (!text.empty()) text += ", ";
    text += FinancialYearOption(year.start.yearStartYear, year.start.yearStartMonth) + " (" +
            FinancialYearName(year.start.yearStartYear, year.start.yearStartMonth) + ", closed)";
  }
  return text.empty() ? "none (the company has not recorded the start of its year)" : text;
}

std::map<std::string, CompanyDetails> ClosedYearsByBackup() {
  std::map<std::string, CompanyDetails> years;
  std::string control;
  if (platform::ReadWholeFile(kControlStem, control, std::size_t{32768} * CompanyRecord::kSize) != 0) return years;
  const std::size_t records = control.size() / CompanyRecord::kSize;
  int limit = 0;
  if (records > 0) {
    RecordBytes<ControlHeader> header{};
    std::copy_n(control.begin(), ControlHeader::kSize, reinterpret_cast<char*>(header.data()));
    limit = DecodeRecord<ControlHeader>(header).nextFreeRecord;
  }
  for (int number = 2; number < limit && static_cast<std::size_t>(number) <= records; ++number) {
    RecordBytes<CompanyRecord> image{};
    std::copy_n(control.begin() + static_cast<std::ptrdiff_t>(number - 1) * CompanyRecord::kSize,
                CompanyRecord::kSize, reinterpret_cast<char*>(image.data()));
    const CompanyRecord company = DecodeRecord<CompanyRecord>(image);
    for (const ClosedYear& year : FindClosedYears(TextOf(company.companyCode), GetCompanyDetails(company))) {
      years[year.backupFolder] = year.start;
    }
  }
  return years;
}

bool PageFileHasEntries(const std::string& pageFileName) {
  if (!platform::FileExists(pageFileName)) return false;
  std::string bytes;
  // Page records have 16-bit numbers.
  constexpr std::size_t kLargest = std::size_t{32767} * PageRecord::kSize;
  if (platform::ReadWholeFile(pageFileName, bytes, kLargest) != 0) return true;
  for (std::size_t start = 0; start + PageRecord::kSize <= bytes.size(); start += PageRecord::kSize) {
    RecordBytes<PageRecord> image{};
    std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(start),
              bytes.begin() + static_cast<std::ptrdiff_t>(start + PageRecord::kSize),
              reinterpret_cast<char*>(image.data()));
    const PageRecord page = DecodeRecord<PageRecord>(image);
    if (page.receiptTally != 0 || page.paymentTally != 0) return true;
  }
  return false;
}

std::string YearStartRefusal(const CompanyDetails& start, const std::vector<ClosedYear>& closed) {
  if (closed.empty()) return "";
  const ClosedYear& latest = closed.front();
  if (MonthIndex(start) >= MonthIndex(latest.start) + 12) return "";
  return "The year must start after the closed year " +
         FinancialYearName(latest.start.yearStartYear, latest.start.yearStartMonth);
}

std::string FinancialYearName(int startYear, int startMonth) {
  if (startMonth == 1) return std::to_string(startYear);
  return std::to_string(startYear) + "-" + TwoDigits(startYear + 1);
}

std::string FinancialYearOption(int startYear, int startMonth) {
  return std::to_string(startYear) + "-" + TwoDigits(startMonth);
}

std::string ClosedYearRefusal(std::int32_t date, const ClosedYear& year, bool onScreen) {
  const std::string name = FinancialYearName(year.start.yearStartYear, year.start.yearStartMonth);
  if (onScreen) return DateText(date) + " is in the closed year " + name + ": see Closed years on the main menu";
  return DateText(date) + " belongs to the closed year " + name + ": see it with --year " +
         FinancialYearOption(year.start.yearStartYear, year.start.yearStartMonth) +
         " or Closed years on the main menu";
}

}  // namespace cashbook
