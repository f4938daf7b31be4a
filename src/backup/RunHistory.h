#pragma once
// What the history page, the dashboard and the reports show of the run
// journal: a row per run, the figures of the last seven days, a run's
// details, and a report of runs as HTML (the PDF and the mail are made from
// it).

#include "backup/RunJournal.h"

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

// "Başarılı", "Uyarı", "Başarısız", "İptal".
std::string RunOutcomeText(TRunOutcome AOutcome);
// "Elle", "Zamanlanmış", "Komut satırı", "Bulunan dosya"; an unknown trigger
// as it is.
std::string RunTriggerText(const std::string& ATrigger);
// "Başarılı", "Başarısız", "Atlandı", "Çalışmadı".
std::string DatabaseOutcomeText(TDatabaseOutcome AOutcome);
// "42 sn", "3 dk 5 sn".
std::string RunDurationText(int64_t ASeconds);
// The engine's display name for its journal key; the key itself when the
// engine is unknown, "-" when empty.
std::string EngineNameOfKey(const std::string& AKey);

struct TRunRow {
    std::string RunID;
    TRunOutcome Outcome = TRunOutcome::Success;
    TDateTime Start = 0;
    std::string TimeText; // the start, "dd.mm.yyyy hh:nn:ss"
    std::string TaskName;
    std::string Storage; // where the files are: "Lokal Disk"
    std::string Folder;  // the task's target folder
    std::string Source;  // the engine's name
    int Succeeded = 0;
    int Failed = 0;
    int64_t Size = 0;
    std::string SizeText;
    std::string State;   // RunOutcomeText
    std::string Details; // the error or warning; for a success the files' names

    // "[OK] ", "[!] " (a warning or a cancelled run) or "[X] " + the time.
    std::string PrefixedTimeText() const;
};

TRunRow RunRowOf(const TJournalRecord& ARecord, const TFormatSettings& ASettings = UserFormatSettings());
std::vector<TRunRow> RunRowsOf(const std::vector<TJournalRecord>& ARecords,
                               const TFormatSettings& ASettings = UserFormatSettings());

struct TRunDay {
    TDateTime Day = 0; // midnight
    std::string Name;  // "Pzt" … "Paz"
    int Total = 0;
    int Success = 0;
    int Warning = 0; // cancelled runs count here: neither a backup nor a fault
    int Failure = 0;
};

struct TRunFigures {
    // The runs that ended in the last seven days, today included.
    int Total = 0;
    int Success = 0;
    int Warning = 0;
    int Failure = 0;
    int SuccessShare = 0; // percent of Total, rounded
    int WarningShare = 0;
    int FailureShare = 0;
    int Today = 0;
    std::array<TRunDay, 7> Week; // oldest day first, today last
};

// ARecords newest first; the records before the seven days are not counted.
TRunFigures ComputeRunFigures(const std::vector<TJournalRecord>& ARecords, TDateTime ANow);

// The midnight six days before ANow's: the first day the figures count.
TDateTime RunFiguresSince(TDateTime ANow);

inline constexpr const char* kRestoreTestField = "Geri yükleme testi";
// A run's details as label and value pairs, in the order the detail dialog
// and the one-run report show them. A run whose files were test-restored
// has the field "Geri yükleme testi": each file's result, on a line of its
// own ("stok: Geri yükleme testi başarılı: 12 tablo" when there are several).
std::vector<std::pair<std::string, std::string>> RunDetailFields(const TJournalRecord& ARecord);

struct TRunReport {
    std::string Title;                   // "Kestrivo Yedekleme Geçmişi"
    std::string Machine;                 // the computer's name
    std::string Period;                  // "14.12.2026 – 15.12.2026", or one time for one run
    std::string Created;                 // when the report was made
    std::vector<TJournalRecord> Records; // newest first
};

// The report of ARecords (newest first) made on AMachine at ANow. One record
// makes a report of that run with its databases and files.
TRunReport MakeRunReport(const std::vector<TJournalRecord>& ARecords, const std::string& AMachine,
                         TDateTime ANow);

// The report as a whole HTML document: the title, the machine, the period,
// the table of runs and the totals; for one run also its details, databases
// and files with their SHA-256. Every text is escaped.
std::string RunReportHtml(const TRunReport& AReport, const TFormatSettings& ASettings = UserFormatSettings());

// The totals line: "12 çalışma: 10 başarılı, 1 uyarı, 1 başarısız; toplam 1,20 GB".
std::string RunReportTotals(const std::vector<TJournalRecord>& ARecords,
                            const TFormatSettings& ASettings = UserFormatSettings());
