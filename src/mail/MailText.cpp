/*
 * Builds the HTML of the backup notification and the test mail, packs a message into MIME form and
 * puts mail errors into words for the user. The work runs in two layers: the body builders escape
 * free text for HTML, while BuildMimeMessage alone makes header values fit for a header, so
 * subjects and names reach it raw. PlainTextFromHtml feeds the second layer, deriving the plain
 * part from the HTML when a message brings no text of its own. The functions share no changeable
 * state, and the current time and the computer name come in as arguments.
 */
#include "mail/MailText.h"

#include "core/Base64.h"
#include "core/StrUtils.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace {

// The look of the notification for one outcome. Colour must stay in the six-digit "#rrggbb" form,
// because the body also appends two more hex digits to it to get a translucent shade.
struct TVariant {
    const char* Colour;
    const char* Heading;
    const char* Icon;
};

const TVariant& VariantOf(bool success) {
    static const TVariant succeeded{"#2ecc71", "İŞLEM BAŞARILI", "✓"};
    static const TVariant failed{"#e74c3c", "İŞLEM BAŞARISIZ", "⚠"};
    return success ? succeeded : failed;
}

// Replaces every run of CR and LF with one blank, so header text cannot start
// a header line of its own.
std::string UnfoldLineBreaks(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // True while inside a run of break characters, so that "a\r\n\r\nb" becomes "a b" with one
    // blank and not four.
    bool inBreak = false;
    for (char c : text) {
        if (c == '\r' || c == '\n') {
            if (!inBreak) {
                out += ' ';
            }
            inBreak = true;
        } else {
            out += c;
            inBreak = false;
        }
    }
    return out;
}

// Tabs, other control characters and DEL count as unprintable, as does every byte of a multi-byte
// UTF-8 letter. Empty text passes.
bool IsPrintableAscii(std::string_view text) {
    for (unsigned char c : text) {
        if (c < 0x20 || c > 0x7E) {
            return false;
        }
    }
    return true;
}

// A header value that needs no encoding: printable ASCII, nothing a reader
// could take for an encoded word, and short enough for one header line.
bool CanStandAsIs(std::string_view text) {
    // "=?" opens an encoded word, so plain text that holds it must itself be encoded, or a reader
    // might decode it. The 900 bytes leave room for the field name within the 998 characters RFC
    // 5322 allows in a line.
    return IsPrintableAscii(text) && text.find("=?") == std::string_view::npos && text.size() <= 900;
}

// Characters an RFC 5322 display name may hold without quoting.
bool IsAtomText(std::string_view text) {
    for (unsigned char c : text) {
        // The blank is accepted so that a name of several words can go unquoted. The dot and the
        // comma are not in the set: "J. Smith" therefore gets quotes.
        bool ok =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ' ' ||
            std::string_view("!#$%&'*+-/=?^_`{|}~").find(static_cast<char>(c)) != std::string_view::npos;
        if (!ok) {
            return false;
        }
    }
    return true;
}

// Chooses the mildest form that works: encoded words, the bare text, or a quoted string. The
// encoding test has to come first, since an encoded word is not recognised inside quotes.
std::string DisplayName(std::string_view name) {
    std::string text = UnfoldLineBreaks(name);
    if (!CanStandAsIs(text)) {
        return EncodeHeaderText(text);
    }
    if (IsAtomText(text)) {
        return text;
    }
    std::string quoted = "\"";
    for (char c : text) {
        // Inside a quoted string a bare quote would end the name early and a backslash would
        // swallow the next character, so both get a backslash in front.
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + "\"";
}

// One row of the notification's details table with its bottom border.
void AppendDetailRow(std::string& body, const char* label, const std::string& value) {
    // Label and value go in as HTML without escaping here; the caller must pass free text through
    // HtmlEscape first, as BackupNotificationBody does for names.
    body += "          <tr><td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; color: #64748b; "
            "font-size: 14px;\">";
    body += label;
    body += "</td>";
    body += "              <td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; font-weight: 600; "
            "text-align: right; color: #1e293b;\">";
    body += value;
    body += "</td></tr>";
}

// The files the run kept (a failed run may have kept some before it stopped),
// each with its size and SHA-256, so the reader can check a copy later.
void AppendFileList(std::string& body, const TBackupResult& result, const TFormatSettings& format) {
    // Without files even the heading is left out, so the details table stands alone.
    if (result.Files.empty()) {
        return;
    }
    body += "        <p style=\"margin: 20px 0 8px; color: #64748b; font-size: 14px;\">Yedek Dosyaları</p>";
    body += "        <table style=\"width: 100%; border-collapse: collapse; font-size: 11px;\">";
    for (const TBackupFileRecord& file : result.Files) {
        body += "          <tr><td style=\"padding: 6px 0; border-bottom: 1px solid #edf2f7; color: #1e293b; "
                "word-break: break-all;\">";
        body += HtmlEscape(file.Path);
        body += "<br><span style=\"color: #64748b;\">SHA-256: ";
        body += file.Sha256.empty() ? "-" : HtmlEscape(file.Sha256);
        body += "</span>";
        // Where the file went besides this machine, and what did not get there.
        for (const TUploadRecord& upload : file.Uploads) {
            // An empty Error marks a successful upload, shown in green with the place where the
            // file landed; otherwise the error text appears in red instead of the location.
            if (upload.Error.empty()) {
                body += "<br><span style=\"color: #15803d;\">&#8594; " + HtmlEscape(upload.Destination) +
                        ": " + HtmlEscape(upload.Location) + "</span>";
            } else {
                body += "<br><span style=\"color: #b91c1c;\">&#8594; " + HtmlEscape(upload.Destination) +
                        ": yüklenemedi: " + HtmlEscape(upload.Error) + "</span>";
            }
        }
        if (!file.LocalKept) {
            body += "<br><span style=\"color: #64748b;\">Yerel kopya hedeflere yüklendikten sonra "
                    "silindi.</span>";
        }
        // What the test restore found, red when the backup did not prove itself.
        if (file.RestoreTest.Outcome != TRestoreTestOutcome::NotMade) {
            // Green for passed, red for failed and grey for whatever other outcome there is, so a
            // further outcome value would show as neutral.
            const char* colour = file.RestoreTest.Outcome == TRestoreTestOutcome::Passed   ? "#15803d"
                                 : file.RestoreTest.Outcome == TRestoreTestOutcome::Failed ? "#b91c1c"
                                                                                           : "#64748b";
            body += "<br><span style=\"color: " + std::string(colour) + ";\">" +
                    HtmlEscape(file.RestoreTest.Text) + "</span>";
        }
        body += "</td><td style=\"padding: 6px 0; border-bottom: 1px solid #edf2f7; text-align: right; "
                "white-space: nowrap; color: #1e293b;\">";
        // A negative size is shown as a dash rather than as a negative number of kilobytes.
        body += file.Size < 0 ? std::string("-") : FormatBackupSizeKB(file.Size, format) + " KB";
        body += "</td></tr>";
    }
    body += "        </table>";
}

} // namespace

std::string FormatBackupSizeKB(int64_t backupSize, const TFormatSettings& settings) {
    // Halves round away from zero: (|size| + 512) div 1024, done unsigned so
    // the largest sizes cannot overflow.
    bool negative = backupSize < 0;
    // Negating after the cast keeps the lowest int64_t value defined: its magnitude does not fit a
    // signed 64-bit number but does fit the unsigned one.
    uint64_t magnitude = negative ? 0 - static_cast<uint64_t>(backupSize) : static_cast<uint64_t>(backupSize);
    // Rounding on the remainder avoids adding 512 to the full size: 1535 is 1 with remainder 511
    // and gives 1, while 1536 is 1 with remainder 512 and gives 2.
    uint64_t kilobytes = magnitude / 1024 + (magnitude % 1024 >= 512 ? 1 : 0);
    // Sizes below 512 bytes in either direction round to nothing and give empty text, not "0".
    if (kilobytes == 0) {
        return std::string();
    }
    std::string digits = std::to_string(kilobytes);
    std::string out = negative ? "-" : "";
    for (size_t i = 0; i < digits.size(); ++i) {
        // Counts the digits still to come, so groups form from the right: in 1234567 a separator
        // goes in before index 1 (six left) and index 4 (three left), giving 1.234.567 with a dot
        // as separator. The i > 0 test keeps one from leading a number such as 123456.
        if (i > 0 && (digits.size() - i) % 3 == 0) {
            out += settings.ThousandSeparator;
        }
        out += digits[i];
    }
    return out;
}

// The leading symbol is not ASCII, so EncodeHeaderText turns this subject into encoded words
// whatever the task name holds. A line break in the task name is also dealt with there, not here.
std::string BackupNotificationSubject(const std::string& taskName, bool success) {
    return success ? "✅ [KESTRIVO] " + taskName + " Tamamlandı" : "❌ [KESTRIVO] " + taskName + " Başarısız";
}

// Appends the page piece by piece in reading order, and the pieces depend on each other: a tag
// opened in one is closed in a later one, so moving or dropping a line can unbalance the layout.
// Styles sit on the elements because mail readers often ignore style sheets.
std::string BackupNotificationBody(const std::string& taskName, const TBackupResult& result,
                                   const TNotificationContext& context) {
    const TVariant& v = VariantOf(result.Success);
    std::string body;
    // Only a starting capacity to spare reallocations; a long file list simply grows past it.
    body.reserve(8192);
    body += "<!DOCTYPE html><html lang=\"tr\"><head>";
    body += "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    body += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"></head><body "
            "style=\"font-family: 'Segoe UI', Roboto, Helvetica, Arial, sans-serif; background-color: "
            "#f0f2f5; padding: 40px 20px; margin: 0;\">";
    body += "  <div style=\"max-width: 600px; margin: 0 auto; background-color: #ffffff; border-radius: "
            "12px; overflow: hidden; box-shadow: 0 10px 25px rgba(0,0,0,0.05);\">";
    body += "    <div style=\"background: linear-gradient(135deg, #1a2a6c, #b21f1f, #fdbb2d); padding: 30px; "
            "text-align: center; color: #ffffff;\">";
    body += "      <h1 style=\"margin: 0; font-size: 24px; letter-spacing: 1px; font-weight: 800; "
            "text-transform: uppercase;\">KESTRIVO</h1>";
    body += "      <p style=\"margin: 5px 0 0; opacity: 0.8; font-size: 14px;\">Profesyonel Veritabanı "
            "Yedekleme Çözümü</p>";
    body += "    </div>";
    body += "    <div style=\"padding: 40px;\">";
    body += "      <div style=\"text-align: center; margin-bottom: 35px;\">";
    body += "        <div style=\"width: 80px; height: 80px; background-color: ";
    body += v.Colour;
    // The two digits join the colour to form "#rrggbbaa": "#2ecc71" becomes "#2ecc7115", the same
    // green at about 8 percent opacity, as a pale disc behind the icon.
    body += "15; color: ";
    body += v.Colour;
    body += "; border-radius: 50%; display: inline-flex; align-items: center; justify-content: center; "
            "font-size: 40px; margin-bottom: 15px; border: 2px solid ";
    body += v.Colour;
    // Again an opacity suffix, about 19 percent, for the ring. The second display value overrides
    // the inline-flex set earlier in the same style, and the table-cell inside relies on it to
    // centre the icon.
    body += "30; display: table; margin-left: auto; margin-right: auto;\">";
    body += "          <div style=\"display: table-cell; vertical-align: middle; text-align: center;\">";
    body += v.Icon;
    body += "</div>";
    body += "        </div>";
    body += "        <h2 style=\"color: #2c3e50; margin: 0; font-size: 22px; font-weight: 700;\">";
    body += v.Heading;
    body += "</h2>";
    body += "      </div>";
    body += "      <div style=\"background-color: #f8fafc; border-radius: 8px; padding: 25px; border: 1px "
            "solid #e2e8f0;\">";
    body += "        <table style=\"width: 100%; border-collapse: collapse;\">";
    AppendDetailRow(body, "Görev Adı", HtmlEscape(taskName));
    AppendDetailRow(body, "Sunucu", HtmlEscape(context.ComputerName));
    if (!context.DatabaseServer.empty()) {
        AppendDetailRow(body, "Veritabanı Sunucusu", HtmlEscape(context.DatabaseServer));
    }
    AppendDetailRow(body, "Başlangıç", DateTimeToStr(result.StartTime, context.Format));
    AppendDetailRow(body, "Bitiş", DateTimeToStr(result.EndTime, context.Format));
    // The outcome decides the last row: size and path after a success, the error text after a
    // failure. That row is written out by hand because it differs from AppendDetailRow's in colour
    // and font size and has no bottom border.
    if (result.Success) {
        AppendDetailRow(body, "Dosya Boyutu", FormatBackupSizeKB(result.BackupSize, context.Format) + " KB");
        body +=
            "          <tr><td style=\"padding: 12px 0; color: #64748b; font-size: 14px;\">Dosya Yolu</td>";
        body += "              <td style=\"padding: 12px 0; font-weight: 600; text-align: right; color: "
                "#1e293b; font-size: 11px;\">";
        body += HtmlEscape(result.BackupFilePath);
        body += "</td></tr>";
    } else {
        body +=
            "          <tr><td style=\"padding: 12px 0; color: #e74c3c; font-size: 14px;\">Hata Detayı</td>";
        body += "              <td style=\"padding: 12px 0; color: #e74c3c; font-weight: 600; text-align: "
                "right; font-size: 13px;\">";
        body += HtmlEscape(result.ErrorMessage);
        body += "</td></tr>";
    }
    body += "        </table>";
    AppendFileList(body, result, context.Format);
    body += "      </div>";
    body += "      <div style=\"margin-top: 30px; text-align: center; border-top: 2px dashed #f1f5f9; "
            "padding-top: 25px;\">";
    body += "        <p style=\"color: #94a3b8; font-size: 13px;\">İşlem toplam ";
    body += std::to_string(result.Duration);
    body += " saniye sürdü.</p>";
    body += "      </div>";
    body += "    </div>";
    body += "    <div style=\"background-color: #f8fafc; padding: 25px; text-align: center; color: #64748b; "
            "font-size: 12px; border-top: 1px solid #e2e8f0;\">";
    body += "      <p style=\"margin: 0 0 10px;\">Bu bildirim otomatik olarak oluşturulmuştur.</p>";
    body += "      <p style=\"margin: 5px 0;\">© ";
    // The year comes from the context's Now, not from the run's end time.
    body += FormatDateTime("yyyy", context.Now, context.Format);
    body += " Kestrivo</p>";
    body += "      <div style=\"margin-top: 10px; opacity: 0.6;\">Sistem Geliştirme ve Kestrivo Ekibi</div>";
    body += "    </div>";
    body += "  </div>";
    body += "</body></html>";
    return body;
}

// Reports success in its wording, since the mail can only be read if the settings worked. The
// computer name is escaped; the date goes in as formatted.
std::string TestMailBody(TDateTime now, const std::string& computerName, const TFormatSettings& settings) {
    std::string body;
    body.reserve(4096);
    body += "<!DOCTYPE html>";
    body += "<html lang=\"tr\">";
    body += "<head>";
    body += "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">";
    body += "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"></head>";
    body += "<body style=\"font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; background-color: "
            "#f4f7f9; padding: 20px;\">";
    body += "  <div style=\"max-width: 600px; margin: 0 auto; background-color: #ffffff; border-radius: 8px; "
            "overflow: hidden; box-shadow: 0 4px 6px rgba(0,0,0,0.1);\">";
    body +=
        "    <div style=\"background-color: #007bff; padding: 20px; text-align: center; color: #ffffff;\">";
    body += "      <h2 style=\"margin: 0;\">KESTRIVO E-posta Testi</h2>";
    body += "    </div>";
    body += "    <div style=\"padding: 30px; text-align: center;\">";
    body += "      <div style=\"font-size: 50px; margin-bottom: 20px;\">📧</div>";
    body += "      <h3 style=\"color: #2c3e50;\">Tebrikler!</h3>";
    body += "      <p style=\"color: #7f8c8d; font-size: 16px; line-height: 1.6;\">        E-posta bildirim "
            "ayarlarınız başarıyla yapılandırıldı. Artık yedekleme görevlerinizin         sonuçlarını bu "
            "adresten takip edebilirsiniz.";
    body += "      </p>";
    body += "      <div style=\"background-color: #e9ecef; padding: 15px; border-radius: 5px; margin-top: "
            "20px; font-size: 13px; color: #495057;\">";
    body += "        <strong>Test Detayları:</strong><br>        Tarih: ";
    body += DateTimeToStr(now, settings);
    body += "<br>";
    body += "        Sunucu: ";
    body += HtmlEscape(computerName);
    body += "      </div>";
    body += "    </div>";
    body += "    <div style=\"background-color: #f8fafc; padding: 15px; text-align: center; color: #95a5a6; "
            "font-size: 11px;\">";
    body += "      Bu e-posta KESTRIVO sistemi üzerinden otomatik olarak oluşturulmuştur.";
    body += "    </div>";
    body += "  </div>";
    body += "</body></html>";
    return body;
}

// Clean ASCII, including empty text, comes back readable and unchanged apart from its line breaks.
// Anything else is cut into UTF-8 encoded words, one per folded line, as the subject and the
// sender's name need it.
std::string EncodeHeaderText(std::string_view text) {
    std::string clean = UnfoldLineBreaks(text);
    if (CanStandAsIs(clean)) {
        return clean;
    }
    // "=?UTF-8?B?" + base64 + "?=" stays within 75 characters with at most
    // 45 bytes (60 base64 characters) per word; words end between UTF-8
    // sequences so each decodes on its own.
    constexpr size_t maxBytes = 45;
    std::string out;
    size_t start = 0;
    while (start < clean.size()) {
        size_t end = std::min(clean.size(), start + maxBytes);
        // A byte of the form 10xxxxxx continues a letter, so the cut moves back to that letter's
        // first byte. With 44 ASCII bytes followed by "ş" (C5 9F), end starts at 45 on the 9F,
        // steps back to 44, and the next word begins with the whole letter. In valid UTF-8 this
        // takes at most three steps.
        while (end < clean.size() && end > start && (static_cast<uint8_t>(clean[end]) & 0xC0) == 0x80) {
            --end;
        }
        if (!out.empty()) {
            // A line break followed by a blank folds the header. Readers drop the white space
            // between neighbouring encoded words, so the pieces join again without a gap.
            out += "\r\n ";
        }
        // 45 bytes stay within one Base64 line: no line break inside the word.
        out += "=?UTF-8?B?" + EncodeBase64Lines(std::string_view(clean).substr(start, end - start)) + "?=";
        start = end;
    }
    return out;
}

// Removes CR and LF without putting a blank in their place, unlike UnfoldLineBreaks, so what
// followed a break stays on the same header line. All other characters pass unchanged; the address
// is not validated. The message ID and attachment types go through here too.
std::string CleanAddress(std::string_view address) {
    std::string out;
    out.reserve(address.size());
    for (char c : address) {
        if (c != '\r' && c != '\n') {
            out += c;
        }
    }
    return out;
}

namespace {

// The bytes outside RFC 2231's attribute characters as %XX.
std::string PercentEncodeHeaderValue(std::string_view AText) {
    static const char* const kHex = "0123456789ABCDEF";
    std::string out;
    for (char c : AText) {
        const auto byte = static_cast<unsigned char>(c);
        // The range test comes before isalnum so that no locale can count a byte of a UTF-8 letter
        // as alphanumeric. "Ş a" thus becomes "%C5%9E%20a".
        if ((byte < 0x80 && std::isalnum(byte) != 0) || std::strchr("!#$&+-.^_`|~", c) != nullptr) {
            out += c;
        } else {
            out += '%';
            // The upper four bits give the first hex digit and the lower four the second: 0xC5 is
            // written as C5.
            out += kHex[byte >> 4];
            out += kHex[byte & 15];
        }
    }
    return out;
}

} // namespace

// Without attachments the message is one multipart/alternative holding the plain and the HTML
// text; with them, a multipart/mixed wraps that block and adds a part per file. Date and Boundary
// are written exactly as given, so the caller must supply a finished date and a token valid inside
// quotes. All content is Base64, which has no hyphen, so no content line can look like a
// delimiter.
std::string BuildMimeMessage(const TMimeMessage& message) {
    std::string from = CleanAddress(message.FromAddress);
    std::string out;
    out += "Date: " + message.Date + "\r\n";
    if (message.FromName.empty()) {
        out += "From: <" + from + ">\r\n";
    } else {
        out += "From: " + DisplayName(message.FromName) + " <" + from + ">\r\n";
    }
    out += "To: " + CleanAddress(message.To) + "\r\n";
    out += "Subject: " + EncodeHeaderText(message.Subject) + "\r\n";
    out += "Message-ID: <" + CleanAddress(message.MessageID) + ">\r\n";
    out += "MIME-Version: 1.0\r\n";
    // The nested multiparts need different delimiters; the suffix derives the outer one from the
    // single boundary the caller gives.
    const std::string mixed = message.Boundary + "_m";
    if (!message.Attachments.empty()) {
        out += "Content-Type: multipart/mixed; boundary=\"" + mixed + "\"\r\n";
        out += "\r\n";
        out += "--" + mixed + "\r\n";
    }
    // Plays two roles: with no attachments it ends the message's own headers, otherwise it is the
    // header of the first part inside the mixed block opened just above.
    out += "Content-Type: multipart/alternative; boundary=\"" + message.Boundary + "\"\r\n";
    out += "\r\n";
    // Appends one text part straight to out, so the order of the calls is the order in the
    // message.
    auto part = [&](const char* AType, const std::string& AText) {
        out += "--" + message.Boundary + "\r\n";
        out += std::string("Content-Type: ") + AType + "; charset=\"UTF-8\"\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "\r\n";
        std::string base64 = EncodeBase64Lines(AText);
        // A delimiter must begin its own line, so Base64 without a closing line break gets one. An
        // empty body needs none, as the blank line after the headers already ends in one.
        if (!base64.empty() && !EndsWith(base64, "\r\n")) {
            base64 += "\r\n";
        }
        out += base64;
    };
    // Plain text goes first because multipart/alternative lists its versions from the simplest to
    // the preferred; in the reverse order many readers would show the plain one.
    part("text/plain", message.TextBody.empty() ? PlainTextFromHtml(message.HtmlBody) : message.TextBody);
    part("text/html", message.HtmlBody);
    out += "--" + message.Boundary + "--\r\n";
    if (message.Attachments.empty()) {
        return out;
    }
    for (const TMailAttachment& file : message.Attachments) {
        // The inner block or the previous file has already ended its line; this further line break
        // belongs to the delimiter under the MIME rules, not to the content before it.
        out += "\r\n--" + mixed + "\r\n";
        out += "Content-Type: " + CleanAddress(file.ContentType) + "\r\n";
        // RFC 2231: the name in UTF-8, percent-encoded, so Turkish letters
        // arrive whole and no quote or line break can reach the header.
        out += "Content-Disposition: attachment; filename*=UTF-8''" +
               PercentEncodeHeaderValue(file.FileName) + "\r\n";
        out += "Content-Transfer-Encoding: base64\r\n";
        out += "\r\n";
        std::string base64 = EncodeBase64Lines(file.Bytes);
        if (!base64.empty() && !EndsWith(base64, "\r\n")) {
            base64 += "\r\n";
        }
        out += base64;
    }
    // The trailing "--" closes the outer multipart, and is written only when one was opened.
    out += "--" + mixed + "--\r\n";
    return out;
}

namespace {

// The tag's name in lower case, without "/" and attributes.
std::string TagName(std::string_view tag) {
    // Skips the opening bracket and slash, then reads letters and digits up to the first other
    // character: "</TD>" gives "td", "<br/>" gives "br" and "<h1 style=...>" gives "h1". A doctype
    // or comment starts with "!" and gives an empty name, which matches no rule in
    // PlainTextFromHtml.
    size_t i = tag.find_first_not_of("</");
    std::string name;
    while (i < tag.size() && std::isalnum(static_cast<unsigned char>(tag[i]))) {
        name += static_cast<char>(std::tolower(static_cast<unsigned char>(tag[i++])));
    }
    return name;
}

// Makes a single pass and never looks again at what it has put out, so "&amp;lt;" becomes the text
// "&lt;" and not "<". Entities missing from the table stay as written.
std::string DecodeEntities(std::string_view text) {
    static const std::pair<const char*, const char*> entities[] = {
        {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&#39;", "'"}, {"&nbsp;", " "}, {"&amp;", "&"}};
    std::string out;
    for (size_t i = 0; i < text.size();) {
        bool replaced = false;
        if (text[i] == '&') {
            for (const auto& [entity, plain] : entities) {
                if (text.substr(i, std::strlen(entity)) == entity) {
                    out += plain;
                    i += std::strlen(entity);
                    replaced = true;
                    break;
                }
            }
        }
        if (!replaced) {
            out += text[i++];
        }
    }
    return out;
}

} // namespace

// Works in two passes: tags first become tab and newline marks in flat, then each line is tidied.
// "<tr><td>Bitiş</td><td>12:00</td></tr>" turns into newline, "Bitiş", tab, "12:00", tab, newline,
// and comes out as "Bitiş: 12:00". Other tags, such as span or strong, vanish without leaving a
// blank.
std::string PlainTextFromHtml(std::string_view html) {
    // Cells end in '\t', blocks in '\n'; both are sorted out per line below.
    std::string flat;
    for (size_t i = 0; i < html.size();) {
        if (html[i] != '<') {
            const char c = html[i++];
            // Line breaks and tabs in the source are only white space in HTML; as blanks they
            // cannot be mistaken for the marks this pass adds.
            flat += c == '\r' || c == '\n' || c == '\t' ? ' ' : c;
            continue;
        }
        size_t end = html.find('>', i);
        // A "<" with no ">" after it ends the scan, and the text from there on is left out.
        if (end == std::string_view::npos) {
            break;
        }
        const std::string_view tag = html.substr(i, end - i + 1);
        const std::string name = TagName(tag);
        i = end + 1;
        if (tag.size() > 1 && tag[1] != '/' && (name == "head" || name == "style" || name == "script")) {
            size_t close = html.find("</" + name, i);
            i = close == std::string_view::npos ? html.size() : html.find('>', close) + 1;
            continue;
        }
        if (name == "td" || name == "th") {
            // Only the closing tag marks a cell's end; a mark on the opening tag as well would add
            // nothing but empty cells.
            flat += tag[1] == '/' ? "\t" : "";
        } else if (name == "br" || name == "p" || name == "div" || name == "tr" || name == "h1" ||
                   name == "h2" || name == "table" || name == "li") {
            // Opening and closing tags both break the line, so text before and after a block stays
            // apart. The surplus empty lines are dropped in the second pass.
            flat += "\n";
        }
    }
    std::string text;
    for (const std::string& line : SplitString(flat, "\n")) {
        std::string joined;
        for (const std::string& cell : SplitString(line, "\t")) {
            std::string words;
            // Entities are decoded only now that the tags are gone, so an escaped "<" in a task
            // name or path is not taken for a tag. Decoding before the split also lets a "&nbsp;"
            // collapse like any other blank.
            for (const std::string& word : SplitString(DecodeEntities(cell), " ")) {
                if (!word.empty()) {
                    words += (words.empty() ? "" : " ") + word;
                }
            }
            if (!words.empty()) {
                // Empty cells add no separator, so the mark after a row's last cell leaves no
                // trailing colon.
                joined += (joined.empty() ? "" : ": ") + words;
            }
        }
        if (!joined.empty()) { // empty blocks (spacers, wrappers) leave no blank lines
            text += joined + "\r\n";
        }
    }
    return text;
}

// Gives the form a Date header needs, always in UTC: 0 becomes "Thu, 01 Jan 1970 00:00:00 +0000".
std::string Rfc5322DateUtc(int64_t unixSeconds) {
    using namespace std::chrono;
    // The names are fixed in English, as the mail standard requires, whatever the user's language.
    // Sunday comes first because c_encoding counts from Sunday as 0.
    static constexpr std::array<const char*, 7> dayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    sys_seconds moment{seconds{unixSeconds}};
    // floor rounds down for negative values too, so the time of day stays between 0 and 24 hours:
    // -1 gives 31 Dec 1969, 23:59:59.
    sys_days day = floor<days>(moment);
    year_month_day ymd{day};
    hh_mm_ss<seconds> time{moment - day};
    char text[64];
    std::snprintf(text, sizeof text, "%s, %02u %s %04d %02d:%02d:%02d +0000",
                  dayNames[weekday{day}.c_encoding()], static_cast<unsigned>(ymd.day()),
                  monthNames[static_cast<unsigned>(ymd.month()) - 1], static_cast<int>(ymd.year()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()));
    return text;
}

// Tries known causes in order and gives the first match a Turkish explanation; text it does not
// recognise comes back unchanged, so the original reason is not lost.
std::string MapMailError(const std::string& errorText) {
    if (errorText.find("Could not load SSL library") != std::string::npos) {
        return "SSL Kütüphanesi Yüklenemedi! Lütfen libeay32.dll ve ssleay32.dll dosyalarının program "
               "klasöründe olduğundan emin olun.";
    }
    // Folding the case lets the phrase match however the server or library capitalises it. 535 is
    // the SMTP reply code for rejected credentials, which also catches servers that word the
    // refusal differently.
    std::string folded = AsciiLowerCase(errorText);
    if (folded.find("authentication credentials invalid") != std::string::npos ||
        folded.find("535") != std::string::npos) {
        return "SMTP kimlik doğrulama reddedildi. E-posta kullanıcı adı/şifresi veya uygulama şifresi "
               "hatalı.";
    }
    return errorText;
}
