#include "programs/cashbook/batch_reports.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/pdf_writer.h"
#include "platform/print_document.h"
#include "platform/printer.h"
#include "programs/bkverify/integrity_check.h"
#include "programs/bkverify/statement_matching.h"
#include "programs/bkverify/unpresented_items.h"
#include "programs/nomhist/search.h"
#include "programs/nomrept/nominal_report.h"
#include "programs/cashbook/journal.h"
#include "programs/vatwork/vat_return.h"
#include "programs/vatwork/vat_report.h"
#include "programs/vatwork/vat_selections.h"
#include "services/csv.h"
#include "services/print_run.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

struct ReportKind {
  const char* name;
  const char* formats;  // the formats it can be written in, blank separated
  const char* options;  // the report options it takes
};

constexpr ReportKind kReports[] = {
    {"vat", " text csv pdf ", " selection "},
    {"history", " text csv pdf ", " code date pages "},
    {"unpresented", " text csv pdf ", " account "},
    {"nominal", " text csv pdf ", " "},
    {"vat-return", " text csv json pdf ", " selection period-key "},
    {"journal", " text ", " "},
};

const ReportKind* FindReport(const std::string& name) {
  for (const ReportKind& kind : kReports) {
    if (name == kind.name) return &kind;
  }
  return nullptr;
}

bool Takes(const char* list, const std::string& word) {
  return std::string(list).find(" " + word + " ") != std::string::npos;
}

// A whole decimal number within [low, high], or -1.
int WholeNumber(const std::string& text, int low, int high) {
  if (text.empty() || text.size() > 6) return -1;
  for (char c : text) {
    if (c < '0' || c > '9') return -1;
  }
  const int value = std::atoi(text.c_str());
  return value >= low && value <= high ? value : -1;
}

// The page span of --pages: "all", "current" or "FIRST-LAST".
bool ParsePages(const std::string& text, char& range, int& first, int& last) {
  if (text == "all") {
    range = 'A';
    return true;
  }
  if (text == "current") {
    range = 'C';
    return true;
  }
  const auto dash = text.find('-');
  if (dash == std::string::npos) return false;
  first = WholeNumber(text.substr(0, dash), 1, 999);
  last = WholeNumber(text.substr(dash + 1), 1, 999);
  if (first < 0 || last < 0) return false;
  range = 'S';
  return true;
}

// ---------------------------------------------------------------------------
// The company and the printer of a batch run.

// The SharedState and the program state for one company, as a program the
// main menu started would have them, with no key to read: anything that
// waits for a key ends the run.
bool OpenCompany(int company, const std::string& functionCode, std::string& error, std::ostream& err) {
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
  // Nothing of an earlier run in this process stays open.
  platform::CloseAllFiles();
  ResetProgramState();
  if (!PrepareSharedState(company + 1, functionCode, error)) return false;
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  ScreenInit();
  ApplyMenuSettings(kMenuDisplay | kMenuKeypad);
  LoadCalendarNames();
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  // The batch commands only read the company's files: after a year end
  // that was interrupted they run, as the readers of the menu do, with the
  // warning that the figures may be wrong.
  const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("NOMHIST");
  if (notice.verdict != InterruptedYearEndVerdict::Start) err << "cashbook: warning: " << notice.text << "\n";
  return true;
}

// The printer device as a file of this run, printing on, the printer
// always ready and no driver codes but a form feed at the start of every
// page, and for a PDF double-width codes (the PDF draws them wide); the
// previous device comes back when the capture ends.
class PrintCapture {
 public:
  explicit PrintCapture(bool doubleWidth) : previous_(platform::GetPrinterSetting()) {
    char name[] = "/tmp/cashbook-report-XXXXXX";
    const int fd = ::mkstemp(name);
    if (fd >= 0) ::close(fd);
    path_ = name;
    platform::SetPrinterSetting({platform::PrinterSetting::File, path_});
    Shared().printToPort = 1;
    auto& print = Print();
    print.CheckPrinter = 0;
    print.sayWherePrinted = false;
    print.PageStartCode = "\f";
    print.DoubleOn.clear();
    print.DoubleOff.clear();
    print.HighlightOn.clear();
    print.HighlightOff.clear();
    if (doubleWidth) {
      print.DoubleOn = "\x1BW1";
      print.DoubleOff = "\x1BW0";
    }
  }
  ~PrintCapture() {
    ::unlink(path_.c_str());
    platform::SetPrinterSetting(previous_);
  }
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;

  // The file the print run goes to.
  const std::string& Path() const { return path_; }
  platform::PrinterCodes Codes() const {
    const auto& print = Print();
    return {print.PageStartCode, print.DoubleOn, print.DoubleOff, print.HighlightOn, print.HighlightOff};
  }

 private:
  platform::PrinterSetting previous_;
  std::string path_;
};

// ---------------------------------------------------------------------------
// The reports.

struct ReportResult {
  int status = platform::kExitNormal;
  std::string message;  // why there is nothing to report
  // Written as they stand instead of the print run (CSV and JSON).
  bool direct = false;
  std::string bytes;
};

ReportResult NothingToReport(const std::string& message) {
  ReportResult result;
  result.status = kExitFindings;
  result.message = message;
  return result;
}

ReportResult Written(const std::string& bytes) {
  ReportResult result;
  result.direct = true;
  result.bytes = bytes;
  return result;
}

vatwork::PageRange SelectionRange(const ReportRequest& request, int& selection) {
  selection = request.selection.empty() ? Shared().company.vatReportSelection : WholeNumber(request.selection, 1, 13);
  vatwork::SelectionTable selections{};
  // Reading would create a missing control file: no file, no selections.
  if (platform::FileExists(CompanyFileName(kVatControlStem))) vatwork::ReadSelections(selections);
  return vatwork::SelectedRange(selections, selection);
}

ReportResult PrintVatReport(const ReportRequest& request) {
  int selection = 0;
  const vatwork::PageRange range = SelectionRange(request, selection);
  vatwork::VatFigures figures;
  const int lastPage = vatwork::CalculateVatFigures(range.start, range.finish, figures);
  if (lastPage < range.start) return NothingToReport("No VAT figures for specified pages");
  if (request.format == "csv") return Written(vatwork::VatReportCsv(figures));
  vatwork::SetReportHeadings(selection, range.start, lastPage);
  ChoosePrintOutput();
  BeginPrintRun();
  for (std::string& line : vatwork::ReportBodyLines(figures)) PrintLine(line);
  EndPrintRun();
  return {};
}

ReportResult PrintHistory(const ReportRequest& request) {
  auto& accounts = Shared().accounts;
  if (!request.pages.empty()) {
    char range = 'A';
    int first = 1;
    int last = 1;
    ParsePages(request.pages, range, first, last);
    // Every account in use is searched over the pages asked for; the
    // company's stored search settings are not changed.
    for (int account = 1; account <= kAccountCount; ++account) {
      AccountEntry& entry = accounts[static_cast<std::size_t>(account)];
      entry.nominalSearch = TrimRight(TextOf(entry.name)).empty() ? 'N' : 'Y';
      entry.searchRange = range;
      entry.firstPage = static_cast<std::int16_t>(first);
      entry.lastPage = static_cast<std::int16_t>(last);
    }
  }
  nomhist::SearchCriteria criteria;
  criteria.code = request.code.empty() ? "???" : request.code;
  criteria.code.resize(3, ' ');
  criteria.date = nomhist::ParseDateCondition(request.date);
  nomhist::RunSearch(criteria, nomhist::BuildBalanceTable());
  return {};
}

ReportResult PrintUnpresented(const ReportRequest& request) {
  const int account = request.account.empty() ? 1 : WholeNumber(request.account, 1, kBankAccountCount);
  if (TrimRight(TextOf(Shared().accounts[static_cast<std::size_t>(account)].name)).empty()) {
    return NothingToReport("Bank account " + std::to_string(account) + " is not in use");
  }
  ChoosePrintOutput();
  BeginPrintRun();
  bkverify::ListUnpresentedItemsAndReport(account, 0, false);
  EndPrintRun();
  return {};
}

ReportResult VatReturnReport(const ReportRequest& request) {
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  if (details.vatRegisteredRecorded && !details.vatRegistered) {
    return NothingToReport("This company is not registered for VAT");
  }
  int selection = 0;
  const vatwork::PageRange range = SelectionRange(request, selection);
  const vatreturn::VatReturn vatReturn = vatreturn::CalculateVatReturn(selection, range.start, range.finish);
  if (vatReturn.lastPage < vatReturn.startPage) return NothingToReport("No VAT figures for specified pages");
  if (request.format == "json") {
    return Written(vatreturn::SubmissionJson(vatReturn.boxes, request.periodKey));
  }
  if (request.format == "csv") return Written(vatreturn::AuditCsv(vatReturn));
  vatreturn::SetReturnHeadings(vatReturn);
  ChoosePrintOutput();
  BeginPrintRun();
  for (std::string& line : vatreturn::ReturnBodyLines(vatReturn)) PrintLine(line);
  EndPrintRun();
  return {};
}

ReportResult JournalReport() {
  CompanyBook book;
  int record = 0;
  const Status read = ReadCompanyBook(".", Shared().companyCode, book, record);
  if (!read) {
    ReportResult result = NothingToReport(read.text());
    result.status = platform::kExitRuntimeError;
    return result;
  }
  return Written(CashbookJournal(book));
}

ReportResult RunReport(const ReportRequest& request) {
  if (request.name == "journal") return JournalReport();
  if (request.name == "vat-return") return VatReturnReport(request);
  if (request.name == "vat") return PrintVatReport(request);
  if (request.name == "history") return PrintHistory(request);
  if (request.name == "nominal") {
    const nomrept::NominalReport report = nomrept::BuildNominalReport();
    if (request.format == "csv") return Written(nomrept::NominalReportCsv(report));
    nomrept::PrintNominalReport(report);
    return {};
  }
  return PrintUnpresented(request);
}

// A report's output as it is made: standard output, or the --output file,
// which is opened (and emptied) when the first bytes come, so that a
// report that fails before it has anything to write leaves the file as it
// was.  A report with nothing in it still gives an empty file.
class OutputWriter {
 public:
  OutputWriter(const ReportRequest& request, std::ostream& out) : request_(request), out_(out) {}
  bool Write(std::string_view bytes) {
    if (failed_) return false;
    std::ostream& to = Stream();
    to.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!to) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }
  // Ends the output (an empty file for a report with nothing in it);
  // false, with a message for a file, when it could not all be written.
  bool Close(std::ostream& err) {
    std::ostream& to = Stream();
    to.flush();
    if (!to) failed_ = true;
    if (file_.is_open()) {
      file_.close();
      if (file_.fail()) failed_ = true;
    }
    if (failed_ && !request_.output.empty()) err << "cashbook: cannot write " << request_.output << "\n";
    return !failed_;
  }

 private:
  std::ostream& Stream() {
    if (request_.output.empty()) return out_;
    if (!opened_) {
      opened_ = true;
      file_.open(request_.output, std::ios::binary | std::ios::trunc);
      if (!file_) failed_ = true;
    }
    return file_;
  }
  const ReportRequest& request_;
  std::ostream& out_;
  std::ofstream file_;
  bool opened_ = false;
  bool failed_ = false;
};

// Runs `body` on the company; run-time errors and waits for a key end it
// with a message.
template <typename Body>
int Guarded(std::ostream& err, Body body) {
  try {
    return body();
  } catch (const platform::RuntimeError& error) {
    err << "cashbook: run-time error " << error.number << ": " << error.message << "\n";
  } catch (const platform::ScriptExhausted&) {
    err << "cashbook: the report stopped at a question (a file could not be read?)\n";
  } catch (const platform::PackageEnd& end) {
    platform::CloseAllFiles();
    return end.status == platform::kExitNormal ? platform::kExitRuntimeError : end.status;
  } catch (const platform::ChainRequest&) {
    err << "cashbook: the report ended unexpectedly\n";
  }
  platform::CloseAllFiles();
  return platform::kExitRuntimeError;
}

}  // namespace

bool ValidateReportRequest(const ReportRequest& request, std::string& error) {
  const ReportKind* kind = FindReport(request.name);
  if (kind == nullptr) {
    error = "--report needs one of:";
    for (const ReportKind& each : kReports) error += std::string(" ") + each.name;
    return false;
  }
  if (!Takes(kind->formats, request.format)) {
    error = "--report " + request.name + " is written as:" + std::string(kind->formats);
    error.pop_back();
    return false;
  }
  if (request.company < 1) {
    error = "--report needs --company N";
    return false;
  }
  const std::pair<const char*, const std::string*> given[] = {
      {"selection", &request.selection}, {"period-key", &request.periodKey}, {"code", &request.code},
      {"date", &request.date},           {"pages", &request.pages},          {"account", &request.account},
  };
  for (const auto& [option, value] : given) {
    if (!value->empty() && !Takes(kind->options, option)) {
      error = "--report " + request.name + " takes no --" + option;
      return false;
    }
  }
  if (!request.selection.empty() && WholeNumber(request.selection, 1, 13) < 0) {
    error = "--selection needs a number from 1 to 13";
    return false;
  }
  if (!request.code.empty() && (request.code.size() > 3 || request.code.find('~') != std::string::npos)) {
    error = "--code needs an account code of up to 3 characters, \"?\" matching any";
    return false;
  }
  if (!request.date.empty() && nomhist::ParseDateCondition(request.date).op == 0) {
    error = "--date needs a date DDMMYY, optionally after = < or >";
    return false;
  }
  char range = 0;
  int first = 0;
  int last = 0;
  if (!request.pages.empty() && !ParsePages(request.pages, range, first, last)) {
    error = "--pages needs all, current or FIRST-LAST (pages 1 to 999)";
    return false;
  }
  if (request.format == "json" && request.name == "vat-return" && request.periodKey.empty()) {
    error = "--report vat-return --format json needs --period-key KEY";
    return false;
  }
  if (!request.periodKey.empty() && !vatreturn::ValidPeriodKey(request.periodKey)) {
    error = "--period-key needs HMRC's period key: 4 capital letters, digits or #";
    return false;
  }
  if (!request.account.empty() && WholeNumber(request.account, 1, kBankAccountCount) < 0) {
    error = "--account needs a bank account from 1 to 5";
    return false;
  }
  return true;
}

int RunReportCommand(const ReportRequest& request, std::ostream& out, std::ostream& err) {
  std::string error;
  if (!ValidateReportRequest(request, error)) {
    err << "cashbook: " << error << "\n";
    return platform::kExitUsage;
  }
  return Guarded(err, [&] {
    if (!OpenCompany(request.company, "R", error, err)) {
      err << "cashbook: " << error << "\n";
      return platform::kExitUsage;
    }
    PrintCapture capture(request.format == "pdf");
    // The history and the unpresented items give their CSV rows while they
    // print; the print itself is not used then.
    ReportRows rows;
    const bool collect = request.format == "csv";
    if (collect) CollectRows(&rows);
    ReportResult result = RunReport(request);
    CollectRows(nullptr);
    if (collect && !result.direct && result.status == platform::kExitNormal) result = Written(ReportRowsCsv(rows));
    platform::CloseAllFiles();
    if (result.status != platform::kExitNormal) {
      err << "cashbook: " << result.message << "\n";
      return result.status;
    }
    OutputWriter output(request, out);
    if (result.direct) {
      output.Write(result.bytes);
      return output.Close(err) ? platform::kExitNormal : platform::kExitRuntimeError;
    }
    // The print run is read back from its spool a page at a time and
    // written as it is converted, so that a long report is never held whole.
    const auto write = [&](std::string_view bytes) { return output.Write(bytes); };
    bool converted = false;
    if (request.format == "pdf") {
      converted = platform::RenderPdfFromFile(capture.Path(), capture.Codes(), write, error);
    } else {
      bool first = true;
      std::string text;
      converted = platform::ReadPrintedPagesFromFile(
          capture.Path(), capture.Codes(),
          [&](platform::PrintedPage& page) {
            text.clear();
            platform::AppendPageAsText(page, first, text);
            first = false;
            write(text);
          },
          error);
    }
    if (!converted && !output.Failed()) {
      err << "cashbook: " << error << "\n";
      return platform::kExitRuntimeError;
    }
    return output.Close(err) ? platform::kExitNormal : platform::kExitRuntimeError;
  });
}

int RunCheckCommand(int company, std::ostream& out, std::ostream& err) {
  std::vector<std::string> names;
  std::string error;
  if (!ReadCompanyNames(error, names)) {
    err << "cashbook: " << error << "\n";
    return platform::kExitRuntimeError;
  }
  if (company > static_cast<int>(names.size())) {
    err << "cashbook: there is no company " << company << " in this installation\n";
    return platform::kExitUsage;
  }
  const int first = company > 0 ? company : 1;
  const int last = company > 0 ? company : static_cast<int>(names.size());
  bool anyErrors = false;
  for (int number = first; number <= last; ++number) {
    const std::string name = TrimRight(names[static_cast<std::size_t>(number - 1)]);
    std::vector<std::string> findings;
    std::vector<std::string> warnings;
    const int status = Guarded(err, [&] {
      if (!OpenCompany(number, "1", error, err)) {
        findings.push_back(error);
        return platform::kExitRuntimeError;
      }
      bkverify::CheckWithoutRepairs(findings, &warnings);
      platform::CloseAllFiles();
      return platform::kExitNormal;
    });
    if (status != platform::kExitNormal && findings.empty()) findings.push_back("the check could not be completed");
    out << "Company " << number << " " << platform::Cp437ToUtf8(name) << ": ";
    // Warnings (entries to mend where they were posted) leave the exit
    // status 0.
    auto listWarnings = [&] {
      for (const std::string& warning : warnings) out << "  " << platform::Cp437ToUtf8(warning) << "\n";
    };
    const std::string warned =
        warnings.empty() ? "" : ", " + std::to_string(warnings.size()) + " warning(s)";
    if (findings.empty()) {
      out << "no errors found" << warned << "\n";
      listWarnings();
      continue;
    }
    anyErrors = true;
    out << findings.size() << " error(s) found" << warned << "\n";
    for (const std::string& finding : findings) out << "  " << platform::Cp437ToUtf8(finding) << "\n";
    listWarnings();
  }
  return anyErrors ? kExitFindings : platform::kExitNormal;
}

}  // namespace cashbook
