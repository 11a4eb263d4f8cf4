// File access layer (unit FIL65): the open-file table, the traced open,
// check and close operations, and the error protocol that hands every
// failure to the error dialog.  Results: a file number or 0 on success,
// the negated run-time error number on failure.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>
#include <utility>

namespace cashbook {

constexpr int kHighestLayerFile = 10;  // the largest number the layer hands out
constexpr int kFileNameWidth = 64;     // names are kept blank padded to this

struct FileTableEntry {
  std::string name = std::string(64, ' ');  // blank padded, cut at 64
  char mode = ' ';                          // 'I', 'O', 'R'; else not open
  std::int16_t handle = 0;
  std::int16_t recordLength = 0;
};

// The text of the operation in progress, which the error dialog shows.
// The checks before record transfers (hundreds of thousands in a long
// walk) note only their words and numbers; the text is made from them
// when it is read, which is only when something went wrong.
class OperationText {
 public:
  OperationText& operator=(std::string text) {
    text_ = std::move(text);
    pending_ = false;
    return *this;
  }
  // `prefix` + record + `middle` + file ("getting record #12 from file #3");
  // the words must outlive the text (literals).
  void SetCheck(const char* prefix, int record, const char* middle, int file) {
    prefix_ = prefix;
    middle_ = middle;
    record_ = record;
    file_ = file;
    pending_ = true;
  }
  const std::string& Text() const;
  operator const std::string&() const { return Text(); }
  friend bool operator==(const OperationText& operation, const std::string& text) { return operation.Text() == text; }
  friend std::ostream& operator<<(std::ostream& out, const OperationText& operation);

 private:
  mutable std::string text_;
  mutable bool pending_ = false;
  const char* prefix_ = "";
  const char* middle_ = "";
  int record_ = 0;
  int file_ = 0;
};

struct FileLayerState {
  std::array<FileTableEntry, kHighestLayerFile + 1> table{};  // entry 0 never used
  OperationText CurrentOperation;
  std::string ErrorFlag = "N";
  std::int16_t LastError = 0;
  std::int16_t TraceChannel = 0;
  std::string ModuleName;
  // How many failures the bookkeeper chose to Ignore in this program run,
  // so that work that must not go on with a skipped record can tell.
  int ignoredErrors = 0;
};
FileLayerState& FileLayer();

// Results: the file number, or the negated error number after Ignore in
// the error dialog.  A failing open that is retried from the dialog and
// then succeeds reports success and enters the file in the table.
int OpenRandom(const std::string& name, int recordLength);
// A random file for reading only: never created (a missing file is an
// error of the open), its write checks fail.
int OpenRandomReadOnly(const std::string& name, int recordLength);
int OpenInput(const std::string& name);
int OpenOutput(const std::string& name);
void CloseFile(int& fileNumber);
// The checks before a record transfer: 0, or the negated error number.
// A record beyond the end of a random file is no error (it reads as NUL
// bytes); a number that is not open is error 52.
int CheckGet(int fileNumber, int recordNumber);
int CheckPut(int fileNumber, int recordNumber);
// The write of a record after its CheckPut returned 0.  The check only
// positions the file, so the write itself can still fail (a full disk);
// such a failure goes to the error dialog under the check's operation
// text, as a failed check does: Retry writes again, Ignore leaves the
// record unwritten.  Returns 0, or the negated error number after Ignore.
// `count` consecutive records from `recordNumber` on go in one write.
int PutAfterCheck(int fileNumber, int recordNumber, const std::uint8_t* buffer, int count = 1);
void ListOpenFiles();
// Closes every open file; the table is left as it is.
void CloseAllFiles();

// Writes one trace line when tracing is on.
void TraceLine(const std::string& line);

// Decimal digits of a number as the layer writes it in messages (no
// leading blank, no minus sign).
std::string LayerNumber(int value);

// Runs `operation` (which returns 0 or a run-time error number) under the
// layer's error protocol: on an error the error dialog is shown; Retry runs
// the operation again, Ignore returns the negated error number, Abort ends
// the program.  `what` becomes CurrentOperation; ErrorFlag is "N" at the
// start and again when a retried operation succeeds.
int Guarded(const std::string& what, const std::function<int()>& operation);

}  // namespace cashbook
