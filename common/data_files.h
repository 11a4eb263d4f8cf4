// The record routines of the company's data files: opening the file set,
// reading and writing company, transaction, page, nominal and VAT rate
// records, and loading the nominal and VAT rate tables of the SharedState.
// Every transfer is preceded by the file layer's read or write check; when
// the check reports an error the transfer is skipped and the caller's
// record keeps its previous content.  A company, page or nominal record
// number out of range is run-time error 250, which ends the program.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "common/records.h"
#include "platform/status.h"

namespace cashbook {

// File name stems; a company file's name is data directory + stem +
// company code, with nothing in between and no extension.
inline constexpr const char* kControlStem = "CONTROL";
inline constexpr const char* kTranStem = "TRAN";
inline constexpr const char* kPageStem = "PAGE";
inline constexpr const char* kNominalStem = "NOMINAL";
inline constexpr const char* kVatRateStem = "VATRATE";
inline constexpr const char* kUnpresentedStem = "UP";
inline constexpr const char* kVatControlStem = "VATCONT";
inline constexpr const char* kYearEndWorkStem = "TRAN2";

constexpr int kRecordOutOfRange = 250;  // run-time error number

// Data directory + stem + company code of the SharedState.
std::string CompanyFileName(const std::string& stem);
// Control directory + "CONTROL" + control name suffix of the SharedState.
std::string ControlFileName();

// Refuses a data directory or company code that would make a company file
// name leave the installation folder or name something else: an absolute
// directory, a ".." component, a backslash or drive colon, NUL or control
// characters, and in the company code any path separator, dot, blank or a
// length other than 4.  A refusal says why.
Status ValidateCompanyPaths(const std::string& dataDirectory, const std::string& companyCode);

// Whether this user may write the files of the SharedState's company:
// the control file, the data folder and every company file.  An error
// with the message-line text (at most 58 characters) when not, so that a
// program that writes the company is not started on an installation this
// user may only read.
Status CompanyFilesWritable();

// Opens the control (512), transaction (128), page (64), nominal (64) and
// VAT rate (32) files in that order and stores their file numbers (or the
// negative error numbers of failed opens) in the SharedState.  Refuses,
// with a run-time error, company paths that ValidateCompanyPaths rejects.
void OpenDataFiles();

// The same files for a program that only reads them (the batch check and
// reports, the nominal report and history): opened for reading only, so
// that nothing can be written, and never created.  A program that keeps
// its settings in the company record (the nominal history) asks for the
// control file to be writable.  Call it only when RequiredFileFaults found
// nothing: a missing file would fail its open in the file layer.
enum class ControlFileAccess { ReadOnly, ReadWrite };
void OpenDataFilesForReading(ControlFileAccess control = ControlFileAccess::ReadOnly);

// The files every set-up company has, as they stand before anything opens
// them: the control file, the transaction, page, nominal and VAT rate
// files must exist, and the nominal and VAT rate files hold records from
// the set-up on (the transaction and page files of a company with no
// pages yet are empty).  One text per fault, e.g. "ERROR: NOMINAL FILE
// DATA/NOMINALDEMO IS MISSING"; empty when all are there.
std::vector<std::string> RequiredFileFaults();

// Company records of the control file: read if 1 <= n < control record
// limit, written if 1 <= n <= limit.  GetCompany unpacks the ten account
// entries into slots 1 to 10 of the account table; PutCompany packs them
// back into the image first (so it changes the image) and writes it.
// The writers here and below return whether the record was written: false
// when its write check or the write itself failed and was ignored.
void GetCompany(int recordNumber, CompanyRecord& image);
bool PutCompany(int recordNumber, CompanyRecord& image);

// The fields of the company record that one program keeps.
enum CompanyFields : unsigned {
  kSearchSettingFields = 1,   // every account's search flag and page range (NOMHIST)
  kVatSelectionField = 2,     // the current VAT report selection (VATWORK)
  kDefaultAccountFields = 4,  // default receipts and payments accounts (NOMEDIT)
  kYearEndFields = 8,         // opening balances, next free page and transaction,
                              // VAT report selection, start of the year (YEAREND)
};

// Saves `fields` of the SharedState's company record image and account
// table into the current company's control record.  Another copy of the
// package may have changed the record since this program read it (a year
// end run meanwhile), so the record is read again from the disk under the
// company's lock and only these fields are changed in it; the image and
// the account table then hold the record as written.  The lock is taken
// for that moment unless this process holds it already.  An error with a
// message-line text (at most 58 characters) when nothing was written: code
// kCompanyLockHeld, naming the holder, when another program holds the
// company.
Status SaveCompanyFields(const std::string& program, unsigned fields);

// Transaction records 1 to the transaction record count.  Outside that
// range GetTran gives a blank (all zero) record and PutTran writes nothing
// (and traces the request); both return true there.
// GetTran returns false when the read check failed and was ignored (the
// area is left as it was), PutTran when the record was not written.
bool GetTran(int recordNumber, TranRecord& record);
bool PutTran(int recordNumber, const TranRecord& record);
// Records firstRecord, firstRecord + 1, ... in one checked write (a range
// that leaves 1 to the record count goes record by record through PutTran).
bool PutTrans(int firstRecord, const std::vector<TranRecord>& records);

// While one of these is alive, a transaction record GetTran has read
// through the file layer once (its check and its transfer, each a point
// where an error can be met) is given again from the copy of the file the
// platform holds in memory, without the layer's protocol: a check that
// walks the books several times (chains, analysis lines, transfer
// partners) goes through the protocol once for each record.  A record
// written through PutTran or PutTrans counts as read; one whose write or
// read failed goes through the protocol again when it is next read.  With
// the file layer's trace on, every read goes through it (each is traced).
// One at a time; the company's files must stay open while it lives.
class TranReadCache {
 public:
  TranReadCache();
  ~TranReadCache();
  TranReadCache(const TranReadCache&) = delete;
  TranReadCache& operator=(const TranReadCache&) = delete;

  // Reads every record of the open transaction file through the layer, a
  // block of records in each checked transfer, and hands each to `each`
  // (when given) as it is read.  A block whose check fails (and is
  // ignored) is left to be read record by record, and is not handed on:
  // false then, and false with the trace on (nothing is read here).
  bool ReadWholeFile(const std::function<void(int record, const TranRecord& entry)>& each = nullptr);
};

// Page records 1 to page record limit - 1.  The readers return whether the
// record was read: false when the read check failed and was ignored, which
// leaves `record` as it was.
bool GetPage(int recordNumber, PageRecord& record);
bool PutPage(int recordNumber, const PageRecord& record);
// As GetPage / PutPage; a negative number -a addresses record a of the
// unpresented-items file, which is opened for the moment of the transfer
// while the page file is closed, and the page file is opened again.
bool GetPageOrUp(int recordNumber, PageRecord& record);
bool PutPageOrUp(int recordNumber, const PageRecord& record);

// Nominal table: records 1 to 500 into slots 1 to 500 (no read check), then
// the marker "***".
void LoadNominalTable();
// VAT rate table: codes 1 to 10 with read check, then the marker "***".
void LoadVatTable();
// Writes the ten slots back, each after a write check.
void SaveVatTable();
// Single nominal records 1 to 500.
void GetNominal(int recordNumber, NominalRecord& record);
bool PutNominal(int recordNumber, const NominalRecord& record);

// Flushes what the open data files (control, transaction, page, nominal
// and VAT rate files) hold to the disk: a batch form that wrote them does
// this before it reports success.  The error names the file.
Status SyncDataFiles();

}  // namespace cashbook
