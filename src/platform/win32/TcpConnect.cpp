/*
 * Tests whether a TCP connection to a host and port can be opened within a time limit, then closes
 * it without sending anything. Winsock is started on first use, the host is resolved to a list of
 * addresses, and these are tried in turn until one connects. All attempts share one deadline. The
 * result is an empty string on success, otherwise the reason the last attempt failed.
 */
#include "platform/TcpConnect.h"

// Winsock before windows.h, which the text helpers bring.
#include <winsock2.h>
#include <ws2tcpip.h>

#include "platform/win32/WinText.h"

#include <chrono>
#include <mutex>

namespace platform {

namespace {

// A failed start is remembered too: call_once does not run the lambda again once it has returned.
bool StartWinsock() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        WSADATA data;
        started = WSAStartup(MAKEWORD(2, 2), &data) == 0;
    });
    return started;
}

std::string ConnectOne(const ADDRINFOW& AAddress, std::chrono::steady_clock::time_point ADeadline) {
    SOCKET s = socket(AAddress.ai_family, AAddress.ai_socktype, AAddress.ai_protocol);
    if (s == INVALID_SOCKET) {
        return win::SystemErrorText(static_cast<DWORD>(WSAGetLastError()));
    }
    // Non-blocking mode makes connect return at once with WSAEWOULDBLOCK, so that select below can
    // bound the wait.
    u_long nonBlocking = 1;
    ioctlsocket(s, FIONBIO, &nonBlocking);
    std::string reason;
    if (connect(s, AAddress.ai_addr, static_cast<int>(AAddress.ai_addrlen)) != 0) {
        const int error = WSAGetLastError();
        if (error != WSAEWOULDBLOCK) {
            reason = win::SystemErrorText(static_cast<DWORD>(error));
        } else {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                ADeadline - std::chrono::steady_clock::now());
            // A deadline already past gives a zero wait, which makes select poll once instead of
            // blocking.
            const long ms = left.count() > 0 ? static_cast<long>(left.count()) : 0;
            timeval wait{ms / 1000, (ms % 1000) * 1000};
            fd_set writable;
            fd_set failed;
            FD_ZERO(&writable);
            FD_ZERO(&failed);
            FD_SET(s, &writable);
            // On Windows a failed connect shows up in the except set, not the write set, so both
            // are watched.
            FD_SET(s, &failed);
            const int ready = select(0, nullptr, &writable, &failed, &wait);
            if (ready == 0) {
                reason = win::SystemErrorText(WSAETIMEDOUT);
            } else if (ready == SOCKET_ERROR) {
                reason = win::SystemErrorText(static_cast<DWORD>(WSAGetLastError()));
            } else if (FD_ISSET(s, &failed)) {
                int soError = 0;
                int size = sizeof(soError);
                getsockopt(s, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
                // A socket error of 0 would read as success text, so a refusal is reported
                // instead.
                reason = win::SystemErrorText(static_cast<DWORD>(soError != 0 ? soError : WSAECONNREFUSED));
            }
        }
    }
    closesocket(s);
    return reason;
}

} // namespace

std::string TryTcpConnect(const std::string& AHost, int APort, int ATimeoutMs) {
    if (!StartWinsock()) {
        return win::SystemErrorText(static_cast<DWORD>(WSAGetLastError()));
    }
    // Set before the name lookup, so time spent resolving is taken from the connection attempts.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ATimeoutMs);
    ADDRINFOW hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    hints.ai_protocol = IPPROTO_TCP;
    hints.ai_flags = AI_NUMERICSERV;
    ADDRINFOW* found = nullptr;
    const std::wstring port = std::to_wstring(APort);
    if (GetAddrInfoW(win::Widen(AHost).c_str(), port.c_str(), &hints, &found) != 0) {
        return win::SystemErrorText(static_cast<DWORD>(WSAGetLastError()));
    }
    // Stands only if the list is empty.
    std::string reason = "no address";
    for (const ADDRINFOW* address = found; address != nullptr; address = address->ai_next) {
        reason = ConnectOne(*address, deadline);
        if (reason.empty()) {
            break;
        }
    }
    FreeAddrInfoW(found);
    return reason;
}

} // namespace platform
