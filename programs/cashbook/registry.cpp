// The programs installed in this package.  A program missing from this
// table fails to start when chained to (the diskette prompt appears).
#include <map>
#include <string>

#include "programs/cashbook/runner.h"

namespace cashbook {

void CashbookMenuMain();
void BkverifyMain();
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

const std::map<std::string, ProgramMain>& Programs() {
  static const std::map<std::string, ProgramMain> programs = {
      {"CASHBOOK", &CashbookMenuMain},
      {"BKVERIFY", &BkverifyMain},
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
