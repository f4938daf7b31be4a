#pragma once
// Where a running server's port can be read when its listening sockets cannot:
// its command line, else its configuration file. Data per engine, one reader.

#include <cstdint>
#include <string>
#include <vector>

struct TPortSources {
    // Options that give the port: "-p 5433", "-p5433", "--port=5433", "port=5433".
    std::vector<std::string> Options;
    bool AddressInTitle = false; // an argument "host:port" (Redis's process title "*:6380")
    // Options naming the configuration file ("--defaults-file=", "config_file=").
    std::vector<std::string> ConfigOptions;
    std::string ConfigSuffix; // a bare argument ending so is the configuration file (".conf")
    // Option naming the data folder, and the files read there, later ones
    // overriding earlier ones ("-D"; "postgresql.conf", "postgresql.auto.conf").
    std::string DataDirOption;
    std::vector<std::string> DataDirConfigs;
    std::vector<std::string> DefaultConfigs; // read when the command line names none
    std::string ConfigKey;                   // "port", "RemoteServicePort"
    std::vector<std::string> ConfigSections; // sections that count in an INI-style file; empty: all
};

// The port the command line gives, or 0.
int32_t PortFromCommandLine(const std::vector<std::string>& AArguments, const TPortSources& ASources);

// The port the configuration file named by the command line (else the default
// ones) sets, or 0 when none is readable or none sets it. MySQL-style
// "!include" and "!includedir" lines are followed.
int32_t PortFromConfiguration(const std::vector<std::string>& AArguments, const TPortSources& ASources);
