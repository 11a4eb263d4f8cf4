// YEAREND: year-end processing.  After a warning screen and two
// confirmations it clears the nominal totals, optionally carries the
// unpresented bank items forward, empties the transaction file, rebuilds
// the page file with the closing balances as new opening balances and
// updates the company record.  Started by the main menu; chains back to it.
//
// Before the first change the company's whole file set is backed up and a
// year end in progress is marked (common/year_end_guard.h), so that an
// interrupted year end can be undone; a company whose mark is found is
// offered the restore instead of a new year end.
#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "common/books_check.h"
#include "common/cashbook_routines.h"
#include "common/closed_years.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/restore_offer.h"
#include "common/year_end_guard.h"
#include "programs/yearend/rebuild.h"
#include "services/help_screen.h"
#include "services/chain.h"
#include "services/file_layer.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook::yearend {
namespace {

void ShowWarningScreen() {
  ClearWindow(5, 1, 23, 80, 0);
  DrawProgramFrame("YEAR END PROCESSING");
  ShadowBox(6, 4, 15, 70, 2);
  PrintAt(7, 14, "C A S H B O O K   Y E A R - E N D   P R O C E S S I N G");
  PrintAt(9, 8, "This routine will clear  ALL the accumulated values in the nominal");
  PrintAt(10, 8, "accounts  shown in the Income and Expenditure statement report  in");
  PrintAt(11, 8, "preparation for a new financial year.");
  PrintAt(13, 8, "It  will also wipe clean the transaction file, the only  remaining");
  PrintAt(14, 8, "data will be:-");
  PrintAt(15, 8, "      (1) Nominal account descriptions.");
  PrintAt(16, 8, "      (2) Opening bank and cash account names and updated balances.");
  PrintAt(17, 8, "      (3) Optionally, unpresented cheques & cash in transit details.");
  PrintAt(18, 8, "Before executing this routine, you should complete the following:-");
  PrintAt(19, 8, "      (1) Print one or more copies of the nominal report.");
  PrintAt(20, 8, "      (2) Print one or more copies of any required VAT reports.");
  PrintAt(21, 8, "      (3) Take one or more backups of your cashbook data.");
}

// The four questions.  False when the bookkeeper leaves with nothing
// changed; otherwise `carry` tells whether items are carried forward.
bool AskQuestions(bool& carry) {
  ShowMessage("Are you sure that you wish to proceed [Y/N]? N");
  PrintAt(25, 60, "~B~");
  if (GetAnswerOrHelp("~NY", "YEAREND.HLP") != "Y") return false;
  ShowMessage("Please confirm that you have backed up your data [Y/N]? N");
  PrintAt(25, 65, "~B~");
  if (GetAnswer("~NY") != "Y") return false;
  for (;;) {
    ShowMessage("Do you wish to carry forward unpresented items [Y/N]?  ");
    MoveCursor(25, 65);
    if (GetAnswer("YN") != "N") {
      carry = true;
      return true;
    }
    ShowMessage("Are you sure [Y/N] ?  ");
    MoveCursor(25, 48);
    if (GetAnswer("YN") == "Y") {
      carry = false;
      return true;
    }
  }
}

void WaitForKey(const std::string& message) {
  ShowMessage(message);
  GetKey();
}

// A page of explanation in the box of the warning screen.  A line too
// long for the box (a path, a system's reason) is wrapped, keeping its
// indent, never cut.
void ShowInBox(const std::vector<std::string>& lines) {
  constexpr int kWidth = 64;
  constexpr int kLastRow = 20;
  ShadowBox(6, 4, 15, 70, 2);
  int row = 8;
  for (const std::string& line : lines) {
    const std::size_t indent = std::min<std::size_t>(line.find_first_not_of(' '), line.size());
    std::vector<std::string> pieces = {line};
    if (static_cast<int>(line.size()) > kWidth) {
      pieces = WrapText(line.substr(indent), kWidth - static_cast<int>(indent));
      for (std::string& piece : pieces) piece.insert(0, indent, ' ');
    }
    for (const std::string& piece : pieces) {
      // Paths and system messages are text, never mark-up.
      if (!piece.empty() && row <= kLastRow) {
        PrintAt(row, 9, "");
        WriteText(piece);
      }
      ++row;
    }
  }
}

// A year end that cannot start on these files: a year end (or restore)
// left interrupted, which must be put back first (a new year end on
// half-rebuilt files would lose data), or a posting stopped in the
// middle.  True when it was refused, and the bookkeeper told why.
bool RefusedOnUnfinishedWork() {
  YearEndMark pending;
  if (FindYearEndMark(Shared().companyCode, pending)) {
    CloseAllFiles();
    if (OfferToRestoreInterruptedYearEnd() != RestoreOffer::Restored) {
      WaitForKey("No year end can run until the backup is restored - Press any key~B~");
    }
    return true;
  }
  if (const Status refused = RefuseUnfinishedWrite(true); !refused) {
    WaitForKey(refused.text() + " - Press any key~B~");
    return true;
  }
  return false;
}

// The reason a carry cannot be made, in lines of at most 56 characters
// broken at blanks.
std::vector<std::string> ReasonLines(const std::string& refusal) {
  std::vector<std::string> lines;
  std::string line;
  for (std::size_t at = 0; at <= refusal.size();) {
    std::size_t end = refusal.find(' ', at);
    if (end == std::string::npos) end = refusal.size();
    const std::string word = refusal.substr(at, end - at);
    if (!line.empty() && line.size() + 1 + word.size() > 56) {
      lines.push_back(line);
      line.clear();
    }
    line += (line.empty() ? "" : " ") + word;
    at = end + 1;
  }
  lines.push_back(line);
  return lines;
}

// Whether the books can be closed as they stand: sound, their page chains
// whole, every reconciliation finished, and (with `carry`) the unpresented
// items within the transaction file and the limits of the totals.  False
// when not, with the reason shown and nothing changed.
bool BooksAllowYearEnd(bool carry) {
  // The new year starts from these books' closing balances and nominal
  // totals: whatever the integrity check would find wrong would be
  // carried into it, where no check could see it any more.
  if (const Status sound = CheckBooksBeforeYearEnd(); !sound) {
    ShowBooksRefusal(sound);
    return false;
  }
  if (const Status chains = PageChainsAllowYearEnd(); !chains) {
    WaitForKey(chains.text() + " - Press any key~B~");
    return false;
  }
  // Items matched to a statement and not yet presented ("X") would be
  // carried into the new year as unpresented, and its reconciliation would
  // open at the wrong statement balance.  Presenting them is the
  // reconciliation's to do, with its report of the year's close: the
  // bookkeeper runs it first.
  if (const int account = AccountWithUnfinishedReconciliation(); account > 0) {
    ShowInBox({"Bank account " + std::to_string(account) + " (" + TrimRight(TextOf(Shared().accounts[account].name)) + ")",
               "has entries matched to a bank statement that are not yet",
               "presented: its reconciliation was not finished.", "",
               "Run the bank statement reconciliation (main menu 7) of",
               "this account to its last page first, then the year end.", "", "Nothing has been changed."});
    WaitForKey("The year end did not run - Press any key~B~");
    return false;
  }
  // The carried items are counted before anything changes: a transaction
  // file holds at most 32767 records, and a year end that ran out of them
  // halfway would lose the items of the later accounts.
  std::int64_t needed = 0;
  if (carry && !CarriedItemsFit(needed)) {
    ShowInBox({"The unpresented items to carry forward would need", "    " + std::to_string(needed) +
                   " transaction records,", "more than a transaction file can hold (32767).", "",
               "The transaction file must be damaged (entries on more than",
               "one chain, for example).  Run the data integrity check first.", "", "Nothing has been changed."});
    WaitForKey("The year end did not run - Press any key~B~");
    return false;
  }
  if (const std::string refusal = carry ? CarriedTotalsBeyondLimits() : ""; !refusal.empty()) {
    std::vector<std::string> lines = {"The unpresented items cannot be carried forward:", ""};
    for (const std::string& line : ReasonLines(refusal)) lines.push_back(line);
    lines.push_back("");
    lines.push_back("Nothing has been changed.");
    ShowInBox(lines);
    WaitForKey("The year end did not run - Press any key~B~");
    return false;
  }
  return true;
}

// A record skipped with Ignore during the rebuild would be missing from
// the new year: the company is put back as the backup in `folder` holds it.
void PutBackAfterIgnoredError(const std::string& folder) {
  CloseAllFiles();
  ShowMessage("Restoring the company's files from the backup ....");
  if (const Status restored = RestoreBackup(folder); restored) {
    ShowInBox({"", "A file error was ignored during the year end, so a record", "of the company could be missing from the new year.", "",
               "The company's files have been put back as they were", "before the year end, from the backup in the folder", "",
               "    " + folder, "", "Correct the fault and run the year end again."});
  } else {
    ShowInBox({"", "A file error was ignored during the year end, and the", "company's files could not be put back:", "",
               "    " + restored.text(), "", "Restore the backup with the command", "    cashbook --restore " + folder});
  }
  WaitForKey("The year end did not complete - Press any key~B~");
}

// The report of a year end that ran: where its backup is, where the year
// just closed is read, and a mark that could not be removed (`finished`).
void ShowYearEndReport(const CompanyFileSet& files, const std::string& folder, const Status& finished) {
  std::vector<std::string> report = {"",
                                     "The year end is complete.",
                                     "",
                                     "A copy of all the files of this company as they were before",
                                     "the year end is kept in the folder",
                                     "",
                                     "    " + folder,
                                     ""};
  if (finished) {
    report.push_back("(cashbook --restore puts it back if it is ever needed.)");
    // The year just closed is read there, without a restore.
    const CompanyDetails next = GetCompanyDetails(Shared().company);
    if (next.HasYearStart()) {
      const int year = next.yearStartYear - 1;
      report.push_back("");
      report.push_back("The closed year " + FinancialYearName(year, next.yearStartMonth) +
                       " is read there: Closed years on the");
      report.push_back("main menu, or --year " + FinancialYearOption(year, next.yearStartMonth) +
                       " on the command line.");
    }
  } else {
    report.push_back("The year end's mark could not be removed:");
    report.push_back("    " + finished.text());
    report.push_back("Remove the file " + YearEndMarkName(files.companyCode) + " when the fault is corrected.");
  }
  ShowInBox(report);
  WaitForKey("Press any key to return to the main menu");
  ShowMessage("Returning to Main Menu ....");
}

void RunYearEndProcessing() {
  if (RefusedOnUnfinishedWork()) return;
  ShowWarningScreen();
  bool carry = false;
  if (!AskQuestions(carry)) return;
  if (!BooksAllowYearEnd(carry)) return;

  const CompanyFileSet files = SharedCompanyFiles();
  ShowMessage("Copying the company's files to a backup ....");
  std::string folder;
  if (const Status begun = BeginYearEnd(files, folder); !begun) {
    ShowInBox({"No backup of the company's files could be made:", "", "    " + begun.text(), "",
               "Nothing has been changed.  Correct the fault (make room on the",
               "disk, for example) and run the year end again."});
    WaitForKey("The year end did not run - Press any key~B~");
    return;
  }
  // A record skipped with Ignore would be missing from the new year: the
  // year end then puts the company back as the backup holds it.
  const int ignoredBefore = FileLayer().ignoredErrors;
  ClearNominalAccounts();
  RebuildDataFiles(carry);
  if (FileLayer().ignoredErrors != ignoredBefore) {
    PutBackAfterIgnoredError(folder);
    return;
  }
  ShowYearEndReport(files, folder, FinishYearEnd(files));
}

}  // namespace
}  // namespace cashbook::yearend

namespace cashbook {

void YearendMain() {
  SharedState& shared = Shared();
  SetStandardKeyCodes(shared.keyCodes);
  // Without the menu's SharedState there is nothing to work on.
  if (shared.startedFromMenu != "Y") ChainTo("CASHBOOK");

  ScreenInit();
  // The display switch; the printer settings are copied too, though the
  // program prints nothing.
  ApplyMenuSettings(kMenuDisplay | kMenuPrinterCheck | kMenuPrinterName);
  DefineColour("q", 0, 3, 0, 7);
  DefineColour("r", 14, 0, 10, 0);
  OpenDataFiles();
  LoadVatTable();
  SetColour("o");
  yearend::RunYearEndProcessing();
  ReturnToMenu();
}

}  // namespace cashbook
