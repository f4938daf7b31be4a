// What the history page, the dashboard and the reports make of journal
// records: rows by outcome, the seven days' figures, the report's HTML.
#include "backup/RunHistory.h"

#include "core/DateTimeUtils.h"

#include <gtest/gtest.h>

#include <optional>

namespace {

// Pins comma decimals and dot thousands, so that expected texts such as "1,50 KB" do not depend on
// the default separators.
TFormatSettings Dotted() {
    TFormatSettings settings;
    settings.DecimalSeparator = ",";
    settings.ThousandSeparator = ".";
    return settings;
}

// Builds a one-minute run of one database that ended at AEnd. Only Failure marks the database as
// failed; a warning or a cancelled run keeps it successful. The angle brackets in the task name
// let the report test see whether HTML is escaped.
TJournalRecord Record(const std::string& AID, TRunOutcome AOutcome, TDateTime AEnd,
                      const std::string& AError = "") {
    TJournalRecord record;
    record.RunID = AID;
    record.TaskName = "Muhasebe <Gece>";
    record.Engine = "postgresql";
    record.Trigger = "scheduled";
    // A TDateTime counts days, so 1/1440 is one minute, which agrees with the 60 seconds of
    // DurationSeconds below.
    record.Start = AEnd - 1.0 / 1440;
    record.End = AEnd;
    record.DurationSeconds = 60;
    record.Outcome = AOutcome;
    record.Error = AError;
    record.Storage = "/yedek";
    // 1536 bytes are 1.5 × 1024, shown as "1,50 KB". The size is set for a failed run as well,
    // which matters for the report's total.
    record.Size = 1536;
    record.Databases = {
        {"satış", AOutcome == TRunOutcome::Failure ? TDatabaseOutcome::Failure : TDatabaseOutcome::Success,
         AError}};
    // A failed run has no file. The digest of 64 times 'c' is a marker the report test searches
    // for to tell whether files were listed.
    if (AOutcome != TRunOutcome::Failure) {
        record.Files = {{"satış", "/yedek/Muhasebe_20261215_020000.dump", 1536, std::string(64, 'c'), ""}};
    }
    return record;
}

} // namespace

TEST(RunHistory, RowsSayTheOutcomeAndWhatWentWrongOnOneLine) {
    const TDateTime end = EncodeDateTime(2026, 12, 15, 2, 1, 0);
    // A cancelled run shares the "[!] " prefix with a warning, but keeps its own state text. Its
    // Succeeded is 1 because Record() fails the database only for Failure.
    struct {
        TRunOutcome Outcome;
        std::string Error;
        const char* Prefix;
        const char* State;
        const char* Details;
        int Succeeded;
        int Failed;
    } cases[] = {
        {TRunOutcome::Success, "", "[OK] ", "Başarılı", "Muhasebe_20261215_020000.dump", 1, 0},
        {TRunOutcome::Warning, "stok: atlandı", "[!] ", "Uyarı", "stok: atlandı", 1, 0},
        {TRunOutcome::Failure, "şifre yanlış\nayrıntı", "[X] ", "Başarısız", "şifre yanlış", 0, 1},
        {TRunOutcome::Cancelled, "Kullanıcı iptal etti", "[!] ", "İptal", "Kullanıcı iptal etti", 1, 0},
    };
    for (const auto& c : cases) {
        const TRunRow row = RunRowOf(Record("{1}", c.Outcome, end, c.Error), Dotted());
        // The runs end at 02:01:00, so 02:00:00 shows that a row carries the start of its run.
        EXPECT_EQ(row.PrefixedTimeText(), std::string(c.Prefix) + "15.12.2026 02:00:00") << c.State;
        EXPECT_EQ(row.State, c.State);
        // Without an error the details are the file's name without its folder; with one they are
        // the error's first line, so "ayrıntı" after the line break is dropped.
        EXPECT_EQ(row.Details, c.Details);
        EXPECT_EQ(row.Succeeded, c.Succeeded) << c.State;
        EXPECT_EQ(row.Failed, c.Failed) << c.State;
        EXPECT_EQ(row.Source, "PostgreSQL");
        EXPECT_EQ(row.SizeText, "1,50 KB");
        EXPECT_EQ(row.Folder, "/yedek");
    }
}

// The window is seven calendar days with today as the last, here 9 to 15 December. {b} started on
// the 14th at 23:59:01 and {d} on the 8th, yet each counts for the day it ended on.
TEST(RunHistory, TheWeekCountsEachDayByTheEndOfItsRuns) {
    const TDateTime now = EncodeDateTime(2026, 12, 15, 10, 0, 0); // a Tuesday
    const std::vector<TJournalRecord> records = {
        Record("{a}", TRunOutcome::Success, EncodeDateTime(2026, 12, 15, 9, 0, 0)),
        Record("{b}", TRunOutcome::Failure, EncodeDateTime(2026, 12, 15, 0, 0, 1)),
        Record("{c}", TRunOutcome::Cancelled, EncodeDateTime(2026, 12, 14, 23, 59, 59)),
        Record("{d}", TRunOutcome::Success, EncodeDateTime(2026, 12, 9, 0, 0, 0)),   // the first day counted
        Record("{e}", TRunOutcome::Failure, EncodeDateTime(2026, 12, 8, 23, 59, 0)), // a day too old
    };
    const TRunFigures f = ComputeRunFigures(records, now);
    EXPECT_EQ(f.Total, 4);
    EXPECT_EQ(f.Success, 2);
    // The one warning is the cancelled run {c}: the figures have no separate count for cancelled
    // runs.
    EXPECT_EQ(f.Warning, 1);
    EXPECT_EQ(f.Failure, 1);
    // Shares are whole percentages of the four runs counted: 2 of 4 is 50, 1 of 4 is 25.
    EXPECT_EQ(f.SuccessShare, 50);
    EXPECT_EQ(f.WarningShare, 25);
    EXPECT_EQ(f.FailureShare, 25);
    EXPECT_EQ(f.Today, 2);
    EXPECT_EQ(f.Week[0].Name, "Çar");
    EXPECT_EQ(f.Week[0].Day, EncodeDateTime(2026, 12, 9, 0, 0, 0));
    EXPECT_EQ(f.Week[0].Success, 1);
    EXPECT_EQ(f.Week[5].Name, "Pzt");
    EXPECT_EQ(f.Week[5].Warning, 1);
    EXPECT_EQ(f.Week[6].Name, "Sal");
    EXPECT_EQ(f.Week[6].Failure, 1);
    EXPECT_EQ(f.Week[6].Success, 1);
    // The same midnight as Week[0].Day; the two must agree on where the week begins.
    EXPECT_EQ(RunFiguresSince(now), EncodeDateTime(2026, 12, 9, 0, 0, 0));

    // With no runs the total is zero, so the shares must come out as 0 and not from a division by
    // it.
    const TRunFigures none = ComputeRunFigures({}, now);
    EXPECT_EQ(none.Total, 0);
    EXPECT_EQ(none.SuccessShare, 0);
}

TEST(RunHistory, AReportOfManyRunsHasTheTableAndTotalsAndOneRunItsFiles) {
    const TDateTime now = EncodeDateTime(2026, 12, 15, 10, 0, 0);
    const std::vector<TJournalRecord> records = {
        Record("{a}", TRunOutcome::Success, EncodeDateTime(2026, 12, 15, 2, 1, 0)),
        Record("{b}", TRunOutcome::Failure, EncodeDateTime(2026, 12, 13, 2, 1, 0), "bağlanılamadı <sunucu>"),
    };
    const TRunReport many = MakeRunReport(records, "KASA-PC", now);
    EXPECT_EQ(many.Title, "Kestrivo Yedekleme Geçmişi");
    // The period runs from the oldest day to the newest, although the records are passed newest
    // first.
    EXPECT_EQ(many.Period, "13.12.2026 – 15.12.2026");
    const std::string html = RunReportHtml(many, Dotted());
    // The task name and the error text both reach the page, so both must be escaped; the check for
    // a raw "<Gece>" catches a place that forgets to.
    EXPECT_NE(html.find("Muhasebe &lt;Gece&gt;"), std::string::npos);
    EXPECT_NE(html.find("bağlanılamadı &lt;sunucu&gt;"), std::string::npos);
    EXPECT_EQ(html.find("<Gece>"), std::string::npos);
    EXPECT_NE(html.find("KASA-PC"), std::string::npos);
    // The total adds up the Size of both runs, the failed one included: 2 × 1536 = 3072 bytes, or
    // 3,00 KB.
    EXPECT_NE(html.find("2 çalışma: 1 başarılı, 0 uyarı, 1 başarısız; toplam 3,00 KB"), std::string::npos);
    EXPECT_EQ(html.find(std::string(64, 'c')), std::string::npos); // files only in a one-run report

    // A single record changes the title, turns the period into the moment the run started and
    // brings in the file list with path and digest.
    const TRunReport one = MakeRunReport({records[0]}, "KASA-PC", now);
    EXPECT_EQ(one.Title, "Kestrivo Yedekleme Raporu");
    EXPECT_EQ(one.Period, "15.12.2026 02:00:00");
    const std::string detail = RunReportHtml(one, Dotted());
    EXPECT_NE(detail.find(std::string(64, 'c')), std::string::npos);
    EXPECT_NE(detail.find("/yedek/Muhasebe_20261215_020000.dump"), std::string::npos);
    EXPECT_NE(detail.find("Zamanlanmış"), std::string::npos);
    EXPECT_NE(detail.find("satış"), std::string::npos);
}

// A run whose files were test-restored shows each result in its details (and
// so in the detail dialog and the one-run report), named by its database
// when there are several; a run without a test has no such field.
TEST(RunHistory, TheDetailsShowEachFilesTestRestore) {
    // Returns nothing when the label does not occur, which keeps an absent field apart from one
    // with an empty value.
    auto field = [](const TJournalRecord& ARecord) -> std::optional<std::string> {
        for (const auto& [label, value] : RunDetailFields(ARecord)) {
            if (label == "Geri yükleme testi") {
                return value;
            }
        }
        return std::nullopt;
    };
    TJournalRecord record = Record("{t}", TRunOutcome::Success, EncodeDateTime(2026, 12, 15, 2, 1, 0));
    EXPECT_FALSE(field(record));
    record.Files[0].RestoreTest = {TRestoreTestOutcome::Passed, "Geri yükleme testi başarılı: 12 tablo"};
    // With one file the result stands alone, without the database's name in front.
    EXPECT_EQ(field(record), "Geri yükleme testi başarılı: 12 tablo");
    TBackupFileRecord second = record.Files[0];
    second.Database = "stok";
    second.RestoreTest = {TRestoreTestOutcome::Failed, "Geri yükleme testi başarısız: tablo sayısı farklı"};
    record.Files.push_back(second);
    // From two files on, each result gets its own line in file order, led by its database.
    EXPECT_EQ(field(record), "satış: Geri yükleme testi başarılı: 12 tablo\n"
                             "stok: Geri yükleme testi başarısız: tablo sayısı farklı");
    const std::string html = RunReportHtml(MakeRunReport({record}, "KASA-PC", record.End), Dotted());
    EXPECT_NE(html.find("Geri yükleme testi başarısız: tablo sayısı farklı"), std::string::npos);
}
