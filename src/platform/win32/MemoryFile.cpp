#include "platform/MemoryFile.h"

#include <stdexcept>

namespace platform {

bool TMemoryFile::Supported() {
    return false;
}

TMemoryFile::TMemoryFile(std::string_view) {
    // A file that a child opens by name always has a place on a disk here.
    throw std::runtime_error("Bellek dosyası bu sistemde yok");
}

TMemoryFile::~TMemoryFile() = default;

} // namespace platform
