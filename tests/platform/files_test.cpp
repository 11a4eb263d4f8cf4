#include "platform/files.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/printer.h"
#include "tests/support/program_harness.h"

namespace cashbook::platform {
namespace {

using testing::ReadFileBytes;
using testing::WriteFileBytes;

class PlatformFiles : public ::testing::Test {
 protected:
  void TearDown() override {
    InjectFault(0, 0);
    CloseAllFiles();
  }

  std::string ReadRecordText(int number, int record) {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(RecordLength(number)), 0xEE);
    EXPECT_EQ(ReadRecord(number, record, buffer.data()), 0);
    return std::string(buffer.begin(), buffer.end());
  }

  int WriteRecordText(int number, int record, const std::string& text) {
    return WriteRecord(number, record, reinterpret_cast<const std::uint8_t*>(text.data()));
  }

  testing::TempInstallation home_;
};

TEST_F(PlatformFiles, RandomFileIsCreatedReadsNulBeyondItsEndAndGrowsOnWrite) {
  ASSERT_FALSE(FileExists("TRAN"));
  ASSERT_EQ(OpenFile(1, "TRAN", FileMode::Random, 4), 0);
  EXPECT_TRUE(FileExists("TRAN"));
  EXPECT_EQ(FileLength(1), 0);
  EXPECT_EQ(ReadRecordText(1, 3), std::string(4, '\0'));

  ASSERT_EQ(WriteRecordText(1, 3, "CCCC"), 0);
  EXPECT_EQ(FileLength(1), 12);
  // Every write is on the disk at once, before any close.
  EXPECT_EQ(ReadFileBytes("TRAN"), std::string(8, '\0') + "CCCC");
  EXPECT_EQ(ReadRecordText(1, 1), std::string(4, '\0'));
  ASSERT_EQ(WriteRecordText(1, 1, "AAAA"), 0);
  EXPECT_EQ(ReadRecordText(1, 1), "AAAA");
  EXPECT_EQ(ReadRecordText(1, 3), "CCCC");
  EXPECT_EQ(ReadFileBytes("TRAN"), "AAAA" + std::string(4, '\0') + "CCCC");
}

TEST_F(PlatformFiles, ExistingRandomFileIsReadAtOpenAndAPartRecordIsPaddedWithNul) {
  WriteFileBytes("PAGE", "0123456789ABCDE");  // one and a half records of 10
  ASSERT_EQ(OpenFile(2, "PAGE", FileMode::Random, 10), 0);
  EXPECT_EQ(ReadRecordText(2, 1), "0123456789");
  EXPECT_EQ(ReadRecordText(2, 2), std::string("ABCDE") + std::string(5, '\0'));
  EXPECT_EQ(FileLength(2), 15);
  EXPECT_EQ(RecordLength(2), 10);
}

// Several records in one read: what lies beyond the end reads as NUL, a
// buffer of another length is refused before anything is read, and the
// read is one operation for the fault injection.  HeldRecord gives the
// bytes of the copy in memory, only of records wholly in the file.
TEST_F(PlatformFiles, ReadRecordsAndHeldRecordGiveTheCopyInMemory) {
  WriteFileBytes("TRAN", "AAAABBBBCC");  // two and a half records of 4
  ASSERT_EQ(OpenFile(1, "TRAN", FileMode::Random, 4), 0);
  struct Row {
    int record;
    int count;
    std::size_t size;
    int result;
    std::string bytes;  // what the buffer holds after a read that succeeded
  };
  const Row rows[] = {
      {1, 2, 8, 0, "AAAABBBB"},
      {2, 3, 12, 0, std::string("BBBBCC") + std::string(6, '\0')},
      {5, 1, 4, 0, std::string(4, '\0')},
      {1, 2, 4, error::kBadRecordLength, ""},
      {0, 1, 4, error::kBadRecordNumber, ""},
      {1, 0, 0, error::kBadRecordNumber, ""},
  };
  for (const Row& row : rows) {
    std::vector<std::uint8_t> buffer(std::max<std::size_t>(row.size, 1), 0xEE);
    EXPECT_EQ(ReadRecords(1, row.record, row.count, buffer.data(), row.size), row.result) << row.record;
    if (row.result == 0) {
      EXPECT_EQ(std::string(buffer.begin(), buffer.end()), row.bytes) << row.record;
    }
  }
  std::vector<std::uint8_t> buffer(8);
  EXPECT_EQ(ReadRecords(2, 1, 2, buffer.data(), buffer.size()), error::kBadFileNumber);
  InjectFault(1, error::kDeviceIo);
  EXPECT_EQ(ReadRecords(1, 1, 2, buffer.data(), buffer.size()), error::kDeviceIo);
  InjectFault(0, 0);

  const std::uint8_t* second = HeldRecord(1, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second, second + 4), "BBBB");
  EXPECT_EQ(HeldRecord(1, 3), nullptr) << "a part record";
  EXPECT_EQ(HeldRecord(1, 0), nullptr);
  EXPECT_EQ(HeldRecord(2, 1), nullptr) << "no file open";
  ASSERT_EQ(WriteRecordText(1, 2, "XYZW"), 0);
  second = HeldRecord(1, 2);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(std::string(second, second + 4), "XYZW") << "a write updates the copy";
  InjectFault(1, error::kDeviceIo);
  EXPECT_NE(HeldRecord(1, 1), nullptr);
  EXPECT_TRUE(FaultPending()) << "HeldRecord is no operation";
}

TEST_F(PlatformFiles, TwoNumbersOnOneFileSeeEachOthersWrites) {
  ASSERT_EQ(OpenFile(1, "NOMINAL", FileMode::Random, 2), 0);
  ASSERT_EQ(OpenFile(2, "NOMINAL", FileMode::Random, 2), 0);
  ASSERT_EQ(WriteRecordText(1, 2, "xy"), 0);
  EXPECT_EQ(ReadRecordText(2, 2), "xy");
  EXPECT_EQ(FileLength(2), 4);
}

TEST_F(PlatformFiles, RecordNumbersAndModesAreChecked) {
  ASSERT_EQ(OpenFile(1, "VATRATE", FileMode::Random, 8), 0);
  WriteFileBytes("TEXT", "line\n");
  ASSERT_EQ(OpenFile(2, "TEXT", FileMode::Input, 0), 0);
  std::uint8_t buffer[8] = {};
  std::string line;
  EXPECT_EQ(ReadRecord(1, 0, buffer), error::kBadRecordNumber);
  EXPECT_EQ(WriteRecord(1, -1, buffer), error::kBadRecordNumber);
  EXPECT_EQ(SeekRecord(1, 0), error::kBadRecordNumber);
  EXPECT_EQ(SeekRecord(1, 99), 0);
  EXPECT_EQ(ReadRecord(2, 1, buffer), error::kBadFileMode);
  EXPECT_EQ(ReadLine(1, line), error::kBadFileMode);
  EXPECT_EQ(WriteBytes(2, "x"), error::kBadFileMode);
  EXPECT_EQ(ReadRecord(3, 1, buffer), error::kBadFileNumber);
  EXPECT_EQ(ReadRecord(-1, 1, buffer), error::kBadFileNumber);
  EXPECT_EQ(FileHandle(3), -1);
  EXPECT_EQ(FileLength(3), -1);
  // A record of another layout is refused whole: nothing lands in the
  // buffer, which a longer record would overrun.
  std::uint8_t sixteen[16];
  std::fill(std::begin(sixteen), std::end(sixteen), 0xAA);
  EXPECT_EQ(ReadRecord(1, 1, sixteen, sizeof sixteen), error::kBadRecordLength);
  EXPECT_EQ(ReadRecord(1, 1, sixteen, 4), error::kBadRecordLength);
  EXPECT_TRUE(std::all_of(std::begin(sixteen), std::end(sixteen), [](std::uint8_t b) { return b == 0xAA; }));
  EXPECT_EQ(ReadRecord(1, 1, sixteen, 8), 0);
  EXPECT_TRUE(std::all_of(sixteen, sixteen + 8, [](std::uint8_t b) { return b == 0; }));
}

// A few bytes written into a file by name, flushed: only into a regular
// file that is there, never into a FIFO (which would wait) or the
// read-only folder.
TEST_F(PlatformFiles, WriteFileRangeWritesIntoARegularFileOnly) {
  WriteFileBytes("CONTROL", "abcdefgh");
  EXPECT_EQ(WriteFileRange("CONTROL", 2, "XY"), 0);
  EXPECT_EQ(ReadFileBytes("CONTROL"), "abXYefgh");
  EXPECT_EQ(WriteFileRange("MISSING", 0, "x"), error::kFileNotFound);
  EXPECT_FALSE(FileExists("MISSING"));
  ASSERT_EQ(mkfifo("PIPE", 0644), 0);
  EXPECT_EQ(WriteFileRange("PIPE", 0, "x"), error::kBadFileMode);
  std::filesystem::create_directory("YEAR");
  WriteFileBytes("YEAR/CONTROL", "abc");
  SetReadOnlyFolder("YEAR");
  EXPECT_EQ(WriteFileRange("YEAR/CONTROL", 0, "x"), error::kPermissionDenied);
  SetReadOnlyFolder("");
  EXPECT_EQ(ReadFileBytes("YEAR/CONTROL"), "abc");
}

TEST_F(PlatformFiles, TextInputSplitsLinesAtCrLfAndLf) {
  WriteFileBytes("PRINTERS.DRV", "2\r\n\"Draft\",12\nlast");
  ASSERT_EQ(OpenFile(1, "PRINTERS.DRV", FileMode::Input, 0), 0);
  std::string line;
  std::vector<std::string> lines;
  while (!AtEndOfFile(1)) {
    ASSERT_EQ(ReadLine(1, line), 0);
    lines.push_back(line);
  }
  EXPECT_EQ(lines, (std::vector<std::string>{"2", "\"Draft\",12", "last"}));
  EXPECT_EQ(ReadLine(1, line), error::kInputPastEnd);
  std::uint8_t byte = 0;
  EXPECT_EQ(ReadByte(1, byte), error::kInputPastEnd);
}

TEST_F(PlatformFiles, ReadByteGivesEveryByteThenTheEnd) {
  WriteFileBytes("KEYS", std::string("a\0\r\n", 4));
  ASSERT_EQ(OpenFile(1, "KEYS", FileMode::Input, 0), 0);
  std::string bytes;
  std::uint8_t byte = 0;
  while (!AtEndOfFile(1)) {
    ASSERT_EQ(ReadByte(1, byte), 0);
    bytes += static_cast<char>(byte);
  }
  EXPECT_EQ(bytes, std::string("a\0\r\n", 4));
  EXPECT_EQ(ReadByte(1, byte), error::kInputPastEnd);
}

// Blocks carry on where a line read stopped, never exceed their size, and
// end with an empty block; together they are the file's bytes.
TEST_F(PlatformFiles, ReadBlockGivesTheRestOfTheFileInPieces) {
  std::string contents = "head\r\n";
  for (int i = 0; i < 30000; ++i) contents += static_cast<char>(i % 251);
  WriteFileBytes("COPY", contents);
  ASSERT_EQ(OpenFile(1, "COPY", FileMode::Input, 0), 0);
  std::string line;
  ASSERT_EQ(ReadLine(1, line), 0);
  EXPECT_EQ(line, "head");
  std::string rest;
  std::string block;
  for (;;) {
    ASSERT_EQ(ReadBlock(1, block, 4096), 0);
    ASSERT_LE(block.size(), 4096U);
    if (block.empty()) break;
    rest += block;
  }
  EXPECT_EQ(rest, contents.substr(6));
  EXPECT_EQ(ReadBlock(1, block, 4096), 0);
  EXPECT_TRUE(block.empty());
  EXPECT_EQ(ReadBlock(2, block, 4096), error::kBadFileNumber);
  InjectFault(1, error::kDeviceIo);
  EXPECT_EQ(ReadBlock(1, block, 4096), error::kDeviceIo);
}

TEST_F(PlatformFiles, LongLinesCrossTheReadBuffer) {
  const std::string longLine(20000, 'x');
  WriteFileBytes("LONG", longLine + "\r\nshort\r\n");
  ASSERT_EQ(OpenFile(1, "LONG", FileMode::Input, 0), 0);
  std::string line;
  ASSERT_EQ(ReadLine(1, line), 0);
  EXPECT_EQ(line, longLine);
  ASSERT_EQ(ReadLine(1, line), 0);
  EXPECT_EQ(line, "short");
  EXPECT_TRUE(AtEndOfFile(1));
}

TEST_F(PlatformFiles, OutputReplacesAnExistingFile) {
  WriteFileBytes("TRACE", "old contents that are longer");
  ASSERT_EQ(OpenFile(1, "TRACE", FileMode::Output, 0), 0);
  EXPECT_EQ(FileLength(1), 0);
  ASSERT_EQ(WriteBytes(1, "new\r\n"), 0);
  EXPECT_EQ(ReadFileBytes("TRACE"), "new\r\n");
  ASSERT_EQ(SyncFile(1), 0);
  ASSERT_EQ(CloseFile(1), 0);
  EXPECT_FALSE(IsOpen(1));
  EXPECT_EQ(CloseFile(1), error::kBadFileNumber);
}

// An append makes the file when missing and adds to its end; a FIFO or a
// folder in its place is refused at once; an injected fault writes nothing.
TEST_F(PlatformFiles, AppendAddsToTheEndAndRefusesWhatIsNoFile) {
  ASSERT_EQ(AppendToFile("MEMORY", "one\r\n"), 0);
  ASSERT_EQ(AppendToFile("MEMORY", "two\r\n"), 0);
  EXPECT_EQ(ReadFileBytes("MEMORY"), "one\r\ntwo\r\n");
  InjectFault(1, error::kDiskFull);
  EXPECT_EQ(AppendToFile("MEMORY", "three\r\n"), error::kDiskFull);
  EXPECT_EQ(ReadFileBytes("MEMORY"), "one\r\ntwo\r\n");
  ASSERT_EQ(::mkfifo("FIFO", 0644), 0);
  EXPECT_NE(AppendToFile("FIFO", "x"), 0);
  std::filesystem::create_directory("FOLDER");
  EXPECT_EQ(AppendToFile("FOLDER", "x"), error::kPathFileAccess);
}

// A report file holds its output and writes it in large pieces: every
// byte arrives, in order, by the time the file is closed or the program
// waits for a key; what is not a disk file still takes every write at
// once and reports its failure there.
TEST_F(PlatformFiles, HeldOutputArrivesWholeAndItsFailureIsReported) {
  ASSERT_EQ(OpenFile(1, "REPORT", FileMode::Output, 0), 0);
  HoldOutput(1);
  std::string expected;
  for (int line = 0; line < 20000; ++line) {
    const std::string text = "line " + std::to_string(line) + "\r\n";
    ASSERT_EQ(WriteBytes(1, text), 0);
    expected += text;
  }
  EXPECT_EQ(FileLength(1), static_cast<long long>(expected.size()));
  ASSERT_EQ(CloseFile(1), 0);
  EXPECT_EQ(ReadFileBytes("REPORT"), expected);

  ASSERT_EQ(OpenFile(2, "REPORT", FileMode::Output, 0), 0);
  HoldOutput(2);
  ASSERT_EQ(WriteBytes(2, "first\r\n"), 0);
  EXPECT_EQ(ReadFileBytes("REPORT"), "");
  FlushAllOutput();  // before a key is awaited
  EXPECT_EQ(ReadFileBytes("REPORT"), "first\r\n");
  ASSERT_EQ(CloseFile(2), 0);

  // A device that is no disk file (such as /dev/full) is refused at open;
  // the one output that is not a disk file, a print command's pipe, is
  // never held (the printer device tests show its writes).
  EXPECT_EQ(OpenFile(3, "/dev/full", FileMode::Output, 0), 54);
}

TEST_F(PlatformFiles, LowestFreeNumberAndCloseAll) {
  EXPECT_EQ(FreeFileNumber(), 1);
  for (int n = 1; n <= kMaxFileNumber; ++n) {
    ASSERT_EQ(OpenFile(n, "F" + std::to_string(n), FileMode::Random, 1), 0) << n;
  }
  EXPECT_EQ(FreeFileNumber(), kMaxFileNumber + 1);
  ASSERT_EQ(CloseFile(4), 0);
  EXPECT_EQ(FreeFileNumber(), 4);
  CloseAllFiles();
  EXPECT_EQ(FreeFileNumber(), 1);
  EXPECT_FALSE(IsOpen(kMaxFileNumber));
}

TEST_F(PlatformFiles, DeleteFileAndFilesInUse) {
  WriteFileBytes("UP", "x");
  ASSERT_EQ(OpenFile(1, "UP", FileMode::Random, 64), 0);
  EXPECT_EQ(DeleteFile("UP"), error::kFileAlreadyOpen);
  EXPECT_EQ(OpenFile(2, "UP", FileMode::Output, 0), error::kFileAlreadyOpen);
  EXPECT_EQ(ReadFileBytes("UP"), "x");  // not replaced
  EXPECT_EQ(OpenFile(1, "OTHER", FileMode::Random, 64), error::kFileAlreadyOpen);
  ASSERT_EQ(CloseFile(1), 0);
  EXPECT_EQ(DeleteFile("UP"), 0);
  EXPECT_FALSE(FileExists("UP"));
  EXPECT_EQ(DeleteFile("UP"), error::kFileNotFound);
}

struct OpenFailureCase {
  const char* name;
  std::string fileName;
  FileMode mode;
  int recordLength;
  int number;
  int expected;
};

class PlatformFilesOpenFailure : public PlatformFiles,
                                 public ::testing::WithParamInterface<OpenFailureCase> {};

TEST_P(PlatformFilesOpenFailure, GivesTheClassicErrorAndOpensNothing) {
  std::filesystem::create_directories("DATA");
  WriteFileBytes("PLAIN", "x");
  const OpenFailureCase& c = GetParam();
  EXPECT_EQ(OpenFile(c.number, c.fileName, c.mode, c.recordLength), c.expected);
  EXPECT_FALSE(IsOpen(c.number));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformFilesOpenFailure,
    ::testing::Values(
        OpenFailureCase{"MissingInput", "CONTROL", FileMode::Input, 0, 1, error::kFileNotFound},
        OpenFailureCase{"MissingFolder", "NOFOLDER/TRAN", FileMode::Random, 128, 1,
                        error::kPathNotFound},
        OpenFailureCase{"FileAsFolder", "PLAIN/TRAN", FileMode::Random, 128, 1, error::kPathNotFound},
        OpenFailureCase{"FolderAsRandom", "DATA", FileMode::Random, 128, 1, error::kPathFileAccess},
        OpenFailureCase{"FolderAsInput", "DATA", FileMode::Input, 0, 1, error::kPathFileAccess},
        OpenFailureCase{"NameTooLong", std::string(300, 'N'), FileMode::Output, 0, 1,
                        error::kBadFileName},
        OpenFailureCase{"EmptyName", "", FileMode::Input, 0, 1, error::kBadFileName},
        OpenFailureCase{"RecordLengthZero", "TRAN", FileMode::Random, 0, 1, error::kBadRecordLength},
        OpenFailureCase{"RecordLengthTooLong", "TRAN", FileMode::Random, 32768, 1,
                        error::kBadRecordLength},
        OpenFailureCase{"NumberZero", "TRAN", FileMode::Random, 128, 0, error::kBadFileNumber},
        OpenFailureCase{"NumberTooHigh", "TRAN", FileMode::Random, 128, kMaxFileNumber + 1,
                        error::kBadFileNumber},
        OpenFailureCase{"PrinterForInput", "LPT1:BIN", FileMode::Input, 0, 1, error::kBadFileMode}),
    [](const auto& info) { return std::string(info.param.name); });

struct ErrnoCase {
  const char* name;
  int errnoValue;
  int expected;
};

class PlatformFilesErrnoTable : public ::testing::TestWithParam<ErrnoCase> {};

TEST_P(PlatformFilesErrnoTable, MapsToTheClassicNumber) {
  EXPECT_EQ(ErrorFromErrno(GetParam().errnoValue), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PlatformFilesErrnoTable,
    ::testing::Values(ErrnoCase{"NoEntry", ENOENT, 53}, ErrnoCase{"NotFolder", ENOTDIR, 76},
                      ErrnoCase{"Access", EACCES, 70}, ErrnoCase{"NotPermitted", EPERM, 70},
                      ErrnoCase{"ReadOnlyDisk", EROFS, 70}, ErrnoCase{"Busy", EBUSY, 70},
                      ErrnoCase{"Folder", EISDIR, 75}, ErrnoCase{"Exists", EEXIST, 58},
                      ErrnoCase{"NoSpace", ENOSPC, 61}, ErrnoCase{"Quota", EDQUOT, 61},
                      ErrnoCase{"TooLarge", EFBIG, 61}, ErrnoCase{"InputOutput", EIO, 57},
                      ErrnoCase{"BrokenPipe", EPIPE, 57}, ErrnoCase{"ProcessFiles", EMFILE, 67},
                      ErrnoCase{"SystemFiles", ENFILE, 67}, ErrnoCase{"LongName", ENAMETOOLONG, 64},
                      ErrnoCase{"Invalid", EINVAL, 64}, ErrnoCase{"BadDescriptor", EBADF, 52},
                      ErrnoCase{"NoDevice", ENXIO, 68}, ErrnoCase{"Unknown", EDOM, 57}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlatformFilesDescription, NamesTheClassicErrors) {
  EXPECT_EQ(ErrorDescription(53), "File not found");
  EXPECT_EQ(ErrorDescription(61), "Disk full");
  EXPECT_EQ(ErrorDescription(76), "Path not found");
  EXPECT_EQ(ErrorDescription(999), "Error 999");
}

TEST_F(PlatformFiles, InjectedFaultFailsOnlyTheNthOperationAndChangesNothing) {
  ASSERT_EQ(OpenFile(1, "TRAN", FileMode::Random, 2), 0);
  InjectFault(2, error::kDiskFull);
  EXPECT_EQ(WriteRecordText(1, 1, "ab"), 0);
  EXPECT_EQ(WriteRecordText(1, 2, "cd"), error::kDiskFull);
  EXPECT_EQ(ReadFileBytes("TRAN"), "ab");
  EXPECT_EQ(FileLength(1), 2);
  EXPECT_EQ(WriteRecordText(1, 2, "cd"), 0);
  EXPECT_EQ(ReadFileBytes("TRAN"), "abcd");

  InjectFault(1, error::kDeviceIo);
  EXPECT_EQ(OpenFile(2, "PAGE", FileMode::Random, 2), error::kDeviceIo);
  EXPECT_FALSE(IsOpen(2));
  EXPECT_FALSE(FileExists("PAGE"));

  InjectFault(1, error::kDeviceIo);
  InjectFault(0, 0);  // disarmed
  EXPECT_EQ(OpenFile(2, "PAGE", FileMode::Random, 2), 0);

  // A failing close still frees the number.
  InjectFault(1, error::kDeviceIo);
  EXPECT_EQ(CloseFile(2), error::kDeviceIo);
  EXPECT_FALSE(IsOpen(2));
}

TEST_F(PlatformFiles, ReadWholeFileStopsAtTheLimit) {
  WriteFileBytes("IMAGE", "0123456789");
  std::string contents;
  ASSERT_EQ(ReadWholeFile("IMAGE", contents, 4), 0);
  EXPECT_EQ(contents, "0123");
  ASSERT_EQ(ReadWholeFile("IMAGE", contents, 100), 0);
  EXPECT_EQ(contents, "0123456789");
  EXPECT_EQ(ReadWholeFile("NONE", contents, 100), error::kFileNotFound);
}

TEST_F(PlatformFiles, PrinterDeviceIsOpenedThroughThePrinterSetting) {
  SetPrinterSetting({PrinterSetting::File, home_.File("printed.prn")});
  ASSERT_EQ(OpenFile(3, "LPT1:BIN", FileMode::Output, 0), 0);
  EXPECT_GE(FileHandle(3), 0);
  ASSERT_EQ(WriteBytes(3, "Page 001\r\n"), 0);
  ASSERT_EQ(CloseFile(3), 0);
  EXPECT_EQ(ReadFileBytes("printed.prn"), "Page 001\r\n");
}

TEST_F(PlatformFiles, AClosedPrinterPipeIsAnErrorNotTheEndOfTheProcess) {
  SetPrinterSetting({PrinterSetting::Command, "true"});
  ASSERT_EQ(OpenFile(3, "LPT1:BIN", FileMode::Output, 0), 0);
  WaitForPrintCommands();  // the command has ended without reading
  EXPECT_EQ(WriteBytes(3, std::string(100000, 'x')), error::kDeviceIo);
  CloseFile(3);
  SetPrinterSetting(PrinterSetting{});
}

// What is not a plain file of the installation is refused at once, in
// every mode, without waiting (a FIFO would wait for a writer or reader
// for ever), and nothing is made through a link leaving the installation.
TEST_F(PlatformFiles, OpensRefuseFifosAndLinksLeavingTheInstallation) {
  ASSERT_EQ(mkfifo("CONTROL", 0644), 0);
  std::filesystem::create_directory("OUTSIDE-TARGETS");
  char outside[] = "/tmp/cashbook-outside-XXXXXX";
  ASSERT_NE(mkdtemp(outside), nullptr);
  const std::string victim = std::string(outside) + "/victim";
  WriteFileBytes(victim, "keep me");
  std::filesystem::create_symlink(victim, "LINKED-OUT");
  std::filesystem::create_symlink(std::string(outside) + "/nothing-yet", "DANGLING");
  WriteFileBytes("INSIDE", "inside");
  std::filesystem::create_symlink("INSIDE", "LINKED-IN");
  struct Row {
    const char* name;
    const char* file;
    FileMode mode;
    int expected;
  };
  const Row rows[] = {
      {"FIFO for random access", "CONTROL", FileMode::Random, error::kBadFileMode},
      {"FIFO for input", "CONTROL", FileMode::Input, error::kBadFileMode},
      {"FIFO for output", "CONTROL", FileMode::Output, error::kBadFileMode},
      {"device for random access", "/dev/zero", FileMode::Random, error::kBadFileMode},
      {"link out, random access", "LINKED-OUT", FileMode::Random, error::kPermissionDenied},
      {"link out, output", "LINKED-OUT", FileMode::Output, error::kPermissionDenied},
      {"link to nothing, output", "DANGLING", FileMode::Output, error::kPermissionDenied},
      {"link out, input reads", "LINKED-OUT", FileMode::Input, 0},
      {"link inside, random access", "LINKED-IN", FileMode::Random, 0},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(OpenFile(1, row.file, row.mode, 16), row.expected) << row.name;
    CloseAllFiles();
  }
  std::string contents;
  EXPECT_EQ(ReadWholeFile("CONTROL", contents, 100), error::kBadFileMode);
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  EXPECT_FALSE(std::filesystem::exists(std::string(outside) + "/nothing-yet"));
  std::filesystem::remove_all(outside);
}

// A checked append: made when missing, added to at the end and on the
// disk when it returns; anything but a regular file is refused at once
// (a FIFO without a reader would wait), and a failed append leaves the
// file as it was.
TEST_F(PlatformFiles, AppendToFileAddsToARegularFileOnlyAndAFailureLeavesItAsItWas) {
  EXPECT_EQ(AppendToFile("LOGTEST", "line 1\n"), 0);
  EXPECT_EQ(AppendToFile("LOGTEST", "line 2\n"), 0);
  EXPECT_EQ(ReadFileBytes("LOGTEST"), "line 1\nline 2\n");
  EXPECT_EQ(AppendToFile("LOGTEST", ""), 0);
  EXPECT_EQ(AppendToFile("LOGNEW", ""), 0);
  EXPECT_EQ(ReadFileBytes("LOGNEW"), "");

  // An append is one operation of fault injection, of kind Append.
  for (const FaultKind kind : {FaultKind::Any, FaultKind::Append}) {
    InjectFault(1, error::kDiskFull, kind);
    EXPECT_EQ(AppendToFile("LOGTEST", "line 3\n"), error::kDiskFull);
    EXPECT_FALSE(FaultPending());
    EXPECT_EQ(ReadFileBytes("LOGTEST"), "line 1\nline 2\n");
  }

  ASSERT_EQ(mkfifo("LOGFIFO", 0644), 0);
  std::filesystem::create_directory("LOGFOLDER");
  char outside[] = "/tmp/cashbook-outside-XXXXXX";
  ASSERT_NE(mkdtemp(outside), nullptr);
  const std::string victim = std::string(outside) + "/victim";
  WriteFileBytes(victim, "keep me");
  std::filesystem::create_symlink(victim, "LOGLINK");
  struct Row {
    const char* file;
    int expected;
  };
  const Row rows[] = {
      {"LOGFIFO", error::kBadFileMode},
      {"LOGFOLDER", error::kPathFileAccess},
      {"/dev/null", error::kBadFileMode},
      {"LOGLINK", error::kPermissionDenied},
      {"NOFOLDER/LOG", error::kPathNotFound},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(AppendToFile(row.file, "x\n"), row.expected) << row.file;
    EXPECT_EQ(AppendToFile(row.file, ""), row.expected) << row.file;
  }
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  std::filesystem::remove_all(outside);
  EXPECT_EQ(OpenFailureText("LOGFIFO", error::kBadFileMode), "LOGFIFO is not a regular file (a FIFO, device or socket)");
  EXPECT_EQ(OpenFailureText("LOGFOLDER", error::kPathFileAccess), "LOGFOLDER is a folder, not a file");
}

// A read that names the file: the reason, and a file larger than the
// limit refused rather than cut.
TEST_F(PlatformFiles, ReadFileTextNamesTheFileAndRefusesOneTooLarge) {
  WriteFileBytes("TEXT", "0123456789");
  std::string text = "before";
  EXPECT_TRUE(ReadFileText("TEXT", 10, text).ok());
  EXPECT_EQ(text, "0123456789");
  text = "before";
  const Status tooLarge = ReadFileText("TEXT", 9, text);
  EXPECT_EQ(tooLarge.text(), "TEXT is larger than 9 bytes");
  EXPECT_EQ(text, "before");
  ASSERT_EQ(mkfifo("FIFO", 0644), 0);
  const Status fifo = ReadFileText("FIFO", 10, text);
  EXPECT_EQ(fifo.code(), error::kBadFileMode);
  EXPECT_EQ(fifo.text(), "FIFO is not a regular file (a FIFO, device or socket)");
  EXPECT_EQ(ReadFileText("MISSING", 10, text).code(), error::kFileNotFound);
}

// A random file cut back to a length (and grown with NUL bytes); the
// records read afterwards follow the file.
TEST_F(PlatformFiles, SetFileLengthCutsAndGrowsARandomFile) {
  WriteFileBytes("RANDOM", "AAAABBBBCCCC");
  ASSERT_EQ(OpenFile(1, "RANDOM", FileMode::Random, 4), 0);
  EXPECT_EQ(SetFileLength(1, 4), 0);
  EXPECT_EQ(FileLength(1), 4);
  EXPECT_EQ(ReadRecordText(1, 2), std::string(4, '\0'));
  EXPECT_EQ(SetFileLength(1, 6), 0);
  EXPECT_EQ(ReadRecordText(1, 2), std::string("\0\0\0\0", 4));
  EXPECT_EQ(CloseFile(1), 0);
  EXPECT_EQ(ReadFileBytes("RANDOM"), std::string("AAAA\0\0", 6));
}

// A file this user may only read is read; its writes are refused before
// anything is transferred.  (As root every file can be written: there the
// case cannot be made.)
TEST_F(PlatformFiles, ReadOnlyFileIsOpenedForReadingAndRefusesWrites) {
  if (geteuid() == 0) GTEST_SKIP() << "root may write any file";
  WriteFileBytes("CONTROL", std::string(32, 'c'));
  chmod("CONTROL", 0444);
  ASSERT_EQ(OpenFile(1, "CONTROL", FileMode::Random, 16), 0);
  EXPECT_EQ(ReadRecordText(1, 2), std::string(16, 'c'));
  EXPECT_EQ(SeekRecord(1, 1), error::kPermissionDenied);
  EXPECT_EQ(WriteRecordText(1, 1, std::string(16, 'x')), error::kPermissionDenied);
  EXPECT_EQ(ReadFileBytes("CONTROL"), std::string(32, 'c'));
}

// The read-only folder (a closed year's backup): its files are read and
// nothing in it is made, written, renamed or removed, whatever the user
// may do to it; the same names outside it, and files beside it, are not
// held back.
TEST_F(PlatformFiles, TheReadOnlyFolderIsReadAndNothingInItChanges) {
  std::filesystem::create_directories("BACKUP/CODE-1");
  WriteFileBytes("BACKUP/CODE-1/TRANCODE", std::string(32, 't'));
  WriteFileBytes("BACKUP/CODE-10", "beside");
  SetReadOnlyFolder("BACKUP/CODE-1/");
  struct ReadOnlyFolderGoes {
    ~ReadOnlyFolderGoes() { SetReadOnlyFolder(""); }
  } goes;

  ASSERT_EQ(OpenFile(1, "BACKUP/CODE-1/TRANCODE", FileMode::Random, 16), 0);
  EXPECT_EQ(ReadRecordText(1, 2), std::string(16, 't'));
  EXPECT_EQ(SeekRecord(1, 1), error::kPermissionDenied);
  EXPECT_EQ(WriteRecordText(1, 3, std::string(16, 'x')), error::kPermissionDenied);
  // A file the folder lacks reads as an empty file and is not made.
  ASSERT_EQ(OpenFile(2, "./BACKUP/CODE-1/../CODE-1/UPCODE", FileMode::Random, 16), 0);
  EXPECT_EQ(ReadRecordText(2, 1), std::string(16, '\0'));
  EXPECT_EQ(FileLength(2), 0);
  EXPECT_EQ(WriteRecordText(2, 1, std::string(16, 'x')), error::kPermissionDenied);
  CloseAllFiles();
  EXPECT_FALSE(FileExists("BACKUP/CODE-1/UPCODE"));

  EXPECT_EQ(OpenFile(1, "BACKUP/CODE-1/REPORT", FileMode::Output, 0), error::kPermissionDenied);
  EXPECT_EQ(DeleteFile("BACKUP/CODE-1/TRANCODE"), error::kPermissionDenied);
  EXPECT_EQ(RenameFile("BACKUP/CODE-1/TRANCODE", "TRANCODE"), error::kPermissionDenied);
  EXPECT_EQ(RenameFile("BACKUP/CODE-10", "BACKUP/CODE-1/TRANCODE"), error::kPermissionDenied);
  EXPECT_EQ(ReplaceWholeFile("BACKUP/CODE-1/TRANCODE", "x"), error::kPermissionDenied);
  EXPECT_EQ(MakeFolder("BACKUP/CODE-1/MORE"), error::kPermissionDenied);
  EXPECT_EQ(RemoveTree("BACKUP/CODE-1"), error::kPermissionDenied);
  EXPECT_EQ(MakeFolders("BACKUP/CODE-1/MORE/DEEPER"), error::kPermissionDenied);
  std::filesystem::create_directories("BACKUP/CODE-1/EMPTY");
  EXPECT_EQ(RemoveFolder("BACKUP/CODE-1/EMPTY"), error::kPermissionDenied);
  EXPECT_TRUE(FolderExists("BACKUP/CODE-1/EMPTY"));
  std::filesystem::remove("BACKUP/CODE-1/EMPTY");
  EXPECT_EQ(CopyFile("BACKUP/CODE-10", "BACKUP/CODE-1/COPY"), error::kPermissionDenied);
  EXPECT_EQ(ReadFileBytes("BACKUP/CODE-1/TRANCODE"), std::string(32, 't'));
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator("BACKUP/CODE-1"), {}), 1);

  // A folder whose name only begins like it is not held back.
  ASSERT_EQ(OpenFile(3, "BACKUP/CODE-10", FileMode::Random, 6), 0);
  EXPECT_EQ(WriteRecordText(3, 1, "BESIDE"), 0);
  CloseAllFiles();
  SetReadOnlyFolder("");
  ASSERT_EQ(OpenFile(1, "BACKUP/CODE-1/TRANCODE", FileMode::Random, 16), 0);
  EXPECT_EQ(WriteRecordText(1, 3, std::string(16, 'x')), 0);
}

// Folders made with those above them, an empty one removed, a file
// copied: each one operation that a fault stops before it changes anything.
TEST_F(PlatformFiles, FoldersAreMadeAndRemovedAndFilesCopiedOrNothingChanges) {
  EXPECT_EQ(MakeFolders("EXPORT/2026/Q4"), 0);
  EXPECT_TRUE(FolderExists("EXPORT/2026/Q4"));
  EXPECT_EQ(MakeFolders("EXPORT/2026/Q4"), 0) << "a folder already there";
  WriteFileBytes("EXPORT/NOTES", "notes");
  EXPECT_NE(MakeFolders("EXPORT/NOTES"), 0) << "a file in its place";
  EXPECT_NE(MakeFolders("EXPORT/NOTES/MORE"), 0) << "a file above it";
  EXPECT_EQ(ReadFileBytes("EXPORT/NOTES"), "notes");
  EXPECT_EQ(MakeFolders(""), error::kBadFileName);
  InjectFault(1, error::kDiskFull);
  EXPECT_EQ(MakeFolders("EXPORT/2027/Q1"), error::kDiskFull);
  EXPECT_FALSE(FolderExists("EXPORT/2027"));

  EXPECT_EQ(RemoveFolder("EXPORT/2026"), error::kPathFileAccess) << "it holds Q4";
  EXPECT_TRUE(FolderExists("EXPORT/2026/Q4"));
  InjectFault(1, error::kDeviceIo);
  EXPECT_EQ(RemoveFolder("EXPORT/2026/Q4"), error::kDeviceIo);
  EXPECT_TRUE(FolderExists("EXPORT/2026/Q4"));
  EXPECT_EQ(RemoveFolder("EXPORT/2026/Q4"), 0);
  EXPECT_FALSE(FolderExists("EXPORT/2026/Q4"));
  EXPECT_TRUE(FolderExists("EXPORT/2026"));
  EXPECT_EQ(RemoveFolder("EXPORT/2026/Q4"), error::kFileNotFound);
  EXPECT_NE(RemoveFolder("EXPORT/NOTES"), 0) << "a file is no folder";
  EXPECT_EQ(ReadFileBytes("EXPORT/NOTES"), "notes");

  ASSERT_EQ(::chmod("EXPORT/NOTES", 0640), 0);
  EXPECT_EQ(CopyFile("EXPORT/NOTES", "EXPORT/2026/NOTES"), 0);
  EXPECT_EQ(ReadFileBytes("EXPORT/2026/NOTES"), "notes");
  struct stat copied {};
  ASSERT_EQ(::stat("EXPORT/2026/NOTES", &copied), 0);
  EXPECT_EQ(copied.st_mode & 0777, 0640u) << "the permissions of the original";
  WriteFileBytes("EXPORT/OTHER", "other");
  EXPECT_EQ(CopyFile("EXPORT/OTHER", "EXPORT/2026/NOTES"), error::kFileAlreadyExists);
  EXPECT_EQ(ReadFileBytes("EXPORT/2026/NOTES"), "notes");
  EXPECT_EQ(CopyFile("EXPORT/MISSING", "EXPORT/2026/MISSING"), error::kFileNotFound);
  InjectFault(1, error::kDiskFull);
  EXPECT_EQ(CopyFile("EXPORT/OTHER", "EXPORT/2026/OTHER"), error::kDiskFull);
  EXPECT_FALSE(FileExists("EXPORT/2026/OTHER"));
}

// A whole file is replaced through a ".new" beside it: made afresh (not
// through a link someone left there), not writable by others, and removed
// when the write fails, the old file then kept.
TEST_F(PlatformFiles, ReplaceWholeFileLeavesNothingBehindAndFollowsNoLink) {
  WriteFileBytes("SETTINGS", "old");
  char outside[] = "/tmp/cashbook-outside-XXXXXX";
  ASSERT_NE(mkdtemp(outside), nullptr);
  const std::string victim = std::string(outside) + "/victim";
  WriteFileBytes(victim, "keep me");
  std::filesystem::create_symlink(victim, "SETTINGS.new");
  const mode_t previous = umask(0);
  EXPECT_EQ(ReplaceWholeFile("SETTINGS", "new"), 0);
  umask(previous);
  EXPECT_EQ(ReadFileBytes("SETTINGS"), "new");
  EXPECT_EQ(ReadFileBytes(victim), "keep me");
  struct stat info {};
  ASSERT_EQ(stat("SETTINGS", &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0644u);

  InjectFault(1, error::kDiskFull);
  EXPECT_EQ(ReplaceWholeFile("SETTINGS", "lost"), error::kDiskFull);
  EXPECT_EQ(ReadFileBytes("SETTINGS"), "new");
  EXPECT_FALSE(std::filesystem::exists("SETTINGS.new"));
  std::filesystem::remove_all(outside);
}

}  // namespace
}  // namespace cashbook::platform
