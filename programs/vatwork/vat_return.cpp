/*
 * Turns the scanned VAT entries of a page range into the nine boxes of a return, then renders the
 * result as JSON, CSV and printed lines. CalculateVatReturn runs the report's scan once, and that
 * scan fills both the figures and the audit rows; ComputeNineBoxes then derives the boxes from the
 * figures. VatKind is the shared rule for which net amounts feed which box, and it reads the VAT
 * rate table in Shared(), so that table must be loaded first and a return must be recalculated
 * after a kind changes. The rendering functions work from the finished VatReturn or its boxes.
 */
#include "programs/vatwork/vat_return.h"

#include <nlohmann/json.hpp>

#include "common/cashbook_routines.h"
#include "common/company_details.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/vat_filed.h"
#include "services/csv.h"
#include "services/print_run.h"
#include "toolkit/text.h"

namespace cashbook::vatreturn {
namespace {

constexpr int kLastKindCode = 9;  // code 10 is always outside the scope

// Box n is at index n - 1. The print pads a label to 40 characters and the screen to 38, and
// Padded never cuts, so a label longer than 38 would push its amount out of the column.
const std::array<const char*, 9> kBoxLabels = {
    "VAT due on sales and other outputs",
    "VAT due on acquisitions of goods",
    "Total VAT due (Box 1 + Box 2)",
    "VAT reclaimed on purchases and inputs",
    "Net VAT to pay (Box 3 - Box 4)",
    "Sales and all other outputs ex VAT",
    "Purchases and all other inputs ex VAT",
    "Supplies of goods ex VAT (dispatches)",
    "Acquisitions of goods ex VAT",
};

std::int64_t WholePounds(std::int64_t pence) { return pence / 100; }  // towards zero

// Used for the JSON amounts only, once all adding and subtracting has been done in whole pence:
// 12345 becomes 123.45.
double Pounds(std::int64_t pence) { return static_cast<double>(pence) / 100.0; }

// The blank before a number that is not negative is the separator: the headings join it straight
// onto "VAT RETURN" or "(Pages".
std::string SignedNumber(int value) { return (value >= 0 ? " " : "") + std::to_string(value); }

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// Gives ' ' for any byte that is not one of the kind letters, so unexpected file contents fall
// back to the default kind. The code is not checked here; callers must have limited it to 1 to 9.
char StoredKind(int code) {
  const char kind = Shared().vatTable[static_cast<std::size_t>(code)].unused[kVatKindOffset - 15];
  return kind != '\0' && std::string(kVatKinds).find(kind) != std::string::npos ? kind : ' ';
}

}  // namespace

char VatKind(int code) {
  // Codes 0 and 10 end here, before the table is read, so a byte stored for them has no effect.
  if (code < 1 || code > kLastKindCode) return 'O';
  const char stored = StoredKind(code);
  if (stored != ' ') return stored;
  if (code == vatwork::kExemptCode) return 'E';
  const auto& table = Shared().vatTable;
  const int rate = table[static_cast<std::size_t>(code)].rate;
  if (rate == 0) {
    // Exempt and zero-rated codes count alike in every box; the name tells
    // the audit trail which one a code is.
    const std::string name = ToUpper(TrimRight(TextOf(table[static_cast<std::size_t>(code)].name)));
    return name.rfind("EXEMPT", 0) == 0 ? 'E' : 'Z';
  }
  // The default depends on the other codes: if the highest rate among codes 1 to 8 is 20, a code
  // at 5 is reduced and each code at 20 is standard. Raising one rate can therefore turn another
  // code's default from standard to reduced.
  int highest = 0;
  for (int other = 1; other <= 8; ++other) highest = std::max<int>(highest, table[static_cast<std::size_t>(other)].rate);
  return rate < highest ? 'R' : 'S';
}

// A stored letter counts as set even when it equals the default, and such a code then keeps its
// kind when rates change.
bool VatKindSet(int code) { return code >= 1 && code <= kLastKindCode && StoredKind(code) != ' '; }

// Any character outside kVatKinds, lower-case letters included, is stored as a blank and so
// restores the default. A code outside 1 to 9 is ignored.
void SetVatKind(int code, char kind) {
  if (code < 1 || code > kLastKindCode) return;
  Shared().vatTable[static_cast<std::size_t>(code)].unused[kVatKindOffset - 15] =
      std::string(kVatKinds).find(kind) != std::string::npos ? kind : ' ';
}

std::string VatKindName(char kind) {
  switch (kind) {
    case 'S': return "standard";
    case 'R': return "reduced";
    case 'Z': return "zero";
    case 'E': return "exempt";
    case 'O': return "outside the scope";
    case 'A': return "acquisition";
    case 'D': return "dispatch of goods";
  }
  return "";
}

// The kinds decide the net boxes and Box 2, while Boxes 1 and 4 take the report's totals whatever
// the kind, so VAT on an outside-the-scope code still counts there. Acquisition VAT is in both Box
// 2 and Box 4 and cancels out in Box 5. With output VAT 10000, acquisition VAT 2000 and other
// input VAT 3000 pence, Box 3 is 12000, Box 4 is 5000 and Box 5 is 7000.
NineBoxes ComputeNineBoxes(const vatwork::VatFigures& figures) {
  const vatwork::ReportTotals totals = vatwork::ReportTotalsOf(figures);
  NineBoxes boxes;
  std::int64_t outputs = 0;
  std::int64_t inputs = 0;
  std::int64_t dispatches = 0;
  std::int64_t acquisitions = 0;
  for (int code = 1; code <= kLastKindCode; ++code) {
    const std::size_t index = static_cast<std::size_t>(code);
    const char kind = VatKind(code);
    // An acquisition also goes on to the sums below, so its net amount is in Box 7 as well as Box
    // 9; a dispatch is likewise in Box 6 and Box 8.
    if (kind == 'A') {
      boxes.box2 += figures.inputVat[index];
      acquisitions += figures.inputs[index];
    }
    if (kind == 'D') dispatches += figures.outputs[index];
    if (kind == 'O') continue;
    outputs += figures.outputs[index];
    inputs += figures.inputs[index];
  }
  boxes.box1 = totals.totalOutputVat;
  boxes.box3 = boxes.box1 + boxes.box2;
  boxes.box4 = totals.totalInputVat;
  boxes.box5 = boxes.box3 - boxes.box4;
  // Pence are dropped once, from the sum over all codes. Two codes of 150 pence each give 3
  // pounds; dropping them per code would give 2.
  boxes.box6 = WholePounds(outputs);
  boxes.box7 = WholePounds(inputs);
  boxes.box8 = WholePounds(dispatches);
  boxes.box9 = WholePounds(acquisitions);
  return boxes;
}

VatReturn CalculateVatReturn(int selection, int startPage, int finishPage) {
  VatReturn result;
  result.selection = selection;
  result.startPage = startPage;
  result.lastPage = vatwork::CalculateVatFigures(
      startPage, finishPage, result.figures, [&result](const vatwork::VatEntryRecord& where) {
        const int code = where.record->vatCode;
        // Codes 0 and 10 are in the figure tables but in none of the totals, so a row for them
        // would have no box to explain.
        if (code < 1 || code > kLastKindCode) return;
        AuditRow row;
        row.where = where;
        row.entry = *where.entry;
        row.record = *where.record;
        // The row has its own copies by now, so the scan's pointers are not kept; readers of the
        // audit trail must use row.entry and row.record.
        row.where.entry = nullptr;
        row.where.record = nullptr;
        row.kind = VatKind(code);
        // Widened before subtracting, so the difference is taken in 64 bits: gross 12000 less VAT
        // 2000 gives net 10000.
        row.net = static_cast<std::int64_t>(row.record.gross) - row.record.vat;
        // These cases mirror ComputeNineBoxes record by record and must change with it, or the
        // audit trail no longer adds up to the boxes. Boxes 3 and 5 stay 0 in a row because they
        // are derived from the others.
        if (where.receipt) {
          row.boxes[1] = row.record.vat;
          if (row.kind != 'O') row.boxes[6] = row.net;
          if (row.kind == 'D') row.boxes[8] = row.net;
        } else {
          row.boxes[4] = row.record.vat;
          if (row.kind != 'O') row.boxes[7] = row.net;
          if (row.kind == 'A') {
            row.boxes[2] = row.record.vat;
            row.boxes[9] = row.net;
          }
        }
        result.audit.push_back(row);
      });
  // Must follow the scan, which is what fills the figures.
  result.boxes = ComputeNineBoxes(result.figures);
  return result;
}

bool ValidPeriodKey(const std::string& key) {
  if (key.size() != 4) return false;
  for (char c : key) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '#')) return false;
  }
  return true;
}

std::string SubmissionJson(const NineBoxes& boxes, const std::string& periodKey) {
  // The ordered type keeps the fields as inserted; the plain json type would sort them by name.
  nlohmann::ordered_json body;
  body["periodKey"] = periodKey;
  body["vatDueSales"] = Pounds(boxes.box1);
  body["vatDueAcquisitions"] = Pounds(boxes.box2);
  body["totalVatDue"] = Pounds(boxes.box3);
  body["vatReclaimedCurrPeriod"] = Pounds(boxes.box4);
  // Sent without its sign: -2550 pence becomes 25.5. Whether it is to pay or to reclaim shows only
  // from comparing totalVatDue with vatReclaimedCurrPeriod.
  body["netVatDue"] = Pounds(boxes.box5 < 0 ? -boxes.box5 : boxes.box5);
  body["totalValueSalesExVAT"] = boxes.box6;
  body["totalValuePurchasesExVAT"] = boxes.box7;
  body["totalValueGoodsSuppliedExVAT"] = boxes.box8;
  body["totalAcquisitionsExVAT"] = boxes.box9;
  body["finalised"] = true;
  return body.dump(2) + "\n";
}

// The fields of a row are matched to the heading by position alone: sixteen descriptive columns,
// then seven boxes. For a split entry, the transaction number, date and reference come from the
// head, and the payee, comment, nominal and amounts from the analysis line.
std::string AuditCsv(const VatReturn& vatReturn) {
  std::string csv = CsvLine({"Account", "Account name", "Page", "Transaction", "Record", "Date", "Payee or source",
                             "Reference", "Comment", "Side", "Nominal", "VAT code", "VAT kind", "Gross", "VAT", "Net",
                             "Box 1", "Box 2", "Box 4", "Box 6", "Box 7", "Box 8", "Box 9"});
  const auto& shared = Shared();
  for (const AuditRow& row : vatReturn.audit) {
    const int nominal = row.record.nominalAccount;
    // A nominal number outside the table leaves the column empty instead of indexing past its
    // ends.
    const std::string code = nominal >= 1 && nominal <= kNominalCount
                                 ? CsvText(TextOf(shared.nominalTable[static_cast<std::size_t>(nominal)].code))
                                 : "";
    CsvRow fields = {std::to_string(row.where.account),
                     CsvText(TextOf(shared.accounts[static_cast<std::size_t>(row.where.account)].name)),
                     std::to_string(row.where.page),
                     CsvText(TextOf(row.entry.transactionNumber)),
                     std::to_string(row.where.recordNumber),
                     SlashedDateText(row.entry.date),
                     CsvText(TextOf(row.record.payee)),
                     CsvText(TextOf(row.entry.reference)),
                     CsvText(TextOf(row.record.comment)),
                     row.where.receipt ? "receipt" : "payment",
                     code,
                     std::to_string(row.record.vatCode),
                     VatKindName(row.kind),
                     PoundsText(row.record.gross),
                     PoundsText(row.record.vat),
                     PoundsText(row.net)};
    const bool receipt = row.where.receipt;
    // A box the record does not feed is left blank, which keeps it apart from one it feeds with a
    // zero amount. The conditions below repeat those of CalculateVatReturn, and the calls must
    // stay in heading order.
    auto box = [&](int n, bool feeds) { fields.push_back(feeds ? PoundsText(row.boxes[n]) : ""); };
    box(1, receipt);
    box(2, !receipt && row.kind == 'A');
    box(4, !receipt);
    box(6, receipt && row.kind != 'O');
    box(7, !receipt && row.kind != 'O');
    box(8, receipt && row.kind == 'D');
    box(9, !receipt && row.kind == 'A');
    csv += CsvLine(fields);
  }
  return csv;
}

const std::array<const char*, 9>& BoxLabels() { return kBoxLabels; }

std::string BoxLabel(const NineBoxes& boxes, int box) {
  if (box == 5 && boxes.toReclaim()) return "Net VAT to reclaim (Box 3 - Box 4)";
  return kBoxLabels[static_cast<std::size_t>(box - 1)];
}

const char* Box5Direction(const NineBoxes& boxes) {
  if (boxes.toPay()) return "  TO PAY";
  if (boxes.toReclaim()) return "  TO RECLAIM";
  return "";
}

// The box must be 1 to 9. The leading 0 lets pence be indexed by box number, while pounds starts
// at Box 6, so Box 7 is pounds[1]. A whole-pound figure wider than the width is not cut.
std::string BoxAmount(const NineBoxes& boxes, int box, int width) {
  const std::int64_t pence[] = {0, boxes.box1, boxes.box2, boxes.box3, boxes.box4,
                                boxes.box5 < 0 ? -boxes.box5 : boxes.box5};
  if (box >= 1 && box <= 5) return MoneyTextReal(static_cast<double>(pence[box]), width);
  const std::int64_t pounds[] = {boxes.box6, boxes.box7, boxes.box8, boxes.box9};
  std::string text = std::to_string(pounds[box - 6]);
  if (static_cast<int>(text.size()) < width) text.insert(0, static_cast<std::size_t>(width) - text.size(), ' ');
  return text;
}

void SetReturnHeadings(const VatReturn& vatReturn) {
  auto& print = Print();
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  // The count must match the entries set below it. The page range shown ends at the last page the
  // scan reached, which may be below the finish page asked for.
  print.HeadingCount = 7;
  print.Headings[0] = "~C~" + ToUpper(TrimRight(TextOf(Shared().company.name)));
  print.Headings[1] = Shared().headings[3] + std::string(72, ' ');
  print.Headings[2] = "~C~VAT RETURN" + SignedNumber(vatReturn.selection);
  print.Headings[3] = "~C~(Pages" + SignedNumber(vatReturn.startPage) + " to" + SignedNumber(vatReturn.lastPage) +
                      " in the cashbook)";
  print.Headings[4] = details.vatNumber.empty() ? "~C~VAT REGISTRATION NUMBER NOT RECORDED"
                                                : "~C~VAT REGISTRATION NUMBER " + details.vatNumber;
  print.Headings[5] = std::string(80, '-');
  print.Headings[6] = "";
}

// Call this after the print output is chosen, as the centred lines are built here.
std::vector<std::string> ReturnBodyLines(const VatReturn& vatReturn) {
  const NineBoxes& boxes = vatReturn.boxes;
  std::vector<std::string> lines;
  lines.push_back("");
  for (int box = 1; box <= 9; ++box) {
    std::string line =
        "  BOX " + std::to_string(box) + "   " + Padded(BoxLabel(boxes, box), 40) + BoxAmount(boxes, box, 14);
    if (box == 5) line += Box5Direction(boxes);
    lines.push_back(line);
    if (box == 5) lines.push_back("");
  }
  lines.push_back("");
  lines.push_back("  Boxes 1 to 5 in pounds and pence; Boxes 6 to 9 in whole pounds, pence dropped.");
  lines.push_back("  Box 1 less Box 4 is the VAT report's net due to Customs and Excise.");
  lines.push_back("");
  lines.push_back("");
  lines.push_back(CentreHeading("~C~VAT CODES"));
  lines.push_back(CentreHeading("~C~---------"));
  lines.push_back("");
  lines.push_back("  CODE  NAME        KIND                     OUTPUTS      INPUTS");
  for (int code = 1; code <= 10; ++code) {
    const std::size_t index = static_cast<std::size_t>(code);
    std::string number = std::to_string(code);
    if (number.size() < 2) number.insert(0, " ");
    const char kind = VatKind(code);
    std::string line = "   " + number + "   " + TextOf(Shared().vatTable[index].name) + "  " +
                       Padded(VatKindName(kind) + (VatKindSet(code) || code > kLastKindCode ? "" : " (default)"), 22);
    // Code 10 is listed for its name and kind only: its table entries belong to no total, so no
    // amounts are shown.
    if (code <= kLastKindCode) {
      line += MoneyTextReal(static_cast<double>(vatReturn.figures.outputs[index]), 12) +
              MoneyTextReal(static_cast<double>(vatReturn.figures.inputs[index]), 12);
    }
    // The rate's name is the file's text, whatever it holds.
    lines.push_back(PrintText(line));
  }
  // The periods already returned, whose pages take no change unasked.
  for (const std::string& line : FiledPeriodLines(LoadFiledVatPeriods())) {
    // The section heading is recognised by its exact text; if FiledPeriodLines words it
    // differently, it prints as an ordinary indented line without the underline.
    if (line.empty()) {
      lines.push_back("");
    } else if (line == "PERIODS RETURNED") {
      lines.push_back(CentreHeading("~C~PERIODS RETURNED"));
      lines.push_back(CentreHeading("~C~----------------"));
      lines.push_back("");
    } else {
      lines.push_back("  " + line);
    }
  }
  return lines;
}

}  // namespace cashbook::vatreturn
