/*
 * Wraps one open registry key and reads, writes, lists and deletes its values. Open is the way in:
 * it picks the hive, rights and view, and hands back an object whose Impl owns the handle until
 * destruction. Text is widened on the way in and narrowed on the way out. An absent value or key
 * is an ordinary result, while other failures in the read, write and delete methods are thrown
 * through Fail.
 */
#include "platform/Registry.h"

#include "platform/win32/WinText.h"

namespace platform {

// Owns the opened handle. The null check lets an Impl whose open failed be destroyed without
// closing anything.
struct RegistryKey::Impl {
    HKEY key = nullptr;
    ~Impl() {
        if (key != nullptr) {
            RegCloseKey(key);
        }
    }
};

namespace {

HKEY HiveHandle(RegistryHive hive) {
    return hive == RegistryHive::LocalMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
}

// The code is passed in because registry functions return their error instead of setting
// GetLastError.
[[noreturn]] void Fail(const std::string& what, const std::string& name, LONG code) {
    throw ERegistryError(what + " '" + name + "': " + win::SystemErrorText(static_cast<DWORD>(code)));
}

} // namespace

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}
RegistryKey::~RegistryKey() = default;

// Returns null on failure of any kind and does not throw, so the caller must test the result. The
// reason for the failure is not reported.
std::unique_ptr<RegistryKey> RegistryKey::Open(RegistryHive hive, const std::string& path,
                                               RegistryAccess access, RegistryView view) {
    REGSAM sam = view == RegistryView::Force64 ? KEY_WOW64_64KEY : 0;
    std::wstring wpath = win::Widen(path);
    auto impl = std::make_unique<Impl>();
    LONG rc;
    switch (access) {
    case RegistryAccess::Write:
        // Write access creates the key, with missing parents, when it does not exist; the other
        // two modes fail on a missing key.
        rc = RegCreateKeyExW(HiveHandle(hive), wpath.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_READ | KEY_WRITE | sam, nullptr, &impl->key, nullptr);
        break;
    case RegistryAccess::ReadDelete:
        rc = RegOpenKeyExW(HiveHandle(hive), wpath.c_str(), 0, KEY_READ | KEY_SET_VALUE | sam, &impl->key);
        break;
    default:
        rc = RegOpenKeyExW(HiveHandle(hive), wpath.c_str(), 0, KEY_READ | sam, &impl->key);
        break;
    }
    if (rc != ERROR_SUCCESS) {
        // Keeps the destructor of Impl from closing a handle that was not opened.
        impl->key = nullptr;
        return nullptr;
    }
    return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(impl)));
}

std::optional<std::filesystem::path> RegistryKey::StoreFile(RegistryHive, const std::string&) {
    return std::nullopt;
}

// False means the key was not there. RegDeleteKeyW refuses a key that still has subkeys, and that
// refusal is thrown.
bool RegistryKey::DeleteKey(RegistryHive hive, const std::string& path) {
    LONG rc = RegDeleteKeyW(HiveHandle(hive), win::Widen(path).c_str());
    if (rc == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        Fail("Kayıt defteri anahtarı silinemedi", path, rc);
    }
    return true;
}

bool RegistryKey::ValueExists(const std::string& name) const {
    return RegQueryValueExW(FImpl->key, win::Widen(name).c_str(), nullptr, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// Gives nothing for an absent value and throws for one that is not text. Variables inside
// REG_EXPAND_SZ text are returned unexpanded.
std::optional<std::string> RegistryKey::ReadString(const std::string& name) const {
    std::wstring wname = win::Widen(name);
    DWORD type = 0;
    DWORD size = 0;
    // Without a data buffer this call reports just the type and the size in bytes.
    LONG rc = RegQueryValueExW(FImpl->key, wname.c_str(), nullptr, &type, nullptr, &size);
    if (rc == ERROR_FILE_NOT_FOUND) {
        return std::nullopt;
    }
    if (rc != ERROR_SUCCESS && rc != ERROR_MORE_DATA) {
        Fail("Kayıt defteri değeri okunamadı", name, rc);
    }
    if (type != REG_SZ && type != REG_EXPAND_SZ) {
        throw ERegistryError::InvalidType(name);
    }
    // The value may grow between the two calls; ask again until it fits.
    std::wstring buffer;
    for (;;) {
        // Sizes are in bytes, and the extra character also covers an odd count. "abc" stored with
        // its zero takes 8 bytes: the buffer gets 5 characters, 8 bytes come back, the resize
        // leaves 4 and trimming the zero leaves 3.
        buffer.assign(size / sizeof(wchar_t) + 1, L'\0');
        DWORD got = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
        rc = RegQueryValueExW(FImpl->key, wname.c_str(), nullptr, &type,
                              reinterpret_cast<BYTE*>(buffer.data()), &got);
        if (rc == ERROR_MORE_DATA) {
            size = got;
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            Fail("Kayıt defteri değeri okunamadı", name, rc);
        }
        // The type is checked again because the value may have been replaced since the first call.
        if (type != REG_SZ && type != REG_EXPAND_SZ) {
            throw ERegistryError::InvalidType(name);
        }
        buffer.resize(got / sizeof(wchar_t));
        break;
    }
    // Stored strings usually end in one terminating zero, sometimes in none or several.
    while (!buffer.empty() && buffer.back() == L'\0') {
        buffer.pop_back();
    }
    return win::Narrow(buffer);
}

void RegistryKey::WriteString(const std::string& name, const std::string& data) {
    std::wstring wdata = win::Widen(data);
    LONG rc = RegSetValueExW(FImpl->key, win::Widen(name).c_str(), 0, REG_SZ,
                             reinterpret_cast<const BYTE*>(wdata.c_str()),
                             static_cast<DWORD>((wdata.size() + 1) * sizeof(wchar_t)));
    if (rc != ERROR_SUCCESS) {
        Fail("Kayıt defteri değeri yazılamadı", name, rc);
    }
}

void RegistryKey::WriteInteger(const std::string& name, uint32_t data) {
    DWORD value = data;
    LONG rc = RegSetValueExW(FImpl->key, win::Widen(name).c_str(), 0, REG_DWORD,
                             reinterpret_cast<const BYTE*>(&value), sizeof(value));
    if (rc != ERROR_SUCCESS) {
        Fail("Kayıt defteri değeri yazılamadı", name, rc);
    }
}

bool RegistryKey::DeleteValue(const std::string& name) {
    LONG rc = RegDeleteValueW(FImpl->key, win::Widen(name).c_str());
    if (rc == ERROR_FILE_NOT_FOUND) {
        return false;
    }
    if (rc != ERROR_SUCCESS) {
        Fail("Kayıt defteri değeri silinemedi", name, rc);
    }
    return true;
}

// A failed key query gives an empty list, and a failure during enumeration ends the list with the
// names gathered so far.
std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> names;
    DWORD count = 0;
    DWORD maxLen = 0;
    if (RegQueryInfoKeyW(FImpl->key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &count, &maxLen,
                         nullptr, nullptr, nullptr) != ERROR_SUCCESS) {
        return names;
    }
    // The reported maximum leaves out the terminating zero, hence the extra character.
    std::wstring buffer(maxLen + 1, L'\0');
    for (DWORD i = 0; i < count; ++i) {
        // Set anew for each call, since the call takes the capacity here and overwrites it with
        // the name's length.
        DWORD len = static_cast<DWORD>(buffer.size());
        LONG rc = RegEnumValueW(FImpl->key, i, buffer.data(), &len, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_MORE_DATA) {
            // A longer name was written since the key was asked; grow and retry.
            buffer.assign(buffer.size() * 2, L'\0');
            // Cancels the loop's increment so the same index is asked again. At index 0 the
            // unsigned value wraps round and the increment brings it back to 0.
            --i;
            continue;
        }
        if (rc != ERROR_SUCCESS) {
            break;
        }
        names.push_back(win::Narrow(std::wstring(buffer.data(), len)));
    }
    return names;
}

} // namespace platform
