// Entry functions of the fuzz targets: each takes one input of arbitrary
// bytes, runs it through a reader of outside data and aborts (through a
// sanitizer or a failed check) when the reader misbehaves.  The libFuzzer
// binaries (fuzz_main.cpp, built with CASHBOOK_FUZZ) and the corpus replay
// test of the ordinary test suite call the same functions, so every input
// saved under tests/fuzz/corpus/<target>/ is checked again on each test run.
#pragma once

#include <cstddef>
#include <cstdint>

namespace cashbook::fuzz {

// The printer driver file "PRINTERS.DRV": loaded, then used by a print
// run to a file and by a print run to the screen.
int FuzzPrinterDriver(const std::uint8_t* data, std::size_t size);

// A memory-image file loaded into a screen slot and shown.
int FuzzScreenImage(const std::uint8_t* data, std::size_t size);

// Terminal input: the first byte chooses the decoder options, the rest is
// decoded as one burst and again one byte at a time.
int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size);

// A key script: parsed, then typed into GetKey through the headless
// console.
int FuzzKeyScript(const std::uint8_t* data, std::size_t size);

// A damaged company's data file set run through the function programs
// (tests/fuzz/company_target.h gives the input layout).
int FuzzCompany(const std::uint8_t* data, std::size_t size);

// A bank statement file read as OFX or as CSV through a profile
// (tests/fuzz/statement_target.cpp gives the input layout).
int FuzzStatementFile(const std::uint8_t* data, std::size_t size);

// A QIF bank file (the first byte chooses day or month first) and a
// CAMT.053 statement.
int FuzzQifStatement(const std::uint8_t* data, std::size_t size);
int FuzzCamtStatement(const std::uint8_t* data, std::size_t size);

// A file for --post, posted to a small company (tests/fuzz/posting_target.cpp
// gives the input layout).
int FuzzPostingFile(const std::uint8_t* data, std::size_t size);

struct FuzzTarget {
  const char* name;  // also the folder of its corpus
  int (*entry)(const std::uint8_t* data, std::size_t size);
};
inline constexpr FuzzTarget kFuzzTargets[] = {
    {"printer_driver", &FuzzPrinterDriver},
    {"screen_image", &FuzzScreenImage},
    {"key_decoder", &FuzzKeyDecoder},
    {"key_script", &FuzzKeyScript},
    {"company", &FuzzCompany},
    {"statement_file", &FuzzStatementFile},
    {"statement_qif", &FuzzQifStatement},
    {"statement_camt", &FuzzCamtStatement},
    {"post_file", &FuzzPostingFile},
};

}  // namespace cashbook::fuzz
