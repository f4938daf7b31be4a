#pragma once
// A folder destination: a local path, another disk, or a network share (a
// UNC path on Windows, a mounted share on Linux). A file is copied to a
// temporary name beside its place, flushed to the disk, then renamed.

#include "transfer/Transport.h"

class TFolderTransport : public TDestinationTransport {
public:
    explicit TFolderTransport(const TDestination& ADestination);

    void Put(const std::filesystem::path& ALocalFile, const std::string& AKey,
             const TTransferControl& AControl) override;
    void Get(const std::string& AKey, const std::filesystem::path& ALocalFile,
             const TTransferControl& AControl) override;
    std::vector<TRemoteObject> List(const std::string& AKeyPrefix) override;
    void Remove(const std::string& AKey) override;
    void Test() override;
    std::string Location(const std::string& AKey) const override;

private:
    std::filesystem::path PathOf(const std::string& AKey) const;

    TDestination FDestination;
};
