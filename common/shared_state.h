// The SharedState: the block of fields that the main menu fills and every
// function program finds in place when it is started by a chain, and that
// travels back to the menu with the changes a program made.  The package
// runs its programs as modules of one process, so the block is one global
// object; the reset between programs leaves it alone because it crosses chains.
//
// Fields in their fixed order; "menu" marks the fields the main menu fills
// before it chains to a function program.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/records.h"
#include "toolkit/keyboard.h"

namespace cashbook {

constexpr int kNominalCount = 500;   // nominal accounts 1 to 500
constexpr int kVatCodeCount = 10;    // VAT codes 1 to 10

struct SharedState {
  // 1. Nominal table: marker slot ("***" in its first 3 characters once
  //    loaded), then slots 0 to 500; slot n holds nominal record n, slot 0
  //    holds nothing.
  std::array<char, NominalRecord::kSize> nominalMarker{};
  std::array<NominalRecord, kNominalCount + 1> nominalTable{};

  // 2. VAT rate table: marker slot, then slots 0 to 10; slot c holds VAT
  //    rate record c, slot 0 holds nothing.
  std::array<char, VatRateRecord::kSize> vatMarker{};
  std::array<VatRateRecord, kVatCodeCount + 1> vatTable{};

  // 3. Account table (menu): slot a for account a (1 to 10); slot 0 unused.
  std::array<AccountEntry, kAccountCount + 1> accounts{};

  // 4. File numbers stored by OpenDataFiles (negative error number after a
  //    failed open).
  std::int16_t controlFile = 0;
  std::int16_t tranFile = 0;
  std::int16_t pageFile = 0;
  std::int16_t nominalFile = 0;
  std::int16_t vatFile = 0;
  //    Whether they were opened for reading only (OpenDataFilesForReading):
  //    the page file is then opened again the same way after a transfer of
  //    the unpresented-items file.  Not carried across a chain.
  bool dataFilesReadOnly = false;

  // 5. Company code (menu): 4 characters appended to the file stems.
  std::string companyCode;
  // 6. Data directory (menu): prefix of the per-company file names, joined
  //    to the stem with nothing in between (e.g. "DATA/").
  std::string dataDirectory;
  // 7. Company record image (menu).
  CompanyRecord company{};
  // 8. Current company record number (menu): control-file record.
  std::int16_t companyRecordNumber = 0;
  // 9. Control record limit (menu): read 1 <= n < limit, write 1 <= n <= limit.
  std::int16_t controlRecordLimit = 0;
  // 10. Page record buffer: the page last read or to be written.
  PageRecord pageBuffer{};
  // 11. Current page record number.
  std::int16_t pageRecordNumber = 0;
  // 12. Page record limit (menu): page records 1 to limit - 1 exist.
  std::int16_t pageRecordLimit = 0;
  // 13. Transaction record count (menu): records 1 to count exist.
  std::int16_t tranRecordCount = 0;
  // 14. Started-from-menu flag (menu): "Y" when started by the main menu.
  std::string startedFromMenu;
  // 15. Function code (menu): the menu entry chosen.
  std::string functionCode;
  // 16. Control directory and control name suffix (menu): the control file
  //     is controlDirectory + "CONTROL" + controlSuffix.
  std::string controlDirectory;
  std::string controlSuffix;
  // 17. System directory (menu): prefix of "CONTROL" for the integrity
  //     check's header read.
  std::string systemDirectory;
  // 18. Heading texts (menu) passed with every screen title; the fourth is
  //     also the second heading line of printed reports.
  std::array<std::string, 4> headings{};
  // 19. Menu settings (menu).
  std::string printerCheck;    // "Y" = ask the printer's status first
  std::string keypad;          // "Y" = Num Lock on while editing numbers
  std::string printerName;     // record of the printer driver file
  std::string displaySwitch;   // "C" = colour display
  std::int16_t printToPort = 0;  // not 0 = print to "LPT1:BIN" when ready
  // 20. Key codes set by each program at start.
  KeyCodes keyCodes{};
  // 21. Closed year (menu): the backup folder (e.g.
  //     "BACKUP/DEMO-20260412-093000") whose books of a closed year the
  //     reading programs are started on, or empty for the current books.
  //     The data directory and the control file then name that folder, the
  //     company record is the one saved there (record 1 of CONTROL.REC),
  //     and every file in it is only read (common/closed_years.h).
  std::string closedYearBackup;
};

// Inline: the record routines ask for it on every record they transfer.
inline SharedState& Shared() {
  static SharedState state;
  return state;
}

// Fixed byte layout of the whole block, used to carry it outside the
// process (a file written before a chain, a test fixture).  Fields follow
// in the order above:
//
//   nominal marker and table   64 + 501 * 64 bytes
//   VAT marker and table       32 + 11 * 32 bytes
//   account table              11 * 30 bytes
//   five file numbers          5 * 2 bytes
//   company code               text field (below)
//   data directory             text field
//   company record image       512 bytes
//   company record number, control record limit     2 + 2 bytes
//   page buffer                64 bytes
//   page record number, page record limit, transaction count  3 * 2 bytes
//   started-from-menu flag, function code, control directory, control
//   suffix, system directory, four headings, printer check, keypad,
//   printer name, display switch    text fields
//   print-to-port flag         2 bytes
//   five key codes             text fields
//   closed year backup         text field
//
// A text field is a 2-byte length followed by kSharedTextWidth bytes (the
// text, then NUL bytes); texts longer than the width are cut to it.
constexpr int kSharedTextWidth = 80;
constexpr int kSharedTextFieldSize = 2 + kSharedTextWidth;
constexpr int kSharedTextFieldCount = 2 + 5 + 4 + 4 + 5 + 1;
constexpr int kSharedStateSize = NominalRecord::kSize * (kNominalCount + 2) +
                                 VatRateRecord::kSize * (kVatCodeCount + 2) +
                                 AccountEntry::kSize * (kAccountCount + 1) + 5 * 2 + CompanyRecord::kSize + 2 * 2 +
                                 PageRecord::kSize + 3 * 2 + 2 + kSharedTextFieldCount * kSharedTextFieldSize;

std::vector<std::uint8_t> EncodeSharedState(const SharedState& state);
// Returns false (leaving `state` unchanged) when the buffer has the wrong
// size or a text length beyond the width.
bool DecodeSharedState(const std::vector<std::uint8_t>& bytes, SharedState& state);

}  // namespace cashbook
