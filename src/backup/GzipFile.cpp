// gzip through zlib's stream functions over the standard file streams: they
// open a std::filesystem path, so a Turkish file name reaches the system
// whole on every platform (zlib's own gzopen takes a narrow name).
#include "backup/GzipFile.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "platform/Sha256.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>
#include <zlib.h>

namespace {

const char* const SWriteFailed = "Sıkıştırılmış yedek dosyası yazılamadı: %s";
const char* const SBadGzip = "Sıkıştırılmış yedek dosyası doğrulanamadı: %s";
const size_t kBufferSize = 256 * 1024;
const int kGzipWindow = 15 + 16; // the largest window, with the gzip header and trailer

// The system's reason for the last failed file operation.
std::string SystemReason() {
    return errno != 0 ? std::strerror(errno) : "G/Ç hatası";
}

[[noreturn]] void FailWrite(const std::string& AReason) {
    throw EKestrivoError(StringReplaceAll(SWriteFailed, "%s", AReason));
}

[[noreturn]] void FailCheck(const std::string& AReason) {
    throw EKestrivoError(StringReplaceAll(SBadGzip, "%s", AReason));
}

} // namespace

struct TGzipWriter::TState {
    std::ofstream Out;
    z_stream Stream{};
    bool Deflating = false;
    std::vector<unsigned char> Buffer = std::vector<unsigned char>(kBufferSize);

    // Compresses the input with AFlush and writes what comes out.
    void Deflate(const char* AData, size_t ASize, int AFlush) {
        Stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(AData));
        Stream.avail_in = static_cast<uInt>(ASize);
        int rc = Z_OK;
        do {
            Stream.next_out = Buffer.data();
            Stream.avail_out = static_cast<uInt>(Buffer.size());
            rc = deflate(&Stream, AFlush);
            if (rc == Z_STREAM_ERROR) {
                FailWrite("zlib");
            }
            size_t produced = Buffer.size() - Stream.avail_out;
            if (produced > 0) {
                errno = 0;
                Out.write(reinterpret_cast<const char*>(Buffer.data()),
                          static_cast<std::streamsize>(produced));
                if (!Out) {
                    FailWrite(SystemReason());
                }
            }
        } while (Stream.avail_out == 0 || (AFlush == Z_FINISH && rc != Z_STREAM_END));
    }
};

TGzipWriter::TGzipWriter(const std::string& AFile) : FState(std::make_unique<TState>()) {
    errno = 0;
    FState->Out.open(PathFromUtf8(AFile), std::ios::binary | std::ios::trunc);
    if (!FState->Out) {
        FailWrite(SystemReason());
    }
    if (deflateInit2(&FState->Stream, 6, Z_DEFLATED, kGzipWindow, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
        FailWrite("zlib");
    }
    FState->Deflating = true;
}

TGzipWriter::~TGzipWriter() {
    if (FState->Deflating) {
        deflateEnd(&FState->Stream);
    }
}

void TGzipWriter::Write(const char* AData, size_t ASize) {
    while (ASize > 0) {
        size_t chunk = ASize > (1u << 30) ? (1u << 30) : ASize;
        FState->Deflate(AData, chunk, Z_NO_FLUSH);
        AData += chunk;
        ASize -= chunk;
    }
}

void TGzipWriter::Close() {
    FState->Deflate(nullptr, 0, Z_FINISH);
    deflateEnd(&FState->Stream);
    FState->Deflating = false;
    errno = 0;
    FState->Out.close();
    if (!FState->Out) {
        FailWrite(SystemReason());
    }
}

std::string VerifyGzipFile(const std::string& AFile) {
    return ReadGzipFile(AFile, {});
}

std::string ReadGzipFile(const std::string& AFile, const std::function<void(const char*, size_t)>& APlain) {
    errno = 0;
    std::ifstream in(PathFromUtf8(AFile), std::ios::binary);
    if (!in) {
        FailCheck(SystemReason());
    }
    z_stream stream{};
    if (inflateInit2(&stream, kGzipWindow) != Z_OK) {
        FailCheck("zlib");
    }
    std::vector<char> input(kBufferSize);
    std::vector<unsigned char> output(kBufferSize);
    platform::Sha256Stream digest;
    bool ended = false; // the last member read so far ended with an intact trailer
    std::string error;
    try {
        while (error.empty()) {
            in.read(input.data(), static_cast<std::streamsize>(input.size()));
            std::streamsize got = in.gcount();
            if (got <= 0) {
                break;
            }
            digest.Add(std::string_view(input.data(), static_cast<size_t>(got)));
            stream.next_in = reinterpret_cast<Bytef*>(input.data());
            stream.avail_in = static_cast<uInt>(got);
            // Until the input is used up and zlib holds no more output: a
            // block of highly compressible data gives more than one buffer.
            for (;;) {
                if (ended) {
                    if (stream.avail_in == 0) {
                        break;
                    }
                    inflateReset(&stream); // another member follows, as gzip allows
                    ended = false;
                }
                stream.next_out = output.data();
                stream.avail_out = static_cast<uInt>(output.size());
                int rc = inflate(&stream, Z_NO_FLUSH);
                if ((rc == Z_OK || rc == Z_STREAM_END) && APlain && stream.avail_out < output.size()) {
                    APlain(reinterpret_cast<const char*>(output.data()), output.size() - stream.avail_out);
                }
                if (rc == Z_STREAM_END) {
                    ended = true;
                } else if (rc == Z_BUF_ERROR) {
                    break; // nothing more without further input
                } else if (rc != Z_OK) {
                    // zlib's own words name the fault: a header that is no gzip, a wrong check value, ...
                    error = rc == Z_DATA_ERROR && stream.msg != nullptr ? stream.msg : "zlib";
                    break;
                }
                if (!ended && stream.avail_in == 0 && stream.avail_out != 0) {
                    break;
                }
            }
        }
    } catch (...) {
        inflateEnd(&stream); // a sink that gave up
        throw;
    }
    inflateEnd(&stream);
    if (error.empty() && in.bad()) {
        error = SystemReason();
    }
    if (error.empty() && !ended) {
        error = "dosya eksik";
    }
    if (!error.empty()) {
        FailCheck(error);
    }
    return platform::Sha256Hex(digest.Finish());
}
