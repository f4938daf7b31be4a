// The history page over a real run journal: rows by outcome, the detail
// dialog, removing and clearing, and the exports read back by independent
// tools (openpyxl for the workbook, pdftotext for the PDF) and a real SMTP
// server for the mail.
#include "ui/pages/HistoryPage.h"

#include "app/RunOwner.h"
#include "backup/BackupEngine.h"
#include "core/SyncContext.h"
#include "mail/MailManager.h"
#include "support/TestServers.h"
#include "support/smtp/SmtpTestServer.h"
#include "ui/dialogs/RunDetailDialog.h"
#include "ui/pages/PageCommon.h"
#include "ui/support/PageFixture.h"
#include "ui/support/UiTestHelpers.h"

#include <QAction>
#include <QFileInfo>
#include <QHeaderView>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QtTest/QTest>

#include <nlohmann/json.hpp>

using testing_support::TSmtpServer;
using testing_support::WriteFileBytes;

namespace {

// Each test writes known runs into a journal below FDir and lets a page read them from there.
// Record builds the runs and AppendThreeRuns stores the usual set; the expected values in the
// tests follow from these two, so a change here moves many of them.
class HistoryPageTest : public PageFixture {
protected:
    std::string JournalPath() const { return PathToUtf8(FDir / "Logs/runs.jsonl"); }

    // A success an hour before the failure, a warning last.
    void AppendThreeRuns() {
        // Appended oldest first, while the page lists the newest first: row 0 is {3}, row 1 is {2}
        // and row 2 is {1}.
        TRunJournal journal(JournalPath());
        journal.Append(Record("{1}", "Muhasebe Çağrı", TRunOutcome::Success, 2, ""));
        journal.Append(Record("{2}", "Stok İşleri", TRunOutcome::Failure, 3, "şifre yanlış\nikinci satır"));
        journal.Append(Record("{3}", "Önbellek", TRunOutcome::Warning, 4, "eski: atlandı"));
    }

    TJournalRecord Record(const std::string& AID, const std::string& ATask, TRunOutcome AOutcome, int AHour,
                          const std::string& AError) const {
        // AID must have the form "{1}": its second character is repeated 64 times as the file's
        // digest, so each run can be told apart in the exports.
        TJournalRecord record;
        record.RunID = AID;
        record.TaskID = "{T" + AID + "}";
        record.TaskName = ATask;
        record.Engine = "postgresql";
        record.Trigger = "scheduled";
        record.Start = EncodeDateTime(2026, 12, 15, AHour, 0, 0);
        // Dates count in days, so 30 seconds are 30 / 86400 of one.
        record.End = record.Start + 30.0 / 86400;
        record.DurationSeconds = 30;
        record.Outcome = AOutcome;
        record.Error = AError;
        record.Storage = PathToUtf8(FDir / "yedek");
        record.Size = AOutcome == TRunOutcome::Failure ? 0 : 4096;
        record.Verification = AOutcome == TRunOutcome::Failure ? "failed" : "passed";
        // One database for each run. A warning counts it as a success and keeps its text only in
        // the record, while a failure repeats the error at the database.
        record.Databases = {
            {"satış",
             AOutcome == TRunOutcome::Failure ? TDatabaseOutcome::Failure : TDatabaseOutcome::Success,
             AOutcome == TRunOutcome::Failure ? AError : ""}};
        // A failed run names no file. For the others the path is only written down; a test that
        // needs the file on the disk creates it itself.
        if (AOutcome != TRunOutcome::Failure) {
            record.Files = {{"satış", PathToUtf8(FDir / "yedek" / PathFromUtf8(ATask + "_20261215.dump")),
                             4096, std::string(64, AID[1]), ""}};
        }
        return record;
    }

    // Gives null when the menu has no action of that name.
    static QAction* Item(THistoryPage& APage, const char* AName) {
        return APage.PopupMenu()->findChild<QAction*>(AName);
    }

    // Runs a checking tool of the machine (python3, pdftotext). Under wine it
    // is the Linux machine's, reached through its shell with its file names.
    static QString RunTool(const QString& AProgram, const QStringList& AArguments) {
#ifdef _WIN32
        std::string command = testing_support::ShellQuote(AProgram.toStdString());
        for (const QString& argument : AArguments) {
            // Only arguments that name an existing file are turned into a host path. Options and
            // the script text pass unchanged, and the length test keeps a lone "-" out.
            const bool file = argument.size() > 1 && QFileInfo::exists(argument);
            command += " " + testing_support::ShellQuote(
                                 file ? testing_support::HostPath(PathFromUtf8(argument.toStdString()))
                                      : argument.toStdString());
        }
        // The error stream is dropped so that it cannot mix with the output the tests parse.
        const testing_support::TShellResult done = testing_support::RunShell(command + " 2>/dev/null");
        EXPECT_EQ(done.ExitCode, 0) << command;
        return QString::fromStdString(done.Output);
#endif
        QProcess process;
        process.start(AProgram, AArguments);
        // Waits up to 60 seconds. A tool that fails is reported here, but its output is still
        // returned, so the caller's own checks run as well.
        EXPECT_TRUE(process.waitForFinished(60000)) << AProgram.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
        return QString::fromUtf8(process.readAllStandardOutput());
    }
};

} // namespace

TEST_F(HistoryPageTest, NineColumnsAndAPlaceholderWhileTheJournalIsEmpty) {
    THistoryPage page(FMessages, JournalPath());
    QTableWidget* list = page.HistoryList();
    const char* captions[] = {"Tarih/Saat", "Yedek Adı", "Depolama", "Kaynak",  "Başarılı",
                              "Başarısız",  "Boyut",     "Durum",    "Detaylar"};
    // Eight widths for nine columns: the last column's width is left open, which is why the loop
    // stops comparing at c < 8.
    const int widths[] = {150, 140, 110, 100, 70, 70, 100, 90};
    ASSERT_EQ(list->columnCount(), 9);
    for (int c = 0; c < 9; ++c) {
        EXPECT_EQ(list->horizontalHeaderItem(c)->text(), QString::fromUtf8(captions[c]));
        if (c < 8) {
            EXPECT_EQ(list->columnWidth(c), widths[c]);
        }
    }
    // The placeholder appears with the refresh. It is a row of the table but not a record, so
    // Records stays empty.
    page.RefreshHistory();
    ASSERT_EQ(list->rowCount(), 1);
    EXPECT_EQ(Cell(list, 0, 1), "Henüz kayıt yok");
    EXPECT_EQ(Cell(list, 0, 7), "Bekliyor");
    EXPECT_TRUE(page.Records().empty());
    page.ShowRunDetail(0); // no run behind the placeholder: nothing opens
    // The action has to exist and be off. Without the null test a renamed action would crash the
    // test instead of failing it.
    EXPECT_TRUE(Item(page, "mnuHistoryRestore") != nullptr && !Item(page, "mnuHistoryRestore")->isEnabled());
}

TEST_F(HistoryPageTest, RunsNewestFirstMarkedAndColouredByOutcome) {
    AppendThreeRuns();
    THistoryPage page(FMessages, JournalPath());
    page.RefreshHistory();
    QTableWidget* list = page.HistoryList();
    ASSERT_EQ(list->rowCount(), 3);
    struct {
        const char* Time;
        const char* Task;
        const char* Counts[2];
        const char* State;
        const char* Details;
        const char* Colour; // empty: the list's own
    } rows[] = {
        {"[!] 15.12.2026 04:00:00", "Önbellek", {"1", "0"}, "Uyarı", "eski: atlandı", "#b9770e"},
        {"[X] 15.12.2026 03:00:00", "Stok İşleri", {"0", "1"}, "Başarısız", "şifre yanlış", "#c0392b"},
        {"[OK] 15.12.2026 02:00:00",
         "Muhasebe Çağrı",
         {"1", "0"},
         "Başarılı",
         "Muhasebe Çağrı_20261215.dump",
         ""},
    };
    // The wanted rows stand in the page's order, newest first, the reverse of how they were
    // appended.
    for (int r = 0; r < 3; ++r) {
        const auto& want = rows[r];
        EXPECT_EQ(Cell(list, r, 0), QString::fromUtf8(want.Time));
        EXPECT_EQ(Cell(list, r, 1), QString::fromUtf8(want.Task));
        EXPECT_EQ(Cell(list, r, 3), "PostgreSQL");
        // Each run has one database, so the two counts are 1 and 0, or 0 and 1 for the failed run.
        // The warning counts as succeeded.
        EXPECT_EQ(Cell(list, r, 4), want.Counts[0]);
        EXPECT_EQ(Cell(list, r, 5), want.Counts[1]);
        EXPECT_EQ(Cell(list, r, 7), QString::fromUtf8(want.State));
        // The details show the first line of the error, or the file's name if there is no error:
        // "şifre yanlış\nikinci satır" becomes "şifre yanlış".
        EXPECT_EQ(Cell(list, r, 8), QString::fromUtf8(want.Details));
        const QBrush brush = list->item(r, 1)->foreground();
        if (*want.Colour != '\0') {
            EXPECT_EQ(brush.color(), QColor(want.Colour)) << want.Task;
        } else {
            // No brush means that the item sets no colour and the list's own text colour applies.
            EXPECT_EQ(brush.style(), Qt::NoBrush) << want.Task;
        }
    }
    // The whole error waits in the tooltip.
    EXPECT_EQ(list->item(1, 8)->toolTip(), "şifre yanlış\nikinci satır");
}

TEST_F(HistoryPageTest, DoubleClickShowsTheRunsDatabasesAndFilesWithTheirDigest) {
    AppendThreeRuns();
    THistoryPage page(FMessages, JournalPath());
    page.show();
    page.RefreshHistory();
    QTableWidget* list = page.HistoryList();
    QStringList files;
    QStringList databases;
    // Starts as true so that the false expected at the end can only come from the dialog.
    bool restoreEnabled = true;
    // Runs while the double-click below is waiting for the dialog. The texts are copied into
    // locals because the dialog is closed by the time they are compared.
    WhenModal<TRunDetailDialog>([&](TRunDetailDialog& ADialog) {
        for (int r = 0; r < ADialog.Files()->rowCount(); ++r) {
            files << ADialog.Files()->item(r, 0)->text() + " | " + ADialog.Files()->item(r, 2)->text();
        }
        for (int r = 0; r < ADialog.Databases()->rowCount(); ++r) {
            databases << ADialog.Databases()->item(r, 0)->text() + " " +
                             ADialog.Databases()->item(r, 1)->text();
        }
        restoreEnabled = ADialog.findChild<QPushButton*>("btnRunRestore")->isEnabled();
        QTest::mouseClick(ADialog.findChild<QPushButton*>("btnRunClose"), Qt::LeftButton);
    });
    // Row 2 is the oldest run, {1}, which has a file and the digest of 64 ones.
    const QRect cell = list->visualItemRect(list->item(2, 1));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center()); // a double-click's first click
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    ASSERT_EQ(files.size(), 1);
    EXPECT_EQ(files[0], Q(PathToUtf8(FDir / "yedek" / PathFromUtf8("Muhasebe Çağrı_20261215.dump"))) + " | " +
                            QString(64, '1'));
    EXPECT_EQ(databases, QStringList{"satış Başarılı"});
    // The page was never given its restore services, so the button is off even for a successful
    // run.
    EXPECT_FALSE(restoreEnabled);
}

TEST_F(HistoryPageTest, RestoreIsOnForARunWithAFileToTakeAndSaysWhyNotOtherwise) {
    TPlainSyncContext context;
    TBackupEngine engine{&context};
    TRunOwner runs{engine, *FConfig, JournalPath()};
    // The records must carry the ID of a real task, because restoring takes the server from the
    // task. The IDs made by Record belong to none.
    const std::string taskID = AddTask("Muhasebe", PathToUtf8(FDir / "yedek")).TaskID();
    TJournalRecord kept = Record("{1}", "Muhasebe Çağrı", TRunOutcome::Success, 2, "");
    TJournalRecord gone = Record("{2}", "Stok İşleri", TRunOutcome::Success, 3, "");
    TJournalRecord failed = Record("{3}", "Önbellek", TRunOutcome::Failure, 4, "şifre yanlış");
    TJournalRecord oracle = Record("{4}", "Oracle", TRunOutcome::Success, 5, "");
    oracle.Engine = "oracle";
    for (TJournalRecord* record : {&kept, &gone, &failed, &oracle}) {
        record->TaskID = taskID;
        TRunJournal(JournalPath()).Append(*record);
    }
    // Only these two files exist. The run "gone" names a file that was never written, which gives
    // the case of a backup that has disappeared.
    WriteFileBytes(PathFromUtf8(kept.Files[0].Path), "yedek");
    WriteFileBytes(PathFromUtf8(oracle.Files[0].Path), "yedek");

    THistoryPage page(FMessages, JournalPath());
    page.show();
    page.RefreshHistory();
    QTableWidget* list = page.HistoryList();
    QAction* restore = Item(page, "mnuHistoryRestore");
    // Before the window hands the page what restoring needs, it stays off.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3, 1)).center());
    EXPECT_FALSE(restore->isEnabled());
    page.SetRestoreServices(FConfig.get(), &runs, [] { return std::optional<std::string>(); });
    // Newest first, the rows are oracle (hour 5), failed (4), gone (3) and kept (2). Only the last
    // has an engine that can be restored, a file named in the record and that file on the disk.
    const struct {
        int Row;
        const char* Reason; // empty: on
    } cases[] = {
        {0, "Oracle Database için geri yükleme henüz yok; yedek dosyası veritabanının kendi araçlarıyla geri "
            "yüklenebilir."},
        {1, "Bu çalıştırmanın geri yüklenecek yedek dosyası yok."},
        {2, "Yedek dosyası ne bu makinede ne de bir hedefte bulunuyor (silinmiş ya da taşınmış olabilir)."},
        {3, ""},
    };
    for (const auto& c : cases) {
        const QRect cell = list->visualItemRect(list->item(c.Row, 1));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        // The menu action and the button in the dialog have to agree, so each row is asked for
        // both. The tooltip is compared in the menu only when the action is off.
        EXPECT_EQ(restore->isEnabled(), *c.Reason == 0) << c.Row;
        if (*c.Reason != 0) {
            EXPECT_EQ(restore->toolTip(), QString::fromUtf8(c.Reason)) << c.Row;
        }
        // Starts as false, so row 3 passes only if the dialog really opened and its button was on.
        bool enabled = false;
        QString tip;
        WhenModal<TRunDetailDialog>([&](TRunDetailDialog& ADialog) {
            auto* button = FindChild<QPushButton>(&ADialog, "btnRunRestore");
            enabled = button->isEnabled();
            tip = button->toolTip();
            QTest::mouseClick(ADialog.findChild<QPushButton*>("btnRunClose"), Qt::LeftButton);
        });
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, cell.center());
        EXPECT_EQ(enabled, *c.Reason == 0) << c.Row;
        EXPECT_EQ(tip, QString::fromUtf8(c.Reason)) << c.Row;
    }
    // The task gone: no server to restore onto.
    FConfig->DeleteTask(taskID);
    // Row 3 is still selected from the loop. Going to row 2 first makes the next click a change of
    // selection, after which the action's state has to reflect the deleted task.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2, 1)).center());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(3, 1)).center());
    EXPECT_FALSE(restore->isEnabled());
    EXPECT_EQ(
        restore->toolTip(),
        "Çalıştırmanın görevi (\"Muhasebe Çağrı\") artık yok; sunucunun bağlantı bilgileri bulunamadı.");
    EXPECT_TRUE(FMessages.Messages.empty());
}

TEST_F(HistoryPageTest, RemovingAndClearingAskFirstAndLeaveTheBackupFiles) {
    AppendThreeRuns();
    // A real file, so that the check at the end can tell whether clearing the history touches the
    // backups.
    WriteFileBytes(FDir / "yedek" / "Muhasebe Çağrı_20261215.dump", "yedek");
    THistoryPage page(FMessages, JournalPath());
    int changes = 0;
    QObject::connect(&page, &THistoryPage::historyChanged, [&] { ++changes; });
    page.RefreshHistory();
    QTableWidget* list = page.HistoryList();

    list->setCurrentCell(1, 0);
    FMessages.Answers = {TMessageResult::No};
    Item(page, "mnuHistoryRemove")->trigger();
    EXPECT_EQ(list->rowCount(), 3);
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Question);
    // The question has to name the run, since the row number alone would not tell the user what is
    // about to go.
    EXPECT_NE(FMessages.Messages.back().Text.indexOf("Stok İşleri"), -1);

    list->setCurrentCell(1, 0);
    FMessages.Answers = {TMessageResult::Yes};
    Item(page, "mnuHistoryRemove")->trigger();
    ASSERT_EQ(list->rowCount(), 2);
    EXPECT_EQ(Cell(list, 1, 1), "Muhasebe Çağrı");
    // A new journal object reads the file again, so this proves that the record left the disk and
    // not just the table. The 0 sets no limit here.
    EXPECT_EQ(TRunJournal(JournalPath()).ReadNewest(0).Records.size(), 2u);
    // The refused removal must not have sent the signal, so the count is 1 and not 2.
    EXPECT_EQ(changes, 1);

    FMessages.Answers = {TMessageResult::Yes};
    Item(page, "LogGemiiniTemizle1")->trigger();
    EXPECT_TRUE(TRunJournal(JournalPath()).ReadNewest(0).Records.empty());
    // An emptied journal brings the placeholder row back.
    EXPECT_EQ(Cell(list, 0, 1), "Henüz kayıt yok");
    EXPECT_EQ(changes, 2);
    EXPECT_TRUE(std::filesystem::exists(FDir / "yedek" / "Muhasebe Çağrı_20261215.dump"));

    // Nothing selected: a word, not a removal.
    const size_t shown = FMessages.Messages.size();
    list->setCurrentCell(-1, -1);
    Item(page, "mnuHistoryRemove")->trigger();
    ASSERT_EQ(FMessages.Messages.size(), shown + 1);
    EXPECT_EQ(FMessages.Messages.back().Text, "Önce listeden bir kayıt seçin.");
}

TEST_F(HistoryPageTest, TheWorkbookHasTypedCellsAFrozenHeaderAndAFilter) {
    AppendThreeRuns();
    THistoryPage page(FMessages, JournalPath());
    page.RefreshHistory();
    // Given without an ending: the page has to write "geçmiş.xlsx".
    const QString file = Q(PathToUtf8(FDir / "geçmiş"));
    FMessages.SaveAnswers = {file}; // the ending is added
    page.findChild<QPushButton*>("scGPButton11")->click();
    ASSERT_TRUE(QFile::exists(file + ".xlsx")) << FMessages.Messages.back().Text.toStdString();
    EXPECT_TRUE(FMessages.SaveSuggestions[0].endsWith(".xlsx"));

    // In the sheet of runs row 1 is the header, row 2 the newest run and row 3 the failed one.
    // isoformat exists only on a date value, so a start time stored as text would make the script
    // fail. One is taken off max_row for the header of the file sheet.
    const QString script = R"(
import json, sys, openpyxl
book = openpyxl.load_workbook(sys.argv[1])
runs, files = book["Geçmiş"], book["Dosyalar"]
print(json.dumps({
  "sheets": book.sheetnames, "freeze": runs.freeze_panes, "filter": runs.auto_filter.ref,
  "header": [c.value for c in runs[1]],
  "start": runs["A2"].value.isoformat(), "task": runs["C2"].value, "outcome": runs["F2"].value,
  "size": runs["I2"].value, "sizeType": type(runs["I2"].value).__name__, "failed": runs["H3"].value,
  "error": runs["L3"].value, "files": files.max_row - 1, "digest": files["F2"].value}))
)";
    const nlohmann::json got =
        nlohmann::json::parse(RunTool("/usr/bin/python3", {"-c", script, file + ".xlsx"}).toStdString());
    EXPECT_EQ(got["sheets"], nlohmann::json::array({"Geçmiş", "Dosyalar"}));
    EXPECT_EQ(got["freeze"], "A2");
    // A to M are 13 columns, and 4 rows are the header and three runs. The frozen pane "A2" keeps
    // row 1 in view.
    EXPECT_EQ(got["filter"], "A1:M4");
    EXPECT_EQ(got["header"][0], "Başlangıç");
    EXPECT_EQ(got["start"], "2026-12-15T04:00:00");
    EXPECT_EQ(got["task"], "Önbellek");
    EXPECT_EQ(got["outcome"], "Uyarı");
    EXPECT_EQ(got["size"], 4096);
    // The size has to be a number and not a formatted text, so that it can be sorted and summed in
    // the workbook.
    EXPECT_EQ(got["sizeType"], "int");
    EXPECT_EQ(got["failed"], 1);
    EXPECT_EQ(got["error"], "şifre yanlış\nikinci satır");
    // Two files for three runs, since the failed run has none. The first belongs to the newest
    // run, {3}, hence the digest of threes.
    EXPECT_EQ(got["files"], 2);
    EXPECT_EQ(got["digest"], std::string(64, '3'));

    // A folder that is not there: the reason, and no file at all.
    FMessages.SaveAnswers = {Q(PathToUtf8(FDir / "yok" / "x.xlsx"))};
    page.findChild<QPushButton*>("scGPButton11")->click();
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Error);
    EXPECT_TRUE(FMessages.Messages.back().Text.startsWith("Excel dosyası"));
    // The page must not create the missing folder in order to save.
    EXPECT_FALSE(std::filesystem::exists(FDir / "yok"));
}

TEST_F(HistoryPageTest, ThePdfReadsBackWithItsTurkishLettersAndOneRunsReportHasItsDigest) {
    AppendThreeRuns();
    THistoryPage page(FMessages, JournalPath());
    page.RefreshHistory();
    const QString all = Q(PathToUtf8(FDir / "rapor.pdf"));
    FMessages.SaveAnswers = {all};
    page.findChild<QPushButton*>("scGPButton12")->click();
    // The "-" sends the text to standard output, where RunTool picks it up. With -layout the text
    // keeps its place on the page, so what stands on one line is read as one line.
    const QString text = RunTool("pdftotext", {"-layout", all, "-"});
    for (const char* want : {"Kestrivo Yedekleme Geçmişi", "Muhasebe Çağrı", "Stok İşleri", "Önbellek",
                             "şifre yanlış", "3 çalışma: 1 başarılı, 1 uyarı, 1 başarısız"}) {
        EXPECT_NE(text.indexOf(QString::fromUtf8(want)), -1) << want << "\n" << text.toStdString();
    }

    const QString one = Q(PathToUtf8(FDir / "tek.pdf"));
    FMessages.SaveAnswers = {one};
    // Row 2 is the run {1}, so its digest of 64 ones has to be in the report, and the name of
    // another run must not be.
    page.HistoryList()->setCurrentCell(2, 0);
    Item(page, "mnuHistoryPdfRun")->trigger();
    const QString report = RunTool("pdftotext", {"-raw", one, "-"});
    EXPECT_NE(report.indexOf("Kestrivo Yedekleme Raporu"), -1) << report.toStdString();
    EXPECT_NE(report.indexOf(QString(64, '1')), -1) << report.toStdString();
    EXPECT_EQ(report.indexOf("Stok İşleri"), -1);
}

TEST_F(HistoryPageTest, TheReportIsMailedToTheNotificationAddress) {
    AppendThreeRuns();
    THistoryPage page(FMessages, JournalPath());
    page.RefreshHistory();
    page.findChild<QPushButton*>("scGPButton3")->click(); // no mail manager yet
    EXPECT_EQ(FMessages.Messages.back().Icon, TMessageIcon::Warning);

    // Has to exist before the mail is sent: the answer comes back through this context, which
    // ProcessUntil keeps working below.
    TScopedMainContext main;
    TSmtpServer server({});
    TMailSettings settings;
    settings.Enabled = true;
    settings.SMTPHost = "127.0.0.1";
    settings.SMTPPort = server.Port();
    settings.UseTLS = false;
    settings.FromAddress = "yedek@example.com";
    settings.ToAddress = "patron@example.com";
    TMailManager manager(settings);
    GlobalMailManager = &manager;
    // Counted before the click, since the earlier warning is already in the list and the wait must
    // end only on a new message.
    const size_t shown = FMessages.Messages.size();
    page.findChild<QPushButton*>("scGPButton3")->click();
    const bool answered = main.Context.ProcessUntil([&] { return FMessages.Messages.size() > shown; }, 30000);
    // The global points to a local of this test. It is cleared before the ASSERT, which would
    // leave the test at once on failure and keep a dangling pointer for the tests after it.
    GlobalMailManager = nullptr;
    ASSERT_TRUE(answered);
    EXPECT_EQ(FMessages.Messages.back().Text, "Rapor gönderildi: patron@example.com");
    const std::vector<nlohmann::json> messages = server.Events("message");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0]["rcpt_tos"], nlohmann::json::array({"patron@example.com"}));
    const nlohmann::json& parts = messages[0]["parts"];
    // The plain text, the HTML and the attached PDF, in this order; the indexes below rely on it.
    ASSERT_EQ(parts.size(), 3u) << parts.dump();
    const std::string body = parts[1]["body"]; // the HTML; the plain text comes first
    EXPECT_NE(body.find("Stok İşleri"), std::string::npos);
    EXPECT_NE(body.find("3 çalışma: 1 başarılı, 1 uyarı, 1 başarısız"), std::string::npos);
    // The PDF goes along, and pdftotext reads the report from it.
    EXPECT_EQ(parts[2]["content_type"], "application/pdf");
    EXPECT_TRUE(QString::fromStdString(parts[2]["filename"]).endsWith(".pdf"));
    // The attachment arrives in base64 and is turned back into bytes, so pdftotext reads what was
    // actually sent and not a file the page left behind.
    const QByteArray pdf = QByteArray::fromBase64(QByteArray::fromStdString(parts[2]["data_base64"]));
    WriteFileBytes(FDir / "ek.pdf", pdf.toStdString());
    EXPECT_NE(RunTool("pdftotext", {Q(PathToUtf8(FDir / "ek.pdf")), "-"}).indexOf("Stok İşleri"), -1);
}
