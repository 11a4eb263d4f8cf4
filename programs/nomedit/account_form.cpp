#include "programs/nomedit/account_form.h"

#include <cstdint>

#include "common/cashbook_routines.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "services/screen_image.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"

namespace cashbook::nomedit {
namespace {

constexpr int kFirstFormRow = 5;
constexpr int kFormRows = 19;  // rows 5 to 23
constexpr int kMoneyWidth = 10;

std::string RightAligned(const std::string& text, int width) {
  if (static_cast<int>(text.size()) >= width) return text;
  return std::string(static_cast<std::size_t>(width) - text.size(), ' ') + text;
}

std::string FittedText(std::string text, std::size_t width) {
  text.resize(width, ' ');
  return text;
}

// The difference of two pence amounts can leave the 32-bit range; it is
// then shown through the formatter for larger sums.
std::string NetText(std::int32_t total, std::int32_t vatTotal) {
  const std::int64_t net = static_cast<std::int64_t>(total) - vatTotal;
  if (net >= INT32_MIN && net <= INT32_MAX) return MoneyText(static_cast<std::int32_t>(net), kMoneyWidth);
  return MoneyTextReal(static_cast<double>(net), kMoneyWidth);
}

// A default VAT code as the form shows it: blank for none; a damaged code
// that does not fit the two columns shows as "**".
std::string VatCodeText(int vatCode) {
  if (vatCode == 0) return "  ";
  const std::string text = RightAligned(std::to_string(vatCode), 2);
  return text.size() > 2 ? "**" : text;
}

}  // namespace

std::string AccountFormName() { return Screen().ColourDisplay == -1 ? "NOM.SCC" : "NOM.SCM"; }

Status ShowAccountForm() {
  if (Status loaded = LoadScreenImage(AccountFormName(), kFormSlot); !loaded) return loaded;
  CopySavedRows(kFormSlot, kFirstFormRow, kFirstFormRow, kFormRows);
  return Status::Ok();
}

// Stored texts are written as they are: a "~" typed into a description is
// part of it, not a mark-up code.
void ShowFieldText(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

void ShowVatName(int vatCode) {
  const SharedState& shared = Shared();
  const bool known = vatCode >= 1 && vatCode <= kVatCodeCount;
  ShowFieldText(kVatRow, kVatNameCol, known ? TextOf(shared.vatTable[vatCode].name) : std::string(10, ' '));
}

void ShowAnswer(int col, bool yes) { ShowFieldText(kAnswerRow, col, yes ? "Yes" : "No "); }

void ShowTaxCategory(const itsa::AccountCategory* category, bool blank) {
  SetColour("k");
  if (category == nullptr) {
    ShowFieldText(kTaxRow, kTaxCol, FittedText(blank ? "" : "(not readable)", 20));
    ShowFieldText(kTaxRow, kTaxShareCol, std::string(4, ' '));
    return;
  }
  ShowFieldText(kTaxRow, kTaxCol, FittedText(itsa::CategoryTitle(category->category), 20));
  const bool share = itsa::IsExpense(category->category);
  ShowFieldText(kTaxRow, kTaxShareCol,
                share ? RightAligned(std::to_string(category->allowablePercent) + "%", 4) : std::string(4, ' '));
}

itsa::AccountCategory TaxCategoryOf(const itsa::CategoryMap& categories, int account) {
  const NominalRecord& record = Shared().nominalTable[account];
  return itsa::CategoryOf(categories, TrimRight(TextOf(record.code)), TextOf(record.group));
}

void ShowAccount(int account) {
  const SharedState& shared = Shared();
  const NominalRecord& record = shared.nominalTable[account];
  const bool isDefault =
      account == shared.company.defaultReceiptsAccount || account == shared.company.defaultPaymentsAccount;

  SetColour("k");
  ShowFieldText(kNumberRow, kNumberCol, RightAligned(std::to_string(account), 3));
  SetColour("g");
  ShowFieldText(kNumberRow, kFixedCol, record.fixedAccount == 'Y' ? "(Fixed Account)" : std::string(15, ' '));
  SetColour("k");
  ShowFieldText(kCodeRow, kCodeCol, TextOf(record.code));
  ShowFieldText(kGroupRow, kGroupCol, TextOf(record.group));
  ShowFieldText(kDescriptionRow, kDescriptionCol, TextOf(record.name));
  ShowFieldText(kVatRow, kVatCol, VatCodeText(record.vatCode));
  ShowVatName(record.vatCode);
  ShowFieldText(kTotalRow, kMoneyCol, MoneyText(record.total, kMoneyWidth));
  ShowFieldText(kVatTotalRow, kMoneyCol, MoneyText(record.vatTotal, kMoneyWidth));
  ShowFieldText(kNetRow, kMoneyCol, NetText(record.total, record.vatTotal));
  SetColour("g");
  ShowAnswer(kDefaultCol, isDefault);
  ShowAnswer(kPrintIfZeroCol, record.printIfZero == 'Y');
}

}  // namespace cashbook::nomedit
