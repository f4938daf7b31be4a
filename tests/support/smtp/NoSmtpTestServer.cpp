// The SMTP test server of a build without a mail transport (the Windows cross
// build): its tests send no mail and skip before they would start one.
#include "support/smtp/SmtpTestServer.h"

#include <stdexcept>

namespace testing_support {

TSmtpServer::TSmtpServer(const std::vector<std::string>&) {
    throw std::runtime_error("this build has no mail transport, so no SMTP test server");
}

void TSmtpServer::Stop() {}

std::vector<nlohmann::json> TSmtpServer::Events(const std::string&) const {
    return {};
}

bool TSmtpServer::WaitFor(const std::string&) const {
    return false;
}

} // namespace testing_support
