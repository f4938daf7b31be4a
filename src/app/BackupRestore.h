#pragma once
// Restoring a journaled run's backup: the file is taken from where it is
// (the local file, else a destination's copy, downloaded within the download
// limit into Config/Temp), its SHA-256 checked against the run journal before
// any server is touched, a sealed file opened (its plain digest checked too),
// and the plain file handed to the engine row's restore function. Each
// database restored adds a "restore" record to the journal. Never over an
// existing database unless the user named it again.

#include "backup/EngineTable.h"
#include "backup/RunJournal.h"
#include "core/Destination.h"
#include "core/KestrivoError.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class TConfigManager;

struct TRestoreOptions {
    std::string RunID;                     // the run's GUID, with or without its braces
    std::string Database;                  // one of the run's databases; empty: each of them
    std::string Target;                    // where to; empty: "<db>_geri_<yyyymmdd_hhnn>"
    std::string Overwrite;                 // the existing target named again, to restore over it
    std::string From;                      // a destination's name; empty: the local file, else the first copy
    std::optional<std::string> Passphrase; // opens the program's key for a sealed file
    std::filesystem::path KeyFolder;       // the sealing key's folder; empty: the default
};

// Why a restore cannot even begin (an unknown run or database, an engine
// without a restore, options that do not fit): nothing was done or journaled.
class ERestoreRefused : public EKestrivoError {
public:
    using EKestrivoError::EKestrivoError;
};

// What one database's restore did (its journal record, and what to tell the user besides).
struct TRestoreDone {
    TJournalRecord Record;
    std::string Note;
    bool Journaled = false;
};

// Where a restore may take a file from and how: the destinations set up now
// (a copy is fetched only from one of them), the download limit in bytes a
// second (0: none), and what opens a sealed file.
struct TRestoreSources {
    std::vector<TDestination> Destinations;
    uint64_t DownloadLimit = 0;
    std::optional<std::string> Passphrase;
    std::filesystem::path KeyFolder; // the sealing key's folder; empty: the default
};

// Where one file goes: the target the engine's restore takes, whether the
// user named it again to restore over it, a destination asked for by name
// (empty: the local file, else the first copy), and whether retention has
// deleted the local file.
struct TFileRestoreTarget {
    std::string Target;
    bool Overwrite = false;
    std::string From;
    bool LocalGone = false;
};

// One journaled file restored through the engine row's restore function:
// taken from where it is (downloaded into Config/Temp when it is only at a
// destination), its SHA-256 checked against AFile's before any server is
// touched, opened when sealed, and handed to ARow.Restore. ASource is set to
// "local" or the destination's name as soon as it is chosen. Returns what the
// user is to be told besides; raises EKestrivoError with the reason. What it
// fetched or opened is removed however it ends.
std::string RestoreBackupFile(const TRestoreSources& ASources, const TEngineRow& ARow,
                              const TConnectionInfo& AConnection, const TBackupFileRecord& AFile,
                              const TFileRestoreTarget& ATarget, std::string& ASource);

// "<db>_geri_<yyyymmdd_hhnn>" at ATime; for a database that is a file
// (Firebird) the same beside it, with its ending (".fdb" when it has none).
std::string DefaultRestoreTarget(const std::string& ADatabase, TDateTime ATime, bool AIsFile);

// Restores the run's files one after the other (see the top); raises
// ERestoreRefused before the first when the options do not fit. A restore
// that fails or is cancelled ends the list there.
std::vector<TRestoreDone> RestoreRun(const TConfigManager& AConfig, const TRunJournal& AJournal,
                                     const TRestoreOptions& AOptions);
