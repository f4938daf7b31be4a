#pragma once
// A real SMTP server for the tests that send mail: one run of
// tests/mail/smtp_server.py (aiosmtpd) on 127.0.0.1, stopped when the object
// goes. Linux build only, like the mail transport.

#include "support/TestSupport.h"

#include <nlohmann/json.hpp>

#include <string>
#include <sys/types.h>
#include <vector>

namespace testing_support {

class TSmtpServer {
public:
    // The options of smtp_server.py (--tls, --auth, --silent, ...).
    explicit TSmtpServer(const std::vector<std::string>& options);
    ~TSmtpServer() { Stop(); }
    TSmtpServer(const TSmtpServer&) = delete;
    TSmtpServer& operator=(const TSmtpServer&) = delete;

    void Stop();
    int Port() const { return FPort; }

    // The events recorded so far, of one kind or all.
    std::vector<nlohmann::json> Events(const std::string& kind = std::string()) const;

    // Waits (bounded) until an event of the kind has been recorded.
    bool WaitFor(const std::string& kind) const;

private:
    TTempDir FDir;
    pid_t FPid = -1;
    int FPort = 0;
};

} // namespace testing_support
