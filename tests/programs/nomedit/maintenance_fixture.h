// A small company for the nominal maintenance tests, and a runner that
// also keeps every message the program showed while it waited for a key
// or paused (a refusal followed by a timed wait is gone from the screen
// before the next {Screen}).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "common/posting.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "platform/console.h"
#include "platform/control.h"
#include "platform/files.h"
#include "platform/headless.h"
#include "platform/snapshot.h"
#include "platform/video.h"
#include "programs/cashbook/runner.h"
#include "tests/support/program_harness.h"
#include "tests/support/status_check.h"
#include "tests/support/test_company.h"

namespace cashbook::nomedit::fixture {

constexpr const char* kCompanyCode = "NOME";
constexpr const char* kNominalFile = "DATA/NOMINALNOME";

// Accounts of the fixture.  5, 6 and 10 are free.
constexpr int kSales = 1;        // SAL TI, total 117.50, default receipts
constexpr int kInterest = 2;     // INT OI
constexpr int kPurchases = 3;    // PUR TP
constexpr int kSundries = 4;     // SUN EX, default payments
constexpr int kRent = 7;         // RNT EX, zero total
constexpr int kRates = 8;        // RAT EX
constexpr int kLight = 9;        // ELC EX
constexpr int kRefunds = 11;     // REF EX, total -5.00
constexpr int kWages = 12;       // WAG EX
constexpr int kFixed = 20;       // FIX OP, a fixed account

inline void BuildMaintenanceBook(CompanyBook& book) {
  testing::StartTestCompany(book, kCompanyCode, "Nominal Edit Ltd", {testing::kCurrentAccount});
  SetNominal(book, kSales, "SAL", "TI", "Sales", 1);
  SetNominal(book, kInterest, "INT", "OI", "Interest received", 9);
  SetNominal(book, kPurchases, "PUR", "TP", "Purchases", 1);
  SetNominal(book, kSundries, "SUN", "EX", "Sundry expenses", 9);
  SetNominal(book, kRent, "RNT", "EX", "Rent", 9);
  SetNominal(book, kRates, "RAT", "EX", "Rates", 9);
  SetNominal(book, kLight, "ELC", "EX", "Light and heat", 9);
  SetNominal(book, kRefunds, "REF", "EX", "Refunds", 9);
  SetNominal(book, kWages, "WAG", "EX", "Wages", 10);
  SetNominal(book, kFixed, "FIX", "OP", "Fixed drawings", 10, 'Y');
  SetVatRate(book, 1, "S", 1750, "Standard");
  SetVatRate(book, 2, "Z", 0, "Zero");
  SetVatRate(book, 9, "E", 0, "Exempt");
  SetVatRate(book, 10, "O", 0, "Outside");
  const int page = OpenNewPage(book);
  Posting sale;
  sale.account = 1;
  sale.chain = 'R';
  sale.date = 940405;
  sale.payee = "J. Smith";
  sale.gross = 11750;
  sale.vat = 1750;
  sale.vatCode = 1;
  sale.nominalAccount = kSales;
  PostEntry(book, page, sale);
  // A refund left the account below zero.
  book.nominals[kRefunds].total = -500;
  book.company.defaultReceiptsAccount = kSales;
  book.company.defaultPaymentsAccount = kSundries;
}

// Writes the book into the installation and fills the SharedState as the
// menu does before it starts NOMEDIT.
inline void InstallBook(const testing::TempInstallation& home, const CompanyBook& book) {
  ASSERT_TRUE(testing::IsOk(WriteInstallation(home.path(), {book})));
  testing::PrepareCompany(1, "5", {1994, 4, 1});  // a fixed day for golden screens
}

inline void InstallMaintenanceBook(const testing::TempInstallation& home) {
  CompanyBook book;
  BuildMaintenanceBook(book);
  InstallBook(home, book);
}

// The bytes of nominal record `account` as stored in the nominal file.
inline std::string StoredNominalBytes(int account) {
  const std::string file = testing::ReadFileBytes(kNominalFile);
  const std::size_t at = static_cast<std::size_t>(account - 1) * NominalRecord::kSize;
  if (file.size() < at + NominalRecord::kSize) return "";
  return file.substr(at, NominalRecord::kSize);
}

inline NominalRecord StoredNominal(int account) {
  const std::string bytes = StoredNominalBytes(account);
  RecordBytes<NominalRecord> record{};
  for (std::size_t i = 0; i < bytes.size() && i < record.size(); ++i) record[i] = static_cast<std::uint8_t>(bytes[i]);
  return DecodeRecord<NominalRecord>(record);
}

inline CompanyRecord StoredCompany(const testing::TempInstallation& home) {
  CompanyBook book;
  int record = 0;
  EXPECT_TRUE(testing::IsOk(ReadCompanyBook(home.path(), kCompanyCode, book, record)));
  return book.company;
}

// Characters `width` of screen row `row` from column `col` (1-based) of a
// screen rendered as 25 UTF-8 lines.
inline std::string ScreenCells(const std::string& screen, int row, int col, int width) {
  std::size_t lineStart = 0;
  for (int r = 1; r < row; ++r) lineStart = screen.find('\n', lineStart) + 1;
  const std::string line = screen.substr(lineStart, screen.find('\n', lineStart) - lineStart);
  std::string out;
  int column = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const bool starts = (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
    if (starts) ++column;
    if (column >= col && column < col + width) out += line[i];
  }
  return out;
}

inline std::string Trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// The message line (row 25, columns 1 to 74) without its blanks.
inline std::string MessageOf(const std::string& screen) { return Trimmed(ScreenCells(screen, 25, 1, 74)); }

class WatchingConsole : public platform::HeadlessConsole {
 public:
  bool ReadKey(std::string& raw, bool waiting) override {
    const std::string message = MessageOf(platform::RenderScreenText(platform::Video()));
    if (messages.empty() || messages.back() != message) messages.push_back(message);
    return HeadlessConsole::ReadKey(raw, waiting);
  }
  std::vector<std::string> messages;
};

struct MaintenanceRun {
  int status = 0;
  int runtimeError = 0;
  std::vector<std::string> screens;   // one per {Screen}
  std::vector<std::string> messages;  // every message line seen while reading keys
  int beeps = 0;
  bool Showed(const std::string& message) const {
    for (const std::string& seen : messages) {
      if (seen == message) return true;
    }
    return false;
  }
};

// Runs NOMEDIT (and the menu it chains back to) until the script runs out.
inline MaintenanceRun RunNomedit(const std::string& script) {
  MaintenanceRun run;
  auto console = std::make_unique<WatchingConsole>();
  if (!console->AppendScript(script)) {
    ADD_FAILURE() << "bad key script: " << script;
    return run;
  }
  WatchingConsole* watching = console.get();
  watching->SetScreenSink([&run] { run.screens.push_back(platform::RenderScreenText(platform::Video())); });
  platform::InstallConsole(std::move(console));
  try {
    run.status = RunPackage("NOMEDIT");
  } catch (const platform::PackageEnd& end) {
    run.status = end.status;
  } catch (const platform::RuntimeError& error) {
    run.status = platform::kExitRuntimeError;
    run.runtimeError = error.number;
  } catch (const platform::ScriptExhausted&) {
    run.status = platform::kExitScriptExhausted;
  }
  platform::CloseAllFiles();
  run.messages = watching->messages;
  run.beeps = watching->Beeps();
  return run;
}

}  // namespace cashbook::nomedit::fixture
