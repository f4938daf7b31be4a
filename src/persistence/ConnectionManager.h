#pragma once
// The connection details saved per detected database service, in the current
// user's registry: one value per service under
// SOFTWARE\OrvelBackup\Connections, holding the protected form of a compact
// JSON record whose password is protected a second time.

#include "core/CommonTypes.h"

#include <string>
#include <vector>

class TAuthManager;

class TConnectionManager {
public:
    // The credential store is kept, not owned; the records are protected by
    // this class itself.
    explicit TConnectionManager(TAuthManager* AAuthManager);

    TConnectionManager(const TConnectionManager&) = delete;
    TConnectionManager& operator=(const TConnectionManager&) = delete;

    // Writes or replaces the service's record; nothing happens when the key
    // cannot be opened.
    void SaveConnection(const std::string& AServiceName, const TDatabaseConnection& AConnection);
    // True when a complete record was read. A record value that holds no text
    // raises the registry's error.
    bool LoadConnection(const std::string& AServiceName, TDatabaseConnection& AConnection);
    bool ConnectionExists(const std::string& AServiceName);
    void DeleteConnection(const std::string& AServiceName);
    // The value names under the key (sanitised service names), in the
    // registry's enumeration order.
    std::vector<std::string> GetSavedConnections();

    const std::string& RegistryPath() const { return FRegistryPath; }

    // The value name a service is saved under: every backslash, "$" and
    // space replaced by "_". Services with the same form share one record.
    static std::string SanitizeKeyName(const std::string& AServiceName);

private:
    static std::string EncryptString(const std::string& AText);
    static std::string DecryptString(const std::string& AText);

    TAuthManager* FAuthManager;
    std::string FRegistryPath;
};
