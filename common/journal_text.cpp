#include "common/journal_text.h"

#include "common/records.h"
#include "platform/cp437.h"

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

}  // namespace cashbook
