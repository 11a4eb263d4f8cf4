/*
 * Loads memory image files into numbered slots of the shared ScreenStore and checks which bytes
 * change. The fixture fills the whole store with 0x55 before each test, so a write into a
 * neighbouring slot or after a refusal shows. MemoryImageBytes builds most of the files: a 7-byte
 * header, then the cells. The last test instead reads the help screen from the build directory and
 * looks at single cells.
 */
#include "services/screen_image.h"

#include <gtest/gtest.h>

#include <string>

#include "tests/support/program_harness.h"
#include "tests/support/screen_golden.h"
#include "toolkit/areas.h"

namespace cashbook {
namespace {

std::string Slot(int slot) {
  // Slots lie end to end from 0, so slot 3 is bytes 12000 to 15999 of the store.
  const auto& store = Areas().ScreenStore;
  return std::string(store.begin() + slot * kSlotBytes, store.begin() + (slot + 1) * kSlotBytes);
}

std::string Pattern(std::size_t length) {
  std::string cells;
  // Runs from '!' to 'z' and repeats every 90 bytes; it holds no 0 byte, so blanked cells stand
  // out from image cells.
  for (std::size_t i = 0; i < length; ++i) cells += static_cast<char>('!' + i % 90);
  return cells;
}

class ScreenImageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::FreshScreen();
    Areas().ScreenStore.fill(0x55);
  }
  testing::TempInstallation home_;
};

TEST_F(ScreenImageTest, AWholeScreenFillsTheSlot) {
  const std::string cells = Pattern(4000);
  testing::WriteFileBytes("NOM.SCC", MemoryImageBytes(cells));
  const Status loaded = LoadScreenImage("NOM.SCC", 3);
  ASSERT_TRUE(loaded) << loaded.text();
  EXPECT_EQ(loaded.text(), "");
  EXPECT_EQ(Slot(3), cells);
  EXPECT_EQ(Slot(2), std::string(4000, '\x55'));
  EXPECT_EQ(Slot(4), std::string(4000, '\x55'));
}

TEST_F(ScreenImageTest, AShortImageFillsWhatItHasAndBlanksTheRest) {
  const std::string cells = Pattern(3200);
  testing::WriteFileBytes("IOERROR.HLP", MemoryImageBytes(cells));
  ASSERT_TRUE(LoadScreenImage("IOERROR.HLP", 7));
  // 20 rows of 160 bytes came from the file; the 5 rows left become 0 and do not keep the old
  // 0x55.
  EXPECT_EQ(Slot(7), cells + std::string(800, '\0'));
}

TEST_F(ScreenImageTest, ALongerImageTakesOneScreenOnly) {
  const std::string cells = Pattern(5000);
  testing::WriteFileBytes("BIG", MemoryImageBytes(cells));
  ASSERT_TRUE(LoadScreenImage("BIG", 5));
  EXPECT_EQ(Slot(5), cells.substr(0, 4000));
  EXPECT_EQ(Slot(6), std::string(4000, '\x55'));
}

struct DamagedCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  // False leaves IMAGE unwritten, for the missing file.
  bool write;
  std::string bytes;
  int slot;
  const char* error;
};

class ScreenImageDamaged : public ScreenImageTest,
                           public ::testing::WithParamInterface<DamagedCase> {};

TEST_P(ScreenImageDamaged, LeavesTheSlotAsItWas) {
  const DamagedCase& c = GetParam();
  if (c.write) testing::WriteFileBytes("IMAGE", c.bytes);
  const Status loaded = LoadScreenImage("IMAGE", c.slot);
  EXPECT_FALSE(loaded);
  EXPECT_EQ(loaded.text(), c.error);
  std::array<std::uint8_t, kScreenStoreBytes> untouched;
  untouched.fill(0x55);
  EXPECT_EQ(Areas().ScreenStore, untouched);
}

// Lengths are given to std::string because the bytes contain zeros, at which a bare literal would
// end. In ImageCutShort the header promises 4 bytes and 3 follow.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScreenImageDamaged,
    ::testing::Values(
        DamagedCase{"Missing", false, "", 7, "File not found"},
        DamagedCase{"Empty", true, "", 7, "Not a screen image"},
        DamagedCase{"HeaderCutShort", true, std::string("\xFD\0\xB8\0\0\x10", 6), 7, "Not a screen image"},
        DamagedCase{"WrongMark", true, std::string("\xFE\0\xB8\0\0\x02\0xy", 9), 7, "Not a screen image"},
        DamagedCase{"ImageCutShort", true, std::string("\xFD\0\xB8\0\0\x04\0xyz", 10), 7,
                    "Screen image cut short"},
        DamagedCase{"NoSuchSlot", true, MemoryImageBytes("xy"), 8, "No screen slot 8"},
        DamagedCase{"NegativeSlot", true, MemoryImageBytes("xy"), -1, "No screen slot -1"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ScreenImageBytes, HeaderHoldsTheMarkAndTheLength) {
  const std::string bytes = MemoryImageBytes(std::string(3200, 'x'));
  ASSERT_EQ(bytes.size(), 3207u);
  // 3200 is 0x0C80, stored low byte first as 80 0C.
  EXPECT_EQ(bytes.substr(0, 7), std::string("\xFD\0\xB8\0\0\x80\x0C", 7));
}

// The help screen built from data/IOERROR.HLP.screen for the installation.
TEST_F(ScreenImageTest, TheInstalledHelpScreenIsAFramedTwentyRowImage) {
  const std::string name = std::string(CASHBOOK_BINARY_DIR) + "/share/IOERROR.HLP";
  const std::string bytes = testing::ReadFileBytes(name);
  ASSERT_EQ(bytes.size(), 7u + 3200u);
  const Status loaded = LoadScreenImage(name, 7);
  ASSERT_TRUE(loaded) << loaded.text();
  const std::string slot = Slot(7);
  // Rows and columns count from 1 and a cell is two bytes, character then attribute: cell(20, 80)
  // is byte 3198, and its attribute is byte 3199, the last of the image. Without the cast, 0xC9 in
  // a signed char would be negative and not equal 0xC9.
  auto cell = [&](int row, int col) { return static_cast<unsigned char>(slot[(row - 1) * 160 + (col - 1) * 2]); };
  auto attribute = [&](int row, int col) {
    return static_cast<unsigned char>(slot[(row - 1) * 160 + (col - 1) * 2 + 1]);
  };
  EXPECT_EQ(cell(1, 1), 0xC9);    // double frame
  EXPECT_EQ(cell(1, 80), 0xBB);
  EXPECT_EQ(cell(20, 1), 0xC8);
  EXPECT_EQ(cell(20, 80), 0xBC);
  EXPECT_EQ(attribute(1, 1), 0x1B);
  EXPECT_EQ(attribute(2, 40), 0x1F);
  for (int row = 2; row <= 19; ++row) {
    EXPECT_TRUE(cell(row, 1) == 0xBA || cell(row, 1) == 0xC7) << row;
  }
  EXPECT_EQ(slot.substr(3200), std::string(800, '\0'));
}

}  // namespace
}  // namespace cashbook
