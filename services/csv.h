// CSV as the package writes and reads it.  Written (reports, the files
// of the batch commands): one row per line, fields separated by commas and
// quoted when they hold a comma, a double quote, a line end or blanks at
// either end (a double quote inside is doubled); rows end in CR LF.  Text
// from the data files is code page 437 and becomes UTF-8 without its
// padding; amounts in pence become numbers with two decimals.  Read (bank
// statements): see ReadCsv.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/status.h"

#include "services/dates.h"
#include "services/money.h"

namespace cashbook {

using CsvRow = std::vector<std::string>;

// One field, quoted when it needs to be.
std::string CsvField(const std::string& utf8);

// A cell of text (a payee, a reference, a comment, a name, a description)
// that a spreadsheet would run as a formula — its first character =, +,
// -, @, tab or carriage return — gets an apostrophe in front, which
// spreadsheets show as text and do not display.  A text that already
// starts with apostrophes before such a character gets one more, so that
// taking one apostrophe off (CsvUnguardedText) gives back every text as
// it was.  Numbers (amounts, dates, counts) never go through here: "-2.50"
// stays a number.
std::string CsvSafeText(std::string utf8);
// A cell of text read back: the apostrophe CsvSafeText put in front of
// such a character taken off; any other cell as it stands.
std::string_view CsvUnguardedText(std::string_view cell);
// A row of fields joined by commas, each as CsvField writes it, and the
// same with its line end.
std::string CsvRowText(const CsvRow& fields);
std::string CsvLine(const CsvRow& fields);

// A row read, with the line of the text it starts on (1 up).
struct CsvRecord {
  int line = 0;
  std::vector<std::string> fields;
};
// Splits the text into rows, handing each to `take` as it is split (the
// record is reused for the next one).  Fields are separated by
// `separator`; a row ends at CR LF, LF, a lone CR or the end of the text,
// and a last line end makes no empty row after it.  A field whose first
// character other than blanks is a double quote is quoted: it runs to the
// closing quote and may hold the separator, line ends and doubled quotes
// (one quote each); only blanks and tabs may follow the closing quote.
// Unquoted fields are taken as they stand, blanks included.  A quote left
// open or text after a closing quote is an error "line N: ..."; an error
// of `take` ends the split with it.
Status ReadCsv(std::string_view text, char separator, const std::function<Status(const CsvRecord&)>& take);

// A text field of a record as a cell of UTF-8 text: trailing blanks and
// NUL bytes (the field's padding) removed, everything else exactly as
// stored, and guarded as CsvSafeText guards it.
std::string CsvText(const std::string& cp437);
// An amount is a cell of PoundsText (services/money.h): "123.45", "-0.05".
// A date is a cell of SlashedDateText (services/dates.h): DD/MM/YYYY.

}  // namespace cashbook

namespace cashbook {

// The rows of a report's figures, gathered beside its print lines while a
// collector is set (a batch run writing CSV); the report adds one row per
// body line that carries figures.  Without a collector nothing is kept.
struct ReportRows {
  CsvRow heading;
  std::vector<CsvRow> rows;
};
// The collector set now, or nullptr.
ReportRows* CollectedRows();

// Sets `rows` as the collector while it lives.  Its end takes the collector
// away on every way out of the report, also a run-time error or the end of
// the package thrown through it, so that no later report adds rows to a
// collector that is gone.
class CollectingRows {
 public:
  explicit CollectingRows(ReportRows& rows);
  ~CollectingRows();
  CollectingRows(const CollectingRows&) = delete;
  CollectingRows& operator=(const CollectingRows&) = delete;

 private:
  ReportRows* previous_;
};

// The rows as CSV text, heading first.
std::string ReportRowsCsv(const ReportRows& rows);

}  // namespace cashbook
