/*
 * Writes backups as gzip through zlib and checks a finished file by reading it back. The
 * constructor opens the file, Write compresses into it and Close flushes the rest and reports
 * failure, all through the one handle in TState. A failed open, write, close or check becomes an
 * EKestrivoError with the reason in place of %s.
 */
#include "backup/GzipFile.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace {

const char* const SWriteFailed = "Sıkıştırılmış yedek dosyası yazılamadı: %s";
const char* const SBadGzip = "Sıkıştırılmış yedek dosyası doğrulanamadı: %s";

std::string Reason(gzFile AFile) {
    int code = Z_OK;
    const char* text = AFile != nullptr ? gzerror(AFile, &code) : nullptr;
    // errno speaks for Z_ERRNO and also when zlib has no text; Write zeroes it first so that an
    // older error is not reported.
    if (code == Z_ERRNO || text == nullptr || *text == '\0') {
        return std::strerror(errno);
    }
    return text;
}

} // namespace

bool GzipAvailable() {
    return true;
}

struct TGzipWriter::TState {
    gzFile File = nullptr;
};

TGzipWriter::TGzipWriter(const std::string& AFile) : FState(std::make_unique<TState>()) {
    // PathFromUtf8 gives the system's own form of the name.
    FState->File = gzopen(PathFromUtf8(AFile).string().c_str(), "wb6");
    if (FState->File == nullptr) {
        throw EKestrivoError(StringReplaceAll(SWriteFailed, "%s", std::strerror(errno)));
    }
    gzbuffer(FState->File, 256 * 1024);
}

TGzipWriter::~TGzipWriter() {
    if (FState->File != nullptr) {
        // Reached when Close was not called; the result is dropped, as a destructor must not
        // throw.
        gzclose(FState->File);
    }
}

void TGzipWriter::Write(const char* AData, size_t ASize) {
    while (ASize > 0) {
        // gzwrite returns its count as int, so a piece stops at 1 GiB: 2.5 GiB goes out as 1, 1
        // and 0.5.
        unsigned chunk = ASize > (1u << 30) ? (1u << 30) : static_cast<unsigned>(ASize);
        errno = 0;
        if (gzwrite(FState->File, AData, chunk) != static_cast<int>(chunk)) {
            throw EKestrivoError(StringReplaceAll(SWriteFailed, "%s", Reason(FState->File)));
        }
        AData += chunk;
        ASize -= chunk;
    }
}

void TGzipWriter::Close() {
    gzFile file = FState->File;
    // Cleared before gzclose, or the destructor would close the freed handle again after the throw
    // below.
    FState->File = nullptr;
    errno = 0;
    int rc = gzclose(file);
    if (rc != Z_OK) {
        throw EKestrivoError(
            StringReplaceAll(SWriteFailed, "%s", rc == Z_ERRNO ? std::strerror(errno) : "zlib"));
    }
}

void VerifyGzipFile(const std::string& AFile) {
    gzFile file = gzopen(PathFromUtf8(AFile).string().c_str(), "rb");
    if (file == nullptr) {
        throw EKestrivoError(StringReplaceAll(SBadGzip, "%s", std::strerror(errno)));
    }
    // gzdirect: a file that is not gzip at all would be read as plain bytes.
    std::vector<char> buffer(256 * 1024);
    int got = 0;
    while ((got = gzread(file, buffer.data(), static_cast<unsigned>(buffer.size()))) > 0) {
    }
    // Reason and gzdirect need the open handle, so both come before gzclose, which can still
    // report a stream cut short when got is 0.
    std::string reason = got < 0 ? Reason(file) : std::string();
    bool plain = gzdirect(file) != 0;
    int rc = gzclose(file);
    if (got < 0 || plain || rc != Z_OK) {
        throw EKestrivoError(StringReplaceAll(SBadGzip, "%s",
                                              got < 0 ? reason
                                              : plain ? "gzip değil"
                                                      : "CRC"));
    }
}
