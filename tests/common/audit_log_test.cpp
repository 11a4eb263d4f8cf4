#include "common/audit_log.h"

#include <gtest/gtest.h>

#include <string>

namespace cashbook {
namespace {

// FinishAuditLine: the control characters of the line from `start` on
// become blanks (eight bytes at a time where none is below 32, byte by
// byte in the rest), the text before `start` stays, and CR LF ends it.
struct FinishRow {
  const char* name;
  std::string before;  // earlier lines, left alone
  std::string line;
  std::string expected;
};

class FinishAuditLineTest : public ::testing::TestWithParam<FinishRow> {};

TEST_P(FinishAuditLineTest, BlanksControlCharactersOfItsLineOnly) {
  const FinishRow& row = GetParam();
  std::string log = row.before + row.line;
  FinishAuditLine(log, row.before.size());
  EXPECT_EQ(log, row.before + row.expected + "\r\n");
}

INSTANTIATE_TEST_SUITE_P(
    Rows, FinishAuditLineTest,
    ::testing::Values(
        FinishRow{"Empty", "", "", ""},
        FinishRow{"PlainTextStays", "", "POST B1 page 3 R #00012", "POST B1 page 3 R #00012"},
        FinishRow{"TabInFirstWord", "", "PO\tST B1 page", "PO ST B1 page"},
        FinishRow{"LineEndInSecondWord", "", "POST B1 J.\r\nSmith ref", "POST B1 J.  Smith ref"},
        FinishRow{"ControlInShortTail", "", "POST B1 page\x01", "POST B1 page "},
        FinishRow{"LastByteOfAWord", "", std::string("1234567\x1f") + "abc", "1234567 abc"},
        FinishRow{"ByteOf32Stays", "", "a b c d e f g h", "a b c d e f g h"},
        FinishRow{"HighBytesStay", "", "caf\x82 \xff\x80", "caf\x82 \xff\x80"},
        FinishRow{"EarlierLinesKeepTheirLineEnd", "2025 A POST x\r\n", "2025 A REMOVE\ty", "2025 A REMOVE y"},
        FinishRow{"StartInsideAWord", "abc\r\n", "\x02\x03", "  "}),
    [](const ::testing::TestParamInfo<FinishRow>& info) { return std::string(info.param.name); });

TEST(NominalCode, NamesASplitHeadAndANumberOutsideTheChart) {
  EXPECT_EQ(NominalCode(-1), "split");
  EXPECT_EQ(NominalCode(0), "0");
  EXPECT_EQ(NominalCode(501), "501");
}

}  // namespace
}  // namespace cashbook
