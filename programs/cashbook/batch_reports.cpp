#include "programs/cashbook/batch_reports.h"

#include <cstdlib>
#include <iostream>
#include <memory>
#include <sstream>
#include <vector>

#include "common/books.h"
#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/company_lock.h"
#include "common/company_setup.h"
#include "common/entry_find.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "common/interrupted_year_end.h"
#include "common/menu_state.h"
#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/vat_filed.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/cp437.h"
#include "platform/escaped_text.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/output_target.h"
#include "platform/pdf_writer.h"
#include "platform/print_document.h"
#include "platform/printer.h"
#include "programs/bkverify/integrity_check.h"
#include "common/reconciliation_search.h"
#include "common/unpresented_items.h"
#include "programs/nomhist/search.h"
#include "programs/nomrept/nominal_report.h"
#include "programs/cashbook/journal.h"
#include "programs/cashbook/mtd_itsa_commands.h"
#include "programs/vatwork/vat_return.h"
#include "programs/vatwork/vat_report.h"
#include "programs/vatwork/vat_selections.h"
#include "services/csv.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

struct ReportKind {
  const char* name;
  const char* formats;  // the formats it can be written in, blank separated
  const char* options;  // the report options it takes
};

constexpr ReportKind kReports[] = {
    {"vat", " text csv pdf ", " selection "},
    {"history", " text csv pdf ", " code dated pages "},
    {"unpresented", " text csv pdf ", " account "},
    {"nominal", " text csv pdf ", " "},
    {"vat-return", " text csv json pdf ", " selection period-key "},
    {"journal", " text ", " "},
    {"find", " text csv ", " payee amount reference "},
    {"itsa", " text csv pdf ", " tax-year quarter "},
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

}  // namespace

Status OpenCompany(int company, const std::string& functionCode, const std::string& year,
                   std::vector<std::string>& faults, std::ostream& err) {
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
  // Nothing of an earlier run in this process stays open.
  platform::CloseAllFiles();
  ResetProgramState();
  bool closed = false;
  if (year.empty()) {
    if (const Status prepared = PrepareSharedState(company + 1, functionCode); !prepared) {
      return Status::Error(prepared.text(), kNoCompany);
    }
  } else {
    YearOpening opening = YearOpening::NoCompany;
    const Status prepared = PrepareYearState(company + 1, functionCode, year, opening);
    switch (opening) {
      case YearOpening::Current: break;
      case YearOpening::Closed: closed = true; break;
      case YearOpening::NoCompany:
      case YearOpening::UnknownYear: return Status::Error(prepared.text(), kNoCompany);
      case YearOpening::DamagedBackup: return Status::Error(prepared.text(), kDamagedBackup);
    }
  }
  auto& shared = Shared();
  faults = RequiredFileFaults();
  if (!faults.empty()) return Status::Error("the company's files are not all there", kCompanyFilesMissing);
  SetStandardKeyCodes(shared.keyCodes);
  ScreenInit();
  ApplyMenuSettings(kMenuDisplay | kMenuKeypad);
  LoadCalendarNames();
  OpenDataFilesForReading();
  LoadNominalTable();
  LoadVatTable();
  // The batch commands only read the company's files: after a year end
  // that was interrupted they run, as the readers of the menu do, with the
  // warning that the figures may be wrong.  A closed year's backup was
  // checked whole: what the current books went through does not touch it.
  if (!closed) {
    const InterruptedYearEndNotice notice = CheckInterruptedYearEnd("NOMHIST");
    if (notice.verdict != InterruptedYearEndVerdict::Start) err << "cashbook: warning: " << notice.text << "\n";
  }
  return Status::Ok();
}

namespace {

// The printer device as a file of this run, printing on, the printer
// always ready and no driver codes but a form feed at the start of every
// page, and for a PDF double-width codes (the PDF draws them wide); the
// previous device comes back when the capture ends.
class PrintCapture {
 public:
  // Nothing is captured when the file cannot be made: Failure() says why.
  explicit PrintCapture(bool doubleWidth) : previous_(platform::GetPrinterSetting()) {
    failure_ = file_.Make("cashbook-report-");
    if (failure_ != 0) return;
    platform::SetPrinterSetting({platform::PrinterSetting::File, file_.Path()});
    // The report goes to this file, whatever printer output the settings
    // file names or had ignored.
    TakeIgnoredPrinterOutputNotice();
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
    if (failure_ == 0) platform::SetPrinterSetting(previous_);
  }
  PrintCapture(const PrintCapture&) = delete;
  PrintCapture& operator=(const PrintCapture&) = delete;

  // 0 when capturing, else the run-time error number of making the file.
  int Failure() const { return failure_; }
  // The file the print run goes to.
  const std::string& Path() const { return file_.Path(); }
  platform::PrinterCodes Codes() const {
    const auto& print = Print();
    return {print.PageStartCode, print.DoubleOn, print.DoubleOff, print.HighlightOn, print.HighlightOff};
  }

 private:
  platform::PrinterSetting previous_;
  platform::TemporaryFile file_;
  int failure_ = 0;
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
  reconcile::ListUnpresentedItemsAndReport(account, 0, false);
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
  const SharedState& shared = Shared();
  const Status read = ReadingClosedYear()
                          ? ReadBackupBook(shared.closedYearBackup, shared.companyCode, book)
                          : ReadCompanyBook(".", shared.companyCode, book, record);
  if (!read) {
    ReportResult result = NothingToReport(read.text());
    result.status = platform::kExitRuntimeError;
    return result;
  }
  return Written(CashbookJournal(book));
}

// The entries of the year that match --payee, --amount and --reference,
// with their accounts and pages.
ReportResult FindReport(const ReportRequest& request) {
  EntryQuery query;
  query.payee = request.payee;
  query.reference = request.reference;
  if (!request.amount.empty()) {
    query.byAmount = true;
    ParseAmount(request.amount, query.amount);
  }
  Books books;
  books.Open("");
  const std::vector<BookEntry> found = FindEntries(books, query);
  if (found.empty()) return NothingToReport("No entry of the year matches");
  const auto nominalCode = [](const BookEntry& entry) {
    if (entry.tran.analysisLink > 0) return std::string("SPL");
    const int nominal = entry.tran.nominalAccount;
    return nominal >= 1 && nominal <= kNominalCount ? TrimRight(TextOf(Shared().nominalTable[nominal].code))
                                                    : std::string("???");
  };
  if (request.format == "csv") {
    std::string csv = CsvLine({"account", "page", "transaction", "side", "date", "payee", "reference", "comment",
                               "gross", "vat", "nominal"});
    for (const BookEntry& entry : found) {
      const TranRecord& tran = entry.tran;
      csv += CsvLine({std::string(1, AccountKind(entry.account)) + AccountDigit(entry.account),
                      std::to_string(entry.page), TrimRight(TextOf(tran.transactionNumber)), std::string(1, tran.chain),
                      SlashedDateText(tran.date), CsvText(TextOf(tran.payee)), CsvText(TextOf(tran.reference)),
                      CsvText(TextOf(tran.comment)), PoundsText(tran.gross), PoundsText(tran.vat), nominalCode(entry)});
    }
    return Written(csv);
  }
  PrintState& print = Print();
  const std::string company = ToUpper(TrimRight(TextOf(Shared().company.name)));
  print.HeadingCount = 5;
  print.Headings[0] = "~C~" + company;
  print.Headings[1] = Shared().headings[3] + std::string(72, ' ');
  print.Headings[2] = "~C~ENTRIES FOUND";
  print.Headings[3] = "Acc Page S Date     Payee or source      Reference    Receipts   Payments Nom Trans";
  print.Headings[4] = std::string(80, '-');
  ChoosePrintOutput();
  BeginPrintRun();
  for (const BookEntry& entry : found) {
    const TranRecord& tran = entry.tran;
    std::string line = std::string(1, AccountKind(entry.account)) + AccountDigit(entry.account) + "  " +
                       ZeroPadded(entry.page, 3) + "  " + std::string(1, tran.chain) + " " + DateText(tran.date) + " ";
    line += TextOf(tran.payee) + " " + TextOf(tran.reference) + " ";
    line += tran.chain == 'R' ? MoneyText(tran.gross, 10) + " " + std::string(10, ' ')
                              : std::string(10, ' ') + " " + MoneyText(tran.gross, 10);
    std::string code = nominalCode(entry);
    code.resize(3, ' ');
    line += " " + code + " " + TrimRight(TextOf(tran.transactionNumber));
    // A "~" of the data would start the print mark-up.
    for (char& c : line) {
      if (c == '~' || static_cast<unsigned char>(c) < 32) c = c == '~' ? '-' : ' ';
    }
    PrintLine(line);
  }
  PrintLine("");
  PrintLine(std::to_string(found.size()) + (found.size() == 1 ? " entry" : " entries"));
  EndPrintRun();
  return {};
}

// The income tax update's figures for a quarter, as --mtd-itsa-update
// would send them.
ReportResult ItsaReport(const ReportRequest& request) {
  const itsa::Period period = itsa::PeriodOf(request.taxYear, request.quarter, request.calendarQuarters);
  itsa::PeriodSummary summary;
  if (const Status read = itsa::ReadPeriodSummary(period, summary); !read) {
    ReportResult result = NothingToReport(read.text());
    result.status = platform::kExitRuntimeError;
    return result;
  }
  if (request.format == "csv") return Written(itsa::ReportCsv(summary));
  PrintState& print = Print();
  std::string company = TrimRight(TextOf(Shared().company.name));
  for (char& c : company) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  print.HeadingCount = 4;
  print.Headings[0] = "~C~" + company;
  print.Headings[1] = Shared().headings[3] + std::string(72, ' ');
  print.Headings[2] = "~C~" + itsa::ReportTitle(request.taxYear, request.quarter, request.calendarQuarters);
  print.Headings[3] = std::string(80, '-');
  ChoosePrintOutput();
  BeginPrintRun();
  for (std::string& line : itsa::ReportLines(summary)) PrintLine(line);
  EndPrintRun();
  return {};
}

ReportResult RunReport(const ReportRequest& request) {
  if (request.name == "itsa") return ItsaReport(request);
  if (request.name == "find") return FindReport(request);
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

// Whether the report goes to standard output: no --output, or "-".
bool ToStandardOutput(const ReportRequest& request) { return request.output.empty() || request.output == "-"; }

// A report's output as it is made: standard output, or the --output file,
// which is opened (and emptied) when the first bytes come, so that a
// report that fails before it has anything to write leaves the file as it
// was.  A report with nothing in it still gives an empty file.  The file
// passes the output rule (platform/output_target.h) when it is opened.
class OutputWriter {
 public:
  OutputWriter(const ReportRequest& request, std::ostream& out) : request_(request), out_(out) {}
  ~OutputWriter() {
    // Only a report that failed part way leaves the file open here.
    if (fd_ >= 0) platform::CloseOutputFile(fd_);
  }
  OutputWriter(const OutputWriter&) = delete;
  OutputWriter& operator=(const OutputWriter&) = delete;

  bool Write(std::string_view bytes) {
    if (failed_) return false;
    if (ToStandardOutput(request_)) {
      out_.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      if (!out_) failed_ = true;
      return !failed_;
    }
    if (!Open()) return false;
    if (platform::WriteAll(fd_, bytes) != 0) failed_ = true;
    return !failed_;
  }
  bool Failed() const { return failed_; }
  bool Refused() const { return check_.Refused(); }
  // Ends the output (an empty file for a report with nothing in it);
  // false, with a message for a file, when it could not all be written.
  bool Close(std::ostream& err) {
    if (ToStandardOutput(request_)) {
      out_.flush();
      if (!out_) failed_ = true;
      return !failed_;
    }
    Open();
    if (fd_ >= 0 && platform::CloseOutputFile(fd_) != 0) failed_ = true;
    fd_ = -1;
    if (check_.Refused()) {
      err << "cashbook: not written: " << check_.Text() << "\n";
    } else if (failed_) {
      err << "cashbook: cannot write " << request_.output << "\n";
    }
    return !failed_;
  }

 private:
  bool Open() {
    if (opened_) return fd_ >= 0;
    opened_ = true;
    if (platform::OpenOutputFile(request_.output, platform::OutputMode::Replace, fd_, check_) != 0) failed_ = true;
    return fd_ >= 0;
  }
  const ReportRequest& request_;
  std::ostream& out_;
  platform::OutputCheck check_;
  int fd_ = -1;
  bool opened_ = false;
  bool failed_ = false;
};

// The exit status of a report whose output was not all written.
int NotWritten(const OutputWriter& output) {
  return output.Refused() ? platform::kExitCannotWrite : platform::kExitRuntimeError;
}

// The report of a period written: the period is marked filed.
int MarkFiled(const ReportRequest& request, const vatwork::PageRange& range, const CompanyDetails& year,
              std::ostream& err) {
  const Status marked = MarkVatPeriodFiled(request.periodKey, range.start, range.finish, year);
  if (!marked) {
    err << "cashbook: " << marked.text() << "\n";
    return platform::kExitRuntimeError;
  }
  err << "cashbook: period " << request.periodKey << " (pages " << range.start << " to " << range.finish
      << ") is marked as filed\n";
  return platform::kExitNormal;
}

// Runs `body` on the company; run-time errors and waits for a key end it
// with a message.
template <typename Body>
int Guarded(std::ostream& err, Body body) {
  try {
    return body();
  } catch (const platform::RuntimeError& error) {
    err << "cashbook: run-time error " << error.number << ": " << error.message << "\n";
  } catch (const platform::ScriptExhausted&) {
    // A file error's dialog is the question a report can stop at.
    const FileLayerState& layer = FileLayer();
    if (layer.LastError != 0) {
      err << "cashbook: a file error stopped the report (" << layer.CurrentOperation << ", error " << layer.LastError
          << ")\n";
    } else {
      err << "cashbook: the report stopped at a question (a file could not be read?)\n";
    }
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

Status ValidateReportRequest(const ReportRequest& request) {
  const ReportKind* kind = FindReport(request.name);
  if (kind == nullptr) {
    std::string names = "--report needs one of:";
    for (const ReportKind& each : kReports) names += std::string(" ") + each.name;
    return Status::Error(names);
  }
  if (!Takes(kind->formats, request.format)) {
    std::string formats = "--report " + request.name + " is written as:" + std::string(kind->formats);
    formats.pop_back();
    return Status::Error(formats);
  }
  if (request.company < 1) {
    return Status::Error("--report needs --company N");
  }
  const std::pair<const char*, const std::string*> given[] = {
      {"selection", &request.selection}, {"period-key", &request.periodKey}, {"code", &request.code},
      {"dated", &request.date},          {"pages", &request.pages},          {"account", &request.account},
      {"payee", &request.payee},         {"amount", &request.amount},        {"reference", &request.reference},
      {"tax-year", &request.taxYear},    {"quarter", &request.quarter},
  };
  for (const auto& [option, value] : given) {
    if (!value->empty() && !Takes(kind->options, option)) {
      return Status::Error("--report " + request.name + " takes no --" + option);
    }
  }
  if (!request.selection.empty() && WholeNumber(request.selection, 1, 13) < 0) {
    return Status::Error("--selection needs a number from 1 to 13");
  }
  if (!request.code.empty() && (request.code.size() > 3 || request.code.find('~') != std::string::npos)) {
    return Status::Error("--code needs an account code of up to 3 characters, \"?\" matching any");
  }
  if (!request.date.empty() && nomhist::ParseDateCondition(request.date).op == 0) {
    return Status::Error("--dated needs a date DDMMYY, optionally after = < or >");
  }
  char range = 0;
  int first = 0;
  int last = 0;
  if (!request.pages.empty() && !ParsePages(request.pages, range, first, last)) {
    return Status::Error("--pages needs all, current or FIRST-LAST (pages 1 to 999)");
  }
  if (request.format == "json" && request.name == "vat-return" && request.periodKey.empty()) {
    return Status::Error("--report vat-return --format json needs --period-key KEY");
  }
  if (request.markFiled && (request.name != "vat-return" || request.periodKey.empty())) {
    return Status::Error("--mark-filed goes with --report vat-return --period-key KEY");
  }
  if (!request.periodKey.empty() && !vatreturn::ValidPeriodKey(request.periodKey)) {
    return Status::Error("--period-key needs HMRC's period key: 4 capital letters, digits or #");
  }
  if (request.name == "itsa" && (request.taxYear.empty() || request.quarter.empty())) {
    return Status::Error("--report itsa needs --tax-year YYYY-YY and --quarter 1 to 4");
  }
  if (request.name == "itsa" && !request.year.empty()) {
    return Status::Error("--report itsa reads the years of its --tax-year: it takes no --year");
  }
  if (request.calendarQuarters && request.name != "itsa") {
    return Status::Error("--report " + request.name + " takes no --calendar-quarters");
  }
  if (request.name == "find" && request.payee.empty() && request.amount.empty() && request.reference.empty()) {
    return Status::Error("--report find needs --payee TEXT, --amount N or --reference TEXT");
  }
  std::int32_t pence = 0;
  if (!request.amount.empty() && !ParseAmount(request.amount, pence)) {
    return Status::Error("--amount needs pounds and pence, like 12.50");
  }
  if (!request.account.empty() && WholeNumber(request.account, 1, kBankAccountCount) < 0) {
    return Status::Error("--account needs a bank account from 1 to 5");
  }
  return Status::Ok();
}

int RunReportCommand(const ReportRequest& request, std::ostream& out, std::ostream& err) {
  if (const Status valid = ValidateReportRequest(request); !valid) {
    err << "cashbook: " << valid.text() << "\n";
    return platform::kExitUsage;
  }
  if (!ToStandardOutput(request)) {
    // Refused before anything is read or made: the file keeps every byte.
    const platform::OutputCheck check = platform::CheckOutputTarget(request.output, platform::OutputKind::File);
    if (check.Refused()) {
      err << "cashbook: not written: " << check.Text() << "\n";
      return platform::kExitCannotWrite;
    }
  }
  return Guarded(err, [&] {
    std::vector<std::string> faults;
    if (const Status opened = OpenCompany(request.company, "R", request.year, faults, err); !opened) {
      if (opened.code() == kCompanyFilesMissing) {
        for (const std::string& fault : faults) err << "cashbook: " << fault << "\n";
        return platform::kExitRuntimeError;
      }
      err << "cashbook: " << opened.text() << "\n";
      return opened.code() == kNoCompany ? platform::kExitUsage : platform::kExitRuntimeError;
    }
    // Marking a period filed writes the company's record of filed periods:
    // under its lock, and a key only once.
    struct LockRelease {
      bool held = false;
      ~LockRelease() {
        if (held) ReleaseCompanyLock();
      }
    } lock;
    vatwork::PageRange filedRange{};
    CompanyDetails filedYear;
    if (request.markFiled) {
      if (const Status locked = LockCompanyForProgram("VATWORK"); !locked) {
        platform::CloseAllFiles();
        err << "cashbook: " << locked.text() << "\n";
        return platform::kExitCompanyInUse;
      }
      lock.held = true;
      int selection = 0;
      filedRange = SelectionRange(request, selection);
      // The year the pages belong to, as the books find it.
      Books books;
      books.Open("");
      filedYear = books.Details();
      for (const FiledVatPeriod& period : LoadFiledVatPeriods()) {
        if (period.key != request.periodKey) continue;
        platform::CloseAllFiles();
        err << "cashbook: period " << period.key << " was filed before, on " << FiledOnText(period) << "\n";
        return kExitFiledBefore;
      }
    }
    PrintCapture capture(request.format == "pdf");
    if (capture.Failure() != 0) {
      platform::CloseAllFiles();
      err << "cashbook: cannot make the report's temporary file in "
          << platform::EscapedForMessage(platform::TemporaryFile::Folder()) << ": "
          << platform::ErrorDescription(capture.Failure()) << "\n";
      return platform::kExitCannotWrite;
    }
    // The history and the unpresented items give their CSV rows while they
    // print; the print itself is not used then.
    ReportRows rows;
    const bool collect = request.format == "csv";
    ReportResult result;
    if (collect) {
      const CollectingRows collecting(rows);
      result = RunReport(request);
    } else {
      result = RunReport(request);
    }
    if (collect && !result.direct && result.status == platform::kExitNormal) result = Written(ReportRowsCsv(rows));
    platform::CloseAllFiles();
    if (result.status != platform::kExitNormal) {
      err << "cashbook: " << result.message << "\n";
      return result.status;
    }
    OutputWriter output(request, out);
    if (result.direct) {
      output.Write(result.bytes);
      if (!output.Close(err)) return NotWritten(output);
      return request.markFiled ? MarkFiled(request, filedRange, filedYear, err) : platform::kExitNormal;
    }
    // The print run is read back from its spool a page at a time and
    // written as it is converted, so that a long report is never held whole.
    const auto write = [&](std::string_view bytes) { return output.Write(bytes); };
    Status converted;
    if (request.format == "pdf") {
      converted = platform::RenderPdfFromFile(capture.Path(), capture.Codes(), write);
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
          });
    }
    if (!converted && !output.Failed()) {
      err << "cashbook: " << converted.text() << "\n";
      return platform::kExitRuntimeError;
    }
    if (!output.Close(err)) return NotWritten(output);
    return request.markFiled ? MarkFiled(request, filedRange, filedYear, err) : platform::kExitNormal;
  });
}

int RunCheckCommand(int company, std::ostream& out, std::ostream& err, const std::string& year) {
  std::vector<std::string> names;
  // A control file that cannot be read or whose count of companies is
  // wrong is an error the check finds: no company of it can be trusted.
  if (const Status read = ReadCompanyNames(names); !read) {
    out << "Control file: ERROR: " << read.text() << "\n";
    err << "cashbook: " << read.text() << "\n";
    return kExitFindings;
  }
  if (company > static_cast<int>(names.size())) {
    err << "cashbook: there is no company " << company << " in this installation\n";
    return platform::kExitUsage;
  }
  if (!year.empty() && company < 1) {
    err << "cashbook: --year goes with --check --company N\n";
    return platform::kExitUsage;
  }
  const int first = company > 0 ? company : 1;
  const int last = company > 0 ? company : static_cast<int>(names.size());
  bool anyErrors = false;
  for (int number = first; number <= last; ++number) {
    const std::string name = TrimRight(names[static_cast<std::size_t>(number - 1)]);
    std::vector<std::string> findings;
    int refused = 0;  // the year cannot be read: nothing is checked
    std::vector<std::string> warnings;
    Status opened;
    const int status = Guarded(err, [&] {
      opened = OpenCompany(number, "1", year, findings, err);
      if (!opened) {
        switch (opened.code()) {
          case kNoCompany:
            if (!year.empty()) {
              refused = platform::kExitUsage;
              return refused;
            }
            findings.push_back(opened.text());
            return platform::kExitRuntimeError;
          case kDamagedBackup: refused = platform::kExitRuntimeError; return refused;
          // The faults are the findings; the rest cannot be checked
          // without the files.
          default: return platform::kExitRuntimeError;
        }
      }
      bkverify::CheckWithoutRepairs(findings, &warnings);
      platform::CloseAllFiles();
      return platform::kExitNormal;
    });
    if (refused != 0) {
      err << "cashbook: " << opened.text() << "\n";
      return refused;
    }
    if (status != platform::kExitNormal && findings.empty()) findings.push_back("the check could not be completed");
    out << "Company " << number << " " << platform::Cp437ToUtf8(name);
    if (ReadingClosedYear()) {
      const CompanyDetails saved = GetCompanyDetails(Shared().company);
      out << " (closed year " << FinancialYearName(saved.yearStartYear, saved.yearStartMonth) << ")";
    }
    out << ": ";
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
