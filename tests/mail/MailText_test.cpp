/*
 * Checks the text that goes out by mail: notification and test-mail HTML, its plain-text form,
 * subjects, encoded headers, dates, whole MIME messages and the wording of mail errors. Complete
 * bodies are compared with expected pages that the helpers assemble from fixed markup and a few
 * values, while optional rows are looked for as fragments. The notification tests share one fixed
 * run and one fixed context, so their output does not depend on the clock or the machine. The MIME
 * tests work in the other direction: they cut the built message at its delimiters, decode the
 * parts and compare them with what was put in.
 */
#include "mail/MailText.h"

#include "core/Base64.h"
#include "core/StrUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Nothing is put between the pieces, so the expected pages contain no line breaks and indentation
// counts only where a piece itself starts with spaces. Where a literal is split has no effect on
// the result.
std::string Join(const std::vector<std::string>& pieces) {
    std::string out;
    for (const std::string& piece : pieces) {
        out += piece;
    }
    return out;
}

// Values go into the page exactly as given, so anything that needs HTML escaping must be stored
// here already escaped, for example "SRV&quot;01". Size and Path are read only for a successful
// run and Error only for a failed one; the fields a test leaves unset stay empty.
struct TExpected {
    std::string Colour, Icon, Heading, Task, Server, Start, End, Size, Path, Error, Duration, Year;
};

// The notification body of the mail texts, piece by piece.
std::string ExpectedNotification(const TExpected& e, bool success) {
    // Colour is used three times, twice with two more digits appended: "#2ecc71" gives "#2ecc7115"
    // for the background and "#2ecc7130" for the border, the eight-digit CSS form whose last pair
    // is the opacity. The page built here has neither a file list nor a database server row, so it
    // matches only runs and contexts that carry neither.
    std::vector<std::string> pieces = {
        "<!DOCTYPE html><html lang=\"tr\"><head>",
        "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"></head><body "
        "style=\"font-family: 'Segoe UI', Roboto, Helvetica, Arial, sans-serif; background-color: #f0f2f5; "
        "padding: 40px 20px; margin: 0;\">",
        "  <div style=\"max-width: 600px; margin: 0 auto; background-color: #ffffff; border-radius: 12px; "
        "overflow: hidden; box-shadow: 0 10px 25px rgba(0,0,0,0.05);\">",
        "    <div style=\"background: linear-gradient(135deg, #1a2a6c, #b21f1f, #fdbb2d); padding: 30px; "
        "text-align: center; color: #ffffff;\">",
        "      <h1 style=\"margin: 0; font-size: 24px; letter-spacing: 1px; font-weight: 800; "
        "text-transform: uppercase;\">KESTRIVO</h1>",
        "      <p style=\"margin: 5px 0 0; opacity: 0.8; font-size: 14px;\">Profesyonel Veritabanı Yedekleme "
        "Çözümü</p>",
        "    </div>",
        "    <div style=\"padding: 40px;\">",
        "      <div style=\"text-align: center; margin-bottom: 35px;\">",
        "        <div style=\"width: 80px; height: 80px; background-color: ",
        e.Colour,
        "15; color: ",
        e.Colour,
        "; border-radius: 50%; display: inline-flex; align-items: center; justify-content: center; "
        "font-size: 40px; margin-bottom: 15px; border: 2px solid ",
        e.Colour,
        "30; display: table; margin-left: auto; margin-right: auto;\">",
        "          <div style=\"display: table-cell; vertical-align: middle; text-align: center;\">",
        e.Icon,
        "</div>",
        "        </div>",
        "        <h2 style=\"color: #2c3e50; margin: 0; font-size: 22px; font-weight: 700;\">",
        e.Heading,
        "</h2>",
        "      </div>",
        "      <div style=\"background-color: #f8fafc; border-radius: 8px; padding: 25px; border: 1px solid "
        "#e2e8f0;\">",
        "        <table style=\"width: 100%; border-collapse: collapse;\">",
        "          <tr><td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; color: #64748b; "
        "font-size: 14px;\">Görev Adı</td>",
        "              <td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; font-weight: 600; "
        "text-align: right; color: #1e293b;\">",
        e.Task,
        "</td></tr>",
        "          <tr><td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; color: #64748b; "
        "font-size: 14px;\">Sunucu</td>",
        "              <td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; font-weight: 600; "
        "text-align: right; color: #1e293b;\">",
        e.Server,
        "</td></tr>",
        "          <tr><td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; color: #64748b; "
        "font-size: 14px;\">Başlangıç</td>",
        "              <td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; font-weight: 600; "
        "text-align: right; color: #1e293b;\">",
        e.Start,
        "</td></tr>",
        "          <tr><td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; color: #64748b; "
        "font-size: 14px;\">Bitiş</td>",
        "              <td style=\"padding: 12px 0; border-bottom: 1px solid #edf2f7; font-weight: 600; "
        "text-align: right; color: #1e293b;\">",
        e.End,
        "</td></tr>",
    };
    // The table ends differently by outcome: size and path rows after success, a single error row
    // after failure. The row that closes the table has no bottom border in either case, so a row
    // added after it would need the border moved.
    if (success) {
        pieces.insert(pieces.end(), {
                                        "          <tr><td style=\"padding: 12px 0; border-bottom: 1px solid "
                                        "#edf2f7; color: #64748b; font-size: 14px;\">Dosya Boyutu</td>",
                                        "              <td style=\"padding: 12px 0; border-bottom: 1px solid "
                                        "#edf2f7; font-weight: 600; text-align: right; color: #1e293b;\">",
                                        e.Size,
                                        " KB</td></tr>",
                                        "          <tr><td style=\"padding: 12px 0; color: #64748b; "
                                        "font-size: 14px;\">Dosya Yolu</td>",
                                        "              <td style=\"padding: 12px 0; font-weight: 600; "
                                        "text-align: right; color: #1e293b; font-size: 11px;\">",
                                        e.Path,
                                        "</td></tr>",
                                    });
    } else {
        pieces.insert(pieces.end(), {
                                        "          <tr><td style=\"padding: 12px 0; color: #e74c3c; "
                                        "font-size: 14px;\">Hata Detayı</td>",
                                        "              <td style=\"padding: 12px 0; color: #e74c3c; "
                                        "font-weight: 600; text-align: right; font-size: 13px;\">",
                                        e.Error,
                                        "</td></tr>",
                                    });
    }
    // The closing part is the same for both outcomes. Duration is printed as a bare number, since
    // the unit belongs to the surrounding sentence.
    pieces.insert(
        pieces.end(),
        {
            "        </table>",
            "      </div>",
            "      <div style=\"margin-top: 30px; text-align: center; border-top: 2px dashed #f1f5f9; "
            "padding-top: 25px;\">",
            "        <p style=\"color: #94a3b8; font-size: 13px;\">İşlem toplam ",
            e.Duration,
            " saniye sürdü.</p>",
            "      </div>",
            "    </div>",
            "    <div style=\"background-color: #f8fafc; padding: 25px; text-align: center; color: #64748b; "
            "font-size: 12px; border-top: 1px solid #e2e8f0;\">",
            "      <p style=\"margin: 0 0 10px;\">Bu bildirim otomatik olarak oluşturulmuştur.</p>",
            "      <p style=\"margin: 5px 0;\">© " + e.Year + " Kestrivo</p>",
            "      <div style=\"margin-top: 10px; opacity: 0.6;\">Sistem Geliştirme ve Kestrivo Ekibi</div>",
            "    </div>",
            "  </div>",
            "</body></html>",
        });
    return Join(pieces);
}

// Both arguments are inserted unchanged, so a server name has to arrive escaped. An empty server
// leaves its label in place with nothing after it.
std::string ExpectedTestMail(const std::string& date, const std::string& server) {
    return Join({
        "<!DOCTYPE html>",
        "<html lang=\"tr\">",
        "<head>",
        "  <meta http-equiv=\"Content-Type\" content=\"text/html; charset=utf-8\">",
        "  <meta name=\"viewport\" content=\"width=device-width, initial-scale=1.0\"></head>",
        "<body style=\"font-family: 'Segoe UI', Tahoma, Geneva, Verdana, sans-serif; background-color: "
        "#f4f7f9; padding: 20px;\">",
        "  <div style=\"max-width: 600px; margin: 0 auto; background-color: #ffffff; border-radius: 8px; "
        "overflow: hidden; box-shadow: 0 4px 6px rgba(0,0,0,0.1);\">",
        "    <div style=\"background-color: #007bff; padding: 20px; text-align: center; color: #ffffff;\">",
        "      <h2 style=\"margin: 0;\">KESTRIVO E-posta Testi</h2>",
        "    </div>",
        "    <div style=\"padding: 30px; text-align: center;\">",
        "      <div style=\"font-size: 50px; margin-bottom: 20px;\">📧</div>",
        "      <h3 style=\"color: #2c3e50;\">Tebrikler!</h3>",
        "      <p style=\"color: #7f8c8d; font-size: 16px; line-height: 1.6;\">        E-posta bildirim "
        "ayarlarınız başarıyla yapılandırıldı. Artık yedekleme görevlerinizin         sonuçlarını bu "
        "adresten takip edebilirsiniz.",
        "      </p>",
        "      <div style=\"background-color: #e9ecef; padding: 15px; border-radius: 5px; margin-top: 20px; "
        "font-size: 13px; color: #495057;\">",
        "        <strong>Test Detayları:</strong><br>        Tarih: ",
        date,
        "<br>",
        "        Sunucu: ",
        server,
        "      </div>",
        "    </div>",
        "    <div style=\"background-color: #f8fafc; padding: 15px; text-align: center; color: #95a5a6; "
        "font-size: 11px;\">",
        "      Bu e-posta KESTRIVO sistemi üzerinden otomatik olarak oluşturulmuştur.",
        "    </div>",
        "  </div>",
        "</body></html>",
    });
}

// Tells whether the bytes form complete UTF-8 sequences, with none cut off at either end. It looks
// at the structure of lead and continuation bytes only, not at which character they encode. An
// empty string counts as whole.
bool IsWholeUtf8(const std::string& bytes) {
    size_t i = 0;
    while (i < bytes.size()) {
        unsigned char c = static_cast<unsigned char>(bytes[i]);
        // The high bits of the lead byte give the sequence length: 110 means two bytes, 1110
        // three, 11110 four. For "ş", stored as C5 9F, 0xC5 >> 5 is 6, so the length is 2. A
        // continuation byte in this position matches no case and gives 0, which is how a chunk
        // that starts in the middle of a character is caught.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        // Checking the remaining length first keeps the loop below from reading past the end when
        // the last character is cut off.
        if (length == 0 || i + length > bytes.size()) {
            return false;
        }
        // Each byte after the lead must have 10 as its top two bits; for "ş" that is 0x9F & 0xC0
        // == 0x80.
        for (size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(bytes[i + k]) & 0xC0) != 0x80) {
                return false;
            }
        }
        i += length;
    }
    return true;
}

// Path and error both contain characters that HTML must escape, and both are set whatever the
// outcome, so a body that showed the wrong one would differ from the expected page. Start and end
// are 62 seconds apart while Duration is 42, which proves that the mail prints the stored duration
// and does not work it out from the times.
TBackupResult RunResult(bool success) {
    TBackupResult result;
    result.Success = success;
    result.BackupFilePath = "/yedek/Muhasebe <2026>/a&b.bak";
    result.ErrorMessage = "Bağlantı kurulamadı: <script>alert('x')</script>";
    // 1500 whole kilobytes: no rounding is involved, and the result is large enough to need a
    // thousands separator, "1.500".
    result.BackupSize = 1500 * 1024;
    result.Duration = 42;
    result.StartTime = EncodeDateTime(2026, 3, 5, 0, 0, 0); // midnight: the date alone
    result.EndTime = EncodeDateTime(2026, 3, 5, 0, 1, 2);
    return result;
}

// The date here lies in 2027 and the run in 2026, so the expected footer year of 2027 can only
// come from the context. The quote in the server name makes escaping visible in that cell too.
TNotificationContext Context() {
    return TNotificationContext{"SRV\"01", EncodeDateTime(2027, 1, 2, 10, 0, 0), TurkishFormatSettings()};
}

} // namespace

// Compares the entire page, so a change to the markup of the body has to be made in
// ExpectedNotification as well. The task name covers the escapes for angle brackets, ampersand and
// apostrophe, and the server name the one for the double quote.
TEST(MailText, NotificationBodyOfSuccessfulRun) {
    TExpected e;
    e.Colour = "#2ecc71";
    e.Icon = "✓";
    e.Heading = "İŞLEM BAŞARILI";
    e.Task = "Muhasebe &lt;Günlük&gt; &amp; &#39;Ana&#39;";
    e.Server = "SRV&quot;01";
    e.Start = "05.03.2026";
    e.End = "05.03.2026 00:01:02";
    e.Size = "1.500";
    e.Path = "/yedek/Muhasebe &lt;2026&gt;/a&amp;b.bak";
    e.Duration = "42";
    e.Year = "2027";
    EXPECT_EQ(BackupNotificationBody("Muhasebe <Günlük> & 'Ana'", RunResult(true), Context()),
              ExpectedNotification(e, true));
}

TEST(MailText, NotificationBodyOfFailedRun) {
    TExpected e;
    e.Colour = "#e74c3c";
    e.Icon = "⚠";
    e.Heading = "İŞLEM BAŞARISIZ";
    e.Task = "Gece";
    e.Server = "SRV&quot;01";
    e.Start = "05.03.2026";
    e.End = "05.03.2026 00:01:02";
    e.Error = "Bağlantı kurulamadı: &lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;";
    e.Duration = "42";
    e.Year = "2027";
    std::string body = BackupNotificationBody("Gece", RunResult(false), Context());
    EXPECT_EQ(body, ExpectedNotification(e, false));
    // The size row belongs to successful runs only, although the result carries a size here as
    // well. The tag inside the error message must reach the reader as text and not as markup.
    EXPECT_EQ(body.find("Dosya Boyutu"), std::string::npos);
    EXPECT_EQ(body.find("<script>"), std::string::npos);
}

TEST(MailText, NotificationListsTheKeptFilesWithSizeAndDigest) {
    // The file list does not depend on the outcome: files kept by a failed run are listed just
    // like those of a successful one.
    for (bool success : {true, false}) {
        TBackupResult result = RunResult(success);
        const std::string digest(64, 'c');
        // 2,560,000 bytes divided by 1024 is exactly 2500, shown as "2.500 KB". The second entry
        // has no digest, and the mail then prints a dash after the label instead of leaving it
        // empty.
        result.Files = {{"satış", "/yedek/<a>&b.sql.gz", 2'560'000, digest, ""},
                        {"", "//uzak/c.bak", -1, "", ""}};
        const std::string body = BackupNotificationBody("Gece", result, Context());
        EXPECT_NE(body.find("Yedek Dosyaları"), std::string::npos);
        EXPECT_NE(
            body.find("/yedek/&lt;a&gt;&amp;b.sql.gz<br><span style=\"color: #64748b;\">SHA-256: " + digest),
            std::string::npos)
            << body;
        EXPECT_NE(body.find(">2.500 KB</td>"), std::string::npos);
        EXPECT_NE(body.find("//uzak/c.bak<br><span style=\"color: #64748b;\">SHA-256: -"), std::string::npos);
    }
    // A run with an empty file list gets no heading for it either, which is also what lets the
    // full-page comparisons hold.
    EXPECT_EQ(BackupNotificationBody("Gece", RunResult(true), Context()).find("Yedek Dosyaları"),
              std::string::npos);
}

TEST(MailText, NotificationSaysWhereEachFileWentAndWhatDidNotGetThere) {
    TBackupResult result = RunResult(true);
    result.Files = {{"stok", "/yedek/stok.sql.gz", 2048, std::string(64, 'c'), ""}};
    // One upload succeeded and one failed, told apart by the last value, the error text. The first
    // is shown with its target location, the second with its error in place of a location. Target
    // names are escaped like all other text, so "Bulut <S3>" appears as "Bulut &lt;S3&gt;".
    result.Files[0].Uploads = {
        {"{1}", "Bulut <S3>", "Gece/stok.sql.gz", "s3://yedek/dükkan/Gece/stok.sql.gz", 2048, 900, ""},
        {"{2}", "Yedek Sunucu", "Gece/stok.sql.gz", "", 0, 30, "SFTP sunucusunda yer kalmadı"}};
    result.Files[0].LocalKept = false;
    const std::string body = BackupNotificationBody("Gece", result, Context());
    EXPECT_NE(body.find("&#8594; Bulut &lt;S3&gt;: s3://yedek/dükkan/Gece/stok.sql.gz"), std::string::npos)
        << body;
    EXPECT_NE(body.find("&#8594; Yedek Sunucu: yüklenemedi: SFTP sunucusunda yer kalmadı"),
              std::string::npos);
    EXPECT_NE(body.find("Yerel kopya hedeflere yüklendikten sonra silindi."), std::string::npos);
}

// Each file's test restore is in the mail under the file: green when it
// passed, red when it failed; a file without one has no such line.
TEST(MailText, NotificationSaysWhatEachFilesTestRestoreFound) {
    TBackupResult result = RunResult(true);
    result.Files = {{"stok", "/yedek/stok.dump", 2048, std::string(64, 'c'), ""},
                    {"satış", "/yedek/satış.dump", 2048, std::string(64, 'd'), ""},
                    {"arşiv", "/yedek/arşiv.dump", 2048, std::string(64, 'e'), ""}};
    // Only the first two files get a test result; the third keeps the default, which must produce
    // no line at all.
    result.Files[0].RestoreTest = {TRestoreTestOutcome::Passed, "Geri yükleme testi başarılı: 12 tablo"};
    result.Files[1].RestoreTest = {TRestoreTestOutcome::Failed,
                                   "Geri yükleme testi başarısız: tablo sayısı farklı <kaynakta 3>"};
    const std::string body = BackupNotificationBody("Gece", result, Context());
    EXPECT_NE(body.find("<span style=\"color: #15803d;\">Geri yükleme testi başarılı: 12 tablo</span>"),
              std::string::npos)
        << body;
    EXPECT_NE(body.find("<span style=\"color: #b91c1c;\">Geri yükleme testi başarısız: tablo sayısı farklı "
                        "&lt;kaynakta 3&gt;</span>"),
              std::string::npos);
    // The third file is the last in the list, so a search that starts at its path sees its own
    // entry and what follows the list, but not the results of the two files before it. The
    // assertion on the position matters because a search starting at npos would find nothing and
    // pass.
    const size_t third = body.find("/yedek/arşiv.dump");
    ASSERT_NE(third, std::string::npos);
    EXPECT_EQ(body.find("Geri yükleme testi", third), std::string::npos);
    EXPECT_NE(PlainTextFromHtml(body).find("Geri yükleme testi başarılı: 12 tablo"), std::string::npos);
}

// The date follows the same rule as in the notification: a value with a time prints both parts, a
// value at midnight prints the date alone. The second call also covers an empty server name.
TEST(MailText, TestMailBody) {
    TFormatSettings format = TurkishFormatSettings();
    EXPECT_EQ(TestMailBody(EncodeDateTime(2026, 12, 15, 9, 5, 7), "DEPO<PC>", format),
              ExpectedTestMail("15.12.2026 09:05:07", "DEPO&lt;PC&gt;"));
    EXPECT_EQ(TestMailBody(EncodeDate(2026, 12, 15), "", format), ExpectedTestMail("15.12.2026", ""));
}

TEST(MailText, Subjects) {
    // A subject is not HTML, so "<1>" stays as it is. Encoding for the header is a separate step,
    // done by EncodeHeaderText.
    EXPECT_EQ(BackupNotificationSubject("Günlük <1>", true), "\u2705 [KESTRIVO] Günlük <1> Tamamlandı");
    EXPECT_EQ(BackupNotificationSubject("Günlük <1>", false), "\u274C [KESTRIVO] Günlük <1> Başarısız");
}

// Bytes are rounded to the nearest kilobyte with halves going up: 1535 is just under 1.5 and gives
// "1", 1536 is exactly 1.5 and gives "2". Anything that rounds to zero yields an empty string, not
// "0", so 511 prints nothing while 512 prints "1".
TEST(MailText, SizeTextFollowsTheGroupedPattern) {
    TFormatSettings turkish = TurkishFormatSettings();
    TFormatSettings english = turkish;
    english.ThousandSeparator = ",";
    // The separator is a string and not a single char: U+00A0 takes two bytes in UTF-8, so the
    // grouping has to insert it whole.
    TFormatSettings spaced = turkish;
    spaced.ThousandSeparator = "\u00A0";
    struct TCase {
        // The largest value is one byte short of 2^53 kilobytes and must round up to
        // 9007199254740992. Adding 512 before dividing would overflow int64_t at this value.
        int64_t Bytes;
        const TFormatSettings* Format;
        std::string Text;
    } cases[] = {
        {0, &turkish, ""},
        {511, &turkish, ""},
        {512, &turkish, "1"},
        {1535, &turkish, "1"},
        {1536, &turkish, "2"},
        {999 * 1024, &turkish, "999"},
        {1500 * 1024, &turkish, "1.500"},
        {1500 * 1024, &english, "1,500"},
        {int64_t{3} * 1024 * 1024 * 1024, &spaced, "3\u00A0145\u00A0728"},
        {INT64_MAX, &turkish, "9.007.199.254.740.992"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(FormatBackupSizeKB(c.Bytes, *c.Format), c.Text) << c.Bytes;
    }
}

TEST(MailText, HeaderTextIsAsciiAndDecodesBack) {
    // Short plain ASCII passes through unencoded. A line break, whether CR LF or a lone LF,
    // becomes one space, so a value can never begin a new header line.
    EXPECT_EQ(EncodeHeaderText("Weekly backup"), "Weekly backup");
    EXPECT_EQ(EncodeHeaderText("a\r\nBcc: x\ny"), "a Bcc: x y");

    std::string longTurkish;
    // Each round adds 17 bytes: six letters of two bytes, a check mark of three and two spaces.
    // The 680 bytes need many encoded words, and the mix of character widths makes the cut points
    // fall at different places within the pattern.
    for (int i = 0; i < 40; ++i) {
        longTurkish += "ğüşıöç ✅ ";
    }
    // Plain ASCII too long for one header line is encoded like any other text.
    for (const std::string& text :
         {std::string("\u2705 [KESTRIVO] Günlük Tamamlandı"), longTurkish,
          std::string("=?UTF-8?B?ZXZpbA==?= looks encoded"), std::string(1000, 'a')}) {
        // Text that already looks like an encoded word has to be encoded again, or a mail reader
        // would decode it and show something else than was written. The loop undoes the folding:
        // one encoded word per line, with the leading space trimmed.
        std::string encoded = EncodeHeaderText(text);
        std::string decoded;
        for (const std::string& line : SplitString(encoded, "\r\n")) {
            std::string word = Trim(line);
            // RFC 2047 allows an encoded word 75 characters. Prefix and suffix take 12 of them,
            // which leaves room for 60 Base64 characters, or 45 bytes of text.
            ASSERT_LE(word.size(), 75u) << word;
            ASSERT_TRUE(StartsWith(word, "=?UTF-8?B?") && EndsWith(word, "?=")) << word;
            // The prefix "=?UTF-8?B?" is 10 characters and the suffix "?=" is 2, hence the offset
            // and the 12. Every chunk must be whole UTF-8 by itself, because a reader may decode
            // each word separately; a character split over two words would be broken in both.
            std::string chunk = DecodeBase64(word.substr(10, word.size() - 12));
            EXPECT_TRUE(IsWholeUtf8(chunk));
            decoded += chunk;
        }
        for (char c : encoded) {
            EXPECT_TRUE(static_cast<unsigned char>(c) < 0x80);
        }
        EXPECT_EQ(decoded, text);
    }
}

TEST(MailText, AnAttachmentFollowsTheTextInAMixedMessageWithItsNameEncoded) {
    TMimeMessage message;
    message.FromAddress = "yedek@example.com";
    message.To = "admin@example.com";
    message.Subject = "Rapor";
    message.HtmlBody = "<p>rapor</p>";
    message.Date = Rfc5322DateUtc(1797300242);
    message.MessageID = "id@example.com";
    message.Boundary = "=_Kestrivo_b";
    // The explicit length of 10 keeps the NUL and the 0xFF byte in the data; without it the string
    // would end at the NUL. This shows that attachments are carried as bytes and not as text.
    message.Attachments = {{"Geçmiş \"x\"\r\n.pdf", "application/pdf", std::string("%PDF-1.4\0\xff", 10)}};
    const std::string text = BuildMimeMessage(message);
    // With an attachment the message gets an outer multipart/mixed whose boundary is the given one
    // plus "_m". The text alternatives keep the given boundary and become the first part inside
    // it.
    EXPECT_NE(
        text.find("Content-Type: multipart/mixed; boundary=\"=_Kestrivo_b_m\"\r\n\r\n--=_Kestrivo_b_m\r\n"
                  "Content-Type: multipart/alternative; boundary=\"=_Kestrivo_b\""),
        std::string::npos);
    // Quotes and line breaks stay out of the header: the name goes percent-encoded.
    EXPECT_NE(
        text.find(
            "Content-Disposition: attachment; filename*=UTF-8''Ge%C3%A7mi%C5%9F%20%22x%22%0D%0A.pdf\r\n"),
        std::string::npos);
    EXPECT_NE(text.find("Content-Type: application/pdf\r\n"), std::string::npos);
    // The search starts at the attachment's content type, since the text parts before it are
    // Base64 too. The marker "base64" with its two line breaks is 10 characters long, so adding 10
    // lands on the first data byte; the data is short enough to fit on one line.
    const size_t data = text.find("base64\r\n\r\n", text.find("application/pdf")) + 10;
    EXPECT_EQ(DecodeBase64(text.substr(data, text.find("\r\n", data) - data)),
              std::string("%PDF-1.4\0\xff", 10));
    EXPECT_TRUE(EndsWith(text, "\r\n--=_Kestrivo_b_m--\r\n"));
    // The text parts close before the file begins.
    EXPECT_LT(text.find("--=_Kestrivo_b--\r\n"), text.find("application/pdf"));
}

TEST(MailText, MimeMessageShape) {
    TMimeMessage message;
    // Address, recipient and subject all contain line breaks. In the addresses these are dropped
    // with nothing in their place, in the subject they turn into a space, as the expected lines
    // below show.
    message.FromAddress = "yedek@example.com\r\nRCPT TO:<x@y>";
    message.FromName = "Ali \"Usta\" C:\\";
    message.To = "admin@example.com\r\nBcc: victim@example.com";
    message.Subject = "Rapor\r\nBcc: victim@example.com";
    message.HtmlBody = std::string(200, 'x') + "ş";
    message.Date = Rfc5322DateUtc(1797300242);
    message.MessageID = "id@example.com";
    message.Boundary = "=_Kestrivo_b";
    std::string text = BuildMimeMessage(message);

    std::vector<std::string> lines = SplitString(text, "\r\n");
    ASSERT_EQ(lines.back(), ""); // ends in CR LF
    // The first LF must belong to the first CR LF, and the loop then checks the byte before every
    // later one. A bare LF is not a valid line end in SMTP.
    EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
    for (size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i + 1] == '\n') {
            ASSERT_EQ(text[i], '\r') << i;
        }
    }
    EXPECT_EQ(lines[0], "Date: Tue, 15 Dec 2026 02:04:02 +0000");
    // A quoted string: quotes and backslashes escaped, so it reads back whole.
    EXPECT_EQ(lines[1], "From: \"Ali \\\"Usta\\\" C:\\\\\" <yedek@example.comRCPT TO:<x@y>>");
    std::string unquoted;
    // Index 7 is the first character after the opening quote of the From line. A backslash is
    // skipped and the character after it taken literally, so an escaped quote does not end the
    // loop.
    for (size_t i = 7; i < lines[1].size() && lines[1][i] != '"'; ++i) {
        unquoted += lines[1][i] == '\\' ? lines[1][++i] : lines[1][i];
    }
    EXPECT_EQ(unquoted, message.FromName);
    EXPECT_EQ(lines[2], "To: admin@example.comBcc: victim@example.com");
    EXPECT_EQ(lines[3], "Subject: Rapor Bcc: victim@example.com");
    // A header name counts only at the start of a line, so the same words inside another header's
    // value have no effect.
    for (const std::string& line : lines) {
        EXPECT_FALSE(StartsWith(line, "Bcc:")) << line;
        EXPECT_FALSE(StartsWith(line, "RCPT")) << line;
    }
    // The empty line that ends the headers must be followed directly by the first delimiter.
    // Without attachments there is no outer multipart/mixed level.
    size_t partStart = text.find("\r\n\r\n--=_Kestrivo_b\r\n");
    ASSERT_NE(partStart, std::string::npos);
    EXPECT_NE(text.find("Content-Type: multipart/alternative; boundary=\"=_Kestrivo_b\"\r\n"),
              std::string::npos);
    // The plain text first, then the HTML: the last part is the one preferred.
    const size_t plainPart =
        text.find("Content-Type: text/plain; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    const size_t htmlPart =
        text.find("Content-Type: text/html; charset=\"UTF-8\"\r\nContent-Transfer-Encoding: base64\r\n\r\n");
    ASSERT_NE(plainPart, std::string::npos);
    ASSERT_NE(htmlPart, std::string::npos);
    EXPECT_LT(plainPart, htmlPart);
    size_t plainStart = text.find("base64\r\n\r\n", plainPart) + 10;
    // Searching from the start of the plain data finds the delimiter that opens the HTML part. The
    // text decodes to the body plus CR LF, because the plain-text form ends each line that way.
    size_t plainEnd = text.find("--=_Kestrivo_b\r\n", plainStart);
    ASSERT_NE(plainEnd, std::string::npos);
    EXPECT_EQ(DecodeBase64(text.substr(plainStart, plainEnd - plainStart)), std::string(200, 'x') + "ş\r\n");
    size_t bodyStart = text.find("base64\r\n\r\n", htmlPart) + 10;
    size_t bodyEnd = text.find("--=_Kestrivo_b--\r\n");
    ASSERT_NE(bodyEnd, std::string::npos);
    // The closing delimiter with its CR LF is 18 bytes long, so this shows that nothing follows
    // it.
    EXPECT_EQ(bodyEnd + 18, text.size());
    std::string base64 = text.substr(bodyStart, bodyEnd - bodyStart);
    // 76 is MIME's line limit for Base64. The body is 202 bytes, 200 letters and one two-byte "ş",
    // which makes 272 characters and therefore at least four lines.
    for (const std::string& line : SplitString(base64, "\r\n")) {
        EXPECT_LE(line.size(), 76u);
    }
    EXPECT_EQ(DecodeBase64(base64), message.HtmlBody);
}

// Covers the epoch itself, an ordinary date and the leap day of 2000, a century year that is a
// leap year because 400 divides it. For the second value, 1797300242 is 20802 days and 7442
// seconds, and 7442 seconds are 02:04:02.
TEST(MailText, RfcDates) {
    EXPECT_EQ(Rfc5322DateUtc(0), "Thu, 01 Jan 1970 00:00:00 +0000");
    EXPECT_EQ(Rfc5322DateUtc(1797300242), "Tue, 15 Dec 2026 02:04:02 +0000");
    EXPECT_EQ(Rfc5322DateUtc(951782400), "Tue, 29 Feb 2000 00:00:00 +0000");
}

TEST(MailText, ErrorMapping) {
    const std::string login =
        "SMTP kimlik doğrulama reddedildi. E-posta kullanıcı adı/şifresi veya uygulama şifresi hatalı.";
    const std::string ssl = "SSL Kütüphanesi Yüklenemedi! Lütfen libeay32.dll ve ssleay32.dll dosyalarının "
                            "program klasöründe olduğundan emin olun.";
    // The first row contains both the library message and 535, and the library message wins, so
    // the order of the checks matters. That match is case-sensitive, as the second row shows,
    // while the one for rejected credentials ignores case. Text that matches neither comes back
    // unchanged, including the empty string.
    struct TCase {
        std::string Error, Logged;
    } cases[] = {
        {"Could not load SSL library. 535", ssl},
        {"could not load ssl library", "could not load ssl library"},
        {"Login denied (535 5.7.8 Authentication credentials invalid)", login},
        {"AUTHENTICATION CREDENTIALS INVALID", login},
        {"Failed to connect to 127.0.0.1 port 2525", "Failed to connect to 127.0.0.1 port 2525"},
        {"", ""},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(MapMailError(c.Error), c.Logged) << c.Error;
    }
}

TEST(MailText, NotificationNamesTheDatabaseServer) {
    TNotificationContext context = Context();
    // The cell is matched from ">" to "</td>", so the description must fill it alone and be
    // escaped.
    context.DatabaseServer = "PostgreSQL, localhost:5432 (muhasebe, <stok>)";
    const std::string body = BackupNotificationBody("Gece", RunResult(true), context);
    EXPECT_NE(body.find(">Veritabanı Sunucusu</td>"), std::string::npos);
    EXPECT_NE(body.find(">PostgreSQL, localhost:5432 (muhasebe, &lt;stok&gt;)</td>"), std::string::npos);
    // Without one, no such line.
    EXPECT_EQ(BackupNotificationBody("Gece", RunResult(true), Context()).find("Veritabanı Sunucusu"),
              std::string::npos);
}

// The plain-text alternative: rows as "label: value", a line per block,
// entities read back, nothing of the head or the tags.
TEST(MailText, PlainTextFromHtml) {
    struct TCase {
        const char* Html;
        const char* Text;
    };
    // The rows cover skipping the head with its style and title, joining two cells of a row with
    // ": " whatever whitespace lies between them, and dropping empty blocks without leaving blank
    // lines. In the last row "&amp;lt;" must become "&lt;" and not "<": entities are read back
    // once, so the result of one replacement must not be decoded again.
    for (const TCase& c : std::initializer_list<TCase>{
             {"<html><head><style>p{}</style><title>x</title></head><body><h1>KESTRIVO</h1>"
              "<p>Bir &amp; iki</p></body></html>",
              "KESTRIVO\r\nBir & iki\r\n"},
             {"<table><tr><td>Görev Adı</td>\n   <td>Muhasebe &lt;Günlük&gt;</td></tr>"
              "<tr><td>Bitiş</td><td>05.03.2026 00:01:02</td></tr></table>",
              "Görev Adı: Muhasebe <Günlük>\r\nBitiş: 05.03.2026 00:01:02\r\n"},
             {"<p>a</p><div></div><div></div><p>b<br>c &#39;d&#39; &quot;e&quot;</p>",
              "a\r\nb\r\nc 'd' \"e\"\r\n"},
             {"&amp;lt;", "&lt;\r\n"},
         }) {
        EXPECT_EQ(PlainTextFromHtml(c.Html), c.Text) << c.Html;
    }
    // A failed run is used because its error message has escaped characters to read back. The
    // decoded text rightly contains "<script>", which is why the list of forbidden markup holds
    // only the template's own tags, the style attribute and entities.
    const std::string text = PlainTextFromHtml(BackupNotificationBody("Gece", RunResult(false), Context()));
    for (const char* markup : {"<td", "<p", "<div", "style=", "&lt;", "&#39;"}) {
        EXPECT_EQ(text.find(markup), std::string::npos) << markup << "\n" << text;
    }
    EXPECT_NE(text.find("Görev Adı: Gece\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Başlangıç: 05.03.2026\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find("Hata Detayı: Bağlantı kurulamadı: <script>alert('x')</script>\r\n"),
              std::string::npos)
        << text;
}
