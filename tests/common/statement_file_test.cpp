#include "common/statement_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <tuple>
#include <vector>

namespace cashbook {
namespace {

std::vector<StatementProfile> ShippedProfiles() {
  std::ifstream in(std::string(CASHBOOK_SOURCE_DIR) + "/data/" + kStatementProfilesFileName, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::vector<StatementProfile> profiles;
  const Status status = ParseStatementProfiles(text, profiles);
  EXPECT_TRUE(status.ok()) << status.text();
  return profiles;
}

// The lines of a statement, one per line: file line, date, amount,
// cheque, reference, description, FITID.
std::string Listing(const BankStatement& statement) {
  std::string out;
  for (const BankStatementLine& line : statement.lines) {
    out += std::to_string(line.fileLine) + " " + std::to_string(line.date) + " " + std::to_string(line.amount) +
           " chq=" + line.chequeNumber + " ref=" + line.reference + " desc=" + line.description +
           (line.fitid.empty() ? "" : " id=" + line.fitid) + "\n";
  }
  return out;
}

struct DateRow {
  const char* name;
  const char* text;
  const char* format;
  std::int32_t date;  // 0 = refused
};

TEST(StatementDate, ReadsEachFormatAndRefusesWhatIsNoDate) {
  const DateRow rows[] = {
      {"day month year", "05/04/2024", "DD/MM/YYYY", 240405},
      {"single digits", "5/4/2024", "DD/MM/YYYY", 240405},
      {"two-digit year 2000s", "05/04/24", "DD/MM/YY", 240405},
      {"two-digit year 1900s", "05/04/94", "DD/MM/YY", 940405},
      {"ISO", "2024-04-05", "YYYY-MM-DD", 240405},
      {"month name", "05 Apr 2024", "DD MMM YYYY", 240405},
      {"full month name", "05 April 2024", "DD MMM YYYY", 240405},
      {"month name in capitals", "05-APR-24", "DD-MMM-YY", 240405},
      {"leap day", "29/02/2024", "DD/MM/YYYY", 240229},
      {"blanks around", "  05/04/2024 ", "DD/MM/YYYY", 240405},
      {"no leap day", "29/02/2023", "DD/MM/YYYY", 0},
      {"31st of a short month", "31/04/2024", "DD/MM/YYYY", 0},
      {"month 13", "05/13/2024", "DD/MM/YYYY", 0},
      {"American order read as British", "04/25/2024", "DD/MM/YYYY", 0},
      {"wrong separator", "05-04-2024", "DD/MM/YYYY", 0},
      {"text after the date", "05/04/2024 10:00", "DD/MM/YYYY", 0},
      {"beyond the cashbook's years", "05/04/2050", "DD/MM/YYYY", 0},
      {"unknown month name", "05 Apx 2024", "DD MMM YYYY", 0},
      {"empty", "", "DD/MM/YYYY", 0},
  };
  for (const DateRow& row : rows) {
    std::int32_t date = 0;
    const bool read = ParseStatementDate(row.text, row.format, date);
    EXPECT_EQ(read, row.date != 0) << row.name;
    if (read) {
      EXPECT_EQ(date, row.date) << row.name;
    }
  }
}

struct AmountRow {
  const char* name;
  const char* text;
  bool ok;
  std::int32_t pence;
  const char* error;
};

TEST(StatementAmount, ReadsPenceAndNamesWhatIsWrong) {
  const AmountRow rows[] = {
      {"plain", "12.34", true, 1234, ""},
      {"negative", "-12.34", true, -1234, ""},
      {"plus sign", "+5", true, 500, ""},
      {"one decimal", "12.5", true, 1250, ""},
      {"no pounds", ".50", true, 50, ""},
      {"thousands", "1,234,567.89", true, 123456789, ""},
      {"pound sign UTF-8", "\xC2\xA3" "12.00", true, 1200, ""},
      {"minus before the pound sign", "-\xC2\xA3" "3.00", true, -300, ""},
      {"pound sign Latin-1", "\xA3" "7", true, 700, ""},
      {"brackets are negative", "(3.00)", true, -300, ""},
      {"trailing minus", "3.00-", true, -300, ""},
      {"largest", "21474836.47", true, 2147483647, ""},
      {"three decimals", "12.345", false, 0, " has more than two decimals"},
      {"too large", "21474836.48", false, 0, " is too large for the cashbook"},
      {"letters", "12a", false, 0, " is not an amount"},
      {"badly grouped", "1,23.00", false, 0, " is not an amount"},
      {"two points", "1.2.3", false, 0, " is not an amount"},
      {"a lone point", ".", false, 0, " is not an amount"},
      {"empty", "", false, 0, " is empty"},
  };
  for (const AmountRow& row : rows) {
    std::int32_t pence = 0;
    const Status parsed = ParseStatementAmount(row.text, pence);
    EXPECT_EQ(parsed.ok(), row.ok) << row.name;
    if (row.ok) {
      EXPECT_EQ(pence, row.pence) << row.name;
    } else {
      EXPECT_EQ(parsed.text(), row.error) << row.name;
    }
  }
}

// The generic layout with cheques, lodgements, a banking group's one line,
// an item carried from last year, an amount that differs, two items of the
// same amount on one day and lines not in the books.
const char* const kGenericCsv =
    "Date,Description,Reference,Amount\r\n"
    "01/04/2024,CHEQUE,000090,-47.00\r\n"
    "05/04/2024,CHEQUE,000101,-58.75\r\n"
    "11/04/2024,\"COUNTER CREDIT, HIGH ST\",PI0001,117.50\r\n"
    "12/04/2024,PAID IN,PI0002,60.00\r\n"
    "14/04/2024,CHEQUE,000105,-7.50\r\n"
    "\r\n"
    "15/04/2024,CARD PAYMENT STATIONERY,,-9.99\r\n"
    "15/04/2024,CARD PAYMENT STATIONERY,,-9.99\r\n"
    "30/04/2024,\"BANK CHARGE \"\"APRIL\"\"\",,-5.00\r\n"
    "30/04/2024,NOTHING,,0.00\r\n";

TEST(CsvStatement, ShippedGenericProfileReadsEveryKindOfLine) {
  const auto profiles = ShippedProfiles();
  const StatementProfile* generic = FindStatementProfile(profiles, "GENERIC");
  ASSERT_NE(generic, nullptr);
  BankStatement statement;
  const Status status = ReadCsvStatement(kGenericCsv, *generic, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(Listing(statement),
            "2 240401 -4700 chq=000090 ref=000090 desc=CHEQUE\n"
            "3 240405 -5875 chq=000101 ref=000101 desc=CHEQUE\n"
            "4 240411 11750 chq= ref=PI0001 desc=COUNTER CREDIT, HIGH ST\n"
            "5 240412 6000 chq= ref=PI0002 desc=PAID IN\n"
            "6 240414 -750 chq=000105 ref=000105 desc=CHEQUE\n"
            "8 240415 -999 chq= ref= desc=CARD PAYMENT STATIONERY\n"
            "9 240415 -999 chq= ref= desc=CARD PAYMENT STATIONERY\n"
            "10 240430 -500 chq= ref= desc=BANK CHARGE \"APRIL\"\n");
  EXPECT_EQ(statement.zeroAmountLines, 1);
  EXPECT_FALSE(statement.hasClosingBalance);
}

TEST(CsvStatement, ShippedPaidInPaidOutProfile) {
  const auto profiles = ShippedProfiles();
  const StatementProfile* profile = FindStatementProfile(profiles, "paid-in-out");
  ASSERT_NE(profile, nullptr);
  BankStatement statement;
  const Status status = ReadCsvStatement(
      "Date,Type,Description,Reference,Paid out,Paid in,Balance\n"
      "05/04/2024,CHQ,CHEQUE,000101,58.75,,941.25\n"
      "11/04/2024,CR,CREDIT,PI0001,,\"1,117.50\",2058.75\n"
      "12/04/2024,DD,CAF\xC3\x89 LTD,,3.00,,2055.75\n",
      *profile, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  // UTF-8 text comes into code page 437 (E acute is 0x90).
  EXPECT_EQ(Listing(statement),
            "2 240405 -5875 chq=000101 ref=000101 desc=CHEQUE\n"
            "3 240411 111750 chq= ref=PI0001 desc=CREDIT\n"
            "4 240412 -300 chq= ref= desc=CAF\x90 LTD\n");
}

TEST(CsvStatement, ShippedTitleLineProfileSkipsTheTitleAndReadsCheques) {
  const auto profiles = ShippedProfiles();
  const StatementProfile* profile = FindStatementProfile(profiles, "title-line");
  ASSERT_NE(profile, nullptr);
  BankStatement statement;
  const Status status = ReadCsvStatement(
      "Statement of account\n"
      "Account 12345678\n"
      "Transaction Date,Details,Cheque No,Value\n"
      "05 Apr 2024,CHEQUE,000101,-58.75\n"
      "11 Apr 2024,CREDIT 4711,,117.50\n",
      *profile, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  // With a cheque column the reference column is not read as a cheque.
  EXPECT_EQ(Listing(statement),
            "4 240405 -5875 chq=000101 ref= desc=CHEQUE\n"
            "5 240411 11750 chq= ref= desc=CREDIT 4711\n");
}

TEST(CsvStatement, UserProfileWithoutHeadingsSemicolonsAndPaidOutPositive) {
  std::vector<StatementProfile> profiles;
  const Status parsed = ParseStatementProfiles(
      "[mybank]  # my own\n"
      "header_line = 0\n"
      "date = 1\n"
      "amount = 3\n"
      "description = 2\n"
      "date_format = YYYY-MM-DD\n"
      "separator = semicolon\n"
      "sign = paid_out_positive\n",
      profiles);
  ASSERT_TRUE(parsed.ok()) << parsed.text();
  BankStatement statement;
  const Status status = ReadCsvStatement("2024-04-05;SHOP;12.00\n2024-04-06;REFUND;-2.00", profiles[0], statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(Listing(statement),
            "1 240405 -1200 chq= ref= desc=SHOP\n"
            "2 240406 200 chq= ref= desc=REFUND\n");
}

std::string SampleFile(const std::string& name) {
  std::ifstream in(std::string(CASHBOOK_SOURCE_DIR) + "/tests/common/statements/" + name, std::ios::binary);
  EXPECT_TRUE(in) << name;
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

struct LayoutRow {
  const char* profile;
  const char* file;  // under tests/common/statements/
  const char* listing;
};

// One sample file for each shipped layout, written from its description,
// read through its profile.
TEST(CsvStatement, EveryShippedLayoutReadsItsSampleFile) {
  const auto profiles = ShippedProfiles();
  const LayoutRow rows[] = {
      {"lloyds-cbo", "lloyds-cbo.csv",
       "2 240405 -5875 chq=000101 ref=000101 desc=CHEQUE 000101\n"
       "3 240411 11750 chq= ref=INVOICE 44 desc=SMITH AND SON INVOICE 44\n"
       "4 240430 -500 chq= ref= desc=SERVICE CHARGE\n"},
      // The sign column's words in any case, and its other words.
      {"amount-crdr", "amount-crdr.csv",
       "2 240405 -1200 chq= ref= desc=CARD PURCHASE STATIONERY\n"
       "3 240411 250 chq= ref= desc=REFUND STATIONERY\n"
       "4 240412 10000 chq= ref=PAY1 desc=PAYMENT THANK YOU\n"},
      {"card-charges-positive", "card-charges-positive.csv",
       "2 240405 -1200 chq= ref= desc=STATIONERY SHOP\n"
       "3 240406 -4510 chq= ref= desc=RAILWAY TICKETS\n"
       "4 240415 5710 chq= ref= desc=PAYMENT RECEIVED THANK YOU\n"},
      {"date-time", "date-time.csv",
       "2 240405 -1200 chq= ref= desc=CARD PAYMENT CAFE\n"
       "3 240406 150000 chq= ref= desc=SALARY\n"
       "4 240407 -2000 chq= ref= desc=ATM\n"},
      // The totals line ends the statement; the footer below is not read.
      {"totals-footer", "totals-footer.csv",
       "2 240405 11750 chq= ref= desc=COUNTER CREDIT\n"
       "3 240406 -5875 chq= ref= desc=DIRECT DEBIT GAS\n"},
      {"spreadsheet", "spreadsheet.csv",
       "2 240405 -5875 chq=000101 ref= desc=A N OTHER\n"
       "3 240411 11750 chq= ref= desc=1ST CHOICE CARS\n"},
      // A receipt's "CHQ" is no cheque of the cashbook; a payment that
      // does not fit the pattern is none either.
      {"cheque-in-description", "cheque-in-description.csv",
       "2 240405 -5875 chq=000101 ref= desc=CHQ 000101 HIGH ST\n"
       "3 240406 10000 chq= ref= desc=CHQ DEPOSIT 4711\n"
       "4 240407 -999 chq= ref= desc=DIRECT DEBIT 123\n"},
  };
  for (const LayoutRow& row : rows) {
    const StatementProfile* profile = FindStatementProfile(profiles, row.profile);
    ASSERT_NE(profile, nullptr) << row.profile;
    BankStatement statement;
    const Status status = ReadCsvStatement(SampleFile(row.file), *profile, statement);
    ASSERT_TRUE(status.ok()) << row.profile << ": " << status.text();
    EXPECT_EQ(Listing(statement), row.listing) << row.profile;
  }
}

// A sample file for each bank's profile, written from the layout the bank
// describes for its export, read through the profile of that name.
TEST(CsvStatement, EveryBanksProfileReadsItsSampleFile) {
  const auto profiles = ShippedProfiles();
  const LayoutRow rows[] = {
      // Debit and credit columns unsigned; the apostrophe of the sort
      // code; a cheque's number is its whole description.
      {"lloyds", "lloyds.csv",
       "2 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "3 240507 -4500 chq=000123 ref= desc=000123\n"
       "4 240508 148000 chq= ref= desc=ACME LTD INV 2044\n"},
      {"halifax", "halifax.csv",
       "2 240514 -5875 chq= ref= desc=BRITISH GAS\n"
       "3 240515 12 chq= ref= desc=INTEREST (GROSS)\n"},
      {"bank-of-scotland", "bank-of-scotland.csv",
       "2 240513 -2310 chq= ref= desc=TESCO STORES 2185\n"
       "3 240515 -500 chq= ref= desc=SERVICE CHARGES\n"},
      // The same headings in small letters.
      {"tsb", "tsb.csv",
       "2 240510 -25000 chq= ref= desc=J SMITH WAGES\n"
       "3 240508 48000 chq= ref= desc=ACME LTD\n"},
      // The cheque's number from its column; the memo's blanks within kept.
      {"barclays", "barclays.csv",
       "2 240509 -840 chq= ref= desc=ROYAL MAIL              ON 08 MAY          BCC\n"
       "3 240507 -4500 chq=000123 ref= desc=000123\n"
       "4 240508 48000 chq= ref= desc=ACME LTD               INV 2044           BGC\n"},
      // An empty first line, blanks in the headings, apostrophes in
      // quotes, a comma at the end of each line.
      {"natwest", "natwest.csv",
       "4 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "5 240508 48000 chq= ref= desc=ACME LTD , INV 2044\n"
       "6 240507 -4500 chq= ref= desc=000123\n"},
      {"rbs", "rbs.csv", "4 240514 -5875 chq= ref= desc=BRITISH GAS\n"},
      {"ulster-bank", "ulster-bank.csv",
       "4 240515 12 chq= ref= desc=INTEREST\n"
       "5 240515 -500 chq= ref= desc=ACCOUNT FEE\n"},
      // No heading line; thousands in quotes.
      {"hsbc", "hsbc.csv",
       "1 240515 125000 chq= ref= desc=SALARY ACME LTD\n"
       "2 240509 -840 chq= ref= desc=ROYAL MAIL        )))\n"
       "3 240507 -4500 chq= ref= desc=CHEQUE 000123\n"},
      {"first-direct", "first-direct.csv",
       "2 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "3 240508 48000 chq= ref= desc=ACME LTD INV 2044\n"},
      // Balances above the headings of line 5; month names; pounds signs
      // in Windows' character set.
      {"nationwide", "nationwide.csv",
       "6 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "7 240508 148000 chq= ref= desc=ACME LTD\n"},
      // The other party's name; the notes, a heading with a "#".
      {"monzo", "monzo.csv",
       "2 240509 -840 chq= ref= desc=Royal Mail\n"
       "3 240508 48000 chq= ref=INV 2044 #sales desc=Acme Ltd\n"},
      {"starling", "starling.csv",
       "2 240509 -840 chq= ref=ROYAL MAIL LONDON desc=Royal Mail\n"
       "3 240508 48000 chq= ref=INV 2044 desc=Acme Ltd\n"},
      // The completed date, its time passed over.
      {"revolut", "revolut.csv",
       "2 240509 -840 chq= ref= desc=Royal Mail\n"
       "3 240508 48000 chq= ref= desc=Payment from Acme Ltd\n"},
      // A card: charges positive, a payment to the card negative.
      {"amex", "amex.csv",
       "2 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "3 240513 10000 chq= ref= desc=PAYMENT RECEIVED - THANK YOU\n"},
  };
  for (const LayoutRow& row : rows) {
    const StatementProfile* profile = FindStatementProfile(profiles, row.profile);
    ASSERT_NE(profile, nullptr) << row.profile;
    BankStatement statement;
    const Status status = ReadCsvStatement(SampleFile(row.file), *profile, statement);
    ASSERT_TRUE(status.ok()) << row.profile << ": " << status.text();
    EXPECT_EQ(Listing(statement), row.listing) << row.profile;
  }
}

struct SettingRow {
  const char* name;
  const char* profile;  // the settings after [p]
  std::string bytes;
  const char* result;  // the listing, or the message
};

// Each setting of a profile, with the faults it answers.
TEST(CsvStatement, ProfileSettingsReadOrRefuse) {
  const char* const signed4 = "date=Date\ndescription=Description\namount=Amount\n";
  const SettingRow rows[] = {
      // An unsigned file is refused unless the profile says which way the
      // amounts go: a card statement's charges are never receipts.
      {"generic refuses a file without signs", signed4,
       "Date,Description,Amount\n05/04/2024,SHOP,12.00\n06/04/2024,TRAIN,45.10\n",
       "line 2: no amount of the file has a sign, so what was paid in cannot be told from what was paid out: name "
       "a profile with a sign_column, or one that says which way the amounts go (sign = paid_in_positive or "
       "paid_out_positive)"},
      {"sign given: an unsigned file is read",
       "date=Date\ndescription=Description\namount=Amount\nsign=paid_in_positive\n",
       "Date,Description,Amount\n05/04/2024,DEPOSIT,12.00\n", "2 240405 1200 chq= ref= desc=DEPOSIT\n"},
      {"sign column with a word it does not know",
       "date=Date\ndescription=Description\namount=Amount\nsign_column=Type\n",
       "Date,Description,Amount,Type\n05/04/2024,SHOP,12.00,XX\n",
       "line 2: the sign \"XX\" is neither CR (paid in) nor DR (paid out)"},
      {"sign column beside a signed amount",
       "date=Date\ndescription=Description\namount=Amount\nsign_column=Type\n",
       "Date,Description,Amount,Type\n05/04/2024,SHOP,-12.00,DR\n",
       "line 2: the amount \"-12.00\" has a sign of its own beside the sign column"},
      {"own words of the sign column",
       "date=Date\ndescription=Description\namount=Amount\nsign_column=Type\npaid_in_words=+\npaid_out_words=-\n",
       "Date,Description,Amount,Type\n05/04/2024,SHOP,12.00,-\n06/04/2024,REFUND,1.00,+\n",
       "2 240405 -1200 chq= ref= desc=SHOP\n3 240406 100 chq= ref= desc=REFUND\n"},
      {"a time where none is expected", signed4, "Date,Description,Amount\n05/04/2024 10:15,SHOP,-1.00\n",
       "line 2: the date \"05/04/2024 10:15\" is not a date of the form DD/MM/YYYY"},
      {"date_time: what follows the date must be a time",
       "date=Date\ndescription=Description\namount=Amount\ndate_time=yes\n",
       "Date,Description,Amount\n05/04/2024 10:15:00.5 +01:00,SHOP,-1.00\n06/04/2024 later,SHOP,-1.00\n",
       "line 3: the date \"06/04/2024 later\" is not a date of the form DD/MM/YYYY (and a time)"},
      {"skip_top and skip_bottom around headings, trailing empty lines",
       "header_line=2\nskip_top=1\nskip_bottom=2\ndate=Date\ndescription=Description\namount=Amount\n",
       "Exported 01/05/2024\nDate,Description,Amount\n05/04/2024,SHOP,-1.00\n06/04/2024,SHOP,-2.00\n"
       "Closing balance,,100.00\nEnd\n\n\n",
       "3 240405 -100 chq= ref= desc=SHOP\n4 240406 -200 chq= ref= desc=SHOP\n"},
      {"a total line not ended by end_at is refused at its line", signed4,
       "Date,Description,Amount\n05/04/2024,SHOP,-1.00\nTotal,,-1.00\n",
       "line 3: the date \"Total\" is not a date of the form DD/MM/YYYY"},
      {"end_at with a wildcard inside", "date=Date\ndescription=Description\namount=Amount\nend_at=*closing balance*\n",
       "Date,Description,Amount\n05/04/2024,SHOP,-1.00\n,Closing Balance,99.00\n06/04/2024,SHOP,x\n",
       "2 240405 -100 chq= ref= desc=SHOP\n"},
      {"apostrophes stay without strip_apostrophe",
       "date=Date\ndescription=Description\ncheque=Cheque\namount=Amount\n",
       "Date,Description,Cheque,Amount\n05/04/2024,SHOP,'000101,-1.00\n",
       "line 2: the cheque number \"'000101\" is not a number"},
      {"strip_apostrophe takes one off the date, amount and headings too",
       "date=Date\ndescription=Description\namount=Amount\nstrip_apostrophe=yes\n",
       "'Date,Description,Amount\n'05/04/2024,''QUOTED,'-1.00\n", "2 240405 -100 chq= ref= desc='QUOTED\n"},
      {"a heading with a # in quotes", "date=Date\ndescription=\"Payee # name\"  # a comment\namount=Amount\n",
       "Date,Payee # name,Amount\n05/04/2024,SHOP,-1.00\n", "2 240405 -100 chq= ref= desc=SHOP\n"},
      {"cheque_pattern in any case; the reference when it does not fit",
       "date=Date\ndescription=Description\nreference=Reference\namount=Amount\ncheque_pattern=*cheque no. %\n",
       "Date,Description,Reference,Amount\n05/04/2024,HIGH ST CHEQUE NO. 77,,-1.00\n06/04/2024,SHOP,000102,-2.00\n"
       "07/04/2024,CHEQUE NO. 7X,,-3.00\n",
       "2 240405 -100 chq=77 ref= desc=HIGH ST CHEQUE NO. 77\n3 240406 -200 chq=000102 ref=000102 desc=SHOP\n"
       "4 240407 -300 chq= ref= desc=CHEQUE NO. 7X\n"},
  };
  for (const SettingRow& row : rows) {
    std::vector<StatementProfile> profiles;
    const Status parsed = ParseStatementProfiles(std::string("[p]\n") + row.profile, profiles);
    ASSERT_TRUE(parsed.ok()) << row.name << ": " << parsed.text();
    BankStatement statement;
    const Status status = ReadCsvStatement(row.bytes, profiles[0], statement);
    EXPECT_EQ(status.ok() ? Listing(statement) : status.text(), row.result) << row.name;
    if (!status.ok()) {
      EXPECT_TRUE(statement.lines.empty()) << row.name;
    }
  }
}

TEST(ChequePattern, FindsTheDigitsWhereThePatternSaysAndNowhereElse) {
  const std::tuple<const char*, const char*, const char*> rows[] = {
      {"CHQ 000123", "CHQ %", "000123"},
      {"chq 000123 HIGH ST", "CHQ %*", "000123"},
      {"PAID CHQ 123 AND 456", "*CHQ % AND *", "123"},
      {"CHEQUE 12 34", "CHEQUE %*", "12"},
      {"CHQ", "CHQ %", ""},
      {"CHQ 12A", "CHQ %", ""},
      {"XCHQ 12", "CHQ %", ""},
      {"CHQ 1?", "CHQ %?", "1"},
  };
  for (const auto& [text, pattern, digits] : rows) {
    EXPECT_EQ(ChequeNumberByPattern(text, pattern), digits) << text << " / " << pattern;
  }
  // A long text against many stars takes no time worth the name.
  EXPECT_EQ(ChequeNumberByPattern(std::string(5000, 'A') + "CHQ 9", "*A*A*A*A*A*A*A*CHQ %"), "9");
}

struct BadRow {
  const char* name;
  const char* profile;
  std::string bytes;
  const char* message;
};

TEST(CsvStatement, BadInputNamesTheLine) {
  const auto profiles = ShippedProfiles();
  const BadRow rows[] = {
      {"wrong profile: headings not found", "generic", "Date,Type,Description,Reference,Paid out,Paid in\n",
       "line 1: no column headed \"Amount\" for the amount"},
      {"short line", "generic", "Date,Description,Reference,Amount\n05/04/2024,SHOP,,1.00\n06/04/2024,SHOP\n",
       "line 3: 2 columns where the profile needs 4"},
      {"unknown date", "generic", "Date,Description,Reference,Amount\n31/02/2024,SHOP,,1.00\n",
       "line 2: the date \"31/02/2024\" is not a date of the form DD/MM/YYYY"},
      {"three decimals", "generic", "Date,Description,Reference,Amount\n\n05/04/2024,SHOP,,1.005\n",
       "line 3: the amount \"1.005\" has more than two decimals"},
      {"line numbers count the line ends inside quotes", "generic",
       "Date,Description,Reference,Amount\n05/04/2024,\"TWO\nLINES\",,1.00\n31/02/2024,SHOP,,1.00\n",
       "line 4: the date \"31/02/2024\" is not a date of the form DD/MM/YYYY"},
      {"unclosed quote", "generic", "Date,Description,Reference,Amount\n05/04/2024,\"SHOP,,1.00\n",
       "line 2: a quoted field is not closed"},
      {"a fault of the CSV comes before a bad line above it", "generic",
       "Date,Description,Reference,Amount\n31/02/2024,SHOP,,1.00\n05/04/2024,\"SHOP,,1.00\n",
       "line 3: a quoted field is not closed"},
      {"a fault of the CSV comes before a heading that lacks a column", "title-line",
       "Statement\nAccount\nDate,Details\n05/04/2024,\"SHOP\n",
       "line 4: a quoted field is not closed"},
      {"both columns filled", "paid-in-out",
       "Date,Type,Description,Reference,Paid out,Paid in,Balance\n05/04/2024,X,SHOP,,1.00,2.00,0\n",
       "line 2: an amount both paid in and paid out"},
      {"neither column filled", "paid-in-out",
       "Date,Type,Description,Reference,Paid out,Paid in,Balance\n05/04/2024,X,SHOP,,,,0\n",
       "line 2: neither an amount paid in nor one paid out"},
      {"heading line missing", "title-line", "Statement\n",
       "line 3: no heading line where profile title-line expects it"},
      {"a spreadsheet, not text", "generic", std::string("PK\x03\x04\x14\x00", 6),
       "line 1: the file is not a text file (control character 3)"},
      {"UTF-16", "generic", std::string("\xFF\xFE" "D\0a\0", 6),
       "the file is not a text file (it may be UTF-16: save it as UTF-8 CSV)"},
      // UTF-8 with bytes that are none among it: neither UTF-8 nor Latin-1
      // would give the bank's text.
      {"UTF-8 then an overlong form", "generic",
       "Date,Description,Reference,Amount\n05/04/2024,CAF\xC3\x89,,1.00\n06/04/2024,A\xC0\xAF" "B,,1.00\n",
       "line 3: the text is not valid UTF-8 (the rest of the file is UTF-8)"},
      {"a surrogate then UTF-8", "generic",
       "Date,Description,Reference,Amount\n05/04/2024,\xED\xA0\x80,,1.00\n06/04/2024,\xC2\xA3,,1.00\n",
       "line 2: the text is not valid UTF-8 (the rest of the file is UTF-8)"},
      {"UTF-8 then a sequence cut short", "generic",
       "Date,Description,Reference,Amount\n05/04/2024,\xE2\x82\xAC,,1.00\n06/04/2024,\xE2\x82,,1.00\n",
       "line 3: the text is not valid UTF-8 (the rest of the file is UTF-8)"},
  };
  for (const BadRow& row : rows) {
    const StatementProfile* profile = FindStatementProfile(profiles, row.profile);
    ASSERT_NE(profile, nullptr) << row.name;
    BankStatement statement;
    const Status status = ReadCsvStatement(row.bytes, *profile, statement);
    EXPECT_FALSE(status.ok()) << row.name;
    EXPECT_EQ(status.text(), row.message) << row.name;
  }
}

TEST(StatementProfiles, RefusesProfilesThatCannotReadAFile) {
  const std::pair<const char*, const char*> rows[] = {
      {"[a]\ndate = Date\n", "STATEMENT.PRF line 1: profile a: needs an amount column, or both paid_in and paid_out"},
      {"[a]\namount = A\n", "STATEMENT.PRF line 1: profile a: no date column"},
      {"[a]\ndate=D\npaid_in=I\n", "STATEMENT.PRF line 1: profile a: needs an amount column, or both paid_in and paid_out"},
      {"[a]\ndate=D\namount=A\npaid_in=I\npaid_out=O\n",
       "STATEMENT.PRF line 1: profile a: has an amount column and paid_in / paid_out columns"},
      {"date = D\n", "STATEMENT.PRF line 1: a setting before the first [profile]"},
      {"[a]\ndate=D\namount=A\n[A]\n", "STATEMENT.PRF line 4: a second profile named A"},
      {"[a b]\n", "STATEMENT.PRF line 1: a profile name holds only letters, digits, \"-\" and \"_\""},
      {"[a]\ncolour = red\n", "STATEMENT.PRF line 2: unknown setting \"colour\""},
      {"[a]\ndate_format = DD/MM\n", "STATEMENT.PRF line 2: date_format needs DD, MM (or MMM) and YY (or YYYY)"},
      {"[a]\nseparator = ab\n", "STATEMENT.PRF line 2: separator must be one character, \"tab\" or \"semicolon\""},
      {"[a]\nno equals sign\n", "STATEMENT.PRF line 2: expected \"key = value\""},
      {"[a]\ndate=D\namount=A\nsign_column=S\nsign=paid_in_positive\n",
       "STATEMENT.PRF line 1: profile a: has both a sign_column and a sign"},
      {"[a]\ndate=D\npaid_in=I\npaid_out=O\nsign_column=S\n",
       "STATEMENT.PRF line 1: profile a: a sign_column goes with an amount column"},
      {"[a]\ndate=D\namount=A\nsign_column=S\npaid_in_words=C, X\npaid_out_words=x\n",
       "STATEMENT.PRF line 1: profile a: the word X is both in paid_in_words and in paid_out_words"},
      {"[a]\nheader_line=2\nskip_top=2\ndate=D\namount=A\n",
       "STATEMENT.PRF line 1: profile a: skip_top passes over the heading line"},
      {"[a]\ncheque_pattern=CHQ\n",
       "STATEMENT.PRF line 2: cheque_pattern needs one \"%\" where the cheque number stands"},
      {"[a]\ndate_time=maybe\n", "STATEMENT.PRF line 2: date_time must be yes or no"},
      {"[a]\nskip_bottom=-1\n", "STATEMENT.PRF line 2: skip_bottom must be a number of lines"},
      {"[a]\ncheque=\"Cheque #\n", "STATEMENT.PRF line 2: a value in quotes must end with its quote"},
      {"[a]\nformat=xml\n", "STATEMENT.PRF line 2: format must be csv or qif"},
      // A profile the same as another takes no settings of its own, before
      // or after, and names a profile above it.
      {"[a]\ndate=D\namount=A\n[b]\nsame_as=a\nheader_line=2\n",
       "STATEMENT.PRF line 6: profile b is the same as a and takes no settings of its own"},
      {"[a]\ndate=D\namount=A\n[b]\nheader_line=2\nsame_as=a\n",
       "STATEMENT.PRF line 6: same_as goes alone: profile b has settings of its own"},
      {"[b]\nsame_as=a\n[a]\ndate=D\namount=A\n",
       "STATEMENT.PRF line 2: same_as names a profile above this one, and there is none named a"},
      {"[b]\nsame_as=b\n", "STATEMENT.PRF line 2: same_as names a profile above this one, and there is none named b"},
      {"[a]\nheadings= , \n", "STATEMENT.PRF line 2: headings needs the layout's heading line"},
      {"[a]\nheader_line=0\nheadings=D,A\ndate=1\namount=2\n",
       "STATEMENT.PRF line 1: profile a: headings goes with a heading line (header_line)"},
  };
  for (const auto& [text, message] : rows) {
    std::vector<StatementProfile> profiles;
    const Status status = ParseStatementProfiles(text, profiles);
    EXPECT_EQ(status.text(), message) << text;
  }
}

TEST(StatementProfiles, SameAsTakesEverySettingUnderItsOwnName) {
  std::vector<StatementProfile> profiles;
  const Status status = ParseStatementProfiles(
      "[a]\nheader_line=2\nheadings=\"Date,Cheque #,Amount, \"\ndate=Date\namount=Amount\ncheque=\"Cheque #\"\n"
      "sign=paid_out_positive\n[b]\nsame_as=A\n[c]\nsame_as=b\n",
      profiles);
  ASSERT_TRUE(status.ok()) << status.text();
  ASSERT_EQ(profiles.size(), 3u);
  // The heading line kept in capitals, without the empty heading at its end.
  EXPECT_EQ(profiles[0].headings, (std::vector<std::string>{"DATE", "CHEQUE #", "AMOUNT"}));
  for (const StatementProfile& profile : {profiles[1], profiles[2]}) {
    EXPECT_EQ(profile.headerLine, 2) << profile.name;
    EXPECT_EQ(profile.cheque, "Cheque #") << profile.name;
    EXPECT_FALSE(profile.paidInPositive) << profile.name;
    EXPECT_EQ(profile.headings, profiles[0].headings) << profile.name;
    // A chain of names is one layout, the first's.
    EXPECT_EQ(LayoutName(profile), "a") << profile.name;
  }
  EXPECT_EQ(profiles[1].name, "b");
  EXPECT_EQ(profiles[2].name, "c");
  EXPECT_EQ(LayoutName(profiles[0]), "a");
  EXPECT_EQ(FindStatementProfile(profiles, "C"), &profiles[2]);
}

// A CSV file imported with no profile named is known by its headings: the
// profile whose layout has them, else the generic one.  Headings that two
// layouts have are refused until one is named.
TEST(StatementFile, ProfileChosenByTheFilesHeadings) {
  const std::string dir = ::testing::TempDir();
  const std::string shipped = std::string(CASHBOOK_SOURCE_DIR) + "/data/" + kStatementProfilesFileName;
  const std::string samples = std::string(CASHBOOK_SOURCE_DIR) + "/tests/common/statements/";
  struct Row {
    const char* file;
    const char* profile;  // the profile that reads it
  };
  const Row rows[] = {
      {"barclays.csv", "barclays"},
      {"natwest.csv", "natwest"},
      // Halifax's file is Lloyds' layout, read through its first profile.
      {"halifax.csv", "lloyds"},
      {"tsb.csv", "lloyds"},
      {"nationwide.csv", "nationwide"},
      {"monzo.csv", "monzo"},
      {"starling.csv", "starling"},
      {"revolut.csv", "revolut"},
      {"amex.csv", "amex"},
      {"lloyds-cbo.csv", "generic"},  // no headings known: the generic profile, which does not fit
  };
  for (const Row& row : rows) {
    BankStatement byName;
    BankStatement byHeadings;
    std::string used;
    const Status named = ReadStatementFile(samples + row.file, row.profile, shipped, byName);
    const Status chosen = ReadStatementFile(samples + row.file, "", shipped, byHeadings, nullptr, &used);
    EXPECT_EQ(used, row.profile) << row.file;
    EXPECT_EQ(chosen.text(), named.text()) << row.file;
    EXPECT_EQ(Listing(byHeadings), Listing(byName)) << row.file;
  }

  // A bank's file with a line more or less above its headings than the
  // profile expects is read where its headings are, named or not.
  const std::string natwest = SampleFile("natwest.csv").substr(2);  // without the empty first line
  std::string nationwide = SampleFile("nationwide.csv");
  nationwide.insert(nationwide.find("\r\n") + 2, "\"Sort Code:\",\"07-01-16\"\r\n");
  const std::pair<std::string, const char*> moved[] = {
      {natwest,
       "3 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "4 240508 48000 chq= ref= desc=ACME LTD , INV 2044\n"
       "5 240507 -4500 chq= ref= desc=000123\n"},
      {nationwide,
       "7 240509 -840 chq= ref= desc=ROYAL MAIL\n"
       "8 240508 148000 chq= ref= desc=ACME LTD\n"},
  };
  for (const auto& [bytes, listing] : moved) {
    const std::string file = dir + "/moved.csv";
    std::ofstream(file, std::ios::binary) << bytes;
    BankStatement read;
    std::string used;
    const Status chosen = ReadStatementFile(file, "", shipped, read, nullptr, &used);
    ASSERT_TRUE(chosen.ok()) << chosen.text();
    EXPECT_EQ(Listing(read), listing) << used;
    const Status named = ReadStatementFile(file, used, shipped, read);
    ASSERT_TRUE(named.ok()) << named.text();
    EXPECT_EQ(Listing(read), listing) << used;
  }

  // Headings that card statements share with first direct's signed file:
  // nothing is chosen, and the message names every profile that fits, one
  // for each layout.
  BankStatement statement;
  Status status = ReadStatementFile(samples + "first-direct.csv", "", shipped, statement);
  EXPECT_EQ(status.text(), samples +
                               "first-direct.csv: line 1: no column headed \"Reference\" for the reference (the "
                               "headings on line 1 are \"Date\", \"Description\", \"Amount\"; the nearest profiles "
                               "are card-charges-positive, date-time, first-direct and amex, which find all their "
                               "columns)");
  // A profile that does not fit a file of a bank's headings is told the
  // bank's profile, before any that finds as many columns.
  status = ReadStatementFile(samples + "starling.csv", "generic", shipped, statement);
  EXPECT_EQ(status.text(), samples +
                               "starling.csv: line 1: no column headed \"Description\" for the description (the "
                               "headings on line 1 are \"Date\", \"Counter Party\", \"Reference\", \"Type\", "
                               "\"Amount (GBP)\", \"Balance (GBP)\", \"Spending Category\", \"Notes\"; they are "
                               "the headings of profile starling)");

  // Two layouts that claim one heading line: refused, both named; named,
  // each reads the file its own way.
  const std::string profiles = dir + "/two.prf";
  std::ofstream(profiles, std::ios::binary)
      << "[bank]\nheadings=Date,Details,Amount\ndate=Date\ndescription=Details\namount=Amount\n"
         "[bank-too]\nsame_as=bank\n"
         "[card]\nheadings=date, details ,amount\ndate=Date\ndescription=Details\namount=Amount\n"
         "sign=paid_out_positive\n";
  const std::string file = dir + "/two.csv";
  std::ofstream(file, std::ios::binary) << "Date,Details,Amount,\n09/05/2024,SHOP,-8.40,\n10/05/2024,SHOP,2.00,\n";
  status = ReadStatementFile(file, "", profiles, statement);
  EXPECT_EQ(status.text(), file +
                               ": line 1: the headings are those of profiles bank and card, which read the lines "
                               "differently: name the profile to read the file with");
  status = ReadStatementFile(file, "bank-too", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(statement.lines.at(0).amount, -840);
  status = ReadStatementFile(file, "card", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(statement.lines.at(0).amount, 840);
  // A QIF file is never read through a CSV profile, nor an OFX one.
  BankStatement qif;
  std::string used;
  status = ReadStatementFile(samples + "santander.qif", "", shipped, qif, nullptr, &used);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(used, "qif");
}

// OFX 1: SGML after a header of KEY:VALUE lines, elements without end tags.
const char* const kOfx1 =
    "OFXHEADER:100\r\n"
    "DATA:OFXSGML\r\n"
    "VERSION:102\r\n"
    "CHARSET:1252\r\n"
    "\r\n"
    "<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS></SONRS></SIGNONMSGSRSV1>\r\n"
    "<BANKMSGSRSV1><STMTTRNRS><STMTRS><CURDEF>GBP\r\n"
    "<BANKTRANLIST><DTSTART>20240401<DTEND>20240430\r\n"
    "<STMTTRN><TRNTYPE>CHECK<DTPOSTED>20240405120000.000[0:GMT]<TRNAMT>-58.75<FITID>2024040501"
    "<CHECKNUM>000101<NAME>CHEQUE</STMTTRN>\r\n"
    "<STMTTRN>\r\n"
    "<TRNTYPE>CREDIT\r\n"
    "<DTPOSTED>20240411\r\n"
    "<TRNAMT>117.50\r\n"
    "<FITID>2024041101\r\n"
    "<NAME>SMITH &amp; SON\r\n"
    "<MEMO>INVOICE 44\r\n"
    "</STMTTRN>\r\n"
    "<STMTTRN><TRNTYPE>DEBIT<DTPOSTED>20240415<TRNAMT>-9,99<FITID>1<NAME>CAF\xC9</STMTTRN>\r\n"
    "</BANKTRANLIST><LEDGERBAL><BALAMT>1049.76<DTASOF>20240430</LEDGERBAL></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\r\n";

// OFX 2: XML, every element closed.
const char* const kOfx2 =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<?OFX OFXHEADER=\"200\" VERSION=\"211\" SECURITY=\"NONE\"?>\n"
    "<OFX>\n"
    "  <BANKMSGSRSV1><STMTTRNRS><STMTRS>\n"
    "    <BANKTRANLIST>\n"
    "      <!-- a comment <STMTTRN> -->\n"
    "      <STMTTRN>\n"
    "        <TRNTYPE>CHECK</TRNTYPE>\n"
    "        <DTPOSTED>20240405</DTPOSTED>\n"
    "        <TRNAMT>-58.75</TRNAMT>\n"
    "        <FITID>A1</FITID>\n"
    "        <CHECKNUM>101</CHECKNUM>\n"
    "      </STMTTRN>\n"
    "      <STMTTRN>\n"
    "        <DTPOSTED>20240430</DTPOSTED><TRNAMT>-5.00</TRNAMT><FITID>A2</FITID>\n"
    "        <NAME>CHARGES</NAME><MEMO>CHARGES</MEMO><REFNUM>R7</REFNUM>\n"
    "      </STMTTRN>\n"
    "      <STMTTRN><DTPOSTED>20240430</DTPOSTED><TRNAMT>0.00</TRNAMT><FITID>A3</FITID></STMTTRN>\n"
    "    </BANKTRANLIST>\n"
    "    <LEDGERBAL><BALAMT>-12.00</BALAMT><DTASOF>20240430235959</DTASOF></LEDGERBAL>\n"
    "  </STMTRS></STMTTRNRS></BANKMSGSRSV1>\n"
    "</OFX>\n";

TEST(OfxStatement, Version1Sgml) {
  ASSERT_TRUE(LooksLikeOfx(kOfx1));
  BankStatement statement;
  const Status status = ReadOfxStatement(kOfx1, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  // Latin-1 text (the file is no UTF-8) comes into code page 437.
  EXPECT_EQ(Listing(statement),
            "9 240405 -5875 chq=000101 ref=000101 desc=CHEQUE id=2024040501\n"
            "10 240411 11750 chq= ref= desc=SMITH & SON INVOICE 44 id=2024041101\n"
            "18 240415 -999 chq= ref= desc=CAF\x90 id=1\n");
  EXPECT_TRUE(statement.hasClosingBalance);
  EXPECT_EQ(statement.closingBalance, 104976);
  EXPECT_EQ(statement.closingBalanceDate, 240430);
}

TEST(OfxStatement, Version2Xml) {
  ASSERT_TRUE(LooksLikeOfx(kOfx2));
  BankStatement statement;
  const Status status = ReadOfxStatement(kOfx2, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(Listing(statement),
            "7 240405 -5875 chq=101 ref=101 desc= id=A1\n"
            "14 240430 -500 chq= ref=R7 desc=CHARGES id=A2\n");
  EXPECT_EQ(statement.zeroAmountLines, 1);
  EXPECT_EQ(statement.closingBalance, -1200);
}

TEST(OfxStatement, BadInputNamesTheLine) {
  const std::string head = "OFXHEADER:100\n\n<OFX><BANKMSGSRSV1><STMTTRNRS><STMTRS><BANKTRANLIST>\n";
  const std::string tail = "</BANKTRANLIST></STMTRS></STMTTRNRS></BANKMSGSRSV1></OFX>\n";
  const std::pair<std::string, const char*> rows[] = {
      {head + "<STMTTRN><DTPOSTED>20240230<TRNAMT>1.00<FITID>1</STMTTRN>\n" + tail,
       "line 4: the date \"20240230\" is not a date (YYYYMMDD)"},
      {head + "\n<STMTTRN><DTPOSTED>20240201<TRNAMT>1.001<FITID>1</STMTTRN>\n" + tail,
       "line 5: the amount \"1.001\" has more than two decimals"},
      {head + "<STMTTRN><DTPOSTED>20240201<FITID>1</STMTTRN>\n" + tail,
       "line 4: a transaction without its amount (TRNAMT)"},
      {head + "<STMTTRN><DTPOSTED>20240201<TRNAMT>1.00</STMTTRN>\n" + tail,
       "line 4: a transaction without its id (FITID)"},
      {head + "<STMTTRN><DTPOSTED>20240201<TRNAMT>1.00<FITID>1\n" + tail,
       "line 4: a transaction (STMTTRN) is not closed"},
      {head + "<STMTTRN><DTPOSTED>20240201<TRNAMT>1.00<FITID>1</STMTTRN><STMTTRN <FITID>2\n" + tail,
       "line 4: a tag is not closed with \">\""},
      {"OFXHEADER:100\n\n<OFX><STMTRS></STMTRS><STMTRS></STMTRS></OFX>",
       "the file holds the statements of 2 accounts: download one account at a time"},
      {"OFXHEADER:100\n\n<FOO></FOO>", "not an OFX file (no <OFX> element)"},
  };
  for (const auto& [bytes, message] : rows) {
    BankStatement statement;
    const Status status = ReadOfxStatement(bytes, statement);
    EXPECT_EQ(status.text(), message) << bytes;
    EXPECT_TRUE(statement.lines.empty() || !status.ok());
  }
}

TEST(OfxStatement, AnErrorResponseIsReportedWithItsCodeAndMessage) {
  const std::string head = "OFXHEADER:100\n\n<OFX><SIGNONMSGSRSV1><SONRS><STATUS><CODE>0<SEVERITY>INFO</STATUS>"
                           "</SONRS></SIGNONMSGSRSV1>\n<BANKMSGSRSV1><STMTTRNRS><TRNUID>1\n";
  const std::string tail = "</STMTTRNRS></BANKMSGSRSV1></OFX>\n";
  const std::pair<std::string, const char*> rows[] = {
      {head + "<STATUS><CODE>2003<SEVERITY>ERROR<MESSAGE>Account not found</STATUS>\n" + tail,
       "line 5: the bank reports error 2003: Account not found"},
      {head + "<STATUS>\n<CODE>15500\n<SEVERITY>ERROR\n</STATUS>\n" + tail, "line 5: the bank reports error 15500"},
      {head + "<STATUS><CODE>2000</STATUS>\n" + tail, "line 5: the bank reports error 2000"},
      // A warning leaves the statement to read; none at all is no statement.
      {head + "<STATUS><CODE>0<SEVERITY>INFO</STATUS>\n" + tail,
       "the file holds no statement (no STMTRS or CCSTMTRS)"},
      {head + "<STATUS><CODE>2000<SEVERITY>WARN</STATUS><STMTRS><BANKTRANLIST><STMTTRN><DTPOSTED>20240405"
              "<TRNAMT>-1.00<FITID>9</STMTTRN></BANKTRANLIST></STMTRS>\n" + tail,
       ""},
  };
  for (const auto& [bytes, message] : rows) {
    BankStatement statement;
    const Status status = ReadOfxStatement(bytes, statement);
    EXPECT_EQ(status.text(), message) << bytes;
  }
}

TEST(QifStatement, ReadsBothOrdersOfDayAndMonth) {
  const auto profiles = ShippedProfiles();
  BankStatement statement;
  Status status = ReadQifStatement(SampleFile("qif.qif"), *FindStatementProfile(profiles, "qif"), statement);
  ASSERT_TRUE(status.ok()) << status.text();
  // A number is a cheque for a payment; the category and cleared mark are
  // passed over; a zero line is counted.
  EXPECT_EQ(Listing(statement),
            "2 240405 -5875 chq=000101 ref=000101 desc=A N OTHER RENT\n"
            "8 240411 111750 chq= ref= desc=SMITH & SON\n");
  EXPECT_EQ(statement.zeroAmountLines, 1);
  EXPECT_EQ(statement.format, StatementFormat::kQif);
  status = ReadQifStatement(SampleFile("qif-month-day.qif"), *FindStatementProfile(profiles, "qif-month-day"),
                            statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(Listing(statement),
            "8 240425 -999 chq= ref=ATM desc=CASH MACHINE\n"
            "13 231231 25000 chq= ref= desc=INTEREST\n");
}

// A month of money paid in only: read through the banks whose signed
// amounts have headings of their own; refused through those whose headings
// a card statement may have.
TEST(CsvStatement, ABanksMonthOfReceiptsOnly) {
  const auto profiles = ShippedProfiles();
  const std::pair<const char*, const char*> rows[] = {
      {"barclays", "Number,Date,Account,Amount,Subcategory,Memo\n,08/05/2024,20-32-06 13152170,480.00,FT,ACME\n"},
      {"natwest", "\nDate, Type, Description, Value, Balance, Account Name, Account Number\n"
                  "08/05/2024,BAC,\"'ACME\",480.00,1000.00,\"'X\",\"'1\",\n"},
      {"starling", "Date,Counter Party,Reference,Type,Amount (GBP),Balance (GBP),Spending Category,Notes\n"
                   "08/05/2024,ACME,INV,FASTER PAYMENT,480.00,1000.00,INCOME,\n"},
      {"first-direct", "Date,Description,Amount\n08/05/2024,ACME,480.00\n"},
      {"hsbc", "08/05/2024,ACME,480.00\n"},
  };
  for (const auto& [name, bytes] : rows) {
    BankStatement statement;
    const Status status = ReadCsvStatement(bytes, *FindStatementProfile(profiles, name), statement);
    const bool ownHeadings = std::string(name) != "first-direct" && std::string(name) != "hsbc";
    EXPECT_EQ(status.ok(), ownHeadings) << name << ": " << status.text();
    if (ownHeadings) {
      ASSERT_EQ(statement.lines.size(), 1u) << name;
      EXPECT_EQ(statement.lines[0].amount, 48000) << name;
    } else {
      EXPECT_NE(status.text().find("no amount of the file has a sign"), std::string::npos) << name;
    }
  }
}

// Santander's QIF download, through the bank's profile (the day first).
TEST(QifStatement, SantandersDownload) {
  const auto profiles = ShippedProfiles();
  const StatementProfile* profile = FindStatementProfile(profiles, "santander");
  ASSERT_NE(profile, nullptr);
  BankStatement statement;
  const Status status = ReadQifStatement(SampleFile("santander.qif"), *profile, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(Listing(statement),
            "2 240509 -840 chq= ref= desc=CARD PAYMENT TO ROYAL MAIL,8.40 GBP, RATE 1.00/GBP ON 08-05-2024\n"
            "6 240508 48000 chq= ref= desc=BANK GIRO CREDIT REF ACME LTD, INV 2044\n");
}

TEST(QifStatement, DatesAndBadFiles) {
  const std::tuple<const char*, bool, std::int32_t> dates[] = {
      {"25/12/2024", true, 241225},  {"12/25/2024", false, 241225}, {"12/25'24", false, 241225},
      {" 1/ 5'04", false, 40105},    {"25.12.24", true, 241225},    {"2024-12-25", false, 241225},
      {"25-12-1999", true, 991225},  {"12/25/2024", true, 0},       {"25/12", true, 0},
      {"25/12/2024x", true, 0},      {"2024-25-12", true, 0},       {"1/5/124", true, 0},
  };
  for (const auto& [text, dayFirst, expected] : dates) {
    std::int32_t date = 0;
    EXPECT_EQ(ParseQifDate(text, dayFirst, date), expected != 0) << text;
    if (expected != 0) {
      EXPECT_EQ(date, expected) << text;
    }
  }
  StatementProfile dayFirst;
  dayFirst.name = "qif";
  const std::pair<std::string, const char*> rows[] = {
      {"!Type:Bank\nD12/25/2024\nT-1.00\n^\n",
       "line 2: the date \"12/25/2024\" is not a date with the day first (as profile qif reads it)"},
      {"!Type:Bank\nD05/04/2024\nPSHOP\n^\n", "line 2: a transaction without its amount (T)"},
      {"!Type:Bank\nT-1.00\n^\n", "line 2: a transaction without its date (D)"},
      {"!Type:Bank\nD05/04/2024\nT-1.005\n^\n", "line 2: the amount \"-1.005\" has more than two decimals"},
      {"!Type:Bank\nD05/04/2024\nT-1.00\nU-1.10\n^\n", "line 2: the amounts T \"-1.00\" and U \"-1.10\" differ"},
      {"!Type:Bank\nD05/04/2024\nT-1.00\n", "line 2: a transaction is not closed with \"^\""},
      {"!Type:Bank\nD05/04/2024\nT-1.00\n!Type:Bank\n", "line 2: a transaction is not closed with \"^\""},
      {"!Type:Bank\nD05/04/2024\nT-1.00\n^\n!Type:CCard\nD05/04/2024\nT-1.00\n^\n",
       "line 5: the file holds the statements of more than one account: download one account at a time"},
      {"!Type:Invst\nD05/04/2024\n^\n",
       "line 1: a QIF list of type \"Invst\" is not supported (bank and card statements are: !Type:Bank, "
       "!Type:CCard)"},
      {"D05/04/2024\nT-1.00\n^\n", "line 1: a transaction before the file's !Type:Bank header"},
      {"!Account\nNCurrent\n^\n", "not a QIF bank file (no !Type:Bank header)"},
      {"!Type:Bank\n!Foo\n", "line 2: the QIF header \"!Foo\" is not known"},
  };
  for (const auto& [bytes, message] : rows) {
    BankStatement statement;
    EXPECT_EQ(ReadQifStatement(bytes, dayFirst, statement).text(), message) << bytes;
  }
}

TEST(CamtStatement, ReadsBookedEntriesWithTheBanksReference) {
  BankStatement statement;
  const Status status = ReadCamtStatement(SampleFile("camt053.xml"), statement);
  ASSERT_TRUE(status.ok()) << status.text();
  // The pending entry is left out; the charge's text comes from the
  // entry's own information, E acute into code page 437.
  EXPECT_EQ(Listing(statement),
            "16 240405 -5875 chq=000101 ref=000101 desc=A N Other id=20240405-0001\n"
            "28 240411 11750 chq= ref=INV44 desc=Smith & Son Invoice 44 <paid> id=20240411-0002\n"
            "48 240430 -500 chq= ref= desc=SERVICE CHARGE CAF\x90 id=20240430-0003\n");
  EXPECT_TRUE(statement.ofx);  // remembered by the bank's reference
  EXPECT_EQ(statement.format, StatementFormat::kCamt);
  EXPECT_TRUE(statement.hasClosingBalance);
  EXPECT_EQ(statement.closingBalance, 105375);
  EXPECT_EQ(statement.closingBalanceDate, 240430);
}

TEST(CamtStatement, BadFilesAndEntitiesAreRefused) {
  const std::string head =
      "<?xml version=\"1.0\"?>\n<Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.02\">"
      "<BkToCstmrStmt><Stmt><Acct><Id><IBAN>GB1</IBAN></Id></Acct>\n";
  const std::string tail = "</Stmt></BkToCstmrStmt></Document>\n";
  const auto entry = [](const std::string& inside) { return "<Ntry>" + inside + "</Ntry>\n"; };
  const std::string good = "<Sts>BOOK</Sts><BookgDt><Dt>2024-04-05</Dt></BookgDt><AcctSvcrRef>R1</AcctSvcrRef>";
  const std::pair<std::string, const char*> rows[] = {
      // No document type declaration at all: an external entity can never
      // be declared, let alone fetched.
      {"<?xml version=\"1.0\"?>\n<!DOCTYPE Document [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>\n<Document/>",
       "line 2: a document type declaration (<!DOCTYPE>) is not accepted"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>" + good + "<AddtlNtryInf>&x;</AddtlNtryInf>") + tail,
       "line 3: the entity &x; is not known"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>" + good + "<AddtlNtryInf>&#0;</AddtlNtryInf>") + tail,
       "line 3: the character reference &#0; is no character"},
      {head + entry("<Amt>-1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>" + good) + tail,
       "line 3: the amount \"-1.00\" has a sign (CdtDbtInd gives it)"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DEBIT</CdtDbtInd>" + good) + tail,
       "line 3: the entry's CdtDbtInd \"DEBIT\" is neither CRDT nor DBIT"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-04-05</Dt></BookgDt>") +
           tail,
       "line 3: an entry without its reference (AcctSvcrRef)"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd><Sts>BOOK</Sts><BookgDt><Dt>2024-02-30</Dt></BookgDt>"
                    "<AcctSvcrRef>R</AcctSvcrRef>") +
           tail,
       "line 3: the date \"2024-02-30\" is not a date (YYYY-MM-DD)"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>" + good) + "</Stmt><Stmt><Acct><Id><IBAN>GB2</IBAN>"
                                                                               "</Id></Acct>" + tail,
       "the file holds the statements of 2 accounts: download one account at a time"},
      {head + "<Ntry><Amt>1.00</Amt>\n</Stmt>" + tail, "line 4: </Stmt> does not close <Ntry>"},
      {head + "<Ntry><Amt a=\"1<2\">1.00</Amt></Ntry>" + tail, "line 3: a \"<\" within a value"},
      {head, "the element <Stmt> is not closed"},
      {"<Document><BkToCstmrStmt></BkToCstmrStmt></Document>", "the file holds no statement (no BkToCstmrStmt/Stmt)"},
      {"<Foo/>", "line 1: not a CAMT.053 statement (its element is <Foo>, not <Document>)"},
      {head + entry("<Amt>1.00</Amt><CdtDbtInd>DBIT</CdtDbtInd>" + good + "<AddtlNtryInf>CAF\xC9</AddtlNtryInf>") +
           tail,
       "line 3: the text is not UTF-8, as a CAMT.053 file must be"},
      {"<Document/><Document/>", "line 1: a second document element"},
  };
  for (const auto& [bytes, message] : rows) {
    BankStatement statement;
    const Status status = ReadCamtStatement(bytes, statement);
    EXPECT_EQ(status.text(), message) << bytes;
    EXPECT_TRUE(statement.lines.empty()) << bytes;
  }
  // Elements nested without end are refused before they exhaust anything.
  std::string deep = "<Document>";
  for (int i = 0; i < 100; ++i) deep += "<a>";
  BankStatement statement;
  EXPECT_EQ(ReadCamtStatement(deep, statement).text(), "line 1: the elements are nested too deep");
}

TEST(StatementFile, TellsTheKindOfFile) {
  const std::tuple<std::string, StatementFileKind, const char*> rows[] = {
      {"Date,Description\n", StatementFileKind::kCsv, ""},
      {"OFXHEADER:100\n", StatementFileKind::kOfx, ""},
      {"\xEF\xBB\xBF!Type:Bank\n", StatementFileKind::kQif, ""},
      {"  !Option:AutoSwitch\n", StatementFileKind::kQif, ""},
      {"<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.053.001.08\">",
       StatementFileKind::kCamt053, ""},
      {"<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.054.001.08\">",
       StatementFileKind::kUnsupported, "a CAMT.054 notification"},
      {"<?xml version=\"1.0\"?><Document xmlns=\"urn:iso:std:iso:20022:tech:xsd:camt.052.001.08\">",
       StatementFileKind::kUnsupported, "a CAMT.052 account report"},
      {"<?xml version=\"1.0\"?><feed/>", StatementFileKind::kUnsupported,
       "an XML file that is no OFX or CAMT.053 statement"},
      {"<!DOCTYPE html><html>", StatementFileKind::kUnsupported, "a web page (HTML)"},
      {"%PDF-1.7\n", StatementFileKind::kUnsupported, "a PDF file"},
      {std::string("PK\x03\x04", 4), StatementFileKind::kUnsupported, "a spreadsheet (XLSX) or other zip file"},
      {"\xD0\xCF\x11\xE0\xA1\xB1", StatementFileKind::kUnsupported, "an Excel 97-2003 workbook (XLS)"},
      {":20:STMT\n:25:12345678\n", StatementFileKind::kUnsupported, "a SWIFT MT940 statement"},
  };
  for (const auto& [bytes, kind, name] : rows) {
    std::string what;
    EXPECT_EQ(DetectStatementFileKind(bytes, &what), kind) << bytes;
    EXPECT_EQ(what, name) << bytes;
  }
  EXPECT_TRUE(StatementFileNeedsProfile("!Type:Bank\n"));
  EXPECT_FALSE(StatementFileNeedsProfile("OFXHEADER:100\n"));
}

TEST(StatementFile, ChoosesTheReaderAndNamesTheFile) {
  const std::string dir = ::testing::TempDir();
  const std::string profiles = std::string(CASHBOOK_SOURCE_DIR) + "/data/" + kStatementProfilesFileName;
  const std::string ofx = dir + "/statement.ofx";
  const std::string csv = dir + "/statement.csv";
  std::ofstream(ofx, std::ios::binary) << kOfx2;
  std::ofstream(csv, std::ios::binary) << kGenericCsv;

  BankStatement statement;
  Status status = ReadStatementFile(ofx, "", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_TRUE(statement.ofx);
  status = ReadStatementFile(csv, "", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_FALSE(statement.ofx);
  EXPECT_EQ(statement.lines.size(), 8u);

  status = ReadStatementFile(csv, "nosuch", profiles, statement);
  EXPECT_EQ(status.text(),
            "no statement profile named nosuch (there are: generic, paid-in-out, title-line, lloyds-cbo, amount-crdr, "
            "card-charges-positive, date-time, totals-footer, spreadsheet, cheque-in-description, qif, "
            "qif-month-day, lloyds, halifax, bank-of-scotland, tsb, barclays, natwest, rbs, ulster-bank, hsbc, "
            "first-direct, nationwide, santander, monzo, starling, revolut, amex)");
  // A file the profile does not fit is told its headings and the profile
  // that fits them best.
  status = ReadStatementFile(csv, "paid-in-out", profiles, statement);
  EXPECT_EQ(status.text(), csv +
                               ": line 1: no column headed \"Paid in\" for the paid in (the headings on line 1 are "
                               "\"Date\", \"Description\", \"Reference\", \"Amount\"; the nearest profile is "
                               "generic, which finds all its columns)");
  const std::string odd = dir + "/odd.csv";
  std::ofstream(odd, std::ios::binary) << "When,What,Money in,Money out\n05/04/2024,X,1.00,\n";
  status = ReadStatementFile(odd, "", profiles, statement);
  EXPECT_EQ(status.text(), odd +
                               ": line 1: no column headed \"Date\" for the date (the headings on line 1 are "
                               "\"When\", \"What\", \"Money in\", \"Money out\"; the nearest profile is "
                               "totals-footer, which finds 2 of its 4 columns)");
  std::ofstream(odd, std::ios::binary) << "Post Date,Amount,Transaction Detail\n05/04/2024,-1.00,X\n";
  status = ReadStatementFile(odd, "lloyds-cbo", profiles, statement);
  EXPECT_EQ(status.text(), odd +
                               ": line 1: no column headed \"Customer Reference\" for the reference (the headings on "
                               "line 1 are \"Post Date\", \"Amount\", \"Transaction Detail\"; no other profile finds "
                               "more of its columns: add one for this layout to STATEMENT.PRF)");
  // QIF through the profile "qif" unless another is named, CAMT.053 and
  // OFX whatever profile is named; other kinds are named and refused.
  const std::string qif = dir + "/statement.qif";
  std::ofstream(qif, std::ios::binary) << "!Type:Bank\nD04/05/2024\nT-1.00\n^\n";
  status = ReadStatementFile(qif, "", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(statement.lines.at(0).date, 240504);
  status = ReadStatementFile(qif, "qif-month-day", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(statement.lines.at(0).date, 240405);
  status = ReadStatementFile(csv, "qif", profiles, statement);
  EXPECT_EQ(status.text(), csv + ": profile qif is for QIF files, and this is no QIF file");
  const std::string camt = std::string(CASHBOOK_SOURCE_DIR) + "/tests/common/statements/camt053.xml";
  status = ReadStatementFile(camt, "generic", profiles, statement);
  ASSERT_TRUE(status.ok()) << status.text();
  EXPECT_EQ(statement.lines.size(), 3u);
  status = ReadStatementFile(ofx, "generic", profiles, statement);
  EXPECT_TRUE(status.ok() && statement.ofx) << status.text();
  const std::string pdf = dir + "/statement.pdf";
  std::ofstream(pdf, std::ios::binary) << "%PDF-1.4\n";
  status = ReadStatementFile(pdf, "", profiles, statement);
  EXPECT_EQ(status.text(), pdf + ": a PDF file is not supported (download the statement as CSV, OFX, QIF or CAMT.053)");
  status = ReadStatementFile(dir + "/missing.csv", "", profiles, statement);
  EXPECT_EQ(status.text(), dir + "/missing.csv: cannot be read");
}

}  // namespace
}  // namespace cashbook
