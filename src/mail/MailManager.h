#pragma once
// Sends the program's HTML mail through an SMTP server (libcurl over
// OpenSSL): a blocking send, a send on a worker thread whose result comes
// back on the user-interface thread, and the backup notification.

#include "core/CommonTypes.h"
#include "mail/MailText.h" // TMailAttachment

#include <functional>
#include <memory>
#include <string>
#include <vector>

// The general setting ("general_settings" in config.json) that holds the
// optional CA file for a mail server with a private certificate authority;
// whoever fills TMailSettings from the stored settings copies it into CAFile.
inline constexpr const char* MailCAFileSettingKey = "MailCAFile";

using TMailSendCallback = std::function<void(bool)>;
// The outcome and, after a failure, its reason as the log gives it.
using TMailResultCallback = std::function<void(bool ASuccess, const std::string& AReason)>;

class TMailManager {
public:
    explicit TMailManager(const TMailSettings& ASettings);
    // Running asynchronous sends are abandoned: their connections close
    // within about a second, and neither their log lines nor their callbacks
    // follow. Returns once no send touches anything but its own data.
    ~TMailManager();

    TMailManager(const TMailManager&) = delete;
    TMailManager& operator=(const TMailManager&) = delete;

    // Replaces the settings used by every send that starts afterwards.
    void UpdateSettings(const TMailSettings& ASettings);
    TMailSettings Settings() const;

    // Blocking send; true only when the server accepted the message. Errors
    // are logged (category "Mail"), never raised. Disabled settings: false at
    // once, without a connection or a log line.
    bool SendEmailSync(const std::string& ATo, const std::string& ASubject, const std::string& ABody);

    // Sends on a worker thread and returns at once. The callback, if any, is
    // queued to the main sync context (GetMainSyncContext) with the outcome;
    // without a context it is not called. Not called once the manager is freed.
    // AAttachments go with the message as files.
    void SendEmailAsync(const std::string& ATo, const std::string& ASubject, const std::string& ABody,
                        TMailSendCallback ACallback = nullptr,
                        std::vector<TMailAttachment> AAttachments = {});

    // As SendEmailAsync, also while mail is disabled (a test of the settings
    // before they are switched on); the callback gets the failure's reason.
    void SendTestEmailAsync(const std::string& ATo, const std::string& ASubject, const std::string& ABody,
                            TMailResultCallback ACallback);

    // Mails the outcome of a backup run to the settings' recipient,
    // asynchronously; nothing at all while mail is disabled. ADatabaseServer:
    // the task's server line (DatabaseServerText), or empty for none.
    void SendBackupNotification(const std::string& ATaskName, const TBackupResult& AResult,
                                const std::string& ADatabaseServer = std::string());
    // The same mail, sent before returning (a program about to exit); true
    // only when the server accepted it, false at once while mail is disabled.
    bool SendBackupNotificationSync(const std::string& ATaskName, const TBackupResult& AResult,
                                    const std::string& ADatabaseServer = std::string());

    struct TShared; // state the worker threads share with the manager

private:
    void SendAsync(const std::string& ATo, const std::string& ASubject, const std::string& ABody,
                   bool AEvenDisabled, TMailResultCallback ACallback,
                   std::vector<TMailAttachment> AAttachments = {});

    std::shared_ptr<TShared> FShared;
};

// The one mail manager of the process, created by the main window; nullptr
// before that and after it is freed.
inline TMailManager* GlobalMailManager = nullptr;
