/*
 * Turns connection records into protected registry text and back. Saving writes the fields as JSON
 * strings, protects the password on its own and then protects the whole text; loading undoes this
 * in reverse order. Calls that take a service name pass it through SanitizeKeyName first, so
 * saving, loading and deleting agree on the value. The registry key is opened anew in each call
 * and no record is cached.
 */
#include "persistence/ConnectionManager.h"

#include "core/JsonText.h"
#include "core/StrUtils.h"
#include "platform/Registry.h"
#include "security/ProtectedString.h"

#include <exception>

using platform::RegistryAccess;
using platform::RegistryHive;
using platform::RegistryKey;

namespace {

// Text that TryStrToInt refuses counts as 0, so one bad number field does not make the whole load
// fail.
int32_t IntegerOrZero(const std::string& text) {
    int32_t value = 0;
    return TryStrToInt(text, value) ? value : 0;
}

} // namespace

TConnectionManager::TConnectionManager(TAuthManager* AAuthManager)
    : FAuthManager(AAuthManager), FRegistryPath("SOFTWARE\\OrvelBackup\\Connections") {}

std::string TConnectionManager::EncryptString(const std::string& AText) {
    return ProtectString(AText);
}

// Turns a failure to unprotect into an empty string. For the password this means the load still
// succeeds, with an empty password.
std::string TConnectionManager::DecryptString(const std::string& AText) {
    try {
        return UnprotectString(AText);
    } catch (...) {
        return std::string();
    }
}

// For example, "MSSQL$MY DB" becomes "MSSQL_MY_DB". A name already in this form comes back
// unchanged, so names from GetSavedConnections can be passed to the other methods.
std::string TConnectionManager::SanitizeKeyName(const std::string& AServiceName) {
    std::string name = StringReplaceAll(AServiceName, "\\", "_");
    name = StringReplaceAll(name, "$", "_");
    return StringReplaceAll(name, " ", "_");
}

void TConnectionManager::SaveConnection(const std::string& AServiceName,
                                        const TDatabaseConnection& AConnection) {
    std::string valueName = SanitizeKeyName(AServiceName);
    TJson record = TJson::object();
    // Numbers and the flag are stored as text because LoadConnection reads them with
    // JsonReadString; port 1521 becomes "1521".
    record["DBType"] = std::to_string(static_cast<int>(AConnection.DBType));
    record["Server"] = AConnection.Server;
    record["Port"] = std::to_string(AConnection.Port);
    record["Database"] = AConnection.Database;
    record["Username"] = AConnection.Username;
    // An empty password is stored as it is, and LoadConnection skips decryption for it in the same
    // way.
    record["Password"] = AConnection.Password.empty() ? std::string() : EncryptString(AConnection.Password);
    record["UseWindowsAuth"] = AConnection.UseWindowsAuth ? "true" : "false";
    std::string text = FormatJsonCompact(record);

    auto key = RegistryKey::Open(RegistryHive::CurrentUser, FRegistryPath, RegistryAccess::Write);
    if (!key) {
        return;
    }
    key->WriteString(valueName, EncryptString(text));
}

bool TConnectionManager::LoadConnection(const std::string& AServiceName, TDatabaseConnection& AConnection) {
    // Cleared before the lookup, so a missing value leaves an empty record and not the caller's
    // earlier data.
    AConnection.Clear();
    std::string valueName = SanitizeKeyName(AServiceName);
    std::string data;
    {
        auto key = RegistryKey::Open(RegistryHive::CurrentUser, FRegistryPath, RegistryAccess::Read);
        if (!key || !key->ValueExists(valueName)) {
            return false;
        }
        // A value that holds no text raises the registry's error to the caller.
        data = key->ReadString(valueName).value_or(std::string());
    }
    // Standard exceptions from here on become false. Fields are filled one by one, so callers must
    // go by the result and not by what the record holds.
    try {
        std::optional<TJson> record = ParseJsonText(DecryptString(data));
        if (!record || !record->is_object()) {
            return false;
        }
        int32_t type = IntegerOrZero(JsonReadString(*record, "DBType"));
        // An ordinal outside the enumeration is no type the program knows; it
        // reads as a text that is no number does.
        AConnection.DBType = type >= 0 && type <= static_cast<int32_t>(dtInterbase)
                                 ? static_cast<TDatabaseType>(type)
                                 : dtOracle;
        AConnection.Server = JsonReadString(*record, "Server");
        AConnection.Port = IntegerOrZero(JsonReadString(*record, "Port"));
        AConnection.Database = JsonReadString(*record, "Database");
        AConnection.Username = JsonReadString(*record, "Username");
        std::string password = JsonReadString(*record, "Password");
        AConnection.Password = password.empty() ? std::string() : DecryptString(password);
        // Only the exact text "true", as SaveConnection writes it, turns this on.
        AConnection.UseWindowsAuth = JsonReadString(*record, "UseWindowsAuth") == "true";
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TConnectionManager::ConnectionExists(const std::string& AServiceName) {
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, FRegistryPath, RegistryAccess::Read);
    return key && key->ValueExists(SanitizeKeyName(AServiceName));
}

void TConnectionManager::DeleteConnection(const std::string& AServiceName) {
    std::string valueName = SanitizeKeyName(AServiceName);
    // The same handle serves the existence check and the deletion, hence the combined access. A
    // missing value is left without an error.
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, FRegistryPath, RegistryAccess::ReadDelete);
    if (key && key->ValueExists(valueName)) {
        key->DeleteValue(valueName);
    }
}

std::vector<std::string> TConnectionManager::GetSavedConnections() {
    auto key = RegistryKey::Open(RegistryHive::CurrentUser, FRegistryPath, RegistryAccess::Read);
    return key ? key->ValueNames() : std::vector<std::string>();
}
