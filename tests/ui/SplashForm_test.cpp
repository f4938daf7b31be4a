// The splash on an offscreen screen: its look, the seven steps with their
// texts and track widths, the folders and log entries, and a failing step.
#include "ui/SplashForm.h"

#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "support/FakeMessageService.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

using testing_support::ReadFileBytes;
using testing_support::TTempDir;

namespace {

// One snapshot per StatusChanged signal. It has to be taken inside the signal, because the bar
// moves on with the next step and the window is gone once the dialog finishes.
struct TShownStep {
    QString Text;
    int32_t Progress;
    int BarWidth;
    bool Painted; // the window was visible when the step showed
};

} // namespace

TEST(SplashForm, ShowsTheStepsPreparesTheFoldersAndCloses) {
    TTempDir dir;
    TFakeMessageService messages;
    TLogger logger(PathToUtf8(dir / "Logs/Kestrivo.log"), llInfo);
    // The base folder is handed over with its trailing slash, as in the failing test below.
    TfrmSplash splash(logger, messages, PathToUtf8(dir.Path()) + "/");
    EXPECT_EQ(splash.size(), QSize(598, 400));
    EXPECT_TRUE(splash.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_EQ(splash.windowTitle(), "Başlatılıyor...");
    auto* status = splash.findChild<QLabel*>("lblStatus");
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(status->text(), "Başlatılıyor...");
    EXPECT_EQ(splash.findChild<QLabel*>("lblTitle")->text(), "Çoklu Veritabanı Yedekleme Sistemi");
    // The build's version, the one kestrivo-cli --version prints.
    EXPECT_EQ(splash.findChild<QLabel*>("lblVersion")->text(), QString("Versiyon ") + KESTRIVO_VERSION);
    EXPECT_TRUE(QRegularExpression("^Versiyon \\d+\\.\\d+\\.\\d+$")
                    .match(splash.findChild<QLabel*>("lblVersion")->text())
                    .hasMatch());
    QWidget* track = splash.findChild<QWidget*>("pnlProgress");
    QWidget* bar = splash.findChild<QWidget*>("pnlProgressBar");
    ASSERT_TRUE(track && bar);
    EXPECT_EQ(track->size(), QSize(350, 4));

    std::vector<TShownStep> shown;
    // A functor connected without a receiver runs directly inside the emit, so the width and
    // visibility read here are those at the moment the step is announced. A hidden bar counts as
    // width 0.
    QObject::connect(&splash, &TfrmSplash::StatusChanged, [&](const QString& text, int32_t progress) {
        shown.push_back({text, progress, bar->isVisible() ? bar->width() : 0, splash.isVisible()});
    });
    // The spy is set up before open(), which returns at once. The wait below counts signals that
    // arrive while it spins the event loop, so the steps have to finish there and not inside
    // open().
    QSignalSpy finished(&splash, &QDialog::finished);
    splash.open();
    // Neither Escape nor a close request breaks the start off.
    QTest::keyClick(&splash, Qt::Key_Escape);
    splash.close();
    EXPECT_TRUE(splash.isVisible());
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Accepted);
    EXPECT_TRUE(messages.Messages.empty());

    // Widths are shares of the 350 pixel track: 35 is 10 percent, 140 is 40, 210 is 60 and 315 is
    // 90. A quarter would be 87.5 and three quarters 262.5, and 88 and 262 are what rounding
    // halves to the even number gives.
    const std::vector<std::pair<QString, int>> expected = {{"Dizinler kontrol ediliyor...", 35},
                                                           {"Loglama sistemi hazırlanıyor...", 88},
                                                           {"Konfigürasyon yükleniyor...", 140},
                                                           {"Veritabanı tespit modülü hazırlanıyor...", 210},
                                                           {"Mail ayarları kontrol ediliyor...", 262},
                                                           {"Sistem tepsisi hazırlanıyor...", 315},
                                                           {"Başlatma tamamlandı", 350}};
    // Stops the test on a wrong count, since the loop indexes shown by the positions of expected.
    ASSERT_EQ(shown.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(shown[i].Text, expected[i].first);
        EXPECT_EQ(shown[i].BarWidth, expected[i].second) << i;
        EXPECT_TRUE(shown[i].Painted) << i;
    }
    EXPECT_EQ(splash.Progress(), 100);
    for (const char* folder : {"Config", "Logs", "Backups"}) {
        EXPECT_TRUE(std::filesystem::is_directory(dir / folder)) << folder;
    }
    const std::string log = ReadFileBytes(dir / "Logs/Kestrivo.log");
    const size_t started = log.find("BİLGİ - Uygulama: Uygulama başlatılıyor\r\n");
    const size_t firstRun = log.find("BİLGİ - Uygulama: İlk çalıştırma tespit edildi\r\n");
    EXPECT_NE(started, std::string::npos);
    EXPECT_NE(firstRun, std::string::npos);
    // The two checks above are needed as well: npos is the largest size_t, so a missing first-run
    // entry alone would pass this comparison.
    EXPECT_LT(started, firstRun);
}

TEST(SplashForm, FailingStepShowsTheErrorLogsItAndRejects) {
    TTempDir dir;
    TFakeMessageService messages;
    // The log lies outside the unusable base folder, so the failure can still be written to it.
    TLogger logger(PathToUtf8(dir / "Kestrivo.log"), llInfo);
    // The length keeps the embedded NUL: four bytes for "kök" in UTF-8, one for the NUL and four
    // for "yol/" make 9. Without it the string would end after "kök" and be a usable path.
    const std::string badBase("kök\0yol/", 9); // a path no system accepts
    TfrmSplash splash(logger, messages, badBase);
    QSignalSpy finished(&splash, &QDialog::finished);
    splash.open();
    ASSERT_TRUE(finished.wait(10000));
    EXPECT_EQ(finished.first().first().toInt(), QDialog::Rejected);
    // Config is the folder named because it is where the preparation stops. The same reason has to
    // turn up in the status label, the message box and the log detail.
    EXPECT_EQ(splash.FailureMessage(), "Geçersiz yol karakteri: Config");
    EXPECT_EQ(splash.findChild<QLabel*>("lblStatus")->text(), "Hata: Geçersiz yol karakteri: Config");
    // A failed start ends with full progress too, so 100 does not mean success; the dialog's
    // result tells the two apart.
    EXPECT_EQ(splash.Progress(), 100);
    ASSERT_EQ(messages.Messages.size(), 1u);
    EXPECT_EQ(messages.Messages[0].Text, "Uygulama başlatılamadı:\nGeçersiz yol karakteri: Config");
    EXPECT_EQ(messages.Messages[0].Caption, "Hata");
    EXPECT_EQ(messages.Messages[0].Icon, TMessageIcon::Error);
    EXPECT_NE(
        ReadFileBytes(dir / "Kestrivo.log")
            .find("KRİTİK - Uygulama: Uygulama başlatılamadı\r\n  Detay: Geçersiz yol karakteri: Config\r\n"),
        std::string::npos);
}
