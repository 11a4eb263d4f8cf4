/*
 * Turns a typed or copied chart and a company's details into a checked company, makes its data
 * files and lists it in the installation's control file. A chart, whether parsed from text or read
 * out of another company's nominal file, becomes a sorted list of accounts; the suggestion and
 * transfer helpers pick accounts from that list. Adding a company then runs under the setup lock:
 * the details are checked, the books are built in memory, the files are written in a staging
 * folder and moved into DATA, and the control file is extended last. The control file is read
 * afresh by each function that needs it, so no copy is kept between calls. Reading or rewriting
 * one company's record goes through the same reader and range check.
 */
#include "common/company_setup.h"

#include <algorithm>
#include <filesystem>
#include <set>
#include <sstream>

#include "common/company_details.h"
#include "common/company_files.h"
#include "common/company_lock.h"
#include "common/company_removal.h"
#include "common/data_files.h"
#include "common/installation.h"
#include "common/mtd_connection.h"
#include "common/menu_state.h"
#include "common/unfinished_write.h"
#include "common/vat_codes.h"
#include "common/year_end_guard.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "toolkit/text.h"

namespace cashbook {
namespace {

namespace fs = std::filesystem;

// Size of every record of the control file. Records count from 1: the header is record 1 and the
// companies start at record 2, so record 3 begins at byte 2 * 512 = 1024.
constexpr int kRecord = 512;
constexpr std::size_t kLargestControlFile = 32768u * 512u;
// The limit of 1 MiB holds for chart text and for a company's nominal file, since both are read by
// ReadChartText.
constexpr std::size_t kLargestChartFile = 1u << 20;
// These widths count bytes, which are characters here because the texts are in code page 437. The
// refusal messages spell the numbers out, so a changed width needs its message changed too.
constexpr std::size_t kNominalNameWidth = 25;
constexpr std::size_t kCompanyNameWidth = 30;
constexpr std::size_t kAccountNameWidth = 20;

std::string Join(const std::string& home, const std::string& name) {
  // For the current folder the bare name is returned, so the paths used and shown in messages have
  // no "./" in front.
  if (home.empty() || home == ".") return name;
  return (fs::path(home) / name).string();
}

// An empty group is not a receipts group. Accounts without a group therefore count as usable for
// payments wherever this test is negated.
bool ReceiptsGroup(const std::string& group) { return group == "TI" || group == "OI" || group == "OR"; }
bool KnownGroup(const std::string& group) {
  return group.empty() || group == "TI" || group == "OI" || group == "OR" || group == "TP" || group == "EX" ||
         group == "OP";
}

// Takes plain digits, without a sign or spaces. The limit of six digits keeps std::stoi far from
// overflow (999999 at most), and `value` is left alone when the answer is false.
bool WholeNumber(const std::string& text, int& value) {
  if (text.empty() || text.size() > 6) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  value = std::stoi(text);
  return true;
}

// The whole control file (header and company records) of `home`, read
// through the platform: a FIFO, folder or device in its place is refused
// at once with its name, never waited on.
Status ReadControl(const std::string& home, std::string& bytes) {
  const std::string path = Join(home, kControlStem);
  if (const Status read = platform::ReadFileText(path, kLargestControlFile, bytes); !read) {
    if (read.code() == platform::error::kFileNotFound) {
      return Status::Error("There is no control file in " + (home.empty() ? "." : home));
    }
    return Status::Error("Cannot read the control file: " + read.text(), read.code());
  }
  // Decode reads a whole header from the pointer it is given, so a shorter file must be refused
  // before it. CompanyCount and HeaderBytes rely on this check as well.
  if (bytes.size() < static_cast<std::size_t>(kRecord)) return Status::Error("The control file has no header record");
  ControlHeader header;
  Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()), header);
  // The file's length is held against the header's count here, so a control file that fails the
  // comparison is refused for reading and for changing alike.
  if (const std::string fault = ControlFileCountFault(bytes.size(), header.nextFreeRecord); !fault.empty()) {
    return Status::Error(fault);
  }
  return Status::Ok();
}

// A chart file or nominal file as text, through the platform.
Status ReadChartText(const std::string& path, std::string& text) {
  return platform::ReadFileText(path, kLargestChartFile, text);
}

// The header holds the number of the record after the last company, so 5 means records 2, 3 and 4:
// three companies. The length gives a second figure (2048 bytes are four records, less the header:
// three), and the smaller one is used so that CompanyAt stays inside the bytes read.
int CompanyCount(const std::string& control) {
  ControlHeader header;
  Decode(reinterpret_cast<const std::uint8_t*>(control.data()), header);
  const int fromHeader = std::max(0, header.nextFreeRecord - 2);
  const int present = static_cast<int>(control.size() / kRecord) - 1;
  return std::min(fromHeader, present);
}

// `record` counts from 1 with the header as record 1, and is not checked here. Callers must keep
// it from 2 to 1 + CompanyCount, or the decoding runs over the header or past the end.
CompanyRecord CompanyAt(const std::string& control, int record) {
  CompanyRecord company;
  Decode(reinterpret_cast<const std::uint8_t*>(control.data()) + static_cast<std::size_t>(record - 1) * kRecord,
         company);
  return company;
}

// Writes `bytes` at `offset` of a file and flushes it to the disk.
Status WriteAt(const std::string& path, std::size_t offset, const std::string& bytes) {
  if (const int failure = platform::WriteFileRange(path, offset, bytes)) {
    return Status::Error("Cannot write " + path + ": " + platform::ErrorDescription(failure), failure);
  }
  return Status::Ok();
}

// Encodes a changed header into a scratch record and hands back its first two bytes, which are the
// count. The caller puts them into its own copy of the header. `control` must hold at least a full
// header record.
std::string HeaderBytes(const std::string& control, int nextFreeRecord) {
  ControlHeader header;
  Decode(reinterpret_cast<const std::uint8_t*>(control.data()), header);
  header.nextFreeRecord = static_cast<std::int16_t>(nextFreeRecord);
  std::string bytes(kRecord, '\0');
  Encode(header, reinterpret_cast<std::uint8_t*>(bytes.data()));
  // Only the count changes; the rest of the header stays byte for byte.
  return bytes.substr(0, 2);
}

// The result is a full record of 512 bytes, as the record writer needs, and whatever Encode does
// not set is zero.
std::string CompanyRecordBytes(const CompanyRecord& company) {
  std::string bytes(kRecord, '\0');
  Encode(company, reinterpret_cast<std::uint8_t*>(bytes.data()));
  return bytes;
}

// The setup lock of the installation, or a refusal naming who holds it.
Status TakeSetupLock(const std::string& home, CompanyLockFile& lock) {
  CompanyLockHolder holder;
  std::string error;
  switch (lock.Take(Join(home, kSetupLockFile), "SETUPPGM", holder, error)) {
    case LockResult::Taken:
      return Status::Ok();
    case LockResult::Held:
      return Status::Error("Another copy is setting up a company: " + CompanyInUseMessage(holder));
    case LockResult::Failed:
      // Leaves the switch for the return below, where `error` gives the reason. Unlike Held, there
      // is no holder to name.
      break;
  }
  return Status::Error("Cannot lock the installation: " + error);
}

// The company's own files that a set-up makes, or that are worthless
// without the books they were made on (the mark of an unfinished write):
// a new company of the code replaces them when it finds them.
std::vector<const char*> ReplacedStems() {
  std::vector<const char*> stems;
  for (const CompanyFile& file : CompanyOwnFiles()) {
    if (file.replacedByNewCompany) stems.push_back(file.stem);
  }
  return stems;
}

}  // namespace

// ---------------------------------------------------------------------------
// Charts.

std::string ChartAccountRefusal(const ChartAccount& account) {
  // Returns the first fault found, or an empty text when the account is good. ParseChart and
  // CheckNewCompany both ask it, so accounts copied from another company meet the same rules as
  // typed ones. The order matters: the code is known not to be empty before its first character is
  // looked at, and the VAT code is in range before it is compared with the group.
  if (account.number < 1 || account.number > kNominalCount) return "account number must be 1 to 500";
  if (account.code.empty() || account.code.size() > 3) return "the code must have one to three characters";
  if (account.code[0] < 'A' || account.code[0] > 'Z') return "the first character of the code must be a letter";
  for (char c : account.code) {
    // The cast keeps characters from 128 upwards out of the control characters. The pound sign is
    // byte 156 in code page 437, which a signed char holds as -100, and that would wrongly count
    // as less than a space.
    if (static_cast<unsigned char>(c) < ' ' || c == '~') return "the code has a character that is not allowed";
  }
  if (!KnownGroup(account.group)) return "the group must be TI, OI, OR, TP, EX, OP or -";
  if (account.vatCode < 1 || account.vatCode > kVatCodeCount) return "the VAT code must be 1 to 10";
  if (!VatCodeFitsGroup(account.group, account.vatCode)) {
    return "VAT codes for " + (account.group.empty() ? std::string("no group") : account.group) + " are " +
           VatCodesOfGroup(account.group);
  }
  if (account.name.size() > kNominalNameWidth) return "the name is longer than 25 characters";
  return "";
}

// Each line gives number, code, group, VAT code, an optional SE= word and the name: "12 SAL TI 1
// Sales" splits into 12, SAL, TI, 1 and "Sales". Reading stops at the first fault, with its line
// number in the message; `chart` may then hold the accounts before that line, so use it only on
// success.
Status ParseChart(const std::string& text, std::vector<ChartAccount>& chart) {
  chart.clear();
  std::istringstream in(text);
  std::string line;
  int lineNumber = 0;
  std::set<int> numbers;
  std::set<std::string> codes;
  while (std::getline(in, line)) {
    // Counted before blank lines and # lines are passed over, so that the number in a message is
    // the line an editor shows.
    ++lineNumber;
    const std::string where = "line " + std::to_string(lineNumber) + ": ";
    // Chart files are UTF-8 (a byte order mark at the start is passed
    // over); names and codes are kept in code page 437 like every text of
    // the data files.
    if (lineNumber == 1 && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    // Checked for the whole line before anything else looks at it, so bad bytes in a # line are
    // refused too and the conversions below get valid text.
    if (platform::InvalidUtf8At(line) != std::string::npos) return Status::Error(where + "the text is not valid UTF-8");
    const std::string trimmed = Trim(line, kWhiteSpace);
    if (trimmed.empty() || trimmed[0] == '#') continue;
    std::istringstream fields(trimmed);
    std::string number, code, group, vat;
    // When a line has too few words the later strings stay empty, and WholeNumber refuses an empty
    // VAT code below. What follows the fourth word is taken whole, which lets a name contain
    // spaces.
    fields >> number >> code >> group >> vat;
    std::string name;
    std::getline(fields, name);
    ChartAccount account;
    // The income tax category, when the word after the VAT code gives it.
    const std::string afterVat = Trim(name);
    // The category runs to the next space, so a colon stands for a space inside it: "SE=x:y Motor"
    // gives the category text "x y" and leaves " Motor" as the name, trimmed later. Without a
    // space after it the name is empty. Other spellings such as "Se=" are read as part of the
    // name.
    if (afterVat.size() >= 3 && (afterVat.compare(0, 3, "SE=") == 0 || afterVat.compare(0, 3, "se=") == 0)) {
      const std::size_t end = afterVat.find(' ');
      std::string given = afterVat.substr(3, end == std::string::npos ? std::string::npos : end - 3);
      for (char& c : given) {
        if (c == ':') c = ' ';
      }
      if (const Status parsed = itsa::ParseCategoryText(given, account.category); !parsed) {
        return Status::Error(where + parsed.text());
      }
      account.categoryGiven = true;
      name = end == std::string::npos ? "" : afterVat.substr(end);
    }
    if (!WholeNumber(number, account.number)) return Status::Error(where + "the account number is not a number");
    if (!WholeNumber(vat, account.vatCode)) return Status::Error(where + "the VAT code is missing or not a number");
    if (const std::string why = platform::Utf8FieldToCp437(code, account.code); !why.empty()) {
      return Status::Error(where + "the code " + why);
    }
    // A dash holds the place of the group in the line, because the words are told apart by
    // position alone. In memory no group is an empty text.
    account.group = group == "-" ? "" : group;
    if (const std::string why = platform::Utf8FieldToCp437(Trim(name, kWhiteSpace), account.name); !why.empty()) {
      return Status::Error(where + "the name " + why);
    }
    // Number and code must both match: account 498 under another code is not marked here.
    if (account.number == 498 && account.code == "BIT") account.fixedAccount = 'Y';
    if (account.number == 499 && account.code == "UNP") account.fixedAccount = 'Y';
    const std::string refusal = ChartAccountRefusal(account);
    if (!refusal.empty()) return Status::Error(where + refusal);
    // A second account with the same number or code is refused, because the number decides its
    // record in the nominal file and the code is the key of its income tax category.
    if (!numbers.insert(account.number).second) {
      return Status::Error(where + "account " + std::to_string(account.number) + " is given twice");
    }
    if (!codes.insert(account.code).second) return Status::Error(where + "the code " + code + " is given twice");
    chart.push_back(account);
  }
  if (chart.empty()) return Status::Error("the chart has no accounts");
  // Sorted by number whatever the order of the lines, so the searches that take the first match
  // find the lowest number.
  std::sort(chart.begin(), chart.end(),
            [](const ChartAccount& a, const ChartAccount& b) { return a.number < b.number; });
  return Status::Ok();
}

// Accounts without a given category are left out of the map. The key is the code without trailing
// spaces, the form in which ReadCompanyChart looks it up again.
itsa::CategoryMap ChartCategories(const std::vector<ChartAccount>& chart) {
  itsa::CategoryMap map;
  for (const ChartAccount& account : chart) {
    if (account.categoryGiven) map[TrimRight(account.code)] = account.category;
  }
  return map;
}

// Faults from ParseChart get the file's name in front, since its own messages start with "line"
// and a number.
Status ReadStarterChart(const std::string& home, std::vector<ChartAccount>& chart) {
  std::string text;
  if (const Status read = ReadChartText(Join(home, kStarterChartFile), text); !read) {
    if (read.code() == platform::error::kFileNotFound) {
      return Status::Error(std::string("The starter chart ") + kStarterChartFile + " is missing");
    }
    return Status::Error("Cannot read the starter chart: " + read.text(), read.code());
  }
  const Status parsed = ParseChart(text, chart);
  if (!parsed) return Status::Error(std::string(kStarterChartFile) + " " + parsed.text());
  return Status::Ok();
}

// `path` is used as given and not joined to an installation folder, because the chart file may lie
// anywhere.
Status ReadChartFile(const std::string& path, std::vector<ChartAccount>& chart) {
  std::string text;
  if (const Status read = ReadChartText(path, text); !read) {
    if (read.code() == platform::error::kFileNotFound || read.code() == platform::error::kPathNotFound) {
      return Status::Error("the chart file " + path + " cannot be read", read.code());
    }
    return Status::Error("the chart file cannot be read: " + read.text(), read.code());
  }
  if (const Status parsed = ParseChart(text, chart); !parsed) return Status::Error(path + ": " + parsed.text());
  return Status::Ok();
}

// Rebuilds a chart from another company's nominal file, so a new company can start with the same
// accounts. The code is looked up in the control file first, so that an unknown code gets a plain
// answer instead of a missing-file error.
Status ReadCompanyChart(const std::string& home, const std::string& companyCode, std::vector<ChartAccount>& chart) {
  chart.clear();
  std::vector<std::string> codes;
  if (Status status = ReadCompanyCodes(home, codes); !status) return status;
  if (std::find(codes.begin(), codes.end(), companyCode) == codes.end()) {
    return Status::Error("There is no company " + companyCode + " in this installation");
  }
  const std::string path = Join(home, std::string(kDataDirectory) + kNominalStem + companyCode);
  std::string bytes;
  if (const Status read = ReadChartText(path, bytes); !read) {
    return Status::Error("Cannot read the nominal file of company " + companyCode + ": " + read.text(), read.code());
  }
  // The place in the file is the account number: account n starts at (n - 1) times the record
  // size. This also leaves the chart sorted by number without a sort.
  for (int number = 1; number <= kNominalCount; ++number) {
    const std::size_t start = static_cast<std::size_t>(number - 1) * NominalRecord::kSize;
    // A file with fewer than all the records ends the chart here, and a last record that is cut
    // short is not decoded.
    if (start + NominalRecord::kSize > bytes.size()) break;
    NominalRecord record;
    Decode(reinterpret_cast<const std::uint8_t*>(bytes.data()) + start, record);
    const std::string code = TextOf(record.code);
    // Three zero bytes mark a record that was not filled in. It is skipped, but its number still
    // counts, so later accounts keep theirs.
    if (code == std::string(3, '\0')) continue;
    ChartAccount account;
    account.number = number;
    account.code = TrimRight(code);
    account.group = TrimRight(TextOf(record.group));
    account.name = TrimRight(TextOf(record.name));
    account.vatCode = record.vatCode;
    // Any byte but Y becomes N, so odd values in an old file do not pass into the new company's
    // books.
    account.fixedAccount = record.fixedAccount == 'Y' ? 'Y' : 'N';
    account.printIfZero = record.printIfZero == 'Y' ? 'Y' : 'N';
    chart.push_back(account);
  }
  if (chart.empty()) return Status::Error("Company " + companyCode + " has no nominal accounts");
  // The copy keeps the company's income tax categories.
  itsa::CategoryMap categories;
  const std::string categoryFile = Join(home, std::string(kDataDirectory) + itsa::kCategoryStem + companyCode);
  if (const Status read = itsa::LoadCategoriesFrom(categoryFile, categories); !read) return read;
  for (ChartAccount& account : chart) {
    // An account that is not in the category file stays without a category, and ChartCategories
    // then writes none for it.
    const auto found = categories.find(account.code);
    if (found == categories.end()) continue;
    account.categoryGiven = true;
    account.category = found->second;
  }
  return Status::Ok();
}

// The order of the groups comes before the order of the accounts: with account 5 in OI and account
// 40 in TI the answer is 40. Zero means that nothing suits, which CheckNewCompany accepts as no
// default.
int SuggestedReceiptsAccount(const std::vector<ChartAccount>& chart) {
  for (const char* group : {"TI", "OI", "OR"}) {
    for (const ChartAccount& account : chart) {
      if (account.group == group) return account.number;
    }
  }
  return 0;
}

int SuggestedPaymentsAccount(const std::vector<ChartAccount>& chart) {
  for (const char* group : {"TP", "EX", "OP"}) {
    for (const ChartAccount& account : chart) {
      if (account.group == group) return account.number;
    }
  }
  // With no account in TP, EX or OP, the first one outside the receipts groups will do, which in a
  // checked chart is an account without a group. CheckNewCompany accepts the same accounts as a
  // payments default.
  for (const ChartAccount& account : chart) {
    if (!ReceiptsGroup(account.group)) return account.number;
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Values as typed.

bool ValidVatNumber(const std::string& digits) {
  // The first seven digits are weighted 8 down to 2, and the last two are added as one number. The
  // total must divide by 97, either as it is or with 55 added. For 1234567 the weighted sum is
  // 112, so the endings 82 (112 + 82 = 194) and 27 (112 + 27 + 55 = 194) both pass.
  if (digits.size() != 9) return false;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
  }
  int sum = 0;
  for (int i = 0; i < 7; ++i) sum += (8 - i) * (digits[i] - '0');
  sum += (digits[7] - '0') * 10 + (digits[8] - '0');
  return sum % 97 == 0 || (sum + 55) % 97 == 0;
}

// "gb 123 4567 82" becomes "123456782"; whether the digits are right is left to ValidVatNumber.
std::string NormalisedVatNumber(const std::string& typed) {
  std::string text;
  for (const char c : typed) {
    if (c != ' ') text += c;
  }
  // The prefix goes only when something follows it. A bare "GB" stays and is refused later as a
  // number, whereas an empty text would count as no VAT number given.
  if (text.size() > 2 && (text[0] == 'G' || text[0] == 'g') && (text[1] == 'B' || text[1] == 'b')) text.erase(0, 2);
  return text;
}

// The code is the end of each data file's name and part of the staging folder's name, so it must
// not contain dots, slashes or spaces.
bool ValidCompanyCodeText(const std::string& code) {
  if (code.size() != 4) return false;
  for (char c : code) {
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Works on the digits as text, without floating point, so no penny is lost to rounding. "-12.5"
// splits into 12 and 5, the 5 is filled up to 50, and the result is -1250. `pence` is unchanged
// when the answer is false.
bool ParseAmount(const std::string& typed, std::int32_t& pence) {
  std::string text = Trim(typed, kWhiteSpace);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text = text.substr(1);
  }
  const auto point = text.find('.');
  const std::string pounds = text.substr(0, point);
  std::string decimals = point == std::string::npos ? "" : text.substr(point + 1);
  if (pounds.empty() && decimals.empty()) return false;
  // Eight digits of pounds are enough for the largest amount and keep the arithmetic well inside a
  // long long. A third decimal is refused, not rounded.
  if (pounds.size() > 8 || decimals.size() > 2) return false;
  for (char c : pounds + decimals) {
    if (c < '0' || c > '9') return false;
  }
  // "5." is refused although ".5" is accepted as 50 pence. An empty text, a lone sign and a lone
  // point have failed already.
  if (point != std::string::npos && decimals.empty()) return false;
  decimals.resize(2, '0');
  const long long value = (pounds.empty() ? 0 : std::stoll(pounds)) * 100 + std::stoll(decimals);
  // The largest amount is 21474836.47, which is 2147483647 pence. The limit is applied before the
  // sign, so it is the same on both sides of zero.
  if (value > 2147483647LL) return false;
  pence = static_cast<std::int32_t>(negative ? -value : value);
  return true;
}

// ---------------------------------------------------------------------------
// New companies.

Status ReadCompanyCodes(const std::string& home, std::vector<std::string>& codes) {
  codes.clear();
  std::string control;
  if (Status status = ReadControl(home, control); !status) return status;
  const int count = CompanyCount(control);
  // The codes come in record order, so the first entry belongs to record 2, which is company
  // number 1.
  for (int record = 2; record < 2 + count; ++record) {
    codes.push_back(TextOf(CompanyAt(control, record).companyCode));
  }
  return Status::Ok();
}

// Stops at the first fault and changes nothing. AddNewCompany calls it with codes read under the
// setup lock, so the answer that a code is free still holds when the record is written.
Status CheckNewCompany(const NewCompany& company, const std::vector<std::string>& existingCodes) {
  if (!ValidCompanyCodeText(company.code)) {
    return Status::Error("The company code must be four capital letters or digits");
  }
  if (std::find(existingCodes.begin(), existingCodes.end(), company.code) != existingCodes.end()) {
    return Status::Error("The company code " + company.code + " is already in use");
  }
  if (Trim(company.name, kWhiteSpace).empty()) return Status::Error("The company needs a name");
  if (company.name.size() > kCompanyNameWidth) return Status::Error("The company name is longer than 30 characters");
  if (company.yearStartMonth < 1 || company.yearStartMonth > 12 || company.yearStartYear < 1950 ||
      company.yearStartYear > 2049) {
    return Status::Error("The financial year must start in a month of 1950 to 2049");
  }
  if (!company.vatNumber.empty() && !ValidVatNumber(company.vatNumber)) {
    return Status::Error("The VAT number " + company.vatNumber + " is not a valid UK VAT number");
  }
  // An empty number is acceptable only for a company that is not registered; the check above has
  // already refused a wrong one.
  if (company.vatRegistered && company.vatNumber.empty()) {
    return Status::Error("A VAT registered company needs its VAT number");
  }
  bool anyAccount = false;
  for (const AccountSetup& account : company.accounts) {
    if (account.name.size() > kAccountNameWidth) {
      return Status::Error("The account name " + account.name + " is longer than 20 characters");
    }
    // An entry without a name is an unused account, and BuildNewCompanyBook gives it a zero
    // balance. An amount typed there would vanish without a word, so it is refused.
    if (Trim(account.name, kWhiteSpace).empty() && account.openingBalance != 0) {
      return Status::Error("An account without a name cannot have an opening balance");
    }
    anyAccount = anyAccount || !Trim(account.name, kWhiteSpace).empty();
  }
  if (!anyAccount) return Status::Error("The company needs at least one bank or cash account");
  if (company.chart.empty()) return Status::Error("The company needs a chart of nominal accounts");
  // Checked again although ParseChart does the same, because a chart can also come from
  // ReadCompanyChart, which does not apply these rules.
  std::set<int> numbers;
  std::set<std::string> codes;
  for (const ChartAccount& account : company.chart) {
    const std::string refusal = ChartAccountRefusal(account);
    if (!refusal.empty()) return Status::Error("Nominal account " + std::to_string(account.number) + ": " + refusal);
    if (!numbers.insert(account.number).second || !codes.insert(account.code).second) {
      return Status::Error("Nominal account " + std::to_string(account.number) + " is given twice");
    }
  }
  auto find = [&](int number) -> const ChartAccount* {
    for (const ChartAccount& account : company.chart) {
      if (account.number == number) return &account;
    }
    return nullptr;
  };
  // Zero stands for no default account and skips the check.
  if (company.defaultReceiptsAccount != 0) {
    const ChartAccount* account = find(company.defaultReceiptsAccount);
    if (account == nullptr || !ReceiptsGroup(account->group)) {
      return Status::Error("The default receipts account must be an account of group TI, OI or OR");
    }
  }
  if (company.defaultPaymentsAccount != 0) {
    const ChartAccount* account = find(company.defaultPaymentsAccount);
    if (account == nullptr || ReceiptsGroup(account->group)) {
      return Status::Error("The default payments account must be an account outside TI, OI and OR");
    }
  }
  return Status::Ok();
}

// Compares exactly, capitals included. Zero for a missing code is passed on by BuildNewCompanyBook
// as the transfer account.
int ChartAccountOfCode(const std::vector<ChartAccount>& chart, const std::string& code) {
  for (const ChartAccount& account : chart) {
    if (account.code == code) return account.number;
  }
  return 0;
}

// Accepts codes in either case or account numbers, even mixed, as in "tro,499". Both results are
// set together at the end, so after an error they hold what they held before.
Status ParseTransferAccounts(const std::string& text, const std::vector<ChartAccount>& chart, int& outAccount,
                             int& inAccount) {
  const std::size_t comma = text.find(',');
  if (comma == std::string::npos) {
    return Status::Error("give the transfer-out and the transfer-in account as OUT,IN (codes or numbers)");
  }
  auto find = [&](std::string name) -> const ChartAccount* {
    name = ToUpper(name);
    for (const ChartAccount& account : chart) {
      // The two forms cannot be confused in a checked chart: a code starts with a letter and a
      // number with a digit.
      if (account.code == name || std::to_string(account.number) == name) return &account;
    }
    return nullptr;
  };
  const ChartAccount* out = find(text.substr(0, comma));
  const ChartAccount* in = find(text.substr(comma + 1));
  if (out == nullptr || in == nullptr) {
    return Status::Error("the chart has no account " +
                         (out == nullptr ? text.substr(0, comma) : text.substr(comma + 1)));
  }
  // Each side refuses just the opposite kind of group, so an account without a group may serve on
  // either side.
  const auto receipts = [](const std::string& group) { return group == "TI" || group == "OI" || group == "OR"; };
  const auto payments = [](const std::string& group) { return group == "TP" || group == "EX" || group == "OP"; };
  if (receipts(out->group)) {
    return Status::Error("the transfer-out account takes payments: not an account of group TI, OI or OR");
  }
  if (payments(in->group)) {
    return Status::Error("the transfer-in account takes receipts: not an account of group TP, EX or OP");
  }
  if (out->number == in->number) {
    return Status::Error("the transfer-out and the transfer-in account are two accounts");
  }
  outAccount = out->number;
  inAccount = in->number;
  return Status::Ok();
}

// Works in memory and reports no errors: the company must have passed CheckNewCompany, because
// account numbers are used as indexes into the book without a further check.
void BuildNewCompanyBook(const NewCompany& company, CompanyBook& book) {
  StartCompanyBook(book, company.code, company.name);
  for (int account = 1; account <= kAccountCount; ++account) {
    const AccountSetup& setup = company.accounts[account - 1];
    SetAccount(book, account, Trim(setup.name, kWhiteSpace), Trim(setup.name, kWhiteSpace).empty() ? 0 : setup.openingBalance);
  }
  for (const ChartAccount& account : company.chart) {
    // No group is stored as two spaces, the width of the field. ReadCompanyChart trims them, so a
    // copied chart has an empty group again.
    SetNominal(book, account.number, account.code, account.group.empty() ? "  " : account.group, account.name,
               account.vatCode, account.fixedAccount);
    // Set straight into the record because SetNominal has no argument for it.
    book.nominals[account.number].printIfZero = account.printIfZero;
  }
  // Today's UK rates.  Codes 1 to 4 are the trading codes, 5 to 8 the same
  // rates for other income and overheads, 9 exempt, 10 outside the scope.
  struct Rate {
    int code;
    const char* shortCode;
    // In hundredths of a percent: 2000 is 20 percent and 500 is 5 percent.
    int rate;
    const char* name;
  };
  static constexpr Rate kRates[] = {
      {1, "STD", 2000, "Standard"}, {2, "ZRO", 0, "Zero"},    {3, "RED", 500, "Reduced"},  {4, "EXT", 0, "Exempt"},
      {5, "STD", 2000, "Standard"}, {6, "ZRO", 0, "Zero"},    {7, "RED", 500, "Reduced"},  {8, "SPR", 0, "Spare"},
      {9, "EXE", 0, "Exempt"},      {10, "OUT", 0, "Outside"},
  };
  for (const Rate& rate : kRates) SetVatRate(book, rate.code, rate.shortCode, rate.rate, rate.name);
  book.company.defaultReceiptsAccount = static_cast<std::int16_t>(company.defaultReceiptsAccount);
  book.company.defaultPaymentsAccount = static_cast<std::int16_t>(company.defaultPaymentsAccount);
  // The transfer accounts: as chosen, else the chart's TRO and TRI.
  SetTransferAccounts(book.company,
                      company.transferOutAccount != 0 ? company.transferOutAccount
                                                      : ChartAccountOfCode(company.chart, "TRO"),
                      company.transferInAccount != 0 ? company.transferInAccount
                                                     : ChartAccountOfCode(company.chart, "TRI"));

  // Page 1 of every account; the pages are the months of the year.
  OpenNewPage(book);
  // Selections 1 to 4 are the quarters: `quarter` 0 gives 1 to 3, and `quarter` 3 gives 10 to 12.
  // Selection 5 covers all twelve.
  for (int quarter = 0; quarter < 4; ++quarter) SetVatSelection(book, quarter + 1, 3 * quarter + 1, 3 * quarter + 3);
  SetVatSelection(book, 5, 1, 12);
  book.company.vatReportSelection = 1;

  CompanyDetails details;
  details.yearStartYear = company.yearStartYear;
  details.yearStartMonth = company.yearStartMonth;
  details.vatNumber = company.vatNumber;
  details.vatRegistered = company.vatRegistered;
  // Set for registered and unregistered companies alike, so that "not registered" is kept as an
  // answer that was given.
  details.vatRegisteredRecorded = true;
  SetCompanyDetails(book.company, details);
}

// ---------------------------------------------------------------------------
// Installations.

namespace {

Status FileStepFailed(const std::string& what, const std::string& name, int failure) {
  return Status::Error(what + " " + platform::OpenFailureText(name, failure), failure);
}

// Flushes a file named by path to the disk.
int SyncNamedFile(const std::string& name) {
  // The platform flushes by file number, so the file is opened just for that. It is closed even
  // when the flush fails, and the flush's error is the one returned, since it tells more than the
  // close's.
  const int number = platform::FreeFileNumber();
  if (number > platform::kMaxFileNumber) return platform::error::kTooManyFiles;
  if (const int failure = platform::OpenFile(number, name, platform::FileMode::Input, 0)) return failure;
  const int synced = platform::SyncFile(number);
  const int closed = platform::CloseFile(number);
  return synced != 0 ? synced : closed;
}

// The control file while a company is added to it: the new company
// record after the last one, then the header's count that makes it a
// company, each flushed to the disk.  Undo puts back the header and the
// length the file had, so that a failure anywhere leaves the control file
// byte for byte as it was.
class ControlAppend {
 public:
  // The calls go Open, WriteRecordAndSync for the company, WriteCount, and Undo if one of them
  // fails. `oldLength` must be the length before the first write, as Undo cuts the file back to
  // it.
  ControlAppend(std::string path, long long oldLength) : path_(std::move(path)), oldLength_(oldLength) {}
  // Closes the file but does not undo anything: the caller must call Undo itself after a failure.
  ~ControlAppend() {
    if (number_ > 0) (void)platform::CloseFile(number_);
  }

  Status Open() {
    number_ = platform::FreeFileNumber();
    if (number_ > platform::kMaxFileNumber) {
      // Zero means no open file. Without this reset the destructor would close a number that this
      // object did not open.
      number_ = 0;
      return Status::Error("Cannot open " + path_ + ": too many files open", platform::error::kTooManyFiles);
    }
    if (const int failure = platform::OpenFile(number_, path_, platform::FileMode::Random, kRecord)) {
      number_ = 0;
      return FileStepFailed("Cannot open", path_, failure);
    }
    // The header as it is on the disk now: only its count changes.
    std::uint8_t header[kRecord];
    if (const int failure = platform::ReadRecord(number_, 1, header)) return FileStepFailed("Cannot read", path_, failure);
    oldHeader_.assign(reinterpret_cast<const char*>(header), kRecord);
    return Status::Ok();
  }

  Status WriteRecordAndSync(int record, const std::string& bytes) {
    written_ = true;
    // WriteRecord gets a pointer without a length, so `bytes` must hold a full record.
    if (const int failure = platform::WriteRecord(number_, record, reinterpret_cast<const std::uint8_t*>(bytes.data()))) {
      return FileStepFailed("Cannot write", path_, failure);
    }
    if (const int failure = platform::SyncFile(number_)) return FileStepFailed("Cannot flush", path_, failure);
    return Status::Ok();
  }

  Status WriteCount(int nextFreeRecord) {
    // Starts from the header read by Open and swaps two bytes, so the other 510 go back exactly as
    // they were. Until this is written the new record is not counted as a company.
    std::string header = oldHeader_;
    header.replace(0, 2, HeaderBytes(header, nextFreeRecord));
    return WriteRecordAndSync(1, header);
  }

  // True when the file is back as it was, on the disk.
  bool Undo() {
    // When Open failed, nothing was written and perhaps no file is open, so there is nothing to
    // put back.
    if (!written_) return true;
    // The old count goes back before the file is cut. If the cut then fails, the header at least
    // no longer counts the added record.
    if (platform::WriteRecord(number_, 1, reinterpret_cast<const std::uint8_t*>(oldHeader_.data())) != 0) return false;
    if (platform::SetFileLength(number_, oldLength_) != 0) return false;
    return platform::SyncFile(number_) == 0;
  }

 private:
  std::string path_;
  long long oldLength_;
  int number_ = 0;
  std::string oldHeader_;
  bool written_ = false;  // a write was tried: the file may differ
};

}  // namespace

// Nothing is listed until the very end: checks first, then files, then the control file. Each
// failure before that clears away what was made so far. `companyNumber` is set only on success.
Status AddNewCompany(const std::string& home, const NewCompany& company, int& companyNumber) {
  // Declared first so that it is destroyed last, after `append` has closed the control file.
  CompanyLockFile setupLock;
  if (Status status = TakeSetupLock(home, setupLock); !status) return status;
  // A removal stopped after the list changed leaves files (and marks) of
  // its code behind, which a new company of that code must not find.
  if (Status status = FinishInterruptedRemovals(home); !status) return status;
  std::vector<std::string> codes;
  if (Status status = ReadCompanyCodes(home, codes); !status) return status;
  if (Status status = CheckNewCompany(company, codes); !status) return status;
  std::string control;
  // Read under the setup lock; its length is what Undo returns the file to, and its count decides
  // where the new record goes.
  if (Status status = ReadControl(home, control); !status) return status;
  const int count = CompanyCount(control);
  if (count + 2 > 32767) return Status::Error("The control file is full");
  // Files of an earlier company of this code (left by a removal of an
  // older version of the package, or copied in) would become this one's:
  // its VAT periods filed, its postings, rules and standing orders.  They
  // may be the only copy of what they record, so they are not deleted.
  if (const std::string leftovers = LeftoverCompanyFiles(Join(home, kDataDirectory), company.code);
      !leftovers.empty()) {
    return Status::Error("An earlier company " + company.code +
                         " left files in DATA/: move them out or use another code (" + leftovers + ")");
  }

  CompanyBook book;
  BuildNewCompanyBook(company, book);

  // The files are made in a staging folder (its name has a dot, which no
  // company code can have), flushed to the disk and renamed into the data
  // folder.  Every step goes through the platform's files: nothing waits
  // on a FIFO, and fault injection meets each of them.
  const std::string data = Join(home, "DATA");
  const std::string staging = data + "/NEW." + company.code;
  auto target = [&](const char* stem) { return data + "/" + stem + company.code; };
  // The result is ignored because this runs after another failure, and that first error is the one
  // to report.
  auto removeStaging = [&] { (void)platform::RemoveTree(staging); };
  // The company's files go again when it does not become a company: they
  // are no company's files, and the next set-up of the code makes them.
  const std::vector<const char*> stems = ReplacedStems();
  auto removeFiles = [&] {
    for (const char* stem : stems) {
      if (platform::FileExists(target(stem))) (void)platform::DeleteFile(target(stem));
    }
  };
  // A set-up that was stopped may have left this folder behind, and its old files must not mix
  // with the new ones.
  if (const int failure = platform::RemoveTree(staging)) return FileStepFailed("Cannot clear", staging, failure);
  if (const int failure = platform::MakeFolder(staging)) return FileStepFailed("Cannot create", staging, failure);
  if (Status written = WriteCompanyFiles(staging, book); !written) {
    removeStaging();
    return written;
  }
  // The chart's income tax categories, always written: a file left by an
  // earlier company of the same code is no category of this one.
  if (Status written = itsa::SaveCategoriesTo(staging + "/" + itsa::kCategoryStem + company.code,
                                              ChartCategories(company.chart));
      !written) {
    removeStaging();
    return written;
  }
  // Walks the stems that a new company replaces, not the files found in staging. A file whose stem
  // is missing from the list is not moved and disappears with the staging folder, so a new kind of
  // file needs its entry in CompanyOwnFiles.
  for (const char* stem : stems) {
    const std::string made = staging + "/" + stem + company.code;
    int failure = 0;
    std::string what = "Cannot put in place";
    if (platform::FileExists(made)) {
      // Flushed before the rename, so that the final name does not come to stand for contents that
      // are not yet on the disk.
      failure = SyncNamedFile(made);
      if (failure != 0) {
        what = "Cannot flush";
      } else {
        failure = platform::RenameFile(made, target(stem));
      }
    } else if (platform::FileExists(target(stem))) {
      // A file of an earlier, unfinished set-up of the same code.
      failure = platform::DeleteFile(target(stem));
    }
    // Files earlier in the list may already be in place, so both the staging folder and the data
    // folder are cleared.
    if (failure != 0) {
      removeStaging();
      removeFiles();
      return FileStepFailed(what, target(stem), failure);
    }
  }
  if (const int failure = platform::RemoveTree(staging)) {
    removeStaging();
    removeFiles();
    return FileStepFailed("Cannot remove", staging, failure);
  }
  // The renames themselves must be on the disk before the control file lists the company, or a
  // power cut could leave a listed company without its files.
  if (const int failure = platform::SyncFolder(data)) {
    removeFiles();
    return FileStepFailed("Cannot flush", data, failure);
  }

  // The record after the last company, then the count that makes it one.
  // A failure at either puts the control file back as it was, and only
  // then do the company's files go: a company that is listed always has
  // its files.  When even that cannot be done, the files stay.
  const int record = 2 + count;
  // With three companies in records 2 to 4, the new one is record 5, the count becomes 6 and the
  // company number is 4.
  ControlAppend append(Join(home, kControlStem), static_cast<long long>(control.size()));
  Status status = append.Open();
  // Each step runs only when the one before succeeded, so `status` keeps the first error.
  if (status) status = append.WriteRecordAndSync(record, CompanyRecordBytes(book.company));
  if (status) status = append.WriteCount(record + 1);
  if (!status) {
    if (!append.Undo()) {
      return Status::Error(status.text() + "; the control file may now list company " + company.code +
                               ", whose files are kept: run the integrity check",
                           status.code());
    }
    removeFiles();
    (void)platform::SyncFolder(data);
    return status;
  }
  companyNumber = record - 1;
  return Status::Ok();
}

// `companyRecord` is the record in the control file, one more than the company number. `company`
// is left alone when the record does not exist.
Status ReadCompanyRecord(const std::string& home, int companyRecord, CompanyRecord& company) {
  std::string control;
  if (Status status = ReadControl(home, control); !status) return status;
  if (companyRecord < 2 || companyRecord >= 2 + CompanyCount(control)) {
    return Status::Error("There is no company record " + std::to_string(companyRecord));
  }
  company = CompanyAt(control, companyRecord);
  return Status::Ok();
}

Status RewriteCompanyRecord(const std::string& home, int companyRecord, const CompanyRecord& company) {
  std::string control;
  if (Status status = ReadControl(home, control); !status) return status;
  if (companyRecord < 2 || companyRecord >= 2 + CompanyCount(control)) {
    return Status::Error("There is no company record " + std::to_string(companyRecord));
  }
  // Removing or putting back a company moves the later ones by a record, so a number noted earlier
  // may now belong to another company: after record 3 is removed, the old record 4 is record 3.
  // The code shows whether it is still the same one.
  if (TextOf(CompanyAt(control, companyRecord).companyCode) != TextOf(company.companyCode)) {
    return Status::Error("Control record " + std::to_string(companyRecord) + " now holds another company");
  }
  // Writes just the 512 bytes of this record, record 3 at byte 1024 for example, so the header and
  // the other companies are not touched.
  return WriteAt(Join(home, kControlStem), static_cast<std::size_t>(companyRecord - 1) * kRecord,
                 CompanyRecordBytes(company));
}

}  // namespace cashbook
