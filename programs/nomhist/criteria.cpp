#include "programs/nomhist/criteria.h"

#include "common/records.h"
#include "common/shared_state.h"
#include "programs/nomhist/selector.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/screen.h"

namespace cashbook::nomhist {

bool RunCriteriaDialog(SearchCriteria& criteria) {
  auto& editor = Editor();
  int height = 3;
  int width = 38;
  const std::string handle = SaveRegion(11, 23, height, width, 0);
  DefineColour("x", 4, 0, 10, 0);
  DefineColour("y", 15, 0, 10, 0);
  SetColour("x");
  int left = 24;
  int style = -1;
  DrawBox(11, left, 1, 34, style, -1, 0);
  PrintAt(12, 26, "~y~Search for which nominal ? [   ]");
  DefineColour("j", 14, 0, 10, 0);
  DefineColour("k", 14, 0, 10, 0);
  SetExitKeys("YNNNNNNNNNNN");
  std::string code;
  editor.ExitKeyIndex = 0;

  const int selection = SelectNominal(12, 54, code);
  if (editor.ExitKeyIndex == 0) {
    if (selection > 0) code = TextOf(Shared().nominalTable[selection].code);
    PrintAt(12, 26, "~y~Specify date to match: [      ]");
    std::string dateText;
    EditText(12, 50, 7, dateText, "{0}>=<");
    if (editor.ExitKeyIndex == 0) {
      criteria.code = code;
      criteria.date = ParseDateCondition(dateText);
    }
  }
  int row = 0;
  int col = 0;
  RestoreRegion("-" + handle, row, col);
  return editor.ExitKeyIndex == 0;
}

}  // namespace cashbook::nomhist
