#include "common/journal_text.h"

#include "common/records.h"
#include "platform/cp437.h"
#include "services/dates.h"

namespace cashbook {

std::string JournalText(const std::string& field) {
  std::string plain;
  bool blank = false;
  for (char c : TrimRight(field)) {
    const unsigned char code = static_cast<unsigned char>(c);
    if (code <= ' ' || code == 127) {
      blank = !plain.empty();
      continue;
    }
    if (blank) plain += ' ';
    blank = false;
    plain += c;
  }
  return platform::Cp437ToUtf8(plain);
}

std::string JournalAmount(long long pence) {
  const unsigned long long magnitude =
      pence < 0 ? 0ULL - static_cast<unsigned long long>(pence) : static_cast<unsigned long long>(pence);
  const unsigned long long cents = magnitude % 100;
  return std::string(pence < 0 ? "-" : "") + std::to_string(magnitude / 100) + "." + (cents < 10 ? "0" : "") +
         std::to_string(cents);
}

namespace {

std::string TwoDigits(int value) { return (value < 10 ? "0" : "") + std::to_string(value); }

}  // namespace

bool JournalDate(std::int32_t date, std::string& text) {
  if (date <= 0 || date > 991231) return false;
  const int twoDigitYear = date / 10000;
  const int month = date / 100 % 100;
  const int day = date % 100;
  const int year = FullYear(twoDigitYear);
  if (!IsValidDate({year, month, day})) return false;
  text = std::to_string(year) + "/" + TwoDigits(month) + "/" + TwoDigits(day);
  return true;
}

std::string JournalReference(const std::string& field) {
  std::string reference;
  for (char c : JournalText(field)) {
    if (c != '(' && c != ')') reference += c;
  }
  return reference;
}

std::string JournalPayee(const std::string& field) {
  std::string payee = JournalText(field);
  for (char& c : payee) {
    if (c == ';' || c == '|') c = ',';
  }
  return payee.empty() ? "Unnamed" : payee;
}

bool AppendJournalTitle(std::string& text, const TranRecord& entry, std::string& lastDate) {
  std::string date;
  const bool validDate = JournalDate(entry.date, date);
  if (validDate) lastDate = date;
  text += lastDate;
  if (entry.presentation == 'Y' || entry.presentation == 'M') text += " *";
  if (entry.presentation == 'X') text += " !";
  const std::string reference = JournalReference(TextOf(entry.reference));
  const std::string payee = JournalPayee(TextOf(entry.payee));
  if (!reference.empty()) {
    text += " (" + reference + ")";
  } else if (payee[0] == '(' || payee[0] == '*' || payee[0] == '!') {
    // Without a code in front, the tools would read a payee "(ABC) Ltd"
    // as the code ABC and the payee "Ltd", and "* Star Ltd" as a cleared
    // entry of "Star Ltd"; an empty code ends what comes before the payee.
    text += " ()";
  }
  text += " " + payee;
  return validDate;
}

}  // namespace cashbook
