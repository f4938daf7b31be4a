// The main window's texts and figures, without widgets.
#include "ui/MainWindowText.h"

#include <gtest/gtest.h>

using namespace mainwindow;

// Details is filled in so that the exact comparison fails if it ever leaks into the line. The
// single-digit parts check zero padding: 7 March 2026, 9:05:04 becomes 07.03.2026 09:05:04.
TEST(MainWindowText, LogLineShowsTimeCategoryLevelAndMessageButNoDetails) {
    TLogEntry entry;
    entry.Timestamp = EncodeDateTime(2026, 3, 7, 9, 5, 4);
    entry.Level = llWarning;
    entry.Category = "Güvenlik";
    entry.Message = "Yetki iptal edildi veya başarısız";
    entry.Details = "gizli ayrıntı";
    EXPECT_EQ(FormatLogViewLine(entry),
              "[07.03.2026 09:05:04] [Güvenlik] [UYARI] Yetki iptal edildi veya başarısız");
    // The same entry is reused, so time and category stay as they were. An empty message still
    // leaves the space after the level bracket, so the line ends in a blank.
    entry.Level = llCritical;
    entry.Message = "";
    EXPECT_EQ(FormatLogViewLine(entry), "[07.03.2026 09:05:04] [Güvenlik] [KRİTİK] ");
}

TEST(MainWindowText, OnlyTheExactTextTrueSendsACloseToTheTray) {
    EXPECT_TRUE(MinimizeToTrayFromSetting("true"));
    // The match is exact: a different case, a blank on either side, another word for yes and an
    // empty setting all count as off.
    for (const char* value : {"True", "TRUE", "true ", " true", "1", "yes", "false", ""}) {
        EXPECT_FALSE(MinimizeToTrayFromSetting(value)) << value;
    }
}

TEST(MainWindowText, ScanMessageCarriesTheCount) {
    EXPECT_EQ(StartupScanDoneMessage(3),
              "Sistem başlangıcı taraması tamamlandı: 3 veritabanı sistemi tespit edildi");
    // Zero gets the same sentence as other counts, with no special wording for an empty scan.
    EXPECT_EQ(StartupScanDoneMessage(0),
              "Sistem başlangıcı taraması tamamlandı: 0 veritabanı sistemi tespit edildi");
}

TEST(MainWindowText, AFinishedRunsNoticeNamesTheTaskAndTheReasonsFirstLine) {
    TBackupResult success;
    success.Success = true;
    // A reason left on a successful result must not reach the notice, whose text below holds just
    // the task name.
    success.ErrorMessage = "kullanılmaz";
    std::optional<TRunNotice> notice = FinishedRunNotice("true", "Günlük Yedek", success);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->Title, "Kestrivo");
    EXPECT_EQ(notice->Text, "Yedekleme tamamlandı: Günlük Yedek");
    EXPECT_FALSE(notice->Error);

    // The reason goes on a second line under the task name. A one-line reason is kept whole. In
    // the second case the blank first line is skipped, the spaces around the next one are trimmed
    // and the later line is dropped. A reason that is empty or all whitespace adds no second line,
    // not even a newline.
    const struct {
        const char* Reason;
        const char* Text;
    } failures[] = {
        {"Veritabanı sunucusuna bağlanılamadı (127.0.0.1:1, 5 saniye beklendi): Connection refused",
         "Yedekleme başarısız: Günlük Yedek\nVeritabanı sunucusuna bağlanılamadı (127.0.0.1:1, 5 saniye "
         "beklendi): Connection refused"},
        {"\r\n  pg_dump: hata: bağlantı kurulamadı  \r\npg_dump: ayrıntı 2\n",
         "Yedekleme başarısız: Günlük Yedek\n"
         "pg_dump: hata: bağlantı kurulamadı"},
        {"", "Yedekleme başarısız: Günlük Yedek"},
        {" \n\t\n", "Yedekleme başarısız: Günlük Yedek"},
    };
    for (const auto& f : failures) {
        // Neither Success nor Cancelled is set here, so a result left at its defaults is reported
        // as a failure.
        TBackupResult failed;
        failed.ErrorMessage = f.Reason;
        notice = FinishedRunNotice("true", "Günlük Yedek", failed);
        ASSERT_TRUE(notice.has_value()) << f.Reason;
        EXPECT_EQ(notice->Text, f.Text);
        EXPECT_TRUE(notice->Error);
    }

    // A cancelled run is no failure: said plainly, without an error mark.
    TBackupResult cancelled;
    cancelled.Cancelled = true;
    // The reason is filled in to show that a cancelled run leaves it out of the text, unlike a
    // failed one.
    cancelled.ErrorMessage = "Yedekleme iptal edildi; yarım kalan dosya silindi.";
    notice = FinishedRunNotice("true", "Günlük Yedek", cancelled);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->Text, "Yedekleme iptal edildi: Günlük Yedek");
    EXPECT_FALSE(notice->Error);

    // Only the exact text "true" shows it, as with the other switches.
    for (const char* value : {"false", "True", "", "1"}) {
        EXPECT_FALSE(FinishedRunNotice(value, "Günlük Yedek", success).has_value()) << value;
    }
}

// A run that made its backup but whose copy did not leave the machine is
// said plainly, as needing the user's eye; so is a database passed over.
TEST(MainWindowText, ASuccessfulRunWithAFailedCopyOrAWarningSaysSo) {
    // Builds one copy record; an empty AError means that the copy arrived.
    auto upload = [](const char* AID, const char* AName, const char* AError) {
        TUploadRecord record;
        record.DestinationID = AID;
        record.Destination = AName;
        record.Error = AError;
        return record;
    };
    TBackupResult run;
    run.Success = true;
    // Both files fail on the same destination with the same error, yet a single entry is expected:
    // repeats are merged, and the error is cut after its first line.
    run.Files.resize(2);
    for (TBackupFileRecord& file : run.Files) {
        file.Sha256 = std::string(64, 'a');
        file.Uploads = {upload("D", "Disk", ""), upload("B", "Bulut", "Sunucuya bağlanılamadı\nayrıntı")};
    }
    EXPECT_EQ(FailedCopies(run), std::vector<std::string>{"Bulut: Sunucuya bağlanılamadı"});
    std::optional<TRunNotice> notice = FinishedRunNotice("true", "Gece", run);
    ASSERT_TRUE(notice.has_value());
    EXPECT_EQ(notice->Text, "Yedekleme uyarıyla tamamlandı: Gece\n"
                            "Yedek alındı ancak hedefe kopyalanamadı: Bulut: Sunucuya bağlanılamadı");
    // The notice carries the error mark although Success is true.
    EXPECT_TRUE(notice->Error);

    // Uploads[0] is Disk, so the second file now fails on both destinations. Three failed records
    // give two distinct entries, and with more than one the text states the number and joins them
    // with a semicolon.
    run.Files[1].Uploads[0].Error = "Disk dolu";
    EXPECT_EQ(FinishedRunWarning(run),
              "Yedek alındı ancak 2 hedefe kopyalanamadı: Bulut: Sunucuya bağlanılamadı; Disk: Disk dolu");

    TBackupResult skipped;
    skipped.Success = true;
    // With no files there are no failed copies, so the warning comes from the skipped database
    // alone.
    skipped.Databases = {{"stok", TDatabaseOutcome::Skipped, "Veritabanı bulunamadı"}};
    EXPECT_EQ(FinishedRunWarning(skipped), "Uyarı: stok: Veritabanı bulunamadı");

    TBackupResult clean;
    clean.Success = true;
    EXPECT_EQ(FinishedRunWarning(clean), "");
    TBackupResult failed; // a failure says its own reason, not a warning
    // The files with failed copies are reused, so the empty warning comes from Success being unset
    // and not from a lack of failed copies.
    failed.Files = run.Files;
    EXPECT_EQ(FinishedRunWarning(failed), "");
}
