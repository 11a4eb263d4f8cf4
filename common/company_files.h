// The files a company has of its own in the data folder: data directory +
// stem + company code, each named by the company's code.  This one list is
// what removing a company deletes, what a backup copies and a restore puts
// back, and what a new company of the same code must not find; a file of a
// company that is missing from it would outlive the company and be read as
// the next one's.
//
// How a restore treats a file depends on what it holds:
//   Books    part of the books, or settings and memories that go with
//            them (the statement rules, the standing orders, the postings
//            and statements already taken in): put back as the backup
//            holds it, deleted when the backup says it was absent;
//   Record   a record of what was sent out of the package (VAT returns and
//            income tax updates received by HMRC, the messages exchanged):
//            copied into every backup, but a restore brings it back only
//            when the company has none (a removed company put back).
//            Putting the books back does not take back what HMRC has
//            received, so the record never goes backwards;
//   Secret   sign-in credentials: never copied into a backup (a backup
//            folder is read and copied more freely than the data folder);
//            deleted with the company, left as they are by a restore.
//
// Backups made before a file joined the list do not mention it: a restore
// of one leaves that file as it is, apart from the mark of an unfinished
// write, which belongs to the books the restore replaces and goes.
#pragma once

#include <span>
#include <string>

namespace cashbook {

// Stems of files kept by the programs rather than common/.
inline constexpr const char* kAuditLogStem = "LOG";           // the audit log of every posting
inline constexpr const char* kPostedStem = "POSTED";          // posting files posted (TXENTRY --post)
inline constexpr const char* kItsaSentStem = "ITSASENT";      // income tax updates sent to HMRC

enum class CompanyFileKind { Books, Record, Secret };

struct CompanyFile {
  const char* stem;
  CompanyFileKind kind;
  // Listed by every backup, also the oldest (the record files): a manifest
  // without it is not a backup of the company.
  bool inEveryBackup;
  // Made by setting up a company, or worthless without the books it was
  // made on: a new company of the code replaces one it finds.  A leftover
  // of any other file belongs to an earlier company, and a new company is
  // refused rather than delete it or take it over.
  bool replacedByNewCompany;
};

// Every file of a company's own, the record files first.
std::span<const CompanyFile> CompanyOwnFiles();

// The longest stem of the list, for the longest file name of a company.
std::size_t LongestCompanyStem();

// The own files of company `companyCode` present in `dataDirectory`
// ("DATA/", or a folder path with its slash) that a new company of the code
// would not replace: the names, without the folder, or none.
std::string LeftoverCompanyFiles(const std::string& dataDirectory, const std::string& companyCode);

}  // namespace cashbook
