#pragma once
// gzip files for the backups: written as a stream, read back in full so that
// zlib checks the CRC and length of every member.

#include <functional>
#include <memory>
#include <string>

class TGzipWriter {
public:
    // Creates (replaces) the file; raises EKestrivoError when it cannot.
    explicit TGzipWriter(const std::string& AFile);
    ~TGzipWriter();
    TGzipWriter(const TGzipWriter&) = delete;
    TGzipWriter& operator=(const TGzipWriter&) = delete;
    // Raise EKestrivoError with the file system's reason (a full disk, ...).
    void Write(const char* AData, size_t ASize);
    void Close();

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// Reads the whole file through zlib; raises EKestrivoError when it is no
// intact gzip file. Returns the SHA-256 of the file's bytes (64 lower-case
// hexadecimal digits), taken on the same read, so the journal needs no
// second one.
std::string VerifyGzipFile(const std::string& AFile);

// The same read, handing each piece of the plain content to APlain as it
// comes (a sink that raises ends the read); the pieces of a damaged file's
// beginning may have gone out before the fault is found.
std::string ReadGzipFile(const std::string& AFile, const std::function<void(const char*, size_t)>& APlain);
