#pragma once
// A real S3 gateway for the tests: Ceph's RADOS Gateway on a one-node
// cluster (Debian's radosgw, ceph-mon, ceph-osd), started by
// support/rgw-test-server.sh on a free 127.0.0.1 port in a temporary folder.
// It checks SigV4 signatures and payload hashes like S3 does. One per test
// program (SharedS3Gateway); it is stopped, and its folder removed, when the
// program ends, however it ends. Needs root and Linux; elsewhere
// S3GatewayHere() is false and the tests skip.

#include "support/TestServers.h"

#include <string>

namespace testing_support {

class TS3TestGateway {
public:
    // Starts the gateway; throws std::runtime_error with the script's output.
    TS3TestGateway();
    ~TS3TestGateway();
    TS3TestGateway(const TS3TestGateway&) = delete;
    TS3TestGateway& operator=(const TS3TestGateway&) = delete;

    const std::string& Endpoint() const { return FEndpoint; } // "http://127.0.0.1:<port>"
    const std::string& AccessKey() const { return FAccessKey; }
    const std::string& SecretKey() const { return FSecretKey; }

    // Kills the gateway daemon alone (as a crash would; the stored objects
    // stay), and starts it again on the same port.
    void KillGateway();
    void StartGateway();

    // Runs `aws --endpoint-url <endpoint> <arguments>` (awscli, an
    // independent client), the keys given through its environment only.
    TShellResult Aws(const std::string& arguments) const;
    // Makes the bucket; throws with awscli's text when it cannot.
    void CreateBucket(const std::string& name) const;

private:
    TTempDir FRoot;
    std::string FEndpoint, FAccessKey, FSecretKey;
    int FWatcherPid = 0;
};

// Whether this machine can run the gateway (Linux, root, radosgw installed).
bool S3GatewayHere();
// The program's one gateway, started on first use.
TS3TestGateway& SharedS3Gateway();

} // namespace testing_support
