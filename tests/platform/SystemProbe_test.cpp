// The machine probe on the real system (Windows under wine, Linux natively),
// and the reading of systemd's answers.
#include "platform/SystemProbe.h"

#include "core/StrUtils.h"
#include "platform/SystemInfo.h"
#include "support/FakeSystemctl.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace {

TEST(SystemProbe, ParsesSystemctlShow) {
    // The program comes from the path= field inside ExecStart's braces, not from argv[], which
    // carries arguments and unexpanded variables.
    SystemdUnitState mariadb = ParseSystemctlShow(
        "LoadState=loaded\nActiveState=active\nDescription=MariaDB 10.11.11 database server\n"
        "ExecStart={ path=/usr/sbin/mariadbd ; argv[]=/usr/sbin/mariadbd $MYSQLD_OPTS ; ignore_errors=no ; "
        "start_time=[n/a] ; stop_time=[n/a] ; pid=0 ; code=(null) ; status=0/0 }\n");
    EXPECT_TRUE(mariadb.loaded);
    EXPECT_TRUE(mariadb.running);
    EXPECT_EQ(mariadb.description, "MariaDB 10.11.11 database server");
    EXPECT_EQ(mariadb.execPath, "/usr/sbin/mariadbd");

    // systemctl show describes even an unknown unit and repeats its name as the description, so
    // only LoadState tells that it does not exist.
    SystemdUnitState missing =
        ParseSystemctlShow("LoadState=not-found\nActiveState=inactive\nDescription=mysql.service\n");
    EXPECT_FALSE(missing.loaded);
    EXPECT_FALSE(missing.running);

    // A unit that is still activating does not count as running. The path runs up to the " ;"
    // separator, not to the first space, and one containing a space comes back in quotes, as a
    // command line needs.
    SystemdUnitState starting = ParseSystemctlShow(
        "LoadState=loaded\nActiveState=activating\nDescription=Firebird\n"
        "ExecStart={ path=/opt/fire bird/bin/fbguard ; argv[]=/opt/fire bird/bin/fbguard -daemon ; x=y }\n");
    EXPECT_FALSE(starting.running);
    EXPECT_EQ(starting.execPath, "\"/opt/fire bird/bin/fbguard\"");

    // A unit reloading its configuration is still serving, so it counts as running. Description
    // and ExecStart may be absent.
    EXPECT_TRUE(ParseSystemctlShow("LoadState=loaded\nActiveState=reloading\n").running);
}

TEST(SystemProbe, ParsesOneSystemctlShowForSeveralUnits) {
    // A blank line ends each unit's block, and the states come back in the order of the blocks.
    // The last block counts although no blank line follows it.
    std::vector<SystemdUnitState> states =
        ParseSystemctlShowAll("LoadState=loaded\nActiveState=active\nDescription=Advanced key-value store\n\n"
                              "LoadState=not-found\nActiveState=inactive\nDescription=nosuch.service\n\n"
                              "LoadState=loaded\nActiveState=inactive\nDescription=MariaDB\n");
    ASSERT_EQ(states.size(), 3u);
    EXPECT_TRUE(states[0].loaded && states[0].running);
    EXPECT_EQ(states[0].description, "Advanced key-value store");
    EXPECT_FALSE(states[1].loaded);
    EXPECT_TRUE(states[2].loaded && !states[2].running);
    EXPECT_EQ(states[2].description, "MariaDB");
}

TEST(SystemProbe, ServicesOfAScanAreAskedInOneSystemctlCall) {
    testing_support::TFakeSystemctl systemctl;
    // Gives null where services are not systemd's. The test must skip then, before the probe is
    // used.
    std::unique_ptr<ISystemProbe> probe = SystemctlProbe(systemctl.Script());
    if (!probe) {
        GTEST_SKIP() << "services are not systemd's here";
    }
    // Asks about all three names at once. Until EndServiceScan, the questions below are answered
    // from that one reply, which the count of a single start confirms.
    ServiceScan scan = probe->BeginServiceScan({"mariadb", "redis-server", "postgresql"});
    EXPECT_EQ(scan.state, ServiceScan::State::Batched);
    EXPECT_TRUE(probe->ServiceStatus("redis-server").running);
    EXPECT_EQ(probe->ServiceDisplayName("redis-server").text, "Advanced key-value store");
    EXPECT_EQ(probe->ServiceBinaryPath("redis-server").text, "/usr/bin/redis-server");
    // The fake does not know mariadb or postgresql. Such names are answered from the batch too and
    // cause no further call.
    EXPECT_FALSE(probe->ServiceStatus("mariadb").serviceOpened);
    EXPECT_FALSE(probe->ServiceDisplayName("postgresql").serviceOpened);
    EXPECT_EQ(systemctl.Starts(), 1u);
    probe->EndServiceScan();
    // Outside a scan every question asks on its own again.
    EXPECT_TRUE(probe->ServiceStatus("redis-server").running);
    // The question after the scan started the script a second time, so the batch's answers are not
    // reused once the scan is over.
    EXPECT_EQ(systemctl.Starts(), 2u);

    // Points the probe at a script name that cannot be started. The scan must report Failed with
    // an error code, not an empty batch that would read as "no such services".
    std::unique_ptr<ISystemProbe> missing = SystemctlProbe(systemctl.Script() + "-none");
    ServiceScan failed = missing->BeginServiceScan({"mariadb"});
    EXPECT_EQ(failed.state, ServiceScan::State::Failed);
    EXPECT_NE(failed.error, 0);
}

// This program stands in for a server: found by its name or a beginning of it.
TEST(SystemProbe, ServerProcessesHoldThisProgram) {
    if (HostServiceFamily() != ServiceFamily::Systemd) {
        GTEST_SKIP() << "Windows keeps to the list of executables";
    }
    std::string self = ExecutablePath().filename().string();
    // The first pattern is the whole name in capitals, so matching has to ignore case. The second
    // is the first six characters and a star, so it has to accept a prefix. The name that matches
    // nothing must not get in the way of either.
    for (const std::string& pattern : {AsciiUpperCase(self), self.substr(0, 6) + "*"}) {
        std::vector<ServerProcess> found = MachineProbe().ServerProcesses({"kestrivo-none", pattern});
        // The prefix may also match other running programs, so the full path picks out this one.
        auto it = std::find_if(found.begin(), found.end(), [&](const ServerProcess& p) {
            return p.executable == ExecutablePath().string();
        });
        // Fatal on purpose: the lines below dereference the iterator.
        ASSERT_NE(it, found.end()) << pattern;
        EXPECT_GT(it->pid, 0);
        EXPECT_GT(it->parentPid, 0);
        EXPECT_FALSE(it->arguments.empty());
        EXPECT_TRUE(it->listeningPorts.empty());
    }
}

TEST(SystemProbe, ProcessListHoldsThisProgram) {
    auto executables = MachineProbe().RunningExecutables();
    ASSERT_TRUE(executables.has_value());
    std::string self = ExecutablePath().filename().string();
    bool found = std::any_of(executables->begin(), executables->end(), [&](const std::string& exe) {
        // Comparing only the end accepts a full path as well as a bare name. The size check must
        // come first: for a shorter exe the unsigned subtraction would wrap around and compare
        // would throw out_of_range.
        return exe.size() >= self.size() && exe.compare(exe.size() - self.size(), self.size(), self) == 0;
    });
    EXPECT_TRUE(found) << self;
}

TEST(SystemProbe, UnknownServiceIsNotFound) {
    ISystemProbe& probe = MachineProbe();
    // All three questions must agree that the service is unknown, whichever of them is asked.
    for (const ServiceAnswer& a :
         {probe.ServiceStatus("KestrivoNoSuchService"), probe.ServiceDisplayName("KestrivoNoSuchService"),
          probe.ServiceBinaryPath("KestrivoNoSuchService")}) {
        EXPECT_FALSE(a.serviceOpened);
        EXPECT_FALSE(a.running);
        // An unreachable service manager is accepted only on the systemd family and only with an
        // error code. On Windows the manager must open, so not finding the service is its own
        // answer.
        if (!a.managerOpened) {
            // Only a machine without a service manager may say so (Linux without systemd).
            EXPECT_EQ(HostServiceFamily(), ServiceFamily::Systemd);
            EXPECT_NE(a.managerError, 0);
        }
    }
}

} // namespace
