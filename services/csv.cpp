#include "services/csv.h"

#include <cstdio>

#include "platform/cp437.h"

namespace cashbook {

std::string CsvField(const std::string& utf8) {
  const bool quoted = utf8.find_first_of(",\"\r\n") != std::string::npos ||
                      (!utf8.empty() && (utf8.front() == ' ' || utf8.back() == ' '));
  if (!quoted) return utf8;
  std::string field = "\"";
  for (char c : utf8) {
    // Doubling tells an inner quote from the closing one: a"b becomes "a""b".
    if (c == '"') field += '"';
    field += c;
  }
  return field + '"';
}

namespace {

// The first characters that make a spreadsheet cell a formula (or, for
// tab and carriage return, hide one after them).
bool StartsFormula(char c) { return c == '=' || c == '+' || c == '-' || c == '@' || c == '\t' || c == '\r'; }

// Whether the text is apostrophes (none or more) before such a character.
bool NeedsGuard(std::string_view text) {
  const std::size_t first = text.find_first_not_of('\'');
  return first != std::string_view::npos && StartsFormula(text[first]);
}

}  // namespace

std::string CsvSafeText(std::string utf8) {
  if (NeedsGuard(utf8)) utf8.insert(utf8.begin(), '\'');
  return utf8;
}

std::string_view CsvUnguardedText(std::string_view cell) {
  if (!cell.empty() && cell.front() == '\'' && NeedsGuard(cell.substr(1))) cell.remove_prefix(1);
  return cell;
}

std::string CsvRowText(const CsvRow& fields) {
  std::string line;
  for (std::size_t i = 0; i < fields.size(); ++i) {
    if (i > 0) line += ',';
    line += CsvField(fields[i]);
  }
  return line;
}

std::string CsvLine(const CsvRow& fields) { return CsvRowText(fields) + "\r\n"; }

namespace {

std::string LinePrefix(int line) { return "line " + std::to_string(line) + ": "; }

}  // namespace

Status ReadCsv(std::string_view text, char separator, const std::function<Status(const CsvRecord&)>& take) {
  int line = 1;
  std::size_t i = 0;
  const std::size_t size = text.size();
  CsvRecord row;
  while (i < size) {
    row.fields.clear();
    row.line = line;
    std::string field;
    bool rowDone = false;
    while (!rowDone) {
      field.clear();
      // Blanks before an opening quote do not count.
      std::size_t start = i;
      while (start < size && text[start] == ' ') ++start;
      if (start < size && text[start] == '"') {
        i = start + 1;
        for (;;) {
          if (i >= size) return Status::Error(LinePrefix(row.line) + "a quoted field is not closed");
          if (text[i] == '"') {
            if (i + 1 < size && text[i + 1] == '"') {
              field += '"';
              i += 2;
              continue;
            }
            ++i;
            break;
          }
          if (text[i] == '\n') ++line;
          field += text[i++];
        }
        // After the closing quote only blanks may come before the separator.
        while (i < size && (text[i] == ' ' || text[i] == '\t') && text[i] != separator) ++i;
        if (i < size && text[i] != separator && text[i] != '\r' && text[i] != '\n') {
          return Status::Error(LinePrefix(line) + "text after a closing quote");
        }
      } else {
        while (i < size && text[i] != separator && text[i] != '\n' && text[i] != '\r') field += text[i++];
      }
      row.fields.push_back(field);
      if (i < size && text[i] == separator) {
        ++i;
        continue;
      }
      // The end of the row: CR LF, LF, a lone CR or the end of the text.
      if (i < size && text[i] == '\r') ++i;
      if (i < size && text[i] == '\n') ++i;
      ++line;
      rowDone = true;
    }
    if (Status status = take(row); !status) return status;
  }
  return Status::Ok();
}

std::string CsvText(const std::string& cp437) {
  std::size_t end = cp437.size();
  while (end > 0 && (cp437[end - 1] == ' ' || cp437[end - 1] == '\0')) --end;
  return CsvSafeText(platform::Cp437ToUtf8(cp437.substr(0, end)));
}

}  // namespace cashbook

namespace cashbook {
namespace {

// Set only while a CollectingRows lives (the batch command's frame around
// the whole report), which takes it away again.
ReportRows*& Collector() {
  static ReportRows* rows = nullptr;
  return rows;
}

}  // namespace

ReportRows* CollectedRows() { return Collector(); }

CollectingRows::CollectingRows(ReportRows& rows) : previous_(Collector()) { Collector() = &rows; }
CollectingRows::~CollectingRows() { Collector() = previous_; }

std::string ReportRowsCsv(const ReportRows& rows) {
  std::string csv = CsvLine(rows.heading);
  for (const CsvRow& row : rows.rows) csv += CsvLine(row);
  return csv;
}

}  // namespace cashbook
