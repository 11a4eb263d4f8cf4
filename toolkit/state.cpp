#include "toolkit/state.h"

#include "common/cashbook_routines.h"
#include "services/chain.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook {

void ResetProgramState() {
  Screen() = ScreenState{};
  Areas() = AreasState{};
  Keyboard() = KeyboardState{};
  Editor() = EditorState{};
  FileLayer() = FileLayerState{};
  Print() = PrintState{};
  Chain() = ChainState{};
  CashbookRoutines() = CashbookRoutinesState{};
  // Each further unit with state of its own resets it here.
}

}  // namespace cashbook
