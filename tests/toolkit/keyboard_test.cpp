/*
 * Checks how GetKey turns raw keys into key codes and where it takes them from: type-ahead text, a
 * playback file or the scripted keyboard. Further tests cover recording, the time limit, the
 * screen saver, WaitSeconds, PollKey and the Insert and Num Lock states. The sources and limits
 * are fields of the shared Keyboard() record, which a test fills after StartWithKeys and before
 * the first read. Time is the console's own clock, moved on by {Wait n} in the script.
 */
#include "toolkit/keyboard.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/file_layer.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"
#include "toolkit/screen.h"

namespace cashbook {
namespace {

using platform::HeadlessConsole;

// Returns the console so that a test can read its clock, count beeps or set a sink. The
// EXPECT_TRUE names the script if the console does not accept it.
HeadlessConsole& StartWithKeys(const std::string& script) {
  HeadlessConsole& console = testing::FreshScreen();
  EXPECT_TRUE(console.AppendScript(script)) << script;
  return console;
}

// Ordinary characters come back as they are, also above 127. Function and cursor keys come back as
// "^" and the character of their scan code: F1 has scan code 59, which is ";", so its code is
// "^;".
TEST(KeyboardTest, KeyCodesOfRawKeys) {
  struct Row {
    const char* name;
    const char* script;
    std::string code;
  };
  const std::vector<Row> rows = {
      {"letter", "a", "a"},
      {"blank", " ", " "},
      {"tilde", "~", "~"},
      {"e acute stays code 130", "{Char 130}", "\x82"},
      {"code 255", "{Char 255}", "\xff"},
      {"enter", "{Enter}", key::kEnter},
      {"escape", "{Esc}", key::kEscape},
      {"backspace", "{Bksp}", key::kBackspace},
      {"ctrl enter", "{CtrlEnter}", key::kCtrlEnter},
      {"ctrl backspace is 127", "{CtrlBksp}", std::string("^") + '\x7f'},
      {"F1", "{F1}", "^;"},
      {"F10", "{F10}", "^D"},
      {"up", "{Up}", "^H"},
      {"del", "{Del}", "^S"},
      {"ctrl left", "{CtrlLeft}", "^s"},
      {"ctrl right", "{CtrlRight}", "^t"},
      {"ctrl end", "{CtrlEnd}", "^u"},
      {"ctrl home", "{CtrlHome}", "^w"},
  };
  for (const Row& row : rows) {
    HeadlessConsole& console = StartWithKeys(row.script);
    EXPECT_EQ(GetKey(), row.code) << row.name;
    EXPECT_TRUE(console.ScriptDone()) << row.name;
  }
}

// Type-ahead is used up from the front, one character per call, and a \r in it becomes the same
// code as the Enter key. An open record file must stay empty, as these characters were not typed.
TEST(KeyboardTest, TypeAheadComesFirstAndIsNotRecorded) {
  testing::TempInstallation home;
  StartWithKeys("");  // any keyboard read would run out of script
  const int record = OpenOutput("KEYS.REC");
  ASSERT_GT(record, 0);
  Keyboard().KeyRecordFile = static_cast<std::int16_t>(record);
  Keyboard().TypeAhead = "A\r";
  EXPECT_EQ(GetKey(), "A");
  EXPECT_EQ(Keyboard().TypeAhead, "\r");
  EXPECT_EQ(GetKey(), key::kEnter);
  EXPECT_EQ(Keyboard().TypeAhead, "");
  int number = record;
  // The file is closed before its bytes are read, so that the comparison sees the finished
  // recording.
  CloseFile(number);
  EXPECT_EQ(testing::ReadFileBytes(home.File("KEYS.REC")), "");
}

TEST(KeyboardTest, PlaybackFileFeedsKeysAndIsClosedWhenUsedUp) {
  testing::TempInstallation home;
  // The length is given because the text contains a zero byte, at which the string would otherwise
  // end. The bytes hold two keys: x, and a zero byte followed by H, which is the Up key.
  testing::WriteFileBytes(home.File("KEYS.PLY"), std::string("x\0H", 3));
  StartWithKeys("k");
  const int playback = OpenInput("KEYS.PLY");
  ASSERT_GT(playback, 0);
  Keyboard().KeyPlaybackFile = static_cast<std::int16_t>(playback);
  EXPECT_EQ(GetKey(), "x");
  EXPECT_EQ(Keyboard().KeyPlaybackFile, playback);
  EXPECT_EQ(GetKey(), key::kUp);
  // The file is closed together with its last key, not at the next read. The call after that finds
  // no playback and goes to the keyboard.
  EXPECT_EQ(Keyboard().KeyPlaybackFile, 0);
  EXPECT_FALSE(platform::IsOpen(playback));
  EXPECT_EQ(GetKey(), "k");  // back at the keyboard
}

// With nothing to play back, a single GetKey call closes the file and still delivers a key from
// the keyboard. The caller does not get an empty result in between.
TEST(KeyboardTest, EmptyPlaybackFileIsClosedAndKeyboardRead) {
  testing::TempInstallation home;
  testing::WriteFileBytes(home.File("EMPTY.PLY"), "");
  StartWithKeys("k");
  const int playback = OpenInput("EMPTY.PLY");
  ASSERT_GT(playback, 0);
  Keyboard().KeyPlaybackFile = static_cast<std::int16_t>(playback);
  EXPECT_EQ(GetKey(), "k");
  EXPECT_EQ(Keyboard().KeyPlaybackFile, 0);
  EXPECT_FALSE(platform::IsOpen(playback));
}

// Records four results, among them a time limit that ran out, and plays the file back. The replay
// has to return the same codes in the same order, without waiting.
TEST(KeyboardTest, RecordedKeysPlayBackAsTheSameCodes) {
  testing::TempInstallation home;
  StartWithKeys("{F1}a{Wait 3}{CtrlBksp}");
  const int record = OpenOutput("KEYS.REC");
  ASSERT_GT(record, 0);
  Keyboard().KeyRecordFile = static_cast<std::int16_t>(record);
  std::vector<std::string> typed;
  typed.push_back(GetKey());
  typed.push_back(GetKey());
  // Set just before the third read, so it is the {Wait 3} that exceeds it. The fourth read runs
  // without a limit.
  Keyboard().KeyTimeout = 2;
  typed.push_back(GetKey());
  typed.push_back(GetKey());
  int number = record;
  CloseFile(number);
  // The handle is cleared after closing, or the replay below would try to record its keys into a
  // closed file.
  Keyboard().KeyRecordFile = 0;
  EXPECT_EQ(typed, (std::vector<std::string>{key::kF1, "a", key::kTimeout, key::kCtrlBackspace}));
  // The time limit is kept as two zero bytes so that playback stays in step.
  EXPECT_EQ(testing::ReadFileBytes(home.File("KEYS.REC")), std::string("\0;a\0\0\x7f", 6));

  const int playback = OpenInput("KEYS.REC");
  ASSERT_GT(playback, 0);
  Keyboard().KeyPlaybackFile = static_cast<std::int16_t>(playback);
  std::vector<std::string> replayed;
  // Four keys use up all six bytes: two for F1, one for a, two for the time limit and one for
  // Ctrl+Backspace. The playback handle is therefore 0 right after the loop.
  for (int i = 0; i < 4; ++i) replayed.push_back(GetKey());
  EXPECT_EQ(replayed, typed);
  EXPECT_EQ(Keyboard().KeyPlaybackFile, 0);
}

// The limit counts for one read. The first wait of 6 seconds exceeds it and clears it, and the
// second read then sits through 100 seconds and still returns the x.
TEST(KeyboardTest, KeyTimeoutEndsTheWaitOnceThenIsCleared) {
  HeadlessConsole& console = StartWithKeys("{Wait 6}{Wait 100}x");
  const double start = console.TimeOfDay();
  Keyboard().KeyTimeout = 5;
  EXPECT_EQ(GetKey(), key::kTimeout);
  EXPECT_GT(console.TimeOfDay() - start, 5);
  EXPECT_EQ(Keyboard().KeyTimeout, 0);
  EXPECT_EQ(GetKey(), "x");  // no limit on the next key
}

// Exactly 5 seconds is still in time, which fixes the comparison as "more than", not "at least".
TEST(KeyboardTest, KeyTimeoutNeedsMoreThanItsSeconds) {
  StartWithKeys("{Wait 5}x");
  Keyboard().KeyTimeout = 5;
  EXPECT_EQ(GetKey(), "x");
}

// The start of the time limit is rounded to a whole second, which may lie
// after the moment the wait begins; a key a moment later is still in time.
// Only a wait that really spans midnight counts across it.
TEST(KeyboardTest, KeyTimeoutWithTheClockBetweenSeconds) {
  struct Row {
    const char* name;
    double start;
    const char* script;
    std::string expected;
  };
  // At 0.75 past the hour the start rounds up to the next second, so a key 0.1 seconds later seems
  // to come 0.15 seconds before it. That must not be taken for a passed midnight. In the last row
  // the start rounds to 86400 and the key comes at 5.7 seconds after midnight, which is over the
  // limit of 5.
  const std::vector<Row> rows = {
      {"fraction below a half", 9 * 3600 + 0.25, "{Wait 0.1}x", "x"},
      {"fraction of a half or more", 9 * 3600 + 0.75, "{Wait 0.1}x", "x"},
      {"just before midnight", 86399.7, "{Wait 0.1}x", "x"},
      {"limit passed across midnight", 86399.7, "{Wait 6}x", key::kTimeout},
  };
  for (const Row& row : rows) {
    HeadlessConsole& console = StartWithKeys(row.script);
    console.SetTimeOfDay(row.start);
    Keyboard().KeyTimeout = 5;
    EXPECT_EQ(GetKey(), row.expected) << row.name;
  }
}

// Waits past the 60 second delay, then twice past the 10 second interval, taking a picture each
// time. The q then ends the saver and is also the key that GetKey returns.
TEST(KeyboardTest, ScreenSaverBlanksTheScreenAndRestoresIt) {
  HeadlessConsole& console = StartWithKeys("{Wait 70}{Screen}{Wait 11}{Screen}{Wait 11}{Screen}q");
  std::vector<std::string> saverScreens;
  console.SetScreenSink(
      [&] { saverScreens.push_back(platform::RenderScreenText(platform::Video())); });
  PrintAt(5, 10, "~q~Number of company profiles =~r~ 3");
  SetColour("p");
  MoveCursor(7, 33);
  // A full copy taken after the drawing, to compare the cells once the saver is gone. Colour and
  // cursor were moved to unusual places first, so a reset to defaults would be noticed.
  const platform::VideoMemory before = platform::Video();
  const std::uint8_t attributeBefore = Screen().attribute;
  Keyboard().SaverDelay = 60;
  Keyboard().SaverMoveInterval = 10;

  EXPECT_EQ(GetKey(), "q");

  EXPECT_EQ(platform::Video().cells, before.cells);
  EXPECT_EQ(platform::Video().cursorRow, 7);
  EXPECT_EQ(platform::Video().cursorCol, 33);
  EXPECT_EQ(Screen().attribute, attributeBefore);
  EXPECT_EQ(CurrentColour(), "p");
  EXPECT_EQ(SlotFlag(7), 'B');
  EXPECT_EQ(console.Beeps(), 1);

  // The message walks through rows 1, 12 and 23 on an otherwise blank screen.
  ASSERT_EQ(saverScreens.size(), 3u);
  const int messageRows[] = {1, 12, 23};
  for (int i = 0; i < 3; ++i) {
    std::string expected;
    for (int row = 1; row <= 25; ++row) {
      std::string line(80, ' ');
      // The replaced stretches are as long as the texts, 42 and 24 characters, so each line stays
      // 80 columns wide.
      if (row == messageRows[i]) line.replace(18, 42, "Screen has been erased to prevent burn-out");
      if (row == messageRows[i] + 1) line.replace(25, 24, "Press any key to restart");
      expected += line + "\n";
    }
    EXPECT_EQ(saverScreens[i], expected) << "screen " << i;
  }
}

// A wait of exactly the delay does not start the saver. Neither of its traces may be there: no
// beep, and no B in slot 7.
TEST(KeyboardTest, NoSaverWithinItsDelay) {
  HeadlessConsole& console = StartWithKeys("{Wait 60}q");
  PrintAt(1, 1, "kept");
  Keyboard().SaverDelay = 60;
  EXPECT_EQ(GetKey(), "q");
  EXPECT_EQ(console.Beeps(), 0);
  EXPECT_NE(SlotFlag(7), 'B');
}

// The sign of the argument selects the behaviour: a negative number ends at a key, a positive one
// runs its full time and throws typed keys away.
TEST(KeyboardTest, WaitSeconds) {
  struct Row {
    const char* name;
    int seconds;
    const char* script;
    // Bounds instead of an exact time, because the wait may overshoot slightly. The upper limit of
    // 4.1 leaves room for the script's own 4 second wait.
    double minimum, maximum;  // seconds that pass
    bool keyTaken;
  };
  const std::vector<Row> rows = {
      {"negative ends at a key", -3, "{Typed}x", 0.0, 0.1, true},
      {"positive discards the key and waits on", 3, "{Typed}x", 2.9, 3.1, true},
      {"negative ends at a scripted key, which is discarded", -3, "x", 0.0, 0.1, true},
      {"negative without a key in time lasts", -3, "{Wait 4}x", 2.9, 4.1, false},
      {"positive waits on past a scripted key", 3, "x", 2.9, 3.1, false},
      {"zero checks once", 0, "{Typed}x", 0.0, 0.0, true},
  };
  for (const Row& row : rows) {
    HeadlessConsole& console = StartWithKeys(row.script);
    const double start = console.TimeOfDay();
    WaitSeconds(row.seconds);
    const double passed = console.TimeOfDay() - start;
    EXPECT_GE(passed, row.minimum) << row.name;
    EXPECT_LE(passed, row.maximum) << row.name;
    // Tells whether the x was consumed. {Typed} puts it in the keyboard beforehand, so even the
    // single check of a zero wait removes it, while a plain x is left over after a positive wait.
    EXPECT_EQ(console.ScriptDone(), row.keyTaken) << row.name;
  }
}

// Playback must not be slowed down by pauses, so the clock stands still during the call.
// WaitSeconds also may not eat a key from the file, or the replay would get out of step.
TEST(KeyboardTest, WaitSecondsDuringPlaybackEndsAtOnce) {
  testing::TempInstallation home;
  testing::WriteFileBytes(home.File("KEYS.PLY"), "ab");
  HeadlessConsole& console = StartWithKeys("");
  const int playback = OpenInput("KEYS.PLY");
  ASSERT_GT(playback, 0);
  Keyboard().KeyPlaybackFile = static_cast<std::int16_t>(playback);
  const double start = console.TimeOfDay();
  WaitSeconds(5);
  EXPECT_EQ(console.TimeOfDay(), start);
  EXPECT_EQ(GetKey(), "a");  // the played-back keys are left for GetKey
  // One key is still unread, so GetKey has not closed the file and the test does it, then clears
  // the handle.
  int number = playback;
  CloseFile(number);
  Keyboard().KeyPlaybackFile = 0;
}

// {Typed} makes {Esc} ready before the first call. The x behind it is still to come, so PollKey
// returns an empty string at once, while GetKey waits for it.
TEST(KeyboardTest, PollKeySeesOnlyTypedKeys) {
  StartWithKeys("{Typed}{Esc}x");
  EXPECT_EQ(PollKey(), key::kEscape);
  EXPECT_EQ(PollKey(), "");
  EXPECT_EQ(GetKey(), "x");
}

TEST(KeyboardTest, ShowInsertStateDrawsIndicatorAndCursorShape) {
  struct Row {
    const char* name;
    bool insertOn;
    const char* text;
    int startLine, endLine;
  };
  const std::vector<Row> rows = {
      {"insert", true, " INS ", 3, 6},
      {"overwrite", false, " OVR ", 0, 6},
  };
  for (const Row& row : rows) {
    testing::FreshScreen();
    platform::Bios().insertOn = row.insertOn;
    SetColour("q");
    MoveCursor(10, 20);
    const std::uint8_t attributeBefore = Screen().attribute;
    ShowInsertState();
    EXPECT_EQ(platform::ScreenRowText(platform::Video(), 25).substr(75), row.text) << row.name;
    // Colour i is white on red by default.
    EXPECT_EQ(platform::CellAttribute(25, 76), 0x4F) << row.name;
    EXPECT_EQ(platform::Video().cursorStartLine, row.startLine) << row.name;
    EXPECT_EQ(platform::Video().cursorEndLine, row.endLine) << row.name;
    EXPECT_EQ(platform::Video().cursorRow, 10) << row.name;
    EXPECT_EQ(platform::Video().cursorCol, 20) << row.name;
    EXPECT_EQ(Screen().attribute, attributeBefore) << row.name;
    EXPECT_EQ(InsertState(), row.insertOn ? -1 : 0) << row.name;
  }
}

// On reads as -1 and off as 0, the same values that ForceNumLock and NumLockState use elsewhere.
TEST(KeyboardTest, NumLockSwitches) {
  testing::FreshScreen();
  EXPECT_EQ(NumLockState(), 0);
  NumLockOn();
  EXPECT_EQ(NumLockState(), -1);
  NumLockOff();
  EXPECT_EQ(NumLockState(), 0);
}

TEST(KeyboardTest, StandardKeyCodes) {
  KeyCodes codes;
  SetStandardKeyCodes(codes);
  EXPECT_EQ(codes.Escape, std::string("^\x1b"));
  // The zero character is added as a char, since a literal "^\0" would be converted to a string
  // holding just "^".
  EXPECT_EQ(codes.Nul, std::string("^") + '\0');
  EXPECT_EQ(codes.Enter, std::string("^\r"));
  EXPECT_EQ(codes.F1, "^;");
  EXPECT_EQ(codes.F10, "^D");
}

}  // namespace
}  // namespace cashbook
