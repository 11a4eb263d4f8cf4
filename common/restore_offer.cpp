#include "common/restore_offer.h"

#include <string>

#include "common/cashbook_routines.h"
#include "common/company_lock.h"
#include "common/shared_state.h"
#include "common/year_end_guard.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

// The column of the last character of a message centred on the message
// line, where the cursor stands for the answer.
int AnswerColumn(const std::string& message) {
  const int length = static_cast<int>(message.size());
  const int doubled = 74 - 1 - length + 1;  // twice the offset, before rounding
  int offset = doubled / 2;
  if (doubled % 2 != 0 && offset % 2 != 0) ++offset;  // halves go to the even integer
  return 1 + offset + length - 1;
}

std::string Cut(const std::string& text, std::size_t width) {
  return text.size() <= width ? text : text.substr(0, width);
}

void WaitForKey(const std::string& message) {
  ShowMessage(message);
  GetKey();
}

}  // namespace

RestoreOffer OfferToRestoreInterruptedYearEnd() {
  const SharedState& shared = Shared();
  YearEndMark mark;
  if (!FindYearEndMark(shared.companyCode, mark)) return RestoreOffer::NoInterruption;

  const bool restoring = mark.stage == MarkStage::Restore;
  ClearWindow(5, 1, 23, 80, 0);
  DrawProgramFrame("YEAR END PROCESSING");
  SetColour("q");
  int left = 6;
  int style = -2;
  DrawBox(7, left, 10, 66, style, 0, 0);
  {
    // Another copy of the package holding the company is still at work:
    // the mark is that of its year end, which is not interrupted.
    CompanyLockFile probe;
    if (const Status locked = LockCompany(shared.dataDirectory, shared.companyCode, probe);
        locked.code() == kCompanyLockHeld) {
      PrintAt(8, 9, "A year end of this company is running in another copy of the");
      PrintAt(9, 9, "package.  Wait for it to finish.");
      PrintAt(11, 9, Cut(locked.text(), 64));
      WaitForKey("Press any key");
      return RestoreOffer::NotRestored;
    }
  }
  PrintAt(8, 9,
          restoring ? "Putting back a backup of this company was interrupted."
                    : "The year end of this company was interrupted.");
  if (!mark.started.empty()) PrintAt(9, 9, "It was started on " + mark.started + ".");
  PrintAt(11, 9,
          restoring ? "The company's files may be half restored.  The backup holds"
                    : "The company's files may be half rebuilt.  Before the year end");
  PrintAt(12, 9,
          restoring ? "every file of the company as it was when it was made:"
                    : "began, every file of the company was copied into the backup");
  if (mark.backupFolder.empty()) {
    PrintAt(14, 13, "(the mark names no backup: see cashbook --list-backups)");
    WaitForKey("The company's files may be unsound - Press any key~B~");
    return RestoreOffer::NotRestored;
  }
  PrintAt(14, 13, Cut(mark.backupFolder, 60));
  PrintAt(16, 9, "Restoring it puts every file back exactly as it was then.");

  const std::string question = "Restore the backup now [Y/N]? Y";
  ShowMessage(question);
  PrintAt(25, AnswerColumn(question), "~B~");
  if (GetAnswer("~YN") != "Y") return RestoreOffer::NotRestored;
  ShowMessage("Restoring the backup ....");
  if (const Status restored = RestoreBackup(mark.backupFolder); !restored) {
    // The reason is the point of the message: shown whole, in a box when long.
    ShowNotice("Not restored: " + restored.text(), " - Press any key~B~");
    return RestoreOffer::NotRestored;
  }
  WaitForKey("The backup has been restored - Press any key");
  return RestoreOffer::Restored;
}

}  // namespace cashbook
