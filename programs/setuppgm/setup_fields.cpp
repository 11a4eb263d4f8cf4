#include "programs/setuppgm/setup_fields.h"

#include <cstdint>

#include "common/cashbook_routines.h"
#include "common/company_setup.h"
#include "services/help_screen.h"
#include "toolkit/areas.h"
#include "toolkit/editor.h"
#include "toolkit/keyboard.h"
#include "toolkit/screen.h"
#include "toolkit/text.h"

namespace cashbook::setuppgm {
namespace {

constexpr int kEscapeKey = 1;
constexpr int kUpKey = 2;
constexpr int kHelpKey = 3;
constexpr int kMessageWidth = 74;

// A refusal on the message line stays there for the next field until its
// first key brings the prompt back (toolkit's ShowRefusal).
void ShowFieldPrompt(const std::string& prompt) {
  Editor().PromptMessage = prompt + " - F1 help";
  ShowPromptUnlessRefused(Editor().PromptMessage);
}

// How an edit ended; F1 shows the help and asks for the field again.
bool HelpAsked() {
  if (Editor().ExitKeyIndex != kHelpKey) return false;
  ShowHelpScreen("SETUP.HLP");
  ShowMessage(Editor().PromptMessage);
  return true;
}

FieldEnd Ending() {
  switch (Editor().ExitKeyIndex) {
    case kEscapeKey:
      return FieldEnd::Escape;
    case kUpKey:
      return FieldEnd::Previous;
    default:
      return FieldEnd::Next;
  }
}

}  // namespace

void SetUpSetupScreen() {
  ForgetRefusal();  // a refusal of an earlier screen is no longer shown
  DefineColour("j", 0, 3, 0, 7);    // field being edited
  DefineColour("k", 0, 3, 0, 7);    // field after editing
  DefineColour("q", 14, 1, 10, 0);  // box and labels
  DefineColour("r", 0, 1, 0, 0);    // shadow
  DefineColour("s", 11, 1, 2, 0);   // values shown
  SetExitKey(kEscapeKey, key::kEscape);
  SetExitKey(kUpKey, key::kUp);
  SetExitKey(kHelpKey, key::kF1);
  SetExitKeys("YYYNNNNNNNNN");
  Editor().PadChar = "  ";
}

void SetupFrame(const std::string& subtitle) {
  SetPlainColour(7, 0);
  ClearWindow(1, 1, 25, 80, 0);
  DrawProgramFrame(subtitle);
}

void Label(int row, int col, const std::string& text) {
  SetColour("q");
  PrintAt(row, col, text);
}

void ShowValue(int row, int col, int width, const std::string& text) {
  SetColour("s");
  MoveCursor(row, col);
  std::string shown = text.substr(0, static_cast<std::size_t>(width));
  shown.resize(static_cast<std::size_t>(width), ' ');
  WriteText(shown);
}

FieldEnd TextField(int row, int col, int width, std::string& value, const std::string& allowed,
                   const std::string& prompt, int caseMode) {
  ShowFieldPrompt(prompt);
  Editor().CaseMode = static_cast<std::int16_t>(caseMode);
  std::string edited = value;
  do {
    edited = value;
    EditText(row, col, width, edited, allowed);
  } while (HelpAsked());
  Editor().CaseMode = 0;
  if (Editor().ExitKeyIndex == 0) value = Trim(edited, kBlanks);
  return Ending();
}

FieldEnd NumberField(int row, int col, int width, int& value, const std::string& prompt) {
  ShowFieldPrompt(prompt);
  std::string edited;
  do {
    edited = std::to_string(value);
    EditInteger(row, col, width, edited, 0);
  } while (HelpAsked());
  if (Editor().ExitKeyIndex == 0) value = std::stoi(edited);
  return Ending();
}

FieldEnd AmountField(int row, int col, std::int32_t& pence, const std::string& prompt) {
  for (;;) {
    ShowFieldPrompt(prompt);
    Editor().DecimalPlaces = 2;
    std::string edited;
    do {
      edited = Trim(MoneyText(pence, 12), kBlanks);
      EditDecimal(row, col, 9, edited);
    } while (HelpAsked());
    Editor().DecimalPlaces = 0;
    if (Editor().ExitKeyIndex != 0) return Ending();
    std::int32_t typed = 0;
    if (ParseAmount(edited, typed)) {
      pence = typed;
      return FieldEnd::Next;
    }
    Refuse("The amount is too large for the cashbook");
  }
}

FieldEnd YesNoField(int row, int col, bool& value, const std::string& prompt) {
  std::string text = value ? "Y" : "N";
  const FieldEnd end = TextField(row, col, 1, text, "YN", prompt + " (Y/N)", 1);
  if (end == FieldEnd::Next) value = text == "Y";
  ShowValue(row, col, 1, value ? "Y" : "N");
  return end;
}

void Refuse(const std::string& message) {
  std::string text = message;
  for (char& c : text) {
    if (c == '~') c = '?';
  }
  if (text.size() > kMessageWidth) text = text.substr(0, kMessageWidth - 3) + "...";
  ShowRefusal(text + "~B~");
}

bool Confirm(const std::string& question, bool preset) {
  ForgetRefusal();
  ShowMessage(question + " [Y/N] ? " + (preset ? "Y" : "N") + "~M:1~");
  CursorOn();
  const std::string answer = GetAnswer(preset ? "~YN" : "~NY");
  CursorOff();
  return answer == "Y";
}

std::string AmountText(std::int32_t pence) { return MoneyText(pence, 12); }

}  // namespace cashbook::setuppgm
