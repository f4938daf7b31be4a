#include "platform/SqlCmdLocations.h"

#include "platform/win32/WinText.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <system_error>
#include <utility>

namespace platform {

namespace {

// "<root>/<version>/bin" for every folder below root named by a version
// number, the highest version first.
std::vector<std::filesystem::path> VersionedBinFolders(const std::filesystem::path& root) {
    std::vector<std::pair<long, std::filesystem::path>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name;
        try {
            name = it->path().filename().string();
        } catch (const std::exception&) {
            continue; // a name outside the code page is no version number anyway
        }
        char* rest = nullptr;
        long version = std::strtol(name.c_str(), &rest, 10);
        if (name.empty() || rest == name.c_str() || version <= 0) {
            continue;
        }
        std::filesystem::path bin = it->path() / "bin";
        if (std::filesystem::is_directory(bin, ec)) {
            found.emplace_back(version, bin);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::filesystem::path> folders;
    for (const auto& entry : found) {
        folders.push_back(entry.second);
    }
    return folders;
}

} // namespace

std::vector<std::string> SqlCmdFixedCandidates() {
    return {
        "C:\\Program Files\\Microsoft SQL Server\\Client SDK\\ODBC\\180\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\Client SDK\\ODBC\\170\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\170\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\160\\Tools\\Binn\\SQLCMD.EXE",
        "C:\\Program Files\\Microsoft SQL Server\\150\\Tools\\Binn\\SQLCMD.EXE",
    };
}

std::string SqlCmdFileName() {
    return "sqlcmd.exe";
}

char PathListSeparator() {
    return ';';
}

std::string ExecutableFileName(const std::string& stem) {
    return stem + ".exe";
}

std::vector<std::string> PostgresBinFolders() {
    std::vector<std::string> folders;
    for (const auto& folder : VersionedBinFolders(L"C:\\Program Files\\PostgreSQL")) {
        folders.push_back(win::Narrow(folder.wstring()));
    }
    return folders;
}

} // namespace platform
