// The "E" action of nominal account maintenance: the fields of one
// account edited one after the other on the account form (code, group,
// description, default VAT code, default account, print-if-zero, and the
// income tax category with its allowable share).  The
// fields work on a copy of the account; the copy replaces the account in
// the SharedState's nominal table only when the last question is
// answered, so Escape at any field abandons the whole edit.  Applied to a
// free account number it creates an account.
#pragma once

#include <cstdint>

#include "common/itsa_categories.h"

namespace cashbook::nomedit {

// Edits nominal account `account` (1 to 500).  A saved edit clears the
// fixed-account flag and sets `changedFlag` to -1.  A default role the
// account held is given up as soon as the default question is asked; the
// role the answer gives it is taken when the edit is saved.  With
// `categories` the income tax category is asked last and a saved edit
// puts it into the map under the account's (new) code, setting
// `categoriesChanged`; without, the question is left out.
void EditAccount(int account, std::int16_t& changedFlag, itsa::CategoryMap* categories = nullptr,
                 bool* categoriesChanged = nullptr);

}  // namespace cashbook::nomedit
