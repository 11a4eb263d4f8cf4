#include "platform/key_script.h"

#include <charconv>
#include <cstdlib>
#include <map>

namespace cashbook::platform {
namespace {

std::string Extended(char scanCode) { return std::string{'\0', scanCode}; }

const std::map<std::string, std::string, std::less<>>& NamedKeys() {
  static const std::map<std::string, std::string, std::less<>> keys = {
      {"Enter", "\r"},
      {"Esc", "\x1b"},
      {"Tab", "\t"},
      {"Bksp", "\b"},
      {"CtrlBksp", "\x7f"},
      {"CtrlEnter", "\n"},
      {"F1", Extended(scan::kF1)},
      {"F2", Extended(60)},
      {"F3", Extended(61)},
      {"F4", Extended(62)},
      {"F5", Extended(63)},
      {"F6", Extended(64)},
      {"F7", Extended(65)},
      {"F8", Extended(66)},
      {"F9", Extended(67)},
      {"F10", Extended(scan::kF10)},
      {"Up", Extended(scan::kUp)},
      {"Down", Extended(scan::kDown)},
      {"Left", Extended(scan::kLeft)},
      {"Right", Extended(scan::kRight)},
      {"Home", Extended(scan::kHome)},
      {"End", Extended(scan::kEnd)},
      {"PgUp", Extended(scan::kPgUp)},
      {"PgDn", Extended(scan::kPgDn)},
      {"Ins", Extended(scan::kIns)},
      {"Del", Extended(scan::kDel)},
      {"CtrlLeft", Extended(scan::kCtrlLeft)},
      {"CtrlRight", Extended(scan::kCtrlRight)},
      {"CtrlHome", Extended(scan::kCtrlHome)},
      {"CtrlEnd", Extended(scan::kCtrlEnd)},
      {"LBrace", "{"},
  };
  return keys;
}

bool ParseNumber(std::string_view text, double& value) {
  if (text.empty() || text.size() > 12) return false;
  std::string copy(text);
  char* end = nullptr;
  value = std::strtod(copy.c_str(), &end);
  return end == copy.c_str() + copy.size() && value >= 0 && value <= 86400;
}

}  // namespace

bool ParseKeyScript(std::string_view text, std::vector<ScriptItem>& items, std::string& error) {
  items.clear();
  bool typedNext = false;
  auto addKey = [&](std::string raw) {
    ScriptItem item;
    item.raw = std::move(raw);
    item.typed = typedNext;
    typedNext = false;
    items.push_back(std::move(item));
  };
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (c == '\n' || c == '\r') {
      ++i;
      continue;
    }
    if (c != '{') {
      addKey(std::string(1, c));
      ++i;
      continue;
    }
    const std::size_t close = text.find('}', i + 1);
    if (close == std::string_view::npos) {
      error = "unclosed '{' at offset " + std::to_string(i);
      return false;
    }
    const std::string_view name = text.substr(i + 1, close - i - 1);
    const std::size_t at = i;
    i = close + 1;
    if (!name.empty() && name[0] == '#') continue;
    if (name == "Screen") {
      ScriptItem item;
      item.kind = ScriptItem::Kind::Screen;
      items.push_back(item);
      continue;
    }
    if (name == "Typed") {
      typedNext = true;
      continue;
    }
    if (name.starts_with("Wait ")) {
      double seconds = 0;
      if (!ParseNumber(name.substr(5), seconds)) {
        error = "bad {Wait} at offset " + std::to_string(at);
        return false;
      }
      ScriptItem item;
      item.kind = ScriptItem::Kind::Wait;
      item.seconds = seconds;
      items.push_back(item);
      continue;
    }
    if (name.starts_with("Char ")) {
      int code = -1;
      const auto digits = name.substr(5);
      auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
      if (ec != std::errc{} || ptr != digits.data() + digits.size() || code < 0 || code > 255) {
        error = "bad {Char} at offset " + std::to_string(at);
        return false;
      }
      addKey(std::string(1, static_cast<char>(code)));
      continue;
    }
    const auto& keys = NamedKeys();
    const auto found = keys.find(name);
    if (found == keys.end()) {
      error = "unknown key name {" + std::string(name) + "} at offset " + std::to_string(at);
      return false;
    }
    addKey(found->second);
  }
  return true;
}

}  // namespace cashbook::platform
