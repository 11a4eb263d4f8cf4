/*
 * Checks the record-level access to a company's control, transaction, page, nominal, VAT and
 * unpresented-items files against a real installation on disk. A fixture writes a small company,
 * fills the shared state and opens the files, so a test starts from known records and compares
 * what the access functions return, store or trace. Failures are staged by arming a fault on a
 * numbered file operation and queuing a key that answers the error dialog, in that dialog's turn.
 * The shared state, the file layer and the armed fault live outside the fixture, so tests disarm
 * leftover faults and close or reset what they opened. A separate parameterised table covers the
 * rules for company directories and codes.
 */
#include "common/data_files.h"

#include <gtest/gtest.h>

#include <string>

#include "common/posting.h"
#include "common/shared_state.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "services/file_layer.h"
#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "tests/support/status_check.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

// A small company written into a fresh installation, with the SharedState
// filled as the menu fills it and the data files open.
class DataFilesTest : public ::testing::Test {
 protected:
  // The installation has to exist on disk before the files are opened, and the shared state has to
  // be prepared before that too, since the open takes its names from there. If writing the
  // installation fails, the ASSERT leaves SetUp at once and the test body is not run. The account,
  // nominal and VAT values set here are the numbers the tests expect later.
  void SetUp() override {
    console_ = &testing::FreshScreen();
    StartCompanyBook(book_, "ACME", "Acme Widgets");
    SetAccount(book_, 1, "Bank", 10000);
    SetAccount(book_, 7, "Till", 500);
    SetNominal(book_, 1, "SAL", "TI", "Sales", 1);
    SetNominal(book_, 2, "PUR", "TP", "Purchases", 1);
    SetVatRate(book_, 1, "STD", 1750, "Standard");
    SetVatRate(book_, 10, "OUT", 0, "Outside");
    OpenNewPage(book_);
    Posting sale;
    sale.account = 1;
    sale.date = 940405;
    sale.payee = "Customer";
    // The gross is the net 10000 plus the VAT of 1750, which is 17.5% of it.
    sale.gross = 11750;
    sale.vat = 1750;
    sale.nominalAccount = 1;
    PostEntry(book_, 1, sale);
    // The copy keeps the gross of 11750, so both transaction records of the fixture hold that
    // amount. They are told apart by the chain letter 'P', which tests find in transaction record
    // 2. The item sits on unpresented page 3, which the test with negative page numbers reads as
    // -3.
    Posting carried = sale;
    carried.chain = 'P';
    carried.nominalAccount = 499;
    carried.vatCode = 10;
    carried.vat = 0;
    carried.reference = "100999";
    AddUnpresentedItem(book_, 3, carried);
    ASSERT_TRUE(testing::IsOk(WriteInstallation(home_.path(), {book_})));
    testing::PrepareCompany(1, "1");
    OpenDataFiles();
  }

  // Also runs after tests that have already closed the files themselves.
  void TearDown() override { platform::CloseAllFiles(); }

  // Records a trace of the file layer into TRACE in the installation.
  void StartTrace() {
    // The trace takes a file number of its own beside the data files. The ASSERT below returns
    // only from this helper, not from the calling test.
    const int channel = OpenOutput("TRACE");
    ASSERT_GT(channel, 0);
    FileLayer().TraceChannel = static_cast<std::int16_t>(channel);
  }
  // Tracing is switched off before the channel is closed, so that the layer no longer holds the
  // number of a closed file. The text is read after the close, when all of it has reached the
  // file.
  std::string StopTrace() {
    int channel = FileLayer().TraceChannel;
    FileLayer().TraceChannel = 0;
    CloseFile(channel);
    return testing::ReadFileBytes("TRACE");
  }

  // The console is not owned here; SetUp points it at the fresh screen. The book stays in memory
  // after it is written, so tests can compare records read from disk with their source.
  testing::TempInstallation home_;
  platform::HeadlessConsole* console_ = nullptr;
  CompanyBook book_;
};

// No separator is added, so the directory has to bring its own slash: "D", the stem and "AB12" run
// together as DVATCONTAB12.
TEST_F(DataFilesTest, FileNamesJoinDirectoryStemAndCodeWithNothingBetween) {
  EXPECT_EQ(CompanyFileName(kTranStem), "DATA/TRANACME");
  EXPECT_EQ(CompanyFileName(kUnpresentedStem), "DATA/UPACME");
  EXPECT_EQ(ControlFileName(), "CONTROL");
  Shared().dataDirectory = "D";
  Shared().companyCode = "AB12";
  Shared().controlDirectory = "SYS/";
  Shared().controlSuffix = ".BAK";
  EXPECT_EQ(CompanyFileName(kVatControlStem), "DVATCONTAB12");
  EXPECT_EQ(ControlFileName(), "SYS/CONTROL.BAK");
}

// The numbers follow the order of opening: control, transactions, pages, nominal, VAT. The record
// lengths are looked up by these numbers, 128 bytes for transactions and 32 for VAT rates.
TEST_F(DataFilesTest, OpenStoresTheFileNumbersInOrder) {
  const SharedState& state = Shared();
  EXPECT_EQ(state.controlFile, 1);
  EXPECT_EQ(state.tranFile, 2);
  EXPECT_EQ(state.pageFile, 3);
  EXPECT_EQ(state.nominalFile, 4);
  EXPECT_EQ(state.vatFile, 5);
  EXPECT_EQ(FileLayer().table[2].recordLength, 128);
  EXPECT_EQ(FileLayer().table[5].recordLength, 32);
}

TEST_F(DataFilesTest, CompanyRecordsStayWithinTheControlLimit) {
  SharedState& state = Shared();
  // The limit is exclusive for reading: record 2 holds the company, and record 3 is already
  // refused.
  ASSERT_EQ(state.controlRecordLimit, 3);  // header + one company
  CompanyRecord image;
  GetCompany(2, image);
  EXPECT_EQ(TextOf(image.name).substr(0, 12), "Acme Widgets");
  // The account table in the shared state counts from 1, so slot 7 is account 7. The record image
  // counts from 0.
  EXPECT_EQ(TextOf(state.accounts[7].name).substr(0, 4), "Till");
  EXPECT_EQ(state.accounts[7].openingBalance, 500);

  // The explicit try block lets the error number be checked as well. Without the ADD_FAILURE, a
  // call that simply returned would pass unnoticed.
  for (int outside : {0, 3, -1}) {
    try {
      GetCompany(outside, image);
      ADD_FAILURE() << "GetCompany " << outside << " returned";
    } catch (const platform::RuntimeError& error) {
      EXPECT_EQ(error.number, 250);
    }
  }
  // Writing may use the limit itself (a new profile), but not beyond.
  EXPECT_THROW(PutCompany(4, image), platform::RuntimeError);
}

// The image is copied before the accounts change, so "Float" can only get into it through
// PutCompany, which overwrites the caller's account table from the shared state. Account 10 lands
// in image slot 9 and account 2 in slot 1. Fields outside the table, such as the report selection,
// are taken from the image itself.
TEST_F(DataFilesTest, PutCompanyPacksTheAccountTableIntoTheImage) {
  SharedState& state = Shared();
  CompanyRecord image = state.company;
  SetText(state.accounts[10].name, "Float");
  state.accounts[10].openingBalance = -42;
  state.accounts[2].searchRange = 'S';
  image.vatReportSelection = 7;
  PutCompany(2, image);
  EXPECT_EQ(TextOf(image.accounts[9].name).substr(0, 5), "Float");

  // The files are closed first because the company is now read back from disk by a separate
  // reader, not through the open file layer.
  platform::CloseAllFiles();
  CompanyBook reread;
  int record = 0;
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home_.path(), "ACME", reread, record)));
  EXPECT_EQ(record, 2);
  EXPECT_EQ(reread.company.accounts[9].openingBalance, -42);
  EXPECT_EQ(reread.company.accounts[1].searchRange, 'S');
  EXPECT_EQ(reread.company.vatReportSelection, 7);
  // A blank account travels through unchanged.
  EXPECT_EQ(EncodeRecord(reread.company.accounts[3]), EncodeRecord(book_.company.accounts[3]));
}

// Valid numbers run from 1 to the count, here 2. Unlike company, page and nominal records, a
// number outside that range raises no error: a read clears the caller's record and a write is
// dropped with a line in the trace.
TEST_F(DataFilesTest, TransactionsOutsideTheCountReadBlankAndAreNotWritten) {
  const int count = Shared().tranRecordCount;
  ASSERT_EQ(count, 2);
  TranRecord record;
  GetTran(1, record);
  EXPECT_EQ(record.gross, 11750);
  for (int outside : {0, count + 1, -7}) {
    // A value is planted before each read, so that a record merely left alone would not pass for a
    // blank one.
    record.gross = 99;
    GetTran(outside, record);
    EXPECT_EQ(EncodeRecord(record), RecordBytes<TranRecord>{}) << outside;
  }

  const std::string before = testing::ReadFileBytes("DATA/TRANACME");
  StartTrace();
  record.gross = 5;
  PutTran(count + 1, record);
  PutTran(-1, record);
  // A positive number has a blank where the minus sign would stand, hence "RECORD 3" but
  // "RECORD-1".
  EXPECT_EQ(StopTrace(),
            "Ignoring request to WRITE TRANSACTION RECORD 3\r\n"
            "Ignoring request to WRITE TRANSACTION RECORD-1\r\n");
  EXPECT_EQ(testing::ReadFileBytes("DATA/TRANACME"), before);
}

TEST_F(DataFilesTest, PageRecordsOutsideTheLimitStopTheProgram) {
  const int limit = Shared().pageRecordLimit;
  // This limit is exclusive too: pages 1 to 10 can be reached, and 11 is refused for reading and
  // for writing.
  ASSERT_EQ(limit, 11);
  PageRecord page;
  GetPage(10, page);
  EXPECT_EQ(page.accountKind, 'C');
  EXPECT_EQ(page.accountDigit, '5');
  for (int outside : {0, limit, -1}) {
    try {
      GetPage(outside, page);
      ADD_FAILURE() << "GetPage " << outside << " returned";
    } catch (const platform::RuntimeError& error) {
      EXPECT_EQ(error.number, 250);
    }
  }
  EXPECT_THROW(PutPage(limit, page), platform::RuntimeError);
  // Zero is neither a page nor a negated unpresented page, so it is refused. A positive number
  // goes by the page file's limit.
  EXPECT_THROW(GetPageOrUp(0, page), platform::RuntimeError);
  EXPECT_THROW(PutPageOrUp(limit, page), platform::RuntimeError);
}

TEST_F(DataFilesTest, NegativePageNumbersReachTheUnpresentedItemsFile) {
  // With file number 1 free, the unpresented-items file and then the
  // reopened page file take it: the page file's new number must be stored.
  int controlFile = Shared().controlFile;
  // Freeing number 1 makes the page file come back under a different number than its original 3.
  // Without this, a stale number in the shared state would go unnoticed.
  CloseFile(controlFile);
  ASSERT_EQ(Shared().pageFile, 3);

  PageRecord page;
  GetPageOrUp(-3, page);
  EXPECT_EQ(EncodeRecord(page), EncodeRecord(book_.unpresented[3]));
  EXPECT_EQ(page.paymentTally, 1);
  EXPECT_EQ(Shared().pageFile, 1);
  EXPECT_EQ(FileLayer().table[Shared().pageFile].name.substr(0, 13), "DATA/PAGEACME");
  // Only the page file is open besides the other data files: UP was closed.
  for (int number = 1; number <= 10; ++number) {
    EXPECT_NE(FileLayer().table[number].name.substr(0, 11), "DATA/UPACME") << number;
  }
  // An ordinary page read straight afterwards shows that the stored number leads to the page file
  // and not to the unpresented items.
  GetPage(1, page);
  EXPECT_EQ(page.receiptTally, 1);

  // Writing to -2 has to change unpresented record 2 alone, so record 3 is read again as its
  // neighbour.
  page.receiptsTotal = 123;
  PutPageOrUp(-2, page);
  PageRecord again;
  GetPageOrUp(-2, again);
  EXPECT_EQ(again.receiptsTotal, 123);
  GetPageOrUp(-3, again);
  EXPECT_EQ(again.paymentTally, 1);
}

TEST_F(DataFilesTest, AFailedCheckLeavesTheRecordAreaAlone) {
  // The key is queued before the call because the dialog appears, and is answered, inside GetTran.
  console_->AppendScript("I");  // Ignore in the error dialog
  TranRecord record;
  record.gross = 77;
  // The first argument counts file operations from now on, and the one it reaches fails. Operation
  // 1 of a read is the check that comes before the record is fetched, so the 77 stays in place.
  // The fault is then used up and the next read succeeds.
  platform::InjectFault(1, platform::error::kDeviceIo);
  GetTran(1, record);
  EXPECT_EQ(FileLayer().ErrorFlag, "Y");
  EXPECT_EQ(record.gross, 77);
  GetTran(1, record);
  EXPECT_EQ(record.gross, 11750);
}

// While a TranReadCache lives, a record read once through the file layer
// is read again with no operation of the layer (an injected fault stays
// pending); a read that failed goes through the layer again, and so does
// every read once the cache is gone.
TEST_F(DataFilesTest, ACachedRecordIsReadThroughTheLayerOnce) {
  TranRecord record;
  {
    // The inner block sets the life of the cache; the reads after it run without one.
    const TranReadCache cache;
    console_->AppendScript("I");  // Ignore in the error dialog
    platform::InjectFault(1, platform::error::kDeviceIo);
    record.gross = 77;
    EXPECT_FALSE(GetTran(1, record));
    EXPECT_EQ(record.gross, 77);
    EXPECT_TRUE(GetTran(1, record)) << "a failed read is not kept";
    EXPECT_EQ(record.gross, 11750);
    // Here the fault serves as a probe: if it is still pending after the read, no file operation
    // took place. Clearing the record first proves that the 11750 was really delivered.
    platform::InjectFault(1, platform::error::kDeviceIo);
    record = TranRecord{};
    EXPECT_TRUE(GetTran(1, record));
    EXPECT_EQ(record.gross, 11750);
    EXPECT_TRUE(platform::FaultPending()) << "the second read made an operation";
    // Disarms the unused probe, which would otherwise strike the next file operation.
    platform::InjectFault(0, 0);
  }
  console_->AppendScript("I");
  platform::InjectFault(1, platform::error::kDeviceIo);
  EXPECT_FALSE(GetTran(1, record)) << "without the cache every read goes through the layer";
  EXPECT_FALSE(platform::FaultPending());
}

// What PutTran writes is read back as written; a record whose write
// failed is read through the layer again.
TEST_F(DataFilesTest, ACachedRecordFollowsTheWrites) {
  const TranReadCache cache;
  TranRecord record;
  ASSERT_TRUE(GetTran(1, record));
  record.gross = 12345;
  ASSERT_TRUE(PutTran(1, record));
  TranRecord reread;
  // The probe shows that the 12345 comes from the cache, which PutTran has brought up to date.
  platform::InjectFault(1, platform::error::kDeviceIo);
  ASSERT_TRUE(GetTran(1, reread));
  EXPECT_TRUE(platform::FaultPending());
  platform::InjectFault(0, 0);
  EXPECT_EQ(reread.gross, 12345);

  record.gross = 999;
  console_->AppendScript("I");
  platform::InjectFault(2, platform::error::kDeviceIo);  // the write after its check
  EXPECT_FALSE(PutTran(1, record));
  console_->AppendScript("I");
  // This read has to fail. Had the cache kept either the old or the new amount, it would succeed
  // and leave the fault pending.
  platform::InjectFault(1, platform::error::kDeviceIo);
  EXPECT_FALSE(GetTran(1, reread)) << "a record whose write failed is read through the layer";
  platform::InjectFault(0, 0);
  ASSERT_TRUE(GetTran(1, reread));
  // The 999 never reached the file, so the last amount written successfully is still there.
  EXPECT_EQ(reread.gross, 12345);
}

// The whole file in checked blocks: afterwards no record needs an
// operation; a block whose check fails is left to be read one by one.
TEST_F(DataFilesTest, ReadWholeFileReadsTheRecordsInBlocks) {
  struct Row {
    const char* name;
    int failing;  // the operation of ReadWholeFile that fails; 0: none
    bool kept;
  };
  // Each row gets a new cache, so nothing kept by the first can help the second. With 0 no
  // operation fails.
  for (const Row& row : {Row{"sound", 0, true}, Row{"block check fails", 1, false}}) {
    TranReadCache cache;
    if (row.failing) console_->AppendScript("I");
    platform::InjectFault(row.failing, platform::error::kDeviceIo);
    cache.ReadWholeFile();
    EXPECT_FALSE(platform::FaultPending()) << row.name << ": every operation of the read was made";
    // Only a record that was not kept goes through the layer, meets the fault and raises a dialog
    // that needs an answer. For a kept record the fault stays pending, which is why both checks
    // below compare with the same flag.
    if (!row.kept) console_->AppendScript("I");
    platform::InjectFault(1, platform::error::kDeviceIo);
    TranRecord record;
    EXPECT_EQ(GetTran(2, record), row.kept) << row.name;
    EXPECT_EQ(platform::FaultPending(), row.kept) << row.name;
    platform::InjectFault(0, 0);
    ASSERT_TRUE(GetTran(2, record)) << row.name;
    EXPECT_EQ(record.gross, 11750) << row.name;
    EXPECT_EQ(record.chain, 'P') << row.name;
  }
}

// With the trace on, every read is made through the layer and traced.
TEST_F(DataFilesTest, ATracedReadIsNeverTakenFromTheCache) {
  StartTrace();
  const TranReadCache cache;
  TranRecord record;
  ASSERT_TRUE(GetTran(1, record));
  ASSERT_TRUE(GetTran(1, record));
  const std::string trace = StopTrace();
  std::size_t reads = 0;
  // The blank after the number keeps records such as #10 from being counted as #1.
  for (std::size_t at = trace.find("GOT record #1 "); at != std::string::npos; at = trace.find("GOT record #1 ", at + 1)) {
    ++reads;
  }
  EXPECT_EQ(reads, 2u) << trace;
}

// The writers answer as the readers do: whether the record reached the
// file.  A failure of the check (operation 1) or of the write after it
// (operation 2), ignored in the dialog, leaves the record unwritten.
TEST_F(DataFilesTest, WritersReturnWhetherTheRecordWasWritten) {
  struct Row {
    const char* name;
    int failing;  // 0: no failure
    bool written;
  };
  // In the sound row the amount goes from 11750 to 11751 and is put back at the end, so every row
  // starts from the same file. In the failing rows the reread has to give 11750 again. The fault
  // is armed anew for the page, because the transaction write has used it up.
  for (const Row& row : {Row{"sound", 0, true}, Row{"check fails", 1, false}, Row{"write fails", 2, false}}) {
    if (row.failing) console_->AppendScript("I");  // Ignore in the error dialog
    TranRecord record;
    ASSERT_TRUE(GetTran(1, record));
    const std::int32_t before = record.gross;
    record.gross = before + 1;
    platform::InjectFault(row.failing, platform::error::kDeviceIo);
    EXPECT_EQ(PutTran(1, record), row.written) << row.name;
    platform::InjectFault(0, 0);
    PageRecord page;
    ASSERT_TRUE(GetPage(1, page));
    platform::InjectFault(row.failing, platform::error::kDeviceIo);
    if (row.failing) console_->AppendScript("I");
    EXPECT_EQ(PutPage(1, page), row.written) << row.name;
    platform::InjectFault(0, 0);
    TranRecord reread;
    ASSERT_TRUE(GetTran(1, reread));
    EXPECT_EQ(reread.gross, row.written ? before + 1 : before) << row.name;
    if (row.written) {
      record.gross = before;
      ASSERT_TRUE(PutTran(1, record));
    }
  }
  // A number beyond the count is ignored, and that answers true, so a false result always means a
  // failed operation here.
  TranRecord outside;
  EXPECT_TRUE(PutTran(Shared().tranRecordCount + 1, outside)) << "nothing to write is no failure";
}

TEST_F(DataFilesTest, TablesLoadAndSave) {
  SharedState& state = Shared();
  LoadNominalTable();
  EXPECT_EQ(std::string(state.nominalMarker.data(), 3), "***");
  // Posting the sale added its gross amount to nominal account 1, not the net 10000.
  EXPECT_EQ(state.nominalTable[1].total, 11750);
  EXPECT_EQ(TextOf(state.nominalTable[2].code), "PUR");
  EXPECT_FALSE(InUse(state.nominalTable[3]));
  LoadVatTable();
  EXPECT_EQ(std::string(state.vatMarker.data(), 3), "***");
  EXPECT_EQ(state.vatTable[1].rate, 1750);
  EXPECT_EQ(TextOf(state.vatTable[10].shortCode), "OUT");

  state.vatTable[4].rate = 500;
  StartTrace();
  SaveVatTable();
  const std::string trace = StopTrace();
  // Saving writes all ten codes, not just the changed code 4.
  for (int code = 1; code <= 10; ++code) {
    EXPECT_NE(trace.find("PUT record #" + std::to_string(code) + " into file"), std::string::npos) << code;
  }
  platform::CloseAllFiles();
  const std::string file = testing::ReadFileBytes("DATA/VATRATEACME");
  ASSERT_EQ(file.size(), 320u);
  VatRateRecord rate;
  // Ten records of 32 bytes make 320. Code 4 is the fourth record, so it starts at byte 96.
  Decode(reinterpret_cast<const std::uint8_t*>(file.data()) + 3 * 32, rate);
  EXPECT_EQ(rate.rate, 500);
}

TEST_F(DataFilesTest, LoadersShowTheirMessagesAndOnlyTheVatLoaderChecks) {
  SharedState& state = Shared();
  // The row is read from the screen at each call, so every check sees the message shown last.
  auto messageLine = [] { return platform::ScreenRowText(platform::Video(), 25); };

  StartTrace();
  LoadNominalTable();
  const std::string nominalTrace = StopTrace();
  EXPECT_NE(messageLine().find("Reading Nominal Code File ...."), std::string::npos) << messageLine();
  EXPECT_EQ(nominalTrace.find("GOT record"), std::string::npos) << "the nominal loader has no read check";

  // The check of VAT code 3 fails (the fifth file operation: check and read
  // for codes 1 and 2, then the check for 3) and is ignored: slot 3 keeps
  // what it held, the other codes load and the marker is still set.
  SetText(state.vatTable[3].shortCode, "OLD");
  console_->AppendScript("I");
  platform::InjectFault(5, platform::error::kDeviceIo);
  LoadVatTable();
  EXPECT_NE(messageLine().find("Reading VAT Rate File ...."), std::string::npos) << messageLine();
  EXPECT_EQ(TextOf(state.vatTable[3].shortCode), "OLD");
  EXPECT_EQ(TextOf(state.vatTable[1].shortCode), "STD");
  EXPECT_EQ(TextOf(state.vatTable[10].shortCode), "OUT");
  EXPECT_EQ(std::string(state.vatMarker.data(), 3), "***");

  SaveVatTable();
  EXPECT_NE(messageLine().find("Writing VAT Rate File ...."), std::string::npos) << messageLine();
}

// Both ends of the range are tried: 0 and 501 are refused for reading and writing, while 500 can
// be written and read back.
TEST_F(DataFilesTest, NominalRecordsOutsideOneToFiveHundredStopTheProgram) {
  NominalRecord record;
  for (int outside : {0, 501}) {
    EXPECT_THROW(GetNominal(outside, record), platform::RuntimeError);
    EXPECT_THROW(PutNominal(outside, record), platform::RuntimeError);
  }
  SetText(record.code, "NEW");
  PutNominal(500, record);
  NominalRecord again;
  GetNominal(500, again);
  EXPECT_EQ(TextOf(again.code), "NEW");
}

TEST_F(DataFilesTest, OpenRefusesCompanyPathsThatLeaveTheInstallation) {
  platform::CloseAllFiles();
  ResetProgramState();
  // This code has the usual four characters, so its length is not what gets it refused.
  Shared().companyCode = "../X";
  try {
    OpenDataFiles();
    ADD_FAILURE() << "OpenDataFiles opened files for an unsafe company code";
  } catch (const platform::RuntimeError& error) {
    EXPECT_NE(error.message.find("company code"), std::string::npos) << error.message;
  }
  // A blank mode for file number 1 shows that the refusal comes before even the control file is
  // opened.
  EXPECT_EQ(FileLayer().table[1].mode, ' ');
}

// The code is a std::string because one case carries a zero byte, which would end a plain C string
// early.
struct PathCase {
  const char* name;
  const char* directory;
  std::string code;
  bool valid;
};

class ValidateCompanyPathsTest : public ::testing::TestWithParam<PathCase> {};

TEST_P(ValidateCompanyPathsTest, Decides) {
  const PathCase& c = GetParam();
  const Status paths = ValidateCompanyPaths(c.directory, c.code);
  EXPECT_EQ(paths.ok(), c.valid) << paths.text();
  // The status carries a text exactly when the paths are refused.
  EXPECT_EQ(paths.text().empty(), c.valid);
}

// A code needs exactly four characters, and "A_-$" shows that some punctuation is allowed. Two
// dots are refused only as a whole path component: "DATA/.." fails, but "DATA..OLD/" passes. The
// function at the end turns each case name into the test name, so the names have to be unique and
// made of letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Table, ValidateCompanyPathsTest,
    ::testing::Values(PathCase{"Usual", "DATA/", "DEMO", true},
                      PathCase{"EmptyDirectory", "", "AB12", true},
                      PathCase{"NestedDirectory", "BOOKS/1994/", "A_-$", true},
                      PathCase{"AbsoluteDirectory", "/etc/", "DEMO", false},
                      PathCase{"ParentDirectory", "../", "DEMO", false},
                      PathCase{"ParentInside", "DATA/../../", "DEMO", false},
                      PathCase{"ParentAtEnd", "DATA/..", "DEMO", false},
                      PathCase{"DotsInAName", "DATA..OLD/", "DEMO", true},
                      PathCase{"Backslash", "DATA\\", "DEMO", false},
                      PathCase{"DriveLetter", "C:DATA/", "DEMO", false},
                      PathCase{"ControlCharacter", "DA\tTA/", "DEMO", false},
                      PathCase{"CodeWithSlash", "DATA/", "A/BC", false},
                      PathCase{"CodeWithDots", "DATA/", "..AB", false},
                      PathCase{"CodeWithBlank", "DATA/", "AB C", false},
                      PathCase{"CodeWithNul", "DATA/", std::string("AB\0C", 4), false},
                      PathCase{"CodeTooShort", "DATA/", "ABC", false},
                      PathCase{"CodeTooLong", "DATA/", "ABCDE", false},
                      PathCase{"DirectoryTooLong", "AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA/", "DEMO",
                               false}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
