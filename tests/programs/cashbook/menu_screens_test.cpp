// The main menu's own screens headless: the company chooser, the function
// menu and the settings screen, their help screens and what the settings
// screen stores.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using testing::ProgramRun;
using testing::ReadFileBytes;
using testing::RunProgram;

class MenuScreens : public ::testing::Test {
 protected:
  void SetUp() override {
    // Each run starts at the company chooser, not back from a program.
    Shared() = SharedState{};
    const Status built = BuildDemoInstallation(home_.path(), 20, 1);
    ASSERT_TRUE(built.ok()) << built.text();
  }

  static std::string Row(const std::string& screen, int row) {
    std::size_t start = 0;
    for (int i = 1; i < row; ++i) start = screen.find('\n', start) + 1;
    return screen.substr(start, screen.find('\n', start) - start);
  }

  std::string Settings() const { return ReadFileBytes(home_.File("CASHBOOK.INI")); }

  testing::TempInstallation home_;
};

// The keys that reach field n of the settings screen from the main menu
// (the printer list on the way is passed with Enter).
std::string ToSettingsField(int field) {
  std::string keys = "1{Enter}S";
  for (int i = 0; i < field; ++i) keys += i == 3 ? "{Enter}" : "{Down}";
  return keys;
}

TEST_F(MenuScreens, EscapeKeepsTheValueJustTyped) {
  const ProgramRun run = RunProgram("CASHBOOK", ToSettingsField(4) + "Y{Esc}Y{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  EXPECT_NE(Settings().find("print_to_port=1\n"), std::string::npos) << Settings();
}

TEST_F(MenuScreens, UpGoesBackAFieldAndKeepsWhatWasTyped) {
  const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}SM{Down}Y{Up}{Up}C{Esc}Y{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  EXPECT_NE(Settings().find("display=C\n"), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("keypad=Y\n"), std::string::npos) << Settings();
}

// A printer output on the installation's own files is not kept: the
// message line says why and the target is edited again.
TEST_F(MenuScreens, APrinterOutputOnTheInstallationIsRefused) {
  const ProgramRun run =
      RunProgram("CASHBOOK", ToSettingsField(5) + "P{Enter}{CtrlEnd}CONTROL{Enter}{Enter}{Enter}{Enter}{Enter}{Screen}x" +
                                 "{CtrlEnd}REPORT.PDF{Enter}{Enter}{Enter}{Enter}{Enter}Y{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(Row(run.screens[0], 25).find("Not printed: CONTROL is the installation's control file - Press any key"),
            std::string::npos)
      << run.screens[0];
  EXPECT_NE(Settings().find("printer_output=pdf:REPORT.PDF\n"), std::string::npos) << Settings();
}

// In a group-shared installation the settings file is group-writable:
// a print command saved there is kept, but the screen says at once that
// it is not used.
TEST_F(MenuScreens, APrintCommandTheSettingsFileCannotDecideIsSaidAtOnce) {
  chmod(home_.path().c_str(), 02775);
  const ProgramRun run =
      RunProgram("CASHBOOK", ToSettingsField(5) + "C{Enter}{CtrlEnd}lp{Enter}{Enter}{Enter}{Enter}{Enter}Y{Screen}x{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("The printer output in CASHBOOK.INI is ignored because its"), std::string::npos)
      << run.screens[0];
  EXPECT_NE(Settings().find("printer_output=command:lp\n"), std::string::npos) << Settings();
}

TEST_F(MenuScreens, ThePrinterIsChosenFromTheDriverFile) {
  // The new installation uses the UTF-8 text driver, the last record;
  // Down wraps round to the first, the plain text printer.
  const ProgramRun run =
      RunProgram("CASHBOOK", ToSettingsField(3) + "{Screen}{Down}{Screen}{Enter}{Esc}Y{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  ASSERT_EQ(run.screens.size(), 2u);
  const std::string& list = run.screens[0];
  for (const char* label : {"PLAIN       Plain text printer", "DOTMATRIX   Dot matrix (ESC/P)",
                            "LASER       Laser (PCL)", "TEXT-UTF8   Plain text (UTF-8)"}) {
    EXPECT_NE(list.find(label), std::string::npos) << label << "\n" << list;
  }
  EXPECT_NE(Settings().find("printer_name=PLAIN\n"), std::string::npos) << Settings();
}

// Escape in the printer list closes the list and keeps the printer; the
// screen goes on with the next field.
TEST_F(MenuScreens, EscapeInThePrinterListLeavesTheListOnly) {
  const std::string before = Settings();
  const ProgramRun run = RunProgram("CASHBOOK", ToSettingsField(3) + "{Down}{Esc}{Screen}Y{Esc}Y{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("MENU SETTINGS"), std::string::npos) << run.screens[0];
  EXPECT_NE(Row(run.screens[0], 25).find("Y prints reports, N shows them on the screen"), std::string::npos)
      << run.screens[0];
  EXPECT_NE(run.screens[0].find("TEXT-UTF8   Plain text (UTF-8)"), std::string::npos) << run.screens[0];
  // The Y typed after it went into "Print reports" and was saved.
  EXPECT_NE(Settings().find("print_to_port=1\n"), std::string::npos) << Settings();
  EXPECT_NE(Settings().find("printer_name=TEXT-UTF8\n"), std::string::npos) << Settings();
}

// Three ways out of the settings screen with a change: Y saves it, N
// leaves it unsaved, Escape goes back to the field (the next key is
// typed there); without a change nothing is asked.
TEST_F(MenuScreens, LeavingWithChangesAsksWhetherToSaveThem) {
  struct Case {
    const char* name;
    const char* keys;  // after reaching the screen
    const char* display;
  };
  const std::vector<Case> cases = {
      {"Y saves", "M{Esc}{Screen}Y{Esc}Y", "display=M\n"},
      {"N leaves unsaved", "M{Esc}{Screen}N{Esc}Y", "display=C\n"},
      {"Escape goes back", "M{Esc}{Screen}{Esc}C{Esc}{Screen}{Esc}Y", "display=C\n"},
      {"Enter on the last field", "M{Down}{Down}{Down}{Esc}{Down}{Enter}{Enter}{Enter}{Enter}{Enter}{Enter}{Screen}{Enter}{Esc}Y",
       "display=M\n"},
  };
  const std::string before = Settings();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared() = SharedState{};
    testing::WriteFileBytes(home_.File("CASHBOOK.INI"), before);
    const ProgramRun run = RunProgram("CASHBOOK", std::string("1{Enter}S") + c.keys);
    EXPECT_EQ(run.status, platform::kExitNormal);
    ASSERT_GE(run.screens.size(), 1u);
    EXPECT_NE(Row(run.screens[0], 25).find("Save the changes [Y/N/Esc] ? Y"), std::string::npos) << run.screens[0];
    EXPECT_NE(Settings().find(c.display), std::string::npos) << Settings();
    if (run.screens.size() == 2) {
      // Back on the screen the display was typed back to C: nothing is
      // changed any more, and Escape left at once.
      EXPECT_NE(run.screens[1].find("MAIN MENU"), std::string::npos) << run.screens[1];
    }
  }
  // No change: Escape leaves the screen without a question.
  Shared() = SharedState{};
  const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}S{Esc}{Screen}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("MAIN MENU"), std::string::npos) << run.screens[0];
}

TEST_F(MenuScreens, TheSettingsHelpNamesEveryPrinterOutput) {
  const ProgramRun run = RunProgram("CASHBOOK", ToSettingsField(5) + "{F1}{Screen}");
  ASSERT_EQ(run.screens.size(), 1u);
  for (const char* line : {"F  every report appended to one file", "D  a new file per report in a folder",
                           "C  fed to a print command", "P  every report as this PDF file",
                           "Q  a new PDF per report in a folder"}) {
    EXPECT_NE(run.screens[0].find(line), std::string::npos) << line << "\n" << run.screens[0];
  }
}

TEST_F(MenuScreens, TheSettingsBoxKeepsItsFrameAndItsColumns) {
  const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}S{Screen}");
  ASSERT_EQ(run.screens.size(), 1u);
  const std::string& screen = run.screens[0];
  for (int row = 7; row <= 13; ++row) {
    const std::string line = Row(screen, row);
    // Box-drawing characters are three bytes in the screen text.
    EXPECT_EQ(line.substr(line.size() - 7, 3), "\u2551") << "row " << row << ": " << line;
    EXPECT_EQ(line.substr(line.size() - 4), "    ") << "row " << row << ": " << line;
  }
  EXPECT_NE(screen.find("Num Lock for numbers (Y/N)   N"), std::string::npos) << screen;
  EXPECT_NE(screen.find("File, folder or command      PRINTOUT"), std::string::npos) << screen;
}

// The Making Tax Digital fields: the service, and the client id and
// secret kept as typed (letters of either case); the secret is never on
// the screen, and the settings file that holds it is the owner's only.
TEST_F(MenuScreens, TheClientSecretIsMaskedAndKeptPrivate) {
  const ProgramRun run = RunProgram("CASHBOOK", ToSettingsField(8) +
                                                    "S{Enter}myClient-Id{Enter}Secr3t-Value{Screen}{Enter}Y"
                                                    "S{Screen}{Esc}{Esc}Y");
  EXPECT_EQ(run.status, platform::kExitNormal);
  ASSERT_EQ(run.screens.size(), 2u);
  for (const std::string& screen : run.screens) {
    EXPECT_EQ(screen.find("Secr3t"), std::string::npos) << screen;
    EXPECT_NE(screen.find("MTD client secret            ************"), std::string::npos) << screen;
  }
  EXPECT_NE(run.screens[1].find("MTD service (L/S)            S"), std::string::npos) << run.screens[1];
  EXPECT_NE(run.screens[1].find("MTD client id                myClient-Id"), std::string::npos) << run.screens[1];
  const std::string settings = Settings();
  EXPECT_NE(settings.find("mtd_service=sandbox\nmtd_client_id=myClient-Id\nmtd_client_secret=Secr3t-Value\n"),
            std::string::npos)
      << settings;
  struct stat status {};
  ASSERT_EQ(::stat(home_.File("CASHBOOK.INI").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
}

TEST_F(MenuScreens, F1ShowsTheHelpOfEachScreenAndAKeyClosesIt) {
  struct Case {
    const char* name;
    const char* keys;  // reach the screen, F1, then a key that only closes
    const char* title;
    const char* after;  // on the screen again once the help is closed
  };
  const std::vector<Case> cases = {
      {"company chooser", "{F1}{Screen}{Esc}{Screen}", "Choosing a Company", "Company number :"},
      {"main menu", "1{Enter}{F1}{Screen}{Esc}{Screen}", "The Main Menu", "Press the key of the function"},
      {"settings", "1{Enter}S{F1}{Screen}{Esc}{Screen}", "Menu Settings", "Colour display (C/M)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Shared() = SharedState{};
    const ProgramRun run = RunProgram("CASHBOOK", c.keys);
    ASSERT_EQ(run.screens.size(), 2u);
    EXPECT_NE(Row(run.screens[0], 1).find(c.title), std::string::npos) << run.screens[0];
    EXPECT_EQ(run.screens[1].find(c.title), std::string::npos) << run.screens[1];
    EXPECT_NE(run.screens[1].find(c.after), std::string::npos) << run.screens[1];
    // Escape closed the help only: the package did not ask to be left.
    EXPECT_EQ(run.screens[1].find("Leave the cashbook package"), std::string::npos) << run.screens[1];
  }
}

TEST_F(MenuScreens, ALetterThatClosesTheMenuHelpChoosesItsFunction) {
  const ProgramRun run = RunProgram("CASHBOOK", "1{Enter}{F1}S{Screen}");
  ASSERT_EQ(run.screens.size(), 1u);
  EXPECT_NE(run.screens[0].find("MENU SETTINGS"), std::string::npos) << run.screens[0];
}

}  // namespace
}  // namespace cashbook
