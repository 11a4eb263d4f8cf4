/*
 * Builds two sample companies in memory, a randomly generated trading company and a small shop
 * with fixed entries, and has them written as an installation. For the trading company, each
 * month's entries are first drawn as events, then sorted by day and only then posted, because
 * references are numbered in posting order. One Random object is passed through all the drawing,
 * so adding, removing or moving a draw changes everything that comes after it. The builders set
 * gFirstYear before anything asks for a date, and each page of the book stands for one month from
 * April on.
 */
#include "common/demo_installation.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include "common/company_details.h"
#include "common/installation.h"
#include "platform/console.h"

namespace cashbook {

namespace {

// splitmix64: small, fast and the same on every platform, so a seed always
// gives the same installation.
struct Random {
  // The seed is the starting state. The same seed repeats a company only with the same number of
  // entries and the same reference date, since both also steer what is drawn and how it is dated.
  std::uint64_t state;
  std::uint64_t Next() {
    // The state moves on by a fixed step and the result is mixed from a copy, so the mixing never
    // feeds back into the state. The arithmetic is unsigned and wraps, which is well defined.
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // A whole number from low to high inclusive.
  int Between(int low, int high) { return low + static_cast<int>(Next() % static_cast<std::uint64_t>(high - low + 1)); }
  // Uses up one draw whatever the outcome: 0 is never true and 100 is always true.
  bool Percent(int percent) { return Between(1, 100) <= percent; }
  template <typename T, std::size_t N>
  const T& Pick(const T (&items)[N]) {
    // The range follows the length of the array, so adding an item to a list changes what an
    // existing seed produces.
    return items[Between(0, static_cast<int>(N) - 1)];
  }
};

// One row of the demo chart. The vatCode must be a code found in kVatRates, because RateOf gives 0
// for one it does not find and the entry would then be drawn with a zero rate.
struct NominalPlan {
  int number;
  const char* code;
  const char* group;
  const char* name;
  int vatCode;
};

// The demo chart: trading groups TI and TP on VAT codes 1 to 4, all other
// groups on codes 5 to 10; direct labour (wages, outside the scope of VAT)
// on code 10, which the VAT return's boxes leave out.
const NominalPlan kDemoNominals[] = {
    {1, "SAL", "TI", "Sales - Standard Rated", 1},
    {2, "SAZ", "TI", "Sales - Zero Rated", 2},
    {3, "SAR", "TI", "Sales - Reduced Rate", 3},
    {4, "SAE", "TI", "Sales - Exempt", 4},
    {5, "EXP", "TI", "Export Sales", 2},
    {6, "SER", "TI", "Service Income", 1},
    {7, "COM", "TI", "Commission Received", 1},
    {8, "REP", "TI", "Repair Income", 1},
    {9, "HIR", "TI", "Hire Income", 1},
    {10, "SCR", "TI", "Scrap Sales", 1},
    {11, "INT", "OI", "Bank Interest Received", 9},
    {12, "REN", "OI", "Rent Received", 9},
    {13, "GRA", "OI", "Grants Received", 10},
    {14, "INS", "OI", "Insurance Claims", 10},
    {15, "DIS", "OI", "Discounts Received", 10},
    {16, "SUN", "OI", "Sundry Income", 5},
    {17, "ROY", "OI", "Royalties Received", 5},
    {18, "FAS", "OI", "Fixed Asset Sales", 5},
    {19, "CAP", "OR", "Capital Introduced", 10},
    {20, "LOA", "OR", "Loans Received", 10},
    {21, "VTR", "OR", "VAT Refunds", 10},
    {22, "TRI", "OR", "Transfers In", 10},
    {23, "DEP", "OR", "Deposits Received", 10},
    {24, "DRS", "OR", "Old Debts Recovered", 10},
    {25, "PUR", "TP", "Purchases - Standard Rated", 1},
    {26, "PUZ", "TP", "Purchases - Zero Rated", 2},
    {27, "PRR", "TP", "Purchases - Reduced Rate", 3},
    {28, "PUE", "TP", "Purchases - Exempt", 4},
    {29, "CAR", "TP", "Carriage Inwards", 1},
    {30, "PAK", "TP", "Packaging", 1},
    {31, "SUB", "TP", "Subcontractors", 1},
    {32, "DUT", "TP", "Import Duty", 4},
    {33, "MAT", "TP", "Raw Materials", 1},
    {34, "DIR", "TP", "Direct Labour", 10},
    {35, "WAG", "EX", "Wages and Salaries", 10},
    {36, "RNT", "EX", "Rent and Rates", 9},
    {37, "LHP", "EX", "Light Heat and Power", 7},
    {38, "TEL", "EX", "Telephone", 5},
    {39, "POS", "EX", "Postage", 9},
    {40, "STA", "EX", "Stationery and Printing", 5},
    {41, "ADV", "EX", "Advertising", 5},
    {42, "TRV", "EX", "Travel and Subsistence", 5},
    {43, "MOT", "EX", "Motor Expenses", 8},
    {44, "RPM", "EX", "Repairs and Maintenance", 5},
    {45, "INU", "EX", "Insurance", 9},
    {46, "ACC", "EX", "Accountancy Fees", 5},
    {47, "LEG", "EX", "Legal Fees", 5},
    {48, "BNK", "EX", "Bank Charges", 9},
    {49, "IPD", "EX", "Interest Paid", 9},
    {50, "SUS", "EX", "Subscriptions", 6},
    {51, "CLN", "EX", "Cleaning", 5},
    {52, "SDY", "EX", "Sundry Expenses", 5},
    {53, "TRN", "EX", "Training", 9},
    {54, "CMP", "EX", "Computer Costs", 5},
    {55, "DRW", "OP", "Drawings", 10},
    {56, "FAP", "OP", "Fixed Asset Purchases", 5},
    {57, "LRP", "OP", "Loan Repayments", 10},
    {58, "VTP", "OP", "VAT Payments", 10},
    {59, "TRO", "OP", "Transfers Out", 10},
    {60, "PAY", "OP", "PAYE and NI", 10},
    {61, "HPP", "OP", "Hire Purchase Payments", 10},
    {62, "DIV", "OP", "Dividends Paid", 10},
    {498, "BIT", "  ", "Bankings In Transit", 10},
    {499, "UNP", "  ", "Unpresented Cheques", 10},
};

struct VatPlan {
  int code;
  const char* shortCode;
  int rate;
  const char* name;
};

// Both companies get this table through SetVatRate, and RateOf looks up the same table when the
// VAT of an entry is worked out, so entries and stored rates agree as long as a rate is changed
// here and nowhere else.
const VatPlan kVatRates[] = {
    {1, "STD", 2000, "Standard"}, {2, "ZRO", 0, "Zero"},    {3, "RED", 500, "Reduced"}, {4, "EXT", 0, "Exempt"},
    {5, "STD", 2000, "Standard"}, {6, "ZRO", 0, "Zero"},    {7, "RED", 500, "Reduced"}, {8, "LOW", 500, "Lower"},
    {9, "EXE", 0, "Exempt"},      {10, "OUT", 0, "Outside"},
};

// Payees of receipts come from this list, payees of payments from kSuppliers.
const char* const kCustomers[] = {"A. Baker & Sons", "Brightwell Stores", "C. Dawson",      "Eastgate Hotel",
                                  "F. Greaves",       "Hartley Engineering", "Island Foods", "J. Kendrick",
                                  "Lakeside Garage",  "Mercer Bros",      "Northern Supplies", "P. Quinlan",
                                  "Riverside Cafe",   "S. Thornton",      "Upton Carpets",  "Valley Farm Shop"};
const char* const kSuppliers[] = {"Allied Wholesale",  "British Telecom",  "County Council",   "Dale Printers",
                                  "Eastern Electric",  "Fleet Motors",     "Gas Board",        "H. Irving Ltd",
                                  "Inland Revenue",    "Johnson Packaging", "Kingsway Office",  "Lloyd Insurance",
                                  "Metro Carriers",    "Northgate Stationers", "Post Office",  "Quality Cleaning",
                                  "R. Simmons (Acct)", "Tolley Solicitors", "United Builders", "Wessex Water"};

constexpr const char* kDemoAccountNames[kAccountCount] = {
    "Current Account", "Deposit Account", "Payroll Account", "Reserve Account", "Loan Account",
    "Petty Cash",      "Shop Till",       "Cash Float",      "Travel Float",    "Sundry Cash"};
// Same order as the names above: entry 0 belongs to account 1. The loan account starts overdrawn.
constexpr std::int32_t kDemoOpeningBalances[kAccountCount] = {1250000, 500000, 250000,  75000, -1000000,
                                                              5000,    20000,  10000,   15000, 2500};
// Weights of the accounts when an entry is placed (per thousand).
constexpr int kAccountWeights[kAccountCount] = {400, 100, 100, 50, 50, 60, 120, 40, 40, 40};

// The calendar year in which the financial year being built starts (April
// of that year to March of the next); set by the builders before they post.
int gFirstYear = 0;

// Page p is month p of the financial year; page 1 is April.
struct Month {
  int year;   // two digits
  int month;  // 1 to 12
  int days;
};

// Page 1 gives (1 + 2) % 12 + 1 = 4, April; page 9 gives 12, December; page 10 gives 1, January,
// and from there the year is gFirstYear + 1. February has 28 days in every year, so a drawn day
// exists in leap years and others alike.
Month MonthOfPage(int page) {
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const int month = (page + 2) % 12 + 1;  // page 1 = April
  const int year = (page <= 9 ? gFirstYear : gFirstYear + 1) % 100;
  return {year, month, kDays[month - 1]};
}

// Packs the parts as decimal digits: year 23, month 4, day 5 becomes 230405. Callers pass a
// two-digit year.
std::int32_t DateOf(int year, int month, int day) { return year * 10000 + month * 100 + day; }

// Takes the weights off the roll one after another until it is used up. A roll of 450 leaves 50
// after account 1 (400) and -50 after account 2 (100), so account 2 is chosen.
int PickAccount(Random& random) {
  int roll = random.Between(1, 1000);
  for (int account = 1; account <= kAccountCount; ++account) {
    roll -= kAccountWeights[account - 1];
    if (roll <= 0) return account;
  }
  // Not reached while the weights add up to 1000, the highest roll; keep that sum when changing a
  // weight.
  return 1;
}

// Nominal accounts of the groups a chain may use, with weights.
struct Chart {
  // The pointers lead into kDemoNominals, which lives as long as the program, so a Chart may be
  // copied freely.
  std::vector<const NominalPlan*> tradingIncome, otherIncome, otherReceipts, tradingPayments, expenses, otherPayments;
};

// Nominals 498 and 499 have a blank group and land in no list, so they are never drawn for an
// ordinary entry. Every list must end up with at least one nominal, as PickNominal draws an index
// from 0 to size - 1 and an empty list would make that range zero wide.
Chart BuildChart() {
  Chart chart;
  for (const NominalPlan& plan : kDemoNominals) {
    const std::string group = plan.group;
    if (group == "TI") chart.tradingIncome.push_back(&plan);
    if (group == "OI") chart.otherIncome.push_back(&plan);
    if (group == "OR") chart.otherReceipts.push_back(&plan);
    if (group == "TP") chart.tradingPayments.push_back(&plan);
    if (group == "EX") chart.expenses.push_back(&plan);
    if (group == "OP") chart.otherPayments.push_back(&plan);
  }
  return chart;
}

// Receipts fall 75, 18 and 7 percent on trading income, other income and other receipts; payments
// fall 45, 47 and 8 percent on trading payments, expenses and other payments. Any chain other than
// 'R' counts as payments.
const NominalPlan& PickNominal(Random& random, const Chart& chart, char chain) {
  const int roll = random.Between(1, 100);
  const std::vector<const NominalPlan*>* group = nullptr;
  if (chain == 'R') {
    group = roll <= 75 ? &chart.tradingIncome : roll <= 93 ? &chart.otherIncome : &chart.otherReceipts;
  } else {
    group = roll <= 45 ? &chart.tradingPayments : roll <= 92 ? &chart.expenses : &chart.otherPayments;
  }
  return *(*group)[random.Between(0, static_cast<int>(group->size()) - 1)];
}

// An unknown code gives rate 0, the same answer as for a zero-rated or exempt code.
int RateOf(int vatCode) {
  for (const VatPlan& plan : kVatRates) {
    if (plan.code == vatCode) return plan.rate;
  }
  return 0;
}

// Bank entries of the early months are mostly presented; the later the
// month, the more are still waiting for the statement.
char PresentationFor(Random& random, int account, int page) {
  // Cash accounts keep a blank mark and use up no draw, while a bank entry uses one or two.
  if (account > kBankAccountCount) return ' ';
  const int presentedPercent = page <= 9 ? 95 : page == 10 ? 80 : page == 11 ? 50 : 10;
  if (!random.Percent(presentedPercent)) return ' ';
  // Of the entries that are presented, about 15 in 100 get 'M' and the rest 'Y'.
  return random.Percent(15) ? 'M' : 'Y';
}

// Cash entries stay small whichever way they go; for bank accounts receipts range higher than
// payments.
std::int32_t AmountFor(Random& random, int account, char chain) {
  if (account > kBankAccountCount) return random.Between(100, 15000);
  return chain == 'R' ? random.Between(1000, 350000) : random.Between(500, 200000);
}

enum class EventKind { Simple, Split, Group };

// One thing that happened on one day, kept back until the whole month has been drawn. It needs at
// least one posting, since PostEvent takes the first without looking.
struct Event {
  int day = 1;
  // Position in the order of drawing, filled in just before the sort to settle ties between events
  // of the same day.
  int sequence = 0;
  EventKind kind = EventKind::Simple;
  std::vector<Posting> postings;     // one, or the members of a group
  std::vector<AnalysisLine> lines;   // of a split
};

// Draws nominal, payee, amount, invoice number (trading groups only) and presentation mark, in
// that order. The VAT code is the nominal's own and the VAT is worked out from the gross at that
// code's rate. The reference is left for PostEvent, because its number depends on the date order
// of the whole month.
Posting DrawPosting(Random& random, const Chart& chart, int account, char chain, int page, int day) {
  const Month month = MonthOfPage(page);
  const NominalPlan& nominal = PickNominal(random, chart, chain);
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = DateOf(month.year, month.month, day);
  posting.payee = chain == 'R' ? random.Pick(kCustomers) : random.Pick(kSuppliers);
  posting.gross = AmountFor(random, account, chain);
  posting.vatCode = nominal.vatCode;
  posting.vat = VatInGross(posting.gross, RateOf(nominal.vatCode));
  posting.nominalAccount = nominal.number;
  if (std::string(nominal.group) == "TI" || std::string(nominal.group) == "TP") {
    posting.comment = "Invoice " + std::to_string(random.Between(1000, 9999));
  }
  posting.presentation = PresentationFor(random, account, page);
  return posting;
}

// The posting is drawn like a simple entry and then given its own comment; the lines are drawn
// separately, and their total is not put into the posting here. All lines take nominals suited to
// the same chain as the posting.
Event DrawSplit(Random& random, const Chart& chart, int account, char chain, int page, int day) {
  Event event;
  event.kind = EventKind::Split;
  event.day = day;
  event.postings.push_back(DrawPosting(random, chart, account, chain, page, day));
  event.postings.front().comment = "Split entry";
  // At least two lines, and no more than one analysis block holds.
  const int count = random.Between(2, kAnalysisBlock);
  for (int index = 0; index < count; ++index) {
    const NominalPlan& nominal = PickNominal(random, chart, chain);
    AnalysisLine line;
    line.nominalAccount = nominal.number;
    line.vatCode = nominal.vatCode;
    // Halving keeps lines smaller than whole entries, and the added 100 sets a floor: a bank
    // payment draw of 500 becomes 350.
    line.gross = AmountFor(random, account, chain) / 2 + 100;
    line.vat = VatInGross(line.gross, RateOf(nominal.vatCode));
    line.comment = nominal.name;
    event.lines.push_back(line);
  }
  return event;
}

// All members are receipts on the same account and day, as they share one paying-in slip; payee,
// nominal and amount differ from member to member.
Event DrawGroup(Random& random, const Chart& chart, int account, int members, int page, int day) {
  Event event;
  event.kind = EventKind::Group;
  event.day = day;
  for (int index = 0; index < members; ++index) {
    event.postings.push_back(DrawPosting(random, chart, account, 'R', page, day));
  }
  return event;
}

// References as the bookkeeper would write them: cheque numbers for bank
// payments, paying-in slips for bank receipts, receipt and voucher numbers
// in the cash accounts; numbered in date order per account.
struct ReferenceCounters {
  // Indexed directly by account number, so slot 0 stays unused. In cash accounts this array counts
  // vouchers and the other one receipts.
  std::array<int, kAccountCount + 1> cheque{};
  std::array<int, kAccountCount + 1> slip{};
};

std::string NextReference(ReferenceCounters& counters, int account, char chain) {
  std::string prefix;
  int value = 0;
  if (account <= kBankAccountCount) {
    // Each bank account has its own number range: the first cheque of account 1 is 101001, that of
    // account 2 is 201001.
    if (chain == 'P') return std::to_string(account * 100000 + 1000 + ++counters.cheque[account]);
    prefix = "PI";
    value = ++counters.slip[account];
  } else {
    prefix = chain == 'P' ? "V" : "R";
    value = chain == 'P' ? ++counters.cheque[account] : ++counters.slip[account];
  }
  // Short numbers are padded to four digits, so 7 on a bank receipt gives PI0007; longer ones are
  // kept whole.
  std::string digits = std::to_string(value);
  while (digits.size() < 4) digits.insert(digits.begin(), '0');
  return prefix + digits;
}

// Takes the next reference and hands the event to the posting routine for its kind. Call it in
// date order, since each call moves the account's counter on. The event is changed: its references
// are filled in.
void PostEvent(CompanyBook& book, int page, Event& event, ReferenceCounters& counters, Random& random) {
  Posting& first = event.postings.front();
  switch (event.kind) {
    case EventKind::Simple:
      first.reference = NextReference(counters, first.account, first.chain);
      PostEntry(book, page, first);
      break;
    case EventKind::Split:
      first.reference = NextReference(counters, first.account, first.chain);
      PostSplit(book, page, first, event.lines);
      break;
    case EventKind::Group: {
      // One paying-in slip for the whole group; its reference stands on the
      // first member and, mostly, on the last.
      const std::string slip = NextReference(counters, first.account, 'R');
      // This clears the first member too, because `first` refers into the same vector, so the slip
      // has to be set after the loop.
      for (Posting& member : event.postings) member.reference = "";
      first.reference = slip;
      if (random.Percent(70)) event.postings.back().reference = slip;
      PostBankingGroup(book, page, event.postings);
      break;
    }
  }
}

void AddCarriedItems(CompanyBook& book, int count, Random& random) {
  for (int index = 0; index < count; ++index) {
    // Every third item goes to account 2 or 3 in turn, the others to account 1: indexes 2, 5, 8
    // and 11 give accounts 2, 3, 2 and 3. Indexes 1, 4, 7 and so on are receipts, the rest
    // payments.
    const int account = index % 3 == 2 ? 2 + (index / 3) % 2 : 1;
    Posting item;
    item.account = account;
    item.chain = index % 3 == 1 ? 'R' : 'P';
    // Items of March, the last month of the year before.
    item.date = DateOf(gFirstYear % 100, 3, random.Between(1, 31));
    item.payee = item.chain == 'R' ? random.Pick(kCustomers) : random.Pick(kSuppliers);
    item.gross = random.Between(2000, 90000);
    item.vat = 0;
    item.vatCode = 10;
    // Receipts go to Bankings In Transit and payments to Unpresented Cheques, the two nominals no
    // drawn entry uses.
    item.nominalAccount = item.chain == 'R' ? 498 : 499;
    // With the dozen items at most that the demo company asks for, the payments run from 99000 to
    // 99011, below the first number NextReference gives a cheque.
    item.reference = item.chain == 'R' ? "PI" + std::to_string(9000 + index) : std::to_string(99000 + index);
    item.comment = "Brought forward";
    // A banking group merged at the last year end carries VAT code -1.
    if (index == 1) item.vatCode = -1;
    // Most of last year's items have cleared since.
    item.presentation = random.Percent(65) ? 'Y' : ' ';
    AddUnpresentedItem(book, account, item);
  }
}

// The financial year and the VAT registration in the company record: both
// companies keep April-to-March years; the shop is not registered.
void RecordYearAndVat(CompanyBook& book, const std::string& vatNumber) {
  // An empty VAT number means not registered. The recorded flag is set either way, so that the
  // answer "no" is itself on record.
  CompanyDetails details;
  details.yearStartYear = gFirstYear;
  details.yearStartMonth = 4;
  details.vatNumber = vatNumber;
  details.vatRegistered = !vatNumber.empty();
  details.vatRegisteredRecorded = true;
  SetCompanyDetails(book.company, details);
}

void SetUpChart(CompanyBook& book) {
  for (const NominalPlan& plan : kDemoNominals) {
    // The two nominals from 498 up are marked 'Y', as BuildSmallCompany marks its own pair.
    const bool fixed = plan.number >= 498;
    SetNominal(book, plan.number, plan.code, plan.group, plan.name, plan.vatCode, fixed ? 'Y' : 'N');
  }
  for (const VatPlan& plan : kVatRates) SetVatRate(book, plan.code, plan.shortCode, plan.rate, plan.name);
}

}  // namespace

int TodayAsReferenceDate() {
  const platform::CalendarDate today = platform::CurrentConsole().Today();
  return today.year * 10000 + today.month * 100 + today.day;
}

// Takes a date as year, month and day digits; zero or less means today. For 20240315 the running
// year began in April 2023, so the result is 2022; for 20240401 it is 2023. The year built is
// therefore complete on the reference date.
int DemoYearStart(int referenceDate) {
  if (referenceDate <= 0) referenceDate = TodayAsReferenceDate();
  const int year = referenceDate / 10000;
  const int month = referenceDate / 100 % 100;
  // The year that is running started in April of this year or the last;
  // the one before it is the last complete year.
  const int running = month >= 4 ? year : year - 1;
  return running - 1;
}

void BuildDemoCompany(CompanyBook& book, int entries, std::uint64_t seed, int referenceDate) {
  // A count out of range is quietly brought into it here, whereas BuildDemoInstallation refuses
  // it.
  entries = std::clamp(entries, 0, kMaxTransactionRecords);
  gFirstYear = DemoYearStart(referenceDate);
  Random random{seed};
  StartCompanyBook(book, kDemoCompanyCode, "Demo Trading Ltd");
  for (int account = 1; account <= kAccountCount; ++account) {
    SetAccount(book, account, kDemoAccountNames[account - 1], kDemoOpeningBalances[account - 1]);
  }
  SetUpChart(book);
  book.company.defaultReceiptsAccount = 1;
  book.company.defaultPaymentsAccount = 25;
  RecordYearAndVat(book, "123456789");
  // Four selections of three pages each, one per quarter, and a fifth over all twelve.
  SetVatSelection(book, 1, 1, 3);
  SetVatSelection(book, 2, 4, 6);
  SetVatSelection(book, 3, 7, 9);
  SetVatSelection(book, 4, 10, 12);
  SetVatSelection(book, 5, 1, 12);
  book.writeUnpresentedFile = true;

  const Chart chart = BuildChart();
  // Comes before the count below, so that whatever these items take up is deducted from the
  // entries left for the months. Fewer than 10 entries give no carried items.
  AddCarriedItems(book, std::min(12, entries / 10), random);
  const int remaining = entries - TransactionCount(book);
  // Lives outside the page loop so that references run on through the year instead of starting
  // again each month.
  ReferenceCounters counters;

  for (int page = 1; page <= kDemoPages; ++page) {
    OpenNewPage(book);
    const Month month = MonthOfPage(page);
    // The difference of two running shares, so that rounding loses nothing and the pages add up to
    // `remaining`. With 100 entries over 12 pages, page 1 gets 8, page 2 gets 16 - 8 = 8 and page
    // 3 gets 25 - 16 = 9.
    int budget = remaining * page / kDemoPages - remaining * (page - 1) / kDemoPages;
    std::vector<Event> events;
    // Every month with room for them has at least one split entry and one
    // banking group on the current account.
    if (budget >= 20) {
      events.push_back(DrawSplit(random, chart, 1, 'P', page, random.Between(1, month.days)));
      events.push_back(DrawGroup(random, chart, 1, 3, page, random.Between(1, month.days)));
      // A split is charged with a full analysis block however many lines were drawn; the 3 stands
      // for the members of the group.
      budget -= 1 + kAnalysisBlock + 3;
    }
    // Each branch takes at least 1 and no more than is left, so the loop ends at exactly zero.
    while (budget > 0) {
      const int roll = random.Between(1, 100);
      const int account = PickAccount(random);
      const int day = random.Between(1, month.days);
      // When the budget is too small for a split, a roll of 5 or less still meets the next test
      // and may become a banking group; failing that, it becomes a simple entry.
      if (roll <= 5 && budget >= 1 + kAnalysisBlock) {
        events.push_back(DrawSplit(random, chart, account, random.Percent(30) ? 'R' : 'P', page, day));
        budget -= 1 + kAnalysisBlock;
      } else if (roll <= 10 && budget >= 2 && account <= kBankAccountCount) {
        const int members = random.Between(2, std::min(4, budget));
        events.push_back(DrawGroup(random, chart, account, members, page, day));
        budget -= members;
      } else {
        Event event;
        event.day = day;
        event.postings.push_back(DrawPosting(random, chart, account, random.Percent(40) ? 'R' : 'P', page, day));
        events.push_back(event);
        budget -= 1;
      }
    }
    for (std::size_t index = 0; index < events.size(); ++index) events[index].sequence = static_cast<int>(index);
    // std::sort does not keep equal elements in order, so the sequence decides within a day;
    // without it the result could differ between standard libraries. Sorting before posting is
    // what makes the references rise with the date.
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) {
      return a.day != b.day ? a.day < b.day : a.sequence < b.sequence;
    });
    for (Event& event : events) PostEvent(book, page, event, counters, random);
  }
}

// Draws nothing at random: apart from the year in the dates, the result is the same each time.
void BuildSmallCompany(CompanyBook& book, int referenceDate) {
  gFirstYear = DemoYearStart(referenceDate);
  StartCompanyBook(book, kSmallCompanyCode, "Corner Shop");
  RecordYearAndVat(book, "");
  SetAccount(book, 1, "Bank Account", 100000);
  SetAccount(book, 2, "Savings Account", 300000);
  SetAccount(book, 6, "Till", 5000);
  SetNominal(book, 1, "SAL", "TI", "Shop Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Stock Purchases", 1);
  SetNominal(book, 3, "RNT", "EX", "Rent", 9);
  SetNominal(book, 4, "WAG", "EX", "Wages", 10);
  SetNominal(book, 5, "SUN", "OI", "Sundry Income", 5);
  SetNominal(book, 498, "BIT", "  ", "Bankings In Transit", 10, 'Y');
  SetNominal(book, 499, "UNP", "  ", "Unpresented Cheques", 10, 'Y');
  // The full rate table is set, although the nominals here use just codes 1, 5, 9 and 10.
  for (const VatPlan& plan : kVatRates) SetVatRate(book, plan.code, plan.shortCode, plan.rate, plan.name);
  book.company.defaultReceiptsAccount = 1;
  book.company.defaultPaymentsAccount = 2;

  struct Line {
    int page, account;
    char chain;
    std::int32_t date;
    const char* payee;
    std::int32_t gross;
    int vatCode, nominal;
    const char* reference;
    char presentation;
  };
  // Dates are month and day (MMDD) of the year's first two months.
  static const Line kLines[] = {
      {1, 1, 'R', 405, "Takings", 60000, 1, 1, "PI0001", 'Y'},
      {1, 1, 'P', 406, "Allied Wholesale", 24000, 1, 2, "200101", 'Y'},
      {1, 1, 'P', 430, "County Council", 45000, 9, 3, "200102", 'Y'},
      {1, 6, 'R', 412, "Takings", 13200, 1, 1, "R0001", ' '},
      {1, 6, 'P', 415, "Saturday staff", 4000, 10, 4, "V0001", ' '},
      {1, 2, 'R', 430, "Interest", 1250, 9, 5, "INT", 'Y'},
      {2, 1, 'R', 503, "Takings", 62400, 1, 1, "PI0002", 'Y'},
      {2, 1, 'P', 510, "Allied Wholesale", 31200, 1, 2, "200103", ' '},
      {2, 1, 'P', 531, "County Council", 45000, 9, 3, "200104", ' '},
      {2, 6, 'R', 520, "Takings", 9600, 1, 1, "R0002", ' '},
  };
  // Both pages are opened before the loop, as the lines below post to pages 1 and 2.
  OpenNewPage(book);
  OpenNewPage(book);
  for (const Line& line : kLines) {
    Posting posting;
    posting.account = line.account;
    posting.chain = line.chain;
    // With a first year of 2023, a line dated 405 becomes 230405. The months are April and May, so
    // no line reaches into the next calendar year.
    posting.date = (gFirstYear % 100) * 10000 + line.date;
    posting.payee = line.payee;
    posting.gross = line.gross;
    // The code comes from the line and not from the nominal: the interest entry has code 9
    // although its nominal, 5, is set up with code 5.
    posting.vatCode = line.vatCode;
    posting.vat = VatInGross(line.gross, RateOf(line.vatCode));
    posting.nominalAccount = line.nominal;
    posting.reference = line.reference;
    posting.presentation = line.presentation;
    PostEntry(book, line.page, posting);
  }
}

Status BuildDemoInstallation(const std::string& dir, int entries, std::uint64_t seed, const std::string& shareDir,
                             int referenceDate) {
  // Checked before anything else, so a refused count returns before the installation is created.
  if (entries < 0 || entries > kMaxTransactionRecords) {
    return Status::Error("the number of entries must lie between 0 and " + std::to_string(kMaxTransactionRecords));
  }
  std::vector<CompanyBook> books(2);
  BuildDemoCompany(books[0], entries, seed, referenceDate);
  BuildSmallCompany(books[1], referenceDate);
  // The books are complete by now. If creating the installation fails, its error is returned and
  // WriteInstallation is not called.
  if (Status made = CreateInstallation(dir, shareDir); !made) return made;
  return WriteInstallation(dir, books);
}

}  // namespace cashbook
