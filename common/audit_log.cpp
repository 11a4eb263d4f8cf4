#include "common/audit_log.h"

#include <charconv>
#include <cstdlib>
#include <cstring>

#include "common/shared_state.h"
#include "platform/byte_words.h"
#include "platform/console.h"
#include "services/money.h"
#include "toolkit/text.h"

namespace cashbook {

namespace {

// The date and time of the platform's clock to the second (a headless run
// with --date gives the same lines every time); formatted again only when
// the second changes (a batch posting logs thousands of lines a second).
// The cache is keyed by the date and second it shows, so it is right in
// every run of the process.
const std::string& TimeStamp() {
  static long long last = -1;
  static std::string text;
  platform::Console& console = platform::CurrentConsole();
  const platform::CalendarDate today = console.Today();
  const long long second = static_cast<long long>(console.TimeOfDay());
  const long long key = ((static_cast<long long>(today.year) * 16 + today.month) * 32 + today.day) * 86400 + second;
  if (key != last) {
    text = platform::DateTimeText(today, static_cast<double>(second));
    last = key;
  }
  return text;
}

}  // namespace

std::string NominalCode(int nominal) {
  if (nominal == -1) return "split";
  if (nominal < 1 || nominal > kNominalCount) return std::to_string(nominal);
  return TrimRight(TextOf(Shared().nominalTable[nominal].code));
}

std::string EntryText(const TranRecord& tran, int nominalOrMinus) {
  std::string text;
  AppendEntryText(text, tran, nominalOrMinus);
  return text;
}

void AppendEntryText(std::string& text, const TranRecord& tran, int nominalOrMinus) {
  // Built in a buffer on the stack and appended in one go.  The fields
  // are fixed in width, so the text stays well inside it (at most about
  // 170 characters).
  char buffer[256];
  std::size_t size = 0;
  auto add = [&](const char* part, std::size_t length) {
    std::memcpy(buffer + size, part, length);
    size += length;
  };
  auto addChar = [&](char c) { buffer[size++] = c; };
  auto addTrimmed = [&](const auto& field) {
    std::size_t end = field.size();
    while (end > 0 && (field[end - 1] == ' ' || field[end - 1] == '\0')) --end;
    add(field.data(), end);
  };
  auto addNumber = [&](long long value) {
    size = static_cast<std::size_t>(std::to_chars(buffer + size, buffer + sizeof buffer, value).ptr - buffer);
  };
  auto addMoney = [&](std::int32_t amount) {
    const long long magnitude = std::llabs(static_cast<long long>(amount));
    if (amount < 0) addChar('-');
    addNumber(magnitude / 100);
    addChar('.');
    addChar(static_cast<char>('0' + magnitude / 10 % 10));
    addChar(static_cast<char>('0' + magnitude % 10));
  };
  addChar(tran.accountKind);
  addChar(tran.accountDigit);
  add(" page ", 6);
  addNumber(tran.pageNumber);
  addChar(' ');
  addChar(tran.chain);
  add(" #", 2);
  add(tran.transactionNumber.data(), tran.transactionNumber.size());
  addChar(' ');
  if (tran.date == 0) {
    add("        ", 8);
  } else {
    // DD.MM.YY of the last six digits of the magnitude, YYMMDD.
    unsigned long long magnitude = static_cast<unsigned long long>(std::llabs(static_cast<long long>(tran.date)));
    char digits[6];
    for (int index = 5; index >= 0; --index) {
      digits[index] = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    }
    const char date[8] = {digits[4], digits[5], '.', digits[2], digits[3], '.', digits[0], digits[1]};
    add(date, sizeof date);
  }
  addChar(' ');
  addTrimmed(tran.payee);
  const std::size_t beforeReference = size;
  add(" ref ", 5);
  addTrimmed(tran.reference);
  if (size == beforeReference + 5) size = beforeReference;
  addChar(' ');
  addMoney(tran.gross);
  add(" VAT ", 5);
  addMoney(tran.vat);
  add(" code ", 6);
  addNumber(tran.vatCode);
  add(" nominal ", 9);
  if (nominalOrMinus >= 1 && nominalOrMinus <= kNominalCount) {
    addTrimmed(Shared().nominalTable[nominalOrMinus].code);
  } else {
    const std::string code = NominalCode(nominalOrMinus);
    add(code.data(), code.size());
  }
  const std::size_t beforeComment = size;
  add(" (", 2);
  addTrimmed(tran.comment);
  if (size == beforeComment + 2) {
    size = beforeComment;
  } else {
    addChar(')');
  }
  text.append(buffer, size);
}

std::string AnalysisLineText(const AnalysisLine& line) {
  return NominalCode(line.nominalAccount) + " " + PoundsText(line.gross) + " VAT " + PoundsText(line.vat) + " code " +
         std::to_string(line.vatCode);
}

std::size_t StartAuditLine(std::string& log, const std::string& user, const std::string& action) {
  const std::size_t start = log.size();
  log += TimeStamp();
  log += ' ';
  log += user;
  log += ' ';
  log += action;
  log += ' ';
  return start;
}

void FinishAuditLine(std::string& line, std::size_t start) {
  // Data texts are code page 437 bytes; a line end inside one would split
  // the line, so control characters become blanks.
  // Eight bytes at a time: a word none of whose bytes is below 32 is passed
  // over whole.
  std::size_t at = start;
  for (; at + 8 <= line.size(); at += 8) {
    if (!platform::AnyByteBelow(platform::LoadWord(line.data() + at), 32)) continue;
    for (std::size_t index = at; index < at + 8; ++index) {
      if (static_cast<unsigned char>(line[index]) < 32) line[index] = ' ';
    }
  }
  for (; at < line.size(); ++at) {
    if (static_cast<unsigned char>(line[at]) < 32) line[at] = ' ';
  }
  line += "\r\n";
}

}  // namespace cashbook
