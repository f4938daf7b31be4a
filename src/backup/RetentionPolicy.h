#pragma once
// Which of a task's backups retention deletes: given the task's successful
// runs from the journal and the time now, the runs whose files go. Days,
// ISO weeks and months are counted in local time, as the journal's times are.

#include "backup/RunJournal.h"
#include "core/CommonTypes.h"

#include <cstdint>
#include <string>
#include <vector>

// The settings in the user's words: "son 3 yedek, son 30 gün, günlük 7,
// haftalık 4, aylık 12", the rules that are on; "kapalı (yedekler
// silinmez)" when none is.
std::string RetentionText(const TRetentionSettings& ASettings);

struct TRetentionPlan {
    std::vector<TJournalRecord> Delete; // newest first
    int64_t DeleteBytes = 0;            // their files' known sizes together
};

class TRetentionPolicy {
public:
    explicit TRetentionPolicy(const TRetentionSettings& ASettings) : FSettings(ASettings) {}

    const TRetentionSettings& Settings() const { return FSettings; }

    // ARuns are one task's runs in any order. Only backup runs that succeeded
    // (outcome success or warning) count and can be deleted: a failed or
    // cancelled run kept no files and does not take a place among the kept.
    // Runs with the same end time keep their given order.
    TRetentionPlan Plan(const std::vector<TJournalRecord>& ARuns, TDateTime ANow) const;

private:
    TRetentionSettings FSettings;
};
