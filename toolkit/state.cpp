#include "toolkit/state.h"

namespace cashbook {
namespace {

// Never destroyed: a handler that runs while the process exits may still
// reach a unit's state.
std::unique_ptr<ProgramRunState>& RunSlot() {
  static auto* run = new std::unique_ptr<ProgramRunState>(std::make_unique<ProgramRunState>());
  return *run;
}

}  // namespace

std::size_t ProgramRunState::NextSlot() {
  static std::size_t next = 0;
  return next++;
}

ProgramRunState& CurrentRun() { return *RunSlot(); }

void ResetProgramState() { RunSlot() = std::make_unique<ProgramRunState>(); }

}  // namespace cashbook
