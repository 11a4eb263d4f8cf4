// The VAT report screen: the thirteen stored report selections of the VAT
// control file "VATCONT" (each a range of cashbook pages), their
// amendment, the choice of the current selection (kept in the company
// record) and the printing of the report for it.
#pragma once

#include <array>
#include <string>

#include "common/records.h"

namespace cashbook::vatwork {

constexpr int kSelectionCount = 13;

// Selections 1 to 13; entry 0 is not used.
using SelectionTable = std::array<VatControlRecord, kSelectionCount + 1>;

// Reads records 1 to 13 of the company's VAT control file into the table
// (a record whose read check fails keeps its value in memory; a record
// beyond the end of the file reads as zeros).  The file is created when it
// does not exist and is open only while it is read.
void ReadSelections(SelectionTable& selections);
// Writes selections 1 to 13 as records 1 to 13.
void WriteSelections(const SelectionTable& selections);

// The screen line of selection n: n in two columns, " │ ", the starting
// page, " to ", the finishing page, each page as three digits.
std::string SelectionLine(int selection, const VatControlRecord& record);

// The page range the report prints for the current selection; a current
// selection outside 1 to 13 has no pages (start 1, finish 0).
struct PageRange {
  int start = 1;
  int finish = 0;
};
PageRange SelectedRange(const SelectionTable& selections, int current);

// The whole screen: runs until Escape, then saves the selections and the
// company record when an amendment pass ran.
void RunVatReportScreen();

}  // namespace cashbook::vatwork
