#pragma once
// What the curl-based transports share: one easy handle with the program's
// defaults, the run's cancel, pause, progress and speed limit wired into it,
// and libcurl's error turned into the program's words.

#include "transfer/Transport.h"

#include <curl/curl.h>

#include <memory>
#include <string>

namespace transfer {

// libcurl set up once for the process (safe from any thread).
void EnsureCurl();

template <typename T, void (*Free)(T*)> struct TCurlFree {
    void operator()(T* p) const { Free(p); }
};
using TEasyPtr = std::unique_ptr<CURL, TCurlFree<CURL, curl_easy_cleanup>>;
using TSlistPtr = std::unique_ptr<curl_slist, TCurlFree<curl_slist, curl_slist_free_all>>;

// How long a connection may take, and how long a transfer may move nothing
// (not counting a pause) before it is given up as hung.
inline constexpr long kConnectTimeoutSeconds = 30;
inline constexpr long kStallSeconds = 60;

// A handle for one request with the control's cancel, pause, progress and
// limit (uploads and downloads alike) wired in. The control must outlive the
// handle's transfers; ABaseDone is added to every progress figure (a part's
// offset in its file).
class TCurlRequest {
public:
    explicit TCurlRequest(const TTransferControl& AControl, uint64_t ABaseDone = 0);
    ~TCurlRequest();
    TCurlRequest(const TCurlRequest&) = delete;
    TCurlRequest& operator=(const TCurlRequest&) = delete;

    CURL* Handle() const { return FEasy.get(); }
    // Runs the request. Throws TTransferCancelled when the control cancelled
    // it; otherwise returns libcurl's code (and ErrorText() explains it).
    CURLcode Perform();
    // libcurl's detail for the last Perform, or its code's text.
    std::string ErrorText(CURLcode ACode) const;
    long ResponseCode() const;

    // For the progress callback.
    struct TState;

private:
    TEasyPtr FEasy;
    std::unique_ptr<TState> FState;
};

} // namespace transfer
