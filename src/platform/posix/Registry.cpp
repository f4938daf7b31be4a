/*
 * Emulates registry keys with JSON files, one object per key, below the user's configuration
 * folder. Opening a key maps its path to a file and loads the values into memory, and reads are
 * answered from there without going back to the file. A change is made on a copy, the whole file
 * is saved, and only then does the copy replace the values in memory. Storage failures while
 * writing surface as ERegistryError, whereas a key that cannot be opened is a null pointer.
 */
#include "platform/Registry.h"

#include "platform/AtomicFile.h"
#include "platform/JsonRead.h"
#include "platform/LocalTime.h"
#include "platform/posix/XdgFolders.h"

#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace fs = std::filesystem;
using ordered_json = nlohmann::ordered_json;

namespace platform {

// In a key handed out by Open, `file` is not empty and `values` is a JSON object holding what was
// last loaded or saved.
struct RegistryKey::Impl {
    fs::path file;
    ordered_json values = ordered_json::object();
    void Set(const std::string& name, ordered_json data);
};

namespace {

// An empty path means there is no configuration folder; KeyFile passes it on and Open then returns
// null.
fs::path RegistryRoot() {
    std::optional<fs::path> base = posix::XdgConfigHome();
    return base ? *base / "Kestrivo" / "Registry" : fs::path();
}

// The file of a current-user key; empty for the machine hive, which does not
// exist here, and for a path that could step outside the store.
fs::path KeyFile(RegistryHive hive, const std::string& path) {
    if (hive != RegistryHive::CurrentUser) {
        return fs::path();
    }
    fs::path file = RegistryRoot();
    if (file.empty()) {
        return file;
    }
    bool any = false;
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find('\\', start);
        if (end == std::string::npos) {
            end = path.size();
        }
        std::string part = path.substr(start, end - start);
        start = end + 1;
        // Empty parts are skipped, so leading, doubled and trailing backslashes do not matter:
        // both "A\B" and "\A\B\" lead to A/B.json.
        if (part.empty()) {
            continue;
        }
        // A slash would add folder levels here, ".." would climb out of the store, and a NUL would
        // cut the name short in system calls.
        if (part == "." || part == ".." || part.find('/') != std::string::npos ||
            part.find('\0') != std::string::npos) {
            return fs::path();
        }
        file /= part;
        any = true;
    }
    // Without a single name, the suffix below would be added to the store's root folder itself.
    if (!any) {
        return fs::path();
    }
    // Appended rather than set as the extension, so that "v1.2" becomes "v1.2.json" and not
    // "v1.json". Subkeys of A live in the folder A beside A.json.
    file += ".json";
    return file;
}

// nullopt when the file is missing; a parse failure or a root that is not an
// object gives an error text in `damaged`.
std::optional<ordered_json> LoadKeyFile(const fs::path& file, bool& damaged) {
    damaged = false;
    std::ifstream in(file, std::ios::binary);
    if (!in) {
        return std::nullopt;
    }
    // The extra parentheses keep this from being parsed as a function declaration.
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::optional<ordered_json> parsed = ParseStoredJson(text);
    if (!parsed || !parsed->is_object()) {
        damaged = true;
        return std::nullopt;
    }
    return parsed;
}

// A key file that no longer parses is kept beside the new one, never
// overwritten: named as the other stores name their set-aside files.
bool MoveAside(const fs::path& file) {
    LocalTimeParts t = LocalNow();
    char stamp[32];
    // 7 March 2024, 09:05:02 gives ".bad-20240307_090502", 20 characters that fit the buffer.
    std::snprintf(stamp, sizeof(stamp), ".bad-%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour,
                  t.minute, t.second);
    fs::path aside = file;
    aside += stamp;
    try {
        MoveFileAside(file, aside);
        return true;
    } catch (const std::exception&) {
        // The failure is reported as false so that Open gives up instead of writing over the
        // damaged file.
        return false;
    }
}

// Value names compare as on Windows: without regard to letter case.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        // Only ASCII letters are folded ('a' 97 - 32 = 'A' 65); other bytes, including those of
        // UTF-8 sequences, must match exactly.
        char x = a[i] >= 'a' && a[i] <= 'z' ? static_cast<char>(a[i] - 32) : a[i];
        char y = b[i] >= 'a' && b[i] <= 'z' ? static_cast<char>(b[i] - 32) : b[i];
        if (x != y) {
            return false;
        }
    }
    return true;
}

// A linear walk, because the JSON object's own lookup is case-sensitive.
ordered_json::iterator FindValue(ordered_json& values, const std::string& name) {
    for (auto it = values.begin(); it != values.end(); ++it) {
        if (SameName(it.key(), name)) {
            return it;
        }
    }
    return values.end();
}

void Save(const fs::path& file, const ordered_json& values) {
    std::string text;
    try {
        // dump throws on strings that are not valid UTF-8; this happens before the file is
        // touched.
        text = values.dump(2) + "\n";
    } catch (const std::exception& e) {
        throw ERegistryError(std::string("Kayıt defteri anahtarı yazılamadı: ") + e.what());
    }
    try {
        WriteFileAtomically(file, text, true);
    } catch (const std::exception& e) {
        throw ERegistryError(std::string("Kayıt defteri anahtarı yazılamadı: ") + e.what());
    }
}

} // namespace

RegistryKey::RegistryKey(std::unique_ptr<Impl> impl) : FImpl(std::move(impl)) {}
RegistryKey::~RegistryKey() = default;

// Returns null for a key that has no file here and, without write access, for one that is missing
// or damaged. Write access creates a missing key and replaces a damaged one after setting it
// aside.
std::unique_ptr<RegistryKey> RegistryKey::Open(RegistryHive hive, const std::string& path,
                                               RegistryAccess access, RegistryView /*view*/) {
    auto impl = std::make_unique<Impl>();
    impl->file = KeyFile(hive, path);
    if (impl->file.empty()) {
        return nullptr;
    }
    if (access == RegistryAccess::Write) {
        RemoveStaleTemporaryFiles(impl->file);
    }
    bool damaged = false;
    std::optional<ordered_json> loaded = LoadKeyFile(impl->file, damaged);
    if (loaded) {
        impl->values = std::move(*loaded);
    } else if (access != RegistryAccess::Write) {
        return nullptr;
    } else {
        if (damaged && !MoveAside(impl->file)) {
            return nullptr;
        }
        try {
            CreatePrivateFolders(impl->file.parent_path());
            // Saving the empty object at once makes the key exist before its first value, and
            // shows here rather than at the first write that the store cannot be written.
            Save(impl->file, impl->values);
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return std::unique_ptr<RegistryKey>(new RegistryKey(std::move(impl)));
}

std::optional<fs::path> RegistryKey::StoreFile(RegistryHive hive, const std::string& path) {
    fs::path file = KeyFile(hive, path);
    if (file.empty()) {
        return std::nullopt;
    }
    return file;
}

// Removes this key's file only; files of its subkeys stay. A key that does not exist gives false,
// not an error.
bool RegistryKey::DeleteKey(RegistryHive hive, const std::string& path) {
    fs::path file = KeyFile(hive, path);
    if (file.empty()) {
        return false;
    }
    std::error_code ec;
    bool removed = fs::remove(file, ec);
    if (ec) {
        throw ERegistryError("Kayıt defteri anahtarı silinemedi '" + path + "': " + ec.message());
    }
    return removed;
}

// Changes are saved first and kept only once the file holds them.
void RegistryKey::Impl::Set(const std::string& name, ordered_json data) {
    ordered_json next = values;
    // An existing value keeps the spelling of its name: writing "PATH" when "Path" is stored
    // updates "Path" and adds no second entry.
    auto it = FindValue(next, name);
    if (it != next.end()) {
        *it = std::move(data);
    } else {
        next[name] = std::move(data);
    }
    Save(file, next);
    values = std::move(next);
}

bool RegistryKey::ValueExists(const std::string& name) const {
    return FindValue(FImpl->values, name) != FImpl->values.end();
}

std::optional<std::string> RegistryKey::ReadString(const std::string& name) const {
    auto it = FindValue(FImpl->values, name);
    if (it == FImpl->values.end()) {
        return std::nullopt;
    }
    // Types are not converted: a value stored by WriteInteger makes this throw.
    if (!it->is_string()) {
        throw ERegistryError::InvalidType(name);
    }
    return it->get<std::string>();
}

void RegistryKey::WriteString(const std::string& name, const std::string& data) {
    FImpl->Set(name, data);
}

void RegistryKey::WriteInteger(const std::string& name, uint32_t data) {
    FImpl->Set(name, data);
}

bool RegistryKey::DeleteValue(const std::string& name) {
    ordered_json next = FImpl->values;
    // The search runs on the copy because the iterator passed to erase must belong to the same
    // object.
    auto it = FindValue(next, name);
    if (it == next.end()) {
        return false;
    }
    next.erase(it);
    Save(FImpl->file, next);
    FImpl->values = std::move(next);
    return true;
}

// Names come in stored order and as a separate list, so a caller can delete values while going
// through it.
std::vector<std::string> RegistryKey::ValueNames() const {
    std::vector<std::string> names;
    for (auto it = FImpl->values.begin(); it != FImpl->values.end(); ++it) {
        names.push_back(it.key());
    }
    return names;
}

} // namespace platform
