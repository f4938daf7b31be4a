#pragma once
// The run's seal step: a sealed task's files, once the engine has checked
// them, are sealed to the program's key (age) and the plain files removed on
// every path. A marker made as such a run starts lets the next start remove
// a plain file that a killed run left before it was sealed.

#include "core/CommonTypes.h"

class TSealKeys;

#include <filesystem>
#include <string>
#include <vector>

// Seals every file the run kept to the keys' recipient as "<file>.age", each
// read back and compared with the plain file's SHA-256, and removes the plain
// files, also when sealing fails (no key, no library, a full disk). AResult
// then lists the sealed files (both digests) instead; a failure fails the run
// ("Yedek şifrelenemedi: …") and keeps only the files sealed before it.
// Raises nothing.
void SealRunFiles(TBackupResult& AResult, const TSealKeys& AKeys);

// The folder of the markers: the base folder's Config/Temp.
std::filesystem::path SealingMarkerFolder();

// Marks the start of a sealed task's run (owner-only folder, raises
// EKestrivoError when the mark cannot be made: the run must not start then)
// and removes the mark once its files are sealed or gone.
void MarkSealingRun(const TBackupTask& ATask, const std::filesystem::path& AFolder = SealingMarkerFolder());
void UnmarkSealingRun(const TBackupTask& ATask, const std::filesystem::path& AFolder = SealingMarkerFolder());

// For each marked task: removes the plain backup files (and unfinished sealed
// ones) its killed run left, that is the task's files written since the mark
// that are not sealed, then the mark. Logged; returns the files removed. Call
// only while holding the program's guard.
std::vector<std::string> RemoveStalePlainFiles(const std::vector<const TBackupTask*>& ATasks,
                                               const std::filesystem::path& AFolder = SealingMarkerFolder());
