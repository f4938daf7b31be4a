#pragma once
// What the window's restore offers for a journaled run and decides from the
// user's choices, without Qt: whether the run can be restored at all, where
// each file can be taken from, the proposed target, whether a target goes
// over something that is there (and so needs its name typed again), when the
// restore may start, the options handed to RestoreRun and the message at the
// end.

#include "app/BackupRestore.h"
#include "backup/EngineTable.h"
#include "backup/RunJournal.h"

#include <optional>
#include <string>
#include <vector>

class TConfigManager;

// Why the run cannot be restored (empty: it can): its engine has no restore,
// it wrote no file, its task is gone, or no file of it is on this machine or
// at a destination still set up.
std::string RestoreUnavailableReason(const TJournalRecord& ARun, const TConfigManager& AConfig);

// The run's files a restore can take now (a local file or a good copy), in
// the run's order.
std::vector<TBackupFileRecord> RestorableFiles(const TJournalRecord& ARun, const TConfigManager& AConfig);

// Where one file can be taken from: From as TRestoreOptions takes it (empty:
// the local file), and the line the list shows.
struct TRestoreSource {
    std::string From;
    std::string Text;
    bool operator==(const TRestoreSource&) const = default;
};
// The local file when it is there, then each destination whose copy got
// there and that is still set up, in the order the run tried them.
std::vector<TRestoreSource> RestoreSources(const TBackupFileRecord& AFile, const TConfigManager& AConfig);

// What a restore of the run's engine goes into (a database for an engine
// the program does not know).
TRestoreTargetKind RestoreTargetKindOf(const TJournalRecord& ARun);

// The target proposed at ATime: DefaultRestoreTarget for a database or a
// file; empty for a folder (Redis), which the user picks.
std::string ProposedRestoreTarget(TRestoreTargetKind AKind, const TBackupFileRecord& AFile, TDateTime ATime);

// Whether a restore into ATarget goes over something that is there: the
// database the backup was taken of, one of AExisting (the server's databases
// as last asked), a database file on this machine, or the snapshot's name in
// the chosen folder.
bool RestoreOverwrites(TRestoreTargetKind AKind, const std::string& ATarget, const TBackupFileRecord& AFile,
                       const std::vector<std::string>& AExisting);

// A sealed file (.age) needs the passphrase unless one is kept on this device.
bool RestoreNeedsPassphrase(const TBackupFileRecord& AFile, bool ARemembered);

// The dialog's fields as the user left them.
struct TRestoreForm {
    std::string Target;
    std::string Confirm; // the target typed again, when it overwrites
    bool Overwrites = false;
    bool NeedsPassphrase = false;
    std::string Passphrase;
};
// Empty when the restore may start; else what is missing, in the dialog's words.
std::string RestoreFormMissing(const TRestoreForm& AForm);

// The options RestoreRun gets for one database of the run.
TRestoreOptions RestoreOptionsFor(const TJournalRecord& ARun, const TBackupFileRecord& AFile,
                                  const TRestoreForm& AForm, const std::string& AFrom,
                                  const std::optional<std::string>& ARemembered);

// The message at the end, in plain words: the first line, and the whole
// reason (or the steps that follow, as Redis's) below it.
struct TRestoreEnd {
    bool Success = false;
    bool Cancelled = false;
    std::string Text;
    std::string Details;
};
TRestoreEnd RestoreEndOf(const std::vector<TRestoreDone>& ADone);
