// The VAT return's nine boxes for a VAT report selection, computed from
// the same figures as the VAT report (so Box 1 - Box 4 is always the
// report's net due), the body of a Making Tax Digital submission as JSON,
// and the audit trail: every record behind the boxes as CSV.
//
// Which box a VAT code feeds is a setting per code 1 to 9, its kind, kept
// in the first unused byte (offset 15) of its VAT rate record; a blank or
// NUL byte means the default.  Code 10 is always outside the scope.
//
//   S standard   R reduced   Z zero   E exempt    all count in Boxes 6/7
//   O outside the scope: its net amounts stay out of Boxes 6 and 7
//   A acquisition: input VAT also in Box 2, inputs also in Box 9
//   D dispatch of goods: outputs also in Box 8
//
// Boxes 1 and 4 are the report's total output and input VAT (codes 1 to
// 9); Box 3 = Box 1 + Box 2; Box 5 = Box 3 - Box 4, to pay when above
// zero, to reclaim below it, neither when it is 0.00.  Boxes 6 to 9 are
// whole pounds, the pence dropped (towards zero).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "programs/vatwork/vat_report.h"

namespace cashbook::vatreturn {

constexpr int kVatKindOffset = 15;  // in the VAT rate record
constexpr const char* kVatKinds = "SRZEOAD";

// The kind of VAT code 1 to 10 from the VAT rate table: its setting, or
// the default (9 exempt, 10 outside the scope, a rate of 0 exempt when the
// name begins with "Exempt" and zero otherwise, a rate below the highest of
// codes 1 to 8 reduced, otherwise standard).
char VatKind(int code);
// Whether the code's kind was set (not the default).
bool VatKindSet(int code);
// Sets the kind of code 1 to 9 in the VAT rate table (not yet saved);
// ' ' goes back to the default.
void SetVatKind(int code, char kind);
std::string VatKindName(char kind);

struct NineBoxes {
  std::int64_t box1 = 0, box2 = 0, box3 = 0, box4 = 0, box5 = 0;  // pence
  std::int64_t box6 = 0, box7 = 0, box8 = 0, box9 = 0;            // whole pounds
  bool toPay() const { return box5 > 0; }
  bool toReclaim() const { return box5 < 0; }
};

// The boxes from the VAT report's figures and the VAT rate table's kinds.
NineBoxes ComputeNineBoxes(const vatwork::VatFigures& figures);

// One record of the audit trail with what it adds to each box (pence).
struct AuditRow {
  vatwork::VatEntryRecord where;
  TranRecord entry;   // the entry on the chain (a split entry's head)
  TranRecord record;  // the record itself (the entry or an analysis line)
  char kind = 'S';
  std::int64_t net = 0;
  std::array<std::int64_t, 10> boxes{};  // [n] for Box n; only 1, 2, 4, 6 to 9
};

struct VatReturn {
  int selection = 0;
  int startPage = 0;
  int lastPage = 0;  // below startPage: no figures
  vatwork::VatFigures figures;
  NineBoxes boxes;
  std::vector<AuditRow> audit;  // records of codes 1 to 9, as added
};

// Calculates the return for a page range (the VAT report's scan).
VatReturn CalculateVatReturn(int selection, int startPage, int finishPage);

// HMRC's period key: four characters, capital letters, digits or "#".
bool ValidPeriodKey(const std::string& key);

// The submission body, fields in HMRC's order:
// {"periodKey":..., "vatDueSales":..., ... "finalised":true}.
std::string SubmissionJson(const NineBoxes& boxes, const std::string& periodKey);

// The audit trail: a heading row, then one row per record.
std::string AuditCsv(const VatReturn& vatReturn);

// The printed return: headings and body lines for a print run, ending
// with the periods returned (common/vat_filed.h) when there are any.
void SetReturnHeadings(const VatReturn& vatReturn);
std::vector<std::string> ReturnBodyLines(const VatReturn& vatReturn);

// The box texts of the screen and the print, Box 1 to 9.
const std::array<const char*, 9>& BoxLabels();
// The text of Box n for these boxes: Box 5 says "to reclaim" when the
// money comes back.
std::string BoxLabel(const NineBoxes& boxes, int box);
// What follows Box 5's amount: "  TO PAY", "  TO RECLAIM", or nothing for
// 0.00, which is neither.
const char* Box5Direction(const NineBoxes& boxes);
// An amount of Box n as shown: pence with two decimals for Boxes 1 to 5
// (Box 5 without its sign), whole pounds for 6 to 9.
std::string BoxAmount(const NineBoxes& boxes, int box, int width);

}  // namespace cashbook::vatreturn
