// Placeholder until the HTTPS connection lands: every call is refused.
#include "common/mtd_connection.h"

namespace cashbook::mtd {

Status OpenConnection(const ConnectionOptions&, std::unique_ptr<Connection>&) {
  return Status::Error("Making Tax Digital connections are not available in this build");
}

Status SignIn(const ConnectionOptions&, const std::function<void(const std::string&)>&) {
  return Status::Error("Making Tax Digital sign-in is not available in this build");
}

}  // namespace cashbook::mtd
