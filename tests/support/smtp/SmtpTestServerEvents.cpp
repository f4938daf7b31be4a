// What the SMTP test server wrote to its events file, read the same way
// whichever side started it (Linux directly, or the Linux side under wine).
#include "support/smtp/SmtpTestServer.h"

#include <chrono>
#include <fstream>
#include <thread>

using nlohmann::json;

namespace testing_support {

std::vector<json> TSmtpServer::Events(const std::string& kind) const {
    std::vector<json> events;
    std::ifstream in(FDir / "events.jsonl", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            continue;
        }
        json event = json::parse(line, nullptr, false);
        if (!event.is_discarded() && (kind.empty() || event["event"] == kind)) {
            events.push_back(event);
        }
    }
    return events;
}

bool TSmtpServer::WaitFor(const std::string& kind) const {
    for (int i = 0; i < 1000; ++i) {
        if (!Events(kind).empty()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

} // namespace testing_support
