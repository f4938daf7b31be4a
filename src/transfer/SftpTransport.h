#pragma once
// SFTP destinations (to be built).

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
