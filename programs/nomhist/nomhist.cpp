// NOMHIST: finds every entry analysed to a nominal account (chosen by
// number, by code or by a code pattern) on chosen pages of the bank and
// cash accounts, and prints the nominal history report.  Started by the
// main menu; chains back to it.
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "programs/nomhist/search_screen.h"
#include "services/chain.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

void NomhistMain() {
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  // Exit key 1 is Escape; the fields enable it with SetExitKeys.
  SetExitKey(1, key::kEscape);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings();
  LoadPrinterDriver();
  LoadCalendarNames();
  ClearWindow(5, 1, 23, 80, 0);
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  // The search only reads the books (its settings go into the company
  // record): a missing file is named, not made.
  const std::vector<std::string> faults = RequiredFileFaults();
  if (!faults.empty()) {
    ShowMessage(faults.front() + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  OpenDataFilesForReading(ControlFileAccess::ReadWrite);
  LoadNominalTable();
  LoadVatTable();
  SetColour("o");

  nomhist::RunSearchScreen();
  ReturnToMenu();
}

}  // namespace cashbook
