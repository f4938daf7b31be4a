#pragma once
// The run's retention step: after a successful run, the task's older backups
// that its retention settings give up are deleted, each deletion logged and
// journaled as a record of its own.

#include "core/CommonTypes.h"

#include <string>

class TRunJournal;

struct TRetentionOutcome {
    size_t RunsDeleted = 0;  // runs whose files are all gone now
    size_t FilesDeleted = 0; // files removed now (not those already missing)
    size_t FilesKept = 0;    // files that could not be removed (each logged as a warning)
};

// Reads ATask's successful runs from the journal (those whose files were all
// deleted before left out), asks the task's retention policy which go, and
// deletes their files: a file already missing counts as gone (unless the
// server wrote it out of this machine's sight: size unknown), one that
// cannot be removed is logged as a warning and its run is tried again after
// the next run. An emptied run subfolder of the task's target folder goes
// too. Each run's deletion is appended to the journal (kind "retention",
// the files gone). Nothing happens with every rule off. Raises EKestrivoError
// when the journal cannot be read or written.
TRetentionOutcome ApplyRetention(const TBackupTask& ATask, const TRunJournal& AJournal, TDateTime ANow);
