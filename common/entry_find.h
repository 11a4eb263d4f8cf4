// Finding entries across the pages of the year: by payee or source, by
// amount or by reference, for the page screen's F key and for
// `--report find`.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "common/books.h"

namespace cashbook {

struct EntryQuery {
  std::string payee;      // part of the payee or source, case ignored ("" = any)
  std::string reference;  // part of the reference, case ignored ("" = any)
  bool byAmount = false;
  std::int32_t amount = 0;  // the gross of the entry or of one of its split lines
};

// The entries of every account's open pages that match every part of the
// query given, by account, page and date (in the order posted within a
// day).
std::vector<BookEntry> FindEntries(const Books& books, const EntryQuery& query);


}  // namespace cashbook
