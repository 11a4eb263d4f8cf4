/*
 * Clears the area and draws the empty statement box, then prints the rule last so that its end
 * pieces replace the box's side borders.
 */
#include "common/statement_box.h"

#include <string>

#include "common/cashbook_routines.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"

namespace cashbook {

void DrawStatementBox(const std::string& headings) {
  ClearWindow(5, 1, 23, 80, 0);
  ShadowBox(5, 3, 16, 71, 5);
  SetColour("q");
  int left = 4;
  int style = 2;
  DrawBox(5, left, 16, 71, style, 0, 0);
  PrintAt(6, 5, headings);
  PrintAt(7, 4, "~q~\xCC" + std::string(71, '\xCD') + "\xB9");
}

}  // namespace cashbook
