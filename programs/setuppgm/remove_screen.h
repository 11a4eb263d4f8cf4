// Removing a company (SETUPPGM from "Remove a company" on the company
// chooser): the bookkeeper picks the company by its number, types its code
// to confirm, and the company is backed up into BACKUP/ and removed; the
// companies after it move up one number.
#pragma once

namespace cashbook::setuppgm {

[[noreturn]] void RunRemoveCompany();

}  // namespace cashbook::setuppgm
