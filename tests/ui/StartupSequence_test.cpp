// The start-up sequence end to end with the real program, copied into a
// temporary folder so that folder is its base folder: the folders made, the
// first-run entry, the log's first and last entries, a second copy that ends
// at once while the first runs, and a new start after the first has ended.
// The test hook (KESTRIVO_TEST_HOOK) writes message boxes to standard output
// and cancels the login once the hook file exists.
#include "ui/StartupSequence.h"

#include "core/StrUtils.h"
#include "logging/Logger.h"
#include "security/AuthManager.h"
#include "support/FakeMessageService.h"
#include "support/TestSupport.h"
#include "support/UiTestHelpers.h"
#include "ui/dialogs/LoginForm.h"

#include <QApplication>
#include <QLineEdit>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <set>

#include <filesystem>

using testing_support::ReadFileBytes;
using testing_support::TScopedEnv;
using testing_support::TTempDir;
using testing_support::WriteFileBytes;

namespace {

class StartupSequenceTest : public ::testing::Test {
protected:
    void SetUp() override {
#ifdef _WIN32
        // A Windows program loads Qt's DLLs, qt.conf and the plugins from its own folder.
        namespace fs = std::filesystem;
        const std::set<fs::path> runtimeFolders = {"platforms", "styles", "imageformats", "iconengines",
                                                   "translations"};
        for (const fs::directory_entry& entry :
             fs::directory_iterator(fs::path(KESTRIVO_PROGRAM).parent_path())) {
            const fs::path name = entry.path().filename();
            if (entry.is_directory() && runtimeFolders.count(name)) {
                fs::copy(entry.path(), Dir.Path() / name, fs::copy_options::recursive);
            } else if (name.extension() == ".dll" || name == "qt.conf") {
                fs::copy_file(entry.path(), Dir.Path() / name);
            }
        }
        Program = Dir / "kestrivo.exe";
#else
        Program = Dir / "kestrivo";
#endif
        std::filesystem::copy_file(KESTRIVO_PROGRAM, Program);
        std::filesystem::create_directories(Dir / "run");
        Env = QProcessEnvironment::systemEnvironment();
        Env.insert("QT_QPA_PLATFORM", kTestPlatform);
        Env.insert("XDG_RUNTIME_DIR", QString::fromStdString(PathToUtf8(Dir / "run"))); // our own lock
        Env.insert("XDG_DATA_HOME", QString::fromStdString(PathToUtf8(Dir / "data")));
        Env.insert("KESTRIVO_TEST_HOOK", QString::fromStdString(PathToUtf8(Dir / "cancel-login")));
    }

    void Start(QProcess& process) {
        process.setProcessEnvironment(Env);
        process.setProgram(QString::fromStdString(PathToUtf8(Program)));
        process.start();
        ASSERT_TRUE(process.waitForStarted(10000));
    }

    // Lines of the log without their time stamps.
    std::vector<std::string> LogEntries() const {
        std::vector<std::string> entries;
        for (const std::string& line : SplitString(ReadFileBytes(Dir / "Logs/Kestrivo.log"), "\r\n")) {
            if (line.size() > 22) {
                entries.push_back(line.substr(22)); // after "[yyyy-mm-dd hh:nn:ss] "
            }
        }
        return entries;
    }

    TTempDir Dir;
    std::filesystem::path Program;
    QProcessEnvironment Env;
};

} // namespace

TEST_F(StartupSequenceTest, FirstStartSecondCopyCancelAndRestart) {
    QProcess first;
    Start(first);
    QByteArray output;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += first.readAllStandardOutput();
            return output.contains("login shown") || first.state() == QProcess::NotRunning;
        },
        30000));
    ASSERT_TRUE(output.contains("login shown"))
        << output.toStdString() << first.readAllStandardError().toStdString();
    for (const char* folder : {"Config", "Logs", "Backups"}) {
        EXPECT_TRUE(std::filesystem::is_directory(Dir / folder)) << folder;
    }
    const std::vector<std::string> before = LogEntries();
    const std::vector<std::string> opening = {
        "BİLGİ - Sistem: Loglama sistemi başlatıldı",
        "BİLGİ - Uygulama: Uygulama başlatılıyor",
        "BİLGİ - Uygulama: İlk çalıştırma tespit edildi",
    };
    EXPECT_EQ(before, opening);

    QProcess second;
    Start(second);
    ASSERT_TRUE(second.waitForFinished(15000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    // No dead end: the second start brings the first copy to the front and ends without a word.
    EXPECT_EQ(second.readAllStandardOutput().toStdString(), "");
    EXPECT_EQ(first.state(), QProcess::Running);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            output += first.readAllStandardOutput();
            return output.contains("brought to front");
        },
        10000))
        << output.toStdString();
    std::vector<std::string> withSecond = before;
    withSecond.push_back("BİLGİ - Sistem: Loglama sistemi başlatıldı");
    withSecond.push_back("BİLGİ - Sistem: Loglama sistemi kapatılıyor");
    EXPECT_EQ(LogEntries(), withSecond);

    WriteFileBytes(Dir / "cancel-login", "");
    ASSERT_TRUE(first.waitForFinished(15000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(first.exitCode(), 0);
    std::vector<std::string> whole = withSecond;
    whole.push_back("BİLGİ - Uygulama: Kullanıcı girişi iptal etti");
    whole.push_back("BİLGİ - Sistem: Loglama sistemi kapatılıyor");
    EXPECT_EQ(LogEntries(), whole);
    EXPECT_FALSE(std::filesystem::exists(Dir / "Config/config.json")); // no configuration store on cancel

    // The first copy has ended: a new start gets past the guard to the login.
    QProcess third;
    Start(third);
    ASSERT_TRUE(third.waitForFinished(30000));
    EXPECT_EQ(third.exitCode(), 0);
    // (a Windows program's standard output ends its lines with CR LF)
    EXPECT_EQ(third.readAllStandardOutput().replace("\r\n", "\n").toStdString(), "login shown\n");
}

TEST_F(StartupSequenceTest, WithoutADisplayItSaysWhatIsNeeded) {
#ifdef _WIN32
    GTEST_SKIP() << "a Windows session always has its desktop";
#endif
    QProcess process;
    Env.remove("QT_QPA_PLATFORM");
    Env.remove("DISPLAY");
    Env.remove("WAYLAND_DISPLAY");
    Start(process);
    ASSERT_TRUE(process.waitForFinished(15000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 2);
    const QString error = QString::fromUtf8(process.readAllStandardError());
    EXPECT_TRUE(error.contains("grafik masaüstünde")) << error.toStdString();
    EXPECT_TRUE(error.contains("xvfb-run -a ")) << error.toStdString();
    EXPECT_FALSE(std::filesystem::exists(Dir / "Logs")); // nothing started
}

namespace {

// Keeps what the log held when each message box was shown.
class TLogAtMessage : public TFakeMessageService {
public:
    explicit TLogAtMessage(std::filesystem::path ALog) : FLog(std::move(ALog)) {}
    TMessageResult ShowMessage(QWidget* AParent, const QString& AText, const QString& ACaption,
                               TMessageIcon AIcon, TMessageButtons AButtons) override {
        LogAtMessage.push_back(ReadFileBytes(FLog));
        return TFakeMessageService::ShowMessage(AParent, AText, ACaption, AIcon, AButtons);
    }
    std::vector<std::string> LogAtMessage;

private:
    std::filesystem::path FLog;
};

// Runs the sequence in this process on a base folder with the account
// "Ahmet" / "gizli1" and the given config.json; logs in, and closes the main
// window once it shows (giving the password the close asks for).
struct TInProcessRun {
    explicit TInProcessRun(const std::string& AConfigJson) {
        TAuthManager(PathToUtf8(Dir / "Config/auth.json")).SetCredentials("Ahmet", "gizli1", "");
        if (!AConfigJson.empty()) {
            WriteFileBytes(Dir / "Config/config.json", AConfigJson);
        }
        TScopedEnv runtime("XDG_RUNTIME_DIR", PathToUtf8(Dir.Path())); // a guard of our own
        TLogAtMessage messages(Dir / "Logs/Kestrivo.log");
        std::set<QWidget*> mainWindowsShown; // a window may take a tick to go after its close
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == "frmMain" && window->isVisible()) {
                    mainWindowsShown.insert(window);
                    // A close asks for the password, as every way out does.
                    QTimer::singleShot(0, [] {
                        if (auto* login = qobject_cast<TfrmLogin*>(QApplication::activeModalWidget())) {
                            login->findChild<QLineEdit*>("edtUsername")->setText("Ahmet");
                            login->findChild<QLineEdit*>("edtPassword")->setText("gizli1");
                            login->findChild<QPushButton*>("btnLogin")->click();
                        }
                    });
                    window->close();
                }
            }
        });
        closer.start(10);
        {
            TLogger logger(PathToUtf8(Dir / "Logs/Kestrivo.log"), llInfo);
            TStartupSequence sequence(logger, messages, PathToUtf8(Dir.Path()) + "/");
            sequence.LoginOpening = [](TfrmLogin& login) {
                QTimer::singleShot(0, &login, [&login] {
                    login.findChild<QLineEdit*>("edtUsername")->setText("Ahmet");
                    login.findChild<QLineEdit*>("edtPassword")->setText("gizli1");
                    login.findChild<QPushButton*>("btnLogin")->click();
                });
            };
            ExitCode = sequence.Run();
        }
        MainWindowsShown = static_cast<int>(mainWindowsShown.size());
        Messages = messages.Messages;
        LogAtMessage = messages.LogAtMessage;
        Log = ReadFileBytes(Dir / "Logs/Kestrivo.log");
    }

    TTempDir Dir;
    int ExitCode = -1;
    int MainWindowsShown = 0;
    std::vector<TShownMessage> Messages;
    std::vector<std::string> LogAtMessage;
    std::string Log;
};

} // namespace

TEST(StartupSequence, AfterLoginTheConfigurationAndTheMainWindowThenTeardown) {
    TInProcessRun run("");
    EXPECT_EQ(run.ExitCode, 0);
    EXPECT_EQ(run.MainWindowsShown, 1);
    EXPECT_TRUE(run.Messages.empty());
    EXPECT_TRUE(std::filesystem::exists(run.Dir / "Config/config.json"));
    EXPECT_NE(run.Log.find("BİLGİ - Kimlik Doğrulama: Başarılı giriş: Ahmet\r\n"), std::string::npos);
    EXPECT_EQ(run.Log.find("İlk çalıştırma"), std::string::npos);
    EXPECT_EQ(run.Log.find("Kullanıcı girişi iptal etti"), std::string::npos);
}

TEST(StartupSequence, ErrorLeavingTheSequenceIsLoggedShownAndEndsWithFailure) {
    TInProcessRun run("[]"); // config.json that is no JSON object: the store refuses it
    EXPECT_EQ(run.ExitCode, 1);
    EXPECT_EQ(run.MainWindowsShown, 0);
    ASSERT_EQ(run.Messages.size(), 1u);
    EXPECT_EQ(run.Messages[0].Text, "Uygulama başlatılamadı:\nKonfigürasyon dosyası bir JSON nesnesi değil");
    EXPECT_EQ(run.Messages[0].Caption, "Hata");
    EXPECT_EQ(run.Messages[0].Icon, TMessageIcon::Error);
    const std::string entry = "KRİTİK - Uygulama: Uygulama başlatılamadı\r\n  Detay: Konfigürasyon dosyası "
                              "bir JSON nesnesi değil\r\n";
    EXPECT_NE(run.LogAtMessage[0].find(entry), std::string::npos) << "logged before the box";
}
