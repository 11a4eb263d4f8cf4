// The year end refuses whenever the integrity check would report anything:
// books damaged at random (a byte of a page, an entry, a nominal record or
// the company record's counters changed) are run through the integrity
// check without repairs and through the whole walk of common/books_check.h,
// and every time the check finds a fault the walk must find one too.  (The
// walk may find more: it also refuses page chains the check follows or
// cuts.)
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "common/books_check.h"
#include "common/data_files.h"
#include "platform/files.h"
#include "programs/bkverify/integrity_check.h"
#include "services/file_layer.h"
#include "tests/common/books_fixture.h"
#include "tests/support/program_harness.h"

namespace cashbook {
namespace {

using namespace cashbook::testing;

// Bank 1 over four pages with a split payment and an item carried from
// last year, bank 2 and the petty cash on page 1.
CompanyBook RandomDamageBook() {
  CompanyBook book = BooksCompany(true);
  AddUnpresentedItem(book, 1, Payment(1, 250320, "Old Supplier", 4700, 700, 1, kPurchases));
  PostSplit(book, 1, Payment(1, 250415, "Landlord", 0, 0, 1, kRent), {{kPurchases, 1200, 200, 1}, {kRent, 40000, 0, 9}});
  PostEntry(book, 1, Receipt(2, 250410, "Interest", 321, 0, 2, kSundry));
  for (int page = 2; page <= 4; ++page) {
    OpenNewPage(book);
    PostEntry(book, page, Receipt(1, 250010 + 100 * (page + 3), "Takings", 1000 * page, 0, 2, kSales));
    PostEntry(book, page, Payment(1, 250020 + 100 * (page + 3), "Fuel", 500 * page, 0, 5, kMotor));
  }
  EXPECT_TRUE(VerifyCompanyBook(book).empty());
  return book;
}

struct DamagedFile {
  std::string name;
  int recordSize;
  int records;      // records that may be damaged, from 1
  int firstByte;    // the bytes of each record that may be damaged
  int lastByte;
};

TEST(BooksCheck, FindsEveryFaultTheIntegrityCheckFinds) {
  const CompanyBook sound = RandomDamageBook();
  const std::string code = kBooksCode;
  const std::vector<DamagedFile> files = {
      {"DATA/PAGE" + code, PageRecord::kSize, static_cast<int>(sound.pages.size()) - 1, 0, 51},
      {"DATA/TRAN" + code, TranRecord::kSize, static_cast<int>(sound.trans.size()) - 1, 0, 92},
      {"DATA/UP" + code, PageRecord::kSize, 1, 0, 51},
      {"DATA/NOMINAL" + code, NominalRecord::kSize, kMotor, 32, 39},  // totals and VAT
      {"CONTROL", 512, 2, 339, 342},                                   // the counters of record 2
  };
  TempInstallation home;
  WriteBooksInstallation(sound);
  std::vector<std::string> soundBytes;
  for (const DamagedFile& file : files) soundBytes.push_back(ReadFileBytes(file.name));
  std::mt19937 random(27);
  int found = 0;
  for (int round = 0; round < 150; ++round) {
    for (std::size_t index = 0; index < files.size(); ++index) WriteFileBytes(files[index].name, soundBytes[index]);
    const std::size_t which = random() % files.size();
    const DamagedFile& file = files[which];
    std::string bytes = soundBytes[which];
    const int changes = 1 + static_cast<int>(random() % 2);
    for (int change = 0; change < changes; ++change) {
      const int record = file.name == "CONTROL" ? 2 : 1 + static_cast<int>(random() % file.records);
      const int at = file.firstByte + static_cast<int>(random() % (file.lastByte - file.firstByte + 1));
      const std::size_t offset = static_cast<std::size_t>((record - 1) * file.recordSize + at);
      if (offset < bytes.size()) bytes[offset] = static_cast<char>(random() % 256);
    }
    WriteFileBytes(file.name, bytes);

    PrepareCompany(1, "1");
    std::vector<std::string> reported;
    bkverify::CheckWithoutRepairs(reported);
    platform::CloseAllFiles();
    PrepareCompany(1, "6");
    OpenDataFiles();
    const std::vector<BooksFinding> walked = FindBooksFaults(BooksCheckDepth::kEverything);
    platform::CloseAllFiles();
    if (!reported.empty()) {
      ++found;
      EXPECT_FALSE(walked.empty()) << "round " << round << ", " << file.name << ": the check reports "
                                   << reported.front();
    }
  }
  // Most rounds damage something the check sees.
  EXPECT_GT(found, 75) << found;
}

TEST(BooksCheck, SoundBooksHaveNoFaults) {
  TempInstallation home;
  WriteBooksInstallation(RandomDamageBook());
  PrepareCompany(1, "6");
  OpenDataFiles();
  EXPECT_TRUE(FindBooksFaults(BooksCheckDepth::kEverything).empty());
  EXPECT_TRUE(CheckBooksBeforeWriting().ok());
  platform::CloseAllFiles();
}

}  // namespace
}  // namespace cashbook
