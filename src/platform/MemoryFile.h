#pragma once
// A private file that lives in memory only, for a secret a child program
// must read from a named file (an option file holding a password): nothing of
// it reaches a disk, and nothing is left behind however the program ends,
// kill -9 included. Readable by this program's user alone.

#include <string>
#include <string_view>

namespace platform {

class TMemoryFile {
public:
    // Whether this system has such files (Linux); where it has not
    // (Windows), the caller keeps a private file of its own instead.
    static bool Supported();

    // A file holding the bytes. Throws std::runtime_error with the system's
    // reason, and always where the system has none.
    explicit TMemoryFile(std::string_view bytes);
    ~TMemoryFile();
    TMemoryFile(const TMemoryFile&) = delete;
    TMemoryFile& operator=(const TMemoryFile&) = delete;

    // The name a child of this process opens the file by, while this object lives.
    const std::string& Path() const { return FPath; }

private:
    int FHandle = -1;
    std::string FPath;
};

} // namespace platform
