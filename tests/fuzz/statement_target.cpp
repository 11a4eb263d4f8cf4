// The bank statement readers: the first byte chooses the reader (OFX, one
// of the three profiles below, or a profiles file of the input's own that
// comes before a line "%%"), the rest is the file.  The QIF and CAMT.053
// targets take the whole input as the file (QIF: the first byte's lowest
// bit chooses day or month first).
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/statement_file.h"
#include "tests/fuzz/fuzz_targets.h"

namespace cashbook::fuzz {
namespace {

#define STATEMENT_CHECK(condition)                                                               \
  do {                                                                                           \
    if (!(condition)) {                                                                          \
      std::fprintf(stderr, "fuzz check failed: %s (%s:%d)\n", #condition, __FILE__, __LINE__); \
      std::abort();                                                                              \
    }                                                                                            \
  } while (false)

// The layouts of the shipped profiles file.
constexpr const char* kProfiles =
    "[generic]\nheader_line=1\ndate=Date\ndescription=Description\nreference=Reference\namount=Amount\n"
    "[paid-in-out]\ndate=Date\ndescription=Description\nreference=Reference\npaid_in=Paid in\n"
    "paid_out=Paid out\n"
    "[title-line]\nheader_line=3\ndate=Transaction Date\ndescription=Details\ncheque=Cheque No\n"
    "amount=Value\ndate_format=DD MMM YYYY\n";

void CheckStatement(const Status& status, const BankStatement& statement) {
  if (!status.ok()) {
    STATEMENT_CHECK(!status.text().empty());
    return;
  }
  int previousLine = 0;
  for (const BankStatementLine& line : statement.lines) {
    STATEMENT_CHECK(line.amount != 0);
    STATEMENT_CHECK(line.fileLine >= 1 && line.fileLine >= previousLine);
    previousLine = line.fileLine;
    const int day = line.date % 100;
    const int month = line.date / 100 % 100;
    STATEMENT_CHECK(line.date >= 101 && line.date <= 991231 && day >= 1 && day <= 31 && month >= 1 && month <= 12);
    for (char c : line.chequeNumber) STATEMENT_CHECK(c >= '0' && c <= '9');
    STATEMENT_CHECK(!statement.ofx || !line.fitid.empty());
  }
}

}  // namespace

int FuzzQifStatement(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  StatementProfile profile;
  profile.name = "qif";
  profile.qif = true;
  profile.dateFormat = (data[0] & 1) != 0 ? "MM/DD/YYYY" : "DD/MM/YYYY";
  BankStatement statement;
  const Status status =
      ReadQifStatement(std::string(reinterpret_cast<const char*>(data + 1), size - 1), profile, statement);
  CheckStatement(status, statement);
  return 0;
}

int FuzzCamtStatement(const std::uint8_t* data, std::size_t size) {
  BankStatement statement;
  const Status status = ReadCamtStatement(std::string(reinterpret_cast<const char*>(data), size), statement);
  CheckStatement(status, statement);
  // Every line read carries the bank's reference; a refused file gives none.
  if (status.ok()) {
    STATEMENT_CHECK(statement.ofx);
  } else {
    STATEMENT_CHECK(statement.lines.empty());
  }
  return 0;
}

int FuzzStatementFile(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const int mode = data[0] % 5;
  std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  BankStatement statement;
  if (mode == 0) {
    CheckStatement(ReadOfxStatement(text, statement), statement);
    return 0;
  }
  std::string profilesText = kProfiles;
  std::size_t profileIndex = static_cast<std::size_t>(mode - 1);
  if (mode == 4) {
    const std::size_t split = text.find("\n%%\n");
    if (split == std::string::npos) return 0;
    profilesText = text.substr(0, split);
    text = text.substr(split + 4);
    profileIndex = 0;
  }
  std::vector<StatementProfile> profiles;
  const Status parsed = ParseStatementProfiles(profilesText, profiles);
  if (!parsed.ok()) {
    STATEMENT_CHECK(!parsed.text().empty());
    return 0;
  }
  if (profileIndex >= profiles.size()) return 0;
  CheckStatement(ReadCsvStatement(text, profiles[profileIndex], statement), statement);
  return 0;
}

}  // namespace cashbook::fuzz
