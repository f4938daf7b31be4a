// The port of a server read from its command line and configuration files.
#include "discovery/ServerPorts.h"

#include "discovery/DBDetector.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

// Each row pairs an engine's port options with an argument list and the port they must give. 0
// means no usable port, whether the option is absent, has no value after it or holds a number
// outside the port range.
TEST(ServerPorts, CommandLine) {
    // Kept as a named local because the references below, and the rows built from them, point into
    // it.
    TEngineTable linux = LinuxEngineTable();
    const TPortSources& pg = linux.PostgreSQL.Processes.Ports;
    const TPortSources& my = linux.MySQL.Processes.Ports;
    const TPortSources& redis = linux.Redis.Processes.Ports;
    struct {
        const TPortSources& Sources;
        std::vector<std::string> Args;
        int32_t Port;
    } cases[] = {
        {pg, {"postgres", "-D", "/d", "-p", "5433"}, 5433},
        {pg, {"postgres", "-p5434"}, 5434},
        {pg, {"postgres", "--port=5435"}, 5435},
        {pg, {"postgres", "-c", "port=5436"}, 5436},
        {pg, {"postgres", "-D", "/d"}, 0},
        {pg, {"postgres", "-p", "70000"}, 0}, // not a port
        {pg, {"postgres", "-p"}, 0},
        {my, {"mariadbd", "--port=3307"}, 3307},
        {my, {"mariadbd", "-P", "3308"}, 3308},
        {my, {"mariadbd", "-p", "3309"}, 0}, // -p is not MySQL's port option
        {redis, {"/usr/bin/redis-server 127.0.0.1:6380"}, 6380},
        {redis, {"redis-server *:6381"}, 6381},
        {redis, {"redis-server", "/etc/redis.conf", "--port", "6382"}, 6382},
        {redis, {"redis-server"}, 0},
    };
    for (const auto& c : cases) {
        // The arguments are printed on a mismatch, as nothing else would tell which row failed.
        EXPECT_EQ(PortFromCommandLine(c.Args, c.Sources), c.Port) << ::testing::PrintToString(c.Args);
    }
}

TEST(ServerPorts, ConfigurationFiles) {
    testing_support::TTempDir dir;
    TEngineTable linux = LinuxEngineTable();
    // PostgreSQL: the data folder's files, the later overriding; a named main file replaces the folder's.
    testing_support::WriteFileBytes(dir / "pg/postgresql.conf", "#port = 1\nport = 5440 # comment\n");
    testing_support::WriteFileBytes(dir / "pg/postgresql.auto.conf", "port = '5441'\n");
    testing_support::WriteFileBytes(dir / "etc/postgresql.conf", "port=5442\n");
    const TPortSources& pg = linux.PostgreSQL.Processes.Ports;
    // The commented-out port is skipped, and 5441 from the auto file wins over 5440, its quotes
    // removed.
    EXPECT_EQ(PortFromConfiguration({"postgres", "-D", dir.Utf8() + "/pg"}, pg), 5441);
    // Emptied so that the main file decides again in the next check, and the named file in the one
    // after it.
    testing_support::WriteFileBytes(dir / "pg/postgresql.auto.conf", "");
    EXPECT_EQ(PortFromConfiguration({"postgres", "-D", dir.Utf8() + "/pg"}, pg), 5440);
    EXPECT_EQ(PortFromConfiguration({"postgres", "-D", dir.Utf8() + "/pg", "-c",
                                     "config_file=" + dir.Utf8() + "/etc/postgresql.conf"},
                                    pg),
              5442);
    // A folder that does not exist gives 0, not an error.
    EXPECT_EQ(PortFromConfiguration({"postgres", "-D", dir.Utf8() + "/missing"}, pg), 0);

    // MySQL: only the server's sections count; included files and folders are followed.
    testing_support::WriteFileBytes(dir / "my.cnf", "[client]\nport = 1111\n[mysqld]\nport = 3310\n"
                                                    "!includedir " +
                                                        dir.Utf8() + "/conf.d\n");
    // Included after port 3310 was read, so 3311 replaces it. The 9 that follows belongs to a
    // client tool's section and must not count.
    testing_support::WriteFileBytes(dir / "conf.d/50-server.cnf",
                                    "[mariadbd]\nport=3311\n[mysqldump]\nport=9\n");
    // The section would count, but the file's extension keeps it out of the included folder. If it
    // were read last, the result would be 9.
    testing_support::WriteFileBytes(dir / "conf.d/ignored.txt", "[mysqld]\nport=9\n");
    const TPortSources& my = linux.MySQL.Processes.Ports;
    EXPECT_EQ(PortFromConfiguration({"mariadbd", "--defaults-file=" + dir.Utf8() + "/my.cnf"}, my), 3311);

    // Redis: the configuration file as a bare argument; "port 6390".
    testing_support::WriteFileBytes(dir / "redis.conf", "bind 127.0.0.1\nport 6390\n");
    // The bind line also holds numbers, yet only the port line supplies the result.
    EXPECT_EQ(
        PortFromConfiguration({"redis-server", dir.Utf8() + "/redis.conf"}, linux.Redis.Processes.Ports),
        6390);
}

} // namespace
