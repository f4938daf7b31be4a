// Restores of journaled runs against real servers: each engine's backup made
// by its own module, kept locally or copied to a folder or an SFTP
// destination, sealed or not, restored and compared with its source; an
// existing target refused until named again; a file whose digest differs
// from the journal refused before the server is touched; a dump that fails
// half way leaves no half database.
#include "app/BackupRestore.h"

#include "backup/EngineTable.h"
#include "backup/FirebirdBackup.h"
#include "backup/MySqlBackup.h"
#include "backup/PostgreSqlBackup.h"
#include "backup/RedisBackup.h"
#include "core/AppPaths.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "platform/Guid.h"
#include "platform/Sha256.h"
#include "security/AgeFormat.h"
#include "security/AuthManager.h"
#include "security/SealKeys.h"
#include "support/S3TestGateway.h"
#include "support/SshTestServer.h"
#include "support/TestServers.h"
#include "support/TestSupport.h"
#include "transfer/Transport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Sums the table up in one line: the row count, a colon, then the MD5 of the id=name pairs. Rows
// (1,a) and (2,b) give "2:" followed by the hash of "1=a,2=b". The ORDER BY inside string_agg
// keeps the result free of the order in which the server stores the rows, which a restore may
// change.
const char* const kPgContent =
    "SELECT count(*) || ':' || md5(string_agg(id || '=' || name, ',' ORDER BY id)) FROM kestrivo_items";
// The same summary in MariaDB's syntax. A text is compared only with another from the same server,
// source against restored copy.
const char* const kMyContent = "SELECT CONCAT(COUNT(*), ':', MD5(GROUP_CONCAT(id, '=', name ORDER BY id "
                               "SEPARATOR ','))) FROM kestrivo_items";
// SET LIST ON is an isql command that prints one column per line, so this is a script and not a
// single statement. The whole output is compared, so count, id sum and names must all agree.
const char* const kFbContent =
    "SET LIST ON;\nSELECT COUNT(*) AS n, SUM(id) AS s, LIST(name, ',') AS names FROM kestrivo_items;\n";
// Used both to create the sealing keys and in Options(), so a sealed run can be opened again.
const char* const kPassphrase = "gizli-parola-123";

// Where the restore has to find the file. Local keeps it in the task's backup folder; for the
// other places the round trip removes the local copy, so the file must be fetched.
enum class TWhere { Local, Folder, Sftp, S3 };

const char* const kBucket = "kestrivo-geri";

std::string Digest(const fs::path& AFile) {
    return platform::Sha256Hex(platform::Sha256OfFile(AFile));
}

// The source databases are made once for the suite and only read by the tests; folder,
// configuration, journal and key folder are new for each test. A test stores a task with AddTask,
// journals a real backup of it with MakeRun, then calls Restore with what Options returns.
class BackupRestoreTest : public ::testing::Test {
protected:
    // Without the servers this returns early and fb stays null; SetUp then skips each test, so no
    // test body reaches it. The inserts create no table, so CreateDatabase has to leave
    // kestrivo_items in place.
    static void SetUpTestSuite() {
        if (!RealServersHere()) {
            return;
        }
        SharedPostgres().CreateDatabase("kaynak_pg");
        // Ids 100 to 2099 make 2000 rows. The Turkish letters in the names make an encoding error
        // in backup or restore show up in the hash.
        SharedPostgres().Execute("INSERT INTO kestrivo_items SELECT g, 'Şube ' || g || ' çay ığdır' FROM "
                                 "generate_series(100, 2099) g",
                                 "kaynak_pg");
        SharedMariaDb().CreateDatabase("kaynak_my");
        SharedMariaDb().Execute("INSERT INTO kestrivo_items VALUES (100, 'Şube çay ığdır'), (101, 'Öğrenci')",
                                "kaynak_my");
        fb = new TFirebirdFiles();
        fbSource = fb->CreateDatabase("kaynak");
    }
    // Also runs when the setup returned early; deleting a null pointer does nothing.
    static void TearDownTestSuite() {
        delete fb;
        fb = nullptr;
    }

    void SetUp() override {
        if (!RealServersHere()) {
            GTEST_SKIP() << "the servers run on Linux only";
        }
    }

    // A stored task of the engine against the test's server, its ID returned.
    std::string AddTask(TDatabaseType AType, const std::string& ADatabase, int ANumber = 0) {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName(std::string("Gece ") + EngineRow(AType).Key + " " + std::to_string(ANumber));
        task->SetDatabaseType(AType);
        // An engine with no branch below, such as Oracle, is stored with empty connection details.
        // That is enough for a run that is refused before any connection.
        TConnectionInfo info;
        if (AType == dtPostgreSQL || AType == dtMySQL) {
            // The two servers have different types, so one side is cast to the common base to let
            // the conditional yield a single reference.
            TTestServer& server =
                AType == dtPostgreSQL ? static_cast<TTestServer&>(SharedPostgres()) : SharedMariaDb();
            info.Host = "127.0.0.1";
            info.Port = server.Port();
            info.Username = server.AdminUser();
            info.Password = server.AdminPassword();
        } else if (AType == dtFirebird) {
            // Firebird gets a user but no host or port: its database is named by a file path.
            info.Username = fb->AdminUser();
        } else if (AType == dtRedis) {
            info.Host = "127.0.0.1";
            info.Port = SharedRedis().Port();
            info.Password = SharedRedis().AdminPassword();
        }
        task->SetConnectionInfo(info);
        task->DatabaseList().Add(ADatabase);
        task->SetBackupPath(PathToUtf8(dir.Path() / "Yedek"));
        config->AddTask(std::move(task));
        // The local pointer is empty after the move, so the ID is read from the stored task, which
        // is expected to be the last one.
        return config->Tasks().back()->TaskID();
    }

    // A run of the task's engine journaled as a run would be: its file kept
    // here, sealed, copied to the destinations, the local copy removed when
    // asked.
    std::string MakeRun(const std::string& ATaskID, bool ACompress, bool ASealed,
                        const std::vector<TDestination>& ADestinations, bool AKeepLocal, int ANumber) {
        const TBackupTask& stored = *config->GetTask(ATaskID);
        // Compression is set on a copy, so the stored task stays as AddTask left it.
        TBackupTask task(stored);
        task.SetCompressBackup(ACompress);
        const fs::path target = dir.Path() / "Yedek";
        fs::create_directories(target);
        TBackupResult result;
        result.Clear();
        // The number becomes the seconds of the stamp: 1 gives 20261218_010011. Adding 10 keeps
        // them at two digits, and different numbers keep the file names apart in the shared backup
        // folder.
        EngineRow(task.DatabaseType())
            .Backup(task, PathToUtf8(target), result, "20261218_0100" + std::to_string(10 + ANumber));
        TJournalRecord run;
        run.RunID = platform::NewGuidString();
        run.TaskID = ATaskID;
        run.TaskName = task.TaskName();
        run.Engine = EngineRow(task.DatabaseType()).Key;
        run.Start = run.End = Now();
        TBackupFileRecord file;
        file.Database = task.DatabaseType() == dtRedis ? "" : task.DatabaseList().Items().front();
        file.Path = result.BackupFilePath;
        file.Sha256 = Digest(PathFromUtf8(file.Path));
        // Sealing has to come before the uploads, so that the sealed bytes are sent and the object
        // key ends in .age. Sha256 then covers the file as stored and PlainSha256 its content
        // before sealing. Recipient() needs the keys to exist already, so a test that seals calls
        // Init first.
        if (ASealed) {
            const TAgeSealedFile sealed = AgeSealFile(
                PathFromUtf8(file.Path), PathFromUtf8(file.Path + ".age"), TSealKeys(keys).Recipient());
            fs::remove(PathFromUtf8(file.Path));
            file.Path += ".age";
            file.PlainSha256 = sealed.PlainSha256;
            file.Sha256 = sealed.SealedSha256;
        }
        for (const TDestination& destination : ADestinations) {
            TUploadRecord upload;
            upload.DestinationID = destination.ID;
            upload.Destination = destination.Name;
            // The key is kept in the upload record because a restore without the local copy has to
            // find the object by it.
            upload.Key =
                DestinationObjectKey(task.TaskName(), PathToUtf8(PathFromUtf8(file.Path).filename()));
            MakeTransport(destination)->Put(PathFromUtf8(file.Path), upload.Key, RunTransferControl());
            file.Uploads.push_back(upload);
        }
        // Last, since the uploads read this file. The record keeps the old path, and LocalKept
        // tells that nothing is there any more.
        if (!AKeepLocal) {
            fs::remove(PathFromUtf8(file.Path));
            file.LocalKept = false;
        }
        file.Size = 1;
        run.Files.push_back(file);
        journal->Append(run);
        return run.RunID;
    }

    // Stores a destination of the given kind and returns it. Call it only for a place other than
    // Local: the last branch treats whatever is left as SFTP. The number in the name is the count
    // of destinations so far, so names differ within a test and can be matched with a restore
    // record's Source.
    TDestination AddDestination(TWhere AWhere) {
        TDestination destination;
        if (AWhere == TWhere::Folder) {
            destination.Name = "Yedek diski " + std::to_string(config->Destinations().size());
            destination.Kind = TDestinationKind::Folder;
            destination.Path = PathToUtf8(dir.Path() / "Disk 2");
            fs::create_directories(dir.Path() / "Disk 2");
        } else if (AWhere == TWhere::S3) {
            // The static's initialiser runs once per process, so the shared bucket is created on
            // the first S3 destination only. Later ones are kept apart by their prefix.
            static const bool bucketMade = (SharedS3Gateway().CreateBucket(kBucket), true);
            (void)bucketMade;
            destination.Name = "Bulut " + std::to_string(config->Destinations().size());
            destination.Kind = TDestinationKind::S3;
            destination.Endpoint = SharedS3Gateway().Endpoint();
            destination.Bucket = kBucket;
            // A GUID string starts with a brace, so substr(1, 8) takes its first eight hex digits:
            // {1A2B3C4D-... gives 1A2B3C4D.
            destination.Prefix = "geri-" + platform::NewGuidString().substr(1, 8);
            destination.AccessKey = SharedS3Gateway().AccessKey();
            destination.Secret = SharedS3Gateway().SecretKey();
        } else {
            TSshServer& server = SharedSsh();
            destination.Name = "Şube sunucusu " + std::to_string(config->Destinations().size());
            destination.Kind = TDestinationKind::Sftp;
            destination.Host = "127.0.0.1";
            destination.Port = server.Port();
            destination.User = server.User();
            destination.Password = server.Password();
            destination.HostKey = server.HostKeyFingerprint();
            destination.Path =
                PathToUtf8(server.NewRemoteFolder("geri-" + platform::NewGuidString().substr(1, 8)));
        }
        config->AddDestination(destination);
        return destination;
    }

    // Leaves Database and Overwrite unset. The passphrase is filled in for unsealed runs too.
    TRestoreOptions Options(const std::string& ARunID, const std::string& ATarget) const {
        TRestoreOptions options;
        options.RunID = ARunID;
        options.Target = ATarget;
        options.Passphrase = kPassphrase;
        options.KeyFolder = keys;
        return options;
    }

    // Problems come back in two ways: a request that cannot be accepted throws ERestoreRefused,
    // while a restore that was begun and failed returns a record with the Failure outcome. The
    // tests check for one or the other.
    std::vector<TRestoreDone> Restore(const TRestoreOptions& AOptions) {
        return RestoreRun(*config, *journal, AOptions);
    }

    // Sorted names in one string, so that equal texts before and after a restore mean no database
    // was added or removed.
    static std::string PgDatabases() {
        return SharedPostgres().Execute("SELECT string_agg(datname, ',' ORDER BY datname) FROM pg_database");
    }

    static inline TFirebirdFiles* fb = nullptr;
    static inline fs::path fbSource;
    // Declared first because the members below build their paths from it. Destruction runs in
    // reverse, so the journal and the configuration go before auth, which the configuration was
    // given by reference, and the folder goes last.
    TTempDir dir;
    TScopedGlobalLogger log;
    fs::path keys = dir.Path() / "keys";
    std::unique_ptr<TAuthManager> auth = std::make_unique<TAuthManager>(PathToUtf8(dir.Path() / "auth.json"));
    std::unique_ptr<TConfigManager> config =
        std::make_unique<TConfigManager>(PathToUtf8(dir.Path() / "config.json"), *auth);
    std::unique_ptr<TRunJournal> journal =
        std::make_unique<TRunJournal>(PathToUtf8(dir.Path() / "runs.jsonl"));
};

TEST_F(BackupRestoreTest, RoundTripsFromEachPlaceSealedAndNot) {
    // Needed before the first sealed case, since MakeRun asks these keys for the recipient. The
    // other tests seal nothing and skip this.
    TSealKeys(keys).Init(kPassphrase, 10);
    struct TCase {
        TDatabaseType Type;
        bool Compress;
        bool Sealed;
        TWhere Where;
    };
    std::vector<TCase> cases = {
        {dtPostgreSQL, false, false, TWhere::Local}, {dtPostgreSQL, true, true, TWhere::Sftp},
        {dtMySQL, false, false, TWhere::Local},      {dtMySQL, true, true, TWhere::Folder},
        {dtMySQL, true, false, TWhere::Sftp},        {dtFirebird, false, false, TWhere::Local},
    };
    // The S3 cases join only where a gateway can run, so there are seven cases or ten. The checks
    // after the loop therefore use cases.size() and not a fixed count.
    if (S3GatewayHere()) {
        cases.insert(cases.end(), {{dtPostgreSQL, false, true, TWhere::S3},
                                   {dtMySQL, true, false, TWhere::S3},
                                   {dtFirebird, false, false, TWhere::S3}});
    }
    // Last, so its record is the newest.
    cases.push_back({dtFirebird, true, true, TWhere::Folder});
    int number = 0;
    for (const TCase& c : cases) {
        ++number;
        const std::string name = std::string(EngineRow(c.Type).Key) + "#" + std::to_string(number);
        const std::string source = c.Type == dtPostgreSQL ? "kaynak_pg"
                                   : c.Type == dtMySQL    ? "kaynak_my"
                                                          : PathToUtf8(fbSource);
        const std::string taskID = AddTask(c.Type, source, number);
        std::vector<TDestination> destinations;
        if (c.Where != TWhere::Local) {
            destinations.push_back(AddDestination(c.Where));
        }
        // The local copy stays only in the Local cases; elsewhere a restore can succeed only by
        // fetching from the destination.
        const std::string runID =
            MakeRun(taskID, c.Compress, c.Sealed, destinations, c.Where == TWhere::Local, number);
        // Firebird needs a file path, the servers a database name: case 1 restores to geri_1, case
        // 6 to geri6.fdb. A new name each time avoids the refusal of an existing target.
        const std::string target = c.Type == dtFirebird
                                       ? PathToUtf8(fb->Folder() / ("geri" + std::to_string(number) + ".fdb"))
                                       : "geri_" + std::to_string(number);
        std::vector<TRestoreDone> done;
        ASSERT_NO_THROW(done = Restore(Options(runID, target))) << name;
        ASSERT_EQ(done.size(), 1u) << name;
        const TJournalRecord& record = done[0].Record;
        EXPECT_EQ(record.Outcome, TRunOutcome::Success) << name << ": " << record.Error;
        EXPECT_EQ(record.Source, c.Where == TWhere::Local ? "local" : destinations[0].Name) << name;
        EXPECT_TRUE(done[0].Journaled) << name;
        if (c.Type == dtPostgreSQL) {
            EXPECT_EQ(SharedPostgres().Execute(kPgContent, target),
                      SharedPostgres().Execute(kPgContent, source))
                << name;
        } else if (c.Type == dtMySQL) {
            EXPECT_EQ(SharedMariaDb().Execute(kMyContent, target),
                      SharedMariaDb().Execute(kMyContent, source))
                << name;
        } else {
            // This Execute takes the database first and the script second, the reverse of the
            // servers' calls above.
            EXPECT_EQ(fb->Execute(target, kFbContent), fb->Execute(fbSource, kFbContent)) << name;
        }
    }
    // Every restore has its record, which the readers of runs skip.
    const std::vector<TJournalRecord> restores = journal->ReadNewest(0, {}, 0, kRestoreKind).Records;
    ASSERT_EQ(restores.size(), cases.size());
    // Records come newest first, so the front one belongs to the last case: geri7.fdb with seven
    // cases.
    EXPECT_EQ(restores.front().Target,
              PathToUtf8(fb->Folder() / ("geri" + std::to_string(cases.size()) + ".fdb")));
    // Runs and restores share one journal, yet a read that names no kind returns just the runs.
    EXPECT_EQ(journal->ReadNewest(0).Records.size(), cases.size());
    // Nothing fetched or opened stays behind.
    std::error_code ec;
    // With the error code, a missing folder gives an empty loop instead of an exception; no folder
    // also means nothing was left.
    for (const auto& entry : fs::directory_iterator(PathFromUtf8(GetAppPath("Config\\Temp")), ec)) {
        EXPECT_FALSE(EndsWith(PathToUtf8(entry.path().filename()), ".rst")) << entry.path();
    }
}

TEST_F(BackupRestoreTest, AnExistingTargetNeedsItsNameAgain) {
    for (TDatabaseType type : {dtPostgreSQL, dtMySQL}) {
        const bool pg = type == dtPostgreSQL;
        TTestServer& server = pg ? static_cast<TTestServer&>(SharedPostgres()) : SharedMariaDb();
        const char* content = pg ? kPgContent : kMyContent;
        const std::string source = pg ? "kaynak_pg" : "kaynak_my";
        const std::string runID = MakeRun(AddTask(type, source), true, false, {}, true, 1);
        const std::string target = "ustune_yaz";
        ASSERT_EQ(Restore(Options(runID, target))[0].Record.Outcome, TRunOutcome::Success);
        // Makes the target differ from the source. Otherwise a refused restore and a completed one
        // would leave the same content, and the checks below could not tell them apart.
        server.Execute("DELETE FROM kestrivo_items WHERE id > 1", target);
        const std::string changed = server.Execute(content, target);

        const std::vector<TRestoreDone> refused = Restore(Options(runID, target));
        EXPECT_EQ(refused[0].Record.Outcome, TRunOutcome::Failure);
        EXPECT_EQ(refused[0].Record.Error, RestoreTargetExistsText(target));
        EXPECT_EQ(server.Execute(content, target), changed);

        // The target is left empty and named through Overwrite alone; the record must still carry
        // that name as its Target.
        TRestoreOptions over = Options(runID, "");
        over.Overwrite = target;
        const std::vector<TRestoreDone> done = Restore(over);
        EXPECT_EQ(done[0].Record.Outcome, TRunOutcome::Success) << done[0].Record.Error;
        EXPECT_EQ(done[0].Record.Target, target);
        EXPECT_EQ(server.Execute(content, target), server.Execute(content, source));
        server.Execute(pg ? "DROP DATABASE ustune_yaz" : "DROP DATABASE ustune_yaz");
    }
}

TEST_F(BackupRestoreTest, ADigestOtherThanTheJournalsIsRefusedBeforeTheServer) {
    const std::string runID = MakeRun(AddTask(dtPostgreSQL, "kaynak_pg"), true, false, {}, true, 1);
    // The file changes after its run: a byte flipped.
    const TJournalRecord run = journal->ReadNewest(1).Records.front();
    const fs::path file = PathFromUtf8(run.Files[0].Path);
    std::string bytes = ReadFileBytes(file);
    // Inverts one bit of the middle byte, for example 0x61 to 0x41. The length stays the same, so
    // the file's size gives no hint of the change.
    bytes[bytes.size() / 2] ^= 0x20;
    WriteFileBytes(file, bytes);
    const std::string before = PgDatabases();

    const std::vector<TRestoreDone> done = Restore(Options(runID, "degismis"));
    ASSERT_EQ(done.size(), 1u);
    EXPECT_EQ(done[0].Record.Outcome, TRunOutcome::Failure);
    EXPECT_NE(done[0].Record.Error.find("SHA-256 farklı"), std::string::npos) << done[0].Record.Error;
    EXPECT_NE(done[0].Record.Error.find("sunucuya dokunulmadı"), std::string::npos);
    // Checks the message's claim against the server itself: the list of databases is the same as
    // before the call.
    EXPECT_EQ(PgDatabases(), before);
}

TEST_F(BackupRestoreTest, ADumpThatFailsHalfWayLeavesNoHalfDatabase) {
    // PostgreSQL: an archive cut in its data, caught by the read-through
    // before a database is made; MariaDB: a dump that ends as a finished one
    // but has a statement the server refuses after the first table, so the
    // database made for it must go again.
    for (TDatabaseType type : {dtPostgreSQL, dtMySQL}) {
        const bool pg = type == dtPostgreSQL;
        const std::string runID =
            MakeRun(AddTask(type, pg ? "kaynak_pg" : "kaynak_my"), false, false, {}, true, 1);
        TJournalRecord run = journal->ReadNewest(1).Records.front();
        const fs::path file = PathFromUtf8(run.Files[0].Path);
        std::string bytes = ReadFileBytes(file);
        if (pg) {
            // Keeps the first two thirds: 3000 bytes become 2000. The start of the archive stays
            // readable and the end is missing.
            bytes.resize(bytes.size() * 2 / 3);
        } else {
            // The first UNLOCK TABLES follows the first table's rows, so the bad statement is
            // reached after data has already gone in. The end of the dump is untouched.
            const size_t at = bytes.find("UNLOCK TABLES;");
            ASSERT_NE(at, std::string::npos);
            bytes.insert(at, "INSERT INTO yok_boyle_tablo VALUES (1);\n");
        }
        WriteFileBytes(file, bytes);
        // Damaged before its digest was taken: the journal agrees with it.
        run.RunID = platform::NewGuidString();
        // Taken after the damaged file is written. With the old digest the restore would stop at
        // the comparison with the journal and never get to the damage. The new run ID makes this a
        // second run beside the intact one.
        run.Files[0].Sha256 = Digest(file);
        journal->Append(run);

        const std::vector<TRestoreDone> done = Restore(Options(run.RunID, "yarim"));
        EXPECT_EQ(done[0].Record.Outcome, TRunOutcome::Failure) << pg;
        if (pg) {
            // The count query always returns a row, hence "0" and a line end; SHOW DATABASES
            // without a match prints nothing at all.
            EXPECT_EQ(SharedPostgres().Execute("SELECT count(*) FROM pg_database WHERE datname = 'yarim'"),
                      "0\n");
        } else {
            EXPECT_NE(done[0].Record.Error.find("Yarım kalan \"yarim\" veritabanı silindi."),
                      std::string::npos)
                << done[0].Record.Error;
            EXPECT_EQ(SharedMariaDb().Execute("SHOW DATABASES LIKE 'yarim'"), "");
        }
    }
}

TEST_F(BackupRestoreTest, RedisGoesToAFolderWithTheStepsToLoadIt) {
    SharedRedis().CreateDatabase("0\n");
    const std::string runID = MakeRun(AddTask(dtRedis, "0"), false, false, {}, true, 1);
    EXPECT_THROW(Restore(Options(runID, "")), ERestoreRefused); // no folder: the live server is not the place

    const fs::path folder = dir.Path() / "Redis geri";
    const std::vector<TRestoreDone> done = Restore(Options(runID, PathToUtf8(folder)));
    ASSERT_EQ(done[0].Record.Outcome, TRunOutcome::Success) << done[0].Record.Error;
    // Still the backup run although a restore has been journaled since, because this read skips
    // restore records.
    const TJournalRecord run = journal->ReadNewest(1).Records.front();
    const fs::path copy = folder / PathFromUtf8(run.Files[0].Path).filename();
    // Equal digests show that the folder holds an exact copy of the backup under its own file
    // name.
    EXPECT_EQ(Digest(copy), run.Files[0].Sha256);
    EXPECT_NE(done[0].Note.find("CONFIG GET dir"), std::string::npos);
    // A second copy does not replace the first.
    EXPECT_EQ(Restore(Options(runID, PathToUtf8(folder)))[0].Record.Outcome, TRunOutcome::Failure);
}

TEST_F(BackupRestoreTest, RefusedBeforeAnything) {
    TJournalRecord oracle;
    oracle.RunID = platform::NewGuidString();
    oracle.TaskID = AddTask(dtOracle, "ORCL");
    oracle.Engine = "oracle";
    // The dump file does not exist and its digest is made up. The refusal depends on the engine,
    // so it has to come before the file is looked at.
    oracle.Files.push_back({"ORCL", PathToUtf8(dir.Path() / "x.dmp"), 1, std::string(64, 'a'), ""});
    journal->Append(oracle);
    const std::string pgRun = MakeRun(AddTask(dtPostgreSQL, "kaynak_pg"), true, false, {}, true, 1);
    struct TCase {
        std::string RunID, Database, Target, Overwrite, Expected;
    };
    // In order: a run the journal lacks, an engine without restore, a database the run did not
    // back up, and a target and an overwrite name that disagree.
    const TCase cases[] = {
        {"{00000000-0000-0000-0000-000000000000}", "", "", "", "Çalıştırma bulunamadı"},
        {oracle.RunID, "", "", "", "Oracle Database için geri yükleme henüz yok"},
        {pgRun, "baska_db", "", "", "\"baska_db\" veritabanının yedeği yok; olanlar: kaynak_pg"},
        {pgRun, "", "a", "b", "--to ve --overwrite aynı hedefi adlandırmalı."},
    };
    for (const TCase& c : cases) {
        TRestoreOptions options = Options(c.RunID, c.Target);
        options.Database = c.Database;
        options.Overwrite = c.Overwrite;
        try {
            Restore(options);
            // Reached only when Restore returned without throwing. An exception of another type is
            // not caught here and fails the test as well.
            ADD_FAILURE() << c.Expected;
        } catch (const ERestoreRefused& e) {
            EXPECT_NE(std::string(e.what()).find(c.Expected), std::string::npos) << e.what();
        }
    }
    // A refusal leaves no record, unlike a failed restore. This has to be checked before the
    // successful restore below writes one.
    EXPECT_TRUE(journal->ReadNewest(0, {}, 0, kRestoreKind).Records.empty());
    // The run ID as typed without braces, in small letters, is the run.
    std::string bare = AsciiLowerCase(pgRun.substr(1, pgRun.size() - 2));
    // The substr above drops the first and last character, the braces, leaving 36 of the 38. The
    // lookup must accept this form.
    TRestoreOptions options = Options(bare, "kucuk_harf");
    EXPECT_EQ(Restore(options)[0].Record.Outcome, TRunOutcome::Success);
    // The suffix is date, hour and minute without seconds: 07:05:00 becomes 0705.
    EXPECT_EQ(DefaultRestoreTarget("muhasebe", EncodeDateTime(2026, 12, 18, 7, 5, 0), false),
              "muhasebe_geri_20261218_0705");
    // With true the name is a file path, and the suffix goes before the extension, whose capitals
    // are kept.
    EXPECT_EQ(DefaultRestoreTarget("/srv/fb/MUHASEBE.FDB", EncodeDateTime(2026, 12, 18, 7, 5, 0), true),
              "/srv/fb/MUHASEBE_geri_20261218_0705.FDB");
}

} // namespace
