// Key scripts read as a stream: a script of any length is checked and
// played in pieces, never held whole.
#include "platform/key_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/program_harness.h"

namespace cashbook::platform {
namespace {

TEST(KeyScriptStreamTest, LongScriptOnOneLineComesInPiecesAndErrorsNameTheirOffset) {
  testing::TempInstallation home;
  constexpr std::size_t kKeys = 3'000'000;  // one line, no line break
  const std::string keys(kKeys, 'x');
  struct Row {
    const char* name;
    std::string script;
    bool valid;
    std::string error;
  };
  const std::vector<Row> rows = {
      {"only keys", keys + "{Enter}{# a comment " + std::string(100000, '#') + "}", true, ""},
      {"a bad name at the very end", keys + "{Bad}", false, "unknown key name {Bad} at offset 3000000"},
      {"an unclosed brace at the end", keys + "{Enter", false, "unclosed '{' at offset 3000000"},
      {"a name that runs on", keys + "{" + std::string(100000, 'n'), false, "unclosed '{' at offset 3000000"},
  };
  for (const Row& row : rows) {
    testing::WriteFileBytes("KEYS", row.script);
    KeyScriptStream stream;
    const Status opened = stream.Open("KEYS");
    ASSERT_TRUE(opened.ok()) << opened.text();
    const Status checked = stream.Check();
    EXPECT_EQ(checked.ok(), row.valid) << row.name;
    EXPECT_EQ(checked.text(), row.error) << row.name;
    if (!row.valid) continue;
    std::size_t total = 0;
    std::size_t largest = 0;
    std::vector<ScriptItem> items;
    while (stream.Next(items)) {
      largest = std::max(largest, items.size());
      total += items.size();
      items.clear();
    }
    EXPECT_EQ(total, kKeys + 1) << row.name;
    EXPECT_LE(largest, 4096u) << row.name << ": the script was not read in pieces";
  }
}

TEST(KeyScriptStreamTest, WhatCannotBeReadIsSaid) {
  testing::TempInstallation home;
  KeyScriptStream folder;
  const Status folderOpened = folder.Open("DATA");
  EXPECT_FALSE(folderOpened.ok());
  EXPECT_EQ(folderOpened.text(), "cannot read key script DATA: it is a folder");
  KeyScriptStream missing;
  const Status missingOpened = missing.Open("NONE\x1b[2J");
  EXPECT_FALSE(missingOpened.ok());
  EXPECT_EQ(missingOpened.text(), "cannot read key script NONE\\x1B[2J: No such file or directory");
}

}  // namespace
}  // namespace cashbook::platform
