// The cumulative period summary of a self-employed business's income tax
// quarterly update: turnover, other business income and the fifteen
// expense categories from the start of the tax year to the end of a
// quarter, made from the cashbook by the dates of the entries (not by
// pages, which are the months of the financial year).
//
// The tax year runs from 6 April; its quarters end on 5 July, 5 October,
// 5 January and 5 April.  A business that chose calendar quarters counts
// from 1 April, its quarters ending 30 June, 30 September, 31 December and
// 31 March.  Each update holds the whole of the year so far (cumulative):
// quarter 3 runs from 6 April to 5 January.
//
// Every entry of the period adds to the category of its nominal account
// (common/itsa_categories.h), split entries through their analysis lines:
// a receipt adds to an income category and takes off an expense (a refund
// from a supplier), a payment the other way round (a refund to a
// customer lowers turnover).  The amounts are net of VAT for a VAT
// registered business, whose VAT is the tax authority's, and gross (VAT
// included) for any other, whose VAT is part of its costs and takings.
// Items carried forward unpresented from the year before (page -1) are
// entries of that year and are not counted again, and the two accounts of
// transfers between the company's own bank and cash accounts are never
// reported, whatever category they were given.
//
// A financial year need not start in April: the period may span two
// financial years of the books, and then the closed year is read from its
// backup beside the current books.  The caller gives every book the
// period touches.
//
// An expense that is partly private (an allowable share below 100 %)
// counts whole in its category; its private part is the category's
// disallowable amount, as the self-assessment return and the period
// summary hold them (the total cost, and within it what is disallowable).
// The share is taken of each account's total in the period, so that
// rounding is done once per account.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "common/itsa_categories.h"
#include "common/posting.h"

namespace cashbook::itsa {

// A calendar date as a number YYYYMMDD (20260406).
using FullDate = std::int32_t;

// "2026-27": the tax year that starts on 6 April 2026.  False unless it is
// YYYY-YY with the second year the one after the first (a year from 2000
// to 2098).
bool ParseTaxYear(const std::string& text, int& firstYear);
std::string TaxYearText(int firstYear);

// A National Insurance number: two letters, six digits and a letter A to
// D ("AA123456A"), blanks ignored and letters of either case; the form the
// API takes is written into `nino` (capitals, no blanks).
bool ParseNino(const std::string& typed, std::string& nino);

struct Period {
  FullDate start = 0;
  FullDate end = 0;
};

// The cumulative period of quarter 1 to 4 of the tax year `firstYear`.
Period QuarterPeriod(int firstYear, int quarter, bool calendarQuarters);

// "2026-04-06" and "06.04.2026".
std::string IsoText(FullDate date);
std::string DottedText(FullDate date);
// A stored date (YYMMDD, two-digit years 50 to 99 for 1950 to 1999, 00
// to 49 for 2000 to 2049) as YYYYMMDD; 0 for none.
FullDate FullDateOfStored(std::int32_t stored);

// The first and last day of the financial year of a company record, 0
// when its start is not recorded.
Period FinancialYearOf(const CompanyRecord& company);

// One nominal account's part of the summary (the same code in two books
// counts once).
struct AccountFigure {
  std::string code;  // trimmed
  std::string name;  // as stored, trimmed (code page 437)
  int number = 0;    // its nominal account number in the book it was first found in
  AccountCategory category;
  long long amount = 0;        // pence: income for an income category, cost for an expense
  long long disallowable = 0;  // the private part of an expense
  int entries = 0;             // entries and split lines counted
};

struct CategoryFigure {
  long long amount = 0;
  long long disallowable = 0;
};

struct PeriodSummary {
  Period period;
  bool netOfVat = false;
  // By Category (AllCategories order); kNotReported holds what was left
  // out, for the report.
  std::array<CategoryFigure, kCategoryCount> categories{};
  // The accounts with entries in the period, in the chart order of the
  // first book given; a code only a later book has, after them.
  std::vector<AccountFigure> accounts;
  // The first day of the earliest financial year of the books given (the
  // earliest entry's date where no year start is recorded): when it lies
  // after the period's start, the period's first days are not in them.
  FullDate booksBegin = 0;

  const CategoryFigure& Of(Category category) const { return categories[static_cast<std::size_t>(category)]; }
};

// The summary of `period` from `books` (the current year first, then any
// closed year), with the categories of `map`.  `netOfVat` for a VAT
// registered business.
PeriodSummary BuildPeriodSummary(const std::vector<const CompanyBook*>& books, const CategoryMap& map,
                                 const Period& period, bool netOfVat);

// Whether a company record's business is VAT registered: the flag when it
// is recorded, otherwise whether it has a VAT number.
bool VatRegistered(const CompanyRecord& company);

}  // namespace cashbook::itsa
