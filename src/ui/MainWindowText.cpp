/*
 * Turns log entries, settings and backup results into the texts the main window shows. For a
 * finished run the functions build on each other: FinishedRunNotice picks the outcome, a success
 * then asks FinishedRunWarning, and that one tries FailedCopies before it falls back to
 * RunWarnings. An empty string from FinishedRunWarning means there is nothing to report. No state
 * is kept between calls.
 */
#include "ui/MainWindowText.h"

#include "backup/RunJournal.h"
#include "core/StrUtils.h"

#include <algorithm>

namespace mainwindow {

std::string FormatLogViewLine(const TLogEntry& AEntry) {
    // In this pattern "nn" is the minutes, because "mm" is already taken by the month.
    return "[" + FormatDateTime("dd.mm.yyyy hh:nn:ss", AEntry.Timestamp) + "] [" + AEntry.Category + "] [" +
           LogLevelToString(AEntry.Level) + "] " + AEntry.Message;
}

bool MinimizeToTrayFromSetting(const std::string& AValue) {
    // The match is case-sensitive: "True", "1" or an empty value all give false.
    return AValue == "true";
}

std::string StartupScanDoneMessage(int32_t ADatabaseCount) {
    return "Sistem başlangıcı taraması tamamlandı: " + std::to_string(ADatabaseCount) +
           " veritabanı sistemi tespit edildi";
}

namespace {

// The first line of the text that is not blank.
std::string FirstLine(const std::string& AText) {
    // Walks line by line: "\n\nDisk full\nmore" skips two blank lines and gives "Disk full". Text
    // with only blank lines gives an empty string.
    size_t start = 0;
    while (start < AText.size()) {
        size_t end = AText.find('\n', start);
        if (end == std::string::npos) {
            end = AText.size();
        }
        std::string line = Trim(std::string_view(AText).substr(start, end - start));
        if (!line.empty()) {
            return line;
        }
        // Steps over the newline. After a last line without one, this lands past the end and stops
        // the loop.
        start = end + 1;
    }
    return std::string();
}

} // namespace

std::vector<std::string> FailedCopies(const TBackupResult& AResult) {
    std::vector<std::string> failed;
    std::vector<std::string> seen;
    for (const TBackupFileRecord& file : AResult.Files) {
        for (const TUploadRecord& upload : file.Uploads) {
            // Only failed uploads enter the seen list, so a destination that took one file and
            // refused two others is still reported, once, with its first error. Matching goes by
            // DestinationID, so two destinations sharing a display name stay separate.
            if (upload.Error.empty() ||
                std::find(seen.begin(), seen.end(), upload.DestinationID) != seen.end()) {
                continue;
            }
            seen.push_back(upload.DestinationID);
            failed.push_back(upload.Destination + ": " + FirstLine(upload.Error));
        }
    }
    return failed;
}

std::string FinishedRunWarning(const TBackupResult& AResult) {
    if (!AResult.Success) {
        return std::string();
    }
    // Failed copies hide any other warnings of the run. One failure is worded without a number;
    // two or more give the count and are joined with "; ".
    if (const std::vector<std::string> failed = FailedCopies(AResult); !failed.empty()) {
        std::string text = failed.size() == 1 ? "Yedek alındı ancak hedefe kopyalanamadı: "
                                              : "Yedek alındı ancak " + std::to_string(failed.size()) +
                                                    " hedefe kopyalanamadı: ";
        for (size_t i = 0; i < failed.size(); ++i) {
            text += (i == 0 ? "" : "; ") + failed[i];
        }
        return text;
    }
    const std::vector<std::string> warnings = RunWarnings(AResult);
    return warnings.empty() ? std::string() : "Uyarı: " + FirstLine(warnings.front());
}

std::optional<TRunNotice> FinishedRunNotice(const std::string& AShowSetting, const std::string& ATaskName,
                                            const TBackupResult& AResult) {
    if (AShowSetting != "true") {
        return std::nullopt;
    }
    // Success is tested before Cancelled, so a run with both set is announced as completed.
    if (AResult.Success) {
        // A backup made here whose copy did not get away is not the end of
        // the story: said as plainly as a failure.
        if (const std::string warning = FinishedRunWarning(AResult); !warning.empty()) {
            return TRunNotice{"Kestrivo", "Yedekleme uyarıyla tamamlandı: " + ATaskName + "\n" + warning,
                              true};
        }
        return TRunNotice{"Kestrivo", "Yedekleme tamamlandı: " + ATaskName, false};
    }
    // A cancelled run is not marked as an error, and its ErrorMessage is not shown.
    if (AResult.Cancelled) {
        return TRunNotice{"Kestrivo", "Yedekleme iptal edildi: " + ATaskName, false};
    }
    // A tool's whole output may follow its first line: a notice is no place for it.
    std::string text = "Yedekleme başarısız: " + ATaskName;
    if (const std::string line = FirstLine(AResult.ErrorMessage); !line.empty()) {
        text += "\n" + line;
    }
    return TRunNotice{"Kestrivo", text, true};
}

} // namespace mainwindow
