// Careless keys: long seeded random key sequences typed into the whole
// package from the main menu, on the demo installation.  Every kind of key
// comes up (printable characters, digits, the letters the questions
// answer to, Enter, Escape, function, cursor and Ctrl keys, pauses that
// let the key time limits run out), so the menu reaches every function
// program and each program meets keys it does not expect.
//
// What must hold: no crash, no program stuck in a loop, no run-time error
// (the books are sound, so no record number is ever out of range), and
// afterwards the integrity check runs to its end on both companies and
// finds nothing to repair.  Every program either keeps the books as the
// check wants them (reconciliation marks, VAT rates and selections, search
// settings, nominal names and groups, the year end's rebuilt files) or is
// left at a key wait before it has changed anything half-way, so any
// report of the check after random keys is a fault.
//
// Only the ways out that need a person are taken out of the keys' reach:
// the error dialog's DOS shell runs a harmless command, and reports go to
// a file (the settings screen could otherwise send them to a command
// typed at random).  Leaving the package (Escape and Y at the menu) starts
// it again until the keys run out.
//
// A failure names the seed; CASHBOOK_RANDOM_KEYS="SEED:COUNT" runs one
// sequence of COUNT keys, e.g. to replay a failure or to run longer.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "common/installation.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "platform/video.h"
#include "programs/cashbook/runner.h"
#include "tests/fuzz/company_target.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

constexpr int kDemoEntries = 300;
constexpr std::uint64_t kDemoSeed = 7;
constexpr std::size_t kPollLimit = 2000000;

// A program that polls the keyboard this often without waiting for a key
// is stuck.
struct StuckPolling {};

// splitmix64: the same numbers on every platform and library.
class KeyRandom {
 public:
  explicit KeyRandom(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

std::string CharKey(int code) { return "{Char " + std::to_string(code) + "}"; }

// One random key in key-script notation.
std::string RandomKey(KeyRandom& random) {
  static const char* const kNamed[] = {"{Up}",  "{Down}",     "{Left}",      "{Right}",    "{Home}",
                                       "{End}", "{PgUp}",     "{PgDn}",      "{Ins}",      "{Del}",
                                       "{Tab}", "{Bksp}",     "{CtrlBksp}",  "{CtrlEnter}", "{CtrlLeft}",
                                       "{CtrlRight}", "{CtrlHome}", "{CtrlEnd}"};
  // The letters and signs that the package's questions and commands take.
  static const std::string kAnswers = "YNFARIDSCPEBMVQXGT?+-ynfaridscpebmv";
  const int roll = random.Below(100);
  if (roll < 18) return CharKey(32 + random.Below(95));                  // printable
  if (roll < 30) return std::string(1, static_cast<char>('0' + random.Below(10)));
  if (roll < 50) return std::string(1, kAnswers[static_cast<std::size_t>(random.Below(static_cast<int>(kAnswers.size())))]);
  if (roll < 64) return "{Enter}";
  if (roll < 71) return "{Esc}";
  if (roll < 76) return "{F" + std::to_string(1 + random.Below(10)) + "}";
  if (roll < 88) return kNamed[random.Below(static_cast<int>(std::size(kNamed)))];
  if (roll < 93) return CharKey(1 + random.Below(26));                   // Ctrl+A to Ctrl+Z
  if (roll < 96) return "{Alt " + std::to_string(16 + random.Below(40)) + "}";  // scan codes of Alt keys
  return "{Wait " + std::to_string(1 + random.Below(12)) + "}";
}

// One key as a script item; "{Alt N}" (not part of the script notation)
// is character 0 followed by scan code N.
platform::ScriptItem ItemOf(const std::string& key) {
  if (key.rfind("{Alt ", 0) == 0) {
    platform::ScriptItem item;
    item.raw = std::string(1, '\0') + static_cast<char>(std::atoi(key.c_str() + 5));
    return item;
  }
  std::vector<platform::ScriptItem> items;
  const Status parsed = platform::ParseKeyScript(key, items);
  EXPECT_TRUE(parsed.ok() && items.size() == 1) << key << ": " << parsed.text();
  return items.empty() ? platform::ScriptItem{} : items.front();
}

std::vector<std::string> RandomKeys(std::uint64_t seed, int count) {
  KeyRandom random(seed);
  std::vector<std::string> keys;
  keys.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) keys.push_back(RandomKey(random));
  return keys;
}

// Types the keys one script item after another and watches for a program
// that polls for ever.
class RandomKeyConsole : public platform::HeadlessConsole {
 public:
  explicit RandomKeyConsole(std::vector<platform::ScriptItem> items) : items_(std::move(items)) {}

  bool ReadKey(std::string& raw, bool waiting) override {
    if (!waiting) {
      if (++polls_ > kPollLimit) throw StuckPolling{};
      return false;
    }
    polls_ = 0;
    // The menu clears the function code; a function program waits for
    // keys with the code of the menu entry that started it.
    if (!Shared().functionCode.empty()) ++keysPerFunction_[Shared().functionCode];
    if (next_ >= items_.size()) throw platform::ScriptExhausted{};
    const platform::ScriptItem& item = items_[next_++];
    if (item.kind == platform::ScriptItem::Kind::Wait) {
      Sleep(item.seconds);
      return false;
    }
    raw = item.raw;
    if (raw.size() == 2 && raw[0] == '\0' && raw[1] == platform::scan::kIns) {
      platform::Bios().insertOn = !platform::Bios().insertOn;
    }
    return true;
  }

  std::size_t ItemsRead() const { return next_; }
  const std::map<std::string, int>& KeysPerFunction() const { return keysPerFunction_; }

 private:
  std::map<std::string, int> keysPerFunction_;
  std::vector<platform::ScriptItem> items_;
  std::size_t next_ = 0;
  std::size_t polls_ = 0;
};

std::string RecentKeys(const std::vector<std::string>& keys, std::size_t upTo) {
  std::string text;
  const std::size_t from = upTo > 40 ? upTo - 40 : 0;
  for (std::size_t i = from; i < upTo && i < keys.size(); ++i) text += keys[i];
  return text;
}

struct RandomRun {
  int packageStarts = 0;
  std::size_t keysRead = 0;
  std::map<std::string, int> keysPerFunction;  // keys read by each function program
};

// Runs the package from the main menu until the keys are used up.
RandomRun TypeRandomKeys(std::uint64_t seed, int count) {
  RandomRun run;
  const std::vector<std::string> keys = RandomKeys(seed, count);
  std::vector<platform::ScriptItem> items;
  for (const std::string& key : keys) items.push_back(ItemOf(key));
  auto owned = std::make_unique<RandomKeyConsole>(std::move(items));
  RandomKeyConsole& console = *owned;
  console.SetShellCommand("true");
  platform::InstallConsole(std::move(owned));
  Shared() = SharedState{};
  for (bool more = true; more;) {
    ++run.packageStarts;
    try {
      RunPackage("CASHBOOK");
    } catch (const platform::PackageEnd&) {
      // Left the package (or aborted in a dialog): start it again.
      continue;
    } catch (const platform::ScriptExhausted&) {
      more = false;
    } catch (const platform::RuntimeError& failure) {
      ADD_FAILURE() << "seed " << seed << ": run-time error " << failure.number << " (" << failure.message
                    << ") after key " << console.ItemsRead() << "; the last keys: "
                    << RecentKeys(keys, console.ItemsRead());
      more = false;
    } catch (const StuckPolling&) {
      ADD_FAILURE() << "seed " << seed << ": a program polls the keyboard for ever after key "
                    << console.ItemsRead() << "; the last keys: " << RecentKeys(keys, console.ItemsRead());
      more = false;
    }
    platform::CloseAllFiles();
  }
  run.keysRead = console.ItemsRead();
  run.keysPerFunction = console.KeysPerFunction();
  return run;
}

class RandomKeys : public ::testing::Test {
 protected:
  void SetUp() override { SetPrinterOverride(home_.File("PRINTER.PRN")); }
  void TearDown() override { SetPrinterOverride(""); }

  // The demo installation as built, and nothing else: no settings, backups
  // or marks left by the keys of an earlier sequence.
  void FreshInstallation() {
    std::error_code ignored;
    for (const auto& entry : std::filesystem::directory_iterator(home_.path())) {
      std::filesystem::remove_all(entry.path(), ignored);
    }
    const Status built = BuildDemoInstallation(home_.path(), kDemoEntries, kDemoSeed);
    ASSERT_TRUE(built.ok()) << built.text();
  }

  // Both companies of the demo installation pass the integrity check.
  void ExpectSoundBooks(std::uint64_t seed) {
    for (const int companyRecord : {2, 3}) {
      const fuzz::IntegrityCheckResult check = fuzz::RunIntegrityCheckFixingAll(companyRecord);
      EXPECT_EQ(check.runtimeError, 0) << "seed " << seed << ", company record " << companyRecord << ": "
                                       << check.runtimeMessage;
      EXPECT_TRUE(check.reachedEnd) << "seed " << seed << ", company record " << companyRecord
                                    << ": the check stopped at: " << check.stoppedAt;
      EXPECT_EQ(check.reports, 0) << "seed " << seed << ", company record " << companyRecord
                                  << ": the first report: " << check.firstReport;
    }
  }

  testing::TempInstallation home_;
};

TEST_F(RandomKeys, EveryProgramSurvivesThemAndTheBooksStaySound) {
  struct Sequence {
    std::uint64_t seed;
    int keys;
  };
  std::vector<Sequence> sequences = {{1, 5000}, {2, 5000}, {3, 5000}, {4, 5000}, {5, 5000},
                                     {6, 5000}, {7, 5000}, {8, 5000}, {9, 5000}, {10, 5000}};
  if (const char* chosen = std::getenv("CASHBOOK_RANDOM_KEYS")) {
    const std::string text = chosen;
    const std::size_t colon = text.find(':');
    sequences = {{std::strtoull(text.c_str(), nullptr, 10),
                  colon == std::string::npos ? 3000 : std::atoi(text.c_str() + colon + 1)}};
  }
  std::size_t totalKeys = 0;
  std::map<std::string, int> keysPerFunction;
  int yearEnds = 0;
  for (const Sequence& sequence : sequences) {
    SCOPED_TRACE("seed " + std::to_string(sequence.seed));
    FreshInstallation();
    const RandomRun run = TypeRandomKeys(sequence.seed, sequence.keys);
    totalKeys += run.keysRead;
    for (const auto& [function, count] : run.keysPerFunction) keysPerFunction[function] += count;
    // A year end leaves its backup folder behind.
    if (std::filesystem::exists(home_.File("BACKUP"))) ++yearEnds;
    // All the keys went in (a failure above stops the sequence early).
    if (!HasFailure()) {
      EXPECT_EQ(run.keysRead, static_cast<std::size_t>(sequence.keys));
    }
    ExpectSoundBooks(sequence.seed);
    if (HasFailure()) break;
  }
  RecordProperty("keys", static_cast<int>(totalKeys));
  std::string reached;
  for (const auto& [function, count] : keysPerFunction) reached += " " + function + ":" + std::to_string(count);
  RecordProperty("keys_per_function", reached);
  std::printf("random keys: %zu keys in %zu sequences, %d with a year end; keys read per menu function:%s\n",
              totalKeys, sequences.size(), yearEnds, reached.c_str());
  // The keys reach every function of the menu, or the test shows little.
  if (std::getenv("CASHBOOK_RANDOM_KEYS") == nullptr) {
    for (const char* function : {"1", "2", "3", "4", "5", "6", "7"}) {
      EXPECT_GT(keysPerFunction[function], 0) << "no sequence reached menu function " << function;
    }
  }
}

}  // namespace
}  // namespace cashbook
