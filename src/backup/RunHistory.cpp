/*
 * Turns journal records into what the user reads: table rows, figures for the last seven days, the
 * fields of a single run and an HTML report. RunRowOf makes the row for both the list and the
 * report, so the two show a run alike. RunReportHtml adds RunReportTotals under its table and,
 * when it holds exactly one run, RunDetailFields with the databases and files. Nothing is kept
 * between calls and the journal is not read here: the caller hands the records over, and their
 * order matters to MakeRunReport, which takes the period from the first and the last.
 */
#include "backup/RunHistory.h"

#include "backup/EngineTable.h"
#include "backup/StorageFigures.h"
#include "core/StrUtils.h"

#include <cmath>
#include <filesystem>

namespace {

// Monday first, to match DayOfTheWeek, which counts from 1 for Monday: Sunday is 7 and reads entry
// 6.
const char* const kDayNames[] = {"Pzt", "Sal", "Çar", "Per", "Cum", "Cmt", "Paz"};
// Minutes are nn, because mm is the month.
const char* const kTimePattern = "dd.mm.yyyy hh:nn:ss";

// A whole of 0 gives 0 instead of a division by zero, and 100.0 keeps the division from cutting to
// whole numbers: 2 of 3 is 67. Each share is rounded by itself, so three shares need not add up to
// 100: 1, 1 and 1 of 3 give 33 each.
int Share(int APart, int AWhole) {
    return AWhole == 0 ? 0 : static_cast<int>(std::lround(100.0 * APart / AWhole));
}

// A path without a separator is returned whole; one that ends in a separator gives an empty name.
std::string FileNameOf(const std::string& APath) {
    // Both separators: a record written on Windows may be read elsewhere.
    const size_t slash = APath.find_last_of("/\\");
    return slash == std::string::npos ? APath : APath.substr(slash + 1);
}

// Escapes the text itself, so callers pass it raw; text escaped beforehand would show its entities
// on the page.
std::string Cell(const std::string& AText) {
    return "<td>" + HtmlEscape(AText) + "</td>";
}

std::string NumberCell(const std::string& AText) {
    return "<td align=\"right\">" + HtmlEscape(AText) + "</td>";
}

std::string HeaderRow(std::initializer_list<const char*> ACaptions) {
    std::string row = "<tr>";
    for (const char* caption : ACaptions) {
        row += "<th align=\"left\">" + HtmlEscape(caption) + "</th>";
    }
    return row + "</tr>";
}

} // namespace

// Failure leaves the switch for the last return, which also catches a value outside the
// enumerators, so an unknown outcome is never shown as a success.
std::string RunOutcomeText(TRunOutcome AOutcome) {
    switch (AOutcome) {
    case TRunOutcome::Success:
        return "Başarılı";
    case TRunOutcome::Warning:
        return "Uyarı";
    case TRunOutcome::Cancelled:
        return "İptal";
    case TRunOutcome::Failure:
        break;
    }
    return "Başarısız";
}

// A trigger not known here, the empty one included, is shown as it was recorded.
std::string RunTriggerText(const std::string& ATrigger) {
    if (ATrigger == "manual") {
        return "Elle";
    }
    if (ATrigger == "scheduled") {
        return "Zamanlanmış";
    }
    if (ATrigger == "cli") {
        return "Komut satırı";
    }
    if (ATrigger == "found") {
        return "Bulunan dosya";
    }
    return ATrigger;
}

// As in RunOutcomeText, a value outside the enumerators reads like the last case, here as not run.
std::string DatabaseOutcomeText(TDatabaseOutcome AOutcome) {
    switch (AOutcome) {
    case TDatabaseOutcome::Success:
        return "Başarılı";
    case TDatabaseOutcome::Failure:
        return "Başarısız";
    case TDatabaseOutcome::Skipped:
        return "Atlandı";
    case TDatabaseOutcome::NotRun:
        break;
    }
    return "Çalışmadı";
}

// Minutes are not split into hours: 59 gives "59 sn", 60 gives "1 dk 0 sn" and 3725 gives "62 dk 5
// sn".
std::string RunDurationText(int64_t ASeconds) {
    if (ASeconds < 60) {
        return std::to_string(ASeconds) + " sn";
    }
    return std::to_string(ASeconds / 60) + " dk " + std::to_string(ASeconds % 60) + " sn";
}

// A key the engine table does not have is shown as it is, so such a record still gets a readable
// row.
std::string EngineNameOfKey(const std::string& AKey) {
    if (AKey.empty()) {
        return "-";
    }
    const TEngineRow* row = EngineRowByKey(AKey);
    return row != nullptr ? row->ShortName : AKey;
}

// Warning and cancelled share the "[!] " mark.
std::string TRunRow::PrefixedTimeText() const {
    const char* mark = Outcome == TRunOutcome::Success   ? "[OK] "
                       : Outcome == TRunOutcome::Failure ? "[X] "
                                                         : "[!] ";
    return mark + TimeText;
}

// The record's Storage goes into Folder, while the row's own Storage is a fixed text. Details
// holds the error's first line or, when there is no error, the names of the files.
TRunRow RunRowOf(const TJournalRecord& ARecord, const TFormatSettings& ASettings) {
    TRunRow row;
    row.RunID = ARecord.RunID;
    row.Outcome = ARecord.Outcome;
    row.Start = ARecord.Start;
    row.TimeText = FormatDateTime(kTimePattern, ARecord.Start);
    row.TaskName = ARecord.TaskName;
    row.Storage = "Lokal Disk";
    row.Folder = ARecord.Storage;
    row.Source = EngineNameOfKey(ARecord.Engine);
    row.Succeeded = ARecord.SucceededCount();
    row.Failed = ARecord.FailedCount();
    row.Size = ARecord.Size;
    row.SizeText = FormatFileSize(ARecord.Size, ASettings);
    row.State = RunOutcomeText(ARecord.Outcome);
    // Without a line break find returns npos, and substr then takes the whole error.
    if (!ARecord.Error.empty()) {
        // One line: the rest is in the detail dialog.
        row.Details = ARecord.Error.substr(0, ARecord.Error.find('\n'));
    } else {
        // Two files give "a.dump, b.dump", without their folders.
        for (const TBackupFileRecord& file : ARecord.Files) {
            row.Details += (row.Details.empty() ? "" : ", ") + FileNameOf(file.Path);
        }
    }
    return row;
}

std::vector<TRunRow> RunRowsOf(const std::vector<TJournalRecord>& ARecords,
                               const TFormatSettings& ASettings) {
    std::vector<TRunRow> rows;
    rows.reserve(ARecords.size());
    for (const TJournalRecord& record : ARecords) {
        rows.push_back(RunRowOf(record, ASettings));
    }
    return rows;
}

// Midnight six days before today, whatever the time in ANow: with today it makes the seven days
// ComputeRunFigures counts.
TDateTime RunFiguresSince(TDateTime ANow) {
    return DateOf(ANow) - 6;
}

// Week[0] is the oldest day and Week[6] today. The records may come in any order, since each finds
// its day by its own end time.
TRunFigures ComputeRunFigures(const std::vector<TJournalRecord>& ARecords, TDateTime ANow) {
    TRunFigures figures;
    const TDateTime first = RunFiguresSince(ANow);
    for (int d = 0; d < 7; ++d) {
        TRunDay& day = figures.Week[static_cast<size_t>(d)];
        day.Day = first + d;
        day.Name = kDayNames[DayOfTheWeek(day.Day) - 1];
    }
    for (const TJournalRecord& record : ARecords) {
        // Counted on the day the run ended, as the journal orders them.
        const int index = static_cast<int>(std::floor(DateOf(record.End) - first + 0.5));
        // Runs that ended before the window, or after today by the given clock, are left out; this
        // also keeps the index within the array.
        if (index < 0 || index > 6) {
            continue;
        }
        TRunDay& day = figures.Week[static_cast<size_t>(index)];
        ++day.Total;
        // Cancelled runs count as warnings, so for the four outcomes a day's success, warning and
        // failure add up to its total.
        switch (record.Outcome) {
        case TRunOutcome::Success:
            ++day.Success;
            break;
        case TRunOutcome::Failure:
            ++day.Failure;
            break;
        case TRunOutcome::Warning:
        case TRunOutcome::Cancelled:
            ++day.Warning;
            break;
        }
    }
    // Summed from the days and not from the records, so the figures cover exactly the runs the
    // week shows.
    for (const TRunDay& day : figures.Week) {
        figures.Total += day.Total;
        figures.Success += day.Success;
        figures.Warning += day.Warning;
        figures.Failure += day.Failure;
    }
    figures.Today = figures.Week[6].Total;
    figures.SuccessShare = Share(figures.Success, figures.Total);
    figures.WarningShare = Share(figures.Warning, figures.Total);
    figures.FailureShare = Share(figures.Failure, figures.Total);
    return figures;
}

// Label and value pairs in the order they are shown. The values are raw text, which RunReportHtml
// escapes. A Verification other than "passed" or "failed", an empty one included, reads as not
// verified; the error and the restore tests get a field only when there is something to show.
std::vector<std::pair<std::string, std::string>> RunDetailFields(const TJournalRecord& ARecord) {
    std::vector<std::pair<std::string, std::string>> fields = {
        {"Görev", ARecord.TaskName},
        {"Veritabanı türü", EngineNameOfKey(ARecord.Engine)},
        {"Başlatan", RunTriggerText(ARecord.Trigger)},
        {"Başlangıç", FormatDateTime(kTimePattern, ARecord.Start)},
        {"Bitiş", FormatDateTime(kTimePattern, ARecord.End)},
        {"Süre", RunDurationText(ARecord.DurationSeconds)},
        {"Sonuç", RunOutcomeText(ARecord.Outcome)},
        {"Doğrulama", ARecord.Verification == "passed"   ? "Yedek okunarak doğrulandı"
                      : ARecord.Verification == "failed" ? "Doğrulanamadı"
                                                         : "Doğrulanmadı"},
        {"Hedef klasör", ARecord.Storage.empty() ? "-" : ARecord.Storage},
        {"Toplam boyut", FormatFileSize(ARecord.Size)},
        {"Çalışma kimliği", ARecord.RunID},
    };
    if (!ARecord.Error.empty()) {
        fields.emplace_back("Hata", ARecord.Error);
    }
    // The test restore of each file, named by its database when there are several.
    std::string tests;
    for (const TBackupFileRecord& file : ARecord.Files) {
        if (file.RestoreTest.Outcome == TRestoreTestOutcome::NotMade) {
            continue;
        }
        // Tests of databases a and b give "a: ..." and "b: ..." on lines of their own. The count
        // is of all files, so a single tested file among several still gets its name, unless its
        // Database is empty.
        tests += (tests.empty() ? "" : "\n") +
                 (ARecord.Files.size() > 1 && !file.Database.empty() ? file.Database + ": " : std::string()) +
                 file.RestoreTest.Text;
    }
    if (!tests.empty()) {
        fields.emplace_back(kRestoreTestField, tests);
    }
    return fields;
}

// Expects the records newest first: the period runs from the last one's start to the first one's,
// and another order would print it wrongly. A single run shows its full start time, and an empty
// list is handled before front() or back() could be called on it.
TRunReport MakeRunReport(const std::vector<TJournalRecord>& ARecords, const std::string& AMachine,
                         TDateTime ANow) {
    TRunReport report;
    report.Title = ARecords.size() == 1 ? "Kestrivo Yedekleme Raporu" : "Kestrivo Yedekleme Geçmişi";
    report.Machine = AMachine;
    report.Created = FormatDateTime(kTimePattern, ANow);
    if (ARecords.empty()) {
        report.Period = "-";
    } else if (ARecords.size() == 1) {
        report.Period = FormatDateTime(kTimePattern, ARecords.front().Start);
    } else {
        report.Period = FormatDateTime("dd.mm.yyyy", ARecords.back().Start) + " – " +
                        FormatDateTime("dd.mm.yyyy", ARecords.front().Start);
    }
    report.Records = ARecords;
    return report;
}

std::string RunReportTotals(const std::vector<TJournalRecord>& ARecords, const TFormatSettings& ASettings) {
    // Indexed by the numeric value of TRunOutcome, so the enumerators must stay within 0 to 3; a
    // fifth one needs a larger array.
    int counts[4] = {0, 0, 0, 0};
    int64_t size = 0;
    for (const TJournalRecord& record : ARecords) {
        ++counts[static_cast<int>(record.Outcome)];
        size += record.Size;
    }
    std::string text = std::to_string(ARecords.size()) +
                       " çalışma: " + std::to_string(counts[static_cast<int>(TRunOutcome::Success)]) +
                       " başarılı, " + std::to_string(counts[static_cast<int>(TRunOutcome::Warning)]) +
                       " uyarı, " + std::to_string(counts[static_cast<int>(TRunOutcome::Failure)]) +
                       " başarısız";
    // The leading count includes cancelled runs, so they are named when there are some: 6 runs
    // with 3 successes, 1 warning and 1 failure end in "1 iptal", which makes up the 6.
    if (counts[static_cast<int>(TRunOutcome::Cancelled)] > 0) {
        text += ", " + std::to_string(counts[static_cast<int>(TRunOutcome::Cancelled)]) + " iptal";
    }
    return text + "; toplam " + FormatFileSize(size, ASettings);
}

// Builds the whole page as one string with its styles inline, so it needs no other file. Text from
// the records passes through HtmlEscape, directly or in Cell and NumberCell, so a task name with
// "<" in it cannot break the table.
std::string RunReportHtml(const TRunReport& AReport, const TFormatSettings& ASettings) {
    std::string html =
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(AReport.Title) +
        "</title></head><body style=\"font-family: 'DejaVu Sans', sans-serif; font-size: 9pt;\">";
    html += "<h2>" + HtmlEscape(AReport.Title) + "</h2>";
    html += "<p>Bilgisayar: " + HtmlEscape(AReport.Machine) + "<br>Dönem: " + HtmlEscape(AReport.Period) +
            "<br>Oluşturulma: " + HtmlEscape(AReport.Created) + "</p>";
    html += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">";
    html += HeaderRow(
        {"Tarih/Saat", "Görev", "Tür", "Sonuç", "Başarılı", "Başarısız", "Boyut", "Süre", "Ayrıntı"});
    for (const TJournalRecord& record : AReport.Records) {
        const TRunRow row = RunRowOf(record, ASettings);
        // Warning and cancelled rows share a colour; a success keeps the page's own.
        const char* colour = record.Outcome == TRunOutcome::Failure   ? " style=\"color:#c0392b\""
                             : record.Outcome == TRunOutcome::Success ? ""
                                                                      : " style=\"color:#b9770e\"";
        // The std::string is needed because the literal and colour are both character pointers,
        // which + cannot join.
        html += std::string("<tr") + colour + ">" + Cell(row.TimeText) + Cell(row.TaskName) +
                Cell(row.Source) + Cell(row.State) + NumberCell(std::to_string(row.Succeeded)) +
                NumberCell(std::to_string(row.Failed)) + NumberCell(row.SizeText) +
                NumberCell(RunDurationText(record.DurationSeconds)) + Cell(row.Details) + "</tr>";
    }
    html += "</table>";
    html += "<p><b>" + HtmlEscape(RunReportTotals(AReport.Records, ASettings)) + "</b></p>";
    // The details belong to one run, so a report over several ends with the totals.
    if (AReport.Records.size() == 1) {
        const TJournalRecord& record = AReport.Records.front();
        html += "<h3>Ayrıntılar</h3><table cellspacing=\"0\" cellpadding=\"2\">";
        for (const auto& [label, value] : RunDetailFields(record)) {
            html += "<tr><td><b>" + HtmlEscape(label) + "</b></td>" + Cell(value) + "</tr>";
        }
        html += "</table>";
        if (!record.Databases.empty()) {
            html += "<h3>Veritabanları</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";
            html += HeaderRow({"Veritabanı", "Sonuç", "Hata"});
            for (const TDatabaseRun& database : record.Databases) {
                html += "<tr>" + Cell(database.Name) + Cell(DatabaseOutcomeText(database.Outcome)) +
                        Cell(database.Error.empty() ? "-" : database.Error) + "</tr>";
            }
            html += "</table>";
        }
        if (!record.Files.empty()) {
            html += "<h3>Dosyalar</h3><table border=\"1\" cellspacing=\"0\" cellpadding=\"3\">";
            html += HeaderRow({"Dosya", "Boyut", "SHA-256"});
            for (const TBackupFileRecord& file : record.Files) {
                // A negative size is one that could not be read and is shown as "-", as is a
                // missing hash. The hash cell is written out because Cell would escape its tt tag.
                html += "<tr>" + Cell(file.Path) +
                        NumberCell(file.Size < 0 ? "-" : FormatFileSize(file.Size, ASettings)) + "<td><tt>" +
                        HtmlEscape(file.Sha256.empty() ? "-" : file.Sha256) + "</tt></td></tr>";
            }
            html += "</table>";
        }
    }
    return html + "</body></html>";
}
