#include "backup/RetentionPolicy.h"

#include <algorithm>
#include <cmath>
#include <set>

namespace {

bool Succeeded(const TJournalRecord& ARun) {
    return ARun.Kind == "backup" &&
           (ARun.Outcome == TRunOutcome::Success || ARun.Outcome == TRunOutcome::Warning);
}

// The day a time falls on, as a whole number of days.
int64_t DayKey(TDateTime ATime) {
    return static_cast<int64_t>(std::floor(ATime));
}

// The Monday its ISO week starts on: the week's key, whatever year the week
// straddles.
int64_t WeekKey(TDateTime ATime) {
    return DayKey(ATime) - (DayOfTheWeek(ATime) - 1);
}

int64_t MonthKey(TDateTime ATime) {
    const TDateTimeParts parts = DecodeDateTime(ATime);
    return int64_t{parts.Year} * 12 + (parts.Month - 1);
}

// Marks the newest run of each of the last ACount periods that have a run;
// ARuns is newest first.
template <typename TKeyOf>
void KeepGenerations(const std::vector<const TJournalRecord*>& ARuns, int ACount, TKeyOf AKeyOf,
                     std::vector<bool>& AKeep) {
    std::set<int64_t> periods;
    for (size_t i = 0; i < ARuns.size() && static_cast<int>(periods.size()) < ACount; ++i) {
        if (periods.insert(AKeyOf(ARuns[i]->End)).second) {
            AKeep[i] = true;
        }
    }
}

} // namespace

std::string RetentionText(const TRetentionSettings& ASettings) {
    if (!ASettings.AnyOn()) {
        return "kapalı (yedekler silinmez)";
    }
    std::string text;
    auto add = [&](int ACount, const std::string& APrefix, const std::string& ASuffix) {
        if (ACount > 0) {
            text += (text.empty() ? "" : ", ") + APrefix + std::to_string(ACount) + ASuffix;
        }
    };
    add(ASettings.KeepLast, "son ", " yedek");
    add(ASettings.KeepDays, "son ", " gün");
    add(ASettings.KeepDaily, "günlük ", "");
    add(ASettings.KeepWeekly, "haftalık ", "");
    add(ASettings.KeepMonthly, "aylık ", "");
    return text;
}

TRetentionPlan TRetentionPolicy::Plan(const std::vector<TJournalRecord>& ARuns, TDateTime ANow) const {
    TRetentionPlan plan;
    if (!FSettings.AnyOn()) {
        return plan;
    }
    std::vector<const TJournalRecord*> runs;
    for (const TJournalRecord& run : ARuns) {
        if (Succeeded(run)) {
            runs.push_back(&run);
        }
    }
    std::stable_sort(runs.begin(), runs.end(),
                     [](const TJournalRecord* AA, const TJournalRecord* AB) { return AA->End > AB->End; });

    std::vector<bool> keep(runs.size(), false);
    if (!keep.empty()) {
        keep[0] = true; // the newest backup is never given up, whatever the rules say
    }
    for (size_t i = 0; i < runs.size() && static_cast<int64_t>(i) < FSettings.KeepLast; ++i) {
        keep[i] = true;
    }
    if (FSettings.KeepDays > 0) {
        const TDateTime since = ANow - FSettings.KeepDays;
        for (size_t i = 0; i < runs.size(); ++i) {
            if (runs[i]->End > since) {
                keep[i] = true;
            }
        }
    }
    KeepGenerations(runs, FSettings.KeepDaily, DayKey, keep);
    KeepGenerations(runs, FSettings.KeepWeekly, WeekKey, keep);
    KeepGenerations(runs, FSettings.KeepMonthly, MonthKey, keep);

    for (size_t i = 0; i < runs.size(); ++i) {
        if (keep[i]) {
            continue;
        }
        plan.Delete.push_back(*runs[i]);
        for (const TBackupFileRecord& file : runs[i]->Files) {
            if (file.Size > 0) { // -1: a size nobody could read
                plan.DeleteBytes += file.Size;
            }
        }
    }
    return plan;
}
