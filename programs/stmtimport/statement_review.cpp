/*
 * Takes a bank statement file for one account, lets the bookkeeper settle each line against the
 * entries of the books, then marks the paired entries as presented and prints the reconciliation.
 * RunStatementImport drives it in a fixed order: check the books, read and match the file into a
 * StatementImport, review, mark, print. All review state sits in one StatementReview, whose lists
 * run parallel to the statement's lines and hold indexes into the import's items. The key loop in
 * Review calls the row functions, which alter that state and answer with an empty text or with the
 * reason for refusing. Posting a line and keeping rules write to disk during the review, while the
 * marks wait until F10 is confirmed.
 */
#include "programs/stmtimport/statement_review.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "common/books.h"
#include "common/books_check.h"
#include "common/cashbook_routines.h"
#include "common/file_prompt.h"
#include "common/company_details.h"
#include "common/entry_form.h"
#include "common/data_files.h"
#include "common/records.h"
#include "common/shared_state.h"
#include "common/unfinished_write.h"
#include "common/statement_file.h"
#include "common/statement_box.h"
#include "common/statement_import.h"
#include "common/statement_match.h"
#include "common/statement_rules.h"
#include "common/reconciliation_search.h"
#include "common/unpresented_items.h"
#include "platform/files.h"
#include "services/help_screen.h"
#include "services/print_run.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"

namespace cashbook::stmtimport {

using namespace reconcile;

namespace {

// The list box: rows 8 to 21 inside the double frame, 71 columns from
// column 5, as the reconciliation's statement box.
constexpr int kFirstListRow = 8;
constexpr int kListRows = 14;
constexpr int kListColumn = 5;
// Shared by two texts: the detail of the current row, and in PostRow the note saying what filled
// in the entry form.
constexpr int kDetailRow = 23;
// The entry chooser, the rule list and the error box all save the screen under them in this one
// slot, so no two of them may be open at the same time.
constexpr int kChooserSlot = 5;
constexpr int kChooserRows = 8;

const std::string kHelpFile = "STMTIMP.HLP";
const std::string kF2 = "^<";  // the statement rules
const std::string kReviewPrompt = "A accept R reject P pair N post F2 rules F10 reconcile F1 help ESC leave";

// Run again after each entry form, because PostRow gives "j" and "r" the form's colours while the
// form is up.
void DefineImportColours() {
  DefineColour("q", 0, 3, 0, 7);     // the list
  DefineColour("r", 14, 0, 10, 0);   // headings
  DefineColour("s", 12, 2, 7, 0);
  DefineColour("j", 0, 3, 0, 7);
  DefineColour("k", 0, 3, 0, 7);
  DefineColour("t", 15, 1, 15, 0);   // the row with the cursor
}

// Cuts or pads to exactly `width` characters, which is what keeps the columns aligned and lets a
// new text fully cover the one it replaces on the screen.
std::string Fit(const std::string& text, std::size_t width) {
  std::string out = text.substr(0, width);
  out.resize(width, ' ');
  return out;
}

std::string Money(std::int32_t amount) { return MoneyText(amount, 10); }

// Out and in columns of a signed amount (negative = paid out).
std::string AmountColumns(std::int32_t signedAmount) {
  // Both branches give 21 characters: two columns of 10 and a blank between them. A zero amount
  // falls in the paid-in column.
  const std::string blank(10, ' ');
  return signedAmount < 0 ? Money(-signedAmount) + " " + blank : blank + " " + Money(signedAmount);
}

// Entries hold a positive amount and their side in `chain`, while statement lines hold the side in
// the sign. A payment of 4500 becomes -4500 here, so that both kinds of row can use AmountColumns.
std::int32_t SignedAmount(const BookItem& item) { return item.chain == 'P' ? -item.amount : item.amount; }

const BookItem& ItemAt(const StatementReview& review, int item) {
  return review.import->items[static_cast<std::size_t>(item)];
}

// A row outside the list counts as not rejected, so callers need not check the range first.
bool IsRejected(const StatementReview& review, int row, int item) {
  if (row < 0 || static_cast<std::size_t>(row) >= review.rejected.size()) return false;
  const std::vector<int>& rejected = review.rejected[static_cast<std::size_t>(row)];
  return std::find(rejected.begin(), rejected.end(), item) != rejected.end();
}

// Called wherever a line is paired by hand or by A, so that an entry is not paired with a line and
// rejected for it at the same time.
void Unreject(StatementReview& review, int row, int item) {
  if (row < 0 || static_cast<std::size_t>(row) >= review.rejected.size()) return;
  std::vector<int>& rejected = review.rejected[static_cast<std::size_t>(row)];
  rejected.erase(std::remove(rejected.begin(), rejected.end(), item), rejected.end());
}

// True when lines `row` and `other` sum to the banking group `item` together.
bool SumsTogether(const StatementReview& review, int row, int other, int item) {
  // The answer comes from the match of `row` alone, so it holds only while `row` is a possible
  // match for this very item.
  const LineMatch& match = review.import->matches[static_cast<std::size_t>(row)];
  return match.kind == MatchKind::kPossibleMatch && match.item == item &&
         std::find(match.together.begin(), match.together.end(), other) != match.together.end();
}

// A line other than `row` paired with `item`, lines summing with it aside;
// -1 when none.
int OtherLineOfItem(const StatementReview& review, int item, int row) {
  for (std::size_t i = 0; i < review.pairs.size(); ++i) {
    const int line = static_cast<int>(i);
    if (review.pairs[i] == item && line != row && !SumsTogether(review, row, line, item)) return line;
  }
  return -1;
}

// Finds the first line holding the item, with no allowance for sums. Use it to ask whether an
// entry is taken at all, and OtherLineOfItem to ask whether a certain line may still take it.
int LineOfItem(const StatementReview& review, int item) {
  for (std::size_t i = 0; i < review.pairs.size(); ++i) {
    if (review.pairs[i] == item) return static_cast<int>(i);
  }
  return -1;
}

std::string PageText(const BookItem& item) {
  // The text for an entry without a page record is padded to the nine characters of "page 0012",
  // so the columns after it stay in place.
  return item.pageRecord > 0 ? "page " + ZeroPadded(item.pageNumber, 4) : "UP/I     ";
}

// The 71 characters of one list row.
std::string RowText(const StatementReview& review, int row) {
  // The result column is 12 wide, just enough for "Not in books", the longest of the result texts.
  const std::string result = Fit(ReviewResultText(review, row), 12);
  if (review.IsLineRow(row)) {
    const BankStatementLine& line = review.import->statement.lines[static_cast<std::size_t>(row)];
    return " " + DateText(line.date) + " " + Fit(line.reference, 9) + " " + Fit(line.description, 16) + " " +
           AmountColumns(line.amount) + " " + result;
  }
  // Rows after the statement lines are book entries. With 30 lines, row 32 is unshownItems[2].
  const BookItem& item = ItemAt(review, review.unshownItems[static_cast<std::size_t>(row) - review.pairs.size()]);
  return " " + DateText(item.date) + " " + Fit(item.reference, 9) + " " + Fit(item.payee, 16) + " " +
         AmountColumns(SignedAmount(item)) + " " + result;
}

// What the detail row under the box says about the current row.
std::string DetailText(const StatementReview& review) {
  const int row = review.current;
  if (!review.IsLineRow(row)) {
    const int item = review.unshownItems[static_cast<std::size_t>(row) - review.pairs.size()];
    const BookItem& entry = ItemAt(review, item);
    const int line = LineOfItem(review, item);
    // An entry listed as books only keeps its row after it is paired, so the text has to name the
    // line that took it.
    if (line >= 0) {
      // The number shown is the line's place in the file, not its row in the list, so that it can
      // be looked up in the file itself.
      return "Books: " + PageText(entry) + " - paired with statement line " +
             std::to_string(review.import->statement.lines[static_cast<std::size_t>(line)].fileLine);
    }
    return "Books: " + PageText(entry) + " " + TrimRight(entry.payee) + " - not on this statement";
  }
  const LineMatch& match = review.import->matches[static_cast<std::size_t>(row)];
  const int paired = review.pairs[static_cast<std::size_t>(row)];
  const std::string where = "Line " + std::to_string(review.import->statement.lines[static_cast<std::size_t>(row)].fileLine) + ": ";
  if (paired >= 0) {
    const BookItem& entry = ItemAt(review, paired);
    std::string text = where + "books " + PageText(entry) + " " + DateText(entry.date) + " ";
    if (!entry.reference.empty()) text += TrimRight(Fit(entry.reference, 9)) + " ";
    text += TrimRight(entry.payee);
    if (entry.group) text += " (banking group)";
    // The rule is named only while the line still has the entry the matching gave it. After a
    // pairing by hand the rule would explain the wrong entry.
    if (match.kind == MatchKind::kMatched && match.item == paired) text += " - by " + std::string(match.rule);
    if (review.postedItems[static_cast<std::size_t>(row)] == paired) text += " - posted now";
    return text;
  }
  // The length is checked because seenBefore may be shorter than the list of lines; a line beyond
  // its end counts as not seen.
  const bool seen = row < static_cast<int>(review.import->seenBefore.size()) &&
                    review.import->seenBefore[static_cast<std::size_t>(row)];
  // Limited to lines without any entry, so that a line seen before which now has a candidate still
  // gets the advice of its own kind below.
  if (seen && match.kind == MatchKind::kNotFound) return where + "seen before, still no entry - N posts it";
  // Only unpaired lines get this far, so each text says what can be done next. The keys named here
  // should agree with what AcceptRow, RejectRow, PairCandidates and CanPostRow allow.
  switch (match.kind) {
    case MatchKind::kAmountDiffers: {
      const BookItem& entry = ItemAt(review, match.item);
      return where + "books " + PageText(entry) + " " + TrimRight(entry.reference) + " has" +
             MoneyText(entry.amount, 11) + " - correct the books";
    }
    case MatchKind::kNotCertain:
      if (match.candidates.size() == 1) {
        const BookItem& entry = ItemAt(review, match.candidates[0]);
        return where + "could be " + PageText(entry) + " " + DateText(entry.date) + " " + TrimRight(entry.payee) +
               " - A takes it, N posts";
      }
      return where + std::to_string(match.candidates.size()) + " entries could be it - A takes the nearest, P chooses";
    case MatchKind::kPossibleMatch: {
      if (IsRejected(review, row, match.item)) return where + "rejected - N posts it, P pairs by hand";
      const BookItem& entry = ItemAt(review, match.item);
      const std::string amount = MoneyText(entry.amount, 10);
      // The amount is padded on the left for columns; inside a sentence the padding is dropped.
      const std::string money = amount.substr(amount.find_first_not_of(' '));
      if (!match.together.empty()) {
        // Lines that sum to a paying-in slip: the other lines and the slip.
        std::string text = where + "with line" + (match.together.size() > 1 ? "s " : " ");
        for (std::size_t k = 0; k < match.together.size(); ++k) {
          const auto other = static_cast<std::size_t>(match.together[k]);
          text += (k == 0 ? "" : ", ") + std::to_string(review.import->statement.lines[other].fileLine);
        }
        return text + ": slip " + TrimRight(entry.reference) + " " + PageText(entry) + " " + DateText(entry.date) +
               " " + money + " - A pairs";
      }
      return where + "may be " + PageText(entry) + " " + DateText(entry.date) + " " + TrimRight(entry.payee) + " " +
             money + " - A or P pairs, R rejects";
    }
    case MatchKind::kNotFound: return where + "no entry of the books - N posts it";
    case MatchKind::kPresentedBefore: return where + "its entry was presented before - N posts it if it is new";
    case MatchKind::kAlreadyImported: return where + "marked by an earlier import of this statement";
    case MatchKind::kMatched: return where + "rejected - A accepts the match again, N posts";
  }
  return where;
}

void DrawRow(const StatementReview& review, int row) {
  // Turns a list row into a screen row: with top at 20, row 25 is written on screen row 8 + 25 -
  // 20 = 13. Rows scrolled out of the box are skipped.
  const int screenRow = kFirstListRow + row - review.top;
  if (screenRow < kFirstListRow || screenRow >= kFirstListRow + kListRows) return;
  SetColour(row == review.current ? "t" : "q");
  MoveCursor(screenRow, kListColumn);
  // Rows past the end are written as 71 blanks, which clears what stood there before.
  WriteText(row < review.RowCount() ? RowText(review, row) : std::string(71, ' '));
}

void DrawList(const StatementReview& review) {
  CursorOff();
  for (int row = review.top; row < review.top + kListRows; ++row) DrawRow(review, row);
  SetPlainColour(7, 0);
  MoveCursor(kDetailRow, 1);
  // Statement texts may hold a tilde: written, not marked up.
  WriteText(Fit(DetailText(review), 80));
}

void DrawReviewFrame(const StatementImport& import) {
  DrawProgramFrame("BANK STATEMENT IMPORT");
  DefineImportColours();
  DrawStatementBox("~r~ Date     Reference Description        Paid out    Paid in Result      ");
  // The file and its account on the frame's top line.
  // Lines marked by an earlier import, and lines it saw and left unmatched.
  const std::vector<int> certain = CertainPairs(import);
  int imported = 0;
  for (std::size_t i = 0; i < import.matches.size(); ++i) imported += CountsAsImported(import, certain, i) ? 1 : 0;
  // Built after the count above, since the number imported before is added to the title only when
  // there are such lines.
  std::string title = " " + std::to_string(import.statement.lines.size()) + " lines, account " +
                      std::to_string(import.account) + " ";
  if (imported > 0) title += "- " + std::to_string(imported) + " imported before ";
  SetColour("q");
  MoveCursor(5, 6);
  WriteText(title);
}

void MoveTo(StatementReview& review, int row) {
  const int count = review.RowCount();
  // The inner max keeps the upper bound at 0 for an empty list, as clamp needs a range that is not
  // reversed.
  review.current = std::clamp(row, 0, std::max(0, count - 1));
  if (review.current < review.top) review.top = review.current;
  // Scrolls just far enough to show the row at the bottom edge. Moving to row 20 with top at 0
  // gives top = 20 - 14 + 1 = 7, so rows 7 to 20 are shown.
  if (review.current >= review.top + kListRows) review.top = review.current - kListRows + 1;
}

// The pop-up list of entries to pair with; -1 when Escape closes it.
int ChooseItem(const StatementReview& review, const std::vector<int>& candidates) {
  // The list of candidates must not be empty, since ENTER at once takes the first one. Review
  // shows the refusal instead when there are none.
  SaveScreen(kChooserSlot);
  // The box is no taller than the list. With 3 candidates it has 3 rows; with 20 it has 8 and
  // scrolls.
  const int shown = std::min<int>(static_cast<int>(candidates.size()), kChooserRows);
  SetColour("s");
  // Over the whole width of the list, so that no row shows beside it.
  int left = 5;
  int style = 1;
  DrawBox(9, left, shown, 69, style, 0, 0);
  PrintAt(9, 7, " Pair with which entry? ");
  int chosen = 0;
  int top = 0;
  for (;;) {
    for (int i = 0; i < shown; ++i) {
      // `i` counts rows in the box and `index` counts candidates. The scrolling below keeps top +
      // shown within the list, so the index is in range.
      const int index = top + i;
      const BookItem& item = ItemAt(review, candidates[static_cast<std::size_t>(index)]);
      SetColour(index == chosen ? "t" : "s");
      MoveCursor(10 + i, 6);
      WriteText(Fit(" " + PageText(item) + " " + DateText(item.date) + " " + Fit(item.reference, 9) + " " +
                        Fit(item.payee, 20) + (item.group ? " group " : "       ") + MoneyText(item.amount, 10),
                    69));
    }
    ShowMessage("Up and Down choose the entry, ENTER pairs, ESC goes back");
    CursorOff();
    const std::string code = GetKey();
    if (code == key::kEscape) {
      chosen = -1;
      break;
    }
    if (code == key::kEnter) break;
    if (code == key::kUp && chosen > 0) --chosen;
    if (code == key::kDown && chosen + 1 < static_cast<int>(candidates.size())) ++chosen;
    // Keeps the chosen entry inside the box. With 8 rows shown and entry 8 chosen, top becomes 8 -
    // 8 + 1 = 1.
    if (chosen < top) top = chosen;
    if (chosen >= top + shown) top = chosen - shown + 1;
  }
  RestoreScreen(kChooserSlot);
  // Returns the index into the import's items, not the place in this list, so it can go straight
  // to PairRow.
  return chosen < 0 ? -1 : candidates[static_cast<std::size_t>(chosen)];
}

void ShowRefusal(const std::string& reason) {
  // Reasons may contain text from files, and a tilde would be read as mark-up by ShowMessage. The
  // 60 characters kept leave room on the line for the request to press a key.
  std::string text = reason;
  for (char& c : text) {
    if (c == '~') c = '?';
  }
  ShowMessage(text.substr(0, 60) + " - Press any key~B~");
  GetKey();
}

// The posting library and the payee memory of the form, opened when the
// first line is posted from the review.
struct PostingContext {
  // Null until the first line is posted; PostRow takes that as the sign that the books, payees and
  // rules still have to be loaded.
  std::unique_ptr<Books> books;
  entryform::FormSession session;
  StatementRules rules;  // the company's statement rules
};

// After a line is posted: offers to keep a rule for its description with
// what the entry was posted with, unless a rule gave just that.
void OfferRule(PostingContext& context, const BankStatementLine& line, const LineFill& fill, int record) {
  BookEntry entry;
  // A rule holds a single nominal account, so an entry linked to an analysis cannot be turned into
  // one. The account number is also checked because it indexes the nominal table further down.
  if (!context.books->Read(record, entry) || entry.tran.analysisLink > 0 || entry.tran.nominalAccount < 1 ||
      entry.tran.nominalAccount > kNominalCount) {
    return;
  }
  StatementRule rule;
  rule.side = entry.tran.chain;
  rule.pattern = PatternForDescription(line.description);
  const std::string payee = TrimRight(TextOf(entry.tran.payee));
  // The payee is left empty when it is just what the description gives, so the rule goes on taking
  // the payee from each line's description.
  if (payee != DefaultPayee(line.description)) rule.payee = payee;
  rule.nominal = TrimRight(TextOf(Shared().nominalTable[static_cast<std::size_t>(entry.tran.nominalAccount)].code));
  rule.vatCode = entry.tran.vatCode;
  // All three values must agree. If the bookkeeper changed the account, VAT code or payee that a
  // rule had filled in, a new rule is still offered.
  if (fill.from == LineFill::From::kRule && fill.nominal == entry.tran.nominalAccount &&
      fill.vatCode == entry.tran.vatCode && fill.payee == payee) {
    return;
  }
  // A rule that would be refused is dropped without a word: the entry is already posted and the
  // bookkeeper did not ask for a rule.
  if (!StatementRuleRefusal(rule).empty()) return;
  // Only the copy for the question is cut and cleared of tildes; the rule keeps its full pattern.
  std::string shown = rule.pattern.substr(0, 28);
  for (char& c : shown) {
    if (c == '~') c = '?';
  }
  ShowMessage("Keep a rule: " + shown + " gives " + rule.nominal + " code " + std::to_string(rule.vatCode) +
              " [Y/N] ? N~M:1~");
  CursorOn();
  const std::string answer = GetAnswer("~NY");
  CursorOff();
  if (answer != "Y") return;
  // The change is made on a copy and taken over only after it is saved, so after a failed save the
  // rules in memory are still the old ones.
  StatementRules updated = context.rules;
  KeepStatementRule(updated, rule);
  // A Status tests true on success, so the negated test here and in the other functions is the
  // failure branch.
  if (const Status saved = SaveStatementRules(updated); !saved) {
    ShowRefusal(saved.text());
    return;
  }
  context.rules = std::move(updated);
}

// N on a line not found in the books: the posting program's form,
// prefilled from the line; the entry posted is paired with the line.
void PostRow(StatementReview& review, PostingContext& context) {
  // Asked before anything is loaded or drawn, so a refusal costs no reading of the books and
  // leaves the colours as they were.
  if (const std::string reason = CanPostRow(review); !reason.empty()) {
    ShowRefusal(reason);
    return;
  }
  // Done once for each review, as the context outlives the call. The nominal table has to be there
  // for the rule offer, which looks up account codes in it.
  if (!context.books) {
    ShowMessage("Reading the books - Please wait ....");
    LoadNominalTable();
    LoadVatTable();
    context.books = std::make_unique<Books>();
    context.books->Open(CompanyFileName("LOG"));
    entryform::RememberPayees(*context.books, context.session);
    // A rules file that cannot be read is named, and the lines are
    // filled from the payees' last postings alone.
    if (const Status read = LoadStatementRules(context.rules); !read) ShowRefusal(read.text());
  }
  // Without a start of the financial year nothing is posted. The books stay open, so the next N
  // comes straight to this test.
  if (!context.books->YearKnown()) {
    ShowRefusal("Record the start of the financial year in the company details");
    return;
  }
  // The form's field colours, as in the posting program.
  DefineColour("j", 15, 1, 0, 7);
  DefineColour("r", 14, 0, 15, 0);
  const BankStatementLine& line = review.import->statement.lines[static_cast<std::size_t>(review.current)];
  // The side follows the sign of the amount, as in PostingForRow: above zero is a receipt,
  // otherwise a payment.
  const LineFill fill = FillForLine(context.rules, context.session, line.description, line.amount > 0 ? 'R' : 'P');
  // Date, reference, side and amount come from the line; payee, account and VAT code are then
  // replaced by what the rules or the payee's earlier postings give.
  Posting prefill = PostingForRow(review);
  prefill.payee = fill.payee;
  prefill.nominalAccount = fill.nominal;
  prefill.vatCode = fill.vatCode;
  // Under the form, what filled it in.
  SetPlainColour(7, 0);
  MoveCursor(kDetailRow, 1);
  WriteText(Fit("Line " + std::to_string(line.fileLine) + ": filled from " + FillSourceText(context.rules, fill), 80));
  const int record = entryform::RunPrefilledEntryForm(*context.books, context.session, prefill);
  // Must come before the test of `record`, so that the list gets its colours back when the form is
  // left without posting too.
  DefineImportColours();
  // No record means nothing was posted, so there is nothing to pair and no rule to offer.
  if (record <= 0) return;
  // A refused pairing does not undo the posting: the entry stays in the books, and the rule is
  // still offered because it depends on what was posted.
  if (const std::string reason = PairPostedEntry(review, record); !reason.empty()) ShowRefusal(reason);
  OfferRule(context, line, fill, record);
}

bool AskText(const std::string& prompt, int width, std::string& value);

// F2: the statement rules as a list, to add (A), change (C or Enter) and
// delete (D) them; each change is written to the rules file at once.
void EditRules(PostingContext& context) {
  // Needed by the check that a rule's nominal account exists, as F2 may be pressed before any line
  // has been posted.
  LoadNominalTable();
  StatementRules rules;
  // Read from the file and not from the context, whose rules may not be loaded yet. If the reading
  // fails the list is not opened, so a file that could not be read is not overwritten from here.
  if (const Status read = LoadStatementRules(rules); !read) {
    ShowRefusal(read.text());
    return;
  }
  SaveScreen(kChooserSlot);
  constexpr int kRows = 12;
  int chosen = 0, top = 0;
  for (;;) {
    SetColour("s");
    int left = 3;
    int style = 1;
    DrawBox(7, left, kRows + 1, 74, style, 0, 0);
    PrintAt(7, 5, " Statement rules ");
    MoveCursor(8, 4);
    WriteText(Fit(" No. S Pattern                        Payee                Nominal VAT", 74));
    const int count = static_cast<int>(rules.rules.size());
    // Corrects the cursor after a deletion. With the last of 5 rules deleted, chosen is 4 and
    // count is 4, so it moves to 3. An empty list gives 0, and the count is tested before any rule
    // is used.
    chosen = std::clamp(chosen, 0, std::max(0, count - 1));
    if (chosen < top) top = chosen;
    if (chosen >= top + kRows) top = chosen - kRows + 1;
    for (int i = 0; i < kRows; ++i) {
      const int index = top + i;
      // The test against count keeps an empty list from showing a highlighted blank row.
      SetColour(index == chosen && index < count ? "t" : "s");
      MoveCursor(9 + i, 4);
      if (index >= count) {
        WriteText(std::string(74, ' '));
        continue;
      }
      const StatementRule& rule = rules.rules[static_cast<std::size_t>(index)];
      WriteText(Fit(" " + Fit(std::to_string(index + 1), 3) + " " + rule.side + " " + Fit(rule.pattern, 30) + " " +
                        Fit(rule.payee.empty() ? "(description)" : rule.payee, 20) + " " + Fit(rule.nominal, 7) + " " +
                        (rule.vatCode > 0 ? std::to_string(rule.vatCode) : "-"),
                    74));
    }
    ShowMessage("A add  C change  D delete  Up/Down choose  ESC back");
    CursorOff();
    std::string code = GetKey();
    // Letters work in either case. Codes of more than one character, such as the one for F2, are
    // left as they are.
    if (code.size() == 1) code[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    if (code == key::kEscape) break;
    if (code == key::kUp && chosen > 0) --chosen;
    else if (code == key::kDown && chosen + 1 < count) ++chosen;
    else if (code == "D" && count > 0) {
      ShowMessage("Delete rule " + std::to_string(chosen + 1) + " [Y/N] ? N~M:1~");
      CursorOn();
      if (GetAnswer("~NY") != "Y") continue;
      // As in OfferRule, the copy is saved first and then replaces the list, so the screen keeps
      // showing what the file holds when saving fails.
      StatementRules changed = rules;
      changed.rules.erase(changed.rules.begin() + chosen);
      if (const Status saved = SaveStatementRules(changed); !saved) {
        ShowRefusal(saved.text());
        continue;
      }
      rules = std::move(changed);
    } else if (code == "A" || ((code == "C" || code == key::kEnter) && count > 0)) {
      const bool adding = code == "A";
      // Adding starts from an empty rule for money paid out; changing starts from a copy, so the
      // listed rule stays as it is until the new one is saved.
      StatementRule rule = adding ? StatementRule{'P', "", "", "", 0} : rules.rules[static_cast<std::size_t>(chosen)];
      std::string side(1, rule.side), pattern = rule.pattern, payee = rule.payee, nominal = rule.nominal;
      std::string vat = rule.vatCode > 0 ? std::to_string(rule.vatCode) : "";
      // The questions are joined by "or", so Escape at one of them skips the rest and drops the
      // whole change.
      if (!AskText("Side (R paid in, P paid out, * either): ", 1, side) ||
          !AskText("Pattern (* any text, ? any character): ", 30, pattern) ||
          !AskText("Payee (empty: the description): ", 20, payee) || !AskText("Nominal account code: ", 7, nominal) ||
          !AskText("VAT code (empty: the account's): ", 2, vat)) {
        continue;
      }
      // An emptied side becomes a blank, which is left to the rule check below to judge.
      rule.side = side.empty() ? ' ' : static_cast<char>(std::toupper(static_cast<unsigned char>(side[0])));
      rule.pattern = TrimRight(pattern);
      rule.payee = TrimRight(payee);
      rule.nominal = TrimRight(nominal);
      vat = TrimRight(vat);
      // Zero means that the account's own VAT code applies. Text that is not a number also gives
      // 0, which is why the test below looks at the typed text as well: "x" is refused, an empty
      // answer is not.
      rule.vatCode = vat.empty() ? 0 : std::atoi(vat.c_str());
      // The first reason found is kept, since each later check runs only while there is none. The
      // account is looked up last.
      std::string why = StatementRuleRefusal(rule);
      if (why.empty() && !vat.empty() && rule.vatCode < 1) why = "the VAT code is not 1 to 10";
      if (why.empty() && entryform::NominalOfText(rule.nominal) == 0) why = "that nominal account has not been created";
      if (!why.empty()) {
        ShowRefusal("Not kept: " + why);
        continue;
      }
      StatementRules changed = rules;
      if (adding) {
        changed.rules.push_back(rule);
      } else {
        changed.rules[static_cast<std::size_t>(chosen)] = rule;
      }
      if (const Status saved = SaveStatementRules(changed); !saved) {
        ShowRefusal(saved.text());
        continue;
      }
      rules = std::move(changed);
      // Puts the cursor on the new rule, which was added at the end; the loop then scrolls to it.
      if (adding) chosen = static_cast<int>(rules.rules.size()) - 1;
    } else {
      Beep();
    }
  }
  RestoreScreen(kChooserSlot);
  // Hands the rules on to the review, so that the next line posted is filled from them without
  // reading the file again.
  context.rules = rules;
}

// The review loop; true when the bookkeeper chose to mark (F10), false
// when leaving without marking.
bool Review(StatementReview& review) {
  // Lives as long as the review, so the books are opened and the payees gathered at the first
  // posting only.
  PostingContext posting;
  for (;;) {
    // The whole list is redrawn at each turn, because one key can change several rows: pairing one
    // line of a sum may pair the others, and a book entry's row changes with the line that takes
    // it.
    DrawList(review);
    ShowMessage(kReviewPrompt);
    CursorOff();
    std::string code = GetKey();
    if (code.size() == 1) code[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(code[0])));
    const int page = kListRows;
    if (code == key::kUp) {
      MoveTo(review, review.current - 1);
    } else if (code == key::kDown) {
      MoveTo(review, review.current + 1);
    } else if (code == key::kPgUp) {
      MoveTo(review, review.current - page);
    } else if (code == key::kPgDn) {
      MoveTo(review, review.current + page);
    } else if (code == key::kHome) {
      MoveTo(review, 0);
    } else if (code == key::kEnd) {
      MoveTo(review, review.RowCount() - 1);
    } else if (code == "A") {
      const std::string reason = AcceptRow(review);
      if (!reason.empty()) ShowRefusal(reason);
    } else if (code == "R") {
      const std::string reason = RejectRow(review);
      if (!reason.empty()) ShowRefusal(reason);
    } else if (code == "P") {
      std::string reason;
      // An empty list always comes with a reason, which is then shown in place of the chooser.
      const std::vector<int> candidates = PairCandidates(review, reason);
      if (candidates.empty()) {
        ShowRefusal(reason);
      } else {
        const int item = ChooseItem(review, candidates);
        // -1 means the chooser was closed with Escape, and the pairing stays as it was.
        if (item >= 0) PairRow(review, item);
      }
    } else if (code == "N") {
      PostRow(review, posting);
    } else if (code == kF2) {
      EditRules(posting);
    } else if (code == key::kF1) {
      ShowHelpScreen(kHelpFile);
    } else if (code == key::kF10) {
      // The number counts entries, not lines, so lines that share a paying-in slip add one. Any
      // answer but Y goes back to the list with the pairs kept.
      ShowMessage("Mark " + std::to_string(PairCount(review)) +
                  " entries presented and print the reconciliation [Y/N] ? Y~M:1~");
      CursorOn();
      if (GetAnswer("~YN") == "Y") return true;
    } else if (code == key::kEscape) {
      // Asked with N offered, because the pairs made so far exist only in memory and are lost on
      // leaving.
      ShowMessage("Leave without marking anything [Y/N] ? N~M:1~");
      CursorOn();
      if (GetAnswer("~NY") == "Y") return false;
    } else {
      Beep();
    }
  }
}

// Shows a message that may be longer than the message line in a box, and
// waits for a key.
void ShowReadError(const std::string& message) {
  SaveScreen(kChooserSlot);
  std::vector<std::string> lines;
  std::string rest = message;
  while (!rest.empty()) {
    // Looks for the last blank at or before position 64, so a line of exactly 64 characters still
    // fits when a blank follows it.
    std::size_t cut = rest.size() <= 64 ? rest.size() : rest.rfind(' ', 64);
    // With no blank to break at, or only one at the very start, the text is cut at 64 characters.
    // The cut is thus never 0, and the loop comes to an end.
    if (cut == std::string::npos || cut == 0) cut = std::min<std::size_t>(64, rest.size());
    lines.push_back(rest.substr(0, cut));
    rest = rest.substr(cut);
    while (!rest.empty() && rest.front() == ' ') rest.erase(0, 1);
  }
  // The box takes at most six lines; the rest of a longer message is dropped.
  if (lines.size() > 6) lines.resize(6);
  SetColour("s");
  int left = 6;
  int style = 1;
  DrawBox(10, left, static_cast<int>(lines.size()), 66, style, 0, 0);
  PrintAt(10, 8, " The statement cannot be imported ");
  for (std::size_t i = 0; i < lines.size(); ++i) {
    MoveCursor(11 + static_cast<int>(i), 8);
    WriteText(Fit(lines[i], 64));
  }
  ShowMessage("Nothing has been marked - Press any key~B~");
  GetKey();
  RestoreScreen(kChooserSlot);
}

// The account question, as reconciliation asks it; Escape goes back to
// the menu.
int AskAccount() {
  for (;;) {
    ShowMessage("Which bank account number ?");
    MoveCursor(25, 53);
    CursorOn();
    const std::string code = GetKey();
    // This relies on ReturnToMenu not coming back, as do the other calls in these functions: no
    // return follows it to stop the code below from running.
    if (code == key::kEscape) ReturnToMenu();
    if (code == key::kF1) {
      ShowHelpScreen(kHelpFile);
      continue;
    }
    // Only the last character of the key code counts. An empty code gives a zero character, which
    // fails the range test and beeps.
    const char last = code.empty() ? '\0' : code.back();
    if (last < '1' || last > '5') {
      Beep();
      continue;
    }
    const int account = last - '0';
    // An account with a blank name is not in use, so it is refused here, before a file is asked
    // for.
    if (TrimRight(TextOf(Shared().accounts[static_cast<std::size_t>(account)].name)).empty()) {
      ShowMessage("Bank account " + std::to_string(account) + " is not in use - Press any key~B~");
      GetKey();
      continue;
    }
    return account;
  }
}

// A text on the message line after a prompt; false after Escape.
bool AskText(const std::string& prompt, int width, std::string& value) {
  for (;;) {
    // The numbers given here are the ones tested in ExitKeyIndex below: 1 for Escape and 2 for F1.
    // They are set on each pass, so they also hold after the help screen.
    SetExitKey(1, key::kEscape);
    SetExitKey(2, key::kF1);
    SetExitKeys("YYNNNNNNNNNN");
    Editor().CaseMode = 0;
    Editor().PromptMessage.clear();
    // A message of the full width is written from column 1, so the field
    // can follow the prompt.
    std::string message = prompt;
    message.resize(74, ' ');
    ShowMessage(message);
    // The field starts right after the prompt. The statement file prompt is 30 characters long, so
    // its field of 44 runs from column 31 to 74, which just fills the 74 characters of the padded
    // message. A longer prompt needs a narrower field.
    EditText(25, static_cast<int>(prompt.size()) + 1, width, value, "");
    if (Editor().ExitKeyIndex == 1) return false;
    if (Editor().ExitKeyIndex == 2) {
      ShowHelpScreen(kHelpFile);
      continue;
    }
    return true;
  }
}

// Asks for the file (and the profile of a CSV file) until one is read and
// matched; Escape at the file question goes back to the menu.
void AskForStatement(int account, StatementImport& import) {
  // Empty: the profile whose headings the file has, else the generic one.
  std::string profile;
  // Where a relative path is read from, and the last folder offered.
  SetColour("q");
  std::string folder = FolderOfRelativePaths();
  // Keeps the end of a long path, which tells folders apart best: three dots and the last 37
  // characters make 40.
  if (folder.size() > 40) folder = "..." + folder.substr(folder.size() - 37);
  MoveCursor(16, 9);
  WriteText("A relative path is read from " + folder);  // a path: no mark-up
  for (;;) {
    // Each try starts from the last folder used (End keeps it, a typed
    // character replaces it), or from an empty field.
    std::string fileName = LastFolderUsed();
    if (!fileName.empty()) PrintAt(17, 9, "The last folder used is offered: End keeps it, typing replaces it");
    if (!AskText("Statement file (CSV/OFX/QIF): ", 44, fileName)) ReturnToMenu();
    fileName = TrimRight(fileName);
    // An empty answer asks again; only Escape leaves.
    if (fileName.empty()) continue;
    const std::string path = FullPathOfTyped(fileName);
    // The first bytes tell OFX from CSV.  Through the platform, which
    // refuses a FIFO or folder at once; the reading below says why.
    std::string head;
    // A failure here is not reported. The empty head skips the profile question, and
    // PrepareStatementImport then gives the reason.
    if (platform::ReadWholeFile(path, head, 4096) != 0) head.clear();
    // Fresh for each try, so a profile typed for a CSV file is not passed on with an OFX file
    // tried next. The typed text itself stays in `profile` and is offered again.
    std::string chosenProfile;
    if (!head.empty() && StatementFileNeedsProfile(head)) {
      // Escape at the profile goes back to the file question and not to the menu.
      if (!AskText("Profile of the CSV file (ENTER = by headings): ", 20, profile)) continue;
      profile = TrimRight(profile);
      chosenProfile = profile;
    }
    ShowMessage("Reading and matching the statement - Please wait ....");
    const Status status = PrepareStatementImport(path, chosenProfile, account, import);
    if (status) {
      // Only a folder from which a statement was read successfully is remembered.
      RememberFolderUsed(path);
      return;
    }
    ShowReadError(status.text());
  }
}

// Prints the lines left without a match as an anomaly schedule, the
// unpresented items and the reconciliation report, and the file's closing
// balance beside the report's.
void PrintReconciliation(const StatementReview& review) {
  // Called after the marks have been written, so that the search for unpresented items sees the
  // entries of this statement as presented.
  const StatementImport& import = *review.import;
  const int account = import.account;
  SetPrintHeadings(AnomalyHeadings(account));
  ChoosePrintOutput();
  Print().ViewWholeRun = true;  // on the screen: the viewer, paging both ways
  BeginPrintRun();
  AnomalyTotals anomalies;
  for (std::size_t i = 0; i < import.matches.size(); ++i) {
    const LineMatch& match = import.matches[i];
    const int paired = review.pairs[i];
    const BankStatementLine& source = import.statement.lines[i];
    // The line is put in the form the typed reconciliation uses: a positive amount with its side
    // apart, and the description standing in for a missing reference. That way the same anomaly
    // routines can print it.
    StatementLine line;
    line.type = source.amount > 0 ? 'R' : 'P';
    line.reference = (source.reference.empty() ? source.description : source.reference).substr(0, 9);
    line.amount = source.amount > 0 ? source.amount : -source.amount;
    SearchResult result;
    // The starting answer, which stays for lines without an entry and for those whose proposed
    // entry was rejected.
    result.state = kNotFound;
    // Fills in the amount and page of the entry in the books, for a paired line and for one the
    // matching itself found to differ.
    const auto differs = [&](int index) {
      const BookItem& item = import.items[static_cast<std::size_t>(index)];
      result.state = kAmountDiffers;
      result.cashbookAmount = item.amount;
      result.endPageRecord = item.pageRecord > 0 ? item.pageRecord : 0;
    };
    if (paired >= 0) {
      // Paired with an entry of another amount (a few pence apart): the
      // difference stays on the schedule.  Lines that sum to a group are
      // each of another amount than the group, and sound together.
      const BookItem& item = import.items[static_cast<std::size_t>(paired)];
      // A paired line leaves the schedule when the amounts agree or when it is part of a sum.
      // Lines of 3000 and 1500 paired with a slip of 4500 both differ from it, yet nothing is
      // wrong.
      if (item.amount == line.amount || (match.kind == MatchKind::kPossibleMatch && !match.together.empty())) continue;
      differs(paired);
    } else if (match.kind == MatchKind::kPresentedBefore || match.kind == MatchKind::kAlreadyImported) {
      continue;
    } else if (match.kind == MatchKind::kAmountDiffers) {
      differs(match.item);
    } else if (match.kind == MatchKind::kNotCertain) {
      result.state = kNotCertainLine;
    } else if (match.kind == MatchKind::kPossibleMatch && !IsRejected(review, static_cast<int>(i), match.item)) {
      result.state = kPossibleLine;
    }
    CountAnomaly(line, result, anomalies);
    PrintLine(AnomalyLineText(line, result));
  }
  // A single anomaly is its own total, so the total lines are printed only from two upwards.
  if (anomalies.count > 1) {
    for (const std::string& text : AnomalyTotalLines(anomalies)) PrintLine(text);
  }

  ShowMessage("Searching - Please wait ....");
  // The last date on the statement decides the period, and its page separates current items from
  // those carried forward.
  const int period = StatementPeriod(account, LastStatementDate(import.statement));
  const int periodPageRecord = FindPeriodPage(account, period);
  SetPrintHeadings(UnpresentedHeadings(account));
  // The unpresented items under their own heading, on a page of their own
  // after a schedule of anomalies.
  if (anomalies.count > 0) NewReportSection();
  UnpresentedTotals totals;
  // Fills the totals as it lists the items, so it has to run before the report lines and the
  // closing balance, which are worked out from them.
  PresentAndListItems(account, periodPageRecord, totals);
  SetPrintHeadings(ReportHeadings(account));
  NewReportSection();
  const std::int32_t opening = Shared().accounts[static_cast<std::size_t>(account)].openingBalance;
  for (const std::string& text : ReconciliationReportLines(opening, totals, periodPageRecord)) PrintLine(text);
  if (import.statement.hasClosingBalance) {
    // Works out the bank's balance from the books. With an opening balance of 1000, receipts of
    // 500 presented and 200 not, payments of 300 presented and 100 not, and nothing carried, it is
    // 1000 + 700 - 400 - 200 + 100 = 1200, the same as 1000 + 500 - 300.
    const std::int64_t lodgements = totals.currentUnpresentedReceipts + totals.currentPresentedReceipts;
    const std::int64_t payments = totals.currentUnpresentedPayments + totals.currentPresentedPayments;
    const std::int64_t close = opening + lodgements - payments -
                               (totals.currentUnpresentedReceipts + totals.carriedUnpresentedReceipts) +
                               (totals.currentUnpresentedPayments + totals.carriedUnpresentedPayments);
    for (const std::string& text : ClosingBalanceLines(import.statement.closingBalance, close)) PrintLine(text);
  }
  EndPrintRun();
}

}  // namespace

// Statement lines come first and the book entries follow them, in one numbering. With 30 lines and
// 4 entries there are 34 rows, and rows 30 to 33 are entries.
int StatementReview::RowCount() const { return static_cast<int>(pairs.size() + unshownItems.size()); }
bool StatementReview::IsLineRow(int row) const { return row >= 0 && static_cast<std::size_t>(row) < pairs.size(); }

// The review keeps a pointer to the import, so the import must outlive it and must not be moved
// while the review is in use.
StatementReview StartReview(StatementImport& import) {
  StatementReview review;
  review.import = &import;
  review.pairs = CertainPairs(import);
  // Both lists get one place for each line, so a row number valid for pairs is valid for them too.
  // -1 stands for no entry, as it does in pairs.
  review.postedItems.assign(review.pairs.size(), -1);
  review.rejected.assign(review.pairs.size(), {});
  // Books only: the statement's dates, not matched, and not a candidate
  // the bookkeeper will be asked about anyway.
  review.unshownItems = UnshownItems(import, review.pairs);
  return review;
}

std::string ReviewResultText(const StatementReview& review, int row) {
  if (!review.IsLineRow(row)) {
    const int item = review.unshownItems[static_cast<std::size_t>(row) - review.pairs.size()];
    return LineOfItem(review, item) >= 0 ? "Paired" : "Books only";
  }
  const LineMatch& match = review.import->matches[static_cast<std::size_t>(row)];
  const int paired = review.pairs[static_cast<std::size_t>(row)];
  if (paired >= 0) {
    // Tested first, so that an entry posted from this review is told apart from one that was in
    // the books already.
    if (review.postedItems[static_cast<std::size_t>(row)] == paired) return "Posted";
    // "Matched" is kept for the entry the matching itself found; another entry on the same line
    // reads "Paired".
    return match.kind == MatchKind::kMatched && match.item == paired ? "Matched" : "Paired";
  }
  switch (match.kind) {
    case MatchKind::kMatched: return "Rejected";
    case MatchKind::kAmountDiffers: return "Amt differs";
    case MatchKind::kNotCertain: return "Not certain";
    case MatchKind::kPossibleMatch: return IsRejected(review, row, match.item) ? "Rejected" : "Possible";
    case MatchKind::kNotFound: return "Not in books";
    case MatchKind::kPresentedBefore: return "Presented";
    case MatchKind::kAlreadyImported: return "Imported";
  }
  return "";
}

// Pairs the current line with what the matching proposed. An empty answer means done; otherwise
// nothing was changed and the text says why.
std::string AcceptRow(StatementReview& review) {
  const int row = review.current;
  if (!review.IsLineRow(row)) return "An entry of the books: P on a statement line pairs it";
  int& paired = review.pairs[static_cast<std::size_t>(row)];
  if (paired >= 0) return "This line is matched already";
  const LineMatch& match = review.import->matches[static_cast<std::size_t>(row)];
  switch (match.kind) {
    case MatchKind::kMatched:
      if (LineOfItem(review, match.item) >= 0) return "Its entry is paired with another line";
      paired = match.item;
      Unreject(review, row, match.item);
      return "";
    case MatchKind::kNotCertain:
      // Takes the first candidate no line has yet, in the order the matching gave them. With
      // candidates 4 and 9, and 4 already paired, the line gets 9.
      for (int item : match.candidates) {
        if (LineOfItem(review, item) < 0) {
          paired = item;
          Unreject(review, row, item);
          return "";
        }
      }
      return "Every entry it could be is paired with another line";
    case MatchKind::kPossibleMatch: {
      // Uses the test that leaves sums out, so a line can join a slip already taken by the other
      // lines of its sum.
      if (OtherLineOfItem(review, match.item, row) >= 0) return "Its entry is paired with another line";
      paired = match.item;
      Unreject(review, row, match.item);
      // The other lines of a sum take the group too, when they are free.
      for (int other : match.together) {
        int& theirs = review.pairs[static_cast<std::size_t>(other)];
        // A line that already has an entry, or for which this one was rejected, is left alone. The
        // bookkeeper's earlier decision on it stands.
        if (theirs < 0 && !IsRejected(review, other, match.item)) theirs = match.item;
      }
      return "";
    }
    case MatchKind::kAmountDiffers: return "The amounts differ: correct the entry in the books first";
    case MatchKind::kNotFound: return "No entry of the books was found: P pairs by hand";
    case MatchKind::kPresentedBefore: return "Its entry was presented before";
    case MatchKind::kAlreadyImported: return "This line was marked by an earlier import";
  }
  return "";
}

// Undoes a pairing and notes the entry as rejected for that line, so that A on one line of a sum
// does not silently give the entry back to this one.
std::string RejectRow(StatementReview& review) {
  const int row = review.current;
  if (!review.IsLineRow(row)) {
    const int item = review.unshownItems[static_cast<std::size_t>(row) - review.pairs.size()];
    // From a book entry's row the rejection is noted on the line that holds it. When several lines
    // share the entry, each press of R frees the first one still holding it.
    const int line = LineOfItem(review, item);
    if (line < 0) return "This entry is not paired";
    review.pairs[static_cast<std::size_t>(line)] = -1;
    if (!IsRejected(review, line, item)) review.rejected[static_cast<std::size_t>(line)].push_back(item);
    return "";
  }
  int& paired = review.pairs[static_cast<std::size_t>(row)];
  if (paired < 0) {
    const LineMatch& match = review.import->matches[static_cast<std::size_t>(row)];
    // A possible match is only a proposal, so it can be turned down without being accepted first.
    // Other unpaired lines have nothing to reject.
    if (match.kind != MatchKind::kPossibleMatch || IsRejected(review, row, match.item)) return "This line is not matched";
    review.rejected[static_cast<std::size_t>(row)].push_back(match.item);
    return "";
  }
  // Must come before the pair is cleared, since `paired` still names the entry to note. The test
  // keeps an entry from being listed twice.
  if (!IsRejected(review, row, paired)) review.rejected[static_cast<std::size_t>(row)].push_back(paired);
  paired = -1;
  return "";
}

// Gives one list for each statement line, empty where nothing was rejected, in the order of pairs.
// MarkAndRemember takes both together.
std::vector<std::vector<int>> RejectionsToKeep(const StatementReview& review) {
  std::vector<std::vector<int>> kept(review.pairs.size());
  for (std::size_t i = 0; i < review.pairs.size() && i < review.rejected.size(); ++i) {
    for (int item : review.rejected[i]) {
      // An entry posted from the review and paired again, or paired back
      // by hand, is not rejected.
      if (item != review.pairs[i] && item != review.postedItems[i]) kept[i].push_back(item);
    }
  }
  return kept;
}

// An empty answer allows posting. The order matters: the pair is tested before the kind, because a
// matched line may be posted only after its entry has been rejected.
std::string CanPostRow(const StatementReview& review) {
  const int row = review.current;
  if (!review.IsLineRow(row)) return "An entry of the books: N posts a statement line";
  if (review.pairs[static_cast<std::size_t>(row)] >= 0) return "This line is matched already";
  // Posted and then rejected: its entry is in the books, P pairs it again.
  if (review.postedItems[static_cast<std::size_t>(row)] >= 0) return "Its entry is posted already: P pairs it";
  switch (review.import->matches[static_cast<std::size_t>(row)].kind) {
    case MatchKind::kNotFound:
    case MatchKind::kNotCertain:
    case MatchKind::kPossibleMatch:
    case MatchKind::kMatched:  // rejected: not that entry
    // An entry presented by typed reconciliation, which the statement log
    // cannot name, may stand for another line of its amount: the
    // bookkeeper may post the line as new.
    case MatchKind::kPresentedBefore:
      return "";
    case MatchKind::kAmountDiffers: return "The amounts differ: correct the entry in the books first";
    case MatchKind::kAlreadyImported: return "This line was marked by an earlier import";
  }
  return "";
}

// Works on the current row, which must be a statement line; PostRow makes sure of that through
// CanPostRow.
Posting PostingForRow(const StatementReview& review) {
  const BankStatementLine& line = review.import->statement.lines[static_cast<std::size_t>(review.current)];
  Posting posting;
  posting.account = review.import->account;
  posting.chain = line.amount > 0 ? 'R' : 'P';
  posting.date = line.date;
  // What the bank calls the other side stands at the start of the
  // description; the payee field holds 20 characters.
  posting.payee = TrimRight(line.description.substr(0, 20));
  // A cheque number is preferred to the bank's own reference when the line has one.
  posting.reference = line.chequeNumber.empty() ? line.reference : line.chequeNumber;
  // A posting holds a positive amount and its side apart: a line of -4500 becomes chain 'P' with
  // gross 4500.
  posting.gross = line.amount > 0 ? line.amount : -line.amount;
  // No nominal account of its own: a rule or the payee's last posting
  // fills it in (PostRow), else the bookkeeper chooses.
  posting.nominalAccount = 0;
  posting.vatCode = 0;
  return posting;
}

std::string PairPostedEntry(StatementReview& review, int record) {
  const int row = review.current;
  const BankStatementLine& line = review.import->statement.lines[static_cast<std::size_t>(row)];
  // Adds the new entry to the import's items, so that it gets an index that pairs can hold.
  const int item = AddPostedItem(*review.import, record);
  if (item < 0) return "Posted, but not as an entry of this account: not paired";
  const BookItem& entry = ItemAt(review, item);
  // The form lets the values be changed before posting, so the entry is compared with the line
  // again. A line of -4500 takes only an entry with chain 'P' and amount 4500.
  if (entry.chain != (line.amount > 0 ? 'R' : 'P') || entry.amount != (line.amount > 0 ? line.amount : -line.amount)) {
    return "Posted with another side or amount than the line: not paired";
  }
  review.pairs[static_cast<std::size_t>(row)] = item;
  // Stays set when the pair is rejected later. CanPostRow reads it, so the same line is not posted
  // a second time.
  review.postedItems[static_cast<std::size_t>(row)] = item;
  return "";
}

// Lists the entries P may offer, best first. `reason` is set only when the list comes back empty.
std::vector<int> PairCandidates(const StatementReview& review, std::string& reason) {
  std::vector<int> out;
  const int row = review.current;
  if (!review.IsLineRow(row)) {
    reason = "An entry of the books: P on a statement line pairs it";
    return out;
  }
  const LineMatch& match = review.import->matches[static_cast<std::size_t>(row)];
  if (match.kind == MatchKind::kAlreadyImported) {
    reason = "This line was marked by an earlier import";
    return out;
  }
  const BankStatementLine& line = review.import->statement.lines[static_cast<std::size_t>(row)];
  const char chain = line.amount > 0 ? 'R' : 'P';
  const std::int32_t amount = line.amount > 0 ? line.amount : -line.amount;
  const int day = DayNumber(line.date);
  const std::vector<BookItem>& items = review.import->items;
  for (std::size_t i = 0; i < items.size(); ++i) {
    const BookItem& item = items[i];
    // Only entries still unpresented, on the same side and of exactly the same amount are offered.
    if (!IsUnpresented(item) || item.chain != chain || item.amount != amount) continue;
    // The entry this line is paired with already stays in the list; only those held by other lines
    // drop out.
    if (OtherLineOfItem(review, static_cast<int>(i), row) >= 0) continue;
    out.push_back(static_cast<int>(i));
  }
  // The nearest date comes first, before or after the line's. For a line of 10 March, an entry of
  // 12 March (2 days) stands before one of 7 March (3 days). Equal distances keep the order of the
  // items.
  std::stable_sort(out.begin(), out.end(), [&](int a, int b) {
    return std::abs(DayNumber(items[static_cast<std::size_t>(a)].date) - day) <
           std::abs(DayNumber(items[static_cast<std::size_t>(b)].date) - day);
  });
  // A possible match's entries come first, in its order, whatever their
  // amount.
  if (match.kind == MatchKind::kPossibleMatch) {
    // Starts with the free entries the matching named, then adds those found by amount, leaving
    // out the ones already there.
    std::vector<int> named;
    for (int item : match.candidates) {
      if (OtherLineOfItem(review, item, row) < 0) named.push_back(item);
    }
    for (int item : out) {
      if (std::find(named.begin(), named.end(), item) == named.end()) named.push_back(item);
    }
    out = std::move(named);
  }
  if (out.empty()) reason = "No free entry of the books has this amount";
  return out;
}

// Replaces whatever the line was paired with. Unlike AcceptRow it does not refuse an entry held by
// another line but takes it away from that line, so that unrelated lines do not share one.
void PairRow(StatementReview& review, int item) {
  if (!review.IsLineRow(review.current)) return;
  const int other = OtherLineOfItem(review, item, review.current);
  if (other >= 0) review.pairs[static_cast<std::size_t>(other)] = -1;
  review.pairs[static_cast<std::size_t>(review.current)] = item;
  Unreject(review, review.current, item);
  // A line of a sum paired with its paying-in slip brings the other free
  // lines of the sum with it: the slip is presented by all of them.
  const LineMatch& match = review.import->matches[static_cast<std::size_t>(review.current)];
  // Goes on only when the line got the very slip its sum was matched to. With another entry, the
  // other lines have no part in it.
  if (match.kind != MatchKind::kPossibleMatch || match.item != item) return;
  for (int together : match.together) {
    int& theirs = review.pairs[static_cast<std::size_t>(together)];
    if (theirs < 0 && !IsRejected(review, together, item)) theirs = item;
  }
}

// Counts each entry once. Pairs of 4, -1, 7 and 4 leave 4, 7 and 4, which sort to 4, 4 and 7 and
// count as 2. Sorting comes first because unique only drops equal neighbours.
int PairCount(const StatementReview& review) {
  // The entries paired: the lines of a sum share their slip.
  std::vector<int> items;
  for (int item : review.pairs) {
    if (item >= 0) items.push_back(item);
  }
  std::sort(items.begin(), items.end());
  return static_cast<int>(std::unique(items.begin(), items.end()) - items.begin());
}

int StatementPeriod(int account, std::int32_t lastDate) {
  // Without a date there is no period to find; 0 says so.
  if (lastDate == 0) return 0;
  const CompanyDetails details = GetCompanyDetails(Shared().company);
  // With a start of the financial year on record the page follows from the date. If that gives no
  // page, the search through the account's pages below is used.
  if (details.HasYearStart()) {
    const int page = PageOfDate(details, lastDate);
    if (page > 0) return page;
  }
  const int lastDay = DayNumber(lastDate);
  int found = 0;
  // The chain of an account's pages begins at the record with the account's own number.
  int record = account;
  const int limit = Shared().pageRecordLimit;
  // The count of pages visited ends the walk even if the chain runs in a circle, and the range
  // test ends it at a link that points outside the file.
  for (int visited = 0; record >= 1 && record < limit && visited < limit; ++visited) {
    PageRecord page{};
    GetPage(record, page);
    // The last page that begins on or before the date wins, as later ones overwrite it. With pages
    // beginning on 1 January, 1 February and 1 March, a last date of 14 February gives the second.
    // A page without a date is passed over.
    if (page.earliestDate != 0 && DayNumber(page.earliestDate) <= lastDay) found = page.pageNumber;
    record = page.nextPage;
  }
  return found;
}

std::vector<std::string> ClosingBalanceLines(std::int32_t fileBalance, std::int64_t reportBalance) {
  std::string label = std::string(10, ' ') + "BALANCE PER STATEMENT FILE";
  // Padded to 60 characters, like the verdict below when it has an amount, so that both amounts
  // stand in the same column.
  label.resize(60, ' ');
  // Widened before subtracting, so the difference cannot overflow 32 bits. It is positive when the
  // file's balance is the higher: 125000 against 124000 gives 1000.
  const std::int64_t difference = static_cast<std::int64_t>(fileBalance) - reportBalance;
  std::string verdict = std::string(10, ' ') + (difference == 0 ? "AGREES WITH THE STATEMENT BALANCE AT CLOSE"
                                                                : "DIFFERS FROM THE STATEMENT BALANCE AT CLOSE BY");
  if (difference != 0) {
    verdict.resize(60, ' ');
    verdict += TotalText(difference, 10);
  }
  return {"", label + MoneyText(fileBalance, 10), verdict};
}

void RunStatementImport() {
  // The order up to the account question matters: the data files are opened before the books are
  // checked, and both checks come before anything that could post or mark.
  EnsureStatementImportFiles();
  DrawProgramFrame("BANK STATEMENT IMPORT");
  DefineImportColours();
  OpenDataFiles();
  // Nothing is marked or posted on books a posting was stopped in the
  // middle of.
  if (const Status refused = RefuseUnfinishedWrite(true); !refused) {
    ShowMessage(refused.text() + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  // Nothing is marked or posted on books whose chains cannot be walked.
  if (const Status sound = CheckBooksBeforeWriting(); !sound) {
    ShowBooksRefusal(sound);
    ReturnToMenu();
  }
  Print().PrinterName = Shared().printerName;
  LoadPrinterDriver();
  EndPrintRun();
  ClearWindow(5, 1, 23, 80, 0);
  ShadowBox(9, 8, 4, 61, 5);
  SetColour("q");
  int left = 9;
  int style = 2;
  DrawBox(9, left, 4, 61, style, 0, 0);
  PrintAt(10, 11, "Import a bank statement file downloaded from the bank:");
  PrintAt(11, 11, "OFX, QIF, CAMT.053, or CSV through STATEMENT.PRF.");
  PrintAt(12, 11, "Its lines are matched to the account's unpresented");
  PrintAt(13, 11, "entries and shown for review before anything is marked.");

  const int account = AskAccount();
  // Declared here so that it lives until the report is printed; the review below points into it.
  StatementImport import;
  AskForStatement(account, import);

  StatementReview review = StartReview(import);
  DrawReviewFrame(import);
  // Leaving without marking drops the pairs, but entries posted with N and rules saved during the
  // review are already on disk and stay.
  if (!Review(review)) ReturnToMenu();

  ShowMessage("Marking the matched entries - Please wait ....");
  int marked = 0;
  // Writes the marks and hands over the rejections with them. If it fails, the program goes back
  // to the menu and no reconciliation is printed.
  if (const Status remembered = MarkAndRemember(import, review.pairs, marked, RejectionsToKeep(review)); !remembered) {
    ShowMessage(remembered.text().substr(0, 50) + " - Press any key~B~");
    GetKey();
    ReturnToMenu();
  }
  if (const Status synced = SyncDataFiles(); !synced) {
    ShowReadError("The marks are not safely on the disk (" + synced.text() + "); run the Data Integrity Check");
  }
  PrintReconciliation(review);
  ReturnToMenu();
}

}  // namespace cashbook::stmtimport
