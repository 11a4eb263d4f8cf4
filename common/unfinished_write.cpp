#include "common/unfinished_write.h"

#include <algorithm>
#include <cstdint>
#include <sstream>

#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/files.h"

namespace cashbook {
namespace {

constexpr const char* kFirstLine = "cashbook unfinished write 1";
constexpr const char* kLogStem = "LOG";
constexpr std::size_t kLargestMark = 16u << 20;

std::string Hex(const std::string& bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    text += kDigits[byte >> 4];
    text += kDigits[byte & 15];
  }
  return text;
}

bool FromHex(const std::string& text, std::string& bytes) {
  if (text.size() % 2 != 0) return false;
  bytes.clear();
  auto digit = [](char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  for (std::size_t at = 0; at < text.size(); at += 2) {
    const int high = digit(text[at]);
    const int low = digit(text[at + 1]);
    if (high < 0 || low < 0) return false;
    bytes += static_cast<char>(high * 16 + low);
  }
  return true;
}

std::size_t ImageSize(char kind) {
  switch (kind) {
    case 'T': return TranRecord::kSize;
    case 'P': return PageRecord::kSize;
    case 'N': return NominalRecord::kSize;
    default: return 0;
  }
}

bool ReadMark(UnfinishedWrite& mark, bool& readable) {
  const std::string name = UnfinishedWriteName();
  readable = false;
  if (!platform::FileExists(name)) return false;
  std::string text;
  if (platform::ReadWholeFile(name, text, kLargestMark) == 0) readable = DecodeUnfinishedWrite(text, mark);
  return true;
}

}  // namespace

std::string EncodeUnfinishedWrite(const UnfinishedWrite& mark) {
  std::string text = std::string(kFirstLine) + "\n";
  text += "log " + std::to_string(mark.logBefore) + " " + std::to_string(mark.logAfter) + "\n";
  text += "transactions " + std::to_string(mark.transactionsAfter) + "\n";
  if (mark.countersChange) {
    text += "counters " + std::to_string(mark.nextFreePage) + " " + std::to_string(mark.nextFreeTransaction) + "\n";
  }
  if (!mark.source.empty()) {
    // The name is for messages only: a line end in it would end the line.
    std::string source = mark.source;
    for (char& c : source) {
      if (static_cast<unsigned char>(c) < 32) c = '?';
    }
    text += "source " + source + "\n";
    text += "rows " + std::to_string(mark.rowsBefore) + " " + std::to_string(mark.rowsAfter) + "\n";
  }
  for (const UnfinishedWrite::Image& image : mark.images) {
    text += image.kind;
    text += " " + std::to_string(image.record) + " " + Hex(image.bytes) + "\n";
  }
  text += "end\n";
  return text;
}

bool DecodeUnfinishedWrite(const std::string& text, UnfinishedWrite& mark) {
  mark = UnfinishedWrite{};
  std::istringstream in(text);
  std::string line;
  if (!std::getline(in, line) || line != kFirstLine) return false;
  bool ended = false;
  while (std::getline(in, line)) {
    if (ended) return false;
    const auto space = line.find(' ');
    const std::string word = line.substr(0, space);
    const std::string rest = space == std::string::npos ? "" : line.substr(space + 1);
    std::istringstream fields(rest);
    if (word == "end") {
      ended = true;
    } else if (word == "log") {
      if (!(fields >> mark.logBefore >> mark.logAfter) || mark.logBefore < 0 || mark.logAfter < mark.logBefore) {
        return false;
      }
    } else if (word == "transactions") {
      if (!(fields >> mark.transactionsAfter)) return false;
    } else if (word == "counters") {
      if (!(fields >> mark.nextFreePage >> mark.nextFreeTransaction)) return false;
      mark.countersChange = true;
    } else if (word == "source") {
      mark.source = rest;
    } else if (word == "rows") {
      if (!(fields >> mark.rowsBefore >> mark.rowsAfter)) return false;
    } else if (word.size() == 1 && ImageSize(word[0]) > 0) {
      UnfinishedWrite::Image image;
      image.kind = word[0];
      std::string hex;
      if (!(fields >> image.record >> hex) || !FromHex(hex, image.bytes) ||
          image.bytes.size() != ImageSize(image.kind) || image.record < 1) {
        return false;
      }
      mark.images.push_back(std::move(image));
    } else {
      return false;
    }
  }
  return ended;
}

std::string WriteFailureText(const std::string& name, int error) {
  if (error == platform::error::kDiskFull) return "the disk is full writing " + name;
  // A folder, FIFO, device or socket in the file's place is named as such.
  if (error == platform::error::kPathFileAccess || error == platform::error::kBadFileMode) {
    return platform::OpenFailureText(name, error) + " and cannot be written";
  }
  return name + " cannot be written (" + platform::ErrorDescription(error) + ")";
}

std::string UnfinishedWriteName() { return CompanyFileName(kUnfinishedWriteStem); }

Status WriteUnfinishedWrite(const std::string& name, const UnfinishedWrite& mark, bool sync) {
  if (const int failure = platform::ReplaceWholeFile(name, EncodeUnfinishedWrite(mark), sync)) {
    return Status::Error(name + " cannot be written (" + platform::ErrorDescription(failure) + ")", failure);
  }
  return Status::Ok();
}

bool WriteCommitted(const UnfinishedWrite& mark, long long logLength, int transactionRecords) {
  return logLength >= mark.logAfter && transactionRecords >= mark.transactionsAfter;
}

std::string RowsInBooksText(const std::string& source, int rows) {
  if (rows <= 0) return "no row of " + source + " is in the books";
  if (rows == 1) return "row 1 of " + source + " is in the books";
  return "rows 1 to " + std::to_string(rows) + " of " + source + " are in the books";
}

Status RefuseUnfinishedWrite(bool shortText) {
  UnfinishedWrite mark;
  bool readable = false;
  if (!ReadMark(mark, readable)) return Status::Ok();
  if (shortText) return Status::Error(std::string("A posting was interrupted - ") + kRunCheckFirst);
  std::string text = "a write of the books was interrupted";
  if (readable && !mark.source.empty()) {
    // What the check will leave: the rows of the write-outs before, and
    // those of the interrupted one when it got past its commit point.
    const long long log = std::max(0LL, platform::FileSizeOf(CompanyFileName(kLogStem)));
    const long long tran = platform::FileSizeOf(CompanyFileName(kTranStem));
    const int records = tran < 0 ? 0 : static_cast<int>(tran / TranRecord::kSize);
    const bool committed = WriteCommitted(mark, log, records);
    text = "the posting of " + mark.source + " was interrupted (" +
           RowsInBooksText(mark.source, committed ? mark.rowsAfter : mark.rowsBefore) + " once checked)";
  }
  return Status::Error(text + " - " + kRunCheckFirst);
}

std::vector<std::string> SettleUnfinishedWrite(bool repair) {
  std::vector<std::string> report;
  UnfinishedWrite mark;
  bool readable = false;
  if (!ReadMark(mark, readable)) return report;
  if (!readable) {
    report.push_back("MARK OF AN INTERRUPTED POSTING UNREADABLE: CHECKING THE BOOKS");
    if (repair) (void)platform::DeleteFile(UnfinishedWriteName());
    return report;
  }
  SharedState& shared = Shared();
  const std::string logName = CompanyFileName(kLogStem);
  const long long log = std::max(0LL, platform::FileSizeOf(logName));
  const bool committed = WriteCommitted(mark, log, shared.tranRecordCount);
  const auto lines = [&](long long from, long long to) {
    std::string bytes;
    if (to <= from || platform::ReadWholeFile(logName, bytes, static_cast<std::size_t>(to)) != 0) return 0L;
    if (static_cast<long long>(bytes.size()) < from) return 0L;
    long count = 0;
    for (std::size_t at = static_cast<std::size_t>(from); at < bytes.size(); ++at) count += bytes[at] == '\n';
    return count + (bytes.back() != '\n' ? 1L : 0L);
  };
  if (committed) {
    report.push_back(std::string(repair ? "INTERRUPTED POSTING COMPLETED: " : "INTERRUPTED POSTING TO COMPLETE: ") +
                     std::to_string(lines(mark.logBefore, mark.logAfter)) + " AUDIT LOG LINES");
    if (repair) {
      int highestPage = 0;
      for (const UnfinishedWrite::Image& image : mark.images) {
        if (image.kind == 'P' && image.record > highestPage) highestPage = image.record;
      }
      if (highestPage >= shared.pageRecordLimit) {
        shared.pageRecordLimit = static_cast<std::int16_t>(std::min(highestPage + 1, 32767));
      }
      for (const UnfinishedWrite::Image& image : mark.images) {
        const auto* bytes = reinterpret_cast<const std::uint8_t*>(image.bytes.data());
        if (image.kind == 'T') {
          TranRecord record;
          Decode(bytes, record);
          PutTran(image.record, record);
        } else if (image.kind == 'P') {
          PageRecord record;
          Decode(bytes, record);
          PutPage(image.record, record);
        } else {
          NominalRecord record;
          Decode(bytes, record);
          PutNominal(image.record, record);
          if (image.record >= 1 && image.record <= kNominalCount) {
            shared.nominalTable[image.record].total = record.total;
            shared.nominalTable[image.record].vatTotal = record.vatTotal;
          }
        }
      }
      if (mark.countersChange) {
        shared.company.nextFreePage = static_cast<std::int16_t>(mark.nextFreePage);
        shared.company.nextFreeTransaction = static_cast<std::int16_t>(mark.nextFreeTransaction);
        PutCompany(shared.companyRecordNumber, shared.company);
      }
    }
  } else {
    // Nothing new is on a chain yet; the lines of its entries go.
    const long long lost = log > mark.logBefore ? lines(mark.logBefore, log) : 0;
    report.push_back(std::string(repair ? "INTERRUPTED POSTING TAKEN BACK: " : "INTERRUPTED POSTING TO TAKE BACK: ") +
                     std::to_string(lost) + " AUDIT LOG LINES OUT");
    if (repair && log > mark.logBefore) (void)platform::TruncateFile(logName, mark.logBefore);
  }
  if (!mark.source.empty()) {
    const int rows = committed ? mark.rowsAfter : mark.rowsBefore;
    report.push_back(rows <= 0   ? "NO ROW OF " + mark.source + " IS IN THE BOOKS"
                     : rows == 1 ? "ROW 1 OF " + mark.source + " IS IN THE BOOKS"
                                 : "ROWS 1 TO " + std::to_string(rows) + " OF " + mark.source + " ARE IN THE BOOKS");
  }
  if (repair) {
    for (const char* stem : {kTranStem, kPageStem, kNominalStem}) (void)platform::SyncFolder(CompanyFileName(stem));
    (void)platform::SyncFolder(ControlFileName());
    (void)platform::SyncFolder(logName);
    (void)platform::DeleteFile(UnfinishedWriteName());
  }
  return report;
}

}  // namespace cashbook
