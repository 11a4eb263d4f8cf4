/*
 * Checks how entries are posted into a company's book held in memory, how that book is verified,
 * and how it is written to and read from an installation folder. Most tests start from SampleBook,
 * whose constructor posts a fixed set of entries and keeps their record numbers, so that links,
 * tallies and totals can be worked out by hand. Posting functions return the record number of the
 * new entry, or 0 when they refuse. VerifyCompanyBook returns a list of faults, empty for a sound
 * book; one table of cases damages the sample to see that the faults are found, another tries
 * postings that must be refused. Record numbers start at 1, which leaves 0 free to mean "none" in
 * links.
 */
#include "common/posting.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/files.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"

namespace cashbook {
namespace {

// Amounts are whole pennies and dates are numbers in the form YYMMDD, so 940410 is 10 April 1994
// and dates compare as plain integers. The VAT code is 1 throughout; a test that needs another
// sets it afterwards.
Posting Entry(int account, char chain, std::int32_t date, std::int32_t gross, std::int32_t vat, int nominal) {
  Posting posting;
  posting.account = account;
  posting.chain = chain;
  posting.date = date;
  posting.payee = chain == 'R' ? "Customer" : "Supplier";
  posting.gross = gross;
  posting.vat = vat;
  posting.vatCode = 1;
  posting.nominalAccount = nominal;
  posting.reference = "REF";
  return posting;
}

// Two pages of a company with one of everything: plain entries on a bank
// and a cash account, a split payment, a banking group, carried items.
struct SampleBook {
  CompanyBook book;
  // Record numbers in book.trans as the posting functions returned them. For split it is the head
  // record, for group the first member.
  int sale = 0, cheque = 0, split = 0, group = 0, carried = 0, cash = 0, late = 0;

  // The order of the calls fixes the record numbers, and tests rely on it, for example on the
  // group starting right after the split's block. A new posting belongs at the end, and the
  // expected totals must then be changed too.
  SampleBook() {
    StartCompanyBook(book, "TEST", "Test Company");
    SetAccount(book, 1, "Bank", 100000);
    SetAccount(book, 6, "Petty Cash", 2000);
    SetNominal(book, 1, "SAL", "TI", "Sales", 1);
    SetNominal(book, 2, "PUR", "TP", "Purchases", 1);
    SetNominal(book, 3, "RNT", "EX", "Rent", 9);
    SetNominal(book, 499, "UNP", "  ", "Unpresented", 10);
    // A carried item needs no open page: it goes to the unpresented record of its bank account, so
    // it can be added before the first OpenNewPage.
    carried = AddUnpresentedItem(book, 1, Entry(1, 'P', 940320, 5000, 0, 499));
    OpenNewPage(book);
    OpenNewPage(book);
    sale = PostEntry(book, 1, Entry(1, 'R', 940410, 11750, 1750, 1));
    cheque = PostEntry(book, 1, Entry(1, 'P', 940402, 2350, 350, 2));
    // The zeros for gross, VAT and nominal account are placeholders, as the head takes its sums
    // from the lines: gross 4700 + 10000 + 1175 = 15875 and VAT 700 + 0 + 175 = 875. A line gives
    // nominal account, gross, VAT, VAT code and comment.
    split = PostSplit(book, 1, Entry(1, 'P', 940415, 0, 0, 0),
                      {{2, 4700, 700, 1, "stock"}, {3, 10000, 0, 9, "rent"}, {2, 1175, 175, 1, ""}});
    group = PostBankingGroup(book, 1, {Entry(1, 'R', 940420, 1000, 0, 1), Entry(1, 'R', 940420, 2000, 0, 1),
                                       Entry(1, 'R', 940421, 3000, 0, 1)});
    cash = PostEntry(book, 1, Entry(6, 'P', 940405, 500, 0, 3));
    // Posting on page 2 and then again on page 1 must carry the change of
    // page 1's closing balance into page 2's opening balance.
    late = PostEntry(book, 2, Entry(1, 'R', 940502, 100, 0, 1));
    PostEntry(book, 1, Entry(1, 'P', 940430, 300, 0, 2));
  }
};

TEST(PostingTest, SampleBookIsSound) {
  SampleBook sample;
  // Comparing with an empty list, instead of asking empty(), makes a failure print the faults
  // themselves.
  EXPECT_EQ(VerifyCompanyBook(sample.book), std::vector<std::string>{});
}

TEST(PostingTest, PagesOpenInAllTenAccountsLinkedAndBalanced) {
  SampleBook sample;
  const CompanyBook& book = sample.book;
  // Two pages in ten accounts make 20 records, and element 0 is unused. ASSERT stops here on a
  // wrong size, since the loop below indexes up to 20.
  ASSERT_EQ(book.pages.size(), 21u);
  EXPECT_EQ(book.company.nextFreePage, 21);
  for (int account = 1; account <= 10; ++account) {
    const PageRecord& first = book.pages[account];
    // Opening a page adds ten records in account order, so page p of account a is at 10 x (p - 1)
    // + a. Account 6 has its pages at 6 and 16.
    const PageRecord& second = book.pages[10 + account];
    EXPECT_EQ(first.pageNumber, 1);
    EXPECT_EQ(second.pageNumber, 2);
    EXPECT_EQ(first.accountKind, account <= 5 ? 'B' : 'C');
    EXPECT_EQ(second.accountDigit, AccountDigit(account));
    EXPECT_EQ(first.previousPage, 0);
    EXPECT_EQ(first.nextPage, 10 + account);
    EXPECT_EQ(second.previousPage, account);
    EXPECT_EQ(second.nextPage, 0);
    // The company's account table counts from 0 while accounts count from 1, hence the - 1.
    EXPECT_EQ(first.openingBalance, book.company.accounts[account - 1].openingBalance);
    EXPECT_EQ(second.openingBalance, first.closingBalance);
  }
  const PageRecord& bank = book.pages[1];
  // The sale plus the three group members, 1000 + 2000 + 3000. The receipt of 100 belongs to page
  // 2 and must not appear here.
  EXPECT_EQ(bank.receiptsTotal, 11750 + 6000);
  // The cheque, the whole split and the payment of 300 posted last. The carried item of 5000 is
  // not part of the page.
  EXPECT_EQ(bank.paymentsTotal, 2350 + 15875 + 300);
  EXPECT_EQ(bank.closingBalance, 100000 + 17750 - 18525);
  // Page 1 closes at 99225, so page 2 must close at 99325. It would be 300 too high if the last
  // payment on page 1 had not been passed on.
  EXPECT_EQ(book.pages[11].closingBalance, bank.closingBalance + 100);
  // The sale of 10 April was posted first and the cheque of 2 April after it, so the earliest date
  // has to move back as well as the latest forward.
  EXPECT_EQ(bank.earliestDate, 940402);
  EXPECT_EQ(bank.latestDate, 940430);
  EXPECT_EQ(book.pages[6].paymentTally, 1);
}

// Receipts and payments of a page form two separate chains through the same file. The sale
// therefore links past the cheque and the split's seven records straight to the group.
TEST(PostingTest, ChainsAreLinkedBothWaysInPostingOrder) {
  SampleBook sample;
  const CompanyBook& book = sample.book;
  const PageRecord& bank = book.pages[1];
  EXPECT_EQ(bank.firstReceipt, sample.sale);
  EXPECT_EQ(bank.receiptTally, 4);
  EXPECT_EQ(book.trans[sample.sale].previous, 0);
  EXPECT_EQ(book.trans[sample.sale].next, sample.group);
  EXPECT_EQ(book.trans[sample.group].previous, sample.sale);
  // A group is posted as ordinary chained receipts, so its third member ends the chain. With the
  // sale that makes the tally of 4.
  EXPECT_EQ(bank.lastReceipt, sample.group + 2);
  EXPECT_EQ(book.trans[bank.lastReceipt].next, 0);
  EXPECT_EQ(bank.firstPayment, sample.cheque);
  EXPECT_EQ(book.trans[sample.cheque].next, sample.split);
  EXPECT_EQ(book.trans[sample.split].previous, sample.cheque);
  const TranRecord& entry = book.trans[sample.sale];
  EXPECT_EQ(entry.pageNumber, 1);
  EXPECT_EQ(entry.chain, 'R');
  EXPECT_EQ(entry.accountKind, 'B');
  EXPECT_EQ(entry.accountDigit, '1');
  // The number is stored as five digits with leading zeros. Four fixed zeros are right only while
  // the sale's record number has one digit, which the posting order in SampleBook ensures.
  EXPECT_EQ(TextOf(entry.transactionNumber), "0000" + std::to_string(sample.sale));
  // Text fields are filled up with blanks to a fixed width, so only the name and one blank after
  // it are compared.
  EXPECT_EQ(TextOf(entry.payee).substr(0, 9), "Customer ");
  EXPECT_EQ(book.trans[sample.cash].accountKind, 'C');
  EXPECT_EQ(book.trans[sample.late].pageNumber, 2);
}

TEST(PostingTest, SplitEntryHasSixConsecutiveAnalysisRecords) {
  SampleBook sample;
  const CompanyBook& book = sample.book;
  const TranRecord& head = book.trans[sample.split];
  // A nominal account of -1 marks the head of a split; analysisLink then leads to its first
  // analysis record.
  EXPECT_EQ(head.nominalAccount, -1);
  EXPECT_EQ(head.analysisLink, sample.split + 1);
  EXPECT_EQ(head.gross, 4700 + 10000 + 1175);
  EXPECT_EQ(head.vat, 700 + 175);
  const TranRecord* lines = &book.trans[sample.split + 1];
  EXPECT_EQ(lines[0].nominalAccount, 2);
  // In analysis records next links the lines of the split to one another, not the entries of the
  // page, and 0 ends it after the last used line.
  EXPECT_EQ(lines[0].next, sample.split + 2);
  EXPECT_EQ(lines[1].vatCode, 9);
  EXPECT_EQ(lines[1].next, sample.split + 3);
  EXPECT_EQ(lines[2].next, 0);
  // The block takes six records however few lines are used. The spare ones must be blank, with
  // zero amounts and a comment of 30 spaces.
  for (int unused = 3; unused < 6; ++unused) {
    EXPECT_EQ(lines[unused].gross, 0);
    EXPECT_EQ(lines[unused].vat, 0);
    EXPECT_EQ(lines[unused].nominalAccount, 0);
    EXPECT_EQ(lines[unused].next, 0);
    EXPECT_EQ(TextOf(lines[unused].comment), std::string(30, ' '));
  }
  // The record after the block is the next entry posted.
  EXPECT_EQ(sample.group, sample.split + 7);
  // Nominal totals come from the analysis lines, never from the head.
  EXPECT_EQ(book.nominals[2].total, 2350 + 4700 + 1175 + 300);
  // The payment of 300 carries no VAT, so only the cheque and two of the split's lines count:
  // 1225.
  EXPECT_EQ(book.nominals[2].vatTotal, 350 + 700 + 175);
  // The rent line was paid from the bank and the 500 from petty cash: a nominal total runs across
  // accounts.
  EXPECT_EQ(book.nominals[3].total, 10000 + 500);
}

TEST(PostingTest, BankingGroupMembersFollowEachOtherFromBToE) {
  SampleBook sample;
  // Not const, unlike in the tests above, because SetPresentation changes the records.
  CompanyBook& book = sample.book;
  EXPECT_EQ(book.trans[sample.group].bankingGroup, 'B');
  EXPECT_EQ(book.trans[sample.group + 1].bankingGroup, ' ');
  EXPECT_EQ(book.trans[sample.group + 2].bankingGroup, 'E');
  EXPECT_EQ(book.trans[sample.group].next, sample.group + 1);
  EXPECT_EQ(book.trans[sample.group + 1].next, sample.group + 2);

  // Marking the first member must mark the group as a whole, while the sale, its neighbour in the
  // chain, stays blank.
  ASSERT_TRUE(SetPresentation(book, sample.group, 'Y'));
  for (int member = 0; member < 3; ++member) EXPECT_EQ(book.trans[sample.group + member].presentation, 'Y');
  EXPECT_EQ(book.trans[sample.sale].presentation, ' ');
  ASSERT_TRUE(SetPresentation(book, sample.sale, 'M'));
  EXPECT_EQ(book.trans[sample.sale].presentation, 'M');
  EXPECT_EQ(book.trans[sample.cheque].presentation, ' ');
  // One past the last record: a number outside the file is refused and not used as an index.
  EXPECT_FALSE(SetPresentation(book, TransactionCount(book) + 1, 'Y'));
}

TEST(PostingTest, CarriedItemsLiveInTheUnpresentedRecordOnly) {
  SampleBook sample;
  const CompanyBook& book = sample.book;
  // Indexed by bank account. A page number of -1, here and in the item itself, sets carried items
  // apart from entries on real pages.
  const PageRecord& up = book.unpresented[1];
  EXPECT_EQ(up.pageNumber, -1);
  EXPECT_EQ(up.accountKind, 'B');
  EXPECT_EQ(up.firstPayment, sample.carried);
  EXPECT_EQ(up.paymentTally, 1);
  EXPECT_EQ(up.paymentsTotal, 5000);
  // The record opens at 0 and payments are subtracted, so one item of 5000 closes it at -5000.
  EXPECT_EQ(up.closingBalance, -5000);
  EXPECT_EQ(up.earliestDate, 940320);
  EXPECT_EQ(book.trans[sample.carried].pageNumber, -1);
  // The item names nominal account 499, yet that total must stay 0: carrying an item is not
  // posting it to a nominal account.
  EXPECT_EQ(book.nominals[499].total, 0);
  EXPECT_EQ(book.unpresented[2].pageNumber, -1);
  EXPECT_EQ(book.unpresented[2].accountDigit, '2');
  EXPECT_EQ(book.unpresented[2].paymentTally, 0);
  // Adding a carried item sets this flag. A company without such items gets no UP file, as the
  // file test below shows.
  EXPECT_TRUE(book.writeUnpresentedFile);
}

struct RefusalCase {
  const char* name;
  // Tries one posting on a fresh sample book and returns what the posting function returned, so 0
  // is the result wanted.
  std::function<int(CompanyBook&)> post;
};

class PostingRefusalTest : public ::testing::TestWithParam<RefusalCase> {};

// A refusal must come before anything is written. The record count shows that no record was
// appended, and the encoded bytes of page 1 of the first bank account show that its tallies and
// totals did not move.
TEST_P(PostingRefusalTest, RefusesAndChangesNothing) {
  SampleBook sample;
  const std::size_t records = sample.book.trans.size();
  const auto firstPage = EncodeRecord(sample.book.pages[1]);
  EXPECT_EQ(GetParam().post(sample.book), 0);
  EXPECT_EQ(sample.book.trans.size(), records);
  EXPECT_EQ(EncodeRecord(sample.book.pages[1]), firstPage);
}

// Each row breaks one rule and is otherwise valid, so the refusal can be put down to that rule.
// The last argument names each test after its row, and GoogleTest accepts only letters, digits and
// underscores there.
INSTANTIATE_TEST_SUITE_P(
    Table, PostingRefusalTest,
    ::testing::Values(
        RefusalCase{"PageNotOpen", [](CompanyBook& b) { return PostEntry(b, 3, Entry(1, 'R', 940401, 1, 0, 1)); }},
        RefusalCase{"PageZero", [](CompanyBook& b) { return PostEntry(b, 0, Entry(1, 'R', 940401, 1, 0, 1)); }},
        RefusalCase{"AccountEleven", [](CompanyBook& b) { return PostEntry(b, 1, Entry(11, 'R', 940401, 1, 0, 1)); }},
        RefusalCase{"ChainLetter", [](CompanyBook& b) { return PostEntry(b, 1, Entry(1, 'X', 940401, 1, 0, 1)); }},
        RefusalCase{"NominalZero", [](CompanyBook& b) { return PostEntry(b, 1, Entry(1, 'R', 940401, 1, 0, 0)); }},
        RefusalCase{"Nominal501", [](CompanyBook& b) { return PostEntry(b, 1, Entry(1, 'R', 940401, 1, 0, 501)); }},
        RefusalCase{"VatCodeEleven",
                    [](CompanyBook& b) {
                      Posting p = Entry(1, 'R', 940401, 1, 0, 1);
                      // Set after Entry, which fills in code 1. The book has ten VAT rates, so 11
                      // is the first code past the end.
                      p.vatCode = 11;
                      return PostEntry(b, 1, p);
                    }},
        RefusalCase{"SplitWithoutLines", [](CompanyBook& b) { return PostSplit(b, 1, Entry(1, 'P', 940401, 0, 0, 0), {}); }},
        RefusalCase{"SplitWithSevenLines",
                    [](CompanyBook& b) {
                      // Seven lines are one more than the block of six analysis records can hold.
                      return PostSplit(b, 1, Entry(1, 'P', 940401, 0, 0, 0), std::vector<AnalysisLine>(7));
                    }},
        RefusalCase{"SplitLineNominal",
                    [](CompanyBook& b) { return PostSplit(b, 1, Entry(1, 'P', 940401, 0, 0, 0), {{600, 1, 0, 1, ""}}); }},
        RefusalCase{"GroupOfOne",
                    [](CompanyBook& b) { return PostBankingGroup(b, 1, {Entry(1, 'R', 940401, 1, 0, 1)}); }},
        RefusalCase{"GroupOnCash",
                    [](CompanyBook& b) {
                      // Two receipts on one account would make a valid group if account 6 were a
                      // bank account and not a cash account.
                      return PostBankingGroup(b, 1, {Entry(6, 'R', 940401, 1, 0, 1), Entry(6, 'R', 940401, 1, 0, 1)});
                    }},
        RefusalCase{"GroupOfPayments",
                    [](CompanyBook& b) {
                      return PostBankingGroup(b, 1, {Entry(1, 'P', 940401, 1, 0, 1), Entry(1, 'P', 940401, 1, 0, 1)});
                    }},
        RefusalCase{"GroupOverTwoAccounts",
                    [](CompanyBook& b) {
                      return PostBankingGroup(b, 1, {Entry(1, 'R', 940401, 1, 0, 1), Entry(2, 'R', 940401, 1, 0, 1)});
                    }},
        RefusalCase{"CarriedOnCash", [](CompanyBook& b) { return AddUnpresentedItem(b, 6, Entry(6, 'P', 940301, 1, 0, 499)); }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PostingTest, TransactionFileStopsAt32767Records) {
  CompanyBook book;
  StartCompanyBook(book, "FULL", "Full Company");
  SetNominal(book, 1, "SAL", "TI", "Sales", 1);
  OpenNewPage(book);
  // Also picks the account: 1 + posted % 10 goes round the ten accounts, so entry 0 goes to
  // account 1, entry 9 to account 10 and entry 10 to account 1 again.
  int posted = 0;
  while (PostEntry(book, 1, Entry(1 + posted % 10, 'R', 940401, 1, 0, 1)) != 0) ++posted;
  EXPECT_EQ(posted, kMaxTransactionRecords);
  EXPECT_EQ(TransactionCount(book), 32767);
  // 32768 does not fit the signed 16-bit field: it holds -32768.
  EXPECT_EQ(static_cast<std::uint16_t>(book.company.nextFreeTransaction), 32768);
  // 32767 entries are 3276 full rounds of ten and seven more, so accounts 1 to 7 have one entry
  // above 3276.
  EXPECT_EQ(book.pages[1].receiptTally, 3277);
  EXPECT_EQ(book.nominals[1].total, 32767);
  EXPECT_EQ(VerifyCompanyBook(book), std::vector<std::string>{});
}

// Pages are added ten records at a time. After 32760 records another ten would make 32770, past
// what a signed 16-bit number can hold, so OpenNewPage returns 0 while seven numbers are still
// free.
TEST(PostingTest, PageFileStopsBeforeTheRecordLimit) {
  CompanyBook book;
  StartCompanyBook(book, "PAGE", "Many Pages");
  int pages = 0;
  while (OpenNewPage(book) != 0) ++pages;
  EXPECT_EQ(pages, 3276);  // 10 x 3276 = 32760 records
  EXPECT_EQ(book.company.nextFreePage, 32761);
  EXPECT_EQ(VerifyCompanyBook(book), std::vector<std::string>{});
}

// The rate is in hundredths of a percent, 1750 being 17.5%. The VAT inside a gross amount is gross
// x rate / (10000 + rate): 11750 x 1750 / 11750 = 1750. A negative amount gives the same figure
// with a minus sign.
TEST(PostingTest, VatInGrossRoundsToTheNearestPenny) {
  EXPECT_EQ(VatInGross(11750, 1750), 1750);
  EXPECT_EQ(VatInGross(100, 1750), 15);   // 14.89
  EXPECT_EQ(VatInGross(-11750, 1750), -1750);
  EXPECT_EQ(VatInGross(1050, 500), 50);
  EXPECT_EQ(VatInGross(999, 0), 0);
}

TEST(PostingTest, WrittenFilesReadBackUnchanged) {
  testing::TempInstallation home;
  SampleBook sample;
  SetVatRate(sample.book, 1, "STD", 1750, "Standard");
  // Selection 2, covering pages 1 to 2; having a selection is what makes the VATCONT file appear
  // for this company.
  SetVatSelection(sample.book, 2, 1, 2);
  CompanyBook second;
  StartCompanyBook(second, "TWO2", "Second");
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {sample.book, second})));

  EXPECT_EQ(testing::ReadFileBytes(home.File("DATA/TRANTEST")).size(), 128u * TransactionCount(sample.book));
  // The 20 page records only. The unused element 0 of the vector is not written, so record n
  // starts at byte 64 x (n - 1).
  EXPECT_EQ(testing::ReadFileBytes(home.File("DATA/PAGETEST")).size(), 64u * 20);
  EXPECT_EQ(testing::ReadFileBytes(home.File("DATA/NOMINALTEST")).size(), 64u * 500);
  EXPECT_EQ(testing::ReadFileBytes(home.File("DATA/VATRATETEST")).size(), 32u * 10);
  EXPECT_EQ(testing::ReadFileBytes(home.File("DATA/UPTEST")).size(), 64u * 5);
  EXPECT_EQ(testing::ReadFileBytes(home.File("DATA/VATCONTTEST")).size(), 16u * 13);
  // A company without carried items or VAT selections has neither file.
  EXPECT_FALSE(std::filesystem::exists(home.File("DATA/UPTWO2")));
  EXPECT_FALSE(std::filesystem::exists(home.File("DATA/VATCONTTWO2")));

  const std::string control = testing::ReadFileBytes(home.File("CONTROL"));
  // One leading record and one profile of 512 bytes for each of the two companies.
  ASSERT_EQ(control.size(), 512u * 3);
  EXPECT_EQ(control[0], 4);  // next free record: two profiles
  // Profiles start at record 2, so the first begins at byte 512 and the second at byte 1024. The
  // company code lies 345 bytes into its profile.
  EXPECT_EQ(control.substr(512 + 345, 4), "TEST");
  EXPECT_EQ(control.substr(1024 + 345, 4), "TWO2");

  CompanyBook reread;
  int record = 0;
  // Reads the nearly empty company first and then TEST into the same variable, so reading must
  // replace what was there before. record returns the profile's place in CONTROL, in the order the
  // books were written.
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "TWO2", reread, record)));
  EXPECT_EQ(record, 3);
  ASSERT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), "TEST", reread, record)));
  EXPECT_EQ(record, 2);
  EXPECT_EQ(EncodeRecord(reread.company), EncodeRecord(sample.book.company));
  // The sizes must agree before the loop, which indexes both books by the same n. It starts at 1
  // because element 0 is no record.
  ASSERT_EQ(reread.trans.size(), sample.book.trans.size());
  for (std::size_t n = 1; n < reread.trans.size(); ++n) {
    ASSERT_EQ(EncodeRecord(reread.trans[n]), EncodeRecord(sample.book.trans[n])) << n;
  }
  for (std::size_t n = 1; n < reread.pages.size(); ++n) {
    ASSERT_EQ(EncodeRecord(reread.pages[n]), EncodeRecord(sample.book.pages[n])) << n;
  }
  EXPECT_EQ(EncodeRecord(reread.unpresented[1]), EncodeRecord(sample.book.unpresented[1]));
  EXPECT_EQ(EncodeRecord(reread.nominals[499]), EncodeRecord(sample.book.nominals[499]));
  EXPECT_EQ(reread.vatSelections[2].finishPage, 2);
  EXPECT_EQ(VerifyCompanyBook(reread), std::vector<std::string>{});

  EXPECT_FALSE(ReadCompanyBook(home.path(), "NONE", reread, record));
  // Two books with the same code would write to the same file names, so the set is refused.
  EXPECT_FALSE(WriteInstallation(home.path(), {second, second}));
  CompanyBook unsafe;
  // The code becomes part of each data file's name, and this one would lead out of the DATA
  // folder.
  StartCompanyBook(unsafe, "../X", "Unsafe");
  EXPECT_FALSE(WriteInstallation(home.path(), {unsafe}));
}

// Written over an old installation, the files the book lacks go; one
// that cannot go stops the writing with its name before the control file.
TEST(PostingTest, FilesTheBookLacksAreRemovedOrTheWritingStops) {
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "TWO2", "Second");
  testing::WriteFileBytes(home.File("DATA/UPTWO2"), std::string(64 * 5, 'u'));
  testing::WriteFileBytes(home.File("DATA/VATCONTTWO2"), std::string(16 * 13, 'v'));
  testing::WriteFileBytes(home.File("DATA/TRAN2TWO2"), "work");
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  EXPECT_FALSE(std::filesystem::exists(home.File("DATA/UPTWO2")));
  EXPECT_FALSE(std::filesystem::exists(home.File("DATA/VATCONTTWO2")));
  EXPECT_FALSE(std::filesystem::exists(home.File("DATA/TRAN2TWO2")));
  // Clears away the control file of the first writing, so that one found at the end could only
  // come from the second.
  ASSERT_TRUE(std::filesystem::remove(home.File("CONTROL")));

  // A folder in the place of the year end's work file.
  std::filesystem::create_directories(home.File("DATA/TRAN2TWO2/KEPT"));
  const Status written = WriteInstallation(home.path(), {book});
  ASSERT_FALSE(written);
  EXPECT_EQ(written.text(), "cannot remove " + home.path() + "/DATA/TRAN2TWO2: Path/File access error");
  EXPECT_EQ(written.code(), platform::error::kPathFileAccess);
  EXPECT_TRUE(std::filesystem::is_directory(home.File("DATA/TRAN2TWO2/KEPT")));
  EXPECT_FALSE(std::filesystem::exists(home.File("CONTROL"))) << "the control file is not written";
}

// The data folder that cannot be made: nothing of the installation is.
TEST(PostingTest, AFaultAtTheDataFolderStopsTheWritingWithItsName) {
  testing::TempInstallation home;
  CompanyBook book;
  StartCompanyBook(book, "TWO2", "Second");
  const std::string folder = home.File("other");
  // Makes the first file operation fail as if the disk were full. The target folder does not exist
  // yet, so that operation is the making of the folders.
  platform::InjectFault(1, platform::error::kDiskFull);
  const Status written = WriteInstallation(folder, {book});
  // Switched off before any check, because a failing ASSERT leaves the test at once and the fault
  // would then strike a later test.
  platform::InjectFault(0, 0);
  ASSERT_FALSE(written);
  EXPECT_EQ(written.text(), "cannot create " + folder + "/DATA: Disk full");
  EXPECT_EQ(written.code(), platform::error::kDiskFull);
  EXPECT_FALSE(std::filesystem::exists(folder));
}

// Damage done on purpose: the verifier must notice every kind and end on
// cycles.
struct DamageCase {
  const char* name;
  // Takes the whole SampleBook and not just its book, since the damage is aimed at entries by
  // their kept record numbers.
  std::function<void(SampleBook&)> damage;
  const char* expected;  // part of the fault text
};

class VerifyDamageTest : public ::testing::TestWithParam<DamageCase> {};

TEST_P(VerifyDamageTest, ReportsTheFault) {
  SampleBook sample;
  GetParam().damage(sample);
  const std::vector<std::string> faults = VerifyCompanyBook(sample.book);
  // One piece of damage can raise several faults, so they are joined and searched for the expected
  // words wherever they stand.
  std::string all;
  for (const std::string& fault : faults) all += fault + "\n";
  EXPECT_NE(all.find(GetParam().expected), std::string::npos) << all;
}

// Each row spoils one thing in a sound book. Cutting the link after the sale, for example, leaves
// one receipt within reach against a tally of 4, and linking the last receipt back to the sale
// would keep a verifier going round for ever if it did not notice records already visited.
INSTANTIATE_TEST_SUITE_P(
    Table, VerifyDamageTest,
    ::testing::Values(
        DamageCase{"BrokenNextLink", [](SampleBook& s) { s.book.trans[s.sale].next = 0; }, "tally"},
        DamageCase{"PreviousLink", [](SampleBook& s) { s.book.trans[s.group].previous = 0; }, "previous link"},
        DamageCase{"CycleInChain", [](SampleBook& s) { s.book.trans[s.group + 2].next = s.sale; }, "reached twice"},
        DamageCase{"LinkOutsideFile", [](SampleBook& s) { s.book.trans[s.cheque].next = 30000; }, "outside the file"},
        DamageCase{"Tally", [](SampleBook& s) { s.book.pages[1].paymentTally = 9; }, "tally 9"},
        DamageCase{"LastMarker", [](SampleBook& s) { s.book.pages[1].lastReceipt = s.sale; }, "last marker"},
        DamageCase{"Total", [](SampleBook& s) { s.book.pages[1].receiptsTotal += 1; }, "receipts: total"},
        DamageCase{"Vat", [](SampleBook& s) { s.book.pages[1].paymentsVat += 1; }, "payments: VAT"},
        DamageCase{"Identity", [](SampleBook& s) { s.book.trans[s.cheque].accountDigit = '2'; }, "account"},
        DamageCase{"PageNumberOfEntry", [](SampleBook& s) { s.book.trans[s.late].pageNumber = 1; }, "page number 1"},
        DamageCase{"Dates", [](SampleBook& s) { s.book.pages[1].latestDate = 940401; }, "dates"},
        DamageCase{"ClosingBalance", [](SampleBook& s) { s.book.pages[6].closingBalance = 0; }, "closing balance"},
        DamageCase{"OpeningBalance", [](SampleBook& s) { s.book.company.accounts[0].openingBalance = 1; },
                   "opening balance"},
        DamageCase{"PageLink", [](SampleBook& s) { s.book.pages[12].previousPage = 0; }, "previous page link"},
        DamageCase{"NominalTotal", [](SampleBook& s) { s.book.nominals[1].total -= 100; }, "nominal account 1"},
        DamageCase{"AnalysisLineAmount", [](SampleBook& s) { s.book.trans[s.split + 2].gross += 1; },
                   "does not equal its analysis lines"},
        DamageCase{"AnalysisLineLeavesBlock", [](SampleBook& s) { s.book.trans[s.split + 3].next = s.sale; },
                   "outside the block of six"},
        DamageCase{"SplitHeadNominal", [](SampleBook& s) { s.book.trans[s.split].nominalAccount = 2; },
                   "split head with nominal"},
        DamageCase{"GroupWithoutEnd", [](SampleBook& s) { s.book.trans[s.group + 2].bankingGroup = ' '; },
                   "not closed"},
        DamageCase{"GroupEndWithoutStart", [](SampleBook& s) { s.book.trans[s.group].bankingGroup = ' '; },
                   "without a 'B' member"},
        DamageCase{"CarriedIdentity", [](SampleBook& s) { s.book.unpresented[1].pageNumber = 1; },
                   "unpresented record 1: identity"},
        DamageCase{"OrphanRecord",
                   [](SampleBook& s) {
                     // Copies the sale to the end of the file. The next free number is raised with
                     // it, so the count still agrees and the fault left to find is a record that
                     // no chain reaches.
                     s.book.trans.push_back(s.book.trans[s.sale]);
                     s.book.company.nextFreeTransaction += 1;
                   },
                   "on no chain"},
        DamageCase{"NextFreeNumbers", [](SampleBook& s) { s.book.company.nextFreePage = 11; }, "next free page"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace cashbook
