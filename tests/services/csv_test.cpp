// The CSV reader, and what the writer writes read back by it.  The
// writer's own quoting table is in tests/programs/cashbook/csv_reports_test.cpp.
#include "services/csv.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cashbook {
namespace {

using Rows = std::vector<std::vector<std::string>>;

// The rows of the text, or the error's text as the only field of a row
// "error".
struct Read {
  Rows rows;
  std::vector<int> lines;
  // Stays empty when the whole text was read; rows taken before an error stay in rows beside it.
  std::string error;
};
Read ReadAll(std::string_view text, char separator = ',') {
  Read read;
  const Status status = ReadCsv(text, separator, [&](const CsvRecord& record) {
    read.rows.push_back(record.fields);
    read.lines.push_back(record.line);
    return Status::Ok();
  });
  if (!status) read.error = status.text();
  return read;
}

TEST(CsvReader, SplitsRowsAndFields) {
  struct Case {
    const char* name;
    std::string text;
    Rows rows;
    std::vector<int> lines;
  };
  const Case cases[] = {
      {"plain rows", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
      {"no last line end", "a,b", {{"a", "b"}}, {1}},
      {"CR LF and a lone CR", "a\r\nb\rc", {{"a"}, {"b"}, {"c"}}, {1, 2, 3}},
      {"empty fields", ",,\n", {{"", "", ""}}, {1}},
      {"trailing comma", "a,b,\n", {{"a", "b", ""}}, {1}},
      {"an empty line is a row of one empty field", "a\n\nb\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
      {"quotes doubled", "\"say \"\"hi\"\"\",x\n", {{"say \"hi\"", "x"}}, {1}},
      {"separator inside quotes", "\"a,b\",c\n", {{"a,b", "c"}}, {1}},
      {"embedded line end counts its line", "\"two\nlines\",x\ny\n", {{"two\nlines", "x"}, {"y"}}, {1, 3}},
      {"empty quoted field", "\"\",a\n", {{"", "a"}}, {1}},
      {"blanks before and after a quoted field", "  \"a\"  ,b\n", {{"a", "b"}}, {1}},
      {"unquoted blanks kept", " a , b \n", {{" a ", " b "}}, {1}},
      {"a quote inside an unquoted field", "ab\"c,d\n", {{"ab\"c", "d"}}, {1}},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.name);
    const Read read = ReadAll(test.text);
    EXPECT_EQ(read.error, "");
    EXPECT_EQ(read.rows, test.rows);
    EXPECT_EQ(read.lines, test.lines);
  }
  // With ';' as the separator a comma is ordinary text, and a ';' inside quotes still does not
  // split.
  EXPECT_EQ(ReadAll("a;\"b;c\";d\n", ';').rows, (Rows{{"a", "b;c", "d"}}));
  EXPECT_EQ(ReadAll("a,b;c\n", ';').rows, (Rows{{"a,b", "c"}}));
}

TEST(CsvReader, RefusesBrokenQuotes) {
  struct Case {
    std::string text;
    std::string error;
  } cases[] = {
      {"a\n\"open,b\n", "line 2: a quoted field is not closed"},
      {"\"a\"b,c\n", "line 1: text after a closing quote"},
      {"x\n\"two\nlines\" y\n", "line 3: text after a closing quote"},
  };
  for (const Case& test : cases) {
    SCOPED_TRACE(test.text);
    EXPECT_EQ(ReadAll(test.text).error, test.error);
  }
}

TEST(CsvReader, AnErrorOfTheTakerEndsTheSplit) {
  int taken = 0;
  // The taker counts before it refuses, so taken ends at 2: a and b were handed over, c was not.
  const Status status = ReadCsv("a\nb\nc\n", ',', [&](const CsvRecord& record) {
    ++taken;
    return record.fields[0] == "b" ? Status::Error("stop at b") : Status::Ok();
  });
  EXPECT_EQ(status.text(), "stop at b");
  EXPECT_EQ(taken, 2);
}

TEST(CsvReader, ReadsBackWhatTheWriterWrites) {
  // The blanks at the ends matter: the reader drops blanks around a quoted field but keeps those
  // of an unquoted one.
  const std::vector<std::string> fields = {"plain", "a, b", "say \"hi\"", "two\r\nlines", "", " lead", "trail ",
                                           "\"", ",", "'=1+1"};
  // The second record shows that CsvLine ends its line; without that, next would run into the last
  // field.
  const std::string text = CsvLine(fields) + CsvLine({"next"});
  const Read read = ReadAll(text);
  ASSERT_EQ(read.error, "");
  EXPECT_EQ(read.rows, (Rows{fields, {"next"}}));
  EXPECT_EQ(CsvRowText({"a", "b\"c"}), "a,\"b\"\"c\"");
}

}  // namespace
}  // namespace cashbook
