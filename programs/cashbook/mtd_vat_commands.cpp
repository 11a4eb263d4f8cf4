/*
 * Reads, checks and runs the two VAT commands of Making Tax Digital: the list of HMRC's periods
 * and the sending of a return. ParseMtdVatArgument collects arguments one at a time into an
 * MtdVatRequest, and FinishMtdVatOptions follows once the line is complete, since it takes over
 * options that were first read as report options. RunMtdVatCommand then opens the company and goes
 * on to the listing or the submission, which both read the company from Shared() and get their
 * connection from the opener passed in. Failures come back as Status values, and the commands
 * print them to `err` and turn them into exit statuses.
 */
#include "programs/cashbook/mtd_vat_commands.h"

#include <filesystem>
#include <iostream>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/company_lock.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "common/vat_filed.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "programs/vatwork/mtd_vat.h"
#include "services/csv.h"
#include "toolkit/notice.h"

namespace cashbook {
namespace {

using mtdvat::VatObligation;

// "sent 20.07.2025" or "filed 20.07.2025" when this package recorded the
// period, "" otherwise.
std::string RecordedText(const std::vector<FiledVatPeriod>& periods, const std::string& key) {
  const auto period = FindFiledVatPeriod(periods, key);
  if (!period) return "";
  return std::string(period->sent ? "sent " : "filed ") + FiledOnText(*period);
}

// Pads to the width and adds two blanks as the gap, so Column("Due", 10) is 12 characters long. A
// longer text is not cut: it pushes the rest of its line to the right.
std::string Column(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text + "  ";
}

std::string CompanyName() { return TrimRight(TextOf(Shared().company.name)); }

int ObligationsCommand(const MtdVatRequest& request, const ConnectionOpener& open,
                       const mtd::ConnectionOptions& options, std::ostream& out, std::ostream& err) {
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  std::string vrn;
  // The number is checked before the connection is opened, so a company without a usable one ends
  // with 65 and no request is made.
  if (const Status known = mtdvat::CompanyVatNumber(details, vrn); !known) {
    err << "cashbook: " << known.text() << "\n";
    return kExitMtdRefused;
  }
  mtdvat::ObligationQuery query{request.from, request.to, request.status};
  // Only a query without dates that is not for open periods gets the financial year. `--status F`
  // alone thus asks for the fulfilled periods of that year, while `--status O` alone goes out
  // without dates and the heading below then names none.
  if (query.from.empty() && query.status != "O") {
    const mtdvat::ObligationQuery year = mtdvat::DefaultObligationQuery(details, platform::CurrentConsole().Today());
    query.from = year.from;
    query.to = year.to;
  }
  std::unique_ptr<mtd::Connection> connection;
  // An opener may report success and still leave the pointer null. That case is caught here
  // because the connection is dereferenced below.
  if (const Status opened = open(options, connection); !opened || connection == nullptr) {
    err << "cashbook: " << (opened ? "no connection to HMRC" : opened.text()) << "\n";
    return kExitMtdFailed;
  }
  std::vector<VatObligation> obligations;
  if (const Status fetched = mtdvat::FetchObligations(*connection, vrn, query, obligations); !fetched) {
    err << "cashbook: " << fetched.text() << "\n";
    return kExitMtdFailed;
  }
  // The package's own record is matched to HMRC's list by period key. A period not recorded here
  // keeps its line, with the last column empty.
  const std::vector<FiledVatPeriod> periods = LoadFiledVatPeriods();
  if (request.format == "csv") {
    out << CsvLine({"Period key", "Start", "End", "Due", "Status", "Received", "Recorded here"});
    for (const VatObligation& obligation : obligations) {
      out << CsvLine({CsvSafeText(obligation.periodKey), obligation.start, obligation.end, obligation.due,
                      mtdvat::ObligationStatusText(obligation.status), obligation.received,
                      RecordedText(periods, obligation.periodKey)});
    }
    return platform::kExitNormal;
  }
  out << "VAT obligations of " << CompanyName() << ", VAT registration number " << vrn;
  if (!query.from.empty()) out << ", " << query.from << " to " << query.to;
  if (query.status == "O") out << ", open";
  if (query.status == "F") out << ", fulfilled";
  out << "\n\n";
  out << Column("Period", 6) << Column("Start", 10) << Column("End", 10) << Column("Due", 10) << Column("Status", 9)
      << Column("Received", 10) << "Recorded here\n";
  for (const VatObligation& obligation : obligations) {
    // The last column is often empty, so the padding of the columns before it would end the line
    // in blanks; the loop below takes them off.
    std::string line = Column(obligation.periodKey, 6) + Column(obligation.start, 10) + Column(obligation.end, 10) +
                       Column(obligation.due, 10) + Column(mtdvat::ObligationStatusText(obligation.status), 9) +
                       Column(obligation.received, 10) + RecordedText(periods, obligation.periodKey);
    while (!line.empty() && line.back() == ' ') line.pop_back();
    out << line << "\n";
  }
  if (obligations.empty()) out << "HMRC lists no VAT period" << (query.from.empty() ? "" : " in these dates") << "\n";
  return platform::kExitNormal;
}

// Asks once and takes "yes" or "y" in capitals or small letters. The whole line must match, so
// "yes please" counts as no, and so does the end of the input.
bool Confirmed(std::istream& terminal, std::ostream& out) {
  out << "Send this VAT return to HMRC? Type yes to send it: " << std::flush;
  std::string answer;
  if (!std::getline(terminal, answer)) return false;
  for (char& c : answer) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return answer == "yes" || answer == "y";
}

int SubmitCommand(const MtdVatRequest& request, const ConnectionOpener& open, const mtd::ConnectionOptions& options,
                  std::ostream& out, std::ostream& err, std::istream* terminal) {
  // The record of filed periods is written under the company's lock, as
  // the VAT return screen writes it.
  if (const Status locked = LockCompanyForProgram("VATRETN"); !locked) {
    err << "cashbook: " << locked.text() << "\n";
    return platform::kExitCompanyInUse;
  }
  // Made only after the lock was obtained, so a failed attempt releases nothing. The destructor
  // gives the lock back on each return below and also when an exception leaves the function.
  struct LockRelease {
    ~LockRelease() { ReleaseCompanyLock(); }
  } release;
  mtdvat::Submission submission;
  // This step is given no connection: what it refuses ends with 65 before anything is opened. The
  // later steps work on the submission it fills in.
  if (const Status prepared = mtdvat::PrepareSubmission(request.selection, request.periodKey, submission);
      !prepared) {
    err << "cashbook: " << prepared.text() << "\n";
    return kExitMtdRefused;
  }
  std::unique_ptr<mtd::Connection> connection;
  if (const Status opened = open(options, connection); !opened || connection == nullptr) {
    err << "cashbook: " << (opened ? "no connection to HMRC" : opened.text()) << "; nothing was sent\n";
    return kExitMtdFailed;
  }
  VatObligation period;
  // Two kinds of failure share this Status. The code kApiFailed means that the call itself failed
  // and gives 69; other failures are a refusal of the period and give 65.
  if (const Status isOpen = mtdvat::CheckPeriodOpen(*connection, submission, period); !isOpen) {
    err << "cashbook: " << isOpen.text() << "; nothing was sent\n";
    return isOpen.code() == mtdvat::kApiFailed ? kExitMtdFailed : kExitMtdRefused;
  }
  out << "VAT return of " << CompanyName() << ", VAT registration number " << submission.vrn << "\n";
  out << "Period " << period.periodKey << ", " << period.start << " to " << period.end << ", due " << period.due
      << "; selection " << request.selection << ", pages " << submission.firstPage << " to " << submission.lastPage
      << "\n";
  // A warning about the dates is shown with the figures but does not stop the command; the
  // decision is left to the question below. With --yes the return goes out in spite of the note.
  if (const std::string warning = mtdvat::PeriodDatesWarning(submission, period); !warning.empty()) {
    out << "Note: " << warning << "\n";
  }
  out << "\n";
  for (const std::string& line : mtdvat::BoxLines(submission.vatReturn.boxes)) out << "  " << line << "\n";
  out << "\n";
  for (const std::string& line : WrapText(mtdvat::kDeclaration, 76)) out << "  " << line << "\n";
  out << "\n";
  // The order of the tests matters: --yes skips the question, and a null terminal counts as not
  // confirmed before it could be dereferenced.
  if (!request.yes && (terminal == nullptr || !Confirmed(*terminal, out))) {
    err << "cashbook: not confirmed; nothing was sent\n";
    return kExitDeclined;
  }
  VatReceipt receipt;
  // The messages up to here end in "nothing was sent". This one does not, because the request may
  // already have gone out when the failure is noticed.
  if (const Status sent = mtdvat::SendReturn(*connection, submission, receipt); !sent) {
    err << "cashbook: " << sent.text() << "\n";
    return kExitMtdFailed;
  }
  const Status kept = mtdvat::KeepReceipt(submission, receipt);
  // The receipt is printed before the result of keeping it is looked at. If it could not be
  // stored, the printed copy is what the user has left, and the status differs from 69 because the
  // return did go out.
  for (const std::string& line : mtdvat::ReceiptLines(submission.periodKey, receipt)) out << line << "\n";
  if (!kept) {
    err << "cashbook: the return was sent, but its receipt could not be kept: " << kept.text()
        << "; keep the receipt above and mark the period filed (--report vat-return --mark-filed)\n";
    return platform::kExitRuntimeError;
  }
  out << "The receipt is kept with period " << submission.periodKey << " in " << CompanyFileName(kVatFiledStem)
      << ": its pages are closed.\n";
  return platform::kExitNormal;
}

}  // namespace

Status ParseMtdVatArgument(int argc, char** argv, int& i, MtdVatRequest& request) {
  const std::string arg = argv[i];
  // Moves `i` on to the value, so the caller's loop continues behind it. If the line ends after
  // the option, neither `i` nor the target changes.
  auto value = [&](std::string& target) {
    if (i + 1 >= argc) return Status::Error(arg + " needs a value");
    target = argv[++i];
    return Status::Ok();
  };
  // Giving the same command twice is accepted; only the other of the two is an error. The
  // comparison has to be made before the new choice is stored.
  auto command = [&](MtdVatRequest::Command chosen) {
    const bool other = request.Given() && request.command != chosen;
    request.command = chosen;
    return other ? Status::Error("--mtd-obligations and --mtd-submit-vat are two commands") : Status::Ok();
  };
  if (arg == "--mtd-obligations") return command(MtdVatRequest::Command::kObligations);
  if (arg == "--mtd-submit-vat") return command(MtdVatRequest::Command::kSubmit);
  if (arg == "--from") return value(request.from);
  if (arg == "--to") return value(request.to);
  if (arg == "--status") return value(request.status);
  if (arg == "--yes") {
    request.yes = true;
    return Status::Ok();
  }
  return Status::Error("unknown argument " + arg);
}

Status FinishMtdVatOptions(MtdVatRequest& request, ReportRequest& report, int company) {
  // Without a VAT command only the options that belong to these commands alone are refused.
  // --selection, --period-key and --format stay in the report request, where a --report may need
  // them.
  if (!request.Given()) {
    if (!request.from.empty() || !request.to.empty() || !request.status.empty() || request.yes) {
      return Status::Error("--from, --to, --status and --yes go with --mtd-obligations or --mtd-submit-vat");
    }
    return Status::Ok();
  }
  const bool submit = request.command == MtdVatRequest::Command::kSubmit;
  const std::string name = submit ? "--mtd-submit-vat" : "--mtd-obligations";
  if (company == 0) {
    return Status::Error(name + " needs --company N");
  }
  request.company = company;
  // Selection, period key and format are left out of this list on purpose of the checks below,
  // which treat them differently for each command.
  if (!report.name.empty() || !report.output.empty() || !report.code.empty() || !report.date.empty() ||
      !report.pages.empty() || !report.account.empty() || report.markFiled || !report.payee.empty() ||
      !report.amount.empty() || !report.reference.empty()) {
    return Status::Error(name + " runs on its own, without --report and its options");
  }
  if (submit) {
    if (!request.from.empty() || !request.to.empty() || !request.status.empty() || report.format != "text") {
      return Status::Error("--mtd-submit-vat takes --selection K, --period-key KEY and --yes");
    }
    const std::string& selection = report.selection;
    // Length and digits are tested before std::stoi runs, so it can neither throw on text nor
    // overflow. "05" is taken as 5, while "0", "14" and "007" are refused.
    if (selection.empty() || selection.size() > 2 || selection.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(selection) < 1 || std::stoi(selection) > 13) {
      return Status::Error("--mtd-submit-vat needs --selection K, the VAT report selection 1 to 13");
    }
    request.selection = std::stoi(selection);
    if (!vatreturn::ValidPeriodKey(report.periodKey)) {
      return Status::Error(
          "--mtd-submit-vat needs --period-key KEY, HMRC's period key: 4 capital letters, digits or #");
    }
    request.periodKey = report.periodKey;
  } else {
    if (!report.selection.empty() || !report.periodKey.empty() || request.yes) {
      return Status::Error("--mtd-obligations takes --from, --to, --status and --format");
    }
    if (report.format != "text" && report.format != "csv") {
      return Status::Error("--mtd-obligations is written as: text csv");
    }
    request.format = report.format;
    if (!request.status.empty() && request.status != "O" && request.status != "F") {
      return Status::Error("--status needs O or F");
    }
    // Without dates and without --status O the financial year is asked
    // for: that query is made when the company is open.
    mtdvat::ObligationQuery query{request.from, request.to, request.status};
    // Only this copy is changed, so that the check does not ask for dates that are filled in
    // later. The request keeps its own status: with `--status F` alone the copy says O, but
    // ObligationsCommand still asks for F. A single date is left as given for the check to judge.
    if (query.from.empty() && query.to.empty() && query.status != "O") query.status = "O";
    if (const std::string problem = mtdvat::ObligationQueryProblem(query); !problem.empty()) {
      return Status::Error(problem);
    }
  }
  // The report request goes back to its defaults because its options now belong to this command.
  // Left in place, they would be refused later as report options without --report.
  report = ReportRequest{};
  return Status::Ok();
}

int RunMtdVatCommand(const MtdVatRequest& request, std::ostream& out, std::ostream& err, std::istream* terminal,
                     const ConnectionOpener& open) {
  const bool submit = request.command == MtdVatRequest::Command::kSubmit;
  // Tested before the company is opened, so a run that could not be confirmed ends without
  // touching its files.
  if (submit && !request.yes && terminal == nullptr) {
    err << "cashbook: --mtd-submit-vat asks before it sends: without a terminal give --yes; nothing was sent\n";
    return platform::kExitUsage;
  }
  // Stays in force when an exception ends the command, because the assignment below happens only
  // on a normal return.
  int status = platform::kExitRuntimeError;
  try {
    std::vector<std::string> faults;
    if (const Status opened = OpenCompany(request.company, "B", "", faults, err); !opened) {
      if (opened.code() == kCompanyFilesMissing) {
        for (const std::string& fault : faults) err << "cashbook: " << fault << "\n";
        return platform::kExitRuntimeError;
      }
      err << "cashbook: " << opened.text() << "\n";
      return opened.code() == kNoCompany ? platform::kExitUsage : platform::kExitRuntimeError;
    }
    mtd::ConnectionOptions options = request.connection;
    std::error_code ignored;
    // The overload with an error code does not throw; if the folder cannot be found out, home
    // stays empty.
    if (options.home.empty()) options.home = std::filesystem::current_path(ignored).string();
    options.company = request.company;
    status = submit ? SubmitCommand(request, open, options, out, err, terminal)
                    : ObligationsCommand(request, open, options, out, err);
  } catch (const platform::RuntimeError& runtimeError) {
    err << "cashbook: run-time error " << runtimeError.number << ": " << runtimeError.message << "\n";
  } catch (const platform::ScriptExhausted&) {
    err << "cashbook: a data file could not be read; nothing was sent\n";
  } catch (const platform::PackageEnd& end) {
    // An end with normal status, raised before the command returned, does not count as success:
    // the run-time error status is kept.
    if (end.status != platform::kExitNormal) status = end.status;
  }
  platform::CloseAllFiles();
  return status;
}

}  // namespace cashbook
