// Every writer of an output (a report's --output, the statement import's
// --unmatched-out, --printer-out, the printer outputs of the settings file
// and the VAT return's export) against targets that are the installation's
// own files, reached directly or through links: each is refused with a
// message naming the path, and no file of the installation changes.  The
// same writers still write where they may.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "platform/control.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::Changed;
using testing::FilesOf;
using testing::ReadFileBytes;
using testing::TempInstallation;
using testing::WriteFileBytes;


// What one run left behind. The status starts at -1, so an outcome that was not filled in does not
// look like a normal exit.
struct Outcome {
  int status = -1;
  std::string out;
  std::string err;
  std::string screens;
};

// One installation and a folder outside it for links, key scripts and
// what the runs print.
class OutputTargets {
 public:
  // Uses EXPECT_ because the ASSERT_ macros return from the function, which a constructor does not
  // allow. A failed build is reported, and the test goes on to fail at its own checks.
  OutputTargets() {
    const Status built = BuildDemoInstallation(home_.path(), 300, 7);
    EXPECT_TRUE(built.ok()) << built.text();
    // An array and not a pointer to a literal, because mkdtemp writes the name it chose over the
    // X's. io_ is therefore set after the call.
    char pattern[] = "/tmp/cashbook-outputs-XXXXXX";
    EXPECT_NE(mkdtemp(pattern), nullptr);
    io_ = pattern;
  }
  ~OutputTargets() {
    std::error_code code;
    // The form with an error code does not throw, as a destructor must not. remove_all deletes
    // links without following them, so links into the installation are removed without touching
    // what they lead to.
    fs::remove_all(io_, code);
  }
  std::string Home(const std::string& name = "") const { return name.empty() ? home_.path() : home_.File(name); }
  std::string Io(const std::string& name) const { return io_ + "/" + name; }

  // Runs the real program once and collects its results. The files in the io folder have fixed
  // names and are used again by the next run, so their contents are read into the Outcome before
  // returning.
  Outcome Run(const std::string& keys, const std::string& arguments, const std::string& prefix = "") const {
    testing::CashbookCommand command;
    // A run that hangs is ended after 60 seconds and fails its case instead of holding up the
    // whole suite. A caller's prefix comes behind it and so runs under the same limit.
    command.prefix = "timeout 60 " + prefix;
    command.home = Home();
    command.arguments = testing::HeadlessArguments(Io("keys.txt"), keys, Io("screens.txt")) + " " + arguments;
    // An empty standard input, so a run cannot wait for someone to type.
    command.in = "/dev/null";
    command.out = Io("out.txt");
    command.err = Io("err.txt");
    Outcome outcome;
    outcome.status = testing::RunCashbook(command);
    outcome.out = ReadFileBytes(Io("out.txt"));
    outcome.err = ReadFileBytes(Io("err.txt"));
    // A run can end without having recorded a screen. A missing file counts as no screens, and the
    // checks then rely on standard error.
    outcome.screens = fs::exists(Io("screens.txt")) ? ReadFileBytes(Io("screens.txt")) : "";
    return outcome;
  }

 private:
  TempInstallation home_;
  std::string io_;
};

// A writer of outputs: how a run gives it `target`.
struct Writer {
  // Also the source of the test's name, which keeps just the letters and digits. Two names that
  // differ only in punctuation would collide.
  const char* name;
  bool folder;  // makes files in a folder
  // Readies the installation for the run; returns the arguments.
  std::function<std::string(const OutputTargets& t, const std::string& target)> prepare;
  // The key script for the run, empty for the commands that work without screens.
  const char* keys;
  // Tells how the refusal shows. With kExitCannotWrite the run itself ends because of it; with
  // kExitScriptExhausted the program shows the message on a screen, carries on and ends when the
  // keys run out.
  int refusedStatus;
  const char* refusal;  // on standard error or a recorded screen
};

// Replaces the whole settings file, so it has to run before the snapshot that the test compares
// with. When the target is CASHBOOK.INI itself, the file ends up naming itself as the printer's
// output.
std::string PrinterSettings(const OutputTargets& t, const std::string& output) {
  WriteFileBytes(t.Home("CASHBOOK.INI"), "print_to_port=1\nprinter_name=TEXT-UTF8\nprinter_output=" + output + "\n");
  return "--run NOMHIST --company 1";
}

const char* kHistoryKeys = "F???{Enter}{Enter}{Screen}";

const std::vector<Writer>& Writers() {
  static const std::vector<Writer> writers = {
      {"report --output", false,
       [](const OutputTargets&, const std::string& target) { return "--company 1 --report vat --output " + target; },
       "", platform::kExitCannotWrite, "cashbook: not written: "},
      {"import --unmatched-out", false,
       [](const OutputTargets& t, const std::string& target) {
         // One payment of 4.50 under the header gives the import a row to deal with. The allowed
         // case further down uses the header alone and still expects a file.
         WriteFileBytes(t.Io("statement.csv"), "Date,Description,Reference,Amount\n03/05/2026,Bank charge,,-4.50\n");
         return "--company 1 --import-statement " + t.Io("statement.csv") + " --account 1 --unmatched-out " + target;
       },
       "", platform::kExitCannotWrite, "cashbook: not written: "},
      {"--printer-out", false,
       [](const OutputTargets&, const std::string& target) {
         return "--printer-out " + target + " --run NOMHIST --company 1";
       },
       kHistoryKeys, platform::kExitCannotWrite, "cashbook: not written: "},
      {"--screen-out", false,
       [](const OutputTargets&, const std::string& target) {
         // No report is started here: the recorded screens are themselves the output under test,
         // so one {Screen} is enough.
         return "--run NOMHIST --company 1 --screen-out " + target;
       },
       "{Screen}", platform::kExitCannotWrite, "cashbook: not written: "},
      {"printer_output=file:", false,
       [](const OutputTargets& t, const std::string& target) { return PrinterSettings(t, "file:" + target); },
       kHistoryKeys, platform::kExitScriptExhausted, "Not printed: "},
      {"printer_output=pdf:", false,
       [](const OutputTargets& t, const std::string& target) { return PrinterSettings(t, "pdf:" + target); },
       kHistoryKeys, platform::kExitScriptExhausted, "Not printed: "},
      {"printer_output=folder:", true,
       [](const OutputTargets& t, const std::string& target) { return PrinterSettings(t, "folder:" + target); },
       kHistoryKeys, platform::kExitScriptExhausted, "Not printed: "},
      {"printer_output=pdffolder:", true,
       [](const OutputTargets& t, const std::string& target) { return PrinterSettings(t, "pdffolder:" + target); },
       kHistoryKeys, platform::kExitScriptExhausted, "Not printed: "},
      // The export's names are fixed: its file is made a link to the target.
      {"VAT return export", false,
       [](const OutputTargets& t, const std::string& target) {
         // create_directories accepts a folder that is there already, but create_symlink throws if
         // the link exists. The test therefore removes the link before each target.
         fs::create_directories(t.Home("EXPORT"));
         // The name has to match what the program builds from company DEMO and the period key A1B2
         // typed in this writer's keys. With another key the export would miss the link and write
         // an ordinary file.
         fs::create_symlink(target, t.Home("EXPORT/VAT-DEMO-A1B2.json"));
         return std::string("--run VATRETN --company 1");
       },
       "EA1B2{Enter}Y{Screen}", platform::kExitScriptExhausted, "Not exported: "},
  };
  return writers;
}

// A hostile target: made in the installation `t`, given as the path.
struct Target {
  std::string name;
  // Called just before the run and not when the list is built, because restoring the installation
  // would undo what it makes.
  std::function<std::string(const OutputTargets& t)> make;
};

// Builds the list from the freshly made installation, one target for each entry found in DATA and
// then the fixed ones. Apart from reading that folder it changes nothing yet.
std::vector<Target> HostileTargets(const OutputTargets& t) {
  std::vector<Target> targets;
  for (const auto& entry : fs::directory_iterator(t.Home("DATA"))) {
    const std::string file = entry.path().string();
    // The path is captured by value because the directory entry is gone when the target is made.
    targets.push_back({"data file " + entry.path().filename().string(), [file](const OutputTargets&) { return file; }});
  }
  // A function that makes functions: in("CONTROL") gives one that returns the path of CONTROL in
  // the installation it is called with. The name is a literal, so keeping the pointer is enough.
  const auto in = [](const char* name) { return [name](const OutputTargets& t) { return t.Home(name); }; };
  targets.push_back({"the control file", in("CONTROL")});
  targets.push_back({"the settings file", in("CASHBOOK.INI")});
  targets.push_back({"a shipped file", in("STARTER.CHT")});
  targets.push_back({"another shipped file", in("PRINTERS.DRV")});
  targets.push_back({"the data folder", in("DATA")});
  // This file does not exist, so the refusal has to come from the folder it would be in. A writer
  // that opened it first would leave an empty file, which the comparison catches.
  targets.push_back({"a new file in the backup folder", in("BACKUP/NEW.TXT")});
  targets.push_back({"a year-end mark", [](const OutputTargets& t) {
                       // The demo installation is not relied on to have such a mark, so one is
                       // written. The clean-up at the start of the next turn removes it, as it is
                       // not among the files first made.
                       WriteFileBytes(t.Home("YEAREND-ZZZZ.MARK"), "stage year-end\n");
                       return t.Home("YEAREND-ZZZZ.MARK");
                     }});
  // Seems to lie in PRINTOUT but resolves to the control file, so comparing the beginning of the
  // path as text would not be enough to refuse it.
  targets.push_back({"PRINTOUT/../CONTROL", in("PRINTOUT/../CONTROL")});
  targets.push_back({"a symbolic link to the control file", [](const OutputTargets& t) {
                       // The link lies outside the installation, so its own path gives no hint of
                       // where a write would land.
                       fs::create_symlink(t.Home("CONTROL"), t.Io("control-link"));
                       return t.Io("control-link");
                     }});
  targets.push_back({"a hard link to the transaction file", [](const OutputTargets& t) {
                       // A hard link has no real path to resolve: it is a second name of the same
                       // file. It can be made only within one file system, so the io folder and
                       // the installation must share one.
                       fs::create_hard_link(t.Home("DATA/TRANDEMO"), t.Io("tran-hard-link"));
                       return t.Io("tran-hard-link");
                     }});
  targets.push_back({"a file through a linked folder", [](const OutputTargets& t) {
                       // Here the link is in the middle of the path and the last part is an
                       // ordinary file, so testing just the last part for a link would miss it.
                       fs::create_directory_symlink(t.Home("DATA"), t.Io("data-link"));
                       return t.Io("data-link/NOMINALDEMO");
                     }});
  targets.push_back({"a link to nothing", [](const OutputTargets& t) {
                       // The link's target is missing, yet opening the link for writing would
                       // create it inside DATA. A path that seems not to exist is therefore no
                       // reason to allow it.
                       fs::create_symlink(t.Home("DATA/MADE-THROUGH-A-LINK"), t.Io("dangling"));
                       return t.Io("dangling");
                     }});
  return targets;
}

// One test for each writer, with the targets looped over inside, so the installation is built once
// for a writer and not once for each pair.
class HostileOutputTest : public ::testing::TestWithParam<Writer> {};

// Each hostile target through this writer: refused with its message and
// status, and every file of the installation as it was (no empty file, no
// new file in a protected folder).
TEST_P(HostileOutputTest, IsRefusedAndLeavesTheInstallationAsItWas) {
  const Writer& writer = GetParam();
  OutputTargets t;
  // Each case starts from the installation as it was made, so that one
  // that fails does not spoil the next.
  const auto made = FilesOf(t.Home());
  for (const Target& target : HostileTargets(t)) {
    SCOPED_TRACE(target.name);
    // First goes what earlier turns added, such as the year-end mark. The list is complete before
    // the loop starts, so removing files does not disturb it.
    for (const auto& [name, bytes] : FilesOf(t.Home())) {
      if (!made.count(name)) fs::remove(name);
    }
    for (const auto& [name, bytes] : made) {
      // Removing before writing gives a new file under the old name. Writing in place would go
      // through a link, and would leave TRANDEMO sharing its contents with a hard link from an
      // earlier turn.
      fs::remove(name);
      WriteFileBytes(name, bytes);
    }
    std::error_code code;
    // Removes the link itself and not what it leads to. For the writers that never make it, there
    // is nothing to remove and the error code keeps that quiet.
    fs::remove(t.Home("EXPORT/VAT-DEMO-A1B2.json"), code);
    for (const char* link : {"control-link", "tran-hard-link", "data-link", "dangling"}) fs::remove(t.Io(link), code);
    // The order matters: the target must exist before prepare puts its path into the settings
    // file, the link or the arguments.
    const std::string path = target.make(t);
    const std::string arguments = writer.prepare(t, path);
    // Taken after make and prepare, so the mark, the settings and the link they wrote are not
    // counted as changes made by the run.
    const auto before = FilesOf(t.Home());
    const Outcome run = t.Run(writer.keys, arguments);
    EXPECT_EQ(run.status, writer.refusedStatus) << run.err << run.screens;
    // Either place will do, since commands report on standard error and screen programs on the
    // recorded screen. The status above already tells the two kinds apart.
    EXPECT_TRUE(run.err.find(writer.refusal) != std::string::npos ||
                run.screens.find(writer.refusal) != std::string::npos)
        << "stderr: " << run.err << "\nscreens:\n" << run.screens;
    EXPECT_EQ(Changed(before, FilesOf(t.Home())), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Writers, HostileOutputTest, ::testing::ValuesIn(Writers()),
                         [](const ::testing::TestParamInfo<Writer>& info) {
                           std::string name;
                           for (const char c : std::string(info.param.name)) {
                             // A test name may not hold spaces or punctuation:
                             // "printer_output=file:" becomes "printeroutputfile". The cast is
                             // needed because isalnum is undefined for a negative char.
                             if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                           }
                           return name;
                         });

// The messages name the path and the reason, and the real path when a
// link led there.
TEST(HostileOutputMessages, NameThePathAndWhy) {
  OutputTargets t;
  fs::create_symlink(t.Home("CONTROL"), t.Io("control-link"));
  // From here on CONTROL has two names, yet the row that reaches it through PRINTOUT/.. still
  // expects the control file message. What a file is thus has to be tested before its number of
  // links.
  fs::create_hard_link(t.Home("CONTROL"), t.Io("control-hard-link"));
  struct Row {
    const char* name;
    std::string target;
    std::string message;
  };
  // The path is repeated as it was given, ".." included. The real path is added in brackets only
  // for the symbolic link, since a hard link does not lead to another name.
  const Row rows[] = {
      {"a data file", t.Home("DATA/TRANDEMO"), t.Home("DATA/TRANDEMO") + " is in the installation's data folder"},
      {"the control file", t.Home("PRINTOUT/../CONTROL"),
       t.Home("PRINTOUT/../CONTROL") + " is the installation's control file"},
      {"a link", t.Io("control-link"),
       t.Io("control-link") + " leads to the installation's control file (" + t.Home("CONTROL") + ")"},
      {"a hard link", t.Io("control-hard-link"), t.Io("control-hard-link") + " is a file with more than one hard link"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    const Outcome run = t.Run("", "--company 1 --report vat --output " + row.target);
    EXPECT_EQ(run.status, platform::kExitCannotWrite);
    // Compares all of standard error, so a second message or a missing line end fails as well.
    EXPECT_EQ(run.err, "cashbook: not written: " + row.message + "\n");
  }
}

// Where the writers may write they still do: a new file, a file reached
// through a link outside the installation, standard output.
TEST(AllowedOutputs, AreWritten) {
  OutputTargets t;
  // The old bytes make sure that real.txt exists before the run. Finding "VAT REPORT" in it
  // afterwards shows that the write went through the link.
  WriteFileBytes(t.Io("real.txt"), "old bytes\n");
  fs::create_symlink(t.Io("real.txt"), t.Io("link.txt"));
  // One permitted output. The rows share one installation and run in order, so settings written
  // for one row are still there for the next.
  struct Row {
    const char* name;
    std::function<std::string()> prepare;  // the arguments
    const char* keys;
    int status;
    std::function<std::string(const Outcome&)> written;  // what landed where it should
    const char* expected;
  };
  // The name is copied into the inner lambda because the parameter ends when file() returns. t is
  // held by reference, as it outlives the rows.
  const auto file = [&](const std::string& name) {
    return [&t, name](const Outcome&) { return ReadFileBytes(t.Io(name)); };
  };
  // For the folder outputs, where the program picks the file name: reads whichever entry comes
  // first. The folder is not made beforehand, so the run has to create it.
  const auto firstIn = [&](const std::string& folder) {
    return [folder](const Outcome&) {
      std::error_code code;
      // With the error code a missing folder ends the loop at once instead of throwing. The result
      // is then empty, and the row fails because its expected text is not found.
      for (fs::directory_iterator it(folder, code), end; !code && it != end; it.increment(code)) {
        return ReadFileBytes(it->path().string());
      }
      return std::string();
    };
  };
  const Row rows[] = {
      {"--output to a new file", [&] { return "--company 1 --report vat --output " + t.Io("vat.txt"); }, "",
       platform::kExitNormal, file("vat.txt"), "VAT REPORT"},
      {"--output through a link outside", [&] { return "--company 1 --report vat --output " + t.Io("link.txt"); }, "",
       platform::kExitNormal, file("real.txt"), "VAT REPORT"},
      {"--output beside the installation's files",
       [&] { return "--company 1 --report vat --output " + t.Home("VAT.TXT"); },
       "", platform::kExitNormal, [&](const Outcome&) { return ReadFileBytes(t.Home("VAT.TXT")); }, "VAT REPORT"},
      {"--output to a device", [&] { return std::string("--company 1 --report vat --output /dev/null"); }, "",
       platform::kExitNormal, [](const Outcome& run) { return run.err.empty() ? "quiet" : run.err; }, "quiet"},
      {"--output -", [&] { return std::string("--company 1 --report vat --output -"); }, "", platform::kExitNormal,
       [](const Outcome& run) { return run.out; }, "VAT REPORT"},
      {"--unmatched-out",
       [&] {
         // A statement without rows leaves nothing unmatched, but the file must still be written
         // with its own heading.
         WriteFileBytes(t.Io("statement.csv"), "Date,Description,Reference,Amount\n");
         return "--company 1 --import-statement " + t.Io("statement.csv") + " --account 1 --unmatched-out " +
                t.Io("unmatched.csv");
       },
       "", platform::kExitNormal, file("unmatched.csv"), "date,account,side"},
      {"--printer-out", [&] { return "--printer-out " + t.Io("printed.txt") + " --run NOMHIST --company 1"; },
       kHistoryKeys, platform::kExitScriptExhausted, file("printed.txt"), "HISTORY OF"},
      {"printer_output=file:", [&] { return PrinterSettings(t, "file:" + t.Io("file.txt")); }, kHistoryKeys,
       platform::kExitScriptExhausted, file("file.txt"), "HISTORY OF"},
      {"printer_output=pdf:", [&] { return PrinterSettings(t, "pdf:" + t.Io("history.pdf")); },
       kHistoryKeys, platform::kExitScriptExhausted, file("history.pdf"), "%PDF-"},
      {"printer_output=folder:", [&] { return PrinterSettings(t, "folder:" + t.Io("runs")); }, kHistoryKeys,
       platform::kExitScriptExhausted, firstIn(t.Io("runs")), "HISTORY OF"},
      {"printer_output=pdffolder:", [&] { return PrinterSettings(t, "pdffolder:" + t.Io("pdfs")); },
       kHistoryKeys, platform::kExitScriptExhausted, firstIn(t.Io("pdfs")), "%PDF-"},
      {"VAT return export", [&] { return std::string("--run VATRETN --company 1"); }, "EA1B2{Enter}Y{Screen}",
       platform::kExitScriptExhausted,
       [&](const Outcome&) { return ReadFileBytes(t.Home("EXPORT/VAT-DEMO-A1B2.json")); }, "\"periodKey\""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Called before the run because some rows write the statement or the settings file here, not
    // just the arguments.
    const std::string arguments = row.prepare();
    const Outcome run = t.Run(row.keys, arguments);
    // For rows with keys kExitScriptExhausted is the good result: the script stops while the
    // program is still open. It cannot tell success from a refusal on a screen, which is why the
    // written bytes are checked next.
    EXPECT_EQ(run.status, row.status) << run.err << run.screens;
    // Looks for a piece of the text, as the rest depends on the demo books. The device row has no
    // file to read and gives "quiet" when standard error is empty.
    EXPECT_NE(row.written(run).find(row.expected), std::string::npos) << run.err << run.screens;
    EXPECT_EQ(run.err.find("not written"), std::string::npos) << run.err;
  }
}

}  // namespace
}  // namespace cashbook
