#include "tests/fuzz/fuzz_targets.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_decoder.h"
#include "platform/key_script.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/file_layer.h"
#include "services/print_run.h"
#include "services/screen_image.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/state.h"

namespace cashbook::fuzz {
namespace {

// A failed check is a finding: the message names it and the process
// aborts, which libFuzzer and the replay test both report.
#define FUZZ_CHECK(condition)                                                   \
  do {                                                                          \
    if (!(condition)) {                                                         \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, \
                   __LINE__);                                                   \
      std::abort();                                                             \
    }                                                                           \
  } while (false)

// The readers open their files by name in the current directory, as in an
// installation.  Each input is written into one private folder, made on
// first use and removed when the process ends; the caller's current
// directory is given back after every input.
const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/cashbook-fuzz-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    std::string made(name.data());
    static const std::string removed = made;
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(removed, ignored);
    });
    return made;
  }();
  return folder;
}

class InScratchFolder {
 public:
  InScratchFolder() : previous_(std::filesystem::current_path()) {
    std::filesystem::current_path(ScratchFolder());
    // New files rather than truncated old ones: replacing a file's
    // contents by truncation makes some file systems write it out at once,
    // which would slow every input down to the disk's pace.
    for (const auto& entry : std::filesystem::directory_iterator(".")) {
      std::filesystem::remove(entry.path());
    }
  }
  ~InScratchFolder() { std::filesystem::current_path(previous_); }
  InScratchFolder(const InScratchFolder&) = delete;
  InScratchFolder& operator=(const InScratchFolder&) = delete;

 private:
  std::filesystem::path previous_;
};

void WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
  std::FILE* file = std::fopen(name, "wb");
  FUZZ_CHECK(file != nullptr);
  FUZZ_CHECK(size == 0 || std::fwrite(data, 1, size, file) == size);
  FUZZ_CHECK(std::fclose(file) == 0);
}

std::string ReadBack(const char* name) {
  std::ifstream in(name, std::ios::binary);
  FUZZ_CHECK(in.good());
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh program start on the headless console with `script` as its keys.
platform::HeadlessConsole& StartProgram(std::vector<platform::ScriptItem> script = {}) {
  auto console = std::make_unique<platform::HeadlessConsole>(std::move(script));
  platform::HeadlessConsole& installed = *console;
  platform::InstallConsole(std::move(console));
  platform::CloseAllFiles();
  ResetProgramState();
  return installed;
}

// Every character of a code value is a character code 1-255.
bool HoldsNoNul(const std::string& codes) { return codes.find('\0') == std::string::npos; }

void FillPrintHeadings() {
  PrintState& state = Print();
  state.HeadingCount = 2;
  state.Headings[0] = "~C~DRIVER TEST REPORT";
  state.Headings[1] = std::string(80, ' ');
  state.Headings[1].replace(0, 12, "Company TEST");
}

void PrintSomeLines() {
  PrintLine("~C~Centred ~DN~double~DF~ line");
  PrintLine(DoubleSpaces(7) + "Amount  ~DN~1,234.56~DF~ ~X~ unknown mark-up ~");
  PrintLine("");
  Print().KeepTogether = 3;
  PrintLine(std::string(90, '*'));
}

}  // namespace

int FuzzPrinterDriver(const std::uint8_t* data, std::size_t size) {
  InScratchFolder inScratch;
  WriteInput("PRINTERS.DRV", data, size);

  // A run to the printer, here a file: the codes go out as loaded.
  StartProgram();
  Print().PrinterName = "LASER";
  LoadPrinterDriver();
  {
    const PrintState& state = Print();
    for (const std::string* codes : {&state.PageStartCode, &state.DoubleOn, &state.DoubleOff,
                                     &state.HighlightOn, &state.HighlightOff}) {
      FUZZ_CHECK(HoldsNoNul(*codes));
    }
    // The label comes only with the record that names the printer.
    FUZZ_CHECK(state.PrinterLabel.empty() || state.PrinterName == "LASER");
  }
  const PrintState loaded = Print();
  const int channel = OpenOutput("PRINT.OUT");
  FUZZ_CHECK(channel > 0);
  Print().OutputChannel = static_cast<std::int16_t>(channel);
  FillPrintHeadings();
  BeginPrintRun();
  PrintSomeLines();
  EndPrintRun();
  FUZZ_CHECK(Print().OutputChannel == 0);
  const std::string printed = ReadBack("PRINT.OUT");
  if (!loaded.PageStartCode.empty()) {
    FUZZ_CHECK(printed.compare(0, loaded.PageStartCode.size(), loaded.PageStartCode) == 0);
  }

  // The same report on the screen: a key ends each page and the run.
  std::vector<platform::ScriptItem> keys;
  FUZZ_CHECK(platform::ParseKeyScript("{Enter}{Enter}{Enter}{Enter}", keys).ok());
  StartProgram(std::move(keys));
  LoadPrinterDriver();
  FillPrintHeadings();
  BeginPrintRun();
  PrintSomeLines();
  EndPrintRun();
  platform::RenderScreenText(platform::Video());
  platform::CloseAllFiles();
  return 0;
}

int FuzzScreenImage(const std::uint8_t* data, std::size_t size) {
  InScratchFolder inScratch;
  WriteInput("IMAGE.HLP", data, size);
  StartProgram();
  constexpr int kSlot = 3;
  std::uint8_t* slot = Areas().ScreenStore.data() + kSlot * kSlotBytes;
  std::memset(slot, 0xA5, kSlotBytes);
  const Status loaded = LoadScreenImage("IMAGE.HLP", kSlot);
  if (!loaded) {
    // A refused file leaves the slot as it was and says why.
    FUZZ_CHECK(!loaded.text().empty());
    for (int i = 0; i < kSlotBytes; ++i) FUZZ_CHECK(slot[i] == 0xA5);
    return 0;
  }
  FUZZ_CHECK(loaded.text().empty());
  FUZZ_CHECK(size >= static_cast<std::size_t>(kMemoryImageHeaderBytes) && data[0] == kMemoryImageMark);
  const std::size_t length = data[5] | static_cast<std::size_t>(data[6]) << 8;
  FUZZ_CHECK(size - kMemoryImageHeaderBytes >= length);
  const std::size_t taken = length < kSlotBytes ? length : kSlotBytes;
  FUZZ_CHECK(std::memcmp(slot, data + kMemoryImageHeaderBytes, taken) == 0);
  for (std::size_t i = taken; i < kSlotBytes; ++i) FUZZ_CHECK(slot[i] == 0);
  // Shown as the error dialog shows its help screen.
  RestoreScreen(kSlot);
  platform::RenderScreenText(platform::Video());
  platform::RenderScreenAttributes(platform::Video());
  return 0;
}

int FuzzKeyDecoder(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  platform::KeyDecoderOptions options;
  options.backspaceSendsCtrlH = (data[0] & 1) != 0;
  const std::string_view input(reinterpret_cast<const char*>(data + 1), size - 1);

  auto checkKey = [](const std::string& raw) {
    // One character, or character 0 and a scan code.
    FUZZ_CHECK(raw.size() == 1 || (raw.size() == 2 && raw[0] == '\0' && raw[1] != '\0'));
  };

  // The whole input as one burst, the way DecodeKeys sees it.
  const std::vector<std::string> burst = platform::DecodeKeys(input, options);
  for (const std::string& raw : burst) checkKey(raw);

  // The same bytes arriving one at a time, quickly: the console decodes
  // what it has after each byte, and after the last one the escape delay
  // runs out.  The keys must not depend on how the input was split.
  std::vector<std::string> trickled;
  std::string pending;
  auto take = [&](bool timedOut) {
    while (!pending.empty()) {
      const platform::DecodedKey decoded = platform::DecodeKey(pending, timedOut, options);
      FUZZ_CHECK(decoded.used <= pending.size());
      if (decoded.used == 0) {
        // Only a waiting decoder may leave bytes for later.
        FUZZ_CHECK(!timedOut);
        FUZZ_CHECK(decoded.raw.empty());
        return;
      }
      if (!decoded.raw.empty()) {
        checkKey(decoded.raw);
        trickled.push_back(decoded.raw);
      }
      pending.erase(0, decoded.used);
    }
  };
  for (const char byte : input) {
    pending += byte;
    take(false);
  }
  take(true);
  FUZZ_CHECK(trickled == burst);
  return 0;
}

int FuzzKeyScript(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  // The first byte sets the keyboard: the key time limit (bits 0-1), the
  // screen saver delay (bits 2-3) and its move interval (bits 4-5).
  const int keyTimeout = data[0] & 3;
  const int saverDelay = (data[0] >> 2) & 3;
  const int saverMove = (data[0] >> 4) & 3;
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);

  std::vector<platform::ScriptItem> items;
  if (const Status parsed = platform::ParseKeyScript(text, items); !parsed) {
    FUZZ_CHECK(!parsed.text().empty());
    return 0;
  }
  for (const platform::ScriptItem& item : items) {
    switch (item.kind) {
      case platform::ScriptItem::Kind::Key:
        FUZZ_CHECK(item.raw.size() == 1 || (item.raw.size() == 2 && item.raw[0] == '\0'));
        break;
      case platform::ScriptItem::Kind::Wait:
        FUZZ_CHECK(item.seconds >= 0 && item.seconds <= 86400);
        break;
      case platform::ScriptItem::Kind::Screen: break;
    }
  }

  InScratchFolder inScratch;
  const std::size_t itemCount = items.size();
  platform::HeadlessConsole& console = StartProgram(std::move(items));
  console.SetScreenSink([] { platform::RenderScreenText(platform::Video()); });
  Keyboard().SaverDelay = static_cast<std::int16_t>(saverDelay * 5);
  Keyboard().SaverMoveInterval = static_cast<std::int16_t>(saverMove * 3);
  const int record = OpenOutput("KEYS.REC");
  FUZZ_CHECK(record > 0);
  Keyboard().KeyRecordFile = static_cast<std::int16_t>(record);

  // Every GetKey takes at least one item of the script, so the script
  // runs out within its length.
  std::vector<std::string> codes;
  try {
    for (std::size_t i = 0; i <= itemCount; ++i) {
      Keyboard().KeyTimeout = static_cast<std::int16_t>(keyTimeout);
      codes.push_back(GetKey());
    }
    FUZZ_CHECK(!"GetKey went on past the end of the script");
  } catch (const platform::ScriptExhausted&) {
  }
  for (const std::string& code : codes) FUZZ_CHECK(!code.empty());
  int recordFile = Keyboard().KeyRecordFile;
  Keyboard().KeyRecordFile = 0;
  CloseFile(recordFile);

  // Played back, the recording gives the same keys again.
  StartProgram();
  if (!codes.empty()) {
    const int playback = OpenInput("KEYS.REC");
    FUZZ_CHECK(playback > 0);
    Keyboard().KeyPlaybackFile = static_cast<std::int16_t>(playback);
  }
  for (const std::string& code : codes) FUZZ_CHECK(GetKey() == code);
  FUZZ_CHECK(Keyboard().KeyPlaybackFile == 0);
  platform::CloseAllFiles();
  return 0;
}

}  // namespace cashbook::fuzz
