/*
 * Fills a configuration and a run journal, then reads the dashboard back through the texts, bars,
 * rings and table cells of its named widgets. Tasks and destinations go into FConfig and finished
 * runs into the journal file; the page is built over both and shows them once RefreshDashboard is
 * called. Data therefore has to be in place before that call. A running upload takes another way
 * in: a progress snapshot handed to ShowRunProgress after the refresh.
 */
#include "ui/pages/DashboardPage.h"

#include "backup/RunJournal.h"
#include "backup/RunProgress.h"
#include "ui/support/PageFixture.h"

#include <QFrame>
#include <QProgressBar>

using testing_support::WriteFileBytes;

namespace {

class DashboardPageTest : public PageFixture {
protected:
    // The page and the records written by the tests must use this same path, or the page would
    // show no runs.
    std::string JournalPath() const { return PathToUtf8(FDir / "Logs/runs.jsonl"); }

    // Writes one finished run that ends at AEnd. The size is fixed at 2048 bytes, which the
    // history table shows as 2.00 KB, and only a failure carries an error text, later expected as
    // a tool tip.
    void Append(const std::string& ATask, TRunOutcome AOutcome, TDateTime AEnd) {
        TJournalRecord record;
        record.RunID = "{" + std::to_string(++FRuns) + "}";
        record.TaskName = ATask;
        record.Engine = "mysql";
        record.Trigger = "scheduled";
        // Dates count in days, so 1/1440 is one minute. For a run ending just after midnight this
        // puts the start on the day before.
        record.Start = AEnd - 1.0 / 1440;
        record.End = AEnd;
        record.Outcome = AOutcome;
        record.Error = AOutcome == TRunOutcome::Failure ? "bağlanılamadı" : "";
        record.Size = 2048;
        TRunJournal(JournalPath()).Append(record);
    }

    // Gives each record its own RunID, "{1}", "{2}" and so on.
    int FRuns = 0;
};

} // namespace

// With neither tasks nor runs the shares must read 0% although there is no total to divide by, and
// missing times, names and sizes read as a dash.
TEST_F(DashboardPageTest, NoTasksShowsZerosAndDashes) {
    TDashboardPage page(*FConfig, JournalPath());
    page.RefreshDashboard();
    EXPECT_EQ(Text(&page, "lblDashHeaderSubtitle"), "Toplam 0 görev | Aktif 0 | Pasif 0");
    EXPECT_EQ(Text(&page, "lblDashStatusValue"), "Hazır");
    EXPECT_EQ(Text(&page, "lblDashLastBackup"), "Son başarılı yedek: -");
    EXPECT_EQ(Text(&page, "lblDashSuccessCount"), "Başarılı 0 (0%)");
    EXPECT_EQ(Text(&page, "lblDashErrorCount"), "Hata 0 (0%)");
    EXPECT_EQ(Text(&page, "lblDashWeeklyTitle"), "Haftalık Görev Tablosu | 7 gün toplam: 0");
    EXPECT_EQ(Text(&page, "lblDashLastTaskName"), "-");
    EXPECT_EQ(Text(&page, "lblDashLastTaskState"), "-");
    EXPECT_EQ(Text(&page, "lblDashLastTaskTarget"), "Lokal Disk  |  -");
    EXPECT_EQ(Text(&page, "lblDashReadData"), "Sonraki: -");
    EXPECT_EQ(Text(&page, "lblDashCloudTraffic"), "Boyut: -");
    EXPECT_EQ(Text(&page, "lblDashCloudUsed"), "Hedef yok");
    EXPECT_EQ(Text(&page, "lblDashCloudQuota"), "Son yükleme: -");
    EXPECT_EQ(page.findChild<QProgressBar*>("pbDashLastTask")->value(), 0);
    EXPECT_EQ(page.HistoryList()->rowCount(), 0);
    // Larger than the text around it, whether the font is set in points or pixels.
    EXPECT_GT(page.findChild<QLabel*>("lblDashTitle")->fontInfo().pixelSize(),
              page.findChild<QLabel*>("lblDashHeaderSubtitle")->fontInfo().pixelSize());
}

TEST_F(DashboardPageTest, ThreeTasksTwoEnabledOneScheduled) {
    // 1536 bytes are one and a half KB, shown below as 1.50 KB with the user's own decimal
    // separator.
    WriteFileBytes(FDir / "b1/x.bak", std::string(1536, 'x'));
    // The last two arguments are enabled and scheduled. Only this task has a schedule and a
    // folder, so the next run and the size on the page come from it.
    TBackupTask& a = AddTask("Günlük", PathToUtf8(FDir / "b1"), true, true);
    a.SetLastBackupTime(EncodeDateTime(2026, 12, 14, 23, 5, 9));
    a.SetLastSuccessTime(EncodeDateTime(2026, 12, 14, 23, 5, 9));
    a.SetNextBackupTime(EncodeDateTime(2026, 12, 15, 23, 5, 0));
    AddTask("Haftalık", "", true, false);
    AddTask("Aylık", "", false, false);

    TDashboardPage page(*FConfig, JournalPath());
    page.RefreshDashboard();
    EXPECT_EQ(Text(&page, "lblDashHeaderSubtitle"), "Toplam 3 görev | Aktif 2 | Pasif 1");
    EXPECT_EQ(Text(&page, "lblDashActiveTasks"), "Aktif görev: 2");
    // No run was written to the journal, so today's count stays 0 even though the task carries a
    // last backup time.
    EXPECT_EQ(Text(&page, "lblDashToday"), "Bugün: 0 işlem");
    EXPECT_EQ(Text(&page, "lblDashLocalUsed"), "Toplam: 3   Aktif: 2");
    EXPECT_EQ(Text(&page, "lblDashLocalQuota"), "Pasif: 1");
    // Two of three tasks are enabled: 66.67 percent, rounded to 67.
    EXPECT_EQ(page.findChild<TCircularProgress*>("cpbDashLocal")->value(), 67);
    EXPECT_EQ(Text(&page, "lblDashLastBackup"), "Son başarılı yedek: 14.12.2026 23:05:09");
    EXPECT_EQ(Text(&page, "lblDashReadData"), "Sonraki: 15.12.2026 23:05");
    EXPECT_EQ(Text(&page, "lblDashWriteData"), "Kaynak: 3 veritabanı | Lokal Disk");
    EXPECT_EQ(Text(&page, "lblDashCloudTraffic"),
              QString("Boyut: 1") + QString::fromStdString(UserFormatSettings().DecimalSeparator) + "50 KB");
}

TEST_F(DashboardPageTest, RunFiguresComeFromTheJournalsLastSevenDays) {
    // Midnight today is the base for all the times below. The window is today and the six days
    // before it, so noon seven days ago falls out and today - 6 + 0.1, which is 02:24, is still
    // in.
    const TDateTime today = DateOf(Now());
    Append("Eski", TRunOutcome::Failure, today - 7 + 0.5);    // before the seven days
    Append("İlk gün", TRunOutcome::Success, today - 6 + 0.1); // the first day counted
    Append("Dün", TRunOutcome::Warning, today - 1 + 0.5);
    // One and two seconds past midnight: both end today, in a known order. Their starts lie a
    // minute earlier, on yesterday's date, so the two runs expected for today show that the day is
    // taken from the end.
    Append("Sabah", TRunOutcome::Success, today + 1.0 / 86400);
    Append("Öğle", TRunOutcome::Failure, today + 2.0 / 86400);

    TDashboardPage page(*FConfig, JournalPath());
    page.RefreshDashboard();
    // Four runs fall into the window: 2 of 4 succeeded, 1 of 4 warned and 1 of 4 failed. The older
    // failure would make it five and change every share.
    EXPECT_EQ(Text(&page, "lblDashSuccessCount"), "Başarılı 2 (50%)");
    EXPECT_EQ(Text(&page, "lblDashWarningCount"), "Uyarı 1 (25%)");
    EXPECT_EQ(Text(&page, "lblDashErrorCount"), "Hata 1 (25%)");
    EXPECT_EQ(Text(&page, "lblDashWeeklyTitle"), "Haftalık Görev Tablosu | 7 gün toplam: 4");
    EXPECT_EQ(Text(&page, "lblDashToday"), "Bugün: 2 işlem");
    EXPECT_EQ(Text(&page, "lblDashHistoryHint"), "Hazır | Bugün 2 işlem | Başarılı 1, Uyarı 0, Hata 1");
    const char* dayNames[] = {"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"};
    // DayOfTheWeek counts Monday as 1, hence the minus one for the array. Day column 6 is today
    // and column 0 is six days ago.
    EXPECT_EQ(Text(&page, "lblDashDayName6"), QString::fromUtf8(dayNames[DayOfTheWeek(today) - 1]));
    // Total, successes, warnings and failures of the day, in that order. The shares below relate
    // to that day alone, so one of two gives 50%.
    EXPECT_EQ(Text(&page, "lblDashDayCounts6"), "T2 B1 U0 H1");
    EXPECT_EQ(Text(&page, "lblDashDayShares6"), "B50% U0% H50%");
    EXPECT_EQ(Text(&page, "lblDashDayCounts5"), "T1 B0 U1 H0");
    EXPECT_EQ(Text(&page, "lblDashDayCounts0"), "T1 B1 U0 H0");
    EXPECT_EQ(Text(&page, "lblDashDayCounts3"), "T0 B0 U0 H0");
    // A day's mark: red with a failure, amber with a warning, green, grey.
    EXPECT_NE(page.findChild<QFrame*>("frmDashDay6")->styleSheet().indexOf("#e74c3c"), -1);
    EXPECT_NE(page.findChild<QFrame*>("frmDashDay5")->styleSheet().indexOf("#f39c12"), -1);
    EXPECT_NE(page.findChild<QFrame*>("frmDashDay0")->styleSheet().indexOf("#2ecc71"), -1);
    EXPECT_NE(page.findChild<QFrame*>("frmDashDay3")->styleSheet().indexOf("#cbd5e1"), -1);

    // The last run, and the recent ones newest first (the old one too).
    EXPECT_EQ(Text(&page, "lblDashLastTaskName"), "Öğle");
    EXPECT_EQ(Text(&page, "lblDashLastTaskState"), "Başarısız");
    EXPECT_EQ(page.findChild<QLabel*>("lblDashLastTaskState")->toolTip(), "bağlanılamadı");
    EXPECT_EQ(page.findChild<QProgressBar*>("pbDashLastTask")->value(), 0);
    QTableWidget* list = page.HistoryList();
    // The history is not limited to the seven days, so it holds five rows where the weekly total
    // says 4.
    ASSERT_EQ(list->rowCount(), 5);
    EXPECT_EQ(Cell(list, 0, 1), "Öğle");
    EXPECT_EQ(Cell(list, 0, 4), "Başarısız");
    EXPECT_EQ(list->item(0, 1)->foreground().color(), QColor("#e74c3c"));
    EXPECT_EQ(Cell(list, 4, 1), "Eski");
    // Row 1 is "Sabah", the second newest run. The expected text is written with a comma and then
    // fitted to the user's separator.
    EXPECT_EQ(Cell(list, 1, 3),
              QString("2,00 KB").replace(",", QString::fromStdString(UserFormatSettings().DecimalSeparator)));
}

// The "Bulut Yedekler" card counts the stored destinations, what the journal
// says is at them and the last upload; the ring is the share whose last
// upload got there. While a file is sent, "Veri Akışı" says where to.
TEST_F(DashboardPageTest, TheCloudCardShowsTheDestinationsAndTheFlowTheUpload) {
    TDestination disk;
    disk.Name = "Disk";
    disk.Path = PathToUtf8(FDir / "disk");
    FConfig->AddDestination(disk);
    TDestination office;
    office.Name = "Ofis";
    office.Path = PathToUtf8(FDir / "ofis");
    FConfig->AddDestination(office);
    TJournalRecord record;
    record.RunID = "{r1}";
    record.TaskName = "Gece";
    record.End = EncodeDateTime(2026, 12, 15, 2, 1, 0);
    record.Start = record.End;
    TBackupFileRecord file;
    file.Path = "/yedek/a.dump";
    file.Size = 2 * 1048576;
    TUploadRecord upload;
    upload.DestinationID = disk.ID;
    upload.Destination = "Disk";
    upload.Key = "Gece/a.dump";
    upload.Size = file.Size;
    // The upload is put into the file record and that into the run only once its fields are set,
    // since later changes to the local variables would not reach the journal.
    file.Uploads = {upload};
    record.Files = {file};
    TRunJournal(JournalPath()).Append(record);

    TDashboardPage page(*FConfig, JournalPath());
    page.RefreshDashboard();
    const QString separator = QString::fromStdString(UserFormatSettings().DecimalSeparator);
    EXPECT_EQ(Text(&page, "lblDashCloudUsed"), "Hedef: 2   Kullanılan: 2" + separator + "00 MB");
    EXPECT_EQ(Text(&page, "lblDashCloudQuota"), "Son yükleme: 15.12.2026 02:01");
    // Only "Disk" has an upload in the journal; "Ofis" has none and counts as not reached, so 1 of
    // 2 gives 50.
    EXPECT_EQ(page.findChild<TCircularProgress*>("cpbDashCloud")->value(), 50);

    // A run in the middle of an upload: 1 MB of 4 MB sent, so both the write bar and the cloud
    // traffic bar must stand at 25.
    TRunProgressSnapshot progress;
    progress.Running = true;
    progress.TaskName = "Gece";
    progress.Seconds = 9;
    progress.Destination = "Ofis";
    progress.UploadFile = "a.dump";
    progress.UploadBytes = 1048576;
    progress.UploadSize = 4 * 1048576;
    page.ShowRunProgress(progress);
    // This label showed the next planned run after a refresh; during an upload it names the task
    // and its destination instead.
    EXPECT_EQ(Text(&page, "lblDashReadData"), "Yükleniyor: Gece → Ofis");
    EXPECT_EQ(Text(&page, "lblDashWriteData"),
              "Gönderilen: 1" + separator + "00 MB / 4" + separator + "00 MB");
    EXPECT_EQ(page.findChild<QProgressBar*>("pbDashWriteData")->value(), 25);
    EXPECT_EQ(page.findChild<QProgressBar*>("pbDashCloudTraffic")->value(), 25);
}
