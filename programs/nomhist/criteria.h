// The search criteria dialog: a small box asking for the nominal account
// to search for (through the nominal account selector) and then for an
// optional date condition.
#pragma once

#include "programs/nomhist/search.h"

namespace cashbook::nomhist {

// Fills `criteria` and returns true, or returns false when the bookkeeper
// left with Escape (Editor().ExitKeyIndex is then 1).  The screen under
// the box is restored in both cases.
bool RunCriteriaDialog(SearchCriteria& criteria);

}  // namespace cashbook::nomhist
