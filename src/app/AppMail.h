#pragma once
// The notification mail as far as this build carries it. The Linux build has
// the SMTP transport (src/mail); the Windows cross build has none yet, and
// there these calls say so instead of failing. CMake compiles one of
// app/mail/AppMail.cpp and app/nomail/AppMail.cpp.

#include "core/CommonTypes.h"

#include <memory>
#include <string>

class TConfigManager;

// True when this build can send mail.
bool MailTransportAvailable();

// The mail settings as stored: the "mail_settings" record plus the general
// setting that names an extra certificate authority file.
TMailSettings StoredMailSettings(const TConfigManager& AConfig);

// Creates GlobalMailManager with the settings. It lives as long as the
// returned handle, which clears GlobalMailManager when it goes; an empty
// handle when this build has no mail transport.
std::shared_ptr<void> CreateGlobalMailManager(const TMailSettings& ASettings);

// Gives the live GlobalMailManager new settings; nothing without one.
void UpdateGlobalMailSettings(const TMailSettings& ASettings);

enum class TMailNotice {
    mnNotSent,     // mail is disabled, or no mail manager exists
    mnQueued,      // handed to a worker; its log line tells the outcome
    mnSent,        // the server accepted the message
    mnFailed,      // the send failed; the log line has the reason
    mnUnavailable, // mail is enabled but this build has no mail transport
};

// Mails the outcome of a run through GlobalMailManager, with the manager's own
// settings; with AWait the send is over before this returns. ADatabaseServer:
// the task's server line for the mail (DatabaseServerText).
TMailNotice SendBackupNotice(const std::string& ATaskName, const TBackupResult& AResult, bool AWait,
                             const std::string& ADatabaseServer = std::string());
