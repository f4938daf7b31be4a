#pragma once
// Whether a server takes a TCP connection at all, asked before a client tool
// is started: a host that drops packets otherwise holds the tool in its own
// connect for minutes, and some clients ignore their timeout options.

#include <string>

namespace platform {

// Connects to AHost:APort (every address the name resolves to, in order) and
// closes the connection again. Returns an empty text when one connection
// was taken within ATimeoutMs, else the reason in the system's words.
std::string TryTcpConnect(const std::string& AHost, int APort, int ATimeoutMs);

} // namespace platform
