/*
 * Runs one HTTP request per curl easy handle while obeying a caller's control. The constructor
 * applies timeouts and the speed limit and gives curl pointers into the heap-held state. During
 * Perform, curl keeps calling the progress callback, which waits out a pause, notes a cancel and
 * reports bytes. Perform then turns the noted cancel into an exception, and ErrorText reads the
 * buffer that curl filled.
 */
#include "transfer/CurlTransfer.h"

#include <chrono>
#include <mutex>
#include <thread>

namespace transfer {

void EnsureCurl() {
    static std::once_flag once;
    // Threads that arrive during the first call wait until it has finished, so no handle is
    // created before the global setup is done.
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TCurlRequest::TState {
    const TTransferControl* Control = nullptr;
    uint64_t BaseDone = 0;
    bool Cancelled = false;
    char Error[CURL_ERROR_SIZE] = {};
};

namespace {

int OnProgress(void* AUser, curl_off_t, curl_off_t ADownloaded, curl_off_t, curl_off_t AUploaded) {
    auto* state = static_cast<TCurlRequest::TState*>(AUser);
    const TTransferControl& control = *state->Control;
    // A pause holds the transfer here; the stall timer is curl's own low-speed
    // check, so a long pause may end the transfer as hung once it resumes.
    while (control.Paused && control.Paused()) {
        if (control.Cancelled && control.Cancelled()) {
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (control.Cancelled && control.Cancelled()) {
        // The nonzero return makes curl give up with an abort code; this flag is what lets Perform
        // report it as a cancel.
        state->Cancelled = true;
        return 1;
    }
    if (control.Progress) {
        // The idle direction stays near zero, so the larger count is the payload. With BaseDone
        // 8388608 and 1000 bytes sent, 8389608 is reported.
        control.Progress(state->BaseDone +
                         static_cast<uint64_t>(AUploaded > ADownloaded ? AUploaded : ADownloaded));
    }
    return 0;
}

} // namespace

TCurlRequest::TCurlRequest(const TTransferControl& AControl, uint64_t ABaseDone)
    : FState(std::make_unique<TState>()) {
    EnsureCurl();
    FEasy.reset(curl_easy_init());
    if (!FEasy) {
        throw TTransferError("Bağlantı hazırlanamadı (libcurl).");
    }
    FState->Control = &AControl;
    FState->BaseDone = ABaseDone;
    CURL* curl = FEasy.get();
    // Keeps curl from using signals for its timeouts, which matters because requests run on
    // several threads.
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, FState->Error);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, kConnectTimeoutSeconds);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, kStallSeconds);
    // curl calls the progress function only while this option is off, so pause and cancel depend
    // on it.
    curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(curl, CURLOPT_XFERINFODATA, FState.get());
    if (AControl.BytesPerSecond > 0) {
        const auto limit = static_cast<curl_off_t>(AControl.BytesPerSecond);
        curl_easy_setopt(curl, CURLOPT_MAX_SEND_SPEED_LARGE, limit);
        curl_easy_setopt(curl, CURLOPT_MAX_RECV_SPEED_LARGE, limit);
    }
}

TCurlRequest::~TCurlRequest() = default;

CURLcode TCurlRequest::Perform() {
    // ErrorText takes an empty buffer to mean that curl gave no detail, so text from an earlier
    // run must not stay.
    FState->Error[0] = '\0';
    const CURLcode code = curl_easy_perform(FEasy.get());
    if (FState->Cancelled) {
        throw TTransferCancelled();
    }
    return code;
}

std::string TCurlRequest::ErrorText(CURLcode ACode) const {
    return FState->Error[0] != '\0' ? std::string(FState->Error) : std::string(curl_easy_strerror(ACode));
}

long TCurlRequest::ResponseCode() const {
    long code = 0;
    curl_easy_getinfo(FEasy.get(), CURLINFO_RESPONSE_CODE, &code);
    return code;
}

} // namespace transfer
