/*
 * Tests whether a TCP port accepts connections within a time limit. TryTcpConnect resolves the
 * host and hands its addresses in turn to ConnectOne until one connects; the socket is closed at
 * once and no data is sent. An empty string means success, other text is the reason for failure.
 */
#include "platform/TcpConnect.h"

#include <cerrno>
#include <chrono>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace platform {

namespace {

// One address: "" when it connected, else why not.
std::string ConnectOne(const addrinfo& AAddress, std::chrono::steady_clock::time_point ADeadline) {
    const int fd =
        socket(AAddress.ai_family, AAddress.ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, AAddress.ai_protocol);
    if (fd < 0) {
        return std::strerror(errno);
    }
    std::string reason;
    if (connect(fd, AAddress.ai_addr, AAddress.ai_addrlen) != 0) {
        if (errno != EINPROGRESS) {
            reason = std::strerror(errno);
        } else {
            for (;;) {
                // The time left is worked out anew on each pass, so interrupted waits do not
                // extend the limit. The cast drops fractions: 0.6 ms left counts as 0 and ends the
                // wait.
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    ADeadline - std::chrono::steady_clock::now());
                if (left.count() <= 0) {
                    reason = "Connection timed out";
                    break;
                }
                pollfd wait{fd, POLLOUT, 0};
                const int ready = poll(&wait, 1, static_cast<int>(left.count()));
                if (ready < 0 && errno == EINTR) {
                    continue;
                }
                if (ready < 0) {
                    reason = std::strerror(errno);
                    break;
                }
                if (ready == 0) {
                    continue; // the deadline check above ends it
                }
                // Readiness for writing says only that the attempt has ended, well or badly;
                // SO_ERROR holds its result, 0 for connected.
                int error = 0;
                socklen_t size = sizeof(error);
                if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
                    error = errno;
                }
                if (error != 0) {
                    reason = std::strerror(error);
                }
                break;
            }
        }
    }
    close(fd);
    return reason;
}

} // namespace

std::string TryTcpConnect(const std::string& AHost, int APort, int ATimeoutMs) {
    // One deadline covers the lookup and all addresses together, so time spent on one address is
    // gone for the next.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_flags = AI_NUMERICSERV;
    addrinfo* found = nullptr;
    const std::string port = std::to_string(APort);
    const int resolved = getaddrinfo(AHost.c_str(), port.c_str(), &hints, &found);
    if (resolved != 0) {
        // EAI_SYSTEM means that the real cause is in errno; other codes have their own text.
        return resolved == EAI_SYSTEM ? std::strerror(errno) : gai_strerror(resolved);
    }
    // Each failed address overwrites this, so the caller sees the reason of the last one tried.
    std::string reason = "no address";
    for (const addrinfo* address = found; address != nullptr; address = address->ai_next) {
        reason = ConnectOne(*address, deadline);
        if (reason.empty()) {
            break;
        }
    }
    freeaddrinfo(found);
    return reason;
}

} // namespace platform
