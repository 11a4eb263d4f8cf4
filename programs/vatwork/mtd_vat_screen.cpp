/*
 * Runs the two Making Tax Digital conversations inside the box of the VAT return screen: sending
 * one return and listing obligations. Both first get the company's VAT number, then a connection,
 * then HMRC's periods, and leave at the first step that fails, with the reason shown. The sending
 * path narrows the open periods to one key, has the submission prepared from the selection and
 * that key, and sends only after the answer Y. The helpers write through AreaLine, and share the
 * current colour and the one editor object, so settings changed for a step are put back before it
 * ends.
 */
#include "programs/vatwork/mtd_vat_screen.h"

#include <memory>
#include <string>
#include <vector>

#include "common/company_details.h"
#include "common/data_files.h"
#include "common/schedule.h"
#include "common/shared_state.h"
#include "common/vat_filed.h"
#include "platform/console.h"
#include "platform/files.h"
#include "programs/vatwork/mtd_vat.h"
#include "programs/vatwork/vat_selections.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/notice.h"
#include "toolkit/screen.h"

namespace cashbook::mtdvat {

// Blanks one column more on each side than AreaLine writes: columns 5 to 76 for text in columns 6
// to 75. Colour "q" stays set afterwards, and the lines written next rely on it.
void ClearArea() {
  SetColour("q");
  for (int row = kFirstRow; row <= kLastRow; ++row) PrintAt(row, kColumn - 1, std::string(kWidth + 2, ' '));
}

void AreaLine(int row, std::string text) {
  // The cut comes before the padding, so the text always ends up exactly 70 characters and covers
  // whatever an earlier, longer line left on the row.
  if (text.size() > kWidth) text.resize(kWidth);
  text.resize(kWidth, ' ');
  MoveCursor(row, kColumn);
  WriteText(text);
}

namespace {

void Refusal(const Status& status) { ShowNotice(status.text(), " - Press any key~B~"); }

// The company's connection, or the reason shown and nothing.
std::unique_ptr<mtd::Connection> Connect() {
  ShowMessage("Connecting to HMRC - Please Wait ....");
  std::unique_ptr<mtd::Connection> connection;
  const Status opened = ScreenConnectionSettings().open(CompanyConnectionOptions(), connection);
  // Success without a connection object counts as a refusal too. That status carries no error to
  // show, so a text is made up for it; callers need only test for null.
  if (!opened || connection == nullptr) {
    Refusal(opened ? Status::Error("No connection to HMRC") : opened);
    return nullptr;
  }
  return connection;
}

// The months of the selection's pages as ISO dates, or "" when the year
// start is not recorded.
void SelectionDates(int selection, std::string& start, std::string& end) {
  // Both dates are emptied first, so each early return leaves "" and not a value from the caller.
  start.clear();
  end.clear();
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  if (!details.HasYearStart()) return;
  vatwork::SelectionTable selections{};
  // Without a control file the table stays zeroed, and the range check below decides whether its
  // result can be used.
  if (platform::FileExists(CompanyFileName(kVatControlStem))) vatwork::ReadSelections(selections);
  const vatwork::PageRange range = vatwork::SelectedRange(selections, selection);
  // Pages are taken as months 1 to 12 of the financial year, in order. A range of 4 to 6 gives the
  // first date of page 4 and the last date of page 6; a range outside those bounds gives no dates,
  // so no period is offered.
  if (range.start < 1 || range.finish < range.start || range.finish > 12) return;
  start = IsoDateText(DateOfStored(FirstDateOfPage(details, range.start)));
  end = IsoDateText(DateOfStored(LastDateOfPage(details, range.finish)));
}

// "25A1  01.04.2025 to 30.06.2025  due 07.08.2025", and "sent 20.07.2025"
// or "filed 20.07.2025" when this package has the period as returned.
std::string ObligationLine(const VatObligation& obligation, const std::vector<FiledVatPeriod>& filed) {
  std::string key = obligation.periodKey;
  // A four-character key gets two blanks after it, which keeps the dates of successive lines under
  // each other.
  key.resize(6, ' ');
  std::string line =
      key + ShownDate(obligation.start) + " to " + ShownDate(obligation.end) + "  due " + ShownDate(obligation.due);
  if (const auto period = FindFiledVatPeriod(filed, obligation.periodKey)) {
    line += std::string(period->sent ? "  sent " : "  filed ") + FiledOnText(*period) + " here";
  }
  return line;
}

// Asks for the period key among the open ones, `key` offered; false on
// Escape.
bool AskPeriodKey(const std::vector<VatObligation>& open, std::string& key) {
  SetExitKeys("YNNNNNNNNNNN");
  // This setting belongs to the shared editor and outlasts the call, so both ways out of the loop
  // set it back to 0.
  Editor().CaseMode = 1;
  const std::string prompt = "Enter the period key of the return to send (ESC: nothing is sent)";
  bool again = false;
  for (;;) {
    // After a rejected key the prompt is not shown again, as it would overwrite the message saying
    // why the key was rejected.
    if (!again) ShowMessage(prompt);
    SetColour("q");
    // The label takes 12 columns and the blanks the other 58, clearing the whole row. The field
    // then starts at column 19, one blank after the label.
    PrintAt(kLastRow, kColumn, std::string("Period key :") + std::string(kWidth - 12, ' '));
    Editor().PromptMessage = prompt;
    Editor().InputStartMode = again ? 1 : 0;
    Editor().CursorAtEnd = again ? -1 : 0;
    EditText(kLastRow, kColumn + 13, 4, key, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789#");
    // The editor's one-off settings are reset before the exit key is tested, so Escape leaves none
    // of them behind for the next field.
    Editor().InputStartMode = 0;
    Editor().CursorAtEnd = 0;
    Editor().PromptMessage.clear();
    if (Editor().ExitKeyIndex != 0) {
      Editor().CaseMode = 0;
      return false;
    }
    again = true;
    if (!vatreturn::ValidPeriodKey(key)) {
      ShowMessage("A period key has 4 letters, digits or #~B~");
      continue;
    }
    bool listed = false;
    // The key is looked for among all open periods, including those that did not fit on the screen
    // and were only counted.
    for (const VatObligation& obligation : open) listed = listed || obligation.periodKey == key;
    if (listed) break;
    ShowMessage("HMRC lists no open period " + key + "~B~");
  }
  Editor().CaseMode = 0;
  return true;
}

void ShowBoxesAndDeclaration(const Submission& submission, const VatObligation& period) {
  ClearArea();
  int row = kFirstRow;
  // An empty warning means the period agrees with the pages' dates. Otherwise the heading stands
  // in colour "r" and says so; "q" must be restored before the boxes are written.
  if (PeriodDatesWarning(submission, period).empty()) {
    AreaLine(row++, "Period " + period.periodKey + "  " + ShownDate(period.start) + " to " + ShownDate(period.end) +
                        "  VAT number " + submission.vrn);
  } else {
    SetColour("r");
    AreaLine(row++, "Period " + period.periodKey + " runs " + ShownDate(period.start) + " to " +
                        ShownDate(period.end) + ": not the pages' months");
    SetColour("q");
  }
  for (const std::string& line : BoxLines(submission.vatReturn.boxes)) AreaLine(row++, line);
  for (const std::string& line : WrapText(kDeclaration, static_cast<int>(kWidth))) {
    // Wrapped lines past row 19 are not written, which keeps the text inside the box.
    if (row <= kLastRow) AreaLine(row++, line);
  }
}

}  // namespace

void SubmitReturnOnScreen(int selection) {
  std::string vrn;
  // The VAT number is checked before connecting, so a company without a usable one is refused
  // without any call to HMRC.
  if (const Status known = CompanyVatNumber(GetCompanyDetails(Shared().company), vrn); !known) {
    Refusal(known);
    return;
  }
  std::unique_ptr<mtd::Connection> connection = Connect();
  if (connection == nullptr) return;
  ShowMessage("Asking HMRC for the open VAT periods - Please Wait ....");
  std::vector<VatObligation> obligations;
  // The query names no dates, only status "O".
  if (const Status fetched = FetchObligations(*connection, vrn, {"", "", "O"}, obligations); !fetched) {
    Refusal(fetched);
    return;
  }
  std::vector<VatObligation> open;
  for (const VatObligation& obligation : obligations) {
    // The status is tested again here, so that only open periods can be listed or chosen whatever
    // the answer contains.
    if (obligation.status == "O") open.push_back(obligation);
  }
  if (open.empty()) {
    ShowMessage("HMRC lists no open VAT period: there is no return to send - Press any key");
    GetKey();
    return;
  }
  ClearArea();
  AreaLine(kFirstRow, "Open VAT periods at HMRC");
  // At most 9 periods are listed, on rows 9 to 17. Row 18 is left for the count of the rest and
  // row 19 for the key field: with 11 open periods, 9 are shown and the line reads "and 2 more".
  const int shown = std::min<int>(static_cast<int>(open.size()), kLastRow - kFirstRow - 3);
  const std::vector<FiledVatPeriod> filed = LoadFiledVatPeriods();
  for (int i = 0; i < shown; ++i) {
    AreaLine(kFirstRow + 2 + i, ObligationLine(open[static_cast<std::size_t>(i)], filed));
  }
  if (static_cast<int>(open.size()) > shown) {
    AreaLine(kFirstRow + 2 + shown, "and " + std::to_string(open.size() - shown) + " more");
  }
  // The period of the selection's months is offered.
  std::string start, end, key;
  SelectionDates(selection, start, end);
  for (const VatObligation& obligation : open) {
    // Both dates must match exactly, and the first match wins. Without a match the key stays empty
    // and the field starts blank.
    if (key.empty() && obligation.start == start && obligation.end == end) key = obligation.periodKey;
  }
  if (!AskPeriodKey(open, key)) return;
  VatObligation period;
  for (const VatObligation& obligation : open) {
    // AskPeriodKey returns true only for a key in this list, so the period is always filled in.
    if (obligation.periodKey == key) period = obligation;
  }
  ShowMessage("Checking the return - Please Wait ....");
  Submission submission;
  // Preparation comes before the declaration and the question, so a return that cannot be prepared
  // is never offered for sending.
  if (const Status prepared = PrepareSubmission(selection, key, submission); !prepared) {
    Refusal(prepared);
    return;
  }
  ShowBoxesAndDeclaration(submission, period);
  ShowMessage("Send this VAT return for " + key + " to HMRC [Y/N] ? N~M:1~");
  CursorOn();
  const std::string answer = GetAnswer("~NY");
  CursorOff();
  if (answer != "Y") {
    ShowMessage("Nothing was sent - Press any key");
    GetKey();
    return;
  }
  ShowMessage("Sending the VAT return to HMRC - Please Wait ....");
  VatReceipt receipt;
  if (const Status sent = SendReturn(*connection, submission, receipt); !sent) {
    Refusal(sent);
    return;
  }
  // Reached only once the sending has succeeded. The outcome is held back until the receipt is on
  // screen, because if keeping it failed the bookkeeper has to copy it from there.
  const Status kept = KeepReceipt(submission, receipt);
  ClearArea();
  int row = kFirstRow;
  for (const std::string& line : ReceiptLines(key, receipt)) AreaLine(row++, line);
  if (!kept) {
    ShowNotice("The return was sent, but its receipt could not be kept: " + kept.text() +
                   ". Note the receipt; mark the period filed on the VAT return screen",
               " - Press any key~B~");
    return;
  }
  // The row already stands after the last receipt line, so adding 1 leaves a blank line between.
  AreaLine(row + 1, "The receipt is kept with the period: its pages are closed.");
  ShowMessage("Return " + key + " sent to HMRC - Press any key");
  GetKey();
}

void ShowObligationsOnScreen() {
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  std::string vrn;
  if (const Status known = CompanyVatNumber(details, vrn); !known) {
    Refusal(known);
    return;
  }
  std::unique_ptr<mtd::Connection> connection = Connect();
  if (connection == nullptr) return;
  // The same query supplies the dates for the request and for the heading, so the heading shows
  // the range that was asked for.
  const ObligationQuery query = DefaultObligationQuery(details, platform::CurrentConsole().Today());
  ShowMessage("Asking HMRC for the VAT obligations - Please Wait ....");
  std::vector<VatObligation> obligations;
  if (const Status fetched = FetchObligations(*connection, vrn, query, obligations); !fetched) {
    Refusal(fetched);
    return;
  }
  ClearArea();
  AreaLine(kFirstRow, "VAT obligations " + ShownDate(query.from) + " to " + ShownDate(query.to));
  AreaLine(kFirstRow + 1, "Period Start       End          Due          Status     Received");
  if (obligations.empty()) AreaLine(kFirstRow + 3, "HMRC lists no VAT period in these dates.");
  // Two heading rows and the last row are set aside, leaving 10 rows, 9 to 18. With 13
  // obligations, 10 are listed and row 19 says "and 3 more".
  const int room = kLastRow - kFirstRow - 2;
  const int shown = std::min<int>(static_cast<int>(obligations.size()), room);
  for (int i = 0; i < shown; ++i) {
    const VatObligation& obligation = obligations[static_cast<std::size_t>(i)];
    std::string line = obligation.periodKey;
    line.resize(7, ' ');
    for (const std::string* date : {&obligation.start, &obligation.end, &obligation.due}) {
      std::string shownDate = ShownDate(*date);
      shownDate.resize(13, ' ');
      line += shownDate;
    }
    std::string status = ObligationStatusText(obligation.status);
    status.resize(11, ' ');
    line += status + ShownDate(obligation.received);
    AreaLine(kFirstRow + 2 + i, line);
  }
  if (static_cast<int>(obligations.size()) > shown) {
    AreaLine(kLastRow, "and " + std::to_string(obligations.size() - shown) + " more: --mtd-obligations lists all");
  }
  ShowMessage("Press any key");
  GetKey();
}

}  // namespace cashbook::mtdvat
