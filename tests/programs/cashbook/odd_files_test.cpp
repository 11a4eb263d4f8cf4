// Something that is not a regular file in the place of a file the package
// opens: a FIFO (which a careless open waits on for ever), a folder, a
// socket, or a link to a device.  Every program and batch form that opens
// the file refuses it at once: the run ends (a time limit stands guard, so
// a hang fails the test instead of stopping the suite), with a non-zero
// exit status, a message that names the file, and every file of the
// installation as it was.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "common/demo_installation.h"
#include "tests/support/file_snapshot.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;
using testing::Changed;
using testing::FilesOf;
using testing::ReadFileBytes;
using testing::WriteFileBytes;

// The demo's year: April 2025 to March 2026.
constexpr int kDemoDate = 20261221;

enum class Odd { Fifo, Folder, Socket, Device };

const char* OddName(Odd odd) {
  switch (odd) {
    case Odd::Fifo: return "a FIFO";
    case Odd::Folder: return "a folder";
    case Odd::Socket: return "a socket";
    case Odd::Device: return "a link to /dev/null";
  }
  return "";
}

// Puts `odd` in the place of `name`.
void MakeOdd(Odd odd, const std::string& name) {
  fs::remove_all(name);
  switch (odd) {
    case Odd::Fifo:
      ASSERT_EQ(mkfifo(name.c_str(), 0644), 0) << name;
      break;
    case Odd::Folder:
      ASSERT_TRUE(fs::create_directory(name)) << name;
      break;
    case Odd::Socket: {
      sockaddr_un address{};
      address.sun_family = AF_UNIX;
      ASSERT_LT(name.size(), sizeof address.sun_path) << name;
      std::strncpy(address.sun_path, name.c_str(), sizeof address.sun_path - 1);
      const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
      ASSERT_GE(fd, 0);
      ASSERT_EQ(bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0) << name;
      close(fd);  // the socket's name stays
      break;
    }
    case Odd::Device:
      fs::create_symlink("/dev/null", name);
      break;
  }
}

// One open of one program or batch form.  In `file` and `arguments`, @H
// stands for the installation and @I for the folder of the inputs given
// on the command line (a posting file, a statement, a chart).
struct OpenCase {
  const char* name;
  const char* file;       // what is put in the file's place
  const char* shownName;  // the name the message gives
  std::string arguments;
  const char* keys;       // "" for a batch form; else a headless run's keys
};

std::string Expand(std::string text, const std::string& home, const std::string& inputs) {
  for (std::size_t at; (at = text.find("@H")) != std::string::npos;) text.replace(at, 2, home);
  for (std::size_t at; (at = text.find("@I")) != std::string::npos;) text.replace(at, 2, inputs);
  return text;
}

// Every open, and the form that makes it.
const OpenCase kCases[] = {
    {"CONTROL, --new-company", "@H/CONTROL", "CONTROL", "--new-company NEWC --name New --bank Bank=10", ""},
    {"CONTROL, --remove-company", "@H/CONTROL", "CONTROL", "--remove-company DEMO", ""},
    {"CONTROL, --company-details", "@H/CONTROL", "CONTROL", "--company-details DEMO --name Renamed", ""},
    {"CONTROL, --post", "@H/CONTROL", "CONTROL", "--company 1 --post @I/post.csv", ""},
    {"CONTROL, --check", "@H/CONTROL", "CONTROL", "--check --all", ""},
    {"CONTROL, --import-statement", "@H/CONTROL", "CONTROL",
     "--company 1 --import-statement @I/statement.csv --account 1", ""},
    {"TRAN, --post", "@H/DATA/TRANDEMO", "TRANDEMO", "--company 1 --post @I/post.csv", ""},
    {"PAGE, --post", "@H/DATA/PAGEDEMO", "PAGEDEMO", "--company 1 --post @I/post.csv", ""},
    {"NOMINAL, --post", "@H/DATA/NOMINALDEMO", "NOMINALDEMO", "--company 1 --post @I/post.csv", ""},
    {"VATRATE, --post", "@H/DATA/VATRATEDEMO", "VATRATEDEMO", "--company 1 --post @I/post.csv", ""},
    {"TRAN, the journal", "@H/DATA/TRANDEMO", "TRANDEMO", "--company 1 --report journal --output @I/out.journal", ""},
    {"UP, the journal", "@H/DATA/UPDEMO", "UPDEMO", "--company 1 --report journal --output @I/out.journal", ""},
    {"VATCONT, the journal", "@H/DATA/VATCONTDEMO", "VATCONTDEMO",
     "--company 1 --report journal --output @I/out.journal", ""},
    {"NOMINAL, --chart-from", "@H/DATA/NOMINALDEMO", "NOMINALDEMO",
     "--new-company NEWC --name New --bank Bank=10 --chart-from DEMO", ""},
    {"STARTER.CHT, --new-company", "@H/STARTER.CHT", "STARTER.CHT", "--new-company NEWC --name New --bank Bank=10",
     ""},
    {"chart file, --new-company --chart", "@I/chart.cht", "chart.cht",
     "--new-company NEWC --name New --bank Bank=10 --chart @I/chart.cht", ""},
    {"STMTLOG, the import", "@H/DATA/STMTLOGDEMO", "STMTLOGDEMO",
     "--company 1 --import-statement @I/statement.csv --account 1", ""},
    {"STATEMENT.PRF, the import", "@H/STATEMENT.PRF", "STATEMENT.PRF",
     "--company 1 --import-statement @I/statement.csv --account 1", ""},
    {"statement file, the import", "@I/statement.csv", "statement.csv",
     "--company 1 --import-statement @I/statement.csv --account 1", ""},
    {"posting file, --post", "@I/post.csv", "post.csv", "--company 1 --post @I/post.csv", ""},
    {"PRINTERS.DRV, a print run", "@H/PRINTERS.DRV", "PRINTERS.DRV", "--run NOMHIST --company 1",
     "F???{Enter}{Enter}{Screen}"},
};

std::string CaseName(const ::testing::TestParamInfo<OpenCase>& info) {
  std::string name;
  bool upper = true;
  for (const char c : std::string(info.param.name)) {
    if (std::isalnum(static_cast<unsigned char>(c))) {
      name += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
      upper = false;
    } else {
      upper = true;
    }
  }
  return name;
}

class OddFilesTest : public ::testing::TestWithParam<OpenCase> {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/cashbook-odd-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    root_ = pattern;
    const Status built = BuildDemoInstallation(root_ + "/demo", 100, 7, CASHBOOK_SHARE_DIR, kDemoDate);
    ASSERT_TRUE(built.ok()) << built.text();
  }
  void TearDown() override {
    std::error_code code;
    fs::remove_all(root_, code);
  }

  std::string root_;
};

TEST_P(OddFilesTest, RefusedAtOnceNamingTheFile) {
  const OpenCase& row = GetParam();
  const std::string home = root_ + "/home";
  const std::string inputs = root_ + "/inputs";
  for (const Odd odd : {Odd::Fifo, Odd::Folder, Odd::Socket, Odd::Device}) {
    SCOPED_TRACE(OddName(odd));
    fs::remove_all(home);
    fs::remove_all(inputs);
    fs::copy(root_ + "/demo", home, fs::copy_options::recursive);
    // A print run's report goes to PRINTOUT/.
    WriteFileBytes(home + "/CASHBOOK.INI", "print_to_port=1\nprinter_output=folder:PRINTOUT\n");
    fs::create_directory(inputs);
    WriteFileBytes(inputs + "/post.csv",
                   "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n"
                   "12/04/2025,B1,R,J. Smith,INV1,,120.00,,,SAL,,\n");
    WriteFileBytes(inputs + "/statement.csv", "Date,Description,Reference,Amount\n01/05/2025,THING,,-10.00\n");
    fs::copy_file(home + "/STARTER.CHT", inputs + "/chart.cht");
    MakeOdd(odd, Expand(row.file, home, inputs));
    const auto before = FilesOf(home);

    testing::CashbookCommand command;
    command.prefix = "cd " + testing::ShellQuoted(home) + " && timeout 30 ";
    command.home = home;
    if (*row.keys != '\0') {
      command.arguments = testing::HeadlessArguments(root_ + "/keys.txt", row.keys, root_ + "/screens.txt") + " ";
    }
    command.arguments += Expand(row.arguments, home, inputs);
    command.in = "/dev/null";
    command.out = root_ + "/out.txt";
    command.err = root_ + "/err.txt";
    const int status = testing::RunCashbook(command);
    const std::string err = ReadFileBytes(root_ + "/err.txt");
    const std::string screens = *row.keys != '\0' && fs::exists(root_ + "/screens.txt")
                                    ? ReadFileBytes(root_ + "/screens.txt")
                                    : "";

    EXPECT_NE(status, 124) << "hung (stopped by the time limit)";
    EXPECT_NE(status, 134) << "aborted: " << err;
    EXPECT_NE(status, 0) << "accepted: " << ReadFileBytes(root_ + "/out.txt");
    EXPECT_TRUE(err.find(row.shownName) != std::string::npos || screens.find(row.shownName) != std::string::npos)
        << "the message does not name " << row.shownName << ":\n" << err << screens;
    EXPECT_EQ(Changed(before, FilesOf(home)), "");
  }
}

INSTANTIATE_TEST_SUITE_P(Opens, OddFilesTest, ::testing::ValuesIn(kCases), CaseName);

}  // namespace
}  // namespace cashbook
