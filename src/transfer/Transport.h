#pragma once
// One small interface over every kind of destination: put a file, get it
// back, list what is there, delete, and test the whole way. Keys are
// relative ("<task>/<file name>", DestinationObjectKey); each transport puts
// them under its destination's prefix or folder. Calls block and belong on a
// worker thread; a transport is used by one thread at a time.

#include "core/Destination.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// What a transfer reports and obeys while it goes.
struct TTransferControl {
    // Bytes of this file moved so far; called often, from the calling thread.
    std::function<void(uint64_t ADone)> Progress;
    // Bytes a second at most; 0 for no limit.
    uint64_t BytesPerSecond = 0;
    // Asked often: true ends the transfer (cancelled); paused holds it. By
    // default the run's cancel and pause (platform::ToolsCancelled/ToolsPaused).
    std::function<bool()> Cancelled;
    std::function<bool()> Paused;
};

// A failure, in the program's words: what failed and, where the other side
// said why, its reason.
class TTransferError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};
// The transfer was cancelled; nothing half-written is left.
class TTransferCancelled : public TTransferError {
public:
    TTransferCancelled();
};
// An SFTP server whose key is not pinned yet: the key's fingerprint
// ("SHA256:<base64>") for the user to accept, and nothing was sent.
class THostKeyUnknown : public TTransferError {
public:
    explicit THostKeyUnknown(const std::string& AFingerprint);
    const std::string& Fingerprint() const { return FFingerprint; }

private:
    std::string FFingerprint;
};

struct TRemoteObject {
    std::string Key; // relative, as given to Put
    int64_t Size = 0;
};

class TDestinationTransport {
public:
    virtual ~TDestinationTransport() = default;

    // Copies the local file to the key: afterwards the whole file is there
    // under its name (its size checked), or nothing is (no half object, no
    // part file, no open multipart upload). Throws TTransferError.
    virtual void Put(const std::filesystem::path& ALocalFile, const std::string& AKey,
                     const TTransferControl& AControl) = 0;
    // Copies the key's object to the local file, through a temporary name in
    // the same folder, so the file appears whole or not at all.
    virtual void Get(const std::string& AKey, const std::filesystem::path& ALocalFile,
                     const TTransferControl& AControl) = 0;
    // The objects whose relative keys begin with AKeyPrefix ("<task>/").
    virtual std::vector<TRemoteObject> List(const std::string& AKeyPrefix) = 0;
    // Deletes the key's object; a key that is not there is no error.
    virtual void Remove(const std::string& AKey) = 0;
    // Writes a small probe, reads it back, compares and deletes it; throws
    // with what failed, in plain words.
    virtual void Test() = 0;
    // The full text of where the key lives ("s3://bucket/prefix/key", ...).
    virtual std::string Location(const std::string& AKey) const = 0;
};

// The transport of the destination's kind; throws TTransferError for a kind
// this build cannot reach.
std::unique_ptr<TDestinationTransport> MakeTransport(const TDestination& ADestination);
// Whether this build has a transport for the kind.
bool TransportAvailable(TDestinationKind AKind);

// A control with the run's defaults: cancel and pause follow the run's tools
// (platform::ToolsCancelled/ToolsPaused), no progress, no limit.
TTransferControl RunTransferControl();
