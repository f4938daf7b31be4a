#pragma once
// Registry keys and their values. On Windows this is the system registry.
// Elsewhere the current user's keys are JSON files under
// $XDG_CONFIG_HOME/Kestrivo/Registry (one file per key, values in the order
// they were first written, replaced atomically, readable by the owner alone),
// and there is no machine hive: its keys never open, so reads answer
// "missing".

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace platform {

enum class RegistryHive { CurrentUser, LocalMachine };

enum class RegistryAccess {
    Read,       // read-only; the key must exist
    Write,      // read and write; the key and its parents are created when missing
    ReadDelete, // read and delete values; the key must exist
};

// Which view of the machine hive a 32-bit program sees; the 64-bit view is the
// one the 64-bit installers of database servers write to.
enum class RegistryView { Default, Force64 };

// A registry operation failed, or a value is not of the type asked for.
class ERegistryError : public std::runtime_error {
public:
    explicit ERegistryError(const std::string& message) : std::runtime_error(message) {}

    // A value read as text that holds something else.
    static ERegistryError InvalidType(const std::string& valueName) {
        return ERegistryError("'" + valueName + "' değeri için geçersiz veri türü");
    }
};

class RegistryKey {
public:
    // nullptr when the key cannot be opened with that access (missing, no
    // right to it, no such hive on this platform).
    static std::unique_ptr<RegistryKey> Open(RegistryHive hive, const std::string& path,
                                             RegistryAccess access,
                                             RegistryView view = RegistryView::Default);
    // Removes a key that has no subkeys; false when it did not exist.
    static bool DeleteKey(RegistryHive hive, const std::string& path);

    // The file that holds a key where keys are files; nullopt where the
    // system registry holds them, or for a key that cannot exist.
    static std::optional<std::filesystem::path> StoreFile(RegistryHive hive, const std::string& path);

    ~RegistryKey();
    RegistryKey(const RegistryKey&) = delete;
    RegistryKey& operator=(const RegistryKey&) = delete;

    bool ValueExists(const std::string& name) const;
    // The text of a string value (plain or expandable, not expanded); nullopt
    // when there is no such value. Throws ERegistryError when the value exists
    // but holds no text.
    std::optional<std::string> ReadString(const std::string& name) const;
    // Writes a string value, replacing any value of that name. Throws ERegistryError.
    void WriteString(const std::string& name, const std::string& data);
    // Writes a 32-bit number value. Throws ERegistryError.
    void WriteInteger(const std::string& name, uint32_t data);
    // Removes the value; false when there was none. Throws ERegistryError.
    bool DeleteValue(const std::string& name);
    // Every value name, in the order the registry enumerates them.
    std::vector<std::string> ValueNames() const;

    struct Impl;

private:
    explicit RegistryKey(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> FImpl;
};

} // namespace platform
