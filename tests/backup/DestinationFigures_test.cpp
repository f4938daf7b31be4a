/*
 * Checks how journal records become per-destination figures, and how those figures become the card
 * texts and the dashboard totals. Small builders make backup runs, retention records and
 * destinations; ComputeDestinationFigures takes them from a list, ReadDestinationFigures from a
 * journal file. The resulting map is keyed by destination ID, which is also how the totals pair
 * figures with stored destinations. Expected texts use the Turkish format settings, so decimals
 * have a comma and dates run day first.
 */
#include "backup/DestinationFigures.h"

#include "core/StrUtils.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

namespace {

TUploadRecord Upload(const std::string& ADestinationID, const std::string& AKey, int64_t ASize,
                     const std::string& AError = {}) {
    TUploadRecord upload;
    upload.DestinationID = ADestinationID;
    upload.Destination = ADestinationID == "B" ? "Bulut" : "Disk";
    upload.Key = AKey;
    // A failed copy is recorded with size 0, whatever size the caller passed.
    upload.Size = AError.empty() ? ASize : 0;
    upload.Error = AError;
    return upload;
}

TBackupFileRecord File(const std::string& APath, std::vector<TUploadRecord> AUploads) {
    TBackupFileRecord file;
    file.Path = APath;
    // The same for every file and unlike the upload sizes under test, so byte counts taken from
    // the file instead of its uploads would show up as wrong totals.
    file.Size = 100;
    file.Uploads = std::move(AUploads);
    return file;
}

TJournalRecord BackupRun(const std::string& AID, TDateTime AEnd, std::vector<TBackupFileRecord> AFiles) {
    TJournalRecord run;
    run.RunID = AID;
    run.TaskID = "T";
    run.End = AEnd;
    run.Files = std::move(AFiles);
    return run;
}

// A retention record has an ID of its own and names the run it cleaned in DeletedRunID; the paths
// say which of that run's files are gone. Its files carry no uploads.
TJournalRecord Deletion(const std::string& ARunID, const std::vector<std::string>& APaths) {
    TJournalRecord record;
    record.Kind = kRetentionKind;
    record.RunID = "del-" + ARunID;
    record.DeletedRunID = ARunID;
    for (const std::string& path : APaths) {
        record.Files.push_back(File(path, {}));
    }
    return record;
}

// Fills the fields of every kind at once, so a card text has to pick by Kind. The secrets are set
// so that a text leaking them would be caught.
TDestination Destination(const std::string& AID, const std::string& AName, TDestinationKind AKind) {
    TDestination destination;
    destination.ID = AID;
    destination.Name = AName;
    destination.Kind = AKind;
    destination.Path = "/mnt/yedek";
    destination.Bucket = "kova";
    destination.Prefix = "gece";
    destination.Secret = "gizli-anahtar";
    destination.Host = "yedek.example";
    destination.User = "kestrivo";
    destination.Password = "parola";
    return destination;
}

const TDateTime kDay1 = EncodeDateTime(2026, 12, 14, 2, 0, 0);
const TDateTime kDay2 = EncodeDateTime(2026, 12, 15, 2, 0, 0);
const TDateTime kDay3 = EncodeDateTime(2026, 12, 16, 2, 5, 0);

} // namespace

// Bytes count the copies still ours: a run whose file retention deleted no
// longer counts, a failed copy never counts, and the last upload is the
// newest run's whatever its files' fate, failed when one of its copies failed.
TEST(DestinationFigures, CountsLiveCopiesAndTellsTheNewestUpload) {
    // Deliberately out of time order: the deletion comes before the run it refers to, and the
    // newest run before the older ones. The figures must not depend on the order of the list.
    const std::vector<TJournalRecord> records = {
        Deletion("r1", {"/y/a1.dump"}),
        BackupRun("r3", kDay3,
                  {File("/y/a3.dump", {Upload("D", "T/a3.dump", 300),
                                       Upload("B", "T/a3.dump", 0, "Bağlantı yok\nayrıntı")}),
                   File("/y/b3.dump", {Upload("D", "T/b3.dump", 30), Upload("B", "T/b3.dump", 30)})}),
        BackupRun("r1", kDay1,
                  {File("/y/a1.dump", {Upload("D", "T/a1.dump", 100), Upload("B", "T/a1.dump", 100)})}),
        BackupRun("r2", kDay2, {File("/y/a2.dump", {Upload("D", "T/a2.dump", 200)})}),
    };
    const TDestinationFigureMap figures = ComputeDestinationFigures(records);
    ASSERT_EQ(figures.size(), 2u);
    const TDestinationFigures& disk = figures.at("D");
    EXPECT_EQ(disk.Objects, 3u);
    // 200 from r2 plus 300 and 30 from r3; the 100 bytes of r1 went with its deleted file.
    EXPECT_EQ(disk.Bytes, 530);
    EXPECT_EQ(disk.LastUpload, kDay3);
    EXPECT_FALSE(disk.LastFailed);

    const TDestinationFigures& cloud = figures.at("B");
    EXPECT_EQ(cloud.Objects, 1u); // a1 deleted, a3 failed
    EXPECT_EQ(cloud.Bytes, 30);
    EXPECT_EQ(cloud.LastUpload, kDay3);
    // In r3 the copy of b3 succeeded after that of a3 had failed; one failure is enough to mark
    // the whole run's upload as failed.
    EXPECT_TRUE(cloud.LastFailed);
    // The figures keep the whole message; only the card cuts it to its first line.
    EXPECT_EQ(cloud.LastError, "Bağlantı yok\nayrıntı");

    // An older failure is forgotten once a newer run got there.
    const TDestinationFigureMap later = ComputeDestinationFigures(
        {BackupRun("r1", kDay1, {File("/y/a1.dump", {Upload("B", "T/a1.dump", 0, "Zaman aşımı")})}),
         BackupRun("r2", kDay2, {File("/y/a2.dump", {Upload("B", "T/a2.dump", 200)})})});
    EXPECT_FALSE(later.at("B").LastFailed);
    EXPECT_EQ(later.at("B").LastError, "");
    EXPECT_EQ(later.at("B").Objects, 1u);
    // The same key sent again is one object there, of the newer size.
    const TDestinationFigureMap again = ComputeDestinationFigures(
        {BackupRun("r2", kDay2, {File("/y/a.dump", {Upload("D", "T/a.dump", 250)})}),
         BackupRun("r1", kDay1, {File("/y/a.dump", {Upload("D", "T/a.dump", 100)})})});
    // The newer run is listed first, so 250 shows that time decides, not position; adding both
    // copies would give 350.
    EXPECT_EQ(again.at("D").Objects, 1u);
    EXPECT_EQ(again.at("D").Bytes, 250);
}

// The journal itself, read from its file: both kinds of record are taken.
TEST(DestinationFigures, ReadsBackupAndRetentionRecordsFromTheJournal) {
    testing_support::TTempDir dir;
    const TRunJournal journal(PathToUtf8(dir / "runs.jsonl"));
    // Nothing has been appended yet, and reading such a journal gives an empty map.
    EXPECT_TRUE(ReadDestinationFigures(journal).empty());
    journal.Append(BackupRun("{r1}", kDay1, {File("/y/a1.dump", {Upload("D", "T/a1.dump", 100)})}));
    journal.Append(BackupRun("{r2}", kDay2, {File("/y/a2.dump", {Upload("D", "T/a2.dump", 200)})}));
    TJournalRecord deletion = Deletion("{r1}", {"/y/a1.dump"});
    deletion.TaskID = "T";
    deletion.End = kDay2;
    journal.Append(deletion);
    const TDestinationFigureMap figures = ReadDestinationFigures(journal);
    ASSERT_EQ(figures.count("D"), 1u);
    EXPECT_EQ(figures.at("D").Objects, 1u);
    // Had the retention record been skipped, both runs would count and this would be 300.
    EXPECT_EQ(figures.at("D").Bytes, 200);
    EXPECT_EQ(figures.at("D").LastUpload, kDay2);
}

TEST(DestinationFigures, CardTextsShowKindPlaceUseAndLastUploadButNoSecret) {
    struct TCase {
        TDestinationKind Kind;
        TDestinationFigures Figures;
        const char* Badge;
        const char* Location;
        const char* Used;
        const char* Last;
    };
    // The sizes are in units of 1024: 1288490189 / 1073741824 gives 1,20 GB and 2048 / 1024 gives
    // 2,00 KB. The failed row's error has two lines, of which the card shows the first.
    const TCase cases[] = {
        {TDestinationKind::Folder, {}, "Klasör", "/mnt/yedek", "Henüz yüklenen dosya yok", "Son yükleme: -"},
        {TDestinationKind::S3,
         {3, 1288490189, kDay3, false, ""},
         "S3",
         "s3://kova/gece",
         "3 dosya · 1,20 GB",
         "Son yükleme: 16.12.2026 02:05 · Başarılı"},
        {TDestinationKind::Sftp,
         {1, 2048, kDay1, true, "Sunucuya bağlanılamadı\nayrıntı"},
         "SFTP",
         "sftp://kestrivo@yedek.example:22/mnt/yedek",
         "1 dosya · 2,00 KB",
         "Son yükleme: 14.12.2026 02:00 · Başarısız: Sunucuya bağlanılamadı"},
    };
    for (const TCase& c : cases) {
        const TDestination destination = Destination("X", "Yedek Yeri", c.Kind);
        const TDestinationCardText card =
            DestinationCardText(destination, c.Figures, TurkishFormatSettings());
        EXPECT_EQ(card.Badge, c.Badge);
        EXPECT_EQ(card.Name, "Yedek Yeri");
        EXPECT_EQ(card.Location, c.Location);
        EXPECT_EQ(card.Used, c.Used);
        EXPECT_EQ(card.Last, c.Last);
        EXPECT_EQ(card.LastFailed, c.Figures.LastFailed);
        // Looks for pieces of the secret and the password that Destination put into the record.
        for (const std::string& text : {card.Location, card.Used, card.Last}) {
            EXPECT_EQ(text.find("gizli"), std::string::npos);
            EXPECT_EQ(text.find("parola"), std::string::npos);
        }
    }
}

// The dashboard's totals count only the destinations still stored.
TEST(DestinationFigures, TotalsOverTheStoredDestinations) {
    const TDestinationTotals none = SumDestinationFigures({}, {}, TurkishFormatSettings());
    EXPECT_EQ(none.UsedText, "Hedef yok");
    EXPECT_EQ(none.LastText, "Son yükleme: -");
    // With no destinations there is nothing to take a share of, and the expected value is 0.
    EXPECT_EQ(none.HealthyShare, 0);

    TDestinationFigureMap figures;
    figures["D"] = {2, 1048576, kDay2, false, ""};
    figures["B"] = {1, 1048576, kDay2, true, "Zaman aşımı"};
    // Has the newest upload and by far the most bytes but no stored destination, so counting it
    // would change both the sum and the last upload text.
    figures["gone"] = {5, 1073741824, kDay3, false, ""};
    const std::vector<TDestination> stored = {Destination("D", "Disk", TDestinationKind::Folder),
                                              Destination("B", "Bulut", TDestinationKind::S3),
                                              Destination("N", "Yeni", TDestinationKind::Sftp)};
    const TDestinationTotals totals = SumDestinationFigures(stored, figures, TurkishFormatSettings());
    EXPECT_EQ(totals.Count, 3u);
    EXPECT_EQ(totals.Healthy, 1u);
    // Only D is healthy: B's last upload failed and N has no figures at all, yet both count in the
    // three. 1 of 3 is 33 percent, rounded to a whole number.
    EXPECT_EQ(totals.HealthyShare, 33);
    EXPECT_EQ(totals.Bytes, 2097152);
    EXPECT_EQ(totals.UsedText, "Hedef: 3   Kullanılan: 2,00 MB");
    // D and B share the newest time, and the failure of one of them is what the text reports.
    EXPECT_EQ(totals.LastText, "Son yükleme: 15.12.2026 02:00 (başarısız)");
}
