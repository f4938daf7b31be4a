/*
 * Exercises the configuration store against real files in a temporary folder: first start, save
 * and load, editing, reload, damaged files, an interrupted save, and destinations with secrets. A
 * typical test opens a TConfigManager on ConfigFile(), changes it, then reads the bytes on disk or
 * opens a second manager on the same path, so what was written is told apart from what was only in
 * memory. The fixture supplies the key folder, the logger, the folder and the TAuthManager that
 * the managers share. Where a time stamp matters, the clock is fixed before the manager is opened,
 * since opening may already write the file.
 */
#include "core/JsonText.h"
#include "core/KestrivoError.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/AtomicFile.h"
#include "platform/SystemInfo.h"
#include "security/AuthManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>

using namespace testing_support;
namespace fs = std::filesystem;

namespace {

// GoogleTest builds a new fixture object for each test, so files, log and keys start afresh.
// Managers opened within one test share FAuth, and a password protected by one can therefore be
// read by the next.
class ConfigManagerTest : public ::testing::Test {
protected:
    std::string ConfigFile() const { return PathToUtf8(FDir / "Config/config.json"); }
    void WriteConfig(const std::string& bytes) const { WriteFileBytes(FDir / "Config/config.json", bytes); }
    std::string ReadConfig() const { return ReadFileBytes(FDir / "Config/config.json"); }
    // Expected files are compared as raw bytes, so indentation, member order and line ends are
    // part of what is checked.
    std::string Golden(const std::string& name) const {
        return ReadFileBytes(TestSourceFolder() / "persistence/data" / name);
    }
    // The log's lines of the category, without their time stamps.
    std::vector<std::string> ConfigLog() const {
        // Splitting at "\n" leaves the "\r" of the log's line ends on each piece, and TrimRight
        // takes it off. Only lines holding the category's prefix are kept, so "Detay" lines and
        // entries of other categories do not disturb checks on the last or last but one entry.
        std::vector<std::string> lines;
        for (const std::string& line : SplitString(FLog.Contents(), "\n")) {
            size_t at = line.find("Konfigürasyon: ");
            if (at != std::string::npos) {
                // The offset counts bytes, not letters: the prefix has 15 characters, but ü takes
                // two bytes in UTF-8, which makes 16. A changed prefix needs a new offset here.
                lines.push_back(TrimRight(line.substr(at + 16)));
            }
        }
        return lines;
    }
    // A config file holding one task object with the given members in place
    // of the usual ones (null removes a member).
    std::string ConfigWithTask(const TJson& changes) const {
        // The smallest task the loader takes plus a few usual members. The empty password needs no
        // decryption, so the text can be written by hand without a key.
        TJson task = *ParseJsonText(R"({"task_id": "{ID}", "task_name": "Görev", "database_type": "MySQL",
            "connection": {"host": "db1", "service_name": "svc", "port": 3306, "username": "root",
                           "password": "", "database_name": "app"},
            "databases": ["app"], "backup_path": "/yedek"})");
        // A merge patch goes into nested objects but replaces arrays whole. {"connection":
        // {"port": "1433"}} changes the port and keeps host and username, while {"databases":
        // ["b"]} leaves nothing of the old list.
        task.merge_patch(changes);
        // These three members must be present for a load to succeed;
        // LoadFailuresAreLoggedAndRaised takes them away one at a time. The destinations member is
        // left out here, and the load accepts that.
        TJson root = TJson::object();
        root["tasks"] = TJson::array({task});
        root["mail_settings"] = TJson::object();
        root["general_settings"] = TJson::object();
        return FormatJsonFile(root);
    }

    // The order of declaration matters. FAuth takes its path from FDir, so FDir has to be built
    // first, and as members are destroyed in reverse, FAuth is gone before the folder, the logger
    // and the key folder are.
    TScopedKeyFolder FKeys;
    TScopedGlobalLogger FLog;
    TTempDir FDir;
    TAuthManager FAuth{PathToUtf8(FDir / "Config/auth.json")};
};

// Sets only ID, name and backup path, so whatever else a test reads back is a default of
// TBackupTask unless the test set it itself.
std::unique_ptr<TBackupTask> MakeTask(const std::string& id, const std::string& name) {
    auto task = std::make_unique<TBackupTask>();
    task->SetTaskID(id);
    task->SetTaskName(name);
    task->SetBackupPath("/yedek");
    return task;
}

} // namespace

TEST_F(ConfigManagerTest, FirstStartWritesTheDefaults) {
    // The saved file carries its time of writing in last_updated. The clock must be fixed before
    // the constructor runs, as that is what writes the file compared with the golden one.
    TScopedClock clock(EncodeDateTime(2026, 12, 15, 14, 5, 9));
    TConfigManager config(ConfigFile(), FAuth);
    EXPECT_EQ(ReadConfig(), Golden("config-new.json"));
    // The save is logged ahead of the start message because the constructor writes the defaults
    // before it reports itself ready.
    EXPECT_EQ(ConfigLog(),
              (std::vector<std::string>{"Konfigürasyon kaydedildi", "Konfigürasyon yöneticisi başlatıldı"}));
    EXPECT_TRUE(config.Tasks().empty());
    EXPECT_EQ(config.GetMailSettings(), TMailSettings());
    EXPECT_EQ(config.GetSetting("ShowNotifications", "x"), "true");
    // BackgroundMode is not among the defaults written on a first start, so the caller's fallback
    // comes back, unlike ShowNotifications, which is stored as "true".
    EXPECT_EQ(config.GetSetting("BackgroundMode", "varsayılan"), "varsayılan");

    // The expected permissions are taken from a file and a folder made by the platform helpers in
    // the same run, not from fixed mode bits, so the check holds whatever those helpers set on the
    // current system.
    fs::path reference = FDir / "reference";
    platform::WriteFileAtomically(reference, "x", true);
    EXPECT_EQ(fs::status(FDir / "Config/config.json").permissions(), fs::status(reference).permissions());
    platform::CreatePrivateFolders(FDir / "private");
    EXPECT_EQ(fs::status(FDir / "Config").permissions(), fs::status(FDir / "private").permissions());
}

TEST_F(ConfigManagerTest, TwoTasksGoldenFileAndRoundTrip) {
    TScopedClock clock(EncodeDateTime(2026, 12, 16, 9, 30, 0));
    {
        // The inner block ends the first manager before the file is read, so the later checks rest
        // on the disk alone.
        TConfigManager config(ConfigFile(), FAuth);
        auto first = MakeTask("{11111111-2222-3333-4444-555555555555}", "Günlük Muhasebe");
        first->SetDatabaseType(dtMSSQL);
        first->SetConnectionInfo({"SUNUCU\\SQLEXPRESS", "MSSQL$SQLEXPRESS", 1433, "sa", "Gizli/Şifre 1", ""});
        // Added out of order on purpose: Stok goes in first, and the loaded list is expected as
        // Muhasebe, Stok.
        first->DatabaseList().Add("Stok");
        first->DatabaseList().Add("Muhasebe");
        first->SetBackupPath("D:\\Yedekler/Günlük");
        first->SetScheduleEnabled(true);
        first->SetScheduleExpression("DAILY|02:30");
        // Times are day numbers whose fraction is the part of the day, so .5 is noon. The next
        // run's .104166... is 2.5 / 24, or 02:30, in line with the DAILY|02:30 schedule.
        first->SetLastBackupTime(46371.5);
        first->SetLastSuccessTime(46370.5);
        first->SetLastOutcome(true, "disk dolu");
        first->SetNextBackupTime(46372.104166666664);
        ASSERT_TRUE(config.AddTask(std::move(first)));
        // A successful AddTask takes ownership and leaves the caller's pointer empty. A refused
        // one leaves it alone, as AddTaskRefusesAsciiCaseDuplicates shows.
        EXPECT_EQ(first, nullptr);

        // Quotes, a tab and non-ASCII letters in the name put the writer's escaping to the test,
        // both in the golden bytes and on the way back.
        auto second = MakeTask("{AAAAAAAA-BBBB-CCCC-DDDD-EEEEEEEEEEEE}", "Web \"Site\"\tyedeği");
        second->SetDatabaseType(dtPostgreSQL);
        second->SetConnectionInfo({"localhost", "postgresql-x64-16", 5432, "postgres", "", "web"});
        second->SetBackupPath("/var/yedek");
        second->SetCompressBackup(false);
        second->SetEnabled(false);
        second->SetStallTimeoutSeconds(90);
        second->SetEncryptBackup(true);
        second->SetRetention({3, 30, 7, 4, 12});
        ASSERT_TRUE(config.AddTask(std::move(second)));

        TMailSettings mail;
        mail.SMTPHost = "smtp.örnek.com.tr";
        mail.SMTPPort = 465;
        mail.Username = "yedek@örnek.com.tr";
        mail.Password = "posta şifresi";
        mail.FromAddress = "yedek@örnek.com.tr";
        mail.FromName = "Kestrivo Yedekleme";
        mail.ToAddress = "bt@örnek.com.tr";
        mail.UseSSL = true;
        mail.UseTLS = false;
        mail.Enabled = true;
        config.SetMailSettings(mail);
        config.SetSetting("SpeedLimitMBps", "10");
        // SetSetting changes memory only, so without this call the speed limit would not be in the
        // file; the saves made by AddTask came before it was set.
        config.Save();
    }
    // The protected passwords differ on every save: check them, then compare
    // the rest byte for byte.
    std::string text = ReadConfig();
    TJson stored = *ParseJsonText(text);
    std::string taskPassword = stored["tasks"][0]["connection"]["password"];
    std::string mailPassword = stored["mail_settings"]["password"];
    EXPECT_EQ(FAuth.DecryptData(taskPassword), "Gizli/Şifre 1");
    EXPECT_EQ(FAuth.DecryptData(mailPassword), "posta şifresi");
    // The replaced text is the password in its quoted JSON form, so the search matches what stands
    // in the file even where characters are escaped. The golden file holds the same placeholders
    // in those two places.
    text = StringReplaceAll(text, QuoteJsonString(taskPassword), "\"<korunmuş 1>\"");
    text = StringReplaceAll(text, QuoteJsonString(mailPassword), "\"<korunmuş 2>\"");
    EXPECT_EQ(text, Golden("config-two-tasks.json"));

    TConfigManager loaded(ConfigFile(), FAuth);
    ASSERT_EQ(loaded.Tasks().size(), 2u);
    const TBackupTask& a = *loaded.Tasks()[0];
    EXPECT_EQ(a.TaskID(), "{11111111-2222-3333-4444-555555555555}");
    EXPECT_EQ(a.TaskName(), "Günlük Muhasebe");
    EXPECT_EQ(a.DatabaseType(), dtMSSQL);
    EXPECT_EQ(a.ConnectionInfo(),
              (TConnectionInfo{"SUNUCU\\SQLEXPRESS", "MSSQL$SQLEXPRESS", 1433, "sa", "Gizli/Şifre 1", ""}));
    EXPECT_EQ(a.DatabaseList().Items(), (std::vector<std::string>{"Muhasebe", "Stok"}));
    EXPECT_EQ(a.BackupPath(), "D:\\Yedekler/Günlük");
    EXPECT_TRUE(a.CompressBackup());
    EXPECT_TRUE(a.ScheduleEnabled());
    EXPECT_EQ(a.ScheduleExpression(), "DAILY|02:30");
    EXPECT_DOUBLE_EQ(a.LastBackupTime(), 46371.5);
    EXPECT_DOUBLE_EQ(a.LastSuccessTime(), 46370.5);
    EXPECT_TRUE(a.LastRunFailed());
    EXPECT_EQ(a.LastError(), "disk dolu");
    // 2.5 / 24 has no exact binary form, so a tolerance of 1e-9 days, under a tenth of a
    // millisecond, is allowed. Values ending in .5 are exact and are compared more strictly.
    EXPECT_NEAR(a.NextBackupTime(), 46372.104166666664, 1e-9);
    EXPECT_TRUE(a.Enabled());
    EXPECT_EQ(a.Status(), bsIdle);
    const TBackupTask& b = *loaded.Tasks()[1];
    EXPECT_EQ(b.TaskName(), "Web \"Site\"\tyedeği");
    EXPECT_EQ(b.ConnectionInfo().Password, "");
    EXPECT_TRUE(b.DatabaseList().Empty());
    EXPECT_FALSE(b.CompressBackup());
    EXPECT_FALSE(b.Enabled());
    EXPECT_EQ(b.StallTimeoutSeconds(), 90);
    EXPECT_EQ(a.StallTimeoutSeconds(), kDefaultStallTimeoutSeconds);
    EXPECT_TRUE(b.EncryptBackup());
    EXPECT_FALSE(a.EncryptBackup());
    EXPECT_EQ(b.Retention(), (TRetentionSettings{3, 30, 7, 4, 12}));
    EXPECT_FALSE(a.Retention().AnyOn());
    EXPECT_EQ(b.LastBackupTime(), 0);
    EXPECT_FALSE(b.LastRunFailed());

    // A file written before outcomes were kept: its last run's time stays, no success is made up.
    std::string older = ReadConfig();
    // Each text is a whole line with its six spaces of indent and its "\r\n", so cutting it out
    // leaves valid JSON. Only the first match is erased, and that lies in the first task, which is
    // the one checked below. The assertion stops the test if the layout changes and a line is no
    // longer found.
    for (const char* member :
         {"      \"last_success_time\": 46370.5,\r\n", "      \"last_run_failed\": true,\r\n",
          "      \"last_error\": \"disk dolu\",\r\n"}) {
        const std::size_t at = older.find(member);
        ASSERT_NE(at, std::string::npos) << member;
        older.erase(at, std::string(member).size());
    }
    WriteFileBytes(ConfigFile(), older);
    TConfigManager earlier(ConfigFile(), FAuth);
    // The last run's time survives without its outcome, while the success time falls back to 0 and
    // the failure flag to false.
    EXPECT_DOUBLE_EQ(earlier.Tasks()[0]->LastBackupTime(), 46371.5);
    EXPECT_EQ(earlier.Tasks()[0]->LastSuccessTime(), 0);
    EXPECT_FALSE(earlier.Tasks()[0]->LastRunFailed());
    EXPECT_EQ(loaded.GetMailSettings().Password, "posta şifresi");
    EXPECT_EQ(loaded.GetMailSettings().SMTPPort, 465);
    EXPECT_EQ(loaded.GetSetting("SpeedLimitMBps", ""), "10");
    EXPECT_EQ(ConfigLog().back(), "Konfigürasyon yöneticisi başlatıldı");
    // The count of loaded tasks is logged before the start message, so it is the last entry but
    // one. Both entries come from opening the manager named earlier.
    EXPECT_EQ(ConfigLog()[ConfigLog().size() - 2], "2 görev yüklendi");
}

TEST_F(ConfigManagerTest, TaskMembersAreReadWithTheirRules) {
    // Each case is a merge patch on the usual task and a check of the task loaded from it. The
    // cases show where the loader gives way instead of refusing the file: a missing or empty
    // service name takes the host, "db1"; a port in quotes is still a number; a password that is
    // not protected text reads as empty; database types match in any ASCII case, and an unknown
    // one becomes MySQL. Members whose bad values do fail the load are listed in
    // LoadFailuresAreLoggedAndRaised.
    struct Case {
        std::string changes;
        std::function<void(const TBackupTask&)> check;
    } cases[] = {
        {R"({"connection": {"service_name": null}})",
         [](const TBackupTask& t) { EXPECT_EQ(t.ConnectionInfo().ServiceName, "db1"); }},
        {R"({"connection": {"service_name": ""}})",
         [](const TBackupTask& t) { EXPECT_EQ(t.ConnectionInfo().ServiceName, "db1"); }},
        {R"({"connection": {"port": "1433"}})",
         [](const TBackupTask& t) { EXPECT_EQ(t.ConnectionInfo().Port, 1433); }},
        {R"({"connection": {"password": "elle yazılmış"}})",
         [](const TBackupTask& t) { EXPECT_EQ(t.ConnectionInfo().Password, ""); }},
        {R"({"connection": {"database_name": null}})",
         [](const TBackupTask& t) { EXPECT_EQ(t.ConnectionInfo().DatabaseName, ""); }},
        {R"({"database_type": "mssql"})", [](const TBackupTask& t) { EXPECT_EQ(t.DatabaseType(), dtMSSQL); }},
        {R"({"database_type": "ibm db2"})", [](const TBackupTask& t) { EXPECT_EQ(t.DatabaseType(), dtDB2); }},
        {R"({"database_type": "Sybase"})",
         [](const TBackupTask& t) { EXPECT_EQ(t.DatabaseType(), dtMySQL); }},
        {R"({"task_name": 2026})", [](const TBackupTask& t) { EXPECT_EQ(t.TaskName(), "2026"); }},
        {R"({})",
         [](const TBackupTask& t) {
             // With an empty patch the task has none of the optional members, so these are the
             // values an older file gets. Changing a default here changes how tasks already stored
             // behave.
             EXPECT_TRUE(t.CompressBackup());
             EXPECT_FALSE(t.ScheduleEnabled());
             EXPECT_EQ(t.ScheduleExpression(), "");
             EXPECT_TRUE(t.Enabled());
             EXPECT_EQ(t.LastBackupTime(), 0);
             EXPECT_EQ(t.TaskID(), "{ID}");
             EXPECT_EQ(t.StallTimeoutSeconds(), kDefaultStallTimeoutSeconds);
             EXPECT_EQ(t.BackupType(), TBackupType::Full); // stored before there were types
             EXPECT_FALSE(t.EncryptBackup());              // stored before sealing existed
             EXPECT_FALSE(t.Retention().AnyOn());          // stored before retention existed
         }},
        {R"({"keep_last": 5, "keep_days": "30", "keep_monthly": null})",
         [](const TBackupTask& t) {
             // The quoted "30" counts as the number 30. The null removes keep_monthly through the
             // merge patch, so that rule is 0, which means off, and the two valid rules stay in
             // force.
             EXPECT_EQ(t.Retention(), (TRetentionSettings{5, 30, 0, 0, 0}));
         }},
        // A count out of range or no number: retention off for the task, not
        // one rule dropped while the others go on deleting.
        {R"({"keep_last": 5, "keep_days": -1})",
         [](const TBackupTask& t) { EXPECT_FALSE(t.Retention().AnyOn()); }},
        {R"({"keep_last": 2, "keep_daily": 10001})",
         [](const TBackupTask& t) { EXPECT_FALSE(t.Retention().AnyOn()); }},
        {R"({"keep_last": 2, "keep_weekly": "dört"})",
         [](const TBackupTask& t) { EXPECT_FALSE(t.Retention().AnyOn()); }},
        {R"({"keep_monthly": 10000})",
         [](const TBackupTask& t) { EXPECT_EQ(t.Retention().KeepMonthly, 10000); }},
        {R"({"backup_type": "diff"})",
         [](const TBackupTask& t) { EXPECT_EQ(t.BackupType(), TBackupType::Differential); }},
        {R"({"backup_type": "LOG"})",
         [](const TBackupTask& t) { EXPECT_EQ(t.BackupType(), TBackupType::Log); }},
        // A type this version does not know, or no text at all: full, the task kept.
        {R"({"backup_type": "incremental"})",
         [](const TBackupTask& t) { EXPECT_EQ(t.BackupType(), TBackupType::Full); }},
        {R"({"backup_type": {}})",
         [](const TBackupTask& t) { EXPECT_EQ(t.BackupType(), TBackupType::Full); }},
        {R"({"stall_timeout_seconds": 30})",
         [](const TBackupTask& t) { EXPECT_EQ(t.StallTimeoutSeconds(), 30); }},
        // A limit that would end every run, or none: the default.
        {R"({"stall_timeout_seconds": 1})",
         [](const TBackupTask& t) { EXPECT_EQ(t.StallTimeoutSeconds(), kDefaultStallTimeoutSeconds); }},
        {R"({"stall_timeout_seconds": "on"})",
         [](const TBackupTask& t) { EXPECT_EQ(t.StallTimeoutSeconds(), kDefaultStallTimeoutSeconds); }},
        {R"({"last_backup_time": 0, "next_backup_time": 46000.25})",
         [](const TBackupTask& t) {
             EXPECT_EQ(t.LastBackupTime(), 0);
             // A plain number is taken as the day number itself: 46000.25 is stored and read
             // without passing through text.
             EXPECT_EQ(t.NextBackupTime(), 46000.25);
         }},
        {R"({"last_backup_time": ")" +
             DateTimeToStr(EncodeDateTime(2026, 12, 15, 10, 30, 0), UserFormatSettings()) +
             R"(", "next_backup_time": "yarın"})",
         [](const TBackupTask& t) {
             // A time may also be text in the user's date format, so the case builds its text with
             // UserFormatSettings() to match the machine it runs on. Text that is no date, such as
             // "yarın", reads as 0 and does not fail the load.
             EXPECT_DOUBLE_EQ(t.LastBackupTime(), EncodeDateTime(2026, 12, 15, 10, 30, 0));
             EXPECT_EQ(t.NextBackupTime(), 0);
         }},
        // Numbers that are no date read as never rather than reaching the decoder.
        {R"({"last_backup_time": 1e308, "next_backup_time": -693594})",
         [](const TBackupTask& t) {
             EXPECT_EQ(t.LastBackupTime(), 0);
             EXPECT_EQ(t.NextBackupTime(), 0);
         }},
        {R"({"last_backup_time": true, "next_backup_time": {}})",
         [](const TBackupTask& t) {
             // A boolean or an object in place of a time gives 0 as well. In particular, true does
             // not turn into day number 1.
             EXPECT_EQ(t.LastBackupTime(), 0);
             EXPECT_EQ(t.NextBackupTime(), 0);
         }},
        {R"({"databases": ["b", "A", "a", 7]})",
         [](const TBackupTask& t) {
             // The number 7 becomes the text "7". "a" is dropped because "A" is already there and
             // case is ignored, and the rest comes out sorted, so four entries end as three.
             EXPECT_EQ(t.DatabaseList().Items(), (std::vector<std::string>{"7", "A", "b"}));
         }},
    };
    for (const auto& c : cases) {
        WriteConfig(ConfigWithTask(*ParseJsonText(c.changes)));
        TConfigManager config(ConfigFile(), FAuth);
        // Stops here if the task was dropped, since the check below reads the first entry of the
        // list. The patch is printed because the cases share these lines and would otherwise look
        // alike in a failure.
        ASSERT_EQ(config.Tasks().size(), 1u) << c.changes;
        SCOPED_TRACE(c.changes);
        c.check(*config.Tasks()[0]);
    }
}

TEST_F(ConfigManagerTest, LoadFailuresAreLoggedAndRaised) {
    std::string good = ConfigWithTask(TJson::object());
    TJson root = *ParseJsonText(good);
    // Works on a copy of root, so each call takes away one member and leaves the others in place
    // for the next call.
    auto without = [&](const char* key) {
        TJson r = root;
        r.erase(key);
        return FormatJsonFile(r);
    };
    // Pairs a file's text with the exact message expected. A missing member and a member with an
    // invalid value have different messages, and both name the member, which is what a user needs
    // to mend the file by hand. The rules are strict here: "enabled" as the text "true" is
    // refused, and so is a port of true or "abc", though the port "1433" is accepted elsewhere.
    struct Case {
        std::string content;
        const char* details;
    } cases[] = {
        {"[1, 2]", "Konfigürasyon dosyası bir JSON nesnesi değil"},
        {without("tasks"), "\"tasks\" alanı eksik"},
        {without("mail_settings"), "\"mail_settings\" alanı eksik"},
        {without("general_settings"), "\"general_settings\" alanı eksik"},
        {R"({"tasks": {}, "mail_settings": {}, "general_settings": {}})",
         "\"tasks\" alanının değeri geçersiz"},
        {R"({"tasks": [1], "mail_settings": {}, "general_settings": {}})",
         "\"tasks\" alanının değeri geçersiz"},
        {ConfigWithTask(*ParseJsonText(R"({"backup_path": null})")), "\"backup_path\" alanı eksik"},
        {ConfigWithTask(*ParseJsonText(R"({"connection": {"port": "abc"}})")),
         "\"port\" alanının değeri geçersiz"},
        {ConfigWithTask(*ParseJsonText(R"({"connection": {"port": true}})")),
         "\"port\" alanının değeri geçersiz"},
        {ConfigWithTask(*ParseJsonText(R"({"connection": null})")), "\"connection\" alanı eksik"},
        {ConfigWithTask(*ParseJsonText(R"({"enabled": "true"})")), "\"enabled\" alanının değeri geçersiz"},
        {ConfigWithTask(*ParseJsonText(R"({"databases": "app"})")), "\"databases\" alanının değeri geçersiz"},
    };
    for (const auto& c : cases) {
        WriteConfig(c.content);
        try {
            TConfigManager config(ConfigFile(), FAuth);
            // Reached only when the constructor returns. It records the failure without ending the
            // test, so the remaining cases still run.
            ADD_FAILURE() << "loaded: " << c.content;
        } catch (const EKestrivoError& e) {
            EXPECT_EQ(std::string(e.what()), c.details);
        }
        EXPECT_EQ(ReadConfig(), c.content); // never replaced
        std::string log = FLog.Contents();
        // The log grows over the whole loop, so the entry is searched for in the full text. The
        // message and its detail must stand together, joined by the log's own line break and
        // indent.
        EXPECT_NE(
            log.find("HATA - Konfigürasyon: Konfigürasyon yüklenemedi\r\n  Detay: " + std::string(c.details)),
            std::string::npos)
            << log;
    }
    // A constructor that throws must not have reported itself started. Checked once after the
    // loop, this covers all the cases, as the log is never emptied in between.
    EXPECT_EQ(FLog.Contents().find("yöneticisi başlatıldı"), std::string::npos);
}

TEST_F(ConfigManagerTest, NullMailMembersTakeTheirDefaults) {
    WriteConfig(R"({"tasks": [], "mail_settings": {"smtp_port": null, "use_tls": null, "smtp_host": "h",
                    "enabled": true}, "general_settings": {"a": "x", "b": 5, "c": true, "d": null}})");
    TConfigManager config(ConfigFile(), FAuth);
    // Starts from a default object and sets only the two members given with real values. The
    // comparison then proves that the null members and the absent ones all took their defaults.
    TMailSettings expected;
    expected.SMTPHost = "h";
    expected.Enabled = true;
    EXPECT_EQ(config.GetMailSettings(), expected);
    EXPECT_EQ(config.GetSetting("a", ""), "x");
    // Settings are held as text, so other JSON values are kept in their JSON spelling: 5 as "5",
    // true as "true". A null is the text "null" and not a missing key, so the fallback is not used
    // for it.
    EXPECT_EQ(config.GetSetting("b", ""), "5");
    EXPECT_EQ(config.GetSetting("c", ""), "true");
    EXPECT_EQ(config.GetSetting("d", ""), "null");
    // Defaults are written on a first start only. A file that loads without ShowNotifications does
    // not get it added, and the caller's fallback applies.
    EXPECT_EQ(config.GetSetting("ShowNotifications", "yok"), "yok");
    EXPECT_EQ(ConfigLog(),
              (std::vector<std::string>{"0 görev yüklendi", "Konfigürasyon yöneticisi başlatıldı"}));
}

TEST_F(ConfigManagerTest, TextThatIsNoJsonStartsEmptyAndIsKept) {
    TScopedClock clock(EncodeDateTime(2026, 12, 15, 23, 59, 58));
    // Broken text, and nesting deeper than any configuration ever is (read,
    // it would exhaust the stack at every start).
    const std::string unreadable[] = {
        "\xEF\xBB\xBF{\"tasks\": [ {\"task_id\": \"x\" ",
        R"({"tasks":[],"mail_settings":{},"general_settings":{"x":)" + std::string(100000, '[') +
            std::string(100000, ']') + "}}",
    };
    // Counts the files put aside so far. The clock stands still, so both copies want the same
    // name: the first gets .bad-20261215_235958, the second finds it taken and gets
    // .bad-20261215_235958-2. Without the suffix the second would replace the first.
    int n = 0;
    for (const std::string& broken : unreadable) {
        WriteConfig(broken);
        TConfigManager config(ConfigFile(), FAuth);
        EXPECT_TRUE(config.Tasks().empty());
        EXPECT_EQ(config.GetMailSettings(), TMailSettings());
        EXPECT_EQ(config.GetSetting("ShowNotifications", "yok"), "yok"); // not even the defaults
        std::string aside = ConfigFile() + ".bad-20261215_235958" + (n++ == 0 ? "" : "-2");
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(aside)), broken);
        EXPECT_EQ(ConfigLog().back(), "Konfigürasyon yöneticisi başlatıldı");
        EXPECT_EQ(ConfigLog()[ConfigLog().size() - 2],
                  "Konfigürasyon dosyası okunamadı, kenara alındı: " + aside);
        EXPECT_NE(FLog.Contents().find("UYARI - Konfigürasyon: Konfigürasyon dosyası okunamadı"),
                  std::string::npos);
        // The store is now empty in memory, and saving it writes a new config.json. The copy put
        // aside must stay as it was, being the only place that still holds the user's text.
        config.Save();
        EXPECT_EQ(ReadFileBytes(PathFromUtf8(aside)), broken);
    }
    // An empty file holds nothing to keep: the store starts empty and quiet.
    WriteConfig("");
    TConfigManager empty(ConfigFile(), FAuth);
    EXPECT_TRUE(empty.Tasks().empty());
    EXPECT_EQ(ReadConfig(), "");
    // The three entries are config.json and the two copies put aside, so the empty file caused no
    // third copy and no temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir / "Config"), fs::directory_iterator()), 3);
}

TEST_F(ConfigManagerTest, AddTaskRefusesAsciiCaseDuplicates) {
    TConfigManager config(ConfigFile(), FAuth);
    ASSERT_TRUE(config.AddTask(MakeTask("{1}", "Günlük Yedek")));
    EXPECT_EQ(ConfigLog().back(), "Yeni görev eklendi: Günlük Yedek");
    // The file is saved before the new task is announced, so the log does not speak of a task that
    // failed to reach the disk.
    EXPECT_EQ(ConfigLog()[ConfigLog().size() - 2], "Konfigürasyon kaydedildi");
    std::string before = ReadConfig();

    auto duplicate = MakeTask("{2}", "GünLüK YEDEK"); // differs in ASCII capitals only
    try {
        config.AddTask(std::move(duplicate));
        ADD_FAILURE() << "added";
    } catch (const EKestrivoError& e) {
        EXPECT_STREQ(e.what(), "\"GünLüK YEDEK\" adında bir görev zaten mevcut!");
    }
    // The pointer is still set after the throw because AddTask takes it by rvalue reference and
    // moves from it only once the name is accepted. The caller can correct the name and try again,
    // as the next lines do.
    ASSERT_NE(duplicate, nullptr); // still the caller's
    EXPECT_EQ(ReadConfig(), before);
    EXPECT_EQ(config.Tasks().size(), 1u);

    duplicate->SetTaskName("GÜnlük Yedek"); // Ü against ü: a different name
    EXPECT_TRUE(config.AddTask(std::move(duplicate)));
    EXPECT_FALSE(config.AddTask(nullptr));
    // Lookup by name folds ASCII letters only. "günlük yedek" finds the first task, but "GÜNLÜK
    // YEDEK" finds neither, since its second Ü stays different from the ü in both stored names.
    EXPECT_EQ(config.GetTaskByName("günlük yedek")->TaskID(), "{1}");
    EXPECT_EQ(config.GetTaskByName("GÜNLÜK YEDEK"), nullptr);
    EXPECT_EQ(config.GetTask("{2}")->TaskName(), "GÜnlük Yedek");
    // An ID has to match in full; "{2" is only the beginning of one.
    EXPECT_EQ(config.GetTask("{2"), nullptr);
    // GetAllTasks hands out plain pointers to the objects owned by Tasks(), in the same order, so
    // the caller must not delete them.
    EXPECT_EQ(config.GetAllTasks(),
              (std::vector<TBackupTask*>{config.Tasks()[0].get(), config.Tasks()[1].get()}));
}

TEST_F(ConfigManagerTest, UpdateAndDeleteTasks) {
    TConfigManager config(ConfigFile(), FAuth);
    ASSERT_TRUE(config.AddTask(MakeTask("{1}", "Bir")));
    ASSERT_TRUE(config.AddTask(MakeTask("{2}", "İki")));
    // Changed in memory and not saved. Should the refused update or delete below write the file
    // after all, this 46000 would appear in it and the comparison with the earlier bytes would
    // fail.
    config.GetTask("{1}")->SetLastBackupTime(46000);
    std::string before = ReadConfig();

    EXPECT_FALSE(config.UpdateTask(*MakeTask("{9}", "Yok")));
    EXPECT_FALSE(config.DeleteTask("{9}"));
    EXPECT_EQ(ReadConfig(), before);

    TBackupTask edited = *config.GetTask("{1}");
    edited.SetTaskName("İki"); // no duplicate check on update
    edited.SetDatabaseType(dtFirebird);
    edited.SetConnectionInfo({"h", "s", 3050, "SYSDBA", "masterkey", "db"});
    edited.DatabaseList().Add("employee");
    edited.SetBackupPath("/başka");
    edited.SetCompressBackup(false);
    edited.SetScheduleEnabled(true);
    edited.SetScheduleExpression("WEEKLY|1,3|22:00");
    edited.SetEnabled(false);
    // The two times and the status belong to the running of the task, not to its settings. They
    // are given odd values here so that the checks further down notice if UpdateTask copies them.
    edited.SetLastBackupTime(1);
    edited.SetNextBackupTime(2);
    edited.SetStatus(bsRunning);
    edited.SetRetention({5, 0, 7, 0, 0});
    edited.SetDestinations({"{D1}", "{D2}"});
    edited.SetKeepLocal(false);
    ASSERT_TRUE(config.UpdateTask(edited));
    EXPECT_EQ(ConfigLog().back(), "Görev güncellendi: İki");
    const TBackupTask& stored = *config.GetTask("{1}");
    EXPECT_NE(&stored, &edited);
    EXPECT_EQ(stored.TaskName(), "İki");
    EXPECT_EQ(stored.DatabaseType(), dtFirebird);
    EXPECT_EQ(stored.ConnectionInfo(), edited.ConnectionInfo());
    EXPECT_EQ(stored.DatabaseList(), edited.DatabaseList());
    EXPECT_EQ(stored.BackupPath(), "/başka");
    EXPECT_FALSE(stored.CompressBackup());
    EXPECT_TRUE(stored.ScheduleEnabled());
    EXPECT_EQ(stored.ScheduleExpression(), "WEEKLY|1,3|22:00");
    EXPECT_FALSE(stored.Enabled());
    EXPECT_EQ(stored.Retention(), (TRetentionSettings{5, 0, 7, 0, 0}));
    EXPECT_EQ(stored.Destinations(), (std::vector<std::string>{"{D1}", "{D2}"}));
    EXPECT_FALSE(stored.KeepLocal());
    // 46000 is the value set through GetTask at the start of the test, not the 1 of the edited
    // copy. An edit made from an older copy therefore cannot wind back the history of runs.
    EXPECT_EQ(stored.LastBackupTime(), 46000); // run times and status are not copied
    EXPECT_EQ(stored.NextBackupTime(), 0);
    EXPECT_EQ(stored.Status(), bsIdle);

    ASSERT_TRUE(config.DeleteTask("{1}"));
    std::vector<std::string> log = ConfigLog();
    // Deleting logs its own message first and the save after it, the reverse of adding and
    // updating, where the save comes first.
    EXPECT_EQ(log[log.size() - 2], "Görev silindi: İki");
    EXPECT_EQ(log.back(), "Konfigürasyon kaydedildi");
    ASSERT_EQ(config.Tasks().size(), 1u);
    EXPECT_EQ(config.Tasks()[0]->TaskID(), "{2}");
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Tasks().size(), 1u);
}

TEST_F(ConfigManagerTest, SettingsAreWrittenOnlyBySaves) {
    {
        TConfigManager config(ConfigFile(), FAuth);
        config.SetSetting("BackgroundMode", "false");
        EXPECT_EQ(config.GetSetting("BackgroundMode", "true"), "false");
    }
    // The manager above went away without a save, so its "false" is lost: the destructor does not
    // write. The "true" is the fallback given here, as a first start does not store this key.
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).GetSetting("BackgroundMode", "true"), "true");
    {
        TConfigManager config(ConfigFile(), FAuth);
        config.SetSetting("BackgroundMode", "false");
        // Keys are compared exactly, so two that differ only in case are two settings, unlike task
        // names.
        config.SetSetting("backgroundmode", "ayrı anahtar");
        config.Save();
    }
    TConfigManager config(ConfigFile(), FAuth);
    EXPECT_EQ(config.GetSetting("BackgroundMode", "true"), "false");
    EXPECT_EQ(config.GetSetting("backgroundmode", ""), "ayrı anahtar");

    // A removed setting leaves the file with the next save, the others stay.
    config.RemoveSetting("backgroundmode");
    EXPECT_EQ(config.GetSetting("backgroundmode", "yok"), "yok");
    // Removing is a change in memory too: the file still holds the value until Save is called.
    EXPECT_NE(ReadConfig().find("ayrı anahtar"), std::string::npos);
    config.Save();
    EXPECT_EQ(ReadConfig().find("\"backgroundmode\""), std::string::npos);
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).GetSetting("BackgroundMode", "true"), "false");
}

TEST_F(ConfigManagerTest, TwoSavesDifferInTimeAndProtectedTexts) {
    TScopedClock clock(EncodeDateTime(2026, 12, 15, 10, 0, 0));
    TConfigManager config(ConfigFile(), FAuth);
    auto task = MakeTask("{1}", "Bir");
    task->SetConnectionInfo({"h", "s", 1, "u", "şifre", ""});
    ASSERT_TRUE(config.AddTask(std::move(task)));
    TJson first = *ParseJsonText(ReadConfig());
    // AddTask saved at 10:00:00; the clock moves on by a single second, the finest step
    // last_updated can show.
    clock.Set(EncodeDateTime(2026, 12, 15, 10, 0, 1));
    config.Save();
    TJson second = *ParseJsonText(ReadConfig());
    EXPECT_EQ(first["last_updated"], "2026-12-15 10:00:00");
    EXPECT_EQ(second["last_updated"], "2026-12-15 10:00:01");
    // The same password gives a different protected text on each save. Two files can thus not be
    // compared directly: the time and the password are made equal first, and after that nothing
    // else may differ.
    EXPECT_NE(first["tasks"][0]["connection"]["password"], second["tasks"][0]["connection"]["password"]);
    first["last_updated"] = second["last_updated"];
    first["tasks"][0]["connection"]["password"] = second["tasks"][0]["connection"]["password"];
    EXPECT_EQ(first, second);
}

TEST_F(ConfigManagerTest, ReloadReplacesTheTasks) {
    TConfigManager config(ConfigFile(), FAuth);
    ASSERT_TRUE(config.AddTask(MakeTask("{1}", "Bir")));
    TBackupTask* old = config.GetTask("{1}");
    // Renames the stored task through its pointer without saving, so a reload has something to
    // undo. The test asks for Tasks() again afterwards and does not touch this pointer once Reload
    // has run.
    old->SetTaskName("Kaydedilmedi");
    config.Reload();
    ASSERT_EQ(config.Tasks().size(), 1u);
    EXPECT_EQ(config.Tasks()[0]->TaskName(), "Bir");
    EXPECT_EQ(ConfigLog().back(), "1 görev yüklendi");
}

// A reload that fails changes nothing: the tasks in memory stay, and so does
// the file, so the next save cannot drop what it held.
TEST_F(ConfigManagerTest, AFailedReloadKeepsEveryTask) {
    TConfigManager config(ConfigFile(), FAuth);
    for (const char* name : {"A", "B", "C"}) {
        ASSERT_TRUE(config.AddTask(MakeTask(std::string("{") + name + "}", name)));
    }
    TMailSettings mail;
    mail.SMTPHost = "posta";
    config.SetMailSettings(mail);
    TJson edited = *ParseJsonText(ReadConfig());
    // The fault sits in the second of three tasks, so the first is read without trouble before the
    // reload fails. A reload that filled the live list as it went would be caught with only part
    // of its tasks.
    edited["tasks"][1]["connection"]["port"] = "abc";
    edited["mail_settings"]["smtp_host"] = "başka";
    const std::string text = FormatJsonFile(edited);
    WriteConfig(text);
    // The comparison after the failed reload is between pointers, so it asks for the very same
    // task objects, which keeps pointers held by callers usable.
    std::vector<TBackupTask*> before = config.GetAllTasks();

    EXPECT_THROW(config.Reload(), EKestrivoError);
    EXPECT_EQ(config.GetAllTasks(), before);
    EXPECT_EQ(config.GetMailSettings().SMTPHost, "posta");
    EXPECT_EQ(ReadConfig(), text);
    EXPECT_EQ(ConfigLog().back(), "Konfigürasyon yüklenemedi");

    // The save writes the state in memory over the broken text. All three tasks must be in it, and
    // the file must load again.
    config.Save();
    ASSERT_EQ(ParseJsonText(ReadConfig())->at("tasks").size(), 3u);
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Tasks().size(), 3u);
}

// The child of the next test: saves a large file until its process ends in
// the middle of the save, as a crash or kill -9 would end it.
TEST_F(ConfigManagerTest, DISABLED_ChildDiesWhileSaving) {
    // The parent test hands over the path in this variable. GoogleTest skips tests with the
    // DISABLED_ prefix in a normal run, so this one runs only when asked for.
    auto file = platform::GetEnv("KESTRIVO_TEST_SAVE_FILE");
    ASSERT_TRUE(file);
    fs::path folder = PathFromUtf8(*file).parent_path();
    // Set by the saving thread and read by the polling loop, so it has to be atomic.
    std::atomic<bool> saved{false};
    std::thread saver([&] {
        // 64 MiB keeps the write going long enough for the loop to catch the temporary file while
        // it still exists.
        ReplaceFileContent(*file, std::string(64 * 1024 * 1024, 'x'));
        saved = true;
    });
    while (!saved) {
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename().string().find(".tmp-") != std::string::npos) {
                // _Exit runs no destructors and no exit handlers, so the temporary file stays
                // behind. The code 3 cannot be mistaken for GoogleTest's own 0 for passed or 1 for
                // failed.
                std::_Exit(3); // the save is under way: end here, no clean-up of any kind
            }
        }
    }
    saver.join();
    FAIL() << "the save ended before it could be interrupted";
}

TEST_F(ConfigManagerTest, AnInterruptedSaveLeavesNothingBehindTheNextOpen) {
    { TConfigManager config(ConfigFile(), FAuth); }
    const std::string saved = ReadConfig();
    // Any other code means the child did not die in the middle of the save, and the checks below
    // would prove nothing.
    EXPECT_EQ(RunThisProgramTest("ConfigManagerTest.DISABLED_ChildDiesWhileSaving",
                                 {{"KESTRIVO_TEST_SAVE_FILE", ConfigFile()}}),
              3u);
    std::vector<fs::path> leftovers;
    for (const auto& entry : fs::directory_iterator(FDir / "Config")) {
        if (entry.path().filename().string().rfind("config.json.tmp-", 0) == 0) {
            leftovers.push_back(entry.path());
            // Old enough for every platform's rule (Windows waits a minute).
            fs::last_write_time(entry.path(), fs::file_time_type::clock::now() - std::chrono::minutes(2));
        }
    }
    ASSERT_EQ(leftovers.size(), 1u);
    EXPECT_EQ(ReadConfig(), saved); // the old content, whole

    // Opening is what clears the leftover away. Afterwards config.json is the only entry in the
    // folder.
    TConfigManager reopened(ConfigFile(), FAuth);
    EXPECT_FALSE(fs::exists(leftovers[0]));
    EXPECT_EQ(std::distance(fs::directory_iterator(FDir / "Config"), fs::directory_iterator()), 1);
}

// Another process holding the log past the wait cannot turn a task that is
// saved into a reported failure.
TEST_F(ConfigManagerTest, AHeldLogDoesNotFailACompletedAdd) {
    TConfigManager config(ConfigFile(), FAuth);
    {
        // Holds the lock for the length of the block, so AddTask cannot write its log entry. The
        // lock must be released before the log is read below.
        TFileLockHolder otherProcess(PathFromUtf8(FLog.LogFile()));
        EXPECT_TRUE(config.AddTask(MakeTask("{1}", "Bir")));
    }
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Tasks().size(), 1u);
    EXPECT_EQ(FLog.Contents().find("Yeni görev eklendi"), std::string::npos); // that entry is lost
}

TEST_F(ConfigManagerTest, SaveErrorsReachTheCaller) {
    TConfigManager config(ConfigFile(), FAuth);
    fs::remove(FDir / "Config/config.json");
    // A folder cannot be replaced by a file, so the save fails whatever rights the test runs with;
    // taking away write permission would not stop an administrator.
    fs::create_directories(FDir / "Config/config.json"); // a folder where the file should be
    EXPECT_THROW(config.AddTask(MakeTask("{1}", "Bir")), std::runtime_error);
    // AddTask puts the task into the list before it saves and does not take it back on failure. A
    // caller that catches the exception must not add it again, but can save once the cause is
    // gone.
    EXPECT_EQ(config.Tasks().size(), 1u); // the change is kept in memory
}

TEST_F(ConfigManagerTest, DestinationsRoundTripWithTheirSecretsProtected) {
    std::string s3ID;
    {
        TConfigManager config(ConfigFile(), FAuth);
        ASSERT_TRUE(config.AddTask(MakeTask("{1}", "Muhasebe")));
        const std::string withoutDestinations = ReadConfig();
        // Destinations and keep_local are written only when they are in use, so a configuration
        // without them keeps its earlier layout.
        EXPECT_EQ(withoutDestinations.find("destinations"), std::string::npos);
        EXPECT_EQ(withoutDestinations.find("keep_local"), std::string::npos);

        TDestination s3;
        s3.Name = "Bulut";
        s3.Kind = TDestinationKind::S3;
        s3.Endpoint = "https://s3.eu-central-1.amazonaws.com";
        s3.Region = "eu-central-1";
        s3.Bucket = "yedekler";
        s3.Prefix = "dükkan";
        s3.AccessKey = "AKIAEXAMPLE";
        s3.Secret = "gizli/anahtar+1";
        s3.PathStyle = false;
        s3.Checksums = false;
        config.AddDestination(s3);
        // AddDestination writes the new ID into the caller's object. It is copied here because s3
        // ends with the block, while the checks after reopening need it.
        s3ID = s3.ID;
        EXPECT_FALSE(s3ID.empty());
        TDestination sftp;
        sftp.Name = "Yedek Sunucu";
        sftp.Kind = TDestinationKind::Sftp;
        sftp.Host = "yedek.örnek";
        sftp.Port = 2222;
        sftp.User = "kestrivo";
        sftp.Password = "sftp parolası";
        sftp.KeyFile = "/home/u/.ssh/id_ed25519";
        sftp.KeyPassphrase = "anahtar parolası";
        sftp.HostKey = "SHA256:abc";
        sftp.Path = "/yedek";
        config.AddDestination(sftp);

        // With its ID cleared the copy counts as a new destination, so only the name can cause the
        // refusal. It differs from the stored one in case and in a trailing space, and neither
        // makes it a different name.
        TDestination twin = sftp;
        twin.ID.clear();
        twin.Name = "yedek sunucu ";
        EXPECT_THROW(config.AddDestination(twin), EKestrivoError);
        // A folder destination with nothing but a name is incomplete and is refused before it
        // enters the list; the count below stays at two.
        TDestination broken;
        broken.Name = "Boş";
        broken.Kind = TDestinationKind::Folder;
        EXPECT_THROW(config.AddDestination(broken), EKestrivoError);
        EXPECT_EQ(config.Destinations().size(), 2u);

        TBackupTask task = *config.GetTask("{1}");
        task.SetDestinations({s3ID, sftp.ID});
        ASSERT_TRUE(config.UpdateTask(task));
    }
    const std::string text = ReadConfig();
    // The secret key, the password and the key's passphrase must not appear in clear text in the
    // file. The checks after reopening show that they can still be read back.
    for (const char* secret : {"gizli/anahtar+1", "sftp parolası", "anahtar parolası"}) {
        EXPECT_EQ(text.find(secret), std::string::npos) << secret;
    }
    TConfigManager config(ConfigFile(), FAuth);
    ASSERT_EQ(config.Destinations().size(), 2u);
    const TDestination* s3 = config.GetDestinationByName("BULUT");
    ASSERT_NE(s3, nullptr);
    EXPECT_EQ(s3->Secret, "gizli/anahtar+1");
    EXPECT_EQ(s3->Prefix, "dükkan");
    EXPECT_FALSE(s3->PathStyle);
    EXPECT_FALSE(s3->Checksums);
    const TDestination& sftp = config.Destinations()[1];
    EXPECT_EQ(sftp.Password, "sftp parolası");
    EXPECT_EQ(sftp.KeyPassphrase, "anahtar parolası");
    EXPECT_EQ(sftp.Port, 2222);
    EXPECT_EQ(sftp.HostKey, "SHA256:abc");
    EXPECT_EQ(config.GetTask("{1}")->Destinations(), (std::vector<std::string>{s3ID, sftp.ID}));
    EXPECT_EQ(config.TasksUsingDestination(s3ID), std::vector<std::string>{"Muhasebe"});

    // Copied because sftp refers to an element of the list, and deleting the first destination
    // moves or destroys the elements behind it.
    const std::string sftpID = sftp.ID;
    // The argument refers to the ID inside the record being deleted, so DeleteDestination may not
    // rely on it once that record is gone. The next line would fail if the task were then searched
    // for a changed or empty ID.
    ASSERT_TRUE(config.DeleteDestination(config.GetDestination(s3ID)->ID)); // the stored record's own text
    // Deleting a destination also takes its ID out of the tasks that use it, so no task is left
    // pointing at nothing.
    EXPECT_EQ(config.GetTask("{1}")->Destinations(), std::vector<std::string>{sftpID});
    EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Destinations().size(), 1u);
}

TEST_F(ConfigManagerTest, AnUnknownDestinationTypeFailsTheLoadAndKeepsTheFile) {
    const std::string text = R"({"tasks": [], "destinations": [{"id": "{D}", "name": "X", "type": "ftp"}],
        "mail_settings": {}, "general_settings": {}})";
    WriteConfig(text);
    // An unknown destination type stops the load, whereas an unknown database or backup type falls
    // back to a default. The file is left as it is and nothing of the entry is lost.
    EXPECT_THROW(TConfigManager(ConfigFile(), FAuth), EKestrivoError);
    EXPECT_EQ(ReadConfig(), text);
}

// The test restore is stored only when on, so a file of an earlier version
// keeps its layout; a value this version does not know reads as off.
TEST_F(ConfigManagerTest, TheRestoreTestIsStoredOnlyWhenOn) {
    const struct {
        TRestoreTestMode mode;
        const char* stored; // nullptr: no member at all
    } cases[] = {
        {TRestoreTestMode::Off, nullptr},
        {TRestoreTestMode::EachRun, "each"},
        {TRestoreTestMode::Weekly, "weekly"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(RestoreTestModeKey(c.mode));
        // Each case begins with a first start, so no task of the previous case gets in the way of
        // the new one. On the first pass there is no file yet, and fs::remove accepts that.
        fs::remove(FDir / "Config/config.json");
        {
            TConfigManager config(ConfigFile(), FAuth);
            std::unique_ptr<TBackupTask> task = MakeTask("{1}", "Muhasebe");
            task->SetRestoreTest(c.mode);
            ASSERT_TRUE(config.AddTask(std::move(task)));
        }
        const TJson root = *ParseJsonText(ReadConfig());
        const TJson& stored = root["tasks"][0];
        // For Off the member itself must be absent, not present with some value for off, so
        // contains is asked and the value is not read.
        if (c.stored == nullptr) {
            EXPECT_FALSE(stored.contains("restore_test"));
        } else {
            EXPECT_EQ(stored["restore_test"], c.stored);
        }
        TConfigManager reopened(ConfigFile(), FAuth);
        EXPECT_EQ(reopened.Tasks()[0]->RestoreTest(), c.mode);
        // An edit carries it over to the stored task.
        TBackupTask edited = *reopened.Tasks()[0];
        edited.SetRestoreTest(TRestoreTestMode::Weekly);
        ASSERT_TRUE(reopened.UpdateTask(edited));
        // A newly opened manager reads the file, which shows that UpdateTask both copied the mode
        // and saved it.
        EXPECT_EQ(TConfigManager(ConfigFile(), FAuth).Tasks()[0]->RestoreTest(), TRestoreTestMode::Weekly);
    }
    // One value is an unknown word, the other not even text. Both read as Off and the task stays
    // in the list.
    for (const char* unknown : {R"({"restore_test": "monthly"})", R"({"restore_test": 7})"}) {
        WriteConfig(ConfigWithTask(*ParseJsonText(unknown)));
        TConfigManager config(ConfigFile(), FAuth);
        ASSERT_EQ(config.Tasks().size(), 1u) << unknown;
        EXPECT_EQ(config.Tasks()[0]->RestoreTest(), TRestoreTestMode::Off) << unknown;
    }
}
