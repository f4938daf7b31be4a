// The installed PostgreSQL versions' program folders, the same on every system
// once the root is known.
#include "platform/SqlCmdLocations.h"

#include <algorithm>
#include <cstdlib>
#include <exception>
#include <system_error>
#include <utility>

namespace platform {

// Looks at each entry of the install root and takes the number its name starts with as the
// version, newest first in the result. A root that cannot be opened makes the iterator the end
// one, so the list comes back empty.
std::vector<std::string> PostgresBinFolders() {
    std::vector<std::pair<long, std::filesystem::path>> found;
    std::error_code ec;
    for (std::filesystem::directory_iterator it(PostgresInstallRoot(), ec), end; !ec && it != end;
         it.increment(ec)) {
        std::u8string name = it->path().filename().u8string();
        std::string text(name.begin(), name.end());
        char* rest = nullptr;
        long version = std::strtol(text.c_str(), &rest, 10);
        // "16" gives 16 and "9.6" gives 9; a name without a leading number leaves rest at its
        // start and is passed over, as is a number below 1.
        if (text.empty() || rest == text.c_str() || version <= 0) {
            continue;
        }
        std::filesystem::path bin = it->path() / "bin";
        if (std::filesystem::is_directory(bin, ec)) {
            found.emplace_back(version, bin);
        }
    }
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<std::string> folders;
    for (const auto& entry : found) {
        std::u8string utf8 = entry.second.u8string();
        folders.emplace_back(utf8.begin(), utf8.end());
    }
    return folders;
}

} // namespace platform
