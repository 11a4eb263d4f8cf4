#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/key_script.h"

namespace cashbook::platform {
namespace {

std::string Ext(int scanCode) { return std::string{'\0', static_cast<char>(scanCode)}; }

// Raw keys as hex bytes, so that a failure shows what arrived.
std::string Hex(const std::vector<std::string>& keys) {
  std::string out;
  for (const std::string& key : keys) out += "[" + HexBytes(key) + "]";
  return out;
}

struct Row {
  const char* name;
  std::string input;
  std::vector<std::string> keys;
};

// One row per sequence: the bytes of one burst of input (followed by the
// escape delay running out) and the PC raw keys they give.
const std::vector<Row>& Rows() {
  static const std::vector<Row> rows = {
      // Single bytes.
      {"letter", "a", {"a"}},
      {"Enter is CR", "\r", {"\r"}},
      {"Ctrl+Enter as LF", "\n", {"\n"}},
      {"Tab", "\t", {"\t"}},
      {"DEL is Backspace", "\x7f", {"\b"}},
      {"BS is Ctrl+Backspace", "\b", {"\x7f"}},
      {"Ctrl+C is a character", "\x03", {"\x03"}},
      {"NUL is no key", std::string(1, '\0'), {}},
      {"lone Escape", "\x1b", {"\x1b"}},
      {"Escape then a letter", "\x1bx", {"\x1b", "x"}},
      {"two Escapes", "\x1b\x1b", {"\x1b", "\x1b"}},
      // xterm normal cursor keys and their modifiers.
      {"CSI A Up", "\x1b[A", {Ext(scan::kUp)}},
      {"CSI B Down", "\x1b[B", {Ext(scan::kDown)}},
      {"CSI C Right", "\x1b[C", {Ext(scan::kRight)}},
      {"CSI D Left", "\x1b[D", {Ext(scan::kLeft)}},
      {"CSI H Home", "\x1b[H", {Ext(scan::kHome)}},
      {"CSI F End", "\x1b[F", {Ext(scan::kEnd)}},
      {"CSI 1;5D Ctrl+Left", "\x1b[1;5D", {Ext(scan::kCtrlLeft)}},
      {"CSI 1;5C Ctrl+Right", "\x1b[1;5C", {Ext(scan::kCtrlRight)}},
      {"CSI 1;5H Ctrl+Home", "\x1b[1;5H", {Ext(scan::kCtrlHome)}},
      {"CSI 1;5F Ctrl+End", "\x1b[1;5F", {Ext(scan::kCtrlEnd)}},
      {"CSI 1;5A Ctrl+Up", "\x1b[1;5A", {Ext(141)}},
      {"CSI 1;5B Ctrl+Down", "\x1b[1;5B", {Ext(145)}},
      {"CSI 1;2A Shift+Up is Up", "\x1b[1;2A", {Ext(scan::kUp)}},
      {"CSI 1;3D Alt+Left", "\x1b[1;3D", {Ext(155)}},
      {"CSI 1;6D Ctrl+Shift+Left", "\x1b[1;6D", {Ext(scan::kCtrlLeft)}},
      {"CSI 5D old xterm Ctrl+Left", "\x1b[5D", {Ext(scan::kCtrlLeft)}},
      {"CSI 1;5P Ctrl+F1", "\x1b[1;5P", {Ext(94)}},
      {"CSI 1;2P Shift+F1", "\x1b[1;2P", {Ext(84)}},
      {"CSI 1;3S Alt+F4", "\x1b[1;3S", {Ext(107)}},
      {"CSI Z Shift+Tab", "\x1b[Z", {Ext(15)}},
      // SS3: application cursor keys, VT100 PF keys, the keypad.
      {"SS3 A Up", "\x1bOA", {Ext(scan::kUp)}},
      {"SS3 B Down", "\x1bOB", {Ext(scan::kDown)}},
      {"SS3 C Right", "\x1bOC", {Ext(scan::kRight)}},
      {"SS3 D Left", "\x1bOD", {Ext(scan::kLeft)}},
      {"SS3 H Home", "\x1bOH", {Ext(scan::kHome)}},
      {"SS3 F End", "\x1bOF", {Ext(scan::kEnd)}},
      {"SS3 P F1", "\x1bOP", {Ext(scan::kF1)}},
      {"SS3 Q F2", "\x1bOQ", {Ext(60)}},
      {"SS3 R F3", "\x1bOR", {Ext(61)}},
      {"SS3 S F4", "\x1bOS", {Ext(62)}},
      {"SS3 5D old xterm Ctrl+Left", "\x1bO5D", {Ext(scan::kCtrlLeft)}},
      {"SS3 1;5C Ctrl+Right", "\x1bO1;5C", {Ext(scan::kCtrlRight)}},
      {"SS3 2P Shift+F1", "\x1bO2P", {Ext(84)}},
      {"SS3 M keypad Enter", "\x1bOM", {"\r"}},
      {"SS3 p keypad 0", "\x1bOp", {"0"}},
      {"SS3 y keypad 9", "\x1bOy", {"9"}},
      {"SS3 j keypad *", "\x1bOj", {"*"}},
      {"SS3 k keypad +", "\x1bOk", {"+"}},
      {"SS3 m keypad -", "\x1bOm", {"-"}},
      {"SS3 n keypad .", "\x1bOn", {"."}},
      {"SS3 o keypad /", "\x1bOo", {"/"}},
      {"SS3 X keypad =", "\x1bOX", {"="}},
      // The VT220 editing keypad and function keys (xterm, screen, tmux,
      // the Linux console, rxvt).
      {"CSI 1~ Home", "\x1b[1~", {Ext(scan::kHome)}},
      {"CSI 2~ Ins", "\x1b[2~", {Ext(scan::kIns)}},
      {"CSI 3~ Del", "\x1b[3~", {Ext(scan::kDel)}},
      {"CSI 4~ End", "\x1b[4~", {Ext(scan::kEnd)}},
      {"CSI 5~ PgUp", "\x1b[5~", {Ext(scan::kPgUp)}},
      {"CSI 6~ PgDn", "\x1b[6~", {Ext(scan::kPgDn)}},
      {"CSI 7~ rxvt Home", "\x1b[7~", {Ext(scan::kHome)}},
      {"CSI 8~ rxvt End", "\x1b[8~", {Ext(scan::kEnd)}},
      {"CSI 11~ F1", "\x1b[11~", {Ext(scan::kF1)}},
      {"CSI 12~ F2", "\x1b[12~", {Ext(60)}},
      {"CSI 13~ F3", "\x1b[13~", {Ext(61)}},
      {"CSI 14~ F4", "\x1b[14~", {Ext(62)}},
      {"CSI 15~ F5", "\x1b[15~", {Ext(63)}},
      {"CSI 17~ F6", "\x1b[17~", {Ext(64)}},
      {"CSI 18~ F7", "\x1b[18~", {Ext(65)}},
      {"CSI 19~ F8", "\x1b[19~", {Ext(66)}},
      {"CSI 20~ F9", "\x1b[20~", {Ext(67)}},
      {"CSI 21~ F10", "\x1b[21~", {Ext(scan::kF10)}},
      {"CSI 23~ F11", "\x1b[23~", {Ext(133)}},
      {"CSI 24~ F12", "\x1b[24~", {Ext(134)}},
      {"CSI 15;5~ Ctrl+F5", "\x1b[15;5~", {Ext(98)}},
      {"CSI 21;2~ Shift+F10", "\x1b[21;2~", {Ext(93)}},
      {"CSI 3;5~ Ctrl+Del", "\x1b[3;5~", {Ext(147)}},
      {"CSI 5;5~ Ctrl+PgUp", "\x1b[5;5~", {Ext(132)}},
      {"CSI 6;5~ Ctrl+PgDn", "\x1b[6;5~", {Ext(118)}},
      {"CSI 1;5~ Ctrl+Home", "\x1b[1;5~", {Ext(scan::kCtrlHome)}},
      {"CSI 4;5~ Ctrl+End", "\x1b[4;5~", {Ext(scan::kCtrlEnd)}},
      // The Linux console's F1-F5.
      {"linux F1", "\x1b[[A", {Ext(scan::kF1)}},
      {"linux F2", "\x1b[[B", {Ext(60)}},
      {"linux F3", "\x1b[[C", {Ext(61)}},
      {"linux F4", "\x1b[[D", {Ext(62)}},
      {"linux F5", "\x1b[[E", {Ext(63)}},
      // rxvt's modifier forms.
      {"rxvt Ctrl+Home", "\x1b[7^", {Ext(scan::kCtrlHome)}},
      {"rxvt Ctrl+End", "\x1b[8^", {Ext(scan::kCtrlEnd)}},
      {"rxvt Ctrl+F1", "\x1b[11^", {Ext(94)}},
      {"rxvt Ctrl+Left", "\x1bOd", {Ext(scan::kCtrlLeft)}},
      {"rxvt Ctrl+Right", "\x1bOc", {Ext(scan::kCtrlRight)}},
      {"rxvt Ctrl+Up", "\x1bOa", {Ext(141)}},
      {"rxvt Ctrl+Down", "\x1bOb", {Ext(145)}},
      {"rxvt Shift+Left is Left", "\x1b[d", {Ext(scan::kLeft)}},
      {"rxvt Shift+Ins is Ins", "\x1b[2$", {Ext(scan::kIns)}},
      {"rxvt Ctrl+Shift+Del", "\x1b[3@", {Ext(147)}},
      // Ctrl+Enter and Ctrl+Backspace as xterm's modifyOtherKeys and the
      // CSI-u form report them.
      {"CSI 13;5u Ctrl+Enter", "\x1b[13;5u", {"\n"}},
      {"CSI 27;5;13~ Ctrl+Enter", "\x1b[27;5;13~", {"\n"}},
      {"CSI 13u Enter", "\x1b[13u", {"\r"}},
      {"CSI 27;2;13~ Shift+Enter is Enter", "\x1b[27;2;13~", {"\r"}},
      {"CSI 127;5u Ctrl+Backspace", "\x1b[127;5u", {"\x7f"}},
      {"CSI 27;5;127~ Ctrl+Backspace", "\x1b[27;5;127~", {"\x7f"}},
      {"CSI 27;5;8~ Ctrl+Backspace", "\x1b[27;5;8~", {"\x7f"}},
      {"CSI 127u Backspace", "\x1b[127u", {"\b"}},
      {"CSI 27;5;9~ Ctrl+Tab", "\x1b[27;5;9~", {Ext(148)}},
      {"CSI 27;2;9~ Shift+Tab", "\x1b[27;2;9~", {Ext(15)}},
      {"CSI 27;5;97~ Ctrl+A", "\x1b[27;5;97~", {"\x01"}},
      {"CSI 27;2;65~ Shift+A", "\x1b[27;2;65~", {"A"}},
      {"CSI 27;3;97~ Alt+A is no key", "\x1b[27;3;97~", {}},
      {"CSI 233u e acute", "\x1b[233u", {"\x82"}},
      {"CSI 13;5:1u event type ignored", "\x1b[13;5:1u", {"\n"}},
      // UTF-8 characters of code page 437.
      {"e acute", "\xC3\xA9", {"\x82"}},
      {"pound sign", "\xC2\xA3", {"\x9C"}},
      {"one half", "\xC2\xBD", {"\xAB"}},
      {"box corner", "\xE2\x95\x94", {"\xC9"}},
      {"euro sign has no code", "\xE2\x82\xAC", {}},
      {"emoji has no code", "\xF0\x9F\x98\x80", {}},
      {"smiley glyph is no control key", "\xE2\x98\xBA", {}},
      {"byte FF is no character", "\xFF", {}},
      {"lone continuation byte", "\xA9", {}},
      {"broken character keeps the next key", "\xC3" "A", {"A"}},
      {"cut-off character", "\xC3", {}},
      // Sequences that mean no PC key are swallowed whole.
      {"focus in", "\x1b[I", {}},
      {"focus out", "\x1b[O", {}},
      {"paste start", "\x1b[200~", {}},
      {"device attributes report", "\x1b[?1;2c", {}},
      {"unknown tilde key", "\x1b[99~", {}},
      {"F13", "\x1b[25~", {}},
      {"SGR mouse", "\x1b[<0;10;5M", {}},
      {"X10 mouse", "\x1b[M !!", {}},
      {"keypad 5", "\x1bOE", {}},
      {"CSI E", "\x1b[E", {}},
      {"unknown SS3", "\x1bOz", {}},
      {"intermediate byte", "\x1b[1 q", {}},
      // Incomplete sequences when the delay runs out.
      {"cut-off CSI", "\x1b[", {"\x1b"}},
      {"cut-off CSI with parameters", "\x1b[1;5", {"\x1b"}},
      {"cut-off SS3", "\x1bO", {"\x1b"}},
      {"cut-off linux F key", "\x1b[[", {"\x1b"}},
      // Bursts of several keys.
      {"key after a sequence", "\x1b[Ax", {Ext(scan::kUp), "x"}},
      {"keys around Ctrl+Left", "a\x1b[1;5Db", {"a", Ext(scan::kCtrlLeft), "b"}},
      {"broken-off sequence then Up", "\x1b[1\x1b[A", {Ext(scan::kUp)}},
      {"swallowed report then a key", "\x1b[?1;2cq", {"q"}},
      {"F1 then x", "\x1bOPx", {Ext(scan::kF1), "x"}},
  };
  return rows;
}

TEST(KeyDecoderTest, DecodesEachSequence) {
  for (const Row& row : Rows()) {
    EXPECT_EQ(Hex(DecodeKeys(row.input)), Hex(row.keys)) << row.name;
  }
}

TEST(KeyDecoderTest, BackspaceOfTerminalWhoseEraseIsCtrlH) {
  KeyDecoderOptions options;
  options.backspaceSendsCtrlH = true;
  EXPECT_EQ(Hex(DecodeKeys("\b", options)), Hex({"\b"}));
  EXPECT_EQ(Hex(DecodeKeys("\x7f", options)), Hex({"\x7f"}));
  // A sequence names its key whatever the erase character.
  EXPECT_EQ(Hex(DecodeKeys("\x1b[27;5;8~", options)), Hex({"\x7f"}));
}

struct PartialRow {
  const char* name;
  std::string input;
};

// The beginning of a sequence waits for more bytes until the delay runs
// out; the complete sequence then decodes in one step.
TEST(KeyDecoderTest, BeginningOfSequenceWaitsForMore) {
  const std::vector<PartialRow> rows = {
      {"Escape", "\x1b"},
      {"CSI", "\x1b["},
      {"CSI with parameters", "\x1b[1;5"},
      {"SS3", "\x1bO"},
      {"SS3 with modifier", "\x1bO5"},
      {"linux F key", "\x1b[["},
      {"X10 mouse", "\x1b[M a"},
      {"two-byte character", "\xC3"},
      {"three-byte character", "\xE2\x95"},
  };
  for (const PartialRow& row : rows) {
    const DecodedKey decoded = DecodeKey(row.input, false);
    EXPECT_EQ(decoded.used, 0u) << row.name;
    EXPECT_TRUE(decoded.raw.empty()) << row.name;
    const DecodedKey late = DecodeKey(row.input, true);
    EXPECT_EQ(late.used, row.input.size()) << row.name;
  }
}

TEST(KeyDecoderTest, CompleteSequenceUsesOnlyItsBytes) {
  const DecodedKey decoded = DecodeKey("\x1b[1;5Dxyz", false);
  EXPECT_EQ(decoded.used, 6u);
  EXPECT_EQ(Hex({decoded.raw}), Hex({Ext(scan::kCtrlLeft)}));
  const DecodedKey character = DecodeKey("\xC3\xA9z", false);
  EXPECT_EQ(character.used, 2u);
  EXPECT_EQ(character.raw, "\x82");
}

TEST(KeyDecoderTest, EndlessSequenceIsDropped) {
  // Parameter bytes with no final byte must not hold input back forever.
  const std::string noise = "\x1b[" + std::string(40, '1');
  const DecodedKey decoded = DecodeKey(noise, false);
  EXPECT_GT(decoded.used, 0u);
  EXPECT_TRUE(decoded.raw.empty());
}

TEST(HexBytesTest, TwoUpperCaseDigitsPerByte) {
  EXPECT_EQ(HexBytes(std::string("\x1b[A\0\xff", 5)), "1B 5B 41 00 FF");
  EXPECT_EQ(HexBytes(""), "");
}

}  // namespace
}  // namespace cashbook::platform
