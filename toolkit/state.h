// The state of one program run.  Every unit of the toolkit and of the
// layers above it that keeps state for the running program (screen,
// areas, keyboard, editor, file layer, print run, chaining, cashbook
// routines ...) keeps it as a part of the one ProgramRunState, reached
// through its accessor (Screen(), Print(), FileLayer() ...).  The program
// runner replaces the whole object before each program starts, so a new
// unit's state is fresh for every program without being entered in any
// list, and nothing of one program leaks into the next.  Only the
// SharedState crosses from one program to the next.
//
// A part is created empty (value-initialised) the first time a run asks
// for it.  The object knows the parts by type, so a lower layer holds the
// state of the layers above it without including them.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

namespace cashbook {

class ProgramRunState {
 public:
  // The running program's part of type T, created empty on first use.
  template <class T>
  T& Part() {
    // Looked up on every call of a unit's state (thousands of times a
    // second in a long print run): the part already made is found inline,
    // making it is out of line.
    const std::size_t slot = SlotOf<T>();
    if (slot < parts_.size()) {
      if (PartBase* const part = parts_[slot].get()) return static_cast<Holder<T>*>(part)->value;
    }
    return Make<T>(slot);
  }

 private:
  template <class T>
  [[gnu::noinline]] T& Make(std::size_t slot) {
    if (slot >= parts_.size()) parts_.resize(slot + 1);
    auto holder = std::make_unique<Holder<T>>();
    T& value = holder->value;
    parts_[slot] = std::move(holder);
    return value;
  }

  struct PartBase {
    virtual ~PartBase() = default;
  };
  template <class T>
  struct Holder final : PartBase {
    T value{};
  };

  // Every part type gets a slot number of its own the first time it is used.
  static std::size_t NextSlot();
  template <class T>
  static std::size_t SlotOf() {
    static const std::size_t slot = NextSlot();
    return slot;
  }

  std::vector<std::unique_ptr<PartBase>> parts_;
};

// The state of the program that runs now.
ProgramRunState& CurrentRun();

// Starts a fresh ProgramRunState: every unit's state is what a freshly
// started program has.  The runner calls it before each program; tests
// call it to start from a clean toolkit.
void ResetProgramState();

}  // namespace cashbook
