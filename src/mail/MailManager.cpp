#include "mail/MailManager.h"

#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "core/SyncContext.h"
#include "logging/Logger.h"
#include "mail/MailText.h"
#include "platform/Guid.h"
#include "platform/SystemInfo.h"

#include <curl/curl.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

struct TMailManager::TShared {
    mutable std::mutex Lock;
    std::condition_variable Finished;
    TMailSettings Settings; // under Lock
    bool Closing = false;   // under Lock; set when the manager is freed
    int Running = 0;        // under Lock; worker threads not yet done
    std::atomic<bool> Abort{false};

    TMailSettings CopySettings() const {
        std::lock_guard<std::mutex> guard(Lock);
        return Settings;
    }
    bool IsClosing() const {
        std::lock_guard<std::mutex> guard(Lock);
        return Closing;
    }
};

namespace {

constexpr long TimeoutMilliseconds = 10000;
constexpr int AbortPollMilliseconds = 200;

void EnsureCurlInitialised() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

template <typename T, void (*Free)(T*)> struct TCurlFree {
    void operator()(T* p) const { Free(p); }
};
void FreeMulti(CURLM* multi) {
    curl_multi_cleanup(multi);
}
using TEasyPtr = std::unique_ptr<CURL, TCurlFree<CURL, curl_easy_cleanup>>;
using TMultiPtr = std::unique_ptr<CURLM, TCurlFree<CURLM, FreeMulti>>;
using TSlistPtr = std::unique_ptr<curl_slist, TCurlFree<curl_slist, curl_slist_free_all>>;
using TUrlPtr = std::unique_ptr<CURLU, TCurlFree<CURLU, curl_url_cleanup>>;

// What the dialogue showed that libcurl's own error text leaves out.
struct TTrace {
    std::string LastReply; // the server's last reply line
    bool AuthSent = false; // whether an AUTH command went out
};

int OnDebug(CURL*, curl_infotype type, char* data, size_t size, void* userp) {
    auto* trace = static_cast<TTrace*>(userp);
    std::string_view text(data, size);
    if (type == CURLINFO_HEADER_IN) {
        for (const std::string& line : SplitString(text, "\n")) {
            std::string trimmed = Trim(line);
            if (!trimmed.empty()) {
                trace->LastReply = trimmed;
            }
        }
    } else if (type == CURLINFO_HEADER_OUT) {
        // Only the command word is looked at: the lines after "AUTH LOGIN"
        // carry the credentials and are never kept.
        if (text.size() >= 5 && SameTextAscii(text.substr(0, 5), "AUTH ")) {
            trace->AuthSent = true;
        }
    }
    return 0;
}

struct TUpload {
    const std::string* Data;
    size_t Offset = 0;
};

size_t OnRead(char* buffer, size_t size, size_t count, void* userp) {
    auto* upload = static_cast<TUpload*>(userp);
    size_t n = std::min(size * count, upload->Data->size() - upload->Offset);
    std::memcpy(buffer, upload->Data->data() + upload->Offset, n);
    upload->Offset += n;
    return n;
}

int ReplyCode(const std::string& reply) {
    int32_t code = 0;
    if (reply.size() >= 3 && TryStrToInt(std::string_view(reply).substr(0, 3), code)) {
        return code;
    }
    return 0;
}

bool IsHostChar(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c >= 0x80;
}

// The host as it may stand in the URL: a name, an IPv4 address or an IPv6
// address (put in brackets). Anything else could change what the URL means.
std::string UrlHost(const std::string& host) {
    if (host.empty()) {
        throw EKestrivoError("SMTP sunucusu belirtilmemiş.");
    }
    std::string inner = host;
    if (inner.size() > 2 && inner.front() == '[' && inner.back() == ']') {
        inner = inner.substr(1, inner.size() - 2);
    }
    if (inner.find(':') != std::string::npos) {
        bool ok = true;
        for (unsigned char c : inner) {
            ok = ok && (std::isxdigit(c) || c == ':' || c == '.');
        }
        if (ok) {
            return "[" + inner + "]";
        }
    } else {
        bool ok = true;
        for (unsigned char c : host) {
            ok = ok && IsHostChar(c);
        }
        if (ok) {
            return host;
        }
    }
    throw EKestrivoError("Geçersiz SMTP sunucu adı: " + host);
}

struct TOutcome {
    CURLcode Code = CURLE_OK;
    std::string Error; // empty on success
    bool LoginNotOffered = false;
};

// One SMTP session: connect, optional TLS and login, send, close.
TOutcome Transfer(const TMailSettings& settings, bool authenticate, const std::string& to,
                  const std::string& message, const std::atomic<bool>& abort) {
    TEasyPtr easy(curl_easy_init());
    TMultiPtr multi(curl_multi_init());
    TUrlPtr url(curl_url());
    if (!easy || !multi || !url) {
        throw EKestrivoError("E-posta istemcisi oluşturulamadı.");
    }
    char errorBuffer[CURL_ERROR_SIZE] = {};
    TTrace trace;
    TUpload upload{&message};

    // Implicit TLS wins when both are set; STARTTLS is then not used.
    uint16_t port = static_cast<uint16_t>(settings.SMTPPort);
    curl_url_set(url.get(), CURLUPART_SCHEME, settings.UseSSL ? "smtps" : "smtp", 0);
    if (curl_url_set(url.get(), CURLUPART_HOST, UrlHost(settings.SMTPHost).c_str(), 0) != CURLUE_OK) {
        throw EKestrivoError("Geçersiz SMTP sunucu adı: " + settings.SMTPHost);
    }
    curl_url_set(url.get(), CURLUPART_PORT, std::to_string(port).c_str(), 0);

    std::string from = CleanAddress(settings.FromAddress);
    TSlistPtr recipients(curl_slist_append(nullptr, CleanAddress(to).c_str()));

    CURL* e = easy.get();
    curl_easy_setopt(e, CURLOPT_CURLU, url.get());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorBuffer);
    curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, OnDebug);
    curl_easy_setopt(e, CURLOPT_DEBUGDATA, &trace);
    curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, TimeoutMilliseconds);
    curl_easy_setopt(e, CURLOPT_SERVER_RESPONSE_TIMEOUT, TimeoutMilliseconds / 1000);
    // A server that stops taking the message counts like one that stops replying.
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(e, CURLOPT_LOW_SPEED_TIME, TimeoutMilliseconds / 1000);

    if (settings.UseSSL || settings.UseTLS) {
        if (!settings.UseSSL) {
            // STARTTLS or nothing: no command after the greeting and EHLO,
            // credentials included, goes out unencrypted.
            curl_easy_setopt(e, CURLOPT_USE_SSL, static_cast<long>(CURLUSESSL_ALL));
        }
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
        curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
        curl_easy_setopt(e, CURLOPT_SSLVERSION,
                         static_cast<long>(CURL_SSLVERSION_TLSv1) |
                             static_cast<long>(CURL_SSLVERSION_MAX_DEFAULT));
        if (!settings.CAFile.empty()) {
            curl_easy_setopt(e, CURLOPT_CAINFO, settings.CAFile.c_str());
        }
    }
    if (authenticate) {
        curl_easy_setopt(e, CURLOPT_USERNAME, settings.Username.c_str());
        curl_easy_setopt(e, CURLOPT_PASSWORD, settings.Password.c_str());
        curl_easy_setopt(e, CURLOPT_LOGIN_OPTIONS, "AUTH=LOGIN");
    }
    curl_easy_setopt(e, CURLOPT_MAIL_FROM, from.c_str());
    curl_easy_setopt(e, CURLOPT_MAIL_RCPT, recipients.get());
    curl_easy_setopt(e, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(e, CURLOPT_READFUNCTION, OnRead);
    curl_easy_setopt(e, CURLOPT_READDATA, &upload);
    curl_easy_setopt(e, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));

    // The multi interface lets the transfer notice an abort in every phase,
    // the wait for a silent server's greeting included. Taking the handle out
    // of the multi stack is libcurl's documented way to stop a transfer at
    // once; the connection is dropped without waiting for a QUIT reply.
    curl_multi_add_handle(multi.get(), e);
    TOutcome outcome;
    while (true) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            curl_multi_remove_handle(multi.get(), e);
            throw EKestrivoError(curl_multi_strerror(mc));
        }
        if (running == 0) {
            break;
        }
        if (abort.load()) {
            curl_multi_remove_handle(multi.get(), e);
            outcome.Code = CURLE_ABORTED_BY_CALLBACK;
            outcome.Error = curl_easy_strerror(outcome.Code);
            return outcome;
        }
        curl_multi_poll(multi.get(), nullptr, 0, AbortPollMilliseconds, nullptr);
    }
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
        if (msg->msg == CURLMSG_DONE && msg->easy_handle == e) {
            outcome.Code = msg->data.result;
        }
    }
    curl_multi_remove_handle(multi.get(), e);

    if (outcome.Code != CURLE_OK) {
        outcome.Error = errorBuffer[0] != '\0' ? std::string(errorBuffer) : curl_easy_strerror(outcome.Code);
        // libcurl names a refused command but not always the server's words
        // (a refused login leaves its error text empty): add the reply.
        if (ReplyCode(trace.LastReply) >= 400 && outcome.Error.find(trace.LastReply) == std::string::npos) {
            outcome.Error += " (" + trace.LastReply + ")";
        }
        outcome.LoginNotOffered = outcome.Code == CURLE_LOGIN_DENIED && !trace.AuthSent;
    }
    return outcome;
}

std::string NewMessage(const TMailSettings& settings, const std::string& to, const std::string& subject,
                       const std::string& body, const std::vector<TMailAttachment>& attachments) {
    std::string guid = platform::NewGuidString(); // "{XXXXXXXX-...}"
    std::string hex;
    for (char c : guid) {
        if (std::isxdigit(static_cast<unsigned char>(c))) {
            hex += c;
        }
    }
    std::string domain = "kestrivo.local";
    size_t at = settings.FromAddress.rfind('@');
    if (at != std::string::npos && at + 1 < settings.FromAddress.size()) {
        domain = CleanAddress(settings.FromAddress.substr(at + 1));
    }
    TMimeMessage message;
    message.FromAddress = settings.FromAddress;
    message.FromName = settings.FromName;
    message.To = to;
    message.Subject = subject;
    message.HtmlBody = body;
    auto seconds =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch());
    message.Date = Rfc5322DateUtc(seconds.count());
    message.MessageID = AsciiLowerCase(hex) + "@" + domain;
    message.Boundary = "=_Kestrivo_" + hex;
    message.Attachments = attachments;
    return BuildMimeMessage(message);
}

// Logs unless the manager is being freed (the logger may go next).
void LogUnlessClosing(const TMailManager::TShared& shared, TLogLevel level, const std::string& text) {
    if (shared.IsClosing()) {
        return;
    }
    if (level == llError) {
        LogError(MailLogCategory, text);
    } else {
        LogInfo(MailLogCategory, text);
    }
}

// AEvenDisabled: a test of the settings, which must work before mail is
// switched on. AReason, when given, receives why the send failed.
bool Send(const TMailManager::TShared& shared, const std::string& to, const std::string& subject,
          const std::string& body, bool AEvenDisabled = false, std::string* AReason = nullptr,
          const std::vector<TMailAttachment>& attachments = {}) {
    TMailSettings settings = shared.CopySettings(); // this send's own copy
    if (!settings.Enabled && !AEvenDisabled) {
        return false;
    }
    std::string error;
    try {
        std::string message = NewMessage(settings, to, subject, body, attachments);
        bool authenticate = !settings.Username.empty();
        TOutcome outcome = Transfer(settings, authenticate, to, message, shared.Abort);
        if (authenticate && outcome.LoginNotOffered && !shared.Abort.load()) {
            // The server offers no LOGIN: the message goes without a login,
            // and the server decides whether it takes it.
            outcome = Transfer(settings, false, to, message, shared.Abort);
        }
        if (outcome.Code == CURLE_OK) {
            LogUnlessClosing(shared, llInfo, MailSentPrefix + CleanAddress(to));
            return true;
        }
        error = outcome.Error;
    } catch (const std::exception& ex) {
        error = ex.what();
    } catch (...) {
        error = "Bilinmeyen hata";
    }
    LogUnlessClosing(shared, llError, MailErrorPrefix + MapMailError(error));
    if (AReason != nullptr) {
        *AReason = MapMailError(error);
    }
    return false;
}

} // namespace

TMailManager::TMailManager(const TMailSettings& ASettings) : FShared(std::make_shared<TShared>()) {
    EnsureCurlInitialised();
    FShared->Settings = ASettings;
}

TMailManager::~TMailManager() {
    std::unique_lock<std::mutex> lock(FShared->Lock);
    FShared->Closing = true;
    FShared->Abort = true;
    // Aborted transfers end within a poll interval; the bound only guards
    // against a log listener that blocks.
    FShared->Finished.wait_for(lock, std::chrono::seconds(5), [this] { return FShared->Running == 0; });
}

void TMailManager::UpdateSettings(const TMailSettings& ASettings) {
    std::lock_guard<std::mutex> guard(FShared->Lock);
    FShared->Settings = ASettings;
}

TMailSettings TMailManager::Settings() const {
    return FShared->CopySettings();
}

bool TMailManager::SendEmailSync(const std::string& ATo, const std::string& ASubject,
                                 const std::string& ABody) {
    return Send(*FShared, ATo, ASubject, ABody);
}

void TMailManager::SendEmailAsync(const std::string& ATo, const std::string& ASubject,
                                  const std::string& ABody, TMailSendCallback ACallback,
                                  std::vector<TMailAttachment> AAttachments) {
    TMailResultCallback callback;
    if (ACallback) {
        callback = [ACallback](bool ASuccess, const std::string&) { ACallback(ASuccess); };
    }
    SendAsync(ATo, ASubject, ABody, false, std::move(callback), std::move(AAttachments));
}

void TMailManager::SendTestEmailAsync(const std::string& ATo, const std::string& ASubject,
                                      const std::string& ABody, TMailResultCallback ACallback) {
    SendAsync(ATo, ASubject, ABody, true, std::move(ACallback));
}

void TMailManager::SendAsync(const std::string& ATo, const std::string& ASubject, const std::string& ABody,
                             bool AEvenDisabled, TMailResultCallback ACallback,
                             std::vector<TMailAttachment> AAttachments) {
    std::shared_ptr<TShared> shared = FShared;
    auto deliver = [shared](const TMailResultCallback& callback, bool success, const std::string& reason) {
        ISyncContext* context = GetMainSyncContext();
        if (!callback || context == nullptr || shared->IsClosing()) {
            return;
        }
        // Checked again on the user-interface thread, which is where the
        // manager is freed: a callback never runs after that.
        context->Queue([shared, callback, success, reason] {
            if (!shared->IsClosing()) {
                callback(success, reason);
            }
        });
    };
    {
        std::lock_guard<std::mutex> guard(shared->Lock);
        ++shared->Running;
    }
    auto finish = [shared] {
        std::lock_guard<std::mutex> guard(shared->Lock);
        --shared->Running;
        shared->Finished.notify_all();
    };
    try {
        std::thread([shared, ATo, ASubject, ABody, AEvenDisabled, ACallback, deliver, finish,
                     attachments = std::move(AAttachments)] {
            std::string reason;
            bool success = Send(*shared, ATo, ASubject, ABody, AEvenDisabled, &reason, attachments);
            deliver(ACallback, success, reason);
            finish();
        }).detach();
    } catch (const std::system_error& ex) {
        finish();
        LogUnlessClosing(*shared, llError, MailErrorPrefix + MapMailError(ex.what()));
        deliver(ACallback, false, MapMailError(ex.what()));
    }
}

namespace {

// The notification of a run: recipient, subject and body.
struct TNotification {
    std::string To;
    std::string Subject;
    std::string Body;
};

TNotification BackupNotification(const TMailSettings& ASettings, const std::string& ATaskName,
                                 const TBackupResult& AResult, const std::string& ADatabaseServer) {
    TNotificationContext context{platform::ComputerName(), Now(), UserFormatSettings(), ADatabaseServer};
    return {ASettings.ToAddress, BackupNotificationSubject(ATaskName, AResult.Success),
            BackupNotificationBody(ATaskName, AResult, context)};
}

} // namespace

void TMailManager::SendBackupNotification(const std::string& ATaskName, const TBackupResult& AResult,
                                          const std::string& ADatabaseServer) {
    TMailSettings settings = Settings();
    if (!settings.Enabled) {
        return;
    }
    TNotification mail = BackupNotification(settings, ATaskName, AResult, ADatabaseServer);
    SendEmailAsync(mail.To, mail.Subject, mail.Body);
}

bool TMailManager::SendBackupNotificationSync(const std::string& ATaskName, const TBackupResult& AResult,
                                              const std::string& ADatabaseServer) {
    TMailSettings settings = Settings();
    if (!settings.Enabled) {
        return false;
    }
    TNotification mail = BackupNotification(settings, ATaskName, AResult, ADatabaseServer);
    return SendEmailSync(mail.To, mail.Subject, mail.Body);
}
