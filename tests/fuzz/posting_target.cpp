// The --post reader: a file of receipts and payments posted to a small
// company.  The first byte of the input chooses how: bit 0 puts the
// standard header row in front of the rest (so that most inputs reach the
// rows); bits 1 and 2 post a file that was posted a second time: 0 not,
// 1 as it is (refused), 2 with --skip-posted (nothing posted), 3 with
// --again.  The rest of the input is the file.
//
// Whatever the file holds, the command either posts it and leaves books
// that are sound (every total, tally and chain as the entries give them),
// or refuses it with a reason and leaves every file of the books as it
// was; and a file posted before is posted again only when asked to.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/menu_state.h"
#include "common/posting.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "programs/txentry/post_file.h"
#include "tests/fuzz/fuzz_targets.h"
#include "tests/support/test_company.h"
#include "toolkit/state.h"

namespace cashbook::fuzz {
namespace {

namespace fs = std::filesystem;

#define POSTING_CHECK(condition, detail)                                                         \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n%s\n", #condition, __FILE__, __LINE__, \
                   std::string(detail).c_str());                                                 \
      std::abort();                                                                              \
    }                                                                                            \
  } while (false)

constexpr const char* kCode = "FUZP";
constexpr const char* kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";

// The company: the three accounts, a nominal account of every group with
// the transfer accounts, the VAT rates, and a few entries on page 1.
const CompanyBook& Company() {
  static const CompanyBook book = [] {
    CompanyBook made;
    testing::StartTestCompany(made, kCode, "Posting Fuzz Ltd");
    CompanyDetails details;
    details.yearStartYear = 2025;
    details.yearStartMonth = 4;
    SetCompanyDetails(made.company, details);
    SetNominal(made, 1, "SAL", "TI", "Sales", 1);
    SetNominal(made, 2, "PUR", "TP", "Purchases", 1);
    SetNominal(made, 3, "RNT", "EX", "Rent", 9);
    SetNominal(made, 4, "SUN", "OI", "Sundry Income", 5);
    SetNominal(made, 5, "TRF", "  ", "Transfers", 10);
    SetNominal(made, 6, "MOT", "EX", "Motor Expenses", 5);
    SetNominal(made, 7, "TRO", "OP", "Transfers Out", 10);
    SetNominal(made, 8, "TRI", "OR", "Transfers In", 10);
    SetNominal(made, 9, "CAP", "OR", "Capital", 10);
    SetVatRate(made, 1, "S", 2000, "Standard");
    SetVatRate(made, 2, "Z", 0, "Zero");
    SetVatRate(made, 3, "R", 500, "Reduced");
    SetVatRate(made, 5, "S", 2000, "Standard");
    SetVatRate(made, 9, "E", 0, "Exempt");
    SetVatRate(made, 10, "O", 0, "Outside");
    const int page = OpenNewPage(made);
    Posting sale;
    sale.account = 1;
    sale.chain = 'R';
    sale.date = 250403;
    sale.payee = "Opening Sale";
    sale.gross = 12000;
    sale.vat = 2000;
    sale.vatCode = 1;
    sale.nominalAccount = 1;
    PostEntry(made, page, sale);
    Posting rent = sale;
    rent.chain = 'P';
    rent.payee = "Landlord";
    rent.gross = 50000;
    rent.vat = 0;
    rent.vatCode = 9;
    rent.nominalAccount = 3;
    rent.reference = "100041";
    PostEntry(made, page, rent);
    return made;
  }();
  return book;
}

// The installation is made afresh for every input in one private folder,
// removed when the process ends; the caller's current directory is given
// back after each input.
const fs::path& ScratchFolder() {
  static const fs::path folder = [] {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                          "/cashbook-fuzz-post-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) {
      std::perror("mkdtemp");
      std::abort();
    }
    static const std::string removed = name.data();
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(removed, ignored);
    });
    return fs::path(name.data());
  }();
  return folder;
}

class InFreshInstallation {
 public:
  InFreshInstallation() : previous_(fs::current_path()) {
    fs::current_path(ScratchFolder());
    for (const auto& entry : fs::directory_iterator(".")) fs::remove_all(entry.path());
    const Status written = WriteInstallation(".", {Company()});
    POSTING_CHECK(written.ok(), written.text());
  }
  ~InFreshInstallation() { fs::current_path(previous_); }
  InFreshInstallation(const InFreshInstallation&) = delete;
  InFreshInstallation& operator=(const InFreshInstallation&) = delete;

 private:
  fs::path previous_;
};

std::string FileBytes(const std::string& name) {
  std::string bytes;
  if (platform::ReadWholeFile(name, bytes, 1 << 24) != 0) return "(unreadable)";
  return bytes;
}

// The files of the books: the control file and the company's data files.
// The memory of posted rows and the company's lock are not the books.
std::map<std::string, std::string> Books() {
  std::map<std::string, std::string> files;
  files["CONTROL"] = FileBytes("CONTROL");
  for (const auto& entry : fs::directory_iterator("DATA")) {
    const std::string name = entry.path().filename().string();
    if (name.rfind("POSTED", 0) == 0 || name.find("LOCK") != std::string::npos) continue;
    files[name] = FileBytes(entry.path().string());
  }
  return files;
}

}  // namespace

namespace {

struct PostRun {
  int status = 0;
  std::string said;  // the status and what the command wrote
};

PostRun Post(txentry::PostedBefore postedBefore) {
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
  platform::CloseAllFiles();
  ResetProgramState();
  const Status prepared = PrepareSharedState(2, "8");
  POSTING_CHECK(prepared.ok(), prepared.text());
  std::ostringstream out;
  std::ostringstream err;
  PostRun run;
  run.status = txentry::PostFileCommand("entries.csv", out, err, postedBefore);
  platform::CloseAllFiles();
  run.said = "status " + std::to_string(run.status) + "\n" + out.str() + err.str();
  // CASHBOOK_FUZZ_VERBOSE=1 shows what each input came to.
  if (std::getenv("CASHBOOK_FUZZ_VERBOSE") != nullptr) std::fprintf(stderr, "%s", run.said.c_str());
  POSTING_CHECK(run.status == 0 || run.status == txentry::kExitBadFile, run.said);
  if (run.status != 0) {
    POSTING_CHECK(err.str().rfind("entries.csv", 0) == 0, run.said);
  } else {
    POSTING_CHECK(out.str().rfind("Posted ", 0) == 0, run.said);
  }
  return run;
}

// The books read back hold no fault.
void CheckSound(const std::string& said) {
  CompanyBook book;
  int record = 0;
  const Status read = ReadCompanyBook(".", kCode, book, record);
  POSTING_CHECK(read.ok(), said + read.text());
  std::string faults;
  for (const std::string& fault : VerifyCompanyBook(book)) faults += fault + "\n";
  POSTING_CHECK(faults.empty(), said + faults);
}

}  // namespace

int FuzzPostingFile(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::uint8_t mode = data[0];
  std::string file(reinterpret_cast<const char*>(data + 1), size - 1);
  if ((mode & 1) != 0) file.insert(0, kHeader);
  const int second = (mode >> 1) & 3;

  InFreshInstallation fresh;
  POSTING_CHECK(platform::ReplaceWholeFile("entries.csv", file, false) == 0, "entries.csv");
  const auto before = Books();
  const PostRun first = Post(txentry::PostedBefore::kRefuse);
  if (first.status != 0) {
    // Refused: the books as they were.
    POSTING_CHECK(Books() == before, first.said);
    return 0;
  }
  CheckSound(first.said);
  if (second == 0 || first.said.find("\nPosted 0 entries") != std::string::npos) return 0;

  // The same file again.
  const auto posted = Books();
  if (second == 3) {
    const PostRun again = Post(txentry::PostedBefore::kAgain);
    POSTING_CHECK(again.status == 0, first.said + again.said);
    CheckSound(again.said);
    return 0;
  }
  const PostRun repeated = Post(second == 1 ? txentry::PostedBefore::kRefuse : txentry::PostedBefore::kSkip);
  POSTING_CHECK(repeated.status == (second == 1 ? txentry::kExitBadFile : 0), first.said + repeated.said);
  POSTING_CHECK(Books() == posted, first.said + repeated.said);
  return 0;
}

}  // namespace cashbook::fuzz
