// The libFuzzer entry point of one fuzz target; CASHBOOK_FUZZ_ENTRY names
// its entry function (see fuzz_targets.h).
#include <cstddef>
#include <cstdint>

#include "tests/fuzz/fuzz_targets.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return cashbook::fuzz::CASHBOOK_FUZZ_ENTRY(data, size);
}
