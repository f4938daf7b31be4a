#pragma once
// SFTP destinations through libcurl (libssh2). The server's key is pinned:
// with none accepted yet every call stops after reading it and reports its
// fingerprint (THostKeyUnknown); a different key is refused before anything
// is sent. A file goes up as "<name>.part" and is renamed once whole, then
// its size on the server is checked; a failed or cancelled upload removes
// what it left.

#include "transfer/Transport.h"

class TSftpTransport : public TDestinationTransport {
public:
    explicit TSftpTransport(const TDestination& ADestination);

    void Put(const std::filesystem::path& ALocalFile, const std::string& AKey,
             const TTransferControl& AControl) override;
    void Get(const std::string& AKey, const std::filesystem::path& ALocalFile,
             const TTransferControl& AControl) override;
    std::vector<TRemoteObject> List(const std::string& AKeyPrefix) override;
    void Remove(const std::string& AKey) override;
    void Test() override;
    std::string Location(const std::string& AKey) const override;

private:
    TDestination FDestination;
};
