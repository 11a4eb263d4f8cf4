#include "programs/vatwork/vat_report.h"

#include <algorithm>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "services/csv.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook::vatwork {
namespace {

// The line layouts rest on this width: a label of 14 columns, an amount, a blank and a second
// amount make 14 + 12 + 1 + 12 = 39 columns, one side of the report.
constexpr int kAmountWidth = 12;
constexpr int kHeadingLines = 6;
constexpr int kLineWidth = 80;

const std::string kColumnHeadings =
    "VAT              OUTPUTS         OUTPUT  VAT              INPUTS           INPUT";
const std::string kColumnSubheadings =
    "CODE                                VAT  CODE                                VAT";

enum class Side { Outputs, Inputs };

// A number as a signed decimal conversion writes it: a leading blank when
// it is not negative.
std::string SignedNumber(int value) { return (value >= 0 ? " " : "") + std::to_string(value); }

// Pence become a double for the formatter, which is exact up to 2 to the power 53, far beyond what
// twelve columns can show.
std::string Amount(std::int64_t pence) { return MoneyTextReal(static_cast<double>(pence), kAmountWidth); }

// Two sides of 39 columns with a gap of two fill the 80-column line, the same split as the amount
// lines.
std::string Rule() { return std::string(39, '-') + "  " + std::string(39, '-'); }

// The name keeps its trailing blanks, because CodeLine counts on its full stored width to place
// the input amounts.
std::string VatName(int code) { return TextOf(Shared().vatTable[code].name); }

// The page records of one account along its chain from record `account`,
// read as far as the pages asked for so far need.  Locating page P finds
// the first record of the chain that carries page number P, as a walk
// from the account's first record that stops at page P or at a 0 link
// would; the records are read once instead of once per page.  A chain
// linked into a cycle is cut after as many records as the page file
// holds, so that a page it does not reach is not found.
class AccountPages {
 public:
  explicit AccountPages(int account) : account_(account) {}

  // Each call searches from the first record held, so pages may be asked for in any order. `found`
  // is left untouched when the result is false.
  bool Locate(int pageNumber, PageRecord& found) {
    for (std::size_t i = 0;; ++i) {
      // A read happens only when i stands just past the records held. ReadNext then appends one
      // record, so chain_[i] exists on the next line.
      if (i == chain_.size() && !ReadNext()) return false;
      if (chain_[i].pageNumber == pageNumber) {
        found = chain_[i];
        return true;
      }
    }
  }

 private:
  // Appends the next record of the chain, or returns false for good once the chain has ended; the
  // records already held stay available to Locate.
  bool ReadNext() {
    if (ended_) return false;
    // Page records are numbered below pageRecordLimit, so a limit of 50 allows a chain of at most
    // 49 records. The lower bound of 1 keeps the limit positive when the page file is empty.
    const int limit = std::max<int>(Shared().pageRecordLimit - 1, 1);
    if (chain_.empty()) {
      // A company with no pages yet has no first page record.
      if (account_ >= Shared().pageRecordLimit) {
        ended_ = true;
        return false;
      }
      chain_.emplace_back();
      GetPage(account_, chain_.back());
      return true;
    }
    const int link = chain_.back().nextPage;
    if (link == 0 || static_cast<int>(chain_.size()) >= limit) {
      ended_ = true;
      return false;
    }
    // A read that the error dialog ignores leaves the record area as it
    // was: the previous record again.
    PageRecord next = chain_.back();
    GetPage(link, next);
    chain_.push_back(next);
    return true;
  }

  int account_;
  // Records in chain order; the first is the record whose number equals the account number.
  std::vector<PageRecord> chain_;
  bool ended_ = false;
};

// Adds the entries of one page after another to the figures. It keeps references to the figures
// and the visitor, so both must outlive it.
class FigureScan {
 public:
  FigureScan(VatFigures& figures, const VatEntryVisitor& visitor) : figures_(figures), visitor_(visitor) {
    const int count = Shared().tranRecordCount;
    // One slot more than there are records lets a record number serve directly as the index; slot
    // 0 is unused, and an empty file still gets one slot.
    lineStamp_.assign(static_cast<std::size_t>(count > 0 ? count + 1 : 1), 0);
  }

  // As many entries of a chain as its tally counts, from its first entry
  // along the next links; a chain linked back into itself still ends.
  void WalkChain(Side side, int first, int tally) {
    TranRecord entry;
    int link = first;
    for (int taken = 0; taken < tally && link != 0; ++taken) {
      GetTran(link, entry);
      AddEntry(side, entry, link);
      // AddEntry reads analysis lines into a record of its own, so `entry` still holds the chain
      // record and its link here.
      link = entry.next;
    }
  }

  // The page being walked, for the visitor.
  void SetPage(int account, int page) {
    account_ = account;
    page_ = page;
  }

 private:
  void AddEntry(Side side, const TranRecord& entry, int number) {
    if (entry.nominalAccount != -1) {
      AddRecord(side, entry, entry, number);
      return;
    }
    // The head of a split entry: only its analysis lines count, each under
    // its own VAT code.  A line met a second time ends the walk.
    ++stampGeneration_;
    // Separate from `entry`, which must stay intact: it is handed to the visitor as the head
    // together with each line.
    TranRecord line;
    int link = entry.analysisLink;
    while (link != 0) {
      if (link > 0 && link < static_cast<int>(lineStamp_.size())) {
        // Stamps left by earlier split entries carry a lower number and do not match, so the table
        // needs no clearing between entries.
        if (lineStamp_[static_cast<std::size_t>(link)] == stampGeneration_) break;
        lineStamp_[static_cast<std::size_t>(link)] = stampGeneration_;
      }
      GetTran(link, line);
      AddRecord(side, entry, line, link);
      link = line.next;
    }
  }

  // The side comes from the chain being walked and not from the sign, so a negative receipt lowers
  // the outputs and does not become an input.
  void AddRecord(Side side, const TranRecord& entry, const TranRecord& record, int number) {
    const int code = record.vatCode;
    if (code < 0 || code > kHighestTableCode) return;
    // The call comes after the range check and so includes codes 0 and 10. The pointers lead to
    // working records that the next read overwrites, so a visitor that keeps the data must copy
    // it.
    if (visitor_) visitor_({account_, page_, side == Side::Outputs, number, &entry, &record});
    // The net amount is formed in 64 bits: a damaged entry whose
    // difference leaves the 32-bit range still adds its true value.
    const std::int64_t net = static_cast<std::int64_t>(record.gross) - record.vat;
    const std::size_t index = static_cast<std::size_t>(code);
    // A gross of 11750 with VAT of 1750 adds 10000 to the net table and 1750 to the VAT table of
    // the same side.
    if (side == Side::Outputs) {
      figures_.outputs[index] += net;
      figures_.outputVat[index] += record.vat;
    } else {
      figures_.inputs[index] += net;
      figures_.inputVat[index] += record.vat;
    }
  }

  VatFigures& figures_;
  const VatEntryVisitor& visitor_;
  int account_ = 0;
  int page_ = 0;
  std::vector<std::uint32_t> lineStamp_;
  // Raised before each split entry is walked, so the first one uses 1 and the initial 0 in
  // lineStamp_ means not yet met.
  std::uint32_t stampGeneration_ = 0;
};

}  // namespace

// Both bounds are included, and a range with firstCode above lastCode gives zeros. The codes must
// lie within 0 to 10, as they index the tables unchecked.
GroupTotals GroupTotal(const VatFigures& figures, int firstCode, int lastCode) {
  GroupTotals totals;
  for (int code = firstCode; code <= lastCode; ++code) {
    const std::size_t index = static_cast<std::size_t>(code);
    totals.outputs += figures.outputs[index];
    totals.outputVat += figures.outputVat[index];
    totals.inputs += figures.inputs[index];
    totals.inputVat += figures.inputVat[index];
  }
  return totals;
}

ReportTotals ReportTotalsOf(const VatFigures& figures) {
  const GroupTotals trading = GroupTotal(figures, kFirstTradingCode, kLastTradingCode);
  const GroupTotals nonTrading = GroupTotal(figures, kFirstNonTradingCode, kLastNonTradingCode);
  ReportTotals totals;
  totals.totalOutputVat = trading.outputVat + nonTrading.outputVat;
  totals.totalInputVat = trading.inputVat + nonTrading.inputVat;
  totals.netDue = totals.totalOutputVat - totals.totalInputVat;
  totals.totalOutputs = trading.outputs + nonTrading.outputs;
  // Only the exempt code is taken out: with trading inputs of 1000 and non-trading inputs of 700,
  // of which 200 are exempt, the result is 700 - 200 + 1000 = 1500.
  totals.deductibleInputs = nonTrading.inputs - figures.inputs[kExemptCode] + trading.inputs;
  return totals;
}

int CalculateVatFigures(int startPage, int finishPage, VatFigures& figures, const VatEntryVisitor& visitor) {
  for (int code = 1; code <= kLastNonTradingCode; ++code) {
    const std::size_t index = static_cast<std::size_t>(code);
    figures.outputs[index] = 0;
    figures.outputVat[index] = 0;
    figures.inputs[index] = 0;
    figures.inputVat[index] = 0;
  }
  FigureScan scan(figures, visitor);
  int lastPage = startPage - 1;
  for (int account = 1; account <= kAccountCount; ++account) {
    // One object serves all pages of the account, so asking for the next page continues from the
    // records already read.
    AccountPages pages(account);
    int page = startPage;
    PageRecord record;
    while (page <= finishPage && pages.Locate(page, record)) {
      scan.SetPage(account, page);
      scan.WalkChain(Side::Outputs, record.firstReceipt, record.receiptTally);
      scan.WalkChain(Side::Inputs, record.firstPayment, record.paymentTally);
      ++page;
    }
    // The loop leaves `page` one past the last page walked: for a range of 3 to 6 and an account
    // ending at page 5, page is 6 and lastPage 5. The minimum matters for a reversed range: 5 to 3
    // gives 3, which is below startPage and ends the scan.
    lastPage = std::min(finishPage, page - 1);
    // An account without the first page of the range ends the scan.
    if (lastPage < startPage) break;
  }
  return lastPage;
}

std::string CodeLine(const VatFigures& figures, int code) {
  const std::size_t index = static_cast<std::size_t>(code);
  const std::string name = VatName(code);
  std::string number = std::to_string(code);
  std::string line = number + " " + name;
  // One digit, a blank and a ten-character name make exactly 12 columns; the resize holds that
  // width for any other name length.
  line.resize(12, ' ');
  line += "  " + Amount(figures.outputs[index]) + " " + Amount(figures.outputVat[index]) + " ";
  // The input side gets a blank before the digit, which puts the code in column 42, where the
  // right half of the headings and rules begins.
  if (number.size() < 2) number.insert(0, 1, ' ');
  line += number + " " + name + "  " + Amount(figures.inputs[index]) + " " + Amount(figures.inputVat[index]);
  // The rate's name is the file's text, whatever it holds.
  return PrintText(line);
}

std::string GroupTotalLine(const GroupTotals& totals) {
  const std::string label = "GROUP TOTAL   ";
  return label + Amount(totals.outputs) + " " + Amount(totals.outputVat) + "  " + label + Amount(totals.inputs) +
         " " + Amount(totals.inputVat);
}

void SetReportHeadings(int selection, int startPage, int lastPage) {
  auto& print = Print();
  print.HeadingCount = kHeadingLines;
  print.Headings[0] = "~C~" + ToUpper(TrimRight(TextOf(Shared().company.name)));
  print.Headings[1] = Shared().headings[3] + std::string(72, ' ');
  print.Headings[2] = "~C~VAT REPORT" + SignedNumber(selection);
  print.Headings[3] = "~C~(Pages" + SignedNumber(startPage) + " to" + SignedNumber(lastPage) + " in the cashbook)";
  print.Headings[4] = std::string(kLineWidth, '-');
  print.Headings[5] = "";
}

std::vector<std::string> ReportBodyLines(const VatFigures& figures) {
  const GroupTotals trading = GroupTotal(figures, kFirstTradingCode, kLastTradingCode);
  const GroupTotals nonTrading = GroupTotal(figures, kFirstNonTradingCode, kLastNonTradingCode);
  const ReportTotals totals = ReportTotalsOf(figures);
  std::vector<std::string> lines;
  lines.reserve(kReportBodyLines);
  lines.push_back("");
  lines.push_back(DoubleSpaces(13) + "~DN~TRADING INCOME~DF~" + DoubleSpaces(26) + "~DN~COST OF SALES~DF~");
  lines.push_back("");
  lines.push_back(kColumnHeadings);
  lines.push_back(kColumnSubheadings);
  lines.push_back(Rule());
  for (int code = kFirstTradingCode; code <= kLastTradingCode; ++code) lines.push_back(CodeLine(figures, code));
  lines.push_back(Rule());
  lines.push_back(GroupTotalLine(trading));
  lines.push_back(Rule());
  lines.push_back("");
  lines.push_back("");
  lines.push_back(DoubleSpaces(11) + "~DN~NON-TRADING INCOME~DF~" + DoubleSpaces(26) + "~DN~OVERHEADS~DF~");
  lines.push_back("");
  lines.push_back(kColumnHeadings);
  lines.push_back(kColumnSubheadings);
  lines.push_back(Rule());
  for (int code = kFirstNonTradingCode; code <= kLastNonTradingCode; ++code) lines.push_back(CodeLine(figures, code));
  lines.push_back(Rule());
  lines.push_back(GroupTotalLine(nonTrading));
  lines.push_back(Rule());
  lines.push_back("10 OUTSIDE THE SCOPE OF VAT");
  lines.push_back("");
  lines.push_back("");
  // Mark-up is wanted in these fixed texts, so they go to CentreHeading directly, unlike the code
  // lines, whose names come from the file.
  lines.push_back(CentreHeading("~C~LIABILITY"));
  lines.push_back(CentreHeading("~C~---------"));
  lines.push_back("");
  // The label part of each amount line is padded to 40 columns before the 12 of the amount. All of
  // them are therefore 52 wide, and centring leaves the amounts and rules in one column.
  lines.push_back(CentreHeading("~C~TOTAL OUTPUT VAT" + std::string(24, ' ') + Amount(totals.totalOutputVat)));
  lines.push_back(CentreHeading("~C~TOTAL INPUT VAT " + std::string(24, ' ') + Amount(totals.totalInputVat)));
  lines.push_back(CentreHeading("~C~" + std::string(40, ' ') + std::string(12, '-')));
  lines.push_back(
      CentreHeading("~C~NET DUE TO CUSTOMS AND EXCISE" + std::string(11, ' ') + Amount(totals.netDue)));
  lines.push_back(CentreHeading("~C~" + std::string(40, ' ') + std::string(12, '=')));
  lines.push_back("");
  lines.push_back(std::string(14, ' ') + "NOTE! UNLESS SUBJECT TO SPECIAL SCHEME CALCULATIONS.");
  lines.push_back("");
  lines.push_back("");
  lines.push_back(CentreHeading("~C~STATISTICS"));
  lines.push_back(CentreHeading("~C~----------"));
  lines.push_back("");
  lines.push_back(
      CentreHeading("~C~TOTAL OUTPUTS (INCLUDES EXEMPT)    " + std::string(5, ' ') + Amount(totals.totalOutputs)));
  lines.push_back(
      CentreHeading("~C~DEDUCTIBLE INPUTS (EXCLUDES EXEMPT)" + std::string(5, ' ') + Amount(totals.deductibleInputs)));
  return lines;
}

std::string VatReportCsv(const VatFigures& figures) {
  std::string csv = CsvLine({"Line", "VAT code", "Name", "Outputs", "Output VAT", "Inputs", "Input VAT", "Amount"});
  auto codeRows = [&](int first, int last) {
    for (int code = first; code <= last; ++code) {
      const std::size_t index = static_cast<std::size_t>(code);
      csv += CsvLine({"code", std::to_string(code), CsvText(VatName(code)), PoundsText(figures.outputs[index]),
                      PoundsText(figures.outputVat[index]), PoundsText(figures.inputs[index]),
                      PoundsText(figures.inputVat[index]), ""});
    }
    const GroupTotals group = GroupTotal(figures, first, last);
    csv += CsvLine({"group total", std::to_string(first) + "-" + std::to_string(last), "", PoundsText(group.outputs),
                    PoundsText(group.outputVat), PoundsText(group.inputs), PoundsText(group.inputVat), ""});
  };
  codeRows(kFirstTradingCode, kLastTradingCode);
  codeRows(kFirstNonTradingCode, kLastNonTradingCode);
  const ReportTotals totals = ReportTotalsOf(figures);
  const std::pair<const char*, std::int64_t> lines[] = {
      {"total output VAT", totals.totalOutputVat},   {"total input VAT", totals.totalInputVat},
      {"net due", totals.netDue},                    {"total outputs (includes exempt)", totals.totalOutputs},
      {"deductible inputs (excludes exempt)", totals.deductibleInputs},
  };
  for (const auto& [label, amount] : lines) csv += CsvLine({label, "", "", "", "", "", "", PoundsText(amount)});
  return csv;
}

void RunVatReport(int selection, int startPage, int finishPage, VatFigures& figures) {
  ShowMessage("Calculating VAT figures - Please Wait ....");
  const int lastPage = CalculateVatFigures(startPage, finishPage, figures);
  // Nothing has been set in the print run at this point, so leaving here needs no clean-up; the
  // key press keeps the message on the screen.
  if (lastPage < startPage) {
    ShowMessage("No VAT figures for specified pages~B~ - Press any key");
    GetKey();
    return;
  }

  ShowMessage("Printing VAT report - Please Wait ....");
  SetReportHeadings(selection, startPage, lastPage);
  // The output must be known before ReportBodyLines is called below, since centring and
  // double-width spacing depend on it.
  ChoosePrintOutput();
  BeginPrintRun();
  for (std::string& line : ReportBodyLines(figures)) PrintLine(line);
  EndPrintRun();
}

}  // namespace cashbook::vatwork
