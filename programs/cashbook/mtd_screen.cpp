// MTD: the Making Tax Digital screen of a company (main menu entry M).
// Shows whether the company is signed in to HMRC, signs it in, lists its
// VAT obligations and sends a VAT return with the steps of the VAT return
// screen (programs/vatwork/mtd_vat_screen.h).  Started by the main menu;
// chains back.
#include <memory>
#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "programs/vatwork/mtd_vat.h"
#include "programs/vatwork/mtd_vat_screen.h"
#include "programs/vatwork/vat_selections.h"
#include "services/chain.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

// The box of the VAT screens, shared with them.
using mtdvat::AreaLine;
using mtdvat::ClearArea;
using mtdvat::kColumn;
using mtdvat::kFirstRow;
using mtdvat::kLastRow;
using mtdvat::kWidth;

// "Signed in", or why the company's connection cannot be opened (the
// command to run when it never signed in).
std::string SignInState() {
  std::unique_ptr<mtd::Connection> connection;
  const Status opened = mtdvat::ScreenConnectionSettings().open(mtdvat::CompanyConnectionOptions(), connection);
  return opened ? "Signed in" : opened.text();
}

void ShowState(const std::string& signIn) {
  ClearArea();
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  AreaLine(kFirstRow, "Company                 : " + TrimRight(TextOf(Shared().company.name)));
  AreaLine(kFirstRow + 1,
           "VAT registration number : " + (details.vatNumber.empty() ? std::string("not recorded") : details.vatNumber));
  const std::string label = "HMRC sign-in            : ";
  const std::vector<std::string> state = WrapText(signIn, static_cast<int>(kWidth - label.size()));
  int row = kFirstRow + 2;
  for (std::size_t i = 0; i < state.size() && i < 3; ++i) {
    AreaLine(row++, (i == 0 ? label : std::string(label.size(), ' ')) + state[i]);
  }
  row = kFirstRow + 6;
  PrintAt(row++, kColumn, "~r~I~q~     Sign in to HMRC for this company");
  PrintAt(row++, kColumn, "~r~O~q~     VAT obligations: HMRC's periods of the financial year");
  PrintAt(row++, kColumn, "~r~V~q~     Send a VAT return to HMRC");
  PrintAt(row++, kColumn, "~r~ESC~q~   Back to the main menu");
}

// Signs the company in; the addresses and what to do are shown in the box
// as the sign-in gives them (the last lines when there are many).
void SignIn() {
  ClearArea();
  std::vector<std::string> lines;
  const auto show = [&lines](const std::string& text) {
    for (const std::string& line : WrapText(text, static_cast<int>(kWidth))) lines.push_back(line);
    const std::size_t room = kLastRow - kFirstRow + 1;
    const std::size_t first = lines.size() > room ? lines.size() - room : 0;
    SetColour("q");
    for (std::size_t i = 0; i < room; ++i) {
      AreaLine(kFirstRow + static_cast<int>(i), first + i < lines.size() ? lines[first + i] : "");
    }
  };
  ShowMessage("Signing in to HMRC: follow the address shown - ESC gives up");
  mtd::ConnectionOptions options = mtdvat::CompanyConnectionOptions();
  // Between short waits for the browser's answer a key is awaited for a
  // second: Escape gives the sign-in up, other keys are passed over.
  options.keepWaiting = [] {
    const std::int16_t timeout = Keyboard().KeyTimeout;
    Keyboard().KeyTimeout = 1;
    const std::string pressed = GetKey();
    Keyboard().KeyTimeout = timeout;
    return pressed != key::kEscape;
  };
  const Status signedIn = mtdvat::ScreenConnectionSettings().signIn(options, show);
  if (!signedIn) {
    ShowNotice("Not signed in: " + signedIn.text(), " - Press any key~B~");
    return;
  }
  ShowMessage("Signed in to HMRC - Press any key");
  GetKey();
}

// Asks for the VAT report selection to send, the company's current one
// offered; 0 on Escape.
int AskSelection() {
  SetExitKeys("YNNNNNNNNNNN");
  int current = Shared().company.vatReportSelection;
  if (current < 1 || current > vatwork::kSelectionCount) current = 1;
  const std::string prompt = "Enter the VAT report selection to send, 1 to 13 :";
  std::string value = std::to_string(current);
  bool refused = false;
  for (;;) {
    if (!refused) {
      std::string line = prompt;
      line.resize(74, ' ');
      ShowMessage(line);
    }
    EditInteger(25, static_cast<int>(prompt.size()) + 2, 2, value, 0);
    if (Editor().ExitKeyIndex != 0) return 0;
    const int chosen = value.empty() ? 0 : std::stoi(value);
    if (chosen >= 1 && chosen <= vatwork::kSelectionCount) return chosen;
    std::string reason = "Number is out of range : 1 to 13 only";
    reason.resize(74, ' ');
    ShowMessage(reason + "~B~");
    refused = true;
  }
}

void RunMtdScreen() {
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
  SetExitKey(1, key::kEscape);
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame("MAKING TAX DIGITAL");
  ShadowBox(6, 3, 14, 72, 2);
  ShowMessage("Looking for the company's sign-in - Please Wait ....");
  std::string signIn = SignInState();
  for (;;) {
    ShowState(signIn);
    ShowMessage("I Sign in  O Obligations  V Send a VAT return  F1 Help  ESC Return");
    const std::string key = GetKey();
    if (key == key::kEscape) return;
    const char letter = key.size() == 1 ? static_cast<char>(std::toupper(static_cast<unsigned char>(key[0]))) : 0;
    if (key == key::kF1) {
      ShowHelpScreen("MTD.HLP");
    } else if (letter == 'I') {
      SignIn();
      signIn = SignInState();
    } else if (letter == 'O') {
      mtdvat::ShowObligationsOnScreen();
    } else if (letter == 'V') {
      if (const int selection = AskSelection(); selection != 0) mtdvat::SubmitReturnOnScreen(selection);
    } else {
      Beep();
    }
  }
}

}  // namespace

void MtdMain() {
  auto& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  ApplyMenuSettings();
  OpenDataFiles();
  LoadNominalTable();
  LoadVatTable();
  RunMtdScreen();
  ReturnToMenu();
}

}  // namespace cashbook
