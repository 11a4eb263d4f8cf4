// No double posting from a file: --post remembers the files and rows it
// posted (DATA/POSTED<CODE>), refuses a file posted before or one that
// overlaps an earlier one, and posts only the new rows with --skip-posted
// or all of them with --again; an interruption at any file operation never
// lets a row be posted twice or lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <memory>
#include <sstream>

#include "common/posting.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/key_script.h"
#include "programs/txentry/post_file.h"
#include "programs/txentry/posted_rows.h"
#include "tests/common/books_fixture.h"
#include "tests/fuzz/company_target.h"
#include "tests/support/program_harness.h"
#include "tests/support/binary_run.h"

namespace cashbook::txentry {
namespace {

using namespace cashbook::testing;

const std::string kHeader = "date,account,side,payee,reference,comment,gross,vat_code,vat,nominal,split,group\n";
const std::string kMemory = std::string("DATA/POSTED") + kBooksCode;

struct Result {
  int status = 0;
  std::string out;
  std::string err;
};

Result Post(const std::string& csv, PostedBefore mode = PostedBefore::kRefuse,
            const std::string& name = "entries.csv") {
  WriteFileBytes(name, csv);
  PrepareCompany(1, "8");
  std::ostringstream out, err;
  Result result;
  result.status = PostFileCommand(name, out, err, mode);
  result.out = out.str();
  result.err = err.str();
  return result;
}

std::string Row(const std::string& date, const std::string& payee, const std::string& gross,
                const std::string& split = "", const std::string& group = "") {
  return date + ",B1,R," + payee + ",INV,," + gross + ",9,,SUN," + split + "," + group + "\n";
}

// How many times each "payee gross" stands on a chain of the books (a
// split's analysis lines by their own amounts).
std::map<std::string, int> EntriesInBooks() {
  CompanyBook book;
  int record = 0;
  EXPECT_TRUE(ReadCompanyBook(".", kBooksCode, book, record));
  std::map<std::string, int> entries;
  auto tran = [&](int n) -> const TranRecord& { return book.trans[static_cast<std::size_t>(n)]; };
  for (std::size_t p = 1; p < book.pages.size(); ++p) {
    const PageRecord& page = book.pages[p];
    for (int at : {static_cast<int>(page.firstReceipt), static_cast<int>(page.firstPayment)}) {
      for (int steps = 0; at > 0 && at < static_cast<int>(book.trans.size()) && steps < 40000; ++steps) {
        const TranRecord& entry = tran(at);
        const std::string payee = TrimRight(TextOf(entry.payee));
        if (entry.analysisLink > 0) {
          for (int line = entry.analysisLink; line > 0; line = tran(line).next) {
            ++entries[payee + " " + std::to_string(tran(line).gross)];
          }
        } else {
          ++entries[payee + " " + std::to_string(entry.gross)];
        }
        at = entry.next;
      }
    }
  }
  return entries;
}

// A file error dialog is answered with Abort, as --post answers it.
void InstallAbortingConsole() {
  std::vector<platform::ScriptItem> abort;
  EXPECT_TRUE(platform::ParseKeyScript("A", abort).ok());
  platform::InstallConsole(std::make_unique<platform::HeadlessConsole>(std::move(abort)));
}

std::map<std::string, std::string> FilesNow() {
  auto files = CompanyFiles();
  if (platform::FileExists(kMemory)) files["POSTED"] = ReadFileBytes(kMemory);
  return files;
}

TEST(PostedBefore, FilesAndRowsPostedBeforeAreRefusedSkippedOrPostedAgain) {
  const std::string a = Row("12/04/2025", "Alpha", "10.00");
  const std::string b = Row("13/04/2025", "Bravo", "20.00");
  const std::string c = Row("14/04/2025", "Charlie", "30.00");
  const std::string d = Row("15/04/2025", "Delta", "40.00");
  const std::string coffee = Row("16/04/2025", "Coffee", "3.00");
  struct Case {
    const char* name;
    std::string first;         // posted first
    std::string second;        // then this
    PostedBefore mode;
    int status;
    std::vector<std::string> messages;  // on standard error (refused) or output
    std::map<std::string, int> books;   // entries of the rows named, after both
  };
  const Case cases[] = {
      {"the same file twice", kHeader + a + b, kHeader + a + b, PostedBefore::kRefuse, kExitBadFile,
       {"entries.csv: this file was posted on ", "(2 entries); nothing is posted"},
       {{"Alpha 1000", 1}, {"Bravo 2000", 1}}},
      {"an overlap names the first rows posted", kHeader + a + b + c, kHeader + b + c + d, PostedBefore::kRefuse,
       kExitBadFile,
       {"entries.csv:2: posted before on ", "entries.csv:3: posted before on ",
        "entries.csv: 2 of 3 rows were posted before; nothing is posted (--skip-posted posts only the 1 other"},
       {{"Bravo 2000", 1}, {"Charlie 3000", 1}, {"Delta 4000", 0}}},
      {"--skip-posted posts the new rows", kHeader + a + b + c, kHeader + b + c + d, PostedBefore::kSkip, 0,
       {"Posted 1 entry", "Skipped 2 rows posted before\n"},
       {{"Alpha 1000", 1}, {"Bravo 2000", 1}, {"Charlie 3000", 1}, {"Delta 4000", 1}}},
      {"--skip-posted of the same file posts nothing", kHeader + a + b, kHeader + a + b, PostedBefore::kSkip, 0,
       {"Posted 0 entries", "Skipped 2 rows posted before\n"}, {{"Alpha 1000", 1}, {"Bravo 2000", 1}}},
      {"--again posts every row", kHeader + a + b, kHeader + a + b + c, PostedBefore::kAgain, 0,
       {"Posted 3 entries"}, {{"Alpha 1000", 2}, {"Bravo 2000", 2}, {"Charlie 3000", 1}}},
      {"identical rows count by their position", kHeader + coffee + coffee, kHeader + coffee + coffee + coffee,
       PostedBefore::kSkip, 0, {"Posted 1 entry", "Skipped 2 rows posted before"}, {{"Coffee 300", 3}}},
      {"a file edited by one row", kHeader + a + b + c, kHeader + a + Row("13/04/2025", "Bravo", "25.00") + c,
       PostedBefore::kRefuse, kExitBadFile,
       {"entries.csv:2: posted before", "entries.csv:4: posted before", "2 of 3 rows were posted before"},
       {{"Bravo 2000", 1}, {"Bravo 2500", 0}}},
      {"the edited row alone with --skip-posted", kHeader + a + b + c,
       kHeader + a + Row("13/04/2025", "Bravo", "25.00") + c, PostedBefore::kSkip, 0,
       {"Posted 1 entry", "Skipped 2 rows"}, {{"Alpha 1000", 1}, {"Bravo 2000", 1}, {"Bravo 2500", 1}}},
      {"a split posted before in part", kHeader + Row("12/04/2025", "Split", "1.00", "s") +
                                            Row("12/04/2025", "Split", "2.00", "s"),
       kHeader + Row("12/04/2025", "Split", "1.00", "s") + Row("12/04/2025", "Split", "2.00", "s") +
           Row("12/04/2025", "Split", "4.00", "s"),
       PostedBefore::kSkip, kExitBadFile,
       {"entries.csv:2: the split entry of lines 2 to 4 was posted before in part (line 2 on "},
       {{"Split 100", 1}, {"Split 400", 0}}},
      {"a paying-in slip's receipts are rows", kHeader + Row("12/04/2025", "Slip", "1.00", "", "g") +
                                                  Row("12/04/2025", "Slip", "2.00", "", "g"),
       kHeader + Row("12/04/2025", "Slip", "1.00", "", "g") + Row("12/04/2025", "Slip", "2.00", "", "g") + d,
       PostedBefore::kSkip, 0, {"Posted 1 entry", "Skipped 2 rows"},
       {{"Slip 100", 1}, {"Slip 200", 1}, {"Delta 4000", 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    const Result first = Post(c.first, PostedBefore::kRefuse, "first.csv");
    ASSERT_EQ(first.status, 0) << first.err;
    const auto before = FilesNow();
    const Result second = Post(c.second, c.mode);
    EXPECT_EQ(second.status, c.status) << second.err;
    for (const std::string& message : c.messages) {
      EXPECT_NE((c.status == 0 ? second.out : second.err).find(message), std::string::npos)
          << second.out << second.err;
    }
    if (c.status != 0) {
      EXPECT_EQ(second.out, "");
      EXPECT_TRUE(FilesNow() == before) << "a refused file changed a file";
    }
    const auto books = EntriesInBooks();
    for (const auto& [entry, count] : c.books) {
      EXPECT_EQ(books.count(entry) ? books.at(entry) : 0, count) << entry;
    }
    CompanyBook book;
    int record = 0;
    ASSERT_TRUE(ReadCompanyBook(".", kBooksCode, book, record));
    EXPECT_TRUE(VerifyCompanyBook(book).empty());
  }
}

// The memory's file as the header describes it: one F, R, B and E line
// per run, the row's fields escaped.
TEST(PostedBefore, TheMemoryIsTheDocumentedText) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  ASSERT_EQ(Post(kHeader + "12/04/2025,B1,R,J. Smith %1,,,120.00,,,SAL,,\n").status, 0);
  const std::string memory = ReadFileBytes(kMemory);
  EXPECT_EQ(memory.rfind("# Cashbook: the rows posted from files", 0), 0u) << memory;
  EXPECT_NE(memory.find("\r\nF 1 " + FileHash(ReadFileBytes("entries.csv")) + " "), std::string::npos) << memory;
  EXPECT_NE(memory.find(" 1 entries.csv\r\nR 1 2 4 0 2025-04-12 B1 R 120.00 1 J.%20Smith%20%251 -\r\nB 1\r\nE 1 1 "),
            std::string::npos)
      << memory;

  // A last line cut short by an interruption is named once, passed over
  // quietly after the next run's note, and the rows before it still count.
  WriteFileBytes(kMemory, memory + "R 1 3 5 0 2025-04-1");
  const Result next = Post(kHeader + "13/04/2025,B1,R,Other,,,1.00,,,SAL,,\n", PostedBefore::kRefuse, "next.csv");
  ASSERT_EQ(next.status, 0) << next.err;
  EXPECT_NE(next.err.find(kMemory + ":" + std::to_string(std::count(memory.begin(), memory.end(), '\n') + 1) +
                          ": not read (cut short by an interruption, or damaged)"),
            std::string::npos)
      << next.err;
  EXPECT_NE(ReadFileBytes(kMemory).find("2025-04-1\r\n# the line above was cut short"), std::string::npos);
  const Result again = Post(kHeader + "12/04/2025,B1,R,J. Smith %1,,,120.00,,,SAL,,\n");
  EXPECT_EQ(again.status, kExitBadFile);
  EXPECT_EQ(again.err.find("not read"), std::string::npos) << again.err;
  EXPECT_NE(again.err.find("this file was posted on"), std::string::npos) << again.err;
}

// A bank export that runs back into a year closed since: its rows posted
// before are passed over, not refused for their dates (a memory written
// by hand as its header describes it, the year's rows long gone).
TEST(PostedBefore, RowsPostedBeforeNeedNotFitTheYearAnyMore) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  WriteFileBytes(kMemory,
                 "F 1 0123456789abcdef 2025-03-31 10:00:00 1 march.csv\r\n"
                 "R 1 2 90 0 2025-03-28 B1 R 10.00 1 March INV\r\nB 1\r\nE 1 1 2025-03-31 10:00:01\r\n");
  const std::string csv = kHeader + Row("28/03/2025", "March", "10.00") + Row("12/04/2025", "April", "20.00");
  const Result refused = Post(csv);
  EXPECT_EQ(refused.status, kExitBadFile);
  EXPECT_NE(refused.err.find("entries.csv:2: posted before on 31.03.25 at 10:00 from march.csv\n"), std::string::npos)
      << refused.err;
  const Result skipped = Post(csv, PostedBefore::kSkip);
  ASSERT_EQ(skipped.status, 0) << skipped.err;
  EXPECT_NE(skipped.out.find("Skipped 1 row posted before"), std::string::npos);
  EXPECT_EQ(EntriesInBooks()["April 2000"], 1);
  // --again checks every row against the books.
  const Result again = Post(csv, PostedBefore::kAgain);
  EXPECT_EQ(again.status, kExitBadFile);
  EXPECT_NE(again.err.find("entries.csv:2: "), std::string::npos) << again.err;
}

// A FIFO or a folder in the memory's place is refused at once, and
// nothing is posted.
TEST(PostedBefore, AMemoryThatIsNoFileRefusesThePosting) {
  for (const bool fifo : {true, false}) {
    SCOPED_TRACE(fifo ? "FIFO" : "folder");
    TempInstallation home;
    WriteBooksInstallation(BooksCompany(true));
    ASSERT_EQ(fifo ? ::mkfifo(kMemory.c_str(), 0644) : ::mkdir(kMemory.c_str(), 0755), 0);
    const auto before = CompanyFiles();
    const Result result = Post(kHeader + Row("12/04/2025", "Alpha", "10.00"));
    EXPECT_EQ(result.status, kExitBadFile);
    EXPECT_NE(result.err.find("entries.csv: " + kMemory), std::string::npos) << result.err;
    EXPECT_TRUE(CompanyFiles() == before);
  }
}

TEST(PostedBefore, TheCommandLine) {
  TempInstallation home;
  WriteBooksInstallation(BooksCompany(true));
  WriteFileBytes("good.csv", kHeader + Row("12/04/2025", "Alpha", "10.00"));
  auto run = [&](const std::string& arguments) {
    return testing::RunCashbook(home.path(), arguments, "out.txt", "err.txt");
  };
  EXPECT_EQ(run("--company 1 --post good.csv"), 0);
  EXPECT_EQ(run("--company 1 --post good.csv"), kExitBadFile);
  EXPECT_NE(ReadFileBytes("err.txt").find("good.csv: this file was posted on "), std::string::npos);
  EXPECT_EQ(run("--company 1 --post good.csv --skip-posted"), 0);
  EXPECT_EQ(ReadFileBytes("out.txt"),
            "Posted 0 entries (0 split, 0 paying-in slips); pages opened: 0; pages in use: 1\n"
            "Skipped 1 row posted before\n");
  EXPECT_EQ(run("--company 1 --post good.csv --again"), 0);
  EXPECT_EQ(EntriesInBooks()["Alpha 1000"], 2);
  EXPECT_EQ(run("--company 1 --post good.csv --again --skip-posted"), 64);
  EXPECT_EQ(run("--company 1 --skip-posted"), 64);
}

// Killed at every file operation of a run of two batches, then repaired by
// the integrity check: --skip-posted posts exactly the rows the books
// lack, so that every row of the file stands once in the books.
TEST(PostedBefore, AnInterruptionAnywhereNeitherDoublesNorLosesARow) {
  // 120 split entries of two lines take 840 records and the receipts
  // the rest of more than one batch of records.
  std::string csv = kHeader;
  constexpr int kRows = 300;
  constexpr int kSplits = 120;
  for (int i = 0; i < kRows; ++i) {
    csv += "12/04/2025,B1,R,Row " + std::to_string(i) + ",,,1.00,9,,SUN,,\n";
    if (i < kSplits) {
      const std::string split = "2025-05-10,B2,P,Split " + std::to_string(i) + ",,,";
      csv += split + "2.00,9,,RNT,s" + std::to_string(i) + ",\n" + split + "3.00,9,,RNT,s" + std::to_string(i) + ",\n";
    }
  }
  auto expectEveryRowOnce = [&](const std::string& when) {
    const auto books = EntriesInBooks();
    int found = 0;
    for (int i = 0; i < kRows; ++i) {
      const std::string row = "Row " + std::to_string(i) + " 100";
      const int count = books.count(row) ? books.at(row) : 0;
      found += count;
      if (count != 1) {
        ADD_FAILURE() << when << ": " << row << " stands " << count << " times";
        return;
      }
    }
    EXPECT_EQ(found, kRows);
    for (int i = 0; i < kSplits; ++i) {
      const std::string split = "Split " + std::to_string(i) + " ";
      EXPECT_EQ(books.count(split + "200") ? books.at(split + "200") : 0, 1) << when << split;
      EXPECT_EQ(books.count(split + "300") ? books.at(split + "300") : 0, 1) << when << split;
    }
  };
  // A fresh company with the file beside it, the SharedState prepared.
  auto prepare = [&] {
    WriteBooksInstallation(BooksCompany(false));
    WriteFileBytes("entries.csv", csv);
    PrepareCompany(1, "8");
  };
  // Whether a run of the command met a disk full at its nth file operation.
  auto fails = [&](int nth) {
    TempInstallation home;
    prepare();
    InstallAbortingConsole();
    platform::InjectFault(nth, platform::error::kDiskFull);
    std::ostringstream out, err;
    PostFileCommand("entries.csv", out, err);
    const bool met = !platform::FaultPending();
    platform::InjectFault(0, 0);
    platform::InstallConsole(std::make_unique<platform::HeadlessConsole>());
    return met;
  };
  int last = 1, beyond = 1 << 16;
  while (beyond - last > 1) {
    const int middle = (last + beyond) / 2;
    (fails(middle) ? last : beyond) = middle;
  }
  // Killed at each operation from the last back to the first write: a kill
  // before it leaves every file as it was.
  int killed = 0;
  for (int nth = last;; --nth) {
    ASSERT_GT(nth, 0);
    TempInstallation home;
    prepare();
    const auto before = FilesNow();
    const pid_t child = fork();
    if (child == 0) {
      InstallAbortingConsole();
      platform::InjectFault(nth, platform::kFaultKillsProcess);
      std::ostringstream out, err;
      PostFileCommand("entries.csv", out, err);
      _exit(100);  // not killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status)) << "operation " << nth << " was not met";
    if (FilesNow() == before) break;
    ++killed;
    SCOPED_TRACE("killed at operation " + std::to_string(nth) + " of " + std::to_string(last));
    fuzz::RunIntegrityCheckFixingAll(2);
    const Result again = Post(csv, PostedBefore::kSkip);
    ASSERT_EQ(again.status, 0) << again.err;
    expectEveryRowOnce("after --skip-posted");
    // And the plain form refuses the file now, whatever it met.
    EXPECT_EQ(Post(csv).status, kExitBadFile);
  }
  // Both batches and the memory's lines between them.
  EXPECT_GT(killed, 10);
}

}  // namespace
}  // namespace cashbook::txentry
