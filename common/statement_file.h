// Bank statements as the banks let their customers download them: CSV files
// of many layouts, read through a profile that names the layout
// (common/statement_profiles.h); OFX files (version 1 in SGML, version 2 in
// XML; common/statement_ofx.h); QIF bank files (common/statement_qif.h);
// and ISO 20022 CAMT.053 statements (common/statement_camt.h).  The kind of
// file is told by its content.  The readers are pure: they take the file's
// bytes and give the statement's lines or a message that names the line of
// the file at fault, so a bad file is refused whole before anything is
// matched or marked.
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

#include "common/bank_statement.h"
#include "common/statement_camt.h"
#include "common/statement_ofx.h"
#include "common/statement_profiles.h"
#include "common/statement_qif.h"
#include "platform/status.h"

namespace cashbook {

// What the first bytes of a file say it is.  kUnsupported comes with the
// kind named in `kind` ("a PDF file", "a CAMT.054 notification" ...).
enum class StatementFileKind { kCsv, kOfx, kQif, kCamt053, kUnsupported };
StatementFileKind DetectStatementFileKind(const std::string& bytes, std::string* kind = nullptr);
// Whether a file of these first bytes is read through a profile (CSV, and
// QIF for its order of day and month).
bool StatementFileNeedsProfile(const std::string& bytes);

Status ReadCsvStatement(const std::string& bytes, const StatementProfile& profile, BankStatement& statement);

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
// A cheque number found by a pattern ("*" any text, "?" one character,
// "%" the digits of the number; case does not matter); empty when the
// text does not fit.
std::string ChequeNumberByPattern(const std::string& text, const std::string& pattern);

}  // namespace cashbook
