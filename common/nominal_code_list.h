// The scrolling list of nominal codes that the nominal account fields
// open (the nominal search's selector, the posting program's entry form): a seven-line window over nominal accounts 1 to 500 with the
// current account highlighted, moved by the cursor keys.
#pragma once

#include <string>

namespace cashbook {

constexpr int kCodeListLines = 7;  // accounts shown at once

// Shows the list with its box at (top, left) starting on account `start`
// and returns the account chosen with Enter (1 to 500), 0 for Escape, or
// minus the character code of a digit "1" to "9" or a letter "A" to "Z"
// typed in the list (the key is then also left in the type-ahead buffer).
int NominalCodeList(int top, int left, int start);

// Line 1 to 7 of the window on which account `current` stands: 4, except
// near the two ends of the table where the window stops scrolling.
int CodeListLine(int current);

// The current account after a movement key (key codes of the keyboard
// unit, upper-cased); keys that do not move give `current` back.
int CodeListMove(int current, const std::string& key);

}  // namespace cashbook
