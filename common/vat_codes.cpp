#include "common/vat_codes.h"

#include "common/cashbook_routines.h"
#include "common/records.h"
#include "common/shared_state.h"

namespace cashbook {

bool IsTradingGroupCode(const std::string& group) { return group == "TI" || group == "TP"; }

bool VatCodeFitsGroup(const std::string& group, int vatCode) {
  if (vatCode < 1 || vatCode > kVatCodeCount) return false;
  if (vatCode == kOutsideScopeCode) return true;
  return IsTradingGroupCode(group) ? vatCode <= 4 : vatCode >= 5;
}

std::string VatCodesOfGroup(const std::string& group) {
  return IsTradingGroupCode(group) ? "1 to 4 or 10" : "5 to 10";
}

std::string EntryVatCodeRefusal(int nominal, int vatCode) {
  if (nominal < 1 || nominal > kNominalCount || vatCode < 1 || vatCode > kVatCodeCount) return "";
  const NominalRecord& account = Shared().nominalTable[static_cast<std::size_t>(nominal)];
  const std::string group = TextOf(account.group);
  if (VatCodeFitsGroup(group, vatCode)) return "";
  const std::string kind = TrimRight(group).empty() ? "no group" : "group " + group;
  return "VAT code " + std::to_string(vatCode) + " is not for " + TrimRight(TextOf(account.code)) + " (" + kind +
         "): use " + VatCodesOfGroup(group);
}

std::string EntryVatRefusal(int nominal, int vatCode, std::int32_t vat) {
  if (std::string refusal = EntryVatCodeRefusal(nominal, vatCode); !refusal.empty()) return refusal;
  if (vat == 0 || vatCode < 1 || vatCode > kVatCodeCount) return "";
  const VatRateRecord& rate = Shared().vatTable[static_cast<std::size_t>(vatCode)];
  if (rate.rate != 0) return "";
  return "VAT code " + std::to_string(vatCode) + " (" + TrimRight(TextOf(rate.name)) + ") carries no VAT";
}

}  // namespace cashbook
