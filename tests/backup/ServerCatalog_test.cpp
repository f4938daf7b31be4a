// Database lists and connection checks against the real servers of the test
// fixture, right and wrong.
#include "backup/ServerCatalog.h"

#include "core/KestrivoError.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace testing_support;

namespace {

TDatabaseConnection Connection(TDatabaseType AType, const TTestServer& AServer,
                               const std::string& APassword) {
    TDatabaseConnection c;
    c.DBType = AType;
    c.Server = "127.0.0.1";
    c.Port = AServer.Port();
    c.Username = AServer.AdminUser();
    c.Password = APassword;
    return c;
}

bool Has(const std::vector<std::string>& AList, const std::string& AName) {
    return std::find(AList.begin(), AList.end(), AName) != AList.end();
}

// Gives the message of a failed check, or an empty text when the server accepted the connection.
std::string ErrorOf(const TDatabaseConnection& AConnection) {
    return ErrorText([&] { CheckServerConnection(AConnection); });
}

TEST(ServerCatalog, PostgresListsItsDatabasesWithoutTemplates) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TPostgresServer& pg = SharedPostgres();
    pg.CreateDatabase("liste_ğüş");
    auto names = ListServerDatabases(Connection(dtPostgreSQL, pg, pg.AdminPassword()));
    // Single names are looked for instead of comparing the whole list, so databases that other
    // tests leave on the same server do not matter.
    EXPECT_TRUE(Has(names, "liste_ğüş"));
    EXPECT_TRUE(Has(names, "postgres"));
    EXPECT_FALSE(Has(names, "template0"));
    EXPECT_FALSE(Has(names, "template1"));
    EXPECT_NE(ErrorOf(Connection(dtPostgreSQL, pg, "yanlış")).find("password authentication failed"),
              std::string::npos);
}

TEST(ServerCatalog, MySqlListsItsDatabasesWithoutTheSchemaOnes) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TMariaDbServer& my = SharedMariaDb();
    my.CreateDatabase("liste_bir");
    auto names = ListServerDatabases(Connection(dtMySQL, my, my.AdminPassword()));
    EXPECT_TRUE(Has(names, "liste_bir"));
    EXPECT_TRUE(Has(names, "mysql"));
    EXPECT_FALSE(Has(names, "information_schema"));
    EXPECT_FALSE(Has(names, "performance_schema"));
    EXPECT_NE(ErrorOf(Connection(dtMySQL, my, "yanlış")).find("Access denied"), std::string::npos);
}

TEST(ServerCatalog, RedisAnswersPingAndNamesItsDatabasesWithKeys) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TRedisServer& redis = SharedRedis();
    redis.CreateDatabase("3");
    TDatabaseConnection c = Connection(dtRedis, redis, redis.AdminPassword());
    // Redis is asked here with a password alone, so the administrator's name is taken out of the
    // connection first.
    c.Username.clear();
    EXPECT_TRUE(Has(ListServerDatabases(c), "db3"));
    c.Password = "yanlış";
    EXPECT_NE(ErrorOf(c).find("WRONGPASS"), std::string::npos) << ErrorOf(c);
    // Nothing listens on this port. The text of a refused connection depends on the system, so
    // just the presence of an error is checked.
    c.Port = FreeLocalPort();
    EXPECT_NE(ErrorOf(c), "");
}

TEST(ServerCatalog, FirebirdChecksTheTypedDatabase) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TFirebirdFiles fb;
    TDatabaseConnection c;
    c.DBType = dtFirebird;
    c.Username = fb.AdminUser();
    c.Database = fb.CreateDatabase("katalog").string();
    // Firebird has no list to ask for here: the answer is the typed path itself.
    EXPECT_EQ(ListServerDatabases(c), std::vector<std::string>{c.Database});
    c.Database = (fb.Folder() / "yok.fdb").string();
    EXPECT_NE(ErrorOf(c).find("yok.fdb"), std::string::npos) << ErrorOf(c);
    // A blank counts as nothing typed and gets a message of its own, before a file of that name is
    // looked for.
    c.Database = " ";
    EXPECT_EQ(ErrorOf(c), "Bağlantı için veritabanı dosyası veya takma adı girilmelidir.");
}

// Takes TCP connections and never answers, as a hung host does.
class TSilentServer {
public:
    // The shell starts the listener in the background, prints its process id and then waits until
    // the marker file appears. The script makes that file after create_server has returned, so the
    // port is open once the constructor is done. The listener's own output is thrown away, which
    // leaves the process id as the first thing in Output.
    TSilentServer() : FPort(FreeLocalPort()) {
        const std::string ready = (FFolder.Path() / "hazır").string();
        TShellResult started =
            RunShell("python3 -c \"import socket, time; s = socket.create_server(('127.0.0.1', " +
                     std::to_string(FPort) + ")); open('" + ready +
                     "', 'w').close(); time.sleep(600)\" >/dev/null 2>&1 & echo $!; while [ ! -e '" + ready +
                     "' ]; do sleep 0.05; done");
        FPid = std::stoi(started.Output);
    }
    // The script would sleep for ten minutes, so it is ended with the object.
    ~TSilentServer() { RunShell("kill " + std::to_string(FPid)); }
    int Port() const { return FPort; }

private:
    TTempDir FFolder;
    int FPort;
    int FPid = 0;
};

TEST(ServerCatalog, AServerThatNeverAnswersEndsTheCheckWithAnError) {
    if (!RealServersHere()) {
        GTEST_SKIP() << "the servers run on Linux only";
    }
    TSilentServer silent;
    // The listener never calls accept, but the system completes the TCP connection all the same.
    // Each client is therefore connected and waiting for a first answer, a different case from a
    // refused port.
    for (TDatabaseType type : {dtPostgreSQL, dtMySQL}) {
        TDatabaseConnection c;
        c.DBType = type;
        c.Server = "127.0.0.1";
        c.Port = silent.Port();
        c.Username = "yedek";
        c.Password = "gizli";
        // Returns only because the client gives up after its connect timeout.
        EXPECT_NE(ErrorOf(c), "") << DatabaseTypeToString(type);
    }
}

// The type is turned down by itself: no server, port or user is given, and the call throws at
// once.
TEST(ServerCatalog, OtherTypesAreNotAsked) {
    TDatabaseConnection c;
    c.DBType = dtOracle;
    EXPECT_THROW(ListServerDatabases(c), EKestrivoError);
}

} // namespace
