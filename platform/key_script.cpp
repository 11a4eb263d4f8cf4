#include "platform/key_script.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <cstdlib>
#include <map>

#include "platform/escaped_text.h"
#include "platform/status.h"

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

constexpr std::size_t kLongestName = 64;  // longer is no key name (comments excepted)
constexpr std::size_t kStreamChunk = 64 * 1024;

Status KeyScriptParser::Feed(char c, std::vector<ScriptItem>& items) {
  const std::size_t at = offset_++;
  if (inName_) {
    if (c == '}') {
      inName_ = false;
      return EndName(items);
    }
    // A comment may be of any length; only its "#" is kept.
    if (!name_.empty() && name_[0] == '#') return Status::Ok();
    if (name_.size() < kLongestName) {
      name_ += c;
    } else {
      nameTooLong_ = true;
    }
    return Status::Ok();
  }
  if (c == '\n' || c == '\r') return Status::Ok();
  if (c == '{') {
    inName_ = true;
    nameStart_ = at;
    name_.clear();
    nameTooLong_ = false;
    return Status::Ok();
  }
  ScriptItem item;
  item.raw = std::string(1, c);
  item.typed = typedNext_;
  typedNext_ = false;
  items.push_back(std::move(item));
  return Status::Ok();
}

Status KeyScriptParser::EndName(std::vector<ScriptItem>& items) {
  const std::string_view name = name_;
  const std::string where = " at offset " + std::to_string(nameStart_);
  auto addKey = [&](std::string raw) {
    ScriptItem item;
    item.raw = std::move(raw);
    item.typed = typedNext_;
    typedNext_ = false;
    items.push_back(std::move(item));
  };
  if (!name.empty() && name[0] == '#') return Status::Ok();
  if (nameTooLong_) {
    return Status::Error("unknown key name {" + EscapedForMessage(name.substr(0, 20)) + "...}" + where);
  }
  if (name == "Screen") {
    ScriptItem item;
    item.kind = ScriptItem::Kind::Screen;
    items.push_back(item);
    return Status::Ok();
  }
  if (name == "Typed") {
    typedNext_ = true;
    return Status::Ok();
  }
  if (name.starts_with("Wait ")) {
    double seconds = 0;
    if (!ParseNumber(name.substr(5), seconds)) {
      return Status::Error("bad {Wait}" + where);
    }
    ScriptItem item;
    item.kind = ScriptItem::Kind::Wait;
    item.seconds = seconds;
    items.push_back(item);
    return Status::Ok();
  }
  if (name.starts_with("Char ")) {
    int code = -1;
    const auto digits = name.substr(5);
    auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), code);
    if (ec != std::errc{} || ptr != digits.data() + digits.size() || code < 0 || code > 255) {
      return Status::Error("bad {Char}" + where);
    }
    addKey(std::string(1, static_cast<char>(code)));
    return Status::Ok();
  }
  const auto& keys = NamedKeys();
  const auto found = keys.find(name);
  if (found == keys.end()) {
    return Status::Error("unknown key name {" + EscapedForMessage(name) + "}" + where);
  }
  addKey(found->second);
  return Status::Ok();
}

Status KeyScriptParser::Finish() const {
  if (!inName_) return Status::Ok();
  return Status::Error("unclosed '{' at offset " + std::to_string(nameStart_));
}

Status ParseKeyScript(std::string_view text, std::vector<ScriptItem>& items) {
  items.clear();
  KeyScriptParser parser;
  for (const char c : text) {
    if (Status fed = parser.Feed(c, items); !fed) return fed;
  }
  return parser.Finish();
}

KeyScriptStream::~KeyScriptStream() {
  if (fd_ >= 0) ::close(fd_);
}

Status KeyScriptStream::Open(const std::string& name) {
  do {
    fd_ = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
  } while (fd_ < 0 && errno == EINTR);
  if (fd_ < 0) {
    return Status::Error("cannot read key script " + EscapedForMessage(name) + ": " + std::strerror(errno));
  }
  struct stat info {};
  if (::fstat(fd_, &info) != 0 || !S_ISREG(info.st_mode)) {
    Status refused = Status::Error("cannot read key script " + EscapedForMessage(name) + ": " +
                                   (S_ISDIR(info.st_mode) ? "it is a folder" : "not a regular file"));
    ::close(fd_);
    fd_ = -1;
    return refused;
  }
  return Status::Ok();
}

Status KeyScriptStream::Check() {
  KeyScriptParser parser;
  std::vector<ScriptItem> items;
  std::string chunk(kStreamChunk, '\0');
  off_t position = 0;
  for (;;) {
    const ssize_t n = ::pread(fd_, chunk.data(), chunk.size(), position);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      return Status::Error(std::string("cannot read key script: ") + std::strerror(errno));
    }
    if (n == 0) break;
    position += n;
    for (ssize_t i = 0; i < n; ++i) {
      if (Status fed = parser.Feed(chunk[static_cast<std::size_t>(i)], items); !fed) return fed;
      items.clear();
    }
  }
  if (Status finished = parser.Finish(); !finished) return finished;
  ::lseek(fd_, 0, SEEK_SET);
  parser_ = KeyScriptParser{};
  ended_ = false;
  return Status::Ok();
}

bool KeyScriptStream::Next(std::vector<ScriptItem>& items) {
  const std::size_t before = items.size();
  char chunk[4096];
  while (!ended_ && items.size() == before) {
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ended_ = true;
      break;
    }
    for (ssize_t i = 0; i < n; ++i) {
      if (!parser_.Feed(chunk[i], items).ok()) {
        ended_ = true;
        break;
      }
    }
  }
  return items.size() > before;
}

}  // namespace cashbook::platform
