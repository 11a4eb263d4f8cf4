/*
 * Turns the text of the profiles file into a list of profiles and looks one up by name. Parsing
 * has two stages. First the lines are taken in order: a section line appends a profile and each
 * later setting changes the profile appended last. Once every line is read, each profile is
 * checked as a whole, so its settings may stand in any order. The first error ends the parse with
 * the file name and a line number in its text, and the output list may then hold profiles already
 * read. Sections do depend on order, since same_as copies a profile that must already be in the
 * list.
 */
#include "common/statement_profiles.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "common/statement_text.h"

namespace cashbook {

using namespace statement_text;

namespace {

// A line of the profiles file without its comment: a "#" starts one,
// except within double quotes (a heading such as "Cheque #") and as the
// value "separator = #".
std::string WithoutComment(std::string line) {
  // Flips at each double quote, so a "#" counts as a comment only after an even number of quotes.
  bool quoted = false;
  for (std::size_t at = 0; at < line.size(); ++at) {
    if (line[at] == '"') quoted = !quoted;
    // The text before the "#" decides, not the whole line: in "# separator = #" nothing stands
    // before the first "#", so the line is still a comment. In "separator = #" the text before it
    // starts with "separator" and the "#" stays as the value.
    if (line[at] == '#' && !quoted && Trim(line.substr(0, at)).rfind("separator", 0) != 0) {
      line.resize(at);
      break;
    }
  }
  // A blank line or one that is only a comment comes out empty, which the parser skips.
  return Trim(line);
}

// The name of a "[name]" line: letters, digits, "-" and "_", and not the
// name of a profile above it.
Status ReadProfileName(const std::string& line, const std::vector<StatementProfile>& profiles,
                       const std::string& prefix, std::string& name) {
  // The caller passes a line that starts with "[", so back() has a character to read. A lone "["
  // fails here, which leaves at least two characters for the size() - 2 below; without this test
  // that subtraction could wrap round.
  if (line.back() != ']') return Status::Error(prefix + "a profile name must end with \"]\"");
  name = Trim(line.substr(1, line.size() - 2));
  if (name.empty()) return Status::Error(prefix + "a profile without a name");
  for (char c : name) {
    // The cast matters: std::isalnum is undefined for a negative char, which a byte above 127 can
    // be.
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '-' && c != '_') {
      return Status::Error(prefix + "a profile name holds only letters, digits, \"-\" and \"_\"");
    }
  }
  // The lookup ignores case, so "[Generic]" after "[generic]" is a second profile of the same
  // name. Unique names let same_as and callers rely on the first match.
  if (FindStatementProfile(profiles, name) != nullptr) return Status::Error(prefix + "a second profile named " + name);
  return Status::Ok();
}

// A "key = value" line: the key in lower case, the value without the
// double quotes around it.
Status ReadKeyAndValue(const std::string& line, const std::string& prefix, std::string& key, std::string& value) {
  // The first "=" parts key from value, so a value may hold further "=" characters.
  const std::size_t equals = line.find('=');
  if (equals == std::string::npos) return Status::Error(prefix + "expected \"key = value\"");
  key = Lower(Trim(line.substr(0, equals)));
  value = Trim(line.substr(equals + 1));
  if (!value.empty() && value.front() == '"') {
    // The next quote after the opening one must be the last character. "Cheque #" with its quotes
    // is 10 characters long and the search finds the quote at 9, so it passes. A lone quote fails
    // on its size, and a list of separately quoted words fails because its second quote comes too
    // early.
    if (value.size() < 2 || value.back() != '"' || value.find('"', 1) != value.size() - 1) {
      return Status::Error(prefix + "a value in quotes must end with its quote");
    }
    value = value.substr(1, value.size() - 2);
  }
  return Status::Ok();
}

// One setting of a profile, same_as aside.
Status ApplySetting(const std::string& key, const std::string& value, const std::string& prefix,
                    StatementProfile& profile) {
  // Both helpers write to the profile only after the value has passed, so a refused value leaves
  // the field as it was.
  const auto yesNo = [&](bool& flag) {
    const std::string answer = Lower(value);
    if (answer != "yes" && answer != "no") return Status::Error(prefix + key + " must be yes or no");
    flag = answer == "yes";
    return Status::Ok();
  };
  const auto lineCount = [&](int& count) {
    // Three digits at most keep the count within 0 to 999, so std::stoi cannot overflow.
    if (!AllDigits(value) || value.size() > 3) return Status::Error(prefix + key + " must be a number of lines");
    count = std::stoi(value);
    return Status::Ok();
  };
  if (key == "header_line") {
    if (!AllDigits(value) || value.size() > 3) return Status::Error(prefix + "header_line must be a line number");
    profile.headerLine = std::stoi(value);
  } else if (key == "date") {
    profile.date = value;
  } else if (key == "description") {
    profile.description = value;
  } else if (key == "reference") {
    profile.reference = value;
  } else if (key == "cheque") {
    profile.cheque = value;
  } else if (key == "amount") {
    profile.amount = value;
  } else if (key == "paid_in") {
    profile.paidIn = value;
  } else if (key == "paid_out") {
    profile.paidOut = value;
  } else if (key == "date_format") {
    // The format must be able to read some date, or every line fails.
    if (value.find("DD") == std::string::npos || value.find("MM") == std::string::npos ||
        value.find("YY") == std::string::npos) {
      // "MM" is also found inside "MMM" and "YY" inside "YYYY", so the three searches cover the
      // long forms. They are case sensitive: "dd/mm/yyyy" is refused.
      return Status::Error(prefix + "date_format needs DD, MM (or MMM) and YY (or YYYY)");
    }
    profile.dateFormat = value;
  } else if (key == "separator") {
    const std::string name = Lower(value);
    if (name == "tab") {
      profile.separator = '\t';
    } else if (name == "semicolon") {
      profile.separator = ';';
    } else if (name == "comma") {
      profile.separator = ',';
    } else if (value.size() == 1 && value[0] != '"' && !std::isalnum(static_cast<unsigned char>(value[0]))) {
      profile.separator = value[0];
    } else {
      return Status::Error(prefix + "separator must be one character, \"tab\" or \"semicolon\"");
    }
  } else if (key == "sign") {
    const std::string sign = Lower(value);
    if (sign == "paid_in_positive") {
      profile.paidInPositive = true;
    } else if (sign == "paid_out_positive") {
      profile.paidInPositive = false;
    } else {
      return Status::Error(prefix + "sign must be paid_in_positive or paid_out_positive");
    }
    // The flag tells a sign that was given from the default, which is also paid_in_positive.
    // CheckProfile needs the difference to refuse a sign beside a sign_column.
    profile.signSet = true;
  } else if (key == "sign_column") {
    profile.signColumn = value;
  } else if (key == "paid_in_words" || key == "paid_out_words") {
    // The list replaces the default word (CR or DR) instead of adding to it.
    std::vector<std::string> words = WordList(value);
    if (words.empty()) return Status::Error(prefix + key + " needs at least one word");
    (key == "paid_in_words" ? profile.paidInWords : profile.paidOutWords) = std::move(words);
  } else if (key == "date_time") {
    if (Status status = yesNo(profile.dateTime); !status) return status;
  } else if (key == "strip_apostrophe") {
    if (Status status = yesNo(profile.stripApostrophe); !status) return status;
  } else if (key == "skip_top") {
    if (Status status = lineCount(profile.skipTop); !status) return status;
  } else if (key == "skip_bottom") {
    if (Status status = lineCount(profile.skipBottom); !status) return status;
  } else if (key == "end_at") {
    if (value.empty()) return Status::Error(prefix + "end_at needs the text of the line that ends the statement");
    profile.endAt = value;
  } else if (key == "cheque_pattern") {
    // Exactly one "%" is needed to mark a single place for the number: "CHQ %*" passes, "CHQ *"
    // and "%-%" do not.
    if (std::count(value.begin(), value.end(), '%') != 1) {
      return Status::Error(prefix + "cheque_pattern needs one \"%\" where the cheque number stands");
    }
    profile.chequePattern = value;
  } else if (key == "headings") {
    profile.headings.clear();
    // The "<=" lets the loop run once more after a trailing comma, and once for an empty value.
    // "Date,,Amount," gives DATE, an empty heading, AMOUNT and another empty one; the loop below
    // drops the last, leaving three. The empty heading in the middle stays, so that the headings
    // after it keep their positions.
    for (std::size_t start = 0; start <= value.size();) {
      std::size_t comma = value.find(',', start);
      if (comma == std::string::npos) comma = value.size();
      profile.headings.push_back(Upper(Trim(value.substr(start, comma - start))));
      start = comma + 1;
    }
    while (!profile.headings.empty() && profile.headings.back().empty()) profile.headings.pop_back();
    // An empty value, or one of commas alone, has lost all its headings by now.
    if (profile.headings.empty()) return Status::Error(prefix + "headings needs the layout's heading line");
  } else if (key == "format") {
    const std::string format = Lower(value);
    if (format != "csv" && format != "qif") return Status::Error(prefix + "format must be csv or qif");
    profile.qif = format == "qif";
  } else {
    return Status::Error(prefix + "unknown setting \"" + key + "\"");
  }
  return Status::Ok();
}

// A profile whole: the columns it reads and the settings that go together.
Status CheckProfile(const StatementProfile& profile, const std::string& prefix) {
  if (profile.qif) return Status::Ok();  // a QIF file names its fields itself
  if (profile.date.empty()) return Status::Error(prefix + "no date column");
  // True when at least one column of the pair is named; the amount test below uses it to refuse
  // even half a pair beside an amount column.
  const bool split = !profile.paidIn.empty() || !profile.paidOut.empty();
  if (profile.amount.empty() && !(split && !profile.paidIn.empty() && !profile.paidOut.empty())) {
    return Status::Error(prefix + "needs an amount column, or both paid_in and paid_out");
  }
  if (!profile.amount.empty() && split) {
    return Status::Error(prefix + "has an amount column and paid_in / paid_out columns");
  }
  if (!profile.signColumn.empty() && profile.amount.empty()) {
    return Status::Error(prefix + "a sign_column goes with an amount column");
  }
  if (!profile.signColumn.empty() && profile.signSet) {
    return Status::Error(prefix + "has both a sign_column and a sign");
  }
  // A word in both lists would leave the direction of an amount undecided. The defaults take part
  // as well: a profile that sets only paid_out_words to CR still has CR as its paid-in word and is
  // refused.
  for (const std::string& word : profile.paidInWords) {
    if (IsWordOf(word, profile.paidOutWords)) {
      return Status::Error(prefix + "the word " + word + " is both in paid_in_words and in paid_out_words");
    }
  }
  if (profile.headerLine > 0 && profile.skipTop >= profile.headerLine) {
    return Status::Error(prefix + "skip_top passes over the heading line");
  }
  if (!profile.headings.empty() && profile.headerLine == 0) {
    return Status::Error(prefix + "headings goes with a heading line (header_line)");
  }
  return Status::Ok();
}

}  // namespace

Status ParseStatementProfiles(const std::string& text, std::vector<StatementProfile>& profiles, int* dateWindowDays) {
  profiles.clear();
  StatementProfile* current = nullptr;
  bool currentHasSettings = false;
  // Runs parallel to `profiles`: entry i is the line of that profile's "[name]", which the checks
  // at the end put in their messages.
  std::vector<int> sectionLines;
  std::vector<std::string> lines;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    // Blank lines are kept too, so that index + 1 is the line number in the file.
    lines.push_back(text.substr(start, end - start));
    start = end + 1;
  }
  for (std::size_t index = 0; index < lines.size(); ++index) {
    const int lineNumber = static_cast<int>(index) + 1;
    const std::string line = WithoutComment(lines[index]);
    if (line.empty()) continue;
    const std::string prefix = kStatementProfilesFileName + std::string(" ") + LinePrefix(lineNumber);
    if (line.front() == '[') {
      std::string name;
      if (Status status = ReadProfileName(line, profiles, prefix, name); !status) return status;
      profiles.push_back(StatementProfile{});
      profiles.back().name = name;
      // Taken afresh after each push_back, because growing the vector may move the profiles and
      // leave an older pointer dangling.
      current = &profiles.back();
      currentHasSettings = false;
      sectionLines.push_back(lineNumber);
      continue;
    }
    std::string key, value;
    if (Status status = ReadKeyAndValue(line, prefix, key, value); !status) return status;
    // Only recognised while no section is open. Further down the same key goes to ApplySetting,
    // which refuses it as an unknown setting.
    if (current == nullptr && key == "date_window") {
      if (!AllDigits(value) || value.size() > 2 || std::stoi(value) > 60) {
        return Status::Error(prefix + "date_window must be a number of days from 0 to 60");
      }
      // The value is checked even when the caller passes no pointer. When the file has no
      // date_window the caller's number is left untouched, so the caller must give it a default
      // first.
      if (dateWindowDays != nullptr) *dateWindowDays = std::stoi(value);
      continue;
    }
    if (current == nullptr) return Status::Error(prefix + "a setting before the first [profile]");
    // A profile the same as another takes every setting from it.
    if (!current->sameAs.empty()) {
      return Status::Error(prefix + "profile " + current->name + " is the same as " + current->sameAs +
                           " and takes no settings of its own");
    }
    if (key == "same_as") {
      if (currentHasSettings) {
        return Status::Error(prefix + "same_as goes alone: profile " + current->name + " has settings of its own");
      }
      // The current profile is already in the list, so one that names itself finds itself and is
      // refused. Profiles further down are not in the list yet and give nullptr.
      const StatementProfile* original = FindStatementProfile(profiles, value);
      if (original == current || original == nullptr) {
        return Status::Error(prefix + "same_as names a profile above this one, and there is none named " +
                             (value.empty() ? std::string("\"\"") : value));
      }
      // Both names are copied out first, as the assignment overwrites the whole profile.
      // LayoutName flattens chains: if B is the same as A and C the same as B, C records A.
      const std::string name = current->name;
      const std::string layout = LayoutName(*original);
      *current = *original;
      current->name = name;
      current->sameAs = layout;
      continue;
    }
    // Remembered so that a same_as further down the section is refused instead of wiping out the
    // settings before it.
    currentHasSettings = true;
    if (Status status = ApplySetting(key, value, prefix, *current); !status) return status;
  }
  // A copied profile goes through the same checks, under its own section line.
  for (std::size_t i = 0; i < profiles.size(); ++i) {
    const std::string prefix = kStatementProfilesFileName + std::string(" ") + LinePrefix(sectionLines[i]) +
                               "profile " + profiles[i].name + ": ";
    if (Status status = CheckProfile(profiles[i], prefix); !status) return status;
  }
  return Status::Ok();
}

// The reference points into the profile given, so it lasts no longer than that profile.
const std::string& LayoutName(const StatementProfile& profile) {
  return profile.sameAs.empty() ? profile.name : profile.sameAs;
}

// The pointer is into the caller's vector and goes stale when the vector grows or is cleared.
const StatementProfile* FindStatementProfile(const std::vector<StatementProfile>& profiles, const std::string& name) {
  for (const StatementProfile& profile : profiles) {
    if (Upper(profile.name) == Upper(name)) return &profile;
  }
  return nullptr;
}

}  // namespace cashbook
