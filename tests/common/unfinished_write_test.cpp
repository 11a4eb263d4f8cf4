// The mark of an unfinished write: what is written is read back whole,
// and a mark that is not whole is never taken for one (the check would
// write its images over the books).
#include "common/unfinished_write.h"

#include <gtest/gtest.h>

#include <string>

#include "common/records.h"

namespace cashbook {
namespace {

UnfinishedWrite SampleMark() {
  UnfinishedWrite mark;
  mark.logBefore = 120;
  mark.logAfter = 4567;
  mark.transactionsAfter = 2048;
  mark.countersChange = true;
  mark.nextFreePage = 31;
  mark.nextFreeTransaction = 2049;
  mark.source = "entries\n.csv";  // a line end in a name is no line end in the mark
  mark.rowsBefore = 1000;
  mark.rowsAfter = 1834;
  TranRecord tran;
  tran.next = 1025;
  tran.gross = -12345;
  const RecordBytes<TranRecord> bytes = EncodeRecord(tran);
  mark.images.push_back({'T', 17, std::string(bytes.begin(), bytes.end())});
  mark.images.push_back({'N', 42, std::string(NominalRecord::kSize, '\xFF')});
  return mark;
}

TEST(UnfinishedWriteTest, AMarkIsReadBackAsWritten) {
  const UnfinishedWrite written = SampleMark();
  UnfinishedWrite read;
  ASSERT_TRUE(DecodeUnfinishedWrite(EncodeUnfinishedWrite(written), read));
  EXPECT_EQ(read.logBefore, 120);
  EXPECT_EQ(read.logAfter, 4567);
  EXPECT_EQ(read.transactionsAfter, 2048);
  EXPECT_TRUE(read.countersChange);
  EXPECT_EQ(read.nextFreePage, 31);
  EXPECT_EQ(read.nextFreeTransaction, 2049);
  EXPECT_EQ(read.source, "entries?.csv");
  EXPECT_EQ(read.rowsBefore, 1000);
  EXPECT_EQ(read.rowsAfter, 1834);
  ASSERT_EQ(read.images.size(), 2u);
  EXPECT_EQ(read.images[0].kind, 'T');
  EXPECT_EQ(read.images[0].record, 17);
  EXPECT_EQ(read.images[0].bytes, written.images[0].bytes);
  EXPECT_EQ(read.images[1].bytes, written.images[1].bytes);
}

TEST(UnfinishedWriteTest, AMarkThatIsNotWholeIsRefused) {
  const std::string whole = EncodeUnfinishedWrite(SampleMark());
  struct Case {
    const char* name;
    std::string text;
  };
  std::string shortImage = whole;
  shortImage.replace(shortImage.find("N 42 ") + 5, 2, "");
  std::string badHex = whole;
  badHex[badHex.find("T 17 ") + 5] = 'g';
  std::string logBackwards = whole;
  logBackwards.replace(logBackwards.find("log 120 4567"), 12, "log 4567 120");
  const Case cases[] = {
      {"cut before its end line", whole.substr(0, whole.size() - 4)},
      {"cut in an image", whole.substr(0, whole.find("N 42 ") + 20)},
      {"an image of the wrong size", shortImage},
      {"a digit that is not hexadecimal", badHex},
      {"the log going backwards", logBackwards},
      {"an unknown line", "cashbook unfinished write 1\nX 1 00\nend\n"},
      {"a line after the end", whole + "T 1 00\n"},
      {"another first line", "cashbook unfinished write 2\nend\n"},
      {"empty", ""},
  };
  for (const Case& c : cases) {
    UnfinishedWrite read;
    EXPECT_FALSE(DecodeUnfinishedWrite(c.text, read)) << c.name;
  }
}

TEST(UnfinishedWriteTest, CommittedOnceTheLogAndTheNewRecordsAreWhole) {
  const UnfinishedWrite mark = SampleMark();
  EXPECT_TRUE(WriteCommitted(mark, 4567, 2048));
  EXPECT_FALSE(WriteCommitted(mark, 4566, 2048));  // a log line torn
  EXPECT_FALSE(WriteCommitted(mark, 4567, 2047));  // the new records cut short
  EXPECT_EQ(RowsInBooksText("f.csv", 0), "no row of f.csv is in the books");
  EXPECT_EQ(RowsInBooksText("f.csv", 1), "row 1 of f.csv is in the books");
  EXPECT_EQ(RowsInBooksText("f.csv", 1834), "rows 1 to 1834 of f.csv are in the books");
}

}  // namespace
}  // namespace cashbook
