// The damaged-company fuzz target: one input is a company's whole data
// file set, written into a fresh installation and run through the function
// programs headless, each on its own fresh copy of the files.
//
// Input layout (every part may be cut short; what is missing is empty):
//
//   byte 0      options, bits:
//                 0-2  bank account reconciled: value mod 5, plus 1
//                 3-4  period answered: Enter (none), 1, 2, 99
//                 5    reports shown on the screen (else to the printer file)
//                 6    year end without carrying items forward
//                 7    the statement gets a line that matches nothing
//   byte 1      VAT report selection: 0 keeps the stored one; otherwise
//               selection 1 is amended to pages (byte >> 4) to (byte & 15)
//               and chosen before the report is printed
//   then seven sections, in this order, each a 2-byte little-endian
//   length followed by that many bytes (at most the section's limit):
//
//     section       file           limit
//     company       CONTROL rec 2  512 bytes (cut short: NUL filled)
//     transactions  TRAN           400 records of 128 bytes
//     pages         PAGE           200 records of 64 bytes
//     unpresented   UP             10 records of 64 bytes
//     nominal       NOMINAL        500 records of 64 bytes
//     VAT rates     VATRATE        12 records of 32 bytes
//     VAT control   VATCONT        16 records of 16 bytes
//
//   A section of length 0 leaves its file out; files may end in the middle
//   of a record.  The company code in the record is kept when it is a
//   usable file name part, otherwise replaced by "FUZZ"; the next free
//   transaction number is held to at most three beyond the records of the
//   transaction file, so that a looping chain ends soon.
//
// The programs run, each when it is installed: the main menu choosing the
// company (whose control record keeps its code as the input has it), the
// integrity check (answering F to every report), the VAT report (P), the
// nominal search for "???", the reconciliation with the statement lines
// taken from the company's own entries, forward and reverse, VAT rate
// maintenance and nominal account maintenance (each keeping every value
// and writing its table), and the year end.  None may crash, stop with a
// run-time error other than 250 for a page record out of range in a
// program that leaves such numbers to GetPage (NOMHIST, VATWORK), poll for
// ever, or change any file but the company's own (a second company, the
// shipped files and a file beside the installation are checked byte for
// byte); the integrity check must run to its end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace cashbook {
struct CompanyBook;
}

namespace cashbook::fuzz {

struct CompanyInput {
  std::uint8_t options = 0;
  std::uint8_t vatSelection = 0;
  std::string company;      // the company's control record
  std::string transactions;
  std::string pages;
  std::string unpresented;
  std::string nominal;
  std::string vatRates;
  std::string vatControl;
};

CompanyInput DecodeCompanyInput(const std::uint8_t* data, std::size_t size);
std::string EncodeCompanyInput(const CompanyInput& input);

// The sections of a book built with the posting library (seed inputs):
// every record it would write, the nominal file up to its last account in
// use.
CompanyInput CompanyInputOf(const CompanyBook& book, std::uint8_t options, std::uint8_t vatSelection);

int FuzzCompany(const std::uint8_t* data, std::size_t size);

// How an integrity check run with F answered to every report ended.
struct IntegrityCheckResult {
  bool reachedEnd = false;    // the closing message was shown
  int reports = 0;            // repair questions answered
  int uncorrectable = 0;      // errors only the posting program can mend
  std::vector<std::string> messages;  // every report and notice, in order
  int correctedErrors = -1;   // from the closing message; -1 when not shown
  std::string firstReport;    // the first error message, for failures
  std::string stoppedAt;      // message line where the run stopped otherwise
  int runtimeError = 0;
  std::string runtimeMessage;
};

// Runs BKVERIFY's integrity check on the company in control record
// `companyRecord` of the installation in the current directory, answering
// F to every repair question, and returns to the caller when it chains
// back to the main menu.
IntegrityCheckResult RunIntegrityCheckFixingAll(int companyRecord);

}  // namespace cashbook::fuzz
