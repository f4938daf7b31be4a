#include "core/AppPaths.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/Guid.h"
#include "platform/SystemInfo.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr char kDelimiter = static_cast<char>(fs::path::preferred_separator);
constexpr int kMaxLevels = 5;
const char* const kProjectMainFile = "Kestrivo.cmake";

bool IsFolder(const fs::path& p) {
    std::error_code ec;
    return fs::is_directory(p, ec);
}

// Both delimiters name a folder step; the platform's own is written.
std::string WithPlatformDelimiters(std::string text) {
    for (char& c : text) {
        if (c == '/' || c == '\\') {
            c = kDelimiter;
        }
    }
    return text;
}

bool IsRooted(const std::string& text) {
    fs::path p = PathFromUtf8(text);
    return p.has_root_directory() || p.has_root_name();
}

// Creating and removing a file is the only reliable test: permission bits
// alone say nothing about ACLs, read-only mounts or virtualised folders.
bool CanWriteTo(const std::string& folder) {
    fs::path probe = PathFromUtf8(folder) / (".kestrivo-yazma-testi-" + platform::NewGuidString());
    {
        std::ofstream out(probe, std::ios::binary);
        if (!out) {
            return false;
        }
    }
    std::error_code ec;
    fs::remove(probe, ec);
    return true;
}

} // namespace

std::string NormalizeDirectory(const std::string& path) {
    fs::path p = PathFromUtf8(WithPlatformDelimiters(path));
    std::error_code ec;
    fs::path absolute = fs::absolute(p, ec);
    if (ec) {
        absolute = p;
    }
    std::string text = PathToUtf8(absolute.lexically_normal());
    while (text.size() > 1 && text.back() == kDelimiter && text[text.size() - 2] == kDelimiter) {
        text.pop_back();
    }
    if (text.empty() || text.back() != kDelimiter) {
        text += kDelimiter;
    }
    return text;
}

bool IsProjectRoot(const std::string& folder) {
    fs::path dir = PathFromUtf8(folder);
    std::error_code ec;
    return fs::is_regular_file(dir / kProjectMainFile, ec) || IsFolder(dir / "Source");
}

std::string ResolveAppBasePath(const std::string& executableFolder) {
    const std::string start = NormalizeDirectory(executableFolder);
    std::string current = start;
    std::string candidate;
    for (int level = 0; level < kMaxLevels; ++level) {
        fs::path dir = PathFromUtf8(current);
        if (candidate.empty() && (IsFolder(dir / "Config") || IsFolder(dir / "Resources"))) {
            candidate = current;
        }
        if (IsProjectRoot(current)) {
            return current;
        }
        std::string parent = NormalizeDirectory(current + "..");
        if (SameTextAscii(parent, current)) {
            break; // the root was reached
        }
        current = parent;
    }
    return candidate.empty() ? start : candidate;
}

std::string ResolveWritableBasePath(const std::string& executableFolder) {
    std::string base = ResolveAppBasePath(executableFolder);
    // A packaged copy must not scatter Config and Backups into /usr, even for root.
    if (!platform::IsPackageOwnedFolder(PathFromUtf8(base)) && CanWriteTo(base)) {
        return base;
    }
    return NormalizeDirectory(PathToUtf8(platform::UserDataFolder()));
}

std::string GetAppBasePath() {
    // The walk and the writable probe touch the disk; the answer cannot change
    // while the program runs, so it is worked out once.
    static const std::string base =
        ResolveWritableBasePath(PathToUtf8(platform::ExecutablePath().parent_path()));
    return base;
}

std::string JoinAppPath(const std::string& base, const std::string& relative) {
    if (!platform::IsValidPathText(base) || !platform::IsValidPathText(relative)) {
        throw EKestrivoError("Geçersiz yol karakteri: " + relative);
    }
    std::string rel = WithPlatformDelimiters(relative);
    if (base.empty()) {
        return rel;
    }
    if (rel.empty()) {
        return base;
    }
    if (IsRooted(rel)) {
        return rel;
    }
    if (base.back() == kDelimiter) {
        return base + rel;
    }
    return base + kDelimiter + rel;
}

std::string GetAppPath(const std::string& relative) {
    return JoinAppPath(GetAppBasePath(), relative);
}
