#pragma once
// S3-compatible object storage (AWS S3, MinIO, Ceph RGW, B2, Wasabi, R2).
// Requests are signed with SigV4 by libcurl; the access key and the secret go
// to libcurl alone, never into a URL, a log line or an error text. A file up
// to one part's size goes in one PUT; a larger one as a multipart upload,
// streamed part by part from the file, so memory stays small at any size.

#include "transfer/Transport.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <string>

// Settings a caller rarely changes; the tests make them small.
struct TS3Options {
    // Bytes of a part; 0 chooses them from the file's size (S3PartSize).
    uint64_t PartSize = 0;
    // Parts on the way at once.
    int Parallel = 4;
    // Tries of a request that failed on the way (connection lost, the
    // server busy or failing); the pause between them doubles from RetryPause.
    int Tries = 3;
    std::chrono::milliseconds RetryPause{1000};
    // 0: the curl helper's defaults (kConnectTimeoutSeconds, kStallSeconds).
    long ConnectTimeoutSeconds = 0;
    long StallSeconds = 0;
    // Keys per page of a listing; 0: the server's own (1,000 on S3).
    int ListPageSize = 0;
    // Where multipart uploads that could not be aborted are written down, so
    // the next Put or Test to the same bucket aborts them; empty: the base
    // folder's Config/Temp.
    std::filesystem::path StateFolder;
};

// The part size for a file of the size: whole MiB, at least 8 MiB, and large
// enough that the file needs no more than 10,000 parts (S3's limit).
uint64_t S3PartSize(uint64_t AFileSize);

class TS3Transport : public TDestinationTransport {
public:
    explicit TS3Transport(const TDestination& ADestination);
    TS3Transport(const TDestination& ADestination, const TS3Options& AOptions);

    void Put(const std::filesystem::path& ALocalFile, const std::string& AKey,
             const TTransferControl& AControl) override;
    void Get(const std::string& AKey, const std::filesystem::path& ALocalFile,
             const TTransferControl& AControl) override;
    std::vector<TRemoteObject> List(const std::string& AKeyPrefix) override;
    void Remove(const std::string& AKey) override;
    void Test() override;
    std::string Location(const std::string& AKey) const override;

    struct TRequest;
    struct TReply;

private:
    std::string ObjectKey(const std::string& AKey) const;
    std::string Url(const std::string& AObjectKey, const std::string& AQuery) const;
    TReply Send(const TRequest& ARequest) const;
    TReply SendOnce(const TRequest& ARequest) const;
    // The reply's failure in the program's words (never the secret).
    std::string Problem(const TReply& AReply) const;
    [[noreturn]] void Fail(const std::string& AWhat, const std::string& AReason) const;

    void PutSingle(const std::filesystem::path& AFile, uint64_t ASize, const std::string& AObjectKey,
                   const TTransferControl& AControl);
    void PutMultipart(const std::filesystem::path& AFile, uint64_t ASize, uint64_t APartSize,
                      const std::string& AObjectKey, const TTransferControl& AControl);
    // Sends the parts, a few at once; their ETags in part order.
    std::vector<std::string> UploadParts(const std::filesystem::path& AFile, uint64_t ASize,
                                         uint64_t APartSize, const std::string& AObjectKey,
                                         const std::string& AUploadId,
                                         const TTransferControl& AControl) const;
    // Whether the upload is gone (aborted, or unknown to the server).
    bool AbortUpload(const std::string& AObjectKey, const std::string& AUploadId, int ATries) const;

    // Uploads whose abort did not reach the server.
    std::filesystem::path OpenUploadsFile() const;
    void RecordOpenUpload(const std::string& AObjectKey, const std::string& AUploadId) const;
    void AbortRecordedUploads() const;

    TDestination FDestination;
    TS3Options FOptions;
};
