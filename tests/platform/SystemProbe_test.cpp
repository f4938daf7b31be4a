// The machine probe on the real system (Windows under wine, Linux natively),
// and the reading of systemd's answers.
#include "platform/SystemProbe.h"

#include "platform/SystemInfo.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace platform;

namespace {

TEST(SystemProbe, ParsesSystemctlShow) {
    SystemdUnitState mariadb = ParseSystemctlShow(
        "LoadState=loaded\nActiveState=active\nDescription=MariaDB 10.11.11 database server\n"
        "ExecStart={ path=/usr/sbin/mariadbd ; argv[]=/usr/sbin/mariadbd $MYSQLD_OPTS ; ignore_errors=no ; "
        "start_time=[n/a] ; stop_time=[n/a] ; pid=0 ; code=(null) ; status=0/0 }\n");
    EXPECT_TRUE(mariadb.loaded);
    EXPECT_TRUE(mariadb.running);
    EXPECT_EQ(mariadb.description, "MariaDB 10.11.11 database server");
    EXPECT_EQ(mariadb.execPath, "/usr/sbin/mariadbd");

    SystemdUnitState missing =
        ParseSystemctlShow("LoadState=not-found\nActiveState=inactive\nDescription=mysql.service\n");
    EXPECT_FALSE(missing.loaded);
    EXPECT_FALSE(missing.running);

    SystemdUnitState starting = ParseSystemctlShow(
        "LoadState=loaded\nActiveState=activating\nDescription=Firebird\n"
        "ExecStart={ path=/opt/fire bird/bin/fbguard ; argv[]=/opt/fire bird/bin/fbguard -daemon ; x=y }\n");
    EXPECT_FALSE(starting.running);
    EXPECT_EQ(starting.execPath, "\"/opt/fire bird/bin/fbguard\"");

    EXPECT_TRUE(ParseSystemctlShow("LoadState=loaded\nActiveState=reloading\n").running);
}

TEST(SystemProbe, ProcessListHoldsThisProgram) {
    auto executables = MachineProbe().RunningExecutables();
    ASSERT_TRUE(executables.has_value());
    std::string self = ExecutablePath().filename().string();
    bool found = std::any_of(executables->begin(), executables->end(), [&](const std::string& exe) {
        return exe.size() >= self.size() && exe.compare(exe.size() - self.size(), self.size(), self) == 0;
    });
    EXPECT_TRUE(found) << self;
}

TEST(SystemProbe, UnknownServiceIsNotFound) {
    ISystemProbe& probe = MachineProbe();
    for (const ServiceAnswer& a :
         {probe.ServiceStatus("KestrivoNoSuchService"), probe.ServiceDisplayName("KestrivoNoSuchService"),
          probe.ServiceBinaryPath("KestrivoNoSuchService")}) {
        EXPECT_FALSE(a.serviceOpened);
        EXPECT_FALSE(a.running);
        if (!a.managerOpened) {
            // Only a machine without a service manager may say so (Linux without systemd).
            EXPECT_EQ(HostServiceFamily(), ServiceFamily::Systemd);
            EXPECT_NE(a.managerError, 0);
        }
    }
}

} // namespace
