// A build without zlib: compressed backups are refused instead of written badly.
#include "backup/GzipFile.h"

#include "core/KestrivoError.h"

namespace {
const char* const SNoGzip = "Bu sürüm sıkıştırılmış yedek yazamıyor (zlib yok); sıkıştırmayı kapatın.";
}

bool GzipAvailable() {
    return false;
}

struct TGzipWriter::TState {};

TGzipWriter::TGzipWriter(const std::string&) : FState(std::make_unique<TState>()) {
    throw EKestrivoError(SNoGzip);
}
TGzipWriter::~TGzipWriter() = default;
void TGzipWriter::Write(const char*, size_t) {}
void TGzipWriter::Close() {}

void VerifyGzipFile(const std::string&) {
    throw EKestrivoError(SNoGzip);
}
