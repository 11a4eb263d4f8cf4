// The programs installed in this package.  A program missing from this
// table fails to start when chained to (the diskette prompt appears).
#include <map>
#include <string>

#include "common/shared_state.h"
#include "programs/cashbook/runner.h"

namespace cashbook {

void CashbookMenuMain();
void BkverifyMain();
void StmtimportMain();
void NomhistMain();
void YearendMain();
void NomeditMain();
void VatworkMain();
void SetuppgmMain();
void TxentryMain();
void NomreptMain();
void VatreturnMain();
void MtdMain();

namespace {

// BKVERIFY is started by the main menu with a function code: "9" is the
// bank statement import, a program of its own; the other codes are the
// integrity check ("1") and the reconciliation ("7").
void BkverifyOrImportMain() {
  if (Shared().functionCode == "9") StmtimportMain();
  BkverifyMain();
}

const std::map<std::string, ProgramMain>& Programs() {
  static const std::map<std::string, ProgramMain> programs = {
      {"CASHBOOK", &CashbookMenuMain},
      {"BKVERIFY", &BkverifyOrImportMain},
      {"NOMHIST", &NomhistMain},
      {"YEAREND", &YearendMain},
      {"NOMEDIT", &NomeditMain},
      {"VATWORK", &VatworkMain},
      {"SETUPPGM", &SetuppgmMain},
      {"TXENTRY", &TxentryMain},
      {"NOMREPT", &NomreptMain},
      {"VATRETN", &VatreturnMain},
      {"MTD", &MtdMain},
  };
  return programs;
}

}  // namespace

ProgramMain FindProgram(const std::string& name) {
  const auto& programs = Programs();
  const auto found = programs.find(name);
  return found == programs.end() ? nullptr : found->second;
}

}  // namespace cashbook
