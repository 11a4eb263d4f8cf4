/*
 * Ends a run by exceptions that carry the status, or number and message.
 */
#include "platform/control.h"

namespace cashbook::platform {

void EndPackage(int status) { throw PackageEnd{status}; }

void RaiseRuntimeError(int number, const std::string& message) {
  throw RuntimeError{number, message};
}

}  // namespace cashbook::platform
