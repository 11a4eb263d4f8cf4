// cashbook-ledger-export DIR [--company N] [--output FILE]
//
// Writes the cashbook of company N (default 1; the N of the main menu and
// of `cashbook --company`) of the installation in DIR as a journal that
// ledger and hledger read (tools/ledger_journal.h gives the form), to FILE
// or to standard output.  A summary line goes to standard error.
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <string>

#include "common/posting.h"
#include "platform/control.h"
#include "tools/ledger_journal.h"

namespace {

using namespace cashbook;

int Usage() {
  std::cerr << "usage: cashbook-ledger-export DIR [--company N] [--output FILE]\n";
  return platform::kExitUsage;
}

// The company code stored in control record n + 1 (company n).
bool CompanyCode(const std::string& dir, int company, std::string& code, std::string& error) {
  std::ifstream control(dir + "/CONTROL", std::ios::binary);
  if (!control) {
    error = "cannot read " + dir + "/CONTROL";
    return false;
  }
  RecordBytes<ControlHeader> headerBytes{};
  control.read(reinterpret_cast<char*>(headerBytes.data()), ControlHeader::kSize);
  const ControlHeader header = DecodeRecord<ControlHeader>(headerBytes);
  const int record = company + 1;
  if (!control || record >= header.nextFreeRecord) {
    error = "there is no company " + std::to_string(company) + " in " + dir;
    return false;
  }
  RecordBytes<CompanyRecord> bytes{};
  control.seekg(static_cast<std::streamoff>(record - 1) * CompanyRecord::kSize);
  control.read(reinterpret_cast<char*>(bytes.data()), CompanyRecord::kSize);
  if (!control) {
    error = "the control file ends before company " + std::to_string(company);
    return false;
  }
  code = TextOf(DecodeRecord<CompanyRecord>(bytes).companyCode);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dir;
  std::string output;
  int company = 1;
  for (int index = 1; index < argc; ++index) {
    const std::string arg = argv[index];
    if (arg == "--company" && index + 1 < argc) {
      char* end = nullptr;
      const long value = std::strtol(argv[++index], &end, 10);
      if (*end != '\0' || value < 1 || value > 30000) return Usage();
      company = static_cast<int>(value);
    } else if (arg == "--output" && index + 1 < argc) {
      output = argv[++index];
    } else if (!arg.empty() && arg[0] != '-' && dir.empty()) {
      dir = arg;
    } else {
      return Usage();
    }
  }
  if (dir.empty()) return Usage();

  std::string error;
  std::string code;
  CompanyBook book;
  int record = 0;
  if (!CompanyCode(dir, company, code, error)) {
    std::cerr << "cashbook-ledger-export: " << error << "\n";
    return 1;
  }
  if (const Status read = ReadCompanyBook(dir, code, book, record); !read) {
    std::cerr << "cashbook-ledger-export: " << read.text() << "\n";
    return 1;
  }
  JournalCounts counts;
  const std::string journal = LedgerJournal(book, &counts);
  if (output.empty()) {
    std::cout << journal;
  } else {
    std::ofstream out(output, std::ios::binary | std::ios::trunc);
    out << journal;
    if (!out) {
      std::cerr << "cashbook-ledger-export: cannot write " << output << "\n";
      return 1;
    }
  }
  std::cerr << "company " << company << " (" << code << "): " << counts.transactions << " transactions, "
            << counts.postings << " postings\n";
  return 0;
}
