// NOMREPT: the nominal report.  Shows the group totals and results of the
// company's nominal accounts and prints the full report on P.  Started by
// the main menu; chains back to it.
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "programs/nomrept/nominal_report.h"
#include "services/chain.h"
#include "services/help_screen.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

constexpr int kAmountWidth = 14;

std::string Amount(std::int64_t pence) { return MoneyTextReal(static_cast<double>(pence), kAmountWidth); }

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

// One line of the summary box: a label and two amounts.
void SummaryLine(int row, const std::string& label, std::int64_t total, std::int64_t vat) {
  PrintAt(row, 12, Padded(label, 28) + Amount(total) + "  " + Amount(vat));
}

void ShowSummary(const nomrept::NominalReport& report) {
  ClearWindow(5, 1, 23, 80, 0);
  ShadowBox(6, 9, 15, 60, 2);
  SetColour("q");
  PrintAt(7, 12, Padded("GROUP", 28) + " ACCOUNT TOTAL       VAT TOTAL");
  int row = 8;
  for (const nomrept::NominalGroup& group : report.groups) {
    if (group.code == "  " && !group.inUse) continue;
    SummaryLine(row++, group.code + "  " + group.title, group.amounts.total, group.amounts.vat);
  }
  PrintAt(row++, 12, std::string(58, '\xC4'));
  SummaryLine(row++, "TRADING RESULT", report.tradingResult.total, report.tradingResult.vat);
  SummaryLine(row++, "NON-TRADING RESULT", report.nonTradingResult.total, report.nonTradingResult.vat);
  SummaryLine(row++, "INCOME LESS EXPENDITURE", report.incomeLessExpenditure.total, report.incomeLessExpenditure.vat);
  PrintAt(row++, 12, std::string(58, '\xC4'));
  PrintAt(row, 12, Padded("BANK AND CASH BALANCES", 28) + Amount(report.balanceTotal));
}

void RunNominalReportScreen() {
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame("NOMINAL REPORT");
  ShowMessage("Reading the nominal accounts ....");
  nomrept::NominalReport report = nomrept::BuildNominalReport();
  ShowSummary(report);
  for (;;) {
    ShowMessage("Press [P] to print the nominal report, [F1] for help or [ESC] to return");
    std::string key = GetKey();
    if (key == key::kEscape) return;
    if (key == key::kF1) {
      ShowHelpScreen("NOMREPT.HLP");
      continue;
    }
    if (key == "p" || key == "P") {
      ShowMessage("Printing the nominal report - Please Wait ....");
      nomrept::PrintNominalReport(report);
    }
  }
}

}  // namespace

void NomreptMain() {
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings();
  LoadPrinterDriver();
  // The report only reads: a missing file is named, not made.
  const std::vector<std::string> faults = RequiredFileFaults();
  if (!faults.empty()) {
    ShowMessage(faults.front() + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  OpenDataFilesForReading();
  LoadNominalTable();
  RunNominalReportScreen();
  ReturnToMenu();
}

}  // namespace cashbook
