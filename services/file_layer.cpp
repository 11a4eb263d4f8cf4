#include "services/file_layer.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <ostream>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/printer.h"
#include "services/error_dialog.h"
#include "toolkit/areas.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/state.h"

namespace cashbook {
namespace {

// The keyboard closes an exhausted playback file through this layer.
const bool kKeyFilesClosedHere = (SetKeyFileCloser(&CloseFile), true);

const std::string kPrinterPrefix = "LPT1:";
// "« SPOOLER »" in code page 437.
const std::string kSpoolerName = "\xAE SPOOLER \xAF";
constexpr int kListingWidth = 53;

std::string FittedName(const std::string& name) {
  std::string field = name.substr(0, kFileNameWidth);
  field.resize(kFileNameWidth, ' ');
  return field;
}

std::string RightAligned(const std::string& text, std::size_t width) {
  return text.size() >= width ? text : std::string(width - text.size(), ' ') + text;
}

bool StartsWith(const std::string& text, const std::string& prefix) {
  return text.compare(0, prefix.size(), prefix) == 0;
}

// The open shared by the three modes: take the lowest free number, open
// it, and enter the file in the table.
int OpenAs(const std::string& name, platform::FileMode mode, int recordLength, char modeLetter,
           const std::string& modeWord) {
  int number = 0;
  const int result = Guarded("opening '" + name + "' for " + modeWord, [&] {
    number = platform::FreeFileNumber();
    if (number > kHighestLayerFile) return platform::error::kTooManyFiles;
    return platform::OpenFile(number, name, mode, recordLength);
  });
  if (result != 0) return result;
  FileTableEntry& entry = FileLayer().table[static_cast<std::size_t>(number)];
  entry.name = FittedName(name);
  entry.mode = modeLetter;
  entry.handle = static_cast<std::int16_t>(platform::FileHandle(number));
  const bool random = mode == platform::FileMode::Random || mode == platform::FileMode::RandomReadOnly;
  entry.recordLength = static_cast<std::int16_t>(random ? recordLength : 0);
  TraceLine("Opened '" + name + "' for " + modeWord + " as #" + LayerNumber(number));
  return number;
}

// Appends a number as the layer writes it in messages.
void AppendNumber(std::string& text, int value) {
  char digits[24];
  const long long magnitude = std::llabs(static_cast<long long>(value));
  text.append(digits, std::to_chars(digits, digits + sizeof digits, magnitude).ptr);
}

// ErrorFlag := "N", without touching a flag that is "N" already (the
// checks set it twice per record).
void ClearErrorFlag(FileLayerState& layer) {
  if (layer.ErrorFlag.size() != 1 || layer.ErrorFlag[0] != 'N') layer.ErrorFlag = "N";
}

// The error protocol around `operation`, once CurrentOperation is set.
template <typename Operation>
int RunGuarded(FileLayerState& layer, Operation&& operation) {
  ClearErrorFlag(layer);
  for (;;) {
    const int failure = operation();
    if (failure == 0) {
      ClearErrorFlag(layer);
      return 0;
    }
    if (ErrorDialog(failure) == "I") {
      ++layer.ignoredErrors;
      return -layer.LastError;
    }
  }
}


const FileTableEntry* TableEntry(int fileNumber) {
  if (fileNumber < 0 || fileNumber > kHighestLayerFile) return nullptr;
  return &FileLayer().table[static_cast<std::size_t>(fileNumber)];
}

std::string EntryName(int fileNumber) {
  const FileTableEntry* entry = TableEntry(fileNumber);
  return entry ? entry->name : std::string(kFileNameWidth, ' ');
}

// The short form of a name in the listing: its last 12 characters less a
// drive and the first folder separator.  Folders are separated by "\" on
// the PC and by "/" here; either counts.
std::string DisplayName(const std::string& name) {
  std::string text = name.substr(0, name.find_last_not_of(' ') + 1);
  if (text.size() > 12) text = text.substr(text.size() - 12);
  if (StartsWith(text, kPrinterPrefix)) return kSpoolerName;
  if (const auto colon = text.find(':'); colon != std::string::npos) text.erase(0, colon + 1);
  if (const auto separator = text.find_first_of("\\/"); separator != std::string::npos) {
    text.erase(0, separator + 1);
  }
  return text;
}

void WriteAt(int row, int col, const std::string& text) {
  MoveCursor(row, col);
  WriteText(text);
}

}  // namespace

const std::string& OperationText::Text() const {
  if (pending_) {
    text_.assign(prefix_);
    AppendNumber(text_, record_);
    text_.append(middle_);
    AppendNumber(text_, file_);
    pending_ = false;
  }
  return text_;
}

std::ostream& operator<<(std::ostream& out, const OperationText& operation) { return out << operation.Text(); }

FileLayerState& FileLayer() {
  return CurrentRun().Part<FileLayerState>();
}

std::string LayerNumber(int value) {
  return std::to_string(std::llabs(static_cast<long long>(value)));
}

void TraceLine(const std::string& line) {
  const int channel = FileLayer().TraceChannel;
  if (channel == 0) return;
  // A trace that cannot be written is dropped: it must not disturb the
  // operation it describes.
  platform::WriteBytes(channel, line + "\r\n");
}

int Guarded(const std::string& what, const std::function<int()>& operation) {
  FileLayerState& layer = FileLayer();
  layer.CurrentOperation = what;
  return RunGuarded(layer, operation);
}

int OpenRandom(const std::string& name, int recordLength) {
  return OpenAs(name, platform::FileMode::Random, recordLength, 'R', "RANDOM");
}

int OpenRandomReadOnly(const std::string& name, int recordLength) {
  return OpenAs(name, platform::FileMode::RandomReadOnly, recordLength, 'R', "RANDOM (READ ONLY)");
}

int OpenInput(const std::string& name) {
  return OpenAs(name, platform::FileMode::Input, 0, 'I', "INPUT");
}

int OpenOutput(const std::string& name) {
  return OpenAs(name, platform::FileMode::Output, 0, 'O', "OUTPUT");
}

void CloseFile(int& fileNumber) {
  const FileTableEntry* entry = TableEntry(fileNumber);
  const bool open = entry && (entry->mode == 'I' || entry->mode == 'O' || entry->mode == 'R' ||
                              entry->mode == 'B');
  if (!open) {
    TraceLine("Asked to CLOSE file #" + LayerNumber(fileNumber) +
              " which was not open : REQUEST IGNORED");
    return;
  }
  // Closing has no error handler: a failure to close is not reported.
  platform::CloseFile(fileNumber);
  TraceLine("CLOSED file #" + LayerNumber(fileNumber));
  FileLayerState& layer = FileLayer();
  layer.table[static_cast<std::size_t>(fileNumber)] = layer.table[0];
  fileNumber = 0;
}

int CheckGet(int fileNumber, int recordNumber) {
  // A trial read: the caller's record area is not touched.
  FileLayerState& layer = FileLayer();
  layer.CurrentOperation.SetCheck("getting record #", recordNumber, " from file #", fileNumber);
  const int result = RunGuarded(layer, [&] { return platform::TryReadRecord(fileNumber, recordNumber); });
  if (layer.TraceChannel == 0) return result;
  if (layer.ErrorFlag == "Y") {
    TraceLine("Attempted to GET record #" + LayerNumber(recordNumber) + " from file #" +
              LayerNumber(fileNumber));
  } else {
    TraceLine("GOT record #" + LayerNumber(recordNumber) + " from file '" + EntryName(fileNumber));
  }
  return result;
}

int CheckPut(int fileNumber, int recordNumber) {
  FileLayerState& layer = FileLayer();
  layer.CurrentOperation.SetCheck("putting record #", recordNumber, " into file #", fileNumber);
  const int result = RunGuarded(layer, [&] { return platform::SeekRecord(fileNumber, recordNumber); });
  if (layer.TraceChannel == 0) return result;
  if (layer.ErrorFlag == "Y") {
    TraceLine("Attempted to PUT record #" + LayerNumber(recordNumber) + " into file #" +
              LayerNumber(fileNumber));
  } else {
    TraceLine("PUT record #" + LayerNumber(recordNumber) + " into file '" + EntryName(fileNumber) +
              "'");
  }
  return result;
}

int PutAfterCheck(int fileNumber, int recordNumber, const std::uint8_t* buffer, int count) {
  int pending = platform::WriteRecords(fileNumber, recordNumber, count, buffer);
  if (pending == 0) return 0;
  // CurrentOperation still names the check of this record.
  return RunGuarded(FileLayer(), [&] {
    // The first round reports the failure that has already happened.
    if (pending != 0) return std::exchange(pending, 0);
    return platform::WriteRecords(fileNumber, recordNumber, count, buffer);
  });
}

void ListOpenFiles() {
  // Clear the screen in foreground 1 on 0: one blank in that colour, then
  // the whole screen blanked with the colour found there.
  SetPlainColour(1, 0);
  WriteAt(1, 1, " ");
  ClearWindow(1, 1, 25, 80, -1);
  SetPlainColour(2, 0);
  WriteAt(1, 1, "Number  Mode    FileName   Handle  RecLen  FileLength");
  WriteAt(2, 1, std::string(kListingWidth, '-'));
  int row = 3;
  const FileLayerState& layer = FileLayer();
  for (int number = 1; number <= kHighestLayerFile; ++number) {
    const FileTableEntry& entry = layer.table[static_cast<std::size_t>(number)];
    if (std::string("AIORB").find(entry.mode) == std::string::npos) continue;
    WriteAt(row, 3, RightAligned(LayerNumber(number), 2));
    WriteAt(row, 11, std::string(1, entry.mode));
    WriteAt(row, 15, DisplayName(entry.name));
    WriteAt(row, 30, RightAligned(std::to_string(entry.handle), 2));
    WriteAt(row, 37, entry.mode == 'R' ? RightAligned(std::to_string(entry.recordLength), 5)
                                       : std::string("*****"));
    if (!StartsWith(entry.name, kPrinterPrefix)) {
      // A file closed outside the layer keeps its entry but has no length.
      const long long length = platform::FileLength(number);
      if (length >= 0) WriteAt(row, 46, RightAligned(std::to_string(length), 7));
    }
    ++row;
  }
  WriteAt(row, 1, std::string(kListingWidth, '='));
  // The printer device is a name that stands for the installation's
  // printer output: say what it is when it is involved.
  bool printing = layer.CurrentOperation.Text().find(kPrinterPrefix) != std::string::npos;
  for (int number = 1; number <= kHighestLayerFile && !printing; ++number) {
    const FileTableEntry& entry = layer.table[static_cast<std::size_t>(number)];
    printing = std::string("AIORB").find(entry.mode) != std::string::npos &&
               StartsWith(entry.name, kPrinterPrefix);
  }
  if (printing) {
    std::string text = "LPT1:BIN is " + platform::PrinterDestinationText();
    if (text.size() > 80) text = text.substr(0, 77) + "...";
    WriteAt(row + 2, 1, text);
  }
}

void CloseAllFiles() { platform::CloseAllFiles(); }

}  // namespace cashbook
