#include "common/menu_state.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/year_end_guard.h"
#include "platform/console.h"
#include "platform/files.h"

namespace cashbook {
namespace {

constexpr const char* kControlFile = "CONTROL";

// The control file as read for the menu: its bytes, up to the records
// that the header says exist.
struct ControlFileBytes {
  std::string bytes;
  ControlHeader header;

  // Record `record` (1 = the header) into `buffer`; false when the file
  // is too short to hold it.
  bool Record(int record, std::uint8_t* buffer) const {
    std::fill(buffer, buffer + kRecordSize, 0);
    const std::size_t start = static_cast<std::size_t>(record - 1) * kRecordSize;
    if (record < 1 || bytes.size() < start + kRecordSize) return false;
    std::copy_n(bytes.data() + start, kRecordSize, buffer);
    return true;
  }
  static constexpr std::size_t kRecordSize = 512;
};

// Reads the control file's header and its company records.  Read through
// the platform, which never waits on a FIFO or device in the file's place.
Status ReadControlFile(ControlFileBytes& control) {
  const int failure = platform::ReadWholeFile(kControlFile, control.bytes, 32768 * ControlFileBytes::kRecordSize);
  if (failure == platform::error::kBadFileMode) {
    return Status::Error("The control file CONTROL is not a regular file", failure);
  }
  if (failure != 0) {
    return Status::Error("Cannot open the control file CONTROL: " + platform::ErrorDescription(failure), failure);
  }
  std::uint8_t buffer[ControlFileBytes::kRecordSize];
  if (!control.Record(1, buffer)) return Status::Error("The control file CONTROL is damaged (no header record)");
  Decode(buffer, control.header);
  const std::string fault = ControlFileCountFault(control.bytes.size(), control.header.nextFreeRecord);
  return fault.empty() ? Status::Ok() : Status::Error(fault);
}

// The whole records a company file holds (a record cut short by a torn
// write is not counted); 0 for a missing file.
int RecordsInFile(const std::string& name, int recordSize) {
  std::error_code code;
  const auto size = std::filesystem::file_size(name, code);
  if (code) return 0;
  return static_cast<int>(std::min<std::uintmax_t>(size / static_cast<std::uintmax_t>(recordSize), 32767));
}

}  // namespace

std::string ControlFileCountFault(std::size_t fileSize, int nextFreeRecord) {
  constexpr std::size_t kRecord = ControlFileBytes::kRecordSize;
  const std::size_t records = fileSize / kRecord;
  if (nextFreeRecord >= 2 && fileSize % kRecord == 0 && records == static_cast<std::size_t>(nextFreeRecord - 1)) {
    return "";
  }
  std::string text = "The control file CONTROL is damaged: its header counts " +
                     std::to_string(nextFreeRecord - 2) + " companies, the file holds " +
                     std::to_string(records == 0 ? 0 : records - 1) + " company records";
  if (fileSize % kRecord != 0) text += " and part of another";
  return text;
}

void FillHeadingTexts(const std::string& companyName, const std::string& companyCode) {
  SharedState& shared = Shared();
  // The date panel shows the console's date: the system date, or the date
  // a headless run was given.
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  char date[32];
  std::snprintf(date, sizeof date, "%02d.%02d.%02d", today.day % 100, today.month % 100, today.year % 100);
  shared.headings[0] = "CASHBOOK";
  shared.headings[1] = TrimRight(companyName).substr(0, 30);
  shared.headings[2] = TrimRight(companyCode);
  shared.headings[3] = date;
}

Status ReadCompanyNames(std::vector<std::string>& names) {
  names.clear();
  ControlFileBytes control;
  if (Status read = ReadControlFile(control); !read) return read;
  std::uint8_t buffer[ControlFileBytes::kRecordSize];
  for (int record = 2; record < control.header.nextFreeRecord; ++record) {
    if (!control.Record(record, buffer)) break;
    CompanyRecord company;
    Decode(buffer, company);
    names.push_back(TrimRight(TextOf(company.name)));
  }
  return Status::Ok();
}

Status PrepareSharedState(int companyRecord, const std::string& functionCode) {
  ControlFileBytes control;
  if (Status read = ReadControlFile(control); !read) return read;
  const ControlHeader& header = control.header;
  std::uint8_t buffer[ControlFileBytes::kRecordSize];
  if (companyRecord < 2 || companyRecord >= header.nextFreeRecord) {
    return Status::Error("There is no company " + std::to_string(companyRecord - 1) + " in this installation");
  }
  if (!control.Record(companyRecord, buffer)) {
    return Status::Error("The company record " + std::to_string(companyRecord) + " cannot be read");
  }
  CompanyRecord company;
  Decode(buffer, company);
  const std::string code = TextOf(company.companyCode);
  if (Status paths = ValidateCompanyPaths(kDataDirectory, code); !paths) return paths;
  // Two companies with one code would share one set of files, each
  // checked and written with its own limits.
  for (int other = 2; other < header.nextFreeRecord; ++other) {
    std::uint8_t otherBuffer[ControlFileBytes::kRecordSize];
    if (other == companyRecord || !control.Record(other, otherBuffer)) continue;
    CompanyRecord otherCompany;
    Decode(otherBuffer, otherCompany);
    if (TextOf(otherCompany.companyCode) == code) {
      return Status::Error("Companies " + std::to_string(std::min(companyRecord, other) - 1) + " and " +
                           std::to_string(std::max(companyRecord, other) - 1) + " have the same code " + code);
    }
  }

  SharedState& shared = Shared();
  shared.startedFromMenu = "Y";
  shared.functionCode = functionCode;
  shared.companyCode = code;
  shared.dataDirectory = kDataDirectory;
  shared.controlDirectory = "";
  shared.controlSuffix = "";
  shared.systemDirectory = "";
  shared.companyRecordNumber = static_cast<std::int16_t>(companyRecord);
  shared.company = company;
  for (int account = 1; account <= kAccountCount; ++account) {
    shared.accounts[account] = company.accounts[account - 1];
  }
  shared.controlRecordLimit = header.nextFreeRecord;
  // The limits are the records the page and transaction files hold.  The
  // company record's next-free numbers (offsets 339 and 341) should say
  // the same, but a stale number would make the programs stop short of
  // records that are there, or write beyond the end of a file; the
  // integrity check reports and repairs a number that differs.
  const int pages = RecordsInFile(kDataDirectory + std::string(kPageStem) + code, PageRecord::kSize);
  const int transactions = RecordsInFile(kDataDirectory + std::string(kTranStem) + code, TranRecord::kSize);
  shared.pageRecordLimit = static_cast<std::int16_t>(std::min(pages + 1, 32767));
  shared.tranRecordCount = static_cast<std::int16_t>(std::min(transactions, 32767));
  FillHeadingTexts(TextOf(company.name), code);

  const InstallationSettings settings = LoadInstallationSettings();
  ApplyPrinterOutput(settings);
  shared.printerCheck = settings.printerCheck;
  shared.keypad = settings.keypad;
  shared.printerName = settings.printerName;
  shared.displaySwitch = settings.display;
  shared.printToPort = static_cast<std::int16_t>(settings.printToPort);
  // The current books, which this user may read and write.
  shared.closedYearBackup.clear();
  platform::SetReadOnlyFolder("");
  return Status::Ok();
}

int CompanyRecordOfCode(const std::string& companyCode) {
  ControlFileBytes control;
  if (!ReadControlFile(control).ok()) return 0;
  std::uint8_t buffer[ControlFileBytes::kRecordSize];
  for (int record = 2; record < control.header.nextFreeRecord; ++record) {
    if (!control.Record(record, buffer)) break;
    CompanyRecord company;
    Decode(buffer, company);
    if (TextOf(company.companyCode) == companyCode) return record;
  }
  return 0;
}

Status PrepareYearState(int companyRecord, const std::string& functionCode, const std::string& yearOption,
                        YearOpening& opening) {
  opening = YearOpening::NoCompany;
  if (Status prepared = PrepareSharedState(companyRecord, functionCode); !prepared) return prepared;
  SharedState& shared = Shared();
  const CompanyDetails current = GetCompanyDetails(shared.company);
  int startYear = 0;
  int startMonth = 0;
  if (!ParseFinancialYearOption(yearOption, startYear, startMonth)) {
    opening = YearOpening::UnknownYear;
    return Status::Error("--year needs the first month of a financial year, YYYY-MM");
  }
  if (current.HasYearStart() && current.yearStartYear == startYear && current.yearStartMonth == startMonth) {
    opening = YearOpening::Current;
    return Status::Ok();
  }
  const std::vector<ClosedYear> closed = FindClosedYears(shared.companyCode, current);
  const auto year = std::find_if(closed.begin(), closed.end(), [&](const ClosedYear& each) {
    return each.start.yearStartYear == startYear && each.start.yearStartMonth == startMonth;
  });
  if (year == closed.end()) {
    std::string error = "Company " + shared.companyCode + " has no year starting " + yearOption + "; its years are " +
                        YearsThatExist(current, closed);
    // A backup of the company that cannot say which year it holds (its
    // manifest or its control record damaged) may have held the year: it
    // is named, so that the bookkeeper can look at it.
    for (const BackupSummary& backup : ListBackups()) {
      const std::string name = backup.folder.substr(backup.folder.find('/') + 1);
      if (name.compare(0, shared.companyCode.size() + 1, shared.companyCode + "-") != 0 || backup.pending) continue;
      const bool known = std::any_of(closed.begin(), closed.end(),
                                     [&](const ClosedYear& each) { return each.backupFolder == backup.folder; });
      if (known) continue;
      if (!backup.usable) {
        error += " (" + backup.folder + " is not a usable backup)";
      } else if (const Status sound = CheckBackup(backup.folder); !sound) {
        error += " (" + backup.folder + " cannot be read: " + sound.text() + ")";
      }
    }
    opening = YearOpening::UnknownYear;
    return Status::Error(error);
  }
  const std::string name = FinancialYearName(startYear, startMonth);
  std::string saved;
  Status sound = CheckBackup(year->backupFolder);
  if (sound && (platform::ReadWholeFile(year->backupFolder + "/" + kBackupControlRecord, saved,
                                        ControlFileBytes::kRecordSize) != 0 ||
                saved.size() != ControlFileBytes::kRecordSize)) {
    sound = Status::Error("its control record cannot be read");
  }
  if (!sound) {
    opening = YearOpening::DamagedBackup;
    return Status::Error("The closed year " + name + " cannot be read from its backup " + year->backupFolder + ": " +
                         sound.text() + ". The current books are not touched");
  }
  std::uint8_t buffer[ControlFileBytes::kRecordSize];
  std::copy_n(saved.data(), ControlFileBytes::kRecordSize, buffer);
  CompanyRecord company;
  Decode(buffer, company);

  const std::string folder = year->backupFolder + "/";
  shared.company = company;
  for (int account = 1; account <= kAccountCount; ++account) {
    shared.accounts[account] = company.accounts[account - 1];
  }
  shared.dataDirectory = folder;
  shared.controlDirectory = folder;
  shared.controlSuffix = ".REC";  // the control file is the saved record, CONTROL.REC
  shared.companyRecordNumber = 1;
  shared.controlRecordLimit = 2;
  const int pages = RecordsInFile(folder + kPageStem + shared.companyCode, PageRecord::kSize);
  const int transactions = RecordsInFile(folder + kTranStem + shared.companyCode, TranRecord::kSize);
  shared.pageRecordLimit = static_cast<std::int16_t>(std::min(pages + 1, 32767));
  shared.tranRecordCount = static_cast<std::int16_t>(std::min(transactions, 32767));
  FillHeadingTexts(TextOf(company.name), shared.companyCode);
  shared.closedYearBackup = year->backupFolder;
  platform::SetReadOnlyFolder(year->backupFolder);
  opening = YearOpening::Closed;
  return Status::Ok();
}

}  // namespace cashbook
