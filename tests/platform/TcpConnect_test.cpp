// The reachability check made before a client tool starts.
#include "platform/TcpConnect.h"

#include "support/TestServers.h"

#include <gtest/gtest.h>

using namespace testing_support;

TEST(TcpConnect, AListeningServerIsReachedAClosedPortAndAnUnknownNameAreNot) {
    const std::string refused = platform::TryTcpConnect("127.0.0.1", FreeLocalPort(), 5000);
    EXPECT_FALSE(refused.empty());
#ifndef _WIN32
    EXPECT_EQ(refused, "Connection refused");
#endif
    EXPECT_FALSE(platform::TryTcpConnect("sunucu.invalid", 5432, 5000).empty());
    if (!RealServersHere()) {
        return; // the listener below is a Linux child process
    }
    TMuteListener listener; // takes connections, never answers
    EXPECT_EQ(platform::TryTcpConnect("127.0.0.1", listener.Port(), 5000), "");
    // "localhost" names ::1 too, where nothing listens: the next address is tried.
    EXPECT_EQ(platform::TryTcpConnect("localhost", listener.Port(), 5000), "");
}
