#include "common/interrupted_year_end.h"

#include "common/company_lock.h"
#include "common/shared_state.h"
#include "common/year_end_guard.h"

namespace cashbook {

InterruptedYearEndNotice CheckInterruptedYearEnd(const std::string& program) {
  InterruptedYearEndNotice notice;
  YearEndMark mark;
  if (program == "YEAREND" || !FindYearEndMark(Shared().companyCode, mark)) return notice;

  std::string text = mark.stage == MarkStage::Restore ? "Putting back a backup of this company was interrupted"
                                                      : "The year end of this company was interrupted";
  if (!mark.started.empty()) text += " (started " + mark.started + ")";
  text += ", so its files may be half rebuilt. ";
  std::string restore;
  if (mark.backupFolder.empty()) {
    restore = "The mark names no backup: see cashbook --list-backups, and restore the company's backup with "
              "cashbook --restore.";
  } else {
    restore = "Restore the backup " + mark.backupFolder +
              " first: choose the company in the main menu and answer Y, or run cashbook --restore " +
              mark.backupFolder + ".";
  }
  if (ProgramWritesCompany(program)) {
    notice.verdict = InterruptedYearEndVerdict::Refuse;
    notice.text = text + "No program that changes them can run until the backup is restored. " + restore;
  } else {
    notice.verdict = InterruptedYearEndVerdict::Warn;
    notice.text = text + "What this program shows may be wrong until the backup is restored. " + restore;
  }
  return notice;
}

}  // namespace cashbook
