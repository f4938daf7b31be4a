#pragma once
// The places backups are copied to, made, tested, listed and removed from
// the command line through the same store as the storage page:
//
//   dest add --name N --type s3|sftp|folder [options of the type]
//   dest test <name> [--accept-host-key]
//   dest remove <name>
//   dests [--json]
//
// Secrets never come from the command line: each is read from a named
// environment variable, and none is ever shown.

#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace cli {

class TStoreSession;

class TDestinationCommands {
public:
    TDestinationCommands(std::ostream& AOut, std::ostream& AErr);
    ~TDestinationCommands();
    TDestinationCommands(const TDestinationCommands&) = delete;
    TDestinationCommands& operator=(const TDestinationCommands&) = delete;

    // "dest ...": AArgs are the words after "dest". Returns the exit code.
    int Dest(const std::vector<std::string>& AArgs);
    // "dests [--json]": AArgs are the words after "dests".
    int List(const std::vector<std::string>& AArgs);

private:
    int Add(const std::vector<std::string>& AArgs);
    int Test(const std::string& AName, bool AAcceptHostKey);
    int Remove(const std::string& AName);

    std::ostream& FOut;
    std::ostream& FErr;
    std::unique_ptr<TStoreSession> FSession;
};

} // namespace cli
