// The nominal account field of the search criteria: a three-character
// field that takes a nominal account number (1 to 500), a nominal code, a
// code pattern with "?" wildcards, or a choice from the code list, which
// opens on F1, on Enter in the empty field, and by itself when no key is
// pressed within five seconds.
#pragma once

#include <string>

namespace cashbook::nomhist {

// Result of SelectNominal when a pattern was typed; the criteria code then
// holds the three characters of the pattern.
constexpr int kPatternMarker = -2;

// Seconds the field waits for its first key before it opens the code list.
constexpr int kSelectorKeyTimeout = 5;

// Runs the field at (row, col).  Returns the chosen nominal account (1 to
// 500) or kPatternMarker.  When the bookkeeper leaves with Escape, also
// from inside the typed-number or typed-code entry, Editor().ExitKeyIndex
// is 1 and the result means nothing; otherwise ExitKeyIndex is 0.
int SelectNominal(int row, int col, std::string& criteriaCode);

// The field checks, each of which either selects (returns the account
// number or kPatternMarker) or shows its message and returns 0.
//   number check: the rounded numeric value of the text must be 1 to 500
//   and name an account in use;
//   code check: a text with "?" is a pattern (stored in criteriaCode),
//   otherwise it must be the code of an account in use.
int CheckAccountInUse(int account);
int CheckNumber(const std::string& text);
int CheckCode(const std::string& text, std::string& criteriaCode);

}  // namespace cashbook::nomhist
