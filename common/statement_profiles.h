// Profiles of the CSV layouts of bank statement files, kept in a readable
// text file of the installation (kStatementProfilesFileName), one section
// per bank layout:
//
//   # comment
//   [generic]                    the profile's name (letters, digits, - _)
//   header_line = 1              the line of the column headings; 0 = none
//   date = Date                  a column: its heading, or its number (1 up);
//                                "Cheque #" in double quotes may hold a "#"
//   description = Description
//   reference = Reference        optional
//   cheque = Cheque              optional: a column of cheque numbers
//   amount = Amount              one amount column, or instead
//   paid_in = Paid in            two columns of which one is filled
//   paid_out = Paid out
//   sign_column = CR/DR          optional: a column saying which way an
//   paid_in_words = CR           unsigned amount goes, by these words
//   paid_out_words = DR          (lists separated by commas)
//   date_format = DD/MM/YYYY     DD, MM (1 or 2 digits), MMM (Jan ...),
//                                YY, YYYY; any other character as it stands
//   date_time = yes              a time after the date is passed over
//   separator = ,                one character, or "tab" or "semicolon"
//   sign = paid_in_positive      or paid_out_positive (amount column only)
//   skip_top = 0                 lines passed over at the top (no headings)
//   skip_bottom = 0              lines passed over at the bottom
//   end_at = Total*              a line like this ends the statement
//   strip_apostrophe = yes       a leading ' is taken off every field
//   cheque_pattern = CHQ %*      the cheque number (%) in the description
//   format = qif                 the profile reads QIF files: only its
//                                date_format counts (the order of DD, MM)
//   headings = Date,Type,...     the layout's whole heading line, by which a
//                                file read without a profile named is known;
//                                found on another of the first 30 lines
//                                than header_line, it is read from there
//   same_as = lloyds             the settings of that profile, above this
//                                one (a bank that shares another's layout);
//                                no other setting goes with it
#pragma once

#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kStatementProfilesFileName = "STATEMENT.PRF";
inline constexpr const char* kDefaultStatementProfile = "generic";

struct StatementProfile {
  std::string name;
  int headerLine = 1;  // 0: no heading line, columns by number
  // Columns: a heading text or a column number ("3"); empty = none.
  std::string date;
  std::string description;
  std::string reference;
  std::string cheque;
  std::string amount;
  std::string paidIn;
  std::string paidOut;
  std::string signColumn;  // a CR/DR column for an unsigned amount
  std::vector<std::string> paidInWords{"CR"};
  std::vector<std::string> paidOutWords{"DR"};
  std::string dateFormat = "DD/MM/YYYY";
  bool dateTime = false;  // a time may follow the date
  char separator = ',';
  bool paidInPositive = true;
  bool signSet = false;  // `sign` given: unsigned files are read as it says
  int skipTop = 0;
  int skipBottom = 0;
  std::string endAt;  // a pattern of a line that ends the statement
  bool stripApostrophe = false;
  std::string chequePattern;  // "%" stands for the cheque number
  bool qif = false;           // a profile for QIF files
  // The layout's whole heading line (upper case, trimmed), by which a file
  // is known when no profile is named; empty when the profile gives none.
  std::vector<std::string> headings;
  // The profile whose settings this one takes (`same_as`), the first of
  // the chain; empty when the profile has settings of its own.
  std::string sameAs;
};

// The name of the layout a profile reads: the profile it is the same as,
// or its own.
const std::string& LayoutName(const StatementProfile& profile);

// Parses the profiles file.  A profile needs a date column and either an
// amount column or both paid-in and paid-out columns.  Above the first
// profile the file may set "date_window = N", the days either side of a
// statement line's date within which an entry of the same amount is taken
// for it (0 to 60), given back in `dateWindowDays` when asked for.
Status ParseStatementProfiles(const std::string& text, std::vector<StatementProfile>& profiles,
                              int* dateWindowDays = nullptr);
// The profile of that name (case does not matter); nullptr when none.
const StatementProfile* FindStatementProfile(const std::vector<StatementProfile>& profiles,
                                             const std::string& name);

}  // namespace cashbook
