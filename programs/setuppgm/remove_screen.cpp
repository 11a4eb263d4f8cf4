#include "programs/setuppgm/remove_screen.h"

#include <string>
#include <vector>

#include "common/cashbook_routines.h"
#include "common/company_removal.h"
#include "common/company_setup.h"
#include "common/menu_state.h"
#include "common/shared_state.h"
#include "programs/setuppgm/setup_fields.h"
#include "services/chain.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook::setuppgm {
namespace {

constexpr int kShown = 12;  // rows 7 to 18, the fields below

[[noreturn]] void BackToChooser() {
  Shared().companyRecordNumber = 0;
  ShowMessage("Returning To Main Menu - Please Wait");
  ChainTo("CASHBOOK");
}

void Pause(const std::string& message) {
  Refuse(message + " - Press any key");
  GetKey();
}

}  // namespace

void RunRemoveCompany() {
  SetUpSetupScreen();
  FillHeadingTexts("Remove a company", "");
  SetupFrame("REMOVE A COMPANY");
  std::vector<std::string> names;
  std::vector<std::string> codes;
  if (const Status read = ReadCompanyNames(names); !read) {
    Pause(read.text());
    BackToChooser();
  }
  if (Status status = ReadCompanyCodes(".", codes); !status) {
    Pause(status.text());
    BackToChooser();
  }
  const int shown = std::min<int>(static_cast<int>(names.size()), kShown);
  ShadowBox(5, 12, shown + 1, 52, 2);
  Label(6, 16, "No.  Code  Company");
  for (int i = 0; i < shown; ++i) {
    const std::string number = std::to_string(i + 1);
    Label(7 + i, 16, std::string(3 - number.size(), ' ') + number);
    ShowValue(7 + i, 21, 4, codes[i]);
    ShowValue(7 + i, 27, 30, names[i]);
  }
  const int row = 8 + shown + 1;
  Label(row, 16, "Company number to remove");
  int number = 0;
  for (;;) {
    if (NumberField(row, 42, 3, number, "Enter the number of the company to remove") != FieldEnd::Next) {
      BackToChooser();
    }
    if (number >= 1 && number <= static_cast<int>(codes.size())) break;
    Refuse("There is no company " + std::to_string(number));
  }
  const std::string code = codes[number - 1];
  Label(row + 1, 16, "Type its code to confirm");
  ShowValue(row + 1, 48, 30, "(" + names[number - 1].substr(0, 24) + ")");
  std::string typed;
  if (TextField(row + 1, 42, 4, typed, "{A}{0}",
                "Type " + code + " to remove it with all its books, ESC keeps it", 1) != FieldEnd::Next ||
      typed != code) {
    Pause("Nothing was removed");
    BackToChooser();
  }
  ShowMessage("Backing up and removing company " + code + " - Please Wait");
  std::string backup;
  if (Status status = RemoveCompany(".", code, backup); !status) {
    // The reason is the point of the message: shown whole, in a box when long.
    ShowNotice(status.text(), " - Press any key~B~");
    BackToChooser();
  }
  ShowMessage("Company " + code + " removed; its backup is " + backup + " - Press any key");
  GetKey();
  BackToChooser();
}

}  // namespace cashbook::setuppgm
