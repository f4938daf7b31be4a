/*
 * Pins the names, ordinals, defaults and clearing rules of the types the backup code shares.
 * Enumerations are converted to text and back, including values just past the last one. Records
 * are filled with values, cleared and then compared with their expected resting state, which is
 * not zero or empty for each field. The remaining tests cover the task's own database list, the
 * text of a log entry and the equality of bound callbacks.
 */
#include "core/CommonTypes.h"

#include <gtest/gtest.h>

#include <set>

TEST(CommonTypes, DatabaseTypeNamesRoundTrip) {
    // The loop runs over ordinals 0 to 7 and ends at dtInterbase, so a type added after it is
    // tested only once this bound moves.
    for (int i = 0; i <= static_cast<int>(dtInterbase); ++i) {
        auto type = static_cast<TDatabaseType>(i);
        EXPECT_EQ(StringToDatabaseType(DatabaseTypeToString(type)), type) << i;
    }
    // 8 is the first ordinal without a name; it must give the fallback word.
    EXPECT_EQ(DatabaseTypeToString(static_cast<TDatabaseType>(8)), "Bilinmeyen");
    EXPECT_EQ(DatabaseTypeToString(dtDB2), "IBM DB2");
}

TEST(CommonTypes, StringToDatabaseTypeFoldsAsciiOnly) {
    struct Case {
        const char* text;
        TDatabaseType expected;
    } cases[] = {
        {"mssql", dtMSSQL},
        {"Microsoft SQL Server", dtMSSQL},
        {"ORACLE DATABASE", dtOracle},
        {"oracle", dtOracle},
        {"db2", dtDB2},
        {"ibm db2", dtDB2},
        {"", dtMySQL},
        {"Oracle ", dtMySQL},
        {" Redis", dtMySQL},
        {"postgresql", dtPostgreSQL},
        {"FIREBIRD", dtFirebird},
        {"interbase", dtInterbase},
    };
    // Short and long names match in either case, but blanks are not trimmed: "Oracle " is unknown,
    // and unknown or empty text falls back to dtMySQL.
    for (const auto& c : cases) {
        EXPECT_EQ(StringToDatabaseType(c.text), c.expected) << c.text;
    }
}

TEST(CommonTypes, LogLevelWords) {
    EXPECT_EQ(LogLevelToString(llInfo), "BİLGİ");
    EXPECT_EQ(LogLevelToString(llWarning), "UYARI");
    EXPECT_EQ(LogLevelToString(llError), "HATA");
    EXPECT_EQ(LogLevelToString(llCritical), "KRİTİK");
    EXPECT_EQ(LogLevelToString(static_cast<TLogLevel>(4)), "BİLİNMEYEN");
}

TEST(CommonTypes, EnumerationsAreOneByteWithListedOrdinals) {
    // Checked while compiling, so a wider underlying type stops the build instead of failing a
    // test.
    static_assert(sizeof(TDatabaseType) == 1 && sizeof(TBackupStatus) == 1 && sizeof(TLogLevel) == 1);
    EXPECT_EQ(static_cast<int>(dtMSSQL), 1);
    EXPECT_EQ(static_cast<int>(dtInterbase), 7);
    EXPECT_EQ(static_cast<int>(bsCancelled), 4);
    EXPECT_EQ(static_cast<int>(llCritical), 3);
}

TEST(CommonTypes, NewTaskDefaults) {
    TBackupTask task;
    const std::string& id = task.TaskID();
    // 36 characters of a GUID plus two braces make 38. The size is asserted first because front()
    // and back() need a non-empty string.
    ASSERT_EQ(id.size(), 38u);
    EXPECT_EQ(id.front(), '{');
    EXPECT_EQ(id.back(), '}');
    EXPECT_TRUE(task.Enabled());
    EXPECT_TRUE(task.CompressBackup());
    EXPECT_FALSE(task.ScheduleEnabled());
    EXPECT_EQ(task.Status(), bsIdle);
    // A new task starts with Oracle, unlike the dtMySQL that StringToDatabaseType gives for
    // unknown text.
    EXPECT_EQ(task.DatabaseType(), dtOracle);
    EXPECT_EQ(task.LastBackupTime(), 0);
    EXPECT_EQ(task.NextBackupTime(), 0);
    EXPECT_EQ(task.ConnectionInfo().Port, 0);
    EXPECT_TRUE(task.DatabaseList().Empty());
    EXPECT_NE(TBackupTask().TaskID(), id);
}

TEST(CommonTypes, DatabaseListIsSortedCaseInsensitiveWithoutDuplicates) {
    TBackupTask task;
    task.DatabaseList().Add("Sales");
    task.DatabaseList().Add("master");
    task.DatabaseList().Add("sales");
    // "sales" equals "Sales" when case is ignored, so it is dropped and the first spelling stays.
    // By plain byte order "Sales" would come before "master", because capitals sort first; the
    // expected order shows that sorting ignores case as well.
    ASSERT_EQ(task.DatabaseList().Count(), 2u);
    EXPECT_EQ(task.DatabaseList()[0], "master");
    EXPECT_EQ(task.DatabaseList()[1], "Sales");
    EXPECT_EQ(task.DatabaseList().IndexOf("SALES"), 1);
    EXPECT_EQ(task.DatabaseList().IndexOf("model"), -1);
}

TEST(CommonTypes, TaskCopyIsIndependent) {
    TBackupTask task;
    task.DatabaseList().Add("a");
    TBackupTask copy = task;
    copy.DatabaseList().Add("b");
    copy.SetTaskName("x");
    EXPECT_EQ(task.DatabaseList().Count(), 1u);
    EXPECT_EQ(task.TaskName(), "");
    // A copy keeps the identifier, so two independent task objects can carry the same TaskID.
    EXPECT_EQ(copy.TaskID(), task.TaskID());
}

TEST(CommonTypes, RecordOperations) {
    TConnectionInfo info{"srv", "MSSQLSERVER", 1433, "sa", "pw", "db"};
    EXPECT_TRUE(info.IsValid());
    info.Clear();
    // Clear does not empty the service name; it stays at "MSSQLSERVER" while the other texts
    // become empty and the port 0.
    EXPECT_EQ(info.ServiceName, "MSSQLSERVER");
    EXPECT_EQ(info, (TConnectionInfo{"", "MSSQLSERVER", 0, "", "", ""}));
    EXPECT_FALSE((TConnectionInfo{"h", "", 0, "u", "", ""}).IsValid());

    TMailSettings mail;
    mail.SMTPHost = "x";
    mail.UseSSL = true;
    mail.Clear();
    // Clearing restores working defaults, port 587 with TLS on, rather than zeros. The record is
    // still invalid afterwards, since it has no host.
    EXPECT_EQ(mail.SMTPPort, 587);
    EXPECT_TRUE(mail.UseTLS);
    EXPECT_FALSE(mail.UseSSL);
    EXPECT_FALSE(mail.IsValid());
    mail = TMailSettings{"smtp", 25, "", "", "a@b", "", "c@d", false, false, true, ""};
    EXPECT_TRUE(mail.IsValid());

    TDatabaseConnection conn{dtRedis, "s", 1, "d", "u", "p", true, "cs"};
    conn.Clear();
    EXPECT_EQ(conn, TDatabaseConnection{});
    EXPECT_EQ(conn.DBType, dtMySQL);

    // The values are given by position, so inserting or reordering fields in TBackupResult means
    // adapting this line.
    TBackupResult result{true, "e", "p", 5, 6, 7, 8, {TDatabaseRun{"db", {}, ""}}, {TBackupFileRecord{}}, true};
    result.Clear();
    EXPECT_FALSE(result.Success);
    EXPECT_FALSE(result.Cancelled);
    EXPECT_TRUE(result.Databases.empty());
    EXPECT_TRUE(result.Files.empty());
    EXPECT_EQ(result.BackupSize, 0);
    EXPECT_EQ(result.EndTime, 0);
}

TEST(CommonTypes, LogEntryText) {
    TLogEntry entry{EncodeDateTime(2024, 3, 5, 14, 7, 9), llInfo, "Sistem", "Loglama sistemi başlatıldı", ""};
    EXPECT_EQ(entry.ToString(), "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi başlatıldı");
    entry.Details = "x";
    // Details add a second line after CRLF, indented by two spaces; with empty Details the entry
    // stays on one line.
    EXPECT_EQ(entry.ToString(),
              "[2024-03-05 14:07:09] BİLGİ - Sistem: Loglama sistemi başlatıldı\r\n  Detay: x");
}

namespace {
// Two methods with the same signature let the test vary the method while the target object stays
// the same.
struct Listener {
    int calls = 0;
    void OnEntry(const TLogEntry&) { ++calls; }
    void Other(const TLogEntry&) {}
};
} // namespace

TEST(CommonTypes, BoundCallbacksCompareByTargetAndMethod) {
    Listener a, b;
    TLogCallback first(&a, &Listener::OnEntry);
    TLogCallback again(&a, &Listener::OnEntry);
    EXPECT_EQ(first, again);
    EXPECT_FALSE(first == TLogCallback(&b, &Listener::OnEntry));
    EXPECT_FALSE(first == TLogCallback(&a, &Listener::Other));
    // The call must reach the bound object itself, not a copy, or the counter in a would stay 0.
    first(TLogEntry{});
    EXPECT_EQ(a.calls, 1);
    EXPECT_FALSE(static_cast<bool>(TLogCallback()));
}
