// The transport each destination kind gets, and the refusal of a kind this
// build cannot reach.

#include "transfer/Transport.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

using namespace testing_support;

namespace {

// Asks the factory for a transport by destination kind. A folder must be available in every build;
// SFTP may be lacking, and then the factory has to refuse with a clear message instead of
// returning something unusable.
TEST(TransportTest, EachKindGetsItsTransportOrThisBuildSaysItLacksIt) {
    TDestination folder;
    folder.Kind = TDestinationKind::Folder;
    folder.Path = "yedekler";
    ASSERT_TRUE(TransportAvailable(TDestinationKind::Folder));
    EXPECT_NE(MakeTransport(folder), nullptr);

    TDestination sftp;
    sftp.Kind = TDestinationKind::Sftp;
    sftp.Host = "yedek.example.com";
    sftp.User = "kestrivo";
    sftp.Password = "gizli";
    sftp.Path = "srv";
    if (TransportAvailable(TDestinationKind::Sftp)) {
        // No port is set, yet 22 appears, and "srv" gains its leading slash.
        EXPECT_EQ(MakeTransport(sftp)->Location("görev/a.dump"),
                  "sftp://kestrivo@yedek.example.com:22/srv/görev/a.dump");
    } else {
        EXPECT_EQ(ErrorText([&] { MakeTransport(sftp); }), "SFTP sunucusu bu yapıda kullanılamıyor.");
    }
}

} // namespace
