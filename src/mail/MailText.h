#pragma once
// The texts of outgoing mail: the backup notification and the test mail, the
// MIME message around them, header encoding and the mapping of send errors.
// Plain text work only; the SMTP transport lives in MailManager.

#include "core/CommonTypes.h"
#include "core/DateTimeUtils.h"
#include "core/StrUtils.h" // HtmlEscape

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The value of the "#,###" pattern for BackupSize / 1024: rounded to a whole
// number (halves away from zero), digits grouped with the regional thousands
// separator; empty when it rounds to zero.
std::string FormatBackupSizeKB(int64_t backupSize, const TFormatSettings& settings);

// The notification subject for a run of the task.
std::string BackupNotificationSubject(const std::string& taskName, bool success);

// What the notification body shows besides the run itself.
struct TNotificationContext {
    std::string ComputerName;
    TDateTime Now = 0; // the current local time (its year goes to the footer)
    TFormatSettings Format;
    std::string DatabaseServer{}; // the task's engine, host, port and databases; empty: no line
};

// The HTML body of the notification mail, one line.
std::string BackupNotificationBody(const std::string& taskName, const TBackupResult& result,
                                   const TNotificationContext& context);

inline constexpr const char* TestMailSubject = "🔔 KESTRIVO Test Mesajı";

// The HTML body of the settings page's test mail.
std::string TestMailBody(TDateTime now, const std::string& computerName, const TFormatSettings& settings);

// Header text as it may stand in a header field: CR and LF become blanks, and
// text outside printable ASCII becomes RFC 2047 encoded words (UTF-8, "B"),
// each at most 75 characters, folded onto continuation lines.
std::string EncodeHeaderText(std::string_view text);

// One message ready for the SMTP DATA phase, lines ending in CR LF.
// A file sent along with a message.
struct TMailAttachment {
    std::string FileName;    // UTF-8, without a folder
    std::string ContentType; // "application/pdf"
    std::string Bytes;
};

struct TMimeMessage {
    std::string FromAddress;
    std::string FromName;
    std::string To;        // the recipient text, unsplit
    std::string Subject;   // UTF-8
    std::string HtmlBody;  // UTF-8
    std::string TextBody;  // UTF-8, the plain-text alternative; empty: made from HtmlBody
    std::string Date;      // an RFC 5322 date-time
    std::string MessageID; // without the angle brackets
    std::string Boundary;  // must not occur in base64 text
    std::vector<TMailAttachment> Attachments;
};
// multipart/alternative: the plain text first, the HTML last (the one a
// reader that can show it prefers). With attachments, that is the first part
// of a multipart/mixed message and each file follows it, base64-encoded.
std::string BuildMimeMessage(const TMimeMessage& message);

// The text of an HTML body for readers that show no HTML: the head, styles
// and tags dropped, a table row's cells as "label: value", a line per block
// that holds text,
// the entities HtmlEscape writes read back.
std::string PlainTextFromHtml(std::string_view html);

// An address as it may go into a header or an SMTP command: CR and LF removed.
std::string CleanAddress(std::string_view address);

// The RFC 5322 form of a moment given as seconds since 1970 in UTC
// ("Tue, 15 Dec 2026 02:04:02 +0000").
std::string Rfc5322DateUtc(int64_t unixSeconds);

// The text logged after "E-posta gönderim hatası: " for an error of a send.
std::string MapMailError(const std::string& errorText);

inline constexpr const char* MailLogCategory = "Mail";
inline constexpr const char* MailErrorPrefix = "E-posta gönderim hatası: ";
inline constexpr const char* MailSentPrefix = "E-posta başarıyla gönderildi: ";
