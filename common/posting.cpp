#include "common/posting.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <utility>

#include "common/byte_order.h"
#include "common/data_files.h"
#include "common/year_end_guard.h"
#include "platform/files.h"

namespace cashbook {

namespace {

// Money arithmetic wraps like the 32-bit longs of the files instead of
// overflowing.
std::int32_t Add32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
std::int32_t Subtract32(std::int32_t a, std::int32_t b) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

std::string FiveDigits(int value) {
  std::string digits = std::to_string(value);
  while (digits.size() < 5) digits.insert(digits.begin(), '0');
  return digits.substr(digits.size() - 5);
}

bool ValidAccount(int account) { return account >= 1 && account <= kAccountCount; }
bool ValidChain(char chain) { return chain == 'R' || chain == 'P'; }
bool ValidNominal(int number) { return number >= 1 && number <= kNominalCount; }
bool ValidVatCode(int code) { return code >= 1 && code <= kVatCodeCount; }

bool PageIsOpen(const CompanyBook& book, int page) { return page >= 1 && page <= book.pageCount; }

int FreeTransactionRecords(const CompanyBook& book) { return kMaxTransactionRecords - TransactionCount(book); }

// A new transaction record at the end of the file.
int AllocateTransaction(CompanyBook& book, const TranRecord& record) {
  book.trans.push_back(record);
  const int number = static_cast<int>(book.trans.size()) - 1;
  book.company.nextFreeTransaction = static_cast<std::int16_t>(number + 1);
  return number;
}

// The record of a posting as it stands on a chain, links not yet set.
TranRecord EntryRecord(const Posting& posting, int pageNumber, char accountKind, char accountDigit) {
  TranRecord record;
  record.pageNumber = static_cast<std::int16_t>(pageNumber);
  record.chain = posting.chain;
  record.accountKind = accountKind;
  record.accountDigit = accountDigit;
  SetText(record.transactionNumber, "");
  record.date = posting.date;
  SetText(record.payee, posting.payee);
  record.gross = posting.gross;
  record.vat = posting.vat;
  SetText(record.reference, posting.reference);
  record.vatCode = static_cast<std::int16_t>(posting.vatCode);
  record.nominalAccount = static_cast<std::int16_t>(posting.nominalAccount);
  SetText(record.comment, posting.comment);
  record.presentation = posting.presentation;
  record.bankingGroup = ' ';
  return record;
}

// Hangs record `number` at the end of a chain of `page` and counts it in
// the page's tally, totals and dates.
void AppendToChain(CompanyBook& book, PageRecord& page, int number) {
  TranRecord& entry = book.trans[number];
  const bool firstOnPage = page.receiptTally == 0 && page.paymentTally == 0;
  std::int16_t* first = &page.firstReceipt;
  std::int16_t* last = &page.lastReceipt;
  std::int16_t* tally = &page.receiptTally;
  std::int32_t* total = &page.receiptsTotal;
  std::int32_t* vat = &page.receiptsVat;
  if (entry.chain == 'P') {
    first = &page.firstPayment;
    last = &page.lastPayment;
    tally = &page.paymentTally;
    total = &page.paymentsTotal;
    vat = &page.paymentsVat;
  }
  if (*tally == 0) {
    *first = static_cast<std::int16_t>(number);
    entry.previous = 0;
  } else {
    entry.previous = *last;
    book.trans[*last].next = static_cast<std::int16_t>(number);
  }
  entry.next = 0;
  *last = static_cast<std::int16_t>(number);
  *tally = static_cast<std::int16_t>(*tally + 1);
  *total = Add32(*total, entry.gross);
  *vat = Add32(*vat, entry.vat);
  if (firstOnPage) {
    page.earliestDate = entry.date;
    page.latestDate = entry.date;
  } else {
    if (entry.date < page.earliestDate) page.earliestDate = entry.date;
    if (entry.date > page.latestDate) page.latestDate = entry.date;
  }
}

// Opening and closing balances of every page of an account, from the
// account's opening balance along the page chain.
void RecomputeBalances(CompanyBook& book, int account) {
  std::int32_t balance = book.company.accounts[account - 1].openingBalance;
  int record = book.pageCount > 0 ? account : 0;
  for (int guard = 0; record > 0 && guard <= book.pageCount; ++guard) {
    PageRecord& page = book.pages[record];
    page.openingBalance = balance;
    page.closingBalance = Subtract32(Add32(page.openingBalance, page.receiptsTotal), page.paymentsTotal);
    balance = page.closingBalance;
    record = page.nextPage;
  }
}

void AddToNominal(CompanyBook& book, int nominal, std::int32_t gross, std::int32_t vat) {
  if (!ValidNominal(nominal)) return;
  book.nominals[nominal].total = Add32(book.nominals[nominal].total, gross);
  book.nominals[nominal].vatTotal = Add32(book.nominals[nominal].vatTotal, vat);
}

// Posts one entry on a page chain without checks; returns its record.
int PostOnPage(CompanyBook& book, int page, const Posting& posting, char bankingGroup) {
  const int pageRecord = PageRecordNumber(page, posting.account);
  TranRecord record = EntryRecord(posting, page, AccountKind(posting.account), AccountDigit(posting.account));
  record.bankingGroup = bankingGroup;
  const int number = AllocateTransaction(book, record);
  SetText(book.trans[number].transactionNumber, FiveDigits(number));
  AppendToChain(book, book.pages[pageRecord], number);
  return number;
}

bool PostingAllowed(const CompanyBook& book, int page, const Posting& posting) {
  return PageIsOpen(book, page) && ValidAccount(posting.account) && ValidChain(posting.chain) &&
         ValidVatCode(posting.vatCode);
}

}  // namespace

// ---------------------------------------------------------------------------
// Setting up a company.

void StartCompanyBook(CompanyBook& book, const std::string& companyCode, const std::string& companyName) {
  book = CompanyBook{};
  book.companyCode = companyCode;
  SetText(book.company.name, companyName);
  for (AccountEntry& entry : book.company.accounts) {
    SetText(entry.name, "");
    entry.nominalSearch = 'Y';
    entry.searchRange = 'A';
    entry.firstPage = 1;
    entry.lastPage = 1;
  }
  book.company.nextFreePage = 1;
  book.company.nextFreeTransaction = 1;
  book.company.vatReportSelection = 1;
  SetText(book.company.companyCode, companyCode);
  book.pages.resize(1);
  book.trans.resize(1);
  for (int account = 1; account <= kBankAccountCount; ++account) {
    PageRecord& up = book.unpresented[account];
    up.pageNumber = -1;
    up.accountKind = AccountKind(account);
    up.accountDigit = AccountDigit(account);
  }
}

void SetAccount(CompanyBook& book, int account, const std::string& name, std::int32_t openingBalance) {
  if (!ValidAccount(account)) return;
  SetText(book.company.accounts[account - 1].name, name);
  book.company.accounts[account - 1].openingBalance = openingBalance;
  RecomputeBalances(book, account);
}

bool SetNominal(CompanyBook& book, int number, const std::string& code, const std::string& group,
                const std::string& name, int vatCode, char fixedAccount) {
  if (!ValidNominal(number)) return false;
  NominalRecord& record = book.nominals[number];
  const std::int32_t total = record.total;
  const std::int32_t vatTotal = record.vatTotal;
  record = NominalRecord{};
  SetText(record.code, code);
  SetText(record.group, group);
  SetText(record.name, name);
  record.vatCode = static_cast<std::int16_t>(vatCode);
  record.total = total;
  record.vatTotal = vatTotal;
  record.fixedAccount = fixedAccount;
  record.printIfZero = 'N';
  return true;
}

bool SetVatRate(CompanyBook& book, int code, const std::string& shortCode, int rate, const std::string& name) {
  if (!ValidVatCode(code)) return false;
  VatRateRecord& record = book.vatRates[code];
  record = VatRateRecord{};
  SetText(record.shortCode, shortCode);
  record.rate = static_cast<std::int16_t>(rate);
  SetText(record.name, name);
  return true;
}

bool SetVatSelection(CompanyBook& book, int selection, int startPage, int finishPage) {
  if (selection < 1 || selection > kVatSelectionCount) return false;
  book.vatSelections[selection].startPage = static_cast<std::int16_t>(startPage);
  book.vatSelections[selection].finishPage = static_cast<std::int16_t>(finishPage);
  book.writeVatControlFile = true;
  return true;
}

std::int32_t VatInGross(std::int32_t gross, int rate) {
  const std::int64_t divisor = 10000 + static_cast<std::int64_t>(rate);
  if (divisor <= 0) return 0;
  const std::int64_t magnitude = gross < 0 ? -static_cast<std::int64_t>(gross) : gross;
  const std::int64_t vat = (2 * magnitude * rate + divisor) / (2 * divisor);
  return static_cast<std::int32_t>(gross < 0 ? -vat : vat);
}

// ---------------------------------------------------------------------------
// Pages and entries.

int OpenNewPage(CompanyBook& book) {
  const int page = book.pageCount + 1;
  if (PageRecordNumber(page, kAccountCount) > kMaxPageRecords) return 0;
  for (int account = 1; account <= kAccountCount; ++account) {
    PageRecord record;
    record.pageNumber = static_cast<std::int16_t>(page);
    record.accountKind = AccountKind(account);
    record.accountDigit = AccountDigit(account);
    if (page > 1) {
      const int previous = PageRecordNumber(page - 1, account);
      record.previousPage = static_cast<std::int16_t>(previous);
      book.pages[previous].nextPage = static_cast<std::int16_t>(PageRecordNumber(page, account));
      record.openingBalance = book.pages[previous].closingBalance;
    } else {
      record.openingBalance = book.company.accounts[account - 1].openingBalance;
    }
    record.closingBalance = record.openingBalance;
    book.pages.push_back(record);
  }
  book.pageCount = page;
  book.company.nextFreePage = static_cast<std::int16_t>(book.pages.size());
  return page;
}

int PostEntry(CompanyBook& book, int page, const Posting& posting) {
  if (!PostingAllowed(book, page, posting) || !ValidNominal(posting.nominalAccount)) return 0;
  if (FreeTransactionRecords(book) < 1) return 0;
  const int number = PostOnPage(book, page, posting, ' ');
  AddToNominal(book, posting.nominalAccount, posting.gross, posting.vat);
  RecomputeBalances(book, posting.account);
  return number;
}

TranRecord AnalysisRecord(const TranRecord& head, const AnalysisLine* line, int number, int index, int used) {
  TranRecord record;
  record.pageNumber = head.pageNumber;
  record.chain = head.chain;
  record.accountKind = head.accountKind;
  record.accountDigit = head.accountDigit;
  record.transactionNumber = head.transactionNumber;
  record.date = head.date;
  SetText(record.payee, "");
  SetText(record.reference, "");
  SetText(record.comment, "");
  record.presentation = ' ';
  record.bankingGroup = ' ';
  if (line != nullptr) {
    record.payee = head.payee;
    record.reference = head.reference;
    SetText(record.comment, line->comment);
    record.gross = line->gross;
    record.vat = line->vat;
    record.vatCode = static_cast<std::int16_t>(line->vatCode);
    record.nominalAccount = static_cast<std::int16_t>(line->nominalAccount);
    record.previous = static_cast<std::int16_t>(index == 0 ? 0 : number - 1);
    record.next = static_cast<std::int16_t>(index + 1 < used ? number + 1 : 0);
  }
  return record;
}

int PostSplit(CompanyBook& book, int page, const Posting& head, const std::vector<AnalysisLine>& lines) {
  if (!PostingAllowed(book, page, head)) return 0;
  if (lines.empty() || lines.size() > static_cast<std::size_t>(kAnalysisBlock)) return 0;
  for (const AnalysisLine& line : lines) {
    if (!ValidNominal(line.nominalAccount) || !ValidVatCode(line.vatCode)) return 0;
  }
  if (FreeTransactionRecords(book) < 1 + kAnalysisBlock) return 0;

  Posting whole = head;
  whole.gross = 0;
  whole.vat = 0;
  for (const AnalysisLine& line : lines) {
    whole.gross = Add32(whole.gross, line.gross);
    whole.vat = Add32(whole.vat, line.vat);
  }
  whole.nominalAccount = -1;
  const int number = PostOnPage(book, page, whole, ' ');
  TranRecord& headRecord = book.trans[number];
  headRecord.analysisLink = static_cast<std::int16_t>(number + 1);
  const TranRecord identity = headRecord;

  const int used = static_cast<int>(lines.size());
  for (int index = 0; index < kAnalysisBlock; ++index) {
    const int lineNumber = number + 1 + index;
    const AnalysisLine* source = index < used ? &lines[static_cast<std::size_t>(index)] : nullptr;
    TranRecord line = AnalysisRecord(identity, source, lineNumber, index, used);
    if (source != nullptr) AddToNominal(book, source->nominalAccount, source->gross, source->vat);
    AllocateTransaction(book, line);
  }
  RecomputeBalances(book, head.account);
  return number;
}

int PostBankingGroup(CompanyBook& book, int page, const std::vector<Posting>& members) {
  if (members.size() < 2) return 0;
  const int account = members.front().account;
  if (account < 1 || account > kBankAccountCount) return 0;
  for (const Posting& member : members) {
    if (member.account != account || member.chain != 'R') return 0;
    if (!PostingAllowed(book, page, member) || !ValidNominal(member.nominalAccount)) return 0;
  }
  if (FreeTransactionRecords(book) < static_cast<int>(members.size())) return 0;
  const char status = members.front().presentation;
  int first = 0;
  for (std::size_t index = 0; index < members.size(); ++index) {
    const char mark = index == 0 ? 'B' : (index + 1 == members.size() ? 'E' : ' ');
    Posting member = members[index];
    member.presentation = status;
    const int number = PostOnPage(book, page, member, mark);
    AddToNominal(book, member.nominalAccount, member.gross, member.vat);
    if (index == 0) first = number;
  }
  RecomputeBalances(book, account);
  return first;
}

bool SetPresentation(CompanyBook& book, int record, char status) {
  if (record < 1 || record > TransactionCount(book)) return false;
  if (book.trans[record].bankingGroup != 'B') {
    book.trans[record].presentation = status;
    return true;
  }
  int member = record;
  for (int guard = 0; member > 0 && guard <= TransactionCount(book); ++guard) {
    TranRecord& entry = book.trans[member];
    entry.presentation = status;
    if (member != record && entry.bankingGroup == 'E') break;
    member = entry.next;
  }
  return true;
}

int AddUnpresentedItem(CompanyBook& book, int bankAccount, const Posting& posting) {
  if (bankAccount < 1 || bankAccount > kBankAccountCount || !ValidChain(posting.chain)) return 0;
  if (FreeTransactionRecords(book) < 1) return 0;
  TranRecord record = EntryRecord(posting, -1, AccountKind(bankAccount), AccountDigit(bankAccount));
  const int number = AllocateTransaction(book, record);
  SetText(book.trans[number].transactionNumber, FiveDigits(number));
  PageRecord& up = book.unpresented[bankAccount];
  AppendToChain(book, up, number);
  up.openingBalance = 0;
  up.closingBalance = Subtract32(up.receiptsTotal, up.paymentsTotal);
  book.writeUnpresentedFile = true;
  return number;
}

int TransactionCount(const CompanyBook& book) {
  return book.trans.empty() ? 0 : static_cast<int>(book.trans.size()) - 1;
}

// ---------------------------------------------------------------------------
// Writing and reading the files.

namespace {

template <typename Record>
std::string EncodeRecords(const Record* first, std::size_t count) {
  std::string bytes(count * Record::kSize, '\0');
  for (std::size_t index = 0; index < count; ++index) {
    Encode(first[index], reinterpret_cast<std::uint8_t*>(bytes.data()) + index * Record::kSize);
  }
  return bytes;
}

// Through the platform's files, so that a FIFO or folder in a file's
// place is refused at once and fault injection sees every step.
Status WriteWholeFile(const std::string& path, const std::string& bytes) {
  const int number = platform::FreeFileNumber();
  if (number > platform::kMaxFileNumber) return Status::Error("cannot write " + path + ": too many files open");
  int failure = platform::OpenFile(number, path, platform::FileMode::Output, 0);
  if (failure == 0) {
    failure = platform::WriteBytes(number, bytes);
    const int closed = platform::CloseFile(number);
    if (failure == 0) failure = closed;
  }
  if (failure != 0) return Status::Error("cannot write " + platform::OpenFailureText(path, failure), failure);
  return Status::Ok();
}

// The whole of a data file.  A missing file is reported with the code
// kFileNotFound, which the reader may take for an empty or absent file;
// anything but a regular file is an error naming it.
constexpr std::size_t kLargestDataFile = 64u << 20;
Status ReadWholeFile(const std::string& path, std::string& bytes) {
  bytes.clear();
  return platform::ReadFileText(path, kLargestDataFile, bytes);
}

bool Missing(const Status& status) {
  return status.code() == platform::error::kFileNotFound || status.code() == platform::error::kPathNotFound;
}

// Decodes records 1 onward of a file image into slots 1 onward; a short
// last record reads as if padded with NUL bytes.
template <typename Record>
std::vector<Record> DecodeRecords(const std::string& bytes) {
  const std::size_t count = (bytes.size() + Record::kSize - 1) / Record::kSize;
  std::vector<Record> records(count + 1);
  for (std::size_t index = 0; index < count; ++index) {
    RecordBytes<Record> image{};
    const std::size_t start = index * Record::kSize;
    const std::size_t length = std::min<std::size_t>(Record::kSize, bytes.size() - start);
    std::memcpy(image.data(), bytes.data() + start, length);
    Decode(image.data(), records[index + 1]);
  }
  return records;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// Removes a data file the book does not have; one that is not there is
// no failure.
Status RemoveDataFile(const std::string& path) {
  const int failure = platform::DeleteFile(path);
  if (failure == 0 || failure == platform::error::kFileNotFound) return Status::Ok();
  return Status::Error("cannot remove " + path + ": " + platform::ErrorDescription(failure), failure);
}

}  // namespace

Status WriteCompanyFiles(const std::string& dataDirectoryPath, const CompanyBook& book) {
  const std::string& code = book.companyCode;
  auto path = [&](const char* stem) { return JoinPath(dataDirectoryPath, std::string(stem) + code); };
  const std::size_t tranCount = book.trans.empty() ? 0 : book.trans.size() - 1;
  const std::size_t pageCount = book.pages.empty() ? 0 : book.pages.size() - 1;
  const std::pair<const char*, std::string> files[] = {
      {kTranStem, EncodeRecords(book.trans.data() + 1, tranCount)},
      {kPageStem, EncodeRecords(book.pages.data() + 1, pageCount)},
      {kNominalStem, EncodeRecords(book.nominals.data() + 1, kNominalCount)},
      {kVatRateStem, EncodeRecords(book.vatRates.data() + 1, kVatCodeCount)},
  };
  for (const auto& [stem, bytes] : files) {
    if (Status written = WriteWholeFile(path(stem), bytes); !written) return written;
  }
  // Files the book does not have are removed, so that writing over an old
  // installation gives the same files as writing a new one.
  if (book.writeUnpresentedFile) {
    if (Status written =
            WriteWholeFile(path(kUnpresentedStem), EncodeRecords(book.unpresented.data() + 1, kBankAccountCount));
        !written) {
      return written;
    }
  } else if (Status removed = RemoveDataFile(path(kUnpresentedStem)); !removed) {
    return removed;
  }
  if (book.writeVatControlFile) {
    if (Status written =
            WriteWholeFile(path(kVatControlStem), EncodeRecords(book.vatSelections.data() + 1, kVatSelectionCount));
        !written) {
      return written;
    }
  } else if (Status removed = RemoveDataFile(path(kVatControlStem)); !removed) {
    return removed;
  }
  return RemoveDataFile(path(kYearEndWorkStem));
}

Status WriteControlFile(const std::string& path, const std::vector<CompanyRecord>& companies) {
  ControlHeader header;
  header.nextFreeRecord = static_cast<std::int16_t>(2 + companies.size());
  std::string bytes = EncodeRecords(&header, 1);
  bytes += EncodeRecords(companies.data(), companies.size());
  return WriteWholeFile(path, bytes);
}

Status WriteInstallation(const std::string& dir, const std::vector<CompanyBook>& books) {
  const std::string dataPath = JoinPath(dir, "DATA");
  if (const int failure = platform::MakeFolders(dataPath)) {
    return Status::Error("cannot create " + dataPath + ": " + platform::ErrorDescription(failure), failure);
  }
  std::vector<CompanyRecord> companies;
  std::set<std::string> codes;
  for (const CompanyBook& book : books) {
    if (Status paths = ValidateCompanyPaths("DATA/", book.companyCode); !paths) return paths;
    if (!codes.insert(book.companyCode).second) {
      return Status::Error("company code " + book.companyCode + " is used twice");
    }
    if (Status written = WriteCompanyFiles(dataPath, book); !written) return written;
    companies.push_back(book.company);
  }
  return WriteControlFile(JoinPath(dir, kControlStem), companies);
}

namespace {

// The data files of a company in the folder `dataPath` into `book`; a
// file that cannot be read counts as empty.
Status ReadCompanyFiles(const std::string& dataPath, const std::string& companyCode, CompanyBook& book) {
  auto path = [&](const char* stem) { return JoinPath(dataPath, std::string(stem) + companyCode); };
  // A missing file reads as empty (or, for UP and VATCONT, as absent);
  // anything else that cannot be read stops the reading with its name.
  std::string bytes;
  bool present = false;
  auto read = [&](const char* stem) {
    const Status status = ReadWholeFile(path(stem), bytes);
    present = status.ok();
    return status.ok() || Missing(status) ? Status::Ok() : status;
  };
  if (Status status = read(kTranStem); !status) return status;
  book.trans = DecodeRecords<TranRecord>(bytes);
  if (Status status = read(kPageStem); !status) return status;
  book.pages = DecodeRecords<PageRecord>(bytes);
  book.pageCount = static_cast<int>(book.pages.size() - 1) / kAccountCount;
  if (Status status = read(kNominalStem); !status) return status;
  const std::vector<NominalRecord> nominals = DecodeRecords<NominalRecord>(bytes);
  for (std::size_t n = 1; n < nominals.size() && n <= static_cast<std::size_t>(kNominalCount); ++n) {
    book.nominals[n] = nominals[n];
  }
  if (Status status = read(kVatRateStem); !status) return status;
  const std::vector<VatRateRecord> rates = DecodeRecords<VatRateRecord>(bytes);
  for (std::size_t c = 1; c < rates.size() && c <= static_cast<std::size_t>(kVatCodeCount); ++c) {
    book.vatRates[c] = rates[c];
  }
  if (Status status = read(kUnpresentedStem); !status) return status;
  if (present) {
    book.writeUnpresentedFile = true;
    const std::vector<PageRecord> up = DecodeRecords<PageRecord>(bytes);
    for (std::size_t a = 1; a < up.size() && a <= static_cast<std::size_t>(kBankAccountCount); ++a) {
      book.unpresented[a] = up[a];
    }
  }
  if (Status status = read(kVatControlStem); !status) return status;
  if (present) {
    book.writeVatControlFile = true;
    const std::vector<VatControlRecord> selections = DecodeRecords<VatControlRecord>(bytes);
    for (std::size_t s = 1; s < selections.size() && s <= static_cast<std::size_t>(kVatSelectionCount); ++s) {
      book.vatSelections[s] = selections[s];
    }
  }
  return Status::Ok();
}

}  // namespace

Status ReadCompanyBook(const std::string& dir, const std::string& companyCode, CompanyBook& book,
                       int& companyRecordNumber) {
  std::string control;
  if (const Status read = ReadWholeFile(JoinPath(dir, kControlStem), control); !read) {
    return Missing(read) ? Status::Error("cannot read " + JoinPath(dir, kControlStem), read.code()) : read;
  }
  const std::vector<CompanyRecord> records = DecodeRecords<CompanyRecord>(control);
  ControlHeader header;
  if (records.size() > 1) {
    RecordBytes<ControlHeader> image{};
    std::memcpy(image.data(), control.data(), std::min<std::size_t>(control.size(), ControlHeader::kSize));
    Decode(image.data(), header);
  }
  companyRecordNumber = 0;
  for (int number = 2; number < header.nextFreeRecord && number < static_cast<int>(records.size()); ++number) {
    if (TextOf(records[number].companyCode) == companyCode) {
      companyRecordNumber = number;
      break;
    }
  }
  if (companyRecordNumber == 0) {
    return Status::Error("company " + companyCode + " is not in " + JoinPath(dir, kControlStem));
  }

  book = CompanyBook{};
  book.companyCode = companyCode;
  book.company = records[companyRecordNumber];
  return ReadCompanyFiles(JoinPath(dir, "DATA"), companyCode, book);
}

Status ReadBackupBook(const std::string& folder, const std::string& companyCode, CompanyBook& book) {
  std::string control;
  const std::string recordName = JoinPath(folder, kBackupControlRecord);
  if (const Status read = ReadWholeFile(recordName, control); !read || control.size() != CompanyRecord::kSize) {
    return Status::Error("cannot read " + recordName);
  }
  book = CompanyBook{};
  book.companyCode = companyCode;
  book.company = DecodeRecords<CompanyRecord>(control)[1];
  return ReadCompanyFiles(folder, companyCode, book);
}


// ---------------------------------------------------------------------------
// Verification.

namespace {

struct Verifier {
  const CompanyBook& book;
  std::vector<std::string> faults;
  std::vector<int> useCount;  // how often each transaction record is reached
  std::array<std::int64_t, kNominalCount + 1> nominalTotals{};
  std::array<std::int64_t, kNominalCount + 1> nominalVat{};

  void Fault(const std::string& text) { faults.push_back(text); }

  static std::string Where(int pageRecord, char chain) {
    return "page record " + std::to_string(pageRecord) + (chain == 'R' ? " receipts" : " payments");
  }

  // Walks one chain of a page (or of an unpresented-items record) and
  // compares what it finds with the page's markers, tally and totals.
  void WalkChain(const PageRecord& page, int pageRecord, int expectedPage, char chain, bool carried,
                 std::int32_t& earliest, std::int32_t& latest, bool& anyEntry) {
    const std::string where = Where(pageRecord, chain);
    const int first = chain == 'R' ? page.firstReceipt : page.firstPayment;
    const int last = chain == 'R' ? page.lastReceipt : page.lastPayment;
    const int tally = chain == 'R' ? page.receiptTally : page.paymentTally;
    const std::int32_t total = chain == 'R' ? page.receiptsTotal : page.paymentsTotal;
    const std::int32_t vat = chain == 'R' ? page.receiptsVat : page.paymentsVat;
    const int count = TransactionCount(book);
    std::int32_t sum = 0;
    std::int32_t vatSum = 0;
    int found = 0;
    int previous = 0;
    bool inGroup = false;
    int current = first;
    while (current != 0) {
      if (current < 1 || current > count) {
        Fault(where + ": link to record " + std::to_string(current) + " outside the file");
        break;
      }
      if (++useCount[current] > 1) {
        Fault(where + ": record " + std::to_string(current) + " reached twice");
        break;
      }
      const TranRecord& entry = book.trans[current];
      ++found;
      const std::string at = where + " record " + std::to_string(current);
      if (entry.pageNumber != expectedPage) Fault(at + ": page number " + std::to_string(entry.pageNumber));
      if (entry.chain != chain) Fault(at + ": chain letter");
      if (entry.accountKind != page.accountKind || entry.accountDigit != page.accountDigit) Fault(at + ": account");
      if (entry.previous != previous) Fault(at + ": previous link " + std::to_string(entry.previous));
      if (entry.presentation != ' ' && entry.presentation != 'X' && entry.presentation != 'Y' &&
          entry.presentation != 'M') {
        Fault(at + ": presentation status");
      }
      // Banking groups: 'B' opens, 'E' closes, members only on bank receipts.
      if (entry.bankingGroup == 'B') {
        if (inGroup) Fault(at + ": group opened inside a group");
        if (chain != 'R' || page.accountKind != 'B') Fault(at + ": group outside bank receipts");
        inGroup = true;
      } else if (entry.bankingGroup == 'E') {
        if (!inGroup) Fault(at + ": group closed without a 'B' member");
        inGroup = false;
      } else if (entry.bankingGroup != ' ') {
        Fault(at + ": banking group mark");
      }
      sum = Add32(sum, entry.gross);
      vatSum = Add32(vatSum, entry.vat);
      if (!anyEntry) {
        earliest = entry.date;
        latest = entry.date;
        anyEntry = true;
      } else {
        if (entry.date < earliest) earliest = entry.date;
        if (entry.date > latest) latest = entry.date;
      }
      if (entry.analysisLink > 0) {
        CheckSplit(entry, at, carried);
      } else if (entry.analysisLink < 0) {
        Fault(at + ": negative analysis link");
      } else if (!carried) {
        if (!ValidNominal(entry.nominalAccount)) {
          Fault(at + ": nominal account " + std::to_string(entry.nominalAccount));
        } else {
          if (!InUse(book.nominals[entry.nominalAccount])) Fault(at + ": nominal account not in use");
          nominalTotals[entry.nominalAccount] += entry.gross;
          nominalVat[entry.nominalAccount] += entry.vat;
        }
      }
      previous = current;
      current = entry.next;
    }
    if (inGroup) Fault(where + ": group not closed by an 'E' member");
    if (found != tally) Fault(where + ": tally " + std::to_string(tally) + ", found " + std::to_string(found));
    if (previous != last) Fault(where + ": last marker " + std::to_string(last));
    if (sum != total) Fault(where + ": total");
    if (vatSum != vat) Fault(where + ": VAT");
  }

  void CheckSplit(const TranRecord& head, const std::string& at, bool carried) {
    const int count = TransactionCount(book);
    const int start = head.analysisLink;
    // A head carried forward by the year end takes the carried-item
    // account (498 "BIT" / 499 "UNP") as every carried entry does.
    if (head.nominalAccount != -1 && !carried) {
      Fault(at + ": split head with nominal account " + std::to_string(head.nominalAccount));
    }
    if (start + kAnalysisBlock - 1 > count) {
      Fault(at + ": analysis block beyond the file");
      return;
    }
    for (int line = start; line < start + kAnalysisBlock; ++line) {
      if (++useCount[line] > 1) Fault(at + ": analysis record " + std::to_string(line) + " used twice");
    }
    std::int32_t sum = 0;
    std::int32_t vatSum = 0;
    int line = start;
    int steps = 0;
    while (line != 0) {
      if (line < start || line >= start + kAnalysisBlock || ++steps > kAnalysisBlock) {
        Fault(at + ": analysis line " + std::to_string(line) + " outside the block of six");
        break;
      }
      const TranRecord& analysis = book.trans[line];
      sum = Add32(sum, analysis.gross);
      vatSum = Add32(vatSum, analysis.vat);
      if (!carried) {
        if (!ValidNominal(analysis.nominalAccount)) {
          Fault(at + ": analysis line nominal account " + std::to_string(analysis.nominalAccount));
        } else {
          nominalTotals[analysis.nominalAccount] += analysis.gross;
          nominalVat[analysis.nominalAccount] += analysis.vat;
        }
      }
      line = analysis.next;
    }
    if (sum != head.gross || vatSum != head.vat) Fault(at + ": split head does not equal its analysis lines");
  }

  void CheckPage(const PageRecord& page, int pageRecord, int expectedPage, bool carried) {
    std::int32_t earliest = 0;
    std::int32_t latest = 0;
    bool anyEntry = false;
    if (page.firstReceipt != 0 || page.receiptTally != 0) {
      WalkChain(page, pageRecord, expectedPage, 'R', carried, earliest, latest, anyEntry);
    }
    if (page.firstPayment != 0 || page.paymentTally != 0) {
      WalkChain(page, pageRecord, expectedPage, 'P', carried, earliest, latest, anyEntry);
    }
    if (page.earliestDate != earliest || page.latestDate != latest) {
      Fault("page record " + std::to_string(pageRecord) + ": dates");
    }
    const std::int32_t closing = Subtract32(Add32(page.openingBalance, page.receiptsTotal), page.paymentsTotal);
    if (page.closingBalance != closing) Fault("page record " + std::to_string(pageRecord) + ": closing balance");
  }

  void Run() {
    const int count = TransactionCount(book);
    useCount.assign(count + 1, 0);
    // A full file of 32767 records has the next free number 32768, which the
    // 16-bit field holds as -32768: compare as unsigned.
    if (static_cast<std::uint16_t>(book.company.nextFreeTransaction) != count + 1) {
      Fault("company record: next free transaction record");
    }
    const int pageRecords = book.pages.empty() ? 0 : static_cast<int>(book.pages.size()) - 1;
    if (book.company.nextFreePage != pageRecords + 1) Fault("company record: next free page record");
    if (pageRecords % kAccountCount != 0) Fault("page file: not a whole number of pages in all ten accounts");
    if (TrimRight(TextOf(book.company.companyCode)) != book.companyCode) Fault("company record: company code");

    if (book.writeUnpresentedFile) {
      for (int account = 1; account <= kBankAccountCount; ++account) {
        const PageRecord& up = book.unpresented[account];
        const std::string where = "unpresented record " + std::to_string(account);
        if (up.pageNumber != -1 || up.accountKind != 'B' || up.accountDigit != AccountDigit(account)) {
          Fault(where + ": identity");
        }
        if (up.nextPage != 0) Fault(where + ": next page link");
        CheckPage(up, -account, -1, true);
      }
    }

    for (int account = 1; account <= kAccountCount && pageRecords >= kAccountCount; ++account) {
      std::int32_t balance = book.company.accounts[account - 1].openingBalance;
      int record = account;
      int previousRecord = 0;
      int pageNumber = 1;
      for (; record != 0; ++pageNumber) {
        const std::string where = "page record " + std::to_string(record);
        if (record < 1 || record > pageRecords || pageNumber > pageRecords) {
          Fault(where + ": outside the page file");
          break;
        }
        const PageRecord& page = book.pages[record];
        if (record != PageRecordNumber(pageNumber, account)) Fault(where + ": not page record 10 * (p - 1) + a");
        if (page.pageNumber != pageNumber) Fault(where + ": page number");
        if (page.accountKind != AccountKind(account) || page.accountDigit != AccountDigit(account)) {
          Fault(where + ": account");
        }
        if (page.previousPage != previousRecord) Fault(where + ": previous page link");
        if (page.openingBalance != balance) Fault(where + ": opening balance");
        CheckPage(page, record, pageNumber, false);
        balance = page.closingBalance;
        previousRecord = record;
        record = page.nextPage;
      }
      if (pageNumber - 1 != pageRecords / kAccountCount) Fault("account " + std::to_string(account) + ": pages");
    }

    for (int number = 1; number <= count; ++number) {
      if (useCount[number] == 0) Fault("record " + std::to_string(number) + " is on no chain and in no split");
    }
    for (int n = 1; n <= kNominalCount; ++n) {
      if (book.nominals[n].total != static_cast<std::int32_t>(nominalTotals[n]) ||
          book.nominals[n].vatTotal != static_cast<std::int32_t>(nominalVat[n])) {
        Fault("nominal account " + std::to_string(n) + ": totals");
      }
    }
  }
};

}  // namespace

std::vector<std::string> VerifyCompanyBook(const CompanyBook& book) {
  Verifier verifier{book, {}, {}, {}, {}};
  verifier.Run();
  return verifier.faults;
}

}  // namespace cashbook
