#include "programs/nomhist/report.h"

#include <limits>

#include "common/cashbook_routines.h"
#include "common/shared_state.h"
#include "programs/nomhist/text_values.h"
#include "services/csv.h"
#include "services/print_run.h"
#include "toolkit/text.h"

namespace cashbook::nomhist {
namespace {

constexpr int kLineWidth = 80;
constexpr int kAmountWidth = 10;
const std::string kGap = "   ";  // three blanks between the columns
// Brings the first amount of a rule or total line under the gross column.
const std::string kAmountIndent(48, ' ');

// A comment or reference counts as empty when it holds only NUL bytes or
// only blanks.
bool IsEmptyField(const std::string& text) {
  return text.find_first_not_of('\0') == std::string::npos || text.find_first_not_of(' ') == std::string::npos;
}

// BASIC's STR$: a leading blank for a number that is not negative.
std::string SignedNumber(int value) { return (value >= 0 ? " " : "") + std::to_string(value); }

// Wide lines are enclosed in the highlight codes.
std::string Enclosed(const std::string& line, int layout) {
  if (layout != kWideLayout) return line;
  return Print().HighlightOn + line + Print().HighlightOff;
}

void PrintRuleAndTotals(char rule, const std::string& label, std::int64_t gross, std::int64_t vat) {
  const int layout = ReportLayout();
  const bool wide = layout == kWideLayout;
  const std::string ruleLine = kAmountIndent + std::string(wide ? 36 : 23, rule);
  std::string totals = label + AmountText(gross) + kGap + AmountText(vat);
  if (wide) totals += kGap + AmountText(gross - vat);
  Print().KeepTogether = 3;
  PrintLine(Enclosed(ruleLine, layout));
  PrintLine(Enclosed(totals, layout));
  PrintLine(Enclosed(ruleLine, layout));
  PrintLine(std::string());
}

}  // namespace

int ReportLayout() {
  return !Print().HighlightOn.empty() && Print().OutputChannel > 0 ? kWideLayout : kNarrowLayout;
}

bool IsReceiptsGroup(const std::string& group) {
  return std::string("TIOIOR").find(TrimRight(group, kBlanks)) != std::string::npos;
}

std::string AmountText(std::int64_t amount) {
  if (amount >= std::numeric_limits<std::int32_t>::min() && amount <= std::numeric_limits<std::int32_t>::max()) {
    return MoneyText(static_cast<std::int32_t>(amount), kAmountWidth);
  }
  return MoneyTextReal(static_cast<double>(amount), kAmountWidth);
}

std::string VatShortCode(int vatCode) {
  if (vatCode < 1 || vatCode > kVatCodeCount) return "   ";
  return TextOf(Shared().vatTable[vatCode].shortCode);
}

std::string NominalCodeOf(int nominalAccount) {
  if (nominalAccount < 1 || nominalAccount > kNominalCount) return "   ";
  return TextOf(Shared().nominalTable[nominalAccount].code);
}

std::vector<std::string> HistoryCsvHeading() {
  return {"Nominal", "Nominal name", "Side", "Account", "Account name", "Page", "Transaction", "Date",
          "Payee or source", "Reference", "Comment", "Gross", "VAT", "Net", "VAT code", "VAT rate"};
}

std::vector<std::string> HistoryCsvRow(const NominalRecord& nominal, bool receipts, int account, int page,
                                       const EntryMatch& entry) {
  const TranRecord& walked = *entry.walked;
  const TranRecord& matched = *entry.matched;
  const auto& accounts = Shared().accounts;
  return {CsvText(TextOf(nominal.code)),
          CsvText(TextOf(nominal.name)),
          receipts ? "receipts" : "payments",
          std::to_string(account),
          CsvText(TextOf(accounts[static_cast<std::size_t>(account)].name)),
          std::to_string(page),
          CsvText(TextOf(walked.transactionNumber)),
          SlashedDateText(walked.date),
          CsvText(TextOf(matched.payee)),
          CsvText(TextOf(walked.reference)),
          CsvText(TextOf(walked.comment)),
          PoundsText(matched.gross),
          PoundsText(matched.vat),
          PoundsText(static_cast<std::int64_t>(matched.gross) - matched.vat),
          std::to_string(matched.vatCode),
          CsvText(VatShortCode(matched.vatCode))};
}

void SetUpReport(const std::string& companyName, const std::string& reportHeading) {
  auto& print = Print();
  const int layout = ReportLayout();
  print.HeadingCount = static_cast<std::int16_t>(layout);
  print.Headings[0] = "~C~" + ToUpper(TrimRight(companyName, kBlanks));
  print.Headings[1] = reportHeading + std::string(72, ' ');
  print.Headings[3] = std::string(kLineWidth, '-');
  print.Headings[layout - 1] = std::string(kLineWidth, '-');
}

void SetNominalHeadings(const std::string& code, bool receipts) {
  auto& print = Print();
  const int layout = ReportLayout();
  print.HeadingCount = static_cast<std::int16_t>(layout);
  const std::string title = receipts ? " RECEIPTS" : " PAYMENTS";
  const std::string reference = receipts ? "REFERENCE" : "CHEQUE NO";
  const std::string name = receipts ? "SOURCE" + std::string(17, ' ') : "PAYEE" + std::string(18, ' ');
  print.Headings[2] = "~C~" + ToUpper("HISTORY OF " + TrimRight(code, kBlanks) + title);
  if (layout == kWideLayout) {
    print.Headings[4] = print.HighlightOn + "TRAN      DATE     " + name +
                        "NOM CODE   TOTAL  VAT CONTENT    NET TOTAL   V/C   <-----------COMMENTS--------->   " +
                        reference + print.HighlightOff;
  } else {
    print.Headings[4] = "TRAN      DATE     " + name + "NOM CODE   TOTAL  VAT CONTENT   V/C";
    print.Headings[5] = std::string(7, ' ') + "(<-----------COMMENTS--------->)   (" + reference + ")";
  }
  if (print.LinesLeft != kNothingPrinted) NewReportSection();
}

void StartPage(PageTally& page) { page = PageTally{}; }

EntryLines BuildEntryLines(const EntryMatch& entry, int layout) {
  const TranRecord& walked = *entry.walked;
  const TranRecord& matched = *entry.matched;
  const bool wide = layout == kWideLayout;
  // One buffer for the whole line: the report makes one for every entry.
  std::string line;
  line.reserve(160);
  line += TextOf(walked.transactionNumber);
  line += kGap;
  line += DateText(walked.date);
  line += kGap;
  line += TextOf(matched.payee);
  line += kGap;
  line += NominalCodeOf(matched.nominalAccount);
  line += kGap;
  line += AmountText(matched.gross);
  line += kGap;
  line += AmountText(matched.vat);
  line += kGap;
  if (wide) {
    line += AmountText(static_cast<std::int64_t>(matched.gross) - matched.vat);
    line += kGap;
  }
  line += VatShortCode(matched.vatCode);

  const std::string comment = TextOf(walked.comment);
  const std::string reference = TextOf(walked.reference);
  const bool noComment = IsEmptyField(comment);
  const bool noReference = IsEmptyField(reference);
  EntryLines lines;
  if (wide) {
    line += noComment ? std::string(36, ' ') : kGap + comment + kGap;
    line += reference;
    lines.line = Enclosed(PrintText(line), layout);
    return lines;
  }
  // Payees, codes, comments and references are the files' text: they reach
  // the printer as they stand.
  lines.line = PrintText(line);
  if (!noComment || !noReference) {
    lines.commentLine = noComment ? std::string(39, ' ') : std::string(7, ' ') + "(" + comment + ")";
    if (!noReference) lines.commentLine += kGap + "(" + reference + ")";
    lines.commentLine = PrintText(lines.commentLine);
  }
  return lines;
}

void PrintEntry(PageTally& page, const EntryMatch& entry, const std::string& accountName, int pageNumber) {
  auto& print = Print();
  const int layout = ReportLayout();
  if (page.firstEntryPending) {
    page.firstEntryPending = false;
    print.KeepTogether = 3;
    PrintLine(std::string());
    PrintLine(PrintText(
        CentreHeading("~C~" + TrimRight(accountName, kBlanks) + " : " + " PAGE " + SignedNumber(pageNumber))));
    PrintLine(std::string());
  }
  ++page.matches;
  print.KeepTogether = static_cast<std::int16_t>(layout - kWideLayout);
  const EntryLines lines = BuildEntryLines(entry, layout);
  page.gross += entry.matched->gross;
  page.vat += entry.matched->vat;
  PrintLine(lines.line);
  if (!lines.commentLine.empty()) PrintLine(lines.commentLine);
}

void ClosePage(const PageTally& page, NominalTally& nominal) {
  if (page.matches > 1) {
    PrintRuleAndTotals('-', kAmountIndent, page.gross, page.vat);
  } else if (page.matches == 1) {
    PrintLine(std::string());
  }
  nominal.matches += page.matches;
  nominal.gross += page.gross;
  nominal.vat += page.vat;
}

void PrintGrandTotal(const NominalTally& nominal) {
  PrintRuleAndTotals('=', std::string(18, ' ') + "GRAND TOTAL" + std::string(19, ' '), nominal.gross, nominal.vat);
}

}  // namespace cashbook::nomhist
