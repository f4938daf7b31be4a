#pragma once
// OpenSSH's sshd for the SFTP tests: started from /usr/sbin/sshd on 127.0.0.1
// and a free port, with its host key, configuration, log and a folder for the
// remote files in a temporary folder of its own. It lets in one system user,
// kestrivo-sftp (made when missing), for SFTP only: by a password that is new
// at every start (set with chpasswd) or by one of two key pairs made for the
// server, one of them protected by a passphrase. Needs root, like the other
// servers' users; Linux only.

#include "support/TestServers.h"

#include <filesystem>
#include <string>

namespace testing_support {

class TSshServer : public TTestServer {
public:
    TSshServer();
    ~TSshServer() override;
    void Start() override;
    // Runs the command line as the SFTP user (through /bin/sh) and returns
    // its output; throws when it fails.
    std::string Execute(const std::string& statement, const std::string& database = {}) override;

    // Stops the server, gives it a new host key and starts it again (on a new
    // port): what a client sees when the server was replaced.
    void ReplaceHostKey();
    // The host key's fingerprint as `ssh-keygen -lf <key>.pub` prints it
    // ("SHA256:<base64>").
    std::string HostKeyFingerprint() const;

    const std::string& User() const { return AdminUser(); }
    const std::string& Password() const { return AdminPassword(); }
    // The key pair without a passphrase, and the one with KeyPassphrase().
    std::filesystem::path PlainKeyFile() const { return FRoot.Path() / "user_plain"; }
    std::filesystem::path ProtectedKeyFile() const { return FRoot.Path() / "user_protected"; }
    const std::string& KeyPassphrase() const { return FKeyPassphrase; }

    // A new empty folder the SFTP user owns, for a test's remote files.
    std::filesystem::path NewRemoteFolder(const std::string& name);
    // What sshd has logged so far.
    std::string Log() const;

private:
    std::string CreateDatabaseStatement(const std::string&) const override { return {}; }
    void MakeHostKey();

    std::string FKeyPassphrase;
    int FHostKeyNumber = 0;
};

// The server of this test program, started on first use.
TSshServer& SharedSsh();

} // namespace testing_support
