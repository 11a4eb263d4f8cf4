#include "programs/nomrept/nominal_report.h"

#include <vector>

#include "common/books.h"
#include "common/cashbook_routines.h"
#include "common/company_details.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "services/csv.h"
#include "services/print_run.h"
#include "toolkit/text.h"

namespace cashbook::nomrept {
namespace {

constexpr int kAmountWidth = 14;
constexpr std::size_t kLabelWidth = 34;
constexpr int kLineWidth = 80;

struct GroupName {
  const char* code;
  const char* title;
};
constexpr GroupName kGroupNames[kGroupCount] = {
    {"TI", "TRADING INCOME"}, {"TP", "COST OF SALES"},  {"OI", "NON-TRADING INCOME"}, {"EX", "OVERHEADS"},
    {"OR", "OTHER RECEIPTS"}, {"OP", "OTHER PAYMENTS"}, {"  ", "ACCOUNTS WITHOUT A GROUP"},
};

std::string Amount(std::int64_t pence) { return MoneyTextReal(static_cast<double>(pence), kAmountWidth); }

std::string Padded(std::string text, std::size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string AmountsLine(const std::string& label, const Amounts& amounts) {
  return Padded(label, kLabelWidth) + Amount(amounts.total) + " " + Amount(amounts.vat) + " " + Amount(amounts.Net());
}

std::string Rule(char c, int columns = 3) {
  std::string line(kLabelWidth, ' ');
  for (int i = 0; i < columns; ++i) line += (i > 0 ? " " : "") + std::string(kAmountWidth, c);
  return line;
}

Amounts Less(const Amounts& a, const Amounts& b) { return {a.total - b.total, a.vat - b.vat}; }
Amounts Plus(const Amounts& a, const Amounts& b) { return {a.total + b.total, a.vat + b.vat}; }

// The last page of an account along its page chain from record `account`;
// a chain that loops ends at the last page before the loop.
AccountBalance BalanceOf(int account) {
  const auto& shared = Shared();
  AccountBalance balance;
  balance.account = account;
  balance.name = TextOf(shared.accounts[static_cast<std::size_t>(account)].name);
  balance.balance = shared.accounts[static_cast<std::size_t>(account)].openingBalance;
  const int limit = shared.pageRecordLimit;
  if (account >= limit) return balance;  // no pages yet
  std::vector<bool> seen(static_cast<std::size_t>(limit), false);
  PageRecord page;
  int record = account;
  for (;;) {
    seen[static_cast<std::size_t>(record)] = true;
    GetPage(record, page);
    balance.page = page.pageNumber;
    balance.balance = page.closingBalance;
    const int next = page.nextPage;
    if (next <= 0 || next >= limit || seen[static_cast<std::size_t>(next)]) break;
    record = next;
  }
  return balance;
}

}  // namespace

GroupIndex GroupOf(const std::string& groupCode) {
  const std::string code = TrimRight(groupCode);
  for (int group = 0; group < kUngrouped; ++group) {
    if (code == kGroupNames[group].code) return static_cast<GroupIndex>(group);
  }
  return kUngrouped;
}

NominalReport BuildNominalReport() {
  const auto& shared = Shared();
  NominalReport report;
  for (int group = 0; group < kGroupCount; ++group) {
    report.groups[static_cast<std::size_t>(group)].code = kGroupNames[group].code;
    report.groups[static_cast<std::size_t>(group)].title = kGroupNames[group].title;
  }
  report.transferIn = TransferAccount(StoredTransferInAccount(shared.company), "TRI");
  report.transferOut = TransferAccount(StoredTransferOutAccount(shared.company), "TRO");
  for (int number = 1; number <= kNominalCount; ++number) {
    const NominalRecord& record = shared.nominalTable[static_cast<std::size_t>(number)];
    if (!InUse(record)) continue;
    if (number == report.transferIn || number == report.transferOut) {
      const Amounts amounts{record.total, record.vatTotal};
      report.transfers = number == report.transferIn ? Plus(report.transfers, amounts) : Less(report.transfers, amounts);
      continue;
    }
    NominalGroup& group = report.groups[GroupOf(TextOf(record.group))];
    group.inUse = true;
    const Amounts amounts{record.total, record.vatTotal};
    group.amounts = Plus(group.amounts, amounts);
    if (record.total == 0 && record.vatTotal == 0 && record.printIfZero != 'Y') continue;
    group.accounts.push_back({number, TextOf(record.code), TextOf(record.name), amounts});
  }
  const auto& groups = report.groups;
  report.tradingResult = Less(groups[kTradingIncome].amounts, groups[kCostOfSales].amounts);
  report.nonTradingResult = Less(groups[kNonTradingIncome].amounts, groups[kOverheads].amounts);
  report.incomeLessExpenditure = Plus(report.tradingResult, report.nonTradingResult);
  for (int account = 1; account <= kAccountCount; ++account) {
    if (TrimRight(TextOf(shared.accounts[static_cast<std::size_t>(account)].name)).empty()) continue;
    report.balances.push_back(BalanceOf(account));
    report.balanceTotal += report.balances.back().balance;
  }
  return report;
}

void SetNominalReportHeadings() {
  auto& print = Print();
  print.HeadingCount = 6;
  print.Headings[0] = "~C~" + ToUpper(TrimRight(TextOf(Shared().company.name)));
  print.Headings[1] = Shared().headings[3] + std::string(72, ' ');
  print.Headings[2] = "~C~NOMINAL REPORT";
  print.Headings[3] = std::string(kLineWidth, '-');
  print.Headings[4] = Padded("CODE  NAME", kLabelWidth + 1) + "ACCOUNT TOTAL      VAT TOTAL      NET TOTAL";
  print.Headings[5] = std::string(kLineWidth, '-');
}

std::vector<BodyLine> NominalReportLines(const NominalReport& report) {
  std::vector<BodyLine> lines;
  for (const NominalGroup& group : report.groups) {
    if (!group.inUse) continue;
    // The group's heading stays with its first account.
    lines.push_back({"", 4});
    lines.push_back(group.code + "  " + group.title);
    lines.push_back("");
    for (const NominalLine& account : group.accounts) {
      // Codes and names are the file's text: they print as they stand.
      lines.push_back(PrintText(AmountsLine(account.code + "   " + account.name, account.amounts)));
    }
    lines.push_back(Rule('-'));
    lines.push_back(AmountsLine("TOTAL " + group.title, group.amounts));
  }
  if (report.transferIn > 0 || report.transferOut > 0) {
    lines.push_back("");
    lines.push_back(AmountsLine("TRANSFERS BETWEEN OWN ACCOUNTS", report.transfers));
  }
  lines.push_back({"", 11});
  lines.push_back("");
  lines.push_back(CentreHeading("~C~RESULTS"));
  lines.push_back(CentreHeading("~C~-------"));
  lines.push_back("");
  lines.push_back(AmountsLine("TRADING RESULT", report.tradingResult));
  lines.push_back(AmountsLine("NON-TRADING RESULT", report.nonTradingResult));
  lines.push_back(Rule('-'));
  lines.push_back(AmountsLine("INCOME LESS EXPENDITURE", report.incomeLessExpenditure));
  lines.push_back(Rule('='));
  lines.push_back({"", static_cast<int>(report.balances.size()) + 8});
  lines.push_back("");
  lines.push_back(CentreHeading("~C~BANK AND CASH BALANCES"));
  lines.push_back(CentreHeading("~C~----------------------"));
  lines.push_back("");
  for (const AccountBalance& balance : report.balances) {
    std::string number = std::to_string(balance.account);
    if (number.size() < 2) number.insert(0, " ");
    const std::string page = balance.page > 0 ? "PAGE " + ZeroPadded(balance.page, 3) : "OPENING";
    lines.push_back(PrintText(Padded(number + "  " + balance.name + "  " + page, kLabelWidth) + Amount(balance.balance)));
  }
  lines.push_back(Rule('-', 1));
  lines.push_back(Padded("TOTAL BANK AND CASH", kLabelWidth) + Amount(report.balanceTotal));
  lines.push_back(Rule('=', 1));
  return lines;
}

std::string NominalReportCsv(const NominalReport& report) {
  std::string csv = CsvLine({"Line", "Group", "Code", "Name", "Account total", "VAT total", "Net total"});
  auto amounts = [](const Amounts& a) { return CsvRow{PoundsText(a.total), PoundsText(a.vat), PoundsText(a.Net())}; };
  auto row = [&](CsvRow fields, const Amounts& a) {
    for (std::string& field : amounts(a)) fields.push_back(field);
    csv += CsvLine(fields);
  };
  for (const NominalGroup& group : report.groups) {
    if (!group.inUse) continue;
    const std::string code = TrimRight(group.code);
    for (const NominalLine& account : group.accounts) {
      row({"account", code, CsvText(account.code), CsvText(account.name)}, account.amounts);
    }
    row({"group total", code, "", group.title}, group.amounts);
  }
  if (report.transferIn > 0 || report.transferOut > 0) {
    row({"transfers", "", "", "TRANSFERS BETWEEN OWN ACCOUNTS"}, report.transfers);
  }
  row({"trading result", "", "", ""}, report.tradingResult);
  row({"non-trading result", "", "", ""}, report.nonTradingResult);
  row({"income less expenditure", "", "", ""}, report.incomeLessExpenditure);
  for (const AccountBalance& balance : report.balances) {
    csv += CsvLine({"balance", "", std::to_string(balance.account), CsvText(balance.name), PoundsText(balance.balance),
                    "", ""});
  }
  csv += CsvLine({"total bank and cash", "", "", "", PoundsText(report.balanceTotal), "", ""});
  return csv;
}

void PrintNominalReport(const NominalReport& report) {
  SetNominalReportHeadings();
  ChoosePrintOutput();
  BeginPrintRun();
  for (const BodyLine& line : NominalReportLines(report)) {
    Print().KeepTogether = static_cast<std::int16_t>(line.keepTogether);
    PrintLine(line.text);
  }
  EndPrintRun();
}

}  // namespace cashbook::nomrept
