// The toolkit's and services' state belongs to one program run: a chain to
// the next program starts it at zero or empty again.
#pragma once

namespace cashbook {

// Resets every unit's state (screen, areas, keyboard, editor, file layer,
// print run, chaining) to what a freshly started program has.
void ResetProgramState();

}  // namespace cashbook
