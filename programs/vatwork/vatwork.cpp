// VATWORK: VAT rate maintenance (function code "2") and the VAT report
// (any other function code).  Started by the main menu; chains back to it.
#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "programs/vatwork/vat_rates.h"
#include "programs/vatwork/vat_selections.h"
#include "services/chain.h"
#include "services/print_run.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

void VatworkMain() {
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings();
  LoadPrinterDriver();
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  OpenDataFiles();
  LoadVatTable();
  SetColour("o");
  // Exit key 1 is Escape; the fields enable it with SetExitKeys.
  SetExitKey(1, key::kEscape);

  if (shared.functionCode == "2") {
    vatwork::RunVatRateMaintenance();
  } else {
    vatwork::RunVatReportScreen();
  }
  ReturnToMenu();
}

}  // namespace cashbook
