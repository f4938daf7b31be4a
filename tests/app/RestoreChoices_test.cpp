// The restore dialog's decisions without a window: which runs can be
// restored and why not, where a file can come from, the proposed target,
// when a target goes over something that is there, when the restore may
// start, the options handed on and the message at the end.
#include "app/RestoreChoices.h"

#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"
#include "security/AuthManager.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace fs = std::filesystem;
using namespace testing_support;

namespace {

// Each test gets its own configuration in a temporary folder and builds journal records against it
// with the helpers. No backup is run and no database server is needed: the decisions are made from
// the records, the configuration and the files that File puts on disk or takes away.
class RestoreChoicesTest : public ::testing::Test {
protected:
    std::string AddTask(TDatabaseType AType) {
        auto task = std::make_unique<TBackupTask>();
        task->SetTaskName("Gece");
        task->SetDatabaseType(AType);
        config->AddTask(std::move(task));
        // The task was moved into the configuration, so the local pointer is empty by now and the
        // ID is read from the list's last entry.
        return config->Tasks().back()->TaskID();
    }

    TDestination AddDestination(const std::string& AName) {
        TDestination destination;
        destination.Name = AName;
        destination.Kind = TDestinationKind::Folder;
        destination.Path = PathToUtf8(dir.Path() / AName);
        config->AddDestination(destination);
        // The tests go on using this returned copy after the configuration has renamed or deleted
        // its own. That is how a run comes to name a destination that has changed since.
        return destination;
    }

    // A file of the run: on disk here or not, with copies at the destinations given (an error for a failed
    // one).
    TBackupFileRecord File(const std::string& ADatabase, bool AOnDisk,
                           const std::vector<std::pair<TDestination, std::string>>& ACopies = {}) {
        TBackupFileRecord file;
        file.Database = ADatabase;
        file.Path = PathToUtf8(dir.Path() / (ADatabase + "_20261218.dump"));
        if (AOnDisk) {
            WriteFileBytes(PathFromUtf8(file.Path), "yedek");
        } else {
            // The path depends on the database name alone, so a file left by an earlier call with
            // the same name has to go. For the same reason the last call for a name decides what
            // is on disk: rows of one table, all built before its loop starts, must agree on it.
            fs::remove(PathFromUtf8(file.Path));
        }
        for (const auto& [destination, error] : ACopies) {
            TUploadRecord upload;
            // Both the ID and the name of that time are recorded, so a test can tell which of the
            // two the code under test goes by.
            upload.DestinationID = destination.ID;
            upload.Destination = destination.Name;
            upload.Key = "Gece/" + ADatabase;
            // An empty error marks a good copy; a text marks a failed upload.
            upload.Error = error;
            file.Uploads.push_back(upload);
        }
        return file;
    }

    TJournalRecord Run(const std::string& AEngine, const std::string& ATaskID,
                       std::vector<TBackupFileRecord> AFiles) const {
        // Only the engine, the task ID and the files vary between cases. The run ID and the task
        // name are fixed, and the name is what the message for a deleted task quotes.
        TJournalRecord run;
        run.RunID = "{6F9619FF-8B86-D011-B42D-00C04FC964FF}";
        run.TaskID = ATaskID;
        run.TaskName = "Gece";
        run.Engine = AEngine;
        run.Files = std::move(AFiles);
        return run;
    }

    // Declared first and so destroyed last: the folder outlives the logger and the two managers
    // whose files lie in it.
    TTempDir dir;
    TScopedGlobalLogger log;
    // Has to stay above config, whose initializer dereferences it; members are initialized in the
    // order of their declaration.
    std::unique_ptr<TAuthManager> auth = std::make_unique<TAuthManager>(PathToUtf8(dir.Path() / "auth.json"));
    std::unique_ptr<TConfigManager> config =
        std::make_unique<TConfigManager>(PathToUtf8(dir.Path() / "config.json"), *auth);
};

TEST_F(RestoreChoicesTest, ARunIsRestorableOnlyWithAFileToTakeAndItsTask) {
    const std::string pg = AddTask(dtPostgreSQL);
    const TDestination bulut = AddDestination("Bulut");
    TDestination removed = AddDestination("Eski disk");
    // The configuration forgets the destination, but the local copy keeps its ID, so the last row
    // can record a good upload to a place that is no longer set up.
    config->DeleteDestination(removed.ID);
    struct TCase {
        const char* Name;
        TJournalRecord Run;
        std::string Expected; // a part of the reason; empty: restorable
    };
    // Each refused row departs from a restorable run in one respect, so the reason can be traced
    // to it. The task behind pg is a PostgreSQL one, so the "informix" and "oracle" rows also show
    // that the engine is taken from the run and not from the task. One usable file is enough: "a"
    // is gone, "b" is there, and the run can be restored.
    const TCase cases[] = {
        {"local file", Run("postgresql", pg, {File("stok", true)}), ""},
        {"good copy only", Run("postgresql", pg, {File("gitti", false, {{bulut, ""}})}), ""},
        {"one of two files there", Run("postgresql", pg, {File("a", false), File("b", true)}), ""},
        {"unknown engine", Run("informix", pg, {File("stok", true)}), "veritabanı türü bilinmiyor: informix"},
        {"engine without restore", Run("oracle", pg, {File("stok", true)}),
         "Oracle Database için geri yükleme henüz yok"},
        {"no file", Run("postgresql", pg, {}), "geri yüklenecek yedek dosyası yok"},
        {"task gone", Run("postgresql", "{silinmiş}", {File("stok", true)}), "görevi (\"Gece\") artık yok"},
        {"file gone, no copy", Run("postgresql", pg, {File("gitti", false)}),
         "ne bu makinede ne de bir hedefte"},
        {"file gone, copy failed", Run("postgresql", pg, {File("gitti", false, {{bulut, "bağlantı koptu"}})}),
         "ne bu makinede ne de bir hedefte"},
        {"file gone, destination removed", Run("postgresql", pg, {File("gitti", false, {{removed, ""}})}),
         "ne bu makinede ne de bir hedefte"},
    };
    for (const TCase& c : cases) {
        // The reason doubles as the answer: an empty text means that the run can be restored.
        const std::string reason = RestoreUnavailableReason(c.Run, *config);
        if (c.Expected.empty()) {
            EXPECT_EQ(reason, "") << c.Name;
        } else {
            EXPECT_NE(reason.find(c.Expected), std::string::npos) << c.Name << ": " << reason;
        }
    }
    // A file not kept locally after its upload is not taken from the disk even when a file of its name is
    // there.
    TBackupFileRecord notKept = File("stok", true);
    // The file is on disk and has no uploads, so with the flag cleared nothing is left to restore
    // from.
    notKept.LocalKept = false;
    EXPECT_NE(RestoreUnavailableReason(Run("postgresql", pg, {notKept}), *config), "");
}

TEST_F(RestoreChoicesTest, SourcesAreTheLocalFileThenEachGoodCopyStillSetUp) {
    const TDestination bulut = AddDestination("Bulut");
    const TDestination sube = AddDestination("Şube sunucusu");
    const TDestination disk = AddDestination("Disk");
    // The failed upload stands between the two good ones: it has to drop out without disturbing
    // the order of the others.
    const TBackupFileRecord file = File("stok", true, {{bulut, ""}, {disk, "disk dolu"}, {sube, ""}});
    // The first value identifies the source and the second is the text shown. The local file has
    // an empty identifier, the same value that RestoreOptionsFor takes as its source and hands on
    // in From.
    const std::vector<TRestoreSource> expected = {{"", "Yerel dosya: " + file.Path},
                                                  {"Bulut", "Hedef: Bulut"},
                                                  {"Şube sunucusu", "Hedef: Şube sunucusu"}};
    EXPECT_EQ(RestoreSources(file, *config), expected);
    // Renamed since the run: the name it has now is the one RestoreRun looks for.
    TDestination renamed = sube;
    renamed.Name = "Merkez";
    // The changed copy carries the same ID, so this renames the existing destination and adds
    // none.
    ASSERT_TRUE(config->UpdateDestination(renamed));
    // The upload still records the old name "Şube sunucusu"; "Merkez" can only be found through
    // the ID. The file is off the disk this time, so the local entry is missing from the list.
    EXPECT_EQ(RestoreSources(File("stok", false, {{sube, ""}}), *config),
              std::vector<TRestoreSource>({{"Merkez", "Hedef: Merkez"}}));
}

TEST_F(RestoreChoicesTest, TheProposedTargetIsANewName) {
    const TDateTime at = EncodeDateTime(2026, 12, 18, 9, 30, 0);
    TBackupFileRecord file;
    file.Database = "muhasebe";
    // Name, "_geri_", date, and time to the minute: 18 December 2026, 09:30 becomes
    // "20261218_0930".
    EXPECT_EQ(ProposedRestoreTarget(TRestoreTargetKind::Database, file, at), "muhasebe_geri_20261218_0930");
    file.Database = "/srv/fb/STOK.FDB";
    // For a file the addition goes between the base name and its ending. The folder stays the
    // same, and so does the ending with its capitals.
    EXPECT_EQ(ProposedRestoreTarget(TRestoreTargetKind::File, file, at),
              "/srv/fb/STOK_geri_20261218_0930.FDB");
    // The server's own separator, whichever system this program runs on; an alias gets an ending.
    file.Database = "D:\\Veri\\STOK.FDB";
    EXPECT_EQ(ProposedRestoreTarget(TRestoreTargetKind::File, file, at),
              "D:\\Veri\\STOK_geri_20261218_0930.FDB");
    file.Database = "stok";
    // An alias has neither folder nor ending, so the result is a bare file name with ".fdb" added.
    EXPECT_EQ(ProposedRestoreTarget(TRestoreTargetKind::File, file, at), "stok_geri_20261218_0930.fdb");
    file.Database = "";
    // Nothing is proposed for a folder; the user has to choose one.
    EXPECT_EQ(ProposedRestoreTarget(TRestoreTargetKind::Folder, file, at), "");
    // The records have no task and no files: the engine's key alone settles the kind of target.
    EXPECT_EQ(RestoreTargetKindOf(Run("postgresql", "", {})), TRestoreTargetKind::Database);
    EXPECT_EQ(RestoreTargetKindOf(Run("firebird", "", {})), TRestoreTargetKind::File);
    EXPECT_EQ(RestoreTargetKindOf(Run("redis", "", {})), TRestoreTargetKind::Folder);
}

TEST_F(RestoreChoicesTest, ATargetThatIsThereIsAnOverwrite) {
    const fs::path fdb = dir.Path() / "STOK.FDB";
    WriteFileBytes(fdb, "fb");
    const fs::path full = dir.Path() / "dolu";
    fs::create_directories(full);
    // The folder holds exactly the name that the sealed redis backup below would be restored to:
    // "Gece_0.rdb.age" without its ".age".
    WriteFileBytes(full / "Gece_0.rdb", "rdb");
    // An existing folder without that file is no overwrite, so this one must stay empty.
    fs::create_directories(dir.Path() / "bos");
    TBackupFileRecord pg;
    pg.Database = "stok";
    TBackupFileRecord fb;
    fb.Database = PathToUtf8(fdb);
    TBackupFileRecord redis;
    redis.Path = PathToUtf8(dir.Path() / "Gece_0.rdb.age"); // sealed: the copy has the plain name
    const std::vector<std::string> existing = {"stok", "muhasebe", "Cari"};
    struct TCase {
        TRestoreTargetKind Kind;
        // A reference, so the records must be declared before the table and outlive it.
        const TBackupFileRecord& File;
        std::string Target;
        bool Expected;
    };
    // The name is trimmed before it is compared, so " muhasebe " finds "muhasebe". Upper and lower
    // case count: "cari" does not match "Cari".
    const TCase cases[] = {
        {TRestoreTargetKind::Database, pg, "stok", true},       // the database it was taken of
        {TRestoreTargetKind::Database, pg, " muhasebe ", true}, // another that is there
        {TRestoreTargetKind::Database, pg, "cari", false}, // names compare exactly; the server refuses itself
        {TRestoreTargetKind::Database, pg, "stok_geri", false}, // new
        {TRestoreTargetKind::Database, pg, "", false},          // nothing typed yet
        {TRestoreTargetKind::File, fb, PathToUtf8(fdb), true},  // the original file
        {TRestoreTargetKind::File, fb, PathToUtf8(dir.Path() / "YENI.FDB"), false},
        {TRestoreTargetKind::Folder, redis, PathToUtf8(full), true}, // the snapshot's name is there
        {TRestoreTargetKind::Folder, redis, PathToUtf8(dir.Path() / "bos"), false},
    };
    for (const TCase& c : cases) {
        // The list of existing databases is handed in for database targets only. File and folder
        // rows get an empty list, so a true there has to come from looking at the disk.
        EXPECT_EQ(
            RestoreOverwrites(c.Kind, c.Target, c.File,
                              c.Kind == TRestoreTargetKind::Database ? existing : std::vector<std::string>()),
            c.Expected)
            << c.Target;
    }
}

TEST_F(RestoreChoicesTest, TheRestoreStartsOnlyWithWhatItNeeds) {
    struct TCase {
        TRestoreForm Form;
        std::string Expected; // a part of what is missing; empty: ready
    };
    // The form's values are, in order: the target, the name typed to confirm, whether the target
    // is already there, whether a passphrase is needed, and the passphrase. The target is trimmed
    // before the comparison, so "stok " is confirmed by "stok", while "sto" and "STOK" are not
    // accepted. A target of blanks counts as empty.
    const TCase cases[] = {
        {{"stok_geri", "", false, false, ""}, ""},
        {{"  ", "", false, false, ""}, "Geri yüklenecek yeri girin."},
        {{"stok", "", true, false, ""},
         "\"stok\" zaten var; üzerine yazmak için adını onay alanına aynen yazın."},
        {{"stok", "sto", true, false, ""}, "zaten var"},
        {{"stok", "STOK", true, false, ""}, "zaten var"},
        {{"stok ", "stok", true, false, ""}, ""},
        {{"stok_geri", "", false, true, ""}, "şifreleme parolasını girin"},
        {{"stok_geri", "", false, true, "gizli"}, ""},
    };
    for (const TCase& c : cases) {
        const std::string missing = RestoreFormMissing(c.Form);
        if (c.Expected.empty()) {
            EXPECT_EQ(missing, "") << c.Form.Target;
        } else {
            EXPECT_NE(missing.find(c.Expected), std::string::npos) << c.Form.Target << ": " << missing;
        }
    }
    TBackupFileRecord sealed;
    sealed.Path = "/y/stok.dump.age";
    TBackupFileRecord plain;
    plain.Path = "/y/stok.dump";
    // The ".age" ending of the path decides, and a true second argument lifts the need even for a
    // sealed file.
    EXPECT_TRUE(RestoreNeedsPassphrase(sealed, false));
    EXPECT_FALSE(RestoreNeedsPassphrase(sealed, true));
    EXPECT_FALSE(RestoreNeedsPassphrase(plain, false));
}

TEST_F(RestoreChoicesTest, TheOptionsNameTheOverwriteAndThePassphrase) {
    const TJournalRecord run = Run("postgresql", "{T}", {});
    TBackupFileRecord file;
    file.Database = "stok";
    // The target is typed with blanks around it and has to arrive trimmed. The form says that
    // nothing is there, so Overwrite stays empty, and with no passphrase typed or kept the option
    // stays unset instead of holding an empty text.
    TRestoreOptions options =
        RestoreOptionsFor(run, file, {" stok_geri ", "", false, false, ""}, "", std::nullopt);
    EXPECT_EQ(options.RunID, run.RunID);
    EXPECT_EQ(options.Database, "stok");
    EXPECT_EQ(options.Target, "stok_geri");
    EXPECT_EQ(options.Overwrite, "");
    EXPECT_EQ(options.From, "");
    EXPECT_FALSE(options.Passphrase.has_value());

    options =
        RestoreOptionsFor(run, file, {"stok", "stok", true, false, ""}, "Bulut", std::string("kayıtlı"));
    EXPECT_EQ(options.Target, "stok");
    // Overwrite carries the name of the target and not just a yes, so the consent holds for this
    // one database.
    EXPECT_EQ(options.Overwrite, "stok");
    EXPECT_EQ(options.From, "Bulut");
    // The kept passphrase is passed on although the form did not ask for one: a kept one is the
    // case in which there is no need to ask.
    EXPECT_EQ(options.Passphrase, "kayıtlı");
    // What the user typed wins over the one kept.
    options = RestoreOptionsFor(run, file, {"x", "", false, true, "yazılan"}, "", std::string("kayıtlı"));
    EXPECT_EQ(options.Passphrase, "yazılan");
}

TEST_F(RestoreChoicesTest, TheEndIsSaidInPlainWords) {
    auto done = [](TRunOutcome AOutcome, const std::string& ADatabase, const std::string& ASource,
                   const std::string& AError, const std::string& ANote, bool AJournaled) {
        TRestoreDone item;
        item.Record.Outcome = AOutcome;
        item.Record.Database = ADatabase;
        // An empty database name stands for a restore into a folder: the target is then "/geri",
        // otherwise the name with "_geri" added.
        item.Record.Target = ADatabase.empty() ? "/geri" : ADatabase + "_geri";
        item.Record.Source = ASource;
        item.Record.Error = AError;
        item.Note = ANote;
        item.Journaled = AJournaled;
        return std::vector<TRestoreDone>{item};
    };
    struct TCase {
        std::vector<TRestoreDone> Done;
        bool Success, Cancelled;
        std::string Text, Details;
    };
    // The source "local" is put into words, while another source is quoted as a destination's
    // name. Without a database the arrow is left out and only the target is named. A failure shows
    // the first line of its error in Text and the whole of it in Details; a note goes to Details
    // too. The cancelled row is the one with AJournaled false, so its Details tell that the
    // history could not be written.
    const TCase cases[] = {
        {done(TRunOutcome::Success, "stok", "local", "", "", true), true, false,
         "Geri yükleme tamamlandı: \"stok\" → \"stok_geri\" (kaynak: yerel dosya).", ""},
        {done(TRunOutcome::Success, "", "Bulut", "", "Yüklemek için: 1) ...", true), true, false,
         "Geri yükleme tamamlandı: \"/geri\" (kaynak: \"Bulut\" hedefi).", "Yüklemek için: 1) ..."},
        {done(TRunOutcome::Failure, "stok", "local", "pg_restore hata verdi\nayrıntı", "", true), false,
         false, "Geri yükleme başarısız: \"stok\" → \"stok_geri\": pg_restore hata verdi",
         "pg_restore hata verdi\nayrıntı"},
        {done(TRunOutcome::Cancelled, "stok", "local", "Geri yükleme iptal edildi.", "", false), false, true,
         "Geri yükleme iptal edildi.", "Geri yükleme geçmişe yazılamadı; ayrıntı günlükte."},
    };
    for (const TCase& c : cases) {
        // Success and Cancelled are separate flags, and both are false for a failure.
        const TRestoreEnd end = RestoreEndOf(c.Done);
        EXPECT_EQ(end.Success, c.Success) << c.Text;
        EXPECT_EQ(end.Cancelled, c.Cancelled) << c.Text;
        EXPECT_EQ(end.Text, c.Text);
        EXPECT_EQ(end.Details, c.Details) << c.Text;
    }
}

} // namespace
