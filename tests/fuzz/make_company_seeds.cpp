// Writes the seed inputs of the company fuzz target into a folder:
//
//   make-company-seeds tests/fuzz/corpus/company
//
// Each seed is a sound company built with the posting library (or, for one,
// a company damaged on purpose) in the input layout of company_target.h;
// the fuzzer damages them further.
#include <cstdio>
#include <fstream>
#include <string>

#include "common/demo_installation.h"
#include "common/posting.h"
#include "common/records.h"
#include "tests/fuzz/company_target.h"

namespace cashbook::fuzz {
namespace {

Posting Entry(int account, char chain, std::int32_t date, const std::string& payee, std::int32_t gross,
              std::int32_t vat, int vatCode, int nominal, const std::string& reference) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = payee;
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = vatCode;
  posting.nominalAccount = nominal;
  posting.reference = reference;
  return posting;
}

// Ten accounts on two pages, eight nominal accounts, a split entry, a
// banking group, presented and unpresented items and last year's items.
void BuildCompactCompany(CompanyBook& book) {
  StartCompanyBook(book, "CMPT", "Compact Traders");
  const char* names[] = {"Current", "Deposit", "Reserve", "Loan", "Savings",
                         "Petty Cash", "Till", "Float", "Cash Box", "Safe"};
  for (int account = 1; account <= kAccountCount; ++account) SetAccount(book, account, names[account - 1], 1000 * account);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
  SetNominal(book, 3, "INT", "OI", "Interest", 9);
  SetNominal(book, 4, "RNT", "EX", "Rent", 9);
  SetNominal(book, 5, "WAG", "EX", "Wages", 10);
  SetNominal(book, 6, "DRW", "OP", "Drawings", 10);
  SetNominal(book, 7, "REF", "OR", "Refunds", 5);
  SetNominal(book, 8, "OVH", "EX", "Overheads", 5);
  const char* vatNames[] = {"Standard", "Zero", "Lower", "Trade", "Overhead", "Ovh zero", "Ovh full", "Spare",
                            "Exempt", "Outside"};
  const int rates[] = {1750, 0, 800, 500, 1750, 0, 10000, 250, 0, 0};
  for (int code = 1; code <= kVatCodeCount; ++code) {
    SetVatRate(book, code, std::string(1, static_cast<char>('A' + code - 1)), rates[code - 1], vatNames[code - 1]);
  }
  SetVatSelection(book, 1, 1, 2);
  SetVatSelection(book, 2, 2, 2);
  AddUnpresentedItem(book, 1, Entry(1, 'P', 940320, "Old cheque", 2500, 0, 10, 6, "100001"));
  AddUnpresentedItem(book, 1, Entry(1, 'R', 940328, "Old banking", 4000, 0, 10, 1, "P0001"));
  AddUnpresentedItem(book, 2, Entry(2, 'P', 940330, "Old standing", 900, 0, 10, 4, "SO1"));
  for (int page = 1; page <= 2; ++page) {
    const int number = OpenNewPage(book);
    const std::int32_t month = 940400 + 100 * (page - 1);
    const int sale = PostEntry(book, number, Entry(1, 'R', month + 3, "J. Smith", 11750, 1750, 1, 1, "P1" + std::to_string(page)));
    SetPresentation(book, sale, 'Y');
    PostEntry(book, number, Entry(1, 'P', month + 5, "Wholesale", 5875, 875, 1, 2, "10010" + std::to_string(page)));
    PostSplit(book, number, Entry(1, 'P', month + 9, "Landlord", 0, 0, 9, 4, "10020" + std::to_string(page)),
              {{4, 30000, 0, 9, "Rent"}, {8, 4700, 700, 5, "Service"}});
    PostBankingGroup(book, number,
                     {Entry(1, 'R', month + 12, "Till takings", 10000, 0, 2, 1, ""),
                      Entry(1, 'R', month + 12, "Cheques", 5000, 0, 2, 1, ""),
                      Entry(1, 'R', month + 12, "Cash", 2500, 0, 2, 1, "P2" + std::to_string(page))});
    PostEntry(book, number, Entry(2, 'R', month + 28, "Bank", 321, 0, 9, 3, "INT" + std::to_string(page)));
    PostEntry(book, number, Entry(3, 'P', month + 15, "Owner", 20000, 0, 10, 6, "10030" + std::to_string(page)));
    PostEntry(book, number, Entry(5, 'R', month + 18, "Refund", 470, 70, 5, 7, "R" + std::to_string(page)));
    PostEntry(book, number, Entry(6, 'P', month + 20, "Post Office", 250, 0, 9, 8, ""));
    PostEntry(book, number, Entry(7, 'R', month + 21, "Counter", 2350, 350, 1, 1, ""));
    PostEntry(book, number, Entry(10, 'P', month + 22, "Wages", 15000, 0, 10, 5, ""));
  }
}

// The compact company with the damage a failing disk or a crashed posting
// run leaves: a receipt chain that loops, a page chain that loops, a wrong
// tally and total, an entry of another account, a nominal account out of
// range, an analysis link past the file and a banking group with no end.
void DamageCompany(CompanyBook& book) {
  const int last = static_cast<int>(book.trans.size()) - 1;
  // Page 2 of account 1 points back to page 1.
  book.pages[11].nextPage = 1;
  book.pages[12].receiptTally = 7;
  book.pages[13].paymentsTotal += 123;
  // The first receipt of page 1, account 1 loops to itself after the next.
  const int first = book.pages[1].firstReceipt;
  const int second = book.trans[static_cast<std::size_t>(first)].next;
  if (second > 0) book.trans[static_cast<std::size_t>(second)].next = static_cast<std::int16_t>(first);
  book.trans[static_cast<std::size_t>(last)].accountDigit = '4';
  book.trans[static_cast<std::size_t>(last - 1)].nominalAccount = 600;
  for (std::size_t n = 1; n < book.trans.size(); ++n) {
    TranRecord& entry = book.trans[n];
    if (entry.analysisLink > 0) {
      entry.analysisLink = static_cast<std::int16_t>(last + 40);
      break;
    }
  }
  for (std::size_t n = 1; n < book.trans.size(); ++n) {
    if (book.trans[n].bankingGroup == 'E') {
      book.trans[n].bankingGroup = ' ';
      book.trans[n].next = 0;
      break;
    }
  }
}

// Texts of the company that programs show on the screen, holding "~",
// which starts a mark-up code when text is written with PrintAt.
void PutTildesInTexts(CompanyBook& book) {
  SetText(book.company.name, "Compact ~X~ Traders~~");
  SetText(book.company.accounts[0].name, "Curr~Q~ent~");
  SetText(book.nominals[1].code, "S~L");
  SetText(book.nominals[1].name, "Sal~es~ ~Z");
  SetText(book.vatRates[1].name, "Sta~nd~ard");
}

// The damages a book can suffer that the integrity check and the year end
// must neither repair from partial sums nor pass over in silence, each on
// its own copy of the compact company.
struct Damage {
  const char* name;
  void (*apply)(CompanyBook& book);
};

// Record numbers of the compact company's entries, found by what they are.
int FirstReceiptOf(const CompanyBook& book, int pageRecord) { return book.pages[static_cast<std::size_t>(pageRecord)].firstReceipt; }

int FirstSplitHead(const CompanyBook& book) {
  for (std::size_t n = 1; n < book.trans.size(); ++n) {
    if (book.trans[n].analysisLink > 0) return static_cast<int>(n);
  }
  return 0;
}

const Damage kDamages[] = {
    {"page_link_far_beyond", [](CompanyBook& book) { book.pages[11].nextPage = 5000; }},
    {"page_link_just_beyond", [](CompanyBook& book) { book.pages[1].nextPage = static_cast<std::int16_t>(book.pages.size()); }},
    {"page_link_to_itself", [](CompanyBook& book) { book.pages[12].nextPage = 12; }},
    {"page_link_backwards", [](CompanyBook& book) { book.pages[13].nextPage = 3; }},
    {"page_link_negative", [](CompanyBook& book) { book.pages[4].nextPage = -4; }},
    {"unpresented_page_linked", [](CompanyBook& book) { book.unpresented[1].nextPage = 11; }},
    {"next_free_page_one", [](CompanyBook& book) { book.company.nextFreePage = 1; }},
    {"next_free_page_beyond", [](CompanyBook& book) { book.company.nextFreePage = 121; }},
    {"next_free_transaction_low", [](CompanyBook& book) { book.company.nextFreeTransaction = 5; }},
    {"receipt_link_back",
     [](CompanyBook& book) {
       const int first = FirstReceiptOf(book, 1);
       const int second = book.trans[static_cast<std::size_t>(first)].next;
       const int third = second > 0 ? book.trans[static_cast<std::size_t>(second)].next : 0;
       if (third > 0) book.trans[static_cast<std::size_t>(third)].next = static_cast<std::int16_t>(second);
     }},
    {"analysis_line_back",
     [](CompanyBook& book) {
       const int head = FirstSplitHead(book);
       const int line = book.trans[static_cast<std::size_t>(head)].analysisLink;
       book.trans[static_cast<std::size_t>(line + 1)].next = static_cast<std::int16_t>(line);
     }},
    {"analysis_line_to_head",
     [](CompanyBook& book) {
       const int head = FirstSplitHead(book);
       const int line = book.trans[static_cast<std::size_t>(head)].analysisLink;
       book.trans[static_cast<std::size_t>(line + 1)].next = static_cast<std::int16_t>(head);
     }},
    {"nominals_out_of_range",
     [](CompanyBook& book) {
       const std::int16_t numbers[] = {600, 501, -5, 32767, -32768};
       std::size_t used = 0;
       for (std::size_t n = 1; n < book.trans.size() && used < std::size(numbers); ++n) {
         TranRecord& entry = book.trans[n];
         if (entry.pageNumber > 0 && entry.analysisLink == 0 && entry.chain == 'P') entry.nominalAccount = numbers[used++];
       }
       book.trans[static_cast<std::size_t>(FirstSplitHead(book))].analysisLink = 0;
     }},
    {"tally_ends_inside_group",
     [](CompanyBook& book) {
       // Page 1 of bank 1: a sale, then the group of three; the tally
       // stops at the group's second member.
       book.pages[1].receiptTally = 3;
     }},
};

// Every entry of a receipt chain made a split head and that chain hung on
// all twenty pages of bank 1: the items a year end would carry need more
// records than a transaction file holds.
void BuildOverflowingCompany(CompanyBook& book) {
  StartCompanyBook(book, "OVER", "Overflowing Ltd");
  SetAccount(book, 1, "Current", 1000);
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  SetVatRate(book, 1, "S", 1750, "Standard");
  for (int page = 1; page <= 20; ++page) OpenNewPage(book);
  for (int entry = 0; entry < 250; ++entry) PostEntry(book, 1, Entry(1, 'R', 940410, "Takings", 100, 0, 1, 1, "T"));
  // The analysis link names the chain's last entry, whose next link is 0:
  // the analysis walks stay short, while the year end still counts seven
  // records for each item.
  const std::int16_t last = book.pages[1].lastReceipt;
  for (std::size_t n = 1; n < book.trans.size(); ++n) book.trans[n].analysisLink = last;
  for (int page = 2; page <= 20; ++page) {
    PageRecord& shared = book.pages[static_cast<std::size_t>(PageRecordNumber(page, 1))];
    shared.firstReceipt = book.pages[1].firstReceipt;
    shared.lastReceipt = book.pages[1].lastReceipt;
    shared.receiptTally = book.pages[1].receiptTally;
  }
}

bool WriteSeed(const std::string& folder, const std::string& name, const CompanyInput& input) {
  std::ofstream out(folder + "/" + name, std::ios::binary | std::ios::trunc);
  const std::string bytes = EncodeCompanyInput(input);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  std::printf("%s: %zu bytes\n", name.c_str(), bytes.size());
  return static_cast<bool>(out);
}

}  // namespace
}  // namespace cashbook::fuzz

int main(int argc, char** argv) {
  using namespace cashbook;
  using namespace cashbook::fuzz;
  if (argc != 2) {
    std::fprintf(stderr, "usage: make-company-seeds FOLDER\n");
    return 64;
  }
  const std::string folder = argv[1];
  bool written = true;
  {
    CompanyBook book;
    BuildDemoCompany(book, 150, 1);
    written &= WriteSeed(folder, "seed_demo", CompanyInputOf(book, 0x00, 0));
  }
  {
    CompanyBook book;
    BuildSmallCompany(book);
    written &= WriteSeed(folder, "seed_shop", CompanyInputOf(book, 0x29, 0x13));
  }
  {
    CompanyBook book;
    BuildCompactCompany(book);
    written &= WriteSeed(folder, "seed_compact", CompanyInputOf(book, 0x10, 0x12));
    DamageCompany(book);
    written &= WriteSeed(folder, "seed_damaged", CompanyInputOf(book, 0xDA, 0x21));
  }
  {
    CompanyBook book;
    BuildCompactCompany(book);
    PutTildesInTexts(book);
    written &= WriteSeed(folder, "seed_tilde_texts", CompanyInputOf(book, 0x10, 0x12));
  }
  {
    // A company code that no file name may hold, with a "~" in it: the main
    // menu refuses the company and says why.
    CompanyBook book;
    BuildCompactCompany(book);
    SetText(book.company.companyCode, "A~XB");
    written &= WriteSeed(folder, "seed_tilde_company_code", CompanyInputOf(book, 0x10, 0x12));
  }
  for (const Damage& damage : kDamages) {
    CompanyBook book;
    BuildCompactCompany(book);
    damage.apply(book);
    written &= WriteSeed(folder, std::string("seed_damaged_") + damage.name, CompanyInputOf(book, 0x10, 0x12));
  }
  {
    CompanyBook book;
    BuildOverflowingCompany(book);
    written &= WriteSeed(folder, "seed_damaged_carry_overflow", CompanyInputOf(book, 0x00, 0));
  }
  {
    CompanyBook book;
    StartCompanyBook(book, "NONE", "No Pages Ltd");
    written &= WriteSeed(folder, "seed_no_pages", CompanyInputOf(book, 0x00, 0));
  }
  return written ? 0 : 1;
}
