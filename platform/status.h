// The result of an operation that can fail for a reason the user must be
// told: installation, backup and restore, company locks, posting.  A
// status is either ok or carries an error number and a message text that
// can be shown as it stands.  (The file access layer keeps its negated
// error numbers; this is for everything built above it.)
#pragma once

#include <string>
#include <utility>

namespace cashbook {

class [[nodiscard]] Status {
 public:
  Status() = default;  // ok

  static Status Ok() { return Status(); }
  // `code` is the error number the caller may test (for example an errno
  // value or a program-specific number); it is never 0 for an error.
  static Status Error(std::string text, int code = 1) { return Status(code == 0 ? 1 : code, std::move(text)); }

  bool ok() const { return code_ == 0; }
  explicit operator bool() const { return ok(); }
  int code() const { return code_; }
  const std::string& text() const { return text_; }

 private:
  Status(int code, std::string text) : code_(code), text_(std::move(text)) {}

  int code_ = 0;
  std::string text_;
};

}  // namespace cashbook
