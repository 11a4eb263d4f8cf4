// Bank statements as the banks let their customers download them: CSV files
// of many layouts, read through a profile that names the layout; OFX files
// (version 1 in SGML, version 2 in XML); QIF bank files; and ISO 20022
// CAMT.053 statements.  The kind of file is told by its content.  The
// readers are pure: they take the file's bytes and give the statement's
// lines or a message that names the line of the file at fault, so a bad
// file is refused whole before anything is matched or marked.
//
// Profiles are kept in a readable text file of the installation
// (kStatementProfilesFileName), one section per bank layout:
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
//
// Lines above the heading line (a title, the account number) are passed
// over, and so are empty lines.  A profile without `sign` reads signed
// amounts, and refuses a file whose amounts carry no sign at all (a card
// statement's charges would otherwise be read as money paid in).  Text is
// taken as UTF-8 when the file is valid UTF-8 and as Latin-1 when it holds
// no UTF-8 at all, and is kept in code page 437 like every text of the
// cashbook; a file of UTF-8 with bytes that are no UTF-8 among it is
// refused at their line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/status.h"

namespace cashbook {

inline constexpr const char* kStatementProfilesFileName = "STATEMENT.PRF";
inline constexpr const char* kDefaultStatementProfile = "generic";

// One line of a bank statement file.
struct BankStatementLine {
  int fileLine = 0;          // where it starts in the file (1 up)
  std::int32_t date = 0;     // YYMMDD
  std::int32_t amount = 0;   // pence; > 0 paid in, < 0 paid out
  std::string description;   // code page 437, trimmed
  std::string reference;     // code page 437, trimmed
  std::string chequeNumber;  // digits only; empty when not a cheque
  std::string fitid;         // the bank's transaction id (OFX, CAMT.053)
};

enum class StatementFormat { kCsv, kOfx, kQif, kCamt };

struct BankStatement {
  StatementFormat format = StatementFormat::kCsv;
  // True when every line carries the bank's own id in `fitid` (OFX FITID,
  // CAMT.053 AcctSvcrRef), by which the import remembers it.
  bool ofx = false;
  std::vector<BankStatementLine> lines;  // in file order, no zero amounts
  int zeroAmountLines = 0;               // lines with a zero amount, passed over
  // The closing (ledger) balance when the file gives one (OFX LEDGERBAL,
  // CAMT.053 CLBD).
  bool hasClosingBalance = false;
  std::int32_t closingBalance = 0;
  std::int32_t closingBalanceDate = 0;  // YYMMDD, 0 when not given
};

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

// True when the bytes are an OFX file (an OFX 1 header or an XML prolog
// with an OFX processing instruction, or an <OFX> element near the start).
bool LooksLikeOfx(const std::string& bytes);

// What the first bytes of a file say it is.  kUnsupported comes with the
// kind named in `kind` ("a PDF file", "a CAMT.054 notification" ...).
enum class StatementFileKind { kCsv, kOfx, kQif, kCamt053, kUnsupported };
StatementFileKind DetectStatementFileKind(const std::string& bytes, std::string* kind = nullptr);
// Whether a file of these first bytes is read through a profile (CSV, and
// QIF for its order of day and month).
bool StatementFileNeedsProfile(const std::string& bytes);

Status ReadCsvStatement(const std::string& bytes, const StatementProfile& profile, BankStatement& statement);
Status ReadOfxStatement(const std::string& bytes, BankStatement& statement);
// A QIF file of one bank (or card) account; the profile's date_format
// tells whether the day or the month comes first.
Status ReadQifStatement(const std::string& bytes, const StatementProfile& profile, BankStatement& statement);
// An ISO 20022 CAMT.053 statement: booked entries only.  The XML may hold
// no document type declaration, so no entity is ever declared or fetched.
Status ReadCamtStatement(const std::string& bytes, BankStatement& statement);

// Reads a statement file by its kind: OFX and CAMT.053 as they stand, QIF
// and CSV through the named profile (for QIF the profile "qif" when
// `profileName` is empty; a QIF file takes only the order of day and month
// from the profile's date_format) of
// the profiles file `profilesFile`, which also gives the date window (kept
// as it is when the file does not set it).  A file of another kind is
// refused as not supported; a CSV file whose headings the profile does not
// find is told the headings and the profile that fits them best.
// A CSV file read with no profile named is read through the profile whose
// `headings` are the file's heading line, and through the generic profile
// when none has them; a heading line that is the `headings` of profiles of
// two layouts is refused with their names, to be named.  `profileUsed`
// receives the name of the profile that read a CSV or QIF file.
// Messages about the statement begin with the file's name.
Status ReadStatementFile(const std::string& fileName, const std::string& profileName,
                         const std::string& profilesFile, BankStatement& statement, int* dateWindowDays = nullptr,
                         std::string* profileUsed = nullptr);
// The profiles whose `headings` are the heading line of a CSV file (each
// read at its own header_line, with its own separator), in file order.
std::vector<const StatementProfile*> ProfilesKnowingHeadings(const std::string& bytes,
                                                             const std::vector<StatementProfile>& profiles);

// Pieces of the readers, for the tests.
// A date by a profile's date format; false when it is not one or lies
// outside 1950 to 2049 (the years of a cashbook date).
bool ParseStatementDate(const std::string& text, const std::string& format, std::int32_t& date);
// An amount such as "1,234.56", "-12.5", "£12.00", "(3.00)" in pence;
// false with the reason in `error` (three decimals, not a number, too big).
bool ParseStatementAmount(const std::string& text, std::int32_t& pence, std::string& error);
// A QIF date ("25/12/2024", "12/25'24", "2024-12-25") with the day first
// or the month first.
bool ParseQifDate(const std::string& text, bool dayFirst, std::int32_t& date);
// A cheque number found by a pattern ("*" any text, "?" one character,
// "%" the digits of the number; case does not matter); empty when the
// text does not fit.
std::string ChequeNumberByPattern(const std::string& text, const std::string& pattern);

}  // namespace cashbook
