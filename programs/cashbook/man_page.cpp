/*
 * Turns a hand-written roff template into a finished manual page, line by line. ManPage copies
 * ordinary lines unescaped, since the template is already roff, and swaps marker lines for blocks
 * built from the command line's tables. Table text in those blocks goes through FormText, which
 * picks the fonts, or straight through RoffText, which escapes it. No state is kept between calls.
 */
#include "programs/cashbook/man_page.h"

#include <cctype>

#include "programs/cashbook/options.h"

namespace cashbook {
namespace {

// The casts matter: the ctype functions are undefined for negative char values other than EOF.
bool IsUpper(char c) { return std::isupper(static_cast<unsigned char>(c)) != 0; }
bool IsUpperOrDigit(char c) { return IsUpper(c) || std::isdigit(static_cast<unsigned char>(c)) != 0; }
bool IsLower(char c) { return std::islower(static_cast<unsigned char>(c)) != 0; }

// A command form or an option with its value as the manual writes them:
// option names in bold, the words that stand for a value (upper case) in
// italics, everything else as it is.
std::string FormText(std::string_view text) {
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    // A hyphen inside a word starts no option: "--year YYYY-MM" gives bold \-\-year, italic YYYY,
    // a plain \- and italic MM.
    const bool optionStart = text[i] == '-' && (i == 0 || text[i - 1] == ' ' || text[i - 1] == '[' ||
                                                text[i - 1] == '|');
    if (optionStart) {
      std::size_t end = i;
      while (end < text.size() && (text[end] == '-' || IsLower(text[end]))) ++end;
      out += "\\fB" + RoffText(text.substr(i, end - i)) + "\\fR";
      i = end;
    } else if (IsUpper(text[i])) {
      std::size_t end = i;
      while (end < text.size() && IsUpperOrDigit(text[end])) ++end;
      out += "\\fI" + RoffText(text.substr(i, end - i)) + "\\fR";
      i = end;
    } else {
      out += RoffText(text.substr(i, 1));
      ++i;
    }
  }
  return out;
}

std::string Synopsis() {
  std::string out;
  for (const CommandForm& form : CommandForms()) {
    out += ".SY cashbook\n";
    for (std::string_view line : form.lines) out += FormText(line) + "\n";
    out += ".YS\n";
  }
  return out;
}

std::string OptionList() {
  std::string out;
  // This list sets the order of the sections; a row whose group is not in it would be left out of
  // the page.
  for (OptionGroup group : {OptionGroup::kGeneral, OptionGroup::kHeadless, OptionGroup::kPosting,
                            OptionGroup::kSetup, OptionGroup::kBackups, OptionGroup::kChecksAndReports,
                            OptionGroup::kMtd}) {
    out += ".SS " + RoffText(OptionGroupHeading(group)) + "\n";
    for (const OptionRow& row : OptionTable()) {
      if (row.group != group) continue;
      out += ".TP\n";
      std::string names;
      for (std::string_view name : row.names) {
        if (!names.empty()) names += ", ";
        names += FormText(name);
      }
      if (!row.argument.empty()) names += " " + FormText(row.argument);
      out += names + "\n";
      // The help line as a sentence.
      std::string help(row.help);
      if (!help.empty()) help[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(help[0])));
      out += RoffText(help) + ".\n";
    }
  }
  return out;
}

}  // namespace

std::string RoffText(std::string_view text) {
  std::string out;
  for (char c : text) {
    if (c == '\\') {
      out += "\\e";
    } else if (c == '-') {
      out += "\\-";
    } else {
      out += c;
    }
  }
  // \& prints nothing but takes the first column, so roff reads the line as text.
  if (!out.empty() && (out[0] == '.' || out[0] == '\'')) out.insert(0, "\\&");
  return out;
}

std::string ManPage(std::string_view page) {
  std::string out;
  std::size_t start = 0;
  while (start < page.size()) {
    std::size_t end = page.find('\n', start);
    if (end == std::string_view::npos) end = page.size();
    std::string_view line = page.substr(start, end - start);
    // The marker must be the whole line; with a trailing space it would be copied as text.
    if (line == "@SYNOPSIS@") {
      out += Synopsis();
    } else if (line == "@OPTIONS@") {
      out += OptionList();
    } else {
      std::string text(line);
      // Each search restarts at the front, so the loop ends only if the version does not itself
      // contain the marker.
      for (std::size_t at; (at = text.find("@VERSION@")) != std::string::npos;) {
        text.replace(at, 9, PackageVersion());
      }
      out += text + "\n";
    }
    // Steps over the newline; after a last line without one, start passes the size and the loop
    // ends.
    start = end + 1;
  }
  return out;
}

}  // namespace cashbook
