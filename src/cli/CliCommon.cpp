/*
 * Turns tasks, times and schedules into the Turkish text the commands print, and looks tasks up by
 * name. The text helpers return strings, while PrintTable, UsageError and FindTaskOrSay write to
 * the stream they are given. FindTaskOrSay builds on TasksNamed and explains on the error stream
 * why there is no single match, so its callers need only test for null.
 */
#include "cli/CliCommon.h"

#include "cli/KestrivoCli.h"
#include "core/CommonTypes.h"
#include "core/StrUtils.h"
#include "persistence/ConfigManager.h"

#include <algorithm>
#include <cstdint>
#include <ostream>

namespace cli {

std::string TimeText(TDateTime AValue) {
    return AValue > 0 ? FormatDateTime("dd.mm.yyyy hh:nn", AValue) : "-";
}

std::string LastRunText(const TBackupTask& ATask) {
    if (ATask.LastBackupTime() <= 0) {
        return "-";
    }
    return TimeText(ATask.LastBackupTime()) + (ATask.LastRunFailed() ? " (başarısız)" : "");
}

std::string JoinNames(const std::vector<std::string>& ANames, const std::string& ASeparator) {
    std::string out;
    for (size_t i = 0; i < ANames.size(); ++i) {
        out += (i > 0 ? ASeparator : "") + ANames[i];
    }
    return out;
}

std::string DescribeSchedule(const TBackupTask& ATask) {
    std::string text;
    if (!ATask.ScheduleEnabled() || ATask.ScheduleExpression().empty()) {
        text = "Pasif";
    } else {
        static const char* const days[] = {"Pazartesi", "Salı",      "Çarşamba", "Perşembe",
                                           "Cuma",      "Cumartesi", "Pazar"};
        const std::string& expression = ATask.ScheduleExpression();
        std::vector<std::string> pieces = SplitString(expression, "|");
        int32_t number = 0;
        // The raw expression stays as the answer unless a form below fits, so "WEEKLY|8|23:00:00"
        // is shown as stored.
        text = expression;
        if (pieces[0] == "DAILY" && pieces.size() >= 2) {
            text = "Her gün " + pieces[1];
        } else if (pieces.size() >= 3 && TryStrToInt(pieces[1], number)) {
            if (pieces[0] == "WEEKLY" && number >= 1 && number <= 7) {
                // Days count from 1 for Monday: "WEEKLY|1|23:00:00" reads days[0] and gives "Her
                // Pazartesi 23:00:00". The range check above keeps the index inside the array.
                text = std::string("Her ") + days[number - 1] + " " + pieces[2];
            } else if (pieces[0] == "MONTHLY" && number >= 1 && number <= 31) {
                text = "Her ayın " + std::to_string(number) + ". günü " + pieces[2];
            }
        }
    }
    return ATask.Enabled() ? text : text + " (görev pasif)";
}

void PrintTable(std::ostream& AOut, const std::vector<std::string>& AHeaders,
                const std::vector<std::vector<std::string>>& ARows) {
    std::vector<size_t> widths(AHeaders.size());
    auto measure = [&](const std::vector<std::string>& row) {
        for (size_t i = 0; i < row.size(); ++i) {
            // A row may have fewer cells than AHeaders but not more, since widths has one entry
            // per header.
            widths[i] = std::max(widths[i], Utf16Length(row[i]));
        }
    };
    measure(AHeaders);
    for (const auto& row : ARows) {
        measure(row);
    }
    auto line = [&](const std::vector<std::string>& row) {
        std::string text;
        for (size_t i = 0; i < row.size(); ++i) {
            text += row[i];
            if (i + 1 < row.size()) {
                // Pads to the column width plus a gap of two: a 3-letter cell in a column of 9
                // gets 8 spaces. The width is the largest length measured, so the subtraction
                // cannot wrap below zero. The last cell gets no padding.
                text += std::string(widths[i] - Utf16Length(row[i]) + 2, ' ');
            }
        }
        AOut << TrimRight(text) << "\n";
    };
    line(AHeaders);
    std::vector<std::string> rule;
    for (size_t width : widths) {
        rule.push_back(std::string(width, '-'));
    }
    line(rule);
    for (const auto& row : ARows) {
        line(row);
    }
}

int UsageError(std::ostream& AErr, const std::string& AMessage) {
    AErr << AMessage << "\nYardım için: " << kProgram << " --help\n";
    // Returned so that a caller can print and leave in one statement.
    return TKestrivoCli::kExitUsage;
}

std::vector<TBackupTask*> TasksNamed(const TConfigManager* AConfig, const std::string& AName) {
    std::vector<TBackupTask*> found;
    if (AConfig != nullptr) {
        for (TBackupTask* task : AConfig->GetAllTasks()) {
            // Several tasks can match, as "Rapor" and "RAPOR" are equal here; the caller decides
            // what that means.
            if (SameTextAscii(task->TaskName(), AName)) {
                found.push_back(task);
            }
        }
    }
    return found;
}

TBackupTask* FindTaskOrSay(const TConfigManager* AConfig, const std::string& AName, std::ostream& AErr) {
    std::vector<TBackupTask*> found = TasksNamed(AConfig, AName);
    if (found.size() == 1) {
        return found.front();
    }
    std::vector<std::string> names;
    // One list serves both messages: all tasks when none matched, only the matching ones when
    // several did. A null AConfig leaves it empty, which selects the "no tasks yet" text below.
    for (TBackupTask* task : found.empty() && AConfig != nullptr ? AConfig->GetAllTasks() : found) {
        names.push_back(task->TaskName());
    }
    if (found.empty()) {
        AErr << "\"" << AName << "\" adında bir görev bulunamadı.\n";
        AErr << (names.empty() ? "Henüz görev oluşturulmadı\n" : "Kayıtlı görevler:\n");
    } else {
        AErr << "\"" << AName << "\" adına uyan birden fazla görev var; adı tam yazılışıyla "
             << "ayırt edilemiyor (İngilizce harflerde büyük/küçük harf ayrımı yapılmaz):\n";
    }
    for (const std::string& name : names) {
        AErr << "  " << name << "\n";
    }
    return nullptr;
}

} // namespace cli
