// The restore offer: the screen on which the main menu (when a company is
// chosen) and the year end tell the bookkeeper that the company's last
// year end or restore was interrupted, and put its backup back on Y.  The
// backup and restore themselves are common/year_end_guard.h.
#pragma once

namespace cashbook {

enum class RestoreOffer {
  NoInterruption,  // the company has no mark
  Restored,        // the bookkeeper chose to restore and it succeeded
  NotRestored,     // the mark stays
};

// For the company of the SharedState: when its mark is found, tells the
// bookkeeper on the screen, offers to restore the backup and restores it
// on Y.  When another copy of the package holds the company, its mark is
// that of a year end still running: that is said and nothing offered.
// The data files must not be open.
RestoreOffer OfferToRestoreInterruptedYearEnd();

}  // namespace cashbook
