#pragma once
// The run's retention step: after a successful run, the task's older backups
// that its retention settings give up are deleted, each deletion logged and
// journaled as a record of its own.

#include "backup/RunJournal.h"
#include "core/CommonTypes.h"
#include "core/DateTimeUtils.h"
#include "core/Destination.h"

#include <cstdint>
#include <string>
#include <vector>

struct TRetentionOutcome {
    size_t RunsDeleted = 0;   // runs whose files are all gone now
    size_t FilesDeleted = 0;  // files removed now (not those already missing)
    size_t FilesKept = 0;     // files that could not be removed (each logged as a warning)
    size_t CopiesDeleted = 0; // their copies removed from destinations
};

// Reads ATask's successful runs from the journal (those whose files were all
// deleted before left out), asks the task's retention policy which go, and
// deletes their files: a file already missing counts as gone (unless the
// server wrote it out of this machine's sight: size unknown), one that
// cannot be removed is logged as a warning and its run is tried again after
// the next run. An emptied run subfolder of the task's target folder goes
// too. A file's copies at the destinations among ADestinations (the stored
// ones) are deleted first; one that cannot be keeps the file and its run for
// the next time. Each run's deletion is appended to the journal (kind
// "retention", the files gone). Nothing happens with every rule off. Raises
// EKestrivoError when the journal cannot be read or written.
TRetentionOutcome ApplyRetention(const TBackupTask& ATask, const TRunJournal& AJournal, TDateTime ANow,
                                 const std::vector<TDestination>& ADestinations = {});

// One task's runs retention may still give up, newest first, as ApplyRetention
// reads them: each without the files a retention record already names as
// gone, and a run whose files are all gone left out (the policy itself takes
// only the successful runs). Raises EKestrivoError when the journal cannot
// be read.
std::vector<TJournalRecord> RetentionCandidates(const std::string& ATaskID, const TRunJournal& AJournal);

struct TRetentionPreview {
    size_t Files = 0;  // backup files on disk that would be deleted
    int64_t Bytes = 0; // their sizes together
};

// What ApplyRetention would delete now from ARuns (as RetentionCandidates
// gives them) with ASettings on a task taking ABackupType backups, deleting
// nothing: the files still on disk and their sizes; a file already missing
// counts for nothing.
TRetentionPreview PreviewRetention(const TRetentionSettings& ASettings, TBackupType ABackupType,
                                   const std::vector<TJournalRecord>& ARuns, TDateTime ANow);

// "Bu ayarla silinecek: 3 yedek, 1,20 GB", or "Bu ayarla silinecek yedek yok".
std::string RetentionPreviewText(const TRetentionPreview& APreview,
                                 const TFormatSettings& ASettings = UserFormatSettings());
