// CSV files of reports: one row per line, fields separated by commas and
// quoted when they hold a comma, a double quote, a line end or blanks at
// either end (a double quote inside is doubled); rows end in CR LF.  Text
// from the data files is code page 437 and becomes UTF-8 without its
// padding; amounts in pence become numbers with two decimals.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace cashbook {

using CsvRow = std::vector<std::string>;

// One field, quoted when it needs to be.
std::string CsvField(const std::string& utf8);
// A row of fields and its line end.
std::string CsvLine(const CsvRow& fields);

// A text field of a record as UTF-8: trailing blanks and NUL bytes (the
// field's padding) removed, everything else exactly as stored.
std::string CsvText(const std::string& cp437);
// Pence as a number with two decimals: 12345 -> "123.45", -5 -> "-0.05".
std::string CsvPence(std::int64_t pence);
// A date YYMMDD as DD/MM/YYYY (years 50-99 are 1950-1999); empty for 0.
std::string CsvDate(std::int32_t date);

}  // namespace cashbook

namespace cashbook {

// The rows of a report's figures, gathered beside its print lines while a
// collector is set (a batch run writing CSV); the report adds one row per
// body line that carries figures.  Without a collector nothing is kept.
struct ReportRows {
  CsvRow heading;
  std::vector<CsvRow> rows;
};
ReportRows* CollectedRows();
void CollectRows(ReportRows* rows);  // nullptr: stop collecting

// The rows as CSV text, heading first.
std::string ReportRowsCsv(const ReportRows& rows);

}  // namespace cashbook
