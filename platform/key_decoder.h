// Turns the bytes a terminal sends for a key press into the PC keyboard's
// raw keys: one character, or character 0 followed by the scan code of an
// extended key (the scan codes of key_script.h).  A pure function of the
// bytes received so far and of whether the escape delay has run out, so
// that every sequence can be tested from a table.
//
// Understood: the xterm, VT220, rxvt, Linux console and screen/tmux forms
// of the cursor, editing and function keys (CSI and SS3 introducers, with
// xterm's modifier parameter "1;5" or rxvt's "^" suffix for Ctrl), the
// application keypad, xterm's modifyOtherKeys and the CSI-u forms of
// Ctrl+Enter and Ctrl+Backspace, UTF-8 characters of code page 437.
// Sequences that mean no PC key are swallowed whole.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace cashbook::platform {

// How long the rest of an escape sequence may take to arrive before a
// lone Escape is taken to be the Escape key.
constexpr int kEscapeDelayMilliseconds = 30;

struct KeyDecoderOptions {
  // Most terminals send 127 for Backspace and 8 for Ctrl+Backspace; a
  // terminal whose erase character is ^H sends 8 for Backspace instead.
  bool backspaceSendsCtrlH = false;
};

struct DecodedKey {
  // Bytes taken from the front of the input.  0 means the input holds only
  // the beginning of a sequence: wait for more bytes or for the delay.
  std::size_t used = 0;
  // The PC raw key; empty when the bytes used are swallowed.
  std::string raw;
};

// Decodes the key at the front of `input`.  With `timedOut` (no further
// byte came within kEscapeDelayMilliseconds) an incomplete sequence is
// decided: a lone Escape or an unfinished sequence gives the Escape key,
// an unfinished UTF-8 character is swallowed.
DecodedKey DecodeKey(std::string_view input, bool timedOut, const KeyDecoderOptions& options = {});

// Decodes a whole burst of input followed by the delay running out, as a
// list of raw keys (swallowed bytes give none).
std::vector<std::string> DecodeKeys(std::string_view input, const KeyDecoderOptions& options = {});

// Raw bytes as two upper-case hexadecimal digits each, blank-separated
// ("1B 5B 41"): how the terminal probe and the tests show keys.
std::string HexBytes(std::string_view bytes);

}  // namespace cashbook::platform
